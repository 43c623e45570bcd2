// The precise waits: never shorter than prescribed (measured here on the performance
// counter itself), the pumped form ends on time while messages arrive, and the pacing
// floor counts every prescribed wait once.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/wait.h"

namespace {

std::int64_t counter()
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    return li.QuadPart;
}

// Elapsed counter ticks as microseconds, rounded down (a short wait cannot hide).
std::int64_t us_between(std::int64_t a, std::int64_t b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (b - a) * 1000000 / f.QuadPart;
}

class Wait_table : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Wait_table, BusyWaitIsNeverShorterThanPrescribed)
{
    const std::uint32_t ms = GetParam();
    for (int i = 0; i < 5; ++i) {
        const std::int64_t a = counter();
        vWait_ms(ms);
        const std::int64_t b = counter();
        EXPECT_GE(us_between(a, b), std::int64_t{ms} * 1000) << ms << " ms, run " << i;
    }
}

TEST_P(Wait_table, MessageWaitEndsNoEarlierThanItsDeadlineWhileMessagesArrive)
{
    const std::uint32_t ms = GetParam();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    const std::int64_t a = counter();
    const WAIT_deadline d = Wait_deadline_ms(ms);
    int handled = 0;
    while (!bWait_passed(d)) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Each message brings the next one a little later: the wait keeps waking.
            if (msg.message == WM_APP && ++handled < 3) PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
            continue;
        }
        vWait_message_or(d);
    }
    const std::int64_t b = counter();
    EXPECT_GE(us_between(a, b), std::int64_t{ms} * 1000) << ms << " ms";
    EXPECT_GE(handled, 1);
    EXPECT_EQ(dWait_left_ms(d), 0u);
}

INSTANTIATE_TEST_SUITE_P(Durations, Wait_table, ::testing::Values(1u, 2u, 5u, 8u, 20u, 50u));

TEST(Wait, ZeroReturnsAtOnceAndCountsNothing)
{
    vWait_floor_reset();
    const std::int64_t a = counter();
    vWait_ms(0);
    EXPECT_LT(us_between(a, counter()), 1000);
    EXPECT_EQ(qWait_floor_us(), 0u);
}

TEST(Wait, TheTimerIsOneOfTheKnownKinds)
{
    const int kind = iWait_timer_kind();
    EXPECT_TRUE(kind == 1 || kind == 2) << kind;
}

TEST(Wait, LeftIsRoundedUpAndClockMovesForward)
{
    const WAIT_deadline d = Wait_deadline_ms(40);
    const std::uint32_t left = dWait_left_ms(d);
    EXPECT_GE(left, 39u);
    EXPECT_LE(left, 40u);
    const std::uint32_t t0 = dWait_now_ms();
    vWait_ms(3);
    EXPECT_GE(dWait_now_ms() - t0, 2u); // two readings of a clock in whole ms
}

TEST(Wait_floor, SequentialWaitsAddUp)
{
    vWait_floor_reset();
    vWait_ms(5);
    vWait_ms(8);
    EXPECT_GE(qWait_floor_us(), 13000u);
    EXPECT_LE(qWait_floor_us(), 13002u); // rounding of each wait to the counter
}

TEST(Wait_floor, AWaitInsideAnotherIsCountedOnce)
{
    vWait_floor_reset();
    const WAIT_deadline d = Wait_deadline_ms(30);
    vWait_ms(10); // as a wait run by a message handled during the outer wait
    while (!bWait_passed(d)) vWait_message_or(d);
    EXPECT_GE(qWait_floor_us(), 30000u);
    EXPECT_LE(qWait_floor_us(), 30002u);
}

TEST(Wait_floor, AWaitReachingPastAnotherAddsOnlyTheRest)
{
    vWait_floor_reset();
    vWait_note_ms(20); // a delay watched on the clock
    vWait_ms(30);      // starts at once: 10 ms past the delay's end
    const std::uint64_t floor = qWait_floor_us();
    EXPECT_GE(floor, 30000u);
    EXPECT_LT(floor, 31000u); // not 50 ms
}

