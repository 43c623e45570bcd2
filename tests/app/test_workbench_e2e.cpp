// The Structures workbench as a technician uses it, driven from another process
// through the real windows of wandtool-utils.exe against a simulated Pocket: a file
// that is not a settings file is refused and changes nothing; choosing the view again
// keeps what was uploaded (Cancel and Escape keep the view); a transfer halted or cut
// off by an unplugged cable leaves the table on screen as it was and offers no
// download of a table never read; after Reset the link works again without a storm of
// messages. The handpiece's own file is checked with handsim afterwards.
// Screenshots go into the build's shots folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "resources/live_ids.h"
#include "resources/ports_ids.h"
#include "resources/shell_ids.h"
#include "resources/structures_ids.h"
#include "resources/utility_ids.h"
#include "sim/sim.h"
#include "support/win_boxes.h"
#include "support/sim_handpiece.h"
#include "support/win_process.h"
#include "support/win_shot.h"
#include "support/win_windows.h"
#include "link/rs232_peer.h"

namespace {

using namespace wt_test_support;
using Clock = std::chrono::steady_clock;

bool Contains(const std::string &s, const std::string &sPart)
{
    return s.find(sPart) != std::string::npos;
}

// The whole text of a control of another process (the views hold tens of kilobytes).
std::string Long_text(HWND hCtl)
{
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(hCtl, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &n)) return "(no answer)";
    std::vector<char> q(n + 2, 0);
    DWORD_PTR r = 0;
    SendMessageTimeoutA(hCtl, WM_GETTEXT, q.size(), reinterpret_cast<LPARAM>(q.data()), SMTO_ABORTIFHUNG, 5000, &r);
    return q.data();
}

// One key pressed and released through the system's input, to the window in front.
void Press(WORD wVk)
{
    INPUT q[2]{};
    q[0].type = q[1].type = INPUT_KEYBOARD;
    q[0].ki.wVk = q[1].ki.wVk = wVk;
    q[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, q, sizeof q[0]);
}

bool Bring_forward(HWND h)
{
    for (int i = 0; i < 50; ++i) {
        SetForegroundWindow(h);
        if (GetForegroundWindow() == h) return true;
        Sleep_ms(100);
    }
    return false;
}

// A file in the temporary folder, named for this run.
std::string Temp_file(const std::string &sName)
{
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    return std::string(szTemp) + "workbench_e2e_" + std::to_string(GetCurrentProcessId()) + "_" + sName;
}

