// Transfer engine against a fake handpiece memory: what is read and written where,
// with which conversion, and what a failure leaves in the host copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "link/link_session.h"
#include "link/seat.h"
#include "link/xfer_core.h"
#include "link/xfer_records.h"

namespace {

constexpr std::uint32_t kTW_USB = 1, kTW_RS232 = 2, kTWII_USB = 4;

// Windows sizes of a made-up release (multiples of 4, small).
std::uint32_t Size_of(std::uint32_t slot)
{
    switch (slot) {
    case 0: return 260;
    case 2: return 48; // one shade table
    case 5: return 20; // one results record
    case 7: return 64;
    default: return 16 + 4 * slot;
    }
}

struct Fake_memory {
    std::uint32_t kind = kTWII_USB;
    bool link_ok = true, usb = true, rs232 = false;
    std::map<std::uint32_t, std::uint8_t> mem; // handpiece memory
    std::uint32_t address[17];
    std::uint32_t size[17];
    bool read_ok = true, write_ok = true;
    int convert_fail = -1; // record whose conversions fail
    std::vector<std::string> log;
    std::vector<std::vector<std::uint8_t>> host; // host copies, one per record
    std::vector<std::size_t> element;
    int setup_loaded = -1;
    std::uint32_t abort = 0;
    std::vector<std::uint32_t> packets;
    bool packet_ok = true;
    int table_loads = 0;
    XFER_io io{};

    Fake_memory()
    {
        for (std::uint32_t s = 0; s < 17; ++s) {
            address[s] = 0x00FF3000 + s * 0x1000;
            size[s] = Size_of(s);
        }
        for (std::uint32_t r = 0; r < XFER_RECORDS; ++r) {
            std::size_t e = r == XFER_VERSION ? 260 : Size_of(qXFER_RULES[r].dSlot);
            element.push_back(e);
            host.emplace_back(e * qXFER_RULES[r].dCount, std::uint8_t{0});
        }
        io.pCtx = this;
        io.bLink_ok = [](LINK_session &, void *c) { return F(c).link_ok; };
        io.bLink_record_ok = [](LINK_session &, void *c, const void *link) { return link == &F(c); };
        io.bUSB_open = [](LINK_session &, void *c) { return F(c).usb; };
        io.bRS232_open = [](LINK_session &, void *c) { return F(c).rs232; };
        io.iDevice = [](LINK_session &, void *c) { return F(c).kind; };
        io.dAddress = [](LINK_session &, void *c, std::uint32_t s) { return F(c).address[s]; };
        io.dWin_size = [](LINK_session &, void *c, std::uint32_t s) { return F(c).size[s]; };
        io.bRead = [](LINK_session &, void *c, std::uint8_t *buf, std::uint32_t a, std::uint32_t n) {
            Fake_memory &f = F(c);
            f.log.push_back("read " + std::to_string(a) + " " + std::to_string(n));
            if (!f.read_ok) return false;
            for (std::uint32_t i = 0; i < n; ++i) buf[i] = f.mem[a + i];
            return true;
        };
        io.bWrite = [](LINK_session &, void *c, const std::uint8_t *buf, std::uint32_t a, std::uint32_t n) {
            return F(c).Store("write", buf, a, n);
        };
        io.bPersist = [](LINK_session &, void *c, bool commit, const std::uint8_t *buf, std::uint32_t a,
                         std::uint32_t n) { return F(c).Store(commit ? "persist+commit" : "persist", buf, a, n); };
        // The fake layout: every 4-byte word reversed, one Windows size per record; in
        // direction 1 only the first half of each record is written, so the test sees
        // what the rest of the sent bytes hold.
        io.bConvert = [](LINK_session &, void *c, XFER_record r, void *dst, const void *src, std::uint32_t dir) {
            Fake_memory &f = F(c);
            f.log.push_back("convert " + std::to_string(dir));
            if (static_cast<int>(r) == f.convert_fail) return false;
            std::size_t n = std::min<std::size_t>(Size_of(qXFER_RULES[r].dSlot), f.element[r]);
            if (dir == XFER_DOWNLOAD) n = (n / 2) & ~std::size_t{3};
            auto *d = static_cast<std::uint8_t *>(dst);
            auto *s = static_cast<const std::uint8_t *>(src);
            for (std::size_t i = 0; i + 4 <= n; i += 4)
                for (int b = 0; b < 4; ++b) d[i + b] = s[i + 3 - b];
            return true;
        };
        io.pHost = [](LINK_session &, void *c, XFER_record r, std::size_t *e) -> void * {
            *e = F(c).element[r];
            return F(c).host[r].data();
        };
        io.bLoad_table = [](LINK_session &, void *c) {
            ++F(c).table_loads;
            return F(c).read_ok;
        };
        io.vSetup_loaded = [](LINK_session &, void *c, bool b) { F(c).setup_loaded = b; };
        io.vAbort = [](LINK_session &, void *c, std::uint32_t s) { F(c).abort = s; };
        io.bPacket = [](LINK_session &, void *c, std::uint32_t code) {
            F(c).packets.push_back(code);
            return F(c).packet_ok;
        };
        gpXfer_io = &io;
    }
    ~Fake_memory() { gpXfer_io = nullptr; }
    static Fake_memory &F(void *c) { return *static_cast<Fake_memory *>(c); }

