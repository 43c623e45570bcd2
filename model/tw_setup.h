// TW_setup: setup record of a first-generation handpiece (slot 1), with its
// PS block also published alone in slot 10. PC image 1856 bytes, the layout
// of TW0A.00.17.00 to .20.00 (and of .16.00 except dLamp_low, a float there);
// releases .11.00, .14.00 and .15.00 keep older layouts (model/older_layouts.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hp_identity.h"

struct TW_PS {
    uint16_t wBlack_level;
    uint16_t wControl;
    uint16_t wPre_count;
    uint16_t wSample_time;
    uint16_t wMax_retries;
};
static_assert(sizeof(TW_PS) == 10);

struct SENSOR_LIST {
    uint32_t dSensor; // count; 16-bit + 2 padding bytes before TW0A.00.22.00
    uint32_t qiSensor[24];
};
static_assert(sizeof(SENSOR_LIST) == 100);

struct TW_REF {
    char snName[28];
    float L;
    float a;
    float b;
    float DeltaE;
    float Delta_results;
};
static_assert(sizeof(TW_REF) == 48);

// qtType bits of the first generation (also the older TWII layout).
inline constexpr uint32_t TW_TYPE_SPEC_MASK = 0xF00; // bits 8..11
inline constexpr uint32_t TW_TYPE_SPEC_I = 0x100;
inline constexpr uint32_t TW_TYPE_SPEC_II = 0x200;
inline constexpr uint32_t TW_TYPE_HEIGHT = 0x1000; // bit 12
inline constexpr uint32_t TW_TYPE_LAMP = 0x4000;   // bit 14

// tResults bits.
inline constexpr uint32_t TW_RESULT_LOGIC = 0x10000;
inline constexpr uint32_t TW_RESULT_LOGIC_SWITCH = 0x20000;
inline constexpr uint32_t TW_RESULT_CAL_SWITCH = 0x40000;
inline constexpr uint32_t TW_RESULT_BIAS = 0x80000;
inline constexpr uint32_t TW_RESULT_LAMP = 0x100000;