std::string Read_file(const std::string &sFile)
{
    std::ifstream f(sFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The program against a new simulated Pocket (with fault rules), its USB link open and
// the Structures dialog shown.
class Workbench_e2e : public ::testing::Test {
protected:
    void Start(const std::vector<std::string> &qsRules = {})
    {
        sHandpiece = Temp_file("pocket.hp");
        Sim_new_options opt;
        opt.iKind = SIM_KIND_POCKET;
        ASSERT_NO_FATAL_FAILURE(New_sim_handpiece(sHandpiece, opt, qsRules));
        sSettings_before = Dump_settings();

        bStarted = bStart_on_handpiece(L"wandtool-utils.exe", sHandpiece, L"", &pi);
        ASSERT_TRUE(bStarted);
        hMain = Wait_window(pi.dwProcessId, "TUVO_UTILITIES", nullptr, 30000);
        ASSERT_NE(hMain, nullptr);
        DWORD_PTR r = 0;
        ASSERT_TRUE(SendMessageTimeoutA(hMain, WM_COMMAND, IDM_OPEN_USB, 0, SMTO_NORMAL, 60000, &r));
        ASSERT_EQ(Wait_box(pid(), 500), nullptr) << "the Pocket opened without a message";
        PostMessageA(hMain, WM_COMMAND, IDM_STRUCTURES, 0);
        hDlg = Wait_dialog(pid(), IDC_STR_TEXT);
        ASSERT_NE(hDlg, nullptr);
    }
    // The program against a first-generation handpiece served on COM9 (serial_ports.sh),
    // opened on COM2 through "Open Serial Port", and the Structures dialog shown.
    void Start_serial()
    {
        ASSERT_NE(std::getenv("WT_SERIAL_RUN"), nullptr) << "run through tests/link/serial_ports.sh";
        sHandpiece = Make_handpiece("workbench_e2e_serial", {});
        pServed = std::make_unique<Served>(sHandpiece, "COM9");
        ASSERT_TRUE(pServed->ready()) << pServed->output();
        std::wstring sCmd = L"\"" + Sibling_path(L"wandtool-utils.exe") + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        SetEnvironmentVariableA("TINTWAND_SIM", ""); // no USB handpiece in this run
        bStarted = CreateProcessW(nullptr, sCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
        ASSERT_TRUE(bStarted);
        hMain = Wait_window(pi.dwProcessId, "TUVO_UTILITIES", nullptr, 30000);
        ASSERT_NE(hMain, nullptr);
        PostMessageA(hMain, WM_COMMAND, IDM_SETUP_PORTS, 0);
        HWND hPorts = Wait_dialog(pid(), IDC_PRT_OPEN);
        ASSERT_NE(hPorts, nullptr);
        DWORD_PTR r = 0;
        SendMessageTimeoutA(GetDlgItem(hPorts, IDC_PRT_COM2), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
        PostMessageA(hPorts, WM_COMMAND, MAKEWPARAM(IDC_PRT_OPEN, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hPorts, IDC_PRT_OPEN)));
        ASSERT_EQ(Wait_text(hPorts, IDC_PRT_STATE, [](const std::string &s) { return s == "Tintwand RS232 OK"; }),
                  "Tintwand RS232 OK");
        PostMessageA(hPorts, WM_COMMAND, MAKEWPARAM(IDC_PRT_OPEN, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hPorts, IDC_PRT_OPEN))); // "Ok"
        ASSERT_TRUE(Wait_gone(hPorts));
        PostMessageA(hMain, WM_COMMAND, IDM_STRUCTURES, 0);
        hDlg = Wait_dialog(pid(), IDC_STR_TEXT);
        ASSERT_NE(hDlg, nullptr);
    }
    void TearDown() override
    {
        if (bStarted) End_program(pi, hMain, hDlg);
        for (const std::string &s : {sHandpiece, sHandpiece + ".settings"})
            if (!s.empty()) DeleteFileA(s.c_str());
    }
    DWORD pid() const { return pi.dwProcessId; }

    // The handpiece's settings record as its flash holds it (handsim dump).
    std::string Dump_settings() const
    {
        const std::string sOut = sHandpiece + ".settings";
        DeleteFileA(sOut.c_str());
        const std::wstring sArgs = L"dump \"" + std::wstring(sHandpiece.begin(), sHandpiece.end()) +
                                   L"\" --settings \"" + std::wstring(sOut.begin(), sOut.end()) + L"\"";
        const auto r = Run_process(Sibling_path(L"handsim.exe"), sArgs);
        EXPECT_EQ(r.dExit_code, 0u) << r.sOutput;
        return Read_file(sOut);
    }

    // A menu command or button of the dialog, done before this answers.
    void Do(int dId)
    {
        DWORD_PTR r = 0;
        EXPECT_TRUE(SendMessageTimeoutA(hDlg, WM_COMMAND, MAKEWPARAM(dId, BN_CLICKED),
                                        reinterpret_cast<LPARAM>(GetDlgItem(hDlg, dId)), SMTO_NORMAL, 120000, &r))
            << "command " << dId;
    }
    void Post(int dId)
    {
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(dId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, dId)));
    }
    std::string View() const { return Long_text(GetDlgItem(hDlg, IDC_STR_TEXT)); }
    std::string Status() const { return Text_of(GetDlgItem(hDlg, IDC_STR_STATUS)); }
    std::string Title() const { return Text_of(hDlg); }
    bool Download_offered() const { return IsWindowEnabled(GetDlgItem(hDlg, IDC_STR_DOWNLOAD)) != FALSE; }

    // Waits until a transfer started by a posted click has ended: the upload button
    // is itself again and the status line left sOld. Message boxes shown meanwhile are
    // answered No and kept in qBoxes.
    std::string Wait_transfer_end(const std::string &sOld, std::vector<Box> *qBoxes = nullptr)
    {
        const auto tEnd = Clock::now() + std::chrono::seconds(60);
        std::string s;
        do {
            if (qBoxes && Wait_box(pid(), 0)) qBoxes->push_back(Answer_box(pid(), IDNO, 0));
            s = Status();
            if (s != sOld && Text_of(GetDlgItem(hDlg, IDC_STR_UPLOAD)) == "&Upload") return s;
            Sleep_ms(100);
        } while (Clock::now() < tEnd);
        return s;
    }

    std::string sHandpiece, sSettings_before;
    std::unique_ptr<Served> pServed; // outlives the program (TearDown ends it first)
    bool bStarted = false;
    PROCESS_INFORMATION pi{};
    HWND hMain = nullptr, hDlg = nullptr;
};

