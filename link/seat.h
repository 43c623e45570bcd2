#pragma once
// What the link needs from the program above it, as one record: the clock, the
// pacing wait of the handpiece, the wait that keeps the windows alive, the debugger
// output, the progress display with its halt check, questions to the user, the
// status texts the link reports for a window its caller names, and the few
// observers the program hangs on the link (the USB and serial traces, the second
// output of the parameters command).
// It is a field of the link session (LINK_session::Seat). The application fills in
// its session's at start; tests fill in their own. Nothing of the link calls a
// window, a dialog or a message box except through this record.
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
    void (*vProgress_start)(LINK_session &S, std::uint32_t dDialog, std::uint32_t dKind, std::uint32_t dFlags,
                            std::uint32_t dTotal);
    // One progress step; handles waiting messages and answers the abort state
    // (0 running, 19 halted by the user, 20 failed).
    std::uint32_t (*dProgress_step)(LINK_session &S, std::uint32_t dIncrement);
    // A message box: answers the button chosen (IDOK, IDYES, ... as numbers).
    int (*iAsk)(const char *szText, const char *szCaption, std::uint32_t dType);
    // Shows szText at dWhere (LINK_TEXT_...) of the window pWindow (a window handle
    // the caller passed down, never null).
    void (*vStatus_text)(void *pWindow, std::uint32_t dWhere, const char *szText);
    // The USB tester's log list: every USB report (event or error) while it is open;
    // null: none.
    void (*vUSB_log)(const char *szText);
    // The serial tester's trace: every run of bytes read from the port; null: none.
    void (*vRS232_trace)(const std::uint8_t *pbyBytes, std::uint32_t dCount);
    // The second output of the parameters command for a target kind (the live data
    // view's sampling index); null: 0.
    std::uint32_t (*dParms_value)(std::uint32_t dDevice);
};

// The window-free defaults: a monotonic clock, precise waits, no output, no display,
// every question answered 0, no status text shown, no observers.
LINK_SEAT Link_seat_defaults();

// Puts the link's own session back as the one the link works with, with the
// window-free defaults in its seat.
void vLink_seat_default();

// The seat of the session S: its clock, waits, progress step and questions.
std::uint32_t dLink_now(LINK_session &S);
void vLink_wait(LINK_session &S, std::uint32_t dMilliseconds);
void vLink_pump_wait(LINK_session &S, std::uint32_t dMilliseconds);
std::uint32_t dLink_progress(LINK_session &S, std::uint32_t dIncrement);
int iLink_ask(LINK_session &S, const char *szText, const char *szCaption, std::uint32_t dType);

// One debugger line, printf-style.
void vLink_debugf(LINK_session &S, const char *szFormat, ...) __attribute__((format(printf, 2, 3)));
