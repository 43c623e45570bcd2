// The flash tools of the shipped programs driven from another process as a technician
// would: a key held down in the main window of the boot loader (mode 2) and of the
// updater (mode 3) opens the dialog and never presses its OK, while a deliberate press
// does; the flash programmer of the utilities (mode 0) stops an erase that the
// handpiece does not carry out and names the block. Screenshots go into the build's
// shots folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "resources/boot_loader_ids.h"
#include "resources/renesas_ids.h"
#include "resources/shell_ids.h"
#include "resources/updater_ids.h"
#include "sim/sim.h"
#include "support/scratch_folder.h"
#include "support/win_process.h"
#include "support/win_shot.h"
#include "support/win_windows.h"
#include "update/boot_loader_steps.h"

namespace {

namespace fs = std::filesystem;
using namespace wt_test_support;

// One run of a program of the build against a handpiece file.
class Program {
public:
    Program(const wchar_t *szExe, const std::string &sHandpiece, const fs::path &dir)
    {
        bStarted = bStart_on_handpiece(szExe, sHandpiece, dir.wstring(), &pi);
        if (bStarted) hMain = Wait_window(pi.dwProcessId, "TUVO_UTILITIES", nullptr);
    }
    ~Program()
    {
        if (!bStarted) return;
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Ends the program through its windows (the handpiece file is then up to date).
    bool bClose(HWND hDlg)
    {
        if (hDlg && IsWindow(hDlg)) PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        Sleep_ms(500);
        if (hMain && IsWindow(hMain)) PostMessageA(hMain, WM_CLOSE, 0, 0);
        return WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
    }
    DWORD dPid() const { return pi.dwProcessId; }
    // Whether the window in the foreground is one of this program's.
    bool bForeground() const
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &pid);
        return pid == pi.dwProcessId;
    }
    bool bBring_forward(HWND h) const
    {
        for (int i = 0; i < 50; ++i) {
            SetForegroundWindow(h);
            if (GetForegroundWindow() == h) return true;
            Sleep_ms(100);
        }
        return false;
    }

    bool bStarted = false;
    HWND hMain = nullptr;

private:
    PROCESS_INFORMATION pi{};
};

// One key event through the system's input (the key state changes, the message goes
// to the focused window of the window in the foreground).
void Key(WORD wVk, bool bUp)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = wVk;
    in.ki.dwFlags = bUp ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

// Holds a key as a person does for about dMs: pressed, the keyboard's repeats (after
// its delay, then every 40 ms), released. fnOn_target answers whether the keys still
// go where they are meant to (another test's window may take the foreground): false
// when they did not all do.
bool Hold_key(WORD wVk, int dMs, const std::function<bool()> &fnOn_target)
{
    bool bAll = fnOn_target();
    Key(wVk, false);
    Sleep_ms(300);
    for (int t = 300; t < dMs; t += 40) {
        bAll = bAll && fnOn_target();
        Key(wVk, false); // a repeat: the key is down already
        Sleep_ms(40);
    }
    bAll = bAll && fnOn_target();
    Key(wVk, true);
    return bAll;
}

struct Flash_tools_e2e : wt_test_support::Scratch_folder_test {
    Flash_tools_e2e() : Scratch_folder_test("wt_ft_", "hand.hp", true) {}

    void Handpiece(std::uint32_t iKind, std::vector<const char *> qRules = {})
    {
        Sim_new_options o;
        o.iKind = iKind;
        o.szSerial = "H35";
        wt_test_support::New_sim_handpiece(sHandpiece, o, qRules);
    }

    std::vector<std::uint8_t> Flash(std::uint32_t dAddress, std::uint32_t n) const
    {
        return wt_test_support::Sim_file_flash(sHandpiece, dAddress, n);
    }
};

// ---- The key that opens a loader never acts inside it ----------------------------------

struct Held_key_case {
    const char *szName;
    const wchar_t *szExe;
    std::uint32_t iKind;
    int iPanel, iOk;
    const char *szFirst; // the panel's first text (the instructions)
};

class Held_key : public Flash_tools_e2e, public ::testing::WithParamInterface<Held_key_case> {};

