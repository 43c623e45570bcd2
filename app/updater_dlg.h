#pragma once
// Dialog 32, the Pocket-model software updater (template
// KRV_COMM_TWII_SOFTWARE_LOADER_DLG, menu KRV_COMM_TWII_SOFTWARE_LOADER).
//
// Service command 2101 "Download Software without Settings." has no control or
// menu item: while the dialog is open, Ctrl+Shift+D issues it. It always asks for
// the service authorization number first.
#include <windows.h>

#include "update/updater_steps.h"

// The dialog procedure the registry opens as dialog 32. The open parameter is
// non-zero in product mode 3: closing the dialog then ends the program.
INT_PTR CALLBACK Sw_loader_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Dialog number and the key of the service command (with Ctrl and Shift).
inline constexpr UINT uSWL_SERVICE_KEY = 'D';

// The updater's operations table as the dialog binds them (for tests and for the
// status views). The updater's record itself belongs to the dialog.
const SW_loader_ops &Sw_loader_ops();
