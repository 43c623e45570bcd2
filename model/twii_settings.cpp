/*
 * Converts the TWII settings record between handpiece and PC by release, and lists its fields for
 * display. Release 26 crosses 352 bytes, releases 24 and 25 cross 332, releases 22 and 23 go to
 * the older-layout converter, and any other release succeeds without touching either buffer.
 * qTWII_settings_fields gives each field's name, count, type and offset.
 */
#include "model/twii_settings.h"

#include "model/byte_order.h"
#include "model/hp_image.h"
#include "model/older_layouts.h"
#include "model/version_table.h"

bool bTWII_settings_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    // Any direction other than the two transfers fails before either buffer is touched.
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    size_t nBytes;
    if (bRelease_is(hp.pszRelease, szTW26)) nBytes = 352;
    // Release 25 keeps the 332-byte record of release 24 (the table moves 332
    // bytes); crossing 352 would take 20 bytes no read filled.
    else if (bRelease_is(hp.pszRelease, szTW25) || bRelease_is(hp.pszRelease, szTW24))
        nBytes = 332;
    else if (bRelease_is(hp.pszRelease, szTW22) || bRelease_is(hp.pszRelease, szTW23))
        return bTWII_settings_convert_old(pDest, pSrc, iDirection, hp);
    else
        return true; // no settings record in this release: nothing to convert
    // Release 26 passes the full sizeof(TWII_settings) to the image helpers, while releases 24 and
    // 25 pass only the 332 bytes they cross; the helper call always runs before the crossing.
    const size_t nRecord = bRelease_is(hp.pszRelease, szTW26) ? sizeof(TWII_settings) : nBytes;
    if (iDirection == XFER_TO_HANDPIECE)
        vHp_image_preset(HPR_TWII_SETTINGS, pSrc, pDest, nRecord, hp);
    else
        vHp_image_note(HPR_TWII_SETTINGS, pDest, pSrc, nRecord, hp);
    // One row of 32-bit words from offset 0: 352 bytes give 88 words, 332 give 83.
    const FIELD_MAP qMap[] = {{0, 0, static_cast<uint16_t>(nBytes / 4), FK_32}};
    vField_map_cross(pDest, pSrc, iDirection, qMap);
    return true;
}

// Each row holds a display name, element count, value type and offset in TWII_settings; the first
// row is a heading with an empty name and a count of 16.
const FIELD_DESC qTWII_settings_fields[TWII_SETTINGS_FIELDS] = {
    {"", 16, FT_HEADING, 0},
    {"fGain_lin", 1, FT_FLOAT, offsetof(TWII_settings, fGain_lin)},
    {"qfRef_slope", 16, FT_FLOAT, offsetof(TWII_settings, qfRef_slope)},
    {"qfB", 16, FT_FLOAT, offsetof(TWII_settings, qfB)},
    {"qfScale_outer", 16, FT_FLOAT, offsetof(TWII_settings, qfScale_outer)},
    {"qfScale_inner", 16, FT_FLOAT, offsetof(TWII_settings, qfScale_inner)},
    {"dACB_id", 1, FT_DWORD, offsetof(TWII_settings, dACB_id)},
    {"dAuto_min", 1, FT_DWORD, offsetof(TWII_settings, dAuto_min)},
    {"dAuto_max", 1, FT_DWORD, offsetof(TWII_settings, dAuto_max)},
    {"dSamples", 1, FT_DWORD, offsetof(TWII_settings, dSamples)},
    {"dLED_stable", 1, FT_DWORD, offsetof(TWII_settings, dLED_stable)},
    {"fLED_drift_max", 1, FT_FLOAT, offsetof(TWII_settings, fLED_drift_max)},
    {"fMeas_stable_black", 1, FT_FLOAT, offsetof(TWII_settings, fMeas_stable_black)},
    {"dMeas_sample_black", 1, FT_DWORD, offsetof(TWII_settings, dMeas_sample_black)},
    {"fMeas_stable_white", 1, FT_FLOAT, offsetof(TWII_settings, fMeas_stable_white)},
    {"dMeas_sample_white", 1, FT_DWORD, offsetof(TWII_settings, dMeas_sample_white)},
    {"dTimeout_standby", 1, FT_DWORD, offsetof(TWII_settings, dTimeout_standby)},
    {"dTimeout_power", 1, FT_DWORD, offsetof(TWII_settings, dTimeout_power)},
};