    bool Store(const char *how, const std::uint8_t *buf, std::uint32_t a, std::uint32_t n)
    {
        log.push_back(std::string(how) + " " + std::to_string(a) + " " + std::to_string(n));
        if (!write_ok) return false;
        for (std::uint32_t i = 0; i < n; ++i) mem[a + i] = buf[i];
        return true;
    }
    void Fill_handpiece(std::uint32_t slot, std::uint32_t n, std::uint8_t seed)
    {
        for (std::uint32_t i = 0; i < n; ++i) mem[address[slot] + i] = static_cast<std::uint8_t>(seed + i);
    }
    void Fill_host(XFER_record r, std::uint8_t value) { std::fill(host[r].begin(), host[r].end(), value); }
    std::uint8_t At(std::uint32_t slot, std::uint32_t i) { return mem[address[slot] + i]; }
};

// Number of leading zero bytes of a host copy.
std::size_t Zeros(const std::vector<std::uint8_t> &v)
{
    return static_cast<std::size_t>(std::find_if(v.begin(), v.end(), [](std::uint8_t b) { return b; }) - v.begin());
}

} // namespace

TEST(XferRecord, UploadConvertsEachWordIntoTheHostCopy)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.Fill_handpiece(15, f.size[15], 1);
    EXPECT_TRUE(bXfer_settings(S, XFER_UPLOAD, false));
    const auto &h = f.host[XFER_SETTINGS];
    EXPECT_EQ(h[0], f.At(15, 3));
    EXPECT_EQ(h[3], f.At(15, 0));
    EXPECT_EQ(h[f.size[15] - 1], f.At(15, f.size[15] - 4));
    EXPECT_EQ(f.log.front(), "read " + std::to_string(f.address[15]) + " " + std::to_string(f.size[15]));
}

TEST(XferRecord, DownloadSendsOnlyConvertedBytesAndZeroForTheRest)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    // A large upload leaves the transfer buffer full of other bytes.
    f.Fill_handpiece(2, 4 * f.size[2], 0x80);
    ASSERT_TRUE(bXfer_shade_tables(S, XFER_UPLOAD, true));
    f.Fill_host(XFER_SETTINGS, 0x11);
    EXPECT_TRUE(bXfer_settings(S, XFER_DOWNLOAD, false));
    std::uint32_t ws = f.size[15];
    std::uint32_t converted = (ws / 2) & ~3u;
    for (std::uint32_t i = 0; i < ws; ++i) EXPECT_EQ(f.At(15, i), i < converted ? 0x11 : 0x00) << "byte " << i;
    EXPECT_EQ(f.log.back(), "persist " + std::to_string(f.address[15]) + " " + std::to_string(ws));
}

