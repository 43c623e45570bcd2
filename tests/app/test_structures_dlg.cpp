// The Settings and Structures dialogs driven through their own commands and
// the real entry box, against a simulated Pocket handpiece: a settings field
// edited, downloaded and stored changes exactly that field in the handpiece
// (as `handsim dump --settings` shows); bad entries are refused with a message
// and change nothing; the structure views show the uploaded records.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/structures_dlg.h"
#include "link/device.h"
#include "link/link.h"
#include "link/xfer_core.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "resources/shell_ids.h"
#include "resources/structures_ids.h"
#include "app/dialogs.h"
#include "app/main.h"
#include "base/message_box.h"
#include "base/text.h"
#include "sim/sim.h"
#include "tests/support/service_log.h"
#include "tests/support/win_process.h"

namespace {

// Questions and messages: recorded; "Store in FLASH?" and "Load Defaults?" answered
// Yes, everything else No (or OK).
std::vector<std::string> qsAsked;
int Scripted_box(HWND, const char *szText, const char *szCaption, UINT)
{
    qsAsked.push_back(std::string(szCaption ? szCaption : "") + "|" + (szText ? szText : ""));
    const std::string s = szText ? szText : "";
    return s == "Store in FLASH?" || s == "Load Defaults?" ? IDYES : IDNO;
}

// The entry box (dialog 1) answered from a script: a text to confirm, or "\x1b" to cancel.
std::vector<std::string> qsAnswers, qsPrompts;
void CALLBACK Box_tick(HWND, UINT, UINT_PTR, DWORD)
{
    HWND hBox = qDlg_entry[1].hWnd;
    // A box is answered once it is shown (while it is being made, its own setup would
    // overwrite the answer), and only once: it is marked, so that a later box that
    // happens to get the same handle is still answered.
    if (!hBox || !IsWindow(hBox) || !IsWindowVisible(hBox) || GetPropA(hBox, "wt_answered")) return;
    SetPropA(hBox, "wt_answered", reinterpret_cast<HANDLE>(1));
    char sz[200] = {};
    GetWindowTextA(hBox, sz, sizeof sz);
    qsPrompts.push_back(sz);
    std::string a = "\x1b";
    if (!qsAnswers.empty()) {
        a = qsAnswers.front();
        qsAnswers.erase(qsAnswers.begin());
    }
    if (a == "\x1b") {
        PostMessageA(hBox, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    if (a[0] == '#') { // a choice of the list
        SendDlgItemMessageA(hBox, 5269, LB_SETCURSEL, static_cast<WPARAM>(std::atoi(a.c_str() + 1)), 0);
        PostMessageA(hBox, WM_COMMAND, IDOK, 0);
        return;
    }
    SetDlgItemTextA(hBox, 6358, a.c_str());
    SetDlgItemTextA(hBox, 6355, a.c_str());
    PostMessageA(hBox, WM_COMMAND, IDOK, 0);
}

// Activates a row of the Settings grid as a double click would.
void Activate_row(HWND hDlg, int iRow, std::vector<std::string> qsScript)
{
    qsAnswers = std::move(qsScript);
    qsPrompts.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 30, Box_tick);
    NMITEMACTIVATE n{};
    n.hdr.hwndFrom = GetDlgItem(hDlg, IDC_SET_LIST);
    n.hdr.idFrom = IDC_SET_LIST;
    n.hdr.code = LVN_ITEMACTIVATE;
    n.iItem = iRow;
    SendMessageA(hDlg, WM_NOTIFY, IDC_SET_LIST, reinterpret_cast<LPARAM>(&n));
    KillTimer(nullptr, id);
}

std::string Cell(HWND hDlg, int iRow)
{
    char sz[1200] = {};
    LVITEMA it{};
    it.iSubItem = 1;
    it.pszText = sz;
    it.cchTextMax = sizeof sz;
    SendDlgItemMessageA(hDlg, IDC_SET_LIST, LVM_GETITEMTEXTA, iRow, reinterpret_cast<LPARAM>(&it));
    return sz;
}

std::string Text(HWND hDlg, int id)
{
    std::vector<char> sz(60000, 0);
    GetDlgItemTextA(hDlg, id, sz.data(), static_cast<int>(sz.size()));
    return sz.data();
}

std::function<void()> fnDuring;
void CALLBACK During(HWND, UINT, UINT_PTR uId, DWORD)
{
    KillTimer(nullptr, uId);
    if (fnDuring) fnDuring();
    if (hMain_window) PostMessageA(hMain_window, WM_CLOSE, 0, 0);
}

void Run_program(std::function<void()> fn)
{
    fnDuring = std::move(fn);
    SetTimer(nullptr, 0, 300, During);
    Main_run(GetModuleHandleA(nullptr));
    fnDuring = nullptr;
}

// Keeps the windows alive for a screenshot taken from outside (WT_SHOT_PAUSE_MS).
void Pause_for_shot()
{
    char sz[16] = {};
    if (!GetEnvironmentVariableA("WT_SHOT_PAUSE_MS", sz, sizeof sz)) return;
    Dlg_wait_ms(static_cast<DWORD>(std::atoi(sz)));
}

struct Structures_dlg : ::testing::Test {
    std::string sFile;
    void SetUp() override { Make(SIM_KIND_POCKET, "TW0A.00.26.00"); }
    void Make(std::uint32_t iKind, const char *szVersion)
    {
        pfnShell_message_box = Scripted_box;
        qsAsked.clear();
        char szTemp[MAX_PATH];
        GetTempPathA(sizeof szTemp, szTemp);
        sFile = std::string(szTemp) + "structures_dlg_" + std::to_string(GetCurrentProcessId()) + ".hp";
        Sim_new_options o;
        o.iKind = iKind;
        o.szVersion = szVersion;
        Sim_state st;
        std::string why;
        ASSERT_TRUE(bSim_new(o, &st, &why)) << why;
        ASSERT_TRUE(bSim_save(sFile, st, &why)) << why;
        _putenv_s("TINTWAND_SIM", sFile.c_str());
        vDev_sim_reload();
    }
    void TearDown() override
    {
        DeleteFileA(sFile.c_str());
        for (const char *s : {".before", ".after"}) DeleteFileA((sFile + s).c_str());
    }
    std::string Dump(const char *szSuffix)
    {
        const std::string out = sFile + szSuffix;
        const std::wstring args = L"dump \"" + std::wstring(sFile.begin(), sFile.end()) + L"\" --settings \"" +
                                  std::wstring(out.begin(), out.end()) + L"\"";
        auto r = wt_test_support::Run_process(wt_test_support::Sibling_path(L"handsim.exe"), args);
        EXPECT_EQ(r.dExit_code, 0u) << r.sOutput;
        std::ifstream f(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static HWND Open(unsigned dNumber, int iCommand)
    {
        SendMessageA(hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
        SendMessageA(hMain_window, WM_COMMAND, iCommand, 0);
        return qDlg_entry[dNumber].hWnd;
    }
};

constexpr int ROW_DSAMPLES = 9; // heading, fGain_lin, 4 arrays, dACB_id, dAuto_min, dAuto_max, dSamples

TEST_F(Structures_dlg, Edited_settings_field_reaches_the_handpiece_and_nothing_else)
{
    const std::string sBefore = Dump(".before");
    ASSERT_EQ(sBefore.size(), 384u);
    std::string sUpload, sCell, sDownload, sTitle;
    std::vector<std::string> qsPrompt;
    TWII_settings uploaded{}, edited{};
    const wt_test_support::Service_folder log("store_flash");
    Run_program([&] {
        HWND hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_SETTINGS, 0);
        std::memset(&gTWII_settings, 0, sizeof gTWII_settings);
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_UPLOAD, 0);
        sUpload = Text(hDlg, IDC_SET_STATUS);
        uploaded = gTWII_settings;
        Activate_row(hDlg, ROW_DSAMPLES, {"4321"});
        qsPrompt = qsPrompts;
        edited = gTWII_settings;
        sCell = Cell(hDlg, ROW_DSAMPLES);
        char sz[100];
        GetWindowTextA(hDlg, sz, sizeof sz);
        sTitle = sz;
        Pause_for_shot();
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_DOWNLOAD, 0);
        sDownload = Text(hDlg, IDC_SET_STATUS);
    });
    EXPECT_EQ(sUpload, "Status - Uploaded Successfully");
    EXPECT_EQ(sTitle, "TWII: TWII_settings");
    ASSERT_EQ(qsPrompt.size(), 1u);
    EXPECT_EQ(qsPrompt[0], "dSamples, # 1 of 1");
    EXPECT_EQ(sCell, "4321");
    EXPECT_NE(uploaded.dSamples, 4321u);
    TWII_settings expect = uploaded;
    expect.dSamples = 4321;
    EXPECT_EQ(std::memcmp(&expect, &edited, sizeof expect), 0) << "only dSamples changed in the host copy";
    EXPECT_EQ(sDownload, "Status - OK");
    bool bAsked = false;
    for (const std::string &s : qsAsked) bAsked = bAsked || s == "Download Settings|Store in FLASH?";
    EXPECT_TRUE(bAsked);
    {
        // The store is a job of the service log, with the calibration it left.
        using namespace wt_test_support;
        const auto rows = log.rows();
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), static_cast<std::size_t>(SVC_COLUMNS)) << rows[0][0];
        EXPECT_EQ(rows[0][SVC_JOB], "settings download, Store in FLASH");
        EXPECT_EQ(rows[0][SVC_OUTCOME], "Status - OK");
        EXPECT_EQ(rows[0][SVC_DIGEST_AFTER].size(), 16u);
        EXPECT_FALSE(rows[0][SVC_VERSION_AFTER].empty());
    }

