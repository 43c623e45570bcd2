#pragma once
// The port setup dialogs of the link: 10 "Open Serial Port", 11 "Setup RS232 Port"
// (the serial-port workbench), 12 "Setup Parallel Port", 13 "Setup USB Port" and
// 14 "First Time Setup"; and 26, the transfer dialog. Each opens with the main
// window's KRV_COMM_DLG record.
#include <windows.h>

#include <cstdint>

// Option of the "First Time Setup" dialog (word 4 of its record): opened only to ask
// for the language; choosing one closes it with the language number (1 to 6).
inline constexpr std::uint32_t PORT_ASK_LANGUAGE = 0x10;

INT_PTR CALLBACK Setup_ports_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Setup_rs232_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Setup_parallel_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Setup_usb_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Usb_plug_play_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Transfer_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
