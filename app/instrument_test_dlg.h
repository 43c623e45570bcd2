#pragma once
// The first-generation instrument test dialogs: 18 the USB connection test, 19 the
// USB tester, 20 the RS232 tester and 21 the address dialog; and the command
// tester, dialog 27.
#include <windows.h>

#include <cstdint>
#include <string>

#include "diag/tw_memory.h"

INT_PTR CALLBACK TW_usb_status_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TW_usb_test_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TW_rs232_test_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TW_address_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Command_tester_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Asks for an address range or flash sectors (dialog 21); true after OK. Replaceable
// (tests answer without the modal dialog).
extern bool (*pfnTW_ask_address)(HWND hOwner, TW_ADDRESS_REQUEST *pRequest);
// Chooses a file for the USB tester (the Open or Save dialog); true with szPath set.
extern bool (*pfnTW_choose_file)(HWND hOwner, bool bSave, const char *szTitle, char *szPath);
// The number and text entries the testers ask with (the entry dialogs by default).
extern std::uint32_t (*pfnDiag_number)(HWND hOwner, const char *szCaption, std::uint32_t *pdValue);
extern std::uint32_t (*pfnDiag_text)(HWND hOwner, const char *szCaption, char *szText, std::uint32_t dMaximum);

// The USB tester's whole text (its text box shows one page of it).
const std::string &TW_usb_test_text();