    const std::string sAfter = Dump(".after");
    ASSERT_EQ(sAfter.size(), sBefore.size());
    std::vector<size_t> qChanged;
    for (size_t i = 0; i < sAfter.size(); ++i)
        if (sAfter[i] != sBefore[i]) qChanged.push_back(i);
    ASSERT_FALSE(qChanged.empty());
    EXPECT_GE(qChanged.front(), 272u) << "only the bytes of dSamples (272..275) changed";
    EXPECT_LE(qChanged.back(), 275u) << "only the bytes of dSamples (272..275) changed";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(sAfter.data()) + 272;
    EXPECT_EQ((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3], 4321) << "dSamples big-endian at offset 272";
}

TEST_F(Structures_dlg, Bad_entries_are_refused_with_a_message_and_change_nothing)
{
    TWII_settings before{}, after{};
    COMM_version vbefore{}, vafter{};
    std::vector<std::string> qsPrompt, qsVersion_prompt;
    std::string sInstalled;
    Run_program([&] {
        HWND hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_SETTINGS, 0);
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_UPLOAD, 0);
        before = gTWII_settings;
        Activate_row(hDlg, ROW_DSAMPLES, {"12a", "4294967296", "-1", "\x1b"});
        qsPrompt = qsPrompts;
        Activate_row(hDlg, 1, {"1e39", "zero", "\x1b"}); // fGain_lin
        after = gTWII_settings;
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_VERSION, 0);
        vbefore = gCOMM_version;
        Activate_row(hDlg, 1, {"12345678901234567890123456", "\x1b"}); // snSerial_number
        qsVersion_prompt = qsPrompts;
        vafter = gCOMM_version;
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_TODAY, 0);
        sInstalled = Cell(hDlg, 5);
    });
    char szToday[32] = {};
    Today_text(nullptr, szToday);
    EXPECT_EQ(sInstalled, szToday) << "Todays Date writes the installation date";
    EXPECT_EQ(std::string(gCOMM_version.snInstall_date), szToday);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the settings are unchanged";
    EXPECT_EQ(std::memcmp(&vbefore, &vafter, sizeof vbefore), 0) << "the identity is unchanged";
    EXPECT_EQ(qsPrompt.size(), 4u) << "each refused entry is asked for again";
    ASSERT_FALSE(qsVersion_prompt.empty());
    EXPECT_EQ(qsVersion_prompt[0], "snSerial_number, # 1 of 1");
    const char *qszExpect[] = {
        "Invalid Entry|dSamples: \"12a\" is not a number.",
        "Invalid Entry|dSamples: 4294967296 is out of range (0 to 4294967295).",
        "Invalid Entry|dSamples: -1 is out of range (0 to 4294967295).",
        "Invalid Entry|fGain_lin: 1e39 is out of range for a float.",
        "Invalid Entry|fGain_lin: \"zero\" is not a number.",
        "Invalid Entry|snSerial_number: the text is longer than the field's 25 characters.",
    };
    for (const char *sz : qszExpect) {
        bool b = false;
        for (const std::string &s : qsAsked) b = b || s == sz;
        EXPECT_TRUE(b) << sz;
    }
}

