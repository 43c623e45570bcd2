// The vocabulary of shade matching: material and system names, the match
// method of a style word, the result texts of the details record's method
// words, the LCH flags and the per-shade status words.
#include <gtest/gtest.h>

#include <string>

#include "shade/shade_match.h"

namespace {

TEST(Shade_match, Method_words_give_their_result_texts)
{
    const struct {
        uint32_t t;
        const char *sz; // nullptr: no text
    } q[] = {
        {0x000, nullptr},           {0x001, "One Hit"},
        {0x002, "WtSum < Min"},     {0x003, "WtUncom < Min"},
        {0x004, "NormWtSum Lower"}, {0x005, "NormWtUncom Lower"},
        {0x006, "NormWtSum Only"},  {0x007, "NormWtUncom Only"},
        {0x008, nullptr},           {0x0FF, nullptr},
        {0x100, "Fail Must Match"}, {0x205, "Fail Max DeltaE"},
        {0x2FF, "Fail Max DeltaE"}, {0x301, "Fail DeltaE High, others lower"},
        {0x401, "One Hit"}, // an unknown failure code: the low byte is read
        {0x10003, "WtUncom < Min"},
    };
    for (const auto &c : q) {
        SCOPED_TRACE(c.t);
        const char *sz = szShade_result_text(c.t);
        if (!c.sz)
            EXPECT_EQ(sz, nullptr) << sz;
        else {
            ASSERT_NE(sz, nullptr);
            EXPECT_STREQ(sz, c.sz);
        }
    }
    EXPECT_EQ(szShade_pass_text(0x205), nullptr) << "a failure hides the pass reason";
}

TEST(Shade_match, Lch_flags_are_named_in_bit_order)
{
    char sz[200];
    EXPECT_EQ(iShade_lch_flags_text(0x10000 | 0x40000 | 0x400000 | 0x80000, sz, sizeof sz), 3);
    EXPECT_STREQ(sz, "one hit, lowest DeltaE, interpolate") << "bit 0x80000 has no meaning";
    EXPECT_EQ(iShade_lch_flags_text(0x20000 | 0x100000 | 0x200000, sz, sizeof sz), 3);
    EXPECT_STREQ(sz, "multi hit, closest to centre, shortest distance to edge");
    EXPECT_EQ(iShade_lch_flags_text(0x207, sz, sizeof sz), 0);
    EXPECT_STREQ(sz, "");
    char szSmall[12];
    EXPECT_EQ(iShade_lch_flags_text(0x30000, szSmall, sizeof szSmall), 1) << "a name that does not fit is left out";
    EXPECT_STREQ(szSmall, "one hit");
}

TEST(Shade_match, Styles_name_the_first_method_bit)
{
    EXPECT_EQ(tShade_match_method(0x10 | 0x40), 0u) << "interpolation bits only: no method";
    EXPECT_EQ(tShade_match_method(0x5000), SHADE_STYLE_MATCH_DELTA);
    EXPECT_TRUE(bShade_lch_form(0x5000)) << "yet the records are in LCH form";
    EXPECT_EQ(tShade_match_method(0x6020), SHADE_STYLE_MATCH_BEST_FIT);
    EXPECT_EQ(tShade_match_method(0x4000), SHADE_STYLE_MATCH_LCH);
}

TEST(Shade_match, Names_and_status_words)
{
    EXPECT_STREQ(szShade_material(0), "Tooth");
    EXPECT_STREQ(szShade_material(3), "Ceramic Meas");
    EXPECT_EQ(szShade_material(4), nullptr) << "entries 4.. are systems, not materials";
    EXPECT_STREQ(qsnShade_names[SHADE_NAME_HERITAGE], "Heritage");
    EXPECT_STREQ(qsnShade_names[SHADE_NAME_TRIAD], "TriadHeritage Block");
    EXPECT_STREQ(qsnShade_names[6], "Triad Block");
    EXPECT_STREQ(qsnShade_names[7], "");
    EXPECT_EQ(iShade_system_shades(SHADE_SYSTEM_HERITAGE), 16);
    EXPECT_EQ(iShade_system_shades(SHADE_SYSTEM_TRIAD), 29);
    EXPECT_NE(szShade_name(SHADE_SYSTEM_TRIAD, 28), nullptr);
    EXPECT_EQ(szShade_name(SHADE_SYSTEM_TRIAD, 29), nullptr);
    EXPECT_EQ(szShade_name(SHADE_SYSTEM_HERITAGE, 16), nullptr);
    EXPECT_STREQ(szShade_fit_text(1), "Low");
    EXPECT_STREQ(szShade_fit_text(3), "High");
    EXPECT_EQ(szShade_fit_text(5), nullptr);
    EXPECT_STREQ(szShade_lch_fit_text(5), "Border");
    EXPECT_STREQ(szShade_lch_status_text(1), "OK");
    EXPECT_STREQ(szShade_lch_status_text(4), "Border");
    EXPECT_STREQ(szShade_lch_status_text(2), "Outside");
    TUVO_SHADE t{};
    t.qwParm_type[3] = 0x0001;
    t.qwParm_type[4] = 0x0002;
    EXPECT_TRUE(bShade_parm_ignored(t, 3));
    EXPECT_FALSE(bShade_parm_ignored(t, 4));
    EXPECT_FALSE(bShade_parm_ignored(t, 11));
}

} // namespace
