// The port setup and transfer dialogs in the program's own process, against a
// simulated first-generation USB handpiece: "Open Serial Port" opening at once and
// closing itself, its search stopped and failed; the USB port dialog; the parallel
// port placeholder; "First Time Setup" asked for a language; a wrong parameter
// record refused by every dialog; and the transfer dialog moving records up and
// down, halted halfway by Cancel (the host copy stays as it was), refusing an
// unknown record and reporting a failed transfer.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/port_dlg.h"
#include "app/progress.h"
#include "app/seat_app.h"
#include "base/message_box.h"
#include "link/device.h"
#include "link/link.h"
#include "link/port_setup.h"
#include "link/seat.h"
#include "link/usb.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "resources/ports_ids.h"
#include "sim/sim.h"
#include "support/sim_handpiece.h"
#include "support/win_shot.h"

namespace {

// Each message box raised during a test lands here as "caption|text"; SetUp clears it, and tests
// check that it stays empty or holds exactly the expected entry.
std::vector<std::string> qsBoxes;
// Stands in for both the shell message box and the seat's question hook, so no modal window blocks
// the test. It answers IDOK to every box, so any question is taken as confirmed.
int Record_box(HWND, const char *szText, const char *szCaption, UINT)
{
    qsBoxes.push_back(std::string(szCaption ? szCaption : "") + "|" + (szText ? szText : ""));
    return IDOK;
}

// While bFake_ticks is set, the seat's tick source returns dFake_now instead of GetTickCount. The
// test then moves the link's clock in steps of its own choosing, such as 3000 ms per round in the
// French search test.
DWORD dFake_now = 0;
bool bFake_ticks = false;

// The buffer is zeroed, so a control that cannot be read gives an empty string. Text longer than
// 5999 characters is cut off.
std::string Item_text(HWND hDlg, int dId)
{
    char sz[6000] = {};
    GetDlgItemTextA(hDlg, dId, sz, sizeof sz);
    return sz;
}

// Reads a window's title text, up to 199 characters; an unreadable title gives an empty string.
std::string Caption(HWND h)
{
    char sz[200] = {};
    GetWindowTextA(h, sz, sizeof sz);
    return sz;
}

// A screenshot of the dialog as it stands, painted first.
bool Shot(HWND h, const char *szName)
{
    // RDW_UPDATENOW with RDW_ALLCHILDREN makes the dialog and every control repaint before the
    // capture, so the picture matches the state the test has just checked.
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Dlg_wait_ms(150);
    return win_shot::save_named(h, szName);
}

// DLG_UPDATE is the dialog's periodic command; a transfer or search advances only when it is sent.
// A closed dialog is skipped, so tests may call this after a dialog has closed itself.
void Update(std::uint32_t dNumber)
{
    if (Dlg_is_open(dNumber)) SendMessageA(Dlg_window(dNumber), WM_COMMAND, DLG_UPDATE, 0);
}

// Waits at least dFirst_ms, then until the dialog, refreshed, shows what fnShown
// asks for, or 20 s have passed on the wall clock (a loaded machine answers late).
bool bShown_after(std::uint32_t dNumber, DWORD dFirst_ms, const std::function<bool()> &fnShown)
{
    Dlg_wait_ms(dFirst_ms);
    // The deadline uses the real 64-bit tick count, not the seat's tick hook, so faked ticks
    // cannot stretch or cut the 20 s. The dialog is refreshed before each check, and one last
    // check runs after the deadline passes.
    const ULONGLONG dEnd = GetTickCount64() + 20000;
    for (;;) {
        Update(dNumber);
        if (fnShown()) return true;
        if (GetTickCount64() > dEnd) return false;
        Dlg_wait_ms(50);
    }
}

// SendMessage is synchronous, so the button's handler has finished when Click returns. A dialog
// that is already closed is left alone.
void Click(std::uint32_t dNumber, int dId)
{
    if (Dlg_is_open(dNumber)) SendMessageA(Dlg_window(dNumber), WM_COMMAND, MAKEWPARAM(dId, BN_CLICKED), 0);
}

class Port_dialogs : public ::testing::Test {
protected:
    // Path of the simulated handpiece file. It holds the process id, so runs in parallel do not
    // share a file.
    std::string sFile;
    // The parameter record every dialog receives; its address is the dialog's LPARAM. The dialogs
    // write results back into it, such as dLanguage, dRecord_size and tOptions.
    KRV_COMM_DLG dlg{};
    // The shell message box in place before SetUp; TearDown puts it back.
    Message_box_fn pfnOld_box = nullptr;