TEST_F(Structures_dlg, Structure_views_show_the_uploaded_records)
{
    std::string sSettings, sSettings_title, sShade_title, sShade, sNone;
    UINT uDefaults_norm = 0, uDefaults_setup = 0;
    COMM_structure_table table_before{}, table_after{};
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        sNone = Text(hDlg, IDC_STR_TEXT);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SETTINGS, 0);
        SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0);
        sSettings = Text(hDlg, IDC_STR_TEXT);
        char sz[100];
        GetWindowTextA(hDlg, sz, sizeof sz);
        sSettings_title = sz;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SETUP, 0);
        uDefaults_setup = GetMenuState(GetMenu(hDlg), IDM_STR_DEFAULTS, MF_BYCOMMAND);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_NORM, 0);
        uDefaults_norm = GetMenuState(GetMenu(hDlg), IDM_STR_DEFAULTS, MF_BYCOMMAND);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SHADE_TOOTH, 0);
        SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0);
        sShade = Text(hDlg, IDC_STR_TEXT);
        GetWindowTextA(hDlg, sz, sizeof sz);
        sShade_title = sz;
        Pause_for_shot();
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_CATALOGUE, 0);
        table_before = gCOMM_structure_table;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_CLEAR, 0); // answered No
        table_after = gCOMM_structure_table;
    });
    EXPECT_EQ(sNone, "\r\nSelect a structure.");
    EXPECT_EQ(sSettings_title, "TWII_settings Structure");
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "\r\ndSamples\t%u\r\n", gTWII_settings.dSamples);
    EXPECT_NE(sSettings.find(szLine), std::string::npos) << sSettings;
    EXPECT_NE(sSettings.find("\r\ndBattery_ADC_low\t"), std::string::npos);
    EXPECT_FALSE(uDefaults_setup & MF_GRAYED);
    EXPECT_TRUE(uDefaults_norm & MF_GRAYED) << "the norm record has no default";
    EXPECT_EQ(sShade_title, "TUVO_SHADE[Tooth] Structure");
    EXPECT_EQ(sShade.rfind("//------------------------------------------\r\n//\r\n// Tooth\r\n", 0), 0u);
    EXPECT_GT(sShade.size(), 10000u) << "the table text is not cut at the views' 10000 characters";
    EXPECT_EQ(std::memcmp(&table_before, &table_after, sizeof table_before), 0) << "No keeps the catalogue";
    EXPECT_NE(table_before.dCOMM_VERSION, 0u);
    bool bAsked = false;
    for (const std::string &s : qsAsked) bAsked = bAsked || s.rfind("Clear COMM_structure_table|Carefull", 0) == 0;
    EXPECT_TRUE(bAsked);
}

