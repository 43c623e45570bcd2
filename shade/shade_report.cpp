// The shade match details as text. See shade_report.h.
#include "shade/shade_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shade/shade_match.h"

namespace {

// A text being built: appends are cut at the capacity, the text stays terminated.
struct Out {
    char *sz;
    std::size_t cap, n;
};

void vPut(Out &o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void vPut(Out &o, const char *fmt, ...)
{
    if (o.cap == 0 || o.n + 1 >= o.cap) return;
    va_list a;
    va_start(a, fmt);
    const int k = std::vsnprintf(o.sz + o.n, o.cap - o.n, fmt, a);
    va_end(a);
    if (k < 0) return;
    o.n += static_cast<std::size_t>(k) < o.cap - o.n ? static_cast<std::size_t>(k) : o.cap - o.n - 1;
}

Out Start(char *sz, std::size_t cap)
{
    if (cap) sz[0] = 0;
    return {sz, cap, 0};
}

double F(float f)
{
    return static_cast<double>(f);
}

// The material's name, or a stand-in for an index without a table.
void vMaterial(std::uint32_t m, char (&sz)[32])
{
    const char *name = szShade_material(m);
    if (name)
        std::snprintf(sz, sizeof sz, "%s", name);
    else
        std::snprintf(sz, sizeof sz, "Material %u", m);
}

// The system's entries and texts.
struct System {
    int shades;
    const SHADE_MATCH *q;
    std::uint32_t tMethod;
    const char *szBest; // the matched shade's name
    float L, C, H;      // the measured colour
};

System System_of(const TUVO_shade_details &d, int iSystem)
{
    System s{};
    static char szBest[27];
    if (iSystem == SHADE_SYSTEM_TRIAD) {
        s.shades = TRIAD_SHADES;
        s.q = d.qTriad;
        s.tMethod = d.tTriad_method;
        std::snprintf(szBest, sizeof szBest, "%.26s", d.snTriad);
        s.L = d.qfTriad[0];
        s.C = d.qfTriad[1];
        s.H = d.qfTriad[2];
    } else {
        s.shades = HERITAGE_SHADES;
        s.q = d.qHeritage;
        s.tMethod = d.tHeritage_method;
        std::snprintf(szBest, sizeof szBest, "%.26s", d.qsnHeritage[0]);
        s.L = d.qRow[0].qfParm[1];
        s.C = d.qRow[0].qfParm[2];
        s.H = d.qRow[0].qfParm[3];
    }
    s.szBest = szBest;
    return s;
}

const char *szName(int iSystem, std::uint32_t iShade)
{
    const char *sz = szShade_name(iSystem, iShade);
    return sz ? sz : "?";
}

// The shade record of an entry, or an empty one for a shade number outside the system.
const SHADE_RECORD &Record(const TUVO_SHADE &t, int iSystem, std::uint32_t iShade)
{
    static const SHADE_RECORD empty{};
    if (iShade >= static_cast<std::uint32_t>(iShade_system_shades(iSystem))) return empty;
    return iSystem == SHADE_SYSTEM_TRIAD ? t.qTriad[iShade] : t.qHeritage[iShade];
}

void vNames(Out &o, const System &s, int iSystem)
{
    for (int k = 0; k < s.shades; ++k) vPut(o, "%s\t", szName(iSystem, s.q[k].iShade));
}
void vDeltas(Out &o, const System &s, int i)
{
    for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(s.q[k].qfDelta[i]));
}

void vLowest_delta(Out &o, const System &s, const TUVO_SHADE &t, const TUVO_shade_details &d, int iSystem)
{
    vPut(o, "\t\t");
    vNames(o, s, iSystem);
    vPut(o, "\r\n\r\nSum(WtDelta)\t\t");
    vDeltas(o, s, 13);
    vPut(o, "\n\r\nDeltaE\t\t");
    vDeltas(o, s, 11);
    vPut(o, "\r\nSum(TotalDelta)\t\t");
    vDeltas(o, s, 12);
    vPut(o, "\r\n");
    for (int i = 0; i < COLOUR_PARMS; ++i) {
        if (bShade_parm_ignored(t, i)) continue;
        // The measured value, then each entry's shade value of the parameter (the Parm
        // row of its shade record).
        vPut(o, "\r\n%s\t%5.2f\t", qsnColour_parm[i], F(d.qRow[0].qfParm[i]));
        for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(Record(t, iSystem, s.q[k].iShade).qf[11 + i]));
        vPut(o, "\r\nDelta[%s]\t\t", qsnColour_parm[i]);
        vDeltas(o, s, i);
        vPut(o, "\r\n");
    }
}

