// Dialog 27, the command tester: any single command of the command block, and the
// purpose-level functions, sent by choosing them in two lists; the link's status
// and the block the handpiece gave back show the reply.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/instrument_test_dlg.h"
#include "app/main.h"
#include "app/structures_common.h"
#include "app/utility_view.h"
#include "diag/command_lists.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "resources/diag_ids.h"
#include "shade/shade_match.h"

namespace {

// State of the open tester. lpDlg is the open parameter, and pTable and dCount are the command
// table of its view. snVerify_shade is the default offered at the shade prompt: 26 bytes, 25
// characters and the terminator, matching the prompt's limit of 25.
struct CMD_TESTER_dlg {
    KRV_COMM_DLG *lpDlg;
    const CMD_TEST_entry *pTable;
    std::size_t dCount;
    char snVerify_shade[26];
};
// Reset to zero at each WM_INITDIALOG.
CMD_TESTER_dlg gCmd;

// The default shade text is the first name of the Heritage system, or empty when there is none.
// snprintf cuts it to 25 characters.
void vVerify_shade_reset()
{
    const char *sz = szShade_name(SHADE_SYSTEM_HERITAGE, 0);
    std::snprintf(gCmd.snVerify_shade, sizeof gCmd.snVerify_shade, "%s", sz ? sz : "");
}

// The link's status and the block the last exchange read back.
void vShow_reply(HWND hDlg, bool bSent, const std::uint32_t *qdBlock)
{
    LINK_session &S = Link_session();
    // The link is used only when the session has one and it is valid. Otherwise the link line is
    // left empty.
    const KRV_COMM *lpLink = Link_session().lpComm && bLink_valid(S) ? Link_session().lpComm : nullptr;
    char sz[700];
    std::snprintf(sz, sizeof sz, "%s", lpLink && lpLink->szStatus[0] ? lpLink->szStatus : "");
    SetDlgItemTextA(hDlg, IDC_CMT_LINK, sz);
    // Without a block, only "Sent" or "Not sent" is shown.
    if (!qdBlock) {
        SetDlgItemTextA(hDlg, IDC_CMT_REPLY, bSent ? "Sent" : "Not sent");
        return;
    }
    // One line per word of the block the exchange gave back, each word named and tab-aligned.
    std::snprintf(sz, sizeof sz,
                  "%s\r\ntControl\t0x%8.8x\r\niCOMM_state\t%u\r\ntCOMM_illum\t0x%x\r\ntCOMM_switch\t0x%x\r\n"
                  "iCOMM_button\t%u\r\niCOMM_results\t%u\r\ndCOMM_bias\t%u\r\ndCOMM_samples\t%u\r\ntCOMM_mode\t0x%x",
                  bSent ? "Sent" : "Not sent", unsigned(qdBlock[HOST_W_CONTROL]), unsigned(qdBlock[HOST_W_COMM_STATE]),
                  unsigned(qdBlock[HOST_W_COMM_ILLUM]), unsigned(qdBlock[HOST_W_COMM_SWITCH]),
                  unsigned(qdBlock[HOST_W_COMM_BUTTON]), unsigned(qdBlock[HOST_W_COMM_RESULTS]),
                  unsigned(qdBlock[HOST_W_COMM_BIAS]), unsigned(qdBlock[HOST_W_COMM_SAMPLES]),
                  unsigned(qdBlock[HOST_W_COMM_MODE]));
    SetDlgItemTextA(hDlg, IDC_CMT_REPLY, sz);
}

void vSend_entry(HWND hDlg, std::size_t i)
{
    LINK_session &S = Link_session();
    // An index past the table, or a missing table, sends nothing.
    if (!gCmd.pTable || i >= gCmd.dCount) return;
    const CMD_TEST_entry &e = gCmd.pTable[i];
    // The block starts zeroed and carries only the entry's control and state words. Cmd_test_ask
    // then decides what must be asked first and how it is sent.
    std::uint32_t qdBlock[HOST_WORDS] = {};
    qdBlock[HOST_W_CONTROL] = e.tControl;
    qdBlock[HOST_W_STATE] = e.iState;
    const CMD_TEST_ask a = Cmd_test_ask(e.tControl);
    switch (a.dRoad) {
    case CMD_ROAD_TEXT: {
        // For text the prompt starts empty; cancelling the prompt sends nothing and leaves the
        // reply as it was.
        char sz[26] = "";
        if (!Diag_text(hDlg, a.szPrompt, sz, 25)) return;
        vShow_reply(hDlg, bHost_display_text(S, 5, 20, 33, sz, true), nullptr);
        return;
    }
    case CMD_ROAD_SHADE: {
        char sz[26];
        // The prompt edits a copy, so the stored default stays the same for the next time.
        std::memcpy(sz, gCmd.snVerify_shade, sizeof sz);
        if (!Diag_text(hDlg, a.szPrompt, sz, 25)) return;
        vShow_reply(hDlg, bHost_verify_shade(S, sz), nullptr);
        return;
    }
    case CMD_ROAD_NUMBER: {
        std::uint32_t d = 0;
        if (!Diag_number(hDlg, a.szPrompt, &d)) return;
        // The entered number goes into the block word the ask names, a.dWord, used as given.
        qdBlock[a.dWord] = d;
        break;
    }
    case CMD_ROAD_PLAIN: break;
    }
    // Whether or not the exchange succeeded, the same block is shown afterwards as the reply.
    const bool bSent = bHost_exchange(S, qdBlock, 100);
    vShow_reply(hDlg, bSent, qdBlock);
}

// Function list rows 0 to 4 map to these calls in this order, so the list's names must stay in the
// same order. Any other row does nothing.
void vRun_function(HWND hDlg, std::size_t i)
{
    LINK_session &S = Link_session();
    bool bOk = false;
    switch (i) {
    case 0: bOk = bHost_reset(S); break;
    case 1: bOk = bHost_load_defaults(S); break;
    case 2: bOk = bHost_measure(S); break;
    case 3: bOk = bHost_calibrate(S); break;
    case 4: bOk = bHost_slave_mode(S); break;
    default: return;
    }
    vShow_reply(hDlg, bOk, nullptr);
}

void vFill(HWND hDlg)
{
    // With no open parameter, view 0 is used.
    const std::uint32_t dView = gCmd.lpDlg ? gCmd.lpDlg->dView : 0;
    gCmd.pTable = pCmd_test_table(dView, &gCmd.dCount);
    vVerify_shade_reset();
    // With no table, the title and both lists stay as they are.
    if (!gCmd.pTable) return;
    SetWindowTextA(hDlg, dView == 1 ? "Tintwand: Test sending commands" : "TWII: Test sending commands");
    HWND hList = GetDlgItem(hDlg, IDC_CMT_COMMANDS);
    SendMessageA(hList, LB_RESETCONTENT, 0, 0);
    // One tab stop of 55 dialog units aligns the columns of the command lines.
    INT iStop = 55;
    SendMessageA(hList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&iStop));
    char sz[64];
    for (std::size_t i = 0; i < gCmd.dCount; ++i) {
        vCmd_test_line(gCmd.pTable[i], sz, sizeof sz);
        SendMessageA(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    HWND hFunctions = GetDlgItem(hDlg, IDC_CMT_FUNCTIONS);
    SendMessageA(hFunctions, LB_RESETCONTENT, 0, 0);
    for (const char *szName : qszCMD_FUNCTIONS)
        SendMessageA(hFunctions, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szName));
}

} // namespace

