// Dialog 23, the Renesas flash programmer, and dialog 24, the block chooser.
//
// The programmer loads S-record files into the flash image, shows them three ways
// (the text, the records as bytes and characters, the image block by block), and
// erases, programs, reads back and compares selected blocks over the USB link:
// in user mode 7 through the TWII application's requests, in boot mode 2 through
// the chip's boot program. A block operation runs one block per periodic step.
#include "app/renesas_flash_dlg.h"
#include "base/fn_replace.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "link/seat.h"
#include "link/ren_usb.h"
#include "link/renesas.h"
#include "link/usb.h"
#include "resources/renesas_ids.h"
#include "app/dialogs.h"
#include "app/placement.h"
#include "app/service_log.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "base/wait.h"
#include "app/progress.h"
#include "base/text.h"
#include "app/utility.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/renesas_views.h"
#include "update/srecord_text.h"
#include "update/updater_steps.h"

namespace {

REN_FLASH_prog Ren_flash;

constexpr char szCAPTION[] = "Renasas 1653 USB FLASH  Programmer";
constexpr char szTEXT_TAG[] = "FLASH Direct";
constexpr char szFILTER[] = "Renesas,S-record(*.mot)\0*.mot\0Mot S-record(*.s)(*.s19*)\0*.s;*.s19*\0All (*.*)\0*.*\0\0";
// A file larger than this is no S-record file of a 384 KB flash (a full image in
// one-byte records is about 5.4 MB).
constexpr std::uint32_t dMAX_FILE = 16u * 1024 * 1024;

HWND hRfp;
std::uint8_t *qbyCompare; // work buffer of a compare ("FLASH Compare", 64 KB)

bool bChoose_blocks_dialog(HWND, const char *szCaption)
{
    return Dlg_open_select_blocks(szCaption) == 1;
}

bool bGenerate_text()
{
    return bSrec_generate_text() != 0;
}

// The pause between written units: the precise wait the updater paces the same
// handpiece with (Sleep overshoots by up to a clock tick, every unit).
void vRen_sleep(DWORD dMilliseconds)
{
    vWait_ms(dMilliseconds);
}

Ren_choose_blocks_fn pfnRen_choose_blocks = bChoose_blocks_dialog;
Rfp_generate_text_fn pfnRfp_generate_text = bGenerate_text;
Ren_sleep_fn pfnRen_sleep = vRen_sleep;

void vStatus(const char *szText)
{
    SetDlgItemTextA(hRfp, IDC_REN_STATUS_LINE, szText);
}

void vStatusf(const char *szFormat, const char *szArg)
{
    char sz[200];
    std::snprintf(sz, sizeof sz, szFormat, szArg);
    vStatus(sz);
}

void vWait_busy(std::uint32_t dMs)
{
    LINK_session &S = Link_session();
    Ren_flash.dWaits_ms += dMs;
    vLink_wait(S, dMs);
}

HMENU hMenu()
{
    return GetMenu(hRfp);
}

// Menu changes since the menu bar was last drawn: redrawing the bar costs a frame
// redraw, so the refresh after each block draws it only when an item changed.
bool bMenu_changed = true;

void vMenu_enable(UINT uId, bool bEnable)
{
    const UINT uWas = EnableMenuItem(hMenu(), uId, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
    if (uWas == 0xFFFFFFFF || ((uWas & MF_GRAYED) != 0) == bEnable) bMenu_changed = true;
}

void vMenu_check(UINT uId, bool bCheck)
{
    const DWORD dWas = CheckMenuItem(hMenu(), uId, MF_BYCOMMAND | (bCheck ? MF_CHECKED : MF_UNCHECKED));
    if (dWas == 0xFFFFFFFF || ((dWas & MF_CHECKED) != 0) != bCheck) bMenu_changed = true;
}

void vMenu_draw()
{
    if (!bMenu_changed) return;
    bMenu_changed = false;
    DrawMenuBar(hRfp);
}

bool bDevice_open()
{
    return Link_session().lpComm && bLink_handle_open(Link_session().lpComm->hUSB);
}

std::uint32_t dDevice()
{
    return Link_session().lpComm ? Link_session().lpComm->iDevice : 0;
}

std::uint32_t dTotal_lines()
{
    return Ren_flash.dView == PROG_VIEW_BLOCKS ? dPROG_BLOCK_ROWS : SRecordText.dLines;
}
std::uint32_t dPage()
{
    return Ren_flash.dView == PROG_VIEW_BLOCKS ? dPROG_BLOCK_PAGE : dPROG_TEXT_PAGE;
}
std::uint32_t &dTop()
{
    return Ren_flash.dView == PROG_VIEW_BLOCKS ? Ren_flash.dTop_blocks : Ren_flash.dTop_text;
}

void vRefresh()
{
    if (!hRfp) return;
    char sz[300];
    const std::uint32_t dTotal = dTotal_lines(), dLines_page = dPage();
    SRecordText.dLines_per_page = dLines_page;
    if (Ren_flash.dView != PROG_VIEW_BLOCKS) {
        if (SRecordText.dLines) {
            std::snprintf(sz, sizeof sz, "Page %u of %u, Line %u", unsigned(dTop() / 20 + 1), unsigned(dTotal / 20 + 1),
                          unsigned(dTop() + 1));
            SetDlgItemTextA(hRfp, IDC_RFP_PAGE, sz);
        } else {
            SetDlgItemTextA(hRfp, IDC_RFP_PAGE, "");
        }
        std::snprintf(sz, sizeof sz, "Min Address = 0x%6.6x, Max Address = 0x%6.6x, Data Bytes = %u",
                      unsigned(SRecordText.dAddr_low), unsigned(SRecordText.dAddr_high),
                      unsigned(SRecordText.dData_bytes));
        SetDlgItemTextA(hRfp, IDC_RFP_STATS, sz);
        std::snprintf(sz, sizeof sz, "Chars = %u, Lines = %u", unsigned(SRecordText.dLength),
                      unsigned(SRecordText.dLines));
        SetDlgItemTextA(hRfp, IDC_RFP_COUNTS, sz);
    } else {
        SetDlgItemTextA(hRfp, IDC_RFP_PAGE, "");
        std::snprintf(sz, sizeof sz, "Line: %u of %u", unsigned(dTop() + 1), unsigned(dTotal));
        SetDlgItemTextA(hRfp, IDC_RFP_COUNTS, sz);
        vProg_block_heading(sz, sizeof sz, dTop() * 16);
        SetDlgItemTextA(hRfp, IDC_RFP_STATS, sz);
    }
    SetDlgItemTextA(hRfp, IDC_RFP_FILE, SRecordText.szFile_name[0] ? SRecordText.szFile_name : "No File Opened");
    const bool bText = SRecordText.szText && SRecordText.dLength;
    vMenu_enable(IDM_RFP_APPEND, SRecordText.szFile_name[0] != 0);
    vMenu_enable(IDM_RFP_TEST, SRecordText.szFile_name[0] != 0);
    vMenu_enable(IDM_RFP_CLOSE, bText);
    if (bDevice_open()) {
        vMenu_enable(IDM_RFP_WRITE, bText);
        // The chip's boot program reads nothing back: Compare needs user mode 7.
        vMenu_enable(IDM_RFP_COMPARE, bText && dDevice() != LINK_RENESAS_BOOT);
    }
    vMenu_check(IDM_RFP_VIEW_NORMAL, Ren_flash.dView == PROG_VIEW_NORMAL);
    vMenu_check(IDM_RFP_VIEW_HEX, Ren_flash.dView == PROG_VIEW_HEX);
    vMenu_check(IDM_RFP_VIEW_BLOCKS, Ren_flash.dView == PROG_VIEW_BLOCKS);
    vMenu_enable(IDM_RFP_PREV, dTop() > 0);
    vMenu_enable(IDM_RFP_NEXT, dTop() + dLines_page < dTotal);
    vMenu_draw();
    HWND hScroll = GetDlgItem(hRfp, IDC_RFP_SCROLL);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = int(dTotal);
    si.nPage = dLines_page;
    si.nPos = int(dTop());
    SCROLLINFO now{};
    now.cbSize = sizeof now;
    now.fMask = SIF_ALL;
    if (!GetScrollInfo(hScroll, SB_CTL, &now) || now.nMin != si.nMin || now.nMax != si.nMax || now.nPage != si.nPage ||
        now.nPos != si.nPos)
        SetScrollInfo(hScroll, SB_CTL, &si, TRUE);
    const bool bScroll = dTotal > dLines_page;
    if (Ren_flash.dOperation == RFP_NONE && (IsWindowEnabled(hScroll) != FALSE) != bScroll)
        EnableWindow(hScroll, bScroll);
    InvalidateRect(GetDlgItem(hRfp, IDC_RFP_VIEW), nullptr, FALSE);
}

void vDraw_view(const DRAWITEMSTRUCT *di)
{
    static char szView[64000];
    static int qiTabs[dPROG_MAX_TABS];
    HDC hDC = di->hDC;
    RECT rc = di->rcItem;
    FillRect(hDC, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ hOld = SelectObject(hDC, Win_dpi_stock_font(hDC, ANSI_FIXED_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(hDC, &tm);
    const int cx = tm.tmAveCharWidth ? tm.tmAveCharWidth : 8;
    const int cy = tm.tmHeight ? tm.tmHeight : 14;
    std::uint32_t nTabs = 0;
    const char *szText = SRecordText.szText;
    switch (Ren_flash.dView) {
    case PROG_VIEW_NORMAL:
        dProg_view_normal(szText, SRecordText.dLength, Ren_flash.dTop_text, dPROG_TEXT_PAGE, szView, sizeof szView);
        break;
    case PROG_VIEW_HEX:
        dProg_view_hex(szText, SRecordText.dLength, Ren_flash.dTop_text, dPROG_TEXT_PAGE, szView, sizeof szView, qiTabs,
                       &nTabs);
        break;
    default: {
        dProg_view_blocks(Ren_flash.dTop_blocks, dPROG_BLOCK_PAGE, szView, sizeof szView);
        // Address, "--", then three characters per byte.
        int iAt = 10;
        qiTabs[nTabs++] = iAt;
        iAt += 4;
        qiTabs[nTabs++] = iAt;
        for (int c = 0; c < 16; ++c) qiTabs[nTabs++] = iAt += 3;
        break;
    }
    }
    int qiPixels[dPROG_MAX_TABS];
    for (std::uint32_t i = 0; i < nTabs; ++i) qiPixels[i] = qiTabs[i] * cx;
    SetBkMode(hDC, TRANSPARENT);
    SetTextColor(hDC, RGB(0, 0, 0));
    int y = rc.top + 4;
    for (const char *p = szView; *p && y < rc.bottom;) {
        const char *e = p;
        while (*e && *e != '\r' && *e != '\n') ++e;
        if (nTabs)
            TabbedTextOutA(hDC, rc.left + 4, y, p, int(e - p), int(nTabs), qiPixels, rc.left + 4);
        else
            TabbedTextOutA(hDC, rc.left + 4, y, p, int(e - p), 0, nullptr, rc.left + 4);
        y += cy;
        if (*e == '\r') ++e;
        if (*e == '\n') ++e;
        p = e;
    }
    SelectObject(hDC, hOld);
}

void vLayout(int w, int h)
{
    auto vPlace = [](int iId, int x, int y, int cx, int cy) {
        HWND hCtl = GetDlgItem(hRfp, iId);
        if (hCtl) MoveWindow(hCtl, x, y, cx > 0 ? cx : 0, cy > 0 ? cy : 0, TRUE);
    };
    vPlace(IDC_RFP_FILE, 10, 10, w - 20, 20);
    vPlace(IDC_REN_STATUS_LINE, 340, 33, w - 350, 20);
    vPlace(IDC_RFP_PROGRESS, 10, 55, w - 20, 40);
    vPlace(IDC_RFP_BAR, 20, 75, w - 40, 10);
    vPlace(IDC_RFP_STATS, 10, 107, w - 200, 20);
    vPlace(IDC_RFP_SKIP, w - 180, 107, 150, 20);
    vPlace(IDC_RFP_VIEW, 10, 135, w - 40, h - 143);
    vPlace(IDC_RFP_SCROLL, w - 25, 135, 16, h - 143);
    // The counts and the page share the line above the status line.
    vPlace(IDC_RFP_COUNTS, 10, 33, 160, 20);
    vPlace(IDC_RFP_PAGE, 175, 33, 160, 20);
}

void vSkip_text()
{
    char sz[40];
    std::snprintf(sz, sizeof sz, "Skip Blocks %u", unsigned(gFlash_image.dFirst_block));
    SetDlgItemTextA(hRfp, IDC_RFP_SKIP, sz);
}

// ---- Files ---------------------------------------------------------------------------

void vFile_box(const char *szText, const char *szCaption)
{
    Shell_message_box(nullptr, szText, szCaption, MB_ICONSTOP | MB_TOPMOST);
}

// Data records that start or end beyond the flash: one line each in the style of
// the test report. Answers true when there is none.
bool bRanges_ok(const char *szText, std::uint32_t dLength, char *szReport, std::size_t nCap)
{
    static std::uint8_t qbyData[dSREC_MAX_DATA];
    std::size_t n = std::strlen(szReport);
    std::uint32_t dLine = 0;
    bool bOk = true;
    std::uint32_t d = 0;
    while (d < dLength && (szText[d] == '\r' || szText[d] == '\n')) ++d;
    for (; d < dLength; d = dSrec_next_line(szText, dLength, d)) {
        ++dLine;
        SREC_line line{};
        const SRecordStatus s = iSrec_parse_line(szText + d, &line, qbyData, sizeof qbyData);
        if (s != SREC_OK && s != SREC_CHECKSUM) continue;
        if (line.dAddress < N_H8SX1653_RAM && line.dCount <= N_H8SX1653_RAM - line.dAddress) continue;
        bOk = false;
        if (n < 250) {
            const int k = std::snprintf(szReport + n, nCap - n, "Line %u, Address Error: 0x%8.8x\r\n", unsigned(dLine),
                                        unsigned(line.dAddress));
            if (k > 0) n += std::size_t(k) < nCap - n ? std::size_t(k) : nCap - n - 1;
        }
    }
    return bOk;
}

} // namespace

bool bRen_choose_blocks(HWND hOwner, const char *szCaption)
{
    return pfnRen_choose_blocks(hOwner, szCaption);
}

Ren_choose_blocks_fn pfnRen_choose_blocks_replace(Ren_choose_blocks_fn pfnNew)
{
    return Fn_replace(pfnRen_choose_blocks, pfnNew, bChoose_blocks_dialog);
}

REN_FLASH_prog &Ren_flash_state()
{
    return Ren_flash;
}

Rfp_generate_text_fn pfnRfp_generate_text_replace(Rfp_generate_text_fn pfnNew)
{
    return Fn_replace(pfnRfp_generate_text, pfnNew, bGenerate_text);
}

Ren_sleep_fn pfnRen_sleep_replace(Ren_sleep_fn pfnNew)
{
    return Fn_replace(pfnRen_sleep, pfnNew, vRen_sleep);
}

bool bRfp_load_file(HWND hDlg, const char *szPath, bool bAppend)
{
    (void)hDlg;
    HANDLE hFile = nullptr;
    if (!File_open(&hFile, szPath, FOPEN_READ)) {
        vFile_box("Can't open file", szPath);
        return false;
    }
    LARGE_INTEGER liSize{};
    const bool bSize = GetFileSizeEx(hFile, &liSize) != 0;
    if (!bSize || liSize.QuadPart == 0) {
        File_close(hFile, 0);
        vFile_box("File has no data\r\nor can not be read", szPath);
        return false;
    }
    if (liSize.QuadPart > dMAX_FILE) {
        File_close(hFile, 0);
        vFile_box("The file is larger than 16 MB, the most an S-record file may hold.\r\nNothing was loaded.", szPath);
        return false;
    }
    const std::uint32_t dSize = std::uint32_t(liSize.QuadPart);
    const bool bBehind = bAppend && SRecordText.szText && SRecordText.dLength;
    const std::uint32_t dOld = bBehind ? SRecordText.dLength : 0;
    // The new text is built in a block of its own; the current text and image stay
    // as they are until the new text has been read and found clean.
    char *szNew = static_cast<char *>(Mem_alloc(nullptr, dOld + dSize + 1, szTEXT_TAG));
    if (!szNew) {
        File_close(hFile, 0);
        return false;
    }
    if (dOld) std::memcpy(szNew, SRecordText.szText, dOld);
    const std::uint32_t dRead = File_read(hFile, szNew + dOld, dSize);
    File_close(hFile, 0);
    if (dRead != dSize) {
        Mem_free(&szNew);
        vFile_box("Error reading file data!", szPath);
        return false;
    }
    szNew[dOld + dSize] = 0;
    // A NUL inside the file ends the text early: binary data is no S-record text.
    const std::uint32_t dLength = std::uint32_t(strnlen(szNew, dOld + dSize));
    char szReport[600] = "";
    bool bClean = dLength == dOld + dSize;
    if (!bClean) std::snprintf(szReport, sizeof szReport, "Line %u, not S-record\r\n", 1u);
    bClean = bClean && bSrec_test_report(szNew + dOld, dSize, szReport, sizeof szReport);
    bClean = bRanges_ok(szNew + dOld, dLength - dOld, szReport, sizeof szReport) && bClean;
    if (!bClean) {
        Mem_free(&szNew);
        Shell_message_box(nullptr, szReport, "Test S-Record ERRORS", MB_ICONSTOP | MB_TOPMOST);
        return false;
    }
    const std::uint32_t dOld_lines = bBehind ? SRecordText.dLines : 0;
    if (SRecordText.szText) Mem_free(&SRecordText.szText);
    SRecordText.szText = szNew;
    Mem_owner(&SRecordText.szText);
    SRecordText.dLength = dLength;
    bStr_cpy(SRecordText.szFile_name, szPath, sizeof SRecordText.szFile_name);
    vSrec_text_scan();
    SRecordText.dTop_line = dOld_lines;
    Ren_flash.dTop_text = dOld_lines;
    Ren_flash.dView = PROG_VIEW_NORMAL;
    // The text passed its test above; a text that fails it builds no image.
    bSrec_text_build_image();
    vRefresh();
    return true;
}

namespace {

void vOpen_command(bool bAppend)
{
    char szPath[N_FILE_NAME] = "*.mot";
    if (!File_dialog(hRfp, FILE_DLG_OPEN, szPath, nullptr, "mot", szFILTER,
                     bAppend ? "Append S-Record File" : "Open S-Record File", OFN_FILEMUSTEXIST, nullptr))
        return;
    bRfp_load_file(hRfp, szPath, bAppend && SRecordText.szText && SRecordText.dLength);
}

void vFinish_operation()
{
    vMenu_enable(IDM_RFP_ABORT, false);
    vMenu_draw();
}

void vReport(std::uint32_t dBlock)
{
    LINK_session &S = Link_session();
    vRenesas_report(S, hRfp, dBlock);
}

// A failed block read: the USB read has reported the error already; the status
// line names it with the block.
void vRead_failed(std::uint32_t dBlock)
{
    LINK_session &S = Link_session();
    if (!Link_session().dRenesas_error) Link_session().dRenesas_error = 23;
    char szError[120], sz[160];
    szRenesas_error(S, szError, sizeof szError);
    std::snprintf(sz, sizeof sz, "%s - Block = %u", szError, unsigned(dBlock));
    vStatus(sz);
}

void vNot_interfaced()
{
    char sz[700];
    std::snprintf(sz, sizeof sz, "Not interfaced to a Renesas boot mode device!\r\n\r\n%s",
                  Link_session().lpComm ? Link_session().lpComm->szStatus : "");
    Shell_message_box(nullptr, sz, "Error", MB_ICONSTOP | MB_TOPMOST);
    Link_session().dRenesas_error = 11;
}

// ---- One block of an operation ---------------------------------------------------------

void vRead_block(std::uint32_t i)
{
    LINK_session &S = Link_session();
    if (i == 14) {
        // The blocks are read; the run is done only when their text is made too.
        if (pfnRfp_generate_text())
            vStatus("FLASH Read Completed OK");
        else
            vStatus("FLASH Read Failed - the S-Record text of the blocks read could not be made");
        vFinish_operation();
        return;
    }
    FLASH_block &B = gFlash_image.qBlocks[i];
    if (!B.bSelected) return;
    if (bUSB_read(S, B.qbyData, B.dAddress, B.dSize)) {
        vStatusf("Read Block: %s", B.szName);
        Ren_flash.dView = PROG_VIEW_BLOCKS;
        Ren_flash.dTop_blocks = B.dAddress / 16;
    } else {
        vRead_failed(i);
    }
}

void vCompare_block(std::uint32_t i)
{
    LINK_session &S = Link_session();
    if (i == 14) {
        vStatus(Ren_flash.bAll_equal ? "FLASH Compare Completed OK" : "FLASH Compare differences");
        vFinish_operation();
        return;
    }
    const FLASH_block &B = gFlash_image.qBlocks[i];
    if (!B.bSelected) return;
    if (!qbyCompare) qbyCompare = static_cast<std::uint8_t *>(Mem_alloc(nullptr, 0x10000, "FLASH Compare"));
    Mem_owner(&qbyCompare);
    if (!qbyCompare) {
        Link_session().dRenesas_error = 29;
        return;
    }
    if (!bUSB_read(S, qbyCompare, B.dAddress, B.dSize)) {
        vRead_failed(i);
        return;
    }
    char szList[700] = "";
    dProg_compare_block(B, qbyCompare, szList, sizeof szList);
    if (!szList[0]) {
        vStatusf("Compare Block: %s OK", B.szName);
        return;
    }
    if (Shell_message_box(nullptr, szList, "Compare Differences", MB_ICONSTOP | MB_YESNO | MB_TOPMOST) == IDYES) {
        Ren_flash.bAll_equal = 0;
    } else {
        // No: the operation ends at once, without the final message.
        Ren_flash.dOperation = RFP_NONE;
        Ren_flash.dBlock = 0;
        vFinish_operation();
    }
}

void vErase_block(std::uint32_t i)
{
    LINK_session &S = Link_session();
    switch (dDevice()) {
    case LINK_TWII_USB:
        if (i == 14) {
            vStatus("FLASH Erase Completed OK");
            vFinish_operation();
            return;
        }
        if (!gFlash_image.qBlocks[i].bSelected) return;
        if (bRen_command(S, REN_CMD_ERASE_BLOCK, gFlash_image.qBlocks[i].dIndex)) {
            vStatusf("Erased Block: %s", gFlash_image.qBlocks[i].szName);
            vWait_busy(500);
        } else {
            // The handpiece did not carry the erase out: the run stops here and says
            // so, naming the block, as a boot-mode erase failure does.
            if (!Link_session().dRenesas_error || Link_session().dRenesas_error == 7)
                Link_session().dRenesas_error = 18;
            vReport(i);
        }
        return;
    case LINK_RENESAS_BOOT:
        if (i == 14) {
            if (bBoot_erase(S, &Ren_flash.bFirst, 0xFF))
                vStatus("FLASH Erase Completed OK");
            else
                vReport(20);
            vFinish_operation();
            return;
        }
        if (!gFlash_image.qBlocks[i].bSelected) return;
        vWait_busy(500);
        if (bBoot_erase(S, &Ren_flash.bFirst, gFlash_image.qBlocks[i].dIndex))
            vStatusf("Erased Block: %s", gFlash_image.qBlocks[i].szName);
        else
            vReport(i);
        return;
    default: vNot_interfaced(); return;
    }
}

SW_loader_ops Program_ops()
{
    // Only what programming one block uses.
    SW_loader_ops o{};
    o.bRen_command = [](unsigned c, std::uint32_t d) { return bRen_command(Link_session(), std::uint8_t(c), d); };
    o.bRen_write = [](const std::uint8_t *q, std::uint32_t a, std::uint32_t n, std::uint32_t delay) {
        Ren_flash.dWaits_ms += 4 * delay; // before each part and header, and after the block
        return bRen_write(Link_session(), q, a, n, delay);
    };
    o.vWait_pumped = [](std::uint32_t ms) {
        Ren_flash.dWaits_ms += ms;
        vLink_pump_wait(Link_session(), ms);
    };
    o.vSleep = [](std::uint32_t ms) {
        Ren_flash.dWaits_ms += ms;
        pfnRen_sleep(ms);
    };
    o.vDebug = [](const char *s) { vLink_debugf(Link_session(), "%s", s); };
    o.vProgress_step = [](std::uint32_t d) { dLink_progress(Link_session(), d); };
    return o;
}

void vProgram_block(std::uint32_t i)
{
    LINK_session &S = Link_session();
    char sz[100];
    switch (dDevice()) {
    case LINK_TWII_USB: {
        if (i == 14) {
            vStatus("FLASH Program Completed OK");
            vFinish_operation();
            return;
        }
        const FLASH_block &B = gFlash_image.qBlocks[i];
        if (B.bSelected && i >= gFlash_image.dFirst_block) {
            vStatusf("Programming Block: %s", B.szName);
            UpdateWindow(hRfp);
            static const SW_loader_ops O = Program_ops();
            if (!bSw_program_block(O, B)) {
                vStatusf("FAILED to Programmed Block: %s", B.szName);
                Link_session().dRenesas_error = 16;
                vWait_busy(500);
                return;
            }
            vStatusf("Programmed Block: %s", B.szName);
            vWait_busy(500);
        } else {
            std::snprintf(sz, sizeof sz, "Skiped block %u", unsigned(i));
            vStatus(sz);
            vWait_busy(B.bSelected ? 500 : 100);
        }
        return;
    }
    case LINK_RENESAS_BOOT:
        if (i == 14) {
            vStatus(bBoot_program(S, &Ren_flash.bFirst, nullptr, 0xFFFFFFFF, 0) ? "FLASH Program Completed OK"
                                                                                : "FLASH Program FAILED stop");
            vFinish_operation();
            return;
        }
        if (!gFlash_image.qBlocks[i].bSelected) return;
        vWait_busy(500);
        if (bBoot_program(S, &Ren_flash.bFirst, gFlash_image.qBlocks[i].qbyData, gFlash_image.qBlocks[i].dAddress,
                          gFlash_image.qBlocks[i].dSize))
            vStatusf("Programmed Block: %s", gFlash_image.qBlocks[i].szName);
        else
            vReport(i);
        return;
    default: vNot_interfaced(); return;
    }
}

// The service record of programming and erasing (a job ends with its operation).
void vService_check(bool bClosing)
{
    char sz[300] = {};
    if (hRfp) GetDlgItemTextA(hRfp, IDC_REN_STATUS_LINE, sz, sizeof sz);
    vRfp_service_check(hRfp, Ren_flash.dOperation, Ren_flash.dBlock, dDevice(), sz, bClosing);
}

// One step of the running operation.
void vOperation_step()
{
    const std::uint32_t i = Ren_flash.dBlock;
    Link_session().dRenesas_error = 0;
    switch (Ren_flash.dOperation) {
    case RFP_READ: vRead_block(i); break;
    case RFP_COMPARE: vCompare_block(i); break;
    case RFP_ERASE: vErase_block(i); break;
    case RFP_PROGRAM: vProgram_block(i); break;
    default: return;
    }
    if (Ren_flash.dOperation == RFP_NONE) { // ended inside (compare answered No)
        vRefresh();
        return;
    }
    if (Link_session().dRenesas_error) {
        Ren_flash.dOperation = RFP_NONE;
        Ren_flash.dBlock = 0;
        vFinish_operation();
        Progress_start(DLG_RENESAS_FLASH, PROGRESS_OFF, 0, 0);
        vRefresh();
        return;
    }
    if (IsWindowEnabled(GetDlgItem(hRfp, IDC_RFP_SCROLL))) EnableWindow(GetDlgItem(hRfp, IDC_RFP_SCROLL), FALSE);
    ++Ren_flash.dBlock;
    if (Ren_flash.dBlock >= 15) {
        Ren_flash.dOperation = RFP_NONE;
        Ren_flash.dBlock = 0;
    }
    vRefresh();
}

std::uint32_t dSelected_total()
{
    std::uint32_t d = 0;
    for (const FLASH_block &B : gFlash_image.qBlocks)
        if (B.bSelected) d += B.dSize;
    return d;
}

void vStart(std::uint32_t dOperation, bool bProgress)
{
    Ren_flash.dOperation = dOperation;
    Ren_flash.dBlock = 0;
    Link_session().dAbort_state = ABORT_RUNNING;
    vMenu_enable(IDM_RFP_ABORT, true);
    vMenu_draw();
    if (bProgress)
        Progress_start(DLG_RENESAS_FLASH, PROGRESS_COUNT, PROGRESS_SHOW_TEXT | PROGRESS_SHOW_BAR, dSelected_total());
    Dlg_post_update(DLG_RENESAS_FLASH, 0, 0);
}

void vCommand(unsigned dId)
{
    switch (dId) {
    case IDM_RFP_OPEN:
        bSrec_clear("", 0, 0);
        vOpen_command(false);
        return;
    case IDM_RFP_APPEND: vOpen_command(true); return;
    case IDM_RFP_CLOSE:
        bSrec_clear("Close (clear) S-Record", 1, MB_OK);
        Ren_flash.dTop_text = 0;
        vRefresh();
        return;
    case IDM_RFP_TEST: bSrec_test(SRecordText.szText, SRecordText.dLength, 1); return;
    case IDM_RFP_INCLUDE:
        if (Shell_message_box(
                nullptr,
                "To create an S-Record Include file to be\r\ncompiled into the KRV Utilities:\r\n\r\n1)  'Open' the "
                "TWII "
                "S-record boot *.mot file.\r\n2)  'Append' the TWII S-record app *.mot file.\r\n    Do not 'open' - "
                "open "
                "will clear boot and\r\n    app must overwrite a portion of the boot.\r\n3)  Select 'Yes' to create "
                "the "
                "TWII_default_firmware_tuvo.h file.\r\n4)  Place TWII_default_firmware_tuvo.h into the correct "
                "file\r\n "
                "   (usually this file is in the TWII folder).\r\n5)  Compile KRV_Utilities with the compiler flag(s) "
                "set "
                "for\r\n    the desired version (boot, loader or utilites).\r\n\r\nContinue?  (Has 1 and 2 been "
                "completed?)",
                "Create Include File", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES)
            bSrec_write_include_files(hRfp);
        return;
    case IDM_RFP_DEFAULT:
        if (bFlash_load_builtin(1)) {
            // Write programs the image built from the text: the text of the loaded
            // image is made, and the status says what was loaded.
            char sz[300];
            if (pfnRfp_generate_text()) {
                Ren_flash.dTop_text = 0;
                std::snprintf(sz, sizeof sz, "Default TWII firmware loaded: release %s (%s), %s%u data bytes",
                              snTWII_firmware_release, snTWII_firmware_date,
                              bTWII_firmware_standin ? "test stand-in image, " : "", unsigned(SRecordText.dData_bytes));
            } else {
                std::snprintf(sz, sizeof sz,
                              "Default TWII firmware loaded, but its S-Record text could not be made: "
                              "nothing to write");
            }
            if (!bDevice_open()) bStr_cat(sz, " - Write needs an open USB port", sizeof sz);
            vStatus(sz);
        }
        vRefresh();
        return;
    case IDC_RFP_SKIP: {
        std::uint32_t d = gFlash_image.dFirst_block;
        if (Entry_dec32_whole(hRfp, "First FLASH blocks to program", &d)) {
            // The updater and the programmer need a block of the table; a number
            // outside it is refused aloud and changes nothing.
            if (d < N_FLASH_BLOCKS) {
                gFlash_image.dFirst_block = d;
            } else {
                char sz[160];
                std::snprintf(sz, sizeof sz, "%u is not a flash block: type 0 to %u.\r\nThe first block stays %u.",
                              unsigned(d), unsigned(N_FLASH_BLOCKS - 1), unsigned(gFlash_image.dFirst_block));
                Shell_message_box(hRfp, sz, "First FLASH blocks to program", MB_ICONHAND | MB_TOPMOST);
            }
            vSkip_text();
        }
        return;
    }
    case IDM_REN_LOCK:
    case IDM_REN_RESET:
        if (bRen_lock_or_reset(hRfp, dId, vStatus)) vRefresh();
        return;
    case IDM_RFP_READ:
        if (!bSrec_clear("Read (upload) FLASH memory", 1, MB_YESNOCANCEL)) return;
        if (!pfnRen_choose_blocks(hRfp, "Select FLASH memory blocks to read (upload)")) return;
        vStart(RFP_READ, true);
        return;
    case IDM_RFP_WRITE:
        if (!pfnRen_choose_blocks(hRfp, "Select FLASH memory blocks to program")) return;
        Ren_flash.bFirst = true;
        // Never program an image built from a text whose test failed.
        if (!bSrec_text_build_image()) {
            vStatus("S-Record errors: nothing programmed");
            return;
        }
        vStart(RFP_PROGRAM, true);
        return;
    case IDM_RFP_COMPARE:
        if (!pfnRen_choose_blocks(hRfp, "Select FLASH memory blocks for comparison")) return;
        Ren_flash.bAll_equal = 1;
        vStart(RFP_COMPARE, true);
        return;
    case IDM_RFP_ERASE:
        if (!pfnRen_choose_blocks(hRfp, "Select FLASH memory blocks for erasure")) return;
        Ren_flash.bFirst = true;
        vStart(RFP_ERASE, false);
        return;
    case IDM_RFP_ABORT:
        Ren_flash.dOperation = RFP_NONE;
        Ren_flash.dBlock = 0;
        Link_session().dAbort_state = ABORT_HALTED;
        vStatus("Aborted");
        vFinish_operation();
        Progress_start(DLG_RENESAS_FLASH, PROGRESS_OFF, 0, 0);
        vRefresh();
        return;
    case IDM_RFP_PREV:
        dTop() = dProg_scroll(dTop(), dPage(), dTotal_lines(), PROG_PAGE_UP, 0);
        vRefresh();
        return;
    case IDM_RFP_NEXT:
        dTop() = dProg_scroll(dTop(), dPage(), dTotal_lines(), PROG_PAGE_DOWN, 0);
        vRefresh();
        return;
    case IDM_RFP_VIEW_NORMAL:
    case IDM_RFP_VIEW_HEX:
    case IDM_RFP_VIEW_BLOCKS:
        Ren_flash.dView = dId == IDM_RFP_VIEW_NORMAL ? PROG_VIEW_NORMAL
                          : dId == IDM_RFP_VIEW_HEX  ? PROG_VIEW_HEX
                                                     : PROG_VIEW_BLOCKS;
        vRefresh();
        return;
    default: return;
    }
}

void vInit(HWND hDlg)
{
    hRfp = hDlg;
    Dlg_init(hDlg, DLG_RENESAS_FLASH, 1);
    if (!bFlash_blocks_ready()) {
        Shell_message_box(nullptr, "Heap not allocated", "Internal Error", MB_ICONSTOP | MB_TOPMOST);
        Dlg_close(DLG_RENESAS_FLASH, IDCANCEL);
        return;
    }
    Ren_flash.dOperation = RFP_NONE;
    Ren_flash.dBlock = 0;
    char szCaption[120];
    const char *szSuffix = " - not interfaced";
    switch (dDevice()) {
    case LINK_RENESAS_BOOT:
        szSuffix = " - 'Boot' mode 2";
        EnableWindow(GetDlgItem(hDlg, IDC_RFP_SKIP), FALSE);
        vMenu_enable(IDM_RFP_WRITE, false);
        vMenu_enable(IDM_RFP_READ, false);
        vMenu_enable(IDM_RFP_COMPARE, false);
        // The chip's boot program reads nothing back: the status says why Read and
        // Compare are grey.
        vStatus(Link_session().lpComm->tLink & LINK_ERR_BOOT
                    ? "USB Open, 'boot' mode 2, NOT INITIALIZED (Read and Compare need 'user' mode 7)"
                    : "USB Open, 'boot' mode 2 (Read and Compare need 'user' mode 7)");
        break;
    case LINK_TWII_USB:
        szSuffix = " - 'User' mode 7";
        vStatus("USB Open, 'user' mode 7");
        vMenu_enable(IDM_RFP_WRITE, true);
        vMenu_enable(IDM_RFP_READ, true);
        vMenu_enable(IDM_RFP_COMPARE, true);
        vSkip_text();
        break;
    default:
        EnableWindow(GetDlgItem(hDlg, IDC_RFP_SKIP), FALSE);
        vStatus(Link_session().dRenesas_error == 15 ? "USB Open, failed initialize"
                : bDevice_open()                    ? "H8SX\\1653 in unknown mode"
                                                    : "USB Closed, can't program");
        break;
    }
    std::snprintf(szCaption, sizeof szCaption, "%s%s", szCAPTION, szSuffix);
    SetWindowTextA(hDlg, szCaption);
    RECT rc{};
    GetClientRect(hDlg, &rc);
    vLayout(rc.right, rc.bottom);
    vRefresh();
    Dlg_set_requests(DLG_RENESAS_FLASH, DLG_REQ_EVERY_TICK);
}

} // namespace

bool bRen_reopen_after_reset(std::uint32_t dTimeout_ms)
{
    LINK_session &S = Link_session();
    KRV_COMM *pLink = Link_session().lpComm;
    if (!pLink) return false;
    const std::uint32_t iPort = pLink->iPort;
    vLink_close(S);
    pLink->iPort = iPort;
    const std::uint32_t dStart = dLink_now(S);
    std::uint32_t iResult = 2;
    while ((iResult = iLink_search(S, pLink)) == 2 && dLink_now(S) - dStart < dTimeout_ms) vLink_pump_wait(S, 50);
    return iResult == 1 && pLink->iDevice == LINK_TWII_USB;
}

bool bRen_reopen_after_reset_shown(HWND hWnd, void (*pfnStatus)(const char *))
{
    pfnStatus("USB Reset Successfull - opening USB again ...");
    UpdateWindow(hWnd);
    const bool bBack = bRen_reopen_after_reset(dREN_REOPEN_MS);
    if (!IsWindow(hWnd)) return false; // closed meanwhile
    if (bBack) {
        pfnStatus("USB Reset Successfull");
    } else {
        char sz[600];
        std::snprintf(sz, sizeof sz, "USB Reset Successfull - USB not open again (%s); open the USB port.",
                      Link_session().lpComm ? Link_session().lpComm->szStatus : "");
        pfnStatus(sz);
    }
    return true;
}

bool bRen_lock_or_reset(HWND hWnd, unsigned dId, void (*pfnStatus)(const char *))
{
    LINK_session &S = Link_session();
    if (dId == IDM_REN_LOCK) {
        pfnStatus(bRen_command(S, REN_CMD_LOCK, 0) ? "USB Lock Successfull" : "USB Lock FAILED!");
        return false;
    }
    if (!bRen_command(S, REN_CMD_RESET, 0)) {
        pfnStatus("USB Reset FAILED!");
        return false;
    }
    return bRen_reopen_after_reset_shown(hWnd, pfnStatus);
}

INT_PTR CALLBACK Renesas_flash_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_RENESAS_FLASH, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        bMenu_changed = true;
        vInit(hDlg);
        return TRUE;
    case WM_SIZE:
        if (hRfp == hDlg) vLayout(LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE: {
            static bool bIn_step = false;
            Dlg_one_step(bIn_step, [lParam] {
                if (Ren_flash.dOperation != RFP_NONE) {
                    vOperation_step();
                    vService_check(false);
                } else if (lParam) {
                    vRefresh();
                }
            });
            return TRUE;
        }
        case IDOK:
        case IDCANCEL:
            vService_check(true);
            vSrec_text_free();
            if (qbyCompare) Mem_free(&qbyCompare);
            Ren_flash.dOperation = RFP_NONE;
            Dlg_close(DLG_RENESAS_FLASH, LOWORD(wParam));
            hRfp = nullptr;
            return TRUE;
        default:
            vCommand(LOWORD(wParam));
            vService_check(false);
            return TRUE;
        }
    case WM_VSCROLL: {
        const std::uint32_t dPosition = HIWORD(wParam);
        dTop() = dProg_scroll(dTop(), dPage(), dTotal_lines(), LOWORD(wParam), dPosition);
        if (Ren_flash.dView == PROG_VIEW_BLOCKS) dTop() -= dTop() % 16;
        vRefresh();
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto *di = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        if (Progress_draw(DLG_RENESAS_FLASH, di)) return TRUE;
        if (di->CtlID == IDC_RFP_VIEW) {
            vDraw_view(di);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// ---- Dialog 24: the block chooser ------------------------------------------------------

INT_PTR CALLBACK Select_blocks_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Only Execute takes the choice; OK and Cancel leave the blocks as they were.
    if (Dlg_protocol(DLG_SELECT_BLOCKS, DLG_END_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        Dlg_init(hDlg, DLG_SELECT_BLOCKS, 1);
        if (lParam) SetWindowTextA(hDlg, reinterpret_cast<const char *>(lParam));
        for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
            char sz[100];
            vProg_block_label(sz, sizeof sz, gFlash_image.qBlocks[i]);
            SetDlgItemTextA(hDlg, IDC_RSB_FIRST + int(i), sz);
            CheckDlgButton(hDlg, IDC_RSB_FIRST + int(i),
                           gFlash_image.qBlocks[i].bSelected ? BST_CHECKED : BST_UNCHECKED);
        }
        EnableWindow(GetDlgItem(hDlg, IDC_RSB_AUTO), Dlg_is_open(DLG_RENESAS_TESTER) ? FALSE : TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_RSB_ALL:
        case IDC_RSB_NONE:
            for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i)
                CheckDlgButton(hDlg, IDC_RSB_FIRST + int(i),
                               LOWORD(wParam) == IDC_RSB_ALL ? BST_CHECKED : BST_UNCHECKED);
            return TRUE;
        case IDC_RSB_AUTO:
            // The boxes show the blocks that hold data; the flags change only on Execute.
            for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
                const FLASH_block &B = gFlash_image.qBlocks[i];
                bool bData = false;
                for (std::uint32_t k = 0; B.qbyData && k < B.dSize && !bData; ++k) bData = B.qbyData[k] != 0xFF;
                CheckDlgButton(hDlg, IDC_RSB_FIRST + int(i), bData ? BST_CHECKED : BST_UNCHECKED);
            }
            return TRUE;
        case IDC_RSB_EXECUTE:
            for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i)
                gFlash_image.qBlocks[i].bSelected = IsDlgButtonChecked(hDlg, IDC_RSB_FIRST + int(i)) == BST_CHECKED;
            Dlg_close(DLG_SELECT_BLOCKS, 1);
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}
