// The RS232 tester (dialog 20) against a first-generation handpiece served by
// `handsim serve` on COM9, reached on COM2 (serial_ports.sh links them; COM4 leads
// nowhere): the port opened and closed, commands from the list with their replies and
// echoes in the receive queue, the display commands, raw bytes by radix, and an
// empty port refused with its message.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/instrument_test_dlg.h"
#include "app/seat_app.h"
#include "base/message_box.h"
#include "base/progress_state.h"
#include "diag/command_lists.h"
#include "link/device.h"
#include "link/link.h"
#include "link/rs232.h"
#include "link/usb.h"
#include "resources/diag_ids.h"
#include "sim/sim.h"
#include "support/win_process.h"
#include "support/win_shot.h"
#include "../link/rs232_peer.h"

namespace {

using namespace wt_test_support;

std::vector<std::string> qsBoxes;
std::vector<std::string> qsPrompts;
int Fake_box(HWND, const char *szText, const char *szCaption, UINT)
{
    qsBoxes.push_back(std::string(szCaption) + "|" + szText);
    return IDNO;
}
std::uint32_t Fake_text(HWND, const char *sz, char *szText, std::uint32_t)
{
    qsPrompts.emplace_back(sz);
    std::strcpy(szText, "Hello");
    return 1;
}

std::string Text(HWND h, int id)
{
    char sz[8000] = "";
    GetDlgItemTextA(h, id, sz, sizeof sz);
    return sz;
}

void Click(HWND h, int id)
{
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, id)));
}

// Chooses the command of a code in the list.
void Choose(HWND h, std::uint32_t dCode)
{
    const LRESULT n = SendDlgItemMessageA(h, IDC_TWR_COMMANDS, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        if (std::uint32_t(SendDlgItemMessageA(h, IDC_TWR_COMMANDS, LB_GETITEMDATA, WPARAM(i), 0)) == dCode) {
            SendDlgItemMessageA(h, IDC_TWR_COMMANDS, LB_SETCURSEL, WPARAM(i), 0);
            SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_TWR_COMMANDS, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(h, IDC_TWR_COMMANDS)));
            return;
        }
    ADD_FAILURE() << "code " << dCode << " is not listed";
}

class Rs232_tester : public ::testing::Test {
protected:
    KRV_COMM_DLG Dlg{};
    void SetUp() override
    {
        vApp_fill_seats();
        pfnShell_message_box_replace(Fake_box);
        pfnDiag_text_replace(Fake_text);
        qsBoxes.clear();
        qsPrompts.clear();
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        Link_session().lpComm = nullptr;
        std::memset(&Link_session().Main_comm, 0, sizeof Link_session().Main_comm);
        Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
        Link_session().Main_comm.hUSB = INVALID_HANDLE_VALUE;
        Link_session().Main_comm.hRS232 = INVALID_HANDLE_VALUE;
        Link_session().dAbort_state = ABORT_RUNNING;
        Dlg.dSize = sizeof Dlg;
        Dlg.lpComm = &Link_session().Main_comm;
        Dlg_register(DLG_TW_RS232_TEST, 0, 0, 0, "", 0, "KRV_COMM_TW_RS232_TEST_DLG", TW_rs232_test_dlg_proc);
        Dlg_register(DLG_COMMAND_TESTER, 0, 0, 0, "", 0, "KRV_COMM_COMMAND_TESTER_DLG", Command_tester_dlg_proc);
    }
    void TearDown() override
    {
        for (std::uint32_t d : {DLG_TW_RS232_TEST, DLG_COMMAND_TESTER})
            if (Dlg_window(d)) SendMessageA(Dlg_window(d), WM_COMMAND, IDCANCEL, 0);
        vLink_close(Link_session());
        Link_session().lpComm = nullptr;
        pfnDiag_text_replace(nullptr);
    }
};

