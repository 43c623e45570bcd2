#pragma once
// Developer tools: the resource header tool (dialog 5) and the text editor
// (dialog 6). The resource tool collects the IDS_, IDM_ and IDC_ identifiers of
// resource scripts and headers and writes a numbered header, which it then
// shows in the editor.
#include <windows.h>

#include <cstdint>

#include "app/dialog_ids.h"
#include "base/res_header.h"

INT_PTR CALLBACK Resource_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Edit_text_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Resource tool (hDlg: its open dialog).
void Resource_counts(HWND hDlg);                             // labels and start numbers
std::uint32_t Resource_scan(HWND hDlg, const char *szName);  // 1 when the file was read
std::uint32_t Resource_write(HWND hDlg, const char *szName); // 1 when the header was written
// The tool keeps its three lists between its scans and writes; tests forget them.
void Resource_clear();

// Text editor (hDlg: its open dialog). Files are loaded and saved byte for
// byte: UTF-8 text stays UTF-8, other text is read in the ANSI code page, and
// a file whose lines end in bare line feeds keeps them.
std::uint32_t Text_load(HWND hDlg, const char *szName);
std::uint32_t Text_save(HWND hDlg, const char *szName);
std::uint32_t Text_append(HWND hDlg, const char *szName);
// Opens the editor on a file, or hands the file to the open editor (which asks
// first when its text has unsaved changes).
void Text_editor_show(const char *szName);
// Asks about unsaved changes of the open editor; true when nothing is lost by
// closing it (saved, discarded or unchanged).
bool Text_editor_may_close();

// The Open and Save dialogs of the tools (the file helpers' dialog unless a
// test replaces it): mode FILE_DLG_OPEN or FILE_DLG_SAVE_AS, szPath 300 bytes
// in and out; non-zero when a file was chosen.
std::uint32_t Tool_file_dialog(HWND hOwner, std::uint32_t dMode, char *szPath, const char *szFilter,
                               const char *szTitle, DWORD dFlags);
// Replaces that dialog (tests answer it): answers the one it replaces; null puts the
// file helpers' dialog back.
using Tool_file_fn = std::uint32_t (*)(HWND hOwner, std::uint32_t dMode, char *szPath, const char *szFilter,
                                       const char *szTitle, DWORD dFlags);
Tool_file_fn pfnTool_file_dialog_replace(Tool_file_fn pfnNew);
