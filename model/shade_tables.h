// Shade tables (TUVO_SHADE): four tables, one per material, back to back in
// slot 2; names of the colour parameters, difference quantities, materials.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hp_identity.h"

inline constexpr int SHADE_TABLES = 4;
inline constexpr int HERITAGE_SHADES = 16;
inline constexpr int TRIAD_SHADES = 29;
inline constexpr int COLOUR_PARMS = 11;
inline constexpr int DELTAS = 17;

// Material indexes.
enum : int { MATERIAL_TOOTH = 0, MATERIAL_TAB = 1, MATERIAL_CERAMIC_VERIFY = 2, MATERIAL_CERAMIC_MEAS = 3 };

// tStyle bits.
inline constexpr uint32_t SHADE_STYLE_INTERPOLATE_TENTH = 0x10;
inline constexpr uint32_t SHADE_STYLE_INTERPOLATE_HALF = 0x20;
inline constexpr uint32_t SHADE_STYLE_INTERPOLATE_HALF_LIMITED = 0x40;
inline constexpr uint32_t SHADE_STYLE_MATCH_DELTA = 0x1000;
inline constexpr uint32_t SHADE_STYLE_MATCH_BEST_FIT = 0x2000;
inline constexpr uint32_t SHADE_STYLE_MATCH_LCH = 0x4000;

// One shade: 33 floats. Parameter form (tStyle without 0x4000): 11 minimums,
// 11 values, 11 maximums. LCH form (tStyle with 0x4000): C, L, HMax, Hhi, H,
// Hlo, HMin, then 13 outline points (C, L).
struct SHADE_RECORD {
    float qf[33];
};
static_assert(sizeof(SHADE_RECORD) == 132);

struct TUVO_SHADE {
    char snRelease[25];
    uint8_t byPad[3];
    uint32_t tStyle;
    float fSum_min;
    float fSum_max;
    float fUncommon_min;
    float fUncommon_max;
    float fDeltaE_max;
    float fDeltaE_max_lower;
    float fDeltaE_best_match;
    float fDeltaE_both_match;
    float qfDelta_weight[DELTAS];
    float qfUncommon_weight[DELTAS];
    uint16_t qwParm_type[COLOUR_PARMS]; // bit 0: parameter ignored
    uint8_t qbyN1[2];
    float qfOffset[31];
    float qfGain_inner[31]; // "GainInner"
    float qfGain_ring[31];  // "GainRing"
    uint16_t qqwHeritage_common[HERITAGE_SHADES][HERITAGE_SHADES];
    SHADE_RECORD qHeritage[HERITAGE_SHADES];
    uint16_t qqwTriad_common[TRIAD_SHADES][TRIAD_SHADES];
    uint8_t qbyN2[2];
    SHADE_RECORD qTriad[TRIAD_SHADES];
    float qqfVerify[3][4]; // rows "Excell", "Good", "Fair"; DeltaE, L, C, h
    float Hysteresis;
    float LCH_dist;
};
static_assert(sizeof(TUVO_SHADE) == 8788);
static_assert(offsetof(TUVO_SHADE, snRelease) == 0);
static_assert(offsetof(TUVO_SHADE, tStyle) == 28);
static_assert(offsetof(TUVO_SHADE, fSum_min) == 32);
static_assert(offsetof(TUVO_SHADE, fSum_max) == 36);
static_assert(offsetof(TUVO_SHADE, fUncommon_min) == 40);
static_assert(offsetof(TUVO_SHADE, fUncommon_max) == 44);
static_assert(offsetof(TUVO_SHADE, fDeltaE_max) == 48);
static_assert(offsetof(TUVO_SHADE, fDeltaE_max_lower) == 52);
static_assert(offsetof(TUVO_SHADE, fDeltaE_best_match) == 56);
static_assert(offsetof(TUVO_SHADE, fDeltaE_both_match) == 60);
static_assert(offsetof(TUVO_SHADE, qfDelta_weight) == 64);
static_assert(offsetof(TUVO_SHADE, qfUncommon_weight) == 132);
static_assert(offsetof(TUVO_SHADE, qwParm_type) == 200);
static_assert(offsetof(TUVO_SHADE, qbyN1) == 222);
static_assert(offsetof(TUVO_SHADE, qfOffset) == 224);
static_assert(offsetof(TUVO_SHADE, qfGain_inner) == 348);
static_assert(offsetof(TUVO_SHADE, qfGain_ring) == 472);
static_assert(offsetof(TUVO_SHADE, qqwHeritage_common) == 596);
static_assert(offsetof(TUVO_SHADE, qHeritage) == 1108);
static_assert(offsetof(TUVO_SHADE, qqwTriad_common) == 3220);
static_assert(offsetof(TUVO_SHADE, qbyN2) == 4902);
static_assert(offsetof(TUVO_SHADE, qTriad) == 4904);
static_assert(offsetof(TUVO_SHADE, qqfVerify) == 8732);
static_assert(offsetof(TUVO_SHADE, Hysteresis) == 8780);
static_assert(offsetof(TUVO_SHADE, LCH_dist) == 8784);

// ONE table. Layouts: .24.00-.26.00 as the PC (8788 bytes); .22.00/.23.00
// 9412 bytes; .11.00/.14.00/.15.00 8912 bytes without Hysteresis and
// LCH_dist; .16.00-.20.00 8920 bytes: the 8912-byte layout followed by
// Hysteresis and LCH_dist. Direction 2 clears the PC table first; direction 1
// starts from the last read of the table (hp_image.h). Any other release: false.
bool bShade_table_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// The first match bit set, tested in the order 0x1000, 0x2000, 0x4000; 0 none.
uint32_t tShade_match_method(uint32_t tStyle);
// Name of a tStyle bit ("SHADE_STYLE_MATCH_LCH", ...), or nullptr.
const char *szShade_style_name(uint32_t tBit);
// Whether the shade records of a table are in LCH form.
inline bool bShade_lch_form(uint32_t tStyle)
{
    return (tStyle & SHADE_STYLE_MATCH_LCH) != 0;
}

// Name tables, 26-byte NUL-terminated entries (the default images keep a copy
// of each, model/default_images.h).
extern const char qsnColour_parm[COLOUR_PARMS][26]; // "In", "L", ... "2nd"
extern const char qsnDelta[DELTAS][26];             // "Delta In" ... "Sum(NormUncomm)"
extern const char qsnMaterial[SHADE_TABLES][26];    // "Tooth", "TAB", "Ceramic Verify", "Ceramic Meas"
extern const char qsnHeritage[HERITAGE_SHADES][26]; // shade guide names
extern const char qsnTriad[TRIAD_SHADES][26];
// Names in the Structures list: "qTuvo_shade[MATERIAL_TOOTH]" ...
extern const char qszMaterial_list[SHADE_TABLES][40];
extern const char qsnVerify_row[3][26]; // "Excell", "Good", "Fair"
