// The command set and the transfer engine against the simulated handpiece of every
// USB kind and several releases, through the real link and the model's conversions.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/device.h"
#include "link/host.h"
#include "link/link.h"
#include "link/seat.h"
#include "tests/support/link_fixture.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "model/shade_tables.h"
#include "model/version_table.h"
#include "base/message_box.h"
#include "app/progress.h"
#include "sim/sim.h"

namespace {

using namespace link_fixture;

// Assembles an unsigned 32-bit value from the four bytes at at, most significant first, which is
// how the handpiece stores its words. For example, bytes 01 02 03 04 give 0x01020304. The caller
// must make sure that at + 4 does not exceed q.size().
std::uint32_t Be32(const std::vector<std::uint8_t> &q, std::size_t at)
{
    // Each byte is widened to 32 bits before it is shifted. Without that it would be promoted to
    // int, and a top byte of 0x80 or more shifted by 24 would leave the range of int.
    return std::uint32_t{q[at]} << 24 | std::uint32_t{q[at + 1]} << 16 | std::uint32_t{q[at + 2]} << 8 | q[at + 3];
}

// Each test gets its own LINK_session, which is made the one Link_session() returns, and a
// temporary file to hold the simulated handpiece. TearDown undoes all of this so that the next
// test starts with no link and no simulator.
class Host_sim : public ::testing::Test {
protected:
    // Path of the file that Connect saves the simulated handpiece to and that TINTWAND_SIM points
    // at. TearDown deletes it.
    std::string sPath;
    // After SetUp this is the session behind Link_session(). The tests read session.Host directly
    // after calling commands through Link_session(), so they rely on the two being the same
    // object.
    LINK_session session{};

    void SetUp() override
    {
        // The seat is installed before the next line copies it, so the fixture's session takes the
        // installed seat rather than an earlier one.
        vInstall_seat(IDCANCEL);
        // The seat is copied from the session that is current before the switch on the next line.
        // Once pLink_session_use has run, Link_session() returns this fixture's own session.
        session.Seat = Link_session().Seat;
        pLink_session_use(&session);
        vReset_link();
        sPath = sTemp_handpiece("host_sim");
    }

    // The order matters. The link is closed while the simulator still serves the handpiece. Only
    // then is the variable cleared and the simulator reloaded, so that later tests find no
    // handpiece, and the file is deleted last.
    void TearDown() override
    {
        // A null lpComm means nothing is connected, so there is nothing to close.
        if (Link_session().lpComm) vLink_close(Link_session());
        vLink_seat_default();
        // An empty value removes the variable from the process environment.
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        DeleteFileA(sPath.c_str());
    }

    // Connects a new simulated handpiece of the kind and release.
    void Connect(std::uint32_t iKind, const char *szVersion, std::int64_t dDevice_type = -1,
                 std::uint32_t dReset_ms = 0)
    {
        // Closes any earlier link first, so that the search below finds only the handpiece created
        // here.
        if (Link_session().lpComm) vLink_close(Link_session());
        Sim_new_options opt;
        opt.iKind = iKind;
        opt.szVersion = szVersion;
        // The identity test checks this serial number after identification.
        opt.szSerial = "H77";
        opt.dDevice_type = dDevice_type;
        Sim_state st;
        std::string sWhy;
        // ASSERT_TRUE inside a void helper returns only from Connect, not from the test. The
        // calling test goes on, and its own assertions then fail on the missing link.
        ASSERT_TRUE(bSim_new(opt, &st, &sWhy)) << sWhy;
        // Zero keeps the simulator's own reset time. The reset tests pass 600000 or 20 to make the
        // handpiece stay away for a long or a short time.
        if (dReset_ms) st.dReset_ms = dReset_ms;
        // The state must be in the file before the variable is set and the simulator reloaded,
        // because the reload reads the handpiece from that path.
        ASSERT_TRUE(bSim_save(sPath, st, &sWhy)) << sWhy;
        _putenv_s("TINTWAND_SIM", sPath.c_str());
        vDev_sim_reload();
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        // Link flags are cleared so that the search starts from a link that is not up.
        Link_session().Main_comm.tLink = 0;
        // Exactly one handpiece must be found. On failure the link's status text is printed.
        ASSERT_EQ(iLink_search(Link_session(), &Link_session().Main_comm), 1u) << Link_session().Main_comm.szStatus;
        session.Host = HOST_state{}; // the command set starts afresh with the new handpiece
    }

    // Command blocks written since the request log was cleared, as sixteen words (the
    // handpiece's big-endian layout of releases 24 to 26).
    std::vector<std::vector<std::uint32_t>> Blocks_written()
    {
        // The handpiece address of the command block, taken from the structure table. The header
        // below carries it little-endian in bytes 4 to 7.
        std::uint32_t a = Link_session().Copies.gCOMM_structure_table.dCOMM_USB_HOST;
        // The exact 12-byte request expected in front of each command block. Byte 8 holds 64, the
        // payload length checked on the next request.
        std::vector<std::uint8_t> header = {
            0,  0, 2, 0, std::uint8_t(a), std::uint8_t(a >> 8), std::uint8_t(a >> 16), std::uint8_t(a >> 24),
            64, 0, 0, 0};
        // Only bulk-out requests are kept, in the order they were sent, so that a header and its
        // payload stay next to each other.
        std::vector<const DEV_REQUEST *> out;
        for (const DEV_REQUEST &r : Dev_requests())
            if (r.dCode == dSIM_REN_BULK_OUT) out.push_back(&r);
        std::vector<std::vector<std::uint32_t>> blocks;
        // Each matching header is paired with the request right after it. The bound i + 1 < size
        // means a header sent as the very last request yields no block.
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            // Requests that are not this exact header, or not followed by a 64-byte payload, are
            // skipped. Transfers of other records therefore are not counted as commands.
            if (out[i]->qbyIn != header || out[i + 1]->qbyIn.size() != 64) continue;
            std::vector<std::uint32_t> w;
            // Sixteen big-endian words. For example, payload bytes 00 00 00 02 at the start give
            // word 0 = 2.
            for (std::size_t k = 0; k < 16; ++k) w.push_back(Be32(out[i + 1]->qbyIn, 4 * k));
            blocks.push_back(w);
        }
        return blocks;
    }

