// What kind of text a file holds, and the bare-line-feed translation.
#include <gtest/gtest.h>

#include <string>

#include "base/text_file.h"

namespace {

TEXT_kind Kind(const std::string &s)
{
    return Text_kind_of(s.data(), s.size());
}

struct Kind_case {
    std::string sText;
    bool bText, bAscii, bUtf8;
    std::size_t nCr_lf, nLone_lf, nLone_cr;
};

class TextKindCases : public ::testing::TestWithParam<Kind_case> {};

TEST_P(TextKindCases, ClassifiesTheBytes)
{
    const Kind_case &c = GetParam();
    const TEXT_kind k = Kind(c.sText);
    EXPECT_EQ(bText_is_text(k), c.bText);
    EXPECT_EQ(k.bAscii, c.bAscii);
    EXPECT_EQ(k.bUtf8, c.bUtf8);
    EXPECT_EQ(k.nCr_lf, c.nCr_lf);
    EXPECT_EQ(k.nLone_lf, c.nLone_lf);
    EXPECT_EQ(k.nLone_cr, c.nLone_cr);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextKindCases,
                         ::testing::Values(Kind_case{"", true, true, true, 0, 0, 0},
                                           Kind_case{"a\r\nb\r\n", true, true, true, 2, 0, 0},
                                           Kind_case{"a\nb\n", true, true, true, 0, 2, 0},
                                           Kind_case{"a\rb\r\n\n\r", true, true, true, 1, 1, 2},
                                           Kind_case{"caf\xC3\xA9\r\n", true, false, true, 1, 0, 0}, // UTF-8 e acute
                                           Kind_case{"caf\xE9\r\n", true, false, false, 1, 0, 0},    // Latin-1 e acute
                                           Kind_case{"\xE2\x82", true, false, false, 0, 0, 0},       // cut sequence
                                           Kind_case{"\xED\xA0\x80", true, false, false, 0, 0, 0},   // surrogate
                                           Kind_case{"\xC0\xAF", true, false, false, 0, 0, 0},       // overlong
                                           Kind_case{"\xF0\x9F\x98\x80\r\n", true, false, true, 1, 0, 0}, // four bytes
                                           Kind_case{std::string("MZ\x90\0\x03", 5), false, false, false, 0, 0, 0}));

TEST(TextKind, NulOffsetIsTheFirstOne)
{
    const std::string s("abc\0d\0", 6);
    EXPECT_EQ(Kind(s).dNul_at, 3u);
}

TEST(TextLineEnds, OnlyPureLineFeedTextIsTranslatedAndComesBackUnchanged)
{
    EXPECT_TRUE(bText_lf_only(Kind("a\nb\n")));
    EXPECT_FALSE(bText_lf_only(Kind("a\r\nb\n")));
    EXPECT_FALSE(bText_lf_only(Kind("a\rb\n")));
    EXPECT_FALSE(bText_lf_only(Kind("no line end")));
    const std::string s = "one\n\ntwo\nthree";
    EXPECT_EQ(Text_lf_to_crlf(s), "one\r\n\r\ntwo\r\nthree");
    EXPECT_EQ(Text_crlf_to_lf(Text_lf_to_crlf(s)), s);
    EXPECT_EQ(Text_crlf_to_lf("a\r\n\rb\r"), "a\n\rb\r");
}

} // namespace
