// The link's clock, waits and debugger output.
#include "link/link_env.h"

#include <cstdarg>
#include <cstdio>

#include "shell/dialogs.h"
#include "shell/progress.h"
#include "shell/text_win.h"

namespace {
// The real bindings, each a thin pass-through; the pointers below start on them, so the link runs
// without any setup call.
DWORD Real_ticks() { return GetTickCount(); }
void Real_wait(DWORD dMilliseconds) { Wait_busy_ms(dMilliseconds); }
void Real_pump_wait(DWORD dMilliseconds) { Dlg_wait_ms(dMilliseconds); }
void Real_debug(const char *szLine) { OutputDebugStringA(szLine); }
} // namespace

LINK_TICKS_FN pfnLink_ticks = Real_ticks;
LINK_WAIT_FN pfnLink_wait = Real_wait;
LINK_WAIT_FN pfnLink_pump_wait = Real_pump_wait;
LINK_DEBUG_FN pfnLink_debug = Real_debug;
LINK_PROGRESS_FN pfnLink_progress = Progress_step;

// Restores exactly the starting bindings after a test has swapped any of them.
void vLink_env_default()
{
    pfnLink_ticks = Real_ticks;
    pfnLink_wait = Real_wait;
    pfnLink_pump_wait = Real_pump_wait;
    pfnLink_debug = Real_debug;
    pfnLink_progress = Progress_step;
}

void vLink_debugf(const char *szFormat, ...)
{
    // Output longer than 299 characters is cut, and vsnprintf still terminates it before it
    // reaches the debugger binding.
    char szLine[300];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szLine, sizeof szLine, szFormat, args);
    va_end(args);
    pfnLink_debug(szLine);
}