    // Reads length bytes straight from the simulated handpiece's memory at the address of
    // catalogue slot slot, bypassing the link. This lets tests compare host copies with the
    // handpiece's own bytes.
    std::vector<std::uint8_t> Peek(std::uint32_t slot, std::uint32_t length)
    {
        std::vector<std::uint8_t> q(length);
        // EXPECT rather than ASSERT, because a fatal assertion cannot return a value. If the peek
        // fails, the vector stays zero-filled and the caller's comparison fails instead.
        EXPECT_TRUE(
            bSim_peek(pDev_sim_device(), dCatalogue_slot(Link_session().Copies.gCOMM_structure_table, int(slot)), q));
        return q;
    }
};

// A simulated kind paired with a release string, both passed to Connect.
struct Release {
    std::uint32_t iKind;
    const char *szVersion;
};
// The second-generation releases. Release 23 is simulated as a Summit and the others as Pockets.
// Tests decide the generation from the identified device, not from this kind.
constexpr Release qTWII[] = {{SIM_KIND_POCKET, "TW0A.00.26.00"},
                             {SIM_KIND_POCKET, "TW0A.00.25.00"},
                             {SIM_KIND_POCKET, "TW0A.00.24.00"},
                             {SIM_KIND_SUMMIT, "TW0A.00.23.00"},
                             {SIM_KIND_POCKET, "TW0A.00.22.00"}};
// First-generation releases, all of the first-generation USB kind.
constexpr Release qTW[] = {{SIM_KIND_TW_USB, "TW0A.00.20.00"},
                           {SIM_KIND_TW_USB, "TW0A.00.17.00"},
                           {SIM_KIND_TW_USB, "TW0A.00.15.00"},
                           {SIM_KIND_TW_USB, "TW0A.00.14.00"},
                           {SIM_KIND_TW_USB, "TW0A.00.11.00"}};

// The record's whole byte image, sizeof record bytes long. Comparing two images compares the
// complete layout rather than chosen fields.
template <typename T> std::vector<std::uint8_t> Bytes_of(const T &record)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(&record);
    return {p, p + sizeof record};
}

} // namespace

