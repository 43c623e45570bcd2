// Dialogs 18 (USB connection test), 19 (USB tester) and 21 (addresses) of the
// first-generation handpiece.
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/dialogs.h"
#include "app/help_box.h"
#include "app/instrument_test_dlg.h"
#include "app/placement.h"
#include "app/progress.h"
#include "app/utility.h"
#include "app/utility_view.h"
#include "base/files.h"
#include "base/fn_replace.h"
#include "base/message_box.h"
#include "base/progress_state.h"
#include "diag/tw_memory.h"
#include "diag/tw_transfer.h"
#include "link/link.h"
#include "link/loader.h"
#include "link/loader_core.h"
#include "link/seat.h"
#include "link/usb.h"
#include "resources/diag_ids.h"

namespace {

constexpr char szHEX_FILTER[] = "Hex (*.s)(*.s19)\0*.s;*.s19\0All files (*.*)\0*.*\0";

// Saving uses the save-as dialog and asks before overwriting; opening accepts only an existing
// file. Both offer "s19" as the default extension, and the result is true only when File_dialog
// returns nonzero.
bool Choose_file_dialog(HWND hOwner, bool bSave, const char *szTitle, char *szPath)
{
    return File_dialog(hOwner, bSave ? FILE_DLG_SAVE_AS : FILE_DLG_OPEN, szPath, nullptr, "s19", szHEX_FILTER, szTitle,
                       bSave ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST, nullptr) != 0;
}

// The owner window is ignored. A null request gives false without opening anything; otherwise the
// result is true only for the code 1, which vAddress_ok closes dialog 21 with.
bool Ask_address_dialog(HWND, TW_ADDRESS_REQUEST *pRequest)
{
    return pRequest && Dlg_open_tw_address(*pRequest) == 1;
}

std::uint32_t Number_entry(HWND hOwner, const char *szCaption, std::uint32_t *pdValue)
{
    return Entry_dec32(hOwner, szCaption, pdValue);
}

std::uint32_t Text_entry(HWND hOwner, const char *szCaption, char *szText, std::uint32_t dMaximum)
{
    return Entry_box(hOwner, szCaption, szText, 0, dMaximum);
}

// Every prompt in this file goes through these pointers, so a replacement installed by the
// *_replace functions below also steers Erase, Download and the file commands. The functions above
// are the defaults they fall back to.
TW_ask_address_fn pfnTW_ask_address = Ask_address_dialog;
TW_choose_file_fn pfnTW_choose_file = Choose_file_dialog;
Diag_number_fn pfnDiag_number = Number_entry;
Diag_text_fn pfnDiag_text = Text_entry;

// The link record a dialog works on: its own, else the main window's.
KRV_COMM *lpDialog_link(const KRV_COMM_DLG *lpDlg)
{
    // Also falls back to the main record when lpDlg itself is null.
    return lpDlg && lpDlg->lpComm ? lpDlg->lpComm : &Link_session().Main_comm;
}

// Reads a whole file; false when it cannot be opened.
bool bRead_file(const char *szPath, std::string *psText)
{
    // Other readers may open the file while it is read; a missing file gives false before psText
    // is touched.
    HANDLE h =
        CreateFileA(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    psText->clear();
    char qBuffer[8192];
    DWORD dGot = 0;
    bool bOk = true;
    // The loop ends on a read failure, where bOk is false, or at end of file, where ReadFile
    // succeeds with dGot 0 and bOk stays true.
    while ((bOk = ReadFile(h, qBuffer, sizeof qBuffer, &dGot, nullptr) != 0) && dGot > 0) {
        // A file longer than dTW_TEXT_MAX fails as a whole, but psText keeps the chunks appended
        // before the limit was reached.
        if (psText->size() + dGot > dTW_TEXT_MAX) {
            bOk = false;
            break;
        }
        psText->append(qBuffer, dGot);
    }
    CloseHandle(h);
    return bOk;
}

bool bWrite_file(const char *szPath, const std::string &sText)
{
    // CREATE_ALWAYS truncates an existing file, and no other handle may share it while it is
    // written.
    HANDLE h = CreateFileA(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD dPut = 0;
    // A short write counts as failure as well as a failed call.
    const bool bOk = WriteFile(h, sText.data(), DWORD(sText.size()), &dPut, nullptr) && dPut == sText.size();
    CloseHandle(h);
    return bOk;
}

// ================================================================ dialog 18
struct USB_STATUS_dlg {
    // dStart is the dLink_now tick taken at init; DLG_UPDATE measures dTW_USB_TEST_PATIENCE from
    // it. dLanguage stays 0 when the menu passes a link record.
    DWORD dStart;
    std::uint32_t dLanguage;
    KRV_COMM_DLG *lpDlg;
    const char *szText;
};
// Reset on every WM_INITDIALOG of dialog 18, so it serves one open dialog at a time.
USB_STATUS_dlg gStatus;

void vStatus_panel(HWND hDlg, const char *szText)
{
    // The pointer is kept, not a copy, so the string must outlive the dialog. WM_DRAWITEM draws
    // from it, and DLG_UPDATE compares it by address to show the failure text only once.
    gStatus.szText = szText;
    SetDlgItemTextA(hDlg, IDC_TWS_PANEL, szText);
    // The panel is owner-drawn, so the invalidation is what makes WM_DRAWITEM paint the new text.
    InvalidateRect(GetDlgItem(hDlg, IDC_TWS_PANEL), nullptr, TRUE);
}

// One attempt of the connection test. Its verdict is the panel and the closing
// message, so the link's own messages stay quiet meanwhile.
bool bStatus_identify()
{
    LINK_session &S = Link_session();
    // The flag is restored right after the attempt, so the silence covers only this one identify
    // call per tick.
    const std::uint32_t bReport = Link_session().bReport_errors;
    Link_session().bReport_errors = 0;
    const bool bOk = bLink_USB_identify(S, lpDialog_link(gStatus.lpDlg));
    Link_session().bReport_errors = bReport;
    return bOk;
}

// The verdict of a test that reached the handpiece: what answered, and whether its
// software was recognised.
void vStatus_passed(HWND hDlg)
{
    LINK_session &S = Link_session();
    // With no valid link left, only the bare "passed" line is shown. A link flagged
    // LINK_ERR_TARGET shows its status instead of release and version.
    const KRV_COMM *c = bLink_valid(S) ? Link_session().lpComm : nullptr;
    char szText[300];
    if (!c)
        std::snprintf(szText, sizeof szText, "USB connection test passed.");
    else if (c->tLink & LINK_ERR_TARGET)
        std::snprintf(szText, sizeof szText,
                      "USB connection test passed: %s answered,\r\nbut its software was not recognised (%s).",
                      c->szName, c->szStatus);
    else
        std::snprintf(szText, sizeof szText, "USB connection test passed.\r\n\r\n%s\r\nRelease %s, version %s",
                      c->szName, c->szRelease, c->szVersion);
    Shell_message_box(hDlg, szText, "USB", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

// ================================================================ dialog 19
struct USB_TEST_dlg {
    // Non-null only while the tester is open and its view succeeded. vTest_log, vShow_page and
    // vTest_refresh use it as their guard.
    HWND hDlg;
    KRV_COMM_DLG *lpDlg;
    std::string sText;      // the whole text of the text box
    // A byte offset into sText, always 0 or a value got from dTW_page_end or dTW_page_back.
    std::size_t dPage;      // start of the page shown
    // A dLength of 0 means nothing has been downloaded yet. That disables Next and Compare and
    // makes Download offer its defaults.
    std::uint32_t dAddress; // the range of the last download
    std::uint32_t dLength;
    bool bRunning;         // a transfer runs
    // Compared with int(bRunning), so the first refresh, seeing -1, always sets the menus.
    int iMenu_greyed = -1; // the menus' state as last drawn (-1 never)
    // Holds the path of the last opened file, shown as the group heading.
    char szHeading[300];
};
USB_TEST_dlg gTest;

void vTest_log(const char *szText)
{
    // The seat may still call this after the dialog has closed; the null check makes it do nothing
    // then.
    if (!gTest.hDlg) return;
    HWND hList = GetDlgItem(gTest.hDlg, IDC_TWU_STATUS_LIST);
    // One list line per text line.
    const char *p = szText;
    // Example: "A\r\n\r\nB" adds two entries, "A" and "B". Runs of CR and LF collapse, and empty
    // lines are never added.
    while (*p) {
        const char *e = p;
        while (*e && *e != '\r' && *e != '\n') ++e;
        const std::string sLine(p, std::size_t(e - p));
        if (!sLine.empty()) SendMessageA(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sLine.c_str()));
        while (*e == '\r' || *e == '\n') ++e;
        p = e;
    }
    // Scrolls so that the newest line is at the top of the visible list.
    const LRESULT n = SendMessageA(hList, LB_GETCOUNT, 0, 0);
    if (n > 0) SendMessageA(hList, LB_SETTOPINDEX, WPARAM(n - 1), 0);
}

// A result line: into the link's status (and so the list), or straight into the list.
void vTest_report(const char *szText)
{
    LINK_session &S = Link_session();
    // When bUSB_report does not take the line, it goes into the list directly.
    if (!bUSB_report(S, szText, 0)) vTest_log(szText);
}

// The page shown in the text box, and the page line.
void vShow_page()
{
    HWND h = gTest.hDlg;
    if (!h) return;
    // An offset past the end of the text falls back to the first page.
    if (gTest.dPage > gTest.sText.size()) gTest.dPage = 0;
    const std::size_t dEnd = dTW_page_end(gTest.sText, gTest.dPage);
    // Only the span from dPage to the page end goes into the edit control, whose limit is set at
    // init to dTW_PAGE + 1024.
    SetDlgItemTextA(h, IDC_TWU_TEXT, gTest.sText.substr(gTest.dPage, dEnd - gTest.dPage).c_str());
    // Clearing the modify flag means vTake_page copies back only what is typed after this point.
    SendDlgItemMessageA(h, IDC_TWU_TEXT, EM_SETMODIFY, FALSE, 0);
    // Page numbers and paging buttons appear only when the text is longer than one page.
    const bool bPaged = gTest.sText.size() > dTW_PAGE;
    char sz[200] = "";
    if (bPaged) {
        unsigned dPage = 0, dPages = 0;
        // Pages are counted by walking page ends from 0. The current number is that of the last
        // page starting at or before dPage; with starts 0, 4000 and 8000 and dPage 4000, the line
        // reads "page 2 of 3".
        for (std::size_t p = 0; p < gTest.sText.size(); p = dTW_page_end(gTest.sText, p)) {
            ++dPages;
            if (p <= gTest.dPage) dPage = dPages;
        }
        std::snprintf(sz, sizeof sz, "%s - page %u of %u", szTW_OVERFLOW, dPage, dPages);
    }
    SetDlgItemTextA(h, IDC_TWU_PAGE_LINE, sz);
    // Back needs a page before the current one; Next needs text after the current page's end.
    EnableWindow(GetDlgItem(h, IDC_TWU_PAGE_BACK), bPaged && gTest.dPage > 0);
    EnableWindow(GetDlgItem(h, IDC_TWU_PAGE_NEXT), bPaged && dEnd < gTest.sText.size());
}

// What the user typed into the page goes back into the whole text.
void vTake_page()
{
    HWND hEdit = GetDlgItem(gTest.hDlg, IDC_TWU_TEXT);
    // An unmodified edit returns at once, so paging without typing leaves sText untouched.
    if (!hEdit || !SendMessageA(hEdit, EM_GETMODIFY, 0, 0)) return;
    const int n = GetWindowTextLengthA(hEdit);
    // One extra byte for the terminator GetWindowTextA writes, trimmed off afterwards.
    std::string s(std::size_t(n) + 1, '\0');
    GetWindowTextA(hEdit, s.data(), n + 1);
    s.resize(std::size_t(n));
    // The end is recomputed from the unchanged sText, so the span replaced is the one vShow_page
    // displayed. For this reason every command that reads or changes sText first calls vTake_page.
    const std::size_t dEnd = dTW_page_end(gTest.sText, gTest.dPage);
    gTest.sText.replace(gTest.dPage, dEnd - gTest.dPage, s);
    SendMessageA(hEdit, EM_SETMODIFY, FALSE, 0);
}

// Replaces or extends the whole text, cuts it to dTW_TEXT_MAX, and always returns to the first
// page.
void vSet_text(const std::string &s, bool bAppend)
{
    if (bAppend)
        gTest.sText += s;
    else
        gTest.sText = s;
    if (gTest.sText.size() > dTW_TEXT_MAX) gTest.sText.resize(dTW_TEXT_MAX);
    gTest.dPage = 0;
    vShow_page();
}

TW_MEM_IO Test_io()
{
    TW_MEM_IO io{};
    // With the transport's monitor flag set, each block is reported by the transport.
    io.iRead = [](void *, void *p, std::uint32_t a, int n) { return iEZ_read_block(Link_session(), p, a, n); };
    // Each progress step hands the session's abort state back to the reader, which is how Stop,
    // setting ABORT_HALTED, reaches a running transfer.
    io.dProgress = [](void *, std::uint32_t d) {
        Progress_step(d);
        return Link_session().dAbort_state;
    };
    io.vReport = [](void *, const char *sz) { vTest_report(sz); };
    // A chunk that would push the text past dTW_TEXT_MAX is refused whole, with nothing of it
    // appended.
    io.bSink = [](void *, const char *sz, std::size_t n) {
        if (gTest.sText.size() + n > dTW_TEXT_MAX) return false;
        gTest.sText.append(sz, n);
        return true;
    };
    return io;
}

bool bHandle_open()
{
    LINK_session &S = Link_session();
    // Needs a current link record, a valid link, and an open USB handle on that record.
    return Link_session().lpComm && bLink_valid(S) && bLink_handle_open(Link_session().lpComm->hUSB);
}

void vTest_refresh()
{
    HWND h = gTest.hDlg;
    if (!h) return;
    const bool bOpen = bHandle_open();
    char sz[40];
    if (bOpen)
        std::snprintf(sz, sizeof sz, "%d", int(reinterpret_cast<INT_PTR>(Link_session().lpComm->hUSB)));
    else
        std::snprintf(sz, sizeof sz, "Create &Handle");
    SetDlgItemTextA(h, IDC_TWU_CREATE, sz);
    // Create works only while closed and idle, Close only while open and idle. No button but Stop
    // is enabled during a transfer.
    EnableWindow(GetDlgItem(h, IDC_TWU_CREATE), !bOpen && !gTest.bRunning);
    EnableWindow(GetDlgItem(h, IDC_TWU_CLOSE), bOpen && !gTest.bRunning);
    const bool bIdle = bOpen && !gTest.bRunning;
    for (int id :
         {IDC_TWU_TEST, IDC_TWU_RESET, IDC_TWU_JUMP, IDC_TWU_ERASE, IDC_TWU_DOWNLOAD, IDC_TWU_BAR, IDC_TWU_UPLOAD})
        EnableWindow(GetDlgItem(h, id), bIdle);
    // Next and Compare also need a previous download.
    EnableWindow(GetDlgItem(h, IDC_TWU_NEXT), bIdle && gTest.dLength > 0);
    EnableWindow(GetDlgItem(h, IDC_TWU_COMPARE), bIdle && gTest.dLength > 0);
    EnableWindow(GetDlgItem(h, IDC_TWU_STOP), gTest.bRunning);
    // The menus follow the transfer; the bar is redrawn only when that changes.
    HMENU hMenu = GetMenu(h);
    // Only the first three menu positions are greyed or enabled, and DrawMenuBar runs only on a
    // change.
    if (hMenu && gTest.iMenu_greyed != int(gTest.bRunning)) {
        const UINT u = MF_BYPOSITION | (gTest.bRunning ? MF_GRAYED : MF_ENABLED);
        for (UINT i = 0; i < 3; ++i) EnableMenuItem(hMenu, i, u);
        DrawMenuBar(h);
        gTest.iMenu_greyed = int(gTest.bRunning);
    }
    // The checkbox mirrors the session flag each refresh, so a change made elsewhere shows on the
    // next tick.
    CheckDlgButton(h, IDC_TWU_MONITOR, Link_session().bUSB_monitor ? BST_CHECKED : BST_UNCHECKED);
}

// Starts a transfer: the progress display counts dTotal; the group shows the status.
void vBegin(std::uint32_t dTotal)
{
    // With bRunning set, the WM_COMMAND handler drops every command except Stop, OK and Cancel.
    gTest.bRunning = true;
    Progress_start(DLG_TW_USB_TEST, PROGRESS_COUNT, PROGRESS_SHOW_TEXT | PROGRESS_SHOW_BAR, dTotal);
    vTest_refresh();
}

void vEnd()
{
    gTest.bRunning = false;
    Progress_step(0);
    // Only a halt rewrites the group heading; otherwise it keeps the file path or its earlier
    // text.
    if (Link_session().dAbort_state == ABORT_HALTED) SetDlgItemTextA(gTest.hDlg, IDC_TWU_GROUP, "Halted");
    vTest_refresh();
}

// Reads the range into the text box as S3 records.
void vDownload(std::uint32_t dAddress, std::uint32_t dLength)
{
    // Pending typing is folded into the old text before the text is cleared.
    vTake_page();
    // The range is kept for Next, for enabling Next and Compare, and as Download's defaults.
    gTest.dAddress = dAddress;
    gTest.dLength = dLength;
    vBegin(dLength);
    gTest.sText.clear();
    gTest.dPage = 0;
    // Records arrive through Test_io's bSink straight into sText, and the page is drawn once after
    // the read.
    dTW_read_srecords(Test_io(), dAddress, dLength);
    vShow_page();
    vEnd();
    char sz[40];
    // The Next caption shows where Next will start. For example, address 0x00100000 with length
    // 0x100 gives "0x00100100 >>".
    std::snprintf(sz, sizeof sz, "0x%8.8x >>", unsigned(dAddress + dLength));
    SetDlgItemTextA(gTest.hDlg, IDC_TWU_NEXT, sz);
}

// Writes the S3 records of a text into memory.
void vUpload_text(const std::string &sText)
{
    LINK_session &S = Link_session();
    // An empty text is reported as a failure without starting the progress display.
    if (sText.empty()) {
        vTest_report("Upload data - FAILED - Software: no source");
        return;
    }
    // The progress total is what dS3_text_bytes counts for this text.
    vBegin(dS3_text_bytes(sText.c_str(), std::uint32_t(sText.size())));
    iS3_download(S, sText.c_str(), std::uint32_t(sText.size())); // reports "Write MEM hex data - ..."
    vEnd();
}

void vCompare_text(const std::string &sText)
{
    vBegin(dS3_text_bytes(sText.c_str(), std::uint32_t(sText.size())));
    // Memory is read through Test_io, so the compare shares Download's progress, abort and report
    // hooks.
    dTW_compare(Test_io(), sText.c_str(), sText.size(), 0, 0xFFFFFFFF, nullptr);
    vEnd();
}

void vErase(HWND hDlg)
{
    LINK_session &S = Link_session();
    // Only the sector part of dialog 21 is enabled. -1 stands for no sector, which is also what an
    // unticked list yields.
    TW_ADDRESS_REQUEST r{};
    r.tFlags = TW_SECTOR_SHOW;
    r.iInternal_sector = r.iExternal_sector = -1;
    std::snprintf(r.szTitle, sizeof r.szTitle, "Erase FLASH");
    if (!pfnTW_ask_address(hDlg, &r)) return;
    std::uint32_t q[2];
    // q has room for two entries, and n is the count dTW_erase_plan fills in.
    const std::uint32_t n = dTW_erase_plan(r.iInternal_sector, r.iExternal_sector, q);
    vBegin(n);
    // The loop stops at the first erase that fails; the progress advances by one per erased
    // sector.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!bEZ_erase(S, q[i])) break;
        Progress_step(1);
    }
    vEnd();
}

void vFile_command(HWND hDlg, int id)
{
    char szPath[300] = "";
    // Save As is the only command that writes; the others read the chosen file.
    const bool bSave = id == IDM_TWU_SAVE_AS;
    // Open and Append share the title "Software File".
    const char *szTitle = id == IDM_TWU_UPLOAD_FILE    ? "Upload File"
                          : id == IDM_TWU_COMPARE_FILE ? "Compare File"
                                                       : "Software File";
    if (!pfnTW_choose_file(hDlg, bSave, szTitle, szPath)) return;
    if (bSave) {
        // Page edits are folded in first, so the file holds the whole text, including typing on
        // the shown page.
        vTake_page();
        if (!bWrite_file(szPath, gTest.sText)) {
            char sz[400];
            std::snprintf(sz, sizeof sz, "Can't store file.\r\n%s", szPath);
            Shell_message_box(hDlg, sz, "StoreAS File", MB_ICONEXCLAMATION | MB_TOPMOST);
        }
        return;
    }
    std::string sFile;
    // The file is read before branching. A failure goes to the status list for Upload and Compare,
    // and to a message box for Open and Append.
    const bool bRead = bRead_file(szPath, &sFile);
    if (id == IDM_TWU_UPLOAD_FILE) {
        if (!bRead)
            vTest_report("Upload data - FAILED - can't open file");
        else
            vUpload_text(sFile);
        return;
    }
    if (id == IDM_TWU_COMPARE_FILE) {
        if (!bRead) {
            char sz[400];
            std::snprintf(sz, sizeof sz, "Can't open file: %s", szPath);
            vTest_report(sz);
        } else {
            vCompare_text(sFile);
        }
        return;
    }
    if (!bRead) {
        char sz[400];
        std::snprintf(sz, sizeof sz, "Can't read file.\r\n%s", szPath);
        Shell_message_box(hDlg, sz, "Open File", MB_ICONEXCLAMATION | MB_TOPMOST);
        return;
    }
    // Typing on the shown page is kept before Append adds to the text; Open then replaces it
    // anyway.
    vTake_page();
    vSet_text(sFile, id == IDM_TWU_APPEND);
    // The path is copied into szHeading, cut to that buffer's size.
    std::snprintf(gTest.szHeading, sizeof gTest.szHeading, "%s", szPath);
    SetDlgItemTextA(hDlg, IDC_TWU_GROUP, gTest.szHeading);
}

// Most commands end in vTest_refresh so the buttons follow the link. Help and unknown ids return
// before it.
void vTest_command(HWND hDlg, int id)
{
    LINK_session &S = Link_session();
    switch (id) {
    case IDC_TWU_CLEAR_STATUS: SendDlgItemMessageA(hDlg, IDC_TWU_STATUS_LIST, LB_RESETCONTENT, 0, 0); break;
    case IDC_TWU_CREATE: bLink_USB_identify(S, lpDialog_link(gTest.lpDlg)); break;
    case IDC_TWU_CLOSE: vLink_close(S); break;
    case IDC_TWU_TEST:
        // Only success is reported here.
        if (bUSB_alive(S)) vTest_report("USB Test - OK");
        break;
    case IDC_TWU_RESET: bEZ_reset(S); break;
    case IDC_TWU_JUMP: bEZ_jump(S); break;
    case IDC_TWU_MONITOR: Link_session().bUSB_monitor = IsDlgButtonChecked(hDlg, IDC_TWU_MONITOR) == BST_CHECKED; break;
    case IDC_TWU_CLEAR_TEXT:
        // Clearing the text also forgets the last download range, which disables Next and Compare
        // on the refresh.
        vSet_text("", false);
        gTest.dLength = 0;
        SetDlgItemTextA(hDlg, IDC_TWU_NEXT, "Next >>");
        break;
    case IDC_TWU_ERASE: vErase(hDlg); break;
    case IDC_TWU_DOWNLOAD: {
        TW_ADDRESS_REQUEST r{};
        r.tFlags = TW_ADDR_SHOW | TW_LEN_SHOW;
        // Offers the last download range, or else the start of external RAM with 0x100 bytes.
        r.dAddress = gTest.dLength ? gTest.dAddress : qTW_REGIONS[TW_REGION_EXT_RAM].dStart;
        r.dLength = gTest.dLength ? gTest.dLength : 0x100;
        r.iInternal_sector = r.iExternal_sector = -1;
        std::snprintf(r.szTitle, sizeof r.szTitle, "Download data");
        if (pfnTW_ask_address(hDlg, &r)) vDownload(r.dAddress, r.dLength);
        break;
    }
    case IDC_TWU_NEXT:
        // Next reads the block right after the last one, with the same length. After 0x1000 with
        // length 0x100, it reads from 0x1100.
        if (gTest.dLength) vDownload(gTest.dAddress + gTest.dLength, gTest.dLength);
        break;
    case IDC_TWU_UPLOAD:
        vTake_page();
        vUpload_text(gTest.sText);
        break;
    case IDC_TWU_COMPARE:
        vTake_page();
        vCompare_text(gTest.sText);
        break;
    case IDC_TWU_STOP:
        // This case can run during a transfer because the handler lets Stop through. The running
        // reader sees the state through the progress hook.
        Link_session().dAbort_state = ABORT_HALTED;
        SetDlgItemTextA(hDlg, IDC_TWU_GROUP, "Halted");
        break;
    case IDC_TWU_PAGE_BACK:
        vTake_page();
        // Edits are taken before moving, so typing on the old page is kept.
        gTest.dPage = dTW_page_back(gTest.sText, gTest.dPage);
        vShow_page();
        break;
    case IDC_TWU_PAGE_NEXT:
        vTake_page();
        gTest.dPage = dTW_page_end(gTest.sText, gTest.dPage);
        vShow_page();
        break;
    case IDM_TWU_OPEN:
    case IDM_TWU_APPEND:
    case IDM_TWU_SAVE_AS:
    case IDM_TWU_UPLOAD_FILE:
    case IDM_TWU_COMPARE_FILE: vFile_command(hDlg, id); break;
    case IDM_TWU_LOADER: {
        // The progress counts the loader's own bytes (not on top of the last transfer);
        // the loader write reports its parts, and the result is said once at the end.
        static char szLoader[dLOADER_TEXT_ROOM];
        // dEZ_loader_text fills the static buffer and returns its length, which here only sizes
        // the progress.
        const std::uint32_t dText = dEZ_loader_text(szLoader);
        vBegin(dS3_text_bytes(szLoader, dText));
        const bool bRuns = bUSB_TW_write_loader(S);
        vEnd();
        vTest_report(bRuns ? "Upload and run Loader - OK, the loader runs"
                           : "Upload and run Loader - FAILED, the loader does not run");
        break;
    }
    case IDM_TWU_DESCRIPTOR: {
        // The buffer is emptied first; the text box changes only when the descriptor text was got.
        static char szText[5000];
        szText[0] = '\0';
        if (bUSB_descriptor_text(S, szText)) vSet_text(szText, false);
        break;
    }
    case IDM_TWU_MEMORY_MAP: {
        char sz[400];
        // The text box is replaced only when the map text was produced.
        if (dTW_memory_map_text(sz, sizeof sz)) vSet_text(sz, false);
        break;
    }
    case IDM_TWU_HELP:
        // In a box of its own: the text box keeps the records the technician is working on.
        Help_show(hDlg, "Tintwand USB Tester: Help",
                  "Create Handle opens the handpiece; Download reads a memory range as S3 records into the "
                  "text box, Next reads the range behind it, Upload writes the records of the text box, "
                  "Compare compares them with memory, Erase FLASH erases flash sectors.");
        // Returns before vTest_refresh, since nothing in the dialog's state changed.
        return;
    default: return;
    }
    vTest_refresh();
}

// ================================================================ dialog 21
TW_ADDRESS_REQUEST *gpRequest;

void vAddress_refresh(HWND hDlg)
{
    // Draws both numbers in their chosen radix and enables each group by the request's flags.
    // Until WM_INITDIALOG sets gpRequest, this must not run.
    TW_ADDRESS_REQUEST &r = *gpRequest;
    char sz[20];
    const bool bAddr = r.tFlags & TW_ADDR_SHOW, bAddr_dec = r.tFlags & TW_ADDR_DECIMAL;
    vTW_number_text(r.dAddress, bAddr_dec, sz, sizeof sz);
    SetDlgItemTextA(hDlg, IDC_TWA_ADDRESS, sz);
    // 10 decimal or 8 hex digits hold any 32-bit value, 4294967295 or FFFFFFFF.
    SendDlgItemMessageA(hDlg, IDC_TWA_ADDRESS, EM_LIMITTEXT, bAddr_dec ? 10 : 8, 0);
    CheckDlgButton(hDlg, IDC_TWA_ADDR_HEX, bAddr_dec ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(hDlg, IDC_TWA_ADDR_DEC, bAddr_dec ? BST_CHECKED : BST_UNCHECKED);
    // The region buttons belong to the address group and follow its flag.
    for (int id : {IDC_TWA_ADDR_GROUP, IDC_TWA_ADDR_HEX, IDC_TWA_ADDR_DEC, IDC_TWA_ADDRESS, IDC_TWA_MAP_GROUP,
                   IDC_TWA_RAM_INT, IDC_TWA_RAM_EXT, IDC_TWA_FLASH_INT, IDC_TWA_FLASH_EXT})
        EnableWindow(GetDlgItem(hDlg, id), bAddr);
    const bool bLen = r.tFlags & TW_LEN_SHOW, bLen_dec = r.tFlags & TW_LEN_DECIMAL;
    vTW_number_text(r.dLength, bLen_dec, sz, sizeof sz);
    SetDlgItemTextA(hDlg, IDC_TWA_LENGTH, sz);
    SendDlgItemMessageA(hDlg, IDC_TWA_LENGTH, EM_LIMITTEXT, bLen_dec ? 10 : 8, 0);
    CheckDlgButton(hDlg, IDC_TWA_LEN_HEX, bLen_dec ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(hDlg, IDC_TWA_LEN_DEC, bLen_dec ? BST_CHECKED : BST_UNCHECKED);
    for (int id : {IDC_TWA_LEN_GROUP, IDC_TWA_LEN_HEX, IDC_TWA_LEN_DEC, IDC_TWA_LENGTH})
        EnableWindow(GetDlgItem(hDlg, id), bLen);
    const bool bSector = r.tFlags & TW_SECTOR_SHOW;
    for (int id : {IDC_TWA_SECTOR_GROUP, IDC_TWA_INTERNAL, IDC_TWA_INT_LIST, IDC_TWA_EXTERNAL, IDC_TWA_EXT_LIST})
        EnableWindow(GetDlgItem(hDlg, id), bSector);
}

// Reads the typed numbers back; false (with the field named) when one is not a number.
bool bAddress_read(HWND hDlg, std::uint32_t *pdAddress, std::uint32_t *pdLength, const char **pszBad)
{
    const TW_ADDRESS_REQUEST &r = *gpRequest;
    char sz[40];
    *pdAddress = r.dAddress;
    *pdLength = r.dLength;
    // The address is checked first, so when both fields are bad only "Address" is named.
    if (r.tFlags & TW_ADDR_SHOW) {
        GetDlgItemTextA(hDlg, IDC_TWA_ADDRESS, sz, sizeof sz);
        if (!bTW_number_parse(sz, r.tFlags & TW_ADDR_DECIMAL, pdAddress)) {
            *pszBad = "Address";
            return false;
        }
    }
    if (r.tFlags & TW_LEN_SHOW) {
        GetDlgItemTextA(hDlg, IDC_TWA_LENGTH, sz, sizeof sz);
        if (!bTW_number_parse(sz, r.tFlags & TW_LEN_DECIMAL, pdLength)) {
            *pszBad = "Length";
            return false;
        }
    }
    return true;
}

int iSector_chosen(HWND hDlg, int idCheck, int idList)
{
    // Returns -1 when the box is unticked or the list has no selection; otherwise the item data
    // set from c.dValue at init.
    if (IsDlgButtonChecked(hDlg, idCheck) != BST_CHECKED) return -1;
    const LRESULT i = SendDlgItemMessageA(hDlg, idList, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR) return -1;
    return int(SendDlgItemMessageA(hDlg, idList, CB_GETITEMDATA, WPARAM(i), 0));
}

void vAddress_ok(HWND hDlg)
{
    TW_ADDRESS_REQUEST &r = *gpRequest;
    std::uint32_t dAddress = 0, dLength = 0;
    const char *szBad = "";
    // Nothing is written into the request unless every check passes, so Cancel after a refused OK
    // leaves it as the caller set it.
    if (!bAddress_read(hDlg, &dAddress, &dLength, &szBad)) {
        char sz[100];
        std::snprintf(sz, sizeof sz, "%s is not a number.", szBad);
        Shell_message_box(hDlg, sz, "Tintwand Addresses", MB_ICONHAND | MB_TOPMOST);
        return;
    }
    char sz[200];
    // The range is checked only when an address is shown; the erase prompt, which shows neither
    // number, skips it.
    if ((r.tFlags & TW_ADDR_SHOW) && bTW_out_of_range_text(dAddress, dLength, sz, sizeof sz)) {
        // The range is refused here, where it can still be corrected.
        Shell_message_box(hDlg, sz, "Tintwand Addresses", MB_ICONHAND | MB_TOPMOST);
        return;
    }
    r.dAddress = dAddress;
    r.dLength = dLength;
    r.iInternal_sector = (r.tFlags & TW_SECTOR_SHOW) ? iSector_chosen(hDlg, IDC_TWA_INTERNAL, IDC_TWA_INT_LIST) : -1;
    r.iExternal_sector = (r.tFlags & TW_SECTOR_SHOW) ? iSector_chosen(hDlg, IDC_TWA_EXTERNAL, IDC_TWA_EXT_LIST) : -1;
    // Closes with 1, the code Ask_address_dialog tests for.
    Dlg_close(DLG_TW_ADDRESS, 1);
}

// Switches a radix flag keeping the value typed so far.
void vAddress_radix(HWND hDlg, bool bAddress, bool bDecimal)
{
    std::uint32_t dAddress = 0, dLength = 0;
    const char *szBad = "";
    // Both values are stored only when both parse. Otherwise the refresh below redraws the last
    // stored values, dropping the bad text.
    if (bAddress_read(hDlg, &dAddress, &dLength, &szBad)) {
        gpRequest->dAddress = dAddress;
        gpRequest->dLength = dLength;
    }
    // Example: choosing Length Decimal sets TW_LEN_DECIMAL, and the refresh redraws a hex 100 as
    // 256.
    const std::uint32_t t = bAddress ? TW_ADDR_DECIMAL : TW_LEN_DECIMAL;
    gpRequest->tFlags = bDecimal ? gpRequest->tFlags | t : gpRequest->tFlags & ~t;
    vAddress_refresh(hDlg);
}

} // namespace

TW_ask_address_fn pfnTW_ask_address_replace(TW_ask_address_fn pfnNew)
{
    // Installs the prompt Erase and Download use for their ranges, with Ask_address_dialog as the
    // default.
    return Fn_replace(pfnTW_ask_address, pfnNew, Ask_address_dialog);
}

TW_choose_file_fn pfnTW_choose_file_replace(TW_choose_file_fn pfnNew)
{
    return Fn_replace(pfnTW_choose_file, pfnNew, Choose_file_dialog);
}

std::uint32_t Diag_number(HWND hOwner, const char *szCaption, std::uint32_t *pdValue)
{
    // Goes through the replaceable pointer, which is Entry_dec32 by default.
    return pfnDiag_number(hOwner, szCaption, pdValue);
}

std::uint32_t Diag_text(HWND hOwner, const char *szCaption, char *szText, std::uint32_t dMaximum)
{
    return pfnDiag_text(hOwner, szCaption, szText, dMaximum);
}

Diag_number_fn pfnDiag_number_replace(Diag_number_fn pfnNew)
{
    return Fn_replace(pfnDiag_number, pfnNew, Number_entry);
}

Diag_text_fn pfnDiag_text_replace(Diag_text_fn pfnNew)
{
    return Fn_replace(pfnDiag_text, pfnNew, Text_entry);
}

const std::string &TW_usb_test_text()
{
    // The edits on the shown page are in this text only after vTake_page has run.
    return gTest.sText;
}

INT_PTR CALLBACK TW_usb_status_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LINK_session &S = Link_session();
    // Dlg_protocol sees each message first; when it handles one, this procedure stops there.
    if (Dlg_protocol(DLG_TW_USB_STATUS, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // Fresh state for each opening.
        gStatus = USB_STATUS_dlg{};
        Dlg_init(hDlg, DLG_TW_USB_STATUS, 1);
        // A small value is a language index; the menu passes the link dialog record
        // (no record lies in the lowest 64K of the address space).
        if (std::uintptr_t(lParam) >= 0x10000) {
            gStatus.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
            // When the view fails, the tick request is never set, so later DLG_UPDATE messages
            // return at once.
            if (!bDlg_view(hDlg, gStatus.lpDlg, 1, 0)) return TRUE;
        } else {
            gStatus.dLanguage = std::uint32_t(lParam);
        }
        gStatus.dStart = dLink_now(S);
        // Any open link is closed, and the code waits before the first attempt. After that, each
        // DLG_UPDATE tick makes one attempt.
        vLink_close(S);
        vLink_wait(S, 100);
        vStatus_panel(hDlg, szTW_usb_test_title(gStatus.dLanguage));
        Dlg_set_requests(DLG_TW_USB_STATUS, Dlg_requests(DLG_TW_USB_STATUS) | DLG_REQ_EVERY_TICK);
        return TRUE;
    case WM_DRAWITEM: {
        const auto *lpItem = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        if (lpItem->CtlID != IDC_TWS_PANEL) return FALSE;
        RECT rc = lpItem->rcItem;
        // The panel is filled with the button face colour, then the text is drawn word-wrapped, 4
        // pixels in, with & shown literally.
        FillRect(lpItem->hDC, &rc, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ hOld = SelectObject(lpItem->hDC, Win_dpi_stock_font(lpItem->hDC, ANSI_VAR_FONT));
        SetBkMode(lpItem->hDC, TRANSPARENT);
        InflateRect(&rc, -4, -4);
        DrawTextA(lpItem->hDC, gStatus.szText ? gStatus.szText : "", -1, &rc, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        // The previous font is put back before returning.
        SelectObject(lpItem->hDC, hOld);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE:
            // After a pass the flag is cleared, so remaining ticks do nothing.
            if (!(Dlg_requests(DLG_TW_USB_STATUS) & DLG_REQ_EVERY_TICK)) return TRUE;
            if (bStatus_identify()) {
                // No further attempts while the verdict is read.
                Dlg_set_requests(DLG_TW_USB_STATUS, Dlg_requests(DLG_TW_USB_STATUS) & ~DLG_REQ_EVERY_TICK);
                vStatus_passed(hDlg);
                Dlg_close(DLG_TW_USB_STATUS, 1);
            } else if (dLink_now(S) - gStatus.dStart >= dTW_USB_TEST_PATIENCE &&
                       gStatus.szText != szTW_usb_test_failure(gStatus.dLanguage)) {
                vStatus_panel(hDlg, szTW_usb_test_failure(gStatus.dLanguage));
            }
            return TRUE;
        case IDOK:
        case IDCANCEL:
            // Closing resets the abort state to running.
            Link_session().dAbort_state = ABORT_RUNNING;
            Dlg_close(DLG_TW_USB_STATUS, 1);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK TW_usb_test_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_TW_USB_TEST, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // Value-initialisation clears the text, the range and bRunning, and sets iMenu_greyed back
        // to -1.
        gTest = USB_TEST_dlg{};
        gTest.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_TW_USB_TEST, 1);
        // When the view fails, hDlg stays null and the logging and refresh helpers do nothing.
        if (!bDlg_view(hDlg, gTest.lpDlg, 1, 0)) return TRUE;
        gTest.hDlg = hDlg;
        // The edit holds one page plus 1024 bytes of room for typing.
        SendDlgItemMessageA(hDlg, IDC_TWU_TEXT, EM_LIMITTEXT, dTW_PAGE + 1024, 0);
        // A fixed-pitch font keeps the record columns aligned.
        SendDlgItemMessageA(hDlg, IDC_TWU_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)),
                            0);
        // A 600-pixel extent lets long status lines scroll sideways.
        SendDlgItemMessageA(hDlg, IDC_TWU_STATUS_LIST, LB_SETHORIZONTALEXTENT, 600, 0);
        // USB log lines go into the list while the tester is open. Both closing paths below clear
        // this again.
        Link_session().Seat.vUSB_log = vTest_log;
        Dlg_set_requests(DLG_TW_USB_TEST, Dlg_requests(DLG_TW_USB_TEST) | DLG_REQ_EVERY_TICK);
        vShow_page();
        vTest_refresh();
        return TRUE;
    case WM_DRAWITEM: {
        const auto *lpItem = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        return Progress_draw(DLG_TW_USB_TEST, lpItem) ? TRUE : FALSE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Each tick refreshes the buttons, so link changes made elsewhere show.
        if (id == DLG_UPDATE) {
            vTest_refresh();
            return TRUE;
        }
        if (id == IDOK || id == IDCANCEL) {
            if (gTest.bRunning) {
                // Closing halts the transfer first; the window goes once it has stopped.
                Link_session().dAbort_state = ABORT_HALTED;
                // The close command is posted again; it goes through once bRunning is false.
                PostMessageA(hDlg, WM_COMMAND, id, 0);
                return TRUE;
            }
            Link_session().dAbort_state = ABORT_RUNNING;
            // Closing also leaves error reporting off in the session.
            Link_session().bReport_errors = 0;
            Link_session().Seat.vUSB_log = nullptr;
            gTest.hDlg = nullptr;
            Dlg_close(DLG_TW_USB_TEST, id);
            return TRUE;
        }
        if (gTest.bRunning && id != IDC_TWU_STOP) return TRUE; // one transfer at a time
        vTest_command(hDlg, id);
        return TRUE;
    }
    case WM_DESTROY:
        // Covers a destroy that did not pass through OK or Cancel, where hDlg is still set.
        if (gTest.hDlg == hDlg) {
            Link_session().Seat.vUSB_log = nullptr;
            gTest.hDlg = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK TW_address_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_TW_ADDRESS, DLG_END_CANCEL_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        Dlg_init(hDlg, DLG_TW_ADDRESS, 1);
        // The request belongs to the caller and must stay valid while the dialog is open.
        gpRequest = reinterpret_cast<TW_ADDRESS_REQUEST *>(lParam);
        if (!gpRequest) {
            Shell_message_box(hDlg, "Address ptr not defined", "Error", MB_ICONHAND | MB_TOPMOST);
            Dlg_close(DLG_TW_ADDRESS, 0);
            return TRUE;
        }
        // An empty title keeps the dialog's own caption.
        if (gpRequest->szTitle[0]) SetWindowTextA(hDlg, gpRequest->szTitle);
        // Pass 0 fills the internal list and pass 1 the external one, until bTW_sector_choice
        // returns false. Each entry's item data is c.dValue, and the first entry is selected.
        for (int iList = 0; iList < 2; ++iList) {
            const int idList = iList ? IDC_TWA_EXT_LIST : IDC_TWA_INT_LIST;
            TW_SECTOR_CHOICE c{};
            for (std::uint32_t i = 0; bTW_sector_choice(iList == 1, i, &c); ++i) {
                const LRESULT k =
                    SendDlgItemMessageA(hDlg, idList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.szLabel));
                SendDlgItemMessageA(hDlg, idList, CB_SETITEMDATA, WPARAM(k), LPARAM(c.dValue));
            }
            SendDlgItemMessageA(hDlg, idList, CB_SETCURSEL, 0, 0);
        }
        vAddress_refresh(hDlg);
        return TRUE;
    }
    case WM_COMMAND:
        // Commands are ignored when no request was given.
        if (!gpRequest) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: vAddress_ok(hDlg); return TRUE;
        case IDC_TWA_ADDR_HEX: vAddress_radix(hDlg, true, false); return TRUE;
        case IDC_TWA_ADDR_DEC: vAddress_radix(hDlg, true, true); return TRUE;
        case IDC_TWA_LEN_HEX: vAddress_radix(hDlg, false, false); return TRUE;
        case IDC_TWA_LEN_DEC: vAddress_radix(hDlg, false, true); return TRUE;
        case IDC_TWA_RAM_INT:
        case IDC_TWA_RAM_EXT:
        case IDC_TWA_FLASH_INT:
        case IDC_TWA_FLASH_EXT: {
            const int id = LOWORD(wParam);
            const std::size_t k = id == IDC_TWA_RAM_INT     ? TW_REGION_INT_RAM
                                  : id == IDC_TWA_RAM_EXT   ? TW_REGION_EXT_RAM
                                  : id == IDC_TWA_FLASH_INT ? TW_REGION_INT_FLASH
                                                            : TW_REGION_EXT_FLASH;
            std::uint32_t dAddress = 0, dLength = 0;
            const char *szBad = "";
            // A valid typed length is kept, while the address always becomes the region's start,
            // whatever was typed.
            if (bAddress_read(hDlg, &dAddress, &dLength, &szBad)) gpRequest->dLength = dLength;
            gpRequest->dAddress = qTW_REGIONS[k].dStart;
            vAddress_refresh(hDlg);
            return TRUE;
        }
        }
        return FALSE;
    }
    return FALSE;
}