TEST(XferRecord, HowEachRecordIsWritten)
{
    struct Case {
        bool (*run)();
        std::uint32_t slot;
        std::uint32_t kind;
        const char *how;
    };
    const Case cases[] = {
        {[] { return bXfer_setup(Link_session(), XFER_DOWNLOAD, true); }, 1, kTW_USB, "persist+commit"},
        {[] { return bXfer_settings(Link_session(), XFER_DOWNLOAD, false); }, 15, kTWII_USB, "persist"},
        {[] { return bXfer_mode(Link_session(), XFER_DOWNLOAD, false); }, 9, kTWII_USB, "persist"},
        {[] { return bXfer_norm_twii(Link_session(), XFER_DOWNLOAD); }, 3, kTWII_USB, "write"},
        {[] { return bXfer_details(Link_session(), XFER_DOWNLOAD); }, 4, kTWII_USB, "write"},
        {[] { return bXfer_results_twii(Link_session(), XFER_DOWNLOAD); }, 5, kTWII_USB, "write"},
        {[] { return bXfer_data_twii(Link_session(), XFER_DOWNLOAD); }, 6, kTWII_USB, "write"},
        {[] { return bXfer_display_text(Link_session(), XFER_DOWNLOAD); }, 12, kTWII_USB, "write"},
        {[] { return bXfer_touchscreen(Link_session(), XFER_DOWNLOAD); }, 11, kTW_USB, "write"},
        {[] { return bXfer_meas(Link_session(), XFER_DOWNLOAD); }, 14, kTWII_USB, "write"},
        {[] { return bXfer_ps_parm(Link_session(), XFER_DOWNLOAD); }, 10, kTW_USB, "write"},
        {[] { return bXfer_verify(Link_session(), XFER_DOWNLOAD); }, 8, kTWII_USB, "write"},
        {[] { return bXfer_version(Link_session(), XFER_DOWNLOAD, kTW_USB); }, 0, kTW_USB, "persist+commit"},
        {[] { return bXfer_version(Link_session(), XFER_DOWNLOAD, kTWII_USB); }, 0, kTWII_USB, "write"},
    };
    for (const Case &c : cases) {
        Fake_memory f;
        f.kind = c.kind;
        EXPECT_TRUE(c.run()) << c.slot;
        EXPECT_EQ(f.log.back(),
                  std::string(c.how) + " " + std::to_string(f.address[c.slot]) + " " + std::to_string(f.size[c.slot]));
    }
}

TEST(XferRecord, VersionCrossesUnchanged)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.Fill_handpiece(0, 260, 7);
    EXPECT_TRUE(bXfer_version(S, XFER_UPLOAD, kTWII_USB));
    for (std::uint32_t i = 0; i < 260; ++i) ASSERT_EQ(f.host[XFER_VERSION][i], f.At(0, i));
    f.Fill_host(XFER_VERSION, 0x42);
    EXPECT_TRUE(bXfer_version(S, XFER_DOWNLOAD, kTWII_USB));
    for (std::uint32_t i = 0; i < 260; ++i) ASSERT_EQ(f.At(0, i), 0x42);
    for (const auto &line : f.log) EXPECT_EQ(line.rfind("convert", 0), std::string::npos);
}

TEST(XferRecord, ResultsQueueIsTwelveRecordsBackToBack)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.kind = kTW_USB;
    std::uint32_t ws = f.size[5];
    f.Fill_handpiece(5, 12 * ws, 0);
    EXPECT_TRUE(bXfer_results(S, XFER_UPLOAD));
    EXPECT_EQ(f.log.front(), "read " + std::to_string(f.address[5]) + " " + std::to_string(12 * ws));
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "convert 2"), 12);
    // record 11 comes from buffer offset 11 * ws, word-reversed
    EXPECT_EQ(f.host[XFER_TW_RESULTS][11 * ws], f.At(5, 11 * ws + 3));
}

TEST(XferRecord, ShadeTablesOneReadFourConversions)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    std::uint32_t ws = f.size[2];
    f.Fill_handpiece(2, 4 * ws, 9);
    EXPECT_TRUE(bXfer_shade_tables(S, XFER_UPLOAD, true));
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "convert 2"), 4);
    EXPECT_EQ(f.host[XFER_SHADES][3 * ws], f.At(2, 3 * ws + 3));
    f.log.clear();
    EXPECT_TRUE(bXfer_shade_tables(S, XFER_DOWNLOAD, true));
    EXPECT_EQ(f.log.back(), "persist+commit " + std::to_string(f.address[2]) + " " + std::to_string(4 * ws));
}

TEST(XferRecord, TWIISetupDownloadReadsInstead)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.Fill_handpiece(1, f.size[1], 3);
    EXPECT_TRUE(bXfer_setup_twii(S, XFER_DOWNLOAD));
    EXPECT_EQ(f.log.front().rfind("read ", 0), 0u);
    EXPECT_EQ(f.setup_loaded, 1);
    for (const auto &line : f.log) EXPECT_EQ(line.find("write"), std::string::npos);
}

TEST(XferRecord, FailedDownloadConversionChangesNothing)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.convert_fail = XFER_SETTINGS;
    f.Fill_host(XFER_SETTINGS, 0x5A);
    EXPECT_FALSE(bXfer_settings(S, XFER_DOWNLOAD, false));
    EXPECT_TRUE(f.mem.empty());
    EXPECT_EQ(Zeros(f.host[XFER_SETTINGS]), 0u);
}

