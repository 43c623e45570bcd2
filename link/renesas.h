#pragma once
// The last error of the Renesas USB transport and of the boot-mode protocol.
#include <windows.h>

#include <cstdint>

struct LINK_session;

// The last error code is the link session's (LINK_session::dRenesas_error), 0 when
// there is none.

// Writes the text of the current error code into szText (dSize bytes with the terminator);
// "Flash Initialization failed" is followed by szREN_POWER_CYCLE, what the technician does.
void szRenesas_error(LINK_session &S, char *szText, std::uint32_t dSize);
extern const char szREN_POWER_CYCLE[];
// Reports the current error: message box while errors are reported, and the text
// to the status line of hWnd through the seat when a window is given. dBlock below 15
// is named.
void vRenesas_report(LINK_session &S, HWND hWnd, std::uint32_t dBlock);
