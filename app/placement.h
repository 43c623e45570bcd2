#pragma once
// Window placement and size: every captioned window of the program lies inside the
// work area of the monitor it belongs to, and what the program draws itself takes its
// sizes from the DPI of the window it is drawn in.
#include <windows.h>

// The work area of the monitor nearest to hWnd (the primary one without a window).
RECT Win_work_area(HWND hWnd);
// Moves a top-level window into the work area of its monitor, shrinking it when it
// is larger; a minimised or maximised window is left alone. Answers true when it
// moved or sized the window.
bool Win_fit_work_area(HWND hWnd);
// Starts the placement watch of this thread (once; later calls do nothing): each time
// the program places, sizes or shows a captioned top-level window, the window is
// fitted into its work area. Where the user drags a window stays the user's choice.
void Win_placement_start();

// The DPI of a window (96 at 100 %), or of the screen without one.
UINT Win_dpi(HWND hWnd);
// A size given at 96 DPI, at the DPI of hWnd.
int Win_scale(HWND hWnd, int iSize96);
// The DPI that text drawn into hDC has: its window's, else the device's.
UINT Win_dc_dpi(HDC hDC);
// The font to draw with in place of hFont into hDC: a stock font becomes the same
// face at the DPI of hDC (ANSI_VAR_FONT and ANSI_FIXED_FONT are sized for 96 DPI,
// DEFAULT_GUI_FONT, SYSTEM_FONT and SYSTEM_FIXED_FONT for the system DPI); any other
// font is returned as it is. The fonts made here are shared by every window and last
// as long as the program (one per stock font and DPI).
HFONT Win_dpi_font(HDC hDC, HFONT hFont);
// The same for a stock font given by its number (GetStockObject).
HFONT Win_dpi_stock_font(HDC hDC, int iStock);