TEST_F(Structures_dlg, Records_without_defaults_grey_the_defaults_command)
{
    std::vector<std::pair<int, UINT>> qState;
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        for (int id :
             {IDM_STR_NORM, IDM_STR_DATA, IDM_STR_RESULTS, IDM_STR_DETAILS, IDM_STR_MODE, IDM_STR_USB_HOST,
              IDM_STR_CATALOGUE, IDM_STR_MEAS, IDM_STR_VERSION, IDM_STR_SETUP, IDM_STR_SETTINGS, IDM_STR_SHADE_TAB}) {
            SendMessageA(hDlg, WM_COMMAND, id, 0);
            qState.push_back({id, GetMenuState(GetMenu(hDlg), IDM_STR_DEFAULTS, MF_BYCOMMAND)});
        }
    });
    ASSERT_EQ(qState.size(), 12u);
    for (std::size_t i = 0; i < qState.size(); ++i)
        EXPECT_EQ((qState[i].second & MF_GRAYED) != 0, i < 8) << "command " << qState[i].first;
}

// The first generation: its setup read from the handpiece and shown in the
// first-generation view, with the view's structure names in the menu.
TEST_F(Structures_dlg, First_generation_setup_view)
{
    DeleteFileA(sFile.c_str());
    Make(SIM_KIND_TW_USB, "TW0A.00.18.00");
    std::string sSetup, sTitle, sStatus, sMenu_setup, sMenu_view, sSettings_title;
    UINT uDefaults_settings = 0;
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        // The view chosen for the Pocket before stays until the user chooses another.
        qsAnswers = {"#1"};
        UINT_PTR idTimer = SetTimer(nullptr, 0, 30, Box_tick);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_VIEW, 0);
        KillTimer(nullptr, idTimer);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SETUP, 0);
        std::memset(&gTW_setup, 0, sizeof gTW_setup);
        SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0);
        sStatus = Text(hDlg, IDC_STR_STATUS);
        sSetup = Text(hDlg, IDC_STR_TEXT);
        char sz[100];
        GetWindowTextA(hDlg, sz, sizeof sz);
        sTitle = sz;
        GetMenuStringA(GetMenu(hDlg), IDM_STR_SETUP, sz, sizeof sz, MF_BYCOMMAND);
        sMenu_setup = sz;
        GetMenuStringA(GetMenu(hDlg), IDM_STR_VIEW, sz, sizeof sz, MF_BYCOMMAND);
        sMenu_view = sz;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SETTINGS, 0); // the first generation has none: the setup
        GetWindowTextA(hDlg, sz, sizeof sz);
        sSettings_title = sz;
        uDefaults_settings = GetMenuState(GetMenu(hDlg), IDM_STR_DEFAULTS, MF_BYCOMMAND);
    });
    EXPECT_EQ(sStatus, "Status - Uploaded Successfully");
    EXPECT_EQ(sTitle, "Tintwand TW_setup structure");
    EXPECT_EQ(sSettings_title, "Tintwand TW_setup structure");
    EXPECT_FALSE(uDefaults_settings & MF_GRAYED) << "the first-generation setup has a default";
    EXPECT_EQ(sMenu_setup, "TW_setup");
    EXPECT_EQ(sMenu_view, "&View (Tintwand)");
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "\r\ntDisplay\t0x%8.8x\r\n", gTW_setup.tDisplay);
    EXPECT_NE(sSetup.find(szLine), std::string::npos) << sSetup.substr(0, 300);
    EXPECT_NE(sSetup.find("-CALIBRATION-\t"), std::string::npos);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&gTW_setup);
    EXPECT_NE(std::count(p, p + sizeof gTW_setup, 0), static_cast<long long>(sizeof gTW_setup)) << "the setup was read";
}

