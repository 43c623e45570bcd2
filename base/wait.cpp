// Precise waits on the high-resolution performance counter, and the pacing floor.
//
// How a wait sleeps. How precisely a thread can sleep differs from system to system:
// Sleep and the ordinary timers of Windows end on the next clock interrupt, 15.6 ms
// apart unless some program raised the system's timer resolution (timeBeginPeriod,
// which lives in winmm, a library this program does not use); where the resolution is
// fine (and under Wine, where Sleep is a plain system sleep) Sleep ends a fraction of a
// millisecond late. Since Windows 10 1803 KERNEL32 also offers a waitable timer of high
// resolution (CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) that fires close to its due time
// without changing the resolution of the whole system. Each way of sleeping learns its
// lateness from every use (average and deviation). A wait sleeps with whatever is calm
// (its lateness covered by a spin of at most a millisecond): Sleep for whole
// milliseconds, else the high-resolution timer, and spins the rest, giving the
// processor to any other ready thread while it spins. On a busy machine neither is calm
// and a long spin would only be taken off the processor: the wait then sleeps until
// its usual lateness ends it, and spins only what is left after that. Where neither
// timer is fine (older Windows) short waits spin. A wait is never shorter than asked.
#include "base/wait.h"

#include "base/debug_line.h"

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

std::int64_t qCounter()
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    return li.QuadPart;
}

std::int64_t qFrequency()
{
    static const std::int64_t qFreq = [] {
        LARGE_INTEGER li;
        QueryPerformanceFrequency(&li);
        return li.QuadPart > 0 ? li.QuadPart : 1000;
    }();
    return qFreq;
}

// Counter ticks for dMilliseconds, rounded up: a wait is never shorter than asked.
std::int64_t qTicks_of_ms(std::uint32_t dMilliseconds)
{
    const std::int64_t f = qFrequency();
    return (static_cast<std::int64_t>(dMilliseconds) * f + 999) / 1000;
}

std::int64_t qTicks_of_us(std::int64_t qMicroseconds)
{
    return (qMicroseconds * qFrequency() + 999999) / 1000000;
}

std::int64_t qUs_of_ticks(std::int64_t qTicks)
{
    const std::int64_t f = qFrequency();
    return qTicks / f * 1000000 + qTicks % f * 1000000 / f;
}

// ---- how this thread sleeps ----

// What one way of sleeping does on this system, learnt from every sleep: the average
// lateness of its wake-up and the average deviation from it (as a network stack
// estimates a round trip). A sleep ends that much before the wait's end, and the spin
// takes the rest.
struct Lateness {
    std::int64_t qMean_us;
    std::int64_t qDev_us;
    std::int64_t qMargin_us() const { return qMean_us + 2 * qDev_us + qMIN_SPIN_US; }
    // Calm: a spin of at most this long covers the lateness. On a busy system the
    // lateness varies by milliseconds; a thread that spins that long is taken off the
    // processor anyway and only takes time from the others, so there the wait sleeps
    // to its end instead (ending as late as the sleep wakes).
    bool bCalm() const { return qMargin_us() <= qMAX_SPIN_US; }
    static constexpr std::int64_t qMIN_SPIN_US = 100;
    static constexpr std::int64_t qMAX_SPIN_US = 1000;
    void vLearn(std::int64_t qLate_us)
    {
        if (qLate_us < 0) qLate_us = 0;
        if (qLate_us > 50000) qLate_us = 50000;
        const std::int64_t qErr = qLate_us - qMean_us;
        qMean_us += qErr / 8;
        qDev_us += ((qErr < 0 ? -qErr : qErr) - qDev_us) / 4;
    }
};

struct Thread_waits {
    bool bReady = false;
    HANDLE hTimer = nullptr;
    int iKind = 0;       // 0 none, 1 ordinary, 2 high resolution
    Lateness Sleep_late; // Sleep (whole milliseconds)
    Lateness Timer_late; // the waitable timer
};

thread_local Thread_waits Waits;

Thread_waits &Waits_of_thread()
{
    Thread_waits &w = Waits;
    if (w.bReady) return w;
    w.bReady = true;
    w.hTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    w.iKind = 2;
    if (!w.hTimer) {
        w.hTimer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        w.iKind = w.hTimer ? 1 : 0;
    }
    // One short sleep of each kind tells roughly how late they wake: Sleep ends on the
    // next clock interrupt on Windows (up to 15.6 ms late) but within a fraction of a
    // millisecond where the system's timer resolution is fine.
    std::int64_t a = qCounter();
    Sleep(1);
    w.Sleep_late = {qUs_of_ticks(qCounter() - a) - 1000, 0};
    w.Sleep_late.qDev_us = w.Sleep_late.qMean_us / 2;
    w.Timer_late = {w.iKind == 2 ? 300 : 16000, w.iKind == 2 ? 100 : 8000};
    return w;
}