TEST(XferRecord, NoTransferOnAClosedLinkOrIntoAnUnpublishedSlot)
{
    LINK_session &S = Link_session();
    {
        Fake_memory f;
        f.usb = false;
        EXPECT_FALSE(bXfer_norm_twii(S, XFER_UPLOAD));
        EXPECT_TRUE(f.log.empty());
    }
    {
        Fake_memory f;
        f.address[3] = 0;
        f.Fill_host(XFER_TWII_NORM, 1);
        EXPECT_FALSE(bXfer_norm_twii(S, XFER_DOWNLOAD));
        EXPECT_TRUE(f.mem.empty());
    }
}

// What each failure zero-fills: the first Windows-size bytes of the host copy, or
// nothing. R failed read, W failed write, C failed upload conversion, H halt.
TEST(XferZeroFill, AsTheRecordsRulesSay)
{
    LINK_session &S = Link_session();
    struct Case {
        XFER_record record;
        std::uint32_t kind;
        bool read, write, convert, halt;
    };
    const Case cases[] = {
        {XFER_VERSION, kTWII_USB, false, false, false, false},
        {XFER_TW_SETUP, kTW_USB, true, true, false, true},
        {XFER_TWII_SETUP, kTWII_USB, true, false, false, false},
        {XFER_SETTINGS, kTWII_USB, false, true, true, true},
        {XFER_MODE, kTWII_USB, false, true, true, true},
        {XFER_TW_NORM, kTW_USB, true, true, false, true},
        {XFER_TWII_NORM, kTWII_USB, true, true, false, true},
        {XFER_DETAILS, kTWII_USB, true, true, false, true},
        {XFER_TW_RESULTS, kTW_USB, true, true, false, true},
        {XFER_TWII_RESULTS, kTWII_USB, true, true, false, true},
        {XFER_TW_DATA, kTW_USB, false, true, false, true},
        {XFER_TWII_DATA, kTWII_USB, false, true, false, true},
        {XFER_SHADES, kTWII_USB, false, false, false, false},
        {XFER_DISPLAY_TEXT, kTWII_USB, true, true, false, true},
        {XFER_TOUCH, kTW_USB, true, true, false, true},
        {XFER_MEAS, kTWII_USB, false, true, false, true},
        {XFER_PS_PARM, kTW_USB, true, true, false, true},
        {XFER_VERIFY, kTWII_USB, true, true, false, true},
    };
    for (const Case &c : cases) {
        const char *name = qXFER_RULES[c.record].szName;
        std::uint32_t slot = qXFER_RULES[c.record].dSlot;
        auto attempt = [&](const char *cause, bool expect_zero, auto spoil, std::uint32_t dir) {
            Fake_memory f;
            f.kind = c.kind;
            f.Fill_host(c.record, 0xEE);
            spoil(f);
            EXPECT_FALSE(bXfer_record(S, c.record, dir)) << name << " " << cause;
            std::size_t zeros = Zeros(f.host[c.record]);
            std::size_t expect = expect_zero ? std::min<std::size_t>(f.size[slot], f.host[c.record].size()) : 0;
            EXPECT_EQ(zeros, expect) << name << " " << cause;
        };
        attempt(
            "read", c.read, [](Fake_memory &f) { f.read_ok = false; }, XFER_UPLOAD);
        if (c.record != XFER_TWII_SETUP)
            attempt(
                "write", c.write, [](Fake_memory &f) { f.write_ok = false; }, XFER_DOWNLOAD);
        if (qXFER_RULES[c.record].bMust_convert)
            attempt(
                "convert", c.convert, [&](Fake_memory &f) { f.convert_fail = c.record; }, XFER_UPLOAD);
        if (c.record != XFER_TWII_SETUP)
            attempt(
                "halt", c.halt, [](Fake_memory &) {}, XFER_HALT);
    }
}

TEST(XferZeroFill, ResultsQueueClearsOneRecordsWorth)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.kind = kTW_USB;
    f.Fill_host(XFER_TW_RESULTS, 0xEE);
    f.read_ok = false;
    EXPECT_FALSE(bXfer_results(S, XFER_UPLOAD));
    EXPECT_EQ(Zeros(f.host[XFER_TW_RESULTS]), f.size[5]);
}

