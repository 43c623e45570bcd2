// The resource header tool and the text editor under a real main window: the
// tool run from the menu on the program's own resource scripts (its header is
// then compiled by windres, see resource_peer.cmake and the ResourcePeer
// tests), messages for repeated, conflicting, empty and unreadable input, and
// the editor's byte-for-byte load and save and its questions about unsaved text.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/dev_tools.h"
#include "resources/shell_ids.h"
#include "resources/tools_ids.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "app/main.h"
#include "tests/support/main_run.h"
#include "tests/support/replace_check.h"
#include "tests/support/scripted_answers.h"

namespace {

using shell_test::Pump;

// Answers of the tools' Open and Save dialogs, and what they were asked.
std::deque<std::string> qsChoices;
// Every title the fake chooser was asked with, in call order, including calls made after the
// queued answers ran out; tests compare it with the titles they expect, e.g. one "Open File" per
// Open command.
std::vector<std::string> qsTitles;

// Stands in for the tools' Open and Save dialogs once SetUp installs it. It records the title
// (null becomes ""), then returns 0 as if cancelled when no answer is queued, or copies the front
// answer into szPath and returns 1. Each answer is used once, so a test queues one path per
// command that asks: {a, b, b} feeds three Open commands.
std::uint32_t Chooser(HWND, std::uint32_t, char *szPath, const char *, const char *szTitle, DWORD)
{
    qsTitles.push_back(szTitle ? szTitle : "");
    if (qsChoices.empty()) return 0;
    std::strcpy(szPath, qsChoices.front().c_str());
    qsChoices.pop_front();
    return 1;
}

// A scratch folder under the user's temp path, with a trailing backslash so file names append
// directly. A failing CreateDirectoryA, as when the folder is left from an earlier run, is
// ignored; each test writes the files it reads with Write.
std::string Temp_dir()
{
    char sz[MAX_PATH];
    GetTempPathA(sizeof sz, sz);
    std::string s = std::string(sz) + "wt_dev_tools\\";
    CreateDirectoryA(s.c_str(), nullptr);
    return s;
}

// Binary and truncating, so "\r\n", lone "\r" and NUL bytes reach the disk unchanged and a shorter
// text fully replaces an older file; the round-trip tests depend on this.
void Write(const std::string &sPath, const std::string &sBytes)
{
    std::ofstream o(sPath, std::ios::binary | std::ios::trunc);
    o.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
}

// The whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Read(const std::string &sPath)
{
    std::ifstream i(sPath, std::ios::binary);
    std::ostringstream s;
    s << i.rdbuf();
    return s.str();
}

// True for folders as well as files; the tests only pass file paths.
bool Exists(const std::string &sPath)
{
    return GetFileAttributesA(sPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// At most 599 characters; a longer control text comes back cut.
std::string Text_of(HWND hDlg, int dId)
{
    char sz[600] = "";
    GetDlgItemTextA(hDlg, dId, sz, sizeof sz);
    return sz;
}

// Reads the dialog's own menu bar by command id: enabled unless the item is grayed or disabled.
bool Menu_enabled(HWND hDlg, UINT uId)
{
    return !(GetMenuState(GetMenu(hDlg), uId, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
}

// The list box items in the order the list shows them, each read into a 300-character buffer.
std::vector<std::string> List_of(HWND hDlg, int dId)
{
    std::vector<std::string> q;
    const LRESULT n = SendDlgItemMessageA(hDlg, dId, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char sz[300] = "";
        SendDlgItemMessageA(hDlg, dId, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sz));
        q.push_back(sz);
    }
    return q;
}

// The editor's text as UTF-8.
std::string Editor_text()
{
    // The edit control's text is read as UTF-16 and converted to UTF-8, so the result compares
    // directly with UTF-8 or CRLF file bytes. The buffer has room for the terminator, and resize
    // trims it to the count GetWindowTextW copied. An empty text returns early, before the length
    // query of WideCharToMultiByte.
    HWND hEdit = GetDlgItem(Dlg_window(DLG_EDIT_TEXT), IDC_EDIT_TEXT);
    const int n = GetWindowTextLengthW(hEdit);
    std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
    w.resize(static_cast<std::size_t>(GetWindowTextW(hEdit, w.data(), n + 1)));
    if (w.empty()) return {};
    const int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), m, nullptr, nullptr);
    return s;
}

// Null while the editor dialog is closed; tests use that to check that a command closed it.
HWND Editor()
{
    return Dlg_window(DLG_EDIT_TEXT);
}

void Type_into_editor(const char *sz)
{
    // The caret goes to the start first, so typed text lands before the existing text: "x" into
    // "kept\r\n" gives "xkept\r\n". Sending WM_CHAR as keyboard input does sets the edit's modify
    // flag, which the unsaved-changes questions and the Save As item depend on. Each byte is
    // widened as unsigned char, so high bytes are not sign-extended.
    HWND hEdit = GetDlgItem(Editor(), IDC_EDIT_TEXT);
    SendMessageW(hEdit, EM_SETSEL, 0, 0);
    for (const char *p = sz; *p; ++p) SendMessageW(hEdit, WM_CHAR, static_cast<unsigned char>(*p), 1);
}

// One main window serves the whole suite; each test swaps in Chooser and a fresh answer queue, and
// TearDown closes both tool dialogs and restores the previous file dialog.
class DevTools : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wt_test_support::Main_window_open("Developer tools test");
        Pump();
    }
    static void TearDownTestSuite() { wt_test_support::Main_window_close(); }
    void SetUp() override
    {
        // The previous function is kept so TearDown can put it back; the queues are emptied so no
        // answer or title leaks from one test into the next.
        pfnOld = pfnTool_file_dialog_replace(Chooser);
        qsChoices.clear();
        qsTitles.clear();
        sDir = Temp_dir();
    }
    void TearDown() override
    {
        // Nothing is asked while the dialogs are closed.
        {
            // Any question raised while closing is answered No, so changed text is dropped and no
            // file is written. The editor closes before the resource tool, Resource_clear then
            // runs, and the dialog function goes back before the file helpers close anything left
            // open.
            shell_test::Scripted_answers no(IDNO);
            Dlg_close(DLG_EDIT_TEXT, 0);
            Dlg_close(DLG_RESOURCE, 0);
        }
        Resource_clear();
        pfnTool_file_dialog_replace(pfnOld);
        File_close_all();
        Pump();
    }
    // Opens a dialog through the main window's menu command.
    static HWND Open_by_menu(UINT uCommand, std::uint32_t dNumber)
    {
        // Sent, not posted, and then pumped, so the dialog exists when Dlg_window is asked; the
        // result is null if the command opened nothing. The same command sent again closes the
        // dialog, as the default-numbers test shows.
        SendMessageA(Main.hMain_window, WM_COMMAND, uCommand, 0);
        Pump();
        return Dlg_window(dNumber);
    }
    static void Command(HWND hDlg, UINT uId)
    {
        // The pump lets messages that the command posted run before the test checks the result.
        SendMessageA(hDlg, WM_COMMAND, uId, 0);
        Pump();
    }
    // The file dialog that was in place before SetUp.
    Tool_file_fn pfnOld = nullptr;
    // The scratch folder from Temp_dir, ending in a backslash.
    std::string sDir;
};

