// Dialog 22, the Renesas tester: writes a byte block from an edit box to any
// address of the H8SX/1653, reads a block back, compares the two, reads one range
// over and over to test the link, and erases selected flash blocks.
#include "app/renesas_tester_dlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/renesas_flash_dlg.h"
#include "link/link.h"
#include "link/seat.h"
#include "link/ren_usb.h"
#include "link/renesas.h"
#include "link/usb.h"
#include "resources/renesas_ids.h"
#include "app/dialogs.h"
#include "base/message_box.h"
#include "base/text.h"
#include "app/utility.h"
#include "update/flash_image.h"
#include "update/renesas_views.h"

namespace {

// The tester's one record, shared by every helper, step and command below and handed to tests by
// Ren_tester_state; it outlives the dialog, so entries, data and mode are still there when the
// dialog opens again.
REN_tester Ren_tester = {true, false};

// The open dialog's window; every helper reads and writes controls through it, and it is set to
// null on OK or Cancel so a step that ends after the close posts nothing more.
HWND hRt;
// Text buffers of the edits: the widest view of a 65,535-byte buffer and a little more.
char szEdit[3 * dRT_DATA_MAX + 16];

// Writes the status line; it is also handed to bRen_lock_or_reset as the status writer of the Lock
// and Reset commands.
void vStatus(const char *szText)
{
    SetDlgItemTextA(hRt, IDC_REN_STATUS_LINE, szText);
}

// Checks lpComm before the handle, so with no link set up the answer is false.
bool bDevice_open()
{
    return Link_session().lpComm && bLink_handle_open(Link_session().lpComm->hUSB);
}

// Busy while the transfer or erase state machine runs or a repeated read is on; vRedraw then greys
// the transfer buttons and commands and enables Halt.
bool bBusy()
{
    return Ren_tester.dState != RT_IDLE || Ren_tester.dRepeat_ms != 0;
}

// Reads one number entry into *pd. A length takes at most 65,535 (the transfer's
// 16 bits), an address 32 bits; in ASCII mode the entry must be a decimal number.
// An entry that does not fit is refused: with bCheck named in a message box, and
// *pd keeps its value either way; false.
bool bRead_number(int iId, const char *szField, bool bLength, bool bCheck, std::uint32_t *pd)
{
    char sz[501] = "";
    GetDlgItemTextA(hRt, iId, sz, sizeof sz);
    // A length is capped at 0xFFFF because it is kept in a 16-bit field; for example a hex length
    // entry of 10000 (65,536) is refused while FFFF is taken.
    const std::uint32_t dMax = bLength ? 0xFFFFu : 0xFFFFFFFFu;
    std::uint32_t d = 0;
    int iReason = TESTER_ENTRY_OK;
    // A hex entry that dTester_hex_entry had to change is shown in its changed form but still
    // taken; only a value above dMax is refused.
    if (Ren_tester.bHex) {
        char szPadded[9], szDigits[9];
        int bChanged = 0;
        d = dTester_hex_entry(sz, szPadded, szDigits, &bChanged);
        if (bChanged) {
            char szText[200];
            std::snprintf(szText, sizeof szText, "%s\r\nis not a hex number!\r\nIt will be changed to:\r\n%s", szPadded,
                          szDigits);
            Shell_message_box(nullptr, szText, szField, MB_ICONSTOP | MB_TOPMOST);
        }
        if (d > dMax) iReason = TESTER_ENTRY_TOO_LARGE;
    } else {
        // The decimal check gives its own reason code, which the refusal message below turns into
        // text.
        iReason = iTester_decimal_entry(sz, dMax, &d);
    }
    if (iReason != TESTER_ENTRY_OK) {
        if (bCheck) {
            char szText[300];
            vTester_entry_refusal(iReason, sz, dMax, Ren_tester.bHex, szText, sizeof szText);
            Shell_message_box(nullptr, szText, szField, MB_ICONSTOP | MB_TOPMOST);
        }
        return false;
    }
    *pd = d;
    return true;
}

// Reads the four numbers and the download data from the controls. With bCheck, the
// first entry that does not fit is refused with its message and nothing is taken:
// false, and the caller transfers nothing. Without, such an entry keeps its last
// value.
bool bRead_controls(bool bWarn, bool bCheck)
{
    // Starts from the values already held, so an entry refused without bCheck leaves its field as
    // it was.
    std::uint32_t dUp_address = Ren_tester.dUp_address, dUp_length = Ren_tester.wUp_length;
    std::uint32_t dDown_address = Ren_tester.dDown_address, dDown_length = Ren_tester.wDown_length;
    // With bCheck, && stops at the first refused entry, so only one message is shown; without it,
    // "|| !bCheck" makes each term true, so all four entries are read and each good one is taken.
    const bool bOk = (bRead_number(IDC_RT_UP_ADDR, "Upload Address", false, bCheck, &dUp_address) || !bCheck) &&
                     (bRead_number(IDC_RT_UP_LEN, "Upload Length", true, bCheck, &dUp_length) || !bCheck) &&
                     (bRead_number(IDC_RT_DOWN_ADDR, "Download Address", false, bCheck, &dDown_address) || !bCheck) &&
                     (bRead_number(IDC_RT_DOWN_LEN, "Download Length", true, bCheck, &dDown_length) || !bCheck);
    if (!bOk) return false;
    // Nothing is stored until all four entries pass; the casts are safe because both lengths were
    // capped at 0xFFFF.
    Ren_tester.dUp_address = dUp_address;
    Ren_tester.wUp_length = std::uint16_t(dUp_length);
    Ren_tester.dDown_address = dDown_address;
    Ren_tester.wDown_length = std::uint16_t(dDown_length);
    // The download data is taken from the edit box every time, in the current view's form;
    // vShow_data never shortens this view, so it reads back whole.
    GetDlgItemTextA(hRt, IDC_RT_DOWN_DATA, szEdit, sizeof szEdit);
    if (Ren_tester.bHex) {
        // Hex mode parses the byte text into qbyDown, at most dRT_DATA_MAX bytes; the count parsed
        // becomes the data length.
        Ren_tester.dDown_data = dTester_parse_hex(szEdit, Ren_tester.qbyDown, dRT_DATA_MAX);
    } else {
        // strnlen caps the character view at dRT_DATA_MAX bytes, so qbyDown is never overrun.
        const std::size_t n = strnlen(szEdit, dRT_DATA_MAX);
        // The character view shows a zero byte as cTESTER_ZERO: it is one again.
        for (std::size_t i = 0; i < n; ++i)
            Ren_tester.qbyDown[i] = szEdit[i] == cTESTER_ZERO ? 0 : std::uint8_t(szEdit[i]);
        Ren_tester.dDown_data = std::uint32_t(n);
    }
    // bWarn only adds a warning, shown when the upload length or the download data reaches what
    // the edit view can show; the transfer goes ahead either way.
    const std::uint32_t dLimit = Ren_tester.bHex ? dTESTER_HEX_SHOWN : dTESTER_CHAR_SHOWN;
    const bool bUp = Ren_tester.wUp_length >= dLimit, bDown = Ren_tester.dDown_data >= dLimit;
    if (bWarn && (bUp || bDown)) {
        char sz[200];
        std::snprintf(sz, sizeof sz,
                      "%s%s length(s) too long for edit boxes.\r\nData will be transfered but not displayed.",
                      bUp ? "Upload" : "", bDown ? ", Download" : "");
        Shell_message_box(nullptr, sz, "Too Long", MB_ICONEXCLAMATION | MB_TOPMOST);
    }
    return true;
}

// Hex addresses show eight digits and hex lengths four, for example address 0x400 as 00000400 and
// length 16 as 0010; decimal mode shows plain %u.
void vShow_number(int iId, std::uint32_t d, bool bAddress)
{
    char sz[20];
    std::snprintf(sz, sizeof sz, Ren_tester.bHex ? (bAddress ? "%8.8x" : "%4.4x") : "%u", unsigned(d));
    SetDlgItemTextA(hRt, iId, sz);
}

// The view of an upload shows at most this many bytes (the hex view takes three
// characters a byte). Its text has few line breaks, and the edit control's time to
// wrap a long line grows with the square of its length: 64 KB held the window for
// minutes. Compare checks every byte read; the view says how many it shows.
constexpr std::uint32_t dUP_CHARS_SHOWN = 2048, dUP_HEX_SHOWN = 1024;

// Only the upload view is shortened: in hex mode 5,000 bytes read show the first 1,024, then a
// note; the download view is read back by bRead_controls and must hold all of its bytes.
void vShow_data(int iId, const std::uint8_t *qby, std::uint32_t n)
{
    const std::uint32_t dShown = Ren_tester.bHex ? dUP_HEX_SHOWN : dUP_CHARS_SHOWN;
    if (iId == IDC_RT_UP_DATA && n > dShown) {
        // The upload's view is only shown, never read back: a note may follow the bytes.
        const std::size_t k = Ren_tester.bHex ? dTester_hex_view(qby, dShown, szEdit, sizeof szEdit)
                                              : dTester_char_view(qby, dShown, szEdit, sizeof szEdit);
        std::snprintf(szEdit + k, sizeof szEdit - k,
                      "\r\n\r\n[The first %u of %u bytes read are shown here; Compare checks them all.]",
                      unsigned(dShown), unsigned(n));
    } else if (Ren_tester.bHex) {
        dTester_hex_view(qby, n, szEdit, sizeof szEdit);
    } else {
        dTester_char_view(qby, n, szEdit, sizeof szEdit);
    }
    SetDlgItemTextA(hRt, iId, szEdit);
}

void vMenu_enable(UINT uId, bool b)
{
    EnableMenuItem(GetMenu(hRt), uId, MF_BYCOMMAND | (b ? MF_ENABLED : MF_GRAYED));
}

// Rebuilds the whole dialog from the record: mode checks, group labels, the four numbers and both
// data views in the current base, then which commands may run.
void vRedraw()
{
    HMENU hMenu = GetMenu(hRt);
    CheckMenuItem(hMenu, IDM_RT_HEX, MF_BYCOMMAND | (Ren_tester.bHex ? MF_CHECKED : 0));
    CheckMenuItem(hMenu, IDM_RT_ASCII, MF_BYCOMMAND | (Ren_tester.bHex ? 0 : MF_CHECKED));
    EnableWindow(GetDlgItem(hRt, IDC_RT_MATCH), !Ren_tester.bHex);
    SetDlgItemTextA(hRt, IDC_RT_DOWN_ADDR_GROUP, Ren_tester.bHex ? "Add Hex" : "Add Dec");
    SetDlgItemTextA(hRt, IDC_RT_UP_ADDR_GROUP, Ren_tester.bHex ? "Add Hex" : "Add Dec");
    vShow_number(IDC_RT_DOWN_ADDR, Ren_tester.dDown_address, true);
    vShow_number(IDC_RT_UP_ADDR, Ren_tester.dUp_address, true);
    vShow_number(IDC_RT_DOWN_LEN, Ren_tester.wDown_length, false);
    vShow_number(IDC_RT_UP_LEN, Ren_tester.wUp_length, false);
    vShow_data(IDC_RT_DOWN_DATA, Ren_tester.qbyDown, Ren_tester.dDown_data);
    vShow_data(IDC_RT_UP_DATA, Ren_tester.qbyUp, Ren_tester.wUp_length);
    // Transfers need an open link to a LINK_TWII_USB device and an idle tester; a boot-mode device
    // cannot be tested.
    const bool bReady = bDevice_open() && !bBusy() && Link_session().lpComm->iDevice == LINK_TWII_USB;
    EnableWindow(GetDlgItem(hRt, IDC_RT_DOWNLOAD), bReady);
    EnableWindow(GetDlgItem(hRt, IDC_RT_UPLOAD), bReady);
    vMenu_enable(IDM_RT_COMPARE, bReady);
    vMenu_enable(IDM_RT_REPEAT, bReady);
    vMenu_enable(IDM_RT_ERASE, bReady);
    vMenu_enable(IDM_RT_HALT, bBusy());
    // In ASCII mode with Match checked, the download length follows the text's length (see the
    // EN_CHANGE handler), so its box is disabled.
    EnableWindow(GetDlgItem(hRt, IDC_RT_DOWN_LEN), Ren_tester.bHex || !Ren_tester.bMatch);
    DrawMenuBar(hRt);
}

// Mode 0 of bTester_describe gives the label for the address's region, shown in the type field
// beside the address.
void vDescribe(int iId, std::uint32_t dAddress)
{
    char sz[60];
    bTester_describe(dAddress, 0, sz, sizeof sz);
    SetDlgItemTextA(hRt, iId, sz);
}

// Mode 1 gives the group title's text; when it has none, the title is left as it was.
void vRetitle(bool bDown)
{
    const std::uint32_t dAddress = bDown ? Ren_tester.dDown_address : Ren_tester.dUp_address;
    char szWhat[60];
    if (!bTester_describe(dAddress, 1, szWhat, sizeof szWhat)) return;
    char sz[160];
    std::snprintf(sz, sizeof sz, "%s%s%s", bDown ? "Download (write to H8SX/1653 - " : "Upload (read H8SX/1653 - ",
                  szWhat, Ren_tester.bHex ? " -------- HEX" : " ------- ASCII");
    SetDlgItemTextA(hRt, bDown ? IDC_RT_DOWN_GROUP : IDC_RT_UP_GROUP, sz);
}

// The menu item shows the running interval, for example "Read Every 500 ms"; 0 puts back the start
// text.
void vSet_repeat_item(std::uint32_t dMs)
{
    char sz[60] = "&Read Continuously";
    if (dMs) std::snprintf(sz, sizeof sz, "Read Every %u ms", unsigned(dMs));
    ModifyMenuA(GetMenu(hRt), IDM_RT_REPEAT, MF_BYCOMMAND | MF_STRING, IDM_RT_REPEAT, sz);
    DrawMenuBar(hRt);
}

void vStatusf(const char *szFormat, unsigned d)
{
    char sz[200];
    std::snprintf(sz, sizeof sz, szFormat, d);
    vStatus(sz);
}

// Adds the link's error text to the message and drops the state machine to idle, so the next step
// redraws and re-enables the commands.
void vFailed(const char *szFormat, unsigned d)
{
    LINK_session &S = Link_session();
    char szError[120];
    szRenesas_error(S, szError, sizeof szError);
    char sz[300];
    std::snprintf(sz, sizeof sz, szFormat, d);
    bStr_cat(sz, szError, sizeof sz);
    vStatus(sz);
    Ren_tester.dState = RT_IDLE;
}

// The repeated read: the whole upload range again; true when it equals the reference.
bool bRepeat_read()
{
    LINK_session &S = Link_session();
    REN_tester &T = Ren_tester;
    T.qbyUp[0] = std::uint8_t(T.qbyUp[0] + 1); // a read that returns nothing cannot pass
    // Reads in chunks of at most REN_BLOCK_MAX bytes: a length of 2 * REN_BLOCK_MAX + 1 takes
    // three reads, the last of one byte; any failed chunk fails the whole pass.
    for (std::uint32_t d = 0; d < T.wUp_length;) {
        const std::uint32_t n = T.wUp_length - d < REN_BLOCK_MAX ? T.wUp_length - d : REN_BLOCK_MAX;
        if (!bRen_read(S, T.qbyUp + d, T.dUp_address + d, n)) return false;
        d += n;
    }
    // Passes with no reference, or when the reference is no longer than the upload and its bytes
    // match the start of it; a reference longer than the upload always fails.
    const std::uint32_t n = T.dReference < T.wUp_length ? T.dReference : T.wUp_length;
    return T.dReference == 0 || (n == T.dReference && std::memcmp(T.qbyUp, T.qbyReference, n) == 0);
}

// Each call does one step of the running operation: a START state only resets the count and the
// status, and each further call moves at most REN_BLOCK_MAX bytes, so the dialog handles messages
// between the posted updates.
void vTransfer_step()
{
    LINK_session &S = Link_session();
    REN_tester &T = Ren_tester;
    switch (T.dState) {
    case RT_DOWN_START:
        T.dCount = 0;
        vStatus("Begin Download");
        T.dState = RT_DOWN;
        return;
    case RT_DOWN: {
        // A zero length gives n == 0 on the first step and goes straight to the end state.
        const std::uint32_t n = T.wDown_length - T.dCount < REN_BLOCK_MAX ? T.wDown_length - T.dCount : REN_BLOCK_MAX;
        if (n == 0) {
            T.dState = RT_DOWN_END;
            return;
        }
        if (!bRen_write(S, T.qbyDown + T.dCount, T.dDown_address + T.dCount, n, 10)) {
            vFailed("Download %u Bytes FAILED - ", unsigned(n));
            return;
        }
        vStatusf("Downloaded, %u Bytes.", unsigned(T.dCount));
        T.dCount += n;
        // The data length follows the bytes actually written, so Compare and the view use what
        // reached the device.
        T.dDown_data = T.dCount;
        if (T.dCount >= T.wDown_length) T.dState = RT_DOWN_END;
        return;
    }
    case RT_DOWN_END:
        vStatusf("Download Completed, %u Bytes.", unsigned(T.dCount));
        T.dState = RT_IDLE;
        return;
    case RT_UP_START:
        T.dCount = 0;
        vStatus("Begin Upload");
        T.dState = RT_UP;
        return;
    case RT_UP: {
        const std::uint32_t n = T.wUp_length - T.dCount < REN_BLOCK_MAX ? T.wUp_length - T.dCount : REN_BLOCK_MAX;
        if (n == 0) {
            T.dState = RT_UP_END;
            return;
        }
        if (!bRen_read(S, T.qbyUp + T.dCount, T.dUp_address + T.dCount, n)) {
            vFailed("Upload %u Bytes FAILED - ", unsigned(n));
            return;
        }
        T.dCount += n;
        vStatusf("Uploaded, %u Bytes.", unsigned(T.dCount));
        if (T.dCount >= T.wUp_length) T.dState = RT_UP_END;
        return;
    }
    case RT_UP_END:
        vStatusf("Upload Completed, %u Bytes.", unsigned(T.dCount));
        // The upload length becomes the count really read, which is what the view and Compare then
        // use.
        T.wUp_length = std::uint16_t(T.dCount);
        T.dState = RT_IDLE;
        return;
    case RT_ERASE_START:
        T.dCount = 0;
        vStatus("Erase FLASH");
        T.dState = RT_ERASE;
        return;
    // Erases every selected block in this one step; dCount holds the block under way, UpdateWindow
    // paints its status before the 500 ms wait, and the first failure stops before any later
    // block.
    case RT_ERASE:
        for (std::uint32_t b = 0; b < N_FLASH_BLOCKS; ++b) {
            if (!gFlash_image.qBlocks[b].bSelected) continue;
            T.dCount = b;
            char sz[120];
            const bool bOk = bRen_command(S, REN_CMD_ERASE_BLOCK, b);
            std::snprintf(sz, sizeof sz,
                          bOk ? "Erase FLASH block # %u, %s Successful" : "Erase FLASH block # %u, %s FAILED!",
                          unsigned(b), gFlash_image.qBlocks[b].szName);
            vStatus(sz);
            UpdateWindow(hRt);
            vLink_wait(S, 500);
            if (!bOk) {
                T.dState = RT_IDLE;
                return;
            }
        }
        vStatus("Erase FLASH block(s) successful");
        T.dState = RT_IDLE;
        return;
    default: return;
    }
}

// bUser is true for updates posted by commands (lParam 1) and false for ticks and self-posted
// steps; the order below decides which of repeat, idle checking or transfer runs.
void vStep(bool bUser)
{
    LINK_session &S = Link_session();
    REN_tester &T = Ren_tester;
    // The repeated read runs only on updates that are not the user's; a failed pass stops the
    // repeat and puts the menu text back.
    if (T.dRepeat_ms && !bUser) {
        char sz[100];
        const unsigned dSeconds = unsigned((dLink_now(S) - T.dRepeat_start) / 1000);
        if (bRepeat_read()) {
            ++T.dGood_reads;
            std::snprintf(sz, sizeof sz, "%u sec, %u OK", dSeconds, unsigned(T.dGood_reads));
            vStatus(sz);
        } else {
            std::snprintf(sz, sizeof sz, "UPLOAD FAILED! %u sec, %u OK", dSeconds, unsigned(T.dGood_reads));
            vStatus(sz);
            T.dRepeat_ms = 0;
            vSet_repeat_item(0);
        }
        vShow_data(IDC_RT_UP_DATA, T.qbyUp, T.wUp_length);
        if (T.dRepeat_ms) {
            // Waits the interval while handling messages; the dialog may be closed during that
            // wait, and hRt is then null, so no further read is posted.
            vLink_pump_wait(S, T.dRepeat_ms);
            if (hRt) Dlg_post_update(DLG_RENESAS_TESTER, 0, 0);
        }
        return;
    }
    if (T.dState == RT_IDLE && !bUser) {
        // When idle, the address entries are read again at most once a second, only to refresh
        // their type labels.
        if (dLink_now(S) - T.dLast_check < 1000) return;
        T.dLast_check = dLink_now(S);
        char sz[501];
        char szPadded[9], szDigits[9];
        GetDlgItemTextA(hRt, IDC_RT_DOWN_ADDR, sz, sizeof sz);
        const std::uint32_t dDown =
            T.bHex ? dTester_hex_entry(sz, szPadded, szDigits, nullptr) : std::uint32_t(std::strtoul(sz, nullptr, 10));
        GetDlgItemTextA(hRt, IDC_RT_UP_ADDR, sz, sizeof sz);
        const std::uint32_t dUp =
            T.bHex ? dTester_hex_entry(sz, szPadded, szDigits, nullptr) : std::uint32_t(std::strtoul(sz, nullptr, 10));
        // A label is redrawn only when its address changed since it was last shown.
        if (dDown != T.dShown_down) vDescribe(IDC_RT_DOWN_TYPE, T.dShown_down = dDown);
        if (dUp != T.dShown_up) vDescribe(IDC_RT_UP_TYPE, T.dShown_up = dUp);
        return;
    }
    // A running operation takes one step per update and posts the next itself until it is idle;
    // only then does the code fall through to the full redraw.
    if (T.dState != RT_IDLE) {
        if (T.dState == RT_DOWN_START) vRetitle(true);
        if (T.dState == RT_UP_START) vRetitle(false);
        vTransfer_step();
        if (T.dState != RT_IDLE) {
            Dlg_post_update(DLG_RENESAS_TESTER, 0, 0);
            return; // the boxes are redrawn when the transfer ends
        }
    }
    vRedraw();
}

void vCommand(unsigned dId)
{
    LINK_session &S = Link_session();
    REN_tester &T = Ren_tester;
    switch (dId) {
    case IDC_RT_DOWNLOAD: {
        if (!bRead_controls(true, true)) return;
        // Asks before a download longer than the data; the bytes beyond the data are whatever
        // qbyDown already holds.
        if (T.wDown_length > T.dDown_data) {
            char sz[300];
            std::snprintf(
                sz, sizeof sz,
                "Download Length [%u] is greater than\r\nnumber of bytes of data [%u] in edit box.\r\nDownload [%u "
                "bytes] anyway?\r\n(Random data will be padded to excess bytes).",
                unsigned(T.wDown_length), unsigned(T.dDown_data), unsigned(T.wDown_length));
            if (Shell_message_box(nullptr, sz, "Download (write) padded data?",
                                  MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
                return;
        }
        T.dState = RT_DOWN_START;
        // Posted with 1 so the first step runs the transfer even while the repeat is on.
        Dlg_post_update(DLG_RENESAS_TESTER, 0, 1);
        return;
    }
    case IDC_RT_UPLOAD:
        if (!bRead_controls(true, true)) return;
        // Clears the upload view before the read starts.
        SetDlgItemTextA(hRt, IDC_RT_UP_DATA, "");
        T.dState = RT_UP_START;
        Dlg_post_update(DLG_RENESAS_TESTER, 0, 1);
        return;
    case IDM_RT_COMPARE: {
        if (!bRead_controls(false, true)) return;
        static char sz[1200];
        bTester_compare(T.qbyDown, T.dDown_data, T.qbyUp, T.wUp_length, T.bHex, sz, sizeof sz);
        Shell_message_box(nullptr, sz, "Compare Download to Upload", MB_ICONEXCLAMATION | MB_TOPMOST);
        return;
    }
    case IDM_RT_HEX:
    case IDM_RT_ASCII:
        // Takes the entries without messages before the base changes, so vRedraw shows the same
        // values in the new base.
        bRead_controls(false, false);
        T.bHex = dId == IDM_RT_HEX;
        vRedraw();
        return;
    case IDC_RT_MATCH:
        T.bMatch = IsDlgButtonChecked(hRt, IDC_RT_MATCH) == BST_CHECKED;
        bRead_controls(false, false);
        // In ASCII mode with Match, the download length is set to the data's length.
        if (!T.bHex && T.bMatch) T.wDown_length = std::uint16_t(T.dDown_data);
        vRedraw();
        return;
    // Stops any transfer or erase where it stands and ends the repeated read.
    case IDM_RT_HALT:
        T.dState = RT_IDLE;
        T.dRepeat_ms = 0;
        vStatus(" HALTED");
        vSet_repeat_item(0);
        vRedraw();
        return;
    case IDM_RT_REPEAT: {
        std::uint32_t d = 0;
        // Cancelling or entering 0 stops the repeat; otherwise the last upload becomes the
        // reference every repeated read must match.
        if (Entry_dec32(hRt, "Enter delay between reads (msec), 0 to stop", &d) && d && bRead_controls(false, true)) {
            T.dRepeat_ms = d;
            std::memcpy(T.qbyReference, T.qbyUp, T.wUp_length);
            T.dReference = T.wUp_length;
            T.dRepeat_start = dLink_now(S);
            T.dGood_reads = 0;
            vSet_repeat_item(d);
            // Posted with 0 so vStep takes the repeated-read branch.
            Dlg_post_update(DLG_RENESAS_TESTER, 0, 0);
        } else {
            T.dRepeat_ms = 0;
            vSet_repeat_item(0);
        }
        vRedraw();
        return;
    }
    case IDM_RT_ERASE:
        // The erase starts only when the chooser returns Execute; the blocks to erase are the
        // selection flags in gFlash_image.
        if (bRen_choose_blocks(hRt, "Select FLASH memory blocks to erase")) {
            T.dState = RT_ERASE_START;
            Dlg_post_update(DLG_RENESAS_TESTER, 0, 1);
        }
        return;
    case IDM_REN_LOCK:
    case IDM_REN_RESET:
        // The dialog is redrawn only when the handpiece came back after a reset.
        if (bRen_lock_or_reset(hRt, dId, vStatus)) vRedraw();
        return;
    default: return;
    }
}

} // namespace

REN_tester &Ren_tester_state()
{
    return Ren_tester;
}

INT_PTR CALLBACK Renesas_tester_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Dlg_protocol sees every message first; a message it handles goes no further.
    if (Dlg_protocol(DLG_RENESAS_TESTER, DLG_END_OWN, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: {
        hRt = hDlg;
        Dlg_init(hDlg, DLG_RENESAS_TESTER, 1);
        // Both edits are limited to the buffer's size less one, so GetDlgItemTextA into szEdit
        // always gets the whole text.
        SendDlgItemMessageA(hDlg, IDC_RT_DOWN_DATA, EM_SETLIMITTEXT, sizeof szEdit - 1, 0);
        SendDlgItemMessageA(hDlg, IDC_RT_UP_DATA, EM_SETLIMITTEXT, sizeof szEdit - 1, 0);
        // A dialog always opens idle, with no repeat running.
        Ren_tester.dState = RT_IDLE;
        Ren_tester.dRepeat_ms = 0;
        const std::uint32_t dDevice = Link_session().lpComm ? Link_session().lpComm->iDevice : 0;
        // The status names why testing may not be possible: a boot-mode device, a closed link, or
        // a device of another kind.
        vStatus(dDevice == LINK_TWII_USB       ? "USB Open, ready to test read/write"
                : dDevice == LINK_RENESAS_BOOT ? "USB Open, BOOT DEVICE CAN NOT TEST"
                : !bDevice_open()              ? "USB Closed, can't test interface"
                                               : "KRV Renesas not programmed");
        CheckDlgButton(hDlg, IDC_RT_MATCH, Ren_tester.bMatch ? BST_CHECKED : BST_UNCHECKED);
        Ren_tester.dShown_down = Ren_tester.dShown_up = 0xFFFFFFFF;
        Ren_tester.dLast_check = 0;
        vRedraw();
        vDescribe(IDC_RT_DOWN_TYPE, Ren_tester.dShown_down = Ren_tester.dDown_address);
        vDescribe(IDC_RT_UP_TYPE, Ren_tester.dShown_up = Ren_tester.dUp_address);
        // Asks for an update on every tick, which drives the idle label checks and the repeated
        // reads.
        Dlg_set_requests(DLG_RENESAS_TESTER, DLG_REQ_EVERY_TICK);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DLG_UPDATE: {
            static bool bIn_step = false;
            // The flag lasts across calls and goes to Dlg_one_step with the step; a step can
            // handle messages while it waits, so another DLG_UPDATE can arrive during it.
            Dlg_one_step(bIn_step, [lParam] { vStep(lParam != 0); });
            return TRUE;
        }
        case IDC_RT_DOWN_DATA:
            // Outside a running operation, in ASCII mode with Match, the length box follows the
            // text's length as it is typed.
            if (HIWORD(wParam) == EN_CHANGE && !Ren_tester.bHex && Ren_tester.bMatch && !bBusy()) {
                const int n = GetWindowTextLengthA(GetDlgItem(hDlg, IDC_RT_DOWN_DATA));
                vShow_number(IDC_RT_DOWN_LEN, std::uint32_t(n), false);
            }
            return TRUE;
        case IDOK:
        case IDCANCEL:
            // The entries are kept in the record for the next opening; all running work is stopped
            // and hRt is cleared before the next message.
            bRead_controls(false, false);
            Ren_tester.dState = RT_IDLE;
            Ren_tester.dRepeat_ms = 0;
            Dlg_close(DLG_RENESAS_TESTER, LOWORD(wParam));
            hRt = nullptr;
            return TRUE;
        default:
            // Menu commands and button clicks go to vCommand; other notifications are dropped.
            if (HIWORD(wParam) == 0 || HIWORD(wParam) == BN_CLICKED) vCommand(LOWORD(wParam));
            return TRUE;
        }
    default: return FALSE;
    }
}
