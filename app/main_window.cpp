// Program start and the main window "TUVO_UTILITIES".
#include "app/main.h"
#include "app/seat_app.h"
#include "link/seat.h"
#include "link/link_session.h"
#include "base/base_hooks.h"
#include "link/host.h"

#include "base/wait.h"
#include "link/link.h"
#include "link/loader.h"
#include "link/renesas.h"
#include "link/usb.h"
#include "resources/resource.h"
#include "base/build_info.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "base/text.h"
#include "app/placement.h"
#include "app/placement_core.h"
#include "app/text_box.h"
#include "base/text_win.h"
#include "app/utility.h"
#include "update/flash_image.h"

#include <cstdio>
#include <cstring>

// Each window and dialog procedure reaches the instance and owner window through this record.
// hMain_window is rewritten on every message of the main window, so it is already set during
// WM_CREATE. hMain_instance is set in Main_run only after the window exists, but before
// ShowWindow, so painting can load the menu with it.
MAIN_program Main;

namespace {

// Mode 0's texts, the same as entry 0 of qMode_faces. Main_prepare_texts keeps these whenever
// iProduct_mode is outside 1 to 3.
constexpr char szFIRST_TITLE[] = "Tuvo TW Utils ";
constexpr char szFIRST_MENU[] = "TUVO_UTILITIES_MENU";
// The main timer is one-shot. The WM_TIMER handler kills it on entry and sets it again at the end,
// so the first tick comes after 100 ms and each later one 10 ms after the previous tick has
// finished.
constexpr UINT_PTR MAIN_TIMER = 1;
constexpr UINT dFIRST_TICK_MS = 100, dNEXT_TICK_MS = 10;
// Upper bound on one "Open USB" search. With the 20 ms wait of each step, the loop runs at most
// about 3000 steps, fewer when the search steps themselves take time.
constexpr DWORD dLINK_OPEN_LIMIT_MS = 60000;

struct Mode_face {
    const char *szMenu;
    const char *szTitle;
};
// Indexed by iProduct_mode. Main_prepare_texts reads only entries 1 to 3, and modes 2 and 3 share
// one menu.
constexpr Mode_face qMode_faces[4] = {
    {"TUVO_UTILITIES_MENU", "Tuvo TW Utils "},
    {"KRV_UTILITIES_RENESAS_ONLY_MENU", "TW Renesas Tester "},
    {"KRV_COMM_LOADER_MENU", "TW Boot Loader "},
    {"KRV_COMM_LOADER_MENU", "TW Software Updater "},
};

// Ownership, rights and patent lines of the release face.
constexpr char szLEGAL_NOTICE[] = "Copyright (C) 2011 Tintwand. All rights reserved.\r\n"
                                  "This program and the Tintwand handpiece are protected by\r\n"
                                  "patents and pending patent applications.\r\n"
                                  "Copying, changing or passing on this program\r\n"
                                  "without the written consent of Tintwand is prohibited.";

// Returned by Main_memory_map_text for the two device kinds of the first table; shown under the
// communications box of the status face.
constexpr char szMAP_EZUSB[] = "Interfaced to Tintwand EzUSB\r\n\r\n --- MEMORY MAP ---\r\n\r\n"
                               "Internal RAM Start:     \t0x00800000\r\nInternal RAM End:       \t0x00801fff\r\n"
                               "Internal RAM Length:    \t8k\r\n\r\n\r\n"
                               "External FLASH Start:   \t0x00001400\r\nExternal FLASH End:     \t0x0005ffff\r\n"
                               "External FLASH Length:  \t256k\r\n\r\n"
                               "External RAM Start:     \t0x80800000\r\nExternal RAM End:       \t0x8080ffff\r\n"
                               "External RAM Length:    \t64k";
constexpr char szMAP_H8SX[] = "Interfaced to Renesas H8SX\\1653\r\n\r\n --- MEMORY MAP ---\r\n\r\n"
                              "FLASH Start:            \t0x00000000\r\nFLASH End:              \t0x0005ffff\r\n"
                              "FLASH Length:           \t0x00060000\r\n\r\n"
                              "RAM Start:              \t0x00ff2000\r\nRAM End:                \t0x00ffbfff\r\n"
                              "RAM Length:             \t0x0000a000\r\n\r\n"
                              "IO Start:               \t0x00200000\r\nIO End:                 \t0x00240000\r\n"
                              "IO Length:              \t0x00040000\r\n\r\n";

// The parameter record handed to the port, target and test dialogs.
KRV_COMM_DLG Main_comm_dlg;

// Fills in the size and the current session's comm record on every call, so each dialog gets a
// record that points at the session in use. The language is set once in Main_run and stays.
KRV_COMM_DLG &Comm_dlg()
{
    Main_comm_dlg.dSize = sizeof Main_comm_dlg;
    Main_comm_dlg.lpComm = &Link_session().Main_comm;
    return Main_comm_dlg;
}

// UpdateWindow paints at once instead of waiting for the queue, so the face shows each search step
// while dOpen_link loops without returning to the message loop.
void vRepaint(HWND hWnd)
{
    InvalidateRgn(hWnd, nullptr, TRUE);
    UpdateWindow(hWnd);
}

// Both INVALID_HANDLE_VALUE and null count as closed, because a port handle may hold either when
// no port is open.
bool bHandle_open(HANDLE h)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

// What the face last showed of the link; the face is painted again when it changes.
struct Face_link {
    std::uint32_t tLink, iDevice;
    bool bUSB, bRS232;
    char szStatus[sizeof(KRV_COMM::szStatus)];
};
// Starts zeroed, so the first vFollow_link repaints only if the link already differs from an
// all-zero record.
Face_link Face_shown;

Face_link Face_now()
{
    // f starts zeroed, so the status copy ends in a zero byte and the strcmp in vFollow_link stays
    // inside the array.
    Face_link f{};
    f.tLink = Link_session().Main_comm.tLink;
    f.iDevice = Link_session().Main_comm.iDevice;
    f.bUSB = bHandle_open(Link_session().Main_comm.hUSB);
    f.bRS232 = bHandle_open(Link_session().Main_comm.hRS232);
    bStr_ncpy(f.szStatus, Link_session().Main_comm.szStatus, sizeof f.szStatus - 1);
    return f;
}

// Paints the face again when the link changed since it was last painted (a search
// step, a dialog or the failure guard that closed the link).
void vFollow_link(HWND hWnd)
{
    const Face_link f = Face_now();
    if (f.tLink == Face_shown.tLink && f.iDevice == Face_shown.iDevice && f.bUSB == Face_shown.bUSB &&
        f.bRS232 == Face_shown.bRS232 && std::strcmp(f.szStatus, Face_shown.szStatus) == 0)
        return;
    // Recorded in every mode. Only modes 0 and 1 repaint, because only the status face shows the
    // link; the release face of modes 2 and 3 does not.
    Face_shown = f;
    if (iProduct_mode == 0 || iProduct_mode == 1) vRepaint(hWnd);
}

// Questions and messages the link showed while the main window opened it.
std::uint32_t dOpen_asked;
int (*pfnOpen_ask)(const char *, const char *, std::uint32_t);
// Stands in for the seat's iAsk while dOpen_link runs. It counts each question or message, then
// passes it on unchanged to the saved function.
int iOpen_ask(const char *szText, const char *szCaption, std::uint32_t dType)
{
    ++dOpen_asked;
    return pfnOpen_ask(szText, szCaption, dType);
}

// Opens the link on the chosen port, stepping the search until it ends while
// the windows stay alive and the face shows what is being tried. Answers the
// number of messages the link showed meanwhile.
std::uint32_t dOpen_link(HWND hWnd)
{
    LINK_session &S = Link_session();
    // The count is reset and the hook swapped in before the search, then restored after it, so
    // only messages of this open are counted.
    dOpen_asked = 0;
    pfnOpen_ask = Link_session().Seat.iAsk;
    Link_session().Seat.iAsk = iOpen_ask;
    DWORD dStart = GetTickCount();
    // iLink_search answering 2 means the search goes on. The loop also stops once 60 s have passed
    // since dStart. The unsigned subtraction still gives the elapsed time when GetTickCount wraps.
    while (iLink_search(S, &Link_session().Main_comm) == 2 && GetTickCount() - dStart < dLINK_OPEN_LIMIT_MS) {
        vFollow_link(hWnd);
        Dlg_wait_ms(20);
    }
    Link_session().Seat.iAsk = pfnOpen_ask;
    return dOpen_asked;
}

// "Open USB" that found no handpiece says so once, with the reason, unless the link
// already said it in a message of its own.
void vOpen_failed(HWND hWnd)
{
    char szText[700];
    // A port another program holds needs that program closed, not the cable checked.
    const bool bHeld = std::strncmp(Link_session().Main_comm.szStatus, "USB port busy", 13) == 0;
    // An empty status is shown as "no handpiece answered". A busy port gets only the retry line,
    // not the cable advice.
    std::snprintf(szText, sizeof szText, "Failed to open USB port:\r\n%s\r\n\r\n%s",
                  Link_session().Main_comm.szStatus[0] ? Link_session().Main_comm.szStatus : "no handpiece answered",
                  bHeld ? "Then choose Open USB again."
                        : "Check that the handpiece is switched on and its USB cable is plugged in, then choose Open "
                          "USB again.");
    Shell_message_box(hWnd, szText, "Open USB", MB_OK | MB_ICONHAND | MB_TOPMOST);
}

void vOpen_loader(HWND hWnd, std::uint32_t dNumber)
{
    // One job at a time: a second press that was queued before the loader opened
    // (a slow machine) reaches here while the loader runs and must not start a
    // second loader inside the first.
    if (Dlg_is_open(dNumber)) return;
    // Blocks that already have a buffer are skipped, so a second loader opened in the same run
    // keeps the data of the first.
    Main_prepare_flash_blocks();
    // The window is hidden only for a dialog that will open; otherwise the
    // program would be left running without a visible window.
    if (iProduct_mode != 0 && Dlg_available(dNumber)) ShowWindow(hWnd, SW_HIDE);
    const std::uint32_t dMode = static_cast<std::uint32_t>(iProduct_mode);
    if (dNumber == DLG_SW_LOADER)
        Dlg_open_sw_loader(dMode);
    else
        Dlg_open_boot_loader(dMode);
}

// Answers true for each menu id it handles. False sends the message on to DefWindowProcA.
bool bCommand(HWND hWnd, unsigned dId)
{
    LINK_session &S = Link_session();
    switch (dId) {
    case IDM_SETUP_USB:
        if (Dlg_available(DLG_SETUP_USB)) {
            Dlg_open_setup_usb(Comm_dlg());
            return true;
        }
        // Without the USB setup dialog in the program, "Open USB Port ..." opens
        // the USB link directly.
        [[fallthrough]];
    case IDM_OPEN_USB:
        // Any earlier link is closed first and the error flags are reset, so the results read
        // below belong to this open alone.
        vLink_close(S);
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        Link_session().bReport_errors = 1;
        Link_session().dRenesas_error = 0;
        vRepaint(hWnd);
        {
            const std::uint32_t dAsked = dOpen_link(hWnd);
            vRepaint(hWnd);
            // A handpiece that stopped answering while it was read is gone, not of another
            // version: the link's own message said what failed; the port is closed.
            bool bGone = false;
            // LINK_ERR_TARGET together with a shown message may mean the handpiece vanished in the
            // middle of a read. It counts as gone if the USB handle is closed or no descriptor can
            // be read.
            if ((Link_session().Main_comm.tLink & LINK_ERR_TARGET) && dAsked != 0) {
                const std::uint32_t bReport = Link_session().bReport_errors;
                Link_session().bReport_errors = 0; // the look itself raises no message
                bGone = !bLink_handle_open(Link_session().Main_comm.hUSB) ||
                        bUSB_descriptor(S, nullptr, nullptr, nullptr) == 0;
                Link_session().bReport_errors = bReport;
            }
            // Order of the outcomes: a vanished handpiece is closed silently, then an incompatible
            // target asks its question, then a recorded device error is reported. The general
            // failure message is shown only when the link is down and the link showed nothing
            // itself.
            if (bGone)
                vLink_close(S);
            else if (Link_session().Main_comm.tLink & LINK_ERR_TARGET)
                Main_compatibility_question();
            else if (Link_session().dRenesas_error)
                vRenesas_report(S, hWnd, 255);
            else if (!(Link_session().Main_comm.tLink & LINK_UP) && dAsked == 0)
                vOpen_failed(hWnd);
        }
        vRepaint(hWnd);
        return true;
    case IDM_OPEN_RS232:
    case IDM_SETUP_RS232:
        // The RS232 port is opened through its dialog, not through dOpen_link, so only the link
        // state and error reporting are prepared here.
        Link_session().Main_comm.tLink = 0;
        Link_session().bReport_errors = 1;
        Dlg_open_setup_rs232(Comm_dlg());
        vRepaint(hWnd);
        return true;
    case IDM_CLOSE_PORT:
        vLink_close(S);
        vRepaint(hWnd);
        return true;
    case IDM_SETUP_PORTS:
        Dlg_open_setup_ports(Comm_dlg());
        // The ports dialog may have opened a target whose interface does not match, so the
        // question is asked after the dialog returns.
        if (Link_session().Main_comm.tLink & LINK_ERR_TARGET) Main_compatibility_question();
        return true;
    case IDM_USB_PLUG_PLAY: Dlg_open_usb_plug_play(Comm_dlg()); return true;
    case IDM_SETUP_PARALLEL: Dlg_open_setup_parallel(Comm_dlg()); return true;
    case IDM_SETTINGS: Dlg_open_settings(Comm_dlg()); return true;
    case IDM_STRUCTURES: Dlg_open_structures(Comm_dlg()); return true;
    case IDM_LIVE_DATA: Dlg_open_live_data(Comm_dlg()); return true;
    case IDM_MEASUREMENT: Dlg_open_measurement(Comm_dlg()); return true;
    case IDM_COMMAND_TESTER: Dlg_open_command_tester(Comm_dlg()); return true;
    case IDM_TW_RS232_TEST: Dlg_open_tw_rs232_test(Comm_dlg()); return true;
    case IDM_TW_USB_TEST: Dlg_open_tw_usb_test(Comm_dlg()); return true;
    case IDM_TW_USB_STATUS: Dlg_open_tw_usb_status(Comm_dlg()); return true;
    case IDM_RENESAS_TESTER: Dlg_open_renesas_tester(); return true;
    case IDM_RENESAS_FLASH:
        // The flash dialog works on the flash image blocks, so their buffers must exist before it
        // opens.
        Main_prepare_flash_blocks();
        Dlg_open_renesas_flash();
        return true;
    case IDM_TWII_BOOT_LOADER: vOpen_loader(hWnd, DLG_TWII_BOOT_LOADER); return true;
    case IDM_TWII_SOFTWARE_LOADER: vOpen_loader(hWnd, DLG_SW_LOADER); return true;
    case IDM_BUTTON_BOX: {
        BOX_request Nothing{}; // opened from the menu, the box has nothing to ask
        Dlg_open_button_box(Nothing);
        return true;
    }
    case IDM_UTILITY_STATUS: Dlg_open_utility_status(); return true;
    case IDM_PAUSE: {
        // Default shown in the entry box; the pause dialog opens only when Entry_dec32 answers
        // true.
        std::uint32_t dSeconds = 3;
        if (Entry_dec32(hWnd, "Enter pause in seconds", &dSeconds)) Dlg_open_pause(dSeconds, 1);
        return true;
    }
    case IDM_ROMAN_DATE: Dlg_open_roman_date(); return true;
    case IDM_RESOURCE_FILE: Dlg_open_resource(nullptr); return true;
    case IDM_TEXT_EDITOR: Dlg_open_text_editor(nullptr); return true;
    case IDM_HEADER_INCLUDE: {
        char szDest[300] = "";
        Header_include_tool(hWnd, szDest, nullptr);
        return true;
    }
    case IDM_ABOUT: Dlg_open_about(); return true;
    default: return false;
    }
}

void vPaint_release_face(HDC hDC, const RECT &rc)
{
    char szText[2000];
    Main_release_text(szText, sizeof szText);
    Draw_text_box(hDC, TB_CENTRE_LINES, RGB(0, 0, 0), nullptr, static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT)), &rc,
                  szText, nullptr, nullptr, nullptr, 20, nullptr);
}

