// Dialog 32: the Pocket-model software updater. The dialog hosts the step
// machine (update/updater_steps.*): it binds the machine's operations to the
// program's link, transfers, host commands, Renesas transport, backup file,
// firmware image, progress display and waits, runs one step per periodic step
// command, and paints the message panel.
#include "app/updater_dlg.h"

#include <cstdio>
#include <cstring>

#include "link/device.h"
#include "base/debug_line.h"
#include "base/wait.h"
#include "link/link.h"
#include "link/ren_usb.h"
#include "link/usb.h"
#include "link/xfer_records.h"
#include "link/host_core.h"
#include "link/xfer_core.h"
#include "model/catalogue.h"
#include "model/default_images.h"
#include "model/host_copies.h"
#include "model/version_table.h"
#include "resources/updater_ids.h"
#include "app/dialogs.h"
#include "app/main.h"
#include "base/message_box.h"
#include "app/placement.h"
#include "app/progress.h"
#include "base/text.h"
#include "base/text_win.h"
#include "app/utility.h"
#include "update/builtin_image.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/backup_file.h"
#include "update/updater_backup.h"
#include "app/service_log.h"

// The dialog template and the step machine use one id set. The machine shows, enables, focuses and
// retitles controls through the vCtl_* operations using its own SWL ids, and this procedure
// dispatches commands by those same ids, so any mismatch stops the build.
static_assert(IDC_UPD_PANEL == IDC_SWL_PANEL && IDC_UPD_OK == IDC_SWL_OK && IDC_UPD_ABORT == IDC_SWL_ABORT &&
                  IDC_UPD_STATUS == IDC_SWL_STATUS && IDC_UPD_BAR == IDC_SWL_BAR && IDM_UPD_ABOUT == CMD_SWL_ABOUT,
              "the template's ids are the step machine's");
// The step machine gets the version record as an array of fixed-width text fields (qsnVersion),
// and the backup file gets it as raw bytes. Its size must therefore equal both the backup's
// version size and the field count times the field width.
static_assert(sizeof(COMM_version) == dBACKUP_VERSION_SIZE && sizeof(COMM_version) == SWL_VER_FIELDS * dSWL_TEXT_FIELD,
              "the identity record is ten 26-byte texts");
static_assert(sizeof(TWII_results) == 836, "the connection test writes the whole results record");
// Backup() and the ops table pass these records around as plain byte pointers, so the backup
// file's record sizes must match the structures exactly.
static_assert(sizeof(TWII_settings) == dBACKUP_SETTINGS_SIZE && sizeof(TWII_setup) == dBACKUP_SETUP_SIZE,
              "the backup file holds the records byte for byte");

