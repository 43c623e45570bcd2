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

#include "app/structures_common.h"
#include "app/structures_dlg.h"
#include "base/progress_state.h"
#include "model/host_origin.h"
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
#include "tests/support/sim_handpiece.h"
#include "tests/support/win_process.h"
#include "tests/support/win_shot.h"
#include "tests/support/main_run.h"

namespace {

// Questions and messages: recorded; "Store in FLASH?" and "Load Defaults?" answered
// Yes, everything else No (or OK); with bYes_to_all every question Yes.
std::vector<std::string> qsAsked;
bool bYes_to_all = false;
int Scripted_box(HWND, const char *szText, const char *szCaption, UINT)
{
    qsAsked.push_back(std::string(szCaption ? szCaption : "") + "|" + (szText ? szText : ""));
    const std::string s = szText ? szText : "";
    return bYes_to_all || s == "Store in FLASH?" || s == "Load Defaults?" ? IDYES : IDNO;
}

// The entry box (dialog 1) answered from a script: a text to confirm, or "\x1b" to cancel.
std::vector<std::string> qsAnswers, qsPrompts;
void CALLBACK Box_tick(HWND, UINT, UINT_PTR, DWORD)
{
    HWND hBox = Dlg_window(1);
    // A box is answered once it is shown (while it is being made, its own setup would
    // overwrite the answer), and only once: it is marked, so that a later box that
    // happens to get the same handle is still answered.
    if (!hBox || !IsWindow(hBox) || !IsWindowVisible(hBox) || GetPropA(hBox, "wt_answered")) return;
    SetPropA(hBox, "wt_answered", reinterpret_cast<HANDLE>(1));
    char sz[200] = {};
    GetWindowTextA(hBox, sz, sizeof sz);
    qsPrompts.push_back(sz);
    if (std::string(sz) == "Choose View") {
        UpdateWindow(hBox);
        win_shot::save_named(hBox, "structures_choose_view");
    }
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

using wt_test_support::Run_program;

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
        pfnShell_message_box_replace(Scripted_box);
        bYes_to_all = false;
        qsAsked.clear();
        vHost_origin_reset();
        char szTemp[MAX_PATH];
        GetTempPathA(sizeof szTemp, szTemp);
        sFile = std::string(szTemp) + "structures_dlg_" + std::to_string(GetCurrentProcessId()) + ".hp";
        Sim_new_options o;
        o.iKind = iKind;
        o.szVersion = szVersion;
        ASSERT_NO_FATAL_FAILURE(wt_test_support::Plug_sim_handpiece(sFile, o));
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
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
        SendMessageA(Main.hMain_window, WM_COMMAND, iCommand, 0);
        return Dlg_window(dNumber);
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
        std::memset(&Link_session().Copies.gTWII_settings, 0, sizeof Link_session().Copies.gTWII_settings);
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_UPLOAD, 0);
        sUpload = Text(hDlg, IDC_SET_STATUS);
        uploaded = Link_session().Copies.gTWII_settings;
        Activate_row(hDlg, ROW_DSAMPLES, {"4321"});
        qsPrompt = qsPrompts;
        edited = Link_session().Copies.gTWII_settings;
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
        before = Link_session().Copies.gTWII_settings;
        Activate_row(hDlg, ROW_DSAMPLES, {"12a", "4294967296", "-1", "\x1b"});
        qsPrompt = qsPrompts;
        Activate_row(hDlg, 1, {"1e39", "zero", "\x1b"}); // fGain_lin
        after = Link_session().Copies.gTWII_settings;
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_VERSION, 0);
        vbefore = Link_session().Copies.gCOMM_version;
        Activate_row(hDlg, 1, {"12345678901234567890123456", "\x1b"}); // snSerial_number
        qsVersion_prompt = qsPrompts;
        vafter = Link_session().Copies.gCOMM_version;
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_TODAY, 0);
        sInstalled = Cell(hDlg, 5);
    });
    char szToday[32] = {};
    Today_text(nullptr, szToday);
    EXPECT_EQ(sInstalled, szToday) << "Todays Date writes the installation date";
    EXPECT_EQ(std::string(Link_session().Copies.gCOMM_version.snInstall_date), szToday);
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
        table_before = Link_session().Copies.gCOMM_structure_table;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_CLEAR, 0); // answered No
        table_after = Link_session().Copies.gCOMM_structure_table;
    });
    EXPECT_EQ(sNone, "\r\nSelect a structure.");
    EXPECT_EQ(sSettings_title, "TWII_settings Structure");
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "\r\ndSamples\t%u\r\n", Link_session().Copies.gTWII_settings.dSamples);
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
        std::memset(&Link_session().Copies.gTW_setup, 0, sizeof Link_session().Copies.gTW_setup);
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
    std::snprintf(szLine, sizeof szLine, "\r\ntDisplay\t0x%8.8x\r\n", Link_session().Copies.gTW_setup.tDisplay);
    EXPECT_NE(sSetup.find(szLine), std::string::npos) << sSetup.substr(0, 300);
    EXPECT_NE(sSetup.find("-CALIBRATION-\t"), std::string::npos);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&Link_session().Copies.gTW_setup);
    EXPECT_NE(std::count(p, p + sizeof Link_session().Copies.gTW_setup, 0),
              static_cast<long long>(sizeof Link_session().Copies.gTW_setup))
        << "the setup was read";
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
        std::memset(&Link_session().Copies.gCOMM_version, 0, sizeof Link_session().Copies.gCOMM_version);
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_UPLOAD, 0);
        sUpload = Text(hDlg, IDC_SET_STATUS);
        sSerial_before = Link_session().Copies.gCOMM_version.snSerial_number;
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
    LINK_session &S = Link_session();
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
        ASSERT_TRUE(bXfer_version(S, XFER_UPLOAD, LINK_TWII_USB));
        ASSERT_TRUE(bXfer_settings(S, XFER_UPLOAD, false));
        ASSERT_TRUE(bXfer_setup_twii(S, XFER_UPLOAD));
        v = Link_session().Copies.gCOMM_version;
        set = Link_session().Copies.gTWII_settings;
        setup = Link_session().Copies.gTWII_setup;
        UINT_PTR id = SetTimer(nullptr, 0, 50, File_box_tick);
        sFile_answer = sBackup;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_FILE_SAVE, 0);
        sSaved = Text(hDlg, IDC_STR_STATUS);
        std::memset(&Link_session().Copies.gCOMM_version, 0, sizeof Link_session().Copies.gCOMM_version);
        std::memset(&Link_session().Copies.gTWII_settings, 0, sizeof Link_session().Copies.gTWII_settings);
        std::memset(&Link_session().Copies.gTWII_setup, 0, sizeof Link_session().Copies.gTWII_setup);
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
    EXPECT_EQ(std::memcmp(&Link_session().Copies.gCOMM_version, &v, sizeof v), 0);
    EXPECT_EQ(std::memcmp(&Link_session().Copies.gTWII_settings, &set, sizeof set), 0);
    EXPECT_EQ(std::memcmp(&Link_session().Copies.gTWII_setup, &setup, sizeof setup), 0);
    EXPECT_NE(std::string(Link_session().Copies.gCOMM_version.snSerial_number), "");
    DeleteFileA(sBackup.c_str());
}

