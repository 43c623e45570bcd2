#include "model/host_origin.h"

#include <cstring>

#include "model/default_images.h"
#include "model/host_copies.h"

namespace {

// One entry per host copy that was ever marked; the host copies are few and fixed.
struct ORIGIN_entry {
    const void *host;
    HOST_ORIGIN origin;
};
constexpr int N_ORIGINS = 48;
ORIGIN_entry qOrigin[N_ORIGINS];

ORIGIN_entry *pFind(const void *host, bool bMake)
{
    if (!host) return nullptr;
    for (ORIGIN_entry &e : qOrigin)
        if (e.host == host) return &e;
    if (!bMake) return nullptr;
    for (ORIGIN_entry &e : qOrigin)
        if (!e.host) {
            e.host = host;
            return &e;
        }
    return nullptr;
}

bool bFill(void *host, const void *image, std::size_t size)
{
    const HOST_ORIGIN o = iHost_origin(host);
    if (o != ORIGIN_NONE && o != ORIGIN_DEFAULTS) return false;
    std::memcpy(host, image, size);
    vHost_origin_set(host, ORIGIN_DEFAULTS);
    return true;
}

} // namespace

HOST_ORIGIN iHost_origin(const void *host)
{
    const ORIGIN_entry *e = pFind(host, false);
    return e ? e->origin : ORIGIN_NONE;
}

void vHost_origin_set(const void *host, HOST_ORIGIN origin)
{
    ORIGIN_entry *e = pFind(host, true);
    if (e) e->origin = origin;
}

void vHost_origin_edited(const void *host)
{
    const HOST_ORIGIN o = iHost_origin(host);
    if (o != ORIGIN_DEFAULTS) vHost_origin_set(host, ORIGIN_EDITED);
}

void vHost_origin_reset()
{
    for (ORIGIN_entry &e : qOrigin) e = ORIGIN_entry{};
}

void vHost_origin_forget(const void *begin, std::size_t size)
{
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    for (ORIGIN_entry &e : qOrigin) {
        const auto at = reinterpret_cast<std::uintptr_t>(e.host);
        if (e.host && at >= first && at - first < size) e = ORIGIN_entry{};
    }
}

const char *szHost_origin(HOST_ORIGIN origin)
{
    switch (origin) {
    case ORIGIN_HANDPIECE: return "Uploaded from the handpiece";
    case ORIGIN_DEFAULTS: return "Built-in defaults";
    case ORIGIN_FILE: return "Loaded from a settings file";
    case ORIGIN_EDITED: return "Edited";
    default: return "Empty";
    }
}

int iView_fill_defaults(HOST_copies &copies, std::uint32_t dView)
{
    const DEFAULT_IMAGES &im = Default_images();
    int n = 0;
    if (dView == 1) n += bFill(&copies.gTW_setup, &im.TW_setup_image, sizeof copies.gTW_setup);
    if (dView == 2) {
        n += bFill(&copies.gTWII_setup, &im.TWII_setup_image, sizeof copies.gTWII_setup);
        n += bFill(&copies.gTWII_settings, &im.TWII_settings_image, sizeof copies.gTWII_settings);
    }
    return n;
}
