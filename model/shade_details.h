// TUVO_shade_details: the handpiece's account of its last shade match (slot 4).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hp_identity.h"
#include "model/shade_tables.h"

struct SHADE_MATCH {
    uint32_t iShade;
    uint32_t iStatus;
    uint32_t dHits; // 16-bit + 2 padding bytes in handpieces older than .22.00
    float qfDelta[DELTAS];
    uint32_t qiBest_fit[COLOUR_PARMS];
};
static_assert(sizeof(SHADE_MATCH) == 124);
static_assert(offsetof(SHADE_MATCH, dHits) == 8);
static_assert(offsetof(SHADE_MATCH, qfDelta) == 12);
static_assert(offsetof(SHADE_MATCH, qiBest_fit) == 80);

struct SENSOR_ROW {
    float qfSensor[40];
    float qfParm[COLOUR_PARMS];
    float qfSpectrum[31]; // 400..700 nm in 10 nm steps
};
static_assert(sizeof(SENSOR_ROW) == 328);
static_assert(offsetof(SENSOR_ROW, qfParm) == 160);
static_assert(offsetof(SENSOR_ROW, qfSpectrum) == 204);

struct DETAILS_GROUP {
    uint32_t dWord;
    uint32_t qqdPair[10][2];
};
static_assert(sizeof(DETAILS_GROUP) == 84);

struct TUVO_shade_details {
    SENSOR_ROW qRow[3]; // "Inner", "Ring", "Principal"
    float qfT[COLOUR_PARMS];
    char qsnHeritage[3][26];
    uint8_t byPad1106[2];
    uint32_t tHeritage_method;
    SHADE_MATCH qHeritage[HERITAGE_SHADES];
    char snTriad[26];
    uint8_t byPad3122[2];
    uint32_t tTriad_method;
    SHADE_MATCH qTriad[TRIAD_SHADES];
    float qfTriad[3];
    float qfTriad_shade_parm[COLOUR_PARMS];
    float qfTriad_delta[DELTAS];
    uint32_t dWord_6848; // carried
    float fThickness;
    uint32_t iMaterial;
    uint32_t iArea;
    uint32_t iMode;
    uint32_t qiStatus[3];
    char snVerify_shade[25];
    uint8_t byPad6905[3];
    uint32_t iVerify_quality;
    char snVerify_quality[25];
    uint8_t byPad6937[3];
    uint32_t iVerify_system;
    char snText_6944[28]; // carried
    uint32_t dWord_6972;  // carried
    DETAILS_GROUP qGroup[4];
};
static_assert(sizeof(TUVO_shade_details) == 7312);
static_assert(offsetof(TUVO_shade_details, qRow) == 0);
static_assert(offsetof(TUVO_shade_details, qfT) == 984);
static_assert(offsetof(TUVO_shade_details, qsnHeritage) == 1028);
static_assert(offsetof(TUVO_shade_details, tHeritage_method) == 1108);
static_assert(offsetof(TUVO_shade_details, qHeritage) == 1112);
static_assert(offsetof(TUVO_shade_details, snTriad) == 3096);
static_assert(offsetof(TUVO_shade_details, tTriad_method) == 3124);
static_assert(offsetof(TUVO_shade_details, qTriad) == 3128);
static_assert(offsetof(TUVO_shade_details, qfTriad) == 6724);
static_assert(offsetof(TUVO_shade_details, qfTriad_shade_parm) == 6736);
static_assert(offsetof(TUVO_shade_details, qfTriad_delta) == 6780);
static_assert(offsetof(TUVO_shade_details, dWord_6848) == 6848);
static_assert(offsetof(TUVO_shade_details, fThickness) == 6852);
static_assert(offsetof(TUVO_shade_details, iMaterial) == 6856);
static_assert(offsetof(TUVO_shade_details, iArea) == 6860);
static_assert(offsetof(TUVO_shade_details, iMode) == 6864);
static_assert(offsetof(TUVO_shade_details, qiStatus) == 6868);
static_assert(offsetof(TUVO_shade_details, snVerify_shade) == 6880);
static_assert(offsetof(TUVO_shade_details, iVerify_quality) == 6908);
static_assert(offsetof(TUVO_shade_details, snVerify_quality) == 6912);
static_assert(offsetof(TUVO_shade_details, iVerify_system) == 6940);
static_assert(offsetof(TUVO_shade_details, snText_6944) == 6944);
static_assert(offsetof(TUVO_shade_details, dWord_6972) == 6972);
static_assert(offsetof(TUVO_shade_details, qGroup) == 6976);

// Layouts: .26.00 as the PC; .25.00 (7064) with the first group only;
// .24.00 (6944) without text 6944, word 6972 and the groups; .22.00 and
// .23.00 (6944) with 332-byte sensor rows; .16.00-.20.00 (6748) and
// .11.00/.14.00/.15.00 (6500) with repacked sensor rows and 16-bit hit
// counts. Reading clears the PC image first (and leaves it cleared for any
// other release, which fails); writing starts from the last read (hp_image.h).
bool bDetails_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

extern const char qsnSensor_row[3][26]; // "Inner", "Ring", "Principal"