// Every record the release has goes up, down unchanged, and up again to the same host
// copy: the conversions of both directions and the write path agree with the handpiece.
TEST_F(Host_sim, EveryRecordMovesBothWays)
{
    // One row per record type: its catalogue slot, the upload call (direction 2), the download
    // call (direction 1), and a snapshot of the host copy that the upload fills.
    struct Rec {
        const char *name;
        std::uint32_t slot;
        bool (*up)();
        bool (*down)();
        std::function<std::vector<std::uint8_t>()> copy;
        bool twii;
        bool persisted; // written so that it persists
    };
    // Slots 3, 5 and 6 each appear twice, once per generation, and the twii flag tells the rows
    // apart. The slot also indexes qdWindows_size, which decides whether a release has the record.
    const Rec qRecords[] = {
        {"version", 0, [] { return bXfer_version(Link_session(), 2, Link_session().lpComm->iDevice); },
         [] { return bXfer_version(Link_session(), 1, Link_session().lpComm->iDevice); },
         [] { return Bytes_of(Link_session().Copies.gCOMM_version); }, true, true},
        {"settings", 15, [] { return bXfer_settings(Link_session(), 2, false); },
         [] { return bXfer_settings(Link_session(), 1, false); },
         [] { return Bytes_of(Link_session().Copies.gTWII_settings); }, true, true},
        {"TWII norm", 3, [] { return bXfer_norm_twii(Link_session(), 2); },
         [] { return bXfer_norm_twii(Link_session(), 1); }, [] { return Bytes_of(Link_session().Xfer.gTWII_norm); },
         true, false},
        {"details", 4, [] { return bXfer_details(Link_session(), 2); }, [] { return bXfer_details(Link_session(), 1); },
         [] { return Bytes_of(Link_session().Xfer.gTUVO_shade_details); }, true, false},
        {"TWII results", 5, [] { return bXfer_results_twii(Link_session(), 2); },
         [] { return bXfer_results_twii(Link_session(), 1); },
         [] { return Bytes_of(Link_session().Xfer.gTWII_results); }, true, false},
        {"TWII data", 6, [] { return bXfer_data_twii(Link_session(), 2); },
         [] { return bXfer_data_twii(Link_session(), 1); }, [] { return Bytes_of(Link_session().Xfer.gTWII_data); },
         true, false},
        {"display text", 12, [] { return bXfer_display_text(Link_session(), 2); },
         [] { return bXfer_display_text(Link_session(), 1); },
         [] { return Bytes_of(Link_session().Xfer.gCOMM_display_text); }, true, false},
        {"meas", 14, [] { return bXfer_meas(Link_session(), 2); }, [] { return bXfer_meas(Link_session(), 1); },
         [] { return Bytes_of(Link_session().Xfer.gTWII_meas); }, true, false},
        {"TWII mode", 9, [] { return bXfer_mode(Link_session(), 2, false); },
         [] { return bXfer_mode(Link_session(), 1, false); }, [] { return Bytes_of(Link_session().Xfer.gTWII_mode); },
         true, true},
        {"touch-screen", 11, [] { return bXfer_touchscreen(Link_session(), 2); },
         [] { return bXfer_touchscreen(Link_session(), 1); },
         [] { return Bytes_of(Link_session().Xfer.gTW_touchscreen); }, false, false},
        {"PS block", 10, [] { return bXfer_ps_parm(Link_session(), 2); },
         [] { return bXfer_ps_parm(Link_session(), 1); }, [] { return Bytes_of(Link_session().Copies.gTW_setup.PS); },
         false, false},
        {"TW setup", 1, [] { return bXfer_setup(Link_session(), 2, true); },
         [] { return bXfer_setup(Link_session(), 1, false); }, [] { return Bytes_of(Link_session().Copies.gTW_setup); },
         false, true},
        {"TW norm", 3, [] { return bXfer_norm(Link_session(), 2); }, [] { return bXfer_norm(Link_session(), 1); },
         [] { return Bytes_of(Link_session().Xfer.gTW_norm); }, false, false},
        {"TW results", 5, [] { return bXfer_results(Link_session(), 2); },
         [] { return bXfer_results(Link_session(), 1); }, [] { return Bytes_of(Link_session().Xfer.gTW_results); },
         false, false},
        {"TW data", 6, [] { return bXfer_data(Link_session(), 2); }, [] { return bXfer_data(Link_session(), 1); },
         [] { return Bytes_of(Link_session().Xfer.gTW_data); }, false, false},
    };
    // Both generations run in one loop, second generation first.
    std::vector<Release> releases(std::begin(qTWII), std::end(qTWII));
    releases.insert(releases.end(), std::begin(qTW), std::end(qTW));
    int moved = 0; // records that went up, down and up again
    for (const Release &r : releases) {
        Connect(r.iKind, r.szVersion);
        // The generation comes from the identified device, not from the Release entry.
        bool twii = Link_session().lpComm->iDevice == LINK_TWII_USB;
        for (const Rec &rec : qRecords) {
            // Rows of the other generation are skipped. Slot 0, the version record, runs on both
            // generations whatever its flag says.
            if (rec.twii != twii && rec.slot != 0) continue;
            if (Link_session().Copies.qdWindows_size[rec.slot] == 0) continue; // the release has no such record
            SCOPED_TRACE(std::string(r.szVersion) + " " + rec.name);
            // Upload, snapshot, download the same copy, upload again. A conversion that loses or
            // changes a field in either direction shows up as a difference between the two
            // snapshots.
            ASSERT_TRUE(rec.up());
            std::vector<std::uint8_t> first = rec.copy();
            ASSERT_TRUE(rec.down());
            ASSERT_TRUE(rec.up());
            std::vector<std::uint8_t> again = rec.copy();
            if (rec.slot == 6) {
                // The live data record carries the handpiece's running clock and its
                // sensors' readings (which drift and carry noise): they move between two
                // reads by themselves.
                const std::size_t at = twii ? offsetof(TWII_data, dTime) : offsetof(TW_data, dTime);
                std::fill_n(first.begin() + at, 4, 0);
                std::fill_n(again.begin() + at, 4, 0);
                // Everything before iState (second generation) or byLamp (first generation) is
                // treated as sensor readings and cleared. This relies on the readings coming first
                // in both layouts.
                const std::size_t readings = twii ? offsetof(TWII_data, iState) : offsetof(TW_data, byLamp);
                std::fill_n(first.begin(), readings, 0);
                std::fill_n(again.begin(), readings, 0);
                // The first-generation record has a 16-bit wTime as well. A comma joins the two
                // calls so that both stay in the one unbraced if.
                if (!twii)
                    std::fill_n(first.begin() + offsetof(TW_data, wTime), 2, 0),
                        std::fill_n(again.begin() + offsetof(TW_data, wTime), 2, 0);
            }
            // A mismatch is reported under the release and record name set by SCOPED_TRACE.
            EXPECT_EQ(again, first);
            ++moved;
        }
    }
    // releases 24..26: nine records each; 22, 23: eight (no mode record); first
    // generation 20..14: seven each (the identity and the setup through the flash
    // loader), 11: six (no touch-screen record)
    EXPECT_EQ(moved, 3 * 9 + 2 * 8 + 4 * 7 + 6);
}

// The host copies hold the handpiece's fields: the settings in the PC's byte order.
TEST_F(Host_sim, SettingsMatchTheHandpieceFieldForField)
{
    // S stays valid across iterations, because Connect replaces the handpiece, not the session.
    LINK_session &S = Link_session();
    for (const char *v : {"TW0A.00.26.00", "TW0A.00.24.00"}) {
        SCOPED_TRACE(v);
        Connect(SIM_KIND_POCKET, v);
        ASSERT_TRUE(bXfer_settings(S, 2, false));
        // The handpiece keeps the record big-endian, so Be32 reads its words directly.
        std::vector<std::uint8_t> hp = Peek(15, Link_session().Copies.qdWindows_size[15]);
        // The test pins offsets 272 and 308 of the handpiece layout to these two fields.
        EXPECT_EQ(Link_session().Copies.gTWII_settings.dSamples, Be32(hp, 272));
        EXPECT_EQ(Link_session().Copies.gTWII_settings.dBattery_ADC_full, Be32(hp, 308));
        std::uint32_t gain;
        // fGain_lin is a float, so its raw bits are copied out and compared with the word at
        // offset 0. The conversion only reorders bytes, so the bits must match exactly, with no
        // floating-point tolerance involved.
        std::memcpy(&gain, &Link_session().Copies.gTWII_settings.fGain_lin, 4);
        EXPECT_EQ(gain, Be32(hp, 0));
        // and a changed field reaches the handpiece big-endian
        Link_session().Copies.gTWII_settings.dTimeout_power = 0x01020304;
        ASSERT_TRUE(bXfer_settings(S, 1, false));
        EXPECT_EQ(Be32(Peek(15, Link_session().Copies.qdWindows_size[15]), 304), 0x01020304u);
    }
}

