// The link's failures as a technician meets them, driven from another process through
// the real windows of wandtool-utils.exe (mode 0) and wandtool-renesas.exe (mode 1)
// against simulated handpieces: "Open USB" with nothing attached, a Pocket that drops
// off the cable while Live Data polls it, a boot-mode chip whose USB port dialog is
// opened again, and the USB connection test. Each case ends in one clear message or
// text and a window that still answers. Screenshots go into the build's shots folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "resources/diag_ids.h"
#include "resources/live_ids.h"
#include "resources/ports_ids.h"
#include "resources/renesas_ids.h"
#include "resources/shell_ids.h"
#include "sim/sim.h"
#include "support/win_process.h"
#include "support/win_shot.h"
#include "support/win_windows.h"

namespace {

using namespace wt_test_support;
using Clock = std::chrono::steady_clock;

// A message box of the program (a dialog with the static text 0xFFFF).
HWND Wait_box(DWORD dPid, int dTimeout_ms)
{
    return Wait_dialog(dPid, 0xFFFF, dTimeout_ms);
}

bool Wait_gone(HWND h, int dTimeout_ms = 10000)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(dTimeout_ms);
    while (Clock::now() < tEnd) {
        if (!IsWindow(h) || !IsWindowVisible(h)) return true;
        Sleep_ms(100);
    }
    return false;
}

void Click(HWND hDlg, int dId)
{
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(dId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, dId)));
}

// Whether the window handles messages within a second (it is not frozen).
bool Answers(HWND h)
{
    DWORD_PTR r = 0;
    return SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &r) != 0;
}

void Shot(HWND h, const char *szName)
{
    Sleep_ms(400); // let it paint
    EXPECT_TRUE(win_shot::save_named(h, szName)) << szName;
}

// A message box that was shown: its caption and text.
struct Box {
    std::string sCaption, sText;
};

// Answers the next message box with iAnswer; the box's caption and text.
Box Answer_box(DWORD dPid, int iAnswer, int dTimeout_ms, const char *szShot = nullptr)
{
    HWND hBox = Wait_box(dPid, dTimeout_ms);
    if (!hBox) return {"(none)", ""};
    Box box{Text_of(hBox), Text_of(GetDlgItem(hBox, 0xFFFF))};
    if (szShot) Shot(hBox, szShot);
    PostMessageA(hBox, WM_COMMAND, iAnswer, 0);
    Wait_gone(hBox);
    return box;
}

