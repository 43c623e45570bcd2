// Text editor (dialog 6, "Edit Text File").
//
// The edit control is made here with the wide API so that it holds Unicode
// text on every Windows (an edit control of an ANSI dialog keeps ANSI text).
// A file is read as UTF-8 when it is well-formed UTF-8, else in the ANSI code
// page, and only when its bytes come back unchanged from that reading; it is
// written back in the same form, so an unchanged text saves byte for byte.
#include "app/dev_tools.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/text_file.h"
#include "resources/tools_ids.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "app/main.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "base/text.h"

namespace {

constexpr char szCAPTION[] = "Edit Text File";
constexpr char szFILTER[] = "All (*.*)\0*.*\0\0";

struct EDIT_state {
    char szFile[N_FILE_NAME];    // the file the text came from or was saved to
    char szPending[N_FILE_NAME]; // the file the next update command loads
    UINT uCode_page;             // CP_UTF8 or the ANSI code page (GetACP), 0 for a text of its own
    std::uint32_t bLf_only;      // lines end in bare line feeds in the file
};
EDIT_state Edit;

HWND hEdit_of(HWND hDlg)
{
    return GetDlgItem(hDlg, IDC_EDIT_TEXT);
}

void vMenu_enable(HWND hDlg, UINT uId, bool bEnable)
{
    HMENU hMenu = GetMenu(hDlg);
    if (hMenu) EnableMenuItem(hMenu, uId, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hDlg);
}

void vFile_box(HWND hDlg, const char *szText, const char *szName)
{
    Shell_message_box(hDlg, szText, szName, MB_ICONHAND | MB_TOPMOST);
}

std::wstring wsDecode(UINT uCode_page, const std::string &s)
{
    if (s.empty()) return {};
    const DWORD dFlags = MB_ERR_INVALID_CHARS;
    const int n = MultiByteToWideChar(uCode_page, dFlags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(uCode_page, dFlags, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The bytes of a text in a code page; *pbLossy set when a character had no
// form there.
std::string sEncode(UINT uCode_page, const std::wstring &w, bool *pbLossy)
{
    *pbLossy = false;
    if (w.empty()) return {};
    BOOL bUsed = FALSE;
    BOOL *pbUsed = uCode_page == CP_UTF8 ? nullptr : &bUsed;
    const int n = WideCharToMultiByte(uCode_page, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, pbUsed);
    if (n <= 0) {
        *pbLossy = true;
        return {};
    }
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(uCode_page, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, pbUsed);
    *pbLossy = bUsed != FALSE;
    return s;
}

std::wstring wsEditor_text(HWND hDlg)
{
    HWND hEdit = hEdit_of(hDlg);
    const int n = GetWindowTextLengthW(hEdit);
    std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(hEdit, w.data(), n + 1);
    w.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return w;
}

// The editor's text as the file's bytes; false when the user declined the
// change of code page that the text needs.
bool bFile_bytes(HWND hDlg, std::string &sOut)
{
    const std::wstring w = wsEditor_text(hDlg);
    UINT uPage = Edit.uCode_page ? Edit.uCode_page : CP_UTF8;
    bool bLossy = false;
    sOut = sEncode(uPage, w, &bLossy);
    if (bLossy) {
        char sz[300];
        std::snprintf(sz, sizeof sz,
                      "The text holds characters that code page %u cannot hold.\r\n\r\n"
                      "YES\tto save the whole text as UTF-8\r\nNO\tto leave the file as it is",
                      static_cast<unsigned>(GetACP()));
        if (Shell_message_box(hDlg, sz, szCAPTION, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES) return false;
        Edit.uCode_page = uPage = CP_UTF8;
        sOut = sEncode(uPage, w, &bLossy);
    }
    if (Edit.bLf_only) sOut = Text_crlf_to_lf(sOut);
    return true;
}

bool bWrite_all(HWND hDlg, HANDLE hFile, const std::string &s, const char *szName)
{
    const auto n = static_cast<std::uint32_t>(s.size());
    const bool bDone = n == 0 || File_write(hFile, s.data(), n) == n;
    if (!bDone) {
        File_error_clear();
        vFile_box(hDlg, "Can't write data to file", szName);
    }
    return bDone;
}

void vLayout(HWND hDlg)
{
    RECT rc;
    GetClientRect(hDlg, &rc);
    MoveWindow(hEdit_of(hDlg), 5, 5, rc.right > 10 ? rc.right - 10 : 0, rc.bottom > 10 ? rc.bottom - 10 : 0, TRUE);
}

std::uint32_t bSave_as(HWND hDlg)
{
    char szName[N_FILE_NAME] = "";
    bStr_cpy(szName, Edit.szFile, sizeof szName);
    if (!Tool_file_dialog(hDlg, FILE_DLG_SAVE_AS, szName, szFILTER, "SaveAs File", 0x6)) return 0;
    if (!Text_save(hDlg, szName)) return 0;
    bStr_cpy(Edit.szFile, szName, sizeof Edit.szFile);
    SendMessageW(hEdit_of(hDlg), EM_SETMODIFY, FALSE, 0);
    return 1;
}

// Unsaved changes are saved, dropped or kept as the user answers; true when the
// text may be replaced.
bool bMay_discard(HWND hDlg)
{
    if (!SendMessageW(hEdit_of(hDlg), EM_GETMODIFY, 0, 0)) return true;
    std::string s = "The text has changed";
    if (Edit.szFile[0]) s += std::string(" since it was read from\r\n") + Edit.szFile;
    s += ".\r\n\r\nYES\tto save the changes\r\nNO\tto drop them\r\nCANCEL\tto go on editing";
    const int iAnswer = Shell_message_box(hDlg, s.c_str(), szCAPTION, MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST);
    if (iAnswer == IDNO) return true;
    if (iAnswer != IDYES) return false;
    if (Edit.szFile[0] == '\0') return bSave_as(hDlg) != 0;
    if (!Text_save(hDlg, Edit.szFile)) return false;
    SendMessageW(hEdit_of(hDlg), EM_SETMODIFY, FALSE, 0);
    return true;
}

void vUpdate(HWND hDlg)
{
    if (Edit.szPending[0] == '\0') return;
    char szName[N_FILE_NAME];
    bStr_cpy(szName, Edit.szPending, sizeof szName);
    Edit.szPending[0] = '\0';
    if (!bMay_discard(hDlg)) return;
    if (Text_load(hDlg, szName)) {
        bStr_cpy(Edit.szFile, szName, sizeof Edit.szFile);
        vMenu_enable(hDlg, IDM_FILE_SAVE_AS, true);
    } else {
        vMenu_enable(hDlg, IDM_FILE_SAVE_AS, GetWindowTextLengthW(hEdit_of(hDlg)) > 0);
    }
}

} // namespace

std::uint32_t Text_load(HWND hDlg, const char *szName)
{
    if (szName == nullptr || szName[0] == '\0') return 0;
    HANDLE hFile = nullptr;
    if (!File_open(&hFile, szName, FOPEN_READ)) {
        vFile_box(hDlg, "Can't open file", szName);
        return 0;
    }
    LARGE_INTEGER liSize{};
    if (!GetFileSizeEx(hFile, &liSize) || liSize.QuadPart > static_cast<LONGLONG>(N_TEXT_MAX)) {
        File_close(hFile, 0);
        vFile_box(hDlg, "The file is too large for the editor (more than 16 MB).\r\nIt was not loaded.", szName);
        return 0;
    }
    const auto dSize = static_cast<std::uint32_t>(liSize.QuadPart);
    std::string sBytes;
    if (dSize > 0) {
        char *qcData = static_cast<char *>(Mem_alloc(nullptr, dSize, "Text File"));
        const bool bRead = qcData != nullptr && File_read(hFile, qcData, dSize) == dSize;
        if (bRead) sBytes.assign(qcData, dSize);
        if (qcData) Mem_free(&qcData);
        if (!bRead) {
            File_close(hFile, 0);
            File_error_clear();
            vFile_box(hDlg, "Can't read file", szName);
            return 0;
        }
    }
    File_close(hFile, 0);

    const TEXT_kind kind = Text_kind_of(sBytes.data(), sBytes.size());
    if (!bText_is_text(kind)) {
        char sz[200];
        std::snprintf(sz, sizeof sz,
                      "This is not a text file: it holds a NUL byte at offset %llu.\r\n"
                      "The editor shows text only; the file was not loaded.",
                      static_cast<unsigned long long>(kind.dNul_at));
        vFile_box(hDlg, sz, szName);
        return 0;
    }
    const UINT uPage = kind.bUtf8 ? CP_UTF8 : GetACP();
    const bool bLf_only = bText_lf_only(kind);
    const std::string sShown = bLf_only ? Text_lf_to_crlf(sBytes) : sBytes;
    const std::wstring wText = wsDecode(uPage, sShown);
    bool bLossy = false;
    std::string sBack = sEncode(uPage, wText, &bLossy);
    if (bLf_only) sBack = Text_crlf_to_lf(sBack);
    if (bLossy || sBack != sBytes) {
        char sz[300];
        std::snprintf(sz, sizeof sz,
                      "This file holds bytes that are not text in code page %u, so the editor could not write it "
                      "back unchanged.\r\nThe file was not loaded.",
                      static_cast<unsigned>(GetACP()));
        vFile_box(hDlg, sz, szName);
        return 0;
    }
    HWND hEdit = hEdit_of(hDlg);
    SetWindowTextW(hEdit, wText.c_str());
    SendMessageW(hEdit, EM_SETMODIFY, FALSE, 0);
    SendMessageW(hEdit, EM_SETSEL, 0, 0);
    SendMessageW(hEdit, EM_SCROLLCARET, 0, 0);
    Edit.uCode_page = uPage;
    Edit.bLf_only = bLf_only ? 1 : 0;
    return 1;
}

std::uint32_t Text_save(HWND hDlg, const char *szName)
{
    std::string sBytes;
    if (!bFile_bytes(hDlg, sBytes)) return 0;
    // The file is replaced only once the new text is whole on the disk.
    if (File_save_whole(szName, sBytes.data(), static_cast<std::uint32_t>(sBytes.size()))) return 1;
    const bool bWrite_failed = (File_error_bits() & FILE_ERR_WRITE) != 0;
    File_error_clear();
    vFile_box(hDlg,
              bWrite_failed ? "Can't write data to file\r\nThe file on the disk was not changed." : "Can't create file",
              szName ? szName : "");
    return 0;
}

std::uint32_t Text_append(HWND hDlg, const char *szName)
{
    std::string sBytes;
    if (!bFile_bytes(hDlg, sBytes)) return 0;
    HANDLE hFile = nullptr;
    if (szName == nullptr || szName[0] == '\0' || !File_open(&hFile, szName, FOPEN_READ_WRITE)) {
        vFile_box(hDlg, "Can't open file", szName ? szName : "");
        return 0;
    }
    LARGE_INTEGER liZero{}, liOld{};
    const bool bEnd = SetFilePointerEx(hFile, liZero, &liOld, FILE_END) != 0;
    const bool bDone = bEnd && bWrite_all(hDlg, hFile, sBytes, szName);
    // A text that did not fit (a full disk) leaves no part of itself behind.
    if (bEnd && !bDone && SetFilePointerEx(hFile, liOld, nullptr, FILE_BEGIN)) SetEndOfFile(hFile);
    File_close(hFile, 0);
    return bDone ? 1 : 0;
}

void Text_editor_show(const char *szName)
{
    if (szName == nullptr || std::strlen(szName) >= N_FILE_NAME) return;
    HWND hDlg = Dlg_window(DLG_EDIT_TEXT);
    if (hDlg == nullptr) {
        Dlg_open_text_editor(szName);
        return;
    }
    bStr_cpy(Edit.szPending, szName, sizeof Edit.szPending);
    if (IsIconic(hDlg)) ShowWindow(hDlg, SW_RESTORE);
    SetForegroundWindow(hDlg);
    Dlg_post_update(DLG_EDIT_TEXT, 0, 0);
}

bool Text_editor_may_close()
{
    HWND hDlg = Dlg_window(DLG_EDIT_TEXT);
    return hDlg == nullptr || bMay_discard(hDlg);
}

INT_PTR CALLBACK Edit_text_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_EDIT_TEXT, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        const char *szParam = reinterpret_cast<const char *>(lParam);
        Edit = {};
        if (szParam != nullptr && std::strlen(szParam) < N_FILE_NAME)
            bStr_cpy(Edit.szPending, szParam, sizeof Edit.szPending);
        HWND hEdit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                     WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_MULTILINE |
                                         ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | ES_NOHIDESEL,
                                     5, 5, 100, 100, hDlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_EDIT_TEXT)),
                                     GetModuleHandleA(nullptr), nullptr);
        SendMessageW(hEdit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
        // No limit of its own beyond what the control can hold (the default is 32767 characters).
        SendMessageW(hEdit, EM_SETLIMITTEXT, 0, 0);
        Dlg_init(hDlg, DLG_EDIT_TEXT, 1);
        // Keys typed into the editor are not the main window's accelerators.
        Dlg_add_flags(DLG_EDIT_TEXT, DLG_NO_ACCEL);
        vMenu_enable(hDlg, IDM_FILE_SAVE_AS, false);
        vLayout(hDlg);
        SetFocus(hEdit);
        return FALSE;
    }
    case WM_SIZE: vLayout(hDlg); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE: vUpdate(hDlg); return TRUE;
        case IDM_FILE_OPEN: {
            char szName[N_FILE_NAME] = "";
            bStr_cpy(szName, Edit.szFile, sizeof szName);
            if (Tool_file_dialog(hDlg, FILE_DLG_OPEN, szName, szFILTER, "Open File", 0x1004)) {
                bStr_cpy(Edit.szPending, szName, sizeof Edit.szPending);
                Dlg_post_update(DLG_EDIT_TEXT, 0, 0);
            }
            return TRUE;
        }
        case IDM_FILE_SAVE_AS: bSave_as(hDlg); return TRUE;
        case IDM_FILE_APPEND: {
            char szName[N_FILE_NAME] = "";
            if (Tool_file_dialog(hDlg, FILE_DLG_OPEN, szName, szFILTER, "Open File", 0x1004)) Text_append(hDlg, szName);
            return TRUE;
        }
        case IDM_FILE_CLOSE:
            if (!bMay_discard(hDlg)) return TRUE;
            SetWindowTextW(hEdit_of(hDlg), L"");
            SendMessageW(hEdit_of(hDlg), EM_SETMODIFY, FALSE, 0);
            Edit.szFile[0] = '\0';
            Edit.uCode_page = 0;
            Edit.bLf_only = 0;
            vMenu_enable(hDlg, IDM_FILE_SAVE_AS, false);
            return TRUE;
        case IDC_EDIT_TEXT:
            if (HIWORD(wParam) == EN_CHANGE) vMenu_enable(hDlg, IDM_FILE_SAVE_AS, true);
            return TRUE;
        case IDCANCEL:
            // Unsaved text is kept unless the technician lets it go.
            if (bMay_discard(hDlg)) Dlg_close(DLG_EDIT_TEXT, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