// The identification says once who is connected; an edit of the host copy of the
// identity record (the workbench, a restored settings file) does not change the layout
// the transfers convert for, and the next identification follows the handpiece again.
TEST_F(Host_sim, TransfersFollowTheIdentifiedReleaseNotTheEditedHostCopy)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // The identity comes from the identification done in Connect.
    EXPECT_EQ(Link_identity(S).iDevice, LINK_TWII_USB);
    EXPECT_STREQ(Link_identity(S).snVersion, "TW0A.00.26.00");
    EXPECT_STREQ(Link_identity(S).snSerial_number, "H77");
    // Only the host copy is edited, to an older release and a different serial.
    vSn_set(Link_session().Copies.gCOMM_version.snVersion, "TW0A.00.22.00");
    vSn_set(Link_session().Copies.gCOMM_version.snSerial_number, "OTHER");
    // The upload still converts with the release-26 layout. The same offsets 272 and 308 as in the
    // previous test must hold.
    ASSERT_TRUE(bXfer_settings(S, 2, false));
    std::vector<std::uint8_t> hp = Peek(15, Link_session().Copies.qdWindows_size[15]);
    EXPECT_EQ(Link_session().Copies.gTWII_settings.dSamples, Be32(hp, 272));
    EXPECT_EQ(Link_session().Copies.gTWII_settings.dBattery_ADC_full, Be32(hp, 308));
    Link_session().Copies.gTWII_settings.dTimeout_power = 0x01020304;
    ASSERT_TRUE(bXfer_settings(S, 1, false));
    EXPECT_EQ(Be32(Peek(15, Link_session().Copies.qdWindows_size[15]), 304), 0x01020304u);
    // The identity is not changed by the edit.
    EXPECT_STREQ(Link_identity(S).snVersion, "TW0A.00.26.00");

    // A new connection identifies again, and both the identity and Main_comm take the new release.
    Connect(SIM_KIND_POCKET, "TW0A.00.24.00");
    EXPECT_STREQ(Link_identity(S).snVersion, "TW0A.00.24.00");
    EXPECT_STREQ(Link_session().Main_comm.szVersion, "TW0A.00.24.00");
}

// A download starts from the bytes last read from the identified handpiece: bytes the
// PC layout does not hold go back as the handpiece had them, even after the host copy
// of the identity record was given another serial number and release.
TEST_F(Host_sim, DownloadKeepsTheIdentifiedHandpiecesBytesAfterTheHostCopyIsEdited)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // Address of the setup record in the handpiece memory, looked up from the structure table.
    const std::uint32_t dSetup = dCatalogue_slot(Link_session().Copies.gCOMM_structure_table, SLOT_SETUP_ROM);
    const std::uint8_t qbyOwn[3] = {0x77, 0x66, 0x55}; // bytes no field of the PC layout holds
    // The three bytes are written into the handpiece before the upload, so the upload reads them
    // as the handpiece's own.
    ASSERT_TRUE(bSim_poke(pDev_sim_device(), dSetup + 729, qbyOwn));
    ASSERT_TRUE(bXfer_setup_twii(S, 2));
    vSn_set(Link_session().Copies.gCOMM_version.snSerial_number, "OTHER");
    vSn_set(Link_session().Copies.gCOMM_version.snVersion, "TW0A.00.24.00");
    // Flipping the lowest bit gives the download a real change to carry next to the untouched
    // bytes.
    Link_session().Copies.gTWII_setup.qdFilter_center[0] ^= 1;
    ASSERT_TRUE(bXfer_setup_twii(S, 1));
    std::vector<std::uint8_t> hp = Peek(SLOT_SETUP_ROM, Link_session().Copies.qdWindows_size[SLOT_SETUP_ROM]);
    EXPECT_EQ(hp[729], 0x77);
    EXPECT_EQ(hp[730], 0x66);
    EXPECT_EQ(hp[731], 0x55);
    // This relies on the field sitting at the same offset in the handpiece record as in the PC
    // struct TWII_setup.
    EXPECT_EQ(Be32(hp, offsetof(TWII_setup, qdFilter_center)), Link_session().Copies.gTWII_setup.qdFilter_center[0]);
}

// A settings download changes only the handpiece's working copy. The copy it keeps, qbySettings,
// changes on a store or on a download made with the committed flag.
TEST_F(Host_sim, StoreMakesTheHandpieceKeepItsSettings)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    ASSERT_TRUE(bXfer_settings(S, 2, false));
    Link_session().Copies.gTWII_settings.dTimeout_standby = 4321;
    ASSERT_TRUE(bXfer_settings(S, 1, false));
    // The test expects the word at offset 300 of the kept settings to carry dTimeout_standby.
    EXPECT_NE(Be32(Sim_state_of(pDev_sim_device()).qbySettings, 300), 4321u); // not yet kept
    ASSERT_TRUE(bHost_store(S));
    EXPECT_EQ(Be32(Sim_state_of(pDev_sim_device()).qbySettings, 300), 4321u);
    // a committed download stores as well
    Link_session().Copies.gTWII_settings.dTimeout_standby = 1234;
    // The third argument true marks the download as committed. The value differs from 4321, so the
    // check below cannot pass on the earlier store.
    ASSERT_TRUE(bXfer_settings(S, 1, true));
    EXPECT_EQ(Be32(Sim_state_of(pDev_sim_device()).qbySettings, 300), 1234u);
}