// ------------------------------------------------------------ resource tool

// The tools' file question goes through the replacement; replacing answers the one
// replaced, and null puts the file helpers' dialog back (not null, not the fake).
TEST_F(DevTools, ReplacedFileQuestionAnswersAndGivesBackTheOneReplaced)
{
    qsChoices = {"C:\\x.h"};
    char szPath[300] = "";
    EXPECT_EQ(Tool_file_dialog(nullptr, FILE_DLG_OPEN, szPath, "", "Open File", 0), 1u);
    EXPECT_STREQ(szPath, "C:\\x.h");
    EXPECT_EQ(qsTitles, std::vector<std::string>{"Open File"});
    // The one queued answer was used by the first call, so the second finds the queue empty and
    // reports a cancel.
    EXPECT_EQ(Tool_file_dialog(nullptr, FILE_DLG_OPEN, szPath, "", "Open File", 0), 0u) << "no answer left: cancelled";

    // After the checks, the replacement is swapped for the fake and then for null, through the
    // shared helper.
    Expect_null_puts_own_back(pfnTool_file_dialog_replace, Chooser, "pfnTool_file_dialog_replace");
}

TEST_F(DevTools, ResourceToolOpensFromTheMenuEmptyWithDefaultNumbers)
{
    HWND hDlg = Open_by_menu(IDM_RESOURCE_FILE, DLG_RESOURCE);
    ASSERT_NE(hDlg, nullptr);
    char szCaption[100] = "";
    GetWindowTextA(hDlg, szCaption, sizeof szCaption);
    EXPECT_STREQ(szCaption, "Make Resource List");
    // Each label counts the names in its list, all 0 while nothing is loaded; the start fields
    // hold the default first numbers 1, 2000 and 4000.
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDS_LABEL), "'IDS_' == 0");
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDM_LABEL), "'IDM_' == 0");
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDC_LABEL), "'IDC_' == 0");
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDS_START), "1");
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDM_START), "2000");
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDC_START), "4000");
    // Save As needs loaded names, and Delete needs a selected name.
    EXPECT_FALSE(Menu_enabled(hDlg, IDM_FILE_SAVE_AS));
    EXPECT_FALSE(Menu_enabled(hDlg, IDM_RES_DELETE));
    EXPECT_TRUE(Menu_enabled(hDlg, IDM_FILE_OPEN));
    // Three equal columns: the lists side by side below their fields.
    RECT r0, r1, r2;
    GetWindowRect(GetDlgItem(hDlg, IDC_RES_IDS_LIST), &r0);
    GetWindowRect(GetDlgItem(hDlg, IDC_RES_IDM_LIST), &r1);
    GetWindowRect(GetDlgItem(hDlg, IDC_RES_IDC_LIST), &r2);
    // Equal widths, equal spacing from one list's left edge to the next, and no overlap between
    // the first and second lists.
    EXPECT_EQ(r0.right - r0.left, r1.right - r1.left);
    EXPECT_EQ(r1.left - r0.left, r2.left - r1.left);
    EXPECT_LT(r0.right, r1.left);
    // The menu command a second time closes it.
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_RESOURCE_FILE, 0);
    Pump();
    EXPECT_EQ(Dlg_window(DLG_RESOURCE), nullptr);
}