// The first generation: the identity edited in the Settings grid, downloaded (the
// flash update through the loader) and kept by the handpiece across a power-up;
// nothing else of its flash changes.
TEST_F(Structures_dlg, First_generation_identity_edit_persists_in_the_handpiece)
{
    DeleteFileA(sFile.c_str());
    Make(SIM_KIND_TW_USB, "TW0A.00.18.00");
    Sim_state before;
    std::string why;
    ASSERT_TRUE(bSim_load(sFile, &before, &why)) << why;
    std::string sUpload, sDownload, sCell, sTitle, sSerial_before;
    Run_program([&] {
        HWND hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        qsAnswers = {"#1"};
        UINT_PTR idTimer = SetTimer(nullptr, 0, 30, Box_tick);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_VIEW, 0);
        KillTimer(nullptr, idTimer);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_VERSION, 0);
        std::memset(&gCOMM_version, 0, sizeof gCOMM_version);
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_UPLOAD, 0);
        sUpload = Text(hDlg, IDC_SET_STATUS);
        sSerial_before = gCOMM_version.snSerial_number;
        Activate_row(hDlg, 1, {"TW4711"}); // snSerial_number
        sCell = Cell(hDlg, 1);
        char sz[100];
        GetWindowTextA(hDlg, sz, sizeof sz);
        sTitle = sz;
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_DOWNLOAD, 0);
        sDownload = Text(hDlg, IDC_SET_STATUS);
    });
    EXPECT_EQ(sUpload, "Status - Uploaded Successfully");
    EXPECT_EQ(sTitle, "Tintwand: TW_version");
    EXPECT_EQ(sCell, "TW4711");
    EXPECT_NE(sSerial_before, "TW4711");
    EXPECT_EQ(sDownload.find("FAIL"), std::string::npos) << sDownload;

    // Powered up again (a new process reads the file): the handpiece reports the new
    // serial number; only the identity's serial field changed in its flash.
    Sim_state after;
    ASSERT_TRUE(bSim_load(sFile, &after, &why)) << why;
    Sim_device *d = pSim_create(after, "");
    const Sim_state &up = Sim_state_of(d);
    EXPECT_STREQ(reinterpret_cast<const char *>(up.qbyIdentity.data() + 26), "TW4711");
    EXPECT_EQ(std::memcmp(up.qbyIdentity.data(), before.qbyIdentity.data(), 26), 0) << "the name is kept";
    EXPECT_EQ(std::memcmp(up.qbyIdentity.data() + 52, before.qbyIdentity.data() + 52, 260 - 52), 0)
        << "everything after the serial number is kept";
    vSim_destroy(d);
    ASSERT_EQ(after.qbyFlash.size(), before.qbyFlash.size());
    std::vector<std::size_t> qChanged;
    for (std::size_t i = 0; i < after.qbyFlash.size(); ++i)
        if (after.qbyFlash[i] != before.qbyFlash[i]) qChanged.push_back(i);
    ASSERT_FALSE(qChanged.empty());
    const std::size_t dSerial = dSIM_TW_IDENTITY_FLASH + 26; // the serial number, second field
    EXPECT_GE(qChanged.front(), dSerial);
    EXPECT_LT(qChanged.back(), dSerial + 26);
}