// Arms the timer to fire qWake; false when there is no timer.
bool bArm(Thread_waits &w, std::int64_t qWake)
{
    if (!w.hTimer) return false;
    const std::int64_t qLeft_us = qUs_of_ticks(qWake - qCounter());
    LARGE_INTEGER due;
    due.QuadPart = -(qLeft_us > 0 ? qLeft_us * 10 : 1); // relative, in 100 ns
    return SetWaitableTimer(w.hTimer, &due, 0, nullptr, nullptr, FALSE) != 0;
}

// Whole milliseconds to Sleep toward qEnd (0: the end is too near for a Sleep).
DWORD dSleep_ms_for(const Thread_waits &w, std::int64_t qLeft_us)
{
    const std::int64_t qSleep_us = qLeft_us - w.Sleep_late.qMargin_us();
    return qSleep_us >= 1000 ? static_cast<DWORD>(qSleep_us / 1000) : 0;
}

// Where a timer wait toward qEnd should fire (0: too near).
std::int64_t qTimer_wake_for(const Thread_waits &w, std::int64_t qEnd, std::int64_t qNow)
{
    if (!w.hTimer) return 0;
    const std::int64_t qWake = qEnd - qTicks_of_us(w.Timer_late.qMargin_us());
    if (qWake - qNow < qTicks_of_us(Lateness::qMIN_SPIN_US)) return 0;
    return qWake;
}

// Sleep that wakes this late on average still has a fine grain (a busy machine); the
// coarse Sleep of Windows averages half a clock interrupt, about 8 ms.
constexpr std::int64_t qFINE_SLEEP_US = 4000;

// The longest Sleep of a wait that handles messages between its Sleeps.
constexpr DWORD dMAX_SLICE_MS = 5;

// ---- the pacing floor ----

SRWLOCK Floor_lock = SRWLOCK_INIT;
std::int64_t qFloor_ticks;   // counted so far
std::int64_t qCovered_until; // the end of the last prescribed wait
bool bCovered;

void vCount(std::int64_t qStart, std::int64_t qEnd)
{
    AcquireSRWLockExclusive(&Floor_lock);
    if (!bCovered || qEnd > qCovered_until) {
        const std::int64_t qFrom = bCovered && qCovered_until > qStart ? qCovered_until : qStart;
        qFloor_ticks += qEnd - qFrom;
        qCovered_until = qEnd;
        bCovered = true;
    }
    ReleaseSRWLockExclusive(&Floor_lock);
}

} // namespace

std::uint32_t dWait_now_ms()
{
    return static_cast<std::uint32_t>(qWait_now_us() / 1000);
}

std::uint64_t qWait_now_us()
{
    return static_cast<std::uint64_t>(qUs_of_ticks(qCounter()));
}

WAIT_deadline Wait_deadline_ms(std::uint32_t dMilliseconds)
{
    const std::int64_t qNow = qCounter();
    const WAIT_deadline d{qNow + qTicks_of_ms(dMilliseconds)};
    if (dMilliseconds) vCount(qNow, d.qEnd);
    return d;
}

bool bWait_passed(const WAIT_deadline &Deadline)
{
    return qCounter() >= Deadline.qEnd;
}

std::uint32_t dWait_left_ms(const WAIT_deadline &Deadline)
{
    const std::int64_t qLeft = Deadline.qEnd - qCounter();
    if (qLeft <= 0) return 0;
    return static_cast<std::uint32_t>((qUs_of_ticks(qLeft) + 999) / 1000);
}

