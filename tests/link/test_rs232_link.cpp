// The serial link end to end, through Wine's serial ports: a first-generation
// handpiece served by `handsim serve` on COM9 or COM10 is reached on COM2 or COM3
// (pseudo-terminal pairs made by serial_ports.sh); COM4 is an empty port.
// Identification, the port settings, uploads equal to the USB path's, the PS block
// from the PC, echo streams through the status poll, slave mode, and every serial
// fault rule with its error text and its untouched host copy.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/device.h"
#include "link/host.h"
#include "link/link.h"
#include "app/seat_app.h"
#include "link/seat.h"
#include "link/rs232.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "model/version_table.h"
#include "app/main.h"
#include "base/progress_state.h"
#include "sim/sim.h"
#include "support/win_process.h"
#include "rs232_peer.h"

namespace {

using namespace wt_test_support;

KRV_COMM gComm;

void Fresh_link(std::uint32_t port_index)
{
    vApp_fill_seats();
    // WT_RS232_TRACE=1 shows the link's debugger lines.
    if (std::getenv("WT_RS232_TRACE")) Link_session().Seat.vDebug = [](const char *line) { std::fputs(line, stderr); };
    std::memset(&gComm, 0, sizeof gComm);
    gComm.dSize = sizeof gComm;
    gComm.hUSB = INVALID_HANDLE_VALUE;
    gComm.hRS232 = INVALID_HANDLE_VALUE;
    gComm.iPort = port_index;
    std::snprintf(gComm.szPort, sizeof gComm.szPort, "COM%u", static_cast<unsigned>(port_index - 1));
    Link_session().lpComm = &gComm;
    Link_session().dAbort_state = ABORT_RUNNING;
}

class Rs232 : public ::testing::Test {
protected:
    void SetUp() override
    {
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        Fresh_link(3);
    }
    void TearDown() override
    {
        vLink_close(Link_session());
        Link_session().lpComm = nullptr;
    }
};

std::vector<std::uint8_t> Bytes_of(const void *p, std::size_t n)
{
    auto *b = static_cast<const std::uint8_t *>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

TEST(Rs232_env, RunsWithPortsOfItsOwn)
{
    ASSERT_NE(std::getenv("WT_SERIAL_RUN"), nullptr) << "run through tests/link/serial_ports.sh";
}

TEST_F(Rs232, IdentifiesTheServedHandpieceWithThePortSettings)
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("ident", {}), "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    ASSERT_EQ(bLink_RS232_identify(S, &gComm), 1u) << gComm.szStatus;
    EXPECT_EQ(gComm.iDevice, LINK_TW_RS232);
    EXPECT_EQ(gComm.tLink, 0x200u | LINK_UP);
    EXPECT_STREQ(gComm.szSerial, "S4711");
    EXPECT_STRNE(gComm.szVersion, "");
    EXPECT_EQ(iVersion_row(gComm.szVersion), iVersion_row(Link_session().Copies.gCOMM_version.snVersion));
    EXPECT_EQ(Link_session().bSetup_loaded, 1u);

    // 56000 8N1 as set, and the flags and time-outs as the opened handle has them.
    EXPECT_EQ(Link_session().RS232.Dcb.BaudRate, 56000u);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(gComm.hRS232, &dcb));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    // DTR and RTS as set (a pseudo-terminal has no modem lines to read them back from).
    EXPECT_EQ(Link_session().RS232.Dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(Link_session().RS232.Dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_TRUE(Link_session().RS232.Dcb.fTXContinueOnXoff);
    EXPECT_FALSE(Link_session().RS232.Dcb.fAbortOnError);
    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(gComm.hRS232, &t));
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
}

TEST_F(Rs232, SearchOfTheExplicitPortFindsItAndNamesIt)
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("search", {}), "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    std::uint32_t result = 2;
    const DWORD start = GetTickCount();
    while (result == 2 && GetTickCount() - start < 8000) result = iLink_search(S, &gComm);
    EXPECT_EQ(result, 1u) << gComm.szStatus;
    EXPECT_STREQ(gComm.szPort, "COM2");
    EXPECT_EQ(gComm.tLink & 0x0F00, 0x200u);
}