void vPaint_status_face(HWND hWnd, HDC hDC, RECT rc)
{
    // Twenty tab stops, one every 10 units from 10 to 200, shared by both text boxes of the status
    // face.
    static constexpr std::uint32_t qdTab_stops[20] = {10,  20,  30,  40,  50,  60,  70,  80,  90,  100,
                                                      110, 120, 130, 140, 150, 160, 170, 180, 190, 200};
    char szText[500];
    Main_status_text(szText, sizeof szText);
    HFONT hFixed = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    HPEN hBlack = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    RECT rcFrame{};
    Draw_text_box(hDC, TB_FRAME | TB_CENTRE_LINES, RGB(0, 0, 0), nullptr, hFixed, &rc, szText, hBlack, "Communications",
                  &rcFrame, 20, qdTab_stops);
    // The memory map box starts 20 units below the frame drawn around the communications text.
    rc.top = rcFrame.bottom + 20;

    // On each paint the menu named in Main.szMain_menu is loaded again and the old one destroyed,
    // so the grey and enabled states set below always apply to a fresh menu.
    HMENU hOld = GetMenu(hWnd);
    HMENU hMenu = LoadMenuA(Main.hMain_instance, Main.szMain_menu);
    SetMenu(hWnd, hMenu);
    if (hOld) DestroyMenu(hOld);

    Draw_text_box(hDC, 0, RGB(0, 0, 0), nullptr, hFixed, &rc, Main_memory_map_text(Link_session().Main_comm.iDevice),
                  hBlack, nullptr, nullptr, 20, qdTab_stops);

    // While any port handle is open, both Open items are greyed and Close Port is enabled. When
    // none is open it is the other way round.
    bool bOpen = bHandle_open(Link_session().Main_comm.hUSB) || bHandle_open(Link_session().Main_comm.hRS232);
    hMenu = GetMenu(hWnd);
    UINT uOpen = MF_BYCOMMAND | (bOpen ? MF_GRAYED : MF_ENABLED);
    EnableMenuItem(hMenu, IDM_OPEN_USB, uOpen);
    EnableMenuItem(hMenu, IDM_OPEN_RS232, uOpen);
    EnableMenuItem(hMenu, IDM_CLOSE_PORT, MF_BYCOMMAND | (bOpen ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hWnd);
}

} // namespace