    void SetUp() override
    {
        // Builds the seat hooks and the dialog table again for each test, so state left by one
        // test does not leak into the next.
        vApp_fill_seats();
        bFake_ticks = false;
        Link_session().Seat.dTicks = [] {
            return bFake_ticks ? std::uint32_t(dFake_now) : std::uint32_t(GetTickCount());
        };
        // Questions from the link code go to the same recorder, so they also show up in qsBoxes.
        Link_session().Seat.iAsk = [](const char *t, const char *c, std::uint32_t u) {
            return Record_box(nullptr, t, c, u);
        };
        pfnOld_box = pfnShell_message_box_replace(Record_box);
        qsBoxes.clear();
        // Modeless here, so that the test drives them message by message.
        const struct {
            std::uint32_t dNumber;
            const char *szTemplate;
            DLGPROC proc;
        } qDialogs[] = {
            {DLG_SETUP_PORTS, "KRV_COMM_SETUP_PORTS_DLG", Setup_ports_dlg_proc},
            {DLG_USB_PLUG_PLAY, "KRV_COMM_USB_PLUG_PLAY_DLG", Usb_plug_play_dlg_proc},
            {DLG_SETUP_RS232, "KRV_COMM_SETUP_RS232_DLG", Setup_rs232_dlg_proc},
            {DLG_SETUP_PARALLEL, "KRV_COMM_SETUP_PARALLEL_DLG", Setup_parallel_dlg_proc},
            {DLG_SETUP_USB, "KRV_COMM_SETUP_USB_DLG", Setup_usb_dlg_proc},
            {DLG_TRANSFER, "KRV_COMM_TRANSFER_DLG", Transfer_dlg_proc},
        };
        // Each dialog is registered with its template and procedure under the number that Open,
        // Click and Update use.
        for (const auto &d : qDialogs) Dlg_register(d.dNumber, 0, 9, 0, "", 0, d.szTemplate, d.proc);
        // Main_comm is cleared to zero. dSize is then set because every dialog checks it (see the
        // wrong-record test), and both handles are set to INVALID_HANDLE_VALUE so neither counts
        // as open.
        std::memset(&Link_session().Main_comm, 0, sizeof Link_session().Main_comm);
        Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
        Link_session().Main_comm.hUSB = INVALID_HANDLE_VALUE;
        Link_session().Main_comm.hRS232 = INVALID_HANDLE_VALUE;
        Link_session().lpComm = nullptr;
        Link_session().dLink_search_index = 0;
        // Each test starts with no abort pending, so a Cancel in an earlier test cannot halt this
        // one.
        Link_session().dAbort_state = ABORT_RUNNING;
        // dLanguage 1 gives the English texts the tests compare against; 3 gives French and 5
        // Italian.
        dlg = KRV_COMM_DLG{};
        dlg.dSize = sizeof dlg;
        dlg.lpComm = &Link_session().Main_comm;
        dlg.dLanguage = 1;

        // Plugs a simulated first-generation USB handpiece with serial P26, which the expected
        // status text repeats. ASSERT_NO_FATAL_FAILURE ends SetUp, and the test, if plugging
        // failed.
        char szTemp[MAX_PATH];
        GetTempPathA(sizeof szTemp, szTemp);
        sFile = std::string(szTemp) + "port_dialogs_" + std::to_string(GetCurrentProcessId()) + ".hp";
        Sim_new_options o;
        o.iKind = SIM_KIND_TW_USB;
        o.szSerial = "P26";
        ASSERT_NO_FATAL_FAILURE(wt_test_support::Plug_sim_handpiece(sFile, o));
    }

    void TearDown() override
    {
        // Every dialog is cancelled. lpComm is pointed at Main_comm only while vLink_close runs,
        // then cleared again; the test at 416 closes the link the same way.
        for (std::uint32_t n :
             {DLG_SETUP_PORTS, DLG_USB_PLUG_PLAY, DLG_SETUP_RS232, DLG_SETUP_PARALLEL, DLG_SETUP_USB, DLG_TRANSFER})
            Dlg_close(n, IDCANCEL);
        Link_session().lpComm = &Link_session().Main_comm;
        vLink_close(Link_session());
        Link_session().lpComm = nullptr;
        vLink_seat_default();
        pfnShell_message_box_replace(pfnOld_box);
        // Clearing the simulator variable and reloading undoes any unplugging a test did, before
        // the file is deleted.
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        DeleteFileA(sFile.c_str());
    }