TEST(XferZeroFill, FailedSetupClearsTheLoadedFlag)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.kind = kTW_USB;
    f.read_ok = false;
    EXPECT_FALSE(bXfer_setup(S, XFER_UPLOAD, true));
    EXPECT_EQ(f.setup_loaded, 0);
    f.read_ok = true;
    f.convert_fail = XFER_TW_SETUP;
    f.setup_loaded = 1;
    EXPECT_FALSE(bXfer_setup(S, XFER_DOWNLOAD, true));
    EXPECT_EQ(f.setup_loaded, 0);
}

// ---- the engine ---------------------------------------------------------------------

TEST(XferEngine, ReasonTexts)
{
    LINK_session &S = Link_session();
    struct Case {
        const char *what;
        void (*setup)(Fake_memory &);
        XFER_record record; // XFER_NONE: a record the engine does not know
        std::uint32_t dir;
        bool ok;
        const char *text;
    };
    const Case cases[] = {
        {"download fails", [](Fake_memory &f) { f.write_ok = false; }, XFER_TWII_NORM, 1, false, "Download FAILED"},
        {"upload fails", [](Fake_memory &f) { f.read_ok = false; }, XFER_TWII_NORM, 2, false, "Upload FAILED"},
        {"halt offered", [](Fake_memory &) {}, XFER_TWII_NORM, 3, false, "Halted FAILED"},
        {"unknown record", [](Fake_memory &) {}, XFER_NONE, 2, false, "Not available"},
        {"PS block not offered", [](Fake_memory &) {}, XFER_PS_PARM, 1, false, "Not available"},
        {"unknown halt", [](Fake_memory &) {}, XFER_NONE, 3, true, ""},
        {"name past the table", [](Fake_memory &) {}, static_cast<XFER_record>(XFER_RECORDS + 57), 2, false,
         "Not available"},
        {"serial download",
         [](Fake_memory &f) {
             f.usb = false;
             f.rs232 = true;
         },
         XFER_TW_NORM, 1, false, "Download Not Available"},
        {"serial settings",
         [](Fake_memory &f) {
             f.usb = false;
             f.rs232 = true;
         },
         XFER_SETTINGS, 2, false, "Not supported by Tintwand RS232"},
        {"serial halt",
         [](Fake_memory &f) {
             f.usb = false;
             f.rs232 = true;
         },
         XFER_TW_NORM, 3, true, ""},
        {"serial odd direction",
         [](Fake_memory &f) {
             f.usb = false;
             f.rs232 = true;
         },
         XFER_TW_NORM, 7, false, "Transfer unknown"},
        {"serial command fails",
         [](Fake_memory &f) {
             f.usb = false;
             f.rs232 = true;
             f.packet_ok = false;
         },
         XFER_TW_NORM, 2, false, "Upload FAILED"},
        {"no port", [](Fake_memory &f) { f.usb = false; }, XFER_TW_NORM, 2, false, ""},
    };
    for (const Case &c : cases) {
        Fake_memory f;
        c.setup(f);
        char text[64] = "";
        EXPECT_EQ(bStruct_transfer_core(S, &f, c.record, 0, c.dir, text, sizeof text), c.ok) << c.what;
        EXPECT_STREQ(text, c.text) << c.what;
        if (c.dir == 3 && c.ok) {
            EXPECT_EQ(f.abort, 19u) << c.what;
        }
    }
}

TEST(XferEngine, WithoutValidLinkRecord)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    char text[64] = "";
    EXPECT_FALSE(bStruct_transfer_core(S, nullptr, XFER_TWII_NORM, 0, 2, text, sizeof text));
    EXPECT_STREQ(text, "lpComm not defined");
    EXPECT_TRUE(f.log.empty());
}

TEST(XferEngine, SerialUploadCommandsByRecord)
{
    LINK_session &S = Link_session();
    struct Case {
        XFER_record record;
        std::uint32_t table;
        std::uint32_t code;
    };
    const Case cases[] = {{XFER_CATALOGUE, 0, 40}, {XFER_VERSION, 0, 30}, {XFER_TW_SETUP, 0, 31},
                          {XFER_TW_NORM, 0, 33},   {XFER_DETAILS, 0, 34}, {XFER_TW_RESULTS, 0, 41},
                          {XFER_SHADES, 0, 35},    {XFER_SHADES, 1, 36},  {XFER_SHADES, 3, 38}};
    for (const Case &c : cases) {
        Fake_memory f;
        f.usb = false;
        f.rs232 = true;
        EXPECT_TRUE(bStruct_transfer_core(S, &f, c.record, c.table, 2, nullptr, 0));
        EXPECT_EQ(f.packets, (std::vector<std::uint32_t>{c.code}));
    }
}

