// The program's debugger lines, handed to the debugger several at a time.
#include "base/debug_line.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/wait.h"

namespace {

constexpr std::size_t dBUFFER = 4096;
constexpr std::uint64_t qHOLD_US = 250000; // the oldest gathered line waits at most this long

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

DEBUG_SINK_FN pfnDebug_sink = [](const char *szText) { OutputDebugStringA(szText); };

void vDebug_line(const char *szLine)
{
    if (!szLine || !*szLine) return;
    const std::size_t n = std::strlen(szLine);
    const std::uint64_t qNow = qWait_now_us();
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
    const std::uint64_t qNow = qWait_now_us();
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