namespace {

// The one step-machine record. WM_INITDIALOG initialises it, and each DLG_UPDATE advances it by
// one step.
SW_loader Sw_loader;
// Set on WM_INITDIALOG and cleared on WM_DESTROY. The key hook tests it before acting, and every
// control lambda addresses controls through it.
HWND hSw_dlg;
// Installed only while it is null, so reopening the dialog never stacks a second hook. WM_DESTROY
// unhooks it and nulls it again.
HHOOK hSw_key_hook;
// Set around the service command, so another Ctrl+Shift+D posted while its prompt's own message
// loop runs is dropped.
bool bSw_asking;                     // the service command's prompt is open
char szSw_shown[dSWL_MESSAGE + 200]; // the panel text last given to control 5369
// -1 means no colour has been painted yet. WM_INITDIALOG resets it together with szSw_shown, so
// the cache starts out describing nothing shown.
int iSw_shown_colour = -1;

HWND hCtl(int iId)
{
    // Gives null once the dialog is gone or if the id is absent. vRedraw_panel and vFocus check
    // for that.
    return GetDlgItem(hSw_dlg, iId);
}

int iBox(const char *szText, const char *szCaption, UINT uType)
{
    // Every updater prompt is a topmost question box owned by the dialog, so it stays above the
    // dialog during a run.
    return Shell_message_box(hSw_dlg, szText, szCaption, uType | MB_ICONQUESTION | MB_TOPMOST);
}

int iBackup_ask(const char *szText, const char *szCaption, bool bDefault_no)
{
    // Maps the three-button answer onto the backup module's codes; closing the box, or any other
    // result, counts as Cancel. With bDefault_no set, No becomes the default button, so Enter does
    // not confirm.
    switch (iBox(szText, szCaption, MB_YESNOCANCEL | (bDefault_no ? MB_DEFBUTTON2 : 0))) {
    case IDYES: return BACKUP_YES;
    case IDNO: return BACKUP_NO;
    default: return BACKUP_CANCEL;
    }
}

// The backup files' view of the session's three calibration records.
SW_backup Backup()
{
    // Rebuilt on every call from the session's host copies, so backup reads and writes work in
    // place on the current session's version, settings and setup records.
    HOST_copies &hc = Link_session().Copies;
    return {reinterpret_cast<std::uint8_t *>(&hc.gCOMM_version), reinterpret_cast<std::uint8_t *>(&hc.gTWII_settings),
            reinterpret_cast<std::uint8_t *>(&hc.gTWII_setup), "", iBackup_ask};
}

bool bLoad_builtin_image()
{
    // The built-in image is loaded only once the flash block table is ready. Otherwise the step
    // machine is told the load failed, and nothing is loaded.
    if (!bFlash_blocks_ready()) return false;
    vBuiltin_image_load();
    return true;
}

// The panel's text: the updater's message, then the service record's line.
const char *szPanel_text()
{
    // Static so the returned pointer outlives the call. Each call overwrites it, so the text must
    // be used before the next call.
    static char sz[dSWL_MESSAGE + 200];
    std::snprintf(sz, sizeof sz, "%s%s", Sw_loader.szMessage, szSw_service_note());
    return sz;
}

void vRedraw_panel()
{
    HWND hPanel = hCtl(IDC_SWL_PANEL);
    if (!hPanel) return;
    const int iColour = iSw_loader_panel(Sw_loader);
    const char *szText = szPanel_text();
    // The text is compared with the last text given to the panel. SetWindowText and the repaint
    // happen only on a real change in text or colour, so a panel redrawn after every step does not
    // flicker.
    const bool bText = std::strcmp(szSw_shown, szText) != 0;
    if (!bText && iColour == iSw_shown_colour) return; // nothing new to show
    if (bText) {
        bStr_cpy(szSw_shown, szText, sizeof szSw_shown);
        SetWindowTextA(hPanel, szText);
    }
    // Invalidates without erasing. vDraw_panel fills its own background in the red, green and
    // plain states, and in the download state it draws over what is already there.
    iSw_shown_colour = iColour;
    InvalidateRect(hPanel, nullptr, FALSE);
    // Paints at once instead of waiting for WM_PAINT, because a step can block on the link before
    // the message loop runs again.
    UpdateWindow(hPanel);
}

void vFocus(int iId)
{
    HWND h = hCtl(iId);
    // WM_NEXTDLGCTL with lParam TRUE moves focus the way the dialog manager does, so the default
    // button and edit selection follow; a bare SetFocus does not do this.
    if (h) SendMessageA(hSw_dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
}

SW_loader_ops Make_ops()
{
    // Binds every operation the step machine calls. No lambda captures anything: each one calls
    // Link_session() when it runs, so it always acts on the session current at that moment.
    SW_loader_ops o{};
    o.vLink_reset_usb = [] { vLink_reset_for_usb(&Link_session().Main_comm); };
    o.iLink_search = [] { return static_cast<int>(iLink_search(Link_session(), &Link_session().Main_comm)); };
    o.dLink_device = [] { return static_cast<unsigned>(Link_session().Main_comm.iDevice); };
    o.tLink_state = [] { return Link_session().Main_comm.tLink; };
    o.vLink_close = [] { vLink_close(Link_session()); };
    o.vLink_reason = [](char *sz, std::size_t n) { std::snprintf(sz, n, "%s", Link_session().Main_comm.szStatus); };
    // The step machine supplies d; the session's current device index is added from the main link.
    o.bXfer_version = [](unsigned d) { return bXfer_version(Link_session(), d, Link_session().Main_comm.iDevice); };
    o.bXfer_settings = [](unsigned d) { return bXfer_settings(Link_session(), d, false); };
    o.bXfer_setup = [](unsigned d) { return bXfer_setup_twii(Link_session(), d); };
    o.bXfer_results = [](unsigned d) { return bXfer_results_twii(Link_session(), d); };
    o.bHost_command = [](std::uint32_t q[16]) { return bHost_command(Link_session(), q); };
    o.bHost_store = [] { return bHost_store(Link_session()); };
    o.bHost_load_defaults = [] { return bHost_load_defaults(Link_session()); };
    o.bRen_command = [](unsigned c, std::uint32_t d) {
        return bRen_command(Link_session(), static_cast<std::uint8_t>(c), d);
    };
    o.bRen_write = [](const std::uint8_t *q, std::uint32_t a, std::uint32_t n, std::uint32_t delay) {
        return bRen_write(Link_session(), q, a, n, delay);
    };
    o.bVersion_sizes = [](const char *pszRelease) {
        // The sizes for the given release are written into the session's host copies.
        return bVersion_sizes(pszRelease, Link_session().Copies.qdWindows_size);
    };
    // Both files are replaced only once the new ones are complete on disk.
    o.bBackup_write = [] { return bBackup_write_whole(Backup()); };
    o.bBackup_write_serial = [] { return bBackup_write_serial(Backup()); };
    o.iBackup_read = [](bool bAsk, bool bRepair, const char *szHandpiece, char *szProblem, std::size_t dProblem) {
        return iBackup_read(Backup(), bAsk, bRepair, szHandpiece, szProblem, dProblem);
    };
    o.vBackup_delete = [] { vBackup_delete(Backup()); };
    o.dBackup_copies = [](SW_backup_copy *q, std::size_t n, SW_backup_copy *qU, std::size_t nU, std::size_t *pdU) {
        return dBackup_list_copies(Backup(), q, n, qU, nU, pdU);
    };
    o.bBackup_adopt = [](const char *szName) { return bBackup_adopt(Backup(), szName); };
    o.bImage_load = bLoad_builtin_image;
    o.vProgress_start = [](unsigned k, std::uint32_t t) {
        // Read before Progress_start changes the progress state. The status text and bar are reset
        // only when this dialog's progress was running and is now being switched off, not on every
        // off request.
        const bool bWas_on = Progress.dDialog == DLG_SW_LOADER && Progress.dKind != PROGRESS_OFF;
        Progress_start(DLG_SW_LOADER, k, PROGRESS_SHOW_TEXT | PROGRESS_SHOW_BAR, t);
        // Stopped (a run ended or failed): the last count or countdown is not left on
        // show, and the bar empties.
        if (k == PROGRESS_OFF && bWas_on && hSw_dlg) {
            SetDlgItemTextA(hSw_dlg, PROGRESS_STATUS, "Status");
            SetDlgItemTextA(hSw_dlg, PROGRESS_BAR, "");
            InvalidateRect(GetDlgItem(hSw_dlg, PROGRESS_BAR), nullptr, TRUE);
        }
    };
    o.vProgress_step = [](std::uint32_t i) { Progress_step(i); };
    o.vWait_pumped = [](std::uint32_t ms) { Dlg_wait_ms(ms); };
    o.vWait_busy = [](std::uint32_t ms) { Wait_busy_ms(ms); };
    o.vSleep = [](std::uint32_t ms) { vWait_ms(ms); };
    o.dNow = dWait_now_ms;
    o.vWait_polled = vWait_note_ms;
    o.vDebug = vDebug_line;
    o.vToday = [](char *s, std::size_t cap) {
        char szDate[32] = {};
        Today_text(nullptr, szDate);
        // Copies at most cap - 1 characters of the date text into s.
        bStr_ncpy(s, szDate, static_cast<std::uint32_t>(cap - 1));
    };
    // A nonzero result from the entry box means a whole number was accepted and stored in v.
    // Cancel or non-whole input gives false and leaves v unchanged.
    o.bEntry_number = [](const char *c, std::uint32_t *v) { return Entry_dec32_whole(hSw_dlg, c, v) != 0; };
    o.iAsk_yes_no = [](const char *t, const char *c) {
        // Any answer other than Yes, including closing the box, is reported as No.
        return iBox(t, c, MB_YESNO) == IDYES ? static_cast<int>(SWL_ANSWER_YES) : static_cast<int>(SWL_ANSWER_NO);
    };
    o.vCtl_enable = [](int id, bool b) { EnableWindow(hCtl(id), b ? TRUE : FALSE); };
    o.vCtl_show = [](int id, bool b) { ShowWindow(hCtl(id), b ? SW_SHOW : SW_HIDE); };
    o.vCtl_focus = vFocus;
    o.vCtl_text = [](int id, const char *s) { SetWindowTextA(hCtl(id), s); };
    o.vPanel_redraw = vRedraw_panel;
    o.vDialog_close = [] { Dlg_close(DLG_SW_LOADER, IDCANCEL); };
    // Posted, not sent, so the main window closes only after the current step and dialog message
    // have returned.
    o.vMain_close = [] { PostMessageA(Main.hMain_window, WM_CLOSE, 0, 0); };
    // These pointers address the session's records in place, so the step machine reads and writes
    // the live copies directly.
    o.qsnVersion = reinterpret_cast<char(*)[dSWL_TEXT_FIELD]>(&Link_session().Copies.gCOMM_version);
    o.qbySettings = reinterpret_cast<std::uint8_t *>(&Link_session().Copies.gTWII_settings);
    o.qbyResults = reinterpret_cast<std::uint8_t *>(&Link_session().Xfer.gTWII_results);
    o.dResults_size = sizeof Link_session().Xfer.gTWII_results;
    // The flash image's block table and first block are handed over by pointer and index, not
    // copied.
    o.qBlocks = gFlash_image.qBlocks;
    o.dBlocks = N_FLASH_BLOCKS;
    o.dFirst_block = gFlash_image.dFirst_block;
    o.szImage_release = snTWII_firmware_release;
    o.szImage_date = snTWII_firmware_date;
    o.szDefault_mfg2 = Default_images().TWII_version.snMFG2;
    o.bImage_standin = bTWII_firmware_standin;
    o.bDevice_simulated = [] { return bDev_simulated(); };
    return o;
}

// Built on WM_INITDIALOG, and Sw_loader_ops() returns it. Before the dialog first opens it holds
// the default-constructed table.
SW_loader_ops Sw_ops;

// Ctrl+Shift+D anywhere in the dialog issues the service command. The hook sees
// the messages of every loop of this thread (the dialog's own modal loop and the
// waits that pump messages).
LRESULT CALLBACK Sw_key_hook(int iCode, WPARAM wParam, LPARAM lParam)
{
    // Only messages being removed from the queue are examined, so a peek that leaves a message
    // queued cannot fire the command twice.
    if (iCode == HC_ACTION && wParam == PM_REMOVE && hSw_dlg) {
        MSG *m = reinterpret_cast<MSG *>(lParam);
        // Ctrl and Shift must be down and Alt up, and the key must be aimed at the dialog or one
        // of its child controls.
        if (m->message == WM_KEYDOWN && m->wParam == uSWL_SERVICE_KEY && GetKeyState(VK_CONTROL) < 0 &&
            GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_MENU) >= 0 &&
            (m->hwnd == hSw_dlg || IsChild(hSw_dlg, m->hwnd))) {
            // Posted so the command runs from the dialog's own handling after the hook returns.
            // Turning the message into WM_NULL keeps the focused control from also receiving the
            // D.
            PostMessageA(hSw_dlg, WM_COMMAND, CMD_SWL_WITHOUT_SETTINGS, 0);
            m->message = WM_NULL;
        }
    }
    // The hook chain is always continued, whether or not the key was taken.
    return CallNextHookEx(hSw_key_hook, iCode, wParam, lParam);
}

void vDraw_panel(const DRAWITEMSTRUCT *di)
{
    HDC hDC = di->hDC;
    RECT rc = di->rcItem;
    // The background follows the step machine's current panel state, the same value vRedraw_panel
    // caches.
    switch (iSw_loader_panel(Sw_loader)) {
    case SWL_PANEL_RED: {
        // A brush is created and deleted on every paint, so none is left behind.
        HBRUSH h = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(hDC, &rc, h);
        DeleteObject(h);
        break;
    }
    case SWL_PANEL_GREEN: {
        HBRUSH h = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(hDC, &rc, h);
        DeleteObject(h);
        break;
    }
    case SWL_PANEL_PLAIN: FillRect(hDC, &rc, GetSysColorBrush(COLOR_BTNFACE)); break;
    default: // the download step draws over what is there
        break;
    }
    // Font, background mode and text colour are restored afterwards, because the DC belongs to the
    // control.
    HGDIOBJ hOld = SelectObject(hDC, Win_dpi_stock_font(hDC, ANSI_VAR_FONT));
    const int iOld_mode = SetBkMode(hDC, TRANSPARENT);
    const COLORREF dOld_colour = SetTextColor(hDC, RGB(0, 0, 0));
    // The text sits 8 pixels in from the sides and 6 from the top and bottom, and wraps within
    // that.
    InflateRect(&rc, -8, -6);
    DrawTextA(hDC, szPanel_text(), -1, &rc, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SetTextColor(hDC, dOld_colour);
    SetBkMode(hDC, iOld_mode);
    SelectObject(hDC, hOld);
}

} // namespace

const SW_loader_ops &Sw_loader_ops()
{
    return Sw_ops;
}

INT_PTR CALLBACK Sw_loader_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Logged before Dlg_protocol, which may consume the message.
    if (uMsg == WM_CLOSE) vDebug_line("SoftwareloaderDlg WM_CLOSE\n");
    // Messages the shared dialog protocol handles for this dialog end here.
    if (Dlg_protocol(DLG_SW_LOADER, DLG_END_OWN | DLG_UPDATE_LATE, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        hSw_dlg = hDlg;
        Dlg_init(hDlg, DLG_SW_LOADER, 1);
        SetWindowTextA(hDlg, szSWL_CAPTION);
        // The ops table is built first, because vSw_service_bind and vSw_loader_init both take it.
        Sw_ops = Make_ops();
        vSw_service_bind(Sw_ops);
        // Empties the panel cache, so the first redraw after opening counts as a change.
        szSw_shown[0] = 0;
        iSw_shown_colour = -1;
        // The open parameter goes to the step machine unchanged.
        vSw_loader_init(Sw_loader, Sw_ops, static_cast<std::uint32_t>(lParam));
        // Asks for a DLG_UPDATE on every tick; each update runs exactly one step.
        Dlg_set_requests(DLG_SW_LOADER, DLG_REQ_EVERY_TICK);
        if (!hSw_key_hook) hSw_key_hook = SetWindowsHookExA(WH_GETMESSAGE, Sw_key_hook, nullptr, GetCurrentThreadId());
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE:
            // The service record's hooks run before and after each step; the panel is then redrawn
            // and the service state reported.
            vSw_service_before_step(Sw_loader, Sw_ops);
            vSw_loader_step(Sw_loader, Sw_ops);
            vSw_service_after_step(Sw_loader);
            vRedraw_panel();
            vSw_service_tell(hDlg);
            // Only now may the next update be posted: a step waits on the link.
            Dlg_update_done(DLG_SW_LOADER);
            return TRUE;
        case CMD_SWL_WITHOUT_SETTINGS:
            if (bSw_asking) return TRUE; // one prompt at a time
            // Set before the command, whose prompt runs a message loop in which the hook can post
            // another Ctrl+Shift+D, and cleared afterwards.
            bSw_asking = true;
            vSw_loader_command(Sw_loader, Sw_ops, CMD_SWL_WITHOUT_SETTINGS);
            vSw_service_command(Sw_loader);
            bSw_asking = false;
            vRedraw_panel();
            return TRUE;
        case IDC_SWL_OK:
            vSw_loader_command(Sw_loader, Sw_ops, IDC_SWL_OK);
            vSw_service_command(Sw_loader);
            vRedraw_panel();
            return TRUE;
        case IDC_SWL_ABORT:
        // Abort and Cancel, Escape included, are handed to the step machine with their own id.
        // This case does not close the dialog itself.
        case IDCANCEL: vSw_loader_command(Sw_loader, Sw_ops, LOWORD(wParam)); return TRUE;
        case CMD_SWL_ABOUT: Dlg_open_about(); return TRUE;
        default: return FALSE;
        }

    case WM_DRAWITEM: {
        const auto *di = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // The progress module draws its own controls first; only the panel is drawn here.
        if (Progress_draw(DLG_SW_LOADER, di)) return TRUE;
        if (di->CtlID == IDC_SWL_PANEL) {
            vDraw_panel(di);
            return TRUE;
        }
        return FALSE;
    }

    case WM_DESTROY:
        vSw_service_close(Sw_loader);
        vSw_service_tell(nullptr);
        // The hook is removed before the window handle is cleared.
        if (hSw_key_hook) UnhookWindowsHookEx(hSw_key_hook);
        hSw_key_hook = nullptr;
        // Cleared last, so the hook and the control lambdas stop addressing the destroyed window.
        hSw_dlg = nullptr;
        // FALSE lets default processing continue.
        return FALSE;

    default: return FALSE;
    }
}