// Ports where no handpiece answers: each gives up in the time the search allows it
// and says why.
TEST_F(Rs232, EmptySilentAndGarbagePortsFailInTimeWithAReason)
{
    LINK_session &S = Link_session();
    {
        Fresh_link(5); // COM4: nothing behind it
        const DWORD start = GetTickCount();
        EXPECT_EQ(bLink_RS232_identify(S, &gComm), 0u);
        EXPECT_LT(GetTickCount() - start, 1500u);
        EXPECT_FALSE(bLink_handle_open(gComm.hRS232));
        std::uint32_t result = 2;
        while (result == 2 && GetTickCount() - start < 9000) result = iLink_search(S, &gComm);
        EXPECT_EQ(result, 3u);
        EXPECT_LT(GetTickCount() - start, 7000u);
        EXPECT_TRUE(gComm.tLink & LINK_ERR_TIMEOUT);
        // The port's own reason goes with it, naming the port.
        const std::string sStatus = gComm.szStatus;
        EXPECT_EQ(sStatus.rfind("RS232 port not available\r\nCOM4 ", 0), 0u) << sStatus;
    }
    {
        // COM2 with a cable, held by another program: busy, said so, nothing open.
        _putenv_s("TINTWAND_HELD", "COM2");
        Fresh_link(3);
        const DWORD start = GetTickCount();
        std::uint32_t result = 2;
        while (result == 2 && GetTickCount() - start < 9000) result = iLink_search(S, &gComm);
        _putenv_s("TINTWAND_HELD", "");
        EXPECT_EQ(result, 3u);
        EXPECT_FALSE(bLink_handle_open(gComm.hRS232));
        EXPECT_STREQ(gComm.szStatus, "RS232 port not available\r\nCOM2 is busy: another program or window holds it. "
                                     "Close the port there first.");
    }
    {
        Fresh_link(4); // COM3: a cable, nothing answering
        const DWORD start = GetTickCount();
        EXPECT_EQ(bLink_RS232_identify(S, &gComm), 0u);
        EXPECT_LT(GetTickCount() - start, 3500u);
        EXPECT_TRUE(gComm.tLink & LINK_ERR_TIMEOUT);
        EXPECT_FALSE(bLink_handle_open(gComm.hRS232));
        EXPECT_STREQ(gComm.szStatus, "Tintwand did not acknowledge");
    }
    {
        Served served(Make_handpiece("garbage", {"sgarbage:every=20"}), "COM10");
        ASSERT_TRUE(served.ready()) << served.output();
        Fresh_link(4);
        const DWORD start = GetTickCount();
        EXPECT_EQ(bLink_RS232_identify(S, &gComm), 0u);
        EXPECT_LT(GetTickCount() - start, 3500u);
        EXPECT_TRUE(gComm.tLink & LINK_ERR_TIMEOUT);
        EXPECT_EQ(gComm.iDevice, 0u);
        EXPECT_FALSE(bLink_handle_open(gComm.hRS232));
        EXPECT_STRNE(gComm.szStatus, "");
    }
}

// The program's seat keeps the link session the program created: the command set's
// memory and the transfer buffer are not swapped for the link's own behind its back.
TEST(App_seat, FillingTheSeatsKeepsTheLinkSession)
{
    LINK_session session;
    pLink_session_use(&session);
    vApp_fill_seats();
    EXPECT_EQ(&Link_session(), &session);
    EXPECT_NE(session.Seat.iAsk, Link_seat_defaults().iAsk) << "the program's seat is the session's";
    vLink_seat_default();
    EXPECT_EQ(pLink_session_use(nullptr), nullptr);
    EXPECT_NE(&Link_session(), &session) << "the defaults go back to the link's own session";
}

// The main window's own link record, identified over the cable: its face names the
// port and the link indicator the serial handpiece.
TEST_F(Rs232, MainWindowFaceNamesTheComPort)
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("face", {}), "COM10");
    ASSERT_TRUE(served.ready()) << served.output();
    vApp_fill_seats();
    std::memset(&Link_session().Main_comm, 0, sizeof Link_session().Main_comm);
    Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
    Link_session().Main_comm.hUSB = INVALID_HANDLE_VALUE;
    Link_session().Main_comm.hRS232 = INVALID_HANDLE_VALUE;
    Link_session().Main_comm.iPort = 4; // COM3
    std::uint32_t result = 2;
    const DWORD start = GetTickCount();
    while (result == 2 && GetTickCount() - start < 8000) result = iLink_search(S, &Link_session().Main_comm);
    ASSERT_EQ(result, 1u) << Link_session().Main_comm.szStatus;
    char face[800];
    Main_status_text(face, sizeof face);
    EXPECT_NE(std::string(face).find("RS232 Comm 3 open"), std::string::npos) << face;
    EXPECT_EQ(iLink_state_text(S, nullptr), 13u);
    vLink_close(S);
    EXPECT_FALSE(bLink_handle_open(Link_session().Main_comm.hRS232));
    EXPECT_EQ(Link_session().Main_comm.tLink, 0u);
    Link_session().lpComm = &gComm;
}

