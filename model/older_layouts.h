// Older handpiece layouts of the records that carry calibration and
// production data: TWII_setup and TWII_settings of TW0A.00.22.00 / .23.00,
// TW_setup of .11.00, .14.00 and .15.00. Called by the record conversions;
// each answers as its record's conversion does for those releases.
#pragma once

#include <cstdint>

#include "model/hp_identity.h"

// Re-codes an older TWII/first-generation qtType word into the TWII bits.
uint32_t dTWII_type_from_old(uint32_t tOld);

bool bTWII_setup_convert_old(void *pDest, const void *pSrc, int iDirection, HP_identity hp);
bool bTWII_settings_convert_old(void *pDest, const void *pSrc, int iDirection, HP_identity hp);
bool bTW_setup_convert_old(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// Handpiece sizes of the older layouts.
inline constexpr uint32_t TWII_SETUP_OLD_BYTES = 700; // meaningful bytes
inline constexpr uint32_t TWII_SETTINGS_OLD_BYTES = 228;