TEST_F(Host_sim, ExtendedCommandReportsTheDeviceType)
{
    LINK_session &S = Link_session();
    // Each kind is paired with the value the handpiece is expected to report in word 3 of the
    // reply.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{SIM_KIND_POCKET, 2324}, {SIM_KIND_SUMMIT, 2319}};
    for (const auto &[kind, type] : cases) {
        Connect(kind, kind == SIM_KIND_POCKET ? "TW0A.00.26.00" : "TW0A.00.23.00");
        // Words 0 and 1 are set here, and every other word is zero apart from word 14.
        std::uint32_t block[16] = {0x80000000u, 21};
        block[14] = 500;
        // The request log is cleared so that Blocks_written sees only this command's block.
        vDev_record_clear();
        ASSERT_TRUE(bHost_command(S, block));
        // bHost_command writes the handpiece's reply back into block.
        EXPECT_EQ(block[3], type);
        std::vector<std::vector<std::uint32_t>> sent = Blocks_written();
        // One command must cost exactly one block write, with words 0 and 1 arriving as given.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][0], 0x80000000u);
        EXPECT_EQ(sent[0][1], 21u);
    }
}

TEST_F(Host_sim, MeasurementResultsAreFetchedAndAcknowledged)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // The results are cleared, so any non-zero byte afterwards proves that the poll fetched them.
    std::memset(&Link_session().Xfer.gTWII_results, 0, sizeof Link_session().Xfer.gTWII_results);
    ASSERT_TRUE(bHost_measure(S));
    // The test clock moves on before the poll.
    dNow += 1000;
    vDev_record_clear();
    // The poll asks for events 0x8 and 0x4. Bit 0x8 must come back set.
    std::uint32_t events = iHost_poll(S, 0x8 | 0x4);
    EXPECT_EQ(events & 0x8, 0x8u);
    EXPECT_NE(Bytes_of(Link_session().Xfer.gTWII_results),
              std::vector<std::uint8_t>(sizeof Link_session().Xfer.gTWII_results, 0));
    // The acknowledgement as the handpiece received it: its own block with the
    // new-results bits cleared.
    std::vector<std::vector<std::uint32_t>> sent = Blocks_written();
    ASSERT_EQ(sent.size(), 1u);
    // Word 15 of the acknowledgement has bits 0x6 cleared.
    EXPECT_EQ(sent[0][15] & 0x6, 0u);
    EXPECT_EQ(sent[0][8], 20u); // the finished state it reported
}

TEST_F(Host_sim, StoreSequenceAsTheHandpieceReceivesIt)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    vDev_record_clear();
    ASSERT_TRUE(bHost_store(S));
    std::vector<std::vector<std::uint32_t>> sent = Blocks_written();
    // A store writes exactly four command blocks. The two arrays give words 0 and 1 of each block
    // in order, so any change to the store's steps must update both.
    ASSERT_EQ(sent.size(), 4u);
    const std::uint32_t controls[] = {0x2, 0x2, 0x200, 0x2}, states[] = {5, 5, 0, 53};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i][0], controls[i]) << i;
        EXPECT_EQ(sent[i][1], states[i]) << i;
    }
}

TEST_F(Host_sim, OlderCommandBlockLayouts)
{
    LINK_session &S = Link_session();
    // Release 22 keeps a 76-byte block: commands still reach it and come back.
    Connect(SIM_KIND_POCKET, "TW0A.00.22.00");
    // The command-block window of release 22 is 76 bytes, not the 64 written by later releases.
    EXPECT_EQ(Link_session().Copies.qdWindows_size[7], 76u);
    ASSERT_TRUE(bHost_set_lamp(S, 0x300000));
    // The lamp word is read back into the host's copy of the handpiece words.
    EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_ILLUM], 0x300000u);
}

TEST_F(Host_sim, LampBitsReadBack)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    ASSERT_TRUE(bHost_set_lamp(S, 0x300000));
    EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_ILLUM], 0x300000u);
}

TEST_F(Host_sim, SlaveModeAndDisplayText)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // The arguments 5, 20 and 33 are passed through as given. The check covers only the text the
    // display shows.
    ASSERT_TRUE(bHost_display_text(S, 5, 20, 33, "Hello", true));
    EXPECT_EQ(szSim_display(pDev_sim_device()), "Hello");
    // Slave mode replaces whatever text was on the display.
    ASSERT_TRUE(bHost_slave_mode(S));
    EXPECT_EQ(szSim_display(pDev_sim_device()), "Slave Mode");
}

TEST_F(Host_sim, EngineMovesTheCommandBlockAndRefusesOtherRecords)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // Receives the engine's status text when a transfer is refused.
    char text[64] = "";
    // Direction 2 on the command block.
    ASSERT_TRUE(bStruct_transfer(S, nullptr, &Link_session().Main_comm, XFER_USB_HOST, 0, 2, text));
    // Direction 1 on the catalogue.
    EXPECT_TRUE(bStruct_transfer(S, nullptr, &Link_session().Main_comm, XFER_CATALOGUE, 0, 1, text));
    // The PS parameter block exists only on the first generation, so a second-generation handpiece
    // refuses it.
    EXPECT_FALSE(bStruct_transfer(S, nullptr, &Link_session().Main_comm, XFER_PS_PARM, 0, 2, text));
    EXPECT_STREQ(text, "Not available");
    // Without a comm channel, the engine refuses before any transfer and says so in text.
    EXPECT_FALSE(bStruct_transfer(S, nullptr, nullptr, XFER_SETTINGS, 0, 2, text));
    EXPECT_STREQ(text, "lpComm not defined");
}