    HWND Open(std::uint32_t dNumber)
    {
        // Gives the modeless dialog's window, or null when the dialog refused to open, for example
        // on a wrong record size.
        return reinterpret_cast<HWND>(Dlg_open(dNumber, reinterpret_cast<LPARAM>(&dlg)));
    }

    // The simulated handpiece on the USB link, as "Open USB" leaves it.
    void Link_up()
    {
        // Search steps repeat while iLink_search returns 2, up to 200 rounds with 20 ms between
        // them. A failing ASSERT here returns only from Link_up, so callers go on with the link
        // down.
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        for (int i = 0; i < 200 && iLink_search(Link_session(), &Link_session().Main_comm) == 2; ++i) Dlg_wait_ms(20);
        ASSERT_TRUE(Link_session().Main_comm.tLink & LINK_UP) << Link_session().Main_comm.szStatus;
        ASSERT_EQ(Link_session().Main_comm.iDevice, LINK_TW_USB);
    }

    // Runs one transfer through the dialog: opened, its periodic command sent.
    HWND Transfer(void *lpRecord, std::uint32_t dDirection)
    {
        // Sets the record and direction, opens the dialog and sends one periodic command, which
        // runs the whole transfer. A dialog that has closed on return means the transfer
        // succeeded.
        dlg.lpRecord = lpRecord;
        dlg.dDirection = dDirection;
        HWND h = Open(DLG_TRANSFER);
        EXPECT_NE(h, nullptr);
        Update(DLG_TRANSFER);
        return h;
    }
};

TEST_F(Port_dialogs, OpenSerialPortWithAutoOpenSearchesAtOnceAndClosesItselfWhenIdentified)
{
    Link_session().Main_comm.iPort = LINK_PORT_USB;
    dlg.tOptions = 0x1 | 0x8;
    HWND h = Open(DLG_SETUP_PORTS);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PRT_AUTO_OPEN), UINT(BST_CHECKED));
    // Up to 100 rounds of 100 ms, refreshing each time, for the search to identify the handpiece
    // and close the dialog.
    for (int i = 0; i < 100 && Dlg_is_open(DLG_SETUP_PORTS); ++i) {
        Dlg_wait_ms(100);
        Update(DLG_SETUP_PORTS);
    }
    EXPECT_FALSE(Dlg_is_open(DLG_SETUP_PORTS)) << "closed by itself once identified";
    EXPECT_TRUE(Link_session().Main_comm.tLink & LINK_UP);
    EXPECT_EQ(Link_session().Main_comm.iDevice, LINK_TW_USB);
    // The expected status is built from the device name and the serial P26 given in SetUp.
    EXPECT_EQ(std::string(Link_session().Main_comm.szStatus),
              std::string("Interfaced ") + Link_session().Main_comm.szName + ", serial number P26");
    EXPECT_EQ(dlg.tOptions & 0x1, 0x1u);
    EXPECT_TRUE(qsBoxes.empty()) << qsBoxes.front();
}

