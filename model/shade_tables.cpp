/*
 * Converts one shade table between the handpiece's per-release layouts and TUVO_SHADE, and holds
 * the tStyle helpers and the name tables. A SHADE_LAYOUT gives the handpiece offsets of ten
 * blocks. bShade_table_convert pairs each of them with the PC offset of the same block taken from
 * lPC, and passes the pairs to vField_map_cross. The 25-byte release text is at offset 0 on both
 * sides.
 */
#include "model/shade_tables.h"

#include <cstring>
#include <span>

#include "model/byte_order.h"
#include "model/hp_image.h"
#include "model/version_table.h"

namespace {
// One layout: handpiece offsets of the PC blocks (0xFFFF: absent).
struct SHADE_LAYOUT {
    // Byte size of the handpiece table, passed to the hp_image calls.
    uint16_t wSize;
    uint16_t wStyle;      // tStyle .. uncommon weights (43 words)
    uint16_t wTypes;      // parameter types (11 words of 16 bits)
    uint16_t wGains;      // Offset and the two gain tables (93 words)
    uint16_t wH_common;   // 256 words of 16 bits
    uint16_t wH_records;  // 528 words
    uint16_t wT_common;   // 841 words of 16 bits
    uint16_t wT_records;  // 957 words
    uint16_t wVerify;     // 12 words
    uint16_t wHysteresis; // Hysteresis, LCH_dist: 2 words
};
// Only wHysteresis takes this value; bShade_table_convert then drops the last map entry instead of
// testing each offset.
constexpr uint16_t NONE = 0xFFFF;
// lPC supplies the PC offset of every map entry and also serves as the handpiece layout from
// .24.00 on.
constexpr SHADE_LAYOUT lPC = {8788, 28, 200, 224, 596, 1108, 3220, 4904, 8732, 8780};
// Same block order, with every block moved by 624 bytes (652 − 28 = 624, up to 9404 − 8780).
constexpr SHADE_LAYOUT l22 = {9412, 652, 824, 848, 1220, 1732, 3844, 5528, 9356, 9404};
// Only wStyle matches the PC; from wTypes on, every block lies 132 bytes further on (332 − 200 =
// 132).
constexpr SHADE_LAYOUT l11 = {8912, 28, 332, 356, 728, 1240, 3352, 5036, 8864, NONE};
// Releases 16 to 20 (8920 bytes): the 8912-byte layout, then Hysteresis and
// LCH_dist in the eight bytes that follow.
constexpr SHADE_LAYOUT l16 = {8920, 28, 332, 356, 728, 1240, 3352, 5036, 8864, 8912};

// Releases that bRelease_at_least accepts against .24.00 take the PC layout; older releases need
// an exact match, and anything else gives nullptr.
const SHADE_LAYOUT *pLayout(const char *pszRelease)
{
    if (bRelease_at_least(pszRelease, szTW24)) return &lPC;
    if (bRelease_is(pszRelease, szTW22) || bRelease_is(pszRelease, szTW23)) return &l22;
    if (bRelease_is(pszRelease, szTW11) || bRelease_is(pszRelease, szTW14) || bRelease_is(pszRelease, szTW15))
        return &l11;
    for (const char *sz : {szTW16, szTW17, szTW18, szTW19, szTW20})
        if (bRelease_is(pszRelease, sz)) return &l16;
    return nullptr;
}
} // namespace

// Returns false for any other direction or an unlisted release.
bool bShade_table_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    // Clearing first leaves the padding bytes byPad, qbyN1 and qbyN2, and any block a layout
    // lacks, at zero after a read.
    if (iDirection == XFER_TO_PC) std::memset(pDest, 0, sizeof(TUVO_SHADE));
    const SHADE_LAYOUT *l = pLayout(hp.pszRelease);
    if (l == nullptr) return false;
    if (iDirection == XFER_TO_HANDPIECE)
        vHp_image_preset(HPR_SHADE_TABLE, pSrc, pDest, l->wSize, hp);
    else
        vHp_image_note(HPR_SHADE_TABLE, pDest, pSrc, l->wSize, hp);
    // Each run ends where the next PC block starts, e.g. 28 + 43 × 4 = 200 and 224 + 93 × 4 = 596.
    // The exceptions are the 2-byte gaps at 222 and 4902, which are never copied.
    const FIELD_MAP qMap[] = {
        {0, 0, 25, FK_BYTES},
        {lPC.wStyle, l->wStyle, 43, FK_32},
        {lPC.wTypes, l->wTypes, 11, FK_16},
        {lPC.wGains, l->wGains, 93, FK_32},
        {lPC.wH_common, l->wH_common, 256, FK_16},
        {lPC.wH_records, l->wH_records, 528, FK_32},
        {lPC.wT_common, l->wT_common, 841, FK_16},
        {lPC.wT_records, l->wT_records, 957, FK_32},
        {lPC.wVerify, l->wVerify, 12, FK_32},
        {lPC.wHysteresis, l->wHysteresis, 2, FK_32},
    };
    // Cutting the span to 9 relies on Hysteresis being the last entry; for .11.00–.15.00,
    // Hysteresis and LCH_dist on the PC stay zero after a read.
    vField_map_cross(pDest, pSrc, iDirection, std::span<const FIELD_MAP>(qMap, l->wHysteresis == NONE ? 9 : 10));
    return true;
}