struct TW_setup {
    uint32_t Average;
    uint32_t iMode;
    uint32_t tDisplay;
    uint8_t byVolume;
    uint8_t byBright;
    uint8_t byPad14[2];
    uint32_t iLamp_version;
    uint32_t Calibrated;
    float qfScale[24];
    float qfGoldScale[24];
    TW_REF qRef[4];
    uint32_t iLanguage;
    float fStable_black;
    float fStable_white;
    uint32_t dLamp_low;
    uint32_t dLamp_TSL_min;
    uint32_t dSample_black;
    uint32_t dSample_white;
    uint16_t wAuto_min;
    uint16_t wAuto_max;
    uint32_t tAdjustment;
    uint32_t Lamp_timeout;
    uint32_t dLamp_warm;
    TW_PS PS;
    uint8_t byPad462[6];
    uint32_t qtType[24];
    uint32_t qdFilter_center[24];
    uint32_t qdFilter_width[24];
    SENSOR_LIST Lamp;
    SENSOR_LIST qSpectrum[2];
    SENSOR_LIST Height;
    float qqfTri[31][3];
    // burn-in test times, s
    uint32_t dLamp_heat;
    uint32_t dShutter1;
    uint32_t dIdle;
    uint32_t dShutter2;
    uint32_t dSelf_tested;
    uint32_t dBurn_in;
    float qfCal_closed[24]; // calibration readings, shutter closed
    float qfCal_open[24];   // calibration readings, shutter open
    float fLamp_closed;
    float fLamp_open;
    float fSpectrometer_closed;
    float fSpectrometer_open;
    float fBias_auto;
    // self-test record
    uint32_t bInit;
    uint32_t tResults;
    uint32_t iTest;
    uint32_t dTime;
    uint32_t dPause;
    uint32_t dNum;
    uint32_t bOn;
    // burn-in record
    uint32_t dSec;
    uint32_t tTest;
    uint32_t dLamp_time;
    uint32_t dShutter;
    uint32_t dShutter_fail_close;
    uint32_t dShutter_fail_open;
    uint32_t dSamples;
    uint32_t dMissed;
    float fBias_min;
    float fBias_max;
    float fBias_drift;
    float fLamp_min;
    float fLamp_max;
    float fLamp_drift;
    uint32_t dTSL_on;
    uint32_t dTSL_off;
};
static_assert(sizeof(TW_setup) == 1856);
static_assert(offsetof(TW_setup, Average) == 0);
static_assert(offsetof(TW_setup, iMode) == 4);
static_assert(offsetof(TW_setup, tDisplay) == 8);
static_assert(offsetof(TW_setup, byVolume) == 12);
static_assert(offsetof(TW_setup, byBright) == 13);
static_assert(offsetof(TW_setup, iLamp_version) == 16);
static_assert(offsetof(TW_setup, Calibrated) == 20);
static_assert(offsetof(TW_setup, qfScale) == 24);
static_assert(offsetof(TW_setup, qfGoldScale) == 120);
static_assert(offsetof(TW_setup, qRef) == 216);
static_assert(offsetof(TW_setup, iLanguage) == 408);
static_assert(offsetof(TW_setup, fStable_black) == 412);
static_assert(offsetof(TW_setup, fStable_white) == 416);
static_assert(offsetof(TW_setup, dLamp_low) == 420);
static_assert(offsetof(TW_setup, dLamp_TSL_min) == 424);
static_assert(offsetof(TW_setup, dSample_black) == 428);
static_assert(offsetof(TW_setup, dSample_white) == 432);
static_assert(offsetof(TW_setup, wAuto_min) == 436);
static_assert(offsetof(TW_setup, wAuto_max) == 438);
static_assert(offsetof(TW_setup, tAdjustment) == 440);
static_assert(offsetof(TW_setup, Lamp_timeout) == 444);
static_assert(offsetof(TW_setup, dLamp_warm) == 448);
static_assert(offsetof(TW_setup, PS) == 452);
static_assert(offsetof(TW_setup, qtType) == 468);
static_assert(offsetof(TW_setup, qdFilter_center) == 564);
static_assert(offsetof(TW_setup, qdFilter_width) == 660);
static_assert(offsetof(TW_setup, Lamp) == 756);
static_assert(offsetof(TW_setup, qSpectrum) == 856);
static_assert(offsetof(TW_setup, Height) == 1056);
static_assert(offsetof(TW_setup, qqfTri) == 1156);
static_assert(offsetof(TW_setup, dLamp_heat) == 1528);
static_assert(offsetof(TW_setup, dShutter1) == 1532);
static_assert(offsetof(TW_setup, dIdle) == 1536);
static_assert(offsetof(TW_setup, dShutter2) == 1540);
static_assert(offsetof(TW_setup, dSelf_tested) == 1544);
static_assert(offsetof(TW_setup, dBurn_in) == 1548);
static_assert(offsetof(TW_setup, qfCal_closed) == 1552);
static_assert(offsetof(TW_setup, qfCal_open) == 1648);
static_assert(offsetof(TW_setup, fLamp_closed) == 1744);
static_assert(offsetof(TW_setup, fLamp_open) == 1748);
static_assert(offsetof(TW_setup, fSpectrometer_closed) == 1752);
static_assert(offsetof(TW_setup, fSpectrometer_open) == 1756);
static_assert(offsetof(TW_setup, fBias_auto) == 1760);
static_assert(offsetof(TW_setup, bInit) == 1764);
static_assert(offsetof(TW_setup, tResults) == 1768);
static_assert(offsetof(TW_setup, iTest) == 1772);
static_assert(offsetof(TW_setup, dTime) == 1776);
static_assert(offsetof(TW_setup, dPause) == 1780);
static_assert(offsetof(TW_setup, dNum) == 1784);
static_assert(offsetof(TW_setup, bOn) == 1788);
static_assert(offsetof(TW_setup, dSec) == 1792);
static_assert(offsetof(TW_setup, tTest) == 1796);
static_assert(offsetof(TW_setup, dLamp_time) == 1800);
static_assert(offsetof(TW_setup, dShutter) == 1804);
static_assert(offsetof(TW_setup, dShutter_fail_close) == 1808);
static_assert(offsetof(TW_setup, dShutter_fail_open) == 1812);
static_assert(offsetof(TW_setup, dSamples) == 1816);
static_assert(offsetof(TW_setup, dMissed) == 1820);
static_assert(offsetof(TW_setup, fBias_min) == 1824);
static_assert(offsetof(TW_setup, fBias_max) == 1828);
static_assert(offsetof(TW_setup, fBias_drift) == 1832);
static_assert(offsetof(TW_setup, fLamp_min) == 1836);
static_assert(offsetof(TW_setup, fLamp_max) == 1840);
static_assert(offsetof(TW_setup, fLamp_drift) == 1844);
static_assert(offsetof(TW_setup, dTSL_on) == 1848);
static_assert(offsetof(TW_setup, dTSL_off) == 1852);

// Releases from TW0A.00.17.00, and .16.00 (dLamp_low a float on the
// handpiece): direction 1 clears the 1856-byte handpiece image, direction 2
// does not clear the PC image. Releases .15.00, .14.00, .11.00: older
// layouts. Any other release: false.
bool bTW_setup_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// Slot 10: the PS block alone, between its handpiece image (10 bytes, 8 in
// release .11.00) and a PC TW_PS (the PS field of the TW_setup host copy).
bool bTW_PS_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// Verdicts shown by the setup view.
const char *szTW_setup_calibration(const TW_setup &s); // "-CALIBRATION-\t..."
const char *szTW_setup_self_test(const TW_setup &s);
const char *szTW_setup_burn_in(const TW_setup &s);
