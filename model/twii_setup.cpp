#include "model/twii_setup.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/hp_image.h"
#include "model/older_layouts.h"
#include "model/version_table.h"

namespace {
constexpr uint16_t REF_AT(int i)
{
    return static_cast<uint16_t>(offsetof(TWII_setup, qRef) + i * sizeof(TWII_REF));
}
// Releases 24..26: the handpiece layout is the PC layout.
constexpr FIELD_MAP qMap_24[] = {
    {0, 0, offsetof(TWII_setup, qRef) / 4, FK_32}, // dHeader .. qqfTri
    {REF_AT(0), REF_AT(0), 25, FK_BYTES},          {REF_AT(0) + 28, REF_AT(0) + 28, 36, FK_32},
    {REF_AT(1), REF_AT(1), 25, FK_BYTES},          {REF_AT(1) + 28, REF_AT(1) + 28, 36, FK_32},
    {REF_AT(2), REF_AT(2), 25, FK_BYTES},          {REF_AT(2) + 28, REF_AT(2) + 28, 36, FK_32},
    {REF_AT(3), REF_AT(3), 25, FK_BYTES},          {REF_AT(3) + 28, REF_AT(3) + 28, 36, FK_32},
};
} // namespace

bool bTWII_setup_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    if (iDirection == XFER_TO_PC) std::memset(pDest, 0, sizeof(TWII_setup));
    if (bRelease_at_least(hp.pszRelease, szTW24)) {
        if (iDirection == XFER_TO_HANDPIECE)
            vHp_image_preset(HPR_TWII_SETUP, pSrc, pDest, sizeof(TWII_setup), hp);
        else
            vHp_image_note(HPR_TWII_SETUP, pDest, pSrc, sizeof(TWII_setup), hp);
        vField_map_cross(pDest, pSrc, iDirection, qMap_24);
        return true;
    }
    if (bRelease_is(hp.pszRelease, szTW22) || bRelease_is(hp.pszRelease, szTW23))
        return bTWII_setup_convert_old(pDest, pSrc, iDirection, hp);
    return false;
}
