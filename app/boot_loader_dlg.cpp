// Dialog 31, the TWII boot loader: binds the step machine to the link, the
// progress display, the flash image and the dialog's controls.
#include "app/boot_loader_dlg.h"

#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/main.h"
#include "app/placement.h"
#include "app/progress.h"
#include "app/service_log.h"
#include "base/message_box.h"
#include "link/device.h"
#include "link/link.h"
#include "link/link_session.h"
#include "link/ren_usb.h"
#include "link/renesas.h"
#include "link/seat.h"
#include "model/default_images.h"
#include "model/host_copies.h"
#include "resources/boot_loader_ids.h"
#include "update/builtin_image.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"

namespace {

// The boot loader's step record for this dialog. The procedure below is the only code here that
// changes it. Boot_loader_state gives others read-only access.
BOOT_loader Boot_loader;
// Handle of the open boot loader dialog, null while it is closed. It is set at WM_INITDIALOG and
// cleared when the flash check fails and on Cancel, so hCtl yields null once the dialog is gone.
HWND hBld;

// Returns the dialog's control with this id, or null when no dialog is open. Callers test for null
// or pass the handle on.
HWND hCtl(int iId)
{
    return hBld ? GetDlgItem(hBld, iId) : nullptr;
}

// With lParam TRUE, WM_NEXTDLGCTL takes wParam as the control to focus. The dialog manager then
// moves the focus and its default-button handling together.
void vFocus(int iId)
{
    HWND h = hCtl(iId);
    if (h) SendMessageA(hBld, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
}

// Copies the step machine's message into the panel, marks the panel dirty without erasing it, and
// paints it at once. UpdateWindow makes the new text show before the current step returns, instead
// of on a later WM_PAINT.
void vRedraw_panel()
{
    HWND hPanel = hCtl(IDC_BLD_PANEL);
    if (!hPanel) return;
    SetWindowTextA(hPanel, Boot_loader.szMessage);
    InvalidateRect(hPanel, nullptr, FALSE);
    UpdateWindow(hPanel);
}

// Builds the callback table through which the step machine reaches everything outside itself. That
// covers the link session, the seat's clock and busy wait, the progress display, this dialog's
// buttons, focus and check box, the question box, the default records and the image loaders and
// programmer.
BOOT_loader_ops Make_ops()
{
    BOOT_loader_ops o{};
    o.vLink_reset_usb = [] { vLink_reset_for_usb(&Link_session().Main_comm); };
    o.iLink_search = [] { return static_cast<int>(iLink_search(Link_session(), &Link_session().Main_comm)); };
    o.dLink_device = [] { return static_cast<unsigned>(Link_session().Main_comm.iDevice); };
    o.tLink_state = [] { return Link_session().Main_comm.tLink; };
    // Copies the link's status text into the caller's buffer; snprintf cuts it to n bytes.
    o.vLink_reason = [](char *sz, std::size_t n) { std::snprintf(sz, n, "%s", Link_session().Main_comm.szStatus); };
    o.vLink_close = [] { vLink_close(Link_session()); };
    o.dTicks = [] { return std::uint32_t(Link_session().Seat.dTicks()); };
    o.vWait = [](std::uint32_t d) { Link_session().Seat.vWait_busy(d); };
    o.vProgress_start = [](unsigned k, std::uint32_t t) {
        // Off is the display of no dialog: the status heading goes back to "Status"
        // instead of keeping the last countdown or count.
        if (k == PROGRESS_OFF)
            Progress_start(DLG_NONE, PROGRESS_OFF, 0, 0);
        else
            Progress_start(DLG_TWII_BOOT_LOADER, k, PROGRESS_SHOW_TEXT | PROGRESS_SHOW_BAR, t);
    };
    o.vProgress_step = [] { Progress_step(1); };
    // Each flag enables or greys one of OK, Abort and Next.
    o.vButtons = [](bool bOk, bool bAbort, bool bNext) {
        EnableWindow(hCtl(IDC_BLD_OK), bOk);
        EnableWindow(hCtl(IDC_BLD_ABORT), bAbort);
        EnableWindow(hCtl(IDC_BLD_NEXT), bNext);
    };
    o.vFocus_ok = [] { vFocus(IDC_BLD_OK); };
    o.vFocus_next = [] { vFocus(IDC_BLD_NEXT); };
    // True only for BST_CHECKED, so an indeterminate check box counts as off.
    o.bFilter_box = [] { return IsDlgButtonChecked(hBld, IDC_BLD_FILTERS) == BST_CHECKED; };
    // Yes/No/Cancel box with no owner, kept on top; its answer is returned to the machine.
    o.iAsk = [](const char *szText, const char *szCaption) {
        return Shell_message_box(nullptr, szText, szCaption, MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST);
    };
    o.vDefault_records = [] {
        Link_session().Copies.gCOMM_version = Default_images().TWII_version;
        Link_session().Copies.gTWII_setup = Default_images().TWII_setup_image;
    };
    o.vLoad_builtin = vBuiltin_image_load;
    o.bLoad_patched = bBuiltin_image_load_patched;
    // The Renesas error code is zeroed before every block. The text vError_text reads afterwards
    // then belongs to this block and not to an earlier failure.
    o.bProgram = [](bool *pbFirst, const void *pData, std::uint32_t dAddress, std::uint32_t dSize) {
        Link_session().dRenesas_error = 0;
        return bBoot_program(Link_session(), pbFirst, pData, dAddress, dSize);
    };
    o.vError_text = [](char *sz, std::size_t n) { szRenesas_error(Link_session(), sz, static_cast<std::uint32_t>(n)); };
    o.vRedraw = vRedraw_panel;
    o.bImage_standin = bTWII_firmware_standin;
    o.bDevice_simulated = [] { return bDev_simulated(); };
    return o;
}

// The table is built on the first call and the same table is used for every later step.
const BOOT_loader_ops &Ops()
{
    static const BOOT_loader_ops O = Make_ops();
    return O;
}

// Owner draw of the panel. Red and green use a solid brush that is deleted at once, and plain uses
// the button face brush. Any other state leaves the old pixels and only draws the text over them.
void vDraw_panel(const DRAWITEMSTRUCT *di)
{
    HDC hDC = di->hDC;
    RECT rc = di->rcItem;
    switch (iBoot_loader_panel(Boot_loader)) {
    case BLD_PANEL_RED:
    case BLD_PANEL_GREEN: {
        HBRUSH h = CreateSolidBrush(iBoot_loader_panel(Boot_loader) == BLD_PANEL_RED ? RGB(255, 0, 0) : RGB(0, 255, 0));
        FillRect(hDC, &rc, h);
        DeleteObject(h);
        break;
    }
    case BLD_PANEL_PLAIN: FillRect(hDC, &rc, GetSysColorBrush(COLOR_BTNFACE)); break;
    default: break; // programming draws over what is there
    }
    // Font, background mode and text colour are saved here and restored below, so the system's DC
    // is handed back as it came. TRANSPARENT lets the coloured fill show behind the text.
    HGDIOBJ hOld = SelectObject(hDC, Win_dpi_stock_font(hDC, ANSI_VAR_FONT));
    const int iOld_mode = SetBkMode(hDC, TRANSPARENT);
    const COLORREF dOld_colour = SetTextColor(hDC, RGB(0, 0, 0));
    // The text keeps 8 px from the sides and 6 px from top and bottom. A 200 x 60 panel thus
    // leaves 184 x 48 for the wrapped message.
    InflateRect(&rc, -8, -6);
    DrawTextA(hDC, Boot_loader.szMessage, -1, &rc, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SetTextColor(hDC, dOld_colour);
    SetBkMode(hDC, iOld_mode);
    SelectObject(hDC, hOld);
}

} // namespace

const BOOT_loader &Boot_loader_state()
{
    return Boot_loader;
}

INT_PTR CALLBACK Boot_loader_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The shared protocol sees every message first. It turns WM_CLOSE into a posted IDCANCEL,
    // handles sizing and clears the pending-update flag before DLG_UPDATE arrives here.
    if (Dlg_protocol(DLG_TWII_BOOT_LOADER, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        hBld = hDlg;
        Dlg_init(hDlg, DLG_TWII_BOOT_LOADER, 1);
        // Without the flash blocks nothing can be programmed. The dialog reports it, closes at
        // once and forgets its handle.
        if (!bFlash_blocks_ready()) {
            Shell_message_box(nullptr, "Heap not allocated", "Internal Error", MB_ICONSTOP | MB_TOPMOST);
            Dlg_close(DLG_TWII_BOOT_LOADER, IDCANCEL);
            hBld = nullptr;
            return TRUE;
        }
        // lParam is the open parameter given to Dlg_open_boot_loader.
        vBoot_loader_init(Boot_loader, static_cast<std::uint32_t>(lParam));
        // Every tick of the dialog manager now posts DLG_UPDATE, and each DLG_UPDATE drives the
        // step machine.
        Dlg_set_requests(DLG_TWII_BOOT_LOADER, DLG_REQ_EVERY_TICK);
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE: {
            // Static so its value holds across DLG_UPDATE messages; Dlg_one_step gets it along
            // with the step to run.
            static bool bIn_step = false;
            if (Dlg_one_step(bIn_step, [] { vBoot_loader_step(Boot_loader, Ops()); }))
                vBld_service_check(hDlg, Boot_loader, false);
            return TRUE;
        }
        case IDC_BLD_OK:
            vBoot_loader_ok(Boot_loader);
            vBld_service_check(hDlg, Boot_loader, false);
            return TRUE;
        case IDC_BLD_NEXT: vBoot_loader_next(Boot_loader); return TRUE;
        case IDC_BLD_ABORT:
            // The next link search step answers "suspended"; waiting after an
            // attempt, the attempt ends at the next step.
            Link_session().Main_comm.tLink = LINK_SUSPENDED;
            // Posting an update lets the machine act on the abort now instead of at the next tick.
            // If one is already pending, nothing more is posted.
            vBoot_loader_abort(Boot_loader);
            Dlg_post_update(DLG_TWII_BOOT_LOADER, 0, 0);
            return TRUE;
        case IDM_BLD_ABOUT: Dlg_open_about(); return TRUE;
        // The close-program flag is read before the service check and the closing run.
        case IDCANCEL: {
            const bool bClose_program = Boot_loader.bClose_program != 0;
            vBld_service_check(hDlg, Boot_loader, true);
            // Progress is switched off for this dialog before it closes, so the display no longer
            // points at its controls.
            Progress_start(DLG_TWII_BOOT_LOADER, PROGRESS_OFF, 0, 0);
            Dlg_close(DLG_TWII_BOOT_LOADER, IDCANCEL);
            hBld = nullptr;
            if (bClose_program && Main.hMain_window) PostMessageA(Main.hMain_window, WM_CLOSE, 0, 0);
            return TRUE;
        }
        default: return FALSE;
        }

    case WM_DRAWITEM: {
        const auto *di = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // The progress display's own owner-drawn controls are served first, and the message panel
        // after them.
        if (Progress_draw(DLG_TWII_BOOT_LOADER, di)) return TRUE;
        if (di->CtlID == IDC_BLD_PANEL) {
            vDraw_panel(di);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}