struct Record {
    const char *name;
    XFER_record record;
    std::uint32_t table;
    void *host;
    std::size_t size;
};

std::vector<Record> Records()
{
    std::vector<Record> q = {
        {"catalogue", XFER_CATALOGUE, 0, &Link_session().Copies.gCOMM_structure_table,
         sizeof Link_session().Copies.gCOMM_structure_table},
        {"version", XFER_VERSION, 0, &Link_session().Copies.gCOMM_version, sizeof Link_session().Copies.gCOMM_version},
        {"setup", XFER_TW_SETUP, 0, &Link_session().Copies.gTW_setup, sizeof Link_session().Copies.gTW_setup},
        {"norm", XFER_TW_NORM, 0, &Link_session().Xfer.gTW_norm, sizeof Link_session().Xfer.gTW_norm},
        {"details", XFER_DETAILS, 0, &Link_session().Xfer.gTUVO_shade_details,
         sizeof Link_session().Xfer.gTUVO_shade_details},
        {"results", XFER_TW_RESULTS, 0, &Link_session().Xfer.gTW_results[0],
         3 * sizeof Link_session().Xfer.gTW_results[0]},
    };
    for (std::uint32_t i = 0; i < SHADE_TABLES; ++i)
        q.push_back({"shade table", XFER_SHADES, i, &Link_session().Xfer.gTUVO_shade[i],
                     sizeof Link_session().Xfer.gTUVO_shade[i]});
    return q;
}

// Every first-generation record the cable moves equals what the USB path gives for
// the same handpiece file.
TEST_F(Rs232, UploadsEqualTheUsbPath)
{
    LINK_session &S = Link_session();
    const std::string file = Make_handpiece("same", {});
    std::vector<std::vector<std::uint8_t>> usb;
    {
        _putenv_s("TINTWAND_SIM", file.c_str());
        vDev_sim_reload();
        Fresh_link(2);
        ASSERT_TRUE(bLink_USB_identify(S, &gComm)) << gComm.szStatus;
        ASSERT_EQ(gComm.iDevice, LINK_TW_USB);
        for (const Record &r : Records()) {
            std::memset(r.host, 0x5A, r.size);
            char text[64] = "";
            ASSERT_TRUE(bStruct_transfer(S, nullptr, &gComm, r.record, r.table, XFER_UPLOAD, text))
                << r.name << ": " << text;
            usb.push_back(Bytes_of(r.host, r.size));
        }
        vLink_close(S);
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
    }
    Served served(file, "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    Fresh_link(3);
    ASSERT_EQ(bLink_RS232_identify(S, &gComm), 1u) << gComm.szStatus;
    std::size_t i = 0;
    for (const Record &r : Records()) {
        std::memset(r.host, 0x5A, r.size);
        char text[64] = "";
        EXPECT_TRUE(bStruct_transfer(S, nullptr, &gComm, r.record, r.table, XFER_UPLOAD, text))
            << r.name << ": " << text << " / " << gComm.szStatus;
        EXPECT_EQ(Bytes_of(r.host, r.size), usb[i]) << r.name << " " << i;
        ++i;
    }
    // Downloads of whole records are not the cable's.
    char text[64] = "";
    EXPECT_FALSE(bStruct_transfer(S, nullptr, &gComm, XFER_TW_SETUP, 0, XFER_DOWNLOAD, text));
    EXPECT_STREQ(text, "Download Not Available");
    EXPECT_FALSE(bStruct_transfer(S, nullptr, &gComm, XFER_SETTINGS, 0, XFER_UPLOAD, text));
    EXPECT_STREQ(text, "Not supported by Tintwand RS232");
}

// The PS parameter block goes to the handpiece (command 142) and comes back changed
// (command 32); slave mode and the display text go through with their acknowledgements.
TEST_F(Rs232, PsBlockFromThePcChangesTheHandpieceAndSlaveModeRuns)
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("ps", {}), "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    ASSERT_EQ(bLink_RS232_identify(S, &gComm), 1u) << gComm.szStatus;
    ASSERT_TRUE(bRS232_command(S, RS232_SEND_PS)) << gComm.szStatus;
    const TW_PS before = Link_session().Copies.gTW_setup.PS;
    ASSERT_TRUE(bHost_set_bias(S, static_cast<std::uint16_t>(before.wBlack_level + 321))) << gComm.szStatus;
    ASSERT_TRUE(bHost_set_sampling(S, 9)) << gComm.szStatus;
    std::memset(&Link_session().Copies.gTW_setup.PS, 0, sizeof Link_session().Copies.gTW_setup.PS);
    ASSERT_TRUE(bRS232_command(S, RS232_SEND_PS)) << gComm.szStatus;
    EXPECT_EQ(Link_session().Copies.gTW_setup.PS.wBlack_level, static_cast<std::uint16_t>(before.wBlack_level + 321));
    EXPECT_EQ(Link_session().Copies.gTW_setup.PS.wPre_count, 0);
    EXPECT_EQ(Link_session().Copies.gTW_setup.PS.wSample_time, 0x2000);
    EXPECT_TRUE(bHost_slave_mode(S)) << gComm.szStatus;
    EXPECT_TRUE(bHost_set_lamp(S, 0x3)) << gComm.szStatus;
    EXPECT_TRUE(bHost_reset(S)) << gComm.szStatus;
}