// A file that is not a settings file is refused with one message naming it and what
// is wrong; the host copies and the view stay as they were, and the handpiece too.
TEST_F(Workbench_e2e, A_file_that_is_not_a_settings_file_is_refused)
{
    Start();
    if (HasFatalFailure()) return;
    const std::string sText = Temp_file("notes.txt"), sEmpty = Temp_file("empty.dat");
    {
        std::ofstream(sText, std::ios::binary) << "Shade notes for the handpiece, not settings.\r\n";
        std::ofstream(sEmpty, std::ios::binary);
    }
    const struct {
        const char *szName;
        std::string sFile;
        const char *szShot;
    } qCases[] = {{"handpiece file of handsim", sHandpiece, "workbench_file_refused"},
                  {"text file", sText, nullptr},
                  {"empty file", sEmpty, nullptr}};
    Do(IDM_STR_SETTINGS);
    Do(IDC_STR_UPLOAD);
    ASSERT_EQ(Status(), "Status - Uploaded Successfully");
    const std::string sUploaded = View();
    ASSERT_TRUE(Contains(sUploaded, "\r\ndSamples\t")) << sUploaded.substr(0, 200);
    const bool bDownload = Download_offered();
    Do(IDM_STR_VERSION);
    const std::string sVersion = View();
    for (const auto &c : qCases) {
        SCOPED_TRACE(c.szName);
        Post(IDM_STR_FILE_LOAD);
        HWND hFile = Wait_window(pid(), "#32770", [](HWND h) {
            return (GetDlgItem(h, 0x480) || GetDlgItem(h, 0x47C)) && Text_of(h) == "Setup Settings load from File";
        });
        ASSERT_NE(hFile, nullptr) << "the file dialog";
        HWND hName = GetDlgItem(hFile, 0x480) ? GetDlgItem(hFile, 0x480) : GetDlgItem(hFile, 0x47C);
        SendMessageA(hName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.sFile.c_str()));
        PostMessageA(hFile, WM_COMMAND, IDOK, 0);
        const Box box = Answer_box(pid(), IDOK, 20000, c.szShot);
        EXPECT_EQ(box.sCaption, "File Error");
        EXPECT_EQ(box.sText.rfind(c.sFile + "\r\nis not a settings file: ", 0), 0u) << box.sText;
        EXPECT_TRUE(Contains(box.sText, "Nothing was loaded.")) << box.sText;
        EXPECT_EQ(Wait_box(pid(), 1000), nullptr) << "said once";
        EXPECT_EQ(Wait_text(hDlg, IDC_STR_STATUS, [](const std::string &s) { return Contains(s, "file not loaded"); }),
                  "Status: FAILED! file not loaded");
        Do(IDM_STR_VERSION);
        EXPECT_TRUE(View() == sVersion) << "the identity is as it was";
        Do(IDM_STR_SETTINGS);
        EXPECT_TRUE(View() == sUploaded) << "the settings are as they were";
        EXPECT_EQ(Download_offered(), bDownload);
    }
    EXPECT_EQ(Dump_settings(), sSettings_before) << "the handpiece keeps its settings";
    DeleteFileA(sText.c_str());
    DeleteFileA(sEmpty.c_str());
}

