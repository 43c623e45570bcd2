#include "model/older_layouts.h"

#include <cstring>
#include <span>

#include "model/byte_order.h"
#include "model/hp_image.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"
#include "model/tw_setup.h"
#include "model/version_table.h"

uint32_t dTWII_type_from_old(uint32_t tOld)
{
    uint32_t t = 0;
    if (tOld & 0xF00u) t |= 0x1u;
    if (tOld & (1u << 14)) t |= 1u << 8;
    if (tOld & (1u << 15)) t |= 1u << 12;
    if (tOld & (1u << 12)) t |= 1u << 4;
    if (tOld & (1u << 21)) t |= 1u << 16;
    return t;
}

namespace {
#define S(f) static_cast<uint16_t>(offsetof(TWII_setup, f))
// TWII_setup of releases 22 and 23 (qtType at 0 handled apart).
constexpr FIELD_MAP qMap_setup_old[] = {
    {S(qdFilter_center), 64, 16, FK_32}, {S(qdFilter_width), 128, 16, FK_32}, {S(dSensor_spec), 192, 1, FK_32},
    {S(qdSensor_spec), 196, 16, FK_32},  {S(dSensor_LED), 260, 1, FK_32},     {S(qdSensor_LED), 264, 16, FK_32},
    {S(qqfTri), 328, 93, FK_32},
};
#undef S

#define T(f) static_cast<uint16_t>(offsetof(TWII_settings, f))
constexpr FIELD_MAP qMap_settings_old[] = {
    {T(qfScale_outer), 0, 16, FK_32},
    {T(qfScale_inner), 64, 16, FK_32},
    {T(dACB_id), 128, 1, FK_32},
    {T(dAuto_min), 132, 1, FK_32},
    {T(dAuto_max), 136, 1, FK_32},
    {T(dSamples), 140, 1, FK_32},
    {T(fLED_drift_max), 184, 1, FK_32},
    {T(fMeas_stable_black), 164, 1, FK_32},
    {T(dMeas_sample_black), 168, 1, FK_32},
    {T(fMeas_stable_white), 172, 1, FK_32},
    {T(dMeas_sample_white), 176, 1, FK_32},
    {T(dTimeout_standby), 208, 1, FK_32},
    {T(dTimeout_power), 212, 1, FK_32},
    {T(dBattery_ADC_full), 216, 1, FK_32},
    {T(dBattery_ADC_low), 220, 1, FK_32},
};
#undef T

// TW_setup of releases 15, 14 and 11.
#define P(f) static_cast<uint16_t>(offsetof(TW_setup, f))
constexpr FIELD_MAP qMap_tw15[] = {
    {P(iMode), 4, 2, FK_32}, // iMode, tDisplay
    {P(byVolume), 12, 2, FK_BYTES},    {P(iLamp_version), 16, 1, FK_32},  {P(Calibrated), 212, 1, FK_32},
    {P(qfScale), 20, 48, FK_32}, // qfScale, qfGoldScale
    {P(fStable_black), 424, 2, FK_32}, {P(dLamp_TSL_min), 420, 1, FK_32}, {P(dSample_black), 440, 2, FK_32},
    {P(wAuto_min), 448, 2, FK_16},     {P(tAdjustment), 452, 3, FK_32},   {P(qtType), 480, 72, FK_32},
    {P(qqfTri), 1168, 93, FK_32},
};
constexpr FIELD_MAP qMap_tw14[] = {
    {P(tDisplay), 0, 1, FK_32},    {P(byVolume), 4, 2, FK_BYTES},     {P(iLamp_version), 16, 1, FK_32},
    {P(qfScale), 20, 48, FK_32},   {P(fStable_black), 212, 2, FK_32}, {P(dLamp_TSL_min), 12, 1, FK_32},
    {P(wAuto_min), 226, 1, FK_16}, {P(wAuto_max), 228, 1, FK_16},     {P(tAdjustment), 232, 3, FK_32},
    {P(qtType), 264, 72, FK_32},   {P(qqfTri), 952, 93, FK_32},
};
constexpr FIELD_MAP qMap_tw11[] = {
    {P(tDisplay), 0, 1, FK_32},        {P(byVolume), 4, 2, FK_BYTES}, {P(qfScale), 12, 48, FK_32},
    {P(fStable_black), 204, 2, FK_32}, {P(wAuto_min), 216, 2, FK_16}, {P(tAdjustment), 220, 3, FK_32},
    {P(qtType), 252, 72, FK_32},       {P(qqfTri), 940, 93, FK_32},
};
struct TW_OLD_LAYOUT {
    const char *szRelease;
    uint16_t wSize;
    std::span<const FIELD_MAP> qMap;
    uint16_t wPS;
    uint16_t qwLists[4]; // Lamp, qSpectrum[0], qSpectrum[1], Height
};
const TW_OLD_LAYOUT qTW_old[] = {
    {szTW15, 1540, qMap_tw15, 464, {768, 868, 968, 1068}},
    {szTW14, 1324, qMap_tw14, 248, {552, 652, 752, 852}},
    {szTW11, 1312, qMap_tw11, 240, {540, 640, 740, 840}},
};
} // namespace