// Runs the tool from the menu on every resource script and header of the
// program and saves the header where resource_peer.cmake compiles it.
TEST_F(DevTools, ResourceToolWritesAHeaderForTheProgramsScripts)
{
    const std::string sRes = std::string("Z:") + WT_SOURCE_DIR + "/resources/";
    std::vector<std::string> qsFiles;
    // Every .rc and .h file of the resource folder; each pattern must find at least one file.
    for (const char *szPattern : {"*.rc", "*.h"}) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((sRes + szPattern).c_str(), &fd);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        do qsFiles.push_back(sRes + fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    HWND hDlg = Open_by_menu(IDM_RESOURCE_FILE, DLG_RESOURCE);
    ASSERT_NE(hDlg, nullptr);
    // The opens raise warnings about shared numbers; each is answered OK and recorded in
    // shell_test::qAsked.
    shell_test::Scripted_answers answers(IDOK);
    for (const std::string &s : qsFiles) {
        // One path queued per Open, so each command takes exactly the file meant for it.
        qsChoices.push_back(s);
        Command(hDlg, IDM_FILE_OPEN);
    }
    EXPECT_EQ(qsTitles, std::vector<std::string>(qsFiles.size(), "Open File"));
    const auto qsIds = List_of(hDlg, IDC_RES_IDS_LIST), qsIdm = List_of(hDlg, IDC_RES_IDM_LIST),
               qsIdc = List_of(hDlg, IDC_RES_IDC_LIST);
    // Only these two string names occur in the scripts and headers.
    EXPECT_EQ(qsIds, (std::vector<std::string>{"IDS_CLASS_REGISTER_FAILED", "IDS_WINDOW_CREATION_FAILED"}));
    // Each name appears once, however many files define or use it.
    for (const char *sz : {"IDM_ABOUT", "IDM_RESOURCE_FILE", "IDM_UPD_ABOUT", "IDM_FILE_OPEN"})
        EXPECT_EQ(std::count(qsIdm.begin(), qsIdm.end(), sz), 1) << sz;
    for (const char *sz : {"IDC_UPD_OK", "IDC_DLG_ICON_BOX", "IDC_RES_IDC_LIST"})
        EXPECT_EQ(std::count(qsIdc.begin(), qsIdc.end(), sz), 1) << sz;
    // The standard button ids and IDC_STATIC are not listed for renumbering.
    for (const auto *q : {&qsIdm, &qsIdc})
        for (const std::string &s : *q) EXPECT_TRUE(s != "IDOK" && s != "IDCANCEL" && s != "IDC_STATIC") << s;
    EXPECT_TRUE(std::is_sorted(qsIdm.begin(), qsIdm.end()));
    // The labels count the entries of their lists.
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDM_LABEL), "'IDM_' == " + std::to_string(qsIdm.size()));
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDC_LABEL), "'IDC_' == " + std::to_string(qsIdc.size()));
    // The program's headers give a few names of different dialogs the same
    // number; the tool says so (the new header numbers them apart).
    bool bShared = false;
    // The warnings from all the opens are searched for the shared-number message about 2005.
    for (const auto &a : shell_test::qAsked)
        bShared = bShared ||
                  a.sText.find("IDM_ABOUT, IDM_BLD_ABOUT and IDM_UPD_ABOUT share the number 2005") != std::string::npos;
    EXPECT_TRUE(bShared);
    EXPECT_TRUE(Menu_enabled(hDlg, IDM_FILE_SAVE_AS));

    const std::string sPeer = std::string("Z:") + WT_PEER_DIR;
    CreateDirectoryA(sPeer.c_str(), nullptr);
    const std::string sHeader = sPeer + "/resource.h";
    // The old header is deleted first, so Exists proves that this save wrote the file.
    DeleteFileA(sHeader.c_str());
    qsChoices.push_back(sHeader);
    Command(hDlg, IDM_FILE_SAVE_AS);
    ASSERT_TRUE(Exists(sHeader));
    EXPECT_EQ(qsTitles.back(), "SaveAs File");
    // Save As is disabled again once the header is saved.
    EXPECT_FALSE(Menu_enabled(hDlg, IDM_FILE_SAVE_AS));
    const std::string sWritten = Read(sHeader);
    // Names are padded to a fixed column and the number follows with CRLF; IDM_ABOUT, which shared
    // 2005 in the program's headers, is now 2000, the first IDM_ number.
    EXPECT_NE(sWritten.find("#define IDS_CLASS_REGISTER_FAILED                 1\r\n"), std::string::npos);
    EXPECT_NE(sWritten.find("#define IDM_ABOUT                                 2000\r\n"), std::string::npos);
    // The editor shows what was written.
    ASSERT_NE(Editor(), nullptr);
    // The editor opened on the saved header and holds its exact bytes.
    EXPECT_EQ(Editor_text(), sWritten);
}

TEST_F(DevTools, ResourceToolReportsRepeatedAndConflictingDefinitions)
{
    const std::string a = sDir + "a.h", b = sDir + "b.h";
    // IDM_OPEN gets 100 in a.h and 101 in b.h; IDC_NAME and IDC_OTHER both get 5; b.h names
    // IDS_TITLE only in a comment line, twice.
    Write(a, "#define IDM_OPEN 100\r\n#define IDC_NAME 5\r\n#define IDS_TITLE 1\r\n");
    Write(b, "#define IDM_OPEN 101\r\n#define IDC_OTHER 5\r\n// IDS_TITLE IDS_TITLE\r\n");
    HWND hDlg = Open_by_menu(IDM_RESOURCE_FILE, DLG_RESOURCE);
    ASSERT_NE(hDlg, nullptr);
    shell_test::Scripted_answers answers(IDOK);
    qsChoices = {a, b, b};
    Command(hDlg, IDM_FILE_OPEN);
    // a.h alone holds no conflict, so nothing is asked.
    EXPECT_TRUE(shell_test::qAsked.empty());
    Command(hDlg, IDM_FILE_OPEN);
    // Loading b.h raises one message, captioned with b.h's path, that lists both conflicts with
    // file name and line.
    ASSERT_EQ(shell_test::qAsked.size(), 1u);
    const auto &asked = shell_test::qAsked[0];
    EXPECT_EQ(asked.sCaption, b);
    EXPECT_NE(asked.sText.find("IDM_OPEN is defined with different values: 100 (a.h line 1), 101 (b.h line 1)"),
              std::string::npos)
        << asked.sText;
    EXPECT_NE(asked.sText.find("IDC_NAME and IDC_OTHER share the number 5 (a.h line 2, b.h line 2)"), std::string::npos)
        << asked.sText;
    EXPECT_NE(asked.uType & MB_ICONEXCLAMATION, 0u);
    // Each name once, however often it was met.
    EXPECT_EQ(List_of(hDlg, IDC_RES_IDS_LIST), std::vector<std::string>{"IDS_TITLE"});
    EXPECT_EQ(List_of(hDlg, IDC_RES_IDM_LIST), std::vector<std::string>{"IDM_OPEN"});
    EXPECT_EQ(List_of(hDlg, IDC_RES_IDC_LIST), (std::vector<std::string>{"IDC_NAME", "IDC_OTHER"}));
    // The same file again: the conflicts are still those of this file.
    Command(hDlg, IDM_FILE_OPEN);
    ASSERT_EQ(shell_test::qAsked.size(), 2u);
    EXPECT_NE(shell_test::qAsked[1].sText.find("IDM_OPEN is defined with different values"), std::string::npos);
    EXPECT_EQ(shell_test::qAsked[1].sText.find("more than once"), std::string::npos) << shell_test::qAsked[1].sText;
    EXPECT_EQ(List_of(hDlg, IDC_RES_IDM_LIST), std::vector<std::string>{"IDM_OPEN"});
}

