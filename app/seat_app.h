#pragma once
// The program's side of the seats of the floors below: the link's clock, waits,
// debugger output, progress display, questions and status texts, and the base
// floor's notices and file choices.
#include <windows.h>
// after windows.h
#include <commdlg.h>

#include <cstdint>

// Fills in the link's seat and the base floor's notices with the program's own
// functions (the window system, the dialog manager, the progress display). The
// link session the seat holds stays as it is.
void vApp_fill_seats();

// The link's status text dWhere (LINK_TEXT_...) on hWnd: the window's own text
// for the link's state, the status line for the Renesas flash dialog.
void vApp_link_status_text(HWND hWnd, std::uint32_t dWhere, const char *szText);
// The common Open (bOpen) or Save dialog for the base floor's file choices: 1 when
// the user chose a file; otherwise 0 with the dialog's error code (0 cancelled).
std::uint32_t dApp_choose_file(OPENFILENAMEA *pOfn, std::uint32_t bOpen, std::uint32_t *pdError);
