// Guarded memory blocks and the fatal-error question.
#include "base/memory.h"
#include "tests/support/scripted_answers.h"
#include "support/win_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using shell_test::qAsked;
using shell_test::Scripted_answers;

class Guarded_memory : public ::testing::Test {
protected:
    Scripted_answers answers{IDYES};
    void TearDown() override { Mem_free_all(); }
};

bool bGuard_at(const void *lpData, std::uint32_t dOffset)
{
    return std::memcmp(static_cast<const char *>(lpData) + dOffset, szMEM_GUARD, nMEM_GUARD) == 0;
}

TEST_F(Guarded_memory, new_block_is_zeroed_named_listed_and_guarded)
{
    auto *qby = static_cast<unsigned char *>(Mem_alloc(nullptr, 100, "Transfer"));
    ASSERT_NE(qby, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(qby[i], 0) << i;
    EXPECT_TRUE(bGuard_at(qby, 100));
    ASSERT_EQ(Mem_blocks().size(), 1u);
    EXPECT_EQ(Mem_blocks()[0].lpData, qby);
    EXPECT_EQ(Mem_blocks()[0].dLength, 100u);
    EXPECT_STREQ(Mem_blocks()[0].szName, "Transfer");
    Mem_free(&qby);
    EXPECT_EQ(qby, nullptr);
    EXPECT_EQ(Mem_blocks().size(), 0u);
    EXPECT_TRUE(qAsked.empty());
}

TEST_F(Guarded_memory, empty_block_has_its_guard_at_the_pointer)
{
    void *lp = Mem_alloc(nullptr, 0, "Empty");
    ASSERT_NE(lp, nullptr);
    EXPECT_TRUE(bGuard_at(lp, 0));
    Mem_free(&lp);
    EXPECT_TRUE(qAsked.empty());
}

TEST_F(Guarded_memory, resize_keeps_contents_zeroes_growth_and_moves_guard)
{
    auto *qby = static_cast<unsigned char *>(Mem_alloc(nullptr, 10, "First"));
    for (int i = 0; i < 10; ++i) qby[i] = static_cast<unsigned char>(i + 1);
    qby = static_cast<unsigned char *>(Mem_alloc(qby, 20, "Grown"));
    ASSERT_NE(qby, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(qby[i], i + 1);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(qby[i], 0) << i; // the old guard is gone
    EXPECT_TRUE(bGuard_at(qby, 20));
    EXPECT_EQ(Mem_blocks()[0].dLength, 20u);
    EXPECT_STREQ(Mem_blocks()[0].szName, "Grown");
    qby = static_cast<unsigned char *>(Mem_alloc(qby, 4, "Shrunk"));
    ASSERT_NE(qby, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(qby[i], i + 1);
    EXPECT_TRUE(bGuard_at(qby, 4));
    Mem_free(&qby); // the moved guard is intact: no question
    EXPECT_TRUE(qAsked.empty());
    EXPECT_EQ(Mem_blocks().size(), 0u);
}

TEST_F(Guarded_memory, names_of_25_characters_or_more_are_stored_empty)
{
    void *lp24 = Mem_alloc(nullptr, 1, "abcdefghijklmnopqrstuvwx");
    void *lp25 = Mem_alloc(nullptr, 1, "abcdefghijklmnopqrstuvwxy");
    EXPECT_STREQ(Mem_blocks()[0].szName, "abcdefghijklmnopqrstuvwx");
    EXPECT_STREQ(Mem_blocks()[1].szName, "");
    Mem_free(&lp24);
    Mem_free(&lp25);
}

TEST_F(Guarded_memory, release_keeps_allocation_order)
{
    void *a = Mem_alloc(nullptr, 1, "A"), *b = Mem_alloc(nullptr, 1, "B"), *c = Mem_alloc(nullptr, 1, "C");
    Mem_free(&b);
    ASSERT_EQ(Mem_blocks().size(), 2u);
    EXPECT_STREQ(Mem_blocks()[0].szName, "A");
    EXPECT_STREQ(Mem_blocks()[1].szName, "C");
    Mem_free(&a);
    Mem_free(&c);
}

TEST_F(Guarded_memory, overrun_raises_the_question_with_the_found_bytes)
{
    auto *qby = static_cast<unsigned char *>(Mem_alloc(nullptr, 8, "Overrun"));
    void *lpOther = Mem_alloc(nullptr, 16, "Other");
    qby[8] = 0xAB; // one byte past the end
    Mem_free(&qby);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sCaption, "Error - memory buffer exceeded");
    char szFound[80];
    std::snprintf(szFound, sizeof szFound, "Data: ab, %2.2x, %2.2x !=  %2.2x, %2.2x, %2.2x",
                  static_cast<unsigned char>(szMEM_GUARD[1]), static_cast<unsigned char>(szMEM_GUARD[2]),
                  static_cast<unsigned char>(szMEM_GUARD[0]), static_cast<unsigned char>(szMEM_GUARD[1]),
                  static_cast<unsigned char>(szMEM_GUARD[2]));
    EXPECT_NE(qAsked[0].sText.find(szFound), std::string::npos) << qAsked[0].sText;
    EXPECT_NE(qAsked[0].sText.find("Overrun\r\ndLength = 8\r\n"), std::string::npos);
    EXPECT_NE(qAsked[0].sText.find("Fatal software error, heap overrun!"), std::string::npos);
    EXPECT_NE(
        qAsked[0].sText.find("YES -  try to recover (all dialog boxes will be closed).\r\nNO  -  abort (recommended)"),
        std::string::npos);
    EXPECT_EQ(qAsked[0].uType, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST));
    // Yes: every block is released and the variable no longer points at freed memory.
    EXPECT_EQ(Mem_blocks().size(), 0u);
    EXPECT_EQ(qby, nullptr);
    (void)lpOther;
}

TEST_F(Guarded_memory, double_release_through_the_same_variable_does_nothing)
{
    void *lp = Mem_alloc(nullptr, 4, "Twice");
    Mem_free(&lp);
    Mem_free(&lp);
    EXPECT_TRUE(qAsked.empty());
    Mem_free(static_cast<void **>(nullptr));
    EXPECT_TRUE(qAsked.empty());
}

TEST_F(Guarded_memory, unknown_addresses_raise_the_question)
{
    void *lp = Mem_alloc(nullptr, 4, "Gone");
    void *lpCopy = lp;
    void *lpKeep = Mem_alloc(nullptr, 4, "Kept");
    Mem_free(&lp);
    Mem_free(&lpCopy); // a copy of a released pointer
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sCaption, "Release Memory Error");
    EXPECT_EQ(qAsked[0].sText.rfind("Memory Address not found\r\n0x", 0), 0u);
    EXPECT_EQ(Mem_blocks().size(), 0u); // recovery released the rest
    (void)lpKeep;

    int iLocal = 0;
    qAsked.clear();
    EXPECT_EQ(Mem_alloc(&iLocal, 8, "Resized"), nullptr);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sCaption, "FATAL Memory Re-Allocation Error");
    EXPECT_EQ(qAsked[0].sText.rfind("Can't find block\r\nResized\r\nAdd = 0x", 0), 0u);
}

