#pragma once
// Dialog 31, the TWII boot loader (template KRV_COMM_TWII_BOOT_LOADER_DLG, menu
// KRV_COMM_TWII_BOOT_LOADER): writes the built-in firmware into a handpiece whose
// H8SX/1653 was started in boot mode 2 from the battery board.
#include <windows.h>

#include "update/boot_loader_steps.h"

// The dialog procedure the registry opens as dialog 31. The open parameter is
// non-zero in product mode 2: closing the dialog then ends the program.
INT_PTR CALLBACK Boot_loader_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The boot loader's record, read by tests and the status views (the dialog alone
// changes it).
const BOOT_loader &Boot_loader_state();
