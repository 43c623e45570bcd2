// TWII_settings: a TWII handpiece's individual calibration and operating
// limits (slot 15). PC image 384 bytes, the layout of TW0A.00.26.00.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/field_desc.h"
#include "model/hp_identity.h"

struct TWII_settings {
    float fGain_lin;
    float qfRef_slope[16]; // "Lin.qfA"
    float qfB[16];         // "Lin.qfB"
    float qfScale_outer[16];
    float qfScale_inner[16];
    uint32_t dACB_id;
    uint32_t dAuto_min;
    uint32_t dAuto_max;
    uint32_t dSamples;
    uint32_t dLED_stable;
    float fLED_drift_max;
    float fMeas_stable_black;
    uint32_t dMeas_sample_black;
    float fMeas_stable_white;
    uint32_t dMeas_sample_white;
    uint32_t dTimeout_standby;
    uint32_t dTimeout_power;
    uint32_t dBattery_ADC_full;
    uint32_t dBattery_ADC_low;
    float qfDeltaE[4];       // in the order of the qRef entries of TWII_setup
    uint32_t dWord_332;      // carried (release 26)
    uint32_t qdWords_336[4]; // carried (release 26)
    uint8_t qbyReserved[32]; // never converted
};
static_assert(sizeof(TWII_settings) == 384);
static_assert(offsetof(TWII_settings, fGain_lin) == 0);
static_assert(offsetof(TWII_settings, qfRef_slope) == 4);
static_assert(offsetof(TWII_settings, qfB) == 68);
static_assert(offsetof(TWII_settings, qfScale_outer) == 132);
static_assert(offsetof(TWII_settings, qfScale_inner) == 196);
static_assert(offsetof(TWII_settings, dACB_id) == 260);
static_assert(offsetof(TWII_settings, dAuto_min) == 264);
static_assert(offsetof(TWII_settings, dAuto_max) == 268);
static_assert(offsetof(TWII_settings, dSamples) == 272);
static_assert(offsetof(TWII_settings, dLED_stable) == 276);
static_assert(offsetof(TWII_settings, fLED_drift_max) == 280);
static_assert(offsetof(TWII_settings, fMeas_stable_black) == 284);
static_assert(offsetof(TWII_settings, dMeas_sample_black) == 288);
static_assert(offsetof(TWII_settings, fMeas_stable_white) == 292);
static_assert(offsetof(TWII_settings, dMeas_sample_white) == 296);
static_assert(offsetof(TWII_settings, dTimeout_standby) == 300);
static_assert(offsetof(TWII_settings, dTimeout_power) == 304);
static_assert(offsetof(TWII_settings, dBattery_ADC_full) == 308);
static_assert(offsetof(TWII_settings, dBattery_ADC_low) == 312);
static_assert(offsetof(TWII_settings, qfDeltaE) == 316);
static_assert(offsetof(TWII_settings, dWord_332) == 332);
static_assert(offsetof(TWII_settings, qdWords_336) == 336);
static_assert(offsetof(TWII_settings, qbyReserved) == 352);

// Releases 26: offsets 0..351. Releases 24 and 25: offsets 0..331 (release 25
// moves 332 bytes, like 24). Releases 22, 23: older layout. Any other
// release: true, nothing converted. Never clears its destination; direction 1
// starts the handpiece bytes it does not write from the last read (hp_image.h).
bool bTWII_settings_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// Descriptors of the Settings dialog: a heading, then the editable fields.
inline constexpr int TWII_SETTINGS_FIELDS = 18;
extern const FIELD_DESC qTWII_settings_fields[TWII_SETTINGS_FIELDS];
