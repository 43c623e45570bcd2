// Loader-mode operations against the simulated first-generation handpiece, through the
// device layer: the bytes of each loader command and what its status replies give, the
// loader download, the S-record download into RAM, the flash update that makes records
// persist, and an interrupted sector rewrite restored by writing the record again.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/device.h"
#include "link/host.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/seat.h"
#include "link/loader.h"
#include "link/usb.h"
#include "link/xfer_core.h"
#include "link/xfer_records.h"
#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/shade_tables.h"
#include "model/tw_setup.h"
#include "model/version_table.h"
#include "base/message_box.h"
#include "base/progress_state.h"
#include "sim/sim.h"
#include "tests/support/link_fixture.h"
#include "tests/support/sim_handpiece.h"

namespace {

// The file in which the PC keeps sectors of handpiece H77 (the working folder).
constexpr char szKEPT_FILE[] = "TWC_flash_kept_H77";

using link_fixture::dNow;
using link_fixture::fnOn_progress;

using Bytes = std::vector<std::uint8_t>;

Bytes Of(std::initializer_list<int> q)
{
    Bytes v;
    for (int b : q) v.push_back(std::uint8_t(b));
    return v;
}

// The setup record lies at the start of external sector 18; its neighbours in the same
// sector carry a pattern of their own.
constexpr std::uint32_t dSETUP = 0x80010000;
constexpr std::uint32_t dSECTOR_18 = 0x80010000, dSECTOR_SIZE = 0x2000;
constexpr std::uint32_t dNEIGHBOUR = 0x80011000; // another record in the same sector
constexpr std::uint32_t dFLASH_EXT = 0x20000;    // external flash in the handpiece file

class Loader : public ::testing::Test {
protected:
    std::string sPath;

    void SetUp() override
    {
        link_fixture::vInstall_seat(IDNO);
        link_fixture::vReset_link();
        Link_session().szUSB_last_error[0] = 0;
        Link_session().dLast_transfer = 0;
        vEZ_flash_forget();
        RemoveDirectoryA(szKEPT_FILE);
        DeleteFileA(szKEPT_FILE); // a copy an earlier test left on the disk
        // The command set and the transfer engine are bound to the program in the unit
        // of iHost_poll: this call links it (without a link it answers 0).
        EXPECT_EQ(iHost_poll(Link_session(), 0), 0u);
        sPath = link_fixture::sTemp_handpiece("loader");
    }

    void TearDown() override
    {
        if (Link_session().lpComm) vLink_close(Link_session());
        vLink_seat_default();
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        vEZ_flash_forget();
        RemoveDirectoryA(szKEPT_FILE);
        DeleteFileA(szKEPT_FILE);
        DeleteFileA(sPath.c_str());
    }

    // A release-20 handpiece with a pattern in the neighbour of the setup record, and
    // the given fault rules; connected.
    void Connect(std::initializer_list<const char *> qszFaults = {})
    {
        // The running handpiece saves itself when it is let go: before the new file.
        if (Link_session().lpComm) vLink_close(Link_session());
        vDev_sim_reload();
        Sim_new_options opt;
        opt.iKind = SIM_KIND_TW_USB;
        opt.szVersion = "TW0A.00.20.00";
        opt.szSerial = "H77";
        wt_test_support::New_sim_handpiece(sPath, opt, qszFaults, [](Sim_state &st) {
            st.dReset_ms = 50;
            for (std::uint32_t i = 0; i < 0x400; ++i)
                st.qbyFlash[dFLASH_EXT + (dNEIGHBOUR - 0x80000000) + i] = std::uint8_t(i * 13 + 5);
        });
        _putenv_s("TINTWAND_SIM", sPath.c_str());
        vDev_sim_reload();
        Reconnect();
    }

    // Opens the link again; the handpiece is read again from its file.
    void Reconnect()
    {
        if (Link_session().lpComm) vLink_close(Link_session());
        vDev_sim_reload();
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        Link_session().Main_comm.tLink = 0;
        ASSERT_EQ(iLink_search(Link_session(), &Link_session().Main_comm), 1u) << Link_session().Main_comm.szStatus;
        ASSERT_EQ(Link_session().Main_comm.iDevice, LINK_TW_USB);
        Link_session().dAbort_state = ABORT_RUNNING;
        vDev_record_clear();
    }

