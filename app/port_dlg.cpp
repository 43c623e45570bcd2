// The port setup dialogs 10 to 14.
#include "app/port_dlg.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/dialogs.h"
#include "app/progress.h"
#include "app/utility_view.h"
#include "base/message_box.h"
#include "base/text.h"
#include "link/link.h"
#include "link/port_setup.h"
#include "link/rs232.h"
#include "link/usb.h"
#include "resources/ports_ids.h"

namespace {

// Both INVALID_HANDLE_VALUE and null count as closed, so a handle field holding either reads as no
// open port.
bool bOpen(HANDLE h)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

void vEnable(HWND hDlg, int dId, bool bOn)
{
    EnableWindow(GetDlgItem(hDlg, dId), bOn ? TRUE : FALSE);
}

// After a link comes up its status text names the handpiece, so that the main
// window's face shows it.
void vName_on_status(KRV_COMM *lpLink)
{
    // The status is rewritten only for a link that is up and has a name; otherwise the link's own
    // status text stays.
    if (!lpLink || !(lpLink->tLink & LINK_UP) || lpLink->szName[0] == 0) return;
    // The buffer is the size of szStatus, so the copy back always fits; a long name or serial is
    // cut by snprintf.
    char szText[sizeof lpLink->szStatus];
    if (lpLink->szSerial[0])
        std::snprintf(szText, sizeof szText, "Interfaced %s, serial number %s", lpLink->szName, lpLink->szSerial);
    else
        std::snprintf(szText, sizeof szText, "Interfaced %s", lpLink->szName);
    bStr_cpy(lpLink->szStatus, szText, sizeof lpLink->szStatus);
}

// ==== "Open Serial Port" (dialog 10) =====================================================

struct PORTS_dlg {
    // lpDlg is the parameter block from WM_INITDIALOG; dLast_update is the tick of the last
    // handled update; bIn_step guards against re-entry while a search step or progress start runs.
    KRV_COMM_DLG *lpDlg;
    DWORD dLast_update;
    bool bIn_step;
    // Holds IDOK or IDCANCEL; once the step returns, a nonzero value ends the dialog with that
    // result.
    int iClose_pending; // OK or Cancel pressed while a search step ran
};
// Reset at every WM_INITDIALOG, so nothing carries over between openings.
PORTS_dlg gPorts;

KRV_COMM *lpPorts_link()
{
    return gPorts.lpDlg ? gPorts.lpDlg->lpComm : nullptr;
}

std::uint32_t dPorts_language()
{
    // Without a parameter block the texts use language 1.
    return gPorts.lpDlg ? gPorts.lpDlg->dLanguage : 1;
}

const char *szPorts_text(PORT_text iText)
{
    return szPort_text(dPorts_language(), iText);
}

// A label as shown: a tab at the end of a text is left off (a button or group box
// would draw it as a box).
void vSet_label(HWND hDlg, int dId, PORT_text iText)
{
    char sz[100];
    // Copies at most sizeof sz - 1 characters, leaving room for the terminator.
    bStr_ncpy(sz, szPorts_text(iText), sizeof sz - 1);
    std::size_t n = std::strlen(sz);
    while (n > 0 && sz[n - 1] == '\t') sz[--n] = 0;
    SetDlgItemTextA(hDlg, dId, sz);
}

void vPorts_texts(HWND hDlg)
{
    SetWindowTextA(hDlg, szPorts_text(PORT_CAPTION));
    vSet_label(hDlg, IDC_PRT_STYLE, PORT_STYLE);
    vSet_label(hDlg, IDC_PRT_AUTOMATIC, PORT_AUTOMATIC);
    vSet_label(hDlg, IDC_PRT_AUTO_OPEN, PORT_AUTO_OPEN);
    vSet_label(hDlg, IDC_PRT_PORT, PORT_PORT);
    vSet_label(hDlg, IDC_PRT_OPEN, PORT_OPEN);
    vSet_label(hDlg, IDC_PRT_CLOSE, PORT_CLOSE);
    vSet_label(hDlg, IDC_PRT_STOP, PORT_STOP);
}

// Checks one of the port choices: 0 automatic, 1 USB, 2..5 COM1..COM4.
void vMark_port(HWND hDlg, std::uint32_t iChoice)
{
    // The ids are listed in choice order, so the index here is the choice number that iTried_port
    // and c->iPort use.
    static constexpr int qdIds[] = {IDC_PRT_AUTOMATIC, IDC_PRT_USB,  IDC_PRT_COM1,
                                    IDC_PRT_COM2,      IDC_PRT_COM3, IDC_PRT_COM4};
    for (std::uint32_t i = 0; i < 6; ++i) CheckDlgButton(hDlg, qdIds[i], i == iChoice ? BST_CHECKED : BST_UNCHECKED);
}

// The port being tried or in use, by the link's flags.
std::uint32_t iTried_port(const KRV_COMM &c)
{
    // Search mode shows Automatic; otherwise the try flags decide, with USB checked before COM1 to
    // COM4 in order.
    if (c.iPort == LINK_PORT_SEARCH) return 0;
    if (c.tLink & LINK_TRY_USB) return 1;
    for (std::uint32_t i = 0; i < 4; ++i)
        if (c.tLink & (LINK_TRY_COM1 << i)) return 2 + i;
    // Without try flags the stored port is shown: iPort 3 gives choice 3, which is COM2. Anything
    // above 5 shows Automatic.
    return c.iPort <= 5 ? c.iPort : 0;
}

// Shows one of three states from the link flags: searching, up, or closed. In every state it sets
// the port choice, buttons, state label, indicator and message.
void vPorts_refresh(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = lpPorts_link();
    // A link block whose dSize differs from this program's KRV_COMM is not read at all.
    if (!c || c->dSize != sizeof(KRV_COMM)) return;
    char szStatus[700] = "";
    std::uint32_t dIndicator = 0;
    const bool bSearching = (c->tLink & LINK_SEARCHING) != 0;
    // While a port is open the open button reads "Ok" and does what OK does: one of
    // the two is shown.
    ShowWindow(GetDlgItem(hDlg, IDOK), !bSearching && (c->tLink & LINK_UP) ? SW_HIDE : SW_SHOW);
    if (bSearching) {
        vMark_port(hDlg, iTried_port(*c));
        vEnable(hDlg, IDC_PRT_OPEN, false);
        vEnable(hDlg, IDC_PRT_CLOSE, false);
        vEnable(hDlg, IDC_PRT_STOP, true);
        // Indicator 9 while searching; when up it comes from iLink_state_text, and when closed it
        // stays 0.
        dIndicator = 9;
        SetDlgItemTextA(hDlg, IDC_PRT_STATE, "Searching");
        std::snprintf(szStatus, sizeof szStatus, "%s", szPorts_text(PORT_NOT_UP));
        // Overwrites the line above, adding the link's status under the not-up text when there is
        // one.
        if (c->szStatus[0])
            std::snprintf(szStatus, sizeof szStatus, "%s\r\n%s", szPorts_text(PORT_NOT_UP), c->szStatus);
    } else if (c->tLink & LINK_UP) {
        vMark_port(hDlg, iTried_port(*c));
        vEnable(hDlg, IDC_PRT_OPEN, true);
        vEnable(hDlg, IDC_PRT_CLOSE, true);
        vEnable(hDlg, IDC_PRT_STOP, false);
        SetDlgItemTextA(hDlg, IDC_PRT_OPEN, "Ok");
        dIndicator = iLink_state_text(S, GetDlgItem(hDlg, IDC_PRT_STATE));
        // Errors are checked in order: unreadable descriptor, wrong target with and without a
        // known device, settings not loaded for a first-generation handpiece. Only if none applies
        // does the message name the handpiece.
        if (c->tLink & LINK_ERR_DESCRIPTOR)
            std::snprintf(szStatus, sizeof szStatus, "USB open but, can't determine device");
        else if (c->tLink & LINK_ERR_TARGET && c->iDevice != 0)
            std::snprintf(szStatus, sizeof szStatus, "%s\r\n%s", Link_interface_name(c->iDevice),
                          szPorts_text(PORT_WRONG_VERSION));
        else if (c->tLink & LINK_ERR_TARGET)
            std::snprintf(szStatus, sizeof szStatus, "%s", szPorts_text(PORT_WRONG_VERSION));
        else if (!Link_session().bSetup_loaded && (c->iDevice == LINK_TW_USB || c->iDevice == LINK_TW_RS232))
            std::snprintf(szStatus, sizeof szStatus, "%s", szPorts_text(PORT_SETTINGS_FAILED));
        else
            std::snprintf(szStatus, sizeof szStatus, "%s%s", szPorts_text(PORT_UP_PREFIX), c->szName);
    } else {
        // A stored port above 5 shows as Automatic.
        vMark_port(hDlg, c->iPort <= 5 ? c->iPort : 0);
        vEnable(hDlg, IDC_PRT_OPEN, true);
        vSet_label(hDlg, IDC_PRT_OPEN, PORT_OPEN);
        vEnable(hDlg, IDC_PRT_CLOSE, false);
        vEnable(hDlg, IDC_PRT_STOP, false);
        // The state label shows the interface name for device kind 0.
        SetDlgItemTextA(hDlg, IDC_PRT_STATE, Link_interface_name(0));
        // A search that ended without a link says so, with its reason.
        if (c->tLink & LINK_NOT_FOUND)
            std::snprintf(szStatus, sizeof szStatus, "%s\r\n%s", szPorts_text(PORT_NO_ANSWER), c->szStatus);
        else
            std::snprintf(szStatus, sizeof szStatus, "%s", szPorts_text(PORT_NOTHING_OPEN));
    }
    Dlg_set_icon(DLG_SETUP_PORTS, dIndicator);
    SetDlgItemTextA(hDlg, IDC_PRT_MESSAGE, szStatus);
    // The port choices are disabled for the whole search, matching WM_COMMAND's refusal to change
    // c->iPort while it runs.
    for (int dId : {IDC_PRT_AUTOMATIC, IDC_PRT_USB, IDC_PRT_COM1, IDC_PRT_COM2, IDC_PRT_COM3, IDC_PRT_COM4})
        vEnable(hDlg, dId, !bSearching);
    // With option bit 0x8, a link that is up closes the dialog as OK; the posted message is
    // handled after this refresh returns.
    if ((c->tLink & LINK_UP) && gPorts.lpDlg && (gPorts.lpDlg->tOptions & 0x8)) PostMessageA(hDlg, WM_COMMAND, IDOK, 0);
}

// One step of the search; the commands that arrive meanwhile wait for the next tick.
void vPorts_end(std::uint32_t dResult);

// Runs one iLink_search step on the dialog's link, names the handpiece in the status, then either
// ends a pending close or refreshes.
void vPorts_step(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = lpPorts_link();
    // The flag makes nested calls (DLG_UPDATE, Open) return at once while iLink_search is still
    // running.
    if (!c || gPorts.bIn_step) return;
    gPorts.bIn_step = true;
    iLink_search(S, c);
    vName_on_status(c);
    gPorts.bIn_step = false;
    // A close requested during the step is carried out only now, after the link code has returned.
    if (gPorts.iClose_pending) {
        vPorts_end(static_cast<std::uint32_t>(gPorts.iClose_pending));
        return;
    }
    // The dialog may have been closed meanwhile, so it is refreshed only if it is still open.
    if (Dlg_is_open(DLG_SETUP_PORTS)) vPorts_refresh(hDlg);
}

void vPorts_open(HWND hDlg)
{
    KRV_COMM *c = lpPorts_link();
    if (!c || gPorts.bIn_step) return;
    // While the link is up, Open behaves as OK.
    if (c->tLink & LINK_UP) {
        Dlg_close(DLG_SETUP_PORTS, IDOK);
        return;
    }
    // Clearing every flag drops the last search's not-found and error marks before the new search
    // starts.
    c->tLink = 0;
    vPorts_refresh(hDlg);
    // The progress run starts before the first step: the step's waits on a silent port
    // (seconds for a handpiece that went away) then handle the dialog's messages. Clicks
    // that come meanwhile wait for the step, as they do during one.
    gPorts.bIn_step = true;
    Progress_start(DLG_SETUP_PORTS, PROGRESS_SILENT, PROGRESS_SHOW_TEXT | PROGRESS_SHOW_BAR, 0);
    gPorts.bIn_step = false;
    if (gPorts.iClose_pending) {
        vPorts_end(static_cast<std::uint32_t>(gPorts.iClose_pending));
        return;
    }
    vPorts_step(hDlg);
    // The stamp makes the next DLG_UPDATE wait 500 ms before stepping again.
    gPorts.dLast_update = GetTickCount();
}

void vPorts_end(std::uint32_t dResult)
{
    // The progress run is stopped only if it belongs to this dialog.
    if (Progress.dDialog == DLG_SETUP_PORTS) Progress_start(DLG_NONE, 0, 0, 0);
    Dlg_close(DLG_SETUP_PORTS, dResult);
}

// ==== "Setup RS232 Port" (dialog 11) =====================================================

struct RS232_dlg {
    KRV_COMM_DLG *lpDlg;
    // Tick of the last port read; vRsw_receive reads at most once per 100 ms.
    DWORD dLast_read;
    // Set during identification and reads; handle and device commands are refused while it is set.
    bool bBusy;
    int iClose_pending; // OK or Cancel pressed while the port was busy
};
// Reset at every WM_INITDIALOG of the RS232 dialog.
RS232_dlg gRsw;

KRV_COMM *lpRsw_link()
{
    return gRsw.lpDlg ? gRsw.lpDlg->lpComm : nullptr;
}

// OK or Cancel that came while the port was busy closes the dialog now.
bool bRsw_close_pending()
{
    // A dialog that is already closed counts as a pending close, so callers stop without touching
    // its controls.
    if (!Dlg_is_open(DLG_SETUP_RS232)) return true;
    if (!gRsw.iClose_pending) return false;
    Dlg_close(DLG_SETUP_RS232, gRsw.iClose_pending);
    return true;
}

int iCombo_add(HWND hDlg, int dId, const char *szText, std::uint32_t dValue)
{
    // CB_ADDSTRING returns the new item's index, and the value is stored as that item's data;
    // vCombo_select and bCombo_value look items up by this data.
    const LRESULT i = SendDlgItemMessageA(hDlg, dId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
    SendDlgItemMessageA(hDlg, dId, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(dValue));
    return static_cast<int>(i);
}

// Selects the item whose value is dValue (none when no item has it).
void vCombo_select(HWND hDlg, int dId, std::uint32_t dValue)
{
    const LRESULT n = SendDlgItemMessageA(hDlg, dId, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        // The first item whose data matches is selected.
        if (static_cast<std::uint32_t>(SendDlgItemMessageA(hDlg, dId, CB_GETITEMDATA, i, 0)) == dValue) {
            SendDlgItemMessageA(hDlg, dId, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
    // Index -1 clears the selection, so bCombo_value then reports nothing chosen.
    SendDlgItemMessageA(hDlg, dId, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// The chosen item's value; false when nothing is chosen.
bool bCombo_value(HWND hDlg, int dId, std::uint32_t *pdValue)
{
    const LRESULT i = SendDlgItemMessageA(hDlg, dId, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR) return false;
    *pdValue = static_cast<std::uint32_t>(SendDlgItemMessageA(hDlg, dId, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    return true;
}

void vRsw_rate(HWND hDlg, std::uint32_t dRate)
{
    vCombo_select(hDlg, IDC_RSW_RATE, dRate);
    // A rate that matches no list item, such as one read from an open port, is written into the
    // edit field as a number instead.
    if (SendDlgItemMessageA(hDlg, IDC_RSW_RATE, CB_GETCURSEL, 0, 0) == CB_ERR) {
        char sz[16];
        std::snprintf(sz, sizeof sz, "%u", static_cast<unsigned>(dRate));
        SetDlgItemTextA(hDlg, IDC_RSW_RATE, sz);
    }
}

void vRsw_defaults(HWND hDlg)
{
    vRsw_rate(hDlg, PORT_DEFAULT_RATE);
    vCombo_select(hDlg, IDC_RSW_STOP_BITS, ONESTOPBIT);
    vCombo_select(hDlg, IDC_RSW_PARITY, NOPARITY);
    vCombo_select(hDlg, IDC_RSW_BYTE_SIZE, PORT_DEFAULT_BYTE_SIZE);
}

void vRsw_show_handle(HWND hDlg, const char *szState)
{
    KRV_COMM *c = lpRsw_link();
    char sz[64];
    // The handle is shown as its low 32 bits in hex; the same button closes the port when pressed
    // again.
    if (c && bOpen(c->hRS232))
        std::snprintf(sz, sizeof sz, "Close 0x%8.8x",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c->hRS232) & 0xFFFFFFFFu));
    else
        std::snprintf(sz, sizeof sz, "(Closed)  - Get Handle");
    SetDlgItemTextA(hDlg, IDC_RSW_HANDLE, sz);
    std::snprintf(sz, sizeof sz, "Setup RS232 Port (now %s)", szState);
    SetWindowTextA(hDlg, sz);
    // Identification is offered only while the port is open.
    vEnable(hDlg, IDC_RSW_GET_DEVICE, c && bOpen(c->hRS232));
}

// The state of the open port into the choices.
void vRsw_read_state(HWND hDlg)
{
    KRV_COMM *c = lpRsw_link();
    if (!c || !bOpen(c->hRS232)) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // If the state cannot be read, an error box is shown and the choices keep their defaults.
    if (!GetCommState(c->hRS232, &dcb)) {
        char sz[100];
        std::snprintf(sz, sizeof sz, "Failed to read RS232\r\nstate for handle: 0x%8.8x",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c->hRS232) & 0xFFFFFFFFu));
        Shell_message_box(hDlg, sz, "Error", MB_ICONHAND | MB_TOPMOST);
        return;
    }
    vRsw_rate(hDlg, dcb.BaudRate);
    vCombo_select(hDlg, IDC_RSW_STOP_BITS, dcb.StopBits);
    vCombo_select(hDlg, IDC_RSW_PARITY, dcb.Parity);
    vCombo_select(hDlg, IDC_RSW_BYTE_SIZE, dcb.ByteSize);
    // The port list's item data is 1 to 4, so a stored name "COM2" selects item data 2.
    for (std::uint32_t i = 0; i < 4; ++i) {
        char szName[8];
        std::snprintf(szName, sizeof szName, "COM%u", static_cast<unsigned>(i + 1));
        if (std::strcmp(c->szPort, szName) == 0) vCombo_select(hDlg, IDC_RSW_PORT, i + 1);
    }
}

// Only spaces are trimmed; tabs and other whitespace stay.
std::string_view svTrim(const char *sz)
{
    std::string_view s(sz);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The rate chosen from the list, or typed.
PORT_entry iRsw_rate(HWND hDlg, std::uint32_t *pdRate, char *szTyped, std::size_t cap)
{
    GetDlgItemTextA(hDlg, IDC_RSW_RATE, szTyped, static_cast<int>(cap));
    const LRESULT i = SendDlgItemMessageA(hDlg, IDC_RSW_RATE, CB_GETCURSEL, 0, 0);
    if (i != CB_ERR) {
        char szItem[32] = "";
        SendDlgItemMessageA(hDlg, IDC_RSW_RATE, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(szItem));
        // The list item's value is used only while the edit text, trimmed, equals the selected
        // item's text. If the user typed over it, the text goes to the parser; " 9600 " still
        // matches an item "9600".
        if (svTrim(szTyped) == szItem) {
            *pdRate = static_cast<std::uint32_t>(
                SendDlgItemMessageA(hDlg, IDC_RSW_RATE, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
            return PORT_ENTRY_OK;
        }
    }
    // Typed text is parsed by iPort_rate_parse, whose result is one of the PORT_entry values that
    // vRsw_handle checks.
    return iPort_rate_parse(szTyped, pdRate);
}

// Toggles the port. An open handle is closed; otherwise the choices are checked and COM1..COM4 is
// opened with them.
void vRsw_handle(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = lpRsw_link();
    if (!c || c->dSize != sizeof(KRV_COMM) || gRsw.bBusy) return;
    if (bOpen(c->hRS232)) {
        // The link being closed becomes the session's current one before vRS232_close is called.
        Link_session().lpComm = c;
        vRS232_close(S);
        c->tLink &= ~LINK_UP;
        c->iDevice = 0;
        SetDlgItemTextA(hDlg, IDC_RSW_DEVICE, "");
        vRsw_show_handle(hDlg, "closed");
        return;
    }
    std::uint32_t dPort = 0, dStop = 0, dParity = 0, dBytes = 0, dRate = 0;
    char szMissing[300] = "";
    char szTyped[64] = "";
    // Every missing choice is added to one message, so the user sees all of them at once.
    if (!bCombo_value(hDlg, IDC_RSW_PORT, &dPort)) bStr_cat(szMissing, "Comm port\r\n", sizeof szMissing);
    if (!bCombo_value(hDlg, IDC_RSW_PARITY, &dParity)) bStr_cat(szMissing, "Parity\r\n", sizeof szMissing);
    if (!bCombo_value(hDlg, IDC_RSW_STOP_BITS, &dStop)) bStr_cat(szMissing, "Stop Bits\r\n", sizeof szMissing);
    if (!bCombo_value(hDlg, IDC_RSW_BYTE_SIZE, &dBytes)) bStr_cat(szMissing, "Data byte size\r\n", sizeof szMissing);
    const PORT_entry iRate = iRsw_rate(hDlg, &dRate, szTyped, sizeof szTyped);
    // An empty rate counts as missing; any other parse failure gets its own message below.
    if (iRate == PORT_ENTRY_EMPTY) bStr_cat(szMissing, "Data Rate\r\n", sizeof szMissing);
    if (szMissing[0]) {
        Shell_message_box(hDlg, szMissing, "Missing", MB_ICONHAND | MB_TOPMOST);
        return;
    }
    if (iRate != PORT_ENTRY_OK) {
        char szMessage[300];
        vPort_rate_message(iRate, szTyped, szMessage, sizeof szMessage);
        Shell_message_box(hDlg, szMessage, "Data Rate", MB_ICONHAND | MB_TOPMOST);
        return;
    }
    // Automatic opening is suspended while the workbench holds the port.
    c->tLink |= LINK_SUSPENDED;
    // The search code sees the suspension before the port is opened here.
    iLink_search(S, c);
    char szName[8];
    std::snprintf(szName, sizeof szName, "COM%u", static_cast<unsigned>(dPort));
    if (bRS232_open(S, &c->hRS232, szName, dRate, static_cast<BYTE>(dParity), static_cast<BYTE>(dStop),
                    static_cast<BYTE>(dBytes))) {
        // Assigning replaces every link flag with the try flag of the chosen port: port 3 gives
        // LINK_TRY_COM1 << 2, so iTried_port then reports COM3.
        c->tLink = LINK_TRY_COM1 << (dPort - 1);
        vRsw_show_handle(hDlg, "open");
    } else {
        // The link says why the port did not open (busy, missing), naming it.
        char szText[sizeof c->szStatus + 40] = "Failed to open RS232 handle";
        // The link's status is appended only when it begins with this port's name, e.g. "COM3".
        if (std::strncmp(c->szStatus, szName, std::strlen(szName)) == 0) {
            bStr_cat(szText, "\r\n\r\n", sizeof szText);
            bStr_cat(szText, c->szStatus, sizeof szText);
        }
        Shell_message_box(hDlg, szText, "Errorg", MB_ICONHAND | MB_TOPMOST);
        // The handle is reset so that bOpen reads the port as closed.
        c->hRS232 = INVALID_HANDLE_VALUE;
        vRsw_show_handle(hDlg, "failed");
    }
}

// Asks the handpiece on the open port to identify itself, then shows its interface and name or
// "Device Unknown".
void vRsw_get_device(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = lpRsw_link();
    if (!c || !bOpen(c->hRS232) || gRsw.bBusy) return;
    gRsw.bBusy = true;
    SetDlgItemTextA(hDlg, IDC_RSW_DEVICE, "Testing ...");
    // Only a result of exactly 1 counts as found.
    const bool bFound = bLink_RS232_identify(S, c) == 1;
    gRsw.bBusy = false;
    // An OK or Cancel pressed during identification ends the dialog here, before any control is
    // written.
    if (bRsw_close_pending()) return;
    if (bFound) {
        vName_on_status(c);
        char sz[100];
        std::snprintf(sz, sizeof sz, "%s: %s", Link_interface_name(c->iDevice), c->szName);
        SetDlgItemTextA(hDlg, IDC_RSW_DEVICE, sz);
    } else {
        SetDlgItemTextA(hDlg, IDC_RSW_DEVICE, "Device Unknown");
    }
    // A failed identification closes the port.
    vRsw_show_handle(hDlg, bOpen(c->hRS232) ? "open" : "closed");
}

void vRsw_send(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = lpRsw_link();
    char szPrefix[600] = "", szSuffix[600] = "";
    // The transmit text may be longer than one send holds: read enough to know.
    char szText[PORT_SEND_MAX + 2] = "";
    GetDlgItemTextA(hDlg, IDC_RSW_PREFIX, szPrefix, sizeof szPrefix);
    GetDlgItemTextA(hDlg, IDC_RSW_TRANSMIT, szText, sizeof szText);
    GetDlgItemTextA(hDlg, IDC_RSW_SUFFIX, szSuffix, sizeof szSuffix);
    // The full lengths are read separately, because GetDlgItemTextA cuts text to the buffer.
    const int nText = GetWindowTextLengthA(GetDlgItem(hDlg, IDC_RSW_TRANSMIT));
    const int nPrefix = GetWindowTextLengthA(GetDlgItem(hDlg, IDC_RSW_PREFIX));
    const int nSuffix = GetWindowTextLengthA(GetDlgItem(hDlg, IDC_RSW_SUFFIX));
    std::uint8_t qbyBytes[PORT_SEND_MAX];
    std::size_t nBytes = 0;
    PORT_entry iEntry = iPort_compose(szPrefix, szText, szSuffix, qbyBytes, &nBytes);
    // A field that filled its buffer is reported as too long even if composing the cut text
    // succeeded.
    if (nText >= static_cast<int>(sizeof szText) - 1 || nPrefix >= static_cast<int>(sizeof szPrefix) - 1 ||
        nSuffix >= static_cast<int>(sizeof szSuffix) - 1)
        iEntry = PORT_ENTRY_TOO_LONG;
    // Empty and too-long input are reported before the port is checked, so input errors show even
    // with the port closed.
    if (iEntry == PORT_ENTRY_EMPTY) {
        Shell_message_box(hDlg, "Nothing to send.\r\nType a text, a prefix or a suffix.", "Send",
                          MB_ICONHAND | MB_TOPMOST);
        return;
    }
    if (iEntry == PORT_ENTRY_TOO_LONG) {
        char sz[200];
        std::snprintf(sz, sizeof sz,
                      "The prefix, text and suffix hold more than %u bytes together.\r\n"
                      "At most %u bytes can be sent at once.",
                      static_cast<unsigned>(PORT_SEND_MAX), static_cast<unsigned>(PORT_SEND_MAX));
        Shell_message_box(hDlg, sz, "Send", MB_ICONHAND | MB_TOPMOST);
        return;
    }
    if (!c || !bOpen(c->hRS232)) {
        Shell_message_box(hDlg, "The port is closed.\r\nGet a handle first.", "Send", MB_ICONHAND | MB_TOPMOST);
        return;
    }
    // The write goes through the session's current link, so this link is made current first.
    Link_session().lpComm = c;
    if (!iRS232_write(S, qbyBytes, static_cast<std::uint32_t>(nBytes))) {
        char sz[600];
        std::snprintf(sz, sizeof sz, "Failed to send.\r\n%s", c->szStatus);
        Shell_message_box(hDlg, sz, "Send", MB_ICONHAND | MB_TOPMOST);
    }
}

// What has arrived since the last look, appended to the receive text.
void vRsw_receive(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = lpRsw_link();
    if (!c || !bOpen(c->hRS232) || gRsw.bBusy) return;
    const DWORD dNow = GetTickCount();
    // Unsigned subtraction keeps the 100 ms throttle working when the tick count wraps.
    if (dNow - gRsw.dLast_read < 100) return;
    gRsw.dLast_read = dNow;
    gRsw.bBusy = true;
    Link_session().lpComm = c;
    std::uint8_t qbyIn[500];
    // Reads at most 500 bytes in one go while the busy flag holds off other port commands.
    const std::uint32_t n = iRS232_read(S, qbyIn, sizeof qbyIn, 20);
    gRsw.bBusy = false;
    // A close requested during the read is carried out first; an empty read changes nothing.
    if (bRsw_close_pending() || n == 0) return;
    // Four characters per received byte plus the terminator is the room given to
    // bPort_received_text.
    char szText[4 * sizeof qbyIn + 1] = "";
    bPort_received_text(qbyIn, n, szText, sizeof szText);
    HWND hEdit = GetDlgItem(hDlg, IDC_RSW_RECEIVE);
    // The receive text keeps the last 20000 characters or so.
    if (GetWindowTextLengthA(hEdit) > 20000) SetWindowTextA(hEdit, "");
    const int nEnd = GetWindowTextLengthA(hEdit);
    // With the caret at the end, replacing the empty selection appends the text without rewriting
    // what is already there.
    SendMessageA(hEdit, EM_SETSEL, static_cast<WPARAM>(nEnd), static_cast<LPARAM>(nEnd));
    SendMessageA(hEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(szText));
}

void vRsw_init(HWND hDlg)
{
    // The port items carry data 1 to 4, the COM number that vRsw_handle and vRsw_read_state use.
    for (std::uint32_t i = 1; i <= 4; ++i) {
        char sz[16];
        std::snprintf(sz, sizeof sz, "Comm %u", static_cast<unsigned>(i));
        iCombo_add(hDlg, IDC_RSW_PORT, sz, i);
    }
    for (const PORT_choice &r : qPORT_RATES) iCombo_add(hDlg, IDC_RSW_RATE, r.szName, r.dValue);
    for (const PORT_choice &s : qPORT_STOP_BITS) iCombo_add(hDlg, IDC_RSW_STOP_BITS, s.szName, s.dValue);
    for (const PORT_choice &p : qPORT_PARITIES) iCombo_add(hDlg, IDC_RSW_PARITY, p.szName, p.dValue);
    for (std::uint32_t b = PORT_BYTE_SIZE_MIN; b <= PORT_BYTE_SIZE_MAX; ++b) {
        char sz[8];
        std::snprintf(sz, sizeof sz, "%u", static_cast<unsigned>(b));
        iCombo_add(hDlg, IDC_RSW_BYTE_SIZE, sz, b);
    }
    SendDlgItemMessageA(hDlg, IDC_RSW_RATE, CB_LIMITTEXT, 40, 0);
    // Defaults are set first; an open port's actual state then overwrites them.
    vRsw_defaults(hDlg);
    KRV_COMM *c = lpRsw_link();
    const bool bPort_open = c && c->dSize == sizeof(KRV_COMM) && bOpen(c->hRS232);
    if (bPort_open) vRsw_read_state(hDlg);
    vRsw_show_handle(hDlg, bPort_open ? "open" : "closed");
    // The device line is filled only if the link is already up on the open port.
    if (bPort_open && (c->tLink & LINK_UP)) {
        char sz[100];
        std::snprintf(sz, sizeof sz, "%s: %s", Link_interface_name(c->iDevice), c->szName);
        SetDlgItemTextA(hDlg, IDC_RSW_DEVICE, sz);
    }
}

// ==== "Setup USB Port" (dialog 13) ======================================================

struct USB_dlg {
    KRV_COMM_DLG *lpDlg;
    // Tick of the last open; vUsb_update waits one second after it before showing anything.
    DWORD dOpened;
    // An open was tried since the last close, which separates "failed to open" from "closed".
    bool bTried;
    // False forces the next vUpdate to redraw; the three fields below record what was last drawn.
    bool bShown;
    // What the dialog shows of the link, so that it follows the link's changes.
    HANDLE hShown;
    std::uint32_t tShown;
    bool bAnswers;
    // Tick of the last answer check.
    DWORD dChecked;
    char szReason[sizeof KRV_COMM::szStatus]; // why the last open failed
};
// Reset at every WM_INITDIALOG of the USB dialog.
USB_dlg gUsb;

// An open USB link that still answers: opening it again would only break what the
// handpiece set up for it (a boot-mode chip takes its bit-rate adjustment once). A
// chip whose initialisation failed is opened afresh.
bool bUsb_up(const KRV_COMM *c)
{
    LINK_session &S = Link_session();
    // Requires the descriptor call to return exactly 18.
    return bOpen(c->hUSB) && (c->tLink & LINK_UP) && !(c->tLink & LINK_ERR_BOOT) &&
           bUSB_descriptor(S, nullptr, nullptr, nullptr) == 18;
}

void vUsb_update(HWND hDlg);

// Opens the USB link afresh unless it is already up and answering, and records why a failed open
// failed.
void vUsb_open(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = gUsb.lpDlg ? gUsb.lpDlg->lpComm : nullptr;
    if (!c || c->dSize != sizeof(KRV_COMM)) return;
    Link_session().lpComm = c;
    gUsb.bTried = true;
    gUsb.bShown = false;
    if (bUsb_up(c)) {
        // Already open: shown again as it is.
        gUsb.dOpened = GetTickCount() - 1000;
        vUsb_update(hDlg);
        return;
    }
    vLink_close(S);
    // Error reporting is turned off for the identification.
    Link_session().bReport_errors = 0;
    c->iPort = LINK_PORT_USB;
    bLink_USB_identify(S, c);
    // The link's reason of a failed open is kept before the status shows the name.
    if (bOpen(c->hUSB))
        gUsb.szReason[0] = 0;
    else
        bStr_cpy(gUsb.szReason, c->szStatus[0] ? c->szStatus : "USB not connected or power off", sizeof gUsb.szReason);
    vName_on_status(c);
    gUsb.dOpened = GetTickCount();
    // The "Opening" text stays up until vUsb_update's one-second wait has passed.
    SetDlgItemTextA(hDlg, IDC_USB_TEXT, "\r\r\rOpening USB Port");
}

void vUsb_update(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *c = gUsb.lpDlg ? gUsb.lpDlg->lpComm : nullptr;
    if (!c || c->dSize != sizeof(KRV_COMM)) return;
    // Nothing is drawn in the first second after an open attempt.
    if (gUsb.bTried && GetTickCount() - gUsb.dOpened < 1000) return;
    // The dialog follows the link: a handle closed elsewhere (the failure guard, Close
    // Port) or a device that stopped answering is shown as soon as it happens. Whether
    // the device answers is asked once a second.
    const DWORD dNow = GetTickCount();
    // Whether the device answers is asked when nothing is shown yet, and otherwise at most once a
    // second; a change forces a redraw.
    if (bOpen(c->hUSB) && (!gUsb.bShown || dNow - gUsb.dChecked >= 1000)) {
        gUsb.dChecked = dNow;
        const bool bAnswers = bUSB_descriptor(S, nullptr, nullptr, nullptr) != 0;
        if (bAnswers != gUsb.bAnswers) gUsb.bShown = false;
        gUsb.bAnswers = bAnswers;
    }
    // Any change of handle or link flags also forces a redraw.
    if (c->hUSB != gUsb.hShown || c->tLink != gUsb.tShown) gUsb.bShown = false;
    if (gUsb.bShown) return;
    gUsb.bShown = true;
    gUsb.hShown = c->hUSB;
    gUsb.tShown = c->tLink;
    if (!bOpen(c->hUSB)) {
        SetDlgItemTextA(hDlg, IDC_USB_OPEN, "Open");
        // An open that was tried, left the USB try flag set and did not bring the link up counts
        // as failed.
        const bool bFailed = gUsb.bTried && (c->tLink & (LINK_UP | LINK_TRY_USB)) == LINK_TRY_USB;
        char szText[sizeof gUsb.szReason + 40];
        std::snprintf(szText, sizeof szText, "%s", bFailed ? "\r\r\rUSB port failed to open" : "\r\r\rUSB port closed");
        // The link's reason of the failed open goes with it.
        if (bFailed && gUsb.szReason[0]) {
            bStr_cat(szText, "\r\n", sizeof szText);
            bStr_cat(szText, gUsb.szReason, sizeof szText);
        }
        SetDlgItemTextA(hDlg, IDC_USB_TEXT, szText);
        return;
    }
    char sz[64];
    std::snprintf(sz, sizeof sz, "Handle: 0x%8.8x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c->hUSB) & 0xFFFFFFFFu));
    SetDlgItemTextA(hDlg, IDC_USB_OPEN, sz);
    // Static, so the 5100-byte buffer is not on the stack; it is emptied before each use.
    static char szText[5100];
    szText[0] = 0;
    if (!gUsb.bAnswers) {
        bStr_cat(szText,
                 "\r\r\rUSB device does not answer.\r\nCheck the cable and the handpiece's power, then press Open.",
                 sizeof szText);
    } else {
        // The descriptor text is written straight into szText, and the handpiece name follows
        // after a blank line.
        bUSB_descriptor_text(S, szText);
        bStr_cat(szText, "\r\n\r\n", sizeof szText);
        bStr_cat(szText, c->szName, sizeof szText);
    }
    SetDlgItemTextA(hDlg, IDC_USB_TEXT, szText);
}

// ==== "First Time Setup" (dialog 14) ====================================================

KRV_COMM_DLG *lpSetup_dlg;

void vSetup_language(HWND hDlg, std::uint32_t dLanguage)
{
    SetWindowTextA(hDlg, szSetup_caption(dLanguage));
    SetDlgItemTextA(hDlg, IDC_FTS_LABEL, szSetup_label(dLanguage));
    SetDlgItemTextA(hDlg, IDC_FTS_GROUP, szSetup_list_caption(dLanguage));
    SetDlgItemTextA(hDlg, IDC_FTS_GUIDE, szSetup_guide(dLanguage));
    // List index is the language number minus 1.
    SendDlgItemMessageA(hDlg, IDC_FTS_LIST, LB_SETCURSEL, dLanguage - 1, 0);
}

std::uint32_t dValid_language(std::uint32_t d)
{
    // Any language outside 1..PORT_LANGUAGES becomes 1.
    return d >= 1 && d <= PORT_LANGUAGES ? d : 1;
}

} // namespace

// ==== dialog procedures =================================================================

INT_PTR CALLBACK Setup_ports_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LINK_session &S = Link_session();
    // Shared dialog handling runs first; messages it handles go no further.
    if (Dlg_protocol(DLG_SETUP_PORTS, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        gPorts = PORTS_dlg{};
        gPorts.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_SETUP_PORTS, 1);
        // A refused view leaves the dialog without requests or texts.
        if (!bDlg_view(hDlg, gPorts.lpDlg, 0, 0)) return TRUE;
        Dlg_set_requests(DLG_SETUP_PORTS, DLG_REQ_EVERY_TICK);
        vPorts_texts(hDlg);
        SetDlgItemTextA(hDlg, IDC_PRT_MESSAGE, "");
        KRV_COMM *c = lpPorts_link();
        // Option bit 0x1 is auto-open: the box is checked and an Open click is posted, so it runs
        // after initialisation finishes.
        if (gPorts.lpDlg->tOptions & 0x1) {
            CheckDlgButton(hDlg, IDC_PRT_AUTO_OPEN, BST_CHECKED);
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_PRT_OPEN, BN_CLICKED), 0);
        }
        // Option bit 0x2 locks the auto-open box.
        if (gPorts.lpDlg->tOptions & 0x2) vEnable(hDlg, IDC_PRT_AUTO_OPEN, false);
        if (c && c->dSize == sizeof(KRV_COMM)) {
            if (c->iPort == LINK_PORT_SEARCH) CheckDlgButton(hDlg, IDC_PRT_AUTOMATIC, BST_CHECKED);
            vPorts_refresh(hDlg);
        }
        return TRUE;
    }
    case WM_DRAWITEM:
        if (Progress_draw(DLG_SETUP_PORTS, reinterpret_cast<const DRAWITEMSTRUCT *>(lParam))) return TRUE;
        return FALSE;
    case WM_COMMAND: {
        KRV_COMM *c = lpPorts_link();
        const int dId = LOWORD(wParam);
        switch (dId) {
        case DLG_UPDATE: {
            const DWORD dNow = GetTickCount();
            // Updates are handled at most every 500 ms and never during a step.
            if (!c || gPorts.bIn_step || dNow - gPorts.dLast_update < 500) return TRUE;
            gPorts.dLast_update = dNow;
            // Only a search in progress is stepped; a refresh follows if the step left the dialog
            // open.
            if (c->tLink & LINK_SEARCHING) vPorts_step(hDlg);
            if (Dlg_is_open(DLG_SETUP_PORTS)) vPorts_refresh(hDlg);
            return TRUE;
        }
        case IDC_PRT_AUTOMATIC:
        case IDC_PRT_USB:
        case IDC_PRT_COM1:
        case IDC_PRT_COM2:
        case IDC_PRT_COM3:
        case IDC_PRT_COM4:
            // Port choices made during a search are ignored. The mapping is 0 automatic, 1 USB,
            // 2..5 COM1..COM4; COM3 gives 2 + 2 = 4.
            if (c && HIWORD(wParam) == BN_CLICKED && !(c->tLink & LINK_SEARCHING))
                c->iPort = dId == IDC_PRT_AUTOMATIC ? 0 : dId == IDC_PRT_USB ? 1 : 2 + (dId - IDC_PRT_COM1);
            return TRUE;
        case IDC_PRT_AUTO_OPEN:
            if (gPorts.lpDlg) {
                // The check box is mirrored into option bit 0x1.
                if (IsDlgButtonChecked(hDlg, IDC_PRT_AUTO_OPEN) == BST_CHECKED)
                    gPorts.lpDlg->tOptions |= 0x1;
                else
                    gPorts.lpDlg->tOptions &= ~0x1u;
            }
            return TRUE;
        case IDC_PRT_OPEN: vPorts_open(hDlg); return TRUE;
        case IDC_PRT_CLOSE:
            // Close waits for the step to finish and is ignored while one runs.
            if (gPorts.bIn_step) return TRUE;
            if (c) {
                Link_session().lpComm = c;
                vLink_close(S);
            }
            // The link is closed first, then the dialog ends as Cancel.
            vPorts_end(IDCANCEL);
            return TRUE;
        case IDC_PRT_STOP:
            if (c) {
                // Stopping keeps the port choice; the search started on it ends.
                const std::uint32_t iPort = c->iPort;
                // The abort state tells any running link operation to stop.
                Link_session().dAbort_state = ABORT_HALTED;
                if (!gPorts.bIn_step) {
                    Link_session().lpComm = c;
                    vLink_close(S);
                    // Whatever vLink_close left in iPort, the user's port choice is put back.
                    c->iPort = iPort;
                } else {
                    // During a step only the searching flag is cleared, so no further DLG_UPDATE
                    // starts another step.
                    c->tLink &= ~LINK_SEARCHING;
                }
                vPorts_refresh(hDlg);
            }
            return TRUE;
        case IDOK:
        case IDCANCEL:
            // A search step in progress ends first; the dialog closes after it.
            if (gPorts.bIn_step) {
                Link_session().dAbort_state = ABORT_HALTED;
                gPorts.iClose_pending = dId;
                return TRUE;
            }
            vPorts_end(dId);
            return TRUE;
        default: return FALSE;
        }
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK Setup_rs232_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_SETUP_RS232, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        gRsw = RS232_dlg{};
        gRsw.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_SETUP_RS232, 1);
        if (!bDlg_view(hDlg, gRsw.lpDlg, 0, 0)) return TRUE;
        Dlg_set_requests(DLG_SETUP_RS232, DLG_REQ_EVERY_TICK);
        vRsw_init(hDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // Each tick polls the port for received bytes.
        case DLG_UPDATE: vRsw_receive(hDlg); return TRUE;
        case IDC_RSW_HANDLE: vRsw_handle(hDlg); return TRUE;
        case IDC_RSW_GET_DEVICE: vRsw_get_device(hDlg); return TRUE;
        case IDC_RSW_SEND: vRsw_send(hDlg); return TRUE;
        case IDC_RSW_CLEAR_TX:
            SetDlgItemTextA(hDlg, IDC_RSW_PREFIX, "");
            SetDlgItemTextA(hDlg, IDC_RSW_TRANSMIT, "");
            SetDlgItemTextA(hDlg, IDC_RSW_SUFFIX, "");
            return TRUE;
        case IDC_RSW_CLEAR_RX: SetDlgItemTextA(hDlg, IDC_RSW_RECEIVE, ""); return TRUE;
        case IDC_RSW_DEFAULTS: vRsw_defaults(hDlg); return TRUE;
        case IDOK:
        case IDCANCEL:
            // While busy, the close is remembered and the operation is told to stop;
            // bRsw_close_pending ends the dialog once it returns.
            if (gRsw.bBusy) {
                Link_session().dAbort_state = ABORT_HALTED;
                gRsw.iClose_pending = LOWORD(wParam);
                return TRUE;
            }
            Dlg_close(DLG_SETUP_RS232, LOWORD(wParam));
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// The parallel dialog only initialises; every other message goes to the shared handling or the
// default.
INT_PTR CALLBACK Setup_parallel_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_SETUP_PARALLEL, DLG_END_ID, hDlg, uMsg, wParam, lParam)) return TRUE;
    if (uMsg != WM_INITDIALOG) return FALSE;
    Dlg_init(hDlg, DLG_SETUP_PARALLEL, 1);
    bDlg_view(hDlg, reinterpret_cast<KRV_COMM_DLG *>(lParam), 0, 0);
    return TRUE;
}

INT_PTR CALLBACK Setup_usb_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LINK_session &S = Link_session();
    if (Dlg_protocol(DLG_SETUP_USB, DLG_END_ID, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        gUsb = USB_dlg{};
        gUsb.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_SETUP_USB, 1);
        if (!bDlg_view(hDlg, gUsb.lpDlg, 0, 0)) return TRUE;
        Dlg_set_requests(DLG_SETUP_USB, DLG_REQ_EVERY_TICK);
        // The posted Open click makes the dialog try the USB link as soon as initialisation
        // finishes.
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_USB_OPEN, BN_CLICKED), 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE: vUsb_update(hDlg); return TRUE;
        case IDC_USB_OPEN: vUsb_open(hDlg); return TRUE;
        case IDC_USB_CLOSE:
            if (gUsb.lpDlg && gUsb.lpDlg->lpComm) {
                Link_session().lpComm = gUsb.lpDlg->lpComm;
                vLink_close(S);
                // Clearing bTried makes the next update show "closed" instead of "failed to open".
                gUsb.bTried = false;
                gUsb.bShown = false;
            }
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

INT_PTR CALLBACK Usb_plug_play_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_USB_PLUG_PLAY, DLG_END_ID, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        lpSetup_dlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_USB_PLUG_PLAY, 1);
        if (!bDlg_view(hDlg, lpSetup_dlg, 0, 0)) {
            lpSetup_dlg = nullptr;
            return TRUE;
        }
        // Languages are added in number order, so list index i is language i + 1.
        for (std::uint32_t d = 1; d <= PORT_LANGUAGES; ++d)
            SendDlgItemMessageA(hDlg, IDC_FTS_LIST, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(szSetup_language_name(d)));
        // An out-of-range stored language shows as language 1.
        vSetup_language(hDlg, dValid_language(lpSetup_dlg->dLanguage));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_FTS_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
            const LRESULT i = SendDlgItemMessageA(hDlg, IDC_FTS_LIST, LB_GETCURSEL, 0, 0);
            if (i == LB_ERR || !lpSetup_dlg) return TRUE;
            const std::uint32_t dLanguage = static_cast<std::uint32_t>(i) + 1;
            // The chosen language is the one the link dialogs speak from now on.
            lpSetup_dlg->dLanguage = dLanguage;
            // With PORT_ASK_LANGUAGE set, choosing ends the dialog and returns the language number
            // as its result.
            if (lpSetup_dlg->tOptions & PORT_ASK_LANGUAGE) {
                Dlg_close(DLG_USB_PLUG_PLAY, static_cast<INT_PTR>(dLanguage));
                return TRUE;
            }
            // Otherwise the dialog stays open and shows its own texts in the chosen language.
            vSetup_language(hDlg, dLanguage);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}