// Things looked at while a transfer runs: a message posted to the dialog before the
// transfer starts is handled inside the progress display's message handling (the
// dialog's window procedure is wrapped to run it).
std::function<void()> fnInside;
bool bRan_inside = false;
constexpr UINT WM_INSIDE = WM_APP + 29;
WNDPROC pfnDialog_proc = nullptr;
LRESULT CALLBACK Inside_proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INSIDE) {
        if (bStruct_busy() && !bRan_inside) {
            bRan_inside = true;
            if (fnInside) fnInside();
        }
        return 0;
    }
    return CallWindowProcA(pfnDialog_proc, hWnd, uMsg, wParam, lParam);
}
void Post_inside(HWND hDlg, std::function<void()> fn)
{
    bRan_inside = false;
    fnInside = std::move(fn);
    if (!pfnDialog_proc || reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hDlg, GWLP_WNDPROC)) != Inside_proc)
        pfnDialog_proc =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hDlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Inside_proc)));
    PostMessageA(hDlg, WM_INSIDE, 0, 0);
}

// The tooth table filled with a mark (a plain style: an LCH table's view clears its
// Heritage matrix), and kept for comparing.
TUVO_SHADE gMarked_table;
void vMark_tooth_table()
{
    std::memset(&Link_session().Xfer.gTUVO_shade[0], 0x5A, sizeof Link_session().Xfer.gTUVO_shade[0]);
    Link_session().Xfer.gTUVO_shade[0].tStyle = 0x2000;
    gMarked_table = Link_session().Xfer.gTUVO_shade[0];
}

bool bAsked_prefix(const std::string &sPrefix)
{
    for (const std::string &s : qsAsked)
        if (s.rfind(sPrefix, 0) == 0) return true;
    return false;
}

