// The link's seat: window-free defaults until the program or a test fills it in.
#include "link/seat.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "link/link_session.h"

namespace {
std::uint32_t dDefault_ticks()
{
    using namespace std::chrono;
    // Truncating to 32 bits makes the count wrap after 2^32 ms, about 49.7 days, so elapsed times
    // must be taken as unsigned differences, as bLink_port_expired does.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void vDefault_wait(std::uint32_t dMilliseconds)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dMilliseconds);
    while (std::chrono::steady_clock::now() < tEnd) std::this_thread::sleep_until(tEnd);
}
void vDefault_debug(const char *) {}
void vDefault_progress_start(LINK_session &S, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
    // The default start only marks the session as running, and the default step just hands that
    // state back, so without a display nothing halts a transfer.
    S.dAbort_state = ABORT_RUNNING;
}
std::uint32_t dDefault_progress_step(LINK_session &S, std::uint32_t)
{
    return S.dAbort_state;
}
int iDefault_ask(const char *, const char *, std::uint32_t)
{
    return 0;
}
void vDefault_status_text(void *, std::uint32_t, const char *) {}

// The initializers follow LINK_SEAT's field order. The pumped wait reuses the busy wait, and the
// last three observers stay null.
constexpr LINK_SEAT Default_seat = {dDefault_ticks,
                                    vDefault_wait,
                                    vDefault_wait,
                                    vDefault_debug,
                                    vDefault_progress_start,
                                    dDefault_progress_step,
                                    iDefault_ask,
                                    vDefault_status_text,
                                    nullptr,
                                    nullptr,
                                    nullptr};
} // namespace

LINK_SEAT Link_seat_defaults()
{
    return Default_seat;
}

void vLink_seat_default()
{
    // The link's own session is selected first, so that Link_session() on the next line returns
    // that session and its seat receives the defaults.
    pLink_session_use(nullptr);
    Link_session().Seat = Default_seat;
}

std::uint32_t dLink_now(LINK_session &S)
{
    return S.Seat.dTicks();
}

void vLink_wait(LINK_session &S, std::uint32_t dMilliseconds)
{
    S.Seat.vWait_busy(dMilliseconds);
}

void vLink_pump_wait(LINK_session &S, std::uint32_t dMilliseconds)
{
    S.Seat.vWait_pumped(dMilliseconds);
}

std::uint32_t dLink_progress(LINK_session &S, std::uint32_t dIncrement)
{
    return S.Seat.dProgress_step(S, dIncrement);
}

int iLink_ask(LINK_session &S, const char *szText, const char *szCaption, std::uint32_t dType)
{
    return S.Seat.iAsk(szText, szCaption, dType);
}

void vLink_debugf(LINK_session &S, const char *szFormat, ...)
{
    char szLine[300];
    va_list args;
    va_start(args, szFormat);
    // vsnprintf cuts a long line to 299 characters plus the terminator instead of overflowing
    // szLine.
    std::vsnprintf(szLine, sizeof szLine, szFormat, args);
    va_end(args);
    S.Seat.vDebug(szLine);
}
