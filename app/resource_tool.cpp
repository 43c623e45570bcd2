// Resource header tool (dialog 5, "Make Resource List").
#include "app/dev_tools.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "resources/tools_ids.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "base/text.h"

namespace {

// The three lists shared by the scan, the delete, the clear and the write. WM_INITDIALOG does not
// empty them, so a new opening of the dialog shows whatever an earlier scan left until
// Resource_clear or Close runs.
RES_ids Resource_ids; // the three lists

constexpr char szCAPTION[] = "Make Resource List";
// Pairs of display text and pattern, each ended by a NUL, with a double NUL after the last pair,
// as the common file dialogs expect.
constexpr char szFILTER[] = "Auto (*.rc)(*.h)\0*.rc;*.h\0All (*.*)\0*.*\0\0";
// These arrays run in parallel, indexed by list k in the order IDS, IDM, IDC. The same k selects
// Resource_ids.qsList[k] and the list that Res_delete works on, so the order must match in every
// array.
constexpr int qdLABEL[N_RES_LISTS] = {IDC_RES_IDS_LABEL, IDC_RES_IDM_LABEL, IDC_RES_IDC_LABEL};
constexpr int qdSTART[N_RES_LISTS] = {IDC_RES_IDS_START, IDC_RES_IDM_START, IDC_RES_IDC_START};
constexpr int qdLIST[N_RES_LISTS] = {IDC_RES_IDS_LIST, IDC_RES_IDM_LIST, IDC_RES_IDC_LIST};
constexpr const char *qszLABEL[N_RES_LISTS] = {"'IDS_' == %d", "'IDM_' == %d", "'IDC_' == %d"};
constexpr const char *qszPREFIX[N_RES_LISTS] = {"'IDS_'", "'IDM_'", "'IDC_'"};
// Caps the conflict lines in one message. For example, 30 conflict lines show the first 25,
// followed by "... and 5 more".
constexpr std::size_t nNOTE_LINES = 25; // lines of conflicts shown in one message

// Also serves as the buffer the Open and Save As dialogs write into. It is cleared before each of
// them, so they start with no name, and it is set again only after a successful read or write.
char szResource_file[N_FILE_NAME]; // the file last opened or written

// Without a menu, the enabling step is skipped. DrawMenuBar makes a change of grayed state show at
// once rather than at the next repaint.
void vMenu_enable(HWND hDlg, UINT uId, bool bEnable)
{
    HMENU hMenu = GetMenu(hDlg);
    if (hMenu) EnableMenuItem(hMenu, uId, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hDlg);
}

// Puts the lists into the list boxes (the lists are kept sorted).
void vFill_lists(HWND hDlg)
{
    for (std::uint32_t k = 0; k < N_RES_LISTS; ++k) {
        HWND hList = GetDlgItem(hDlg, qdLIST[k]);
        // Redraw is turned off while the box is emptied and refilled, so it paints once after the
        // invalidate rather than once for each added string.
        SendMessageA(hList, WM_SETREDRAW, FALSE, 0);
        SendMessageA(hList, LB_RESETCONTENT, 0, 0);
        for (const std::string &s : Resource_ids.qsList[k])
            SendMessageA(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        SendMessageA(hList, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(hList, nullptr, TRUE);
    }
}

// Splits the client width into three equal columns with 5-pixel gaps. For example, a width of 620
// gives c = 200 and columns at x = 5, 210 and 415. Each label is 145 wide, followed by a 50-wide
// start box, and each list starts at y = 35 with height bottom - 40, held at 0 when the window is
// shorter.
void vLayout(HWND hDlg)
{
    RECT rc;
    GetClientRect(hDlg, &rc);
    const int c = (rc.right - 20) / 3, h = rc.bottom - 40;
    for (int k = 0; k < 3; ++k) {
        const int x = 5 + k * (c + 5);
        MoveWindow(GetDlgItem(hDlg, qdLABEL[k]), x, 5, c - 55, 25, TRUE);
        MoveWindow(GetDlgItem(hDlg, qdSTART[k]), x + c - 55, 5, 50, 25, TRUE);
        MoveWindow(GetDlgItem(hDlg, qdLIST[k]), x, 35, c, h > 0 ? h : 0, TRUE);
    }
}

// The notes of one scan; empty when there is nothing to tell.
std::string sScan_notes(const RES_scan_report &r, const std::string &sConflicts)
{
    std::string s;
    // An empty file and a file with no identifiers are exclusive notes. Too-long names and
    // conflicts are added after either one.
    if (r.dBytes == 0)
        s = "The file is empty: it holds no identifiers.\r\n";
    else if (r.dFound == 0)
        s = "The file holds no 'IDS_', 'IDM_' or 'IDC_' identifiers.\r\n";
    if (!r.qsToo_long.empty()) {
        s += "Left out, longer than " + std::to_string(N_RES_NAME_MAX) + " characters:\r\n";
        // Each name that was left out is cut to 60 characters and marked with "...".
        for (const std::string &n : r.qsToo_long) s += "  " + n.substr(0, 60) + "...\r\n";
    }
    if (!sConflicts.empty()) {
        // A blank line separates the conflicts only from notes written before them.
        if (!s.empty()) s += "\r\n";
        s += "Identifiers defined twice or sharing a number (the new header gives each name one number of its "
             "own):\r\n";
        std::size_t nLines = 0, at = 0;
        // Walks sConflicts line by line. at = e + 2 steps past the CR LF pair, and a last line
        // without CR LF ends at the string's end. Every line is counted, but only the first
        // nNOTE_LINES are copied.
        while (at < sConflicts.size()) {
            std::size_t e = sConflicts.find("\r\n", at);
            if (e == std::string::npos) e = sConflicts.size();
            if (nLines < nNOTE_LINES) s += "  " + sConflicts.substr(at, e - at) + "\r\n";
            ++nLines;
            at = e + 2;
        }
        if (nLines > nNOTE_LINES) s += "  ... and " + std::to_string(nLines - nNOTE_LINES) + " more\r\n";
    }
    return s;
}

// An error box that takes the file name as its caption.
void vFile_box(HWND hDlg, const char *szText, const char *szName)
{
    Shell_message_box(hDlg, szText, szName, MB_ICONHAND | MB_TOPMOST);
}

} // namespace

// Empties the lists only. The list boxes keep showing the old entries until vFill_lists runs.
void Resource_clear()
{
    Res_clear(Resource_ids);
}

// Counts are read from the list boxes, not from Resource_ids, so vFill_lists must come first, as
// it does in every caller. The start boxes are overwritten with the default starts, replacing any
// value the user typed.
void Resource_counts(HWND hDlg)
{
    std::int32_t qdStart[N_RES_LISTS];
    Res_default_starts(Resource_ids, qdStart);
    for (std::uint32_t k = 0; k < N_RES_LISTS; ++k) {
        char sz[64];
        std::snprintf(sz, sizeof sz, qszLABEL[k],
                      static_cast<int>(SendDlgItemMessageA(hDlg, qdLIST[k], LB_GETCOUNT, 0, 0)));
        SetDlgItemTextA(hDlg, qdLABEL[k], sz);
        std::snprintf(sz, sizeof sz, "%d", static_cast<int>(qdStart[k]));
        SetDlgItemTextA(hDlg, qdSTART[k], sz);
    }
}

// Returns 1 after a scan, or 0 after an error box when the name is null or empty, the file will
// not open, it is larger than N_TEXT_MAX, or the read fails. A file of 0 bytes is not an error: it
// is scanned as empty text, and the report notes that it is empty.
std::uint32_t Resource_scan(HWND hDlg, const char *szName)
{
    HANDLE hFile = nullptr;
    if (szName == nullptr || szName[0] == '\0' || !File_open(&hFile, szName, FOPEN_READ)) {
        vFile_box(hDlg, "Can't open file", szName ? szName : "");
        return 0;
    }
    LARGE_INTEGER liSize{};
    // The size is checked against N_TEXT_MAX before it is narrowed to 32 bits below.
    if (!GetFileSizeEx(hFile, &liSize) || liSize.QuadPart > static_cast<LONGLONG>(N_TEXT_MAX)) {
        File_close(hFile, 0);
        vFile_box(hDlg, "Can't read file: it is larger than 16 MB", szName);
        return 0;
    }
    const auto dSize = static_cast<std::uint32_t>(liSize.QuadPart);
    char *qcText = nullptr;
    if (dSize > 0) {
        qcText = static_cast<char *>(Mem_alloc(nullptr, dSize, "Resource File"));
        if (qcText == nullptr || File_read(hFile, qcText, dSize) != dSize) {
            if (qcText) Mem_free(&qcText);
            File_close(hFile, 0);
            // Clears the file error state that the failed read left behind.
            File_error_clear();
            vFile_box(hDlg, "Can't read file", szName);
            return 0;
        }
    }
    File_close(hFile, 0);
    char szShort[N_FILE_NAME];
    // The scan is given the file's name joined with its extension, without the folder.
    File_split_path(szName, nullptr, nullptr, szShort, nullptr);
    char szExt[N_FILE_NAME];
    File_split_path(szName, nullptr, nullptr, nullptr, szExt);
    bStr_cat(szShort, szExt, sizeof szShort);
    RES_scan_report report;
    // With no bytes read, qcText stays null and "" is passed instead, so the scan never sees a
    // null pointer.
    Res_scan_text(Resource_ids, qcText ? qcText : "", dSize, szShort, report);
    if (qcText) Mem_free(&qcText);
    bStr_cpy(szResource_file, szName, sizeof szResource_file);
    vFill_lists(hDlg);
    Resource_counts(hDlg);
    const std::string sNotes = sScan_notes(report, Res_conflicts_of_last_scan(Resource_ids));
    if (!sNotes.empty()) {
        // Every piece sScan_notes appends ends in CR LF, so this drops exactly the final line end.
        const std::string sText = sNotes.substr(0, sNotes.size() - 2); // without the last line end
        Shell_message_box(hDlg, sText.c_str(), szName, MB_ICONEXCLAMATION | MB_TOPMOST);
    }
    return 1;
}

// Returns 1 once the header is on the disk, or 0 after a message. The start boxes are parsed, then
// checked against the lists, and only then is the header built and saved, so a bad number leaves
// the file alone.
std::uint32_t Resource_write(HWND hDlg, const char *szName)
{
    // The numbers are checked before the file is touched.
    std::int32_t qdStart[N_RES_LISTS];
    for (std::uint32_t k = 0; k < N_RES_LISTS; ++k) {
        char sz[32] = "";
        GetDlgItemTextA(hDlg, qdSTART[k], sz, sizeof sz);
        if (!bRes_start_value(sz, &qdStart[k])) {
            const std::string s =
                std::string("The first number of ") + qszPREFIX[k] + " is not a decimal number: \"" + sz + "\"";
            Shell_message_box(hDlg, s.c_str(), szCAPTION, MB_ICONHAND | MB_TOPMOST);
            return 0;
        }
    }
    std::string sMessage;
    if (!bRes_check_numbers(Resource_ids, qdStart, sMessage)) {
        Shell_message_box(hDlg, (sMessage + "\r\n\r\nThe header was not written.").c_str(), szCAPTION,
                          MB_ICONHAND | MB_TOPMOST);
        return 0;
    }
    char szDate[26] = "";
    Today_text(nullptr, szDate);
    const std::string sHeader = Res_header_text(Resource_ids, qdStart, szDate);
    // The header is replaced only once the new one is whole on the disk.
    if (!File_save_whole(szName, sHeader.data(), static_cast<std::uint32_t>(sHeader.size()))) {
        // The write bit is read before File_error_clear wipes it. It separates a failed write,
        // which leaves the old file unchanged, from a file that could not be created.
        const bool bWrite_failed = (File_error_bits() & FILE_ERR_WRITE) != 0;
        File_error_clear();
        vFile_box(hDlg,
                  bWrite_failed ? "Can't write data to file\r\nThe file on the disk was not changed."
                                : "Can't create file",
                  szName ? szName : "");
        return 0;
    }
    bStr_cpy(szResource_file, szName, sizeof szResource_file);
    return 1;
}

INT_PTR CALLBACK Resource_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Messages the shared dialog handling has already dealt with end here.
    if (Dlg_protocol(DLG_RESOURCE, DLG_END_CANCEL_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        // The opening parameter may name a file to start from.
        const char *szParam = reinterpret_cast<const char *>(lParam);
        szResource_file[0] = '\0';
        // A parameter is copied only when it is 1 to N_FILE_NAME - 1 characters long. A longer one
        // leaves the name empty rather than cut.
        if (szParam != nullptr && std::strlen(szParam) >= 1 && std::strlen(szParam) < N_FILE_NAME)
            bStr_cpy(szResource_file, szParam, sizeof szResource_file);
        Dlg_init(hDlg, DLG_RESOURCE, 1);
        vFill_lists(hDlg);
        Resource_counts(hDlg);
        // Save As and Delete start grayed even when the lists still hold entries from before.
        vMenu_enable(hDlg, IDM_FILE_SAVE_AS, false);
        vMenu_enable(hDlg, IDM_RES_DELETE, false);
        vLayout(hDlg);
        return TRUE;
    }
    case WM_SIZE: vLayout(hDlg); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_FILE_OPEN:
            szResource_file[0] = '\0';
            if (Tool_file_dialog(hDlg, FILE_DLG_OPEN, szResource_file, szFILTER, "Open File", 0x1004)) {
                Resource_scan(hDlg, szResource_file);
                bool bAny = false;
                // Save As is enabled when any list holds an entry after Open, including entries
                // left from before when the scan failed.
                for (const auto &list : Resource_ids.qsList) bAny = bAny || !list.empty();
                vMenu_enable(hDlg, IDM_FILE_SAVE_AS, bAny);
                vMenu_enable(hDlg, IDM_RES_DELETE, false);
            }
            return TRUE;
        case IDM_FILE_SAVE_AS:
            szResource_file[0] = '\0';
            if (Tool_file_dialog(hDlg, FILE_DLG_SAVE_AS, szResource_file, szFILTER, "SaveAs File", 0x6) &&
                Resource_write(hDlg, szResource_file)) {
                // After a successful write, both commands are grayed and the new header opens in
                // the text editor.
                vMenu_enable(hDlg, IDM_FILE_SAVE_AS, false);
                vMenu_enable(hDlg, IDM_RES_DELETE, false);
                Text_editor_show(szResource_file);
            }
            return TRUE;
        case IDM_FILE_CLOSE:
            Res_clear(Resource_ids);
            vFill_lists(hDlg);
            Resource_counts(hDlg);
            vMenu_enable(hDlg, IDM_FILE_SAVE_AS, false);
            vMenu_enable(hDlg, IDM_RES_DELETE, false);
            return TRUE;
        case IDM_RES_DELETE:
            for (std::uint32_t k = 0; k < N_RES_LISTS; ++k) {
                HWND hList = GetDlgItem(hDlg, qdLIST[k]);
                // Lists with no selection, or with an error result (n <= 0), are skipped.
                const LRESULT n = SendMessageA(hList, LB_GETSELCOUNT, 0, 0);
                if (n <= 0) continue;
                std::vector<int> qi(static_cast<std::size_t>(n));
                // LB_GETSELITEMS may return fewer indexes than asked for, so only the first got
                // entries are passed to Res_delete.
                const LRESULT got =
                    SendMessageA(hList, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(qi.data()));
                std::vector<std::uint32_t> qd;
                for (LRESULT i = 0; i < got; ++i)
                    qd.push_back(static_cast<std::uint32_t>(qi[static_cast<std::size_t>(i)]));
                Res_delete(Resource_ids, k, qd);
            }
            vFill_lists(hDlg);
            Resource_counts(hDlg);
            vMenu_enable(hDlg, IDM_RES_DELETE, false);
            return TRUE;
        case IDC_RES_IDS_LIST:
        case IDC_RES_IDM_LIST:
        case IDC_RES_IDC_LIST:
            // Delete follows only the box that changed: a selection left in another box does not
            // keep Delete enabled.
            if (HIWORD(wParam) == LBN_SELCHANGE)
                vMenu_enable(hDlg, IDM_RES_DELETE,
                             SendMessageA(reinterpret_cast<HWND>(lParam), LB_GETSELCOUNT, 0, 0) > 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