// The view question answered with keys: choosing the handpiece's own view (Enter)
// keeps the uploaded settings, while the built-in defaults, loaded on purpose, would
// show otherwise; Escape keeps the view (the Settings dialog names it in its title).
TEST_F(Workbench_e2e, Choosing_the_view_again_keeps_uploaded_data)
{
    Start();
    if (HasFatalFailure()) return;
    // Answers the view question of dialog hOwner with a key (a choice of the list first).
    auto Answer_view = [&](HWND hOwner, int dView_command, int iChoice, const char *szShot) {
        PostMessageA(hOwner, WM_COMMAND, dView_command, 0);
        HWND hBox = Wait_dialog(pid(), IDC_BOX_LIST);
        ASSERT_NE(hBox, nullptr);
        EXPECT_EQ(Text_of(hBox), "Choose View");
        if (szShot) Shot(hBox, szShot);
        ASSERT_TRUE(Bring_forward(hBox)) << "the question takes the keyboard";
        if (iChoice >= 0) SendMessageA(GetDlgItem(hBox, IDC_BOX_LIST), LB_SETCURSEL, iChoice, 0);
        Press(iChoice < 0 ? VK_ESCAPE : VK_RETURN);
        ASSERT_TRUE(Wait_gone(hBox)) << "the key answered the question";
        EXPECT_EQ(Wait_box(pid(), 1000), nullptr) << "nothing more is asked";
    };
    Do(IDM_STR_SETTINGS);
    Do(IDC_STR_UPLOAD);
    ASSERT_EQ(Status(), "Status - Uploaded Successfully");
    const std::string sUploaded = View();
    Answer_view(hDlg, IDM_STR_VIEW, 2, "workbench_choose_view"); // "Tintwand® Pocket"
    if (HasFatalFailure()) return;
    Do(IDM_STR_SETTINGS);
    EXPECT_EQ(Title(), "TWII_settings Structure");
    EXPECT_TRUE(View() == sUploaded) << "the uploaded settings are kept";
    // The defaults differ from what the handpiece holds (so the check above can fail).
    Post(IDM_STR_DEFAULTS);
    const Box box = Answer_box(pid(), IDYES, 20000);
    EXPECT_EQ(box.sText, "Load Defaults?");
    for (int i = 0; i < 100 && View() == sUploaded; ++i) Sleep_ms(100);
    EXPECT_TRUE(View() != sUploaded) << "the defaults show otherwise";
    EXPECT_EQ(Dump_settings(), sSettings_before) << "the handpiece keeps its settings";

    PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(Wait_gone(hDlg));
    hDlg = nullptr;
    PostMessageA(hMain, WM_COMMAND, IDM_SETTINGS, 0);
    HWND hSettings = Wait_dialog(pid(), IDC_SET_LIST);
    ASSERT_NE(hSettings, nullptr);
    const std::string sTitle = Text_of(hSettings);
    EXPECT_EQ(sTitle, "TWII: TWII_settings");
    Answer_view(hSettings, IDM_SET_VIEW, -1, nullptr);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Text_of(hSettings), sTitle) << "Escape keeps the view";
    PostMessageA(hSettings, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(Wait_gone(hSettings));
}

// A transfer runs through the progress display: a click on its button while it runs
// halts it, and the table on screen stays as it was; the next upload reads it whole.
TEST_F(Workbench_e2e, A_halted_upload_leaves_the_table_as_it_was)
{
    Start();
    if (HasFatalFailure()) return;
    Do(IDM_STR_SHADE_TOOTH);
    const std::string sBefore = View(), sStatus = Status();
    ASSERT_FALSE(Download_offered()) << "the table was not read yet";
    // Both clicks queue at once: the second reaches the dialog while the first runs.
    Post(IDC_STR_UPLOAD);
    Post(IDC_STR_UPLOAD);
    EXPECT_EQ(Wait_transfer_end(sStatus), "Status: Upload halted, nothing changed");
    EXPECT_TRUE(View() == sBefore) << "the table is as it was";
    EXPECT_FALSE(Download_offered()) << "a table never read is not offered for download";
    EXPECT_EQ(Wait_box(pid(), 500), nullptr);
    Shot(hDlg, "workbench_upload_halted");
    Do(IDC_STR_UPLOAD);
    EXPECT_EQ(Status(), "Status - Uploaded Successfully");
    EXPECT_TRUE(View() != sBefore) << "the whole upload shows the handpiece's table";
    EXPECT_TRUE(Download_offered());
}

// The cable pulled during an upload: the failure is said on the status line, the table
// on screen stays as it was and is not offered for download.
TEST_F(Workbench_e2e, A_failed_upload_leaves_the_view_as_it_was)
{
    Start({"unplug:after=60,kind=read"});
    if (HasFatalFailure()) return;
    Do(IDM_STR_SHADE_TOOTH);
    const std::string sBefore = View(), sStatus = Status();
    Post(IDC_STR_UPLOAD);
    // The link reports the failed command at most once (answered No: no more reports).
    std::vector<Box> qBoxes;
    const std::string sEnd = Wait_transfer_end(sStatus, &qBoxes);
    ASSERT_LE(qBoxes.size(), 1u) << qBoxes.back().sText;
    for (const Box &box : qBoxes)
        EXPECT_TRUE(box.sCaption == "USB Error" || box.sCaption == "Renesas USB error") << box.sCaption;
    EXPECT_EQ(sEnd.rfind("Status: ", 0), 0u) << sEnd;
    EXPECT_TRUE(Contains(sEnd, "FAILED")) << sEnd;
    EXPECT_TRUE(View() == sBefore) << "the table is as it was";
    EXPECT_FALSE(Download_offered()) << "a table never read is not offered for download";
    EXPECT_EQ(Wait_box(pid(), 2000), nullptr) << "said once";
    EXPECT_TRUE(Answers(hDlg));
    Shot(hDlg, "workbench_upload_failed");
}

