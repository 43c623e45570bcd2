// Link dialog record check and view choice.
#include "app/utility_view.h"

#include <cstdio>
#include <cstring>

#include "link/link_session.h"
#include "model/host_origin.h"
#include "app/dialogs.h"
#include "base/message_box.h"
#include "app/utility.h"

namespace {

// Ends the dialog whose window this is, through the registry when it is a
// registered dialog.
void vEnd_dialog(HWND hDlg)
{
    if (hDlg == nullptr) return;
    const std::uint32_t dNumber = Dlg_number_of(hDlg);
    if (dNumber < N_DLG_ENTRIES) {
        Dlg_close(dNumber, 0);
        return;
    }
    PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
}

// The view question: 1 "None", 2 first generation, 3 TWII, 0 cancelled.
std::uint32_t dAsk_view(std::uint32_t iDevice)
{
    char szText[300];
    if (iDevice == 0)
        std::snprintf(szText, sizeof szText, "System is not interfaced.\r\nPlease choose a view.");
    else
        std::snprintf(szText, sizeof szText, "System interfaced to:\r\n%s\r\nChoose a view to change.",
                      Link_interface_name(iDevice));
    static const std::uint16_t qwValues[] = {1, 2, 3};
    return Choice_box(3, BOX_LIST, "Choose View", szText, "None\tTintwand\xAE\tTintwand\xAE Pocket", qwValues);
}

} // namespace

const char *Link_interface_name(std::uint32_t iDevice)
{
    static const char *const qszNames[] = {"Not Interfaced", "Tintwand\xAE USB", "Tintwand\xAE RS232", "Renesas Boot",
                                           "TWII"};
    return iDevice < sizeof qszNames / sizeof qszNames[0] ? qszNames[iDevice] : qszNames[0];
}

bool bDlg_view(HWND hDlg, KRV_COMM_DLG *lpDlg, std::uint32_t bFrom_link, std::uint32_t bAsk)
{
    // The size word counts the record as this platform lays it out (92 bytes
    // on 32-bit Windows; the two pointer words are wider on 64-bit).
    const bool bBad =
        lpDlg == nullptr || lpDlg->dSize != sizeof(KRV_COMM_DLG) ||
        (lpDlg->bAccept_size == 0 && (lpDlg->lpComm == nullptr || lpDlg->lpComm->dSize != sizeof(KRV_COMM)));
    if (bBad) {
        Shell_message_box(hDlg, "KRV_COMM_DLG\r\nstructure not defined.", "Error", MB_ICONHAND | MB_TOPMOST);
        vEnd_dialog(hDlg);
        return false;
    }
    if (lpDlg->dView != 0) return true;
    const std::uint32_t iDevice = lpDlg->lpComm ? lpDlg->lpComm->iDevice : 0;
    if (bFrom_link) {
        if (iDevice == LINK_TW_USB || iDevice == LINK_TW_RS232) lpDlg->dView = 1;
        if (iDevice == LINK_TWII_USB) lpDlg->dView = 2;
        return true;
    }
    if (!bAsk) return true;
    const std::uint32_t dChoice = dAsk_view(iDevice);
    lpDlg->dView = dChoice >= 1 && dChoice <= 3 ? dChoice - 1 : 0;
    iView_fill_defaults(Link_session().Copies, lpDlg->dView);
    return true;
}

bool bDlg_view_again(HWND hDlg, KRV_COMM_DLG *lpDlg)
{
    if (!lpDlg) return false;
    const std::uint32_t dBefore = lpDlg->dView;
    lpDlg->dView = 0;
    // The record check only (nothing is asked here).
    if (!bDlg_view(hDlg, lpDlg, 0, 0)) return false;
    const std::uint32_t iDevice = lpDlg->lpComm ? lpDlg->lpComm->iDevice : 0;
    const std::uint32_t dChoice = dAsk_view(iDevice);
    if (dChoice < 1 || dChoice > 3) {
        lpDlg->dView = dBefore; // Cancel keeps the view
        return true;
    }
    lpDlg->dView = dChoice - 1;
    iView_fill_defaults(Link_session().Copies, lpDlg->dView);
    return true;
}
