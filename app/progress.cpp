// The progress display.
#include "app/progress.h"

#include "link/link.h"
#include "link/renesas.h"
#include "app/dialogs.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr DWORD dDISPLAY_GATE_MS = 125;
constexpr std::uint32_t nPUMP_PER_STEP = 25;
} // namespace

std::uint32_t Progress_start(std::uint32_t dDialog, std::uint32_t dKind, std::uint32_t dFlags, std::uint32_t dTotal)
{
    const PROGRESS_state previous = Progress;
    if ((previous.dDialog != dDialog || previous.dKind == PROGRESS_OFF) && Dlg_is_open(previous.dDialog)) {
        HWND hPrevious = Dlg_window(previous.dDialog);
        if (previous.dFlags & PROGRESS_SHOW_TEXT) SetDlgItemTextA(hPrevious, PROGRESS_STATUS, "Status");
        SetDlgItemTextA(hPrevious, PROGRESS_BAR, "");
    }
    std::memset(&Progress, 0, sizeof Progress);
    Progress.dDialog = dDialog;
    Progress.dKind = dKind;
    Progress.dFlags = dFlags;
    Progress.dTotal = dKind == PROGRESS_COUNTDOWN ? dTotal * 1000u : dTotal;
    Progress.dCurrent = 0;
    Progress.dStart = Progress.dLast_display = GetTickCount();
    if (Dlg_is_open(dDialog) && dKind != PROGRESS_OFF) Progress_step(0);
    Link_session().dAbort_state = ABORT_RUNNING;
    Link_session().dRenesas_error = 0;
    Link_session().szUSB_last_error[0] = 0;
    return 0;
}

std::uint32_t Progress_step(std::uint32_t dIncrement)
{
    if (Progress.dDialog == DLG_NONE || !Dlg_is_open(Progress.dDialog)) return 0;
    std::uint32_t dResult = Progress.dCurrent;
    switch (Progress.dKind) {
    case PROGRESS_COUNT:
        Progress.dCurrent += dIncrement;
        std::snprintf(Progress.szStatus, sizeof Progress.szStatus, "Status: %u of %u",
                      static_cast<unsigned>(Progress.dCurrent), static_cast<unsigned>(Progress.dTotal));
        dResult = Progress.dCurrent;
        break;
    case PROGRESS_PERCENT: {
        Progress.dCurrent += dIncrement;
        double dPercent = Progress.dTotal ? 100.0 * Progress.dCurrent / Progress.dTotal : 0.0;
        std::snprintf(Progress.szStatus, sizeof Progress.szStatus, "Status: %5.1f%%", dPercent);
        dResult = Progress.dCurrent;
        break;
    }
    case PROGRESS_COUNTDOWN: {
        Progress.dCurrent = GetTickCount() - Progress.dStart;
        std::uint32_t dLeft = Progress.dCurrent < Progress.dTotal ? (Progress.dTotal - Progress.dCurrent) / 1000u : 0;
        std::snprintf(Progress.szStatus, sizeof Progress.szStatus, "Pause: %u (seconds)", static_cast<unsigned>(dLeft));
        dResult = dLeft;
        break;
    }
    case PROGRESS_COMPLETED:
        std::snprintf(Progress.szStatus, sizeof Progress.szStatus, "Completed: %u of %u",
                      static_cast<unsigned>(Progress.dCurrent), static_cast<unsigned>(Progress.dTotal));
        break;
    default: break;
    }
    const std::uint32_t dDialog = Progress.dDialog;
    HWND hDlg = Dlg_window(dDialog);
    Dlg_pump_count(hDlg, nPUMP_PER_STEP);
    // The dialog may have gone while its messages were handled.
    if (!Dlg_is_open(dDialog)) return dResult;
    hDlg = Dlg_window(dDialog);
    DWORD dNow = GetTickCount();
    if (dIncrement != 0 && dNow - Progress.dLast_display < dDISPLAY_GATE_MS) return dResult;
    Progress.dLast_display = dNow;
    if (Progress.dFlags & 0x700) SetDlgItemTextA(hDlg, PROGRESS_BAR, "");
    if (Progress.dFlags & PROGRESS_SHOW_TEXT) SetDlgItemTextA(hDlg, PROGRESS_STATUS, Progress.szStatus);
    if (Dlg_icon_kind(dDialog)) Dlg_icon_step(dDialog);
    return dResult;
}

std::uint32_t Progress_draw(std::uint32_t dDialog, const DRAWITEMSTRUCT *lpItem)
{
    if (!lpItem || dDialog >= N_DLG_ENTRIES) return 0;
    COLORREF crBack = GetBkColor(lpItem->hDC);
    Dlg_set_icon_back(dDialog, crBack);
    if (lpItem->CtlID != static_cast<UINT>(PROGRESS_BAR)) return 0;
    RECT rc = lpItem->rcItem;
    rc.top += 2;
    rc.bottom -= 2;
    HBRUSH hBack = CreateSolidBrush(crBack);
    if (Progress.dTotal && Progress.dCurrent) {
        std::uint32_t dDone = Progress.dCurrent < Progress.dTotal ? Progress.dCurrent : Progress.dTotal;
        LONG nWidth = rc.right - rc.left;
        LONG nFill = static_cast<LONG>(static_cast<double>(dDone) / Progress.dTotal * nWidth);
        RECT rcDone = rc, rcRest = rc;
        rcDone.right = rc.left + nFill;
        rcRest.left = rcDone.right;
        HBRUSH hGreen = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(lpItem->hDC, &rcDone, hGreen);
        FillRect(lpItem->hDC, &rcRest, hBack);
        DeleteObject(hGreen);
    } else {
        FillRect(lpItem->hDC, &rc, hBack);
    }
    DeleteObject(hBack);
    return 1;
}
