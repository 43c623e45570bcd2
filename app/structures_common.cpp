/*
 * Runs one record transfer at a time for the workbench dialogs and turns the link's state into
 * status text. lpStruct_link gates everything: it yields the session's link only when its size
 * field matches and a USB or serial handle is open. iStruct_move snapshots the host copy and its
 * origin, marks the shared gRun state as running, sizes the progress bar with dMoved_bytes, and
 * then either stamps a read as handpiece data or restores the snapshot. bStruct_halt sets both
 * gRun.bHalt and the session's abort state, so the engine stops and iStruct_move reports the end
 * as halted.
 */
#include "app/structures_common.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/dialogs.h"
#include "app/progress.h"
#include "base/message_box.h"
#include "base/progress_state.h"
#include "link/link_session.h"
#include "link/loader.h"
#include "link/xfer.h"
#include "model/host_origin.h"
#include "model/version_table.h"
#include "resources/shell_ids.h"

namespace {
// Null and INVALID_HANDLE_VALUE both count as closed.
bool bOpen(HANDLE h)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

// The transfer that runs (one at a time: the progress display handles waiting
// messages, so a second click must not start another one inside it).
struct STRUCT_run {
    // Set only for the length of one iStruct_move call; bStruct_busy and bStruct_halt read it.
    bool bRunning;
    bool bHalt;
};
// Reset to all false after each transfer, whatever its outcome.
STRUCT_run gRun;

// Bytes the transfer of a record moves (the progress total).
std::uint32_t dMoved_bytes(XFER_record r, std::size_t dSize)
{
    // The catalogue counts a fixed total, whatever dSize is.
    if (r == XFER_CATALOGUE) return 68;
    if (r >= XFER_RECORDS) return static_cast<std::uint32_t>(dSize);
    const XFER_rule &rule = qXFER_RULES[r];
    // A record with a catalogue slot counts that slot's window size times the rule's count. For
    // example, a window of 64 bytes with a count of 4 gives 256. A slot outside the catalogue or a
    // window of zero falls back to dSize.
    const std::uint32_t d =
        rule.dSlot < CATALOGUE_SLOTS ? Link_session().Copies.qdWindows_size[rule.dSlot] * rule.dCount : 0;
    return d ? d : static_cast<std::uint32_t>(dSize);
}
} // namespace

KRV_COMM *lpStruct_link()
{
    // A size field that does not match rejects a stale or foreign structure before any handle is
    // read.
    if (!Link_session().lpComm || Link_session().lpComm->dSize != sizeof(KRV_COMM)) return nullptr;
    return bOpen(Link_session().lpComm->hUSB) || bOpen(Link_session().lpComm->hRS232) ? Link_session().lpComm : nullptr;
}

bool bStruct_link_status(char *szOut, std::size_t cap)
{
    KRV_COMM *p = lpStruct_link();
    if (!p) {
        // "USB Not Interfaced" appears only when the structure has an open USB handle but failed
        // the size check.
        std::snprintf(szOut, cap, "%s",
                      Link_session().lpComm && bOpen(Link_session().lpComm->hUSB) ? "USB Not Interfaced"
                                                                                  : "Local Only, Not Interfaced");
        return false;
    }
    // The handle is open but LINK_UP is not set, so the state is unknown. The answer is still
    // true, so callers treat the link as present.
    if (!(p->tLink & LINK_UP))
        std::snprintf(szOut, cap, "Status interface UNKNOWN");
    else if (bOpen(p->hUSB))
        std::snprintf(szOut, cap, "USB Status - OK");
    else
        std::snprintf(szOut, cap, "RS232 Status - OK");
    return true;
}