INT_PTR CALLBACK Command_tester_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LINK_session &S = Link_session();
    if (Dlg_protocol(DLG_COMMAND_TESTER, DLG_END_ID, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // Clears the previous opening's table and shade default.
        gCmd = CMD_TESTER_dlg{};
        gCmd.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_COMMAND_TESTER, 1);
        // When a view check fails, the dialog stays open with empty lists.
        if (!bDlg_view(hDlg, gCmd.lpDlg, 1, 0)) return TRUE;
        if (gCmd.lpDlg->dView == 0 && !bDlg_view(hDlg, gCmd.lpDlg, 0, 1)) return TRUE;
        vFill(hDlg);
        // Shows the link status, then empties the reply box that vShow_reply filled with "Not
        // sent".
        vShow_reply(hDlg, false, nullptr);
        SetDlgItemTextA(hDlg, IDC_CMT_REPLY, "");
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // On each update, the main window's link state text is refreshed while the link is up, and
        // its menu bar is redrawn.
        if (id == DLG_UPDATE) {
            const KRV_COMM *lpLink = gCmd.lpDlg ? gCmd.lpDlg->lpComm : nullptr;
            if (Main.hMain_window) {
                if (lpLink && (lpLink->tLink & LINK_UP)) iLink_state_text(S, Main.hMain_window);
                DrawMenuBar(Main.hMain_window);
            }
            return TRUE;
        }
        // Choosing a row runs it at once. LB_ERR, meaning nothing is selected, runs nothing.
        if (HIWORD(wParam) == LBN_SELCHANGE && (id == IDC_CMT_COMMANDS || id == IDC_CMT_FUNCTIONS)) {
            const LRESULT i = SendDlgItemMessageA(hDlg, id, LB_GETCURSEL, 0, 0);
            if (i == LB_ERR) return TRUE;
            if (id == IDC_CMT_COMMANDS)
                vSend_entry(hDlg, std::size_t(i));
            else
                vRun_function(hDlg, std::size_t(i));
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}
