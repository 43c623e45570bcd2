#pragma once
// The program's debugger lines (developer diagnostics seen in a debugger or a debug
// output viewer). Handing a string to the debugger is costly (under Wine about 0.7 ms
// a call, whatever its length), and a flash download writes several lines per 128
// bytes, so lines are gathered and handed over several at a time, in order and each
// whole: when the gathered text is 250 ms old (at the next line or the next periodic
// tick of the main window, so also while the program is idle) or fills the buffer, at
// every wait of 20 ms or more, before a message box, and when the program ends. No line is dropped; a program killed from outside loses at most
// the lines of the last moments.
void vDebug_line(const char *szLine);

// Hands the gathered lines to the debugger now.
void vDebug_flush();
// ... only when the oldest of them is 250 ms old (the periodic tick).
void vDebug_flush_old();

// Where the gathered text goes: OutputDebugStringA unless replaced (tests put their
// own and the old one back). Answers the sink it replaces.
using DEBUG_SINK_FN = void (*)(const char *szText);
DEBUG_SINK_FN pfnDebug_sink_replace(DEBUG_SINK_FN pfnNew);