// One run of a program of the build against a handpiece file (or none).
class Program {
public:
    Program(const wchar_t *szProgram, const std::string &sHandpiece)
    {
        std::wstring sCmd = L"\"" + Sibling_path(szProgram) + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        SetEnvironmentVariableA("TINTWAND_SIM", sHandpiece.c_str());
        bStarted = CreateProcessW(nullptr, sCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
        SetEnvironmentVariableA("TINTWAND_SIM", nullptr);
        if (bStarted) hMain = Wait_window(pi.dwProcessId, "TUVO_UTILITIES", nullptr, 30000);
    }
    ~Program()
    {
        if (!bStarted) return;
        // Boxes left open are closed first, then the program.
        for (int i = 0; i < 5; ++i) {
            HWND hBox = Wait_box(pid(), 0);
            if (!hBox) break;
            PostMessageA(hBox, WM_COMMAND, IDCANCEL, 0);
            Wait_gone(hBox, 3000);
        }
        if (hMain) PostMessageA(hMain, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end after WM_CLOSE";
            TerminateProcess(pi.hProcess, 99);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    DWORD pid() const { return pi.dwProcessId; }
    void Command(int dId) const { PostMessageA(hMain, WM_COMMAND, dId, 0); }
    bool bStarted = false;
    HWND hMain = nullptr;
    PROCESS_INFORMATION pi{};
};

// A new simulated handpiece file of the kind, with fault rules.
std::string Handpiece(const char *szName, std::uint32_t iKind, const std::vector<std::string> &qsRules = {})
{
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    const std::string sFile =
        std::string(szTemp) + "link_e2e_" + std::to_string(GetCurrentProcessId()) + "_" + szName + ".hp";
    Sim_new_options opt;
    opt.iKind = iKind;
    Sim_state st;
    std::string sWhy;
    EXPECT_TRUE(bSim_new(opt, &st, &sWhy)) << sWhy;
    for (const std::string &sRule : qsRules) {
        Sim_fault f;
        EXPECT_TRUE(bSim_fault_parse(sRule, &f, &sWhy)) << sWhy;
        st.qFaults.push_back(f);
    }
    EXPECT_TRUE(bSim_save(sFile, st, &sWhy)) << sWhy;
    return sFile;
}

// No handpiece: a handpiece file that does not exist.
std::string No_handpiece()
{
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    return std::string(szTemp) + "link_e2e_" + std::to_string(GetCurrentProcessId()) + "_nothing.hp";
}

bool Contains(const std::string &s, const char *szPart)
{
    return s.find(szPart) != std::string::npos;
}

// "Open USB" with nothing attached: the face shows what is tried while the search
// waits, and the window answers; then the failure is said once, with its reason.
TEST(Link_e2e, OpenUsbWithNothingAttachedSaysSoOnce)
{
    Program prog(L"wandtool-utils.exe", No_handpiece());
    ASSERT_TRUE(prog.bStarted);
    ASSERT_NE(prog.hMain, nullptr);
    prog.Command(IDM_OPEN_USB);
    Sleep_ms(1500);
    EXPECT_TRUE(Answers(prog.hMain)) << "the window stays alive while the search waits";
    Shot(prog.hMain, "link_open_usb_searching");
    const Box box = Answer_box(prog.pid(), IDOK, 30000, "link_open_usb_failed_box");
    EXPECT_EQ(box.sCaption, "Open USB");
    EXPECT_TRUE(Contains(box.sText, "Failed to open USB port")) << box.sText;
    EXPECT_TRUE(Contains(box.sText, "USB not connected or power off")) << box.sText;
    EXPECT_EQ(Wait_box(prog.pid(), 3000), nullptr) << "said once";
    EXPECT_TRUE(Answers(prog.hMain));
    Shot(prog.hMain, "link_open_usb_failed");
    DeleteFileA(No_handpiece().c_str());
}

// A Pocket that drops off the cable while Live Data polls it: one question, no message
// per failed poll; the link is closed or kept as the technician answers, and nothing
// more is asked either way.
TEST(Link_e2e, PocketUnpluggedWhilePolledAsksOnce)
{
    const struct {
        int iAnswer;
        const char *szShot;
    } qCases[] = {{IDYES, "link_unplug_question"}, {IDNO, nullptr}};
    for (const auto &c : qCases) {
        SCOPED_TRACE(c.iAnswer == IDYES ? "Yes" : "No");
        const std::string sFile = Handpiece("unplug", SIM_KIND_POCKET, {"unplug:after=1500"});
        Program prog(L"wandtool-utils.exe", sFile);
        ASSERT_TRUE(prog.bStarted);
        ASSERT_NE(prog.hMain, nullptr);
        DWORD_PTR r = 0;
        ASSERT_TRUE(SendMessageTimeoutA(prog.hMain, WM_COMMAND, IDM_OPEN_USB, 0, SMTO_NORMAL, 60000, &r));
        ASSERT_EQ(Wait_box(prog.pid(), 500), nullptr) << "the Pocket opened without a message";
        prog.Command(IDM_LIVE_DATA);
        HWND hLive = Wait_dialog(prog.pid(), IDC_LIVE_LIVE);
        ASSERT_NE(hLive, nullptr);
        PostMessageA(GetDlgItem(hLive, IDC_LIVE_LIVE), BM_CLICK, 0, 0);
        const Box box = Answer_box(prog.pid(), c.iAnswer, 120000, c.szShot);
        EXPECT_EQ(box.sCaption, "USB Error");
        EXPECT_EQ(box.sText.rfind("USB is not operational.", 0), 0u) << box.sText;
        HWND hMore = Wait_box(prog.pid(), 6000);
        EXPECT_EQ(hMore, nullptr) << "asked again: " << Text_of(GetDlgItem(hMore, 0xFFFF));
        EXPECT_TRUE(Answers(prog.hMain));
        EXPECT_TRUE(Answers(hLive));
        if (c.iAnswer == IDYES) Shot(prog.hMain, "link_unplug_closed");
        DeleteFileA(sFile.c_str());
    }
}

// Mode 1: the USB port dialog opens a boot-mode chip; its top button, and the dialog
// opened once more, leave the chip's boot-mode session as it was: the flash
// programmer finds it initialised.
TEST(Link_e2e, BootChipOpenedAgainStaysInitialised)
{
    const std::string sFile = Handpiece("boot", SIM_KIND_BOOT);
    Program prog(L"wandtool-renesas.exe", sFile);
    ASSERT_TRUE(prog.bStarted);
    ASSERT_NE(prog.hMain, nullptr);
    for (int iRound = 0; iRound < 2; ++iRound) {
        SCOPED_TRACE(iRound);
        prog.Command(IDM_SETUP_USB);
        HWND hUsb = Wait_dialog(prog.pid(), IDC_USB_OPEN);
        ASSERT_NE(hUsb, nullptr);
        auto bHandle = [](const std::string &s) { return s.rfind("Handle: 0x", 0) == 0; };
        EXPECT_TRUE(bHandle(Wait_text(hUsb, IDC_USB_OPEN, bHandle)));
        if (iRound == 0) {
            // The top button of an open port.
            Click(hUsb, IDC_USB_OPEN);
            Sleep_ms(1500);
            EXPECT_TRUE(bHandle(Wait_text(hUsb, IDC_USB_OPEN, bHandle)));
        }
        const std::string sText = Wait_text(
            hUsb, IDC_USB_TEXT, [](const std::string &s) { return s.find("Renesas H8SX") != std::string::npos; });
        EXPECT_TRUE(Contains(sText, "Renesas H8SX")) << sText;
        Shot(hUsb, iRound == 0 ? "link_boot_usb_dialog" : "link_boot_usb_dialog_again");
        EXPECT_EQ(Wait_box(prog.pid(), 0), nullptr);
        Click(hUsb, IDCANCEL);
        ASSERT_TRUE(Wait_gone(hUsb));
    }
    prog.Command(IDM_RENESAS_FLASH);
    HWND hFlash = Wait_dialog(prog.pid(), IDC_REN_STATUS_LINE);
    ASSERT_NE(hFlash, nullptr);
    // Initialised in boot mode (the status may go on to say what boot mode cannot do).
    const std::string sStatus = Wait_text(hFlash, IDC_REN_STATUS_LINE, [](const std::string &s) { return !s.empty(); });
    EXPECT_EQ(sStatus.rfind("USB Open, 'boot' mode 2", 0), 0u) << sStatus;
    EXPECT_FALSE(Contains(sStatus, "NOT INITIALIZED")) << sStatus;
    Shot(hFlash, "link_boot_flash_programmer");
    EXPECT_EQ(Wait_box(prog.pid(), 0), nullptr);
    PostMessageA(hFlash, WM_COMMAND, IDCANCEL, 0);
    Wait_gone(hFlash);
    DeleteFileA(sFile.c_str());
}

// "USB connection test" ends with a verdict: a Pocket passes and is named; without a
// handpiece the panel says what to check, and the dialog waits for the technician.
TEST(Link_e2e, ConnectionTestEndsWithAVerdict)
{
    {
        const std::string sFile = Handpiece("status", SIM_KIND_POCKET);
        Program prog(L"wandtool-utils.exe", sFile);
        ASSERT_TRUE(prog.bStarted);
        ASSERT_NE(prog.hMain, nullptr);
        prog.Command(IDM_TW_USB_STATUS);
        const Box box = Answer_box(prog.pid(), IDOK, 30000, "link_usb_test_passed");
        EXPECT_EQ(box.sCaption, "USB");
        EXPECT_EQ(box.sText.rfind("USB connection test passed.", 0), 0u) << box.sText;
        EXPECT_TRUE(Contains(box.sText, "Pocket")) << box.sText;
        EXPECT_EQ(Wait_dialog(prog.pid(), IDC_TWS_PANEL, 2000), nullptr) << "the test closed after its verdict";
        EXPECT_TRUE(Answers(prog.hMain));
        DeleteFileA(sFile.c_str());
    }
    {
        Program prog(L"wandtool-utils.exe", No_handpiece());
        ASSERT_TRUE(prog.bStarted);
        ASSERT_NE(prog.hMain, nullptr);
        prog.Command(IDM_TW_USB_STATUS);
        HWND hTest = Wait_dialog(prog.pid(), IDC_TWS_PANEL);
        ASSERT_NE(hTest, nullptr);
        const std::string sPanel =
            Wait_text(hTest, IDC_TWS_PANEL, [](const std::string &s) { return s.rfind("Is Tintwand on?", 0) == 0; });
        EXPECT_EQ(sPanel.rfind("Is Tintwand on?", 0), 0u) << sPanel;
        Shot(hTest, "link_usb_test_failed");
        EXPECT_EQ(Wait_box(prog.pid(), 0), nullptr);
        Click(hTest, IDCANCEL);
        EXPECT_TRUE(Wait_gone(hTest));
    }
}

} // namespace
