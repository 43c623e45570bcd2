// The lists of the command testers: both command block tables, what each entry asks
// for, the RS232 command list, the data line by radix and the receive-queue lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diag/command_lists.h"
#include "link/host_core.h"

TEST(Command_lists, FirstGenerationViewShowsThirteenLinesEndingWithToneFail)
{
    std::size_t n = 0;
    const CMD_TEST_entry *p = pCmd_test_table(1, &n);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(n, 13u);
    char sz[64];
    vCmd_test_line(p[n - 1], sz, sizeof sz);
    EXPECT_STREQ(sz, "0x00008000\tTone Fail          ");
    vCmd_test_line(p[0], sz, sizeof sz);
    EXPECT_STREQ(sz, "0x00000001\tSet LEDs On        ");
    EXPECT_EQ(pCmd_test_table(0, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(pCmd_test_table(3, &n), nullptr);
}

TEST(Command_lists, TwiiViewEndsWithTheExtendedCommands)
{
    std::size_t n = 0;
    const CMD_TEST_entry *p = pCmd_test_table(2, &n);
    ASSERT_EQ(n, 30u);
    for (std::size_t i = 26; i < 30; ++i) {
        EXPECT_EQ(p[i].tControl, tHOST_EXTENDED);
        EXPECT_EQ(p[i].iState, i - 25);
    }
    char sz[64];
    vCmd_test_line(p[28], sz, sizeof sz);
    EXPECT_STREQ(sz, "0x80000000\tErrors On\t\t\t ");
    for (std::size_t i = 0; i < 26; ++i) EXPECT_EQ(p[i].iState, 0u) << i;
}

TEST(Command_lists, EntriesThatAskAndTheWordTheyFill)
{
    struct Case {
        std::uint32_t tControl;
        CMD_TEST_road dRoad;
        const char *szPrompt;
        std::size_t dWord;
    };
    const Case qCases[] = {
        {0x1, CMD_ROAD_NUMBER, "Enter Lamp/LED", HOST_W_LAMP},
        {0x2, CMD_ROAD_NUMBER, "Enter State", HOST_W_STATE},
        {0x4, CMD_ROAD_NUMBER, "Enter Switch", HOST_W_SWITCH},
        {0x8, CMD_ROAD_NUMBER, "Enter Results", HOST_W_RESULTS},
        {0x20, CMD_ROAD_NUMBER, "Enter bias Level", HOST_W_BIAS},
        {0x10000, CMD_ROAD_NUMBER, "Enter button", HOST_W_BUTTON},
        {0x40000, CMD_ROAD_NUMBER, "Enter #TWII sensor resolution", HOST_W_DATA_SAMPLES},
        {0x100, CMD_ROAD_TEXT, "Enter display message", 0},
        {0x20000000, CMD_ROAD_SHADE, "Enter Verify Shade", 0},
        {0x200, CMD_ROAD_PLAIN, nullptr, 0},
        {0x80000000, CMD_ROAD_PLAIN, nullptr, 0},
    };
    for (const Case &c : qCases) {
        const CMD_TEST_ask a = Cmd_test_ask(c.tControl);
        EXPECT_EQ(a.dRoad, c.dRoad) << std::hex << c.tControl;
        EXPECT_STREQ(a.szPrompt ? a.szPrompt : "", c.szPrompt ? c.szPrompt : "") << std::hex << c.tControl;
        if (c.dRoad == CMD_ROAD_NUMBER) {
            EXPECT_EQ(a.dWord, c.dWord);
        }
    }
}

TEST(Command_lists, Rs232ListIsInCodeOrderWithItsNames)
{
    std::uint32_t q[256];
    const std::size_t n = dRS232_list_codes(q, 256);
    ASSERT_GT(n, 10u);
    for (std::size_t i = 1; i < n; ++i) EXPECT_LT(q[i - 1], q[i]);
    EXPECT_NE(std::find(q, q + n, 132u), q + n) << "Display Bitmap is listed";
    char sz[80];
    vRS232_list_line(128, sz, sizeof sz);
    EXPECT_STREQ(sz, "128   Display Clear");
    vRS232_list_line(2, sz, sizeof sz);
    EXPECT_EQ(std::string(sz).substr(0, 6), "002   ");
}

TEST(Command_lists, DataLineByRadix)
{
    struct Case {
        const char *sz;
        std::uint32_t dRadix;
        std::vector<std::uint8_t> q;
    };
    const Case qCases[] = {
        {"01 02 ff", RS232_RADIX_HEX, {1, 2, 0xFF}},
        {"0102FF", RS232_RADIX_HEX, {1, 2, 0xFF}},
        {"1,2 255", RS232_RADIX_DEC, {1, 2, 255}},
        {"256", RS232_RADIX_DEC, {}},
        {"zz", RS232_RADIX_HEX, {}},
        {"", RS232_RADIX_HEX, {}},
        {"Hi 1", RS232_RADIX_ASCII, {'H', 'i', ' ', '1'}},
    };
    for (const Case &c : qCases) {
        std::uint8_t q[200];
        const std::size_t n = dRS232_parse_data(c.sz, c.dRadix, q, sizeof q);
        EXPECT_EQ(std::vector<std::uint8_t>(q, q + n), c.q) << c.sz;
    }
    // At most 100 bytes in the numeric forms.
    std::string s100, s101;
    for (int i = 0; i < 100; ++i) s100 += "7 ";
    s101 = s100 + "7";
    std::uint8_t q[200];
    EXPECT_EQ(dRS232_parse_data(s100.c_str(), RS232_RADIX_DEC, q, sizeof q), 100u);
    EXPECT_EQ(dRS232_parse_data(s101.c_str(), RS232_RADIX_DEC, q, sizeof q), 0u);
    EXPECT_STREQ(szRS232_radix_title(RS232_RADIX_HEX), "Hex Data");
    EXPECT_STREQ(szRS232_radix_title(RS232_RADIX_DEC), "Decimal Data");
    EXPECT_STREQ(szRS232_radix_title(RS232_RADIX_ASCII), "ASCII string");
}

TEST(Command_lists, QueueLinesNameOneBytePacketsAndShowAtMostAHundredBytes)
{
    char sz[600];
    const std::uint8_t byAck = 150, byNack = 202, byOdd = 99;
    vRS232_queue_line(&byAck, 1, RS232_RADIX_HEX, sz, sizeof sz);
    EXPECT_EQ(std::string(sz).substr(0, 8), "96 [96] ");
    EXPECT_EQ(std::string(sz).substr(std::strlen(sz) - 2), "\r\n");
    EXPECT_GT(std::strlen(sz), 10u) << "the reply has a name";
    vRS232_queue_line(&byNack, 1, RS232_RADIX_DEC, sz, sizeof sz);
    EXPECT_EQ(std::string(sz).substr(0, 9), "202 [ca] ");
    vRS232_queue_line(&byOdd, 1, RS232_RADIX_HEX, sz, sizeof sz);
    EXPECT_STREQ(sz, "63 [63] ?\r\n");
    std::vector<std::uint8_t> q(150, 0x41);
    vRS232_queue_line(q.data(), q.size(), RS232_RADIX_ASCII, sz, sizeof sz);
    std::string sWant;
    for (int i = 0; i < 100; ++i) sWant += "A ";
    EXPECT_EQ(std::string(sz), sWant + "\r\n");
}
