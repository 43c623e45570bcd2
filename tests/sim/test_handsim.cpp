// handsim as a technician runs it: new, show, fault, dump.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sim/sim.h"
#include "support/win_process.h"

using namespace wt_test_support;

namespace {

class Handsim : public ::testing::Test {
protected:
    std::wstring folder = Temp_folder(L"handsim");
    std::wstring file = folder + L"\\hp.hp";
    Process_result run(const std::wstring &args) { return Run_process(Sibling_path(L"handsim.exe"), args); }
    static std::string narrow(const std::wstring &w) { return std::string(w.begin(), w.end()); }
    static bool has_line(const std::string &out, const std::string &line)
    {
        return out.find(line + "\r\n") != std::string::npos || out.find(line + "\n") != std::string::npos;
    }
};

TEST_F(Handsim, NewThenShowPrintsKeyValueLines)
{
    auto r = run(L"new \"" + file + L"\" --kind summit --version TW0A.00.24.00 --serial S77 --name \"Bench unit\"");
    ASSERT_TRUE(r.bStarted);
    ASSERT_EQ(r.dExit_code, 0u) << r.sOutput;
    r = run(L"show \"" + file + L"\"");
    ASSERT_EQ(r.dExit_code, 0u) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "kind: summit")) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "firmware: TW0A.00.24.00")) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "release: 323")) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "serial: S77")) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "name: Bench unit")) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "runs: application")) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "faults: none")) << r.sOutput;
    EXPECT_NE(r.sOutput.find("blocks-with-data: EB0 EB1 EB2 EB3"), std::string::npos) << r.sOutput;
}

TEST_F(Handsim, FaultRulesAreKeptAndCleared)
{
    ASSERT_EQ(run(L"new \"" + file + L"\" --kind pocket").dExit_code, 0u);
    auto r = run(L"fault \"" + file + L"\" erase:block=5 unplug:after=10,kind=write,back-ms=500");
    ASSERT_EQ(r.dExit_code, 0u) << r.sOutput;
    r = run(L"show \"" + file + L"\"");
    EXPECT_NE(r.sOutput.find("fault: erase:block=5"), std::string::npos) << r.sOutput;
    EXPECT_NE(r.sOutput.find("fault: unplug:after=10,kind=write,back-ms=500"), std::string::npos) << r.sOutput;
    EXPECT_EQ(run(L"fault \"" + file + L"\" erase:block=99").dExit_code, 2u); // refused, file unchanged
    ASSERT_EQ(run(L"fault \"" + file + L"\" --clear").dExit_code, 0u);
    r = run(L"show \"" + file + L"\"");
    EXPECT_TRUE(has_line(r.sOutput, "faults: none")) << r.sOutput;
}

// The fault plan never grows past what the loader takes: the 1001st rule is refused
// and the file stays usable.
TEST_F(Handsim, FaultPlanStopsAtItsLimit)
{
    ASSERT_EQ(run(L"new \"" + file + L"\" --kind pocket").dExit_code, 0u);
    std::wstring rules;
    for (int i = 0; i < 250; ++i) rules += L" erase:block=5";
    for (int i = 0; i < 4; ++i) ASSERT_EQ(run(L"fault \"" + file + L"\"" + rules).dExit_code, 0u) << i;
    auto r = run(L"fault \"" + file + L"\" erase:block=6");
    EXPECT_EQ(r.dExit_code, 2u);
    EXPECT_NE(r.sOutput.find("at most 1000 rules"), std::string::npos) << r.sOutput;
    r = run(L"show \"" + file + L"\"");
    EXPECT_EQ(r.dExit_code, 0u) << r.sOutput;
    EXPECT_EQ(r.sOutput.find("fault: erase:block=6"), std::string::npos);
}

// File names outside the ANSI code page work for every command.
TEST_F(Handsim, FileNamesOutsideTheAnsiCodePage)
{
    const std::wstring name = folder + L"\\hand\u03A9\u4E2D.hp";
    auto r = run(L"new \"" + name + L"\" --kind pocket --serial W1");
    ASSERT_EQ(r.dExit_code, 0u) << r.sOutput;
    EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(run(L"fault \"" + name + L"\" erase:block=4").dExit_code, 0u);
    r = run(L"show \"" + name + L"\"");
    ASSERT_EQ(r.dExit_code, 0u) << r.sOutput;
    EXPECT_TRUE(has_line(r.sOutput, "serial: W1")) << r.sOutput;
    EXPECT_NE(r.sOutput.find("fault: erase:block=4"), std::string::npos) << r.sOutput;
    const std::wstring dump = folder + L"\\flash\u03A9.bin";
    ASSERT_EQ(run(L"dump \"" + name + L"\" --flash \"" + dump + L"\"").dExit_code, 0u);
    WIN32_FILE_ATTRIBUTE_DATA a{};
    ASSERT_TRUE(GetFileAttributesExW(dump.c_str(), GetFileExInfoStandard, &a));
    EXPECT_EQ(a.nFileSizeLow, 0x60000u);
    DeleteFileW(dump.c_str());
    DeleteFileW(name.c_str());
}

TEST_F(Handsim, DumpWritesTheBytes)
{
    ASSERT_EQ(run(L"new \"" + file + L"\" --kind pocket --version TW0A.00.23.00").dExit_code, 0u);
    const std::wstring flash = folder + L"\\flash.bin", settings = folder + L"\\settings.bin",
                       setup = folder + L"\\setup.bin";
    ASSERT_EQ(run(L"dump \"" + file + L"\" --flash \"" + flash + L"\"").dExit_code, 0u);
    ASSERT_EQ(run(L"dump \"" + file + L"\" --settings \"" + settings + L"\"").dExit_code, 0u);
    ASSERT_EQ(run(L"dump \"" + file + L"\" --setup \"" + setup + L"\"").dExit_code, 0u);
    auto size = [&](const std::wstring &p) {
        std::ifstream f(narrow(p), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {}).size();
    };
    EXPECT_EQ(size(flash), 0x60000u);
    EXPECT_EQ(size(settings), 228u); // the release-23 layout
    EXPECT_EQ(size(setup), 1392u);
}

TEST_F(Handsim, UsageAndBadInputFail)
{
    EXPECT_EQ(run(L"").dExit_code, 1u);
    EXPECT_EQ(run(L"new \"" + file + L"\"").dExit_code, 2u); // no kind
    EXPECT_EQ(run(L"new \"" + file + L"\" --kind pocket --version TW0A.00.21.00").dExit_code, 2u);
    EXPECT_EQ(run(L"show \"" + folder + L"\\missing.hp\"").dExit_code, 2u);
    ASSERT_EQ(run(L"new \"" + file + L"\" --kind boot").dExit_code, 0u);
    EXPECT_EQ(run(L"dump \"" + file + L"\" --settings \"" + folder + L"\\x.bin\"").dExit_code, 2u);
}

} // namespace