TEST_P(Held_key, OpensTheDialogAndNeverPressesItsOk)
{
    const Held_key_case &c = GetParam();
    Handpiece(c.iKind);
    // Keys go to the window in the foreground, which a test running beside this one
    // may take: a run in which not every key reached the program is done again.
    for (int iRun = 0; iRun < 3; ++iRun) {
        Program p(c.szExe, sHandpiece, dir);
        ASSERT_TRUE(p.bStarted);
        ASSERT_NE(p.hMain, nullptr);
        if (!p.bBring_forward(p.hMain)) continue;
        // Space held for about a second and a quarter in the main window.
        if (!Hold_key(VK_SPACE, 1250, [&] { return p.bForeground(); })) continue;
        HWND hDlg = Wait_dialog(p.dPid(), c.iPanel);
        ASSERT_NE(hDlg, nullptr) << "the key opened no dialog";
        // Whatever the key did has been done once the dialog has taken a few steps.
        Sleep_ms(3000);
        EXPECT_EQ(Text_of(GetDlgItem(hDlg, c.iPanel)), c.szFirst);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hDlg, c.iOk)));
        win_shot::save_named(hDlg, (std::string("held_key_") + c.szName).c_str());
        // A deliberate press of the focused OK starts the run. (A press that went to
        // another program's window, which took the foreground meanwhile, is made again.)
        std::string s = c.szFirst;
        for (int iTap = 0; iTap < 5 && s == c.szFirst; ++iTap) {
            if (!p.bBring_forward(hDlg)) continue;
            Key(VK_SPACE, false);
            Sleep_ms(100);
            Key(VK_SPACE, true);
            s = Wait_text(
                hDlg, c.iPanel, [&](const std::string &t) { return t != c.szFirst; }, 8000);
        }
        EXPECT_NE(s, c.szFirst) << "a deliberate press of OK did not start the run";
        return;
    }
    GTEST_SKIP() << "another program kept the foreground: no clean run";
}

INSTANTIATE_TEST_SUITE_P(
    Loaders, Held_key,
    ::testing::Values(Held_key_case{"boot_loader", L"wandtool-bootloader.exe", SIM_KIND_BOOT, IDC_BLD_PANEL, IDC_BLD_OK,
                                    szBLD_INSTRUCTIONS},
                      Held_key_case{"updater", L"wandtool.exe", SIM_KIND_POCKET, IDC_UPD_PANEL, IDC_UPD_OK,
                                    "Connect Tintwand Pocket to the USB port.\r\n\r\nSelect OK when ready."}),
    [](const ::testing::TestParamInfo<Held_key_case> &i) { return std::string(i.param.szName); });

// ---- A user-mode erase the handpiece refuses -------------------------------------------

