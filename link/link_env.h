#pragma once
// What the link takes from its surroundings: the tick count, the short pacing waits
// of the handpiece, the pumped waits, and the debugger output. Each is a replaceable
// function so that tests can run the link on a clock of their own and read the
// debugger lines; the program keeps the real ones.
#include <windows.h>

#include <cstdint>

using LINK_TICKS_FN = DWORD (*)();
using LINK_WAIT_FN = void (*)(DWORD dMilliseconds);
using LINK_DEBUG_FN = void (*)(const char *szLine);

extern LINK_TICKS_FN pfnLink_ticks;      // GetTickCount
extern LINK_WAIT_FN pfnLink_wait;        // busy wait (Wait_busy_ms): pacing of the handpiece
extern LINK_WAIT_FN pfnLink_pump_wait;   // wait with message handling (Dlg_wait_ms)
extern LINK_DEBUG_FN pfnLink_debug;      // OutputDebugStringA
using LINK_PROGRESS_FN = std::uint32_t (*)(std::uint32_t dIncrement);
extern LINK_PROGRESS_FN pfnLink_progress; // Progress_step: progress of block loops, where a halt is seen

// Puts the real functions back.
void vLink_env_default();

inline DWORD dLink_now() { return pfnLink_ticks(); }
inline void vLink_wait(DWORD dMilliseconds) { pfnLink_wait(dMilliseconds); }
inline void vLink_progress(std::uint32_t dIncrement) { pfnLink_progress(dIncrement); }

// One debugger line, printf-style.
void vLink_debugf(const char *szFormat, ...) __attribute__((format(printf, 1, 2)));