// A file that is not a settings file (here a handpiece file of handsim) is refused
// with a message naming it and the reason; the host copies stay as they were and
// the status says the file was not loaded.
TEST_F(Structures_dlg, A_file_that_is_not_a_settings_file_is_refused)
{
    COMM_version v{};
    TWII_settings set{}, set_after{};
    TWII_setup setup{}, setup_after{};
    COMM_version v_after{};
    std::string sStatus;
    qsFile_captions.clear();
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        v = Link_session().Copies.gCOMM_version;
        set = Link_session().Copies.gTWII_settings;
        setup = Link_session().Copies.gTWII_setup;
        UINT_PTR id = SetTimer(nullptr, 0, 50, File_box_tick);
        sFile_answer = sFile;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_FILE_LOAD, 0);
        KillTimer(nullptr, id);
        sStatus = Text(hDlg, IDC_STR_STATUS);
        v_after = Link_session().Copies.gCOMM_version;
        set_after = Link_session().Copies.gTWII_settings;
        setup_after = Link_session().Copies.gTWII_setup;
    });
    EXPECT_EQ(sStatus, "Status: FAILED! file not loaded");
    EXPECT_TRUE(bAsked_prefix("File Error|" + sFile + "\r\nis not a settings file: it has "))
        << (qsAsked.empty() ? "" : qsAsked.back());
    EXPECT_NE(Link_session().Copies.gTWII_settings.dSamples, 0u) << "the identification read the settings";
    EXPECT_EQ(std::memcmp(&v, &v_after, sizeof v), 0);
    EXPECT_EQ(std::memcmp(&set, &set_after, sizeof set), 0);
    EXPECT_EQ(std::memcmp(&setup, &setup_after, sizeof setup), 0);
}

// The view chosen again: Cancel keeps the view; choosing the handpiece's own view
// keeps the uploaded settings; defaults loaded on purpose are named as defaults
// before they reach the handpiece, and refusing leaves the handpiece as it was.
TEST_F(Structures_dlg, Choosing_the_view_again_keeps_uploaded_data)
{
    const std::string sBefore = Dump(".before");
    std::string sTitle_cancel, sTitle_pocket, sMenu_view;
    TWII_settings uploaded{}, after_view{};
    UINT uDownload_cleared = 0;
    Run_program([&] {
        HWND hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_SETTINGS, 0);
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_UPLOAD, 0);
        uploaded = Link_session().Copies.gTWII_settings;
        qsAnswers = {"\x1b", "#2"};
        UINT_PTR idTimer = SetTimer(nullptr, 0, 30, Box_tick);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_VIEW, 0); // cancelled
        char sz[100];
        GetWindowTextA(hDlg, sz, sizeof sz);
        sTitle_cancel = sz;
        Pause_for_shot();
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_VIEW, 0); // "Tintwand® Pocket"
        KillTimer(nullptr, idTimer);
        GetWindowTextA(hDlg, sz, sizeof sz);
        sTitle_pocket = sz;
        after_view = Link_session().Copies.gTWII_settings;
        // The defaults on purpose, then a download refused at the defaults question.
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_DEFAULT, 0);
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_DOWNLOAD, 0);
        // A cleared record holds nothing to write.
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_CLEAR, 0);
        uDownload_cleared = IsWindowEnabled(GetDlgItem(hDlg, IDC_SET_DOWNLOAD));
    });
    EXPECT_EQ(sTitle_cancel, "TWII: TWII_settings") << "Cancel keeps the TWII view";
    EXPECT_EQ(sTitle_pocket, "TWII: TWII_settings");
    EXPECT_EQ(std::memcmp(&uploaded, &after_view, sizeof uploaded), 0) << "the uploaded settings are kept";
    EXPECT_NE(uploaded.dSamples, 0u);
    EXPECT_TRUE(bAsked_prefix("TWII_settings|TWII_settings holds the built-in defaults,"));
    EXPECT_FALSE(bAsked_prefix("Download Settings|")) << "refused: no store question";
    EXPECT_EQ(Dump(".after"), sBefore) << "the handpiece keeps its settings";
    EXPECT_EQ(uDownload_cleared, 0u);
}

