// Shared utility dialogs.
#include "app/utility.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "resources/utility_ids.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "app/main.h"
#include "app/placement.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "base/text.h"
#include "app/text_box.h"

namespace {

// The list view class must exist before the status dialog is created.
struct Common_controls {
    // A namespace-scope object, so its constructor registers the list view class during static
    // initialisation, before any dialog can be created.
    Common_controls()
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
    }
} const g_common_controls;

HFONT hVar_font()
{
    // A stock font, so it is never deleted after use.
    return static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
}

// Text measures in the variable font.
struct Measure {
    HDC hDC;
    HGDIOBJ hOld;
    TEXTMETRICA tm;
    // Takes the window's DC and selects the DPI-scaled variable font at once; all widths and
    // heights are then in that font's pixels.
    explicit Measure(HWND hWnd) : hDC(GetDC(hWnd)), hOld(SelectObject(hDC, Win_dpi_font(hDC, hVar_font())))
    {
        GetTextMetricsA(hDC, &tm);
    }
    ~Measure()
    {
        // Puts the old font back and releases the DC, so each measurement's DC is held only for
        // the Measure object's lifetime.
        SelectObject(hDC, hOld);
        ReleaseDC(WindowFromDC(hDC), hDC);
    }
    LONG Width(const char *sz, std::size_t n) const
    {
        SIZE s{};
        // Measures exactly n characters, so the string need not end at n and may have no
        // terminator.
        GetTextExtentPoint32A(hDC, sz, static_cast<int>(n), &s);
        return s.cx;
    }
    LONG Height() const { return tm.tmHeight; }
};

// ---------------------------------------------------------------- dialog 1

struct Box_layout {
    // Pixel sizes computed by vBox_init. A zero width means that part is absent.
    LONG dMsg_w, dMsg_h;
    LONG dEntry_w, dEntry_h;
    LONG dList_w, dList_h;
    // The id of whichever edit control is shown, or 0 when the box has no entry.
    int dEntry_id;
    bool bCancel; // the Cancel button is shown beside OK
};
// Holds the layout of the box most recently initialised. vBox_layout and the IDOK handler both
// read it.
Box_layout Box_lay;

// The buttons at the box's foot: every box can be ended with the mouse too.
constexpr LONG nBOX_BUTTON_W = 70, nBOX_BUTTON_H = 24, nBOX_BUTTON_ROW = 34;
// What the box says when it is opened with nothing to ask (from the Shared DB menu).
constexpr char szBOX_NOTHING[] = "This box asks for a value or a choice when another dialog needs one.\r\n"
                                 "There is nothing to ask now: select OK to close it.";

// The request of the open box, kept in the box's window from its opening.
BOX_request *lpBox_request(HWND hDlg)
{
    // The request pointer vBox_init stores in the window. It is null before initialisation, which
    // vBox_layout and Box_request_of both handle.
    return reinterpret_cast<BOX_request *>(GetWindowLongPtrA(hDlg, DWLP_USER));
}

