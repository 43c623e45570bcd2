// The flash programmer's and the Renesas tester's texts and decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/update/flash_fixture.h"
#include "update/renesas_views.h"

namespace {

using Views = FlashTest;

TEST_F(Views, Block_labels_name_size_and_range)
{
    char sz[100];
    vProg_block_label(sz, sizeof sz, gFlash_image.qBlocks[8]);
    EXPECT_STREQ(sz, "EB8, 32 kBytes, 0x00008000 to 0x0000ffff");
    vProg_block_label(sz, sizeof sz, gFlash_image.qBlocks[13]);
    EXPECT_STREQ(sz, "EB13, 64 kBytes, 0x00050000 to 0x0005ffff");
    vProg_block_heading(sz, sizeof sz, 0x7FF0);
    EXPECT_STREQ(sz, "Block: EB7, 4 kBytes, from: 0x00007000 to: 0x00007fff");
    vProg_block_heading(sz, sizeof sz, 0x60000);
    EXPECT_STREQ(sz, "");
}

TEST_F(Views, Normal_view_shows_a_page_of_lines_from_the_top_line)
{
    std::string sText;
    for (int i = 0; i < 30; ++i) sText += Srec_line(1, 0x100 + 16 * i, std::vector<std::uint8_t>(16, std::uint8_t(i)));
    sText = "\r\n" + sText; // a leading empty line is not a line
    char sz[6000];
    dProg_view_normal(sText.c_str(), std::uint32_t(sText.size()), 25, 20, sz, sizeof sz);
    std::string s(sz);
    // Lines 25 to 29: five lines, each ending CR LF.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 5);
    EXPECT_EQ(s.substr(0, 8), "S1130290");
    // At most 5000 characters of lines.
    std::string sLong(6000, 'S');
    dProg_view_normal(sLong.c_str(), std::uint32_t(sLong.size()), 0, 20, sz, sizeof sz);
    EXPECT_EQ(std::strlen(sz), 5002u);
}

TEST_F(Views, Hex_view_shows_bytes_characters_and_checksum_errors)
{
    const std::string sText = "S00600004844521B\r\n" + Srec_line(2, 0x012340, {0x41, 0x00, 0x7A}) +
                              Srec_line(1, 0x0010, {0x30, 0x31}, 0x00) + "garbage\r\n" + "S1\r\n";
    char sz[4000];
    int qiTabs[dPROG_MAX_TABS];
    std::uint32_t nTabs = 0;
    dProg_view_hex(sText.c_str(), std::uint32_t(sText.size()), 0, 20, sz, sizeof sz, qiTabs, &nTabs);
    const std::string s(sz);
    EXPECT_EQ(s.substr(0, s.find("\r\n\r\n") + 4), "Address\t--\t00\t01\t02\t   Checksum \r\n\r\n");
    EXPECT_NE(s.find("\r\nS00600004844521B\r\n"), std::string::npos) << s;
    EXPECT_NE(s.find("00012340\t--\t41\t00\t7a\t\tA_z\t"), std::string::npos) << s;
    // The short record is padded to the widest, and its bad checksum is named.
    EXPECT_NE(s.find("00000010\t--\t30\t31\t  \t\t01 \t00  != "), std::string::npos) << s;
    EXPECT_NE(s.find("ERROR Checksum\r\n"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 26), "  -- ??? --\r\n  -- ??? --\r\n");
    ASSERT_EQ(nTabs, 2u + 3u + 2u);
    for (std::uint32_t i = 1; i < nTabs; ++i) EXPECT_GT(qiTabs[i], qiTabs[i - 1]);
}

TEST_F(Views, Block_view_rows_come_from_their_blocks)
{
    gFlash_image.qBlocks[7].qbyData[0xFF8] = 0x12;
    gFlash_image.qBlocks[8].qbyData[0] = 0x34;
    char sz[4000];
    dProg_view_blocks(0x7FF0 / 16, 16, sz, sizeof sz);
    const std::string s(sz);
    EXPECT_EQ(s.find("Address\t--\t00\t01\t"), 0u);
    EXPECT_NE(s.find("\r\n\r\n00007ff0\t--\tff\tff\tff\tff\tff\tff\tff\tff\t12\t"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\n00008000\t--\t34\tff\t"), std::string::npos);
    // The last page ends at the end of flash.
    dProg_view_blocks(dPROG_BLOCK_ROWS - 2, 16, sz, sizeof sz);
    EXPECT_EQ(std::count(sz, sz + std::strlen(sz), '\n'), 2 + 2);
}

TEST(Views_scroll, Pages_thumb_top_and_bottom)
{
    struct Case {
        std::uint32_t dTop, dCode, dPosition, dWant;
    } const qCases[] = {
        {0, PROG_LINE_UP, 0, 0},       {30, PROG_PAGE_UP, 0, 10},        {10, PROG_LINE_UP, 0, 0},
        {0, PROG_PAGE_DOWN, 0, 20},    {80, PROG_LINE_DOWN, 0, 80},      {60, PROG_PAGE_DOWN, 0, 80},
        {0, PROG_THUMB_TRACK, 57, 40}, {0, PROG_THUMB_POSITION, 99, 80}, {40, PROG_TOP, 0, 0},
        {0, PROG_BOTTOM, 0, 80},
    };
    for (const Case &c : qCases)
        EXPECT_EQ(dProg_scroll(c.dTop, 20, 100, c.dCode, c.dPosition), c.dWant) << c.dTop << " " << c.dCode;
}

TEST_F(Views, Compare_lists_differences_and_stops_past_450_characters)
{
    std::vector<std::uint8_t> qbyRead(gFlash_image.qBlocks[3].qbyData, gFlash_image.qBlocks[3].qbyData + 0x1000);
    char szList[1000] = "";
    EXPECT_EQ(dProg_compare_block(gFlash_image.qBlocks[3], qbyRead.data(), szList, sizeof szList), 0u);
    EXPECT_STREQ(szList, "");
    qbyRead[0x10] = 0x00;
    EXPECT_EQ(dProg_compare_block(gFlash_image.qBlocks[3], qbyRead.data(), szList, sizeof szList), 1u);
    EXPECT_STREQ(szList, "EB3, Add: 0x00003010, ff != 00\r\n");
    szList[0] = 0;
    for (int i = 0; i < 100; ++i) qbyRead[0x100 + i] = 0x55;
    const std::uint32_t n = dProg_compare_block(gFlash_image.qBlocks[3], qbyRead.data(), szList, sizeof szList);
    EXPECT_LT(n, 20u);
    const std::string s(szList);
    EXPECT_EQ(s.substr(s.size() - 19), "more ...\r\nContinue?");
    EXPECT_GT(s.size(), 450u);
}

TEST_F(Views, Tester_describes_flash_ram_io_and_out_of_range)
{
    struct Case {
        std::uint32_t dAddress;
        const char *szLong, *szShort;
        int bValid;
    } const qCases[] = {
        {0x00000, "FLASH - Block 0, EB0", "FLASH [0]", 1},
        {0x5FFFF, "FLASH - Block 13, EB13", "FLASH [13]", 1},
        {0x60000, "Out of Range", "--", 0},
        {0xFF2000, "RAM", "RAM", 1},
        {0xFFBFFE, "RAM", "RAM", 1},
        {0xFFBFFF, "Out of Range", "--", 0},
        {0x200000, "I/O", "I/O", 1},
        {0x240000, "Out of Range", "--", 0},
    };
    for (const Case &c : qCases) {
        char sz[40];
        EXPECT_EQ(bTester_describe(c.dAddress, 1, sz, sizeof sz), c.bValid);
        EXPECT_STREQ(sz, c.szLong);
        bTester_describe(c.dAddress, 0, sz, sizeof sz);
        EXPECT_STREQ(sz, c.szShort);
    }
}

TEST(Views_tester, Hex_entry_pads_keeps_the_last_eight_and_corrects)
{
    char szPadded[9], szDigits[9];
    int bChanged = 0;
    EXPECT_EQ(dTester_hex_entry("ff2400", szPadded, szDigits, &bChanged), 0xFF2400u);
    EXPECT_FALSE(bChanged);
    EXPECT_STREQ(szPadded, "00ff2400");
    EXPECT_EQ(dTester_hex_entry("123456789a", szPadded, szDigits, &bChanged), 0x3456789Au);
    EXPECT_EQ(dTester_hex_entry("12x4", szPadded, szDigits, &bChanged), 0x1204u);
    EXPECT_TRUE(bChanged);
    EXPECT_STREQ(szPadded, "000012x4");
    EXPECT_STREQ(szDigits, "00001204");
    EXPECT_EQ(dTester_hex_entry("", szPadded, szDigits, &bChanged), 0u);
}

TEST(Views_tester, Hex_data_pairs_single_digits_and_junk)
{
    struct Case {
        const char *sz;
        std::vector<std::uint8_t> want;
    } const qCases[] = {
        {"01 02,03", {1, 2, 3}}, {"0a0B0c", {0x0A, 0x0B, 0x0C}}, {"5 6,", {0x50, 0x60}},
        {"12 3", {0x12}},        {"zz,1g", {0x00, 0x10}},        {"", {}},
    };
    for (const Case &c : qCases) {
        std::uint8_t q[16] = {};
        const std::uint32_t n = dTester_parse_hex(c.sz, q, sizeof q);
        EXPECT_EQ(std::vector<std::uint8_t>(q, q + n), c.want) << c.sz;
    }
    std::uint8_t q[2];
    EXPECT_EQ(dTester_parse_hex("010203", q, 2), 2u);
}

TEST(Views_tester, Data_views_and_compare_report)
{
    const std::uint8_t qby[] = {0x41, 0x00, 0xFF};
    char sz[600];
    dTester_hex_view(qby, 3, sz, sizeof sz);
    EXPECT_STREQ(sz, "41,00,ff,");
    dTester_char_view(qby, 2, sz, sizeof sz);
    EXPECT_STREQ(sz, "A\x02"); // a zero byte is not shown as the digit 2 (0x32)

    const std::uint8_t qbyDown[] = {1, 2, 3, 4};
    const std::uint8_t qbyUp[] = {1, 2, 3};
    EXPECT_TRUE(bTester_compare(qbyDown, 4, qbyUp, 3, 1, sz, sizeof sz));
    EXPECT_STREQ(sz, "Comparing 3 bytes (Upload data length)\r\n\r\n1st 3 bytes are the same");

    std::uint8_t qbyA[12] = {}, qbyB[12] = {};
    for (int i = 0; i < 12; ++i) qbyB[i] = std::uint8_t(i + 1);
    EXPECT_FALSE(bTester_compare(qbyA, 12, qbyB, 12, 1, sz, sizeof sz));
    const std::string s(sz);
    EXPECT_EQ(
        s.find(
            "Comparing 12 bytes (Upload data length)\r\n\r\nByte\tDownload\t\tUpload\r\n\r\n0\t0x00\t   \t0x01\r\n "),
        0u)
        << s;
    EXPECT_NE(s.find("More ....\r\n\r\n\r\nBuffers differ!"), std::string::npos) << s;
    EXPECT_EQ(s.find("9\t0x00"), std::string::npos);
    EXPECT_FALSE(bTester_compare(qbyA, 2, qbyB, 5, 0, sz, sizeof sz));
    EXPECT_EQ(
        std::string(sz).find(
            "Comparing 2 bytes (Download data length)\r\n\r\nByte\tDownload\t\tUpload\r\n\r\n0\t\x02\t \t\x01\r\n"),
        0u);
}

} // namespace

TEST(Views_tester, Decimal_entries_take_digits_within_the_field_and_refuse_the_rest)
{
    struct Case {
        const char *szText;
        std::uint32_t dMax;
        int iReason;
        std::uint32_t dValue;
    } const qCases[] = {
        {"0", 0xFFFF, TESTER_ENTRY_OK, 0},
        {" 65535 ", 0xFFFF, TESTER_ENTRY_OK, 65535},
        {"65536", 0xFFFF, TESTER_ENTRY_TOO_LARGE, 0},
        {"99999999999999999999999", 0xFFFF, TESTER_ENTRY_TOO_LARGE, 0},
        {"4294967295", 0xFFFFFFFF, TESTER_ENTRY_OK, 4294967295u},
        {"4294967296", 0xFFFFFFFF, TESTER_ENTRY_TOO_LARGE, 0},
        {"", 0xFFFF, TESTER_ENTRY_NOT_NUMBER, 0},
        {"   ", 0xFFFF, TESTER_ENTRY_NOT_NUMBER, 0},
        {"abc", 0xFFFF, TESTER_ENTRY_NOT_NUMBER, 0},
        {"12x", 0xFFFF, TESTER_ENTRY_NOT_NUMBER, 0},
        {"-1", 0xFFFF, TESTER_ENTRY_NOT_NUMBER, 0},
        {"1 2", 0xFFFF, TESTER_ENTRY_NOT_NUMBER, 0},
        {"0x10", 0xFFFF, TESTER_ENTRY_NOT_NUMBER, 0},
    };
    for (const Case &c : qCases) {
        SCOPED_TRACE(c.szText);
        std::uint32_t d = 12345;
        EXPECT_EQ(iTester_decimal_entry(c.szText, c.dMax, &d), c.iReason);
        EXPECT_EQ(d, c.iReason == TESTER_ENTRY_OK ? c.dValue : 12345u) << "a refused entry leaves the value";
    }
    char sz[200];
    vTester_entry_refusal(TESTER_ENTRY_TOO_LARGE, "10000", 0xFFFF, true, sz, sizeof sz);
    EXPECT_STREQ(sz, "10000\r\nis too large!\r\nThe largest value is ffff (65535); nothing was transferred.");
}
