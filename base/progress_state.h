#pragma once
// The state of the running long operation: the values of its abort state (which the
// link session keeps and every long loop tests) and the record the progress display
// keeps. The display itself belongs to the application.
#include <cstdint>

// Abort state of the running operation.
inline constexpr std::uint32_t ABORT_RUNNING = 0;
inline constexpr std::uint32_t ABORT_HALTED = 19; // halted by the user
inline constexpr std::uint32_t ABORT_FAILED = 20; // failed after an error

// Controls of a dialog that hosts the display.
inline constexpr int PROGRESS_STATUS = 6234; // status text
inline constexpr int PROGRESS_BAR = 6236;    // owner-drawn bar

// Kinds.
inline constexpr std::uint32_t PROGRESS_OFF = 0, PROGRESS_COUNT = 1, PROGRESS_PERCENT = 2, PROGRESS_COUNTDOWN = 3,
                               PROGRESS_SILENT = 4, PROGRESS_COMPLETED = 5;
// Display flags.
inline constexpr std::uint32_t PROGRESS_SHOW_TEXT = 0x10, PROGRESS_SHOW_BAR = 0x100;

struct PROGRESS_state {
    std::uint32_t dDialog; // dialog number, 0 none
    std::uint32_t dKind;
    std::uint32_t dFlags;
    std::uint32_t dTotal;        // a count, or milliseconds for the countdown
    std::uint32_t dCurrent;      // a count, or milliseconds elapsed
    std::uint32_t dStart;        // tick of the start
    std::uint32_t dLast_display; // tick of the last display
    char szStatus[500];
};
extern PROGRESS_state Progress;
