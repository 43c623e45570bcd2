// The shipped wandtool-bootloader.exe (mode 2) against a simulated bare H8SX/1653
// started in boot mode: the driver presses a key in the main window, the boot
// loader's buttons and the answers to its questions, and reads the message panel
// (the window text of control 5369); the handpiece file is read afterwards, and
// `handsim` switches the battery board back to user mode and shows what starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/default_images.h"
#include "model/twii_setup.h"
#include "model/byte_order.h"
#include "resources/boot_loader_ids.h"
#include "sim/sim.h"
#include "tests/app/updater_driver.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/service_log.h"
#include "tests/support/win_process.h"
#include "tests/support/win_shot.h"
#include "update/boot_loader_steps.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"

namespace {

namespace fs = std::filesystem;
using updater_driver::find_window;
using updater_driver::sleep_ms;
using updater_driver::window_text;

// One run of the program: started against a handpiece file, the boot loader open.
class Boot_loader_program {
public:
    Boot_loader_program(const std::string &sHandpiece, const fs::path &dir)
    {
        bStarted = wt_test_support::bStart_on_handpiece(L"wandtool-bootloader.exe", sHandpiece, dir.wstring(), &pi);
        if (!bStarted) return;
        // Any key in the main window opens the boot loader. The key goes once, taken by
        // the program before the driver goes on, and again only when 15 s later no boot
        // loader has opened: keys queued while a busy program starts would each open
        // it, one inside the other.
        int iPressed = -1;
        for (int i = 0; i < 200 && !hDlg; ++i) {
            if (!hMain) hMain = find_window(pi.dwProcessId, "TUVO_UTILITIES");
            DWORD_PTR dReply = 0;
            if (hMain && (iPressed < 0 || i - iPressed > 50) &&
                SendMessageTimeoutA(hMain, WM_KEYDOWN, VK_SPACE, 0, SMTO_ABORTIFHUNG, 20000, &dReply))
                iPressed = i;
            sleep_ms(300);
            HWND h = find_window(pi.dwProcessId, "#32770");
            if (h && GetDlgItem(h, IDC_BLD_PANEL) && IsWindowEnabled(GetDlgItem(h, IDC_BLD_OK))) hDlg = h;
        }
    }

    ~Boot_loader_program()
    {
        if (!bStarted) return;
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
            // Cancel closes the boot loader and, in this build, the program.
            if (hDlg) PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
            if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "the program did not end after Cancel";
                TerminateProcess(pi.hProcess, 99);
                WaitForSingleObject(pi.hProcess, 5000);
            }
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }

    bool bOpen() const { return hDlg != nullptr; }
    std::string sPanel() const { return window_text(GetDlgItem(hDlg, IDC_BLD_PANEL)); }
    // The panel once the dialog has written its first text (the window appears before
    // its first text on a loaded machine), or "" after 20 s.
    std::string sPanel_first() const
    {
        const auto tStart = std::chrono::steady_clock::now();
        std::string s = sPanel();
        while (s.empty() && std::chrono::steady_clock::now() - tStart < std::chrono::seconds(20)) {
            sleep_ms(100);
            s = sPanel();
        }
        return s;
    }
    std::string sStatus() const { return window_text(GetDlgItem(hDlg, 6234)); }
    bool bEnabled(int iId) const { return IsWindowEnabled(GetDlgItem(hDlg, iId)) != 0; }
    void vPress(int iId) const
    {
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(iId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, iId)));
    }
    void vTick_filters() const { PostMessageA(GetDlgItem(hDlg, IDC_BLD_FILTERS), BM_SETCHECK, BST_CHECKED, 0); }

    // Presses OK and waits until the boot loader waits for the user again (Next or OK
    // enabled, Abort not, the panel's text steady). Questions are answered with
    // iAnswer and their caption and text kept; fnPoll sees the panel as it goes.
    bool bRun(int iAnswer = IDYES, const std::function<void(const std::string &)> &fnPoll = nullptr)
    {
        vPress(IDC_BLD_OK);
        sleep_ms(300);
        const auto tStart = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - tStart < std::chrono::seconds(240)) {
            sleep_ms(100);
            HWND hBox = find_window(pi.dwProcessId, "#32770", hDlg);
            if (hBox) {
                qsQuestions.push_back(window_text(hBox) + "|" + window_text(GetDlgItem(hBox, 0xFFFF)));
                PostMessageA(hBox, WM_COMMAND, iAnswer, 0);
                sleep_ms(300);
                continue;
            }
            const std::string s = sPanel();
            if (fnPoll) fnPoll(s);
            const bool bRest = (bEnabled(IDC_BLD_NEXT) || bEnabled(IDC_BLD_OK)) && !bEnabled(IDC_BLD_ABORT);
            if (!bRest) continue;
            sleep_ms(400);
            if (sPanel() == s && (bEnabled(IDC_BLD_NEXT) || bEnabled(IDC_BLD_OK)) && !bEnabled(IDC_BLD_ABORT))
                return true;
        }
        return false;
    }

    // The power-cycle instructions leave OK and Abort enabled: waits for them.
    bool bWait_for(const char *szText)
    {
        for (int i = 0; i < 1200; ++i) {
            if (sPanel().find(szText) != std::string::npos) return true;
            sleep_ms(100);
        }
        return false;
    }

    void vShot(const char *szName) const { win_shot::save_named(hDlg, szName); }

    std::vector<std::string> qsQuestions;

