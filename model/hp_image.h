// Handpiece images remembered from the last read of each record.
//
// A download conversion that does not write every byte of the handpiece's
// record starts from a defined image: the bytes last read from the same
// record of the same handpiece (same serial number and release) into the
// same PC image, or zero. It never sends what another record left in the
// transfer buffer. The release and serial number are the handpiece's the
// conversion converts for, as its caller handed them.
#pragma once

#include <cstddef>

#include "model/hp_identity.h"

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

// Direction 2: remember n handpiece bytes read from handpiece hp into the PC
// image pPc.
void vHp_image_note(int iKind, const void *pPc, const void *pHp, size_t n, HP_identity hp);
// Direction 1: fill n handpiece bytes for handpiece hp from the PC image pPc:
// from the remembered image when it matches (kind, PC image, serial number,
// release, size), else zero.
void vHp_image_preset(int iKind, const void *pPc, void *pHp, size_t n, HP_identity hp);
// Forgets every remembered image.
void vHp_image_forget_all();