TEST_F(Host_sim, TransferOfTheShadeTablesOfEveryTWIIRelease)
{
    LINK_session &S = Link_session();
    for (const Release &r : qTWII) {
        SCOPED_TRACE(r.szVersion);
        Connect(r.iKind, r.szVersion);
        // Slot 2 holds four tables back to back, so four windows must fit in the transfer buffer.
        std::uint32_t ws = Link_session().Copies.qdWindows_size[2];
        ASSERT_LE(4 * ws, XFER_BUFFER_SIZE);
        // Upload, snapshot, download, upload again. The second upload must give the same bytes.
        ASSERT_TRUE(bXfer_shade_tables(S, 2, true));
        std::vector<std::uint8_t> tables(reinterpret_cast<const std::uint8_t *>(Link_session().Xfer.gTUVO_shade),
                                         reinterpret_cast<const std::uint8_t *>(Link_session().Xfer.gTUVO_shade) +
                                             sizeof Link_session().Xfer.gTUVO_shade);
        ASSERT_TRUE(bXfer_shade_tables(S, 1, true));
        ASSERT_TRUE(bXfer_shade_tables(S, 2, true));
        EXPECT_EQ(std::memcmp(tables.data(), Link_session().Xfer.gTUVO_shade, tables.size()), 0);
    }
}

TEST_F(Host_sim, VerifyShadeReachesTheHandpiece)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // Entry 3 of the Heritage list.
    ASSERT_TRUE(bHost_verify_shade(S, qsnHeritage[3]));
    // The record the handpiece holds: word 0 is the shade system, and the shade name starts at
    // byte 4.
    std::vector<std::uint8_t> record = Peek(8, Link_session().Copies.qdWindows_size[8]);
    EXPECT_EQ(Be32(record, 0), 0u); // Heritage
    EXPECT_STREQ(reinterpret_cast<const char *>(record.data() + 4), qsnHeritage[3]);
    // The handpiece's results record reports 3 at offset 520, the same index as the shade that was
    // sent.
    EXPECT_EQ(Be32(Peek(5, Link_session().Copies.qdWindows_size[5]), 520), 3u); // the handpiece found the shade
    // A Triad shade switches word 0 to 1.
    ASSERT_TRUE(bHost_verify_shade(S, qsnTriad[2]));
    EXPECT_EQ(Be32(Peek(8, Link_session().Copies.qdWindows_size[8]), 0), 1u);
    // A name that is in neither list is refused.
    EXPECT_FALSE(bHost_verify_shade(S, "no such shade"));
}

// A Pocket gone from the cable while polled: the polls report quietly and the guard
// asks its one question; Yes closes the link and polling stops, No keeps it and stops
// the error messages.
TEST_F(Host_sim, PocketGoneWhilePolledAsksOnceThenAsAnswered)
{
    LINK_session &S = Link_session();
    // The same loss is played once for each answer.
    for (int iAnswer : {IDYES, IDNO}) {
        SCOPED_TRACE(iAnswer);
        Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
        // Error reporting is switched on, so the guard's question can appear.
        Link_session().bReport_errors = 1;
        // The recorded boxes are cleared, and iBox_answer sets the reply that the message box
        // returns.
        qsBoxes.clear();
        iBox_answer = iAnswer;
        // The simulator is pointed at a file that does not exist, so the handpiece vanishes while
        // the link is still open.
        _putenv_s("TINTWAND_SIM", (sPath + ".absent").c_str());
        vDev_sim_reload();
        // Forty polls 100 ms apart on the test clock. Every one of them returns no events, and all
        // of them together must raise only one box.
        for (int i = 0; i < 40; ++i) {
            dNow += 100;
            EXPECT_EQ(iHost_poll(S, 0x2 | 0x10), 0u);
        }
        ASSERT_EQ(qsBoxes.size(), 1u) << qsBoxes.back();
        EXPECT_EQ(qsBoxes[0], "USB Error|USB is not operational.\r\n\r\nYES to Close USB communications. "
                              "(Recommended)\r\nNO  to ignore (continue) and stop reporting errors.");
        if (iAnswer == IDYES) {
            EXPECT_FALSE(Link_session().Main_comm.tLink & LINK_UP);
            EXPECT_EQ(Link_session().Main_comm.hUSB, INVALID_HANDLE_VALUE);
            vDev_record_clear();
            dNow += 100;
            EXPECT_EQ(iHost_poll(S, 0x2 | 0x10), 0u);
            // Once the link is closed, polls send no requests at all.
            EXPECT_TRUE(Dev_requests().empty()) << "no polling while the link is closed";
            // Yes leaves error reporting switched on. Only No switches it off.
            EXPECT_EQ(Link_session().bReport_errors, 1u);
        } else {
            EXPECT_TRUE(Link_session().Main_comm.tLink & LINK_UP) << "the link is kept";
            EXPECT_EQ(Link_session().bReport_errors, 0u) << "errors are no longer reported";
        }
        // The real handpiece file is restored, so the next iteration's Connect finds a handpiece.
        _putenv_s("TINTWAND_SIM", sPath.c_str());
        vDev_sim_reload();
    }
}

TEST_F(Host_sim, ResetOfATWIIHandpiece)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // Resetting through an open comm channel succeeds.
    EXPECT_TRUE(bLink_reset(S, nullptr, &Link_session().Main_comm, 0, 0, 0, 0));
    // Resetting without a comm channel fails.
    EXPECT_FALSE(bLink_reset(S, nullptr, nullptr, 0, 0, 0, 0));
}

