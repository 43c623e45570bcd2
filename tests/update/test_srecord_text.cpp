// The current S-record text with its messages: test, clear, generate, the
// built-in image and the include files, with the message boxes answered here.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "tests/support/scripted_answers.h"
#include "update/firmware_container.h"
#include "update/flash_fixture.h"
#include "update/include_file.h"
#include "update/srecord_text.h"

namespace {

// The message boxes, recorded and answered with g_answer.
std::vector<shell_test::Asked> &g_asked = shell_test::qAsked;
// This is the scripted answer each replaced message box returns; SetUp sets it to IDYES.
int &g_answer = shell_test::iAnswer;

class SrecText : public FlashTest {
protected:
    void SetUp() override
    {
        FlashTest::SetUp();
        // The old message box function is kept so that TearDown can put it back after freeing the
        // text.
        pfnOld_ = pfnShell_message_box_replace(shell_test::Scripted_box);
        g_asked.clear();
        g_answer = IDYES;
    }
    void TearDown() override
    {
        vSrec_text_free();
        pfnShell_message_box_replace(pfnOld_);
        FlashTest::TearDown();
    }
    // Puts a text into the current record as a file load would.
    static void Load(const std::string &s)
    {
        // Any earlier text is freed first. The copy takes s.size() + 1 bytes so the text keeps its
        // NUL, while dLength counts only the characters.
        vSrec_text_free();
        SRecordText.szText =
            static_cast<char *>(Mem_alloc(nullptr, static_cast<std::uint32_t>(s.size() + 1), "S-Record"));
        std::memcpy(SRecordText.szText, s.c_str(), s.size() + 1);
        SRecordText.dLength = static_cast<std::uint32_t>(s.size());
        std::strcpy(SRecordText.szFile_name, "C:\\boot.mot");
    }
    // Finds the memory block whose data is p among those Mem_blocks lists, or returns nullptr if
    // there is none.
    static const MEM_block *Block(const void *p)
    {
        for (const MEM_block &b : Mem_blocks())
            if (b.lpData == p) return &b;
        return nullptr;
    }
    Message_box_fn pfnOld_ = nullptr;
};

TEST_F(SrecText, TestShowsTheReportOrTheOkMessage)
{
    const std::string good = std::string(szSREC_HEADER) + Srec_line(1, 0x100, {1, 2}) + szSREC_END;
    // The third argument asks for a message. With 0 a clean text shows nothing; with 1 it shows
    // the OK box.
    EXPECT_EQ(bSrec_test(good.c_str(), static_cast<std::uint32_t>(good.size()), 0), 1u);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(bSrec_test(good.c_str(), static_cast<std::uint32_t>(good.size()), 1), 1u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, "S-record OK");
    EXPECT_EQ(g_asked[0].sCaption, "Test S-Record");
    EXPECT_EQ(g_asked[0].uType, static_cast<UINT>(MB_ICONEXCLAMATION | MB_TOPMOST));
    g_asked.clear();
    const std::string bad = good + "junk\r\n";
    EXPECT_EQ(bSrec_test(bad.c_str(), static_cast<std::uint32_t>(bad.size()), 1), 0u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, "Line 4, not S-record\r\n");
    EXPECT_EQ(g_asked[0].sCaption, "Test S-Record ERRORS");
    EXPECT_EQ(g_asked[0].uType, static_cast<UINT>(MB_ICONSTOP | MB_TOPMOST));
}

struct Clear_case {
    // Holds the answer the box gives, what bSrec_clear must return, and whether the text is gone
    // afterwards.
    int iAnswer;
    std::uint32_t dResult;
    bool bCleared;
};

class SrecClear : public SrecText, public ::testing::WithParamInterface<Clear_case> {};

TEST_P(SrecClear, AnswersDecideWhatIsCleared)
{
    Load(Srec_line(1, 0x100, {1}));
    ASSERT_EQ(bSrec_text_build_image(), 1u);
    ASSERT_EQ(buffers_[0][0x100], 1);
    g_answer = GetParam().iAnswer;
    // YES and OK clear the text, its file name and the built image back to 0xFF, and return 1. NO
    // keeps everything and still returns 1. CANCEL keeps everything and returns 0.
    EXPECT_EQ(bSrec_clear("Open S-Record", 1, MB_YESNOCANCEL), GetParam().dResult);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, "Delete (clear) S-Record?");
    EXPECT_EQ(g_asked[0].sCaption, "Open S-Record");
    EXPECT_EQ(g_asked[0].uType, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST));
    EXPECT_EQ(SRecordText.szText == nullptr, GetParam().bCleared);
    EXPECT_EQ(buffers_[0][0x100], GetParam().bCleared ? 0xFF : 1);
    if (GetParam().bCleared) {
        EXPECT_STREQ(SRecordText.szFile_name, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SrecClear,
                         ::testing::Values(Clear_case{IDYES, 1, true}, Clear_case{IDOK, 1, true},
                                           Clear_case{IDNO, 1, false}, Clear_case{IDCANCEL, 0, false}));

TEST_F(SrecText, ClearWithoutAskingOrWithoutTextChangesNothing)
{
    // With no text, or with the ask flag 0, bSrec_clear returns 1 without a box and leaves any
    // text in place.
    EXPECT_EQ(bSrec_clear("x", 1, MB_YESNO), 1u); // no text
    Load(Srec_line(1, 0x100, {1}));
    EXPECT_EQ(bSrec_clear("x", 0, MB_YESNO), 1u);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_NE(SRecordText.szText, nullptr);
}

TEST_F(SrecText, GeneratedTextLivesInAFlashDirectBlockOfItsOwnSize)
{
    // The expected row has address 0x010020, so block 9 starts at 0x10000 here. Its 16 data bytes
    // are 0x42 followed by fifteen erased bytes, written in lowercase hex.
    buffers_[9][0x20] = 0x42;
    // The generated text replaces this loaded text, and its file name is cleared.
    Load("S1030000FC\r\n");
    ASSERT_EQ(bSrec_generate_text(), 1u);
    const std::string expected_row = "S21401002042" + std::string(30, 'f');
    ASSERT_NE(SRecordText.szText, nullptr);
    const std::string text(SRecordText.szText, SRecordText.dLength);
    EXPECT_EQ(text.substr(0, sizeof szSREC_HEADER - 1), szSREC_HEADER);
    EXPECT_NE(text.find(expected_row), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), szSREC_END);
    EXPECT_STREQ(SRecordText.szFile_name, "");
    const MEM_block *b = Block(SRecordText.szText);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->szName, "FLASH Direct");
    EXPECT_EQ(b->dLength, SRecordText.dLength + 1);
    // Three lines (header, one data row, end), with 16 data bytes and a low address of 0x10020,
    // show that rows left at 0xFF are not written.
    EXPECT_EQ(SRecordText.dLines, 3u);
    EXPECT_EQ(SRecordText.dData_bytes, 16u);
    EXPECT_EQ(SRecordText.dAddr_low, 0x10020u);
    EXPECT_TRUE(g_asked.empty());
}

