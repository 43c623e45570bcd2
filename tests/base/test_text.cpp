// Bounded strings and text conversions.
#include "base/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A destination with a sentinel past the stated capacity, to see writes beyond it.
struct Buffer {
    char sz[64];
    explicit Buffer(const char *szStart)
    {
        std::memset(sz, '#', sizeof sz);
        std::strcpy(sz, szStart);
    }
};

struct Str_case {
    const char *szName;
    std::uint32_t (*pfn)(char *, const char *, std::uint32_t);
    const char *szDest;
    const char *szSource;
    std::uint32_t dSize;
    std::uint32_t dResult;
    const char *szExpected;
};

class Bounded_strings : public ::testing::TestWithParam<Str_case> {};

TEST_P(Bounded_strings, result_and_destination)
{
    const Str_case &c = GetParam();
    Buffer buf(c.szDest);
    EXPECT_EQ(c.pfn(buf.sz, c.szSource, c.dSize), c.dResult);
    EXPECT_STREQ(buf.sz, c.szExpected);
    // Nothing is written at or past the capacity (beyond the bytes the old text held).
    std::size_t nFirst = std::max<std::size_t>(c.dSize, std::strlen(c.szDest) + 1);
    for (std::size_t i = nFirst; i < sizeof buf.sz; ++i) ASSERT_EQ(buf.sz[i], '#') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Bounded_strings,
    ::testing::Values(Str_case{"cpy_nine_into_ten", bStr_cpy, "old", "123456789", 10, 1, "123456789"},
                      Str_case{"cpy_nine_into_nine_fails", bStr_cpy, "old", "123456789", 9, 0, "old"},
                      Str_case{"cpy_zero_size_fails", bStr_cpy, "old", "", 0, 0, "old"},
                      Str_case{"cpy_empty", bStr_cpy, "old", "", 1, 1, ""},
                      Str_case{"cat_fits", bStr_cat, "abc", "def", 7, 1, "abcdef"},
                      Str_case{"cat_full_fails", bStr_cat, "abc", "def", 6, 0, "abc"},
                      Str_case{"cat_zero_size_fails", bStr_cat, "abc", "", 0, 0, "abc"},
                      Str_case{"pfx_fits", bStr_pfx, "cd", "ab", 5, 1, "abcd"},
                      Str_case{"pfx_full_fails", bStr_pfx, "cd", "ab", 4, 0, "cd"},
                      Str_case{"pfx_empty_prefix", bStr_pfx, "cd", "", 0, 1, "cd"},
                      Str_case{"pfx_zero_size_fails", bStr_pfx, "cd", "ab", 0, 0, "cd"},
                      Str_case{"pfx_into_empty_is_copy", bStr_pfx, "", "ab", 3, 1, "ab"},
                      Str_case{"pfx_into_empty_too_long", bStr_pfx, "", "ab", 2, 0, ""}),
    [](const auto &info) { return std::string(info.param.szName); });

TEST(Bounded_strings_same_array, nothing_to_do_answers_one)
{
    char sz[8] = "abc";
    EXPECT_EQ(bStr_cpy(sz, sz, 0), 1u);
    EXPECT_EQ(bStr_cat(sz, sz, 4), 1u);
    EXPECT_STREQ(sz, "abc");
    EXPECT_EQ(bStr_ncpy(sz, sz, 0), 1u);
}

TEST(Bounded_strings_same_array, prefix_from_inside_the_destination)
{
    char sz[16] = "abcd";
    EXPECT_EQ(bStr_pfx(sz, sz + 2, sizeof sz), 1u); // prefix "cd"
    EXPECT_STREQ(sz, "cdabcd");
}

TEST(Bounded_strings_ncpy, cuts_and_reports)
{
    char sz[8];
    std::memset(sz, '#', sizeof sz);
    EXPECT_EQ(bStr_ncpy(sz, "abcdef", 3), 0u);
    EXPECT_STREQ(sz, "abc");
    EXPECT_EQ(sz[4], '#');
    EXPECT_EQ(bStr_ncpy(sz, "abc", 3), 1u);
    EXPECT_STREQ(sz, "abc");
    std::strcpy(sz, "keep");
    EXPECT_EQ(bStr_ncpy(sz, "x", 0), 0u);
    EXPECT_STREQ(sz, "keep");
}

TEST(Hex_to_u32, table)
{
    struct Case {
        const char *sz;
        std::uint32_t d;
    };
    const Case qCases[] = {
        {"0x1F", 31},
        {"1F", 31},
        {"x10", 16},
        {"0X10", 16},
        {"0x12345678", 0x123456},
        {"0x", 0},
        {"x", 0},
        {"", 0},
        {"1G2", 0x102},
        {"ffffffff", 0xFFFFFFFFu},
        {"123456789", 0x12345678},
        {"0x-1", 0x01},
    };
    for (const Case &c : qCases) EXPECT_EQ(Hex_to_u32(c.sz), c.d) << c.sz;
    EXPECT_EQ(Hex_to_u32(nullptr), 0u);
}

TEST(Hex_pair_to_byte, table)
{
    EXPECT_EQ(Hex_pair_to_byte('1', 'f'), 0x1F);
    EXPECT_EQ(Hex_pair_to_byte('F', 'F'), 0xFF);
    EXPECT_EQ(Hex_pair_to_byte('a', 'z'), 0xA0);
    EXPECT_EQ(Hex_pair_to_byte('z', 'b'), 0x0B);
    EXPECT_EQ(Hex_pair_to_byte('z', 'z'), 0x00);
}