void vBest_fit(Out &o, const System &s, const TUVO_SHADE &t, const TUVO_shade_details &d, int iSystem)
{
    const char *result = szShade_result_text(s.tMethod);
    vPut(o, "%s\t%s", s.szBest, result ? result : "");
    vPut(o, "\r\n\r\nShade:\t");
    vNames(o, s, iSystem);
    static constexpr struct {
        const char *sz;
        int i;
    } kRows[] = {{"\r\n\r\nDeltaE\t", 11},      {"\r\nSum(TotalDelta)\t", 12}, {"\r\nSum(WtDelta)\t", 13},
                 {"\r\nUnComm(WtDelta)\t", 14}, {"\r\nNormWtSum\t", 15},       {"\r\nNormWtUncom\t", 16}};
    for (const auto &r : kRows) {
        vPut(o, "%s", r.sz);
        vDeltas(o, s, r.i);
    }
    vPut(o, "\r\n# Hits\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%u\t", s.q[k].dHits);
    vPut(o, "\r\nStatus\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%s", s.q[k].iStatus == SHADE_HIT ? "OK\t" : "\t");
    vPut(o, "\r\n");
    for (int i = 0; i < COLOUR_PARMS; ++i) {
        if (bShade_parm_ignored(t, i)) continue;
        vPut(o, "\r\n%s\t", qsnColour_parm[i]);
        for (int k = 0; k < s.shades; ++k) {
            const std::uint32_t f = s.q[k].qiBest_fit[i];
            vPut(o, "%s", f == 1 ? "lo\t" : f == 2 ? "OK\t" : f == 3 ? "hi\t" : "?\t");
        }
        vPut(o, "\r\nDelta\t");
        vDeltas(o, s, i);
        vPut(o, "\r\nMin\t");
        for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(Record(t, iSystem, s.q[k].iShade).qf[i]));
        vPut(o, "\r\nParmWt   -   %5.2f\t", F(d.qRow[0].qfParm[i]));
        for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(Record(t, iSystem, s.q[k].iShade).qf[11 + i]));
        vPut(o, "\r\nMax\t");
        for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(Record(t, iSystem, s.q[k].iShade).qf[22 + i]));
        vPut(o, "\r\n");
    }
}

const char *szFit_upper(std::uint32_t f)
{
    return f == 1 ? "Lo\t" : f == 3 ? "Hi\t" : f == 2 ? "OK\t" : f == 5 ? "Border\t" : "?\t";
}
const char *szFit_lower(std::uint32_t f)
{
    return f == 1 ? "lo\t" : f == 3 ? "hi\t" : f == 2 ? "OK\t" : f == 5 ? "Border\t" : "?\t";
}