private:
    bool bStarted = false;
    PROCESS_INFORMATION pi{};
    HWND hMain = nullptr, hDlg = nullptr;
};

// The handpiece's layout of a setup record.
std::vector<std::uint8_t> Setup_handpiece(const TWII_setup &S)
{
    std::vector<std::uint8_t> q(sizeof(TWII_setup));
    EXPECT_TRUE(bTWII_setup_convert(q.data(), &S, XFER_TO_HANDPIECE,
                                    HP_identity{Default_images().TWII_version.snVersion, nullptr}));
    return q;
}

std::vector<std::uint8_t> Builtin(std::uint32_t dAddress, std::uint32_t n)
{
    return std::vector<std::uint8_t>(qbyTWII_default + dAddress, qbyTWII_default + dAddress + n);
}

struct Boot_loader_e2e : wt_test_support::Scratch_folder_test {
    Boot_loader_e2e() : Scratch_folder_test("wt_bld_", "chip.hp", true) {}

    // A bare chip in boot mode, with fault rules.
    void Bare_chip(std::vector<const char *> qRules = {}, std::uint32_t iKind = SIM_KIND_BOOT)
    {
        Sim_new_options o;
        o.iKind = iKind;
        o.szSerial = "H31";
        wt_test_support::New_sim_handpiece(sHandpiece, o, qRules);
    }

    // The service log's rows without the header, as Python's csv module reads them.
    std::vector<std::vector<std::string>> Service_rows() const
    {
        std::vector<std::vector<std::string>> rows;
        std::string why;
        EXPECT_TRUE(wt_test_support::Read_service_log(dir / "TWC_service_log.csv", &rows, &why)) << why;
        if (!rows.empty()) rows.erase(rows.begin());
        return rows;
    }

    std::vector<std::uint8_t> Flash(std::uint32_t dAddress, std::uint32_t n) const
    {
        return wt_test_support::Sim_file_flash(sHandpiece, dAddress, n);
    }

    std::string Handsim(const std::string &sArgs) const
    {
        const std::wstring sWide = L"\"" + fs::path(sHandpiece).wstring() + L"\"";
        std::wstring sAll(sArgs.begin(), sArgs.end());
        const std::size_t d = sAll.find(L"FILE");
        if (d != std::wstring::npos) sAll.replace(d, 4, sWide);
        const auto r = wt_test_support::Run_process(wt_test_support::Sibling_path(L"handsim.exe"), sAll);
        EXPECT_TRUE(r.bStarted);
        EXPECT_EQ(r.dExit_code, 0u) << r.sOutput;
        return r.sOutput;
    }
};

