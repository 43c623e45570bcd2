// The program's debugger lines, handed to the debugger several at a time.
#include "base/debug_line.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Microseconds on the performance counter: the gathering's own clock (the waits call
// into this file to flush, so it does not call back into them).
std::uint64_t qNow_us()
{
    static const std::int64_t qFrequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<std::uint64_t>(c.QuadPart / qFrequency * 1000000 +
                                      c.QuadPart % qFrequency * 1000000 / qFrequency);
}

constexpr std::size_t dBUFFER = 4096;
constexpr std::uint64_t qHOLD_US = 250000; // the oldest gathered line waits at most this long

DEBUG_SINK_FN pfnDebug_sink = [](const char *szText) { OutputDebugStringA(szText); };

SRWLOCK Lock = SRWLOCK_INIT;
char qbyText[dBUFFER + 1];
std::size_t nText;
std::uint64_t qFirst_us; // when the oldest gathered line came
bool bAt_exit;

void vHand_over() // under the lock
{
    if (!nText) return;
    qbyText[nText] = 0;
    pfnDebug_sink(qbyText);
    nText = 0;
}

void vFlush_at_exit()
{
    vDebug_flush();
}

} // namespace

DEBUG_SINK_FN pfnDebug_sink_replace(DEBUG_SINK_FN pfnNew)
{
    AcquireSRWLockExclusive(&Lock);
    const DEBUG_SINK_FN pfnOld = pfnDebug_sink;
    pfnDebug_sink = pfnNew;
    ReleaseSRWLockExclusive(&Lock);
    return pfnOld;
}

void vDebug_line(const char *szLine)
{
    if (!szLine || !*szLine) return;
    const std::size_t n = std::strlen(szLine);
    const std::uint64_t qNow = qNow_us();
    AcquireSRWLockExclusive(&Lock);
    if (!bAt_exit) {
        bAt_exit = true;
        std::atexit(vFlush_at_exit);
    }
    if (nText && (nText + n > dBUFFER || qNow - qFirst_us >= qHOLD_US)) vHand_over();
    if (n > dBUFFER) {
        pfnDebug_sink(szLine); // longer than the buffer: on its own
    } else {
        if (!nText) qFirst_us = qNow;
        std::memcpy(qbyText + nText, szLine, n);
        nText += n;
    }
    ReleaseSRWLockExclusive(&Lock);
}

void vDebug_flush_old()
{
    const std::uint64_t qNow = qNow_us();
    AcquireSRWLockExclusive(&Lock);
    if (nText && qNow - qFirst_us >= qHOLD_US) vHand_over();
    ReleaseSRWLockExclusive(&Lock);
}

void vDebug_flush()
{
    AcquireSRWLockExclusive(&Lock);
    vHand_over();
    ReleaseSRWLockExclusive(&Lock);
}
