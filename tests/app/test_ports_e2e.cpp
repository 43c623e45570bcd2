// The utilities program (wandtool-utils.exe, mode 0) driven from another process as
// a technician would, against a first-generation handpiece served on COM9 and
// reached on COM2 (serial_ports.sh): the language chosen in "First Time Setup", the
// served handpiece opened through "Open Serial Port" in each of the six languages,
// the serial-port workbench reached through "Open RS232": bad entries, the port
// opened, the handpiece identified, bytes typed and the handpiece's answers seen;
// and the parallel and USB port dialogs from their menu commands. Screenshots of
// every dialog go into the build's shots folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "link/port_setup.h"
#include "resources/ports_ids.h"
#include "resources/shell_ids.h"
#include "sim/sim.h"
#include "support/win_process.h"
#include "support/win_shot.h"
#include "support/win_windows.h"
#include "link/rs232_peer.h"

namespace {

using namespace wt_test_support;

// A label of the "Open Serial Port" dialog as shown (a trailing tab left off).
std::string Label(std::uint32_t dLanguage, PORT_text iText)
{
    std::string s = szPort_text(dLanguage, iText);
    while (!s.empty() && s.back() == '\t') s.pop_back();
    return s;
}

// A message box of the program (a dialog with the static text 0xFFFF).
HWND Wait_box(DWORD dPid, int dTimeout_ms = 10000)
{
    return Wait_dialog(dPid, 0xFFFF, dTimeout_ms);
}

bool Wait_gone(HWND h, int dTimeout_ms = 10000)
{
    for (int t = 0; t <= dTimeout_ms; t += 100) {
        if (!IsWindow(h) || !IsWindowVisible(h)) return true;
        Sleep_ms(100);
    }
    return false;
}

void Click(HWND hDlg, int dId)
{
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(dId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, dId)));
}