// The first generation takes every command of the block over its memory protocol, in
// the 44-byte layout of release 20 and the 36-byte one of 14 to 19.
TEST_F(Host_sim, FirstGenerationCommandsThroughTheMemoryProtocol)
{
    LINK_session &S = Link_session();
    for (const char *szVersion : {"TW0A.00.20.00", "TW0A.00.17.00", "TW0A.00.14.00"}) {
        SCOPED_TRACE(szVersion);
        Connect(SIM_KIND_TW_USB, szVersion);
        ASSERT_EQ(Link_session().lpComm->iDevice, LINK_TW_USB);
        // Word HOST_W_CONTROL returning to 0 shows that the handpiece took the command.
        ASSERT_TRUE(bHost_set_state(S, 7));
        EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_STATE], 7u);
        EXPECT_EQ(session.Host.qdHost[HOST_W_CONTROL], 0u) << "the handpiece acknowledged the command";
        ASSERT_TRUE(bHost_set_lamp(S, 0x3));
        EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_ILLUM], 0x3u);
        // Bias and sampling travel in the PS parameter block.
        ASSERT_TRUE(bHost_set_bias(S, 1234));
        std::uint16_t bias = 0;
        ASSERT_TRUE(bHost_get_parms(S, &bias, nullptr, nullptr));
        EXPECT_EQ(bias, 1234u);
        ASSERT_TRUE(bHost_set_sampling(S, 8));
        // The PS block is uploaded again so the host copy shows what the handpiece stored. The
        // test expects 8 to appear as 0x4000.
        ASSERT_TRUE(bXfer_ps_parm(S, 2));
        EXPECT_EQ(Link_session().Copies.gTW_setup.PS.wSample_time, 0x4000u);
        // A sampling value of 13 is refused.
        EXPECT_FALSE(bHost_set_sampling(S, 13));
        ASSERT_TRUE(bHost_slave_mode(S));
        EXPECT_EQ(szSim_display(pDev_sim_device()), "Slave Mode");

        // A measurement: finished in state 21 with new results, fetched and acknowledged.
        std::memset(&Link_session().Xfer.gTW_results, 0, sizeof Link_session().Xfer.gTW_results);
        ASSERT_TRUE(bHost_measure(S));
        EXPECT_EQ(iHost_poll(S, 0x8 | 0x4) & 0x8, 0x8u);
        EXPECT_NE(Bytes_of(Link_session().Xfer.gTW_results[0]),
                  std::vector<std::uint8_t>(sizeof Link_session().Xfer.gTW_results[0], 0));
        // The exchange with no data refreshes the host's copy of the handpiece words after the
        // acknowledgement.
        ASSERT_TRUE(bHost_exchange_words(S, nullptr, 0));
        EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_MODE] & 0x6, 0u)
            << "the acknowledgement cleared the new-results bits";
        EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_STATE], 21u);
        // The acknowledgement consumed the results, so a second poll has nothing new.
        EXPECT_EQ(iHost_poll(S, 0x8), 0u) << "nothing new";
        ASSERT_TRUE(bHost_calibrate(S));
        // Calibration is reported through event 0x4, after which the state becomes 28.
        EXPECT_EQ(iHost_poll(S, 0x4) & 0x4, 0x4u);
        ASSERT_TRUE(bHost_exchange_words(S, nullptr, 0));
        EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_STATE], 28u);

        // The live data clock moves on between polls.
        iHost_poll(S, 0x2);
        Sleep(20);
        EXPECT_EQ(iHost_poll(S, 0x2), 0x2u);
    }
}

// A handpiece that does not come back after its reset ends the wait after the reload
// time with one message, instead of trying until the technician halts.
TEST_F(Host_sim, ResetOfAFirstGenerationHandpieceThatStaysAwayEndsTheWait)
{
    LINK_session &S = Link_session();
    // A reset time of 600000 ms keeps the handpiece away for far longer than any of the waits.
    Connect(SIM_KIND_TW_USB, "TW0A.00.20.00", -1, 600000);
    Link_session().bReport_errors = 1;
    // Elapsed time is measured on the test clock, which the waits advance.
    const DWORD dStart = dNow;
    EXPECT_FALSE(bLink_reset(S, nullptr, &Link_session().Main_comm, 0, 0, 0, 20));
    // The wait must take at least 35000 ms of test time and less than 37000 ms.
    EXPECT_GE(dNow - dStart, 5000u + 30000u);
    EXPECT_LT(dNow - dStart, 5000u + 30000u + 2000u) << "bounded by the reload time";
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "Tintwand Error|USB open, failed to load software version.\r\nSoftware not loaded or failed");
    // The message box is shown without turning error reporting off.
    EXPECT_EQ(Link_session().bReport_errors, 1u) << "error reporting is as it was";
}

TEST_F(Host_sim, ResetOfAFirstGenerationHandpieceWaitsUntilItIsBack)
{
    LINK_session &S = Link_session();
    // A reset time of 20 ms lets the handpiece come back within the waits.
    Connect(SIM_KIND_TW_USB, "TW0A.00.20.00", -1, 20);
    // State 7 is set first, so the check for state 20 afterwards proves a real restart.
    ASSERT_TRUE(bHost_set_state(S, 7));
    // The request log is cleared so that only the reset's requests are counted.
    vDev_record_clear();
    // The handpiece's reset time passes on the real clock, the waits on the test clock:
    // each step lets a little real time pass, so that the handpiece is back well within
    // the waits the reset allows.
    fnOn_progress = [] { Sleep(1); };
    EXPECT_TRUE(bLink_reset(S, nullptr, &Link_session().Main_comm, 0, 0, 0, 20));
    EXPECT_EQ(session.Host.qdHost[HOST_W_COMM_STATE], 20u) << "restarted in its first state";
    // The payload of the reset request. Exactly one such bulk write must appear, so the wait does
    // not send the reset again.
    std::vector<std::uint8_t> reset = {0xAA, 0, 0};
    int resets = 0;
    for (const DEV_REQUEST &r : Dev_requests())
        if (r.dCode == dSIM_EZ_BULK_WRITE && r.qbyOut == reset) ++resets;
    EXPECT_EQ(resets, 1);
}

