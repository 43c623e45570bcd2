// The link's failures as a technician meets them, driven from another process through
// the real windows of wandtool-utils.exe (mode 0) and wandtool-renesas.exe (mode 1)
// against simulated handpieces: "Open USB" with nothing attached, a Pocket that drops
// off the cable while Live Data polls it, a boot-mode chip whose USB port dialog is
// opened again, the USB connection test, and a table of the ways a link comes up
// ("Open USB", "Setup USB Port", "Open Serial Port", the RS232 tester, the serial
// workbench, the updater of wandtool.exe and the boot loader of wandtool-bootloader.exe)
// against no handpiece, one unplugged while it is read, a port another program holds
// and a handpiece of another kind.
// Each case ends in one clear message or text and a window that still answers.
// Screenshots go into the build's shots folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "resources/boot_loader_ids.h"
#include "resources/diag_ids.h"
#include "resources/live_ids.h"
#include "resources/ports_ids.h"
#include "resources/renesas_ids.h"
#include "resources/shell_ids.h"
#include "resources/structures_ids.h"
#include "resources/updater_ids.h"
#include "link/rs232_peer.h"
#include "sim/sim.h"
#include "support/win_boxes.h"
#include "support/win_process.h"
#include "support/win_shot.h"
#include "support/win_windows.h"

namespace {

using namespace wt_test_support;
using Clock = std::chrono::steady_clock;

void Click(HWND hDlg, int dId)
{
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(dId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, dId)));
}

// One run of a program of the build against a handpiece file (or none).
class Program {
public:
    // sFolder: the program's working folder ("" for the test's own); szHeld: the ports
    // another program holds (the device layer's TINTWAND_HELD).
    Program(const wchar_t *szProgram, const std::string &sHandpiece, const std::string &sFolder = "",
            const char *szHeld = nullptr)
    {
        std::wstring sCmd = L"\"" + Sibling_path(szProgram) + L"\"";
        const std::wstring sDir(sFolder.begin(), sFolder.end());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        SetEnvironmentVariableA("TINTWAND_SIM", sHandpiece.c_str());
        SetEnvironmentVariableA("TINTWAND_HELD", szHeld);
        bStarted = CreateProcessW(nullptr, sCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  sDir.empty() ? nullptr : sDir.c_str(), &si, &pi) != 0;
        SetEnvironmentVariableA("TINTWAND_SIM", nullptr);
        SetEnvironmentVariableA("TINTWAND_HELD", nullptr);
        if (bStarted) hMain = Wait_window(pi.dwProcessId, "TUVO_UTILITIES", nullptr, 30000);
    }
    ~Program()
    {
        if (!bStarted) return;
        if (bEnded()) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            return;
        }
        End_program(pi, hMain); // boxes left open are closed first, then the program
    }
    DWORD pid() const { return pi.dwProcessId; }
    bool bEnded(DWORD dTimeout_ms = 0) const { return WaitForSingleObject(pi.hProcess, dTimeout_ms) == WAIT_OBJECT_0; }
    // The program killed as by the task manager: nothing of it runs on.
    void Kill() const
    {
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, 20000);
    }
    // The program's count of open kernel handles (ports, devices, files, threads), from
    // the system's handle table; -1 when it cannot be read.
    long Handles() const
    {
        struct Entry {
            ULONG dPid;
            BYTE byType, byFlags;
            USHORT wHandle;
            PVOID pObject;
            ULONG dAccess;
        };
        using Query = LONG(WINAPI *)(ULONG, PVOID, ULONG, PULONG);
        const auto pfnQuery =
            reinterpret_cast<Query>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation"));
        if (!pfnQuery) return -1;
        std::vector<std::uint8_t> qbyTable(1 << 20);
        for (int i = 0; i < 6; ++i) {
            ULONG n = 0;
            const LONG iStatus = pfnQuery(16, qbyTable.data(), ULONG(qbyTable.size()), &n);
            if (iStatus == LONG(0xC0000004)) { // the table grew: a larger buffer
                qbyTable.resize(std::max<std::size_t>(qbyTable.size() * 2, n + 4096));
                continue;
            }
            if (iStatus != 0) return -1;
            ULONG dCount = 0;
            std::memcpy(&dCount, qbyTable.data(), sizeof dCount);
            const std::size_t dFirst = sizeof(void *) == 8 ? 8 : 4;
            long nMine = 0;
            for (ULONG k = 0; k < dCount && dFirst + (k + 1) * sizeof(Entry) <= qbyTable.size(); ++k) {
                Entry e;
                std::memcpy(&e, qbyTable.data() + dFirst + k * sizeof(Entry), sizeof e);
                if (e.dPid == pi.dwProcessId) ++nMine;
            }
            return nMine;
        }
        return -1;
    }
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

