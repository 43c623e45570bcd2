#pragma once
// Dialog 15, the live data view: the handpiece's sensors right now and over the last
// 1000 samples, as spectrum curves or as a channel table and bar chart, with the
// lamp, shutter, LED, bias, rate and samples switches.
#include <windows.h>

#include <cstdint>

#include "link/link.h"
#include "live/live_core.h"

INT_PTR CALLBACK Live_data_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The view's process-wide history (kept while the program runs).
LIVE_history &Live_data_history();
// The link dialog record the open view works with (null when closed).
KRV_COMM_DLG *Live_data_record();
// Sets N, the length of the stability window (as "Stab[]" does).
void Live_data_stability(std::uint32_t N);
// How many times the plot was drawn on the screen since the program started.
std::uint32_t Live_data_draws();
// Draws the plot of the shown sample into dc (the plot control's rectangle rc) the
// way the dialog does: bFull redraws frame, grid and labels too. For the benchmark
// and the tests; the dialog must be open.
void Live_data_draw(HDC dc, const RECT &rc, bool bFull);
