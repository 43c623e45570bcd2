#pragma once
// What the Settings and Structures dialogs share: the state of the link as
// their status lines show it, and the transfer of one host record.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "link/link.h"

// The current link when it has an open USB or COM handle, else null.
KRV_COMM *lpStruct_link();
// "USB Status - OK", "RS232 Status - OK", "Status interface UNKNOWN",
// "USB Not Interfaced" or "Local Only, Not Interfaced"; false without a link.
bool bStruct_link_status(char *szOut, std::size_t cap);
// Moves a host record through the transfer engine; szStatus receives
// "Status - Uploaded Successfully" / "Status - Downloaded Successfully" or
// "Status: " and the reason.
bool bStruct_move(HWND hDlg, void *lpRecord, std::uint32_t dDirection, const char *szName, char *szStatus,
                  std::size_t cap);

// Whether a command id is one of the TargetDB group's tab buttons.
bool bStruct_tab_id(int id);