// The files of a folder whose names begin with szPrefix.
std::vector<std::string> Files_like(const std::string &sFolder, const char *szPrefix)
{
    std::vector<std::string> q;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((sFolder + "\\" + szPrefix + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return q;
    do q.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return q;
}

// The bytes of the simulated handpiece's flash (as a new power-up would see them).
std::vector<std::uint8_t> Flash_of(const std::string &sFile, std::uint32_t dOffset, std::uint32_t dBytes)
{
    Sim_state st;
    std::string sWhy;
    if (!bSim_load(sFile, &st, &sWhy) || st.qbyFlash.size() < dOffset + dBytes) return {};
    return std::vector<std::uint8_t>(st.qbyFlash.begin() + dOffset, st.qbyFlash.begin() + dOffset + dBytes);
}

// The flash bytes once they are as expected (the simulated handpiece writes its file
// within a moment of the last request), or as they are after 10 s.
std::vector<std::uint8_t> Flash_when(const std::string &sFile, std::uint32_t dOffset,
                                     const std::vector<std::uint8_t> &qExpected)
{
    std::vector<std::uint8_t> q;
    for (int i = 0; i < 50; ++i) {
        q = Flash_of(sFile, dOffset, std::uint32_t(qExpected.size()));
        if (q == qExpected) break;
        Sleep_ms(200);
    }
    return q;
}

// Opens the USB port and the Structures dialog with the record iRecord chosen.
HWND Open_structures(const Program &prog, int iRecord)
{
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(prog.hMain, WM_COMMAND, IDM_OPEN_USB, 0, SMTO_NORMAL, 60000, &r)) return nullptr;
    prog.Command(IDM_STRUCTURES);
    HWND hDlg = Wait_dialog(prog.pid(), IDC_STR_STATUS, 30000);
    if (hDlg) PostMessageA(hDlg, WM_COMMAND, iRecord, 0);
    return hDlg;
}

// Presses a transfer button and waits for the status line to leave the transfer;
// message boxes the transfer raises are answered with OK and collected.
std::string Transfer(const Program &prog, HWND hDlg, int dButton, std::vector<Box> *pqBoxes)
{
    SetWindowTextA(GetDlgItem(hDlg, IDC_STR_STATUS), "");
    Click(hDlg, dButton);
    const auto tEnd = Clock::now() + std::chrono::seconds(120);
    std::string s;
    while (Clock::now() < tEnd) {
        if (Wait_box(prog.pid(), 0)) pqBoxes->push_back(Answer_box(prog.pid(), IDOK, 1000));
        s = Text_of(GetDlgItem(hDlg, IDC_STR_STATUS));
        const bool bRunning = Text_of(GetDlgItem(hDlg, IDC_STR_UPLOAD)) == "&Halt" ||
                              Text_of(GetDlgItem(hDlg, IDC_STR_DOWNLOAD)) == "&Halt";
        if (s.rfind("Status", 0) == 0 && !bRunning) return s;
        Sleep_ms(200);
    }
    return s;
}

// A first-generation handpiece unplugged between the erase of the setup's sector and
// its write: the PC's copy of the sector outlives the program, closed (after the
// warning) or killed. The next program run in the same folder writes the sector back
// with its first write, and the handpiece holds the setup again.
TEST(Link_e2e, ErasedSectorGoesBackWithTheNextProgramsFirstWrite)
{
    constexpr std::uint32_t dSETUP_SECTOR = 0x20000 + 0x10000; // external sector 18
    constexpr std::uint32_t dSECTOR_BYTES = 0x2000;
    const std::vector<std::uint8_t> qErased(4, 0xFF);
    for (const bool bKill : {false, true}) {
        SCOPED_TRACE(bKill ? "killed" : "closed");
        const std::string sFolder = [] {
            const std::wstring w = Temp_folder(L"link_e2e_kept");
            return std::string(w.begin(), w.end());
        }();
        for (const std::string &s : Files_like(sFolder, "TWC_")) DeleteFileA((sFolder + "\\" + s).c_str());
        const std::string sFile =
            Handpiece(bKill ? "kept_kill" : "kept_close", SIM_KIND_TW_USB, {"unplug:after=1,kind=erase"});
        const std::vector<std::uint8_t> qSector = Flash_of(sFile, dSETUP_SECTOR, dSECTOR_BYTES);
        ASSERT_EQ(qSector.size(), dSECTOR_BYTES);
        ASSERT_NE(std::count(qSector.begin(), qSector.end(), 0xFF), std::ptrdiff_t(dSECTOR_BYTES)) << "a setup to lose";
        {
            Program prog(L"wandtool-utils.exe", sFile, sFolder);
            ASSERT_TRUE(prog.bStarted);
            ASSERT_NE(prog.hMain, nullptr);
            HWND hDlg = Open_structures(prog, IDM_STR_SETUP);
            ASSERT_NE(hDlg, nullptr);
            std::vector<Box> qBoxes;
            EXPECT_EQ(Transfer(prog, hDlg, IDC_STR_UPLOAD, &qBoxes), "Status - Uploaded Successfully");
            const std::string sStatus = Transfer(prog, hDlg, IDC_STR_DOWNLOAD, &qBoxes);
            if (!bKill) Shot(hDlg, "link_kept_sector_status");
            // Said as it is: the sector is erased, the PC keeps it, write again.
            EXPECT_FALSE(Contains(sStatus, "Successfully")) << sStatus;
            EXPECT_TRUE(Contains(sStatus, "sector 18")) << sStatus;
            EXPECT_TRUE(Contains(sStatus, "The PC keeps the sectors")) << sStatus;
            // The whole report once in the link's message (the status line shows only
            // its start).
            std::string sBoxes;
            for (const Box &b : qBoxes) sBoxes += "[" + b.sCaption + ": " + b.sText + "] ";
            ASSERT_EQ(qBoxes.size(), 1u) << sBoxes;
            EXPECT_EQ(qBoxes[0].sCaption, "USB Error");
            EXPECT_EQ(qBoxes[0].sText.rfind("Flash update FAILED - sector 18 (0x80010000, 8192 bytes) erased or "
                                            "partly written",
                                            0),
                      0u)
                << qBoxes[0].sText;
            EXPECT_TRUE(Contains(qBoxes[0].sText, "The PC keeps the sectors: write the record again")) << sBoxes;
            ASSERT_EQ(Files_like(sFolder, "TWC_flash_kept_").size(), 1u) << "the copy is on the disk";
            EXPECT_EQ(Flash_when(sFile, dSETUP_SECTOR, qErased), qErased) << "erased";
            if (bKill) {
                prog.Kill();
            } else {
                // Closing warns and names what is pending; No keeps the program.
                PostMessageA(prog.hMain, WM_CLOSE, 0, 0);
                const Box stay = Answer_box(prog.pid(), IDNO, 20000, "link_kept_close_warning");
                EXPECT_EQ(stay.sCaption, "Flash sectors not yet written back");
                EXPECT_TRUE(Contains(stay.sText, "Flash sectors 18 to 18 of handpiece ")) << stay.sText;
                EXPECT_TRUE(Contains(stay.sText, "TWC_flash_kept_")) << stay.sText;
                EXPECT_FALSE(prog.bEnded(2000)) << "No keeps the program";
                EXPECT_TRUE(Answers(prog.hMain));
                PostMessageA(prog.hMain, WM_CLOSE, 0, 0);
                const Box go = Answer_box(prog.pid(), IDYES, 20000);
                EXPECT_EQ(go.sCaption, "Flash sectors not yet written back");
                EXPECT_TRUE(prog.bEnded(20000)) << "Yes closes the program";
            }
            ASSERT_TRUE(prog.bEnded(0));
        }
        ASSERT_EQ(Files_like(sFolder, "TWC_flash_kept_").size(), 1u) << "the copy outlives the program";
        EXPECT_EQ(Flash_of(sFile, dSETUP_SECTOR, 4), qErased) << "still erased";

        // The next program run: the handpiece is plugged in again; its first write (the
        // identity, the neighbouring sector) takes the kept sector back with it.
        Program prog(L"wandtool-utils.exe", sFile, sFolder);
        ASSERT_TRUE(prog.bStarted);
        ASSERT_NE(prog.hMain, nullptr);
        HWND hDlg = Open_structures(prog, IDM_STR_VERSION);
        ASSERT_NE(hDlg, nullptr);
        std::vector<Box> qBoxes;
        EXPECT_EQ(Transfer(prog, hDlg, IDC_STR_UPLOAD, &qBoxes), "Status - Uploaded Successfully");
        EXPECT_EQ(Transfer(prog, hDlg, IDC_STR_DOWNLOAD, &qBoxes), "Status - Downloaded Successfully");
        for (const Box &b : qBoxes) ADD_FAILURE() << "unexpected message: " << b.sCaption << ": " << b.sText;
        EXPECT_TRUE(Files_like(sFolder, "TWC_flash_kept_").empty()) << "written back: the copy is gone";
        EXPECT_TRUE(Flash_when(sFile, dSETUP_SECTOR, qSector) == qSector) << "the setup's sector holds the setup again";
        PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        Wait_gone(hDlg);
        PostMessageA(prog.hMain, WM_CLOSE, 0, 0);
        EXPECT_TRUE(prog.bEnded(20000)) << "nothing pending: closed without a question";
        DeleteFileA(sFile.c_str());
        RemoveDirectoryA(sFolder.c_str());
    }
}

// ---- each way a link comes up, against each way it fails ----------------------------

// What a way of bringing the link up ended with: the caption and text of its one
// message box, or the text of its dialog.
struct Entry_result {
    std::string sCaption, sText;
    HWND hDialog = nullptr; // a dialog of the entry left open (closed by the case)
    HWND hStays = nullptr;  // the program's own window, kept open for the next attempt
};

// "Open USB" from the main window: its one message (none within dWait_ms: "(none)").
Entry_result Open_usb(const Program &prog, int dWait_ms)
{
    prog.Command(IDM_OPEN_USB);
    const Box box = Answer_box(prog.pid(), IDOK, dWait_ms);
    return {box.sCaption, box.sText};
}

// The RS232 tester on COM1: "Open RS232" and its one message; the port stays closed.
Entry_result Rs232_tester(const Program &prog, int dWait_ms)
{
    prog.Command(IDM_TW_RS232_TEST);
    HWND hTest = Wait_dialog(prog.pid(), IDC_TWR_ENABLE);
    if (!hTest) return {"(no tester)", ""};
    PostMessageA(GetDlgItem(hTest, IDC_TWR_COM1), BM_CLICK, 0, 0);
    Sleep_ms(300);
    Click(hTest, IDC_TWR_ENABLE);
    const Box box = Answer_box(prog.pid(), IDOK, dWait_ms);
    EXPECT_EQ(Text_of(GetDlgItem(hTest, IDC_TWR_ENABLE)), "Open RS232") << "the tester's port stays closed";
    return {box.sCaption, box.sText, hTest};
}

// How an entry ended: the text it showed, and the caption of the one message box it
// raised (closed here), if it raised one.
Entry_result Ended(const Program &prog, const std::string &sText, HWND hWindow)
{
    Entry_result r{"", sText, hWindow};
    if (HWND hBox = Wait_box(prog.pid(), 1000)) {
        r.sCaption = Text_of(hBox);
        PostMessageA(hBox, WM_COMMAND, IDOK, 0);
        Wait_gone(hBox);
    }
    return r;
}
// "Open Serial Port" on COM1: the dialog's message once the search of the port has ended.
Entry_result Open_serial(const Program &prog, int dWait_ms)
{
    prog.Command(IDM_SETUP_PORTS);
    HWND hPorts = Wait_dialog(prog.pid(), IDC_PRT_OPEN);
    if (!hPorts) return {"(no dialog)", ""};
    PostMessageA(GetDlgItem(hPorts, IDC_PRT_COM1), BM_CLICK, 0, 0);
    Sleep_ms(300);
    Click(hPorts, IDC_PRT_OPEN);
    const std::string sText = Wait_text(
        hPorts, IDC_PRT_MESSAGE,
        [](const std::string &t) { return t.find("RS232 port not available") != std::string::npos; }, dWait_ms);
    return Ended(prog, sText, hPorts);
}

// "Open RS232", the serial-port workbench: its defaults, COM1, "Get Handle" and its one message.
Entry_result Workbench(const Program &prog, int dWait_ms)
{
    prog.Command(IDM_OPEN_RS232);
    HWND hRsw = Wait_dialog(prog.pid(), IDC_RSW_HANDLE);
    if (!hRsw) return {"(no dialog)", ""};
    Click(hRsw, IDC_RSW_DEFAULTS);
    DWORD_PTR r = 0;
    SendMessageTimeoutA(GetDlgItem(hRsw, IDC_RSW_PORT), CB_SETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
    Click(hRsw, IDC_RSW_HANDLE);
    const Box box = Answer_box(prog.pid(), IDOK, dWait_ms);
    EXPECT_EQ(Text_of(hRsw), "Setup RS232 Port (now failed)") << "the workbench shows the failed open";
    return {box.sCaption, box.sText, hRsw};
}

// "Setup USB Port": the dialog's text once the open has ended, and a message if one came.
Entry_result Setup_usb(const Program &prog, int dWait_ms)
{
    prog.Command(IDM_SETUP_USB);
    HWND hUsb = Wait_dialog(prog.pid(), IDC_USB_OPEN);
    if (!hUsb) return {"(no dialog)", ""};
    const std::string sText = Wait_text(
        hUsb, IDC_USB_TEXT,
        [](const std::string &t) {
            return t.find("failed to open") != std::string::npos || t.find("bLength") != std::string::npos ||
                   t.find("does not answer") != std::string::npos;
        },
        dWait_ms);
    Entry_result r{"", sText, hUsb};
    if (HWND hBox = Wait_box(prog.pid(), 1000)) {
        r.sCaption = Text_of(hBox);
        r.sText = Text_of(GetDlgItem(hBox, 0xFFFF)) + " | " + sText;
        PostMessageA(hBox, WM_COMMAND, IDOK, 0);
        Wait_gone(hBox);
    }
    return r;
}

// The updater (wandtool.exe) and the boot loader (wandtool-bootloader.exe): a key in
// the main window opens the window once; OK starts an attempt (after a failed one the
// boot loader's Next goes back to its instructions first). The result is the panel's
// text once the window waits for the technician again, and the caption and text of
// any message that came meanwhile. The window stays open for the next attempt.
Entry_result Loader(const Program &prog, int dWait_ms)
{
    HWND hDlg = Wait_dialog(prog.pid(), IDC_UPD_PANEL, 0);
    for (int i = 0; !hDlg && i < 3; ++i) {
        DWORD_PTR r = 0;
        SendMessageTimeoutA(prog.hMain, WM_KEYDOWN, VK_SPACE, 0, SMTO_ABORTIFHUNG, 20000, &r);
        hDlg = Wait_dialog(prog.pid(), IDC_UPD_PANEL, 15000);
    }
    if (!hDlg) return {"(no window)", ""};
    auto bUsable = [hDlg](int dId) {
        HWND h = GetDlgItem(hDlg, dId);
        return h && IsWindowVisible(h) && IsWindowEnabled(h);
    };
    auto bWait = [](const std::function<bool()> &fnDone, int dTimeout_ms) {
        const auto tEnd = Clock::now() + std::chrono::milliseconds(dTimeout_ms);
        while (!fnDone() && Clock::now() < tEnd) Sleep_ms(100);
        return fnDone();
    };
    // A refusal that ends the updater (a handpiece of another kind) leaves only "&Cancel".
    if (!bUsable(IDC_UPD_OK) && bUsable(IDC_UPD_ABORT) && Text_of(GetDlgItem(hDlg, IDC_UPD_ABORT)) == "&Cancel")
        return {"", Text_of(GetDlgItem(hDlg, IDC_UPD_PANEL)), nullptr, hDlg};
    if (bUsable(IDC_BLD_NEXT)) Click(hDlg, IDC_BLD_NEXT);
    if (!bWait([&] { return bUsable(IDC_UPD_OK) && !Text_of(GetDlgItem(hDlg, IDC_UPD_PANEL)).empty(); }, 20000))
        return {"(OK never enabled)", Text_of(GetDlgItem(hDlg, IDC_UPD_PANEL)), nullptr, hDlg};
    Click(hDlg, IDC_UPD_OK);
    bWait([&] { return !bUsable(IDC_UPD_OK); }, 10000); // the attempt has begun
    Entry_result res{"", "", nullptr, hDlg};
    // At rest: OK, Next or the final button (not "&Abort") usable, the text steady.
    auto bRest = [&] {
        const std::string sEnd = Text_of(GetDlgItem(hDlg, IDC_UPD_ABORT));
        return bUsable(IDC_UPD_OK) || bUsable(IDC_BLD_NEXT) || (bUsable(IDC_UPD_ABORT) && sEnd != "&Abort");
    };
    const auto tEnd = Clock::now() + std::chrono::milliseconds(dWait_ms);
    while (Clock::now() < tEnd) {
        if (HWND hBox = Wait_box(prog.pid(), 0)) {
            res.sCaption += (res.sCaption.empty() ? "" : " + ") + Text_of(hBox);
            res.sText += Text_of(GetDlgItem(hBox, 0xFFFF)) + " | ";
            PostMessageA(hBox, WM_COMMAND, IDOK, 0);
            Wait_gone(hBox);
            continue;
        }
        const std::string sPanel = Text_of(GetDlgItem(hDlg, IDC_UPD_PANEL));
        if (bRest()) {
            Sleep_ms(500);
            if (bRest() && Text_of(GetDlgItem(hDlg, IDC_UPD_PANEL)) == sPanel && !Wait_box(prog.pid(), 0)) {
                // The progress heading: "Status" once nothing goes on.
                res.sText += sPanel + "\r\n[heading: " + Text_of(GetDlgItem(hDlg, IDC_UPD_STATUS)) + "]";
                // Waiting with the link open (a handpiece not in boot mode, a chip to be
                // power-cycled): Abort ends the attempt, as the technician would.
                if (bUsable(IDC_UPD_OK) && bUsable(IDC_UPD_ABORT) &&
                    Text_of(GetDlgItem(hDlg, IDC_UPD_ABORT)) == "&Abort") {
                    Click(hDlg, IDC_UPD_ABORT);
                    if (!bWait([&] { return bUsable(IDC_BLD_NEXT) && !bUsable(IDC_UPD_ABORT); }, 10000))
                        res.sText += " (Abort did not end the attempt)";
                }
                return res;
            }
            continue;
        }
        Sleep_ms(200);
    }
    res.sText += "(still busy) " + Text_of(GetDlgItem(hDlg, IDC_UPD_PANEL));
    return res;
}

// "Open USB" on a boot-mode chip, Close Port, and "Open USB" again without a power
// cycle: the chip, still in its programming state, refuses a new boot sequence. The one
// message keeps the chip's error and says what to do.
TEST(Link_e2e, BootChipOpenedAgainWithoutAPowerCycleSaysWhatToDo)
{
    const std::string sFile = Handpiece("boot_again", SIM_KIND_BOOT);
    Program prog(L"wandtool-utils.exe", sFile);
    ASSERT_TRUE(prog.bStarted);
    ASSERT_NE(prog.hMain, nullptr);
    const Entry_result first = Open_usb(prog, 8000);
    EXPECT_EQ(first.sCaption, "(none)") << "the chip opened without a message: " << first.sText;
    prog.Command(IDM_CLOSE_PORT);
    Sleep_ms(1000);
    prog.Command(IDM_OPEN_USB);
    const Box again = Answer_box(prog.pid(), IDOK, 30000, "link_boot_chip_again_box");
    EXPECT_EQ(again.sCaption, "Renesas USB error");
    EXPECT_EQ(again.sText.rfind("Flash Initialization failed\r\nSwitch the handpiece off and on, then try again.", 0),
              0u)
        << again.sText;
    HWND hMore = Wait_box(prog.pid(), 2000);
    EXPECT_EQ(hMore, nullptr) << "said twice: " << (hMore ? Text_of(GetDlgItem(hMore, 0xFFFF)) : "");
    EXPECT_TRUE(Answers(prog.hMain));
    DeleteFileA(sFile.c_str());
}

// ---- the serial ways on ports of the run's own (serial_ports.sh) ---------------------
// COM2 is linked to COM9, where nothing serves: a cable with no handpiece at its end.

// "Open Serial Port" on COM2: the dialog's text once the search of the port has ended.
Entry_result Open_serial_com2(const Program &prog, int dWait_ms)
{
    prog.Command(IDM_SETUP_PORTS);
    HWND hPorts = Wait_dialog(prog.pid(), IDC_PRT_OPEN);
    if (!hPorts) return {"(no dialog)", ""};
    PostMessageA(GetDlgItem(hPorts, IDC_PRT_COM2), BM_CLICK, 0, 0);
    Sleep_ms(300);
    // The dialog opens showing the link as it is (a handpiece interfaced earlier): the
    // search's own end is a text that follows it.
    const std::string sBefore = Text_of(GetDlgItem(hPorts, IDC_PRT_MESSAGE));
    Click(hPorts, IDC_PRT_OPEN);
    const std::string sText = Wait_text(
        hPorts, IDC_PRT_MESSAGE,
        [&sBefore](const std::string &t) {
            return t != sBefore &&
                   (t.find("Failed") != std::string::npos || t.find("Interfaced") != std::string::npos ||
                    t.find("not available") != std::string::npos);
        },
        dWait_ms);
    return Ended(prog, sText, hPorts);
}

// "Open Serial Port" with the link still open on a handpiece that went away: the dialog
// shows the link as it was ("Close Port" closes the port and the dialog); the technician
// closes the port there and opens it again through "Open Serial Port". The dialog's text
// once that search has ended; the dialog must answer while the search waits on the
// silent port.
Entry_result Open_serial_again(const Program &prog, int dWait_ms)
{
    prog.Command(IDM_SETUP_PORTS);
    HWND hPorts = Wait_dialog(prog.pid(), IDC_PRT_OPEN);
    if (!hPorts) return {"(no dialog)", ""};
    const std::string sStale = Wait_text(
        hPorts, IDC_PRT_MESSAGE, [](const std::string &t) { return !t.empty(); }, 5000);
    Click(hPorts, IDC_PRT_CLOSE);
    if (!Wait_gone(hPorts)) return {"(Close Port left the dialog open)", sStale, hPorts};
    prog.Command(IDM_SETUP_PORTS);
    hPorts = Wait_dialog(prog.pid(), IDC_PRT_OPEN);
    if (!hPorts) return {"(no dialog)", ""};
    PostMessageA(GetDlgItem(hPorts, IDC_PRT_COM2), BM_CLICK, 0, 0);
    Sleep_ms(300);
    const std::string sBefore = Text_of(GetDlgItem(hPorts, IDC_PRT_MESSAGE));
    Click(hPorts, IDC_PRT_OPEN);
    // The search waits on the port for seconds; the dialog answers meanwhile.
    bool bFrozen = false;
    std::string sText;
    const auto tEnd = Clock::now() + std::chrono::milliseconds(dWait_ms);
    while (Clock::now() < tEnd) {
        if (!Answers(hPorts)) bFrozen = true;
        sText = Text_of(GetDlgItem(hPorts, IDC_PRT_MESSAGE));
        if (sText != sBefore &&
            (Contains(sText, "Failed") || Contains(sText, "Interfaced ") || Contains(sText, "not available")))
            break;
        Sleep_ms(250);
    }
    Entry_result r = Ended(prog, sText, hPorts);
    if (bFrozen) r.sCaption = "(did not answer while searching)" + r.sCaption;
    return r;
}

// A first-generation handpiece served on COM9 is interfaced on COM2, then goes away while
// the link is open: its server stops, or (bUnplug) it stays served and its fault rule
// unplugs it after the five commands of its identification. Then "Open Serial Port" again.
Entry_result Open_serial_away(const Program &prog, int dWait_ms, bool bUnplug)
{
    {
        std::vector<std::string> qsRules;
        if (bUnplug) qsRules.push_back("unplug:after=5");
        Served served(Handpiece(bUnplug ? "served_unplug" : "served_gone", SIM_KIND_TW_USB, qsRules), "COM9");
        if (!served.ready()) return {"(not served)", served.output()};
        const Entry_result up = Open_serial_com2(prog, dWait_ms);
        if (!up.hDialog || !Contains(up.sText, "Interfaced")) return {"(not interfaced) " + up.sCaption, up.sText};
        Click(up.hDialog, IDOK);
        if (!Wait_gone(up.hDialog)) return {"(dialog stays)", up.sText};
        if (bUnplug) return Open_serial_again(prog, dWait_ms);
    }
    return Open_serial_again(prog, dWait_ms);
}

Entry_result Open_serial_gone(const Program &prog, int dWait_ms)
{
    return Open_serial_away(prog, dWait_ms, false);
}

Entry_result Open_serial_unplugged(const Program &prog, int dWait_ms)
{
    return Open_serial_away(prog, dWait_ms, true);
}

struct Link_case {
    const char *szName;
    const wchar_t *szProgram;
    std::uint32_t iKind; // 0: no handpiece
    std::vector<std::string> qsRules;
    const char *szHeld; // ports another program holds
    Entry_result (*pfnEntry)(const Program &, int);
    int dWait_ms;                           // how long the entry may take to answer
    const char *szCaption;                  // caption of the one message ("" a dialog's text, "(none)" no message)
    std::vector<const char *> qszFragments; // in the message or the dialog's text
};

class Link_matrix : public ::testing::TestWithParam<Link_case> {};

// Each way fails with one clear message or dialog text naming the reason, no second
// message, windows that answer, and no handle left open by the attempt: the entry
// runs twice (the first run also loads what the program keeps for good) and the
// program holds as many handles after the second as after the first.
// The text with every run of digits written as one '#'.
std::string Numbers_aside(const std::string &s)
{
    std::string sOut;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            if (sOut.empty() || sOut.back() != '#') sOut += '#';
        } else {
            sOut += s[i];
        }
    }
    return sOut;
}

