// Dialog 16, Settings: COMM_version or TWII_settings as a grid of fields,
// each row edited element by element; upload, download (with the store in
// flash after TWII_settings) and a reload of the catalogue.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "app/structures_common.h"
#include "app/structures_dlg.h"
#include "link/host_core.h"
#include "link/link_session.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "model/catalogue.h"
#include "model/default_images.h"
#include "model/field_edit.h"
#include "model/host_copies.h"
#include "resources/structures_ids.h"
#include "app/dialogs.h"
#include "app/service_log.h"
#include "base/message_box.h"
#include "base/text.h"
#include "app/utility.h"
#include "app/utility_view.h"
#include "app/progress.h"
#include "model/host_origin.h"

namespace {

// The two records the grid can show; gSet.iEdit holds one of them and every helper below picks its
// table, memory, size and name from it.
enum : int { EDIT_VERSION = 0, EDIT_SETTINGS = 1 };

// State of the Settings dialog, reset to zero at WM_INITDIALOG so nothing from an earlier opening
// survives.
struct SETTINGS_dlg {
    KRV_COMM_DLG *lpDlg;
    int iEdit;
    // A message from the last command; while it is not empty vStatus shows it instead of the link
    // status, and vCommand clears it right after the refresh that showed it.
    char szStatus[200];
    bool bClose_after; // Cancel came while a transfer ran
};
SETTINGS_dlg gSet;

// Gives the field table of the record being edited and writes its row count through pn;
// COMM_version always has 10 rows.
const FIELD_DESC *qFields(int *pn)
{
    if (gSet.iEdit == EDIT_SETTINGS) {
        *pn = TWII_SETTINGS_FIELDS;
        return qTWII_settings_fields;
    }
    *pn = 10;
    return qCOMM_version_fields;
}
// The program's own copy in the link session is edited, loaded, cleared and transferred in place,
// so every change here is seen by the rest of the program at once.
void *pImage()
{
    return gSet.iEdit == EDIT_SETTINGS ? static_cast<void *>(&Link_session().Copies.gTWII_settings)
                                       : static_cast<void *>(&Link_session().Copies.gCOMM_version);
}
// Defaults are loaded only when their size equals this, so a mismatched default image never
// overwrites the copy.
std::size_t dImage_size()
{
    return gSet.iEdit == EDIT_SETTINGS ? sizeof Link_session().Copies.gTWII_settings
                                       : sizeof Link_session().Copies.gCOMM_version;
}
const char *szRecord()
{
    return gSet.iEdit == EDIT_SETTINGS ? "TWII_settings" : "COMM_version";
}
// Without a view descriptor the view counts as 0; views 1 and 2 select the Tintwand and TWII
// titles and menu labels.
std::uint32_t dView()
{
    return gSet.lpDlg ? gSet.lpDlg->dView : 0;
}

// The title follows record and view: for example COMM_version in view 2 gives "TWII:
// TWII_version", and in any other view "Tintwand: TW_version". The Defaults item is enabled only
// when Default_image reports a nonzero size for this record and view.
void vTitle(HWND hDlg)
{
    const char *sz = gSet.iEdit == EDIT_SETTINGS ? "TWII: TWII_settings"
                     : dView() == 2              ? "TWII: TWII_version"
                                                 : "Tintwand: TW_version";
    SetWindowTextA(hDlg, sz);
    HMENU hMenu = GetMenu(hDlg);
    char szView[40];
    std::snprintf(szView, sizeof szView, "&View (%s)", dView() == 1 ? "Tintwand" : dView() == 2 ? "TWII" : "");
    ModifyMenuA(hMenu, IDM_SET_VIEW, MF_BYCOMMAND | MF_STRING, IDM_SET_VIEW, szView);
    EnableMenuItem(hMenu, IDM_SET_SETTINGS, MF_BYCOMMAND | (dView() == 1 ? MF_GRAYED : MF_ENABLED));
    uint32_t dDefault = 0;
    Default_image(gSet.iEdit == EDIT_SETTINGS ? STRUCT_SETTINGS : STRUCT_VERSION, static_cast<int>(dView()), &dDefault);
    EnableMenuItem(hMenu, IDM_SET_DEFAULT, MF_BYCOMMAND | (dDefault ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hDlg);
}

// Rebuilds the whole list with redraw off, one row per field; the cell text is formatted with the
// TWII_setup copy as well as the record.
void vFill(HWND hDlg)
{
    HWND hList = GetDlgItem(hDlg, IDC_SET_LIST);
    SendMessageA(hList, WM_SETREDRAW, FALSE, 0);
    SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    int n = 0;
    const FIELD_DESC *q = qFields(&n);
    for (int i = 0; i < n; ++i) {
        LVITEMA it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = const_cast<char *>(q[i].szName);
        SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
        char szCell[1200];
        vField_cell_text(q[i], pImage(), Link_session().Copies.gTWII_setup, szCell, sizeof szCell);
        it.iSubItem = 1;
        it.pszText = szCell;
        SendMessageA(hList, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&it));
    }
    SendMessageA(hList, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hList, nullptr, TRUE);
}

// Upload and Reload need only the link; Download also needs a record with some origin.
void vStatus(HWND hDlg)
{
    char sz[200];
    const bool bLink = bStruct_link_status(sz, sizeof sz);
    SetDlgItemTextA(hDlg, IDC_SET_STATUS, gSet.szStatus[0] ? gSet.szStatus : sz);
    for (int id : {IDC_SET_UPLOAD, IDC_SET_RELOAD}) EnableWindow(GetDlgItem(hDlg, id), bLink);
    // A record that holds nothing (never read, loaded or typed in) is not offered
    // for download.
    EnableWindow(GetDlgItem(hDlg, IDC_SET_DOWNLOAD), bLink && iHost_origin(pImage()) != ORIGIN_NONE);
}

// Title first, so the menu matches the record before the list and buttons are rebuilt.
void vRefresh(HWND hDlg)
{
    vTitle(hDlg);
    vFill(hDlg);
    vStatus(hDlg);
}

// Edits row iRow element by element. A typed text that is not a value of the
// field's type is refused with a message and asked for again; a cancel ends
// the editing (elements confirmed before it stay).
void vEdit_row(HWND hDlg, int iRow)
{
    int n = 0;
    const FIELD_DESC *q = qFields(&n);
    // Rows outside the table or not editable are ignored without a message.
    if (iRow < 0 || iRow >= n || !bField_desc_editable(q[iRow])) return;
    const FIELD_DESC &d = q[iRow];
    // Each element gets its own entry box and is stored as soon as it is accepted, so a cancel on
    // element 3 keeps elements 0 to 2.
    for (uint32_t i = 0; i < d.dCount; ++i) {
        char szPrompt[80];
        vField_prompt(d, i, Link_session().Copies.gTWII_setup, szPrompt, sizeof szPrompt);
        char szText[64];
        vField_element_text(d, pImage(), i, szText, sizeof szText);
        // Repeats the same element until its text is accepted or the box is cancelled.
        for (;;) {
            if (!Entry_box(hDlg, szPrompt, szText, dField_entry_mode(d.dType), dField_entry_room(d.dType))) {
                vRefresh(hDlg);
                return;
            }
            char szError[200];
            if (bField_store_text(d, pImage(), i, szText, szError, sizeof szError)) {
                vHost_origin_edited(pImage());
                break;
            }
            Shell_message_box(hDlg, szError, "Invalid Entry", MB_OK | MB_ICONHAND | MB_TOPMOST);
        }
    }
    vRefresh(hDlg);
}

// One transfer with the progress bar; the button of its direction halts it meanwhile.
int iTransfer(HWND hDlg, std::uint32_t dDirection)
{
    const int idHalt = dDirection == XFER_UPLOAD ? IDC_SET_UPLOAD : IDC_SET_DOWNLOAD;
    // During the transfer only the button of its own direction stays enabled, and it is relabelled
    // Halt.
    for (int id : {IDC_SET_UPLOAD, IDC_SET_DOWNLOAD, IDC_SET_RELOAD}) EnableWindow(GetDlgItem(hDlg, id), id == idHalt);
    SetDlgItemTextA(hDlg, idHalt, "&Halt");
    SetDlgItemTextA(hDlg, IDC_SET_STATUS, dDirection == XFER_UPLOAD ? "Uploading ..." : "Downloading ...");
    UpdateWindow(hDlg);
    // The result text goes into gSet.szStatus, which the next refresh shows.
    const int i = iStruct_move(hDlg, DLG_SETTINGS, gSet.iEdit == EDIT_SETTINGS ? XFER_SETTINGS : XFER_VERSION, 0,
                               pImage(), dImage_size(), dDirection, gSet.szStatus, sizeof gSet.szStatus);
    // The dialog can be closed during the transfer; the buttons are relabelled only if this same
    // window is still the open Settings dialog.
    if (!Dlg_is_open(DLG_SETTINGS) || Dlg_window(DLG_SETTINGS) != hDlg) return i;
    SetDlgItemTextA(hDlg, IDC_SET_UPLOAD, "&Upload");
    SetDlgItemTextA(hDlg, IDC_SET_DOWNLOAD, "Do&wnload");
    return i;
}

// Order: confirm defaults, download, then for TWII_settings only ask about the flash store and log
// it as a service job; a refused confirmation or a failed download ends it early.
void vDownload(HWND hDlg)
{
    LINK_session &S = Link_session();
    if (!bStruct_defaults_confirmed(hDlg, pImage(), szRecord())) return;
    // Read before the transfer, so the flash question reflects what was actually sent.
    const bool bDefaults = iHost_origin(pImage()) == ORIGIN_DEFAULTS;
    if (iTransfer(hDlg, XFER_DOWNLOAD) != MOVE_OK) return;
    if (gSet.iEdit != EDIT_SETTINGS) return;
    // Built-in defaults never reach the flash without the question saying so.
    const char *szQuestion = bDefaults ? "TWII_settings holds the built-in defaults,\r\nnot this handpiece's "
                                         "calibration.\r\n\r\nStore in FLASH?"
                                       : "Store in FLASH?";
    if (Shell_message_box(hDlg, szQuestion, "Download Settings", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
        return;
    // Whether or not the store succeeded, the status text is passed to the service log, which
    // records the job.
    const bool bStored = bHost_store(S);
    std::snprintf(gSet.szStatus, sizeof gSet.szStatus, "%s", bStored ? "Status - OK" : "Status: Store FAILED");
    vService_store_flash(hDlg, gSet.szStatus);
}

void vCommand(HWND hDlg, int id)
{
    LINK_session &S = Link_session();
    // A transfer is running; Upload and Download act as its halt, every other command is dropped.
    if (bStruct_busy()) {
        // While a transfer runs only its halt is taken.
        if (id == IDC_SET_UPLOAD || id == IDC_SET_DOWNLOAD) bStruct_halt();
        return;
    }
    switch (id) {
    case IDM_SET_VERSION: gSet.iEdit = EDIT_VERSION; break;
    case IDM_SET_SETTINGS: gSet.iEdit = EDIT_SETTINGS; break;
    case IDM_SET_DEFAULT: {
        uint32_t dSize = 0;
        const void *p = Default_image(gSet.iEdit == EDIT_SETTINGS ? STRUCT_SETTINGS : STRUCT_VERSION,
                                      static_cast<int>(dView()), &dSize);
        // Defaults replace the copy only when an image exists, its size matches and the user
        // agrees.
        if (p && dSize == dImage_size() &&
            Shell_message_box(hDlg, "Load Defaults?", szRecord(), MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES) {
            std::memcpy(pImage(), p, dSize);
            vHost_origin_set(pImage(), ORIGIN_DEFAULTS);
        }
        break;
    }
    // A cleared record has origin none, so vStatus disables Download until it is read, loaded or
    // typed in again.
    case IDM_SET_CLEAR:
        std::memset(pImage(), 0, dImage_size());
        vHost_origin_set(pImage(), ORIGIN_NONE);
        break;
    // Sets the install date in COMM_version whichever record is being shown.
    case IDM_SET_TODAY: {
        char szDate[32] = "";
        Today_text(nullptr, szDate);
        vSn_set(Link_session().Copies.gCOMM_version.snInstall_date, szDate);
        vHost_origin_edited(&Link_session().Copies.gCOMM_version);
        break;
    }
    case IDM_SET_VIEW:
        if (gSet.lpDlg) {
            // If the view cannot be changed the dialog is not refreshed.
            if (!bDlg_view_again(hDlg, gSet.lpDlg)) return;
            // TWII_settings is offered only in view 2, so any other view switches back to
            // COMM_version.
            if (dView() != 2) gSet.iEdit = EDIT_VERSION;
        }
        break;
    case IDC_SET_UPLOAD: iTransfer(hDlg, XFER_UPLOAD); break;
    case IDC_SET_DOWNLOAD: vDownload(hDlg); break;
    case IDC_SET_RELOAD:
        std::snprintf(gSet.szStatus, sizeof gSet.szStatus, "%s",
                      bUSB_load_table(S) ? "Status - Table Reloaded" : "Status: Reload FAILED");
        break;
    default: return;
    }
    // A command such as a transfer may have closed the dialog; nothing further touches a window
    // that is no longer this one.
    if (!Dlg_is_open(DLG_SETTINGS) || Dlg_window(DLG_SETTINGS) != hDlg) return;
    // Cancel arrived during a transfer; now that it is over the dialog closes instead of
    // refreshing.
    if (gSet.bClose_after) {
        Dlg_close(DLG_SETTINGS, IDCANCEL);
        return;
    }
    vRefresh(hDlg);
    gSet.szStatus[0] = 0; // the message stays until the next refresh
}

} // namespace

INT_PTR CALLBACK Settings_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // While a transfer runs, OK and Cancel halt it (below) and the tabs do nothing.
    const std::uint32_t tParts = bStruct_busy() ? DLG_END_OWN | DLG_TABS_HELD : DLG_END_ID;
    // Messages the shared dialog protocol handles stop here.
    if (Dlg_protocol(DLG_SETTINGS, tParts, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        // The view descriptor arrives in lParam and is kept for dView.
        gSet = SETTINGS_dlg{};
        gSet.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_SETTINGS, 1);
        vView_follows_link(gSet.lpDlg);
        // If no view can be set up the dialog skips building its list.
        if (!bDlg_view(hDlg, gSet.lpDlg, 1, 0)) return TRUE;
        // With view 0 a second attempt is made with different arguments before giving up.
        if (dView() == 0 && !bDlg_view(hDlg, gSet.lpDlg, 0, 1)) return TRUE;
        // View 2 opens on TWII_settings; views 0 and 1 open on COMM_version.
        gSet.iEdit = dView() == 2 ? EDIT_SETTINGS : EDIT_VERSION;
        HWND hList = GetDlgItem(hDlg, IDC_SET_LIST);
        SendMessageA(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        const struct {
            const char *sz;
            int cx;
        } qCol[] = {{"Field", 130}, {"Data", 900}};
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNA col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.pszText = const_cast<char *>(qCol[c].sz);
            col.cx = qCol[c].cx;
            SendMessageA(hList, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
        }
        vRefresh(hDlg);
        return TRUE;
    }
    case WM_SIZE: vStruct_place_view(hDlg, IDC_SET_LIST, LOWORD(lParam), HIWORD(lParam)); return TRUE;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT *lpItem = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // Only the progress bar is owner-drawn; other items are left to the default handling.
        return lpItem->CtlID == IDC_STRUCT_BAR && Progress_draw(DLG_SETTINGS, lpItem) ? TRUE : FALSE;
    }
    case WM_NOTIFY: {
        const NMHDR *h = reinterpret_cast<const NMHDR *>(lParam);
        if (h->idFrom == IDC_SET_LIST && h->code == LVN_ITEMACTIVATE) {
            // Editing is refused while a transfer runs, since the transfer uses the same memory.
            if (bStruct_busy()) return TRUE;
            int iRow = 0;
            if (List_row_at(h->hwndFrom, &iRow, reinterpret_cast<const NMITEMACTIVATE *>(lParam)))
                vEdit_row(hDlg, iRow);
            return TRUE;
        }
        return FALSE;
    }
    // Commands pass through the shared handler, which receives the close-after flag and this
    // dialog's refresh and command functions.
    case WM_COMMAND: vStruct_command(hDlg, LOWORD(wParam), &gSet.bClose_after, vRefresh, vCommand); return TRUE;
    default: return FALSE;
    }
}