TEST_F(DevTools, ResourceToolNamesEmptyMissingAndUnreadableFiles)
{
    // good.h holds a bare name without #define and is loaded first; every failing open afterwards
    // must leave its one name in the lists.
    const std::string sEmpty = sDir + "empty.rc", sWords = sDir + "words.rc", sBusy = sDir + "busy.h",
                      sGood = sDir + "good.h";
    Write(sEmpty, "");
    Write(sWords, "just text without identifiers\r\n");
    Write(sBusy, "#define IDC_BUSY 1\r\n");
    Write(sGood, "IDM_KEEP\r\n");
    HWND hDlg = Open_by_menu(IDM_RESOURCE_FILE, DLG_RESOURCE);
    ASSERT_NE(hDlg, nullptr);
    shell_test::Scripted_answers answers(IDOK);
    qsChoices = {sGood};
    Command(hDlg, IDM_FILE_OPEN);
    ASSERT_TRUE(shell_test::qAsked.empty());

    // Another program holds one file open without sharing it.
    HANDLE hBusy = CreateFileA(sBusy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hBusy, INVALID_HANDLE_VALUE);

    struct Case {
        std::string sFile, sWords;
        UINT uIcon;
    };
    const Case qCases[] = {
        {sEmpty, "The file is empty: it holds no identifiers.", MB_ICONEXCLAMATION},
        {sWords, "The file holds no 'IDS_', 'IDM_' or 'IDC_' identifiers.", MB_ICONEXCLAMATION},
        {sDir + "missing.rc", "Can't open file", MB_ICONHAND},
        {sBusy, "Can't open file", MB_ICONHAND},
        {sDir, "Can't open file", MB_ICONHAND}, // a folder
    };
    // Each case clears the record and expects exactly one topmost message: its text, the path as
    // caption, an exclamation icon for a readable file without names, and a hand icon for a file
    // that cannot be opened.
    for (const Case &c : qCases) {
        shell_test::qAsked.clear();
        qsChoices = {c.sFile};
        Command(hDlg, IDM_FILE_OPEN);
        ASSERT_EQ(shell_test::qAsked.size(), 1u) << c.sFile;
        EXPECT_EQ(shell_test::qAsked[0].sText, c.sWords);
        EXPECT_EQ(shell_test::qAsked[0].sCaption, c.sFile);
        EXPECT_EQ(shell_test::qAsked[0].uType & MB_ICONMASK, c.uIcon) << c.sFile;
        EXPECT_NE(shell_test::qAsked[0].uType & MB_TOPMOST, 0u);
        // The lists are as they were, and no file stays open.
        EXPECT_EQ(List_of(hDlg, IDC_RES_IDM_LIST), std::vector<std::string>{"IDM_KEEP"});
        EXPECT_TRUE(List_of(hDlg, IDC_RES_IDC_LIST).empty());
        // The failed open leaves no file in the file helpers' queue.
        EXPECT_EQ(File_queue().size(), 0u);
    }
    CloseHandle(hBusy);
}

TEST_F(DevTools, ResourceToolRefusesNumbersThatCollideAndKeepsTheFile)
{
    const std::string sIn = sDir + "in.h", sOut = sDir + "out.h";
    // Three IDM_ names, two IDC_ names and one IDS_ name; out.h holds "old contents" so a refused
    // write can be seen to leave it alone.
    Write(sIn, "IDM_A IDM_B IDM_C IDC_A IDC_B IDS_A\r\n");
    Write(sOut, "old contents");
    HWND hDlg = Open_by_menu(IDM_RESOURCE_FILE, DLG_RESOURCE);
    ASSERT_NE(hDlg, nullptr);
    shell_test::Scripted_answers answers(IDOK);
    qsChoices = {sIn};
    Command(hDlg, IDM_FILE_OPEN);

    struct Case {
        const char *szIds, *szIdm, *szIdc, *szWords;
    };
    // IDM_ from 2000 for three names spans 2000 to 2002 and IDC_ from 2002 spans 2002 to 2003, so
    // they overlap; "abc" is no number; IDS_ from 0 falls below 1; IDM_ from 5 spans 5 to 7,
    // refused with the message about standard dialog buttons.
    const Case qCases[] = {
        {"1", "2000", "2002", "'IDM_' numbers 2000 to 2002 overlap 'IDC_' numbers 2002 to 2003"},
        {"1", "2000", "abc", "The first number of 'IDC_' is not a decimal number: \"abc\""},
        {"0", "2000", "4000", "'IDS_' numbers 0 to 0 leave the range 1 to 65535."},
        {"1", "5", "4000", "standard dialog buttons"},
    };
    for (const Case &c : qCases) {
        SetDlgItemTextA(hDlg, IDC_RES_IDS_START, c.szIds);
        SetDlgItemTextA(hDlg, IDC_RES_IDM_START, c.szIdm);
        SetDlgItemTextA(hDlg, IDC_RES_IDC_START, c.szIdc);
        shell_test::qAsked.clear();
        // Each refusal returns 0, shows one message and leaves out.h as it was.
        EXPECT_EQ(Resource_write(hDlg, sOut.c_str()), 0u) << c.szWords;
        ASSERT_EQ(shell_test::qAsked.size(), 1u) << c.szWords;
        EXPECT_NE(shell_test::qAsked[0].sText.find(c.szWords), std::string::npos) << shell_test::qAsked[0].sText;
        EXPECT_EQ(Read(sOut), "old contents");
    }
    // Numbers the user chose are used as typed.
    SetDlgItemTextA(hDlg, IDC_RES_IDS_START, "10");
    SetDlgItemTextA(hDlg, IDC_RES_IDM_START, "3000");
    SetDlgItemTextA(hDlg, IDC_RES_IDC_START, "3003");
    ASSERT_EQ(Resource_write(hDlg, sOut.c_str()), 1u);
    const std::string s = Read(sOut);
    EXPECT_NE(s.find("#define IDM_C                                     3002\r\n"), std::string::npos);
    EXPECT_NE(s.find("#define IDC_B                                     3004\r\n"), std::string::npos);
    EXPECT_NE(s.find("_APS_NEXT_RESOURCE_VALUE          12\r\n"), std::string::npos);
}