TEST_F(Port_dialogs, OpenSerialPortSearchStoppedThenFailedSpeaksFrench)
{
    dlg.dLanguage = 3;
    dlg.tOptions = 0x2;
    Link_session().Main_comm.iPort = 5; // COM4: no port behind it in this run
    HWND h = Open(DLG_SETUP_PORTS);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_PRT_AUTO_OPEN))) << "option 0x2: not offered";
    EXPECT_EQ(Item_text(h, IDC_PRT_MESSAGE), "Ports, PAS de connection");
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PRT_COM4), UINT(BST_CHECKED));
    // The fake clock is started before Open is clicked, so the search's timers read faked time
    // from the start.
    bFake_ticks = true;
    dFake_now = 1000;
    Click(DLG_SETUP_PORTS, IDC_PRT_OPEN);
    // Searching: the choices and Open are locked, Stop is offered.
    EXPECT_TRUE(Link_session().Main_comm.tLink & LINK_SEARCHING);
    // rfind with position 0 returns 0 only when the message begins with the given text, so this is
    // a prefix test.
    EXPECT_EQ(Item_text(h, IDC_PRT_MESSAGE).rfind("Pas de connection", 0), 0u) << Item_text(h, IDC_PRT_MESSAGE);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_PRT_OPEN)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_PRT_COM1)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_PRT_STOP)));
    EXPECT_EQ(Dlg_icon_kind(DLG_SETUP_PORTS), 9u);
    EXPECT_TRUE(Shot(h, "ports_open_serial_port_searching"));
    // Stop: the link closes, the port choice stays.
    Click(DLG_SETUP_PORTS, IDC_PRT_STOP);
    EXPECT_FALSE(Link_session().Main_comm.tLink & LINK_SEARCHING);
    EXPECT_EQ(Link_session().Main_comm.iPort, 5u);
    EXPECT_EQ(Item_text(h, IDC_PRT_MESSAGE), "Ports, PAS de connection");
    EXPECT_EQ(Item_text(h, IDC_PRT_OPEN), "Ouvrir") << "the trailing tab is not drawn";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_PRT_COM1)));
    // Again, and the port's time runs out: the no-answer text with the reason.
    Click(DLG_SETUP_PORTS, IDC_PRT_OPEN);
    // Each round moves the fake clock 3000 ms and waits 550 ms of real time for the dialog to run
    // its timed step; ten rounds at most.
    for (int i = 0; i < 10 && (Link_session().Main_comm.tLink & LINK_SEARCHING); ++i) {
        dFake_now += 3000;
        Dlg_wait_ms(550);
        Update(DLG_SETUP_PORTS);
    }
    EXPECT_TRUE(Link_session().Main_comm.tLink & LINK_NOT_FOUND);
    const std::string sMessage = Item_text(h, IDC_PRT_MESSAGE);
    // Prefix test on the French no-answer text; the reason follows after it and is checked next.
    EXPECT_EQ(sMessage.rfind("Erreur de connection \xE0 Tintwand\r\nTintwand on, connect\xE9?\r\n", 0), 0u) << sMessage;
    EXPECT_NE(sMessage.find("RS232 port not available"), std::string::npos) << sMessage;
    EXPECT_TRUE(Shot(h, "ports_open_serial_port_failed"));
    Click(DLG_SETUP_PORTS, IDCANCEL);
    EXPECT_FALSE(Dlg_is_open(DLG_SETUP_PORTS));
}

// "Open Port" runs its first step of the search inside the dialog's progress run: each
// wait of that step on the handpiece handles the dialog's messages. (A handpiece that
// went away keeps the step waiting for seconds; the dialog must answer meanwhile.)
TEST_F(Port_dialogs, OpenPortsFirstStepHandlesTheDialogsMessagesWhileItWaits)
{
    Link_session().Main_comm.iPort = LINK_PORT_USB;
    HWND h = Open(DLG_SETUP_PORTS);
    ASSERT_NE(h, nullptr);
    // These are static so the capture-less lambda can reach them. They are reset here because
    // statics keep their values from earlier runs.
    static int nWaits, nUnpumped;
    nWaits = nUnpumped = 0;
    Link_session().Seat.dProgress_step = [](LINK_session &, std::uint32_t dIncrement) {
        ++nWaits;
        // A wait counts as unpumped when the progress run it reports to does not belong to the
        // ports dialog.
        if (Progress.dDialog != DLG_SETUP_PORTS) ++nUnpumped;
        // Passes the step on, so the progress display still works.
        return Progress_step(dIncrement);
    };
    Click(DLG_SETUP_PORTS, IDC_PRT_OPEN);
    EXPECT_GT(nWaits, 0) << "the first step talked to the handpiece";
    EXPECT_EQ(nUnpumped, 0) << "waits of the first step that left the dialog's messages waiting";
    for (int i = 0; i < 100 && (Link_session().Main_comm.tLink & LINK_SEARCHING); ++i) {
        Dlg_wait_ms(100);
        Update(DLG_SETUP_PORTS);
    }
    EXPECT_TRUE(Link_session().Main_comm.tLink & LINK_UP) << Link_session().Main_comm.szStatus;
    EXPECT_TRUE(qsBoxes.empty()) << qsBoxes.front();
    // Close Port must both close the dialog and take the link down; both are checked next.
    Click(DLG_SETUP_PORTS, IDC_PRT_CLOSE);
    EXPECT_FALSE(Dlg_is_open(DLG_SETUP_PORTS));
    EXPECT_FALSE(Link_session().Main_comm.tLink & LINK_UP) << "Close Port closed the link";
}

