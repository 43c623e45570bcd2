// File queue, sticky error word, name limits and the header include tool.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <cderr.h>
#include <commdlg.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/base_hooks.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "tests/support/scripted_answers.h"

namespace {

// The message boxes, recorded and answered with g_answer.
std::vector<shell_test::Asked> &g_asked = shell_test::qAsked;
int &g_answer = shell_test::iAnswer;

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        pfnOld_ = pfnShell_message_box_replace(shell_test::Scripted_box);
        g_asked.clear();
        g_answer = IDYES;
        char szTemp[MAX_PATH];
        GetTempPathA(sizeof szTemp, szTemp);
        dir_ = std::string(szTemp) + "wt_files_" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(dir_.c_str(), nullptr);
        GetCurrentDirectoryA(sizeof szOld_dir_, szOld_dir_);
    }
    void TearDown() override
    {
        File_close_all();
        SetCurrentDirectoryA(szOld_dir_);
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileA((dir_ + "\\" + fd.cFileName).c_str());
            while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir_.c_str());
        pfnShell_message_box_replace(pfnOld_);
        File_error_clear();
    }
    std::string Path(const char *szName) const { return dir_ + "\\" + szName; }
    void Make(const char *szName, const std::string &s)
    {
        std::ofstream o(Path(szName), std::ios::binary);
        o << s;
    }
    std::string Read(const char *szName)
    {
        std::ifstream in(Path(szName), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Queue_block_listed()
    {
        for (const MEM_block &b : Mem_blocks())
            if (std::strcmp(b.szName, "File Queue") == 0) return true;
        return false;
    }

    Message_box_fn pfnOld_ = nullptr;
    std::string dir_;
    char szOld_dir_[MAX_PATH] = "";
};

TEST_F(Files, QueueKeepsOrderAndReleasesItsBlockWhenEmpty)
{
    Make("a.txt", "aaa");
    Make("b.txt", "bbb");
    HANDLE hA = nullptr, hB = nullptr, hC = nullptr;
    ASSERT_EQ(File_open(&hA, Path("a.txt").c_str(), FOPEN_READ), 1u);
    ASSERT_EQ(File_open(&hB, Path("b.txt").c_str(), FOPEN_READ), 1u);
    ASSERT_EQ(File_open(&hC, Path("c.txt").c_str(), FOPEN_WRITE | FOPEN_CREATE), 1u);
    ASSERT_EQ(File_queue().size(), 3u);
    EXPECT_TRUE(Queue_block_listed());
    EXPECT_EQ(File_queue()[1].hFile, hB);
    EXPECT_EQ(File_close(hB, 0), 1u);
    ASSERT_EQ(File_queue().size(), 2u);
    EXPECT_EQ(File_queue()[0].hFile, hA);
    EXPECT_EQ(File_queue()[1].hFile, hC);
    EXPECT_EQ(std::string(File_queue()[1].szName), Path("c.txt"));
    EXPECT_EQ(File_close(hA, 0), 1u);
    EXPECT_EQ(File_close(hC, 0), 1u);
    EXPECT_EQ(File_queue().size(), 0u);
    EXPECT_EQ(File_queue().data(), nullptr);
    EXPECT_FALSE(Queue_block_listed());
    // The next open allocates it again.
    ASSERT_EQ(File_open(&hA, Path("a.txt").c_str(), FOPEN_READ), 1u);
    EXPECT_TRUE(Queue_block_listed());
}

TEST_F(Files, CloseOfAHandleNotQueuedAnswers0AndLeavesItOpen)
{
    Make("a.txt", "abc");
    HANDLE hQueued = nullptr;
    ASSERT_EQ(File_open(&hQueued, Path("a.txt").c_str(), FOPEN_READ), 1u);
    HANDLE hOther = CreateFileA(Path("b.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
    EXPECT_EQ(File_close(hOther, 0), 0u);
    DWORD dDone = 0;
    EXPECT_TRUE(WriteFile(hOther, "x", 1, &dDone, nullptr)); // still open
    CloseHandle(hOther);
    EXPECT_EQ(File_queue().size(), 1u);
}

TEST_F(Files, CloseWithDeleteRemovesTheFile)
{
    HANDLE h = nullptr;
    ASSERT_EQ(File_open(&h, Path("gone.txt").c_str(), FOPEN_READ_WRITE | FOPEN_CREATE), 1u);
    EXPECT_EQ(File_close(h, 0x1), 1u);
    EXPECT_EQ(File_open(nullptr, Path("gone.txt").c_str(), FOPEN_EXISTS), 0u);
}

TEST_F(Files, ExistenceTestAndDeleteQueueNothing)
{
    Make("x.txt", "1");
    EXPECT_EQ(File_open(nullptr, Path("x.txt").c_str(), FOPEN_EXISTS), 1u);
    EXPECT_EQ(File_open(nullptr, Path("y.txt").c_str(), FOPEN_EXISTS), 0u);
    EXPECT_EQ(File_queue().size(), 0u);
    EXPECT_EQ(File_open(nullptr, Path("x.txt").c_str(), FOPEN_DELETE), 1u);
    EXPECT_EQ(File_open(nullptr, Path("x.txt").c_str(), FOPEN_EXISTS), 0u);
    // Delete with a handle variable closes (and deletes) the queued file.
    HANDLE h = nullptr;
    ASSERT_EQ(File_open(&h, Path("z.txt").c_str(), FOPEN_WRITE | FOPEN_CREATE), 1u);
    EXPECT_EQ(File_open(&h, Path("z.txt").c_str(), FOPEN_DELETE), 1u);
    EXPECT_EQ(File_queue().size(), 0u);
    EXPECT_EQ(File_open(nullptr, Path("z.txt").c_str(), FOPEN_EXISTS), 0u);
    EXPECT_EQ(File_open(&h, Path("z.txt").c_str(), 0), 0u);
}

TEST_F(Files, FailedReadMakesLaterReadsAndWritesNoOpsUntilTheNextOpen)
{
    Make("r.txt", "hello");
    HANDLE hR = nullptr, hW = nullptr;
    ASSERT_EQ(File_open(&hW, Path("w.txt").c_str(), FOPEN_WRITE | FOPEN_CREATE), 1u);
    ASSERT_EQ(File_open(&hR, Path("r.txt").c_str(), FOPEN_READ), 1u);
    char buf[16] = {};
    // Reading a file opened for writing only fails.
    EXPECT_EQ(File_read(hW, buf, 4), 0u);
    EXPECT_EQ(File_error_bits(), FILE_ERR_READ);
    EXPECT_EQ(File_read(hR, buf, 5), 0u); // sticky: nothing read
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(File_write(hW, "abc", 3), 0u); // nor written
    EXPECT_EQ(File_error_bits(), FILE_ERR_READ);
    File_error_box();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sCaption, "File Error");
    EXPECT_NE(g_asked[0].sText.find("Can't read file"), std::string::npos);
    EXPECT_EQ(g_asked[0].uType, static_cast<UINT>(MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST));
    // The next open clears the word.
    HANDLE h2 = nullptr;
    Make("s.txt", "x");
    ASSERT_EQ(File_open(&h2, Path("s.txt").c_str(), FOPEN_READ), 1u);
    EXPECT_EQ(File_error_bits(), 0u);
    EXPECT_EQ(File_read(hR, buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(File_write(hW, "abc", 3), 3u);
}

TEST_F(Files, FailedWriteSetsItsBit)
{
    Make("r.txt", "hello");
    HANDLE hR = nullptr;
    ASSERT_EQ(File_open(&hR, Path("r.txt").c_str(), FOPEN_READ), 1u);
    EXPECT_EQ(File_write(hR, "x", 1), 0u);
    EXPECT_EQ(File_error_bits(), FILE_ERR_WRITE);
    File_error_box();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_NE(g_asked[0].sText.find("Can't write data to file"), std::string::npos);
}

TEST_F(Files, ErrorBoxShowsTheDetailTextBeforeTheErrorTextsUntilTheWordIsCleared)
{
    Make("r.txt", "hello");
    HANDLE hR = nullptr;
    ASSERT_EQ(File_open(&hR, Path("r.txt").c_str(), FOPEN_READ), 1u);
    EXPECT_EQ(File_write(hR, "x", 1), 0u);
    File_set_message("C:\\work\\a.h\r\n");
    File_error_box();
    File_error_clear();
    EXPECT_EQ(File_error_bits(), 0u);
    File_set_message("only the detail");
    File_error_box();
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[0].sText, "C:\\work\\a.h\r\nCan't write data to file");
    EXPECT_EQ(g_asked[1].sText, "only the detail");
}

TEST(Message_box, ReplacingAnswersTheFunctionReplacedAndNullPutsTheWindowsBoxBack)
{
    static int iCalled = 0;
    const Message_box_fn pfnA = [](HWND, const char *, const char *, UINT) { return ++iCalled, 11; };
    const Message_box_fn pfnB = [](HWND, const char *, const char *, UINT) { return 22; };
    const Message_box_fn pfnFirst = pfnShell_message_box_replace(pfnA);
    EXPECT_EQ(Shell_message_box(nullptr, "t", "c", MB_OK), 11);
    EXPECT_EQ(iCalled, 1);
    EXPECT_EQ(pfnShell_message_box_replace(pfnB), pfnA);
    EXPECT_EQ(Shell_message_box(nullptr, "t", "c", MB_OK), 22);
    EXPECT_EQ(pfnShell_message_box_replace(nullptr), pfnB);
    const Message_box_fn pfnWindows = pfnShell_message_box_replace(pfnFirst);
    EXPECT_NE(pfnWindows, nullptr);
    EXPECT_NE(pfnWindows, pfnB);
    EXPECT_NE(pfnWindows, pfnA);
}

TEST_F(Files, NameOf299CharactersIsRefused298Passes)
{
    std::string base = dir_ + "\\";
    const std::string n298 = base + std::string(298 - base.size() - 4, 'n') + ".txt";
    const std::string n299 = base + std::string(299 - base.size() - 4, 'n') + ".txt";
    ASSERT_EQ(n298.size(), 298u);
    ASSERT_EQ(n299.size(), 299u);
    EXPECT_EQ(File_open(nullptr, n299.c_str(), FOPEN_EXISTS), 0u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, "File path/name out of range!\r\n" + n299);
    g_asked.clear();
    File_open(nullptr, n298.c_str(), FOPEN_EXISTS); // may not exist; no message
    EXPECT_TRUE(g_asked.empty());
    char szPath[300];
    std::strcpy(szPath, n299.c_str());
    EXPECT_EQ(File_dialog(nullptr, FILE_DLG_OPEN, szPath, nullptr, "*", "All\0*.*\0\0", "", 0x1000, nullptr), 0u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, "File path/name out of range!\r\n" + n299);
}

// What the application's file choice saw and answers (the base hook).
struct File_choice {
    std::uint32_t bOpen;
    std::string sTitle, sFile, sInitial_dir, sDefault_ext;
    DWORD dFlags;
};
std::vector<File_choice> g_choices;
std::string g_chosen;     // the name the user picks ("" cancels)
DWORD g_chosen_flags = 0; // flags the dialog sets (the read-only box)
std::uint32_t g_dialog_error = 0;

std::uint32_t Choose(OPENFILENAMEA *pOfn, std::uint32_t bOpen, std::uint32_t *pdError)
{
    g_choices.push_back({bOpen, pOfn->lpstrTitle ? pOfn->lpstrTitle : "", pOfn->lpstrFile,
                         pOfn->lpstrInitialDir ? pOfn->lpstrInitialDir : "", pOfn->lpstrDefExt ? pOfn->lpstrDefExt : "",
                         pOfn->Flags});
    *pdError = g_dialog_error;
    if (g_chosen.empty()) return 0;
    std::strcpy(pOfn->lpstrFile, g_chosen.c_str());
    pOfn->Flags |= g_chosen_flags;
    return 1;
}

class File_dialogs : public Files {
protected:
    void SetUp() override
    {
        Files::SetUp();
        pfnOld_choose_ = gBase_hooks.dChoose_file;
        gBase_hooks.dChoose_file = Choose;
        g_choices.clear();
        g_chosen.clear();
        g_chosen_flags = 0;
        g_dialog_error = 0;
    }
    void TearDown() override
    {
        gBase_hooks.dChoose_file = pfnOld_choose_;
        Files::TearDown();
    }
    std::uint32_t (*pfnOld_choose_)(OPENFILENAMEA *, std::uint32_t, std::uint32_t *) = nullptr;
};

// The Open dialog starts on the file's name and extension; the chosen name and the
// read-only box come back.
TEST_F(File_dialogs, OpenTakesTheChosenNameAndTheReadOnlyBox)
{
    char szPath[300] = "C:\\work\\old.cfg";
    std::uint32_t bRead_only = 7;
    g_chosen = "D:\\new.cfg";
    g_chosen_flags = OFN_READONLY;
    ASSERT_EQ(File_dialog(nullptr, FILE_DLG_OPEN, szPath, "C:\\work", "cfg", "All\0*.*\0\0", "", 0x1000, &bRead_only),
              1u);
    EXPECT_STREQ(szPath, "D:\\new.cfg");
    EXPECT_EQ(bRead_only, 1u);
    ASSERT_EQ(g_choices.size(), 1u);
    EXPECT_EQ(g_choices[0].bOpen, 1u);
    EXPECT_EQ(g_choices[0].sTitle, "Open File");
    EXPECT_EQ(g_choices[0].sFile, "old.cfg");
    EXPECT_EQ(g_choices[0].sInitial_dir, "C:\\work");
    EXPECT_EQ(g_choices[0].sDefault_ext, "cfg");
    EXPECT_EQ(g_choices[0].dFlags, DWORD(0x1000 | OFN_EXPLORER));
    EXPECT_TRUE(g_asked.empty());
}

// The Save dialogs ask with their own titles (or the caller's) and never report
// a read-only file.
TEST_F(File_dialogs, SaveModesAskTheSaveDialog)
{
    struct Save_case {
        std::uint32_t dMode;
        const char *szTitle, *szAsked;
    };
    const Save_case qCases[] = {{FILE_DLG_CREATE, "", "Create New File"},
                                {FILE_DLG_SAVE, nullptr, "Save File"},
                                {FILE_DLG_SAVE_AS, "", "SaveAs File"},
                                {FILE_DLG_SAVE_AS, "Create TWII Include File", "Create TWII Include File"}};
    for (const Save_case &c : qCases) {
        SCOPED_TRACE(c.szAsked);
        g_choices.clear();
        char szPath[300] = "out.h";
        std::uint32_t bRead_only = 7;
        g_chosen = "chosen.h";
        g_chosen_flags = OFN_READONLY;
        ASSERT_EQ(File_dialog(nullptr, c.dMode, szPath, nullptr, "h", "All\0*.*\0\0", c.szTitle, 0x6, &bRead_only), 1u);
        EXPECT_STREQ(szPath, "chosen.h");
        EXPECT_EQ(bRead_only, 0u);
        ASSERT_EQ(g_choices.size(), 1u);
        EXPECT_EQ(g_choices[0].bOpen, 0u);
        EXPECT_EQ(g_choices[0].sTitle, c.szAsked);
    }
}

// Cancelled: nothing chosen, the path stays, no message. A dialog error is said
// once, marks the file error word, and an invalid name clears the path.
TEST_F(File_dialogs, CancelLeavesThePathAndErrorsAreReported)
{
    char szPath[300] = "keep.txt";
    EXPECT_EQ(File_dialog(nullptr, FILE_DLG_OPEN, szPath, nullptr, "*", "All\0*.*\0\0", "", 0, nullptr), 0u);
    EXPECT_STREQ(szPath, "keep.txt");
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(File_error_bits(), 0u);

    struct Error_case {
        std::uint32_t dCode;
        const char *szText;
        bool bCleared;
    };
    const Error_case qCases[] = {
        {CDERR_INITIALIZATION, "Directory Error!\r\nCan't initialize", false},
        {CDERR_FINDRESFAILURE, "Directory Error!\r\nCan't find file", false},
        {FNERR_INVALIDFILENAME, "Directory Error!\r\n\r\nFile name invalid", true},
        {FNERR_BUFFERTOOSMALL, "Directory Error!\r\nPath too long", false},
        {CDERR_MEMALLOCFAILURE, "Directory Error!\r\nSetup Error", false},
    };
    for (const Error_case &c : qCases) {
        SCOPED_TRACE(c.szText);
        g_asked.clear();
        File_error_clear();
        g_dialog_error = c.dCode;
        std::strcpy(szPath, "keep.txt");
        EXPECT_EQ(File_dialog(nullptr, FILE_DLG_SAVE, szPath, nullptr, "*", "All\0*.*\0\0", "", 0, nullptr), 0u);
        ASSERT_EQ(g_asked.size(), 1u);
        EXPECT_NE(g_asked[0].sText.find(c.szText), std::string::npos) << g_asked[0].sText;
        EXPECT_NE(File_error_bits() & FILE_ERR_DIALOG, 0u);
        EXPECT_STREQ(szPath, c.bCleared ? "" : "keep.txt");
    }
}

TEST_F(Files, NameAlreadyQueuedIsNotOpenedTwice)
{
    Make("a.txt", "a");
    HANDLE h1 = nullptr, h2 = nullptr;
    ASSERT_EQ(File_open(&h1, Path("a.txt").c_str(), FOPEN_READ), 1u);
    EXPECT_EQ(File_open(&h2, Path("a.txt").c_str(), FOPEN_READ), 0u);
    EXPECT_EQ(h2, nullptr);
    EXPECT_EQ(File_queue().size(), 1u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, Path("a.txt") + "\r\nis already open");
}

TEST_F(Files, OpenWithDriveAndDirectoryMakesThemCurrent)
{
    Make("a.txt", "a");
    SetCurrentDirectoryA("C:\\");
    HANDLE h = nullptr;
    ASSERT_EQ(File_open(&h, Path("a.txt").c_str(), FOPEN_READ), 1u);
    char szCur[MAX_PATH];
    GetCurrentDirectoryA(sizeof szCur, szCur);
    EXPECT_EQ(_stricmp(szCur, dir_.c_str()), 0) << szCur;
    // A lower-case drive letter leaves it unchanged.
    SetCurrentDirectoryA("C:\\");
    std::string lower = Path("a.txt");
    lower[0] = static_cast<char>(std::tolower(lower[0]));
    EXPECT_EQ(Path_make_current(lower.c_str()), 0u);
    GetCurrentDirectoryA(sizeof szCur, szCur);
    EXPECT_STREQ(szCur, "C:\\");
}

TEST_F(Files, RecoveryOfTheAllocatorClosesEveryFile)
{
    Make("a.txt", "a");
    HANDLE h = nullptr;
    ASSERT_EQ(File_open(&h, Path("a.txt").c_str(), FOPEN_READ), 1u);
    // The fatal heap question, answered Yes: the recovery closes the files before it
    // releases every block.
    g_answer = IDYES;
    EXPECT_EQ(Mem_fatal("test", "Recovery"), 0u);
    EXPECT_EQ(File_queue().size(), 0u);
    // Closed: the file can be deleted now.
    EXPECT_TRUE(DeleteFileA(Path("a.txt").c_str()));
}

const std::string kBanner = "//****************************************************************************\r\n";

TEST_F(Files, HeaderIncludeToolWritesPrototypesOverAnExistingFile)
{
    Make("src.c", kBanner + kBanner + "u32 f(void)\r\n" + kBanner + kBanner + "u32 f(void)\r\n{\r\n}\r\n");
    Make("out.h", "old contents that must go\r\n");
    char szDest[300], szSrc[300];
    std::strcpy(szDest, Path("out.h").c_str());
    std::strcpy(szSrc, Path("src.c").c_str());
    g_answer = IDNO; // copy over
    ASSERT_EQ(Header_include_tool(nullptr, szDest, szSrc), 1u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sCaption, Path("out.h"));
    EXPECT_EQ(g_asked[0].sText.substr(0, 15), "Append to file?");
    const std::string closing(2, ' ');
    const std::string out = Read("out.h");
    EXPECT_EQ(out.substr(0, 2 * kBanner.size() + 14), kBanner + kBanner + "u32 f(void);\r\n");
    EXPECT_EQ(out.size(), 2 * kBanner.size() + 14 + N_INCLUDE_CLOSING);
    EXPECT_EQ(File_queue().size(), 0u);
}

TEST_F(Files, HeaderIncludeToolAppendsOnYesAndStopsOnCancel)
{
    Make("src.c", "no banners\r\n");
    Make("out.h", "keep\r\n");
    char szDest[300], szSrc[300];
    std::strcpy(szDest, Path("out.h").c_str());
    std::strcpy(szSrc, Path("src.c").c_str());
    g_answer = IDYES;
    ASSERT_EQ(Header_include_tool(nullptr, szDest, szSrc), 1u);
    EXPECT_EQ(Read("out.h").size(), 6u + N_INCLUDE_CLOSING);
    EXPECT_EQ(Read("out.h").substr(0, 6), "keep\r\n");
    g_answer = IDCANCEL;
    EXPECT_EQ(Header_include_tool(nullptr, szDest, szSrc), 0u);
    EXPECT_EQ(Read("out.h").size(), 6u + N_INCLUDE_CLOSING);
    EXPECT_EQ(File_queue().size(), 0u);
}

} // namespace
