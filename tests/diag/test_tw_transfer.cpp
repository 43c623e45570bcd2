// The memory test loops against a small memory of the test's own: reads into S3
// records with their reports, compare with differences, halts and an unplugged
// handpiece, and the paging of the tester's text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "diag/tw_transfer.h"
#include "link/loader_core.h"

namespace {

struct Fake_memory {
    std::map<std::uint32_t, std::uint8_t> bytes; // unset bytes read as their low address byte
    std::vector<std::pair<std::uint32_t, int>> reads;
    int iFail_after = -1;       // reads after this many fail (an unplugged handpiece)
    std::uint32_t dHalt_at = 0; // the progress answers 19 once this many bytes were counted
    std::uint32_t dCounted = 0;
    std::vector<std::string> reports;
    std::string sText;

    std::uint8_t at(std::uint32_t a) const
    {
        auto it = bytes.find(a);
        return it == bytes.end() ? std::uint8_t(a) : it->second;
    }
    TW_MEM_IO io()
    {
        TW_MEM_IO o{};
        o.pCtx = this;
        o.iRead = [](void *c, void *p, std::uint32_t a, int n) {
            auto *m = static_cast<Fake_memory *>(c);
            if (m->iFail_after >= 0 && int(m->reads.size()) >= m->iFail_after) return 0;
            m->reads.emplace_back(a, n);
            for (int i = 0; i < n; ++i) static_cast<std::uint8_t *>(p)[i] = m->at(a + std::uint32_t(i));
            return n;
        };
        o.dProgress = [](void *c, std::uint32_t d) {
            auto *m = static_cast<Fake_memory *>(c);
            m->dCounted += d;
            return m->dHalt_at && m->dCounted >= m->dHalt_at ? 19u : 0u;
        };
        o.vReport = [](void *c, const char *sz) { static_cast<Fake_memory *>(c)->reports.emplace_back(sz); };
        o.bSink = [](void *c, const char *sz, std::size_t n) {
            static_cast<Fake_memory *>(c)->sText.append(sz, n);
            return true;
        };
        return o;
    }
};

std::string S3(std::uint32_t a, const std::vector<std::uint8_t> &q)
{
    char sz[S3_LINE_ROOM];
    const int n = iS3_format(sz, q.data(), a, std::uint32_t(q.size()));
    return std::string(sz, std::size_t(n));
}

} // namespace

TEST(TW_transfer, ReadGivesOneRecordPer64BytesTheLastShorter)
{
    Fake_memory m;
    EXPECT_EQ(dTW_read_srecords(m.io(), 0x80800000, 150), 150u);
    ASSERT_EQ(m.reads.size(), 3u);
    EXPECT_EQ(m.reads[1], std::make_pair(0x80800040u, 64));
    EXPECT_EQ(m.reads[2], std::make_pair(0x80800080u, 22));
    std::vector<std::uint8_t> q(22);
    for (int i = 0; i < 22; ++i) q[std::size_t(i)] = std::uint8_t(0x80 + i);
    EXPECT_NE(m.sText.find(S3(0x80800080, q)), std::string::npos);
    EXPECT_EQ(dS3_text_bytes(m.sText.c_str(), std::uint32_t(m.sText.size())), 150u);
    EXPECT_EQ(m.dCounted, 150u);
    EXPECT_EQ(m.reports, std::vector<std::string>{"Read MEM - OK - Read 150 bytes"});
}

TEST(TW_transfer, ReadOutsideTheWindowsIsRefusedAndReadsNothing)
{
    Fake_memory m;
    EXPECT_EQ(dTW_read_srecords(m.io(), 0x00802000, 0x100), 0u);
    EXPECT_TRUE(m.reads.empty());
    EXPECT_TRUE(m.sText.empty());
    EXPECT_EQ(m.reports,
              std::vector<std::string>{"Read memory FAILED, Address = 0x00802000, Length = 256, Out of Range"});
}

TEST(TW_transfer, UnpluggedMidReadEndsWithTheCountReached)
{
    Fake_memory m;
    m.iFail_after = 2;
    EXPECT_EQ(dTW_read_srecords(m.io(), 0, 0x100), 128u);
    EXPECT_EQ(m.reports, std::vector<std::string>{"Read MEM - FAILED - Read 128 bytes of 256 bytes"});
    // Nothing at all read: no result line (the transport reported its own failure).
    Fake_memory n;
    n.iFail_after = 0;
    EXPECT_EQ(dTW_read_srecords(n.io(), 0, 0x100), 0u);
    EXPECT_TRUE(n.reports.empty());
}

TEST(TW_transfer, HaltEndsTheReadAfterThePiece)
{
    Fake_memory m;
    m.dHalt_at = 64;
    EXPECT_EQ(dTW_read_srecords(m.io(), 0, 0x100), 64u);
    EXPECT_EQ(m.reads.size(), 1u);
    EXPECT_EQ(m.reports, std::vector<std::string>{"Read MEM - FAILED - Read 64 bytes of 256 bytes"});
}