void vLCH(Out &o, const System &s, const TUVO_SHADE &t, int iSystem)
{
    int hits = 0, border = 0;
    for (int k = 0; k < s.shades; ++k) {
        if (s.q[k].iStatus == SHADE_LCH_INSIDE) ++hits;
        if (s.q[k].iStatus == SHADE_LCH_BORDER) ++border;
    }
    vPut(o, "%s\t\r\nShade:\t", s.szBest);
    vPut(o, "# Hits = %d\t#Border = %d, \t{Max Dist Edge = %5.2f}\tHysteresis = %5.1f", hits, border, F(t.LCH_dist),
         F(t.Hysteresis));
    static constexpr struct {
        std::uint32_t bit;
        const char *sz;
    } kFlags[] = {{SHADE_LCH_ONE_HIT, ", One Hit"},
                  {SHADE_LCH_MULTI_HIT, ", Multi Hit"},
                  {SHADE_LCH_LOWEST_DELTAE, ", Lowest DeltaE"},
                  {SHADE_LCH_CLOSEST_CENTRE, ", Closest to Center"},
                  {SHADE_LCH_SHORTEST_EDGE, ", Shortest Distance to Edge"},
                  {SHADE_LCH_INTERPOLATE, ", Interpolate"}};
    for (const auto &f : kFlags)
        if (s.tMethod & f.bit) vPut(o, "%s", f.sz);
    vPut(o, "\r\n\r\nShade:\t\t");
    vNames(o, s, iSystem);
    vPut(o, "\r\nStatus\t\t");
    for (int k = 0; k < s.shades; ++k) {
        const std::uint32_t st = s.q[k].iStatus;
        vPut(o, "%s", st == SHADE_LCH_INSIDE ? "OK\t" : st == SHADE_LCH_BORDER ? "Border\t" : "Out\t");
    }
    vPut(o, "\r\nDeltaE\t\t");
    vDeltas(o, s, 11);
    vPut(o, "\r\n\r\nLCH Edge\t\t");
    for (int k = 0; k < s.shades; ++k) {
        const float e = s.q[k].qfDelta[14];
        if (e > 0.0f && e < t.LCH_dist)
            vPut(o, "{%5.2f}\t", F(e));
        else
            vPut(o, "%5.2f\t", F(e));
    }
    vPut(o, "\r\nLC  Edge\t\t");
    vDeltas(o, s, 12);
    vPut(o, "\r\nH  Edge\t\t");
    vDeltas(o, s, 13);
    auto record = [&](int k) -> const SHADE_RECORD & { return Record(t, iSystem, s.q[k].iShade); };
    vPut(o, "\r\n\r\n\t\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%s", szFit_upper(s.q[k].qiBest_fit[1]));
    vPut(o, "\r\nValue\t%5.2f", F(s.L));
    for (int k = 0; k < s.shades; ++k) vPut(o, "\t%5.2f", F(record(k).qf[1]));
    vPut(o, "\r\n\t\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%s", szFit_upper(s.q[k].qiBest_fit[2]));
    vPut(o, "\r\nChroma\t%5.2f", F(s.C));
    for (int k = 0; k < s.shades; ++k) vPut(o, "\t%5.2f", F(record(k).qf[0]));
    vPut(o, "\r\n\r\n\t\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%s", szFit_lower(s.q[k].qiBest_fit[3]));
    vPut(o, "\r\n   Max\t\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(record(k).qf[2]));
    vPut(o, "\r\n   hi\t\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(record(k).qf[3]));
    vPut(o, "\r\nHue\t%5.2f\t", F(s.H));
    for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(record(k).qf[4]));
    vPut(o, "\r\n   lo\t\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(record(k).qf[5]));
    vPut(o, "\r\n   Min\t\t");
    for (int k = 0; k < s.shades; ++k) vPut(o, "%5.2f\t", F(record(k).qf[6]));
}

} // namespace

const char *szShade_report_model(std::uint32_t dModel)
{
    return dModel == 1 ? "Tintwand" : dModel == 2 ? "TWII" : "Generic";
}

std::size_t dShade_parms_report(char *szBody, std::size_t cap, char *szCaption, std::size_t ccap,
                                const TUVO_shade_details &d, const TUVO_SHADE (&t)[SHADE_TABLES], std::uint32_t dModel)
{
    char material[32];
    vMaterial(d.iMaterial, material);
    if (ccap) std::snprintf(szCaption, ccap, "%s Measurement Parms: %s", szShade_report_model(dModel), material);
    Out o = Start(szBody, cap);
    vPut(o, "\r\n\r\nSpec:\t");
    for (int w = 400; w <= 700; w += 10) vPut(o, "%3.3d\t", w);
    for (int r = 0; r < 3; ++r) {
        vPut(o, "\r\n%s", qsnSensor_row[r]);
        for (int i = 0; i < 31; ++i) vPut(o, "\t%5.2f", F(d.qRow[r].qfSpectrum[i]));
    }
    vPut(o, "\r\n\r\nParm\t");
    for (int r = 0; r < 3; ++r) vPut(o, "%s\t", qsnSensor_row[r]);
    vPut(o, "Weighted\tT Factor\r\n");
    const bool known = d.iMaterial < static_cast<std::uint32_t>(SHADE_TABLES);
    const TUVO_SHADE *table = known ? &t[d.iMaterial] : nullptr;
    const int parms = table && bShade_lch_form(table->tStyle) ? 9 : COLOUR_PARMS; // LCH: "In" to "Z"
    for (int i = 0; i < parms; ++i) {
        vPut(o, "%s", qsnColour_parm[i]);
        for (int r = 0; r < 3; ++r) vPut(o, "\t%5.2f", F(d.qRow[r].qfParm[i]));
        // The weight the material's table gives the parameter's difference.
        vPut(o, "\t%5.2f\t", F(table ? table->qfDelta_weight[i] : 0.0f));
        vPut(o, "%5.3f\r\n", F(d.qfT[i]));
    }
    // Translucency: the T factor of the intensity parameter.
    vPut(o, "\r\nTranslucency: %3.2f\tThickness: %3.3f\r\n", F(d.qfT[0]), F(d.fThickness));
    vPut(o, "Material: %d, %s\r\n", static_cast<int>(d.iMaterial), material);
    vPut(o, "Tooth Area: %d\r\n", static_cast<int>(d.iArea));
    return o.n;
}

std::size_t dShade_match_report(char *szBody, std::size_t cap, char *szCaption, std::size_t ccap,
                                const TUVO_shade_details &d, const TUVO_SHADE (&t)[SHADE_TABLES], int iSystem)
{
    if (iSystem != SHADE_SYSTEM_TRIAD) iSystem = SHADE_SYSTEM_HERITAGE;
    char material[32];
    vMaterial(d.iMaterial, material);
    const char *system = iSystem == SHADE_SYSTEM_TRIAD ? "Tuvo default Triad " : "Tuvo default Heritage ";
    Out o = Start(szBody, cap);
    const bool known = d.iMaterial < static_cast<std::uint32_t>(SHADE_TABLES);
    const std::uint32_t style = known ? t[d.iMaterial].tStyle : 0;
    const std::uint32_t method = tShade_match_method(style);
    if (ccap) {
        if (method == SHADE_STYLE_MATCH_DELTA)
            std::snprintf(szCaption, ccap, "%sLowest Delta: %s", system, material);
        else if (method == SHADE_STYLE_MATCH_BEST_FIT)
            std::snprintf(szCaption, ccap, "%sBest Fit: %s", system, material);
        else if (method == SHADE_STYLE_MATCH_LCH)
            std::snprintf(szCaption, ccap, "%sLCH: %s", system, material);
        else
            std::snprintf(szCaption, ccap, "%sUnknown style = %8.8x", system, style);
    }
    if (!method) return 0;
    const System s = System_of(d, iSystem);
    if (iSystem == SHADE_SYSTEM_TRIAD) vPut(o, "\tL=%5.2f C=%5.2f H=%5.2f\r\n\r\nShade:\t", F(s.L), F(s.C), F(s.H));
    const TUVO_SHADE &table = t[d.iMaterial];
    if (method == SHADE_STYLE_MATCH_DELTA)
        vLowest_delta(o, s, table, d, iSystem);
    else if (method == SHADE_STYLE_MATCH_BEST_FIT)
        vBest_fit(o, s, table, d, iSystem);
    else
        vLCH(o, s, table, iSystem);
    return o.n;
}
