#pragma once
// Dialogs 16 (Settings: single-field editing of COMM_version and TWII_settings)
// and 17 (Structures: every structure's text view). Both are modeless tabs of
// the TargetDB group and take the main window's KRV_COMM_DLG record.
#include <windows.h>

#include "app/dialog_ids.h"

INT_PTR CALLBACK Settings_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Structures_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
