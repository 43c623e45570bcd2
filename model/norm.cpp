#include "model/norm.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/version_table.h"

bool bTW_norm_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    const bool bCurrent = bRelease_at_least(hp.pszRelease, szTW16) || bRelease_is(hp.pszRelease, szTW15);
    const bool bOld = bRelease_is(hp.pszRelease, szTW14) || bRelease_is(hp.pszRelease, szTW11);
    if (iDirection == XFER_TO_PC) std::memset(pDest, 0, sizeof(TW_norm));
    if (!bCurrent && !bOld) return false;
    if (iDirection == XFER_TO_HANDPIECE)
        std::memset(pDest, 0, bOld ? 308 : bRelease_is(hp.pszRelease, szTW15) ? 312 : 304);
    static constexpr FIELD_MAP qCurrent[] = {{0, 0, 76, FK_32}};
    static constexpr FIELD_MAP qOld[] = {{16, 20, 72, FK_32}};
    if (bCurrent)
        vField_map_cross(pDest, pSrc, iDirection, qCurrent);
    else
        vField_map_cross(pDest, pSrc, iDirection, qOld);
    return true;
}

bool bTWII_norm_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    if (!bRelease_at_least(hp.pszRelease, szTW22)) return false;
    // Releases 22 and 23 keep a 340-byte record, later ones 128 bytes: clear
    // only the record of the release converted for, never past it.
    const bool b340 = bRelease_is(hp.pszRelease, szTW22) || bRelease_is(hp.pszRelease, szTW23);
    std::memset(pDest, 0, iDirection == XFER_TO_PC ? sizeof(TWII_norm) : b340 ? 340 : sizeof(TWII_norm));
    Field_copy32_run(pDest, pSrc, 32);
    return true;
}