TEST_F(Guarded_memory, exhausted_heap_raises_the_question)
{
    void *lp = Mem_alloc(nullptr, 0xFFFFFFF0u, "Huge");
    EXPECT_EQ(lp, nullptr);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sCaption, "FATAL Memory Allocation Error");
    EXPECT_EQ(qAsked[0].sText.rfind("Insufficient memory available\r\nHuge, Size = ", 0), 0u);
}

TEST_F(Guarded_memory, release_all_empties_the_list)
{
    for (int i = 0; i < 5; ++i) Mem_alloc(nullptr, 32, "Many");
    EXPECT_EQ(Mem_blocks().size(), 5u);
    Mem_free_all();
    EXPECT_EQ(Mem_blocks().size(), 0u);
    void *lp = Mem_alloc(nullptr, 4, "After");
    EXPECT_EQ(Mem_blocks().size(), 1u);
    Mem_free(&lp);
}

// A table's buffer and a tool's work buffer kept across calls: after the recovery
// released every block, both owners see null and allocate anew, instead of writing
// into released memory.
std::uint8_t *qbyKept_table[3];
char *szKept_text;

TEST_F(Guarded_memory, recovery_makes_every_registered_owner_forget_its_block)
{
    for (std::uint8_t *&p : qbyKept_table) {
        p = static_cast<std::uint8_t *>(Mem_alloc(nullptr, 64, "Table"));
        Mem_owner(&p);
    }
    szKept_text = static_cast<char *>(Mem_alloc(nullptr, 16, "Text"));
    Mem_owner(&szKept_text);
    Mem_owner(&szKept_text); // registered once however often it is named
    void *lpUnknown = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x10));
    Mem_free(&lpUnknown); // "Memory Address not found": the question, answered Yes
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(Mem_blocks().size(), 0u);
    for (std::uint8_t *p : qbyKept_table) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(szKept_text, nullptr);
    // The owners start again with blocks of their own.
    szKept_text = static_cast<char *>(Mem_alloc(nullptr, 16, "Text"));
    ASSERT_NE(szKept_text, nullptr);
    EXPECT_EQ(Mem_blocks().size(), 1u);
    Mem_free_all(); // the end of the program: the owner forgets again
    EXPECT_EQ(szKept_text, nullptr);
}

TEST_F(Guarded_memory, long_text_is_cut_to_fit_the_question)
{
    std::string sLong(800, 'x');
    Mem_fatal(sLong.c_str(), "Caption");
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sText.find(std::string(500, 'x')), std::string::npos);
    EXPECT_EQ(qAsked[0].sText.rfind(std::string(499, 'x') + "\r\n\r\nFatal software error", 0), 0u);
}

TEST(Guarded_memory_no, answering_no_ends_the_program_with_exit_code_3)
{
    auto result = wt_test_support::Run_process(wt_test_support::Sibling_path(L"test_memory_child.exe"), L"");
    ASSERT_TRUE(result.bStarted);
    EXPECT_EQ(result.dExit_code, 3u) << result.sOutput;
    EXPECT_NE(result.sOutput.find("question asked"), std::string::npos) << result.sOutput;
    EXPECT_EQ(result.sOutput.find("carried on"), std::string::npos) << result.sOutput;
}

} // namespace