    // The handpiece plugged in again after it was cut off (its first opens may fail):
    // searched up to three times, the link up.
    void Plug_in_again()
    {
        vLink_close(Link_session());
        vDev_sim_reload();
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        for (int i = 0; i < 3 && iLink_search(Link_session(), &Link_session().Main_comm) != 1; ++i)
            Link_session().Main_comm.tLink = 0;
        ASSERT_TRUE(Link_session().Main_comm.tLink & LINK_UP) << Link_session().Main_comm.szStatus;
        Link_session().dAbort_state = ABORT_RUNNING;
    }

    // What the handpiece file holds at a target address of flash.
    Bytes File_flash(std::uint32_t dAddress, std::uint32_t dLength)
    {
        if (pDev_sim_device()) vSim_flush(pDev_sim_device());
        Sim_state st;
        std::string sWhy;
        EXPECT_TRUE(bSim_load(sPath, &st, &sWhy)) << sWhy;
        const std::uint32_t dAt = dAddress >= 0x80000000 ? dFLASH_EXT + (dAddress - 0x80000000) : dAddress;
        return Bytes(st.qbyFlash.begin() + dAt, st.qbyFlash.begin() + dAt + dLength);
    }

    static Bytes Peek(std::uint32_t dAddress, std::uint32_t dLength)
    {
        Bytes q(dLength);
        EXPECT_TRUE(bSim_peek(pDev_sim_device(), dAddress, q)) << std::hex << dAddress;
        return q;
    }

    // Command messages sent on pipe 2, and of those the loader commands (3 bytes).
    static std::vector<Bytes> Commands()
    {
        std::vector<Bytes> q;
        for (const DEV_REQUEST &r : Dev_requests())
            if (r.dCode == EZ_IOCTL_BULK_WRITE && r.qbyIn == Of({2, 0, 0, 0})) q.push_back(r.qbyOut);
        return q;
    }
    static std::vector<Bytes> Loader_commands()
    {
        std::vector<Bytes> q;
        for (const Bytes &c : Commands())
            if (c.size() == 3) q.push_back(c);
        return q;
    }
    static std::size_t Count(std::uint8_t byCommand)
    {
        std::size_t n = 0;
        for (const Bytes &c : Commands()) n += !c.empty() && c[0] == byCommand;
        return n;
    }
    static std::string Status() { return Link_session().Main_comm.szStatus; }

