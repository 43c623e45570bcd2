// The command block COMM_USB_host (slot 7), the live data records (slot 6)
// and the small records: display text (12), touch screen (11), verify shade
// (8) and TWII_mode (9).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hp_identity.h"

struct COMM_USB_host {
    // requests, written by the PC
    uint32_t tControl;
    uint32_t iState;
    uint32_t tLamp;
    uint32_t iSwitch;
    uint32_t iButton;
    uint32_t iResults;
    uint32_t dBias;
    uint32_t dData_samples;
    // the handpiece's report
    uint32_t iCOMM_state;
    uint32_t tCOMM_illum;
    uint32_t tCOMM_switch;
    uint32_t iCOMM_button;
    uint32_t iCOMM_results;
    uint32_t dCOMM_bias;
    uint32_t dCOMM_samples;
    uint32_t tCOMM_mode;
};
static_assert(sizeof(COMM_USB_host) == 64);
static_assert(offsetof(COMM_USB_host, tControl) == 0);
static_assert(offsetof(COMM_USB_host, iState) == 4);
static_assert(offsetof(COMM_USB_host, tLamp) == 8);
static_assert(offsetof(COMM_USB_host, iSwitch) == 12);
static_assert(offsetof(COMM_USB_host, iButton) == 16);
static_assert(offsetof(COMM_USB_host, iResults) == 20);
static_assert(offsetof(COMM_USB_host, dBias) == 24);
static_assert(offsetof(COMM_USB_host, dData_samples) == 28);
static_assert(offsetof(COMM_USB_host, iCOMM_state) == 32);
static_assert(offsetof(COMM_USB_host, tCOMM_illum) == 36);
static_assert(offsetof(COMM_USB_host, tCOMM_switch) == 40);
static_assert(offsetof(COMM_USB_host, iCOMM_button) == 44);
static_assert(offsetof(COMM_USB_host, iCOMM_results) == 48);
static_assert(offsetof(COMM_USB_host, dCOMM_bias) == 52);
static_assert(offsetof(COMM_USB_host, dCOMM_samples) == 56);
static_assert(offsetof(COMM_USB_host, tCOMM_mode) == 60);

struct TWII_data {
    uint16_t qwFreq[16];
    uint16_t qwPer[16];
    float qfAdj[16];
    uint32_t iState;
    uint32_t dTime;
    uint32_t dCount;
    uint32_t iMaterial;
    uint32_t tLED;
    uint32_t iButton;
    uint32_t tSwitch;
    uint32_t dBlack_level;
    uint32_t dSample_period;
    float fLED_adj;
};
static_assert(sizeof(TWII_data) == 168);
static_assert(offsetof(TWII_data, qwFreq) == 0);
static_assert(offsetof(TWII_data, qwPer) == 32);
static_assert(offsetof(TWII_data, qfAdj) == 64);
static_assert(offsetof(TWII_data, iState) == 128);
static_assert(offsetof(TWII_data, dTime) == 132);
static_assert(offsetof(TWII_data, dCount) == 136);
static_assert(offsetof(TWII_data, iMaterial) == 140);
static_assert(offsetof(TWII_data, tLED) == 144);
static_assert(offsetof(TWII_data, iButton) == 148);
static_assert(offsetof(TWII_data, tSwitch) == 152);
static_assert(offsetof(TWII_data, dBlack_level) == 156);
static_assert(offsetof(TWII_data, dSample_period) == 160);
static_assert(offsetof(TWII_data, fLED_adj) == 164);