TEST(TW_transfer, CompareReadBackAndReportsTheFirstDifferentLine)
{
    Fake_memory m;
    std::vector<std::uint8_t> a(16), b(16), c(8);
    for (int i = 0; i < 16; ++i) a[std::size_t(i)] = std::uint8_t(i), b[std::size_t(i)] = std::uint8_t(0x10 + i);
    for (int i = 0; i < 8; ++i) c[std::size_t(i)] = std::uint8_t(0x20 + i);
    const std::string s = "S0030000FC\r\n" + S3(0x00000000, a) + S3(0x00000010, b) + S3(0x00000020, c);
    bool bSame = false;
    EXPECT_EQ(dTW_compare(m.io(), s.c_str(), s.size(), 0, 0xFFFFFFFF, &bSame), 40u);
    EXPECT_TRUE(bSame);
    EXPECT_EQ(m.reports.back(), "Compare OK");
    EXPECT_EQ(m.reads.size(), 3u);

    m.bytes[0x13] = 0x55; // second record differs
    m.reports.clear();
    EXPECT_EQ(dTW_compare(m.io(), s.c_str(), s.size(), 0, 0xFFFFFFFF, &bSame), 16u);
    EXPECT_FALSE(bSame);
    EXPECT_EQ(m.reports, std::vector<std::string>{"Compare FAILED, line: 3"});
}

TEST(TW_transfer, CompareOnlyTheRecordsInsideTheRange)
{
    Fake_memory m;
    m.bytes[0x05] = 0xEE; // outside the range: not read
    std::vector<std::uint8_t> a(16), b(16);
    for (int i = 0; i < 16; ++i) a[std::size_t(i)] = std::uint8_t(i), b[std::size_t(i)] = std::uint8_t(0x10 + i);
    const std::string s = S3(0x00000000, a) + S3(0x00000010, b);
    EXPECT_EQ(dTW_compare(m.io(), s.c_str(), s.size(), 0x10, 0x1F, nullptr), 16u);
    EXPECT_EQ(m.reads.size(), 1u);
    EXPECT_EQ(m.reports.back(), "Compare OK");
}

TEST(TW_transfer, CompareStopsOnHaltUnreadableMemoryAndBadLines)
{
    std::vector<std::uint8_t> a(16);
    for (int i = 0; i < 16; ++i) a[std::size_t(i)] = std::uint8_t(i);
    const std::string s = S3(0, a) + S3(0x10, std::vector<std::uint8_t>(a.begin(), a.end()));
    {
        Fake_memory m;
        m.dHalt_at = 1;
        EXPECT_EQ(dTW_compare(m.io(), s.c_str(), s.size(), 0, 0xFFFFFFFF, nullptr), 16u);
        EXPECT_EQ(m.reports, std::vector<std::string>{"Compare halted"});
    }
    {
        Fake_memory m;
        m.iFail_after = 0; // unplugged: nothing comes back
        bool bSame = true;
        EXPECT_EQ(dTW_compare(m.io(), s.c_str(), s.size(), 0, 0xFFFFFFFF, &bSame), 0u);
        EXPECT_FALSE(bSame);
        EXPECT_EQ(m.reports, std::vector<std::string>{"Compare FAILED, line: 1"});
    }
    {
        Fake_memory m;
        const std::string sBad = S3(0, a) + "S3zz000000000102030405060708\r\n";
        EXPECT_EQ(dTW_compare(m.io(), sBad.c_str(), sBad.size(), 0, 0xFFFFFFFF, nullptr), 16u);
        EXPECT_EQ(m.reports, std::vector<std::string>{"Compare FAILED, line: 2"});
    }
}

TEST(TW_transfer, PagesEndAtLineEndsAndWalkBothWays)
{
    std::string s;
    for (int i = 0; i < 1000; ++i) s += std::string(99, char('A' + i % 26)) + "\n"; // 100 000 bytes
    std::vector<std::size_t> qStarts{0};
    while (dTW_page_end(s, qStarts.back()) < s.size()) qStarts.push_back(dTW_page_end(s, qStarts.back()));
    ASSERT_EQ(qStarts.size(), 4u);
    for (std::size_t i = 1; i < qStarts.size(); ++i) {
        EXPECT_EQ(qStarts[i] % 100, 0u) << "a page starts at a line start";
        EXPECT_LE(qStarts[i] - qStarts[i - 1], dTW_PAGE);
        EXPECT_EQ(dTW_page_back(s, qStarts[i]), qStarts[i - 1]);
    }
    EXPECT_EQ(dTW_page_back(s, 0), 0u);
    // A text without line ends is cut at the page size.
    const std::string sLong(dTW_PAGE + 10, 'x');
    EXPECT_EQ(dTW_page_end(sLong, 0), dTW_PAGE);
    EXPECT_EQ(dTW_page_end(sLong, dTW_PAGE), sLong.size());
}
