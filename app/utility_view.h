#pragma once
// The check every link dialog runs when it opens: its parameter record must be
// the right one, and it needs a view (first generation or TWII), taken from the
// link or chosen by the user.
#include <windows.h>

#include <cstdint>

#include "link/link.h"

// Interface name of a target kind ("Not Interfaced", "Tintwand® USB", ...).
const char *Link_interface_name(std::uint32_t iDevice);

// False when the record is missing or wrong (the message has been shown and the
// dialog ended); true otherwise, with lpDlg->dView set when a view was found or
// chosen. Choosing view 1 or 2 loads the built-in default setup (and for TWII
// settings) images into the host copies that hold nothing yet; data uploaded,
// loaded from a file or typed in is kept (model/host_origin.h).
bool bDlg_view(HWND hDlg, KRV_COMM_DLG *lpDlg, std::uint32_t bFrom_link, std::uint32_t bAsk);

// The view command of a dialog: asks for the view again; Cancel keeps the view
// the dialog had. False when the record is wrong (the dialog has been ended).
bool bDlg_view_again(HWND hDlg, KRV_COMM_DLG *lpDlg);
