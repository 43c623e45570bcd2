// Handpiece images remembered from the last read of each record.
//
// A download conversion that does not write every byte of the handpiece's
// record starts from a defined image: the bytes last read from the same
// record of the same handpiece (same serial number and release) into the
// same PC image, or zero. It never sends what another record left in the
// transfer buffer. The release is the one the conversion converts for; the
// serial number is the connected handpiece's (COMM_version host copy).
#pragma once

#include <cstddef>

enum : int {
    HPR_TWII_SETUP = 0,
    HPR_TWII_SETTINGS,
    HPR_DISPLAY_TEXT,
    HPR_TWII_MODE,
    HPR_SHADE_TABLE,
    HPR_TWII_RESULTS,
    HPR_DETAILS,
    HPR_TW_SETUP_OLD, // TW_setup of releases 11, 14 and 15
    HPR_KINDS
};

// Direction 2: remember n handpiece bytes of release pszRelease read into the
// PC image pPc.
void vHp_image_note(int iKind, const void *pPc, const void *pHp, size_t n, const char *pszRelease);
// Direction 1: fill n handpiece bytes of release pszRelease for the PC image
// pPc from the remembered image when it matches (kind, PC image, serial
// number, release, size), else zero.
void vHp_image_preset(int iKind, const void *pPc, void *pHp, size_t n, const char *pszRelease);
// Forgets every remembered image.
void vHp_image_forget_all();
