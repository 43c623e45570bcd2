/*
 * Converts the handpiece's shade-details record between its per-release layouts and the PC's
 * TUVO_shade_details image. pLayout picks a DETAILS_LAYOUT by release string. qMap_of turns that
 * layout into a list of FIELD_MAP entries, each pairing a PC offset with a handpiece offset, a
 * unit count and a kind. bDetails_convert does the hp_image bookkeeping and then hands the list to
 * vField_map_cross. A field whose handpiece offset is NONE gets no entry, so on reading it keeps
 * the zero the PC image was cleared to.
 */
#include "model/shade_details.h"

#include <cstring>
#include <vector>

#include "model/byte_order.h"
#include "model/hp_image.h"
#include "model/version_table.h"

// Row labels for the three SENSOR_ROW entries of qRow, in index order; struct_view prints them at
// the head of each sensor, spectrum and parameter row.
const char qsnSensor_row[3][26] = {"Inner", "Ring", "Principal"};

namespace {
// Marks a handpiece offset as absent: vAdd and vAdd_matches append nothing for it, and qMap_of
// tests it before the heritage-name loop.
constexpr uint16_t NONE = 0xFFFF;
// PC offset of a TUVO_shade_details field, narrowed to 16 bits; the whole PC image is 7312 bytes,
// so every offset fits.
#define D(f) static_cast<uint16_t>(offsetof(TUVO_shade_details, f))

// Handpiece offsets of one layout (NONE: absent, the PC field stays zero).
struct DETAILS_LAYOUT {
    // Byte size of the handpiece record, passed to the hp_image calls.
    uint16_t wSize;
    int iRows;         // 0 PC rows, 1 rows of 332 bytes, 2 repacked rows
    uint16_t wSensors; // repacked: the 24 shared readings
    uint16_t wBlocks;  // repacked: the three 172-byte blocks
    bool bHits16;      // dHits 16-bit
    uint16_t wT, wHeritage_names, wHeritage_method, wHeritage, wTriad_name, wTriad_method, wTriad;
    uint16_t wTriad_values; // qfTriad, qfTriad_shade_parm, qfTriad_delta, word 6848, fThickness, iMaterial: 35 words
    uint16_t wArea;
    bool bVerify; // iMode .. iVerify_system at the PC offsets
    bool bText;   // text 6944 and word 6972
    // Number of 84-byte DETAILS_GROUP entries carried at the PC offset of qGroup: 4 for .26.00, 1
    // for .25.00, 0 otherwise.
    int nGroups;
};
// Initialisers follow the field order: size, row form, the two repacked offsets, hit width, the
// field offsets, then the flags and group count; .26.00 uses the PC offsets throughout.
constexpr DETAILS_LAYOUT l26 = {7312, 0,    0,    0,    false, 984,  1028, 1108, 1112,
                                3096, 3124, 3128, 6724, 6860,  true, true, 4};
constexpr DETAILS_LAYOUT l25 = {7064, 0,    0,    0,    false, 984,  1028, 1108, 1112,
                                3096, 3124, 3128, 6724, 6860,  true, true, 1};
constexpr DETAILS_LAYOUT l24 = {6944, 0,    0,    0,    false, 984,  1028,  1108, 1112,
                                3096, 3124, 3128, 6724, 6860,  true, false, 0};
// .22.00 has 332-byte rows and different offsets past them, and no Triad name, so snTriad stays
// zero on reading.
constexpr DETAILS_LAYOUT l22 = {6944, 1,    0,    0,    false, 1040,  1084,  1164, 1168,
                                NONE, 3180, 3184, 6780, 6916,  false, false, 0};
constexpr DETAILS_LAYOUT l16 = {6748, 2,    212,  308,  true, 868,   912,   992, 996,
                                2980, 3008, 3012, 6608, 6744, false, false, 0};
// .11.00 also lacks the heritage names, both method words and iArea.
constexpr DETAILS_LAYOUT l11 = {6500, 2,    20,   116,  true, 676,   NONE,  NONE, 752,
                                2736, NONE, 2768, 6364, NONE, false, false, 0};

// Exact release matches only, tried in order; an unlisted release gives nullptr, which
// bDetails_convert turns into failure.
const DETAILS_LAYOUT *pLayout(const char *pszRelease)
{
    if (bRelease_is(pszRelease, szTW26)) return &l26;
    if (bRelease_is(pszRelease, szTW25)) return &l25;
    if (bRelease_is(pszRelease, szTW24)) return &l24;
    // Release 23 keeps the older TWII records of release 22 throughout.
    if (bRelease_is(pszRelease, szTW22) || bRelease_is(pszRelease, szTW23)) return &l22;
    for (const char *sz : {szTW16, szTW17, szTW18, szTW19, szTW20})
        if (bRelease_is(pszRelease, sz)) return &l16;
    for (const char *sz : {szTW11, szTW14, szTW15})
        if (bRelease_is(pszRelease, sz)) return &l11;
    return nullptr;
}

// Appends one entry of n units of the given kind, with offsets and count narrowed to 16 bits; an
// absent handpiece offset adds nothing.
void vAdd(std::vector<FIELD_MAP> &q, size_t oPc, size_t oHp, size_t n, uint8_t byKind)
{
    if (oHp == NONE) return;
    q.push_back({static_cast<uint16_t>(oPc), static_cast<uint16_t>(oHp), static_cast<uint16_t>(n), byKind});
}

// Maps n consecutive 124-byte SHADE_MATCH entries. With 16-bit hit counts, each entry is split
// into three runs: iShade and iStatus, the dHits halfword at +8, and the 28 words of qfDelta plus
// qiBest_fit from +12. Otherwise the whole 31-word entry is copied as one run.
void vAdd_matches(std::vector<FIELD_MAP> &q, size_t oPc, size_t oHp, int n, bool bHits16)
{
    if (oHp == NONE) return;
    for (int i = 0; i < n; ++i) {
        const size_t p = oPc + 124 * i, h = oHp + 124 * i;
        if (bHits16) {
            vAdd(q, p, h, 2, FK_32);
            vAdd(q, p + 8, h + 8, 1, FK_16); // zero-extended: the PC image is cleared on reading
            vAdd(q, p + 12, h + 12, 28, FK_32);
        } else {
            vAdd(q, p, h, 31, FK_32);
        }
    }
}

std::vector<FIELD_MAP> qMap_of(const DETAILS_LAYOUT &l)
{
    std::vector<FIELD_MAP> q;
    if (l.iRows == 0) {
        // PC-form rows: all three 328-byte rows, 3 × 82 = 246 words, go as one run.
        vAdd(q, 0, 0, 246, FK_32);
    } else if (l.iRows == 1) {
        // 332-byte rows: the first 328 bytes of each row are mapped, and the last 4 bytes of each
        // handpiece row are skipped.
        for (int r = 0; r < 3; ++r) vAdd(q, 328 * r, 332 * r, 82, FK_32);
    } else {
        for (int r = 0; r < 3; ++r) {
            // Repacked rows: every row takes its first 24 qfSensor words from the same shared
            // block; its other 16 sensor words get no entry.
            vAdd(q, 328 * r, l.wSensors, 24, FK_32);
            // qfParm and qfSpectrum are adjacent (11 + 31 = 42 words, 168 bytes) and come from
            // each row's own 172-byte block.
            vAdd(q, 328 * r + offsetof(SENSOR_ROW, qfParm), l.wBlocks + 172 * r, 42, FK_32); // parameters, spectrum
        }
    }
    vAdd(q, D(qfT), l.wT, COLOUR_PARMS, FK_32);
    // Three 25-byte names at a 26-byte stride; the 26th byte of each is not mapped.
    if (l.wHeritage_names != NONE)
        for (int i = 0; i < 3; ++i) vAdd(q, D(qsnHeritage) + 26 * i, l.wHeritage_names + 26 * i, 25, FK_TEXT);
    vAdd(q, D(tHeritage_method), l.wHeritage_method, 1, FK_32);
    vAdd_matches(q, D(qHeritage), l.wHeritage, HERITAGE_SHADES, l.bHits16);
    vAdd(q, D(snTriad), l.wTriad_name, 25, FK_TEXT);
    vAdd(q, D(tTriad_method), l.wTriad_method, 1, FK_32);
    vAdd_matches(q, D(qTriad), l.wTriad, TRIAD_SHADES, l.bHits16);
    // 3 + 11 + 17 + 3 covers qfTriad, qfTriad_shade_parm, qfTriad_delta, dWord_6848, fThickness
    // and iMaterial.
    vAdd(q, D(qfTriad), l.wTriad_values, 3 + 11 + 17 + 3, FK_32); // .. iMaterial
    vAdd(q, D(iArea), l.wArea, 1, FK_32);
    if (l.bVerify) {
        // From here on, these fields sit at the same offset in the handpiece record as in the PC
        // image.
        vAdd(q, D(iMode), D(iMode), 4, FK_32); // iMode, qiStatus
        vAdd(q, D(snVerify_shade), D(snVerify_shade), 25, FK_TEXT);
        vAdd(q, D(iVerify_quality), D(iVerify_quality), 1, FK_32);
        vAdd(q, D(snVerify_quality), D(snVerify_quality), 25, FK_TEXT);
        vAdd(q, D(iVerify_system), D(iVerify_system), 1, FK_32);
    }
    if (l.bText) {
        vAdd(q, D(snText_6944), D(snText_6944), 28, FK_TEXT);
        vAdd(q, D(dWord_6972), D(dWord_6972), 1, FK_32);
    }
    // With nGroups 0 this still appends an entry, of zero words.
    vAdd(q, D(qGroup), D(qGroup), 21 * l.nGroups, FK_32);
    return q;
}
#undef D
} // namespace

// Returns false for any direction other than the two transfer directions, or for an unlisted
// release.
bool bDetails_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    // The PC image is cleared before the layout lookup, so a failed read leaves it all zero and
    // unmapped fields read as zero.
    if (iDirection == XFER_TO_PC) std::memset(pDest, 0, sizeof(TUVO_shade_details));
    const DETAILS_LAYOUT *l = pLayout(hp.pszRelease);
    if (l == nullptr) return false;
    // The hp_image step comes before the field crossing; per hp_image.h, writing starts from the
    // last image read of this record.
    if (iDirection == XFER_TO_HANDPIECE)
        vHp_image_preset(HPR_DETAILS, pSrc, pDest, l->wSize, hp);
    else
        vHp_image_note(HPR_DETAILS, pDest, pSrc, l->wSize, hp);
    const std::vector<FIELD_MAP> q = qMap_of(*l);
    vField_map_cross(pDest, pSrc, iDirection, q);
    return true;
}
