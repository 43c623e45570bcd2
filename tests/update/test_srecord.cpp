// S-record codec: line parsing, checks, scan, image build and text generation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "update/flash_fixture.h"
#include "update/srecord.h"

namespace {

// One row of the parse table. dCount is the number of data bytes: the record's count less its
// address bytes and checksum. So "S106..." gives 6 - 2 - 1 = 3 and "S307..." gives 7 - 4 - 1 = 2.
struct Parse_case {
    const char *szName;
    const char *szLine;
    SRecordStatus iStatus;
    std::uint32_t dCount;
    std::uint32_t dAddress;
};

class ParseLine : public ::testing::TestWithParam<Parse_case> {};

TEST_P(ParseLine, GivesStatusCountAndAddress)
{
    const Parse_case &c = GetParam();
    SREC_line line{};
    // The buffer has the largest size the codec names, so no case here fails for lack of room.
    std::uint8_t data[dSREC_MAX_DATA];
    EXPECT_EQ(iSrec_parse_line(c.szLine, &line, data, sizeof data), c.iStatus) << c.szLine;
    // Count and address are compared only when the parse got that far. For other statuses the
    // zeros in the table are not checked.
    if (c.iStatus == SREC_OK || c.iStatus == SREC_CHECKSUM) {
        EXPECT_EQ(line.dCount, c.dCount);
        EXPECT_EQ(line.dAddress, c.dAddress);
    }
}

// The checksum is the ones' complement of the byte sum from count to last data byte:
// 06+01+00+11+22+33 = 0x6D gives 0x92. A count too small for address and checksum is a format
// error (S1 below 3, S2 below 4, S3 below 5), while S3 with count 5 is a valid empty record. The
// S5 case passes with "zz" as its count, so non-data types are decided before the count is read.
// After one line end the parse stops, so a second line or a second LF is never read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLine,
    ::testing::Values(Parse_case{"S1_good", "S106010011223392\r\n", SREC_OK, 3, 0x0100},
                      Parse_case{"S2_good", "S2070123450A0B0C6E\r\n", SREC_OK, 3, 0x012345},
                      Parse_case{"S3_good", "S30700012345A1B23C\r\n", SREC_OK, 2, 0x00012345},
                      Parse_case{"lower_case", "S1060100aabbccc7\r\n", SREC_OK, 3, 0x0100},
                      Parse_case{"S3_count5_no_data", "S30500001000EA\r\n", SREC_OK, 0, 0x1000},
                      Parse_case{"two_line_feeds", "S106010011223392\n\n", SREC_OK, 3, 0x0100},
                      Parse_case{"bad_checksum", "S106010011223391\r\n", SREC_CHECKSUM, 3, 0x0100},
                      Parse_case{"S0_header", "S00E00004B525655534231366D6F745D\r\n", SREC_NOT_DATA, 0, 0},
                      Parse_case{"S9_end", "S9030400F8\r\n", SREC_NOT_DATA, 0, 0},
                      Parse_case{"S5_count_not_checked", "S5zz\r\n", SREC_NOT_DATA, 0, 0},
                      Parse_case{"type_not_a_digit", "SZ14010011223392\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"type_lower_case_letter", "Sa060100112233A2\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"reserved_type_4", "S406010011223392\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"type_missing", "S\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"not_S", "X1070100112233FF\r\n", SREC_NOT_SREC, 0, 0},
                      Parse_case{"empty", "", SREC_NOT_SREC, 0, 0},
                      Parse_case{"lower_s", "s1070100112233FF\r\n", SREC_NOT_SREC, 0, 0},
                      Parse_case{"S1_count2", "S1020100FC\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"S2_count3", "S203010000FB\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"S3_count4", "S30400001000EB\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"lone_line_feed", "S106010011223392\nS106010011223392\r\n", SREC_OK, 3, 0x0100},
                      Parse_case{"lone_carriage_return", "S106010011223392\r", SREC_OK, 3, 0x0100},
                      Parse_case{"text_after_checksum", "S106010011223392x\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"non_hex_in_data", "S10401001GEA\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"non_hex_in_address", "S1060 0011223392\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"non_hex_in_count", "S1x6010011223392\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"non_hex_in_checksum", "S10601001122339g\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"no_line_end", "S106010011223392", SREC_FORMAT, 0, 0},
                      Parse_case{"data_cut_by_line_end", "S106010011\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"data_cut_by_end_of_text", "S1060100112", SREC_FORMAT, 0, 0},
                      Parse_case{"address_cut_short", "S10601\r\n", SREC_FORMAT, 0, 0},
                      Parse_case{"checksum_cut_short", "S10601001122339\r\n", SREC_FORMAT, 0, 0}),
    [](const ::testing::TestParamInfo<Parse_case> &info) { return std::string(info.param.szName); });

// A checksum mismatch still fills the data buffer and both checksum fields: computed 0x92 against
// stored 0x91.
TEST(ParseLineDetail, ReturnsDataAndBothChecksums)
{
    SREC_line line{};
    std::uint8_t data[16] = {};
    ASSERT_EQ(iSrec_parse_line("S106010011223391\r\n", &line, data, sizeof data), SREC_CHECKSUM);
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(data[1], 0x22);
    EXPECT_EQ(data[2], 0x33);
    EXPECT_EQ(line.byCs_computed, 0x92);
    EXPECT_EQ(line.byCs_stored, 0x91);
}

TEST(ParseLineDetail, BoundedParseStopsAtTheGivenLength)
{
    // A line in a buffer with no NUL behind it: every cut is a format error, and
    // the whole line (one line end included) parses.
    const std::string line = "S106010011223392\r";
    SREC_line out{};
    std::uint8_t data[8] = {};
    // Each prefix of 0 to 16 characters must fail, including the whole record without its CR. Only
    // the full 17 bytes end in a line end.
    for (std::size_t n = 0; n < line.size(); ++n) {
        // This is an exact-size heap copy with no NUL after it, so only the length given can stop
        // the parse. For n = 0 one byte is allocated but none copied.
        std::unique_ptr<char[]> q(new char[n ? n : 1]);
        std::memcpy(q.get(), line.data(), n);
        const SRecordStatus iStatus =
            iSrec_parse_line_n(q.get(), static_cast<std::uint32_t>(n), &out, data, sizeof data);
        EXPECT_NE(iStatus, SREC_OK) << n;
        EXPECT_NE(iStatus, SREC_CHECKSUM) << n;
    }
    std::unique_ptr<char[]> q(new char[line.size()]);
    std::memcpy(q.get(), line.data(), line.size());
    // A lone CR is a complete line end, so the 17 bytes parse as OK.
    EXPECT_EQ(iSrec_parse_line_n(q.get(), static_cast<std::uint32_t>(line.size()), &out, data, sizeof data), SREC_OK);
    EXPECT_EQ(data[2], 0x33);
}

TEST(ParseLineDetail, MissingOutputsGiveStatus5)
{
    SREC_line line{};
    std::uint8_t data[4];
    // SREC_NO_OUTPUT comes back whenever the line text, the record or the data buffer is missing,
    // and when the header parse is given no record.
    EXPECT_EQ(iSrec_parse_line("S106010011223392\r\n", nullptr, data, sizeof data), SREC_NO_OUTPUT);
    EXPECT_EQ(iSrec_parse_line("S106010011223392\r\n", &line, nullptr, 4), SREC_NO_OUTPUT);
    EXPECT_EQ(iSrec_parse_line(nullptr, &line, data, sizeof data), SREC_NO_OUTPUT);
    EXPECT_EQ(iSrec_parse_header("S106010011223392\r\n", nullptr), SREC_NO_OUTPUT);
}

TEST(ParseLineDetail, MoreDataThanTheBufferHoldsIsRefusedNotOverrun)
{
    SREC_line line{};
    // The 0xAA fill marks bytes the parse must not touch. A limit of 2, below the line's 3 data
    // bytes, must leave data[2] as it was.
    std::uint8_t data[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Three data bytes into a two-byte buffer.
    EXPECT_EQ(iSrec_parse_line("S106010011223392\r\n", &line, data, 2), SREC_FORMAT);
    EXPECT_EQ(data[2], 0xAA);
}

TEST(ParseHeader, ReadsTypeCountAndAddressOnly)
{
    SREC_line line{};
    // Bad checksum and a missing line end do not matter to the header.
    ASSERT_EQ(iSrec_parse_header("S2070123450A0B0C00", &line), SREC_OK);
    EXPECT_EQ(line.dType, 2u);
    EXPECT_EQ(line.dCount, 3u);
    EXPECT_EQ(line.dAddress, 0x012345u);
    // The header parse still applies the count minimum, sorts out non-data types and refuses text
    // without a leading S, as the full parse does.
    EXPECT_EQ(iSrec_parse_header("S1020100FC\r\n", &line), SREC_FORMAT);
    EXPECT_EQ(iSrec_parse_header("S9030400F8\r\n", &line), SREC_NOT_DATA);
    EXPECT_EQ(iSrec_parse_header(":1000", &line), SREC_NOT_SREC);
}

// bySrec_checksum recomputes the value from the text and ignores the stored byte. For
// "S9030400F8", 03+04+00 = 0x07, whose complement is 0xF8.
TEST(Checksum, MatchesTheStoredValueOfGoodLines)
{
    EXPECT_EQ(bySrec_checksum("S00E00004B525655534231366D6F745D\r\n"), 0x5D);
    EXPECT_EQ(bySrec_checksum("S9030400F8\r\n"), 0xF8);
    EXPECT_EQ(bySrec_checksum("S30700012345A1B23C\r\n"), 0x3C);
    EXPECT_EQ(bySrec_checksum("S2070123450A0B0C6E\r\n"), 0x6E);
    // A count of 0 gives 0xFF.
    EXPECT_EQ(bySrec_checksum("S100\r\n"), 0xFF);
}

TEST(Scan, CountsLinesDataAndAddressRange)
{
    // The blank line after junk is expected not to add to dLines. The bad-checksum S2 line adds
    // its 3 bytes to the 3 of the S1 line, while the short-count line adds none.
    const std::string text = std::string(szSREC_HEADER) + "S106010011223392\r\n" +
                             "S2070123450A0B0C00\r\n" // bad checksum still counts
                             "S1020100FC\r\n"         // format error: not counted
                             "junk\r\n\r\n" +
                             szSREC_END;
    SREC_stats stats{};
    vSrec_scan(text.c_str(), static_cast<std::uint32_t>(text.size()), &stats);
    EXPECT_EQ(stats.dLines, 6u);
    EXPECT_EQ(stats.dData_bytes, 6u);
    EXPECT_EQ(stats.dAddr_low, 0x0100u);
    // dAddr_high is the highest start address, 0x012345, not the last byte 0x012347 written by
    // that line.
    EXPECT_EQ(stats.dAddr_high, 0x012345u);
}

TEST(Scan, EmptyTextKeepsInitialValues)
{
    // The scan overwrites any earlier values. With no data, low is 0xFFFFFFFF and high is 0, so
    // low above high marks an empty range.
    SREC_stats stats{7, 7, 7, 7};
    vSrec_scan("", 0, &stats);
    EXPECT_EQ(stats.dLines, 0u);
    EXPECT_EQ(stats.dData_bytes, 0u);
    EXPECT_EQ(stats.dAddr_low, 0xFFFFFFFFu);
    EXPECT_EQ(stats.dAddr_high, 0u);
}

TEST(Walk, PassesOverEveryLineEndBetweenLines)
{
    const char *sz = "AB\r\n\r\n\nCD\rEF";
    const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(sz));
    // In "AB\r\n\r\n\nCD\rEF", the five line-end characters at offsets 2 to 6 are passed over
    // together to reach C at 7. The lone CR at 9 leads to E at 10. With no line end after EF, the
    // result is the text length, 12.
    EXPECT_EQ(dSrec_next_line(sz, n, 0), 7u);
    EXPECT_EQ(dSrec_next_line(sz, n, 7), 10u);
    EXPECT_EQ(dSrec_next_line(sz, n, 10), n);
}

TEST(TestReport, CleanTextAnswers1WithEmptyReport)
{
    const std::string text = std::string(szSREC_HEADER) + "S106010011223392\r\n" + szSREC_END;
    // Starting the buffer with "x" shows that the report is overwritten to empty on success.
    char report[500] = "x";
    EXPECT_EQ(bSrec_test_report(text.c_str(), static_cast<std::uint32_t>(text.size()), report, sizeof report), 1u);
    EXPECT_STREQ(report, "");
}

TEST(TestReport, ReportsEachKindOfErrorWithItsLineNumber)
{
    const std::string text = std::string(szSREC_HEADER) +
                             "S106010011223391\r\n"
                             "S1020100FC\r\n"
                             "hello\r\n"
                             "S106020011223391\r\n" +
                             szSREC_END;
    char report[500];
    EXPECT_EQ(bSrec_test_report(text.c_str(), static_cast<std::uint32_t>(text.size()), report, sizeof report), 0u);
    EXPECT_STREQ(report, "Line 2, Checksum Error:  CS = 92 != 91\r\n"
                         "Line 3, Format Error\r\n"
                         "Line 4, not S-record\r\n");
}

TEST(TestReport, NumbersLinesAsTheFileDoes)
{
    // Empty lines count; CR LF, a lone CR and a lone LF each end one line.
    struct {
        const char *szEnd;
        const char *szExpected;
    } qCases[] = {
        {"\r\n", "Line 4, Format Error\r\nLine 6, not S-record\r\n"},
        {"\n", "Line 4, Format Error\r\nLine 6, not S-record\r\n"},
        {"\r", "Line 4, Format Error\r\nLine 6, not S-record\r\n"},
    };
    for (const auto &c : qCases) {
        const std::string e = c.szEnd;
        // The lines are 1 good, 2 empty, 3 good (address 0x0200), 4 short count, 5 empty, 6 hello
        // and 7 end. Empty lines are numbered but not reported. With a lone CR, "\r\r" is two line
        // ends, not one pair.
        const std::string text =
            "S106010011223392" + e + e + "S106020011223391" + e + "S1020100FC" + e + e + "hello" + e + "S9030400F8" + e;
        char report[500];
        EXPECT_EQ(bSrec_test_report(text.c_str(), static_cast<std::uint32_t>(text.size()), report, sizeof report), 0u);
        EXPECT_STREQ(report, c.szExpected) << (e == "\r" ? "CR" : e == "\n" ? "LF" : "CRLF");
    }
}

TEST(TestReport, DataOutsideTheFlashIsAnError)
{
    // The flash ends at 0x60000: eight bytes from 0x5FFF8 end on its last byte, while nine reach
    // 0x60000. Each entry names the line's start address in lowercase hex without leading zeros.
    const std::string text = Srec_line(2, 0x05FFF8, std::vector<std::uint8_t>(8, 1)) + // ends at the last byte
                             Srec_line(2, 0x05FFF8, std::vector<std::uint8_t>(9, 1)) + // one byte beyond
                             Srec_line(2, 0x060000, {1}) + Srec_line(3, 0xFFFFFFF0, {1});
    char report[500];
    EXPECT_EQ(bSrec_test_report(text.c_str(), static_cast<std::uint32_t>(text.size()), report, sizeof report), 0u);
    EXPECT_STREQ(report, "Line 2, Address Error:  5fff8 outside flash\r\n"
                         "Line 3, Address Error:  60000 outside flash\r\n"
                         "Line 4, Address Error:  fffffff0 outside flash\r\n");
}

// A data record whose type is no record type is never passed over: Test names its line.
TEST(TestReport, UnknownRecordTypeIsAFormatErrorWithItsLine)
{
    const std::string text = std::string(szSREC_HEADER) + "S106010011223392\r\n" + "SZ06020011223391\r\n" +
                             "S406030011223390\r\n" + szSREC_END;
    char report[500];
    EXPECT_EQ(bSrec_test_report(text.c_str(), static_cast<std::uint32_t>(text.size()), report, sizeof report), 0u);
    EXPECT_STREQ(report, "Line 3, Format Error\r\nLine 4, Format Error\r\n");
}

// Two records of one file that write the same byte: the image would depend on their
// order. Test names both lines, and no image is built. A file appended after the
// termination record of the one before may overwrite it (the application over the
// boot file).
struct Overlap_case {
    const char *szName;
    std::string sText;
    const char *szReport; // "" when clean
};
class Overlaps : public ::testing::TestWithParam<Overlap_case> {};

TEST_P(Overlaps, AreReportedWithBothLinesWithinOneFile)
{
    const Overlap_case &c = GetParam();
    char report[500];
    const std::uint32_t n = static_cast<std::uint32_t>(c.sText.size());
    // A non-empty expected report means the call must answer 0; an empty one means 1.
    EXPECT_EQ(bSrec_test_report(c.sText.c_str(), n, report, sizeof report), c.szReport[0] ? 0u : 1u);
    EXPECT_STREQ(report, c.szReport);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overlaps,
    ::testing::Values(
        Overlap_case{"same_address", Srec_line(1, 0x0100, {1, 2, 3}) + Srec_line(1, 0x0100, {4, 5, 6}),
                     "Line 2, Overlap Error:  100 also written by line 1\r\n"},
        Overlap_case{"last_byte_of_the_first", Srec_line(1, 0x0100, {1, 2, 3}) + Srec_line(1, 0x0102, {4, 5, 6}),
                     "Line 2, Overlap Error:  102 also written by line 1\r\n"},
        Overlap_case{"adjacent_is_clean", Srec_line(1, 0x0100, {1, 2, 3}) + Srec_line(1, 0x0103, {4}), ""},
        Overlap_case{"names_the_latest_writer",
                     Srec_line(1, 0x0100, {1}) + Srec_line(1, 0x0101, {2}) + Srec_line(2, 0x000100, {7, 8}),
                     "Line 3, Overlap Error:  100 also written by line 1\r\n"},
        Overlap_case{
            "with_a_bad_checksum", Srec_line(1, 0x0100, {1, 2}, 0x00) + Srec_line(1, 0x0101, {3}),
            "Line 1, Checksum Error:  CS = f6 != 00\r\nLine 2, Overlap Error:  101 also written by line 1\r\n"},
        Overlap_case{"appended_after_termination",
                     std::string(szSREC_HEADER) + Srec_line(1, 0x0100, {1, 2, 3}) + "S804000400F7\r\n" +
                         Srec_line(1, 0x0101, {9}),
                     ""},
        Overlap_case{"appended_file_with_its_header",
                     Srec_line(1, 0x0100, {1, 2, 3}) + szSREC_HEADER + Srec_line(1, 0x0100, {9}), ""},
        Overlap_case{"within_the_appended_file",
                     Srec_line(1, 0x0100, {1}) + szSREC_END + Srec_line(1, 0x0100, {2}) + Srec_line(1, 0x0100, {3}),
                     "Line 4, Overlap Error:  100 also written by line 3\r\n"}),
    [](const ::testing::TestParamInfo<Overlap_case> &i) { return std::string(i.param.szName); });

TEST(TestReport, StopsAfter250CharactersWithMore)
{
    std::string text;
    for (int i = 0; i < 100; ++i) text += "S1020100FC\r\n";
    char report[500];
    EXPECT_EQ(bSrec_test_report(text.c_str(), static_cast<std::uint32_t>(text.size()), report, sizeof report), 0u);
    const std::string s = report;
    // Each entry is 22 characters ("Line 1, Format Error\r\n"..); the walk stops
    // at the first entry that takes the report past 250.
    const std::string tail = "\r\nmore .....\r\n";
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
    const std::string body = s.substr(0, s.size() - tail.size());
    EXPECT_GT(body.size(), 250u);
    EXPECT_NE(body.find("Line 12, Format Error\r\n"), std::string::npos);
    EXPECT_EQ(body.find("Line 13,"), std::string::npos);
}

} // namespace