TEST(XferEngine, CatalogueAndTWIISetupAlwaysReload)
{
    LINK_session &S = Link_session();
    for (std::uint32_t dir : {1u, 2u, 3u}) {
        Fake_memory f;
        EXPECT_TRUE(bStruct_transfer_core(S, &f, XFER_CATALOGUE, 0, dir, nullptr, 0));
        EXPECT_EQ(f.table_loads, 1);
        EXPECT_TRUE(bStruct_transfer_core(S, &f, XFER_TWII_SETUP, 0, dir, nullptr, 0));
        EXPECT_EQ(f.log.front().rfind("read ", 0), 0u);
    }
}

TEST(XferEngine, CommandBlock)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.Fill_handpiece(7, 64, 1);
    EXPECT_TRUE(bStruct_transfer_core(S, &f, XFER_USB_HOST, 0, 2, nullptr, 0));
    EXPECT_EQ(f.host[XFER_USB_HOST][0], f.At(7, 3));
    EXPECT_TRUE(bStruct_transfer_core(S, &f, XFER_USB_HOST, 0, 1, nullptr, 0));
    EXPECT_EQ(f.log.back(), "write " + std::to_string(f.address[7]) + " 64");
    char text[32] = "";
    f.Fill_host(XFER_USB_HOST, 0x33);
    EXPECT_FALSE(bStruct_transfer_core(S, &f, XFER_USB_HOST, 0, 3, text, sizeof text));
    EXPECT_STREQ(text, "Halted FAILED");
    EXPECT_EQ(Zeros(f.host[XFER_USB_HOST]), 0u); // never zero-filled by the engine
    f.address[7] = 0;
    EXPECT_FALSE(bStruct_transfer_core(S, &f, XFER_USB_HOST, 0, 2, nullptr, 0));
}

TEST(XferEngine, DownloadWithCommitTheRecordNeeds)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    EXPECT_TRUE(bStruct_transfer_core(S, &f, XFER_SETTINGS, 0, 1, nullptr, 0));
    EXPECT_EQ(f.log.back().rfind("persist ", 0), 0u);
    EXPECT_TRUE(bStruct_transfer_core(S, &f, XFER_SHADES, 0, 1, nullptr, 0));
    EXPECT_EQ(f.log.back().rfind("persist+commit ", 0), 0u);
    f.kind = kTW_USB;
    EXPECT_TRUE(bStruct_transfer_core(S, &f, XFER_VERSION, 0, 1, nullptr, 0));
    EXPECT_EQ(f.log.back().rfind("persist+commit ", 0), 0u);
}

TEST(XferEngine, BufferHoldsFourShadeTablesOfEveryRelease)
{
    LINK_session &S = Link_session();
    // The largest shade table of any release is 9412 bytes.
    EXPECT_GE(XFER_BUFFER_SIZE, 4u * 9412u);
    Fake_memory f;
    f.size[2] = 9412;
    f.element[XFER_SHADES] = 9412;
    f.host[XFER_SHADES].assign(4 * 9412, 0);
    EXPECT_TRUE(bXfer_shade_tables(S, XFER_UPLOAD, true));
    f.size[2] = 9416; // one that would not fit is refused, nothing read
    f.log.clear();
    EXPECT_FALSE(bXfer_shade_tables(S, XFER_UPLOAD, true));
    EXPECT_TRUE(f.log.empty());
}

TEST(XferEngine, SerialUploadOfAShadeTableThatDoesNotExist)
{
    LINK_session &S = Link_session();
    Fake_memory f;
    f.usb = false;
    f.rs232 = true;
    char text[64] = "";
    EXPECT_FALSE(bStruct_transfer_core(S, &f, XFER_SHADES, 4, 2, text, sizeof text));
    EXPECT_STREQ(text, "Not supported by Tintwand RS232");
    EXPECT_TRUE(f.packets.empty()) << "no packet command past the four tables";
}

// ---- the link session and the table of host copies ----------------------------------

// A session of the test's own in the seat, taken out again at the end.
struct Own_session {
    LINK_session session{};
    Own_session() { pLink_session_use(&session); }
    ~Own_session() { pLink_session_use(nullptr); }
};