// The status poll switches the echo streams on and picks up live data, switches and
// measurements as the handpiece sends them.
TEST_F(Rs232, StatusPollPicksUpEchoStreams)
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("echo", {}), "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    ASSERT_EQ(bLink_RS232_identify(S, &gComm), 1u) << gComm.szStatus;
    const std::uint32_t want = tPOLL_LIVE_DATA | tPOLL_CHANGES | tPOLL_MEASUREMENT;
    EXPECT_EQ(iHost_poll(S, want), 0u); // the streams are switched on
    std::uint32_t seen = 0;
    std::uint32_t first_time = 0, last_time = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 7000 && seen != want) {
        const std::uint32_t events = iHost_poll(S, want);
        if (events & tPOLL_LIVE_DATA) {
            if (!first_time) first_time = Link_session().Xfer.gTW_data.dTime;
            last_time = Link_session().Xfer.gTW_data.dTime;
        }
        seen |= events;
        Sleep(5);
    }
    EXPECT_EQ(seen, want) << gComm.szStatus;
    EXPECT_NE(first_time, last_time) << "the live data record moves on";
    EXPECT_EQ(iHost_poll(S, 0), 0u); // the streams are switched off again
    EXPECT_TRUE(bRS232_command(S, RS232_NOP)) << gComm.szStatus;
}

struct Fault_case {
    const char *rule;
    const char *text;
};

class Rs232_fault : public Rs232, public ::testing::WithParamInterface<Fault_case> {};

// Each serial fault ends the upload of the shade match details (15 packets) with its
// error text, and the host copy stays as it was.
TEST_P(Rs232_fault, EndsInItsErrorAndLosesNothing)
{
    LINK_session &S = Link_session();
    const Fault_case &c = GetParam();
    Served served(Make_handpiece("fault", {c.rule}), "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    ASSERT_EQ(bLink_RS232_identify(S, &gComm), 1u) << c.rule << ": " << gComm.szStatus;
    std::memset(&Link_session().Xfer.gTUVO_shade_details, 0x77, sizeof Link_session().Xfer.gTUVO_shade_details);
    const std::vector<std::uint8_t> before =
        Bytes_of(&Link_session().Xfer.gTUVO_shade_details, sizeof Link_session().Xfer.gTUVO_shade_details);
    char text[64] = "";
    const DWORD start = GetTickCount();
    EXPECT_FALSE(bStruct_transfer(S, nullptr, &gComm, XFER_DETAILS, 0, XFER_UPLOAD, text)) << c.rule;
    EXPECT_LT(GetTickCount() - start, 6000u) << c.rule;
    EXPECT_STREQ(text, "Upload FAILED") << c.rule;
    EXPECT_STREQ(gComm.szStatus, c.text) << c.rule;
    EXPECT_TRUE(gComm.tLink & LINK_ERR_RS232) << c.rule;
    EXPECT_EQ(Bytes_of(&Link_session().Xfer.gTUVO_shade_details, sizeof Link_session().Xfer.gTUVO_shade_details),
              before)
        << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Rules, Rs232_fault,
                         ::testing::Values(Fault_case{"ssum:packet=5", "Tintwand checksum error"},
                                           Fault_case{"sxor:packet=5", "Tintwand parity error"},
                                           Fault_case{"snumber:packet=5", "Tintwand packet order error"},
                                           Fault_case{"sdrop:packet=5", "Tintwand packet length error"},
                                           Fault_case{"snack:code=204,cmd=34", "Tintwand timeout error"},
                                           // Identification sends 2159 bytes; the cable goes mid-packet 2.
                                           Fault_case{"ssilent:after=2767", "Tintwand packet length error"}));

} // namespace