void Main_release_text(char *szText, std::uint32_t dSize)
{
    char szHead[600];
    std::snprintf(szHead, sizeof szHead, "%s,  Release:  %s\r\n\r\n%s,\t Interface Version: %s\r\n\r\n",
                  Main.szMain_title, szBuild_release_number, szBuild_release_date, szBuild_interface_version);
    // The header is formatted before this check; with no buffer or a zero size nothing is written.
    if (!szText || dSize == 0) return;
    szText[0] = 0;
    bStr_cat(szText, szHead, dSize);
    bStr_cat(szText, szLEGAL_NOTICE, dSize);
    bStr_cat(szText, "\r\n\r\nPress any key to continue ....", dSize);
}

void Main_status_text(char *szText, std::uint32_t dSize)
{
    LINK_session &S = Link_session();
    if (!szText || dSize == 0) return;
    char szLine[700];
    const KRV_COMM &c = Link_session().Main_comm;
    // Four cases in order: link up, search in progress, not found, closed. With the link up but no
    // USB bit and none of the four COM bits set, the line stays empty.
    if (c.tLink & LINK_UP) {
        if (c.tLink & LINK_TRY_USB) {
            std::snprintf(szLine, sizeof szLine, "%s\r\n%s\r\nVID=0x%4.4x, PID=0x%4.4x", c.szStatus, c.szName,
                          static_cast<unsigned>(c.dVendor_id), static_cast<unsigned>(c.dProduct_id));
        } else {
            szLine[0] = 0;
            for (unsigned i = 0; i < 4; ++i) {
                // The first COM bit set gives the port number. For example, the bit LINK_TRY_COM1
                // << 2 shows "RS232 Comm 3 open".
                if (c.tLink & (LINK_TRY_COM1 << i)) {
                    std::snprintf(szLine, sizeof szLine, "%s\r\nRS232 Comm %u open", c.szStatus, i + 1);
                    break;
                }
            }
        }
    } else if ((c.tLink & LINK_SEARCHING) && !(c.tLink & LINK_NOT_FOUND) && c.szStatus[0]) {
        // A search in progress shows what it tries.
        std::snprintf(szLine, sizeof szLine, "%s", c.szStatus);
    } else if (c.tLink & LINK_NOT_FOUND) {
        std::snprintf(szLine, sizeof szLine,
                      (c.tLink & LINK_TRY_USB) ? "%s\r\nFailed to open USB port" : "%s\r\nFailed to open RS232 port",
                      c.szStatus);
    } else {
        std::snprintf(szLine, sizeof szLine, "%s", "Comm ports closed");
    }
    szText[0] = 0;
    // If the whole line does not fit, a copy cut to dSize - 1 characters is used instead.
    if (!bStr_cpy(szText, szLine, dSize)) bStr_ncpy(szText, szLine, dSize - 1);
    if (Link_session().dRenesas_error) {
        char szError[200];
        szRenesas_error(S, szError, sizeof szError);
        // The error is appended only if the line break fitted, so a full buffer is left as it is.
        if (bStr_cat(szText, "\r\n", dSize)) bStr_cat(szText, szError, dSize);
    }
}