std::vector<std::uint8_t> vHex(const char *sz, std::uint32_t dMax = 16)
{
    std::uint8_t q[32];
    std::uint32_t n = Hex_text_to_bytes(q, dMax, sz);
    return {q, q + n};
}
std::vector<std::uint8_t> vDec(const char *sz, std::uint32_t dMax = 16)
{
    std::uint8_t q[32];
    std::uint32_t n = Dec_text_to_bytes(q, dMax, sz);
    return {q, q + n};
}
using Bytes = std::vector<std::uint8_t>;

TEST(Byte_lists, hexadecimal)
{
    EXPECT_EQ(vHex("0A1B"), (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(vHex("0A 1B"), (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(vHex("A,1B"), (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(vHex("1 2 3"), (Bytes{1, 2, 3}));
    EXPECT_EQ(vHex("123"), (Bytes{0x12, 0x03}));
    EXPECT_EQ(vHex("1:2;3\t4"), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(vHex("1z2"), (Bytes{0x12})); // other characters are skipped without closing
    EXPECT_EQ(vHex(""), Bytes{});
    EXPECT_EQ(vHex("11 22 33 44", 2), (Bytes{0x11, 0x22}));
}

TEST(Byte_lists, decimal)
{
    EXPECT_EQ(vDec("10,20,30"), (Bytes{10, 20, 30}));
    EXPECT_EQ(vDec("300"), (Bytes{44}));
    EXPECT_EQ(vDec("1 2"), (Bytes{1, 2}));
    EXPECT_EQ(vDec("12a5"), (Bytes{12})); // read as atoi reads it
    EXPECT_EQ(vDec("a5"), (Bytes{0}));
    EXPECT_EQ(vDec("4;5"), (Bytes{45})); // ';' is skipped and does not close
    EXPECT_EQ(vDec(""), Bytes{});
    EXPECT_EQ(vDec("1,2,3", 2), (Bytes{1, 2}));
    // A long number keeps its low 8 bits: 10^20 + 7 mod 256.
    EXPECT_EQ(vDec("100000000000000000007"), (Bytes{7}));
    EXPECT_EQ(vDec("4294967296259"), (Bytes{3})); // 2^32 * 1000 + 259
}

TEST(Format_fixed, columns)
{
    char sz[40];
    EXPECT_EQ(Format_fixed(sz, 2, 4, " mV", 123.456f, sizeof sz), 1u);
    EXPECT_STREQ(sz, "  123.46 mV");
    EXPECT_EQ(Format_fixed(sz, 2, 4, "", 12345.0f, sizeof sz), 1u);
    EXPECT_STREQ(sz, "****.**");
    EXPECT_EQ(Format_fixed(sz, 2, 4, "", -12345.0f, sizeof sz), 1u);
    EXPECT_STREQ(sz, "####.##");
    EXPECT_EQ(Format_fixed(sz, 0, 3, "", 1000.0f, sizeof sz), 1u); // the limit itself is printed
    EXPECT_STREQ(sz, "    1000");
    EXPECT_EQ(Format_fixed(sz, 12, 3, "", 1.5f, sizeof sz), 1u); // more than 9 decimals: none
    EXPECT_STREQ(sz, "       2");
    std::strcpy(sz, "old");
    EXPECT_EQ(Format_fixed(sz, 2, 4, "", 1.0f, 8), 0u); // 8 characters need 9 bytes
    EXPECT_STREQ(sz, "old");
}

TEST(Today_text, shapes)
{
    char szTime[26], szDate[26];
    Today_text(szTime, szDate);
    ASSERT_EQ(std::strlen(szDate), 16u);
    ASSERT_EQ(std::strlen(szTime), 8u);
    EXPECT_EQ(szTime[2], ':');
    EXPECT_EQ(szTime[5], ':');
    EXPECT_EQ(std::string(szDate).substr(10, 2), ", ");
    EXPECT_EQ(szDate[3], ' ');
    EXPECT_EQ(szDate[7], ' ');
    Today_text(nullptr, szDate); // either output may be absent
    Today_text(szTime, nullptr);
    EXPECT_EQ(std::strlen(szTime), 8u);
}

} // namespace

// A number entry that guards something reads the whole text or nothing.
namespace {
struct Whole_case {
    const char *szText;
    bool bRead;
    std::uint32_t dValue; // when read
};
const Whole_case qWhole[] = {
    {"7035", true, 7035},
    {"  7035 ", true, 7035},
    {"\t0\t", true, 0},
    {"0007035", true, 7035},
    {"4294967295", true, 4294967295u},
    {"4294967296", false, 0},
    {"99999999999999999999", false, 0},
    {"7035xyz", false, 0},
    {"7035.9", false, 0},
    {"70 35", false, 0},
    {"-1", false, 0},
    {"+3", false, 0},
    {"abc", false, 0},
    {"2x", false, 0},
    {"0x10", false, 0},
    {"", false, 0},
    {"   ", false, 0},
};
} // namespace

TEST(Dec_whole_u32, reads_the_whole_text_or_nothing)
{
    for (const Whole_case &c : qWhole) {
        std::uint32_t d = 12345;
        EXPECT_EQ(bDec_whole_u32(c.szText, &d), c.bRead ? 1u : 0u) << '"' << c.szText << '"';
        EXPECT_EQ(d, c.bRead ? c.dValue : 12345u) << '"' << c.szText << "\": the value is kept when refused";
    }
    std::uint32_t d = 1;
    EXPECT_EQ(bDec_whole_u32(nullptr, &d), 0u);
    EXPECT_EQ(bDec_whole_u32("5", nullptr), 0u);
}
