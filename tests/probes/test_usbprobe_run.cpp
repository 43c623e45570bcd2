// usbprobe as a program: exit codes for listing files, run in process and as
// its own process under Wine.
#include "probes/usbprobe/usbprobe_main.h"
#include "probes/usbprobe/usbprobe_scan.h"
#include "support/win_process.h"

#include <gtest/gtest.h>

using namespace wt_test_support;

namespace {

class Usbprobe_files : public ::testing::Test {
protected:
    std::wstring sFolder;
    void SetUp() override { sFolder = Temp_folder(L"usbprobe"); }
    void TearDown() override
    {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((sFolder + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((sFolder + L"\\" + fd.cFileName).c_str());
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryW(sFolder.c_str());
    }
    std::wstring listing(const wchar_t *szName, const std::string &sText)
    {
        std::wstring sPath = sFolder + L"\\" + szName;
        EXPECT_TRUE(Write_file(sPath, sText));
        return sPath;
    }
    int run(const std::wstring &sPath, std::string *pOutput = nullptr)
    {
        const wchar_t *argv[] = {L"usbprobe", sPath.c_str()};
        return Usbprobe_run(2, argv, pOutput);
    }
};

TEST_F(Usbprobe_files, NoArgumentIsFourWithoutOutput)
{
    std::string sOutput;
    const wchar_t *argv[] = {L"usbprobe"};
    EXPECT_EQ(Usbprobe_run(1, argv, &sOutput), USBPROBE_ERROR);
    EXPECT_EQ(sOutput, "");
}

TEST_F(Usbprobe_files, MissingFileOrFolderIsThree)
{
    EXPECT_EQ(run(sFolder + L"\\absent.txt"), USBPROBE_MISSING);
    EXPECT_EQ(run(sFolder + L"\\no_such_dir\\absent.txt"), USBPROBE_MISSING);
    EXPECT_EQ(run(sFolder), USBPROBE_MISSING); // a folder is not a file
}

TEST_F(Usbprobe_files, ListingsDecideByFirstMatchingLine)
{
    EXPECT_EQ(run(listing(L"empty.txt", "")), USBPROBE_NEITHER);
    EXPECT_EQ(run(listing(L"first.txt", "krv_iia ezusb\r\nother\r\ntuvo1653\r\n")), USBPROBE_FIRST_GEN);
    EXPECT_EQ(run(listing(L"both.txt", "x\r\nkrv_iia tuvo1653\r\n")), USBPROBE_POCKET);
    EXPECT_EQ(run(listing(L"split.txt", "TUVO\r\n1653\r\n")), USBPROBE_NEITHER);
    EXPECT_EQ(run(listing(L"none.txt", "usbhub\r\nusbccgp\r\n")), USBPROBE_NEITHER);
}

// A large listing is read in pieces; the word sits far beyond the first piece.
TEST_F(Usbprobe_files, LargeListingStreams)
{
    std::string sText;
    for (int i = 0; i < 40000; ++i) sText += "driver" + std::to_string(i) + " usb generic\r\n";
    sText += "Tuvo1653 Renesas\r\n";
    EXPECT_EQ(run(listing(L"large.txt", sText)), USBPROBE_POCKET);
}

// A file that exists but cannot be opened (held open exclusively by another
// handle): one line "<kind>: <message>" and exit code 4.
TEST_F(Usbprobe_files, UnreadableFileIsFourWithOneLine)
{
    std::wstring sPath = listing(L"locked.txt", "KRV_IIA\r\n");
    HANDLE hLock = CreateFileW(sPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hLock, INVALID_HANDLE_VALUE);
    std::string sOutput;
    EXPECT_EQ(run(sPath, &sOutput), USBPROBE_ERROR);
    CloseHandle(hLock);
    ASSERT_FALSE(sOutput.empty());
    EXPECT_EQ(sOutput.find('\n'), sOutput.size() - 1) << sOutput; // exactly one line
    EXPECT_NE(sOutput.find("Error: "), std::string::npos) << sOutput;
    EXPECT_NE(sOutput.find("locked.txt"), std::string::npos) << sOutput;
}

// A device name is not a listing: refused at once with exit code 4 and one line
// (a serial port would be read from forever).
TEST_F(Usbprobe_files, DeviceOrPipeIsFourWithOneLine)
{
    const std::wstring sPipe = L"\\\\.\\pipe\\usbprobe_test_" + std::to_wstring(GetCurrentProcessId());
    HANDLE hPipe = CreateNamedPipeW(sPipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(hPipe, INVALID_HANDLE_VALUE);
    for (const std::wstring &sName : {std::wstring(L"NUL"), std::wstring(L"\\\\.\\NUL"), sPipe}) {
        std::string sOutput;
        EXPECT_EQ(run(sName, &sOutput), USBPROBE_ERROR);
        EXPECT_EQ(sOutput.find('\n'), sOutput.size() - 1) << sOutput;
        EXPECT_NE(sOutput.find("IOError: cannot read '"), std::string::npos) << sOutput;
        EXPECT_NE(sOutput.find("is not a file"), std::string::npos) << sOutput;
    }
    CloseHandle(hPipe);
}

// The real program, as its own process: the exit code is the whole answer.
TEST_F(Usbprobe_files, ProgramExitCodes)
{
    std::wstring sProbe = Sibling_path(L"usbprobe.exe");
    struct {
        std::wstring sArgs;
        DWORD dExpected;
    } qRuns[] = {
        {L"", 4},
        {L"\"" + sFolder + L"\\absent.txt\"", 3},
        {L"\"" + listing(L"p0.txt", "a\nb TUVO1653 c\n") + L"\"", 0},
        {L"\"" + listing(L"p1.txt", "krv_iia\n") + L"\"", 1},
        {L"\"" + listing(L"p2.txt", "nothing\n") + L"\" ignored-extra-argument", 2},
        {L"\"" + listing(L"p3 with space.txt", "") + L"\"", 2},
    };
    for (const auto &r : qRuns) {
        Process_result result = Run_process(sProbe, r.sArgs);
        ASSERT_TRUE(result.bStarted);
        EXPECT_EQ(result.dExit_code, r.dExpected);
        EXPECT_EQ(result.sOutput, ""); // success and plain answers print nothing
    }
}

TEST_F(Usbprobe_files, ProgramReportsUnreadableFile)
{
    std::wstring sPath = listing(L"locked2.txt", "x\n");
    HANDLE hLock = CreateFileW(sPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hLock, INVALID_HANDLE_VALUE);
    Process_result result = Run_process(Sibling_path(L"usbprobe.exe"), L"\"" + sPath + L"\"");
    CloseHandle(hLock);
    ASSERT_TRUE(result.bStarted);
    EXPECT_EQ(result.dExit_code, 4u);
    EXPECT_NE(result.sOutput.find(": "), std::string::npos) << result.sOutput;
}

} // namespace