TEST_F(Host_sim, AHandpieceThatWentAwayAsksOnceAfterTwentyRepeats)
{
    LINK_session &S = Link_session();
    Connect(SIM_KIND_POCKET, "TW0A.00.26.00");
    // Clearing the variable and reloading removes the simulated handpiece while the link stays
    // open.
    _putenv_s("TINTWAND_SIM", "");
    vDev_sim_reload(); // the handpiece is gone
    iBox_answer = IDYES;
    // Twenty failed polls raise no question. The twenty-first raises it.
    for (int i = 0; i < 20; ++i) {
        dNow += 100;
        EXPECT_EQ(iHost_poll(S, 0x10), 0u);
    }
    EXPECT_TRUE(qsBoxes.empty());
    dNow += 100;
    iHost_poll(S, 0x10);
    ASSERT_EQ(qsBoxes.size(), 1u);
    // rfind at position 0 checks that the message starts with this text.
    EXPECT_EQ(qsBoxes[0].rfind("USB Error|USB is not operational.", 0), 0u) << qsBoxes[0];
    // Yes closed the link: no more polls reach the handpiece, no more questions.
    EXPECT_FALSE(bLink_handle_open(Link_session().Main_comm.hUSB));
    EXPECT_EQ(Link_session().Main_comm.tLink & LINK_UP, 0u);
    // A closed link makes further polls ask nothing.
    dNow += 100;
    EXPECT_EQ(iHost_poll(S, 0x10), 0u);
    EXPECT_EQ(qsBoxes.size(), 1u);
}

// An upload followed by a download gives the handpiece back exactly the bytes it
// had, for every record of every release: no conversion changes what it does not
// understand (a results record of release 22 once had its shade-system word turned
// from 0 into 1).
TEST_F(Host_sim, UploadThenDownloadLeavesTheHandpieceBytesUnchanged)
{
    struct Rec {
        const char *name;
        std::uint32_t slot;
        std::uint32_t count; // records back to back
        bool (*up)();
        bool (*down)();
        bool twii;
    };
    // Shade tables span four windows and first-generation results twelve, so the handpiece bytes
    // compared cover the window size times count.
    const Rec qRecords[] = {
        {"version", 0, 1, [] { return bXfer_version(Link_session(), 2, Link_session().lpComm->iDevice); },
         [] { return bXfer_version(Link_session(), 1, Link_session().lpComm->iDevice); }, true},
        {"settings", 15, 1, [] { return bXfer_settings(Link_session(), 2, false); },
         [] { return bXfer_settings(Link_session(), 1, false); }, true},
        {"TWII norm", 3, 1, [] { return bXfer_norm_twii(Link_session(), 2); },
         [] { return bXfer_norm_twii(Link_session(), 1); }, true},
        {"details", 4, 1, [] { return bXfer_details(Link_session(), 2); },
         [] { return bXfer_details(Link_session(), 1); }, true},
        {"TWII results", 5, 1, [] { return bXfer_results_twii(Link_session(), 2); },
         [] { return bXfer_results_twii(Link_session(), 1); }, true},
        {"display text", 12, 1, [] { return bXfer_display_text(Link_session(), 2); },
         [] { return bXfer_display_text(Link_session(), 1); }, true},
        {"meas", 14, 1, [] { return bXfer_meas(Link_session(), 2); }, [] { return bXfer_meas(Link_session(), 1); },
         true},
        {"TWII mode", 9, 1, [] { return bXfer_mode(Link_session(), 2, false); },
         [] { return bXfer_mode(Link_session(), 1, false); }, true},
        {"shade tables", 2, 4, [] { return bXfer_shade_tables(Link_session(), 2, false); },
         [] { return bXfer_shade_tables(Link_session(), 1, false); }, true},
        {"touch-screen", 11, 1, [] { return bXfer_touchscreen(Link_session(), 2); },
         [] { return bXfer_touchscreen(Link_session(), 1); }, false},
        {"TW setup", 1, 1, [] { return bXfer_setup(Link_session(), 2, true); },
         [] { return bXfer_setup(Link_session(), 1, false); }, false},
        {"TW norm", 3, 1, [] { return bXfer_norm(Link_session(), 2); }, [] { return bXfer_norm(Link_session(), 1); },
         false},
        {"TW results", 5, 12, [] { return bXfer_results(Link_session(), 2); },
         [] { return bXfer_results(Link_session(), 1); }, false},
        {"TW shade tables", 2, 4, [] { return bXfer_shade_tables(Link_session(), 2, false); },
         [] { return bXfer_shade_tables(Link_session(), 1, false); }, false},
    };
    std::vector<Release> releases(std::begin(qTWII), std::end(qTWII));
    releases.insert(releases.end(), std::begin(qTW), std::end(qTW));
    for (const Release &r : releases) {
        Connect(r.iKind, r.szVersion);
        const bool twii = Link_session().lpComm->iDevice == LINK_TWII_USB;
        for (const Rec &rec : qRecords) {
            // Slot 0 runs on both generations, as in the first table.
            if (rec.twii != twii && rec.slot != 0) continue;
            // For example, first-generation results with a window of w bytes compare 12 × w bytes.
            // A window of zero means the release has no such record.
            const std::uint32_t n = Link_session().Copies.qdWindows_size[rec.slot] * rec.count;
            if (n == 0) continue; // the release has no such record
            SCOPED_TRACE(std::string(r.szVersion) + " " + rec.name);
            // The bytes are taken straight from handpiece memory before the upload, not from any
            // host copy.
            const std::vector<std::uint8_t> before = Peek(rec.slot, n);
            ASSERT_TRUE(rec.up());
            ASSERT_TRUE(rec.down());
            const std::vector<std::uint8_t> after = Peek(rec.slot, n);
            // The first differing byte is located so that a failure names its offset instead of
            // printing both vectors.
            std::size_t first = 0;
            while (first < n && before[first] == after[first]) ++first;
            EXPECT_EQ(first, n) << "first changed byte " << first << " of " << n;
        }
    }
}