// Two pairs of device kinds map to the two memory maps. Any other value, closed links included,
// gives "Not Interfaced".
const char *Main_memory_map_text(std::uint32_t iDevice)
{
    if (iDevice == LINK_TW_USB || iDevice == LINK_TW_RS232) return szMAP_EZUSB;
    if (iDevice == LINK_RENESAS_BOOT || iDevice == LINK_TWII_USB) return szMAP_H8SX;
    return "Not Interfaced";
}

void Main_paint_face(HWND hWnd, HDC hDC)
{
    RECT rc{};
    GetClientRect(hWnd, &rc);
    // A client area narrower or shorter than 30 pixels gets no background and no text.
    if (rc.right - rc.left < 30 || rc.bottom - rc.top < 30) return;
    HBRUSH hBrush = CreateSolidBrush(RGB(240, 240, 220));
    FillRect(hDC, &rc, hBrush);
    DeleteObject(hBrush);
    // The margins are 96-DPI sizes scaled for the window: 20 at the top and 10 on the other sides.
    rc.top += Win_scale(hWnd, 20);
    rc.left += Win_scale(hWnd, 10);
    rc.right -= Win_scale(hWnd, 10);
    rc.bottom -= Win_scale(hWnd, 10);
    // Modes 2 and 3 show the release face. Modes 0 and 1, and any other value, show the status
    // face.
    if (iProduct_mode == 2 || iProduct_mode == 3)
        vPaint_release_face(hDC, rc);
    else
        vPaint_status_face(hWnd, hDC, rc);
}