std::string Line_of(const std::string &sShow, const std::string &sKey)
{
    const std::string sAll = "\n" + sShow;
    const std::size_t d = sAll.find("\n" + sKey + ": ");
    if (d == std::string::npos) return "";
    const std::size_t dFrom = d + sKey.size() + 3;
    std::string s = sAll.substr(dFrom, sAll.find('\n', dFrom) - dFrom);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

TEST_F(Boot_loader_e2e, BareChipIsProgrammedAndStartsTheBuiltinFirmwareInUserMode)
{
    Bare_chip();
    {
        Boot_loader_program p(sHandpiece, dir);
        ASSERT_TRUE(p.bOpen());
        EXPECT_EQ(p.sPanel_first(), szBLD_INSTRUCTIONS);
        p.vShot("boot_loader_start");
        bool bShot = false;
        ASSERT_TRUE(p.bRun(IDYES, [&](const std::string &s) {
            if (!bShot && s.find("Programmed Block: EB2") != std::string::npos) {
                // The program draws its window from its own surface a moment later.
                sleep_ms(500);
                p.vShot("boot_loader_programming");
                bShot = true;
            }
        })) << p.sPanel();
        p.vShot("boot_loader_end");
        const std::string s = p.sPanel();
        EXPECT_NE(s.find("\r\nDownload Firmware Successfull."), std::string::npos) << s;
        EXPECT_EQ(s.find("FAILED"), std::string::npos) << s;
        EXPECT_TRUE(p.qsQuestions.empty()) << p.qsQuestions.front();
        EXPECT_TRUE(p.bEnabled(IDC_BLD_NEXT));
        EXPECT_FALSE(p.bEnabled(IDC_BLD_OK));
    }
    EXPECT_EQ(Flash(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
    {
        using namespace wt_test_support;
        const auto rows = Service_rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][SVC_JOB], "boot load");
        EXPECT_EQ(rows[0][SVC_MODE], "2");
        EXPECT_EQ(rows[0][SVC_SERIAL], "boot mode");
        EXPECT_EQ(rows[0][SVC_OUTCOME], "Download Firmware Successfull.");
        EXPECT_EQ(rows[0][SVC_RELEASE_AFTER], std::string(snTWII_firmware_release));
        EXPECT_EQ(
            rows[0][SVC_FILES].rfind(std::string("built-in firmware ") + snTWII_firmware_release + ": EB0, EB1", 0), 0u)
            << rows[0][SVC_FILES];
    }

    // Switched to user mode on the battery board, the chip starts the firmware it
    // received, with the firmware's default identity and setup.
    Handsim("mode FILE user");
    const std::string sShow = Handsim("show FILE");
    EXPECT_EQ(Line_of(sShow, "kind"), "pocket") << sShow;
    EXPECT_EQ(Line_of(sShow, "runs"), "application") << sShow;
    EXPECT_EQ(Line_of(sShow, "firmware"), Default_images().TWII_version.snVersion) << sShow;
    EXPECT_EQ(Line_of(sShow, "identity-version"), Default_images().TWII_version.snVersion) << sShow;
    EXPECT_EQ(Line_of(sShow, "serial"), "000000") << sShow;
    const std::vector<std::uint8_t> qSetup = Setup_handpiece(Default_images().TWII_setup_image);
    const DEFAULT_IMAGES &D = Default_images();
    const long iAt = iBoot_find_setup(qbyTWII_default, N_H8SX1653_RAM, &D.TWII_setup_image, D.TWII_version.snVersion);
    ASSERT_GE(iAt, 0);
    EXPECT_EQ(Flash(std::uint32_t(iAt), sizeof(TWII_setup)), qSetup);
}

TEST_F(Boot_loader_e2e, FirstProductionFiltersPatchTheSetupRecordAndCancelWritesNothing)
{
    Bare_chip();
    const DEFAULT_IMAGES &D = Default_images();
    const long iAt = iBoot_find_setup(qbyTWII_default, N_H8SX1653_RAM, &D.TWII_setup_image, D.TWII_version.snVersion);
    ASSERT_GE(iAt, 0);
    const std::uint32_t dAt = std::uint32_t(iAt);
    {
        Boot_loader_program p(sHandpiece, dir);
        ASSERT_TRUE(p.bOpen());
        // Cancel at the filter question: nothing is programmed.
        p.vTick_filters();
        ASSERT_TRUE(p.bRun(IDCANCEL)) << p.sPanel();
        ASSERT_EQ(p.qsQuestions.size(), 1u);
        EXPECT_EQ(p.qsQuestions[0], std::string(szBLD_FILTER_CAPTION) + "|" + szBLD_FILTER_QUESTION);
        EXPECT_NE(p.sPanel().find("Download Firmware. - Aborted"), std::string::npos) << p.sPanel();
        EXPECT_EQ(p.sPanel().find("Programmed Block"), std::string::npos) << p.sPanel();
    }
    EXPECT_EQ(Flash(0, 0x1000), std::vector<std::uint8_t>(0x1000, 0xFF));
    {
        // Powered up again in boot mode: ticked and Yes writes the first-production setup.
        Boot_loader_program p(sHandpiece, dir);
        ASSERT_TRUE(p.bOpen());
        p.vTick_filters();
        ASSERT_TRUE(p.bRun(IDYES)) << p.sPanel();
        ASSERT_EQ(p.qsQuestions.size(), 1u);
        EXPECT_NE(p.sPanel().find("Download Firmware. - 1st Production LED Filters."), std::string::npos) << p.sPanel();
        EXPECT_NE(p.sPanel().find("\r\nDownload Firmware Successfull."), std::string::npos) << p.sPanel();
    }
    EXPECT_EQ(Flash(dAt, sizeof(TWII_setup)), Setup_handpiece(D.TWII_setup_first_LED));
    EXPECT_NE(Setup_handpiece(D.TWII_setup_first_LED), Builtin(dAt, sizeof(TWII_setup)));
    EXPECT_EQ(Flash(0, dAt), Builtin(0, dAt));
    const std::uint32_t dEnd = dAt + sizeof(TWII_setup);
    EXPECT_EQ(Flash(dEnd, N_H8SX1653_RAM - dEnd), Builtin(dEnd, N_H8SX1653_RAM - dEnd));
}

TEST_F(Boot_loader_e2e, AbortDuringProgrammingHaltsAndAfterAPowerCycleTheChipProgramsAgain)
{
    Bare_chip();
    {
        Boot_loader_program p(sHandpiece, dir);
        ASSERT_TRUE(p.bOpen());
        bool bAborted = false;
        ASSERT_TRUE(p.bRun(IDYES, [&](const std::string &s) {
            if (!bAborted && s.find("Programmed Block: EB1") != std::string::npos) {
                p.vPress(IDC_BLD_ABORT);
                bAborted = true;
            }
        })) << p.sPanel();
        ASSERT_TRUE(bAborted) << p.sPanel();
        const std::string s = p.sPanel();
        EXPECT_NE(s.find("\r\nFLASH Program Halted"), std::string::npos) << s;
        EXPECT_EQ(s.find("Successfull"), std::string::npos) << s;
        EXPECT_EQ(s.find("FAILED"), std::string::npos) << s;
        EXPECT_TRUE(p.bEnabled(IDC_BLD_NEXT));
        p.vShot("boot_loader_halted");
        // The chip still holds the halted connection: a new run asks for a power cycle.
        p.vPress(IDC_BLD_NEXT);
        ASSERT_TRUE(p.bWait_for(szBLD_INSTRUCTIONS)) << p.sPanel();
        p.vPress(IDC_BLD_OK);
        ASSERT_TRUE(p.bWait_for(szBLD_RESET_CPU)) << p.sPanel();
        // Battery out and in again, in the same program run: the whole image goes in.
        Handsim("power FILE");
        ASSERT_TRUE(p.bRun()) << p.sPanel();
        EXPECT_NE(p.sPanel().find("\r\nDownload Firmware Successfull."), std::string::npos) << p.sPanel();
    }
    EXPECT_EQ(Flash(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
    // The halted job names the blocks it wrote; the run after the power cycle is the
    // last job in the log.
    using namespace wt_test_support;
    const auto rows = Service_rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_NE(rows[0][SVC_OUTCOME].find("FLASH Program Halted"), std::string::npos) << rows[0][SVC_OUTCOME];
    EXPECT_NE(rows[0][SVC_FILES].find(": EB0, EB1"), std::string::npos) << rows[0][SVC_FILES];
    EXPECT_EQ(rows[0][SVC_FILES].find("EB13"), std::string::npos) << rows[0][SVC_FILES];
    EXPECT_EQ(rows.back()[SVC_OUTCOME], "Download Firmware Successfull.");
}

TEST_F(Boot_loader_e2e, NotInBootModeThenAbortThenBootModeProgramsTheChip)
{
    Bare_chip({}, SIM_KIND_POCKET);
    {
        Boot_loader_program p(sHandpiece, dir);
        ASSERT_TRUE(p.bOpen());
        p.vPress(IDC_BLD_OK);
        ASSERT_TRUE(p.bWait_for("Opening USB interface Not in BOOT mode!")) << p.sPanel();
        // The opening countdown does not stay behind in the heading.
        for (int i = 0; i < 100 && p.sStatus() != "Status"; ++i) sleep_ms(100);
        EXPECT_EQ(p.sStatus(), "Status");
        EXPECT_TRUE(p.bEnabled(IDC_BLD_OK));
        EXPECT_TRUE(p.bEnabled(IDC_BLD_ABORT));
        p.vShot("boot_loader_not_in_boot_mode");
        // Abort ends the attempt.
        p.vPress(IDC_BLD_ABORT);
        ASSERT_TRUE(p.bWait_for("Not in BOOT mode!\r\nHalted")) << p.sPanel();
        for (int i = 0; i < 100 && !p.bEnabled(IDC_BLD_NEXT); ++i) sleep_ms(100);
        EXPECT_TRUE(p.bEnabled(IDC_BLD_NEXT));
        EXPECT_FALSE(p.bEnabled(IDC_BLD_ABORT));
        p.vShot("boot_loader_not_in_boot_mode_halted");
        // As the instructions say: battery out, boot mode, battery in; then Next, OK.
        Handsim("mode FILE boot");
        Handsim("power FILE");
        p.vPress(IDC_BLD_NEXT);
        ASSERT_TRUE(p.bWait_for(szBLD_INSTRUCTIONS)) << p.sPanel();
        ASSERT_TRUE(p.bRun()) << p.sPanel();
        EXPECT_NE(p.sPanel().find("\r\nDownload Firmware Successfull."), std::string::npos) << p.sPanel();
    }
    EXPECT_EQ(Flash(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
    // The attempt that found no chip in boot mode wrote nothing; the run after the
    // power cycle is the last job in the log.
    using namespace wt_test_support;
    const auto rows = Service_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[SVC_OUTCOME], "Download Firmware Successfull.");
}

TEST_F(Boot_loader_e2e, UnplugDuringABlockFailsNamingTheBlock)
{
    // EB0 and EB1 go in whole (32 units each); the chip goes away inside EB2.
    Bare_chip({"unplug:after=90,kind=boot"});
    {
        Boot_loader_program p(sHandpiece, dir);
        ASSERT_TRUE(p.bOpen());
        ASSERT_TRUE(p.bRun()) << p.sPanel();
        p.vShot("boot_loader_failed");
        const std::string s = p.sPanel();
        EXPECT_NE(s.find("\r\nProgrammed Block: EB1\r\nProgram Block EB2 FAILED!\r\n"), std::string::npos) << s;
        EXPECT_EQ(s.find("Successfull"), std::string::npos) << s;
        EXPECT_TRUE(p.bEnabled(IDC_BLD_NEXT));
        EXPECT_FALSE(p.bEnabled(IDC_BLD_OK));
    }
    // The blocks written before the chip went away stay written.
    EXPECT_EQ(Flash(0, 0x2000), Builtin(0, 0x2000));
}

TEST_F(Boot_loader_e2e, ChipWithoutAnInquiryAnswerGetsThePowerCycleInstructions)
{
    Bare_chip({"inquiry"});
    {
        Boot_loader_program p(sHandpiece, dir);
        ASSERT_TRUE(p.bOpen());
        p.vPress(IDC_BLD_OK);
        ASSERT_TRUE(p.bWait_for(szBLD_RESET_CPU)) << p.sPanel();
        sleep_ms(500);
        EXPECT_TRUE(p.bEnabled(IDC_BLD_OK));
        EXPECT_EQ(p.sPanel().find("Download Firmware"), std::string::npos) << p.sPanel();
        p.vShot("boot_loader_power_cycle");
        // OK tries again: the same instructions, nothing programmed.
        p.vPress(IDC_BLD_OK);
        sleep_ms(1000);
        ASSERT_TRUE(p.bWait_for(szBLD_RESET_CPU)) << p.sPanel();
    }
    EXPECT_EQ(Flash(0, 0x1000), std::vector<std::uint8_t>(0x1000, 0xFF));
}

} // namespace