// Defaults confirmed as defaults: the store question says they are defaults.
TEST_F(Structures_dlg, Defaults_reach_the_flash_question_named_as_defaults)
{
    std::string sStatus, sFailed;
    Run_program([&] {
        HWND hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_SETTINGS, 0);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_DEFAULT, 0);
        bYes_to_all = true;
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_DOWNLOAD, 0);
        sStatus = Text(hDlg, IDC_SET_STATUS);
        // A failed upload (the handpiece gone) as the status line shows it.
        vDev_sim_reload();
        SendMessageA(hDlg, WM_COMMAND, IDC_SET_UPLOAD, 0);
        sFailed = Text(hDlg, IDC_SET_STATUS);
        UpdateWindow(hDlg);
        win_shot::save_named(hDlg, "settings_upload_failed");
    });
    EXPECT_TRUE(bAsked_prefix("Download Settings|TWII_settings holds the built-in defaults,\r\nnot this handpiece's "
                              "calibration.\r\n\r\nStore in FLASH?"));
    EXPECT_FALSE(bAsked_prefix("Download Settings|Store in FLASH?"));
    EXPECT_EQ(sStatus, "Status - OK");
    EXPECT_EQ(sFailed, "Status: Upload FAILED, nothing changed");
}

// The view follows the handpiece that is connected: a Pocket after a
// first-generation handpiece opens Settings in the TWII view.
TEST_F(Structures_dlg, The_view_follows_the_connected_handpiece)
{
    LINK_session &S = Link_session();
    DeleteFileA(sFile.c_str());
    Make(SIM_KIND_TW_USB, "TW0A.00.18.00");
    std::string sFirst, sSecond;
    UINT uSettings = MF_GRAYED;
    Run_program([&] {
        HWND hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        char sz[100];
        GetWindowTextA(hDlg, sz, sizeof sz);
        sFirst = sz;
        Dlg_close(DLG_SETTINGS, IDCANCEL);
        vLink_close(S);
        Make(SIM_KIND_POCKET, "TW0A.00.26.00");
        hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        GetWindowTextA(hDlg, sz, sizeof sz);
        sSecond = sz;
        uSettings = GetMenuState(GetMenu(hDlg), IDM_SET_SETTINGS, MF_BYCOMMAND);
    });
    EXPECT_EQ(sFirst, "Tintwand: TW_version");
    EXPECT_EQ(sSecond, "TWII: TWII_settings");
    EXPECT_FALSE(uSettings & MF_GRAYED);
}

// A transfer runs through the progress display: the button of its direction halts
// it; a halted upload leaves the table as it was.
TEST_F(Structures_dlg, A_halted_upload_leaves_the_table_as_it_was)
{
    std::string sHalted, sButton_inside, sButton_after, sDone;
    std::uint32_t dBar_dialog = 0;
    bool bInside = false, bMarked = false;
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SHADE_TOOTH, 0);
        vMark_tooth_table();
        Post_inside(hDlg, [&] {
            sButton_inside = Text(hDlg, IDC_STR_UPLOAD);
            dBar_dialog = Progress.dDialog;
            UpdateWindow(hDlg);
            win_shot::save_named(hDlg, "structures_upload_running");
            SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0); // "Halt", as a click
        });
        SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0);
        bInside = bRan_inside;
        sHalted = Text(hDlg, IDC_STR_STATUS);
        sButton_after = Text(hDlg, IDC_STR_UPLOAD);
        bMarked = std::memcmp(&Link_session().Xfer.gTUVO_shade[0], &gMarked_table, sizeof gMarked_table) == 0;
        UpdateWindow(hDlg);
        win_shot::save_named(hDlg, "structures_upload_halted");
        SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0);
        sDone = Text(hDlg, IDC_STR_STATUS);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_CATALOGUE, 0);
        UpdateWindow(hDlg);
        win_shot::save_named(hDlg, "structures_catalogue");
    });
    ASSERT_TRUE(bInside) << "the transfer handled messages while it ran";
    EXPECT_EQ(sButton_inside, "&Halt");
    EXPECT_EQ(dBar_dialog, static_cast<std::uint32_t>(DLG_STRUCTURES)) << "the bar of the dialog counts";
    EXPECT_EQ(sHalted, "Status: Upload halted, nothing changed");
    EXPECT_TRUE(bMarked) << "the table is as it was before the halted upload";
    EXPECT_EQ(sButton_after, "&Upload");
    EXPECT_EQ(sDone, "Status - Uploaded Successfully");
}

