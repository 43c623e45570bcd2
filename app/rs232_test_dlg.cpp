// Dialog 20, the RS232 tester of the first-generation handpiece: the COM port,
// raw bytes by radix, the packet commands by list, and the receive queue.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/dialogs.h"
#include "app/instrument_test_dlg.h"
#include "app/progress.h"
#include "app/utility_view.h"
#include "base/message_box.h"
#include "base/text.h"
#include "diag/command_lists.h"
#include "link/link.h"
#include "link/rs232.h"
#include "link/usb.h"
#include "link/seat.h"
#include "resources/diag_ids.h"

namespace {

// The port choices, Com1 .. Com4 (their ids need not follow each other).
constexpr int qiCOM_BUTTONS[4] = {IDC_TWR_COM1, IDC_TWR_COM2, IDC_TWR_COM3, IDC_TWR_COM4};

// hDlg is set only after the view opened, and is cleared on WM_DESTROY. vTrace and the command
// handler use it to tell whether the dialog is live. lpDlg comes from the opening parameter, and
// dRadix governs both parsing sent data and showing received bytes.
struct RS232_TEST_dlg {
    HWND hDlg;
    KRV_COMM_DLG *lpDlg;
    std::uint32_t dRadix;
};
// The only instance; WM_INITDIALOG resets it.
RS232_TEST_dlg gRt;

// Uses the dialog's own link when it was opened with one carrying a link, otherwise the session's
// main link.
KRV_COMM *lpTest_link()
{
    return gRt.lpDlg && gRt.lpDlg->lpComm ? gRt.lpDlg->lpComm : &Link_session().Main_comm;
}

// Both INVALID_HANDLE_VALUE and a null handle count as closed.
bool bPort_open()
{
    const KRV_COMM *lpLink = lpTest_link();
    return lpLink->hRS232 != INVALID_HANDLE_VALUE && lpLink->hRS232 != nullptr;
}

// Putting the caret at the end and replacing the empty selection appends the text without
// resetting the edit box, so earlier lines stay.
void vAppend(HWND hDlg, int id, const char *szText)
{
    HWND hEdit = GetDlgItem(hDlg, id);
    const int n = GetWindowTextLengthA(hEdit);
    SendMessageA(hEdit, EM_SETSEL, WPARAM(n), LPARAM(n));
    SendMessageA(hEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(szText));
}

// Installed as the seat's RS232 trace while the dialog lives. The line box shows the formatted
// bytes with trailing CR and LF removed, while the queue box receives the line with its line end,
// so entries stack.
void vTrace(const std::uint8_t *pbyBytes, std::uint32_t dCount)
{
    if (!gRt.hDlg || dCount == 0) return;
    char sz[600];
    vRS232_queue_line(pbyBytes, dCount, gRt.dRadix, sz, sizeof sz);
    std::string sLine(sz);
    while (!sLine.empty() && (sLine.back() == '\n' || sLine.back() == '\r')) sLine.pop_back();
    SetDlgItemTextA(gRt.hDlg, IDC_TWR_QUEUE_LINE, sLine.c_str());
    vAppend(gRt.hDlg, IDC_TWR_QUEUE, sz);
}

void vRefresh(HWND hDlg)
{
    if (HMENU hMenu = GetMenu(hDlg)) {
        const int qId[] = {IDM_TWR_HEX, IDM_TWR_DEC, IDM_TWR_ASCII};
        for (std::uint32_t i = 0; i < 3; ++i)
            CheckMenuItem(hMenu, UINT(qId[i]), MF_BYCOMMAND | (i == gRt.dRadix ? MF_CHECKED : MF_UNCHECKED));
    }
    SetDlgItemTextA(hDlg, IDC_TWR_DATA_GROUP, szRS232_radix_title(gRt.dRadix));
    const KRV_COMM *lpLink = lpTest_link();
    int iPort = 0;
    // Only a port name of exactly four characters, "COM" plus one character, selects a button. For
    // example, "COM3" checks the third button, while "COM10" or an empty name checks none.
    if (std::strlen(lpLink->szPort) == 4 && std::strncmp(lpLink->szPort, "COM", 3) == 0)
        iPort = lpLink->szPort[3] - '0';
    for (int i = 1; i <= 4; ++i) CheckDlgButton(hDlg, qiCOM_BUTTONS[i - 1], i == iPort ? BST_CHECKED : BST_UNCHECKED);
    const bool bOpen = bPort_open();
    char sz[60];
    if (bOpen)
        std::snprintf(sz, sizeof sz, "Close (%s)", lpLink->szPort);
    else
        std::snprintf(sz, sizeof sz, "Open RS232");
    SetDlgItemTextA(hDlg, IDC_TWR_ENABLE, sz);
    // The data, command and queue controls work only while the port is open, and the port choices
    // only while it is closed.
    for (int id : {IDC_TWR_DATA, IDC_TWR_SEND, IDC_TWR_COMMANDS, IDC_TWR_CLEAR_LOG, IDC_TWR_REPLY, IDC_TWR_LOG,
                   IDC_TWR_QUEUE_LINE, IDC_TWR_CLEAR_QUEUE, IDC_TWR_QUEUE})
        EnableWindow(GetDlgItem(hDlg, id), bOpen);
    for (int id : qiCOM_BUTTONS) EnableWindow(GetDlgItem(hDlg, id), !bOpen);
}

// Why the last attempt on szPort failed: the port would not open (busy, missing),
// nothing answered on it, or what answered runs an unknown release.
void vFailure_reason(const KRV_COMM *lpLink, const char *szPort, char *szReason, std::size_t nReason)
{
    // The link's status text is used when it is not empty, does not start with "Testing", and
    // starts with the port name (for example, a status beginning "COM2" for port COM2). Otherwise
    // the target flag wins over the timeout flag. When nothing applies, szReason keeps what an
    // earlier pass wrote.
    if (lpLink->szStatus[0] && std::strncmp(lpLink->szStatus, "Testing", 7) != 0 &&
        std::strstr(lpLink->szStatus, szPort) == lpLink->szStatus)
        std::snprintf(szReason, nReason, "%s", lpLink->szStatus);
    else if (lpLink->tLink & LINK_ERR_TARGET)
        std::snprintf(szReason, nReason, "The handpiece on %s runs a release this program does not know.", szPort);
    else if (lpLink->tLink & LINK_ERR_TIMEOUT)
        std::snprintf(szReason, nReason,
                      "%s opened, but no handpiece answers on it.\r\nCheck the cable and that the handpiece is "
                      "switched on.",
                      szPort);
}

// Toggles the port: an open port is closed. Otherwise identification is retried for up to 2000 ms,
// with 50 ms pumped waits between passes, and the loop stops at the first pass that leaves the
// port open.
void vEnable(HWND hDlg)
{
    LINK_session &S = Link_session();
    KRV_COMM *lpLink = lpTest_link();
    if (bPort_open()) {
        vLink_close(S);
        return;
    }
    // Reasons of an earlier attempt are not this attempt's.
    lpLink->tLink &= ~(LINK_ERR_TIMEOUT | LINK_ERR_TARGET);
    // A failed attempt resets the link record: the port chosen is kept here.
    char szPort[26];
    bStr_cpy(szPort, lpLink->szPort, sizeof szPort);
    const std::uint32_t dStart = dLink_now(S);
    char szReason[sizeof lpLink->szStatus] = "";
    do {
        // Puts the chosen port back when a failed pass emptied the name, so each pass tries the
        // same port.
        if (lpLink->szPort[0] == '\0') bStr_cpy(lpLink->szPort, szPort, sizeof lpLink->szPort);
        if (bLink_RS232_identify(S, lpLink) == 1 && bPort_open()) break;
        // A port left open counts as success, whatever the identify call returned.
        if (bPort_open()) break;
        vFailure_reason(lpLink, szPort, szReason, sizeof szReason);
        vLink_pump_wait(S, 50);
    } while (dLink_now(S) - dStart < 2000);
    if (!bPort_open()) {
        // On failure, the port name the user chose is restored and the last reason found is shown
        // under the port's name.
        bStr_cpy(lpLink->szPort, szPort, sizeof lpLink->szPort);
        char szText[700];
        std::snprintf(szText, sizeof szText, "Failed to open RS232 Port%s%s", szReason[0] ? "\r\n\r\n" : "", szReason);
        Shell_message_box(hDlg, szText, szPort, MB_ICONHAND | MB_TOPMOST);
    }
}

void vSend(HWND hDlg)
{
    LINK_session &S = Link_session();
    char szLine[600] = "";
    GetDlgItemTextA(hDlg, IDC_TWR_DATA, szLine, sizeof szLine);
    std::uint8_t qby[600];
    // Parses up to 600 bytes in the current radix. The log says "Sent" only when bytes were parsed
    // and the write succeeded. The field is emptied and focused either way.
    const std::size_t n = dRS232_parse_data(szLine, gRt.dRadix, qby, sizeof qby);
    char sz[120];
    if (n > 0 && iRS232_write(S, qby, std::uint32_t(n)))
        std::snprintf(sz, sizeof sz, "Sent %u bytes\r\n", unsigned(n));
    else
        std::snprintf(sz, sizeof sz, "Nothing sent\r\n");
    vAppend(hDlg, IDC_TWR_LOG, sz);
    SetDlgItemTextA(hDlg, IDC_TWR_DATA, "");
    SetFocus(GetDlgItem(hDlg, IDC_TWR_DATA));
}

// The command code comes from the item data set in WM_INITDIALOG, not from the item's text. Codes
// 129 to 131 go through the display call with their word tables. Code 132, and 129 when its prompt
// is cancelled, return without a log line. Any other code logs its name in the reply box and steps
// the progress display by one.
void vCommand(HWND hDlg)
{
    LINK_session &S = Link_session();
    const LRESULT i = SendDlgItemMessageA(hDlg, IDC_TWR_COMMANDS, LB_GETCURSEL, 0, 0);
    if (i == LB_ERR) return;
    const std::uint32_t dCode =
        std::uint32_t(SendDlgItemMessageA(hDlg, IDC_TWR_COMMANDS, LB_GETITEMDATA, WPARAM(i), 0));
    SetDlgItemTextA(hDlg, IDC_TWR_REPLY, "");
    static const std::uint32_t qdText_words[4] = {5, 5, 0, 0};
    static const std::uint32_t qdLine_words[4] = {5, 5, 45, 30};
    bool bSent = false;
    switch (dCode) {
    case 129: {
        char sz[500] = "";
        if (!Diag_text(hDlg, "Enter display message", sz, 499)) return;
        vRS232_display(S, 129, qdText_words, sz, 33);
        bSent = true;
        break;
    }
    case 130:
        vRS232_display(S, 130, qdLine_words, "", 4097);
        bSent = true;
        break;
    case 131:
        vRS232_display(S, 131, qdLine_words, "", 0x101001);
        bSent = true;
        break;
    case 132: return; // the bitmap is not sent
    default:
        bSent = bRS232_command(S, dCode);
        if (bSent) {
            SetDlgItemTextA(hDlg, IDC_TWR_REPLY, szRS232_command_name(dCode));
            Progress_step(1);
        }
        break;
    }
    char szLine[80], sz[700];
    vRS232_list_line(dCode, szLine, sizeof szLine);
    const KRV_COMM *lpLink = lpTest_link();
    // The log line closes with the link's status text as it stands after the command.
    std::snprintf(sz, sizeof sz, "%s - %s %s\r\n", szLine, bSent ? "sent" : "FAILED", lpLink->szStatus);
    vAppend(hDlg, IDC_TWR_LOG, sz);
}

} // namespace

