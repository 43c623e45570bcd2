// The built-in firmware put into the flash blocks, as the boot loader and the
// software updater program it.
#pragma once

#include <cstdint>

// Copies the built-in image into the flash blocks and marks the blocks that hold
// data. The blocks must be ready (bFlash_blocks_ready).
void vBuiltin_image_load();
// The same with the first-production LED setup written over the image's default
// setup record. False, the blocks untouched, when the image holds no setup record
// in the handpiece's layout.
bool bBuiltin_image_load_patched();
// The same for the whole flash image qbyImage (N_H8SX1653_RAM bytes) in place of the
// built-in one.
bool bFlash_image_load_patched(const std::uint8_t *qbyImage);
