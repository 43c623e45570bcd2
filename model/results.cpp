#include "model/results.h"

#include <cstring>
#include <span>
#include <vector>

#include "model/byte_order.h"
#include "model/hp_image.h"
#include "model/version_table.h"

namespace {
bool bDirection_ok(int iDirection)
{
    return iDirection == XFER_TO_PC || iDirection == XFER_TO_HANDPIECE;
}

#define R(f) static_cast<uint16_t>(offsetof(TWII_results, f))
// Releases 24 to 26: the PC layout up to iVerify_shade.
constexpr FIELD_MAP qResults_24[] = {
    {0, 0, 5, FK_32}, // iMode, iMaterial, row words
    {R(qsnTriad), R(qsnTriad), 25, FK_BYTES},
    {R(qsnTriad) + 26, R(qsnTriad) + 26, 25, FK_BYTES},
    {R(qsnTriad) + 52, R(qsnTriad) + 52, 25, FK_BYTES},
    {R(qsnHeritage), R(qsnHeritage), 25, FK_BYTES},
    {R(qsnHeritage) + 26, R(qsnHeritage) + 26, 25, FK_BYTES},
    {R(qsnHeritage) + 52, R(qsnHeritage) + 52, 25, FK_BYTES},
    {R(qfParm), R(qfParm), 33 + 51 + 3, FK_32}, // qfParm, qfDelta, iVerify_system .. iVerify_shade
};
// Releases 22 and 23: one parameter row; iVerify_system handled apart.
constexpr FIELD_MAP qResults_22[] = {
    {0, 0, 5, FK_32},
    {R(qsnTriad), 20, 25, FK_BYTES},
    {R(qsnTriad) + 26, 46, 25, FK_BYTES},
    {R(qsnTriad) + 52, 72, 25, FK_BYTES},
    {R(qsnHeritage), 98, 25, FK_BYTES},
    {R(qsnHeritage) + 26, 124, 25, FK_BYTES},
    {R(qsnHeritage) + 52, 150, 25, FK_BYTES},
    {R(qfParm), 176, 11, FK_32},
    {R(qfDelta), 220, 17, FK_32},
};
#undef R
} // namespace

bool bTWII_results_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection)) return false;
    auto *d = static_cast<uint8_t *>(pDest);
    const auto *s = static_cast<const uint8_t *>(pSrc);
    const bool bToPc = iDirection == XFER_TO_PC;
    if (bToPc) std::memset(pDest, 0, sizeof(TWII_results));
    if (bRelease_at_least(hp.pszRelease, szTW24)) {
        const bool b25 = bRelease_at_least(hp.pszRelease, szTW25);
        const size_t nHp = b25 ? 836 : 524;
        if (!bToPc)
            vHp_image_preset(HPR_TWII_RESULTS, pSrc, pDest, nHp, hp);
        else
            vHp_image_note(HPR_TWII_RESULTS, pDest, pSrc, nHp, hp);
        vField_map_cross(pDest, pSrc, iDirection, qResults_24);
        const size_t oText = offsetof(TWII_results, qqsnText);
        if (b25) {
            for (int i = 0; i < 12; ++i) {
                const FIELD_MAP m[] = {
                    {static_cast<uint16_t>(oText + 26 * i), static_cast<uint16_t>(oText + 26 * i), 25, FK_BYTES}};
                vField_map_cross(pDest, pSrc, iDirection, m);
            }
        } else if (bToPc) {
            for (int i = 0; i < 3; ++i)
                std::memcpy(d + oText + 26 * i, s + offsetof(TWII_results, qsnTriad) + 26 * i, 25);
        }
        return true;
    }
    if (bRelease_is(hp.pszRelease, szTW22) || bRelease_is(hp.pszRelease, szTW23)) {
        // Writing starts from the bytes last read from this handpiece's record (zero
        // when there are none), so bytes the PC layout does not hold stay as they were.
        if (!bToPc)
            vHp_image_preset(HPR_TWII_RESULTS, pSrc, pDest, 296, hp);
        else
            vHp_image_note(HPR_TWII_RESULTS, pDest, pSrc, 296, hp);
        vField_map_cross(pDest, pSrc, iDirection, qResults_22);
        // These releases count the shade systems from 1; 0 is a record without a
        // verified shade. Reading gives 0 for both 0 and 1, so a write of system 0
        // keeps a 0 it read (no verified shade) instead of turning it into 1.
        if (bToPc) {
            uint32_t d = dBig32(s + 288);
            if (d != 0) d -= 1;
            std::memcpy(static_cast<uint8_t *>(pDest) + offsetof(TWII_results, iVerify_system), &d, 4);
        } else {
            uint32_t dSystem;
            std::memcpy(&dSystem, s + offsetof(TWII_results, iVerify_system), 4);
            const bool bWas_none = dBig32(static_cast<const uint8_t *>(pDest) + 288) == 0;
            vPut_big32(static_cast<uint8_t *>(pDest) + 288, dSystem == 0 && bWas_none ? 0 : dSystem + 1);
        }
        return true;
    }
    return false;
}