void Send_click(HWND hDlg, int dId)
{
    DWORD_PTR r = 0;
    SendMessageTimeoutA(GetDlgItem(hDlg, dId), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
}

void Set_text(HWND hDlg, int dId, const std::string &s)
{
    DWORD_PTR r = 0;
    SendMessageTimeoutA(GetDlgItem(hDlg, dId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()), SMTO_ABORTIFHUNG,
                        5000, &r);
}

void Shot(HWND h, const char *szName)
{
    Sleep_ms(400); // let it paint
    EXPECT_TRUE(win_shot::save_named(h, szName)) << szName;
}

// The text of the message box that answers pressing dId, and the box closed.
std::string Box_after_click(DWORD dPid, HWND hDlg, int dId, std::string *psCaption = nullptr)
{
    Click(hDlg, dId);
    HWND hBox = Wait_box(dPid);
    if (!hBox) return "(no message box)";
    const std::string s = Text_of(GetDlgItem(hBox, 0xFFFF));
    if (psCaption) *psCaption = Text_of(hBox);
    PostMessageA(hBox, WM_COMMAND, IDOK, 0);
    Wait_gone(hBox);
    return s;
}

class Program {
public:
    explicit Program(const std::wstring &sProgram)
    {
        std::wstring sCmd = L"\"" + sProgram + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // The simulated USB handpiece is not part of this run: the program sees none.
        SetEnvironmentVariableA("TINTWAND_SIM", "");
        bStarted = CreateProcessW(nullptr, sCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    ~Program()
    {
        if (!bStarted) return;
        if (hMain) PostMessageA(hMain, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    DWORD pid() const { return pi.dwProcessId; }
    bool bStarted = false;
    HWND hMain = nullptr;
    PROCESS_INFORMATION pi{};
};

std::string Identity_name(const std::string &sFile)
{
    Sim_state st;
    std::string why;
    EXPECT_TRUE(bSim_load(sFile, &st, &why)) << why;
    return std::string(reinterpret_cast<const char *>(st.qbyIdentity.data()));
}

TEST(Ports_e2e, ServedHandpieceOpenedInSixLanguagesAndTheWorkbenchTalksToIt)
{
    ASSERT_NE(std::getenv("WT_SERIAL_RUN"), nullptr) << "run through tests/link/serial_ports.sh";
    const std::string sFile = Make_handpiece("ports_e2e", {});
    Served served(sFile, "COM9");
    ASSERT_TRUE(served.ready()) << served.output();
    const std::string sName = Identity_name(sFile);
    ASSERT_FALSE(sName.empty());

    Program prog(Sibling_path(L"wandtool-utils.exe"));
    ASSERT_TRUE(prog.bStarted);
    const DWORD pid = prog.pid();
    prog.hMain = Wait_window(pid, "TUVO_UTILITIES", nullptr);
    ASSERT_NE(prog.hMain, nullptr);

    for (std::uint32_t dLanguage = 1; dLanguage <= PORT_LANGUAGES; ++dLanguage) {
        SCOPED_TRACE("language " + std::to_string(dLanguage));
        // "First Time Setup": the language is chosen from its list.
        PostMessageA(prog.hMain, WM_COMMAND, IDM_USB_PLUG_PLAY, 0);
        HWND hSetup = Wait_dialog(pid, IDC_FTS_LIST);
        ASSERT_NE(hSetup, nullptr);
        HWND hList = GetDlgItem(hSetup, IDC_FTS_LIST);
        DWORD_PTR r = 0;
        SendMessageTimeoutA(hList, LB_SETCURSEL, dLanguage - 1, 0, SMTO_ABORTIFHUNG, 5000, &r);
        PostMessageA(hSetup, WM_COMMAND, MAKEWPARAM(IDC_FTS_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(hList));
        for (int t = 0; t < 50 && Text_of(hSetup) != szSetup_caption(dLanguage); ++t) Sleep_ms(100);
        EXPECT_EQ(Text_of(hSetup), szSetup_caption(dLanguage));
        EXPECT_EQ(Text_of(GetDlgItem(hSetup, IDC_FTS_GUIDE)), szSetup_guide(dLanguage));
        EXPECT_EQ(Text_of(GetDlgItem(hSetup, IDC_FTS_GROUP)), szSetup_list_caption(dLanguage));
        if (dLanguage == 1 || dLanguage == 2)
            Shot(hSetup, ("ports_first_time_setup_" + std::to_string(dLanguage)).c_str());
        Click(hSetup, IDOK);
        ASSERT_TRUE(Wait_gone(hSetup));

        // "Open Serial Port" in that language: COM2 chosen, opened, the handpiece named.
        PostMessageA(prog.hMain, WM_COMMAND, IDM_SETUP_PORTS, 0);
        HWND hPorts = Wait_dialog(pid, IDC_PRT_OPEN);
        ASSERT_NE(hPorts, nullptr);
        EXPECT_EQ(Text_of(hPorts), szPort_text(dLanguage, PORT_CAPTION));
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_AUTOMATIC)), Label(dLanguage, PORT_AUTOMATIC));
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_AUTO_OPEN)), Label(dLanguage, PORT_AUTO_OPEN));
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_STYLE)), Label(dLanguage, PORT_STYLE));
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_PORT)), Label(dLanguage, PORT_PORT));
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_STOP)), Label(dLanguage, PORT_STOP));
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_MESSAGE)), szPort_text(dLanguage, PORT_NOTHING_OPEN));
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_OPEN)), Label(dLanguage, PORT_OPEN));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hPorts, IDC_PRT_CLOSE)));
        // (The automatic choice would wait 5 s each on USB and COM1 before COM2.)
        const int dChoice = IDC_PRT_COM2;
        Send_click(hPorts, dChoice);
        const auto tOpen = std::chrono::steady_clock::now();
        Click(hPorts, IDC_PRT_OPEN);
        const std::string sUp = std::string(szPort_text(dLanguage, PORT_UP_PREFIX)) + sName;
        EXPECT_EQ(Wait_text(hPorts, IDC_PRT_MESSAGE, [&](const std::string &s) { return s == sUp; }), sUp);
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_OPEN)), "Ok");
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(hPorts, IDOK))) << "one OK button, not \"Ok\" and \"OK\" together";
        EXPECT_EQ(Text_of(GetDlgItem(hPorts, IDC_PRT_STATE)), "Tintwand RS232 OK");
        std::printf("[ ports    ] language %u: up after %.1f s\n", static_cast<unsigned>(dLanguage),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - tOpen).count());
        EXPECT_EQ(SendMessageA(GetDlgItem(hPorts, dChoice), BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hPorts, IDC_PRT_CLOSE)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hPorts, IDC_PRT_STOP)));
        Shot(hPorts, ("ports_open_serial_port_" + std::to_string(dLanguage)).c_str());
        // "Close Port" closes the link and the dialog; the next language opens it again.
        Click(hPorts, IDC_PRT_CLOSE);
        ASSERT_TRUE(Wait_gone(hPorts));
    }

    // A search on COM3 (nobody serves COM10) stopped by the technician.
    PostMessageA(prog.hMain, WM_COMMAND, IDM_SETUP_PORTS, 0);
    HWND hPorts = Wait_dialog(pid, IDC_PRT_OPEN);
    ASSERT_NE(hPorts, nullptr);
    Send_click(hPorts, IDC_PRT_COM3);
    Click(hPorts, IDC_PRT_OPEN);
    Sleep_ms(300);
    Click(hPorts, IDC_PRT_STOP);
    // Stopped, or ended by itself first (nobody answered): either way nothing is open.
    const std::string sStopped = szPort_text(PORT_LANGUAGES, PORT_NOTHING_OPEN);
    const std::string sNo_answer = szPort_text(PORT_LANGUAGES, PORT_NO_ANSWER);
    const std::string sEnd = Wait_text(
        hPorts, IDC_PRT_MESSAGE, [&](const std::string &s) { return s == sStopped || s.rfind(sNo_answer, 0) == 0; },
        10000);
    EXPECT_TRUE(sEnd == sStopped || sEnd.rfind(sNo_answer, 0) == 0) << sEnd;
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hPorts, IDC_PRT_OPEN)));
    EXPECT_EQ(SendMessageA(GetDlgItem(hPorts, IDC_PRT_COM3), BM_GETCHECK, 0, 0), BST_CHECKED);
    Click(hPorts, IDCANCEL);
    ASSERT_TRUE(Wait_gone(hPorts));

    // "Open RS232": the serial-port workbench, port closed.
    PostMessageA(prog.hMain, WM_COMMAND, IDM_OPEN_RS232, 0);
    HWND hRsw = Wait_dialog(pid, IDC_RSW_HANDLE);
    ASSERT_NE(hRsw, nullptr);
    EXPECT_EQ(Text_of(hRsw), "Setup RS232 Port (now closed)");
    EXPECT_EQ(Text_of(GetDlgItem(hRsw, IDC_RSW_HANDLE)), "(Closed)  - Get Handle");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hRsw, IDC_RSW_GET_DEVICE)));
    DWORD_PTR r = 0;
    // Nothing chosen: every missing choice is listed.
    for (int dId : {IDC_RSW_PORT, IDC_RSW_STOP_BITS, IDC_RSW_PARITY, IDC_RSW_BYTE_SIZE, IDC_RSW_RATE})
        SendMessageTimeoutA(GetDlgItem(hRsw, dId), CB_SETCURSEL, static_cast<WPARAM>(-1), 0, SMTO_ABORTIFHUNG, 5000,
                            &r);
    Set_text(hRsw, IDC_RSW_RATE, "");
    std::string sCaption;
    EXPECT_EQ(Box_after_click(pid, hRsw, IDC_RSW_HANDLE, &sCaption),
              "Comm port\r\nParity\r\nStop Bits\r\nData byte size\r\nData Rate\r\n");
    EXPECT_EQ(sCaption, "Missing");
    // The defaults (command 2100) and a port; then bad rates typed in.
    Click(hRsw, IDC_RSW_DEFAULTS);
    SendMessageTimeoutA(GetDlgItem(hRsw, IDC_RSW_PORT), CB_SETCURSEL, 1, 0, SMTO_ABORTIFHUNG, 5000, &r);
    struct Bad_rate {
        const char *szTyped;
        const char *szSeen;
    } qBad[] = {{"fast", "is not a number"},
                {"96OO", "is not a number"},
                {"50", "out of range"},
                {"1000000", "out of range"},
                {"123456789012345678901234567890123456789", "out of range"}};
    for (const Bad_rate &b : qBad) {
        Set_text(hRsw, IDC_RSW_RATE, b.szTyped);
        const std::string s = Box_after_click(pid, hRsw, IDC_RSW_HANDLE, &sCaption);
        EXPECT_NE(s.find(b.szSeen), std::string::npos) << b.szTyped << ": " << s;
        EXPECT_EQ(sCaption, "Data Rate");
        EXPECT_EQ(Text_of(hRsw), "Setup RS232 Port (now closed)") << "nothing opened for " << b.szTyped;
    }
    // Sending with the port closed, nothing to send, or too much.
    EXPECT_EQ(Box_after_click(pid, hRsw, IDC_RSW_SEND), "Nothing to send.\r\nType a text, a prefix or a suffix.");
    Set_text(hRsw, IDC_RSW_TRANSMIT, std::string(499, 'x'));
    Set_text(hRsw, IDC_RSW_SUFFIX, "\\r\\n");
    EXPECT_NE(Box_after_click(pid, hRsw, IDC_RSW_SEND).find("At most 500 bytes"), std::string::npos);
    Set_text(hRsw, IDC_RSW_SUFFIX, "");
    Set_text(hRsw, IDC_RSW_TRANSMIT, std::string(5000, 'y'));
    EXPECT_NE(Box_after_click(pid, hRsw, IDC_RSW_SEND).find("At most 500 bytes"), std::string::npos);
    Set_text(hRsw, IDC_RSW_TRANSMIT, "A");
    EXPECT_EQ(Box_after_click(pid, hRsw, IDC_RSW_SEND), "The port is closed.\r\nGet a handle first.");

    // The rate from the list (the defaults): the handle, then the device.
    Click(hRsw, IDC_RSW_DEFAULTS);
    Click(hRsw, IDC_RSW_HANDLE);
    EXPECT_EQ(Wait_text(
                  hRsw, IDC_RSW_HANDLE, [](const std::string &s) { return s.rfind("Close 0x", 0) == 0; }, 5000)
                  .substr(0, 8),
              "Close 0x");
    EXPECT_EQ(Text_of(hRsw), "Setup RS232 Port (now open)");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hRsw, IDC_RSW_GET_DEVICE)));

    // Bytes typed: a line feed (command 10, which the handpiece echoes) and two
    // letters it does not know (each answered with NACK 200).
    Click(hRsw, IDC_RSW_CLEAR_RX);
    Set_text(hRsw, IDC_RSW_PREFIX, "\\n");
    Set_text(hRsw, IDC_RSW_TRANSMIT, "AB");
    Set_text(hRsw, IDC_RSW_SUFFIX, "");
    Click(hRsw, IDC_RSW_SEND);
    const std::string sSeen = Wait_text(
        hRsw, IDC_RSW_RECEIVE, [](const std::string &s) { return s.find("<0A><C8><C8>") != std::string::npos; }, 10000);
    EXPECT_NE(sSeen.find("<0A><C8><C8>"), std::string::npos) << sSeen;
    Click(hRsw, IDC_RSW_GET_DEVICE);
    const std::string sDevice = "Tintwand\xAE RS232: " + sName;
    EXPECT_EQ(Wait_text(hRsw, IDC_RSW_DEVICE, [&](const std::string &s) { return s == sDevice; }), sDevice);
    Shot(hRsw, "ports_setup_rs232");
    Click(hRsw, IDOK);
    ASSERT_TRUE(Wait_gone(hRsw));
    // The main window's face names the handpiece on COM2.
    Shot(prog.hMain, "ports_main_window_rs232");
    // Reopened, the workbench reads the open port's state.
    PostMessageA(prog.hMain, WM_COMMAND, IDM_SETUP_RS232, 0);
    hRsw = Wait_dialog(pid, IDC_RSW_HANDLE);
    ASSERT_NE(hRsw, nullptr);
    EXPECT_EQ(Text_of(hRsw), "Setup RS232 Port (now open)");
    // The rate as the port reports it (a pseudo-terminal knows no 56000 baud and
    // reports a neighbour), the rest as it was opened.
    EXPECT_EQ(Text_of(GetDlgItem(hRsw, IDC_RSW_RATE)).rfind("CBR_", 0), 0u);
    EXPECT_EQ(Text_of(GetDlgItem(hRsw, IDC_RSW_PARITY)), "NOPARITY");
    EXPECT_EQ(Text_of(GetDlgItem(hRsw, IDC_RSW_BYTE_SIZE)), "8");
    EXPECT_EQ(Text_of(GetDlgItem(hRsw, IDC_RSW_STOP_BITS)), "1");
    EXPECT_EQ(Text_of(GetDlgItem(hRsw, IDC_RSW_PORT)), "Comm 2");
    Click(hRsw, IDCANCEL);
    ASSERT_TRUE(Wait_gone(hRsw));

    // The parallel port placeholder, and the USB port dialog (no USB handpiece here).
    PostMessageA(prog.hMain, WM_COMMAND, IDM_SETUP_PARALLEL, 0);
    HWND hParallel = Wait_dialog(pid, IDC_PAR_TEXT);
    ASSERT_NE(hParallel, nullptr);
    EXPECT_EQ(Text_of(hParallel), "Setup Parallel Port");
    Click(hParallel, IDOK);
    ASSERT_TRUE(Wait_gone(hParallel));
    PostMessageA(prog.hMain, WM_COMMAND, IDM_SETUP_USB, 0);
    HWND hUsb = Wait_dialog(pid, IDC_USB_TEXT);
    ASSERT_NE(hUsb, nullptr);
    const std::string sFailed = "\r\r\rUSB port failed to open\r\nUSB not connected or power off";
    EXPECT_EQ(Wait_text(
                  hUsb, IDC_USB_TEXT, [&sFailed](const std::string &s) { return s == sFailed; }, 5000),
              sFailed);
    EXPECT_EQ(Text_of(GetDlgItem(hUsb, IDC_USB_OPEN)), "Open");
    Shot(hUsb, "ports_setup_usb_no_handpiece");
    Click(hUsb, IDCANCEL);
    ASSERT_TRUE(Wait_gone(hUsb));
}

} // namespace
