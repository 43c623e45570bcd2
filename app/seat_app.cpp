// The program fills in the seats of the floors below it.
#include "app/seat_app.h"

#include <windows.h>

#include "app/dialogs.h"
#include "app/main.h"
#include "app/progress.h"
#include "base/base_hooks.h"
#include "base/debug_line.h"
#include "base/message_box.h"
#include "base/text_win.h"
#include "link/link_session.h"
#include "link/seat.h"
#include "resources/renesas_ids.h"

namespace {
std::uint32_t dTicks()
{
    return GetTickCount();
}
void vWait_busy(std::uint32_t dMilliseconds)
{
    Wait_busy_ms(dMilliseconds);
}
void vWait_pumped(std::uint32_t dMilliseconds)
{
    Dlg_wait_ms(dMilliseconds);
}
void vDebug(const char *szLine)
{
    vDebug_line(szLine);
}
void vProgress_start(LINK_session &, std::uint32_t dDialog, std::uint32_t dKind, std::uint32_t dFlags,
                     std::uint32_t dTotal)
{
    Progress_start(dDialog, dKind, dFlags, dTotal);
}
std::uint32_t dProgress_step(LINK_session &, std::uint32_t dIncrement)
{
    return Progress_step(dIncrement);
}
int iAsk(const char *szText, const char *szCaption, std::uint32_t dType)
{
    return Shell_message_box(nullptr, szText, szCaption, dType);
}
void vStatus_text(void *pWindow, std::uint32_t dWhere, const char *szText)
{
    vApp_link_status_text(static_cast<HWND>(pWindow), dWhere, szText);
}

void vList_changed(std::uint32_t dWhich)
{
    Dlg_post_update(DLG_UTILITY_STATUS, 1, dWhich);
}
void vClose_all_dialogs()
{
    for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) Dlg_close(n, 0);
    // The boot loader and the updater hide the main window while they are open: with
    // them closed, the program carries on from its main window, never without one.
    if (Main.hMain_window && IsWindow(Main.hMain_window) && !IsWindowVisible(Main.hMain_window)) {
        ShowWindow(Main.hMain_window, SW_SHOWNORMAL);
        SetForegroundWindow(Main.hMain_window);
    }
}
} // namespace

void vApp_link_status_text(HWND hWnd, std::uint32_t dWhere, const char *szText)
{
    if (!hWnd) return;
    if (dWhere == LINK_TEXT_STATE)
        SetWindowTextA(hWnd, szText);
    else if (dWhere == LINK_TEXT_RENESAS)
        SetDlgItemTextA(hWnd, IDC_REN_STATUS_LINE, szText);
}

std::uint32_t dApp_choose_file(OPENFILENAMEA *pOfn, std::uint32_t bOpen, std::uint32_t *pdError)
{
    const BOOL bChosen = bOpen ? GetOpenFileNameA(pOfn) : GetSaveFileNameA(pOfn);
    *pdError = bChosen ? 0 : CommDlgExtendedError();
    return bChosen ? 1 : 0;
}

void vApp_fill_seats()
{
    // The seat of the session the program gave the link; the observers the dialogs
    // hang on it stay.
    LINK_SEAT &seat = Link_session().Seat;
    seat.dTicks = dTicks;
    seat.vWait_busy = vWait_busy;
    seat.vWait_pumped = vWait_pumped;
    seat.vDebug = vDebug;
    seat.vProgress_start = vProgress_start;
    seat.dProgress_step = dProgress_step;
    seat.iAsk = iAsk;
    seat.vStatus_text = vStatus_text;
    // The owner of the base floor's boxes stays the window that took it.
    gBase_hooks = BASE_HOOKS{vList_changed, vClose_all_dialogs, dApp_choose_file, gBase_hooks.hOwner};
}
