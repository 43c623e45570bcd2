#pragma once
// What the link needs from the program above it, as one record: the clock, the
// pacing wait of the handpiece, the wait that keeps the windows alive, the debugger
// output, the progress display with its halt check, questions to the user, the
// status texts the link reports for a window its caller names, and the link
// session the program created for it.
// The application fills it in at start; tests fill it with their own. Nothing of
// the link calls a window, a dialog or a message box except through this record.
#include <cstdint>

struct LINK_session;

// Where a status text of the link goes on the window its caller named.
inline constexpr std::uint32_t LINK_TEXT_STATE = 1;   // the window's own text: the link's state
inline constexpr std::uint32_t LINK_TEXT_RENESAS = 2; // the status line of the Renesas flash dialog

struct LINK_SEAT {
    // Milliseconds since some start (the tick count).
    std::uint32_t (*dTicks)();
    // Pacing wait of the handpiece: never returns before dMilliseconds have passed;
    // handles no messages.
    void (*vWait_busy)(std::uint32_t dMilliseconds);
    // Wait that handles waiting messages (the windows stay alive).
    void (*vWait_pumped)(std::uint32_t dMilliseconds);
    // One line of developer diagnostics (the debugger output).
    void (*vDebug)(const char *szLine);
    // Starts the progress display of dialog dDialog (0 none): kind, flags, total.
    void (*vProgress_start)(std::uint32_t dDialog, std::uint32_t dKind, std::uint32_t dFlags, std::uint32_t dTotal);
    // One progress step; handles waiting messages and answers the abort state
    // (0 running, 19 halted by the user, 20 failed).
    std::uint32_t (*dProgress_step)(std::uint32_t dIncrement);
    // A message box: answers the button chosen (IDOK, IDYES, ... as numbers).
    int (*iAsk)(const char *szText, const char *szCaption, std::uint32_t dType);
    // Shows szText at dWhere (LINK_TEXT_...) of the window pWindow (a window handle
    // the caller passed down, never null).
    void (*vStatus_text)(void *pWindow, std::uint32_t dWhere, const char *szText);
    // The link session the program created (link/link_session.h); null: the link
    // uses a session of its own.
    LINK_session *pSession;
};

// The current seat. It starts with window-free defaults (a monotonic clock,
// precise waits, no output, no display, every question answered 0, no status
// text shown) until the
// program or a test fills it in.
extern LINK_SEAT gLink_seat;

// Puts the window-free defaults back.
void vLink_seat_default();

inline std::uint32_t dLink_now()
{
    return gLink_seat.dTicks();
}
inline void vLink_wait(std::uint32_t dMilliseconds)
{
    gLink_seat.vWait_busy(dMilliseconds);
}
inline void vLink_pump_wait(std::uint32_t dMilliseconds)
{
    gLink_seat.vWait_pumped(dMilliseconds);
}
inline std::uint32_t dLink_progress(std::uint32_t dIncrement)
{
    return gLink_seat.dProgress_step(dIncrement);
}
inline int iLink_ask(const char *szText, const char *szCaption, std::uint32_t dType)
{
    return gLink_seat.iAsk(szText, szCaption, dType);
}

// One debugger line, printf-style.
void vLink_debugf(const char *szFormat, ...) __attribute__((format(printf, 1, 2)));