// The handpiece gone in the middle of an upload: the view keeps what it showed and a
// record never read is not offered for download.
TEST_F(Structures_dlg, A_failed_upload_leaves_the_view_as_it_was)
{
    std::string sStatus, sView_before, sView_after;
    BOOL bDownload = TRUE;
    bool bInside = false, bMarked = false;
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        vMark_tooth_table();
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SHADE_TOOTH, 0);
        sView_before = Text(hDlg, IDC_STR_TEXT);
        Post_inside(hDlg, [] { vDev_sim_reload(); }); // unplugged
        SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0);
        bInside = bRan_inside;
        sStatus = Text(hDlg, IDC_STR_STATUS);
        sView_after = Text(hDlg, IDC_STR_TEXT);
        bDownload = IsWindowEnabled(GetDlgItem(hDlg, IDC_STR_DOWNLOAD));
        bMarked = std::memcmp(&Link_session().Xfer.gTUVO_shade[0], &gMarked_table, sizeof gMarked_table) == 0;
    });
    ASSERT_TRUE(bInside);
    EXPECT_EQ(sStatus.rfind("Status: ", 0), 0u) << sStatus;
    EXPECT_NE(sStatus.find("FAILED"), std::string::npos) << sStatus;
    EXPECT_TRUE(bMarked) << "the table is as it was";
    EXPECT_EQ(sView_after, sView_before);
    EXPECT_FALSE(bDownload) << "a table never read is not offered for download";
}

// Structures > Reset: the link is opened again afterwards (one question, no storm of
// messages), and the next upload works.
TEST_F(Structures_dlg, Reset_opens_the_link_again)
{
    std::string sReset, sUpload;
    std::uint32_t tLink = 0;
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        bYes_to_all = true;
        qsAsked.clear();
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_RESET, 0);
        bYes_to_all = false;
        sReset = Text(hDlg, IDC_STR_STATUS);
        tLink = Link_session().Main_comm.tLink;
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_SETTINGS, 0);
        SendMessageA(hDlg, WM_COMMAND, IDC_STR_UPLOAD, 0);
        sUpload = Text(hDlg, IDC_STR_STATUS);
    });
    EXPECT_EQ(sReset, "Status: Updated Reset");
    EXPECT_TRUE(tLink & LINK_UP);
    EXPECT_EQ(sUpload, "Status - Uploaded Successfully");
    ASSERT_EQ(qsAsked.size(), 1u) << qsAsked.back();
    EXPECT_EQ(qsAsked[0].rfind("Reset Target|This takes several seconds", 0), 0u);
}

// A typed text with characters the handpiece's text fields cannot hold is refused
// with a message and asked for again; nothing is changed behind the user's back.
TEST_F(Structures_dlg, Text_entries_outside_plain_ascii_are_refused)
{
    COMM_version before{}, after{};
    std::vector<std::string> qsPrompt;
    Run_program([&] {
        HWND hDlg = Open(DLG_SETTINGS, IDM_SETTINGS);
        ASSERT_NE(hDlg, nullptr);
        SendMessageA(hDlg, WM_COMMAND, IDM_SET_VERSION, 0);
        before = Link_session().Copies.gCOMM_version;
        Activate_row(hDlg, 1,
                     {"H\xe9"
                      "20",
                      "\x1b"}); // snSerial_number
        qsPrompt = qsPrompts;
        after = Link_session().Copies.gCOMM_version;
    });
    EXPECT_EQ(qsPrompt.size(), 2u) << "asked again after the refusal";
    EXPECT_TRUE(bAsked_prefix("Invalid Entry|The text holds characters that cannot be stored."));
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// A live record shown is read again and again; when a read fails (the handpiece
// gone), the failure is said once and stays, and the record is not read again.
TEST_F(Structures_dlg, A_failed_re_read_is_said_once_and_not_repeated)
{
    std::string sFailed, sLater;
    BOOL bTimer_before = FALSE, bTimer_after = TRUE;
    Run_program([&] {
        HWND hDlg = Open(DLG_STRUCTURES, IDM_STRUCTURES);
        ASSERT_NE(hDlg, nullptr);
        SendMessageA(hDlg, WM_COMMAND, IDM_STR_DATA, 0);
        Dlg_wait_ms(300); // read again every 100 ms
        // The re-read timer (id 1) runs while the reads succeed.
        bTimer_before = KillTimer(hDlg, 1);
        SetTimer(hDlg, 1, 100, nullptr);
        vDev_sim_reload(); // the handpiece goes away
        for (int i = 0; i < 100 && Text(hDlg, IDC_STR_STATUS).find("FAILED") == std::string::npos; ++i) Dlg_wait_ms(20);
        sFailed = Text(hDlg, IDC_STR_STATUS);
        Dlg_wait_ms(500);
        sLater = Text(hDlg, IDC_STR_STATUS);
        bTimer_after = KillTimer(hDlg, 1);
    });
    EXPECT_TRUE(bTimer_before);
    EXPECT_EQ(sFailed, "Status: Upload FAILED, nothing changed");
    EXPECT_EQ(sLater, sFailed) << "the failure stays on the status line";
    EXPECT_FALSE(bTimer_after) << "no further reads after the failure";
}

} // namespace