TEST_F(Port_dialogs, EveryDialogRefusesAWrongParameterRecord)
{
    for (std::uint32_t dNumber :
         {DLG_SETUP_PORTS, DLG_USB_PLUG_PLAY, DLG_SETUP_RS232, DLG_SETUP_PARALLEL, DLG_SETUP_USB, DLG_TRANSFER}) {
        qsBoxes.clear();
        // A size 4 bytes off the one expected: each dialog must refuse it with exactly one error
        // box and stay closed.
        dlg.dSize = 92 + 4;
        Open(dNumber);
        EXPECT_FALSE(Dlg_is_open(dNumber)) << dNumber;
        ASSERT_EQ(qsBoxes.size(), 1u) << dNumber;
        EXPECT_EQ(qsBoxes[0], "Error|KRV_COMM_DLG\r\nstructure not defined.");
        qsBoxes.clear();
        dlg.dSize = sizeof dlg;
        Link_session().Main_comm.dSize = 12; // a link record of the wrong size
        Open(dNumber);
        EXPECT_FALSE(Dlg_is_open(dNumber)) << dNumber;
        EXPECT_EQ(qsBoxes.size(), 1u) << dNumber;
        // Restored before the next dialog, so each one is tested against one wrong value at a
        // time.
        Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
    }
}

TEST_F(Port_dialogs, UsbPortDialogOpensTheHandpieceAndShowsItsDescriptor)
{
    HWND h = Open(DLG_SETUP_USB);
    ASSERT_NE(h, nullptr);
    Dlg_wait_ms(200); // the posted "Open"
    EXPECT_EQ(Item_text(h, IDC_USB_TEXT), "\r\r\rOpening USB Port");
    // Waits at least 1 s, then polls until the Open button shows the handle.
    EXPECT_TRUE(bShown_after(DLG_SETUP_USB, 1000, [&] {
        return Item_text(h, IDC_USB_OPEN).rfind("Handle: 0x", 0) == 0;
    })) << Item_text(h, IDC_USB_OPEN);
    const std::string sText = Item_text(h, IDC_USB_TEXT);
    // The device name follows a blank line, and the text is longer than the name by more than 20
    // characters, so something comes before it.
    EXPECT_NE(sText.find(std::string("\r\n\r\n") + Link_session().Main_comm.szName), std::string::npos) << sText;
    EXPECT_GT(sText.size(), std::strlen(Link_session().Main_comm.szName) + 20) << "the descriptor comes first";
    EXPECT_TRUE(Shot(h, "ports_setup_usb"));
    Click(DLG_SETUP_USB, IDC_USB_CLOSE);
    Update(DLG_SETUP_USB);
    EXPECT_FALSE(bLink_handle_open(Link_session().Main_comm.hUSB));
    EXPECT_EQ(Item_text(h, IDC_USB_TEXT), "\r\r\rUSB port closed");
    EXPECT_EQ(Item_text(h, IDC_USB_OPEN), "Open");
    // Unplugged: the next open fails.
    _putenv_s("TINTWAND_SIM", (sFile + ".absent").c_str());
    vDev_sim_reload();
    Click(DLG_SETUP_USB, IDC_USB_OPEN);
    // The result is not checked here; the exact text is checked next.
    bShown_after(DLG_SETUP_USB, 1100, [&] { return Item_text(h, IDC_USB_TEXT).find("failed") != std::string::npos; });
    EXPECT_EQ(Item_text(h, IDC_USB_TEXT), "\r\r\rUSB port failed to open\r\nUSB not connected or power off");
    EXPECT_TRUE(Shot(h, "ports_setup_usb_failed"));
    EXPECT_TRUE(qsBoxes.empty()) << "USB errors are silenced here: " << qsBoxes.front();
    Click(DLG_SETUP_USB, IDOK);
    EXPECT_FALSE(Dlg_is_open(DLG_SETUP_USB));
}