TEST_F(DevTools, ResourceToolDeletesTheSelectedLinesAndClosesEmpty)
{
    const std::string sIn = sDir + "del.h";
    Write(sIn, "IDC_A IDC_B IDC_C IDM_X IDS_Y\r\n");
    HWND hDlg = Open_by_menu(IDM_RESOURCE_FILE, DLG_RESOURCE);
    ASSERT_NE(hDlg, nullptr);
    shell_test::Scripted_answers answers(IDOK);
    qsChoices = {sIn};
    Command(hDlg, IDM_FILE_OPEN);
    HWND hList = GetDlgItem(hDlg, IDC_RES_IDC_LIST);
    // Rows 0 and 2 of the IDC_ list, IDC_A and IDC_C, are selected. LB_SETSEL sends no
    // notification, so the change is reported by hand for the tool to enable Delete.
    SendMessageA(hList, LB_SETSEL, TRUE, 0);
    SendMessageA(hList, LB_SETSEL, TRUE, 2);
    SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_RES_IDC_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(hList));
    EXPECT_TRUE(Menu_enabled(hDlg, IDM_RES_DELETE));
    Command(hDlg, IDM_RES_DELETE);
    // Only the selected lines go, the count label follows, and the other lists stay as they were.
    EXPECT_EQ(List_of(hDlg, IDC_RES_IDC_LIST), std::vector<std::string>{"IDC_B"});
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDC_LABEL), "'IDC_' == 1");
    EXPECT_FALSE(Menu_enabled(hDlg, IDM_RES_DELETE));
    EXPECT_EQ(List_of(hDlg, IDC_RES_IDM_LIST), std::vector<std::string>{"IDM_X"});
    // Close empties all three lists and their counts and disables Save As.
    Command(hDlg, IDM_FILE_CLOSE);
    for (int id : {IDC_RES_IDS_LIST, IDC_RES_IDM_LIST, IDC_RES_IDC_LIST}) EXPECT_TRUE(List_of(hDlg, id).empty());
    EXPECT_EQ(Text_of(hDlg, IDC_RES_IDS_LABEL), "'IDS_' == 0");
    EXPECT_FALSE(Menu_enabled(hDlg, IDM_FILE_SAVE_AS));
}

// ---------------------------------------------------------------- text editor

struct Round_trip {
    const char *szName;
    std::string sBytes;
    // 0 skips the line-count check.
    int nLines; // lines the editor shows
};

std::string Big_text()
{
    // Numbered lines with tabs and CRLF, at least 70000 bytes in all.
    std::string s;
    for (int i = 0; s.size() < 70000; ++i) s += "line " + std::to_string(i) + "\tof a long text\r\n";
    return s;
}

TEST_F(DevTools, EditorLoadsAndSavesByteForByte)
{
    // "first\r\nsecond\r\n\r\nlast" shows 4 lines; the LF file with its final "\n" shows 5, the
    // last one empty; mixed line ends and the big text are not counted; the empty file shows one
    // empty line.
    const Round_trip qCases[] = {
        {"crlf.txt", "first\r\nsecond\r\n\r\nlast", 4},
        {"lf.txt", "first\nsecond\n\nlast\n", 5},
        {"mixed.txt", "a\r\nb\nc\rd\r\n", 0},
        {"utf8.txt", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n", 2},
        {"ansi.txt", "caf\xE9 na\xEFve\r\n", 2},
        {"big.txt", Big_text(), 0},
        {"empty.txt", "", 1},
    };
    shell_test::Scripted_answers answers(IDOK);
    // Each file must load without a message and with the modify flag clear, and Save As into a new
    // file must give back exactly the bytes read, whatever the line ends and encoding.
    for (const Round_trip &c : qCases) {
        const std::string sIn = sDir + c.szName, sOut = sDir + "out_" + c.szName;
        Write(sIn, c.sBytes);
        DeleteFileA(sOut.c_str());
        Text_editor_show(sIn.c_str());
        Pump();
        ASSERT_NE(Editor(), nullptr);
        EXPECT_TRUE(shell_test::qAsked.empty()) << c.szName << ": " << shell_test::qAsked[0].sText;
        HWND hEdit = GetDlgItem(Editor(), IDC_EDIT_TEXT);
        if (c.nLines) {
            EXPECT_EQ(SendMessageW(hEdit, EM_GETLINECOUNT, 0, 0), c.nLines) << c.szName;
        }
        EXPECT_EQ(SendMessageW(hEdit, EM_GETMODIFY, 0, 0), 0) << c.szName;
        qsChoices = {sOut};
        Command(Editor(), IDM_FILE_SAVE_AS);
        EXPECT_EQ(Read(sOut), c.sBytes) << c.szName;
    }
    // The big text is whole in the editor.
    EXPECT_EQ(Editor_text().size(), 0u); // the last case was the empty file
    // The big text is loaded again because the loop ended on the empty file.
    Text_editor_show((sDir + "big.txt").c_str());
    Pump();
    EXPECT_EQ(Editor_text(), Big_text());
}

TEST_F(DevTools, EditorRefusesAFileThatIsNotTextAndKeepsItsText)
{
    const std::string sText = sDir + "keep.txt", sBinary = sDir + "prog.bin";
    Write(sText, "kept\r\n");
    // Twelve bytes with an embedded NUL, so the length is given explicitly; the first NUL is at
    // offset 3, the offset the message names.
    Write(sBinary, std::string("MZ\x90\0\x03\0\0\0text", 12));
    shell_test::Scripted_answers answers(IDOK);
    Text_editor_show(sText.c_str());
    Pump();
    ASSERT_NE(Editor(), nullptr);
    qsChoices = {sBinary};
    Command(Editor(), IDM_FILE_OPEN);
    ASSERT_EQ(shell_test::qAsked.size(), 1u);
    EXPECT_EQ(shell_test::qAsked[0].sText,
              "This is not a text file: it holds a NUL byte at offset 3.\r\nThe editor shows text only; the file was "
              "not loaded.");
    EXPECT_EQ(shell_test::qAsked[0].sCaption, sBinary);
    // The refused file leaves the text that was loaded before.
    EXPECT_EQ(Editor_text(), "kept\r\n");
    // Saving goes on to the file the text came from.
    Type_into_editor("x");
    shell_test::qAsked.clear();
    // Cancel with changed text asks; Yes saves to keep.txt, the file the text came from, and
    // prog.bin keeps its bytes.
    shell_test::iAnswer = IDYES;
    Command(Editor(), IDCANCEL);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Read(sText), "xkept\r\n");
    EXPECT_EQ(Read(sBinary), std::string("MZ\x90\0\x03\0\0\0text", 12));
}