void vWait_ms(std::uint32_t dMilliseconds)
{
    if (dMilliseconds == 0) return;
    if (dMilliseconds >= 20) vDebug_flush(); // the debugger sees the lines before a long pause
    const WAIT_deadline d = Wait_deadline_ms(dMilliseconds);
    Thread_waits &w = Waits_of_thread();
    for (;;) {
        const std::int64_t qNow = qCounter();
        if (qNow >= d.qEnd) return;
        const std::int64_t qLeft_us = qUs_of_ticks(d.qEnd - qNow);
        // Calm Sleep: whole milliseconds of it, then the spin.
        if (w.Sleep_late.bCalm()) {
            if (const DWORD dSleep = dSleep_ms_for(w, qLeft_us)) {
                Sleep(dSleep);
                w.Sleep_late.vLearn(qUs_of_ticks(qCounter() - qNow) - std::int64_t{dSleep} * 1000);
                continue;
            }
        }
        // The timer while it is calm (Windows, where Sleep ends on the clock interrupt).
        if (!w.Sleep_late.bCalm() && (w.Timer_late.bCalm() || w.Timer_late.qMean_us < w.Sleep_late.qMean_us)) {
            const std::int64_t qWake =
                w.Timer_late.bCalm() ? qTimer_wake_for(w, d.qEnd, qNow) : d.qEnd - qTicks_of_us(w.Timer_late.qMean_us);
            if (qWake > qNow && bArm(w, qWake)) {
                WaitForSingleObject(w.hTimer, INFINITE);
                w.Timer_late.vLearn(qUs_of_ticks(qCounter() - qWake));
                continue;
            }
        }
        // A busy system: Sleep to the end rather than spin. Where Sleep is fine-grained
        // but wakes late by varying amounts, Sleep until the average wake-up falls on
        // the end; where it is coarse, only while more than its usual lateness is left.
        const std::int64_t qLate_us =
            w.Sleep_late.qMean_us < qFINE_SLEEP_US ? w.Sleep_late.qMean_us : w.Sleep_late.qMargin_us();
        if (!w.Sleep_late.bCalm() && qLeft_us > qLate_us + Lateness::qMIN_SPIN_US) {
            const std::int64_t qSleep_us = qLeft_us - qLate_us;
            const DWORD dSleep = qSleep_us > 1000 ? static_cast<DWORD>((qSleep_us + 999) / 1000) : 1;
            Sleep(dSleep);
            w.Sleep_late.vLearn(qUs_of_ticks(qCounter() - qNow) - std::int64_t{dSleep} * 1000);
            continue;
        }
        SwitchToThread();
    }
}

void vWait_message_or(const WAIT_deadline &Deadline)
{
    Thread_waits &w = Waits_of_thread();
    const std::int64_t qNow = qCounter();
    if (qNow >= Deadline.qEnd) return;
    const std::int64_t qLeft_us = qUs_of_ticks(Deadline.qEnd - qNow);
    // Where Sleep is fine-grained, short Sleeps (at most qMAX_SLICE_MS, so the windows
    // stay alive) with a look at the message queue in between, by the caller.
    if (w.Sleep_late.qMean_us < qFINE_SLEEP_US) {
        DWORD dSleep = 0;
        if (w.Sleep_late.bCalm()) {
            dSleep = dSleep_ms_for(w, qLeft_us);
        } else if (qLeft_us > Lateness::qMIN_SPIN_US) {
            const std::int64_t qSleep_us = qLeft_us - w.Sleep_late.qMean_us;
            dSleep = qSleep_us > 1000 ? static_cast<DWORD>((qSleep_us + 999) / 1000) : 1;
        }
        if (dSleep) {
            if (dSleep > dMAX_SLICE_MS) dSleep = dMAX_SLICE_MS;
            Sleep(dSleep);
            w.Sleep_late.vLearn(qUs_of_ticks(qCounter() - qNow) - std::int64_t{dSleep} * 1000);
            return;
        }
        SwitchToThread();
        return;
    }
    const std::int64_t qWake = qTimer_wake_for(w, Deadline.qEnd, qNow);
    if (qWake && bArm(w, qWake)) {
        const DWORD dResult = MsgWaitForMultipleObjectsEx(1, &w.hTimer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (dResult == WAIT_OBJECT_0)
            w.Timer_late.vLearn(qUs_of_ticks(qCounter() - qWake));
        else
            CancelWaitableTimer(w.hTimer);
        return;
    }
    SwitchToThread();
}

void vWait_note_ms(std::uint32_t dMilliseconds)
{
    if (dMilliseconds == 0) return;
    const std::int64_t qNow = qCounter();
    vCount(qNow, qNow + qTicks_of_ms(dMilliseconds));
}

std::uint64_t qWait_floor_us()
{
    AcquireSRWLockShared(&Floor_lock);
    const std::int64_t q = qFloor_ticks;
    ReleaseSRWLockShared(&Floor_lock);
    return static_cast<std::uint64_t>(qUs_of_ticks(q));
}

void vWait_floor_reset()
{
    AcquireSRWLockExclusive(&Floor_lock);
    qFloor_ticks = 0;
    bCovered = false;
    ReleaseSRWLockExclusive(&Floor_lock);
}

int iWait_timer_kind()
{
    return Waits_of_thread().iKind;
}