// The dialog follows the link after it showed it: "Open" on the open port keeps it
// (nothing is opened again), a link closed elsewhere (the failure guard, Close Port)
// reads "USB port closed", and a device gone from the cable is said to not answer.
TEST_F(Port_dialogs, UsbPortDialogFollowsTheLink)
{
    LINK_session &S = Link_session();
    HWND h = Open(DLG_SETUP_USB);
    ASSERT_NE(h, nullptr);
    bShown_after(DLG_SETUP_USB, 1200, [&] { return Item_text(h, IDC_USB_OPEN).rfind("Handle: 0x", 0) == 0; });
    const std::string sHandle = Item_text(h, IDC_USB_OPEN);
    ASSERT_EQ(sHandle.rfind("Handle: 0x", 0), 0u) << sHandle;
    // Kept to show that a second Open leaves the same handle in place.
    const HANDLE hOpen = Link_session().Main_comm.hUSB;

    // Only requests from the second Open remain recorded; the loop below takes a request with code
    // 0 as an open.
    vDev_record_clear();
    Click(DLG_SETUP_USB, IDC_USB_OPEN);
    Dlg_wait_ms(200);
    Update(DLG_SETUP_USB);
    EXPECT_EQ(Link_session().Main_comm.hUSB, hOpen) << "the open port is kept";
    for (const DEV_REQUEST &r : Dev_requests()) EXPECT_NE(r.dCode, 0u) << "nothing was opened again";
    EXPECT_EQ(Item_text(h, IDC_USB_OPEN), sHandle);
    EXPECT_NE(Item_text(h, IDC_USB_TEXT).find(Link_session().Main_comm.szName), std::string::npos);

    // The link is closed outside the dialog, so the next refresh must find it closed by itself.
    Link_session().lpComm = &Link_session().Main_comm;
    vLink_close(S);
    Update(DLG_SETUP_USB);
    EXPECT_EQ(Item_text(h, IDC_USB_TEXT), "\r\r\rUSB port closed");
    EXPECT_EQ(Item_text(h, IDC_USB_OPEN), "Open");

    Click(DLG_SETUP_USB, IDC_USB_OPEN);
    ASSERT_TRUE(
        bShown_after(DLG_SETUP_USB, 1200, [&] { return Item_text(h, IDC_USB_OPEN).rfind("Handle: 0x", 0) == 0; }));
    // The handpiece goes away while its handle is open.
    _putenv_s("TINTWAND_SIM", (sFile + ".absent").c_str());
    vDev_sim_reload();
    // The handle stays open while the device behind it has gone, so the dialog must report that
    // the device does not answer.
    EXPECT_TRUE(bShown_after(DLG_SETUP_USB, 1100, [&] {
        return Item_text(h, IDC_USB_TEXT).rfind("\r\r\rUSB device does not answer.", 0) == 0;
    })) << Item_text(h, IDC_USB_TEXT);
    EXPECT_TRUE(Shot(h, "ports_setup_usb_gone"));
    EXPECT_TRUE(qsBoxes.empty()) << qsBoxes.front();
}

TEST_F(Port_dialogs, ParallelPlaceholderAndFirstTimeSetupAskedForALanguage)
{
    HWND h = Open(DLG_SETUP_PARALLEL);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Caption(h), "Setup Parallel Port");
    EXPECT_TRUE(Shot(h, "ports_setup_parallel"));
    Click(DLG_SETUP_PARALLEL, IDCANCEL);
    EXPECT_FALSE(Dlg_is_open(DLG_SETUP_PARALLEL));

    // With dLanguage 5 the list selects entry 4, one less than the language; choosing entry 2
    // below gives dLanguage 3.
    dlg.dLanguage = 5;
    h = Open(DLG_USB_PLUG_PLAY);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Caption(h), "Prima installazione");
    EXPECT_EQ(Item_text(h, IDC_FTS_LABEL), "Lingua");
    EXPECT_EQ(SendDlgItemMessageA(h, IDC_FTS_LIST, LB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(SendDlgItemMessageA(h, IDC_FTS_LIST, LB_GETCURSEL, 0, 0), 4);
    Click(DLG_USB_PLUG_PLAY, IDOK);
    // Opened only to ask: choosing closes it with the language.
    dlg.tOptions = PORT_ASK_LANGUAGE;
    h = Open(DLG_USB_PLUG_PLAY);
    ASSERT_NE(h, nullptr);
    SendDlgItemMessageA(h, IDC_FTS_LIST, LB_SETCURSEL, 2, 0);
    // LB_SETCURSEL sends no notification of its own, so the selection change is sent by hand.
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_FTS_LIST, LBN_SELCHANGE), 0);
    EXPECT_FALSE(Dlg_is_open(DLG_USB_PLUG_PLAY));
    EXPECT_EQ(dlg.dLanguage, 3u);
}

