// The link's seat: window-free defaults until the program or a test fills it in.
#include "link/seat.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "base/progress_state.h"

namespace {
std::uint32_t dDefault_ticks()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void vDefault_wait(std::uint32_t dMilliseconds)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dMilliseconds);
    while (std::chrono::steady_clock::now() < tEnd) std::this_thread::sleep_until(tEnd);
}
void vDefault_debug(const char *) {}
void vDefault_progress_start(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
    dAbort_state = ABORT_RUNNING;
}
std::uint32_t dDefault_progress_step(std::uint32_t)
{
    return dAbort_state;
}
int iDefault_ask(const char *, const char *, std::uint32_t)
{
    return 0;
}
void vDefault_status_text(void *, std::uint32_t, const char *) {}

constexpr LINK_SEAT Default_seat = {dDefault_ticks, vDefault_wait,           vDefault_wait,
                                    vDefault_debug, vDefault_progress_start, dDefault_progress_step,
                                    iDefault_ask,   vDefault_status_text,    nullptr};
} // namespace

LINK_SEAT gLink_seat = Default_seat;

void vLink_seat_default()
{
    gLink_seat = Default_seat;
}

void vLink_debugf(const char *szFormat, ...)
{
    char szLine[300];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szLine, sizeof szLine, szFormat, args);
    va_end(args);
    gLink_seat.vDebug(szLine);
}