void vBox_init(HWND hDlg, BOX_request &r)
{
    // The request is kept by address, so it must live until the box closes. IDOK writes the typed
    // entry back into it.
    SetWindowLongPtrA(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&r));
    Dlg_init(hDlg, DLG_BUTTON_BOX, 0);
    // A box with nothing to ask says so and closes with OK; an entry without a
    // message shows its prompt above the field as well as in the title.
    const bool bAsks = (r.tFlags & (BOX_ENTRY | BOX_LIST)) != 0;
    // Defaults are filled only into empty fields. A box that asks for nothing gets an explanatory
    // text and a caption, and an entry box without a message reuses its caption as the message.
    if (!bAsks && r.szMessage[0] == '\0') bStr_cpy(r.szMessage, szBOX_NOTHING, sizeof r.szMessage);
    if (!bAsks && r.szCaption[0] == '\0') bStr_cpy(r.szCaption, "Button Box", sizeof r.szCaption);
    if ((r.tFlags & BOX_ENTRY) && r.szMessage[0] == '\0') bStr_cpy(r.szMessage, r.szCaption, sizeof r.szMessage);
    SetWindowTextA(hDlg, r.szCaption);
    Measure m(hDlg);
    // Every vertical size below is built from this font height.
    const LONG th = m.Height();
    // Sizes of 96 DPI, at the box's DPI.
    auto s = [hDlg](LONG v) { return static_cast<LONG>(Win_scale(hDlg, static_cast<int>(v))); };
    Box_lay = {};

    // Message: its longest line and its line count.
    if (r.szMessage[0] != '\0') {
        std::uint32_t nLines = 0;
        const char *p = r.szMessage;
        // Splits the message at CR, LF or CRLF, each ending one line. For "One\r\nTwo" this gives
        // 2 lines; a trailing "\r\n" adds no empty line.
        while (*p) {
            const char *q = p;
            while (*q && *q != '\r' && *q != '\n') ++q;
            const LONG w = m.Width(p, static_cast<std::size_t>(q - p));
            if (w > Box_lay.dMsg_w) Box_lay.dMsg_w = w;
            ++nLines;
            if (*q == '\r') ++q;
            if (*q == '\n') ++q;
            p = q;
        }
        // The text box draws its lines half a line below the top and a line in from
        // the left: the control holds one line more and two lines' room wider.
        Box_lay.dMsg_h = static_cast<LONG>(nLines + 1) * th;
        Box_lay.dMsg_w += 2 * th;
        Ctl_show(hDlg, IDC_BOX_MESSAGE, 1);
    } else {
        Ctl_show(hDlg, IDC_BOX_MESSAGE, 0);
    }

    Ctl_show(hDlg, IDC_BOX_ENTRY, 0);
    Ctl_show(hDlg, IDC_BOX_ENTRY_DEC, 0);
    if (r.tFlags & BOX_ENTRY) {
        // Capped at 50 so the 51-byte sample buffer always holds dMaximum characters.
        if (r.dMaximum > 50) r.dMaximum = 50;
        Box_lay.dEntry_id = (r.tFlags & BOX_DECIMAL) ? IDC_BOX_ENTRY_DEC : IDC_BOX_ENTRY;
        HWND hEdit = GetDlgItem(hDlg, Box_lay.dEntry_id);
        SendMessageA(hEdit, EM_LIMITTEXT, r.dMaximum, 0);
        SetWindowTextA(hEdit, r.szEntry);
        char szWide[51];
        // The field is sized to dMaximum sample characters, '0' for decimal entries and 'a'
        // otherwise. An 8-character decimal field is as wide as "00000000" plus 5 scaled pixels.
        std::memset(szWide, (r.tFlags & BOX_DECIMAL) ? '0' : 'a', r.dMaximum);
        Box_lay.dEntry_w = m.Width(szWide, r.dMaximum) + s(5);
        Box_lay.dEntry_h = th + s(5);
        Ctl_show(hDlg, Box_lay.dEntry_id, 1);
    }

    HWND hList = GetDlgItem(hDlg, IDC_BOX_LIST);
    if (r.tFlags & BOX_LIST) {
        LONG dWidest = 0;
        for (std::uint32_t i = 0; i < r.dCount; ++i) {
            const LRESULT iItem = SendMessageA(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.qszLabel[i]));
            // Each row carries its value as item data, and that value, not the row index, is what
            // the box returns.
            SendMessageA(hList, LB_SETITEMDATA, static_cast<WPARAM>(iItem), r.qwValue[i]);
            // Selects the row whose value equals wDefault; if several match, the last one stays
            // selected.
            if (r.qwValue[i] == r.wDefault) SendMessageA(hList, LB_SETCURSEL, static_cast<WPARAM>(iItem), 0);
            const LONG w = m.Width(r.qszLabel[i], std::strlen(r.qszLabel[i]));
            if (w > dWidest) dWidest = w;
        }
        Box_lay.dList_w = dWidest + s(88);
        // Each row gets the font height plus 2 scaled pixels, plus 10 overall, capped at 300. At
        // 96 DPI with th = 13, five rows give 15 * 5 + 10 = 85 pixels.
        Box_lay.dList_h = (th + s(2)) * static_cast<LONG>(r.dCount) + s(10);
        if (Box_lay.dList_h > s(300)) Box_lay.dList_h = s(300);
        Ctl_show(hDlg, IDC_BOX_LIST, 1);
    } else {
        Ctl_show(hDlg, IDC_BOX_LIST, 0);
    }

    // Cancel is offered only when the box asks for something. An informational box ends with OK
    // alone.
    Box_lay.bCancel = bAsks;
    Ctl_show(hDlg, IDOK, 1);
    Ctl_show(hDlg, IDCANCEL, bAsks ? 1 : 0);

    // Size of the box.
    LONG w = s(100);
    // Two buttons need 2 * 70 + 10 + 40 = 190 units; one button needs 110.
    const LONG wButtons = s((Box_lay.bCancel ? 2 * nBOX_BUTTON_W + 10 : nBOX_BUTTON_W) + 40);
    if (wButtons > w) w = wButtons;
    // The width is the largest of: 100, the button row, the caption plus 80, the message plus 70,
    // the entry plus 20, and the list plus 20, all scaled.
    const LONG wCaption = m.Width(r.szCaption, std::strlen(r.szCaption)) + s(80);
    if (wCaption > w) w = wCaption;
    if (Box_lay.dMsg_w && Box_lay.dMsg_w + s(70) > w) w = Box_lay.dMsg_w + s(70);
    if (Box_lay.dEntry_w && Box_lay.dEntry_w + s(20) > w) w = Box_lay.dEntry_w + s(20);
    if (Box_lay.dList_w && Box_lay.dList_w + s(20) > w) w = Box_lay.dList_w + s(20);
    // The height stacks the list, entry and message, plus 55 for the frame. An entry or message
    // adds 15 more, both together add 20 beyond that, and the button row adds 34.
    LONG h = Box_lay.dList_h + Box_lay.dEntry_h + Box_lay.dMsg_h + s(55);
    const bool bEntry = (r.tFlags & BOX_ENTRY) != 0, bMessage = r.szMessage[0] != '\0';
    if (bEntry || bMessage) h += s(15);
    if (bEntry && bMessage) h += s(20);
    h += s(nBOX_BUTTON_ROW);

    RECT rcOwner{};
    HWND hOver = r.hOwner ? r.hOwner : Main.hMain_window;
    // Centred over the owner, or the main window if there is no owner. The screen's work area is
    // used when neither window exists or its rectangle cannot be read.
    if (hOver == nullptr || !GetWindowRect(hOver, &rcOwner)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcOwner, 0);
    const LONG x = (rcOwner.left + rcOwner.right - w) / 2, y = (rcOwner.top + rcOwner.bottom - h) / 2;
    SetWindowPos(hDlg, HWND_TOP, x, y, w, h, SWP_SHOWWINDOW);
    SetForegroundWindow(hDlg);
    // Focus goes to the entry with all its text selected, so typing replaces it; otherwise focus
    // goes to the list.
    if (Box_lay.dEntry_id) {
        HWND hEdit = GetDlgItem(hDlg, Box_lay.dEntry_id);
        SetFocus(hEdit);
        SendMessageA(hEdit, EM_SETSEL, 0, -1);
    } else if (r.tFlags & BOX_LIST) {
        SetFocus(hList);
    }
}