void Main_prepare_flash_blocks()
{
    for (FLASH_block &block : gFlash_image.qBlocks) {
        // Blocks that already have a buffer are kept, so the fill with 0xFF happens once for each
        // block in a run.
        if (block.qbyData) continue;
        block.qbyData = static_cast<std::uint8_t *>(Mem_alloc(nullptr, block.dSize, szFLASH_BLOCK_TAG));
        Mem_owner(&block.qbyData);
        // A block whose allocation failed keeps a null buffer and is not filled. The next call
        // tries it again.
        if (block.qbyData) std::memset(block.qbyData, 0xFF, block.dSize);
    }
}

void Main_compatibility_question()
{
    LINK_session &S = Link_session();
    char szCaption[25] = "Not a KRV Target";
    // A version string beginning with "Ver" replaces the caption. At most 24 characters are
    // copied, so it fits the 25-byte array with its zero byte.
    if (std::strncmp(Link_session().Main_comm.szVersion, "Ver", 3) == 0)
        bStr_ncpy(szCaption, Link_session().Main_comm.szVersion, 24);
    if (Shell_message_box(nullptr, "Interface version is not compatable.\r\nClose communications (recommended)?",
                          szCaption, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES)
        vLink_close(S);
}

void Main_prepare_texts()
{
    bStr_cpy(Main.szMain_title, szFIRST_TITLE, sizeof Main.szMain_title);
    bStr_cpy(Main.szMain_menu, szFIRST_MENU, sizeof Main.szMain_menu);
    // Must run before Main_register_class, which names the class menu from Main.szMain_menu. The
    // release number is added to the title later, in Main_run.
    if (iProduct_mode >= 1 && iProduct_mode <= 3) {
        bStr_cpy(Main.szMain_menu, qMode_faces[iProduct_mode].szMenu, sizeof Main.szMain_menu);
        bStr_cpy(Main.szMain_title, qMode_faces[iProduct_mode].szTitle, sizeof Main.szMain_title);
    }
}

ATOM Main_register_class(HINSTANCE hInstance)
{
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = Main_window_proc;
    wc.hInstance = hInstance;
    // A failed icon load leaves hIcon null, and the class registers with the default icon.
    wc.hIcon = LoadIconA(hInstance, "0KRV_ICON0");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszMenuName = Main.szMain_menu;
    wc.lpszClassName = szMain_class;
    return RegisterClassA(&wc);
}

HWND Main_create_window(HINSTANCE hInstance)
{
    // From here on every captioned window of the program opens inside the work area.
    Win_placement_start();
    // Sizes of 96 DPI, at the screen's DPI.
    const UINT dDpi = Win_dpi(nullptr);
    // The window is placed from the screen size less 400 by 330 scaled, halved. On a 1920 by 1080
    // screen at 96 DPI this gives x = 760 and y = 375.
    int x = (GetSystemMetrics(SM_CXSCREEN) - iPlace_scale(400, dDpi)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - iPlace_scale(330, dDpi)) / 2;
    return CreateWindowExA(0, szMain_class, Main.szMain_caption, 0x03CF0000, x, y, iPlace_scale(450, dDpi),
                           iPlace_scale(430, dDpi), nullptr, nullptr, hInstance, nullptr);
}

// Flash sectors of a first-generation handpiece that are erased and kept by the PC:
// closing keeps the copy on the disk, and the technician is told so before the
// program goes. False when the technician chooses to stay.
static bool bFlash_copy_may_close(HWND hWnd)
{
    EZ_FLASH_SPAN span{};
    char szSerial[26] = "";
    // When nothing is kept, the program may close without asking.
    if (!bEZ_flash_kept(&span, szSerial)) return true;
    char szText[600];
    // The span counts from its first index. For example, dFirst_index 4 with dSectors 3 reads
    // "sectors 4 to 6".
    std::snprintf(szText, sizeof szText,
                  "Flash sectors %u to %u of handpiece %s are erased or partly written.\r\n"
                  "The PC keeps their copy in the file TWC_flash_kept_%s in the program's folder\r\n"
                  "and writes it back before the next record written to this handpiece,\r\n"
                  "in this program or the next one started in the same folder.\r\n\r\n"
                  "Close the program now?",
                  unsigned(span.dFirst_index), unsigned(span.dFirst_index + span.dSectors - 1), szSerial, szSerial);
    // MB_DEFBUTTON2 makes No the default, so pressing Enter keeps the program open.
    return Shell_message_box(hWnd, szText, "Flash sectors not yet written back",
                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TOPMOST) == IDYES;
}

LRESULT CALLBACK Main_window_proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LINK_session &S = Link_session();
    Main.hMain_window = hWnd;
    // Another program (the update benchmark) may ask how long the waits this program
    // prescribed add up to so far: the answer is the pacing floor in milliseconds.
    static const UINT uPacing_floor = RegisterWindowMessageA(szMAIN_PACING_FLOOR_MESSAGE);
    if (uMsg == uPacing_floor && uPacing_floor) return static_cast<LRESULT>(qWait_floor_us() / 1000);
    switch (uMsg) {
    case WM_CREATE:
        // The seats, the owner window of the base hooks and the dialog list are set before any
        // menu command or timer tick can use them.
        vApp_fill_seats();
        gBase_hooks.hOwner = hWnd;
        Dlg_register_all();
        return 0;
    case WM_DESTROY:
        gBase_hooks.hOwner = nullptr;
        // Mem_free_all releases every guarded block, so the flash block pointers must be set to
        // null to match.
        Mem_free_all();
        // The flash block buffers went with every other guarded block.
        for (FLASH_block &block : gFlash_image.qBlocks) block.qbyData = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // Unsaved work of a dialog (the editor's text) is saved or dropped only as
        // the user says.
        if (!Dlg_may_close_all()) return 0;
        if (!bFlash_copy_may_close(hWnd)) return 0;
        vUSB_close(S);
        DestroyWindow(hWnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hDC = BeginPaint(hWnd, &ps);
        // The face is painted only when BeginPaint gave a device context, and it is the one in the
        // paint record.
        if (hDC && hDC == ps.hdc) Main_paint_face(hWnd, hDC);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_TIMER:
        // The timer is killed at entry. A slow poll cannot let timer messages pile up, because the
        // next one is set only after this tick has finished.
        KillTimer(hWnd, Main.uMain_timer);
        ++Main.dMain_ticks;
        {
            // The handpiece is polled only for the link events an open dialog asked for.
            const std::uint32_t tWanted = Dlg_events_wanted();
            // The handpiece is polled only when an open dialog wants events. Otherwise Dlg_tick
            // gets 0.
            Dlg_tick(tWanted ? iHost_poll(S, tWanted) : 0);
        }
        vFollow_link(hWnd);
        Main.uMain_timer = SetTimer(hWnd, MAIN_TIMER, dNEXT_TICK_MS, nullptr);
        return 0;
    case WM_COMMAND:
        if (bCommand(hWnd, LOWORD(wParam))) return 0;
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    // In modes 2 and 3 any key or click posts the loader command, which is what the release face's
    // "Press any key" prompt leads to. Posting lets the click's own message finish first.
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (iProduct_mode == 2 && !Dlg_is_open(DLG_TWII_BOOT_LOADER))
            PostMessageA(hWnd, WM_COMMAND, IDM_TWII_BOOT_LOADER, 0);
        if (iProduct_mode == 3 && !Dlg_is_open(DLG_SW_LOADER))
            PostMessageA(hWnd, WM_COMMAND, IDM_TWII_SOFTWARE_LOADER, 0);
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: the size Windows suggests, the face again.
        const RECT *lpSuggested = reinterpret_cast<const RECT *>(lParam);
        // lParam carries the rectangle Windows suggests. Without one, the window keeps its size
        // and is only repainted.
        if (lpSuggested)
            SetWindowPos(hWnd, nullptr, lpSuggested->left, lpSuggested->top, lpSuggested->right - lpSuggested->left,
                         lpSuggested->bottom - lpSuggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(hWnd, nullptr, TRUE);
        return 0;
    }
    // These messages are swallowed and return 0, with no default processing.
    case WM_MOVE:
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_DRAWITEM:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: return 0;
    default: return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}

int Main_run(HINSTANCE hInstance)
{
    // The link session of this run: created here, made the link's, and kept until the
    // program ends.
    static LINK_session qSession;
    // The session becomes the link's current one before anything below calls Link_session.
    pLink_session_use(&qSession);
    char szMessage[500];
    Main_prepare_texts();
    // Language 1 is used when System_language leaves the value unchanged. It is stored once in the
    // dialog record.
    std::uint32_t dLanguage = 1;
    System_language(&dLanguage, nullptr);
    Main_comm_dlg.dLanguage = dLanguage;
    // -1 after the failure message; the window is never created.
    if (!Main_register_class(hInstance)) {
        szMessage[0] = 0;
        LoadStringA(hInstance, IDS_CLASS_REGISTER_FAILED, szMessage, sizeof szMessage);
        Shell_message_box(nullptr, szMessage, nullptr, MB_ICONHAND | MB_TOPMOST);
        return -1;
    }
    // Caption = title with release number, then " Pocket ", then the release date. In mode 3 it
    // begins "TW Software Updater " and the number.
    bStr_cat(Main.szMain_title, szBuild_release_number, sizeof Main.szMain_title);
    Main.szMain_caption[0] = 0;
    bStr_cat(Main.szMain_caption, Main.szMain_title, sizeof Main.szMain_caption);
    bStr_cat(Main.szMain_caption, " Pocket ", sizeof Main.szMain_caption);
    bStr_cat(Main.szMain_caption, szBuild_release_date, sizeof Main.szMain_caption);

    HWND hWnd = Main_create_window(hInstance);
    if (!hWnd) {
        szMessage[0] = 0;
        LoadStringA(hInstance, IDS_WINDOW_CREATION_FAILED, szMessage, sizeof szMessage);
        Shell_message_box(nullptr, szMessage, nullptr, MB_ICONEXCLAMATION | MB_TOPMOST);
        // The class is unregistered before returning 33, so no registration outlives the run.
        UnregisterClassA(szMain_class, hInstance);
        return 33;
    }
    Main.hMain_instance = hInstance;
    ShowWindow(hWnd, SW_SHOWNORMAL);
    Main.dMain_ticks = 0;
    // The first tick comes 100 ms after the window is shown, and the tick count restarts at 0.
    Main.uMain_timer = SetTimer(hWnd, MAIN_TIMER, dFIRST_TICK_MS, nullptr);

    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) Dlg_pump_message(&msg);
    UnregisterClassA(szMain_class, hInstance);
    Main.hMain_window = nullptr;
    // PostQuitMessage(0) in WM_DESTROY makes this 0 on a normal close.
    return static_cast<int>(msg.wParam);
}