int iStruct_move(HWND hDlg, std::uint32_t dDialog, XFER_record iRecord, std::uint32_t dTable, void *lpRecord,
                 std::size_t dSize, std::uint32_t dDirection, char *szStatus, std::size_t cap)
{
    LINK_session &S = Link_session();
    KRV_COMM *p = lpStruct_link();
    if (!p) {
        std::snprintf(szStatus, cap, "Status: Local Only, Not Interfaced");
        return MOVE_NO_LINK;
    }
    // The no-link answer takes precedence over busy.
    if (gRun.bRunning) return MOVE_BUSY;
    // The host copy as it was: a failed or halted transfer puts it back, so the view
    // never shows a zero-filled or half-read record as if it were the handpiece's.
    std::vector<std::uint8_t> qbyBefore(static_cast<const std::uint8_t *>(lpRecord),
                                        static_cast<const std::uint8_t *>(lpRecord) + dSize);
    const HOST_ORIGIN oBefore = iHost_origin(lpRecord);
    gRun = STRUCT_run{true, false};
    Progress_start(dDialog, PROGRESS_COUNT, PROGRESS_SHOW_BAR, dMoved_bytes(iRecord, dSize));
    char szReason[dXFER_TEXT + 32] = "";
    const bool b = bStruct_transfer(S, hDlg, p, iRecord, dTable, dDirection, szReason);
    // The engine may set the abort state by itself, so either flag means halted.
    const bool bHalted = gRun.bHalt || Link_session().dAbort_state == ABORT_HALTED;
    // The progress display is stopped only if this dialog still owns it.
    if (Progress.dDialog == dDialog) Progress_start(DLG_NONE, 0, 0, 0);
    gRun = STRUCT_run{};
    if (IsWindow(hDlg)) InvalidateRect(GetDlgItem(hDlg, PROGRESS_BAR), nullptr, TRUE); // the bar empties
    if (b && !bHalted) {
        // Only an upload (a read from the handpiece) changes the origin; a download leaves it as
        // it was.
        if (dDirection == XFER_UPLOAD) vHost_origin_set(lpRecord, ORIGIN_HANDPIECE);
        std::snprintf(szStatus, cap, "%s",
                      dDirection == XFER_UPLOAD ? "Status - Uploaded Successfully"
                                                : "Status - Downloaded Successfully");
        return MOVE_OK;
    }
    std::memcpy(lpRecord, qbyBefore.data(), dSize);
    vHost_origin_set(lpRecord, oBefore);
    const bool bUp = dDirection == XFER_UPLOAD;
    // For a failed download that left sectors erased and kept, the link's own report takes
    // precedence over any other text.
    if (!bUp && bEZ_flash_kept(nullptr) && p->szStatus[0])
        // Sectors erased and kept by the PC: the link's own report says which and what to do.
        std::snprintf(szStatus, cap, "Status: %s", p->szStatus);
    else if (bHalted)
        std::snprintf(szStatus, cap, "%s", bUp ? "Status: Upload halted, nothing changed" : "Status: Download halted");
    else if (bUp && szReason[0] && std::strcmp(szReason, "Upload FAILED") != 0)
        std::snprintf(szStatus, cap, "Status: %s", szReason);
    else
        std::snprintf(szStatus, cap, "Status: %s",
                      bUp           ? "Upload FAILED, nothing changed"
                      : szReason[0] ? szReason
                                    : "FAILED");
    return bHalted ? MOVE_HALTED : MOVE_FAILED;
}

bool bStruct_busy()
{
    return gRun.bRunning;
}

bool bStruct_halt()
{
    if (!gRun.bRunning) return false;
    gRun.bHalt = true;
    Link_session().dAbort_state = ABORT_HALTED;
    return true;
}

void vStruct_place_view(HWND hDlg, int idView, int w, int h)
{
    // The 6 by 30 dialog units become pixels. For example, 9 by 49 on a 600 by 400 tab places the
    // view at (9,49), sized 600-85-9 = 506 wide by 400-49-6 = 345 high.
    RECT rc{0, 0, 6, 30};
    MapDialogRect(hDlg, &rc);
    MoveWindow(GetDlgItem(hDlg, idView), rc.right, rc.bottom, w - 85 - rc.right, h - rc.bottom - 6, TRUE);
}

void vStruct_command(HWND hDlg, int id, bool *pbClose_after, void (*pfnRefresh)(HWND), void (*pfnCommand)(HWND, int))
{
    if (id == DLG_UPDATE) {
        // While a transfer runs, the refresh is skipped, so the view is not redrawn from a record
        // that is still being written.
        if (!bStruct_busy()) pfnRefresh(hDlg);
        return;
    }
    if (id == IDOK || id == IDCANCEL) {
        // Closing while a transfer runs halts it; the dialog closes once it stopped.
        *pbClose_after = bStruct_halt();
        return;
    }
    pfnCommand(hDlg, id);
}

bool bStruct_defaults_confirmed(HWND hDlg, const void *lpRecord, const char *szName)
{
    // Any origin other than the defaults passes without asking.
    if (iHost_origin(lpRecord) != ORIGIN_DEFAULTS) return true;
    char szText[300];
    std::snprintf(szText, sizeof szText,
                  "%s holds the built-in defaults,\r\nnot data read from this handpiece.\r\n\r\n"
                  "Write the defaults to the handpiece?",
                  szName);
    return Shell_message_box(hDlg, szText, szName, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
}

void vView_follows_link(KRV_COMM_DLG *lpDlg)
{
    const KRV_COMM *p = lpStruct_link();
    // Only a dialog attached to the current link is changed.
    if (!lpDlg || !p || lpDlg->lpComm != p) return;
    // For these device kinds, dView 0 makes the dialog choose its view again; other devices keep
    // theirs.
    if (p->iDevice == LINK_TW_USB || p->iDevice == LINK_TW_RS232 || p->iDevice == LINK_TWII_USB) lpDlg->dView = 0;
}