TEST(XferSession, TheTransferBufferIsTheSessionsOwn)
{
    Own_session own;
    std::fill(std::begin(own.session.qbyXfer_buffer), std::end(own.session.qbyXfer_buffer), std::uint8_t{0xEE});
    Fake_memory f;
    f.Fill_host(XFER_TWII_NORM, 0x11);
    ASSERT_TRUE(bXfer_norm_twii(own.session, XFER_DOWNLOAD));
    const std::uint32_t n = f.size[qXFER_RULES[XFER_TWII_NORM].dSlot];
    // What was sent passed through this session's buffer: the converted half, then zeros.
    EXPECT_EQ(own.session.qbyXfer_buffer[0], 0x11);
    EXPECT_EQ(own.session.qbyXfer_buffer[n - 1], 0x00);
    EXPECT_EQ(own.session.qbyXfer_buffer[n], 0xEE) << "nothing past the record was touched";
    pLink_session_use(nullptr);
    EXPECT_NE(&Link_session(), &own.session) << "without a session in the seat the link uses its own";
    pLink_session_use(&own.session);
}

// A new session is a closed link with nothing identified, nothing halted, the
// window-free seat and the default pacing; making it the link's answers the one it
// replaces, so a caller can put that one back.
TEST(LinkSession, StartsClosedAndIsPutBackByWhoMadeItTheLinks)
{
    LINK_session S;
    EXPECT_EQ(S.lpComm, nullptr);
    EXPECT_EQ(S.Main_comm.dSize, sizeof(KRV_COMM));
    EXPECT_EQ(S.Main_comm.hUSB, reinterpret_cast<void *>(std::intptr_t{-1}));
    EXPECT_EQ(S.Main_comm.hRS232, reinterpret_cast<void *>(std::intptr_t{-1}));
    EXPECT_STREQ(S.Main_comm.szStatus, "Ports closed, not interfaced");
    EXPECT_EQ(S.Main_comm.tLink, 0u);
    EXPECT_EQ(S.Identity.iDevice, 0u);
    EXPECT_EQ(S.dAbort_state, ABORT_RUNNING);
    EXPECT_EQ(S.bReport_errors, 0u);
    EXPECT_EQ(S.Host.dUSB_delay, dHOST_USB_DELAY_DEFAULT);
    EXPECT_EQ(S.Seat.iAsk, Link_seat_defaults().iAsk);
    EXPECT_EQ(S.Seat.vUSB_log, nullptr);

    LINK_session *pBefore = pLink_session_use(&S);
    EXPECT_EQ(&Link_session(), &S);
    LINK_session other;
    EXPECT_EQ(pLink_session_use(&other), &S) << "the session replaced is answered";
    EXPECT_EQ(&Link_session(), &other);
    pLink_session_use(pBefore);
    EXPECT_NE(&Link_session(), &S);
    EXPECT_NE(&Link_session(), &other);
}

TEST(LinkSession, StoppedOnlyWhenHaltedOrFailed)
{
    struct Case {
        std::uint32_t dState;
        bool bStopped;
    };
    for (const Case &c : {Case{ABORT_RUNNING, false}, Case{ABORT_HALTED, true}, Case{ABORT_FAILED, true},
                          Case{1, false}, Case{21, false}}) {
        LINK_session S;
        S.dAbort_state = c.dState;
        EXPECT_EQ(bAbort_stopped(S), c.bStopped) << c.dState;
    }
}

TEST(XferRecordTable, EveryNameHasItsOwnHostCopy)
{
    Own_session own;
    for (std::uint32_t r = 0; r < XFER_RECORDS; ++r) {
        const auto record = static_cast<XFER_record>(r);
        std::size_t element = 0;
        void *host = pXfer_host(own.session, record, &element);
        ASSERT_NE(host, nullptr) << qXFER_RULES[r].szName;
        EXPECT_GT(element, 0u) << qXFER_RULES[r].szName;
        std::uint32_t table = 99;
        EXPECT_EQ(iXfer_record_at(own.session, host, &table), record) << qXFER_RULES[r].szName;
        EXPECT_EQ(table, 0u) << qXFER_RULES[r].szName;
    }
    std::size_t element = 0;
    auto *shades = static_cast<std::uint8_t *>(pXfer_host(own.session, XFER_SHADES, &element));
    for (std::uint32_t t = 0; t < 4; ++t) {
        std::uint32_t table = 99;
        EXPECT_EQ(iXfer_record_at(own.session, shades + t * element, &table), XFER_SHADES);
        EXPECT_EQ(table, t);
    }
    // The second record of the results queue names nothing; neither does a stray address.
    auto *results = static_cast<std::uint8_t *>(pXfer_host(own.session, XFER_TW_RESULTS, &element));
    EXPECT_EQ(iXfer_record_at(own.session, results + element), XFER_NONE);
    int stray = 0;
    EXPECT_EQ(iXfer_record_at(own.session, &stray), XFER_NONE);
    EXPECT_EQ(iXfer_record_at(own.session, nullptr), XFER_NONE);
    EXPECT_EQ(pXfer_host(own.session, XFER_NONE, &element), nullptr);
    EXPECT_EQ(element, 0u);
}