// Structures > Reset: one question, then the link is opened again; an upload and Live
// Data work afterwards without a message.
TEST_F(Workbench_e2e, Reset_opens_the_link_again)
{
    Start();
    if (HasFatalFailure()) return;
    Post(IDM_STR_RESET);
    const Box box = Answer_box(pid(), IDYES, 20000);
    EXPECT_EQ(box.sCaption, "Reset Target");
    EXPECT_EQ(box.sText.rfind("This takes several seconds", 0), 0u) << box.sText;
    const std::string sReset = Wait_text(
        hDlg, IDC_STR_STATUS, [](const std::string &s) { return Contains(s, "Reset"); }, 60000);
    EXPECT_EQ(sReset, "Status: Updated Reset");
    const Box more = Answer_box(pid(), IDOK, 2000);
    EXPECT_EQ(more.sCaption, "(none)") << more.sText;
    Do(IDM_STR_SETTINGS);
    Do(IDC_STR_UPLOAD);
    EXPECT_EQ(Status(), "Status - Uploaded Successfully");
    PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(Wait_gone(hDlg));
    hDlg = nullptr;
    PostMessageA(hMain, WM_COMMAND, IDM_LIVE_DATA, 0);
    HWND hLive = Wait_dialog(pid(), IDC_LIVE_LIVE);
    ASSERT_NE(hLive, nullptr);
    PostMessageA(GetDlgItem(hLive, IDC_LIVE_LIVE), BM_CLICK, 0, 0);
    const Box live = Answer_box(pid(), IDOK, 4000, "workbench_live_after_reset");
    EXPECT_EQ(live.sCaption, "(none)") << live.sText;
    EXPECT_TRUE(Answers(hLive));
    PostMessageA(hLive, WM_COMMAND, IDCANCEL, 0);
    Wait_gone(hLive);
}

// A first-generation handpiece on a served COM port: a record the serial firmware
// cannot give is said once (the status line is not written again and again); the
// measurement details are read again every second through the progress display, so
// the window answers while a re-read runs (its button reads "&Halt" meanwhile).
TEST_F(Workbench_e2e, Serial_records_are_said_once_and_reread_without_blocking)
{
    Start_serial();
    if (HasFatalFailure()) return;
    const struct {
        const char *szName;
        int dRecord;
        bool bSupported;
        const char *szShot;
    } qCases[] = {{"data block", IDM_STR_DATA, false, "workbench_serial_not_supported"},
                  {"command block", IDM_STR_USB_HOST, false, nullptr},
                  {"measurement details", IDM_STR_DETAILS, true, "workbench_serial_details"}};
    for (const auto &c : qCases) {
        SCOPED_TRACE(c.szName);
        Post(c.dRecord);
        const std::string sWanted =
            c.bSupported ? "Status - Uploaded Successfully" : "Status: Not supported by Tintwand RS232";
        EXPECT_EQ(Wait_text(hDlg, IDC_STR_STATUS, [&](const std::string &s) { return s == sWanted; }), sWanted);
        if (c.szShot) Shot(hDlg, c.szShot);
        // A mark on the status line: kept where nothing is read again, replaced by the
        // next re-read of the details. Meanwhile the window is asked for its upload
        // button's text again and again (answered only while it handles messages).
        SendMessageA(GetDlgItem(hDlg, IDC_STR_STATUS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("(mark)"));
        bool bHalt_seen = false;
        double dWorst_ms = 0;
        const auto tEnd = Clock::now() + std::chrono::milliseconds(3500);
        while (Clock::now() < tEnd) {
            const auto t0 = Clock::now();
            bHalt_seen = bHalt_seen || Text_of(GetDlgItem(hDlg, IDC_STR_UPLOAD)) == "&Halt";
            dWorst_ms = std::max(dWorst_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            Sleep_ms(20);
        }
        std::printf("[ serial   ] %s: the window answered within %.0f ms at worst\n", c.szName, dWorst_ms);
        if (!c.bSupported) {
            EXPECT_EQ(Status(), "(mark)") << "the status line was written again";
            EXPECT_FALSE(bHalt_seen) << "nothing is read again";
        } else {
            EXPECT_NE(Status(), "(mark)") << "the details are read again";
            EXPECT_TRUE(bHalt_seen) << "the window answered while a re-read ran";
        }
        EXPECT_EQ(Wait_box(pid(), 0), nullptr) << "no message box";
    }
}

} // namespace
