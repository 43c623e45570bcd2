#pragma once
// What the Settings and Structures dialogs share: the state of the link as
// their status lines show it, and the transfer of one host record.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "link/link.h"
#include "link/xfer_core.h"

// The current link when it has an open USB or COM handle, else null.
KRV_COMM *lpStruct_link();
// "USB Status - OK", "RS232 Status - OK", "Status interface UNKNOWN",
// "USB Not Interfaced" or "Local Only, Not Interfaced"; false without a link.
bool bStruct_link_status(char *szOut, std::size_t cap);

// How a transfer of the workbench ended.
enum STRUCT_MOVE : int {
    MOVE_OK = 0,
    MOVE_FAILED = 1,
    MOVE_HALTED = 2,
    MOVE_NO_LINK = 3,
    MOVE_BUSY = 4, // another transfer is running
};

// Moves the record iRecord (dTable: which shade table; dSize bytes of its host copy
// at lpRecord, the view's) through the transfer engine with
// the progress display of dialog dDialog (its owner-drawn bar); the dialog's halt
// (bStruct_halt) stops it after the current block. A failed or halted transfer
// leaves the host copy and its origin exactly as they were before. szStatus
// receives "Status - Uploaded Successfully" / "Status - Downloaded Successfully" or
// "Status: " with what failed.
int iStruct_move(HWND hDlg, std::uint32_t dDialog, XFER_record iRecord, std::uint32_t dTable, void *lpRecord,
                 std::size_t dSize, std::uint32_t dDirection, char *szStatus, std::size_t cap);
// A transfer of the workbench is running (commands other than the halt wait).
bool bStruct_busy();
// Asks the running transfer to stop after its current block; false when none runs.
bool bStruct_halt();

// Lays out a workbench tab of w x h pixels: its view control idView fills the room
// below the heading and left of the buttons.
void vStruct_place_view(HWND hDlg, int idView, int w, int h);

// A command of a workbench tab (settings, structures): an update refreshes the view
// (pfnRefresh) when no transfer runs; OK and Cancel halt a running transfer, and
// *pbClose_after tells the dialog to close once it stopped; any other command goes to
// the tab's own pfnCommand.
void vStruct_command(HWND hDlg, int id, bool *pbClose_after, void (*pfnRefresh)(HWND), void (*pfnCommand)(HWND, int));

// Before host data reaches the handpiece: when the host copy holds the built-in
// defaults, asks whether to write them (Yes/No); true to go on.
bool bStruct_defaults_confirmed(HWND hDlg, const void *lpRecord, const char *szName);

// The view of a workbench dialog follows the handpiece that is connected: with a
// link to an identified target the record's view is cleared, so that the dialog
// takes it from the link when it opens.
void vView_follows_link(KRV_COMM_DLG *lpDlg);
