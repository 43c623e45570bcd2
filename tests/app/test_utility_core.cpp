// Date codes, typed entries, entry text and choice labels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/utility_core.h"

namespace {

struct Date_case {
    const char *szDate;
    const char *szCode;
    std::uint32_t dCount;
};

class RomanDate : public ::testing::TestWithParam<Date_case> {};

TEST_P(RomanDate, GivesCodeAndDayCount)
{
    char szCode[4] = "xxx";
    std::uint32_t dCount = 12345;
    ASSERT_EQ(Roman_date(szCode, GetParam().szDate, &dCount), 1u) << GetParam().szDate;
    EXPECT_STREQ(szCode, GetParam().szCode) << GetParam().szDate;
    EXPECT_EQ(dCount, GetParam().dCount) << GetParam().szDate;
}

INSTANTIATE_TEST_SUITE_P(Cases, RomanDate,
                         ::testing::Values(Date_case{"01/01/00", "000", 0}, Date_case{"01/02/00", "000", 1},
                                           Date_case{"01/03/00", "001", 2}, Date_case{"02/06/00", "00Z", 36},
                                           Date_case{"02/07/00", "010", 37}, Date_case{"12/31/00", "0A4", 365},
                                           Date_case{"12/31/01", "0K9", 730}, Date_case{"03/01/04", "168", 1521},
                                           Date_case{"02/28/04", "166", 1519}, Date_case{"12/31/99", "S6J", 36524}));

struct Bad_date {
    const char *szDate;
    const char *szError;
};

class RomanDateInvalid : public ::testing::TestWithParam<Bad_date> {};

TEST_P(RomanDateInvalid, NamesTheWrongFieldAndLeavesOutputs)
{
    char szCode[4] = "xyz";
    std::uint32_t dCount = 77;
    char szError[16] = "?";
    EXPECT_EQ(Roman_date_check(szCode, GetParam().szDate, &dCount, szError), 0u);
    EXPECT_STREQ(szError, GetParam().szError);
    EXPECT_STREQ(szCode, "xyz");
    EXPECT_EQ(dCount, 77u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RomanDateInvalid,
                         ::testing::Values(Bad_date{"02/29/04", "Date "}, Bad_date{"13/01/05", "Month "},
                                           Bad_date{"00/10/05", "Month "}, Bad_date{"04/31/05", "Date "},
                                           Bad_date{"04/00/05", "Date "}, Bad_date{"", "Month "}));

TEST(RomanDateToday, UsesTodayWhenNoDateIsGiven)
{
    char szToday[9];
    Roman_today(szToday);
    ASSERT_EQ(std::strlen(szToday), 8u);
    char a[4], b[4];
    std::uint32_t da = 0, db = 1;
    ASSERT_EQ(Roman_date(a, nullptr, &da), 1u);
    ASSERT_EQ(Roman_date(b, szToday, &db), 1u);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(da, db);
}

struct Entry_case {
    Entry_kind iKind;
    std::uint32_t dValue;
    const char *szProposed;
    const char *szTyped;
    std::uint32_t dRead;
};

class TypedEntry : public ::testing::TestWithParam<Entry_case> {};

TEST_P(TypedEntry, ProposesAndReadsBack)
{
    const Entry_case &c = GetParam();
    char sz[500];
    Entry_value_text(c.iKind, c.dValue, sz, sizeof sz);
    EXPECT_STREQ(sz, c.szProposed);
    EXPECT_LE(std::strlen(sz), Entry_form(c.iKind).dMaximum);
    EXPECT_EQ(Entry_text_value(c.iKind, c.szTyped), c.dRead) << c.szTyped;
    // Confirming the proposal unchanged keeps the value.
    EXPECT_EQ(Entry_text_value(c.iKind, sz), c.dValue);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedEntry,
                         ::testing::Values(Entry_case{ENTRY_DEC16, 65535, "65535", "70000", 4464},
                                           Entry_case{ENTRY_HEX32, 0x12, "00000012", "x12", 0x12},
                                           Entry_case{ENTRY_HEX32, 0x12, "00000012", "1g2", 0x102},
                                           Entry_case{ENTRY_HEX32, 0xDEADBEEF, "deadbeef", "0x1F", 0x1F},
                                           Entry_case{ENTRY_HEX16, 0xBEEF, "beef", "12345", 0x2345},
                                           Entry_case{ENTRY_DEC32, 4000000000u, "4000000000", "-1", 0xFFFFFFFFu},
                                           Entry_case{ENTRY_DEC32, 7, "7", "12abc", 12},
                                           Entry_case{ENTRY_DEC6, 999999, "999999", "42", 42},
                                           Entry_case{ENTRY_DEC8, 255, "255", "300", 44}));

TEST(TypedEntryFloat, ProposesPercentFAndReadsADecimal)
{
    const float f = 1.5f;
    std::uint32_t d;
    std::memcpy(&d, &f, 4);
    char sz[500];
    Entry_value_text(ENTRY_FLOAT, d, sz, sizeof sz);
    EXPECT_STREQ(sz, "1.500000");
    const std::uint32_t r = Entry_text_value(ENTRY_FLOAT, "-2.25x");
    float g;
    std::memcpy(&g, &r, 4);
    EXPECT_FLOAT_EQ(g, -2.25f);
}

TEST(TypedEntryForms, ModeAndMaximumOfEachEntry)
{
    EXPECT_EQ(Entry_form(ENTRY_FLOAT).dMode, 2u);
    EXPECT_EQ(Entry_form(ENTRY_FLOAT).dMaximum, 12u);
    EXPECT_EQ(Entry_form(ENTRY_DEC32).dMaximum, 10u);
    EXPECT_EQ(Entry_form(ENTRY_HEX32).dMode, 1u);
    EXPECT_EQ(Entry_form(ENTRY_HEX32).dMaximum, 8u);
    EXPECT_EQ(Entry_form(ENTRY_DEC16).dMaximum, 5u);
    EXPECT_EQ(Entry_form(ENTRY_HEX16).dMaximum, 4u);
    EXPECT_EQ(Entry_form(ENTRY_DEC6).dMaximum, 6u);
    EXPECT_EQ(Entry_form(ENTRY_DEC8).dMaximum, 3u);
}

TEST(EntryText, ControlCharactersBecomeSpacesAndTextIsCut)
{
    char sz[500];
    Entry_prepare_text("a\tb", 10, sz);
    EXPECT_STREQ(sz, "a b");
    Entry_prepare_text("abcdef", 3, sz);
    EXPECT_STREQ(sz, "abc");
    Entry_prepare_text("x\xe9y\r\n", 50, sz);
    EXPECT_STREQ(sz, "x y  ");
}

TEST(ChoiceLabels, SplitAtTabsAndLineEnds)
{
    char q[20][51];
    std::memset(q, 'z', sizeof q);
    Choice_split_labels("Pocket\t\tTWII\r\nFirst generation\n", 4, q);
    EXPECT_STREQ(q[0], "Pocket");
    EXPECT_STREQ(q[1], "TWII");
    EXPECT_STREQ(q[2], "First generation");
    EXPECT_STREQ(q[3], "");
}

TEST(ChoiceLabels, LabelOfFiftyCharactersStaysEmpty)
{
    char q[20][51];
    const std::string s = std::string(50, 'L') + "\t" + std::string(49, 'M');
    Choice_split_labels(s.c_str(), 2, q);
    EXPECT_STREQ(q[0], "");
    EXPECT_EQ(std::string(q[1]), std::string(49, 'M'));
}

} // namespace
