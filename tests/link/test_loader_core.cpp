// Loader-mode operations, the window-free parts: command framing, sector indexes and
// spans, erase status replies, S3 record decoding and formatting, the built-in loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/loader_core.h"

namespace {

TEST(Loader_core, Commands_are_three_bytes_of_a_zeroed_block)
{
    std::uint8_t q[64];
    std::memset(q, 0x5A, sizeof q);
    vEZ_loader_command(q, EZ_CMD_ERASE, 11);
    EXPECT_EQ(q[0], 0x21);
    EXPECT_EQ(q[1], 11);
    for (int i = 2; i < 64; ++i) EXPECT_EQ(q[i], 0) << i;
    vEZ_loader_command(q, EZ_CMD_RESET, 0);
    EXPECT_EQ(q[0], 0xAA);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(EZ_CMD_JUMP, 0xAB);
    EXPECT_EQ(EZ_LOADER_COMMAND_SIZE, 3u);
}

TEST(Loader_core, Sector_indexes_and_their_texts)
{
    for (std::uint32_t i = 0; i < 60; ++i) {
        const bool bExpected = i <= 8 || (i >= 10 && i <= 41) || i == 50;
        EXPECT_EQ(bEZ_sector_index_ok(i), bExpected) << i;
    }
    struct {
        std::uint32_t dIndex;
        const char *szText;
    } const qCases[] = {
        {0, "Erase internal Flash sector 0 - OK"},   {7, "Erase internal Flash sector 7 - OK"},
        {8, "Erase all internal Flash - OK"},        {10, "Erase external Flash sector 10 - OK"},
        {41, "Erase external Flash sector 41 - OK"}, {50, "Erase all external Flash - OK"},
    };
    for (const auto &c : qCases) {
        char sz[80];
        vEZ_erase_ok_text(sz, sizeof sz, c.dIndex);
        EXPECT_STREQ(sz, c.szText);
    }
    std::uint32_t dStart = 0, dSize = 0;
    ASSERT_TRUE(bEZ_sector_range(3, &dStart, &dSize));
    EXPECT_EQ(dStart, 0xC000u);
    EXPECT_EQ(dSize, 0x4000u);
    ASSERT_TRUE(bEZ_sector_range(41, &dStart, &dSize));
    EXPECT_EQ(dStart, 0x8003E000u);
    EXPECT_EQ(dSize, 0x2000u);
    EXPECT_FALSE(bEZ_sector_range(8, &dStart, &dSize));
    EXPECT_FALSE(bEZ_sector_range(50, &dStart, &dSize));
}

TEST(Loader_core, Flash_spans_cover_whole_sectors)
{
    struct {
        std::uint32_t dAddress, dLength;
        bool bOk;
        std::uint32_t dBase, dFirst, dSectors, dBytes;
    } const qCases[] = {
        {0x80003FFC, 10, true, 0x80002000, 11, 2, 0x4000},    // crosses into the next 8 KB sector
        {0x80010000, 1392, true, 0x80010000, 18, 1, 0x2000},  // a record at a sector start
        {0x80011F00, 0x100, true, 0x80010000, 18, 1, 0x2000}, // ends exactly at the sector end
        {0x00004001, 1, true, 0x00004000, 1, 1, 0x4000},      // internal: 16 KB sectors
        {0x0001FFFF, 1, true, 0x0001C000, 7, 1, 0x4000},
        {0x0001FFFF, 2, false, 0, 0, 0, 0},  // would run past internal flash
        {0x8003FFFC, 10, false, 0, 0, 0, 0}, // would run past external flash
        {0x00800000, 4, false, 0, 0, 0, 0},  // internal RAM
        {0x80800000, 4, false, 0, 0, 0, 0},  // external RAM
    };
    for (const auto &c : qCases) {
        EZ_FLASH_SPAN s{};
        ASSERT_EQ(bEZ_flash_span(c.dAddress, c.dLength, &s), c.bOk) << std::hex << c.dAddress;
        if (!c.bOk) continue;
        EXPECT_EQ(s.dBase, c.dBase) << std::hex << c.dAddress;
        EXPECT_EQ(s.dFirst_index, c.dFirst) << std::hex << c.dAddress;
        EXPECT_EQ(s.dSectors, c.dSectors) << std::hex << c.dAddress;
        EXPECT_EQ(s.dBytes, c.dBytes) << std::hex << c.dAddress;
    }
}

TEST(Loader_core, Span_union_and_overlap)
{
    EZ_FLASH_SPAN a{}, b{}, c{}, u{};
    ASSERT_TRUE(bEZ_flash_span(0x80010000, 10, &a)); // sector 18
    ASSERT_TRUE(bEZ_flash_span(0x80014000, 10, &b)); // sector 20
    ASSERT_TRUE(bEZ_flash_span(0x00000000, 10, &c)); // internal sector 0
    EXPECT_FALSE(bEZ_span_overlap(a, b));
    ASSERT_TRUE(bEZ_span_union(a, b, &u));
    EXPECT_EQ(u.dBase, 0x80010000u);
    EXPECT_EQ(u.dFirst_index, 18u);
    EXPECT_EQ(u.dSectors, 3u);
    EXPECT_TRUE(bEZ_span_overlap(u, b));
    EXPECT_TRUE(bEZ_span_overlap(a, u));
    EXPECT_FALSE(bEZ_span_union(a, c, &u));
    EXPECT_FALSE(bEZ_span_overlap(a, c));
}

TEST(Loader_core, Erase_status_replies)
{
    struct {
        std::uint8_t q[3];
        const char *szText;
        bool bUnknown;
    } const qCases[] = {
        {{0x21, 0, 0}, nullptr, false},
        {{0x21, 4, 0}, "Erase Flash - FAILED - erase flash", false},
        {{0x21, 5, 0}, "Erase Flash - FAILED - 8051 <-> MCore comm failed", false},
        {{0x84, 0, 0}, "Erase Flash - FAILED - wrong status message", false},
        {{0xFF, 4, 0}, "Erase Flash - FAILED - wrong status message", false},
        {{0x21, 7, 0}, "Erase Flash - FAILED - unknown result code", true},
    };
    for (const auto &c : qCases) {
        const EZ_STATUS_TEXT s = EZ_erase_status(c.q);
        if (!c.szText) {
            EXPECT_EQ(s.szText, nullptr);
            continue;
        }
        ASSERT_NE(s.szText, nullptr);
        EXPECT_STREQ(s.szText, c.szText);
        EXPECT_EQ(s.tError, 0x1000u);
        EXPECT_EQ(s.bUnknown, c.bUnknown);
    }
}

// All records of a text: (address, data) pairs, and whether it ended on a format error.
struct Parsed {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> q;
    bool bError = false;
    std::uint32_t dLine = 0;
};
Parsed Parse(const std::string &s)
{
    Parsed p;
    std::uint8_t qby[S3_MAX_DATA];
    std::uint32_t dPos = 0, dAddress = 0;
    int n;
    while ((n = iS3_parse_step(qby, s.c_str(), &dPos, std::uint32_t(s.size()), &dAddress, &p.dLine, &p.bError)) > 0)
        p.q.emplace_back(dAddress, std::vector<std::uint8_t>(qby, qby + n));
    return p;
}

std::string Record(std::uint32_t dAddress, const std::vector<std::uint8_t> &q)
{
    char sz[S3_LINE_ROOM];
    const int n = iS3_format(sz, q.data(), dAddress, std::uint32_t(q.size()));
    EXPECT_EQ(std::size_t(n), std::strlen(sz));
    return sz;
}

TEST(Loader_core, Format_gives_the_record_with_its_checksum)
{
    EXPECT_EQ(Record(0x00801000, {0x01, 0x02}), "S30700801000010265\r\n");
    std::vector<std::uint8_t> q64(64, 0xFF);
    const std::string s = Record(0x80010000, q64);
    EXPECT_EQ(s.size(), 2 + 2 + 8 + 128 + 2 + 2u);
    EXPECT_EQ(s.substr(0, 12), "S34580010000");
    // Sum: 0x45 + 0x80 + 0x01 + 64 * 0xFF = 0x4086; its low byte 0x86, complemented 0x79.
    EXPECT_EQ(s.substr(140), "79\r\n");
}

TEST(Loader_core, Parse_reads_back_what_format_wrote_with_either_line_end)
{
    std::vector<std::uint8_t> qA = {1, 2, 3}, qB(64);
    for (std::size_t i = 0; i < qB.size(); ++i) qB[i] = std::uint8_t(i * 7);
    std::string sCrlf = "S0030000FC\r\n" + Record(0x00801000, qA) + Record(0x00801003, qB) + "S7050080120068\r\n";
    std::string sLf;
    for (char c : sCrlf)
        if (c != '\r') sLf += c;
    for (const std::string &s : {sCrlf, sLf}) {
        Parsed p = Parse(s);
        EXPECT_FALSE(p.bError);
        ASSERT_EQ(p.q.size(), 2u);
        EXPECT_EQ(p.q[0].first, 0x00801000u);
        EXPECT_EQ(p.q[0].second, qA);
        EXPECT_EQ(p.q[1].first, 0x00801003u);
        EXPECT_EQ(p.q[1].second, qB);
        EXPECT_EQ(p.dLine, 4u) << "S0 and S7 counted and skipped, two records";
    }
}

TEST(Loader_core, Parse_refuses_counts_out_of_range_and_records_cut_short)
{
    // Count 0x46 (65 data bytes) is a format error; the line number names it.
    std::string s65 = "S0030000FC\r\nS346" + std::string(8, '0') + std::string(2 * 66, 'A') + "\r\n";
    Parsed p = Parse(s65);
    EXPECT_TRUE(p.bError);
    EXPECT_TRUE(p.q.empty());
    EXPECT_EQ(p.dLine, 1u);
    // Count below 5.
    p = Parse("S304008010000000000000\r\n");
    EXPECT_TRUE(p.bError);
    // A last record whose data would run past the end of the text.
    std::string sCut = Record(0x100, {1, 2}) + "S30A00000200" + "0102";
    p = Parse(sCut);
    EXPECT_TRUE(p.bError);
    ASSERT_EQ(p.q.size(), 1u);
    EXPECT_EQ(p.q[0].first, 0x100u);
    // A record without data ends the text without an error.
    p = Parse("S30500801000FF\r\n" + Record(0x200, {9}));
    EXPECT_FALSE(p.bError);
    EXPECT_TRUE(p.q.empty());
    // Fewer than 15 characters after the last "S": the end.
    p = Parse("S3070080");
    EXPECT_FALSE(p.bError);
    EXPECT_TRUE(p.q.empty());
}

TEST(Loader_core, Builtin_loader_is_132_lines_filling_internal_ram)
{
    ASSERT_EQ(dLoader_S, 132u);
    std::vector<char> qText(dLOADER_TEXT_ROOM);
    const std::uint32_t n = dLoader_text(qText.data());
    ASSERT_EQ(n, std::strlen(qText.data()));
    const std::string s(qText.data(), n);
    EXPECT_EQ(s.substr(0, 12), "S0030000FC\r\n");
    EXPECT_EQ(s.substr(s.size() - 16), "S7050080120068\r\n") << "entry 0x00801200";
    Parsed p = Parse(s);
    EXPECT_FALSE(p.bError);
    ASSERT_EQ(p.q.size(), 130u);
    std::uint32_t dNext = 0x00801000;
    for (const auto &r : p.q) {
        EXPECT_EQ(r.first, dNext);
        // Every record carries a right checksum: formatting its data again gives the line.
        EXPECT_NE(s.find(Record(r.first, r.second)), std::string::npos) << std::hex << r.first;
        dNext += std::uint32_t(r.second.size());
    }
    EXPECT_EQ(dNext, 0x00801E40u);
    EXPECT_EQ(dS3_text_bytes(s.c_str(), n), 0xE40u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.q[0].second.data()), 8), "TWLOADER");
}

} // namespace
