#pragma once
// Dialog 25, the measurement details: the handpiece's last shade match as text.
#include <windows.h>

INT_PTR CALLBACK Measurement_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The report shown: 0 the shade report, 1 the measurement parameters.
int iMeasurement_view();
