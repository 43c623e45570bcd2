// Dialog 25, the measurement details: the handpiece's last shade match laid out as
// text (shade/shade_report.h), fetched from the handpiece on request or when the
// status poll has fetched new results, and a measurement triggered from here.
#include "app/measurement_dlg.h"

#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/progress.h"
#include "app/structures_common.h"
#include "app/utility_view.h"
#include "base/message_box.h"
#include "base/progress_state.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/link_kinds.h"
#include "link/xfer.h"
#include "link/xfer_records.h"
#include "resources/live_ids.h"
#include "shade/shade_match.h"
#include "shade/shade_report.h"

namespace {

// The view and the shade system last as long as the program.
int iMeas_view = 0;   // 0 shade report, 1 measurement parameters
// Read only for the shade report (view 0); in view 1 vRefresh checks neither system item in the
// menu.
int iMeas_system = 0; // SHADE_SYSTEM_HERITAGE or SHADE_SYSTEM_TRIAD
// Set from WM_INITDIALOG's lParam and cleared again when bDlg_view refuses the dialog; dModel
// falls back to its dView when no handpiece is identified on the link.
KRV_COMM_DLG *lpMeas_dlg = nullptr;
// Null before initialisation and after WM_DESTROY, so vRefresh does nothing, and the procedure
// ignores size, command and destroy messages for any other window.
HWND hMeas = nullptr;
// A one-shot status line: vUpload writes a failure reason here, and the next vRefresh shows it in
// place of the link status and then empties it.
char szMeas_status[200];
// Large report buffer; the EM_SETLIMITTEXT 0 sent at initialisation lifts the edit control's
// default limit so that a text this long fits.
char szMeas_body[60000];

// Compared exactly with the link status text; on a match the icon, progress bar and Measure button
// are hidden rather than just disabled.
constexpr char szLOCAL_ONLY[] = "Local Only, Not Interfaced";

// The handpiece model of the link (1 first generation, 2 TWII), else of the view.
std::uint32_t dModel()
{
    // A device kind of zero counts as no identified handpiece, so the view's model is used
    // instead.
    if (Link_session().lpComm && Link_session().lpComm->iDevice) {
        const std::uint32_t k = Link_session().lpComm->iDevice;
        // For example, LINK_TWII_USB gives 2, and any kind not named here gives 0, which makes
        // vRefresh's caption prefix "Generic ".
        return k == LINK_TW_USB || k == LINK_TW_RS232 ? 1u : k == LINK_TWII_USB ? 2u : 0u;
    }
    return lpMeas_dlg ? lpMeas_dlg->dView : 0;
}

// Rebuilds everything the dialog shows from the link session and the two view settings; vCommand,
// WM_INITDIALOG and DLG_UPDATE each end by calling it.
void vRefresh()
{
    if (!hMeas) return;
    // Link state.
    char sz[200];
    const bool bLink = bStruct_link_status(sz, sizeof sz);
    // Two separate states: a local-only status hides the link controls, while a link that is
    // merely down leaves them visible but disabled.
    const bool bLocal = std::strcmp(sz, szLOCAL_ONLY) == 0;
    for (int id : {IDC_MEAS_ICON, IDC_MEAS_PROGRESS, IDC_MEAS_MEASURE})
        ShowWindow(GetDlgItem(hMeas, id), bLocal ? SW_HIDE : SW_SHOW);
    EnableWindow(GetDlgItem(hMeas, IDC_MEAS_PROGRESS), bLink);
    EnableWindow(GetDlgItem(hMeas, IDC_MEAS_MEASURE), bLink);
    EnableWindow(GetDlgItem(hMeas, IDC_MEAS_UPLOAD), bLink);
    // The link status is shown unless vUpload left a failure reason, which replaces it this one
    // time.
    SetDlgItemTextA(hMeas, IDC_MEAS_STATUS, szMeas_status[0] ? szMeas_status : sz);
    szMeas_status[0] = 0;
    // Tab stops: 50, the first at 10 base units (wide enough for the row names), then
    // every 7 (an average character each).
    int stops[50];
    // EM_SETTABSTOPS takes dialog template units, four to an average character width: stop i = 70
    // + 28·i, so 70, 98, 126 … up to 1442 for i = 49.
    for (int i = 0; i < 50; ++i) stops[i] = 10 * 7 + 7 * 4 * i;
    SendDlgItemMessageA(hMeas, IDC_MEAS_REPORT, EM_SETTABSTOPS, 50, reinterpret_cast<LPARAM>(stops));
    // The report.
    char caption[200], title[260];
    const XFER_copies &xc = Link_session().Xfer;
    // The model prefix is used only by the shade report; the parameters report gets the model
    // number itself.
    const char *prefix = dModel() == 1 ? "Tintwand " : dModel() == 2 ? "TWII " : "Generic ";
    if (iMeas_view == 1) {
        // Both reports read the same fetched details and shade tables; only the last argument
        // differs (model here, shade system below).
        dShade_parms_report(szMeas_body, sizeof szMeas_body, caption, sizeof caption, xc.gTUVO_shade_details,
                            xc.gTUVO_shade, dModel());
        // The report's caption names the model itself.
        std::snprintf(title, sizeof title, "%s", caption);
    } else {
        dShade_match_report(szMeas_body, sizeof szMeas_body, caption, sizeof caption, xc.gTUVO_shade_details,
                            xc.gTUVO_shade, iMeas_system);
        // For example, a TWII link turns the caption into "TWII " followed by the caption.
        std::snprintf(title, sizeof title, "%s%s", prefix, caption);
    }
    SetWindowTextA(hMeas, title);
    SetDlgItemTextA(hMeas, IDC_MEAS_REPORT, szMeas_body);
    HMENU hMenu = GetMenu(hMeas);
    // The view items act as a radio pair, and each system item is checked only while the shade
    // report is the view.
    CheckMenuItem(hMenu, IDM_MEAS_SHADE, MF_BYCOMMAND | (iMeas_view == 0 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(hMenu, IDM_MEAS_PARMS, MF_BYCOMMAND | (iMeas_view == 1 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(hMenu, IDM_MEAS_HERITAGE,
                  MF_BYCOMMAND |
                      (iMeas_view == 0 && iMeas_system == SHADE_SYSTEM_HERITAGE ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(hMenu, IDM_MEAS_TRIAD,
                  MF_BYCOMMAND | (iMeas_view == 0 && iMeas_system == SHADE_SYSTEM_TRIAD ? MF_CHECKED : MF_UNCHECKED));
    // The menu bar is redrawn so that the new checks show at once.
    DrawMenuBar(hMeas);
}

// Fetches the shade match details; the shade tables come along, as the report reads
// the measured material's table.
void vUpload()
{
    LINK_session &S = Link_session();
    // The global error-reporting setting is saved and forced to 1 for these two transfers, then
    // restored, so callers see it unchanged.
    const std::uint32_t report = Link_session().bReport_errors;
    Link_session().bReport_errors = 1;
    // Starts a progress run owned by this dialog before the transfers.
    Progress_start(DLG_MEASUREMENT, PROGRESS_OFF, 0, 0);
    char why[dXFER_TEXT + 8] = "";
    // With &&, the shade tables are fetched only after the details succeed, and why holds the
    // reason from whichever transfer failed.
    const bool ok = bStruct_transfer(S, hMeas, Link_session().lpComm, XFER_DETAILS, 0, XFER_UPLOAD, why) &&
                    bStruct_transfer(S, hMeas, Link_session().lpComm, XFER_SHADES, 0, XFER_UPLOAD, why);
    Link_session().bReport_errors = report;
    // The reason becomes visible on the vRefresh that vCommand runs right after this returns.
    if (!ok) std::snprintf(szMeas_status, sizeof szMeas_status, "Status: %s", why);
}

// Handles menu and button commands, then refreshes; unknown ids and a failed measurement return
// without refreshing.
void vCommand(int id)
{
    LINK_session &S = Link_session();
    switch (id) {
    case IDM_MEAS_SHADE: iMeas_view = 0; break;
    case IDM_MEAS_PARMS: iMeas_view = 1; break;
    case IDM_MEAS_HERITAGE: iMeas_system = SHADE_SYSTEM_HERITAGE; break;
    case IDM_MEAS_TRIAD: iMeas_system = SHADE_SYSTEM_TRIAD; break;
    // Zeroes only the first SHADE_DETAILS_CLEARED bytes of the details, and the following refresh
    // builds the report from what remains.
    case IDM_MEAS_CLEAR: std::memset(&Link_session().Xfer.gTUVO_shade_details, 0, SHADE_DETAILS_CLEARED); break;
    case IDC_MEAS_UPLOAD: vUpload(); break;
    case IDC_MEAS_MEASURE:
        // On failure the error box is shown and the report is left as it was.
        if (!bHost_measure(S)) {
            Shell_message_box(hMeas, "Failed to measure color", "Error", MB_ICONSTOP | MB_TOPMOST);
            return;
        }
        break;
    default: return;
    }
    vRefresh();
}

// Places the controls for a client area of cx by cy pixels; w is the width left after an 80-pixel
// right margin.
void vLayout(int cx, int cy)
{
    const int w = cx - 80;
    MoveWindow(GetDlgItem(hMeas, IDC_MEAS_STATUS), 100, 10, w - 110, 45, TRUE);
    // The progress bar follows the buttons, whatever size the font gave them.
    RECT rb{};
    GetWindowRect(GetDlgItem(hMeas, IDC_MEAS_MEASURE), &rb);
    MapWindowPoints(nullptr, hMeas, reinterpret_cast<POINT *>(&rb), 2);
    // rb starts zeroed, so if the button's rectangle cannot be read the bar falls back to x 280, y
    // 30; a button ending at x 250 puts the bar at 260.
    const int xBar = rb.right > 0 ? static_cast<int>(rb.right) + 10 : 280;
    const int yBar = rb.bottom > 0 ? static_cast<int>(rb.top + rb.bottom) / 2 - 5 : 30;
    // The bar is at least 20 pixels wide. For example, with w 600 and xBar 260 it is 320 wide.
    MoveWindow(GetDlgItem(hMeas, IDC_MEAS_PROGRESS), xBar, yBar, w - 20 - xBar > 20 ? w - 20 - xBar : 20, 10, TRUE);
    // The report fills the rest: 10 pixels in from each side and 60 from the top, ending 10 above
    // the bottom.
    MoveWindow(GetDlgItem(hMeas, IDC_MEAS_REPORT), 10, 60, w - 20, cy - 70, TRUE);
}

} // namespace

INT_PTR CALLBACK Measurement_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Shared dialog handling runs first; any message it reports as handled goes no further.
    if (Dlg_protocol(DLG_MEASUREMENT, DLG_END_ONE_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        lpMeas_dlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        // When the view is refused, hMeas stays null, so later size, command and destroy messages
        // are ignored by this procedure.
        if (!bDlg_view(hDlg, lpMeas_dlg, 1, 0)) {
            lpMeas_dlg = nullptr;
            return TRUE;
        }
        hMeas = hDlg;
        Dlg_init(hDlg, DLG_MEASUREMENT, 1);
        // A provisional title; the vRefresh at the end of initialisation replaces it with the
        // report's own title.
        SetWindowTextA(hDlg, dModel() == 2 ? "TWII: Shade Matching Measurement Details"
                                           : "Tintwand: Shade Matching Measurement Details");
        SendDlgItemMessageA(hDlg, IDC_MEAS_REPORT, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT)),
                            0);
        SendDlgItemMessageA(hDlg, IDC_MEAS_REPORT, EM_SETLIMITTEXT, 0, 0);
        // New results fetched by the status poll (with their details) refresh the report.
        if (Link_session().lpComm && (Link_session().lpComm->tLink & LINK_UP)) Dlg_set_requests(DLG_MEASUREMENT, 0x8);
        RECT rc;
        GetClientRect(hDlg, &rc);
        vLayout(rc.right, rc.bottom);
        vRefresh();
        return TRUE;
    }
    case WM_SIZE:
        // For WM_SIZE, the low and high words of lParam are the new client width and height.
        if (hMeas == hDlg) vLayout(LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // Owner-drawn items are drawn by the shared progress display; FALSE leaves anything else
        // to the default handling.
        return Progress_draw(DLG_MEASUREMENT, item) ? TRUE : FALSE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == DLG_UPDATE) {
            // Results the poll delivered are marked taken before the report is rebuilt from them.
            Dlg_clear_results(DLG_MEASUREMENT);
            vRefresh();
            return TRUE;
        }
        if (hMeas == hDlg) vCommand(id);
        return TRUE;
    }
    case WM_DESTROY:
        // Only this dialog's own window clears the handle.
        if (hMeas == hDlg) hMeas = nullptr;
        // FALSE leaves WM_DESTROY to the default dialog handling.
        return FALSE;
    default: return FALSE;
    }
}

int iMeasurement_view()
{
    // The view outlives the dialog, so a reopened dialog shows the same report.
    return iMeas_view;
}