TEST_F(Port_dialogs, TransferUploadsAndDownloadsAndTheHandpieceKeepsWhatWasWritten)
{
    Link_up();
    // The setup record (the handpiece's calibration) comes up into a cleared host copy.
    const TW_setup identified = Link_session().Copies.gTW_setup;
    std::memset(&Link_session().Copies.gTW_setup, 0, sizeof Link_session().Copies.gTW_setup);
    HWND h = Transfer(&Link_session().Copies.gTW_setup, XFER_UPLOAD);
    // The dialog fills in the record size it found for the given host copy.
    EXPECT_EQ(dlg.dRecord_size, sizeof Link_session().Copies.gTW_setup);
    EXPECT_FALSE(Dlg_is_open(DLG_TRANSFER)) << Item_text(h, IDC_XFR_MESSAGE);
    const TW_setup zero{};
    EXPECT_NE(std::memcmp(&Link_session().Copies.gTW_setup, &zero, sizeof zero), 0)
        << "the record came from the handpiece";
    EXPECT_EQ(std::memcmp(&Link_session().Copies.gTW_setup, &identified, sizeof identified), 0)
        << "as the identification read it";

    // Two fields changed in the host copy of the normalisation go down and come back up.
    Transfer(&Link_session().Xfer.gTW_norm, XFER_UPLOAD);
    EXPECT_FALSE(Dlg_is_open(DLG_TRANSFER));
    TW_norm changed = Link_session().Xfer.gTW_norm;
    auto *pby = reinterpret_cast<std::uint8_t *>(&changed);
    // Flipping the first 8 bytes makes the host copy differ from what the handpiece holds.
    for (int i = 0; i < 8; ++i) pby[i] ^= 0x5A;
    Link_session().Xfer.gTW_norm = changed;
    Transfer(&Link_session().Xfer.gTW_norm, XFER_DOWNLOAD);
    EXPECT_FALSE(Dlg_is_open(DLG_TRANSFER));
    // Cleared before reading back, so equality proves the handpiece kept the written bytes.
    std::memset(&Link_session().Xfer.gTW_norm, 0, sizeof Link_session().Xfer.gTW_norm);
    Transfer(&Link_session().Xfer.gTW_norm, XFER_UPLOAD);
    EXPECT_FALSE(Dlg_is_open(DLG_TRANSFER));
    EXPECT_EQ(std::memcmp(&Link_session().Xfer.gTW_norm, &changed, sizeof changed), 0);
    EXPECT_TRUE(qsBoxes.empty()) << qsBoxes.front();
}

TEST(Transfer_sizes, TheSizesTheDialogShowsAreThoseOfTheHostCopies)
{
    // The dialog keeps and puts back that many bytes of the host copy.
    for (std::uint32_t r = 0; r < XFER_RECORDS; ++r) {
        const char *szName = nullptr;
        std::uint32_t dSize = 0;
        if (!bXfer_dialog_record(static_cast<XFER_record>(r), &szName, &dSize)) continue;
        std::size_t nElement = 0;
        ASSERT_NE(gpXfer_io->pHost(Link_session(), gpXfer_io->pCtx, static_cast<XFER_record>(r), &nElement), nullptr)
            << szName;
        EXPECT_EQ(dSize, nElement * qXFER_RULES[r].dCount) << szName;
    }
}