void vBox_layout(HWND hDlg)
{
    const BOX_request *lpRequest = lpBox_request(hDlg);
    // WM_SIZE can arrive during creation, before WM_INITDIALOG stored the request.
    if (!lpRequest) return; // sized before it was opened with its request
    RECT rc;
    GetClientRect(hDlg, &rc);
    const LONG cx = rc.right;
    auto s = [hDlg](LONG v) { return static_cast<LONG>(Win_scale(hDlg, static_cast<int>(v))); };
    // Stacks the message, entry and list from 10 scaled pixels down, each centred horizontally
    // with a 10-pixel gap between them.
    LONG y = s(10);
    if (lpRequest->szMessage[0] != '\0') {
        const LONG w = Box_lay.dMsg_w + s(10);
        MoveWindow(GetDlgItem(hDlg, IDC_BOX_MESSAGE), (cx - w) / 2, y, w, Box_lay.dMsg_h, TRUE);
        y += Box_lay.dMsg_h + s(10);
    }
    if (Box_lay.dEntry_id) {
        MoveWindow(GetDlgItem(hDlg, Box_lay.dEntry_id), (cx - Box_lay.dEntry_w) / 2, y, Box_lay.dEntry_w,
                   Box_lay.dEntry_h, TRUE);
        y += Box_lay.dEntry_h + s(10);
    }
    if (lpRequest->tFlags & BOX_LIST)
        MoveWindow(GetDlgItem(hDlg, IDC_BOX_LIST), (cx - Box_lay.dList_w) / 2, y, Box_lay.dList_w, Box_lay.dList_h,
                   TRUE);
    // The buttons are pinned 8 scaled pixels above the client area's bottom, so resizing keeps
    // them at the foot.
    const LONG cxButton = s(nBOX_BUTTON_W), cyButton = s(nBOX_BUTTON_H), yButtons = rc.bottom - cyButton - s(8);
    if (Box_lay.bCancel) {
        const LONG x0 = (cx - 2 * cxButton - s(10)) / 2;
        MoveWindow(GetDlgItem(hDlg, IDOK), x0, yButtons, cxButton, cyButton, TRUE);
        MoveWindow(GetDlgItem(hDlg, IDCANCEL), x0 + cxButton + s(10), yButtons, cxButton, cyButton, TRUE);
    } else {
        MoveWindow(GetDlgItem(hDlg, IDOK), (cx - cxButton) / 2, yButtons, cxButton, cyButton, TRUE);
    }
}

