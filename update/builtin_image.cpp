// The built-in firmware put into the flash blocks.
#include "update/builtin_image.h"

#include <cstdint>

#include "model/default_images.h"
#include "update/boot_loader_steps.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"

void vBuiltin_image_load()
{
    vFlash_copy_in(qbyTWII_default);
    vFlash_mark_used_blocks();
}

bool bBuiltin_image_load_patched()
{
    return bFlash_image_load_patched(qbyTWII_default);
}

bool bFlash_image_load_patched(const std::uint8_t *qbyImage)
{
    static std::uint8_t qbyWork[N_H8SX1653_RAM];
    const DEFAULT_IMAGES &D = Default_images();
    if (!bBoot_patch_setup(qbyImage, qbyWork, sizeof qbyWork, &D.TWII_setup_image, &D.TWII_setup_first_LED,
                           D.TWII_version.snVersion))
        return false;
    vFlash_copy_in(qbyWork);
    vFlash_mark_used_blocks();
    return true;
}