HWND hCancel_target = nullptr;
int dSteps = 0, dCancel_at = 0;
// On the 20th step with a nonzero increment, it runs the step, shows the count, takes a picture
// and posts Cancel. Posting, not sending, leaves the click to be handled by the transfer's own
// waits while blocks are still going by. Zero increments are not counted.
std::uint32_t Step_then_cancel(LINK_session &, std::uint32_t dIncrement)
{
    if (dIncrement && ++dSteps == dCancel_at && hCancel_target) {
        const std::uint32_t dResult = Progress_step(dIncrement);
        Progress_step(0); // shows the count at once
        Shot(hCancel_target, "ports_transfer_halfway");
        // The technician presses Cancel while the blocks go by.
        PostMessageA(hCancel_target, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return dResult;
    }
    return Progress_step(dIncrement);
}

TEST_F(Port_dialogs, TransferHaltedHalfwayLeavesTheHostCopyAsItWas)
{
    Link_up();
    // Filled with 0x5A as a marker: any changed byte would show that the halted read wrote into
    // the host copy.
    std::memset(Link_session().Xfer.gTW_results, 0x5A, sizeof Link_session().Xfer.gTW_results);
    dlg.lpRecord = Link_session().Xfer.gTW_results;
    dlg.dDirection = XFER_UPLOAD;
    HWND h = Open(DLG_TRANSFER);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Caption(h), "Upload (read) - Tintwand Results queue");
    EXPECT_EQ(dlg.dRecord_size, sizeof Link_session().Xfer.gTW_results);
    hCancel_target = h;
    dSteps = 0;
    dCancel_at = 20;
    // The hook is swapped only around the single Update, which runs the whole transfer before
    // returning.
    const auto pfnStep = Link_session().Seat.dProgress_step;
    Link_session().Seat.dProgress_step = Step_then_cancel;
    Update(DLG_TRANSFER);
    Link_session().Seat.dProgress_step = pfnStep;
    hCancel_target = nullptr;
    EXPECT_FALSE(Dlg_is_open(DLG_TRANSFER));
    // The results queue is read in 64-byte blocks, so dSteps below this count means the read
    // stopped before its end.
    const std::uint32_t dBlocks = sizeof Link_session().Xfer.gTW_results / 64;
    EXPECT_GE(dSteps, 20);
    EXPECT_LT(dSteps, int(dBlocks)) << "the read stopped before its end";
    const auto *pby = reinterpret_cast<const std::uint8_t *>(Link_session().Xfer.gTW_results);
    std::size_t nChanged = 0;
    for (std::size_t i = 0; i < sizeof Link_session().Xfer.gTW_results; ++i) nChanged += pby[i] != 0x5A;
    EXPECT_EQ(nChanged, 0u) << "neither half overwritten nor zero-filled";
}

TEST_F(Port_dialogs, TransferRefusesAnUnknownRecordAndReportsAFailure)
{
    // 7 has no meaning; the address is no host copy, so the dialog must stay open, refuse the
    // transfer and leave the value untouched.
    std::uint32_t dNot_a_record = 7;
    HWND h = Transfer(&dNot_a_record, XFER_UPLOAD);
    ASSERT_TRUE(Dlg_is_open(DLG_TRANSFER));
    EXPECT_EQ(Caption(h), "Upload (read) - Unknown structure");
    EXPECT_EQ(Item_text(h, IDC_XFR_MESSAGE), "Nothing to transfer.");
    EXPECT_EQ(dNot_a_record, 7u);
    Click(DLG_TRANSFER, IDCANCEL);
    EXPECT_FALSE(Dlg_is_open(DLG_TRANSFER));

    // Direction 3 is neither upload nor download; the dialog shows it as halted and never starts.
    h = Transfer(&Link_session().Xfer.gTW_norm, 3);
    EXPECT_EQ(Caption(h), "Unknown direction (HALTED) - Tintwand Normalization");
    EXPECT_TRUE(Dlg_is_open(DLG_TRANSFER)) << "never started";
    Click(DLG_TRANSFER, IDCANCEL);

    // No handpiece on the link: the transfer fails and says so; the dialog stays.
    Link_session().lpComm = &Link_session().Main_comm;
    h = Transfer(&Link_session().Xfer.gTW_norm, XFER_UPLOAD);
    ASSERT_TRUE(Dlg_is_open(DLG_TRANSFER));
    EXPECT_EQ(Item_text(h, IDC_XFR_MESSAGE), "Transfer Failed\r\nNo port is open.");
    EXPECT_TRUE(Shot(h, "ports_transfer_failed"));
    // A second periodic command must not retry the failed transfer.
    Update(DLG_TRANSFER);
    EXPECT_TRUE(Dlg_is_open(DLG_TRANSFER)) << "a failed transfer is not run again by itself";
    Click(DLG_TRANSFER, IDCANCEL);
    EXPECT_FALSE(Dlg_is_open(DLG_TRANSFER));
}

} // namespace