bool bTWII_meas_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection)) return false;
    const bool bToPc = iDirection == XFER_TO_PC;
#define M(f) static_cast<uint16_t>(offsetof(TWII_meas, f))
    static constexpr FIELD_MAP q24[] = {{0, 0, 115, FK_32}};
    static constexpr FIELD_MAP q22[] = {{0, 0, 3, FK_32},
                                        {M(qfLED_adj_inner), 24, 16, FK_32},
                                        {M(qfLED_adj_outer), 88, 16, FK_32},
                                        {M(qfBlack_raw), 152, 16, FK_32},
                                        {M(qfLite_inner), 216, 16, FK_32},
                                        {M(qfLite_outer), 280, 16, FK_32}};
#undef M
    if (bRelease_at_least(hp.pszRelease, szTW24)) {
        std::memset(pDest, 0, 460);
        vField_map_cross(pDest, pSrc, iDirection, q24);
        return true;
    }
    if (bRelease_is(hp.pszRelease, szTW22) || bRelease_is(hp.pszRelease, szTW23)) {
        std::memset(pDest, 0, bToPc ? 460 : 344);
        vField_map_cross(pDest, pSrc, iDirection, q22);
        return true;
    }
    return false;
}

namespace {
#define T(f) static_cast<uint16_t>(offsetof(TW_results, f))
constexpr FIELD_MAP qTW_19[] = {
    {0, 0, 44, FK_32}, // iState, qfSpectrum, qfParm, tHeritage_method
    {T(snHeritage), T(snHeritage), 25, FK_BYTES},
    {T(snHeritage) + 26, T(snHeritage) + 26, 25, FK_BYTES},
    {T(snHeritage) + 52, T(snHeritage) + 52, 25, FK_BYTES},
    {T(qfHeritage_delta), T(qfHeritage_delta), 18, FK_32}, // .. tTriad_method
    {T(snTriad), T(snTriad), 25, FK_BYTES},
    {T(qfTriad), T(qfTriad), 27, FK_32}, // qfTriad .. iVerify_shade_system
    {T(snVerify_shade), T(snVerify_shade), 25, FK_BYTES},
    {T(qfVerParm), T(qfVerParm), 34, FK_32}, // qfVerParm, qfVerDelta, carried words
};
constexpr FIELD_MAP qTW_16[] = {
    {0, 0, 1, FK_32},
    {T(qfSpectrum), 8, 43, FK_32},
    {T(snHeritage), 180, 25, FK_BYTES},
    {T(snHeritage) + 26, 206, 25, FK_BYTES},
    {T(snHeritage) + 52, 232, 25, FK_BYTES},
    {T(qfHeritage_delta), 260, 18, FK_32},
    {T(snTriad), 332, 25, FK_BYTES},
    {T(qfTriad), 360, 24, FK_32}, // qfTriad .. iArea
};
constexpr FIELD_MAP qTW_14[] = {
    {T(qfSpectrum), 484, 31, FK_32},    {T(qfParm), 440, 11, FK_32},     {T(tHeritage_method), 608, 1, FK_32},
    {T(snHeritage), 612, 25, FK_BYTES}, {T(snTriad), 638, 25, FK_BYTES}, {T(Translucency), 664, 3, FK_32},
};
constexpr FIELD_MAP qTW_11[] = {
    {T(qfSpectrum), 388, 31, FK_32},    {T(qfParm), 344, 11, FK_32},     {T(tHeritage_method), 512, 1, FK_32},
    {T(snHeritage), 516, 25, FK_BYTES}, {T(snTriad), 542, 25, FK_BYTES}, {T(Translucency), 568, 2, FK_32},
};
#undef T
} // namespace

bool bTW_results_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection)) return false;
    std::span<const FIELD_MAP> qMap;
    size_t nHp;
    if (bRelease_is(hp.pszRelease, szTW19) || bRelease_is(hp.pszRelease, szTW20)) {
        qMap = qTW_19;
        nHp = 628;
    } else if (bRelease_is(hp.pszRelease, szTW16) || bRelease_is(hp.pszRelease, szTW17) ||
               bRelease_is(hp.pszRelease, szTW18)) {
        qMap = qTW_16;
        nHp = 456;
    } else if (bRelease_is(hp.pszRelease, szTW14) || bRelease_is(hp.pszRelease, szTW15)) {
        qMap = qTW_14;
        nHp = 676;
    } else if (bRelease_is(hp.pszRelease, szTW11)) {
        qMap = qTW_11;
        nHp = 576;
    } else
        return false;
    if (iDirection == XFER_TO_HANDPIECE) std::memset(pDest, 0, nHp);
    vField_map_cross(pDest, pSrc, iDirection, qMap);
    return true;
}
