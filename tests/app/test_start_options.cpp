// Start options of an installed program: the per-user data folder becomes the
// working folder (made when missing), and /demo chooses the user's copy of the demo
// handpiece. Failures are said in a message box and stop the start.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/start_options.h"
#include "base/message_box.h"

namespace {

// Each message box shown during a test, kept as "caption: text" so a test can check how many boxes
// appeared and what they said; SetUp empties it.
std::vector<std::string> g_boxes;

// Stands in for the shell message box: it records the box and answers IDOK at once, so no window
// waits for a user and the start goes on to its own result.
int Fake_box(HWND, const char *szText, const char *szCaption, UINT)
{
    // A null caption is recorded as empty, giving ": text".
    g_boxes.push_back(std::string(szCaption ? szCaption : "") + ": " + szText);
    return IDOK;
}

std::wstring current_folder()
{
    // The buffer is zero-filled, so a failed call returns an empty string.
    wchar_t sz[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, sz);
    return sz;
}

std::wstring exe_folder()
{
    wchar_t sz[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, sz, MAX_PATH * 4);
    std::wstring s = sz;
    // The trailing backslash is kept, so file names can be appended directly: "C:\t\a.exe" gives
    // "C:\t\". With no backslash, npos + 1 wraps to 0 and the result is empty.
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

bool is_folder(const std::wstring &s)
{
    const DWORD a = GetFileAttributesW(s.c_str());
    // This is true only for an existing directory. A plain file at the path gives false, which
    // lets a test tell that a folder was not made.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Deletes depth-first and ignores every failure. A missing folder makes FindFirstFileW fail, and
// the RemoveDirectoryW that follows fails silently too.
void remove_tree(const std::wstring &s)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((s + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring n = fd.cFileName;
            // Skipping "." and ".." keeps the recursion from descending into the folder itself or
            // its parent.
            if (n == L"." || n == L"..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(s + L"\\" + n);
            else
                DeleteFileW((s + L"\\" + n).c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // This comes last because RemoveDirectoryW removes only an empty folder.
    RemoveDirectoryW(s.c_str());
}

std::string read_all(const std::wstring &s)
{
    std::ifstream f(s.c_str(), std::ios::binary);
    // Binary mode keeps the bytes exact for comparison. A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A local application data folder of the test's own (a name outside the ANSI code
// page, as a user's profile may have), the working folder and the environment
// restored after each test.
class Start_options : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_boxes.clear();
        // The box is replaced before any start call, so every failure message is captured.
        pfnShell_message_box_replace(Fake_box);
        sOld_folder_ = current_folder();
        wchar_t szTemp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, szTemp);
        // The process id keeps parallel runs apart. The non-ANSI characters check that the path
        // goes through wide-character calls intact.
        sLocal_ = std::wstring(szTemp) + L"wt_start_options_\u00e9\u4e2d_" + std::to_wstring(GetCurrentProcessId());
        // Removing any leftover from an earlier run lets CreateDirectoryW succeed.
        remove_tree(sLocal_);
        ASSERT_TRUE(CreateDirectoryW(sLocal_.c_str(), nullptr));
        wchar_t szOld[MAX_PATH * 4] = {};
        // A return of 0 means the variable is unset. That is remembered so TearDown removes the
        // variable instead of setting it empty.
        bHad_local_ = GetEnvironmentVariableW(L"LOCALAPPDATA", szOld, MAX_PATH * 4) > 0;
        sOld_local_ = szOld;
        SetEnvironmentVariableW(L"LOCALAPPDATA", sLocal_.c_str());
        // _wputenv_s changes the C runtime environment that _wgetenv reads. Emptying it keeps a
        // value from another test from choosing a handpiece.
        _wputenv_s(L"TINTWAND_SIM", L"");
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(sOld_folder_.c_str());
        // Passing nullptr deletes the variable.
        SetEnvironmentVariableW(L"LOCALAPPDATA", bHad_local_ ? sOld_local_.c_str() : nullptr);
        _wputenv_s(L"TINTWAND_SIM", L"");
        // The read-only attribute is cleared first, because DeleteFileW fails on a read-only file.
        SetFileAttributesW((exe_folder() + L"demo-pocket.hp").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((exe_folder() + L"demo-pocket.hp").c_str());
        remove_tree(sLocal_);
    }
    // The folder the start is expected to make below the test's LOCALAPPDATA.
    std::wstring data() const { return sLocal_ + L"\\Tintwand\\wandtool"; }
    std::wstring sLocal_, sOld_folder_, sOld_local_;
    bool bHad_local_ = false;
};

TEST(Start_options_folder, IsTintwandWandtoolBelowTheLocalFolder)
{
    const struct {
        const wchar_t *szLocal, *szExpected;
    } cases[] = {
        {L"C:\\Users\\tech\\AppData\\Local", L"C:\\Users\\tech\\AppData\\Local\\Tintwand\\wandtool"},
        {L"C:\\Users\\tech\\AppData\\Local\\", L"C:\\Users\\tech\\AppData\\Local\\Tintwand\\wandtool"},
        {L"D:\\", L"D:\\Tintwand\\wandtool"},
    };
    // A trailing backslash on the local folder must not double the separator, a drive root
    // included.
    for (const auto &c : cases) EXPECT_EQ(App_data_folder(c.szLocal), c.szExpected) << c.szLocal;
}

TEST_F(Start_options, WithoutAnOptionTheWorkingFolderStays)
{
    // A return of 1 means the start goes on; 0 stops it.
    EXPECT_EQ(bApp_start_options(L"\"C:\\Program Files\\Tintwand\\wandtool\\wandtool.exe\""), 1);
    EXPECT_EQ(current_folder(), sOld_folder_);
    EXPECT_FALSE(is_folder(sLocal_ + L"\\Tintwand"));
    EXPECT_TRUE(g_boxes.empty());
    // The name of the program is no option, even when it reads like one.
    EXPECT_EQ(bApp_start_options(L"/datafolder"), 1);
    EXPECT_FALSE(is_folder(sLocal_ + L"\\Tintwand"));
}

TEST_F(Start_options, DataFolderIsMadeAndBecomesTheWorkingFolder)
{
    // The option is matched regardless of case, after a quoted or a plain program path. The
    // working folder is restored each round, so the second line must change it again.
    for (const wchar_t *szLine : {L"\"C:\\Program Files\\x\\wandtool.exe\" /datafolder", L"wandtool.exe /DataFolder"}) {
        EXPECT_EQ(bApp_start_options(szLine), 1) << szLine;
        EXPECT_TRUE(is_folder(data()));
        EXPECT_EQ(current_folder(), data());
        SetCurrentDirectoryW(sOld_folder_.c_str());
    }
    // A file the user keeps there stays (the second start finds the folder).
    std::ofstream((data() + L"\\TWC_version_settings_H20").c_str()) << "kept";
    EXPECT_EQ(bApp_start_options(L"wandtool.exe /datafolder"), 1);
    EXPECT_EQ(read_all(data() + L"\\TWC_version_settings_H20"), "kept");
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Start_options, AFolderThatCannotBeMadeStopsTheStartWithItsReason)
{
    // A file stands where the folder "Tintwand" belongs.
    std::ofstream((sLocal_ + L"\\Tintwand").c_str()) << "x";
    // The start stops and leaves the working folder where it was.
    EXPECT_EQ(bApp_start_options(L"wandtool.exe /datafolder"), 0);
    EXPECT_EQ(current_folder(), sOld_folder_);
    ASSERT_EQ(g_boxes.size(), 1u);
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(g_boxes[0].rfind("File Error: The data folder \"", 0), 0u) << g_boxes[0];
    EXPECT_NE(g_boxes[0].find("\\Tintwand\\wandtool\" could not be made: "), std::string::npos) << g_boxes[0];
}

TEST_F(Start_options, WithoutLocalAppDataTheStartStops)
{
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(bApp_start_options(L"wandtool.exe /datafolder"), 0);
    EXPECT_EQ(current_folder(), sOld_folder_);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("LOCALAPPDATA is not set"), std::string::npos) << g_boxes[0];
}

TEST_F(Start_options, DemoUsesTheUsersCopyOfTheInstalledHandpiece)
{
    const std::wstring sOriginal = exe_folder() + L"demo-pocket.hp";
    std::ofstream(sOriginal.c_str(), std::ios::binary) << "installed handpiece";
    SetFileAttributesW(sOriginal.c_str(), FILE_ATTRIBUTE_READONLY);
    // Points at the installed file first, so the test can see the start replace it.
    _wputenv_s(L"TINTWAND_SIM", sOriginal.c_str()); // replaced by the user's copy

    EXPECT_EQ(bApp_start_options(L"wandtool.exe /demo"), 1);
    const std::wstring sCopy = data() + L"\\demo-pocket.hp";
    EXPECT_EQ(current_folder(), data());
    EXPECT_EQ(read_all(sCopy), "installed handpiece");
    // The copy must not inherit the read-only attribute of the installed file.
    EXPECT_EQ(GetFileAttributesW(sCopy.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the copy must be writable";
    const wchar_t *szSim = _wgetenv(L"TINTWAND_SIM");
    ASSERT_NE(szSim, nullptr);
    EXPECT_EQ(std::wstring(szSim), sCopy);

    // The user's copy, changed by an update, is kept on the next start.
    std::ofstream(sCopy.c_str(), std::ios::binary) << "updated handpiece";
    // A copy that already exists is not overwritten from the installed file.
    EXPECT_EQ(bApp_start_options(L"wandtool.exe /demo"), 1);
    EXPECT_EQ(read_all(sCopy), "updated handpiece");
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Start_options, DemoWithoutAnInstalledHandpieceStops)
{
    EXPECT_EQ(bApp_start_options(L"wandtool.exe /demo"), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("The demo handpiece \""), std::string::npos) << g_boxes[0];
    EXPECT_NE(g_boxes[0].find("demo-pocket.hp\" could not be copied"), std::string::npos) << g_boxes[0];
    const wchar_t *szSim = _wgetenv(L"TINTWAND_SIM");
    // Unset and empty both count as no handpiece chosen.
    EXPECT_TRUE(!szSim || !*szSim) << "no handpiece is chosen";
}

} // namespace
