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

// The address question of the testers: asks for an address range or flash sectors
// (dialog 21); true after OK. Replaceable (tests answer without the modal dialog):
// answers the question it replaces; null puts the dialog back.
using TW_ask_address_fn = bool (*)(HWND hOwner, TW_ADDRESS_REQUEST *pRequest);
TW_ask_address_fn pfnTW_ask_address_replace(TW_ask_address_fn pfnNew);
// Chooses a file for the USB tester (the Open or Save dialog); true with szPath set.
// Replaceable for tests: answers the one it replaces; null puts the dialog back.
using TW_choose_file_fn = bool (*)(HWND hOwner, bool bSave, const char *szTitle, char *szPath);
TW_choose_file_fn pfnTW_choose_file_replace(TW_choose_file_fn pfnNew);
// The number and text entries the testers ask with (the entry dialogs unless a test
// replaces them: a replacement answers the one it replaces; null puts the entry back).
std::uint32_t Diag_number(HWND hOwner, const char *szCaption, std::uint32_t *pdValue);
std::uint32_t Diag_text(HWND hOwner, const char *szCaption, char *szText, std::uint32_t dMaximum);
using Diag_number_fn = std::uint32_t (*)(HWND hOwner, const char *szCaption, std::uint32_t *pdValue);
using Diag_text_fn = std::uint32_t (*)(HWND hOwner, const char *szCaption, char *szText, std::uint32_t dMaximum);
Diag_number_fn pfnDiag_number_replace(Diag_number_fn pfnNew);
Diag_text_fn pfnDiag_text_replace(Diag_text_fn pfnNew);

// The USB tester's whole text (its text box shows one page of it).
const std::string &TW_usb_test_text();
