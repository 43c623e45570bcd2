#include "shade/shade_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "shade/shade_match.h"

namespace {

// The output text: every piece goes in whole or not at all.
struct Out {
    char *sz;
    size_t cap; // bytes, terminator included
    size_t n;
    bool bFull = false; // a piece did not fit: nothing after it goes in either

    void put(const char *piece)
    {
        const size_t m = std::strlen(piece);
        if (bFull || n + m + 1 > cap) {
            bFull = true;
            return;
        }
        std::memcpy(sz + n, piece, m + 1);
        n += m;
    }
    void putf(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char piece[512];
        va_list ap;
        va_start(ap, fmt);
        const int w = std::vsnprintf(piece, sizeof piece, fmt, ap);
        va_end(ap);
        if (w >= 0 && static_cast<size_t>(w) < sizeof piece) put(piece);
    }
};

void common_table(Out &o, const char *szSystem, const TUVO_SHADE &t)
{
    const bool bHeritage = std::strcmp(szSystem, qsnShade_names[SHADE_NAME_HERITAGE]) == 0;
    const int n = bHeritage ? HERITAGE_SHADES : TRIAD_SHADES;
    const int sys = bHeritage ? SHADE_SYSTEM_HERITAGE : SHADE_SYSTEM_TRIAD;
    o.putf("//\r\n// Table of %s Common Parameters\r\n//\r\n//\t\t", szSystem);
    for (int j = 0; j < n; ++j) o.putf("%s\t", szShade_name(sys, j));
    o.put("\r\n");
    for (int i = 0; i < n; ++i) {
        o.putf("/* %s\t*/\t", szShade_name(sys, i));
        for (int j = 0; j < n; ++j) o.putf("%d,\t", bHeritage ? t.qqwHeritage_common[i][j] : t.qqwTriad_common[i][j]);
        o.put("\r\n");
    }
}

void parm_table(Out &o, int sys, const char *szSystem, const SHADE_RECORD *q)
{
    o.putf("//\r\n// Table of %s Parameters\r\n//\r\n//\t\t\t", szSystem);
    for (int p = 0; p < COLOUR_PARMS; ++p) o.putf("%s\t", qsnColour_parm[p]);
    o.put("\r\n");
    static const char *const qszRow[3] = {"\tMin", "\tParm", "\tMax"};
    for (int s = 0; s < iShade_system_shades(sys); ++s)
        for (int r = 0; r < 3; ++r) {
            o.putf("/* %s%s\t*/\t", szShade_name(sys, s), qszRow[r]);
            for (int p = 0; p < COLOUR_PARMS; ++p) o.putf("%5.2ff,\t", q[s].qf[r * COLOUR_PARMS + p]);
            o.put("\r\n");
        }
}

void lch_table(Out &o, int sys, const char *szSystem, const SHADE_RECORD *q)
{
    o.putf("//\r\n// Table of %s Parameters, LCH Method\r\n//\r\n", szSystem);
    for (int s = 0; s < iShade_system_shades(sys); ++s) {
        const float *f = q[s].qf;
        o.put("// \t\tC\tL\tHMax\tHhi\tH\tHlo\tHMin\r\n");
        o.putf("/* %s\t*/\t%5.2ff,\t%5.2ff,\t%5.2ff,\t%5.2ff,\t%5.2ff,\t%5.2ff,\t%5.2ff,\r\n", szShade_name(sys, s),
               f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        for (int p = 0; p < 13; ++p) o.putf("/*  P[%d]C,L\t*/\t%5.2ff,\t%5.2ff,\r\n", p, f[7 + 2 * p], f[8 + 2 * p]);
    }
}

void weights(Out &o, const float *q)
{
    for (int i = 0; i < DELTAS; ++i) o.putf("/* %s\t*/\t%5.2ff,\r\n", qsnDelta[i], q[i]);
}

void spectrum_row(Out &o, const char *szLabel, const float *q)
{
    o.putf("\r\n/* %s\t*/\t", szLabel);
    for (int i = 0; i < 31; ++i) o.putf("%8.8ff,\t", q[i]);
}

} // namespace

void vShade_release_literal(const char (&snRelease)[25], char *szOut)
{
    size_t n = 0;
    for (size_t i = 0; i < sizeof snRelease && snRelease[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(snRelease[i]);
        if (c == '"' || c == '\\') {
            szOut[n++] = '\\';
            szOut[n++] = static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            n += static_cast<size_t>(std::snprintf(szOut + n, 5, "\\%03o", c));
        } else {
            szOut[n++] = static_cast<char>(c);
        }
    }
    szOut[n] = 0;
}

size_t dShade_table_text(char *szOut, size_t cap, TUVO_SHADE &t, int iMaterial)
{
    if (!szOut || cap == 0) return 0;
    if (cap > SHADE_TEXT_MAX + 1) cap = SHADE_TEXT_MAX + 1;
    Out o{szOut, cap, strnlen(szOut, cap - 1)};
    szOut[o.n] = 0;
    const char *szMaterial = szShade_material(static_cast<uint32_t>(iMaterial));
    if (!szMaterial) szMaterial = "";

    // 1, 2: heading and release name.
    o.put("//------------------------------------------\r\n//\r\n");
    o.putf("// %s\r\n", szMaterial);
    o.put("//\r\n//------------------------------------------\r\n//\r\n//\r\n");
    char szRelease[101];
    vShade_release_literal(t.snRelease, szRelease);
    o.putf("/* snRelease\t*/\t\"%s\",\r\n//\r\n//\r\n", szRelease);

    // 3: style word, the interpolation bits and the one match method.
    o.put("/* tStyle\t*/\t");
    bool bFirst = true;
    for (uint32_t bit : {SHADE_STYLE_INTERPOLATE_TENTH, SHADE_STYLE_INTERPOLATE_HALF,
                         SHADE_STYLE_INTERPOLATE_HALF_LIMITED, tShade_match_method(t.tStyle)}) {
        if (!bit || !(t.tStyle & bit)) continue;
        if (!bFirst) o.put("  |  ");
        o.put(szShade_style_name(bit));
        bFirst = false;
    }
    o.put(",\r\n//\r\n");

    // 4: limits.
    const struct {
        const char *sz;
        float f;
    } qLimit[] = {{"fSum_min", t.fSum_min},
                  {"fSum_max", t.fSum_max},
                  {"fUncommon_min", t.fUncommon_min},
                  {"fUncommon_max", t.fUncommon_max},
                  {"fDeltaE_max", t.fDeltaE_max},
                  {"fDeltaE_max_lower", t.fDeltaE_max_lower},
                  {"fDeltaE_best_match", t.fDeltaE_best_match},
                  {"fDeltaE_both_match", t.fDeltaE_both_match}};
    for (const auto &l : qLimit) o.putf("/* %s\t*/\t%5.2ff,\r\n", l.sz, l.f);

    // 5, 6: weights.
    o.put("//\r\n// Delta Weights - used to calculate weighted delta from parms\r\n//\r\n");
    weights(o, t.qfDelta_weight);
    o.put("//\r\n// Uncommon Weights - used to calculate weighted uncommon delta from parms\r\n//\r\n");
    weights(o, t.qfUncommon_weight);

    // 7, 8: parameter calculation types.
    o.put("//\r\n// Parameter calculation types\r\n//\r\n");
    for (int p = 0; p < COLOUR_PARMS; ++p)
        o.putf("/* Parm_%s\t*/\t0x%4.4x,\t//%s\r\n", qsnColour_parm[p], t.qwParm_type[p],
               bShade_parm_ignored(t, p) ? "\tIGNORE" : "");
    o.put("//\r\n");
    o.put("/*\tqbyN1[2] */\t0, 0,\r\n//\r\n");

    // 9: principal spectrum calculation.
    o.put("//\r\n// Principal Spectrum Calculation Tables\r\n//\r\n//\t");
    for (int w = 400; w <= 700; w += 10) o.putf("\t%3.3d", w);
    spectrum_row(o, "Offset", t.qfOffset);
    spectrum_row(o, "GainInner", t.qfGain_inner);
    spectrum_row(o, "GainRing", t.qfGain_ring);
    o.put("//\r\n");

    // 10, 11: both shade-guide systems.
    const bool bLch = bShade_lch_form(t.tStyle);
    const char *szHeritage = qsnShade_names[SHADE_NAME_HERITAGE];
    const char *szTriad = qsnShade_names[SHADE_NAME_TRIAD];
    if (bLch) std::memset(t.qqwHeritage_common, 0, sizeof t.qqwHeritage_common);
    common_table(o, szHeritage, t);
    if (bLch)
        lch_table(o, SHADE_SYSTEM_HERITAGE, szHeritage, t.qHeritage);
    else
        parm_table(o, SHADE_SYSTEM_HERITAGE, szHeritage, t.qHeritage);
    common_table(o, szTriad, t);
    o.put("//\r\n/*\tqbyN2[2] */\t0, 0,\r\n");
    if (bLch)
        lch_table(o, SHADE_SYSTEM_TRIAD, szTriad, t.qTriad);
    else
        parm_table(o, SHADE_SYSTEM_TRIAD, szTriad, t.qTriad);

    // 12, 13, 14: verify ranges, hysteresis and LCH distance.
    o.put("//\r\n// Verify ranges for shade\r\n//\r\n//\tDeltaE\tL\tC\th\r\n");
    for (int r = 0; r < 3; ++r)
        o.putf("/* %s\t*/\t%3.1ff,\t%3.1ff,\t%3.1ff,\t%3.1ff,\r\n", qsnVerify_row[r], t.qqfVerify[r][0],
               t.qqfVerify[r][1], t.qqfVerify[r][2], t.qqfVerify[r][3]);
    o.put("//\r\n// Hysteresis and LCH distance to nearest edge\r\n//\r\n");
    o.putf("/* Hysteresis */\t%3.1ff,\r\n", t.Hysteresis);
    o.putf("/* LCH_dist   */\t%3.1ff,\r\n", t.LCH_dist);
    o.put("//\r\n//\r\n");
    return o.n;
}