TEST_F(Flash_tools_e2e, UserModeEraseFailureStopsNamingTheBlock)
{
    Handpiece(SIM_KIND_POCKET, {"erase:block=5"});
    const std::vector<std::uint8_t> qEB6 = Flash(0x6000, 0x1000);
    ASSERT_NE(qEB6, std::vector<std::uint8_t>(0x1000, 0xFF));
    {
        Program p(L"wandtool-utils.exe", sHandpiece, dir);
        ASSERT_NE(p.hMain, nullptr);
        // Port, "Open USB"; RenesasDB, the flash programmer.
        PostMessageA(p.hMain, WM_COMMAND, IDM_OPEN_USB, 0);
        PostMessageA(p.hMain, WM_COMMAND, IDM_RENESAS_FLASH, 0);
        HWND hDlg = Wait_dialog(p.dPid(), IDC_RFP_VIEW);
        ASSERT_NE(hDlg, nullptr);
        EXPECT_EQ(Text_of(hDlg), "Renasas 1653 USB FLASH  Programmer - 'User' mode 7");
        EXPECT_EQ(Wait_text(hDlg, IDC_REN_STATUS_LINE, [](const std::string &s) { return !s.empty(); }),
                  "USB Open, 'user' mode 7");
        // FLASH, "&Erase": the chooser; EB4 to EB7 ticked, Execute.
        PostMessageA(hDlg, WM_COMMAND, IDM_RFP_ERASE, 0);
        HWND hChooser = Wait_dialog(p.dPid(), IDC_RSB_EXECUTE);
        ASSERT_NE(hChooser, nullptr);
        SendMessageA(hChooser, WM_COMMAND, IDC_RSB_NONE, 0);
        for (int i : {4, 5, 6, 7}) SendMessageA(GetDlgItem(hChooser, IDC_RSB_FIRST + i), BM_SETCHECK, BST_CHECKED, 0);
        win_shot::save_named(hChooser, "flash_erase_chooser");
        PostMessageA(hChooser, WM_COMMAND, IDC_RSB_EXECUTE, 0);
        // The report of the failure, a message box of the program.
        HWND hBox = Wait_window(p.dPid(), "#32770", [&](HWND h) { return h != hDlg && GetDlgItem(h, 0xFFFF); });
        ASSERT_NE(hBox, nullptr) << Text_of(GetDlgItem(hDlg, IDC_REN_STATUS_LINE));
        EXPECT_EQ(Text_of(hBox), "Renesas USB error");
        EXPECT_EQ(Text_of(GetDlgItem(hBox, 0xFFFF)),
                  "Flash Erase failed - Block = 5\r\n\r\nContinue to report errors?");
        win_shot::save_named(hBox, "flash_erase_failed_box");
        PostMessageA(hBox, WM_COMMAND, IDYES, 0);
        // The status line names the failure once the report is answered.
        const std::string s =
            Wait_text(hDlg, IDC_REN_STATUS_LINE, [](const std::string &t) { return t.rfind("Erased Block", 0) != 0; });
        EXPECT_EQ(s, "Flash Erase failed - Block = 5");
        // Nothing more happens: the run has stopped, and never says it completed.
        Sleep_ms(2000);
        EXPECT_EQ(Text_of(GetDlgItem(hDlg, IDC_REN_STATUS_LINE)), "Flash Erase failed - Block = 5");
        EXPECT_TRUE(GetMenuState(GetMenu(hDlg), IDM_RFP_ABORT, MF_BYCOMMAND) & MF_GRAYED);
        Sleep_ms(300);
        win_shot::save_named(hDlg, "flash_erase_failed");
        EXPECT_TRUE(p.bClose(hDlg));
    }
    // EB4 was erased before the failure; EB6 and EB7 were never reached.
    EXPECT_EQ(Flash(0x4000, 0x1000), std::vector<std::uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(Flash(0x6000, 0x1000), qEB6);
}

// ---- The Renesas tester ------------------------------------------------------------

// The tester of a running utilities program, driven through its controls.
struct Tester {
    Program &p;
    HWND h;

    void Set(int iId, const char *sz) const
    {
        SendMessageA(GetDlgItem(h, iId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(sz));
    }
    std::string Status() const { return Text_of(GetDlgItem(h, IDC_REN_STATUS_LINE)); }
    // Hex or ASCII, waited for until the boxes show it.
    void Radix(bool bHex) const
    {
        PostMessageA(h, WM_COMMAND, bHex ? IDM_RT_HEX : IDM_RT_ASCII, 0);
        const std::string s = Wait_text(h, IDC_RT_UP_ADDR_GROUP,
                                        [&](const std::string &t) { return t == (bHex ? "Add Hex" : "Add Dec"); });
        EXPECT_EQ(s, bHex ? "Add Hex" : "Add Dec");
    }
    void Press(int iId) const { PostMessageA(h, WM_COMMAND, MAKEWPARAM(iId, BN_CLICKED), 0); }
    // A message box of the program other than the tester.
    HWND Box(int dTimeout_ms = 20000) const
    {
        return Wait_window(
            p.dPid(), "#32770", [&](HWND b) { return b != h && GetDlgItem(b, 0xFFFF) != nullptr; }, dTimeout_ms);
    }
    // Waits for the status line to show sz exactly; answers the last status.
    std::string Wait_status(const std::string &sz, int dTimeout_ms = 60000) const
    {
        return Wait_text(
            h, IDC_REN_STATUS_LINE, [&](const std::string &t) { return t == sz; }, dTimeout_ms);
    }
};

TEST_F(Flash_tools_e2e, RenesasTesterRefusesResetsShowsAndCancels)
{
    Handpiece(SIM_KIND_POCKET);
    Sim_state stBefore;
    std::string why;
    ASSERT_TRUE(bSim_load(sHandpiece, &stBefore, &why)) << why;
    {
        Program p(L"wandtool-utils.exe", sHandpiece, dir);
        ASSERT_NE(p.hMain, nullptr);
        // Port, "Open USB"; RenesasDB, the tester.
        PostMessageA(p.hMain, WM_COMMAND, IDM_OPEN_USB, 0);
        PostMessageA(p.hMain, WM_COMMAND, IDM_RENESAS_TESTER, 0);
        const Tester t{p, Wait_dialog(p.dPid(), IDC_RT_UPLOAD)};
        ASSERT_NE(t.h, nullptr);
        ASSERT_EQ(t.Wait_status("USB Open, ready to test read/write", 20000), "USB Open, ready to test read/write");

        // Entries that do not fit are refused with the field's name; nothing is sent.
        struct Case {
            bool bHex;
            int iField, iButton;
            const char *szEntry, *szCaption, *szText;
        } const qCases[] = {
            {true, IDC_RT_UP_LEN, IDC_RT_UPLOAD, "10000", "Upload Length",
             "10000\r\nis too large!\r\nThe largest value is ffff (65535); nothing was transferred."},
            {true, IDC_RT_DOWN_LEN, IDC_RT_DOWNLOAD, "1ffff", "Download Length",
             "1ffff\r\nis too large!\r\nThe largest value is ffff (65535); nothing was transferred."},
            {false, IDC_RT_UP_LEN, IDC_RT_UPLOAD, "65536", "Upload Length",
             "65536\r\nis too large!\r\nThe largest value is 65535; nothing was transferred."},
            {false, IDC_RT_UP_LEN, IDC_RT_UPLOAD, "12x", "Upload Length",
             "12x\r\nis not a decimal number!\r\nEnter digits 0 to 9 only; nothing was transferred."},
            {false, IDC_RT_DOWN_ADDR, IDC_RT_DOWNLOAD, "ff3000", "Download Address",
             "ff3000\r\nis not a decimal number!\r\nEnter digits 0 to 9 only; nothing was transferred."},
        };
        bool bShot = false;
        for (const Case &c : qCases) {
            SCOPED_TRACE(c.szEntry);
            t.Radix(c.bHex);
            t.Set(IDC_RT_UP_ADDR, c.bHex ? "ff3000" : "16723968");
            t.Set(IDC_RT_DOWN_ADDR, c.bHex ? "ff3000" : "16723968");
            t.Set(IDC_RT_UP_LEN, "10");
            t.Set(IDC_RT_DOWN_LEN, "2");
            t.Set(IDC_RT_DOWN_DATA, c.bHex ? "01 02" : "ab");
            t.Set(c.iField, c.szEntry);
            t.Press(c.iButton);
            HWND hBox = t.Box();
            ASSERT_NE(hBox, nullptr) << t.Status();
            EXPECT_EQ(Text_of(hBox), c.szCaption);
            EXPECT_EQ(Text_of(GetDlgItem(hBox, 0xFFFF)), c.szText);
            if (!bShot) win_shot::save_named(hBox, "renesas_tester_refusal");
            bShot = true;
            PostMessageA(hBox, WM_COMMAND, IDOK, 0);
            for (int i = 0; i < 100 && IsWindow(hBox); ++i) Sleep_ms(100);
            EXPECT_FALSE(IsWindow(hBox));
            Sleep_ms(300);
            const std::string s = t.Status();
            EXPECT_EQ(s.find("load"), std::string::npos) << "a refused entry started a transfer: " << s;
        }

        // Bytes 41 00 32 written to RAM and read back: the character view shows the
        // zero byte as no digit (the digit 2 is the third byte).
        t.Radix(true);
        t.Set(IDC_RT_DOWN_ADDR, "ff3000");
        t.Set(IDC_RT_DOWN_LEN, "3");
        t.Set(IDC_RT_DOWN_DATA, "41,00,32,");
        t.Press(IDC_RT_DOWNLOAD);
        EXPECT_EQ(t.Wait_status("Download Completed, 3 Bytes."), "Download Completed, 3 Bytes.");
        t.Set(IDC_RT_UP_ADDR, "ff3000");
        t.Set(IDC_RT_UP_LEN, "3");
        t.Press(IDC_RT_UPLOAD);
        EXPECT_EQ(t.Wait_status("Upload Completed, 3 Bytes."), "Upload Completed, 3 Bytes.");
        t.Radix(false);
        EXPECT_EQ(Text_of(GetDlgItem(t.h, IDC_RT_UP_DATA)), std::string("A\x02"
                                                                        "2"));

        // Reset, then an Upload reaches the handpiece again (the first bytes of flash;
        // the reset has cleared the RAM).
        PostMessageA(t.h, WM_COMMAND, IDM_REN_RESET, 0);
        EXPECT_EQ(t.Wait_status("USB Reset Successfull"), "USB Reset Successfull");
        t.Set(IDC_RT_UP_ADDR, "0");
        t.Set(IDC_RT_UP_LEN, "3");
        t.Set(IDC_RT_UP_DATA, "");
        t.Press(IDC_RT_UPLOAD);
        EXPECT_EQ(t.Wait_status("Upload Completed, 3 Bytes."), "Upload Completed, 3 Bytes.");
        std::string sFirst;
        for (int i = 0; i < 3; ++i) sFirst += stBefore.qbyFlash[i] ? char(stBefore.qbyFlash[i]) : '\x02';
        EXPECT_EQ(Text_of(GetDlgItem(t.h, IDC_RT_UP_DATA)), sFirst);
        Sleep_ms(500); // painted before the picture is taken
        win_shot::save_named(t.h, "renesas_tester_after_reset");

        // A whole 64 KB of flash in the character view: the upload ends, the window
        // keeps answering and its view begins with the flash's first bytes.
        t.Set(IDC_RT_UP_ADDR, "0");
        t.Set(IDC_RT_UP_LEN, "65535");
        t.Press(IDC_RT_UPLOAD);
        HWND hLong = t.Box();
        ASSERT_NE(hLong, nullptr);
        EXPECT_EQ(Text_of(hLong), "Too Long");
        PostMessageA(hLong, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(t.Wait_status("Upload Completed, 65535 Bytes.", 90000), "Upload Completed, 65535 Bytes.");
        DWORD_PTR r = 0;
        EXPECT_NE(SendMessageTimeoutA(t.h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r), 0)
            << "the tester does not answer";
        std::string sWant;
        for (int i = 0; i < 64; ++i) sWant += stBefore.qbyFlash[i] ? char(stBefore.qbyFlash[i]) : '\x02';
        const std::string sView = Text_of(GetDlgItem(t.h, IDC_RT_UP_DATA));
        EXPECT_EQ(sView.substr(0, 64), sWant);
        EXPECT_NE(sView.find("[The first 2048 of 65535 bytes read are shown here; Compare checks them all.]"),
                  std::string::npos);
        PostMessageA(t.h, WM_COMMAND, IDM_RT_HEX, 0); // and back to hex, as fast
        EXPECT_EQ(Wait_text(t.h, IDC_RT_UP_ADDR_GROUP, [](const std::string &s) { return s == "Add Hex"; }), "Add Hex");
        EXPECT_NE(SendMessageTimeoutA(t.h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r), 0)
            << "the tester does not answer";
        EXPECT_NE(Text_of(GetDlgItem(t.h, IDC_RT_UP_DATA))
                      .find("[The first 1024 of 65535 bytes read are shown here; Compare checks them all.]"),
                  std::string::npos);
        Sleep_ms(500); // painted before the picture is taken
        win_shot::save_named(t.h, "renesas_tester_64k");

        // The erase chooser's Cancel erases nothing.
        PostMessageA(t.h, WM_COMMAND, IDM_RT_ERASE, 0);
        HWND hChooser = Wait_dialog(p.dPid(), IDC_RSB_EXECUTE);
        ASSERT_NE(hChooser, nullptr);
        HWND hCancel = GetDlgItem(hChooser, IDCANCEL);
        ASSERT_NE(hCancel, nullptr);
        EXPECT_EQ(Text_of(hCancel), "Cancel");
        for (int i : {1, 13}) SendMessageA(GetDlgItem(hChooser, IDC_RSB_FIRST + i), BM_SETCHECK, BST_CHECKED, 0);
        Sleep_ms(500); // painted before the picture is taken
        win_shot::save_named(hChooser, "renesas_tester_erase_chooser");
        PostMessageA(hCancel, BM_CLICK, 0, 0);
        for (int i = 0; i < 100 && IsWindow(hChooser); ++i) Sleep_ms(100);
        EXPECT_FALSE(IsWindow(hChooser));
        Sleep_ms(1500);
        EXPECT_EQ(t.Status().find("Erase"), std::string::npos) << t.Status();
        EXPECT_TRUE(p.bClose(t.h));
    }
    Sim_state stAfter;
    ASSERT_TRUE(bSim_load(sHandpiece, &stAfter, &why)) << why;
    EXPECT_TRUE(stAfter.qbyFlash == stBefore.qbyFlash) << "the cancelled chooser erased flash";
}

} // namespace