TEST(Wait_floor, NotedDelayCoversTheShortWaitsInsideIt)
{
    vWait_floor_reset();
    vWait_note_ms(60);
    for (int i = 0; i < 4; ++i) vWait_ms(5);
    EXPECT_GE(qWait_floor_us(), 60000u);
    EXPECT_LE(qWait_floor_us(), 60002u);
    vWait_ms(50); // past the delay: the floor grows again
    EXPECT_GE(qWait_floor_us(), 60000u + 10000u);
}

} // namespace

// ---- the debugger lines ----

#include "base/debug_line.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> handed;

class Debug_lines : public ::testing::Test {
protected:
    void SetUp() override
    {
        vDebug_flush();
        handed.clear();
        old = pfnDebug_sink_replace([](const char *sz) { handed.emplace_back(sz); });
    }
    void TearDown() override
    {
        vDebug_flush();
        pfnDebug_sink_replace(old);
    }
    DEBUG_SINK_FN old = nullptr;
};

TEST_F(Debug_lines, AreHandedOverTogetherInOrderAndWhole)
{
    vDebug_line("RenWri WB1 - one\n");
    vDebug_line("RenWri WB2 - two\n");
    vDebug_line("RenPro Pgm - three\n");
    EXPECT_TRUE(handed.empty());
    vDebug_flush();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], "RenWri WB1 - one\nRenWri WB2 - two\nRenPro Pgm - three\n");
    vDebug_flush();
    EXPECT_EQ(handed.size(), 1u); // nothing gathered: nothing handed over
}

TEST_F(Debug_lines, GoToTheSinkInPlaceWhenTheyAreHandedOver)
{
    static std::vector<std::string> other;
    other.clear();
    const DEBUG_SINK_FN pfnOther = [](const char *sz) { other.emplace_back(sz); };
    vDebug_line("to the first sink\n");
    const DEBUG_SINK_FN pfnMine = pfnDebug_sink_replace(pfnOther);
    vDebug_line("and this too\n");
    vDebug_flush();
    EXPECT_EQ(pfnDebug_sink_replace(pfnMine), pfnOther);
    EXPECT_TRUE(handed.empty());
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], "to the first sink\nand this too\n");
    // The sink put back takes the next lines.
    vDebug_line("back\n");
    vDebug_flush();
    EXPECT_EQ(handed, std::vector<std::string>{"back\n"});
    EXPECT_EQ(other.size(), 1u);
}

TEST_F(Debug_lines, ALongWaitHandsThemOverFirstAShortOneDoesNot)
{
    vDebug_line("before a long pause\n");
    vWait_ms(5);
    EXPECT_TRUE(handed.empty()); // short pacing pauses do not
    vWait_ms(20);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], "before a long pause\n");
}

TEST_F(Debug_lines, OldTextGoesOutWithTheNextLine)
{
    vDebug_line("old\n");
    Sleep(100);
    vDebug_flush_old();
    EXPECT_TRUE(handed.empty()); // not old enough yet
    Sleep(170);
    vDebug_line("new\n");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], "old\n");
    Sleep(270);
    vDebug_flush_old(); // the periodic tick
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed.back(), "new\n");
}

TEST_F(Debug_lines, AFullBufferIsHandedOverAndNoLineIsSplit)
{
    std::string line(100, 'x');
    line += "\n";
    std::string all;
    for (int i = 0; i < 100; ++i) {
        line[0] = static_cast<char>('A' + i % 26);
        vDebug_line(line.c_str());
        all += line;
    }
    vDebug_flush();
    ASSERT_GE(handed.size(), 3u);
    std::string joined;
    for (const std::string &s : handed) {
        EXPECT_LE(s.size(), 4096u);
        EXPECT_EQ(s.back(), '\n'); // whole lines only
        joined += s;
    }
    EXPECT_EQ(joined, all);
    const std::string huge(5000, 'h');
    vDebug_line(huge.c_str());
    EXPECT_EQ(handed.back(), huge); // longer than the buffer: on its own, at once
}

} // namespace