TEST_P(Link_matrix, FailsOnceClearlyAndLeavesNothingOpen)
{
    const Link_case &c = GetParam();
    const std::string sFile = c.iKind ? Handpiece(c.szName, c.iKind, c.qsRules) : No_handpiece();
    Program prog(c.szProgram, sFile, "", c.szHeld);
    ASSERT_TRUE(prog.bStarted);
    ASSERT_NE(prog.hMain, nullptr);
    // A handle left open is counted between two attempts that go the same way: an
    // attempt that goes another way (an unplugged handpiece is not found the second
    // time) may rightly hold what the system keeps for that way, so then a third
    // attempt is measured against the second.
    // A handle left open by each attempt makes the count grow at every attempt; one the
    // program (or the system under it) makes once and keeps, a one-time cache, makes it
    // grow once. When the last attempt's count is above the one before, one more attempt
    // of the same way tells the two apart.
    long qnAfter[4] = {-1, -1, -1, -1};
    std::string qsText[4];
    int iRuns = 2;
    bool bOne_more = false;
    HWND hStays = nullptr;
    for (int iRun = 0; iRun < iRuns; ++iRun) {
        SCOPED_TRACE("attempt " + std::to_string(iRun + 1));
        const Entry_result r = c.pfnEntry(prog, c.dWait_ms);
        std::printf("[%s %d] caption \"%s\" text \"%s\"\n", c.szName, iRun, r.sCaption.c_str(), r.sText.c_str());
        // The way an attempt went is its texts, numbers aside (a service report's name
        // carries the time of day).
        qsText[iRun] = Numbers_aside(r.sCaption + "\n" + r.sText);
        if (iRun == 1 && qsText[1] != qsText[0]) iRuns = 3;
        // The case's failure is the first attempt's (an unplugged handpiece may be back for the second).
        if (iRun == 0) {
            EXPECT_EQ(r.sCaption, c.szCaption);
            for (const char *szPart : c.qszFragments)
                EXPECT_TRUE(Contains(r.sText, szPart)) << szPart << " in " << r.sText;
        }
        HWND hMore = Wait_box(prog.pid(), 2000);
        EXPECT_EQ(hMore, nullptr) << "said twice: " << (hMore ? Text_of(GetDlgItem(hMore, 0xFFFF)) : "");
        EXPECT_TRUE(Answers(prog.hMain));
        const std::string sShot = std::string("link_ways_") + c.szName;
        if (r.hStays) {
            hStays = r.hStays;
            EXPECT_TRUE(Answers(r.hStays));
            if (iRun == 0) Shot(r.hStays, sShot.c_str());
        } else if (r.hDialog) {
            EXPECT_TRUE(Answers(r.hDialog));
            if (iRun == 0) Shot(r.hDialog, sShot.c_str());
            Click(r.hDialog, IDCANCEL);
            EXPECT_TRUE(Wait_gone(r.hDialog));
        } else if (iRun == 0) {
            Shot(prog.hMain, sShot.c_str());
        }
        // A link that came up (a handpiece of another kind) is closed as the technician
        // would; the updater and the boot loader close theirs themselves.
        if (!r.hStays) prog.Command(IDM_CLOSE_PORT);
        Sleep_ms(1000);
        // The lowest of the counts: a handle the program holds only for a moment (a
        // worker thread of the system's pool, which ends after five idle seconds, later
        // on a loaded machine) is not one left open. After the last attempt the count is
        // read again for up to twelve seconds while it is above the one before: a handle
        // left open stays.
        qnAfter[iRun] = prog.Handles();
        const bool bLast = iRun + 1 == iRuns;
        for (int iRead = 0; iRead < (bLast ? 24 : 1); ++iRead) {
            Sleep_ms(500);
            qnAfter[iRun] = std::min(qnAfter[iRun], prog.Handles());
            if (bLast && qnAfter[iRun] <= qnAfter[iRun - 1]) break;
        }
        if (bLast && qnAfter[iRun] > qnAfter[iRun - 1] && !bOne_more) {
            bOne_more = true;
            ++iRuns;
        }
    }
    const int iLast = iRuns - 1;
    std::printf("[%s] handles %ld, %ld, %ld, %ld after each attempt (%d attempts; the last two compared)\n", c.szName,
                qnAfter[0], qnAfter[1], qnAfter[2], qnAfter[3], iRuns);
    ASSERT_GT(qnAfter[0], 0) << "the program's handles can be counted";
    EXPECT_EQ(qsText[iLast], qsText[iLast - 1]) << "the two attempts compared went the same way";
    EXPECT_LE(qnAfter[iLast], qnAfter[iLast - 1]) << "an attempt left a handle open";
    if (hStays) {
        // Cancel closes the updater or the boot loader, and with it the program.
        Click(hStays, IDCANCEL);
        EXPECT_TRUE(prog.bEnded(20000)) << "the program ends with its window";
    }
    DeleteFileA(sFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Link_matrix,
    ::testing::Values(
        Link_case{"OpenUsbNothing",
                  L"wandtool-utils.exe",
                  0,
                  {},
                  nullptr,
                  Open_usb,
                  40000,
                  "Open USB",
                  {"Failed to open USB port", "USB not connected or power off"}},
        Link_case{"OpenUsbBusy",
                  L"wandtool-utils.exe",
                  SIM_KIND_POCKET,
                  {},
                  "USB",
                  Open_usb,
                  40000,
                  "Open USB",
                  {"Failed to open USB port", "USB port busy", "another program"}},
        Link_case{"OpenUsbUnplugged",
                  L"wandtool-utils.exe",
                  SIM_KIND_POCKET,
                  {"unplug:after=2,back-opens=1"},
                  nullptr,
                  Open_usb,
                  15000,
                  "USB interface not ready",
                  {"not loaded"}},
        Link_case{"SetupUsbBusy",
                  L"wandtool-renesas.exe",
                  SIM_KIND_BOOT,
                  {},
                  "USB",
                  Setup_usb,
                  20000,
                  "",
                  {"USB port failed to open", "USB port busy"}},
        Link_case{"SetupUsbNothing",
                  L"wandtool-renesas.exe",
                  0,
                  {},
                  nullptr,
                  Setup_usb,
                  20000,
                  "",
                  {"USB port failed to open", "USB not connected or power off"}},
        Link_case{"SetupUsbWrongKind",
                  L"wandtool-renesas.exe",
                  SIM_KIND_TW_USB,
                  {},
                  nullptr,
                  Setup_usb,
                  20000,
                  "",
                  {"bLength", "Tintwand"}},
        Link_case{"OpenUsbBootChip",
                  L"wandtool-utils.exe",
                  SIM_KIND_BOOT,
                  {"inquiry"},
                  nullptr,
                  Open_usb,
                  30000,
                  "Renesas USB error",
                  {"Flash Initialization failed\r\nSwitch the handpiece off and on, then try again."}},
        Link_case{"OpenSerialBusy",
                  L"wandtool-utils.exe",
                  0,
                  {},
                  "COM1",
                  Open_serial,
                  30000,
                  "",
                  {"RS232 port not available", "COM1 is busy", "another program"}},
        Link_case{"WorkbenchBusy",
                  L"wandtool-utils.exe",
                  0,
                  {},
                  "COM1",
                  Workbench,
                  20000,
                  "Errorg",
                  {"Failed to open RS232 handle", "COM1 is busy", "another program"}},
        Link_case{"Rs232Busy",
                  L"wandtool-utils.exe",
                  0,
                  {},
                  "COM1",
                  Rs232_tester,
                  40000,
                  "COM1",
                  {"Failed to open RS232 Port", "COM1 is busy", "another program"}},
        Link_case{"UpdaterNothing",
                  L"wandtool.exe",
                  0,
                  {},
                  nullptr,
                  Loader,
                  60000,
                  "",
                  {"[heading: Status]", "Opening USB interface - FAILED\r\nUSB not connected or power off",
                   "Unplug USB cable"}},
        Link_case{"UpdaterBusy",
                  L"wandtool.exe",
                  SIM_KIND_POCKET,
                  {},
                  "USB",
                  Loader,
                  60000,
                  "",
                  {"[heading: Status]", "Opening USB interface - FAILED\r\nUSB port busy", "another program"}},
        Link_case{
            "UpdaterUnplugged",
            L"wandtool.exe",
            SIM_KIND_POCKET,
            {"unplug:after=2"},
            nullptr,
            Loader,
            60000,
            "",
            {"[heading: Status]", "Opening USB interface - OK - FAILED", "Failed to upload calibration settings"}},
        Link_case{"UpdaterWrongKind",
                  L"wandtool.exe",
                  SIM_KIND_TW_USB,
                  {},
                  nullptr,
                  Loader,
                  60000,
                  "",
                  {"[heading: Status]", "on detected first-generation Tintwand", "Update cancelled."}},
        Link_case{"BootNothing",
                  L"wandtool-bootloader.exe",
                  0,
                  {},
                  nullptr,
                  Loader,
                  60000,
                  "",
                  {"[heading: Status]", "Open USB failed\r\nUSB not connected or power off"}},
        Link_case{"BootBusy",
                  L"wandtool-bootloader.exe",
                  SIM_KIND_BOOT,
                  {},
                  "USB",
                  Loader,
                  60000,
                  "",
                  {"[heading: Status]", "Open USB failed\r\nUSB port busy", "another program"}},
        Link_case{"BootWrongKind",
                  L"wandtool-bootloader.exe",
                  SIM_KIND_POCKET,
                  {},
                  nullptr,
                  Loader,
                  60000,
                  "",
                  {"[heading: Status]", "Not in BOOT mode!"}},
        // A boot chip that goes at the first frame of its boot sequence: the loader cannot
        // tell it from a chip that needs a power cycle, and says what to do.
        Link_case{"BootUnplugged",
                  L"wandtool-bootloader.exe",
                  SIM_KIND_BOOT,
                  {"unplug:after=1"},
                  nullptr,
                  Loader,
                  60000,
                  "",
                  {"[heading: Status]", "Pocket CPU needs to reset"}},
        Link_case{"ServedOpenSerialNothing",
                  L"wandtool-utils.exe",
                  0,
                  {},
                  nullptr,
                  Open_serial_com2,
                  30000,
                  "",
                  {"Failed to interface", "Tintwand did not acknowledge"}},
        Link_case{"ServedOpenSerialGone",
                  L"wandtool-utils.exe",
                  0,
                  {},
                  nullptr,
                  Open_serial_gone,
                  30000,
                  "",
                  {"Failed to interface", "Tintwand did not acknowledge"}},
        Link_case{"ServedOpenSerialUnplugged",
                  L"wandtool-utils.exe",
                  0,
                  {},
                  nullptr,
                  Open_serial_unplugged,
                  30000,
                  "",
                  {"Failed to interface", "Tintwand did not acknowledge"}}),
    [](const ::testing::TestParamInfo<Link_case> &info) { return std::string(info.param.szName); });

} // namespace