TEST(Rs232_tester_env, RunsWithPortsOfItsOwn)
{
    ASSERT_NE(std::getenv("WT_SERIAL_RUN"), nullptr) << "run through tests/link/serial_ports.sh";
}

TEST_F(Rs232_tester, SendsCommandsAndShowsRepliesAndEchoes)
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("tester", {}), "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_TW_RS232_TEST, reinterpret_cast<LPARAM>(&Dlg)));
    ASSERT_NE(h, nullptr);
    // The command list holds every named code as "%3.3d   %s".
    std::uint32_t qd[256];
    const std::size_t n = dRS232_list_codes(qd, 256);
    EXPECT_EQ(SendDlgItemMessageA(h, IDC_TWR_COMMANDS, LB_GETCOUNT, 0, 0), LRESULT(n));
    char sz[100] = "";
    SendDlgItemMessageA(h, IDC_TWR_COMMANDS, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(sz));
    EXPECT_STREQ(sz, "001   NOP");
    EXPECT_EQ(Text(h, IDC_TWR_ENABLE), "Open RS232");
    EXPECT_EQ(Text(h, IDC_TWR_DATA_GROUP), "Hex Data");
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_TWR_COM1), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWR_SEND))) << "closed: nothing to send to";

    Click(h, IDC_TWR_COM1 + 1);
    EXPECT_STREQ(Link_session().Main_comm.szPort, "COM2");
    Click(h, IDC_TWR_ENABLE);
    ASSERT_EQ(Text(h, IDC_TWR_ENABLE), "Close (COM2)") << Link_session().Main_comm.szStatus;
    EXPECT_EQ(Link_session().Main_comm.iDevice, LINK_TW_RS232);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_TWR_SEND)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWR_COM1 + 2))) << "the port is fixed while open";

    // A command from the list: its name in the reply line, its echo in the queue.
    SetDlgItemTextA(h, IDC_TWR_QUEUE, "");
    Choose(h, 1);
    EXPECT_EQ(Text(h, IDC_TWR_REPLY), "NOP") << Link_session().Main_comm.szStatus;
    EXPECT_NE(Text(h, IDC_TWR_LOG).find("001   NOP - sent"), std::string::npos) << Text(h, IDC_TWR_LOG);
    EXPECT_NE(Text(h, IDC_TWR_QUEUE).find("01 [01] NOP"), std::string::npos) << Text(h, IDC_TWR_QUEUE);
    // A record request: the reply packets pass through the queue too.
    Choose(h, 30);
    EXPECT_EQ(Text(h, IDC_TWR_REPLY), szRS232_command_name(30)) << Link_session().Main_comm.szStatus;

    // The display commands: the text one asks for its text.
    Choose(h, 129);
    ASSERT_EQ(qsPrompts.size(), 1u);
    EXPECT_EQ(qsPrompts[0], "Enter display message");
    EXPECT_NE(Text(h, IDC_TWR_LOG).find("129   "), std::string::npos);
    Choose(h, 130);
    Choose(h, 131);
    const std::string sLog = Text(h, IDC_TWR_LOG);
    Choose(h, 132); // the bitmap is not sent
    EXPECT_EQ(Text(h, IDC_TWR_LOG), sLog);

    // Raw bytes in decimal: the handpiece echoes the one-byte command.
    SendMessageA(h, WM_COMMAND, IDM_TWR_DEC, 0);
    EXPECT_EQ(Text(h, IDC_TWR_DATA_GROUP), "Decimal Data");
    SetDlgItemTextA(h, IDC_TWR_QUEUE, "");
    SetDlgItemTextA(h, IDC_TWR_DATA, "1");
    Click(h, IDC_TWR_SEND);
    EXPECT_EQ(Text(h, IDC_TWR_DATA), "") << "the data line is cleared";
    EXPECT_NE(Text(h, IDC_TWR_LOG).find("Sent 1 bytes"), std::string::npos);
    iRS232_drain(S, 300);
    EXPECT_NE(Text(h, IDC_TWR_QUEUE).find("1 [01] NOP"), std::string::npos) << Text(h, IDC_TWR_QUEUE);
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME | RDW_ERASE);
    EXPECT_TRUE(win_shot::save_named(h, "diag_rs232_tester"));

    Click(h, IDC_TWR_CLEAR_LOG);
    EXPECT_EQ(Text(h, IDC_TWR_LOG), "");
    Click(h, IDC_TWR_ENABLE);
    EXPECT_EQ(Text(h, IDC_TWR_ENABLE), "Open RS232");
    EXPECT_EQ(Link_session().Main_comm.hRS232, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(qsBoxes.empty());
}