    // The setup host copy with a change, in the layout of the handpiece's release.
    Bytes Setup_image(std::uint32_t dMode)
    {
        Link_session().Copies.gTW_setup.iMode = dMode;
        Link_session().Copies.gTW_setup.fStable_black = 0.25f + float(dMode);
        Bytes q(Link_session().Copies.qdWindows_size[SLOT_SETUP_ROM]);
        EXPECT_TRUE(bTW_setup_convert(q.data(), &Link_session().Copies.gTW_setup, 1,
                                      Hp_identity(Link_identity(Link_session()))));
        return q;
    }
};

// ---- Loader commands and their replies ---------------------------------------------------

TEST_F(Loader, Jump_without_a_loader_is_not_answered)
{
    LINK_session &S = Link_session();
    Connect();
    EXPECT_FALSE(bEZ_jump(S));
    EXPECT_EQ(Loader_commands(), std::vector<Bytes>{Of({0xAB, 0, 0})});
    EXPECT_EQ(Status(), "Jump 4200 FAILED, Error reading status message - ");
    EXPECT_EQ(Link_session().dAbort_state, ABORT_FAILED);
}

TEST_F(Loader, Loader_download_fills_internal_ram_in_full_commands_and_starts_it)
{
    LINK_session &S = Link_session();
    Connect();
    ASSERT_TRUE(bUSB_TW_write_loader(S)) << Status();
    EXPECT_EQ(Status(), "Jump 4200 - OK - ");
    // 0xE40 bytes from 0x00801000: 57 write commands of 64 bytes, then the jump.
    auto q = Commands();
    ASSERT_EQ(q.size(), 58u);
    EXPECT_EQ(q[0], Of({0x22, 0x00, 0x80, 0x10, 0x00, 64}));
    EXPECT_EQ(q[56], Of({0x22, 0x00, 0x80, 0x1E, 0x00, 64}));
    EXPECT_EQ(q[57], Of({0xAB, 0, 0}));
    // Internal RAM holds exactly the loader's records.
    std::vector<char> qText(dLOADER_TEXT_ROOM);
    const std::uint32_t n = dLoader_text(qText.data());
    Bytes qExpected;
    std::uint8_t qby[S3_MAX_DATA];
    std::uint32_t dPos = 0, dLine = 0, dAddress = 0;
    int k;
    while ((k = iS3_parse_line(S, qby, qText.data(), &dPos, n, &dAddress, &dLine)) > 0)
        qExpected.insert(qExpected.end(), qby, qby + k);
    EXPECT_EQ(Peek(0x00801000, 0xE40), qExpected);
}

TEST_F(Loader, Erase_sends_the_index_and_reports_each_sector)
{
    LINK_session &S = Link_session();
    Connect();
    ASSERT_TRUE(bUSB_TW_write_loader(S));
    vDev_record_clear();
    ASSERT_TRUE(bEZ_erase(S, 18));
    EXPECT_EQ(Loader_commands(), std::vector<Bytes>{Of({0x21, 18, 0})});
    EXPECT_EQ(Status(), "Erase external Flash sector 18 - OK - ");
    EXPECT_EQ(Peek(dSETUP, 4), Of({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Peek(dNEIGHBOUR, 1), Of({0xFF}));

    vDev_record_clear();
    ASSERT_TRUE(bEZ_erase(S, 8));
    std::vector<Bytes> qSeven;
    for (int i = 1; i <= 7; ++i) qSeven.push_back(Of({0x21, i, 0}));
    EXPECT_EQ(Loader_commands(), qSeven) << "sectors 1 to 7, sector 0 kept";
    EXPECT_EQ(Status(), "Erase all internal Flash - OK - ");

    vDev_record_clear();
    ASSERT_TRUE(bEZ_erase(S, 3));
    EXPECT_EQ(Status(), "Erase internal Flash sector 3 - OK - ");
    ASSERT_TRUE(bEZ_erase(S, 50));
    EXPECT_EQ(Status(), "Erase all external Flash - OK - ");
    EXPECT_EQ(Loader_commands(), (std::vector<Bytes>{Of({0x21, 3, 0}), Of({0x21, 50, 0})}));

    for (std::uint32_t dIndex : {9u, 42u, 49u, 51u, 255u}) {
        vDev_record_clear();
        Link_session().dAbort_state = ABORT_RUNNING;
        EXPECT_FALSE(bEZ_erase(S, dIndex));
        EXPECT_TRUE(Dev_requests().empty()) << dIndex;
        EXPECT_EQ(Status(), "Erase FLASH index [" + std::to_string(dIndex) + "] out of range - ");
    }
}

struct Erase_error_case {
    const char *szRule; // fault rule; null: no loader downloaded
    std::uint32_t dIndex;
    const char *szStatus;
    std::size_t dCommands; // erase commands sent
};

TEST_F(Loader, Every_erase_error_code_gives_its_text)
{
    LINK_session &S = Link_session();
    const Erase_error_case qCases[] = {
        {"erase:sector=20,code=4", 20, "Erase Flash - FAILED - erase flash - ", 1},
        {"erase:sector=20,code=5", 20, "Erase Flash - FAILED - 8051 <-> MCore comm failed - ", 1},
        {nullptr, 20, "Erase Flash - FAILED - 8051 <-> MCore comm failed - ", 1},
        {"erase:sector=20,code=9", 20, "Erase Flash - FAILED - unknown result code, sector 20, 1 times - ", 1},
        // Erasing all internal sectors repeats a sector with an unknown code a few times.
        {"erase:sector=3,code=9", 8, "Erase Flash - FAILED - unknown result code, sector 3, 3 times - ", 2 + 3},
        {"erase:sector=3,code=9,times=1", 8, "Erase all internal Flash - OK - ", 7 + 1},
        {"erase:sector=5,code=4", 8, "Erase Flash - FAILED - erase flash - ", 5},
    };
    for (const Erase_error_case &c : qCases) {
        SCOPED_TRACE(c.szRule ? c.szRule : "no loader");
        if (c.szRule)
            Connect({c.szRule});
        else
            Connect();
        if (c.szRule) {
            ASSERT_TRUE(bUSB_TW_write_loader(S));
        }
        vDev_record_clear();
        Link_session().dAbort_state = ABORT_RUNNING;
        Link_session().szUSB_last_error[0] = 0;
        EXPECT_EQ(bEZ_erase(S, c.dIndex), std::strstr(c.szStatus, "OK") != nullptr);
        EXPECT_EQ(Status(), c.szStatus);
        EXPECT_EQ(Count(0x21), c.dCommands);
    }
}

TEST_F(Loader, Reset_is_confirmed_and_the_handpiece_restarts_without_its_loader)
{
    LINK_session &S = Link_session();
    Connect();
    ASSERT_TRUE(bUSB_TW_write_loader(S));
    vDev_record_clear();
    ASSERT_TRUE(bHost_reset(S)) << Status();
    EXPECT_EQ(Loader_commands(), std::vector<Bytes>{Of({0xAA, 0, 0})});
    EXPECT_EQ(Status(), "Reset Tintwand - OK - ");
    // Back after its restart, the loader is gone: an erase finds nobody to do it.
    dNow += 5000;
    Sleep(100);
    Reconnect();
    EXPECT_FALSE(bEZ_erase(S, 20));
    EXPECT_EQ(Status(), "Erase Flash - FAILED - 8051 <-> MCore comm failed - ");
}

TEST_F(Loader, Reset_and_jump_failures_carry_their_texts)
{
    LINK_session &S = Link_session();
    Connect({"jump:times=1"});
    ASSERT_FALSE(bUSB_TW_write_loader(S)) << "the jump was not answered";
    EXPECT_EQ(Status(), "Jump 4200 FAILED, Error reading status message - ");
    Link_session().dAbort_state = ABORT_RUNNING;
    ASSERT_TRUE(bUSB_TW_write_loader(S));
    // A handpiece that went away: the command cannot be sent.
    Connect({"unplug:after=0,kind=control"});
    EXPECT_FALSE(bEZ_reset(S));
    EXPECT_EQ(Status(), "Reset Tintwand - FAILED - \r\nUSB reset");
    EXPECT_FALSE(bEZ_jump(S));
    EXPECT_EQ(Status(), "Jump 4200 - FAILED - ");
    EXPECT_FALSE(bEZ_erase(S, 12));
    EXPECT_EQ(Status(), "Erase Flash FAILED - USB write - \r\nUSB write");
}

// ---- S-record download ---------------------------------------------------------------------

std::string Record(std::uint32_t dAddress, const Bytes &q)
{
    char sz[S3_LINE_ROOM];
    iS3_format(sz, q.data(), dAddress, std::uint32_t(q.size()));
    return sz;
}

TEST_F(Loader, S_record_download_into_ram_joins_records_into_full_commands)
{
    LINK_session &S = Link_session();
    Connect();
    Bytes qA(40), qB(40), qC(10);
    for (std::size_t i = 0; i < 40; ++i) qA[i] = std::uint8_t(i), qB[i] = std::uint8_t(100 + i);
    for (std::size_t i = 0; i < 10; ++i) qC[i] = std::uint8_t(200 + i);
    // Lines ending with a line feed only; an S0 header; two records that follow each
    // other and one elsewhere.
    std::string s = "S00600004844521B\n" + Record(0x80808000, qA) + Record(0x80808028, qB) + Record(0x00800400, qC) +
                    "S70500000000FA\n";
    for (std::size_t p; (p = s.find('\r')) != std::string::npos;) s.erase(p, 1);
    EXPECT_EQ(iS3_download(S, s.c_str(), std::uint32_t(s.size())), 90);
    auto q = Commands();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], Of({0x22, 0x80, 0x80, 0x80, 0x00, 64}));
    EXPECT_EQ(q[1], Of({0x22, 0x80, 0x80, 0x80, 0x40, 16}));
    EXPECT_EQ(q[2], Of({0x22, 0x00, 0x80, 0x04, 0x00, 10}));
    Bytes qAB = qA;
    qAB.insert(qAB.end(), qB.begin(), qB.end());
    EXPECT_EQ(Peek(0x80808000, 80), qAB);
    EXPECT_EQ(Peek(0x00800400, 10), qC);
    EXPECT_EQ(Status(), "Write MEM hex data - Ok, 90 bytes - ");
}

TEST_F(Loader, S_record_download_stops_at_a_format_error_and_on_time_out)
{
    LINK_session &S = Link_session();
    Connect();
    const Bytes qA = {1, 2, 3, 4};
    // The second record claims 65 data bytes: what came before is written, the error named.
    std::string s = Record(0x80808000, qA) + "S346" + std::string(8 + 132, '0') + "\r\n" + Record(0x80808100, qA);
    EXPECT_EQ(iS3_download(S, s.c_str(), std::uint32_t(s.size())), 4);
    EXPECT_EQ(Peek(0x80808000, 4), qA);
    EXPECT_EQ(Peek(0x80808100, 4), Of({0, 0, 0, 0}));
    EXPECT_EQ(Status(), "Write MEM hex data - Ok, 4 bytes - ");

    // A download slower than one millisecond per character plus two seconds.
    std::string sLong;
    for (std::uint32_t i = 0; i < 8; ++i) sLong += Record(0x80809000 + 64 * i, Bytes(64, std::uint8_t(i)));
    fnOn_progress = [] { dNow += 1000; };
    vDev_record_clear();
    EXPECT_EQ(iS3_download(S, sLong.c_str(), std::uint32_t(sLong.size())), 0);
    EXPECT_EQ(Link_session().dAbort_state, ABORT_FAILED);
    EXPECT_NE(Status().find("Write MEM hex data - FAILED, time out, "), std::string::npos) << Status();
    // A halt stops it after the record in hand.
    fnOn_progress = [] { Link_session().dAbort_state = ABORT_HALTED; };
    vDev_record_clear();
    EXPECT_EQ(iS3_download(S, sLong.c_str(), std::uint32_t(sLong.size())), 0);
    EXPECT_LE(Commands().size(), 1u);
}

TEST_F(Loader, Format_error_names_its_line)
{
    LINK_session &S = Link_session();
    Connect();
    std::uint8_t qby[S3_MAX_DATA];
    std::uint32_t dPos = 0, dLine = 0, dAddress = 0;
    const std::string s = "S0030000FC\r\nS30300801000FF\r\n";
    EXPECT_EQ(iS3_parse_line(S, qby, s.c_str(), &dPos, std::uint32_t(s.size()), &dAddress, &dLine), 0);
    EXPECT_EQ(Status(), "Download (write) s-record format error line 1 - ");
}

// ---- Flash update -----------------------------------------------------------------------------

TEST_F(Loader, Record_written_persists_across_power_up_and_keeps_its_neighbours)
{
    LINK_session &S = Link_session();
    Connect();
    const Bytes qNeighbour_before = File_flash(dNEIGHBOUR, 0x400);
    const Bytes qTail_before = File_flash(dSECTOR_18 + 0x1400, dSECTOR_SIZE - 0x1400);
    ASSERT_NE(qNeighbour_before[1], 0xFF);
    const Bytes qImage = Setup_image(3);
    const std::uint32_t dSize = std::uint32_t(qImage.size());
    ASSERT_TRUE(bUSB_write_target(S, true, qImage.data(), dSETUP, dSize)) << Status();
    // One sector read, erased and written back whole.
    EXPECT_EQ(Count(0x23), dSECTOR_SIZE / 64);
    EXPECT_EQ(Count(0x21), 1u);
    EXPECT_EQ(Count(0x22), 57u + dSECTOR_SIZE / 64) << "the loader, then the sector";
    EXPECT_FALSE(bEZ_flash_kept(nullptr));

    // The handpiece powers up again from its file: the record is what the program's
    // conversion of the host copy gave, the rest of the sector as it was.
    Reconnect();
    EXPECT_EQ(File_flash(dSETUP, dSize), qImage);
    EXPECT_EQ(File_flash(dNEIGHBOUR, 0x400), qNeighbour_before);
    EXPECT_EQ(File_flash(dSECTOR_18 + 0x1400, dSECTOR_SIZE - 0x1400), qTail_before);
    // The identification read the record back into the host copy.
    EXPECT_EQ(Link_session().Copies.gTW_setup.iMode, 3u);
    EXPECT_FLOAT_EQ(Link_session().Copies.gTW_setup.fStable_black, 3.25f);
}

TEST_F(Loader, Update_across_a_sector_boundary_rewrites_both)
{
    LINK_session &S = Link_session();
    Connect();
    const Bytes qBefore = File_flash(0x80002000, 0x4000);
    const Bytes qTen = Of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(bEZ_flash_write(S, true, qTen.data(), 0x80003FFC, 10)) << Status();
    EXPECT_EQ(Count(0x23), 0x4000u / 64) << "16 KB read";
    EXPECT_EQ(Loader_commands().size(), 3u);
    auto q = Loader_commands();
    EXPECT_EQ(q[1], Of({0x21, 11, 0}));
    EXPECT_EQ(q[2], Of({0x21, 12, 0}));
    Bytes qExpected = qBefore;
    std::copy(qTen.begin(), qTen.end(), qExpected.begin() + 0x1FFC);
    EXPECT_EQ(File_flash(0x80002000, 0x4000), qExpected);
}

TEST_F(Loader, Update_outside_flash_is_refused)
{
    LINK_session &S = Link_session();
    Connect();
    const Bytes q = Of({1, 2, 3, 4});
    EXPECT_FALSE(bEZ_flash_write(S, false, q.data(), 0x00800000, 4));
    EXPECT_EQ(Status(), "USB FAILED, address out of range - \r\nUSB address out of range");
    EXPECT_TRUE(Dev_requests().empty());
    EXPECT_FALSE(bEZ_flash_write(S, false, q.data(), 0x8003FFFE, 4)) << "runs past the end of flash";
    EXPECT_TRUE(bEZ_flash_write(S, false, q.data(), 0x80010000, 0)) << "nothing to write";
    EXPECT_TRUE(Dev_requests().empty());
}

TEST_F(Loader, Without_the_loader_nothing_is_erased_and_nothing_kept)
{
    LINK_session &S = Link_session();
    Connect();
    const Bytes qSector = File_flash(dSECTOR_18, dSECTOR_SIZE);
    const Bytes qImage = Setup_image(4);
    EXPECT_FALSE(bUSB_write_target(S, false, qImage.data(), dSETUP, std::uint32_t(qImage.size())));
    EXPECT_EQ(Status(), "Erase Flash - FAILED - 8051 <-> MCore comm failed - ");
    EXPECT_FALSE(bEZ_flash_kept(nullptr));
    EXPECT_EQ(File_flash(dSECTOR_18, dSECTOR_SIZE), qSector);
}

TEST_F(Loader, Interrupted_rewrite_is_restored_by_writing_the_record_again)
{
    LINK_session &S = Link_session();
    // The handpiece goes away right after the erase, before the sector is written back.
    Connect({"unplug:after=1,kind=erase,back-opens=1"});
    Bytes qExpected = File_flash(dSECTOR_18, dSECTOR_SIZE);
    const Bytes qImage = Setup_image(5);
    const std::uint32_t dSize = std::uint32_t(qImage.size());
    std::copy(qImage.begin(), qImage.end(), qExpected.begin());
    EXPECT_FALSE(bUSB_write_target(S, true, qImage.data(), dSETUP, dSize));
    EXPECT_EQ(Status(), "Flash update FAILED - sector 18 (0x80010000, 8192 bytes) erased or partly written, record "
                        "0x80010000, " +
                            std::to_string(dSize) +
                            " bytes. The PC keeps the sectors: write the record again - \r\nUSB write");
    EZ_FLASH_SPAN kept{};
    ASSERT_TRUE(bEZ_flash_kept(&kept));
    EXPECT_EQ(kept.dFirst_index, 18u);
    // The sector on the handpiece is erased: the neighbour is gone for now.
    EXPECT_EQ(File_flash(dNEIGHBOUR, 4), Of({0xFF, 0xFF, 0xFF, 0xFF}));

    // Plugged in again: the first open fails, the search finds it on the next.
    vLink_close(S);
    vDev_sim_reload();
    Link_session().Main_comm.iPort = LINK_PORT_USB;
    Link_session().Main_comm.tLink = 0;
    std::uint32_t dResult = 0;
    for (int i = 0; i < 20 && (dResult = iLink_search(S, &Link_session().Main_comm)) == 2; ++i) dNow += 100;
    if (dResult != 1) {
        Link_session().Main_comm.tLink = 0;
        dResult = iLink_search(S, &Link_session().Main_comm);
    }
    ASSERT_EQ(dResult, 1u) << Link_session().Main_comm.szStatus;
    Link_session().dAbort_state = ABORT_RUNNING;
    vDev_record_clear();

    // Writing the record again puts back the whole sector.
    ASSERT_TRUE(bUSB_write_target(S, true, qImage.data(), dSETUP, dSize)) << Status();
    EXPECT_EQ(Count(0x23), 0u) << "the sector comes from the PC's copy, not the erased flash";
    EXPECT_FALSE(bEZ_flash_kept(nullptr));
    Reconnect();
    EXPECT_EQ(File_flash(dSECTOR_18, dSECTOR_SIZE), qExpected);
    EXPECT_EQ(Link_session().Copies.gTW_setup.iMode, 5u);
}

TEST_F(Loader, Kept_copy_goes_back_with_an_update_of_another_sector)
{
    LINK_session &S = Link_session();
    Connect({"unplug:after=1,kind=erase,back-opens=1"});
    const Bytes qSector = File_flash(dSECTOR_18, dSECTOR_SIZE);
    const Bytes qImage = Setup_image(6);
    EXPECT_FALSE(bUSB_write_target(S, true, qImage.data(), dSETUP, std::uint32_t(qImage.size())));
    ASSERT_TRUE(bEZ_flash_kept(nullptr));
    ASSERT_NO_FATAL_FAILURE(Plug_in_again());
    // A record two sectors further on: sectors 18 to 20 are rewritten together.
    const Bytes qOther = Of({0x11, 0x22});
    ASSERT_TRUE(bEZ_flash_write(S, true, qOther.data(), 0x80014000, 2)) << Status();
    EXPECT_FALSE(bEZ_flash_kept(nullptr));
    Bytes qExpected = qSector;
    std::copy(qImage.begin(), qImage.end(), qExpected.begin());
    EXPECT_EQ(File_flash(dSECTOR_18, dSECTOR_SIZE), qExpected);
    EXPECT_EQ(File_flash(0x80014000, 2), qOther);
}

// The PC's copy of an erased sector survives the end of the program: it is on the
// disk from before the first erase, and the next program writes it back before the
// first record it writes to that handpiece (here one in another sector of the window).
TEST_F(Loader, Kept_copy_survives_a_restart_and_goes_back_with_the_next_write)
{
    LINK_session &S = Link_session();
    Connect({"unplug:after=1,kind=erase,back-opens=1"});
    const Bytes qSector = File_flash(dSECTOR_18, dSECTOR_SIZE);
    const Bytes qImage = Setup_image(7);
    EXPECT_FALSE(bUSB_write_target(S, true, qImage.data(), dSETUP, std::uint32_t(qImage.size())));
    ASSERT_TRUE(bEZ_flash_kept(nullptr));
    ASSERT_NE(GetFileAttributesA(szKEPT_FILE), INVALID_FILE_ATTRIBUTES) << "the copy is on the disk";

    // The program ends (its memory is gone) and a new one starts.
    vEZ_flash_unload();
    ASSERT_NO_FATAL_FAILURE(Plug_in_again());
    EXPECT_FALSE(bEZ_flash_kept(nullptr));
    EXPECT_EQ(File_flash(dNEIGHBOUR, 4), Of({0xFF, 0xFF, 0xFF, 0xFF})) << "still erased on the handpiece";

    const Bytes qOther = Of({0x11, 0x22});
    ASSERT_TRUE(bEZ_flash_write(S, true, qOther.data(), 0x80014000, 2)) << Status();
    EXPECT_FALSE(bEZ_flash_kept(nullptr));
    EXPECT_EQ(GetFileAttributesA(szKEPT_FILE), INVALID_FILE_ATTRIBUTES) << "written back: the file is gone";
    Bytes qExpected = qSector;
    std::copy(qImage.begin(), qImage.end(), qExpected.begin());
    EXPECT_EQ(File_flash(dSECTOR_18, dSECTOR_SIZE), qExpected);
    EXPECT_EQ(File_flash(0x80014000, 2), qOther);
}

// A copy that cannot be kept on the disk means no erase at all.
TEST_F(Loader, Nothing_is_erased_when_the_copy_cannot_be_kept_on_the_disk)
{
    LINK_session &S = Link_session();
    Connect();
    const Bytes qSector = File_flash(dSECTOR_18, dSECTOR_SIZE);
    ASSERT_TRUE(CreateDirectoryA(szKEPT_FILE, nullptr)); // the file's name is taken
    const Bytes qImage = Setup_image(8);
    EXPECT_FALSE(bUSB_write_target(S, true, qImage.data(), dSETUP, std::uint32_t(qImage.size())));
    EXPECT_NE(Status().find("Flash update not started - the PC cannot keep a copy of the sectors in the file "
                            "TWC_flash_kept_H77"),
              std::string::npos)
        << Status();
    EXPECT_EQ(Count(0x21), 0u) << "no erase sent";
    EXPECT_FALSE(bEZ_flash_kept(nullptr));
    EXPECT_EQ(File_flash(dSECTOR_18, dSECTOR_SIZE), qSector);
}

// A damaged copy on the disk is never written into the handpiece.
TEST_F(Loader, Damaged_copy_on_the_disk_is_not_used)
{
    LINK_session &S = Link_session();
    Connect({"unplug:after=1,kind=erase,back-opens=1"});
    const Bytes qImage = Setup_image(9);
    EXPECT_FALSE(bUSB_write_target(S, true, qImage.data(), dSETUP, std::uint32_t(qImage.size())));
    vEZ_flash_unload();
    {
        std::fstream f(szKEPT_FILE, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good());
        f.seekp(100);
        f.put('\x5A'); // one byte of the sectors changed: the CRC no longer fits
    }
    ASSERT_NO_FATAL_FAILURE(Plug_in_again());
    const Bytes qOther = Of({0x33});
    ASSERT_TRUE(bEZ_flash_write(S, true, qOther.data(), 0x80014000, 1)) << Status();
    EXPECT_EQ(File_flash(dNEIGHBOUR, 4), Of({0xFF, 0xFF, 0xFF, 0xFF})) << "sector 18 not written from the damaged copy";
}

// The shade tables span five external sectors; the transfer engine persists them
// through the loader and the handpiece powers up with them.
TEST_F(Loader, Shade_tables_persist_through_the_transfer_engine)
{
    LINK_session &S = Link_session();
    Connect();
    ASSERT_TRUE(bXfer_shade_tables(S, 2, false)) << Status();
    Link_session().Xfer.gTUVO_shade[0].tStyle ^= 0x5A5A;
    Link_session().Xfer.gTUVO_shade[3].fSum_max = 123.5f;
    const TUVO_SHADE qWritten[4] = {Link_session().Xfer.gTUVO_shade[0], Link_session().Xfer.gTUVO_shade[1],
                                    Link_session().Xfer.gTUVO_shade[2], Link_session().Xfer.gTUVO_shade[3]};
    ASSERT_TRUE(bXfer_shade_tables(S, 1, true)) << Status();
    EXPECT_EQ(Count(0x21), 5u) << "sectors 26 to 30";
    Reconnect();
    std::memset(Link_session().Xfer.gTUVO_shade, 0, sizeof Link_session().Xfer.gTUVO_shade);
    ASSERT_TRUE(bXfer_shade_tables(S, 2, false));
    EXPECT_EQ(std::memcmp(Link_session().Xfer.gTUVO_shade, qWritten, sizeof qWritten), 0);
    EXPECT_FLOAT_EQ(Link_session().Xfer.gTUVO_shade[3].fSum_max, 123.5f);
}

} // namespace