bool bTWII_setup_convert_old(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    if (!bRelease_is(hp.pszRelease, szTW22) && !bRelease_is(hp.pszRelease, szTW23)) return false;
    auto *d = static_cast<uint8_t *>(pDest);
    const auto *s = static_cast<const uint8_t *>(pSrc);
    if (iDirection == XFER_TO_PC) {
        std::memset(pDest, 0, sizeof(TWII_setup));
        auto *pc = static_cast<TWII_setup *>(pDest);
        pc->dHeader = TWII_SETUP_HEADER_OLD;
        for (int i = 0; i < 16; ++i) pc->qtType[i] = dTWII_type_from_old(dBig32(s + 4 * i));
    } else {
        std::memset(pDest, 0, dRelease_size(hp.pszRelease, SLOT_SETUP_ROM));
        Field_copy32_run(d, s + offsetof(TWII_setup, qtType), 16); // PC coding, unchanged
    }
    vField_map_cross(pDest, pSrc, iDirection, qMap_setup_old);
    return true;
}

bool bTWII_settings_convert_old(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    if (!bRelease_is(hp.pszRelease, szTW22) && !bRelease_is(hp.pszRelease, szTW23)) return false;
    if (iDirection == XFER_TO_HANDPIECE) {
        // The old layout has bytes no field covers; they start from the last read
        // of this record, or zero, never from the transfer buffer's leftovers.
        vHp_image_preset(HPR_TWII_SETTINGS, pSrc, pDest, TWII_SETTINGS_OLD_BYTES, hp);
    } else {
        vHp_image_note(HPR_TWII_SETTINGS, pDest, pSrc, TWII_SETTINGS_OLD_BYTES, hp);
    }
    vField_map_cross(pDest, pSrc, iDirection, qMap_settings_old);
    return true;
}

bool bTW_setup_convert_old(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    for (const TW_OLD_LAYOUT &l : qTW_old) {
        if (!bRelease_is(hp.pszRelease, l.szRelease)) continue;
        auto *d = static_cast<uint8_t *>(pDest);
        const auto *s = static_cast<const uint8_t *>(pSrc);
        const bool bToPc = iDirection == XFER_TO_PC;
        // Writing starts from the bytes last read from this handpiece's record (zero
        // when there are none): bytes the PC layout does not hold stay as they were.
        if (!bToPc)
            vHp_image_preset(HPR_TW_SETUP_OLD, pSrc, pDest, l.wSize, hp);
        else
            vHp_image_note(HPR_TW_SETUP_OLD, pDest, pSrc, l.wSize, hp);
        vField_map_cross(pDest, pSrc, iDirection, l.qMap);
        const uint16_t wPc = P(PS);
        if (!bPS_copy(d + (bToPc ? wPc : l.wPS), s + (bToPc ? l.wPS : wPc), iDirection, hp.pszRelease)) return false;
        const uint16_t qwPc[4] = {P(Lamp), P(qSpectrum), static_cast<uint16_t>(P(qSpectrum) + 100), P(Height)};
        for (int i = 0; i < 4; ++i)
            Sensor_list_copy(d + (bToPc ? qwPc[i] : l.qwLists[i]), s + (bToPc ? l.qwLists[i] : qwPc[i]), iDirection,
                             hp.pszRelease);
        return true;
    }
    return false;
}
#undef P