// The common file dialog of the program answered from a timer: the file name typed
// into its name field, then OK.
std::string sFile_answer;
struct File_box {
    HWND hBox, hName;
};
// The visible file dialog with its name field (EnumThreadWindows callback).
BOOL CALLBACK Find_file_box(HWND h, LPARAM l)
{
    char szClass[32] = {};
    GetClassNameA(h, szClass, sizeof szClass);
    if (!IsWindowVisible(h) || std::string(szClass) != "#32770") return TRUE;
    HWND hEdit = GetDlgItem(h, 0x480);        // edt1: the file name
    if (!hEdit) hEdit = GetDlgItem(h, 0x47C); // cmb13
    if (!hEdit) return TRUE;
    *reinterpret_cast<File_box *>(l) = {h, hEdit};
    return FALSE;
}
std::vector<std::string> qsFile_captions;
void CALLBACK File_box_tick(HWND, UINT, UINT_PTR, DWORD)
{
    if (sFile_answer.empty()) return;
    // The file dialog among this thread's windows (the foreground may be anybody's).
    File_box f{nullptr, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), Find_file_box, reinterpret_cast<LPARAM>(&f));
    HWND hBox = f.hBox, hName = f.hName;
    if (!hBox) return;
    char szCaption[120] = {};
    GetWindowTextA(hBox, szCaption, sizeof szCaption);
    qsFile_captions.push_back(szCaption);
    SetWindowTextA(hName, sFile_answer.c_str());
    sFile_answer.clear();
    PostMessageA(hBox, WM_COMMAND, IDOK, 0);
}

// Saves the identity, settings and setup host copies to a file through the
// Structures dialog's file menu and loads them back into cleared host copies.
TEST_F(Structures_dlg, Settings_file_save_and_load_through_the_file_menu)
{
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    const std::string sBackup =
        std::string(szTemp) + "structures_dlg_" + std::to_string(GetCurrentProcessId()) + ".set";
    DeleteFileA(sBackup.c_str());
    COMM_version v{};
    TWII_settings set{};
    TWII_setup setup{};
    std::string sSaved, sLoaded;
    bool bCleared = false;
    qsFile_captions.clear();
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        ASSERT_TRUE(bXfer_version(XFER_UPLOAD, LINK_TWII_USB));
        ASSERT_TRUE(bXfer_settings(XFER_UPLOAD, false));
        ASSERT_TRUE(bXfer_setup_twii(XFER_UPLOAD));
        v = gCOMM_version;
        set = gTWII_settings;
        setup = gTWII_setup;
        UINT_PTR id = SetTimer(nullptr, 0, 50, File_box_tick);
        sFile_answer = sBackup;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_FILE_SAVE, 0);
        sSaved = Text(hDlg, IDC_STR_STATUS);
        std::memset(&gCOMM_version, 0, sizeof gCOMM_version);
        std::memset(&gTWII_settings, 0, sizeof gTWII_settings);
        std::memset(&gTWII_setup, 0, sizeof gTWII_setup);
        bCleared = true;
        sFile_answer = sBackup;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_FILE_LOAD, 0);
        sLoaded = Text(hDlg, IDC_STR_STATUS);
        KillTimer(nullptr, id);
    });
    ASSERT_TRUE(bCleared);
    EXPECT_EQ(sSaved, "Status: Saved to file");
    EXPECT_EQ(sLoaded, "Status: Loaded from file");
    EXPECT_EQ(qsFile_captions,
              (std::vector<std::string>{"Setup Settings write to File", "Setup Settings load from File"}));
    EXPECT_EQ(std::memcmp(&gCOMM_version, &v, sizeof v), 0);
    EXPECT_EQ(std::memcmp(&gTWII_settings, &set, sizeof set), 0);
    EXPECT_EQ(std::memcmp(&gTWII_setup, &setup, sizeof setup), 0);
    EXPECT_NE(std::string(gCOMM_version.snSerial_number), "");
    DeleteFileA(sBackup.c_str());
}

} // namespace