struct TW_data {
    uint16_t qwFreq[24];
    uint16_t qwPer[24];
    float qfAdj[24];
    uint8_t byLamp;
    uint8_t byPad193[3];
    uint32_t iState;
    uint8_t bySwitchh;
    uint8_t byPad201[3];
    uint32_t dTime;
    uint16_t wTime;
    uint16_t wUnnamed; // offset 210, carried
    uint32_t iMaterial;
};
static_assert(sizeof(TW_data) == 216);
static_assert(offsetof(TW_data, qwFreq) == 0);
static_assert(offsetof(TW_data, qwPer) == 48);
static_assert(offsetof(TW_data, qfAdj) == 96);
static_assert(offsetof(TW_data, byLamp) == 192);
static_assert(offsetof(TW_data, iState) == 196);
static_assert(offsetof(TW_data, bySwitchh) == 200);
static_assert(offsetof(TW_data, dTime) == 204);
static_assert(offsetof(TW_data, wTime) == 208);
static_assert(offsetof(TW_data, wUnnamed) == 210);
static_assert(offsetof(TW_data, iMaterial) == 212);

// Display text record (slot 12), 216 bytes from release .14.00 on.
struct COMM_display_text {
    uint32_t qdWord[3];
    char snText[200];
    uint8_t byReserved[4]; // not converted
};
static_assert(sizeof(COMM_display_text) == 216);
static_assert(offsetof(COMM_display_text, snText) == 12);

// Touch-screen record (slot 11, first generation from .14.00).
struct TW_touchscreen {
    uint32_t qdWord[4];
};
static_assert(sizeof(TW_touchscreen) == 16);

// Verify-shade record (slot 8, TWII from .24.00); only ever written.
struct TWII_verify {
    uint32_t iVerify_system; // 0 Heritage, 1 Triad
    char snVerify_shade[25];
    uint8_t byPad[3];
};
static_assert(sizeof(TWII_verify) == 32);
static_assert(offsetof(TWII_verify, iVerify_system) == 0);
static_assert(offsetof(TWII_verify, snVerify_shade) == 4);

struct TWII_mode {
    uint32_t iResults_display;
    uint32_t dResults;
    uint32_t iResults_store;
    uint32_t iMode;
    uint32_t iMaterial;
    uint32_t tDisplay; // shown in hexadecimal
    uint32_t iCount;
    char snPower_down[25];
    uint8_t byPad[3];
    uint32_t qdCarried[3]; // releases .25.00 and .26.00 only
};
static_assert(sizeof(TWII_mode) == 68);
static_assert(offsetof(TWII_mode, iResults_display) == 0);
static_assert(offsetof(TWII_mode, dResults) == 4);
static_assert(offsetof(TWII_mode, iResults_store) == 8);
static_assert(offsetof(TWII_mode, iMode) == 12);
static_assert(offsetof(TWII_mode, iMaterial) == 16);
static_assert(offsetof(TWII_mode, tDisplay) == 20);
static_assert(offsetof(TWII_mode, iCount) == 24);
static_assert(offsetof(TWII_mode, snPower_down) == 28);
static_assert(offsetof(TWII_mode, qdCarried) == 56);

// Layouts by release: .24.00-.26.00 as the PC; .22.00/.23.00 76 bytes (two
// lamp words OR-ed on reading, both written); .20.00 44 bytes and
// .14.00-.19.00 36 bytes with a control flag word (1 when tControl is not 0)
// written and ignored on reading. tCOMM_mode is written only from .24.00.
// Clears its destination first. Release .11.00 and unknown releases: false.
bool bUSB_host_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// From .22.00: the two 16-bit arrays exchanged, the rest reversed; clears
// 168 bytes of the destination. Else false.
bool bTWII_data_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// .17.00-.20.00 216 bytes, .14.00-.16.00 208, .11.00 204; clears its
// destination first. Any other release: false.
bool bTW_data_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// From .22.00 and .14.00-.20.00: three words and 200 text bytes. Does not
// clear; direction 1 starts from the last read of the record (hp_image.h).
bool bDisplay_text_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// From .14.00: four words, both directions. Else false.
bool bTouch_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// Direction 1 only, .24.00-.26.00: iVerify_system and the 25 name bytes; the
// padding goes out as zero. Else false.
bool bVerify_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// .25.00/.26.00: seven words, snPower_down, three carried words; .24.00 the
// same without the carried words; older releases: true, nothing changed.
// Does not clear; direction 1 starts from the last read (hp_image.h).
bool bTWII_mode_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);
