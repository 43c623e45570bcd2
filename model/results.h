// Results (slot 5) and the last measurement's raw readings (slot 14).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hp_identity.h"

struct TWII_results {
    uint32_t iMode;
    uint32_t iMaterial;
    uint32_t qdRow[3]; // one word per best match
    char qsnTriad[3][26];
    char qsnHeritage[3][26];
    float qfParm[3][11];
    float qfDelta[3][17];
    uint32_t iVerify_system; // 0 Heritage, 1 Triad
    uint32_t iVerify_quality;
    uint32_t iVerify_shade;
    char qqsnText[4][3][26]; // carried texts
};
static_assert(sizeof(TWII_results) == 836);
static_assert(offsetof(TWII_results, iMode) == 0);
static_assert(offsetof(TWII_results, iMaterial) == 4);
static_assert(offsetof(TWII_results, qdRow) == 8);
static_assert(offsetof(TWII_results, qsnTriad) == 20);
static_assert(offsetof(TWII_results, qsnHeritage) == 98);
static_assert(offsetof(TWII_results, qfParm) == 176);
static_assert(offsetof(TWII_results, qfDelta) == 308);
static_assert(offsetof(TWII_results, iVerify_system) == 512);
static_assert(offsetof(TWII_results, iVerify_quality) == 516);
static_assert(offsetof(TWII_results, iVerify_shade) == 520);
static_assert(offsetof(TWII_results, qqsnText) == 524);

struct TWII_meas {
    uint32_t iState;
    uint32_t dTime_ON;
    uint32_t iMatch;
    float qfBlack_raw[16];
    float qfOuter_raw[16];
    float qfInner_raw[16];
    float qfLED_adj_outer[16];
    float qfLED_adj_inner[16];
    float qfLite_outer[16];
    float qfLite_inner[16];
};
static_assert(sizeof(TWII_meas) == 460);
static_assert(offsetof(TWII_meas, iState) == 0);
static_assert(offsetof(TWII_meas, dTime_ON) == 4);
static_assert(offsetof(TWII_meas, iMatch) == 8);
static_assert(offsetof(TWII_meas, qfBlack_raw) == 12);
static_assert(offsetof(TWII_meas, qfOuter_raw) == 76);
static_assert(offsetof(TWII_meas, qfInner_raw) == 140);
static_assert(offsetof(TWII_meas, qfLED_adj_outer) == 204);
static_assert(offsetof(TWII_meas, qfLED_adj_inner) == 268);
static_assert(offsetof(TWII_meas, qfLite_outer) == 332);
static_assert(offsetof(TWII_meas, qfLite_inner) == 396);

struct TW_results {
    uint32_t iState;
    float qfSpectrum[31]; // 400..700 nm in 10 nm steps
    float qfParm[11];
    uint32_t tHeritage_method;
    char snHeritage[3][26];
    uint8_t byPad254[2];
    float qfHeritage_delta[17];
    uint32_t tTriad_method;
    char snTriad[25];
    uint8_t byPad353[3];
    float qfTriad[3]; // L, C, h
    float qfTriad_delta[17];
    float Translucency;
    float Thickness;
    uint32_t iMaterial;
    uint32_t iArea;
    uint32_t iMode;
    uint32_t dAve;
    uint32_t iVerify_shade_system;
    char snVerify_shade[26];
    uint8_t byPad490[2];
    float qfVerParm[11];
    float qfVerDelta[17];
    uint32_t qdCarried[6];
};
static_assert(sizeof(TW_results) == 628);
static_assert(offsetof(TW_results, iState) == 0);
static_assert(offsetof(TW_results, qfSpectrum) == 4);
static_assert(offsetof(TW_results, qfParm) == 128);
static_assert(offsetof(TW_results, tHeritage_method) == 172);
static_assert(offsetof(TW_results, snHeritage) == 176);
static_assert(offsetof(TW_results, qfHeritage_delta) == 256);
static_assert(offsetof(TW_results, tTriad_method) == 324);
static_assert(offsetof(TW_results, snTriad) == 328);
static_assert(offsetof(TW_results, qfTriad) == 356);
static_assert(offsetof(TW_results, qfTriad_delta) == 368);
static_assert(offsetof(TW_results, Translucency) == 436);
static_assert(offsetof(TW_results, Thickness) == 440);
static_assert(offsetof(TW_results, iMaterial) == 444);
static_assert(offsetof(TW_results, iArea) == 448);
static_assert(offsetof(TW_results, iMode) == 452);
static_assert(offsetof(TW_results, dAve) == 456);
static_assert(offsetof(TW_results, iVerify_shade_system) == 460);
static_assert(offsetof(TW_results, snVerify_shade) == 464);
static_assert(offsetof(TW_results, qfVerParm) == 492);
static_assert(offsetof(TW_results, qfVerDelta) == 536);
static_assert(offsetof(TW_results, qdCarried) == 604);

inline constexpr int TW_RESULTS_QUEUE = 12;

// .25.00/.26.00 as the PC; .24.00 up to iVerify_shade (reading also copies
// the Triad names into the first text group); .22.00/.23.00 296 bytes with
// one parameter row and shade systems counted from 1. Reading clears the PC
// image; any other release fails. Texts cross as 25 bytes.
bool bTWII_results_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// .24.00-.26.00 as the PC; .22.00/.23.00 344 bytes without the raw outer and
// inner readings. Both directions clear their destination. Else false.
bool bTWII_meas_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// ONE record of the first-generation queue: .19.00/.20.00 628 bytes,
// .16.00-.18.00 456, .14.00/.15.00 676, .11.00 576. Reading keeps the PC
// fields a release lacks; writing clears the record first. Else false.
bool bTW_results_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);
