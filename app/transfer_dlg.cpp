// The transfer dialog (26): moves one record between its host copy and the
// handpiece with the transfer engine, showing the progress; Cancel halts it.
#include "app/port_dlg.h"

#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/progress.h"
#include "app/utility_view.h"
#include "base/memory.h"
#include "link/port_setup.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "link/xfer_records.h"
#include "resources/ports_ids.h"

namespace {

constexpr char szBEFORE_TAG[] = "TransferBefore";

struct XFER_dlg {
    KRV_COMM_DLG *lpDlg;
    bool bStart;             // the transfer is still to run
    bool bRunning;           // the engine is moving the record
    bool bCancel;            // Cancel came while it ran
    std::uint8_t *qbyBefore; // the host copy as it was before the transfer
    std::uint32_t dSize;
    XFER_record iRecord;  // the record the dialog record names
    std::uint32_t dTable; // which shade table
};
XFER_dlg gXfer;

// Bytes of the host copy the dialog may keep and put back: the record's size, never
// more than the host copy holds.
std::uint32_t dHost_bytes(XFER_record iRecord, std::uint32_t dSize)
{
    if (iRecord >= XFER_RECORDS) return 0;
    std::size_t nElement = 0;
    if (!pXfer_host(Link_session(), iRecord, &nElement)) return 0;
    const std::size_t nHost = nElement * qXFER_RULES[iRecord].dCount;
    return nHost < dSize ? static_cast<std::uint32_t>(nHost) : dSize;
}

void vRelease()
{
    if (gXfer.qbyBefore) Mem_free(&gXfer.qbyBefore);
    gXfer.qbyBefore = nullptr;
}

void vEnd(INT_PTR iResult)
{
    if (Progress.dDialog == DLG_TRANSFER) Progress_start(DLG_NONE, 0, 0, 0);
    vRelease();
    Dlg_close(DLG_TRANSFER, iResult);
}

// A transfer the user halted leaves the host copy as it was before: neither half
// overwritten nor zero-filled.
void vPut_back()
{
    if (gXfer.qbyBefore && gXfer.lpDlg && gXfer.lpDlg->lpRecord)
        std::memcpy(gXfer.lpDlg->lpRecord, gXfer.qbyBefore, gXfer.dSize);
}

void vRun(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM_DLG *d = gXfer.lpDlg;
    if (!d || !gXfer.bStart || gXfer.bRunning) return;
    gXfer.bStart = false;
    gXfer.bRunning = true;
    char szReason[dXFER_TEXT + 32] = "";
    SetDlgItemTextA(hDlg, IDC_XFR_MESSAGE, "Transferring ...");
    const bool bOk = bStruct_transfer(S, hDlg, d->lpComm, gXfer.iRecord, gXfer.dTable, d->dDirection, szReason);
    gXfer.bRunning = false;
    if (gXfer.bCancel) {
        vPut_back();
        vEnd(IDCANCEL);
        return;
    }
    if (!Dlg_is_open(DLG_TRANSFER)) return;
    if (bOk) {
        vEnd(IDOK);
        return;
    }
    // The engine gives no reason when no port is open.
    const KRV_COMM *c = d->lpComm;
    const bool bNo_port =
        c && c->dSize == sizeof(KRV_COMM) && !bLink_handle_open(c->hUSB) && !bLink_handle_open(c->hRS232);
    if (!szReason[0] && bNo_port) std::snprintf(szReason, sizeof szReason, "No port is open.");
    char szText[200];
    std::snprintf(szText, sizeof szText, "Transfer Failed%s%s", szReason[0] ? "\r\n" : "", szReason);
    SetDlgItemTextA(hDlg, IDC_XFR_MESSAGE, szText);
}

} // namespace

INT_PTR CALLBACK Transfer_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_TRANSFER, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        vRelease();
        gXfer = XFER_dlg{};
        gXfer.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_TRANSFER, 1);
        if (!bDlg_view(hDlg, gXfer.lpDlg, 0, 0)) return TRUE;
        Dlg_set_requests(DLG_TRANSFER, DLG_REQ_EVERY_TICK);
        KRV_COMM_DLG *d = gXfer.lpDlg;
        // The dialog record carries the host copy's address; the engine takes the name.
        const XFER_record iRecord = iXfer_record_at(Link_session(), d->lpRecord, &gXfer.dTable);
        gXfer.iRecord = iRecord;
        char szCaption[120];
        const bool bStart = bXfer_dialog_caption(d->dDirection, iRecord, szCaption, sizeof szCaption);
        SetWindowTextA(hDlg, szCaption);
        bXfer_dialog_record(iRecord, nullptr, &d->dRecord_size);
        gXfer.dSize = dHost_bytes(iRecord, d->dRecord_size);
        if (!bStart) {
            SetDlgItemTextA(hDlg, IDC_XFR_MESSAGE, "Nothing to transfer.");
            return TRUE;
        }
        gXfer.qbyBefore = static_cast<std::uint8_t *>(Mem_alloc(nullptr, gXfer.dSize, szBEFORE_TAG));
        Mem_owner(&gXfer.qbyBefore);
        if (gXfer.qbyBefore) std::memcpy(gXfer.qbyBefore, d->lpRecord, gXfer.dSize);
        // The display handles waiting messages; the transfer starts on a periodic
        // command after the dialog is up.
        Progress_start(DLG_TRANSFER, PROGRESS_COUNT, PROGRESS_SHOW_TEXT | PROGRESS_SHOW_BAR, gXfer.dSize);
        gXfer.bStart = true;
        if (Dlg_is_open(DLG_TRANSFER)) Dlg_post_update(DLG_TRANSFER, 0, 0);
        return TRUE;
    }
    case WM_DRAWITEM:
        if (Progress_draw(DLG_TRANSFER, reinterpret_cast<const DRAWITEMSTRUCT *>(lParam))) return TRUE;
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE: vRun(hDlg); return TRUE;
        case IDCANCEL:
            if (gXfer.bRunning) {
                // The engine stops after its current block; the dialog closes then.
                gXfer.bCancel = true;
                Link_session().dAbort_state = ABORT_HALTED;
                EnableWindow(GetDlgItem(hDlg, IDCANCEL), FALSE);
                SetDlgItemTextA(hDlg, IDC_XFR_MESSAGE, "Halting ...");
                return TRUE;
            }
            vEnd(IDCANCEL);
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}