// Priority follows the list, not the bit value: tStyle 0x6000 gives 0x2000, 0x5000 gives 0x1000,
// and a style with only interpolation bits gives 0.
uint32_t tShade_match_method(uint32_t tStyle)
{
    for (uint32_t t : {SHADE_STYLE_MATCH_DELTA, SHADE_STYLE_MATCH_BEST_FIT, SHADE_STYLE_MATCH_LCH})
        if (tStyle & t) return t;
    return 0;
}

// Only an exact single bit has a name; a combination such as 0x30, or an unlisted bit, gives
// nullptr.
const char *szShade_style_name(uint32_t tBit)
{
    switch (tBit) {
    case SHADE_STYLE_INTERPOLATE_TENTH: return "SHADE_STYLE_INTERPOLATE_TENTH";
    case SHADE_STYLE_INTERPOLATE_HALF: return "SHADE_STYLE_INTERPOLATE_HALF";
    case SHADE_STYLE_INTERPOLATE_HALF_LIMITED: return "SHADE_STYLE_INTERPOLATE_HALF_LIMITED";
    case SHADE_STYLE_MATCH_DELTA: return "SHADE_STYLE_MATCH_DELTA";
    case SHADE_STYLE_MATCH_BEST_FIT: return "SHADE_STYLE_MATCH_BEST_FIT";
    case SHADE_STYLE_MATCH_LCH: return "SHADE_STYLE_MATCH_LCH";
    default: return nullptr;
    }
}

// Labels of the 11 colour parameters in index order; struct_view uses them as column headers for
// the Parameters rows.
const char qsnColour_parm[COLOUR_PARMS][26] = {"In", "L", "C", "H", "A", "B", "X", "Y", "Z", "1st", "2nd"};
// The 11 parameter differences, in qsnColour_parm order, then Delta E and five sums: 17 entries to
// match DELTAS.
const char qsnDelta[DELTAS][26] = {"Delta In",    "Delta L",        "Delta C",     "Delta H",       "Delta A",
                                   "Delta B",     "Delta X",        "Delta Y",     "Delta Z",       "Delta 1st",
                                   "Delta 2nd",   "Delta E",        "Sum(Deltas)", "Sum(WtDeltas)", "Sum(UnComm)",
                                   "Sum(NormWt)", "Sum(NormUncomm)"};
// Indexed by the MATERIAL_* constants.
const char qsnMaterial[SHADE_TABLES][26] = {"Tooth", "TAB", "Ceramic Verify", "Ceramic Meas"};
// Same order as qsnMaterial; the longest entry fits in the 40 bytes.
const char qszMaterial_list[SHADE_TABLES][40] = {"qTuvo_shade[MATERIAL_TOOTH]", "qTuvo_shade[MATERIAL_TAB]",
                                                 "qTuvo_shade[MATERIAL_CERAMIC_VERIFY]",
                                                 "qTuvo_shade[MATERIAL_CERAMIC_MEAS]"};
// Row labels of qqfVerify, in row order.
const char qsnVerify_row[3][26] = {"Excell", "Good", "Fair"};
// The two shade guides of the handpiece: Heritage in the classic letter-and-
// number style, Triad by lightness group, chroma and hue.
const char qsnHeritage[HERITAGE_SHADES][26] = {"A1", "A2", "A3", "A3.5", "A4", "B1", "B2", "B3",
                                               "B4", "C1", "C2", "C3",   "C4", "D2", "D3", "D4"};
// One name per TRIAD_SHADES index: a lightness digit, a letter, then a number.
const char qsnTriad[TRIAD_SHADES][26] = {"0M1",   "0M2",   "0M3",   "1M1",   "1M2",   "2L1.5", "2L2.5", "2M1",
                                         "2M2",   "2M3",   "2R1.5", "2R2.5", "3L1.5", "3L2.5", "3M1",   "3M2",
                                         "3M3",   "3R1.5", "3R2.5", "4L1.5", "4L2.5", "4M1",   "4M2",   "4M3",
                                         "4R1.5", "4R2.5", "5M1",   "5M2",   "5M3"};