TEST_F(DevTools, EditorAsksBeforeUnsavedChangesAreLost)
{
    const std::string sA = sDir + "a.txt", sB = sDir + "b.txt";
    Write(sA, "alpha\r\n");
    Write(sB, "beta\r\n");
    // Every question in this block is answered Cancel.
    shell_test::Scripted_answers answers(IDCANCEL);
    Text_editor_show(sA.c_str());
    Pump();
    ASSERT_NE(Editor(), nullptr);
    Type_into_editor("1");

    // Each way of losing the text asks; Cancel keeps everything.
    qsChoices = {sB};
    // Five questions follow: Open, Close, the Cancel command, WM_CLOSE to the editor and WM_CLOSE
    // to the main window; after each Cancel the main window and the editor stay open and the
    // changed text stays unsaved.
    Command(Editor(), IDM_FILE_OPEN);
    Command(Editor(), IDM_FILE_CLOSE);
    Command(Editor(), IDCANCEL);
    PostMessageA(Editor(), WM_CLOSE, 0, 0);
    Pump();
    SendMessageA(Main.hMain_window, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_TRUE(IsWindow(Main.hMain_window));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(shell_test::qAsked.size(), 5u);
    for (const auto &a : shell_test::qAsked) {
        EXPECT_EQ(a.uType & (MB_YESNOCANCEL | MB_ICONQUESTION), static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
        EXPECT_NE(a.sText.find("The text has changed since it was read from"), std::string::npos);
    }
    EXPECT_EQ(Editor_text(), "1alpha\r\n");
    EXPECT_EQ(Read(sA), "alpha\r\n");

    // No drops the changes: the other file is loaded.
    shell_test::iAnswer = IDNO;
    qsChoices = {sB};
    Command(Editor(), IDM_FILE_OPEN);
    EXPECT_EQ(Editor_text(), "beta\r\n");
    EXPECT_EQ(Read(sA), "alpha\r\n");

    // Yes saves them to the file first, then the editor closes.
    Type_into_editor("2");
    shell_test::iAnswer = IDYES;
    shell_test::qAsked.clear();
    Command(Editor(), IDCANCEL);
    EXPECT_EQ(shell_test::qAsked.size(), 1u);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Read(sB), "2beta\r\n");

    // An unchanged text closes without a question.
    Text_editor_show(sA.c_str());
    Pump();
    shell_test::qAsked.clear();
    Command(Editor(), IDCANCEL);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_TRUE(shell_test::qAsked.empty());
}

TEST_F(DevTools, EditorAppendsAndFallsBackToUtf8OnlyWhenAsked)
{
    const std::string sAnsi = sDir + "ansi2.txt", sLog = sDir + "log.txt", sOut = sDir + "wide.txt";
    // The text holds byte E9, which the loop test showed stays a single byte in its file.
    Write(sAnsi, "caf\xE9\r\n");
    Write(sLog, "head\n");
    shell_test::Scripted_answers answers(IDNO);
    Text_editor_show(sAnsi.c_str());
    Pump();
    ASSERT_NE(Editor(), nullptr);
    qsChoices = {sLog};
    // Append adds the text after "head\n" in the same encoding it was read in.
    Command(Editor(), IDM_FILE_APPEND);
    EXPECT_EQ(Read(sLog), "head\ncaf\xE9\r\n");

    // A character the code page cannot hold: No leaves the file alone, Yes
    // writes the whole text as UTF-8.
    SetWindowTextW(GetDlgItem(Editor(), IDC_EDIT_TEXT), L"caf\u00E9 \u0416\r\n");
    Write(sOut, "untouched");
    qsChoices = {sOut};
    // The question is answered No from the scoped answers, and the file stays "untouched".
    Command(Editor(), IDM_FILE_SAVE_AS);
    ASSERT_EQ(shell_test::qAsked.size(), 1u);
    EXPECT_NE(shell_test::qAsked[0].sText.find("cannot hold"), std::string::npos);
    EXPECT_EQ(Read(sOut), "untouched");
    shell_test::iAnswer = IDYES;
    qsChoices = {sOut};
    Command(Editor(), IDM_FILE_SAVE_AS);
    // Yes writes the whole text as UTF-8: é becomes C3 A9 and Ж becomes D0 96.
    EXPECT_EQ(Read(sOut), "caf\xC3\xA9 \xD0\x96\r\n");
}

TEST_F(DevTools, EditorReportsFilesItCannotOpenOrCreate)
{
    shell_test::Scripted_answers answers(IDOK);
    const std::string sMissing = sDir + "nothing_here.txt";
    // A missing file still opens an empty editor, after a "Can't open file" message captioned with
    // the path; Save As stays disabled until text is typed.
    Text_editor_show(sMissing.c_str());
    Pump();
    ASSERT_NE(Editor(), nullptr);
    ASSERT_EQ(shell_test::qAsked.size(), 1u);
    EXPECT_EQ(shell_test::qAsked[0].sText, "Can't open file");
    EXPECT_EQ(shell_test::qAsked[0].sCaption, sMissing);
    EXPECT_FALSE(Menu_enabled(Editor(), IDM_FILE_SAVE_AS));
    Type_into_editor("new");
    EXPECT_TRUE(Menu_enabled(Editor(), IDM_FILE_SAVE_AS));
    shell_test::qAsked.clear();
    const std::string sNo_dir = sDir + "no_such_dir\\x.txt";
    qsChoices = {sNo_dir};
    // A folder that does not exist gives "Can't create file", and the text stays marked as
    // modified, so it still counts as unsaved.
    Command(Editor(), IDM_FILE_SAVE_AS);
    ASSERT_EQ(shell_test::qAsked.size(), 1u);
    EXPECT_EQ(shell_test::qAsked[0].sText, "Can't create file");
    EXPECT_EQ(SendMessageW(GetDlgItem(Editor(), IDC_EDIT_TEXT), EM_GETMODIFY, 0, 0) != 0, true);
}

// ---------------------------------------------------------------- full disk

// Fills a disk to the last byte with one file.
void Fill_disk(const std::string &sFile)
{
    // Share mode 0 and CREATE_ALWAYS; the file is replaced if it already exists.
    HANDLE h = CreateFileA(sFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<char> q(4096, 'f');
    // 4096-byte writes go on until one fails or is short, then single-byte writes take up whatever
    // space is left.
    for (DWORD dChunk : {DWORD{4096}, DWORD{1}}) {
        DWORD n = 0;
        while (WriteFile(h, q.data(), dChunk, &n, nullptr) && n == dChunk) {}
    }
    CloseHandle(h);
}

// No temporary file of a save is left in a folder.
std::vector<std::string> Files_in(const std::string &sFolder)
{
    std::vector<std::string> q;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((sFolder + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return q;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) q.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(q.begin(), q.end());
    return q;
}

// Saving over a user's file on a full disk never cuts the file: the editor and the
// resource header tool say the save failed and the old file stays byte for byte.
// Runs on a 64 KB disk of its own (tests/support/small_disk.sh).
TEST_F(DevTools, FullDiskSaveLeavesTheFileByteForByte)
{
    // WT_SMALL_DISK names the small disk's root; without it the test fails at once.
    const char *szDisk = std::getenv("WT_SMALL_DISK");
    ASSERT_NE(szDisk, nullptr) << "run through tests/support/small_disk.sh";
    const std::string sDisk = std::string(szDisk) + "\\";
    const std::string sText = sDisk + "notes.txt", sHeader = sDisk + "ids.h", sFill = sDisk + "fill.bin";
    std::string sOld_text;
    // Old text of at least 20000 bytes on the small disk.
    for (int i = 0; sOld_text.size() < 20000; ++i) sOld_text += "original line " + std::to_string(i) + "\r\n";
    const std::string sOld_header = "#define IDM_OLD 1000\r\n";
    Write(sText, sOld_text);
    Write(sHeader, sOld_header);
    ASSERT_EQ(Read(sText), sOld_text);

    shell_test::Scripted_answers answers(IDOK);
    Text_editor_show(sText.c_str());
    Pump();
    ASSERT_NE(Editor(), nullptr);
    ASSERT_EQ(Editor_text(), sOld_text);
    Type_into_editor("changed ");

    // The tool's input lives in the ordinary scratch folder; only its output header goes to the
    // small disk.
    const std::string sIn = sDir + "full_in.h";
    Write(sIn, "IDM_A IDC_B IDS_C\r\n");
    HWND hRes = Open_by_menu(IDM_RESOURCE_FILE, DLG_RESOURCE);
    ASSERT_NE(hRes, nullptr);
    qsChoices = {sIn};
    Command(hRes, IDM_FILE_OPEN);

    // The disk is filled after both dialogs have loaded, so only the two saves meet the full disk.
    Fill_disk(sFill);
    const std::vector<std::string> qsBefore = Files_in(sDisk);
    shell_test::qAsked.clear();
    // Both saves return 0 and each shows the same message.
    EXPECT_EQ(Text_save(Editor(), sText.c_str()), 0u);
    EXPECT_EQ(Resource_write(hRes, sHeader.c_str()), 0u);
    ASSERT_EQ(shell_test::qAsked.size(), 2u);
    for (const auto &a : shell_test::qAsked)
        EXPECT_EQ(a.sText, "Can't write data to file\r\nThe file on the disk was not changed.") << a.sCaption;
    EXPECT_EQ(Read(sText), sOld_text) << "the text file byte for byte";
    EXPECT_EQ(Read(sHeader), sOld_header) << "the header byte for byte";
    EXPECT_EQ(Files_in(sDisk), qsBefore) << "no temporary file left behind";

    // With room on the disk the same saves go through.
    ASSERT_TRUE(DeleteFileA(sFill.c_str()));
    shell_test::qAsked.clear();
    EXPECT_EQ(Text_save(Editor(), sText.c_str()), 1u);
    EXPECT_EQ(Read(sText), "changed " + sOld_text);
    EXPECT_EQ(Resource_write(hRes, sHeader.c_str()), 1u);
    EXPECT_NE(Read(sHeader).find("IDM_A"), std::string::npos);
    EXPECT_TRUE(shell_test::qAsked.empty());
    EXPECT_EQ(Files_in(sDisk), (std::vector<std::string>{"ids.h", "notes.txt"}));
}

// ---------------------------------------------------- the resource compiler

// A "#define NAME number" table of header files.
std::map<std::string, long> Defines_of(const std::vector<std::string> &qsFiles)
{
    // Keeps lines of the form "#define NAME VALUE" whose whole third token is a number; strtol
    // with base 0 also takes 0x hex and leading-0 octal. Expressions and strings are skipped, and
    // a later file overwrites a name already read.
    std::map<std::string, long> m;
    for (const std::string &f : qsFiles) {
        std::istringstream in(Read(f));
        std::string sLine;
        while (std::getline(in, sLine)) {
            std::istringstream l(sLine);
            std::string sHash, sName, sValue;
            l >> sHash >> sName >> sValue;
            if (sHash != "#define" || sValue.empty()) continue;
            char *e = nullptr;
            const long v = std::strtol(sValue.c_str(), &e, 0);
            if (e && *e == '\0') m[sName] = v;
        }
    }
    return m;
}

// All lines of a file, each with a trailing CR removed.
std::vector<std::string> Lines_of(const std::string &sPath)
{
    std::vector<std::string> q;
    std::istringstream in(Read(sPath));
    std::string s;
    while (std::getline(in, s)) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        q.push_back(s);
    }
    return q;
}

// The program linked with resources compiled against the tool's header shows
// the same menus, strings and dialog controls as the program itself, each
// command, string and control under the number the header gave its name.
TEST(ResourcePeer, ProgramBuiltWithTheHeaderShowsTheSameMenus)
{
    const std::string sPeer = std::string("Z:") + WT_PEER_DIR;
    const std::string sRes = std::string("Z:") + WT_SOURCE_DIR + "/resources/";
    std::vector<std::string> qsHeaders;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((sRes + "*.h").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do qsHeaders.push_back(sRes + fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    // mOld maps the program's own header names to numbers, and mNew maps the tool's header names;
    // original.txt and generated.txt are read line by line and compared pairwise, so they must
    // hold the same number of lines.
    const auto mOld = Defines_of(qsHeaders);
    const auto mNew = Defines_of({sPeer + "/resource.h"});
    ASSERT_FALSE(mNew.empty());
    const auto qOld = Lines_of(sPeer + "/work/original.txt");
    const auto qNew = Lines_of(sPeer + "/work/generated.txt");
    ASSERT_FALSE(qOld.empty());
    ASSERT_EQ(qOld.size(), qNew.size());

    // The names a number had in the program's own headers.
    auto names_of = [&](long v) {
        std::set<std::string> q;
        for (const auto &[n, x] : mOld)
            if (x == v && mNew.count(n)) q.insert(n);
        return q;
    };
    // True when the new number belongs to one of the old number's names, or is
    // the old number itself (IDOK, or a number the script writes as a number).
    auto same_id = [&](long o, long n) {
        const auto q = names_of(o);
        if (o == n) return true;
        for (const std::string &s : q)
            if (mNew.at(s) == n) return true;
        return false;
    };
    std::size_t nItems = 0, nControls = 0, nRenumbered = 0;
    std::map<long, std::string> qOld_strings, qNew_strings;
    // Each line starts with a kind word. STR lines are gathered by number and checked after the
    // loop, since the new numbers change their order. CTL lines must match in everything after the
    // id, and the ids must match through same_id. Any other line must match in full, except that
    // an ITEM number is compared through same_id.
    for (std::size_t i = 0; i < qOld.size(); ++i) {
        std::istringstream a(qOld[i]), b(qNew[i]);
        std::string sKind_a, sKind_b;
        a >> sKind_a;
        b >> sKind_b;
        ASSERT_EQ(sKind_a, sKind_b) << qOld[i] << " | " << qNew[i];
        if (sKind_a == "STR") {
            // Strings come in the order of their numbers, which the header changed.
            long o = 0, n = 0;
            a >> o;
            b >> n;
            std::string sText_a, sText_b;
            std::getline(a, sText_a);
            std::getline(b, sText_b);
            qOld_strings[o] = sText_a;
            qNew_strings[n] = sText_b;
            continue;
        }
        if (sKind_a == "CTL") {
            long o = 0, n = 0;
            a >> o;
            b >> n;
            std::string sRest_a, sRest_b;
            std::getline(a, sRest_a);
            std::getline(b, sRest_b);
            EXPECT_EQ(sRest_a, sRest_b) << qOld[i] << " | " << qNew[i];
            EXPECT_TRUE(same_id(o, n)) << qOld[i] << " | " << qNew[i];
            ++nControls;
            nRenumbered += o != n;
            continue;
        }
        std::string sWhat_a, sWhat_b;
        a >> sWhat_a;
        b >> sWhat_b;
        if (sWhat_a == "ITEM" && sWhat_b == "ITEM") {
            long o = 0, n = 0;
            a >> o;
            b >> n;
            EXPECT_TRUE(same_id(o, n)) << qOld[i] << " | " << qNew[i];
            ++nItems;
            nRenumbered += o != n;
        }
        std::string sRest_a, sRest_b;
        std::getline(a, sRest_a);
        std::getline(b, sRest_b);
        EXPECT_EQ(sKind_a + sWhat_a + sRest_a, sKind_b + sWhat_b + sRest_b) << qOld[i] << " | " << qNew[i];
    }
    // Each string under the new number of its name.
    EXPECT_EQ(qOld_strings.size(), qNew_strings.size());
    for (const auto &[o, sText] : qOld_strings) {
        bool bFound = false;
        for (const std::string &sName : names_of(o)) {
            const auto it = qNew_strings.find(mNew.at(sName));
            bFound = bFound || (it != qNew_strings.end() && it->second == sText);
        }
        EXPECT_TRUE(bFound) << "STR " << o << sText;
    }
    // The program's menus, both strings and the tools' own controls are there.
    EXPECT_GT(nItems, 40u);
    EXPECT_EQ(qOld_strings.size(), 2u);
    EXPECT_GT(nControls, 30u);
    // Most commands and controls are named in the scripts and got the header's numbers.
    EXPECT_GT(nRenumbered, (nItems + nControls) / 2);
    // The old listing holds lines for the utilities menu and the resource tool's menu.
    EXPECT_NE(std::find(qOld.begin(), qOld.end(), "MENU TUVO_UTILITIES_MENU"), qOld.end());
    EXPECT_NE(std::find(qOld.begin(), qOld.end(), "MENU RESOURCE"), qOld.end());
}

} // namespace