INT_PTR iList_value(HWND hDlg)
{
    HWND hList = GetDlgItem(hDlg, IDC_BOX_LIST);
    const LRESULT i = SendMessageA(hList, LB_GETCURSEL, 0, 0);
    // With nothing selected the box yields 0, the same as a choice whose value is 0.
    if (i == LB_ERR) return 0;
    return static_cast<INT_PTR>(SendMessageA(hList, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
}

// ---------------------------------------------------------------- dialog 2

bool bStatus_hex = false;      // length format of the block list (remembered)
// Cleared on WM_INITDIALOG, so the first DLG_UPDATE after each opening fills both lists whatever
// its lParam.
bool bStatus_refilled = false; // the first update after opening refills both

void vList_columns(HWND hDlg, HWND hList, const char *const *qszNames, const int *qdUnits, const int *qdFormat, int n)
{
    // Removes all rows and then every column, deleting column 0 until that fails, so a refill
    // always starts from an empty list.
    SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    while (SendMessageA(hList, LVM_DELETECOLUMN, 0, 0)) {}
    for (int i = 0; i < n; ++i) {
        RECT rc{0, 0, qdUnits[i], 0};
        // Column widths are given in dialog units and converted to pixels for this dialog's font.
        MapDialogRect(hDlg, &rc);
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        col.fmt = qdFormat[i];
        col.cx = rc.right;
        col.pszText = const_cast<char *>(qszNames[i]);
        col.iSubItem = i;
        SendMessageA(hList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
    }
}

void vList_row(HWND hList, int iRow, const char *const *qszCells, int n)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = iRow;
    item.pszText = const_cast<char *>(qszCells[0]);
    // The first cell is inserted as the item. The other cells are set as subitems of row iRow,
    // which assumes the item lands at that index.
    SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    for (int k = 1; k < n; ++k) {
        item.iSubItem = k;
        item.pszText = const_cast<char *>(qszCells[k]);
        SendMessageA(hList, LVM_SETITEMTEXTA, static_cast<WPARAM>(iRow), reinterpret_cast<LPARAM>(&item));
    }
}

void vStatus_fill_blocks(HWND hDlg)
{
    HWND hList = GetDlgItem(hDlg, IDC_STATUS_BLOCKS);
    static const char *const qszNames[] = {"Number", "Name", "Length", "Address"};
    static const int qdUnits[] = {20, 40, 50, 50};
    static const int qdFormat[] = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_LEFT};
    vList_columns(hDlg, hList, qszNames, qdUnits, qdFormat, 4);
    std::uint64_t dTotal = 0;
    const std::span<const MEM_block> qBlocks = Mem_blocks();
    const auto nBlocks = static_cast<std::uint32_t>(qBlocks.size());
    for (std::uint32_t i = 0; i < nBlocks; ++i) {
        const MEM_block &b = qBlocks[i];
        char szNo[16], szLen[24], szAddr[24];
        std::snprintf(szNo, sizeof szNo, "%3.3u", i);
        if (bStatus_hex)
            std::snprintf(szLen, sizeof szLen, "0x%8.8x", b.dLength);
        else
            std::snprintf(szLen, sizeof szLen, "%u", b.dLength);
        // The block's address is shown as a pointer value of at least 8 hex digits.
        std::snprintf(szAddr, sizeof szAddr, "0x%8.8llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(b.lpData)));
        const char *qszCells[] = {szNo, b.szName, szLen, szAddr};
        vList_row(hList, static_cast<int>(i), qszCells, 4);
        dTotal += b.dLength;
    }
    char szTitle[100];
    // The total is rounded down to whole kilobytes: 1536 bytes shows as 1 K.
    std::snprintf(szTitle, sizeof szTitle, "Ram Alloc, (%u K Bytes), %u Blocks", static_cast<unsigned>(dTotal / 1024),
                  nBlocks);
    SetDlgItemTextA(hDlg, IDC_STATUS_BLOCKS_GROUP, szTitle);
}

void vStatus_fill_files(HWND hDlg)
{
    HWND hList = GetDlgItem(hDlg, IDC_STATUS_FILES);
    static const char *const qszNames[] = {"Number", "Type", "Path:Name"};
    static const int qdUnits[] = {20, 20, 200};
    static const int qdFormat[] = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_LEFT};
    vList_columns(hDlg, hList, qszNames, qdUnits, qdFormat, 3);
    const std::span<const FILE_record> qFiles = File_queue();
    const auto nFiles = static_cast<std::uint32_t>(qFiles.size());
    for (std::uint32_t i = 0; i < nFiles; ++i) {
        char szNo[16];
        std::snprintf(szNo, sizeof szNo, "%3.3u", i);
        // Every file in the queue is listed with the type "Open".
        const char *qszCells[] = {szNo, "Open", qFiles[i].szName};
        vList_row(hList, static_cast<int>(i), qszCells, 3);
    }
    char szTitle[100];
    std::snprintf(szTitle, sizeof szTitle, "Open Files = %u", nFiles);
    SetDlgItemTextA(hDlg, IDC_STATUS_FILES_GROUP, szTitle);
}

void vStatus_menu(HWND hDlg)
{
    HMENU hMenu = GetMenu(hDlg);
    if (!hMenu) return;
    // The menu item of the format already in use is grayed, so only the other format can be
    // chosen.
    EnableMenuItem(hMenu, IDM_STATUS_HEX, MF_BYCOMMAND | (bStatus_hex ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(hMenu, IDM_STATUS_DECIMAL, MF_BYCOMMAND | (bStatus_hex ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hDlg);
}

// ---------------------------------------------------------------- dialog 3

DWORD dPause_start = 0;
// The pause length in milliseconds, set from the seconds in the open parameter.
DWORD dPause_ms = 0;
// Makes sure IDOK is posted only once, even though ticks keep arriving until the pause closes.
bool bPause_over_posted = false;

// ---------------------------------------------------------------- dialog 4

void vDate_fill_today(HWND hDlg)
{
    char szToday[9];
    Roman_today(szToday);
    // An empty result leaves the fields as they were.
    if (szToday[0] == '\0') return;
    // Takes characters 0-1, 3-4 and 6-7 of today's text, the same slots vDate_calculate fills in
    // "00/00/00".
    char sz[3] = {szToday[0], szToday[1], 0};
    SetDlgItemTextA(hDlg, IDC_DATE_MONTH, sz);
    sz[0] = szToday[3];
    sz[1] = szToday[4];
    SetDlgItemTextA(hDlg, IDC_DATE_DAY, sz);
    sz[0] = szToday[6];
    sz[1] = szToday[7];
    SetDlgItemTextA(hDlg, IDC_DATE_YEAR, sz);
}

void vDate_calculate(HWND hDlg)
{
    char szMonth[3] = "", szDay[3] = "", szYear[3] = "";
    // A 3-byte buffer reads at most two characters from each field.
    GetDlgItemTextA(hDlg, IDC_DATE_MONTH, szMonth, sizeof szMonth);
    GetDlgItemTextA(hDlg, IDC_DATE_DAY, szDay, sizeof szDay);
    GetDlgItemTextA(hDlg, IDC_DATE_YEAR, szYear, sizeof szYear);
    // Two characters per field, left-padded with '0' so that "1" reads as "01".
    auto vPut = [](char *p, const char *sz) {
        const std::size_t n = std::strlen(sz);
        p[0] = n >= 2 ? sz[0] : '0';
        // "7" becomes "07", "" becomes "00", and "12" stays "12".
        p[1] = n >= 2 ? sz[1] : (n == 1 ? sz[0] : '0');
    };
    char szDate[9] = "00/00/00";
    vPut(szDate, szMonth);
    vPut(szDate + 3, szDay);
    vPut(szDate + 6, szYear);
    char szCode[4];
    char szError[16];
    std::uint32_t dCount = 0;
    if (Roman_date_check(szCode, szDate, &dCount, szError)) {
        char szCount[16];
        std::snprintf(szCount, sizeof szCount, "%u", dCount);
        SetDlgItemTextA(hDlg, IDC_DATE_CODE, szCode);
        SetDlgItemTextA(hDlg, IDC_DATE_COUNT, szCount);
    } else {
        // Name the field that is wrong.
        char szText[40];
        // The check's error text is put in front of "not valid", so the message names the bad
        // field.
        std::snprintf(szText, sizeof szText, "%snot valid", szError);
        SetDlgItemTextA(hDlg, IDC_DATE_CODE, "---");
        SetDlgItemTextA(hDlg, IDC_DATE_COUNT, szText);
    }
}

// Text log views: one row per view.
struct Log_view {
    std::uint32_t dDialog;
    int dEdit, dButton1, dButton2, dIndicator;
};
// One row per log view, holding its dialog and the ids of its edit control, two buttons and
// overflow indicator. Text_log_put indexes this table by view number.
constexpr Log_view qLog_views[] = {{DLG_TW_USB_TEST, 6355, 4131, 5478, 5529}};
constexpr std::uint32_t N_LOG_TEXT = 50000;

std::uint32_t Entry_typed(HWND hOwner, const char *szCaption, Entry_kind iKind, std::uint32_t *pdValue)
{
    const ENTRY_form form = Entry_form(iKind);
    char szText[500];
    // The value is shown as text in the kind's format, edited in the entry box, and converted back
    // only on OK. On cancel *pdValue is unchanged and 0 is returned.
    Entry_value_text(iKind, *pdValue, szText, sizeof szText);
    if (!Entry_box(hOwner, szCaption, szText, form.dMode, form.dMaximum)) return 0;
    *pdValue = Entry_text_value(iKind, szText);
    return 1;
}

} // namespace

// ---------------------------------------------------------------- entries

std::uint32_t Entry_box(HWND hOwner, const char *szCaption, char *szText, std::uint32_t dMode, std::uint32_t dMaximum)
{
    // Limits of 500 or more are refused, matching the 500-byte text buffers used here and by
    // callers.
    if (dMaximum >= 500 || szText == nullptr) return 0;
    BOX_request r{};
    r.tFlags = dMode | BOX_ENTRY;
    Entry_prepare_text(szText, dMaximum, r.szEntry);
    r.dMaximum = dMaximum;
    bStr_cpy(r.szCaption, szCaption ? szCaption : "", sizeof r.szCaption);
    r.hOwner = hOwner;
    INT_PTR iResult = Dlg_open_button_box(r);
    // A typed text the handpiece's text fields cannot hold is refused and asked for
    // again as typed, never changed behind the user's back.
    while (iResult == 1 && !bEntry_text_ok(r.szEntry)) {
        Shell_message_box(hOwner,
                          "The text holds characters that cannot be stored.\r\n"
                          "Use letters, digits, blanks and the signs of plain ASCII only.",
                          "Invalid Entry", MB_OK | MB_ICONHAND | MB_TOPMOST);
        r.tFlags = dMode | BOX_ENTRY;
        r.hOwner = hOwner;
        iResult = Dlg_open_button_box(r);
    }
    char szOut[500];
    // Runs whether or not OK was chosen. On cancel the request still holds the text prepared on
    // entry, so szText gets that text back.
    Entry_prepare_text(r.szEntry, r.dMaximum, szOut);
    bStr_ncpy(szText, szOut, dMaximum);
    return iResult == 1 ? 1 : 0;
}

std::uint32_t Entry_float(HWND hOwner, const char *szCaption, float *pfValue)
{
    std::uint32_t d;
    // The float's bits travel through a 32-bit integer, so the float kind's conversions work on
    // the raw bit pattern.
    std::memcpy(&d, pfValue, sizeof d);
    if (!Entry_typed(hOwner, szCaption, ENTRY_FLOAT, &d)) return 0;
    std::memcpy(pfValue, &d, sizeof d);
    return 1;
}

std::uint32_t Entry_dec32(HWND hOwner, const char *szCaption, std::uint32_t *pdValue)
{
    return Entry_typed(hOwner, szCaption, ENTRY_DEC32, pdValue);
}

std::uint32_t Entry_dec32_whole(HWND hOwner, const char *szCaption, std::uint32_t *pdValue)
{
    const ENTRY_form form = Entry_form(ENTRY_DEC32);
    char szText[500];
    Entry_value_text(ENTRY_DEC32, *pdValue, szText, sizeof szText);
    if (!Entry_box(hOwner, szCaption, szText, form.dMode, form.dMaximum)) return 0;
    std::uint32_t d = 0;
    // Unlike Entry_dec32, the text must be a whole decimal number. Anything else is shown back in
    // a message and leaves *pdValue unchanged.
    if (!bDec_whole_u32(szText, &d)) {
        char szMessage[600];
        std::snprintf(szMessage, sizeof szMessage,
                      "\"%s\" is not a whole number.\r\nType digits only. Nothing was changed.", szText);
        Shell_message_box(hOwner, szMessage, szCaption ? szCaption : "", MB_ICONHAND | MB_TOPMOST);
        return 0;
    }
    *pdValue = d;
    return 1;
}

std::uint32_t Entry_hex32(HWND hOwner, const char *szCaption, std::uint32_t *pdValue)
{
    return Entry_typed(hOwner, szCaption, ENTRY_HEX32, pdValue);
}

std::uint32_t Entry_dec6(HWND hOwner, const char *szCaption, std::uint32_t *pdValue)
{
    return Entry_typed(hOwner, szCaption, ENTRY_DEC6, pdValue);
}

std::uint32_t Entry_dec16(HWND hOwner, const char *szCaption, std::uint16_t *pwValue)
{
    // Widened to 32 bits for the shared path and narrowed back only after OK.
    std::uint32_t d = *pwValue;
    if (!Entry_typed(hOwner, szCaption, ENTRY_DEC16, &d)) return 0;
    *pwValue = static_cast<std::uint16_t>(d);
    return 1;
}

std::uint32_t Entry_hex16(HWND hOwner, const char *szCaption, std::uint16_t *pwValue)
{
    std::uint32_t d = *pwValue;
    if (!Entry_typed(hOwner, szCaption, ENTRY_HEX16, &d)) return 0;
    *pwValue = static_cast<std::uint16_t>(d);
    return 1;
}

std::uint32_t Entry_dec8(HWND hOwner, const char *szCaption, std::uint8_t *pbyValue)
{
    std::uint32_t d = *pbyValue;
    if (!Entry_typed(hOwner, szCaption, ENTRY_DEC8, &d)) return 0;
    *pbyValue = static_cast<std::uint8_t>(d);
    return 1;
}

std::uint32_t Choice_box(std::uint32_t dCount, std::uint32_t tFlags, const char *szCaption, const char *szMessage,
                         const char *szLabels, const std::uint16_t *qwValues)
{
    BOX_request r{};
    bStr_cpy(r.szCaption, szCaption ? szCaption : "", sizeof r.szCaption);
    bStr_cpy(r.szMessage, szMessage ? szMessage : "", sizeof r.szMessage);
    r.tFlags = tFlags;
    // At most 19 choices are shown; labels and values past that are ignored.
    r.dCount = dCount > 19 ? 19 : dCount;
    Choice_split_labels(szLabels, r.dCount, r.qszLabel);
    for (std::uint32_t i = 0; i < N_BOX_CHOICES; ++i)
        r.qwValue[i] = qwValues && i < r.dCount ? qwValues[i] : static_cast<std::uint16_t>(i);
    // With a value table the first value is the default. Without one wDefault stays 0, the first
    // row's index value, so the first row is preselected.
    if (qwValues) r.wDefault = qwValues[0];
    return static_cast<std::uint32_t>(Dlg_open_button_box(r));
}

const BOX_request &Box_request_of(HWND hDlg)
{
    // A static empty request stands in when none is stored yet, for example when a draw message
    // comes before WM_INITDIALOG.
    static const BOX_request Nothing{};
    const BOX_request *lpRequest = lpBox_request(hDlg);
    return lpRequest ? *lpRequest : Nothing;
}

// ---------------------------------------------------------------- helpers

void Ctl_show(HWND hDlg, int dId, std::uint32_t dState)
{
    HWND hCtl = GetDlgItem(hDlg, dId);
    if (!hCtl) return;
    // State 0 hides the control, 1 shows and enables it, and any other value shows it disabled: 2
    // gives a visible gray control.
    ShowWindow(hCtl, dState == 0 ? SW_HIDE : SW_SHOW);
    EnableWindow(hCtl, dState == 1 ? TRUE : FALSE);
}

std::uint32_t List_row_at(HWND hList, int *piRow, const NMITEMACTIVATE *lpNotify)
{
    const int nRows = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    // Returns 0 only for an empty list; otherwise a row is always chosen and 1 returned.
    if (nRows <= 0) return 0;
    int iRow = 0;
    if (lpNotify && lpNotify->iItem >= 0 && lpNotify->iItem < nRows) {
        iRow = lpNotify->iItem;
    } else if (nRows >= 2) {
        const LONG y = lpNotify ? lpNotify->ptAction.y : 0;
        for (int i = 1; i < nRows; ++i) {
            POINT pt{};
            SendMessageA(hList, LVM_GETITEMPOSITION, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&pt));
            if (pt.y <= y) iRow = i;
        }
    }
    if (piRow) *piRow = iRow;
    return 1;
}

void Text_log_put(std::uint32_t dView, const char *szText, std::uint32_t dOperation)
{
    // View numbers past the table, a closed dialog or a missing edit control leave the log
    // untouched.
    if (dView >= sizeof qLog_views / sizeof qLog_views[0]) return;
    const Log_view &v = qLog_views[dView];
    HWND hDlg = Dlg_window(v.dDialog);
    if (!hDlg) return;
    HWND hEdit = GetDlgItem(hDlg, v.dEdit);
    if (!hEdit) return;
    // Clearing also disables both buttons and hides the overflow indicator.
    if (dOperation == LOG_CLEAR) {
        SetWindowTextA(hEdit, "");
        EnableWindow(GetDlgItem(hDlg, v.dButton1), FALSE);
        EnableWindow(GetDlgItem(hDlg, v.dButton2), FALSE);
        ShowWindow(GetDlgItem(hDlg, v.dIndicator), SW_HIDE);
        return;
    }
    static char szLog[N_LOG_TEXT];
    // The edit's current text is read back and extended in a static buffer, so appends build on
    // what is on screen.
    GetWindowTextA(hEdit, szLog, N_LOG_TEXT);
    const std::size_t dOld = std::strlen(szLog);
    if (dOperation == LOG_APPEND)
        bStr_cat(szLog, szText ? szText : "", N_LOG_TEXT);
    else
        bStr_cpy(szLog, szText ? szText : "", N_LOG_TEXT);
    HWND hIndicator = GetDlgItem(hDlg, v.dIndicator);
    // Text longer than 32768 characters is cut to that length, and the indicator is shown to say
    // so.
    if (std::strlen(szLog) >= 32769) {
        szLog[32768] = '\0';
        ShowWindow(hIndicator, SW_SHOW);
        EnableWindow(hIndicator, TRUE);
    } else {
        ShowWindow(hIndicator, SW_HIDE);
    }
    SetWindowTextA(hEdit, szLog);
    const std::size_t dNew = std::strlen(szLog);
    // Selects the newly appended part and scrolls it into view. With 100 old characters and 20
    // appended, characters 100 to 120 are selected. After a replace or a cut, the start is clamped
    // to the new end.
    SendMessageA(hEdit, EM_SETSEL, dOld < dNew ? dOld : dNew, static_cast<LPARAM>(dNew));
    SendMessageA(hEdit, EM_SCROLLCARET, 0, 0);
}

// ---------------------------------------------------------------- procedures

INT_PTR CALLBACK Button_box_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_BUTTON_BOX, DLG_END_CANCEL_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        vBox_init(hDlg, *reinterpret_cast<BOX_request *>(lParam));
        vBox_layout(hDlg);
        // FALSE because vBox_init has already placed the focus, so the dialog manager must not
        // move it.
        return FALSE; // focus set above
    case WM_SIZE: vBox_layout(hDlg); return TRUE;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT *lpItem = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        if (lpItem->CtlID != IDC_BOX_MESSAGE) return FALSE;
        Draw_text_box(lpItem->hDC, TB_FILL, RGB(0, 0, 0), GetSysColorBrush(COLOR_BTNFACE), hVar_font(), &lpItem->rcItem,
                      Box_request_of(hDlg).szMessage, nullptr, nullptr, nullptr, 0, nullptr);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            BOX_request *lpRequest = lpBox_request(hDlg);
            // A list box ends with the selected row's value. An entry or message box first copies
            // the edit text into the request, then ends with 1.
            if (lpRequest->tFlags & BOX_LIST) {
                Dlg_close(DLG_BUTTON_BOX, iList_value(hDlg));
            } else {
                if (Box_lay.dEntry_id)
                    GetDlgItemTextA(hDlg, Box_lay.dEntry_id, lpRequest->szEntry, sizeof lpRequest->szEntry);
                Dlg_close(DLG_BUTTON_BOX, 1);
            }
            return TRUE;
        }
        case IDC_BOX_LIST:
            // A double-click on a row ends the box with that row's value, like selecting it and
            // pressing OK.
            if (HIWORD(wParam) == LBN_DBLCLK) Dlg_close(DLG_BUTTON_BOX, iList_value(hDlg));
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

INT_PTR CALLBACK Utility_status_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_UTILITY_STATUS, DLG_END_ONE_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        bStatus_refilled = false;
        Dlg_init(hDlg, DLG_UTILITY_STATUS, 1);
        vStatus_menu(hDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE:
            // After the first full fill, lParam 1 refills only the files and 2 refills only the
            // blocks; any other value changes nothing.
            if (!bStatus_refilled) {
                bStatus_refilled = true;
                vStatus_fill_blocks(hDlg);
                vStatus_fill_files(hDlg);
            } else if (lParam == 1) {
                vStatus_fill_files(hDlg);
            } else if (lParam == 2) {
                vStatus_fill_blocks(hDlg);
            }
            return TRUE;
        case IDM_STATUS_HEX:
        case IDM_STATUS_DECIMAL:
            // Switching the length format greys the chosen menu item and refills the block list at
            // once.
            bStatus_hex = LOWORD(wParam) == IDM_STATUS_HEX;
            vStatus_menu(hDlg);
            vStatus_fill_blocks(hDlg);
            return TRUE;
        case IDM_STATUS_HELP: return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

INT_PTR CALLBACK Pause_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    constexpr std::uint32_t dNo = DLG_PAUSE;
    if (Dlg_protocol(dNo, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        Dlg_init(hDlg, dNo, 0);
        // The high 16 bits of the open parameter are the seconds and the low 16 bits are the icon.
        // Zero seconds closes the box straight away with result 0.
        const std::uint32_t dSeconds = static_cast<std::uint32_t>(lParam >> 16) & 0xFFFF;
        Dlg_set_icon(dNo, static_cast<std::uint32_t>(lParam & 0xFFFF));
        if (dSeconds == 0) {
            Dlg_close(dNo, 0);
            return TRUE;
        }
        dPause_start = GetTickCount();
        dPause_ms = dSeconds * 1000;
        bPause_over_posted = false;
        Dlg_set_requests(dNo, DLG_REQ_EVERY_TICK);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE: {
            // Unsigned subtraction keeps the elapsed time right across a GetTickCount wraparound.
            const DWORD dElapsed = GetTickCount() - dPause_start;
            char szText[32];
            std::snprintf(szText, sizeof szText, "%u sec", static_cast<unsigned>(dElapsed / 1000));
            SetDlgItemTextA(hDlg, IDC_PAUSE_GROUP, szText);
            SetDlgItemTextA(hDlg, IDC_PAUSE_BAR, szText);
            InvalidateRect(GetDlgItem(hDlg, IDC_PAUSE_BAR), nullptr, FALSE);
            // When the time is up, IDOK is posted rather than handled here, so closing goes
            // through the same path as the OK button.
            if (dElapsed >= dPause_ms && !bPause_over_posted) {
                bPause_over_posted = true;
                PostMessageA(hDlg, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
        }
        case IDOK:
        case IDCANCEL:
            // No further ticks for the pause once it ends.
            Dlg_set_requests(dNo, 0);
            // OK, including the automatic end, gives 1; Cancel gives 0.
            Dlg_close(dNo, LOWORD(wParam) == IDOK ? 1 : 0);
            return TRUE;
        default: return FALSE;
        }
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT *lpItem = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        if (lpItem->CtlID != IDC_PAUSE_BAR) return FALSE;
        const COLORREF crBack = GetSysColor(COLOR_BTNFACE);
        Dlg_set_icon_back(dNo, crBack);
        RECT rc = lpItem->rcItem;
        rc.top += 2;
        rc.bottom -= 2;
        const DWORD dElapsed = GetTickCount() - dPause_start;
        const LONG w = rc.right - rc.left;
        // The red part grows in proportion to the elapsed time, which is clamped at the pause
        // length. For a 200-pixel bar 1500 ms into a 3000 ms pause, it is 200 * 1500 / 3000 = 100
        // pixels. The 64-bit product keeps wide bars from overflowing.
        LONG dRed =
            dPause_ms ? static_cast<LONG>(
                            (static_cast<std::uint64_t>(w) * (dElapsed < dPause_ms ? dElapsed : dPause_ms)) / dPause_ms)
                      : 0;
        HBRUSH hRed = CreateSolidBrush(RGB(255, 0, 0));
        HBRUSH hBack = CreateSolidBrush(crBack);
        RECT rcRed = rc, rcRest = rc;
        rcRed.right = rc.left + dRed;
        rcRest.left = rcRed.right;
        // The whole item is cleared first, so the 2-pixel strips above and below the bar show the
        // background.
        FillRect(lpItem->hDC, &lpItem->rcItem, hBack);
        FillRect(lpItem->hDC, &rcRed, hRed);
        FillRect(lpItem->hDC, &rcRest, hBack);
        DeleteObject(hRed);
        DeleteObject(hBack);
        return TRUE;
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK Roman_date_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    constexpr std::uint32_t dNo = DLG_ROMAN_DATE;
    if (Dlg_protocol(dNo, DLG_END_ONE_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        Dlg_init(hDlg, dNo, 0);
        for (int dId : {IDC_DATE_MONTH, IDC_DATE_DAY, IDC_DATE_YEAR})
            SendDlgItemMessageA(hDlg, dId, EM_LIMITTEXT, 2, 0);
        // Posted, so the fields are filled with today's date after initialisation ends. The code
        // and count are then computed through DLG_UPDATE.
        PostMessageA(hDlg, WM_COMMAND, IDM_DATE_TODAY, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_DATE_TODAY:
            vDate_fill_today(hDlg);
            Dlg_post_update(dNo, 0, 0);
            return TRUE;
        case IDC_DATE_CALCULATE: Dlg_post_update(dNo, 0, 0); return TRUE;
        // Both filling in today and the Calculate button post an update, and each update
        // recomputes from the fields' current text.
        case DLG_UPDATE: vDate_calculate(hDlg); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

INT_PTR CALLBACK About_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Dlg_protocol(DLG_ABOUT, DLG_END_ONE_ZERO, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        Dlg_init(hDlg, DLG_ABOUT, 0);
        char szCaption[200];
        std::snprintf(szCaption, sizeof szCaption, "About: %s", Main.szMain_title);
        SetWindowTextA(hDlg, szCaption);
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hDC = BeginPaint(hDlg, &ps);
        RECT rc;
        GetClientRect(hDlg, &rc);
        rc.top += 20;
        char szText[2000];
        Main_release_text(szText, sizeof szText);
        // Without the closing "Press any key" line.
        if (char *p = std::strstr(szText, "Press any key")) {
            *p = '\0';
            std::size_t n = std::strlen(szText);
            while (n > 0 && (szText[n - 1] == '\r' || szText[n - 1] == '\n')) szText[--n] = '\0';
        }
        // Tab stops count from the window's left edge, not from where a centred line
        // starts: a tab would push the date's line off centre, against the right edge
        // at some sizes. Spaces keep the line centred and inside the box.
        char szCentred[sizeof szText];
        std::size_t o = 0;
        // Each tab becomes two spaces. The o + 3 bound keeps room for both spaces and the
        // terminator.
        for (const char *p = szText; *p && o + 3 < sizeof szCentred; ++p) {
            if (*p == '\t') {
                szCentred[o++] = ' ';
                szCentred[o++] = ' ';
            } else {
                szCentred[o++] = *p;
            }
        }
        szCentred[o] = '\0';
        Draw_text_box(hDC, TB_CENTRE_LINES, RGB(0, 0, 0), nullptr, hVar_font(), &rc, szCentred, nullptr, nullptr,
                      nullptr, 20, nullptr);
        EndPaint(hDlg, &ps);
        return TRUE;
    }
    // Sets the icon's background colour and returns FALSE, so the dialog manager still draws the
    // control.
    case WM_DRAWITEM: Dlg_set_icon_back(DLG_ABOUT, GetSysColor(COLOR_BTNFACE)); return FALSE;
    default: return FALSE;
    }
}
