// The first-generation memory map, its text, the sector choices of the address
// dialog, number entry and the connection-test texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/tw_memory.h"

TEST(TW_memory, RegionsAreTheFourWindowsWithExactEdges)
{
    struct Case {
        std::uint32_t dAddress;
        int iRegion;
    };
    const Case qCases[] = {
        {0x00000000, int(TW_REGION_INT_FLASH)},
        {0x0001FFFF, int(TW_REGION_INT_FLASH)},
        {0x00020000, -1},
        {0x00800000, int(TW_REGION_INT_RAM)},
        {0x00801FFF, int(TW_REGION_INT_RAM)},
        {0x00802000, -1},
        {0x80000000, int(TW_REGION_EXT_FLASH)},
        {0x8003FFFF, int(TW_REGION_EXT_FLASH)},
        {0x80040000, -1},
        {0x80800000, int(TW_REGION_EXT_RAM)},
        {0x8080FFFF, int(TW_REGION_EXT_RAM)},
        {0x80810000, -1},
        {0xFFFFFFFF, -1},
        {0x7FFFFFFF, -1},
    };
    for (const Case &c : qCases) EXPECT_EQ(iTW_region(c.dAddress), c.iRegion) << std::hex << c.dAddress;
}

TEST(TW_memory, MapTextListsFirstLastAndSize)
{
    char sz[400];
    const std::size_t n = dTW_memory_map_text(sz, sizeof sz);
    EXPECT_EQ(n, std::strlen(sz));
    EXPECT_STREQ(sz, "Internal FLASH:\t0x00000000 to 0x0001ffff,\t128K\r\n"
                     "Internal RAM:\t0x00800000 to 0x00801fff,\t8K\r\n"
                     "External FLASH:\t0x80000000 to 0x8003ffff,\t256K\r\n"
                     "External RAM:\t0x80800000 to 0x8080ffff,\t64K\r\n");
    char szSmall[40];
    EXPECT_EQ(dTW_memory_map_text(szSmall, sizeof szSmall), 0u);
    EXPECT_STREQ(szSmall, "");
}

TEST(TW_memory, OutOfRangeOnlyForAStartOutsideEveryWindow)
{
    char sz[200] = "untouched";
    EXPECT_TRUE(bTW_out_of_range_text(0x00802000, 16, sz, sizeof sz));
    EXPECT_STREQ(sz, "Read memory FAILED, Address = 0x00802000, Length = 16, Out of Range");
    std::strcpy(sz, "untouched");
    // The length is not checked: a range that starts inside and runs past the end is read.
    EXPECT_FALSE(bTW_out_of_range_text(0x00801FF0, 0x100, sz, sizeof sz));
    EXPECT_STREQ(sz, "untouched");
}

TEST(TW_memory, SectorChoicesCarryTheEraseIndexAndTheSectorStart)
{
    TW_SECTOR_CHOICE c{};
    ASSERT_TRUE(bTW_sector_choice(false, 0, &c));
    EXPECT_STREQ(c.szLabel, "All internal");
    EXPECT_EQ(c.dValue, 8u);
    ASSERT_TRUE(bTW_sector_choice(false, 8, &c));
    EXPECT_STREQ(c.szLabel, "7, 0x0001c000");
    EXPECT_EQ(c.dValue, 7u);
    EXPECT_FALSE(bTW_sector_choice(false, N_TW_INT_CHOICES, &c));
    ASSERT_TRUE(bTW_sector_choice(true, 0, &c));
    EXPECT_STREQ(c.szLabel, "All external");
    EXPECT_EQ(c.dValue, 50u);
    ASSERT_TRUE(bTW_sector_choice(true, 1, &c));
    EXPECT_STREQ(c.szLabel, "10, 0x80000000");
    ASSERT_TRUE(bTW_sector_choice(true, 32, &c));
    EXPECT_STREQ(c.szLabel, "41, 0x8003e000");
    EXPECT_EQ(c.dValue, 41u);
    EXPECT_FALSE(bTW_sector_choice(true, N_TW_EXT_CHOICES, &c));
}

TEST(TW_memory, ErasePlanSendsOnlyValidChoicesInternalFirst)
{
    struct Case {
        int iInternal, iExternal;
        std::vector<std::uint32_t> q;
    };
    const Case qCases[] = {
        {-1, -1, {}}, {0, -1, {0}},   {8, -1, {8}}, {9, -1, {}},      {-1, 10, {10}},   {-1, 41, {41}},
        {-1, 42, {}}, {-1, 50, {50}}, {-1, 9, {}},  {3, 12, {3, 12}}, {8, 50, {8, 50}},
    };
    for (const Case &c : qCases) {
        std::uint32_t q[2] = {99, 99};
        const std::uint32_t n = dTW_erase_plan(c.iInternal, c.iExternal, q);
        EXPECT_EQ(std::vector<std::uint32_t>(q, q + n), c.q) << c.iInternal << " " << c.iExternal;
    }
}

TEST(TW_memory, NumbersInBothRadixes)
{
    char sz[20];
    vTW_number_text(0x4200, false, sz, sizeof sz);
    EXPECT_STREQ(sz, "00004200");
    vTW_number_text(256, true, sz, sizeof sz);
    EXPECT_STREQ(sz, "256");
    struct Case {
        const char *sz;
        bool bDecimal, bOk;
        std::uint32_t d;
    };
    const Case qCases[] = {
        {"80800000", false, true, 0x80800000},
        {"0x1F", false, true, 0x1F},
        {" ff ", false, true, 0xFF},
        {"ffffffff", false, true, 0xFFFFFFFF},
        {"100000000", false, false, 0},
        {"12g", false, false, 0},
        {"", false, false, 0},
        {"256", true, true, 256},
        {"0x10", true, false, 0},
        {"4294967296", true, false, 0},
        {"-1", true, false, 0},
    };
    for (const Case &c : qCases) {
        std::uint32_t d = 12345;
        EXPECT_EQ(bTW_number_parse(c.sz, c.bDecimal, &d), c.bOk) << c.sz;
        if (c.bOk) {
            EXPECT_EQ(d, c.d) << c.sz;
        }
    }
}

TEST(TW_memory, ConnectionTestLanguagesZeroAndAboveSixAreEnglish)
{
    EXPECT_STREQ(szTW_usb_test_title(0), "Testing USB Interface");
    EXPECT_STREQ(szTW_usb_test_title(7), "Testing USB Interface");
    EXPECT_STREQ(szTW_usb_test_title(2), "Teste USB Schnittstelle");
    EXPECT_STREQ(szTW_usb_test_title(6), "A testar a interface de USB");
    EXPECT_STREQ(szTW_usb_test_failure(1),
                 "Is Tintwand on?\r\nIs USB cable connected?\r\n\r\n(Try turning Tintwand\r\n  power off and on.)");
    EXPECT_STREQ(szTW_usb_test_failure(0), szTW_usb_test_failure(1));
    for (std::uint32_t i = 3; i <= 6; ++i) {
        EXPECT_NE(std::string(szTW_usb_test_failure(i)).find("Tintwand"), std::string::npos) << i;
        EXPECT_NE(std::string(szTW_usb_test_failure(i)).find("USB"), std::string::npos) << i;
    }
}
