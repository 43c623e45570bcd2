// Normalisation records (slot 3): TW_norm (first generation) and TWII_norm.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hp_identity.h"

struct TW_norm {
    uint32_t iState; // shown in hexadecimal
    int32_t iBlack;
    int32_t iWhite;
    uint32_t dTime_on;
    float qfWhite[24];
    float qfBlack[24];
    float qfGain[24];
};
static_assert(sizeof(TW_norm) == 304);
static_assert(offsetof(TW_norm, iState) == 0);
static_assert(offsetof(TW_norm, iBlack) == 4);
static_assert(offsetof(TW_norm, iWhite) == 8);
static_assert(offsetof(TW_norm, dTime_on) == 12);
static_assert(offsetof(TW_norm, qfWhite) == 16);
static_assert(offsetof(TW_norm, qfBlack) == 112);
static_assert(offsetof(TW_norm, qfGain) == 208);

struct TWII_norm {
    float qfGain_inner[16];
    float qfGain_outer[16];
};
static_assert(sizeof(TWII_norm) == 128);
static_assert(offsetof(TWII_norm, qfGain_inner) == 0);
static_assert(offsetof(TWII_norm, qfGain_outer) == 64);

// From TW0A.00.16.00 and .15.00: the PC layout (release 15 has 8 more bytes,
// not converted); .14.00 and .11.00: 20 leading bytes not converted, the
// arrays 4 bytes later, the four words left zero. Both directions clear
// their destination. Any other release: false.
bool bTW_norm_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// From TW0A.00.22.00: the two gain arrays; direction 1 clears the given
// release's record (340 bytes for .22.00/.23.00, 128 later). Else false.
bool bTWII_norm_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);
