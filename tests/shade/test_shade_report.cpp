// The measurement details as text: the shade report for each match method and each
// result flag of the details record, the ignored parameters, the LCH edge braces,
// the Triad heading, unknown styles and materials, and the parameters report.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "shade/shade_match.h"
#include "shade/shade_report.h"

namespace {

struct Fixture {
    TUVO_shade_details d{};
    TUVO_SHADE t[SHADE_TABLES]{};
    Fixture()
    {
        std::memset(&d, 0, sizeof d);
        std::memset(t, 0, sizeof t);
        for (int k = 0; k < HERITAGE_SHADES; ++k) {
            d.qHeritage[k].iShade = static_cast<std::uint32_t>(k);
            for (int i = 0; i < DELTAS; ++i) d.qHeritage[k].qfDelta[i] = static_cast<float>(k) + 0.01f * i;
        }
        for (int k = 0; k < TRIAD_SHADES; ++k) d.qTriad[k].iShade = static_cast<std::uint32_t>(k);
        std::snprintf(d.qsnHeritage[0], 26, "%s", qsnHeritage[1]);
        std::snprintf(d.snTriad, 26, "%s", qsnTriad[2]);
        d.qRow[0].qfParm[1] = 71.25f; // measured L
        d.qRow[0].qfParm[2] = 18.5f;  // measured C
        d.qRow[0].qfParm[3] = 82.0f;  // measured H
        d.qfTriad[0] = 70.0f;
        d.qfTriad[1] = 17.0f;
        d.qfTriad[2] = 81.0f;
        d.iMaterial = MATERIAL_TAB;
        for (int k = 0; k < HERITAGE_SHADES; ++k)
            for (int i = 0; i < 33; ++i) t[1].qHeritage[k].qf[i] = 100.0f * (i / 11) + static_cast<float>(k);
    }
    std::string Report(int iSystem, std::string *caption = nullptr)
    {
        auto body = std::make_unique<char[]>(60000);
        char cap[200];
        dShade_match_report(body.get(), 60000, cap, sizeof cap, d, t, iSystem);
        if (caption) *caption = cap;
        return body.get();
    }
};

TEST(Shade_report, Best_fit_head_names_the_shade_and_the_result_of_each_method_word)
{
    const struct {
        std::uint32_t tMethod;
        const char *szHead;
    } q[] = {
        {0x000, "A2\t\r\n"},
        {0x001, "A2\tOne Hit\r\n"},
        {0x002, "A2\tWtSum < Min\r\n"},
        {0x003, "A2\tWtUncom < Min\r\n"},
        {0x004, "A2\tNormWtSum Lower\r\n"},
        {0x005, "A2\tNormWtUncom Lower\r\n"},
        {0x006, "A2\tNormWtSum Only\r\n"},
        {0x007, "A2\tNormWtUncom Only\r\n"},
        {0x008, "A2\t\r\n"},
        {0x100, "A2\tFail Must Match\r\n"},
        {0x207, "A2\tFail Max DeltaE\r\n"},
        {0x300, "A2\tFail DeltaE High, others lower\r\n"},
    };
    Fixture f;
    f.t[1].tStyle = SHADE_STYLE_MATCH_BEST_FIT | SHADE_STYLE_INTERPOLATE_HALF;
    for (const auto &c : q) {
        SCOPED_TRACE(c.tMethod);
        f.d.tHeritage_method = c.tMethod;
        std::string caption;
        const std::string s = f.Report(SHADE_SYSTEM_HERITAGE, &caption);
        EXPECT_EQ(caption, "Tuvo default Heritage Best Fit: TAB");
        EXPECT_EQ(s.substr(0, s.find('\n') + 1), c.szHead);
    }
}

TEST(Shade_report, Best_fit_rows_hits_status_and_the_shade_records)
{
    Fixture f;
    f.t[1].tStyle = SHADE_STYLE_MATCH_BEST_FIT;
    f.t[1].qwParm_type[4] = 1; // "A" ignored
    f.d.qHeritage[3].iStatus = SHADE_HIT;
    f.d.qHeritage[3].dHits = 11;
    f.d.qHeritage[0].qiBest_fit[1] = 1;
    f.d.qHeritage[1].qiBest_fit[1] = 2;
    f.d.qHeritage[2].qiBest_fit[1] = 3;
    f.d.qHeritage[3].qiBest_fit[1] = 9;
    const std::string s = f.Report(SHADE_SYSTEM_HERITAGE);
    EXPECT_NE(s.find("\r\n\r\nShade:\tA1\tA2\tA3\tA3.5\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n\r\nDeltaE\t 0.11\t 1.11\t 2.11\t"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nNormWtUncom\t 0.16\t 1.16\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n# Hits\t0\t0\t0\t11\t0\t"), std::string::npos);
    EXPECT_NE(s.find("\r\nStatus\t\t\t\tOK\t\t"), std::string::npos);
    EXPECT_NE(s.find("\r\nL\tlo\tOK\thi\t?\t?\t"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nMin\t 0.00\t 1.00\t"), std::string::npos) << "the Min row of each entry's shade";
    EXPECT_NE(s.find("\r\nParmWt   -   71.25\t100.00\t101.00\t"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nMax\t200.00\t201.00\t"), std::string::npos);
    EXPECT_EQ(s.find("\r\nA\t"), std::string::npos) << "an ignored parameter is left out";
    EXPECT_NE(s.find("\r\nB\t"), std::string::npos);
}

TEST(Shade_report, Lowest_delta_rows_and_ignored_parameters)
{
    Fixture f;
    f.t[1].tStyle = SHADE_STYLE_MATCH_DELTA;
    f.t[1].qwParm_type[0] = 1; // "In" ignored
    std::string caption;
    const std::string s = f.Report(SHADE_SYSTEM_HERITAGE, &caption);
    EXPECT_EQ(caption, "Tuvo default Heritage Lowest Delta: TAB");
    EXPECT_EQ(s.rfind("\t\tA1\tA2\t", 0), 0u) << s;
    EXPECT_NE(s.find("\r\n\r\nSum(WtDelta)\t\t 0.13\t 1.13\t"), std::string::npos);
    EXPECT_NE(s.find("\n\r\nDeltaE\t\t 0.11\t"), std::string::npos);
    EXPECT_NE(s.find("\r\nSum(TotalDelta)\t\t 0.12\t"), std::string::npos);
    EXPECT_NE(s.find("\r\nL\t71.25\t100.00\t101.00\t"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nDelta[L]\t\t 0.01\t 1.01\t"), std::string::npos);
    EXPECT_EQ(s.find("Delta[In]"), std::string::npos) << "an ignored parameter is left out";
}

TEST(Shade_report, LCH_counts_flags_and_edge_braces)
{
    const struct {
        std::uint32_t bit;
        const char *sz;
    } q[] = {{0x10000, ", One Hit"},
             {0x20000, ", Multi Hit"},
             {0x40000, ", Lowest DeltaE"},
             {0x100000, ", Closest to Center"},
             {0x200000, ", Shortest Distance to Edge"},
             {0x400000, ", Interpolate"}};
    Fixture f;
    f.t[1].tStyle = SHADE_STYLE_MATCH_LCH;
    for (int i = 0; i < 7; ++i) f.t[1].qHeritage[0].qf[i] = 10.0f * i + 5.0f; // C, L, HMax, Hhi, H, Hlo, HMin
    f.t[1].LCH_dist = 2.0f;
    f.t[1].Hysteresis = 0.5f;
    f.d.qHeritage[0].iStatus = SHADE_LCH_INSIDE;
    f.d.qHeritage[1].iStatus = SHADE_LCH_BORDER;
    f.d.qHeritage[2].iStatus = SHADE_LCH_BORDER;
    f.d.qHeritage[0].qfDelta[14] = 1.5f; // inside the distance: braces
    f.d.qHeritage[1].qfDelta[14] = 2.0f; // exactly at it: none
    f.d.qHeritage[2].qfDelta[14] = 0.0f; // zero: none
    f.d.qHeritage[0].qiBest_fit[1] = 5;
    f.d.qHeritage[0].qiBest_fit[3] = 1;
    for (const auto &c : q) {
        SCOPED_TRACE(c.sz);
        f.d.tHeritage_method = c.bit;
        std::string caption;
        const std::string s = f.Report(SHADE_SYSTEM_HERITAGE, &caption);
        EXPECT_EQ(caption, "Tuvo default Heritage LCH: TAB");
        const std::string head =
            "A2\t\r\nShade:\t# Hits = 1\t#Border = 2, \t{Max Dist Edge =  2.00}\tHysteresis =   0.5";
        EXPECT_EQ(s.substr(0, s.find("\r\n\r\n")), head + c.sz);
    }
    f.d.tHeritage_method = 0x10000 | 0x400000;
    const std::string s = f.Report(SHADE_SYSTEM_HERITAGE);
    EXPECT_NE(s.find("Hysteresis =   0.5, One Hit, Interpolate\r\n"), std::string::npos);
    EXPECT_NE(s.find("\r\nStatus\t\tOK\tBorder\tBorder\tOut\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n\r\nLCH Edge\t\t{ 1.50}\t 2.00\t 0.00\t"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\n\r\n\t\tBorder\t?\t"), std::string::npos) << "value statuses";
    EXPECT_NE(s.find("\r\nValue\t71.25\t15.00\t 1.00"), std::string::npos) << "measured L, then each table's L";
    EXPECT_NE(s.find("\r\nChroma\t18.50\t 5.00\t 1.00"), std::string::npos);
    EXPECT_NE(s.find("\r\n\r\n\t\tlo\t?\t"), std::string::npos) << "hue statuses";
    EXPECT_NE(s.find("\r\nHue\t82.00\t45.00\t 1.00\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n   Max\t\t25.00\t 1.00\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n   hi\t\t35.00\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n   lo\t\t55.00\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n   Min\t\t65.00\t 1.00\t"), std::string::npos);
}

TEST(Shade_report, Triad_starts_with_the_measured_colour_and_a_method_bit_decides_the_body)
{
    Fixture f;
    f.t[1].tStyle = SHADE_STYLE_MATCH_DELTA | SHADE_STYLE_MATCH_LCH; // delta first
    std::string caption;
    const std::string s = f.Report(SHADE_SYSTEM_TRIAD, &caption);
    EXPECT_EQ(caption, "Tuvo default Triad Lowest Delta: TAB");
    EXPECT_EQ(s.rfind("\tL=70.00 C=17.00 H=81.00\r\n\r\nShade:\t\t\t0M1\t0M2\t", 0), 0u) << s;
    EXPECT_NE(s.find("5M3\t\r\n"), std::string::npos) << "all 29 Triad shades";
}

TEST(Shade_report, A_table_without_method_or_a_material_without_table_gives_no_body)
{
    Fixture f;
    f.t[1].tStyle = SHADE_STYLE_INTERPOLATE_TENTH | SHADE_STYLE_INTERPOLATE_HALF;
    std::string caption;
    EXPECT_EQ(f.Report(SHADE_SYSTEM_HERITAGE, &caption), "");
    EXPECT_EQ(caption, "Tuvo default Heritage Unknown style = 00000030");
    f.d.iMaterial = 7;
    EXPECT_EQ(f.Report(SHADE_SYSTEM_TRIAD, &caption), "");
    EXPECT_EQ(caption, "Tuvo default Triad Unknown style = 00000000");
}

TEST(Shade_report, Parameters_report_lists_spectra_parameters_and_material)
{
    Fixture f;
    for (int i = 0; i < 31; ++i) f.d.qRow[2].qfSpectrum[i] = 40.0f + i;
    f.d.qfT[0] = 0.25f;
    f.d.fThickness = 1.5f;
    f.d.iArea = 3;
    f.t[1].qfDelta_weight[1] = 2.5f;
    auto body = std::make_unique<char[]>(20000);
    char caption[100];
    for (std::uint32_t model : {1u, 2u, 0u}) {
        dShade_parms_report(body.get(), 20000, caption, sizeof caption, f.d, f.t, model);
        EXPECT_EQ(std::string(caption), std::string(szShade_report_model(model)) + " Measurement Parms: TAB");
    }
    const std::string s = body.get();
    EXPECT_EQ(s.rfind("\r\n\r\nSpec:\t400\t410\t", 0), 0u);
    EXPECT_NE(s.find("\r\nPrincipal\t40.00\t41.00\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n\r\nParm\tInner\tRing\tPrincipal\tWeighted\tT Factor\r\n"), std::string::npos);
    EXPECT_NE(s.find("L\t71.25\t 0.00\t 0.00\t 2.50\t0.000\r\n"), std::string::npos) << s;
    EXPECT_NE(s.find("2nd\t"), std::string::npos);
    EXPECT_NE(s.find("\r\nTranslucency: 0.25\tThickness: 1.500\r\nMaterial: 1, TAB\r\nTooth Area: 3\r\n"),
              std::string::npos);
    f.t[1].tStyle = SHADE_STYLE_MATCH_LCH; // the LCH style stops after "Z"
    dShade_parms_report(body.get(), 20000, caption, sizeof caption, f.d, f.t, 2);
    const std::string l = body.get();
    EXPECT_NE(l.find("\r\nZ\t"), std::string::npos);
    EXPECT_EQ(l.find("1st\t"), std::string::npos);
}

TEST(Shade_report, Clearing_ends_inside_the_sixth_Heritage_entry)
{
    EXPECT_GT(SHADE_DETAILS_CLEARED, offsetof(TUVO_shade_details, qHeritage) + 5 * sizeof(SHADE_MATCH));
    EXPECT_LT(SHADE_DETAILS_CLEARED, offsetof(TUVO_shade_details, qHeritage) + 6 * sizeof(SHADE_MATCH));
}

} // namespace