INT_PTR CALLBACK TW_rs232_test_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Closing lets go of the trace (WM_DESTROY below).
    if (Dlg_protocol(DLG_TW_RS232_TEST, DLG_END_ID, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        // Clears whatever an earlier opening left, including hDlg, so the trace and refresh stay
        // off until the view succeeds.
        gRt = RS232_TEST_dlg{};
        gRt.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_TW_RS232_TEST, 1);
        // When the view fails, hDlg stays null, so the trace is never installed and nothing
        // refreshes.
        if (!bDlg_view(hDlg, gRt.lpDlg, 1, 0)) return TRUE;
        gRt.hDlg = hDlg;
        KRV_COMM *lpLink = lpTest_link();
        // With no port chosen yet, COM1 is the default.
        if (lpLink->szPort[0] == '\0') bStr_cpy(lpLink->szPort, "COM1", sizeof lpLink->szPort);
        std::uint32_t qdCodes[256];
        const std::size_t n = dRS232_list_codes(qdCodes, 256);
        char sz[80];
        for (std::size_t k = 0; k < n; ++k) {
            vRS232_list_line(qdCodes[k], sz, sizeof sz);
            const LRESULT j =
                SendDlgItemMessageA(hDlg, IDC_TWR_COMMANDS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
            // Each entry carries its code as item data, so the list's order does not matter to
            // vCommand.
            SendDlgItemMessageA(hDlg, IDC_TWR_COMMANDS, LB_SETITEMDATA, WPARAM(j), LPARAM(qdCodes[k]));
        }
        SendDlgItemMessageA(hDlg, IDC_TWR_COMMANDS, LB_SETHORIZONTALEXTENT, 400, 0);
        // The trace is removed on WM_DESTROY only by the dialog that installed it, which is
        // matched through gRt.hDlg.
        Link_session().Seat.vRS232_trace = vTrace;
        vRefresh(hDlg);
        return TRUE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Handled commands fall through to the refresh below, so the menu check marks, the button
        // text and the enabled controls follow each change.
        switch (id) {
        case DLG_UPDATE: break; // refreshes the view below
        case IDM_TWR_HEX: gRt.dRadix = RS232_RADIX_HEX; break;
        case IDM_TWR_DEC: gRt.dRadix = RS232_RADIX_DEC; break;
        case IDM_TWR_ASCII: gRt.dRadix = RS232_RADIX_ASCII; break;
        case IDC_TWR_ENABLE: vEnable(hDlg); break;
        case IDC_TWR_SEND: vSend(hDlg); break;
        case IDC_TWR_CLEAR_LOG:
            SetDlgItemTextA(hDlg, IDC_TWR_LOG, "");
            SetDlgItemTextA(hDlg, IDC_TWR_REPLY, "");
            SetDlgItemTextA(hDlg, IDC_TWR_DATA, "");
            break;
        case IDC_TWR_CLEAR_QUEUE: SetDlgItemTextA(hDlg, IDC_TWR_QUEUE, ""); break;
        case IDC_TWR_COMMANDS:
            // Only a change of selection sends a command; other list notifications are consumed
            // without a refresh.
            if (HIWORD(wParam) != LBN_SELCHANGE) return TRUE;
            vCommand(hDlg);
            break;
        default:
            for (int i = 0; i < 4; ++i)
                if (id == qiCOM_BUTTONS[i] && !bPort_open()) {
                    char sz[8];
                    std::snprintf(sz, sizeof sz, "COM%d", i + 1);
                    bStr_cpy(lpTest_link()->szPort, sz, sizeof lpTest_link()->szPort);
                    if (gRt.hDlg) vRefresh(hDlg);
                    return TRUE;
                }
            return FALSE;
        }
        if (gRt.hDlg) vRefresh(hDlg);
        return TRUE;
    }
    case WM_DESTROY:
        if (gRt.hDlg == hDlg) {
            Link_session().Seat.vRS232_trace = nullptr;
            gRt.hDlg = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}
