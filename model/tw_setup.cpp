/*
 * Converts the first-generation setup record between its handpiece image and the 1856-byte PC
 * TW_setup, and gives the setup view its verdict strings. Older releases go to
 * bTW_setup_convert_old; the others pass, in order, through the field map, the reference rows, the
 * PS block, the four sensor lists and dLamp_low. Slot 10 reuses the same PS copy.
 */
#include "model/tw_setup.h"

#include <cmath>
#include <cstring>

#include "model/byte_order.h"
#include "model/older_layouts.h"
#include "model/version_table.h"

namespace {
// Every offset fits 16 bits, the largest being dTSL_off at 1852; in the last map row (1856 - 1156)
// / 4 gives 175 words, qqfTri through dTSL_off.
#define O(f) static_cast<uint16_t>(offsetof(TW_setup, f))
// Fields of the PC layout other than the reference rows, the PS block and
// the sensor lists; dLamp_low is crossed by itself (a float in release 16).
constexpr FIELD_MAP qMap_17[] = {
    {0, 0, 3, FK_32},                                // Average, iMode, tDisplay
    {O(byVolume), O(byVolume), 2, FK_BYTES},         // byVolume, byBright
    {O(iLamp_version), O(iLamp_version), 50, FK_32}, // iLamp_version .. qfGoldScale
    {O(iLanguage), O(iLanguage), 3, FK_32},          // iLanguage .. fStable_white
    {O(dLamp_TSL_min), O(dLamp_TSL_min), 3, FK_32},  // dLamp_TSL_min .. dSample_white
    {O(wAuto_min), O(wAuto_min), 2, FK_16},
    {O(tAdjustment), O(tAdjustment), 3, FK_32},
    {O(qtType), O(qtType), 72, FK_32},                     // qtType .. qdFilter_width
    {O(qqfTri), O(qqfTri), (1856 - O(qqfTri)) / 4, FK_32}, // qqfTri .. dTSL_off
};
// Offsets 756, 856, 956 and 1056: the lamp list, both spectrum lists and the height list, 100
// bytes apart.
constexpr uint16_t qwSensor_lists[] = {O(Lamp), O(qSpectrum), O(qSpectrum) + 100, O(Height)};

// Example: 3.7f gives 3, -2.0f and NaN give 0, 5e9f gives 0xFFFFFFFF.
uint32_t dFloat_to_count(float f)
{
    // Truncated towards zero; values no 32-bit count can hold are clamped.
    if (!(f > 0.0f)) return 0; // zero, negative, NaN
    // 4294967296.0f is 2^32; the largest float below it, 4294967040, still fits, so the cast below
    // cannot overflow.
    if (f >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(f);
}
} // namespace

bool bTW_setup_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    const bool b16 = bRelease_is(hp.pszRelease, szTW16);
    if (!bRelease_at_least(hp.pszRelease, szTW17) && !b16) {
        if (bRelease_is(hp.pszRelease, szTW15) || bRelease_is(hp.pszRelease, szTW14) ||
            bRelease_is(hp.pszRelease, szTW11))
            return bTW_setup_convert_old(pDest, pSrc, iDirection, hp);
        return false;
    }
    auto *d = static_cast<uint8_t *>(pDest);
    const auto *s = static_cast<const uint8_t *>(pSrc);
    // Only the handpiece image is cleared, so byPad14 and byPad462, which no step below writes, go
    // out as zero.
    if (iDirection == XFER_TO_HANDPIECE) std::memset(pDest, 0, sizeof(TW_setup));
    vField_map_cross(pDest, pSrc, iDirection, qMap_17);
    for (int i = 0; i < 4; ++i) Ref_record_copy(d + O(qRef) + 48 * i, s + O(qRef) + 48 * i);
    // A failed PS copy returns false with the destination already partly written.
    if (!bPS_copy(d + O(PS), s + O(PS), iDirection, hp.pszRelease)) return false;
    for (uint16_t w : qwSensor_lists) Sensor_list_copy(d + w, s + w, iDirection, hp.pszRelease);
    if (!b16) {
        Field_copy32(d + O(dLamp_low), s + O(dLamp_low));
    } else if (iDirection == XFER_TO_PC) {
        const uint32_t dBits = dBig32(s + O(dLamp_low));
        float f;
        std::memcpy(&f, &dBits, 4);
        const uint32_t dCount = dFloat_to_count(f);
        std::memcpy(d + O(dLamp_low), &dCount, 4);
    } else {
        uint32_t dCount;
        std::memcpy(&dCount, s + O(dLamp_low), 4);
        const float f = static_cast<float>(dCount);
        uint32_t dBits;
        std::memcpy(&dBits, &f, 4);
        vPut_big32(d + O(dLamp_low), dBits);
    }
    return true;
}
#undef O

bool bTW_PS_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    return bPS_copy(pDest, pSrc, iDirection, hp.pszRelease);
}

const char *szTW_setup_calibration(const TW_setup &s)
{
    return s.Calibrated != 0 ? "-CALIBRATION-\tCalibrated\r\n" : "-CALIBRATION-\tNOT Calibrated\r\n";
}

const char *szTW_setup_self_test(const TW_setup &s)
{
    if (s.dSelf_tested == 0) return "NEVER tested\t";
    // Any tResults bit from bit 16 up, where every TW_RESULT_ flag sits, marks a failed test.
    return s.tResults > 65535 ? "FAILED self test\t" : "Self test OK\t";
}

const char *szTW_setup_burn_in(const TW_setup &s)
{
    if (s.dBurn_in == 0) return "NEVER burned in\t";
    // Checks run in order: shutter failures, missed samples, then bias and lamp drift above 0.03;
    // the first hit decides the verdict.
    if (s.dShutter_fail_open != 0 || s.dShutter_fail_close != 0) return "FAILED burn in\t";
    if (s.dMissed != 0) return "FAILED burn in\t";
    if (s.fBias_drift > 0.03f) return "Burn in bias drift";
    if (s.fLamp_drift > 0.03f) return "Burn in lamp drift";
    return "Burn in OK\t";
}