// Each name leads to its own field of the session it is asked about, of that field's
// size: a record never reaches another session's copy or a neighbouring field.
TEST(XferRecordTable, EveryNameIsAFieldOfTheSessionAsked)
{
    LINK_session one, other;
    struct Case {
        XFER_record record;
        const void *host;
        std::size_t element;
    };
    const HOST_copies &c = one.Copies;
    const XFER_copies &x = one.Xfer;
    const Case qCases[] = {
        {XFER_CATALOGUE, &c.gCOMM_structure_table, sizeof c.gCOMM_structure_table},
        {XFER_VERSION, &c.gCOMM_version, sizeof c.gCOMM_version},
        {XFER_TW_SETUP, &c.gTW_setup, sizeof c.gTW_setup},
        {XFER_TWII_SETUP, &c.gTWII_setup, sizeof c.gTWII_setup},
        {XFER_SETTINGS, &c.gTWII_settings, sizeof c.gTWII_settings},
        {XFER_MODE, &x.gTWII_mode, sizeof x.gTWII_mode},
        {XFER_TW_NORM, &x.gTW_norm, sizeof x.gTW_norm},
        {XFER_TWII_NORM, &x.gTWII_norm, sizeof x.gTWII_norm},
        {XFER_DETAILS, &x.gTUVO_shade_details, sizeof x.gTUVO_shade_details},
        {XFER_TW_RESULTS, &x.gTW_results[0], sizeof x.gTW_results[0]},
        {XFER_TWII_RESULTS, &x.gTWII_results, sizeof x.gTWII_results},
        {XFER_TW_DATA, &x.gTW_data, sizeof x.gTW_data},
        {XFER_TWII_DATA, &x.gTWII_data, sizeof x.gTWII_data},
        {XFER_SHADES, &x.gTUVO_shade[0], sizeof x.gTUVO_shade[0]},
        {XFER_DISPLAY_TEXT, &x.gCOMM_display_text, sizeof x.gCOMM_display_text},
        {XFER_TOUCH, &x.gTW_touchscreen, sizeof x.gTW_touchscreen},
        {XFER_MEAS, &x.gTWII_meas, sizeof x.gTWII_meas},
        {XFER_USB_HOST, one.Host.qdHost.data(), sizeof one.Host.qdHost},
        {XFER_PS_PARM, &c.gTW_setup.PS, sizeof c.gTW_setup.PS},
        {XFER_VERIFY, &x.gTWII_verify, sizeof x.gTWII_verify},
    };
    static_assert(std::size(qCases) == XFER_RECORDS);
    const auto *pOther = reinterpret_cast<const std::uint8_t *>(&other);
    for (const Case &k : qCases) {
        SCOPED_TRACE(qXFER_RULES[k.record].szName);
        std::size_t element = 0;
        EXPECT_EQ(pXfer_host(one, k.record, &element), k.host);
        EXPECT_EQ(element, k.element);
        // The same field of the other session, at the same place within it.
        const auto *q = static_cast<const std::uint8_t *>(pXfer_host(other, k.record, &element));
        EXPECT_EQ(q - pOther, static_cast<const std::uint8_t *>(k.host) - reinterpret_cast<const std::uint8_t *>(&one));
        EXPECT_EQ(iXfer_record_at(other, k.host), XFER_NONE) << "one session's copy is not the other's";
    }
}

TEST(XferRecordTable, TheCommandBlocksHostCopyIsTheSessions)
{
    LINK_session one, other;
    std::size_t element = 0;
    EXPECT_EQ(pXfer_host(one, XFER_USB_HOST, &element), one.Host.qdHost.data());
    EXPECT_EQ(element, sizeof one.Host.qdHost);
    EXPECT_EQ(pXfer_host(other, XFER_USB_HOST, &element), other.Host.qdHost.data());
    EXPECT_EQ(iXfer_record_at(one, other.Host.qdHost.data()), XFER_NONE) << "another session's block is not this one's";
}