TEST_F(SrecText, BuiltInImageLoadsOnlyAfterYes)
{
    // With NO the image stays erased and the call returns 0. The box text is compared as it
    // stands.
    g_answer = IDNO;
    EXPECT_EQ(bFlash_load_builtin(1), 0u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, "325");
    EXPECT_EQ(g_asked[0].sCaption, "Load TWII default firmware");
    EXPECT_EQ(g_asked[0].uType, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_TOPMOST));
    EXPECT_EQ(buffers_[0][0], 0xFF);
    g_answer = IDYES;
    EXPECT_EQ(bFlash_load_builtin(1), 1u);
    const auto img = Image();
    EXPECT_EQ(std::memcmp(img.data(), qbyTWII_default, N_H8SX1653_RAM), 0);
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) EXPECT_EQ(gFlash_image.qBlocks[i].bSelected, 1u) << i;
    // Without asking.
    g_asked.clear();
    buffers_[5][0] = 0;
    EXPECT_EQ(bFlash_load_builtin(0), 1u);
    EXPECT_TRUE(g_asked.empty());
    // Loading without asking fills block 5 again from the built-in image, at offset 0x5000 by this
    // expectation.
    EXPECT_EQ(buffers_[5][0], qbyTWII_default[0x5000]);
}

class IncludePair : public SrecText {
protected:
    void SetUp() override
    {
        SrecText::SetUp();
        char szTemp[MAX_PATH];
        GetTempPathA(sizeof szTemp, szTemp);
        // The folder name holds the process id, so test runs in separate processes do not share
        // files.
        dir_ = std::string(szTemp) + "wt_incl_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    void TearDown() override
    {
        for (const char *n : {"\\fw.h", "\\Factory_fw.h"}) DeleteFileA((dir_ + n).c_str());
        // Removes the folder that one test puts where the factory file would go.
        RemoveDirectoryA((dir_ + "\\Factory_fw.h").c_str());
        RemoveDirectoryA(dir_.c_str());
        SrecText::TearDown();
    }
    std::string Read(const char *n)
    {
        std::ifstream in(dir_ + n, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
};

// Sink for bInclude_write that appends each chunk to the std::string given as context and never
// reports failure.
bool String_sink(void *pContext, const char *p, std::size_t n)
{
    static_cast<std::string *>(pContext)->append(p, n);
    return true;
}

TEST_F(IncludePair, WritesFileAAndTheFactoryFileFromTheImage)
{
    buffers_[3][0x10] = 0xAB;
    ASSERT_EQ(bSrec_write_include_pair((dir_ + "\\fw.h").c_str()), 1u);
    EXPECT_TRUE(g_asked.empty());
    const auto img = Image();
    std::string a, b;
    // The expected contents come from bInclude_write, using the built image and the build's
    // release number and date, for file A and for factory file B.
    bInclude_write(String_sink, &a, INCLUDE_FILE_A, img.data(), szBuild_release_number, szBuild_release_date);
    bInclude_write(String_sink, &b, INCLUDE_FILE_B, img.data(), szBuild_release_number, szBuild_release_date);
    EXPECT_TRUE(Read("\\fw.h") == a);
    EXPECT_TRUE(Read("\\Factory_fw.h") == b);
    EXPECT_NE(a.find("NAME snTWII_firmware_date = \"April 19, 2011\";"), std::string::npos);
    // No file is left queued after the pair is written.
    EXPECT_EQ(File_queue().size(), 0u);
}

TEST_F(IncludePair, FactoryFileThatCannotBeCreatedLeavesFileAEmpty)
{
    // A folder at the factory file's path makes its creation fail. fw.h must then not be left on
    // disk, and the box names the factory path.
    CreateDirectoryA((dir_ + "\\Factory_fw.h").c_str(), nullptr); // a folder in its way
    EXPECT_EQ(bSrec_write_include_pair((dir_ + "\\fw.h").c_str()), 0u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText, "Can't create file");
    EXPECT_EQ(g_asked[0].sCaption, dir_ + "\\Factory_fw.h");
    EXPECT_EQ(GetFileAttributesA((dir_ + "\\fw.h").c_str()), INVALID_FILE_ATTRIBUTES) << "an empty file A stays";
    EXPECT_EQ(File_queue().size(), 0u);
}

TEST_F(IncludePair, PathTooLongForTheFactoryNameCreatesNothingAndSaysWhy)
{
    // Room for the path, none for "Factory_" in front of its name.
    std::string sPath = dir_ + "\\";
    // The path is N_FILE_NAME - 1 characters long, so adding "Factory_" to its name leaves no
    // room, and neither file is created.
    sPath += std::string(N_FILE_NAME - 1 - sPath.size() - 2, 'n') + ".h";
    ASSERT_EQ(sPath.size(), std::size_t(N_FILE_NAME - 1));
    EXPECT_EQ(bSrec_write_include_pair(sPath.c_str()), 0u);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].sText.rfind("Can't create file\r\nThe path is too long", 0), 0u) << g_asked[0].sText;
    EXPECT_EQ(g_asked[0].sCaption, sPath);
    EXPECT_EQ(GetFileAttributesA(sPath.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(File_queue().size(), 0u);
}

} // namespace