TEST_F(Rs232_tester, AnEmptyPortIsRefusedWithItsName)
{
    HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_TW_RS232_TEST, reinterpret_cast<LPARAM>(&Dlg)));
    ASSERT_NE(h, nullptr);
    Click(h, IDC_TWR_COM4);
    Click(h, IDC_TWR_ENABLE);
    ASSERT_EQ(qsBoxes.size(), 1u);
    // The message says why, naming the port.
    const std::string sHead = "COM4|Failed to open RS232 Port\r\n\r\n";
    EXPECT_EQ(qsBoxes[0].rfind(sHead, 0), 0u) << qsBoxes[0];
    EXPECT_NE(qsBoxes[0].find("COM4", sHead.size()), std::string::npos) << qsBoxes[0];
    EXPECT_EQ(Text(h, IDC_TWR_ENABLE), "Open RS232");
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_TWR_COM4), BST_CHECKED) << "the port chosen stays";
}

// A port another program holds is named as busy, with what to do, and stays closed.
TEST_F(Rs232_tester, APortAnotherProgramHoldsIsNamedAsBusy)
{
    _putenv_s("TINTWAND_HELD", "COM3");
    HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_TW_RS232_TEST, reinterpret_cast<LPARAM>(&Dlg)));
    ASSERT_NE(h, nullptr);
    Click(h, IDC_TWR_COM3);
    Click(h, IDC_TWR_ENABLE);
    _putenv_s("TINTWAND_HELD", "");
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0],
              "COM3|Failed to open RS232 Port\r\n\r\nCOM3 is busy: another program or window holds it. Close the "
              "port there first.");
    EXPECT_FALSE(bLink_handle_open(Link_session().Main_comm.hRS232));
    EXPECT_EQ(Text(h, IDC_TWR_ENABLE), "Open RS232");
}

// The command tester on a COM-port link: the first-generation list, a command and
// the slave mode function (the serial link's own sequence) go through.
TEST_F(Rs232_tester, CommandTesterOnTheSerialLink)
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("cmdtest", {}), "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    std::snprintf(Link_session().Main_comm.szPort, sizeof Link_session().Main_comm.szPort, "COM2");
    ASSERT_EQ(bLink_RS232_identify(S, &Link_session().Main_comm), 1u) << Link_session().Main_comm.szStatus;
    HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_COMMAND_TESTER, reinterpret_cast<LPARAM>(&Dlg)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Dlg.dView, 1u);
    EXPECT_EQ(SendDlgItemMessageA(h, IDC_CMT_COMMANDS, LB_GETCOUNT, 0, 0), LRESULT(N_CMD_TEST_TW));
    for (int i : {4, 0}) { // Slave Mode, then Reset
        SetDlgItemTextA(h, IDC_CMT_REPLY, "");
        SendDlgItemMessageA(h, IDC_CMT_FUNCTIONS, LB_SETCURSEL, WPARAM(i), 0);
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_CMT_FUNCTIONS, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(h, IDC_CMT_FUNCTIONS)));
        EXPECT_EQ(Text(h, IDC_CMT_REPLY), "Sent") << qszCMD_FUNCTIONS[i] << ": " << Link_session().Main_comm.szStatus;
    }
}

} // namespace
