// The dialog registry and manager.
#include "app/dialogs.h"

#include "app/main.h"
#include "app/placement.h"
#include "base/debug_line.h"
#include "base/key_guard.h"
#include "base/message_box.h"
#include "base/text.h"
#include "base/wait.h"

#include <array>
#include <cstring>

namespace {

// One entry per dialog number. Every public function checks the number with bValid before
// indexing.
DLG_entry qDlg_entry[N_DLG_ENTRIES];

// Tab button sizes and the column width at 96 DPI, scaled with Win_scale at each use.
constexpr int nTAB_WIDTH = 75, nTAB_HEIGHT = 25, nTAB_COLUMN = 85;
constexpr int nTABBED_BELOW_MAIN = 93;
// One gate for all dialogs. Within 125 ms of an icon step, every further step returns at once,
// whichever dialog it is for.
constexpr DWORD dICON_GATE_MS = 125;

HACCEL hMain_accel = nullptr; // the main window carries no accelerator table

bool bValid(std::uint32_t dNumber)
{
    return dNumber < N_DLG_ENTRIES;
}

// A rectangle whose four sides add up to zero, such as the cleared one, counts as never placed.
bool bNever_placed(const RECT &rc)
{
    return rc.left + rc.top + rc.right + rc.bottom == 0;
}

bool bTabbed(const DLG_entry &e)
{
    return (e.dFlags & DLG_GROUP_MASK) != 0;
}

// Two entries are in the same tab column when they share a group bit, so a tabbed dialog is always
// in its own column.
bool bSame_column(const DLG_entry &a, const DLG_entry &b)
{
    return (a.dFlags & b.dFlags & DLG_GROUP_MASK) != 0;
}

HINSTANCE hInstance_of_program()
{
    return Main.hMain_instance ? Main.hMain_instance : GetModuleHandleA(nullptr);
}

// Icon animation: frame sequences of every kind.
constexpr const char *qKind1[] = {"PAUSE01", "PAUSE02", "PAUSE03", "PAUSE04",
                                  "PAUSE05", "PAUSE06", "PAUSE07", "PAUSE08"};
// Repeated names hold one frame for several steps; here THINK shows for three steps.
constexpr const char *qKind2[] = {"THINK", "THINK", "THINK", "THINK1", "THINK2", "THINK1", "THINK2"};
constexpr const char *qKind3[] = {"FILE1", "FILE2", "FILE3", "FILE4"};
constexpr const char *qKind4[] = {"FILE"};
constexpr const char *qKind5[] = {"WRITE"};
constexpr const char *qKind6[] = {"INSPECT"};
constexpr const char *qKind7[] = {"SCALE01", "SCALE01", "SCALE01", "SCALE01", "SCALE01", "SCALE01", "SCALE01",
                                  "SCALE01", "SCALE02", "SCALE03", "SCALE04", "SCALE02", "SCALE03", "SCALE04"};
constexpr const char *qKind8[] = {"FAILED"};
constexpr const char *qKind9[] = {"SERIAL0", "SERIAL1", "SERIAL2", "SERIAL3", "SERIAL4"};
constexpr const char *qKind10[] = {"0KRV_ICON0", "0KRV_ICON0", "0KRV_ICON0", "0KRV_ICON0", "0KRV_ICON0",
                                   "0KRV_ICON0", "0KRV_ICON1", "0KRV_ICON2", "0KRV_ICON3", "0KRV_ICON4",
                                   "0KRV_ICON5", "0KRV_ICON4", "0KRV_ICON3", "0KRV_ICON2", "0KRV_ICON1"};
constexpr const char *qKind11[] = {"TINTWAND01", "TINTWAND02", "TINTWAND03", "TINTWAND04", "TINTWAND05", "TINTWAND06",
                                   "TINTWAND07", "TINTWAND08", "TINTWAND09", "TINTWAND10", "TINTWAND10", "TINTWAND10",
                                   "TINTWAND10", "TINTWAND10", "TINTWAND10", "TINTWAND11", "TINTWAND12", "TINTWAND10",
                                   "TINTWAND10", "TINTWAND10", "TW_USB01"};
constexpr const char *qKind12[] = {"TW_USB01", "TW_USB02", "TW_USB03", "TW_USB04", "TW_USB05",
                                   "TW_USB06", "TW_USB07", "TW_USB08", "TW_USB09", "TW_USB10"};
constexpr const char *qKind13[] = {"TW_RS23201", "TW_RS23202", "TW_RS23203", "TW_RS23204", "TW_RS23205",
                                   "TW_RS23206", "TW_RS23207", "TW_RS23208", "TW_RS23209", "TW_RS23210"};
constexpr const char *qKind14[] = {"TWII01", "TWII02", "TWII03", "TWII04", "TWII05",    "TWII06",
                                   "TWII07", "TWII08", "TWII09", "TWII10", "TWII_USB01"};
constexpr const char *qKind15[] = {"TWII_USB01", "TWII_USB02", "TWII_USB03", "TWII_USB04", "TWII_USB05",
                                   "TWII_USB06", "TWII_USB07", "TWII_USB08", "TWII_USB09", "TWII_USB10"};
constexpr const char *qLamps[] = {"LAMP0", "LAMP1", "LAMP2", "LAMP3", "LAMP4", "LAMP5", "LAMP6", "LAMP7", "LAMP8"};

// A static kind is drawn once, and again only when the dialog's kind changes.
struct Icon_kind {
    const char *const *qszFrames;
    std::uint32_t nFrames;
    bool bStatic;
};
template <std::size_t N> constexpr Icon_kind Kind(const char *const (&q)[N], bool bStatic = false)
{
    return {q, static_cast<std::uint32_t>(N), bStatic};
}
// Indexed by icon kind; kind 0 draws nothing. Kind 16 has no names of its own: each of its 90
// frames maps to qLamps[frame / 10]. Frame 37, for example, draws LAMP3, and frames 0 to 89 cover
// the nine lamps.
constexpr std::uint32_t N_ICON_KINDS = 17;
constexpr Icon_kind
    qIcon_kinds[N_ICON_KINDS] =
        {
            {nullptr, 0, false}, Kind(qKind1),         Kind(qKind2),  Kind(qKind3),       Kind(qKind4, true),
            Kind(qKind5, true),  Kind(qKind6, true),   Kind(qKind7),  Kind(qKind8, true), Kind(qKind9),
            Kind(qKind10),       Kind(qKind11),        Kind(qKind12), Kind(qKind13),      Kind(qKind14),
            Kind(qKind15),       {nullptr, 90, false}, // kind 16: each lamp frame ten times in a row
};

// One frame counter per kind, shared by every dialog that shows that kind.
std::array<std::uint32_t, N_ICON_KINDS> qIcon_counter{};
DWORD dIcon_last_step = 0;
// Lets the first step through, whatever dIcon_last_step holds.
bool bIcon_stepped = false;

// Erases and repaints the main window at once, for example after a dialog over it has closed.
void vRepaint_main()
{
    if (!Main.hMain_window) return;
    InvalidateRgn(Main.hMain_window, nullptr, TRUE);
    UpdateWindow(Main.hMain_window);
}

// A shown dialog remembers its rectangle and is minimised, and a minimised one is restored. A
// maximised one is left as it is.
void vFold(DLG_entry &e)
{
    if (e.dShow_state & DLG_SHOWN) {
        GetWindowRect(e.hWnd, &e.rcWindow);
        ShowWindow(e.hWnd, SW_MINIMIZE);
    } else if (e.dShow_state & DLG_MINIMISED) {
        ShowWindow(e.hWnd, SW_SHOWNORMAL);
    }
}

void vLine(HDC hDC, int x0, int y0, int x1, int y1)
{
    MoveToEx(hDC, x0, y0, nullptr);
    LineTo(hDC, x1, y1);
}

} // namespace

// Returns null for kind 0, an unknown kind or a frame past the kind's count.
const char *Dlg_icon_frame(std::uint32_t dKind, std::uint32_t dFrame)
{
    if (dKind == 0 || dKind >= N_ICON_KINDS) return nullptr;
    const Icon_kind &k = qIcon_kinds[dKind];
    if (dFrame >= k.nFrames) return nullptr;
    if (dKind == 16) return qLamps[dFrame / 10];
    return k.qszFrames[dFrame];
}

std::uint32_t Dlg_icon_frames(std::uint32_t dKind)
{
    return dKind < N_ICON_KINDS ? qIcon_kinds[dKind].nFrames : 0;
}

// The entry is cleared first, so the window handle, placement and state of a former registration
// are forgotten.
void Dlg_register(std::uint32_t dNumber, std::uint32_t dFlags, std::uint32_t dIcon_kind, std::uint32_t dTab_index,
                  const char *szLabel, std::uint32_t dCommand_id, const char *szTemplate, DLGPROC lpDlgProc)
{
    if (!bValid(dNumber)) return;
    DLG_entry &e = qDlg_entry[dNumber];
    std::memset(&e, 0, sizeof e);
    e.dFlags = dFlags;
    e.dIcon_kind = dIcon_kind;
    e.dTab_index = dTab_index;
    const char *szTab = szLabel ? szLabel : "";
    // A label too long for the entry is reported in a box. The box has no owner, because the
    // handle was just cleared.
    if (std::strlen(szTab) >= sizeof e.szTab_label)
        Shell_message_box(e.hWnd, szTab, "Internal DB Error", MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST);
    bStr_cpy(e.szTab_label, szTab, sizeof e.szTab_label);
    e.dCommand_id = dCommand_id;
    bStr_cpy(e.szTemplate, szTemplate ? szTemplate : "", sizeof e.szTemplate);
    e.lpDlgProc = lpDlgProc;
}

HWND Dlg_window(std::uint32_t dNumber)
{
    return bValid(dNumber) ? qDlg_entry[dNumber].hWnd : nullptr;
}

// N_DLG_ENTRIES means the window belongs to no dialog; a null handle is never looked up.
std::uint32_t Dlg_number_of(HWND hWnd)
{
    if (!hWnd) return N_DLG_ENTRIES;
    for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n)
        if (qDlg_entry[n].hWnd == hWnd) return n;
    return N_DLG_ENTRIES;
}

// Clears the posted flag, so the next Dlg_post_update posts again.
void Dlg_update_done(std::uint32_t dNumber)
{
    if (bValid(dNumber)) qDlg_entry[dNumber].bUpdate_posted = 0;
}

std::uint32_t Dlg_requests(std::uint32_t dNumber)
{
    return bValid(dNumber) ? qDlg_entry[dNumber].dComm_request : 0;
}

void Dlg_set_requests(std::uint32_t dNumber, std::uint32_t tRequest)
{
    if (bValid(dNumber)) qDlg_entry[dNumber].dComm_request = tRequest;
}

std::uint32_t Dlg_results(std::uint32_t dNumber)
{
    return bValid(dNumber) ? qDlg_entry[dNumber].dComm_result : 0;
}

void Dlg_clear_results(std::uint32_t dNumber)
{
    if (bValid(dNumber)) qDlg_entry[dNumber].dComm_result = 0;
}

std::uint32_t Dlg_icon_kind(std::uint32_t dNumber)
{
    return bValid(dNumber) ? qDlg_entry[dNumber].dIcon_kind : 0;
}

void Dlg_set_icon(std::uint32_t dNumber, std::uint32_t dKind)
{
    if (bValid(dNumber)) qDlg_entry[dNumber].dIcon_kind = dKind;
}

void Dlg_set_icon_back(std::uint32_t dNumber, COLORREF crBack)
{
    if (bValid(dNumber)) qDlg_entry[dNumber].dIcon_back = crBack;
}

void Dlg_add_flags(std::uint32_t dNumber, std::uint32_t dFlags)
{
    if (bValid(dNumber)) qDlg_entry[dNumber].dFlags |= dFlags;
}

DLG_entry Dlg_entry_copy(std::uint32_t dNumber)
{
    return bValid(dNumber) ? qDlg_entry[dNumber] : DLG_entry{};
}

void Dlg_put_entry(std::uint32_t dNumber, const DLG_entry &Entry)
{
    if (bValid(dNumber)) qDlg_entry[dNumber] = Entry;
}

void Dlg_forget_all()
{
    for (DLG_entry &e : qDlg_entry) e = DLG_entry{};
}

namespace {
// The dialog receives the address of the caller's object, so that object must live as long as the
// dialog reads it.
INT_PTR iOpen_with(std::uint32_t dNumber, KRV_COMM_DLG &Comm_dlg)
{
    return Dlg_open(dNumber, reinterpret_cast<LPARAM>(&Comm_dlg));
}
} // namespace

INT_PTR Dlg_open_settings(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_SETTINGS, Comm_dlg);
}

INT_PTR Dlg_open_structures(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_STRUCTURES, Comm_dlg);
}

INT_PTR Dlg_open_live_data(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_LIVE_DATA, Comm_dlg);
}

INT_PTR Dlg_open_measurement(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_MEASUREMENT, Comm_dlg);
}

INT_PTR Dlg_open_command_tester(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_COMMAND_TESTER, Comm_dlg);
}

INT_PTR Dlg_open_setup_ports(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_SETUP_PORTS, Comm_dlg);
}

INT_PTR Dlg_open_setup_rs232(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_SETUP_RS232, Comm_dlg);
}

INT_PTR Dlg_open_setup_parallel(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_SETUP_PARALLEL, Comm_dlg);
}

INT_PTR Dlg_open_setup_usb(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_SETUP_USB, Comm_dlg);
}

INT_PTR Dlg_open_usb_plug_play(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_USB_PLUG_PLAY, Comm_dlg);
}

INT_PTR Dlg_open_tw_usb_status(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_TW_USB_STATUS, Comm_dlg);
}

INT_PTR Dlg_open_tw_usb_test(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_TW_USB_TEST, Comm_dlg);
}

INT_PTR Dlg_open_tw_rs232_test(KRV_COMM_DLG &Comm_dlg)
{
    return iOpen_with(DLG_TW_RS232_TEST, Comm_dlg);
}

INT_PTR Dlg_open_tw_address(TW_ADDRESS_REQUEST &Request)
{
    return Dlg_open(DLG_TW_ADDRESS, reinterpret_cast<LPARAM>(&Request));
}

INT_PTR Dlg_open_boot_loader(std::uint32_t dProduct_mode)
{
    return Dlg_open(DLG_TWII_BOOT_LOADER, static_cast<LPARAM>(dProduct_mode));
}

INT_PTR Dlg_open_sw_loader(std::uint32_t dProduct_mode)
{
    return Dlg_open(DLG_SW_LOADER, static_cast<LPARAM>(dProduct_mode));
}

INT_PTR Dlg_open_renesas_tester()
{
    return Dlg_open(DLG_RENESAS_TESTER, 0);
}

INT_PTR Dlg_open_renesas_flash()
{
    return Dlg_open(DLG_RENESAS_FLASH, 0);
}

INT_PTR Dlg_open_button_box(BOX_request &Request)
{
    return Dlg_open(DLG_BUTTON_BOX, reinterpret_cast<LPARAM>(&Request));
}

INT_PTR Dlg_open_utility_status()
{
    return Dlg_open(DLG_UTILITY_STATUS, 0);
}

// For example, 5 seconds with icon kind 1 give the parameter 0x00050001.
INT_PTR Dlg_open_pause(std::uint32_t dSeconds, std::uint32_t dIcon_kind)
{
    // The pause reads its seconds from the high word, its icon kind from the low one.
    return Dlg_open(DLG_PAUSE, static_cast<LPARAM>(((dSeconds & 0xFFFF) << 16) | (dIcon_kind & 0xFFFF)));
}

INT_PTR Dlg_open_roman_date()
{
    return Dlg_open(DLG_ROMAN_DATE, 0);
}

INT_PTR Dlg_open_resource(const char *szFile)
{
    return Dlg_open(DLG_RESOURCE, reinterpret_cast<LPARAM>(szFile));
}

INT_PTR Dlg_open_text_editor(const char *szFile)
{
    return Dlg_open(DLG_EDIT_TEXT, reinterpret_cast<LPARAM>(szFile));
}

// The About box shows the animated icon of kind 10.
INT_PTR Dlg_open_about()
{
    Dlg_set_icon(DLG_ABOUT, 10);
    return Dlg_open(DLG_ABOUT, 0);
}

INT_PTR Dlg_open_select_blocks(const char *szCaption)
{
    return Dlg_open(DLG_SELECT_BLOCKS, reinterpret_cast<LPARAM>(szCaption));
}

// A dialog can open only with both a procedure and a template name.
bool Dlg_available(std::uint32_t dNumber)
{
    return bValid(dNumber) && qDlg_entry[dNumber].lpDlgProc && qDlg_entry[dNumber].szTemplate[0];
}

bool Dlg_is_open(std::uint32_t dNumber)
{
    return bValid(dNumber) && qDlg_entry[dNumber].hWnd != nullptr;
}

// If the dialog's window is open and enabled, a reopen flag decides what happens:
// DLG_REOPEN_CLOSES closes it and DLG_REOPEN_FOLDS minimises or restores it. A handle whose window
// is gone or disabled is forgotten, and a fresh window is created.
INT_PTR Dlg_open(std::uint32_t dNumber, LPARAM lParam)
{
    if (!bValid(dNumber)) return 0;
    DLG_entry &e = qDlg_entry[dNumber];
    if (e.hWnd && IsWindow(e.hWnd) && IsWindowEnabled(e.hWnd)) {
        if (e.dFlags & DLG_REOPEN_CLOSES) {
            PostMessageA(e.hWnd, WM_CLOSE, 0, lParam);
            return 0;
        }
        if (e.dFlags & DLG_REOPEN_FOLDS) {
            vFold(e);
            return 0;
        }
    } else if (e.hWnd) {
        e.hWnd = nullptr;
    }
    // A dialog whose code is not part of this program yet opens nothing.
    if (!Dlg_available(dNumber)) return 0;
    // Set before the window exists because Dlg_init, run from WM_INITDIALOG, reads the shown state
    // while placing a tabbed dialog.
    e.dShow_state = DLG_SHOWN;
    // The key that opens the dialog (held, it repeats) never presses its buttons.
    vKey_guard_arm();
    const HWND hOwner = Dlg_owner();
    // A modal dialog returns the value given to EndDialog once it has ended. A modeless one
    // returns its window handle at once.
    if (e.dFlags & DLG_MODAL) return DialogBoxParamA(hInstance_of_program(), e.szTemplate, hOwner, e.lpDlgProc, lParam);
    return reinterpret_cast<INT_PTR>(
        CreateDialogParamA(hInstance_of_program(), e.szTemplate, hOwner, e.lpDlgProc, lParam));
}

HWND Dlg_owner()
{
    return Dlg_owner_for(GetForegroundWindow());
}

HWND Dlg_owner_for(HWND h)
{
    // The window in the foreground owns a new dialog when it is one of this program's.
    // Another program's window never does: a modal dialog would disable it, and the
    // dialog would vanish when that program closed its window.
    DWORD dProcess = 0;
    if (h) GetWindowThreadProcessId(h, &dProcess);
    if (h && dProcess == GetCurrentProcessId()) return h;
    return GetActiveWindow(); // this thread's active window, or none
}

// Centres the stored rectangle on the main window clipped to the screen, or on the screen when
// there is no main window. With a main window from x 100 to 900 and a dialog 300 wide, left = (900
// - 300 + 100) / 2 = 350, so the dialog spans 350 to 650. A negative top or left is then pushed to
// 0.
void Dlg_centre(std::uint32_t dNumber, std::uint32_t bMove)
{
    if (!bValid(dNumber)) return;
    DLG_entry &e = qDlg_entry[dNumber];
    // A dialog never placed takes its size from its window.
    if (bNever_placed(e.rcWindow) && e.hWnd) GetWindowRect(e.hWnd, &e.rcWindow);
    LONG w = e.rcWindow.right - e.rcWindow.left, h = e.rcWindow.bottom - e.rcWindow.top;
    LONG cxScreen = GetSystemMetrics(SM_CXSCREEN), cyScreen = GetSystemMetrics(SM_CYSCREEN);
    RECT rcMain{};
    if (Main.hMain_window) GetWindowRect(Main.hMain_window, &rcMain);
    if (bNever_placed(rcMain)) {
        rcMain = {0, 0, cxScreen, cyScreen};
    } else {
        if (rcMain.left < 0) rcMain.left = 0;
        if (rcMain.top < 0) rcMain.top = 0;
        if (rcMain.bottom > cyScreen) rcMain.bottom = cyScreen;
        if (rcMain.right > cxScreen) rcMain.right = cxScreen;
    }
    RECT rc;
    rc.left = (rcMain.right - w + rcMain.left) / 2;
    rc.top = (rcMain.bottom - h + rcMain.top) / 2;
    rc.right = rc.left + w;
    rc.bottom = rc.top + h;
    if (rc.top < 0) {
        rc.top = 0;
        rc.bottom = h;
    }
    if (rc.left < 0) {
        rc.left = 0;
        rc.right = w;
    }
    e.rcWindow = rc;
    if (bMove && e.hWnd) SetWindowPos(e.hWnd, nullptr, rc.left, rc.top, w, h, SWP_NOZORDER | SWP_SHOWWINDOW);
}

// Records the window, then places it. A plain dialog is centred the first time and later keeps its
// remembered rectangle. A tabbed dialog creates an owner-drawn button for each dialog in its
// column, with that dialog's command id as control id, plus the four border lines. Either kind
// then gets its first update posted, a tabbed one only when bMove is set.
void Dlg_init(HWND hWnd, std::uint32_t dNumber, std::uint32_t bMove)
{
    if (!bValid(dNumber)) return;
    DLG_entry &e = qDlg_entry[dNumber];
    e.hWnd = hWnd;
    if (!hWnd) return;
    RECT rcMain{};
    if (Main.hMain_window) GetWindowRect(Main.hMain_window, &rcMain);
    e.bUpdate_posted = 0;
    if (!bTabbed(e)) {
        if (bNever_placed(e.rcWindow)) Dlg_centre(dNumber, bMove);
        if (bMove) {
            RECT &rc = e.rcWindow;
            LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
            SetWindowPos(hWnd, nullptr, rc.left, rc.top, w, h, SWP_NOZORDER | SWP_SHOWWINDOW);
            // The posted WM_SIZE carries the height less 50, not below 0, so the dialog lays out
            // its controls at once.
            LONG hSize = h - 50 > 0 ? h - 50 : 0;
            PostMessageA(hWnd, WM_SIZE, 0, MAKELPARAM(w, hSize));
        }
        Dlg_post_update(dNumber, 0, 0);
        return;
    }
    HINSTANCE hInstance = hInstance_of_program();
    // The tab column's sizes are those of 96 DPI, scaled to the dialog's.
    const int cxTab = Win_scale(hWnd, nTAB_WIDTH), cyTab = Win_scale(hWnd, nTAB_HEIGHT);
    for (std::uint32_t k = 0; k < N_DLG_ENTRIES; ++k) {
        if (!bSame_column(e, qDlg_entry[k])) continue;
        CreateWindowExA(0, "Button", nullptr, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, cxTab, cyTab, hWnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(qDlg_entry[k].dCommand_id)), hInstance, nullptr);
    }
    for (int dId : {DLG_LINE_TOP, DLG_LINE_BOTTOM, DLG_LINE_LEFT, DLG_LINE_EDGE})
        CreateWindowExA(0, "Button", nullptr, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, cxTab, cyTab, hWnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(dId)), hInstance, nullptr);
    RECT &rc = e.rcWindow;
    // On first placement, the tabbed dialog goes 93 scaled pixels below the main window's top. Its
    // right edge sits 4 pixels inside the main window's right edge, and it is widened by the tab
    // column. Later openings add back the column that Dlg_close took off.
    if (rc.left + rc.top == 0) {
        if (e.dShow_state & DLG_SHOWN) GetWindowRect(hWnd, &rc);
        LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
        rc.top = rcMain.top + Win_scale(hWnd, nTABBED_BELOW_MAIN);
        rc.bottom = rc.top + h;
        rc.right = rcMain.right - Win_scale(hWnd, 4);
        rc.left = rc.right - (w + Win_scale(hWnd, nTAB_COLUMN));
    } else {
        rc.right += Win_scale(hWnd, nTAB_COLUMN);
    }
    if (bMove) {
        SetWindowPos(hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_SHOWWINDOW);
        Dlg_post_update(dNumber, 0, 0);
    }
}

void Dlg_close(std::uint32_t dNumber, INT_PTR iResult)
{
    if (!bValid(dNumber)) return;
    DLG_entry &e = qDlg_entry[dNumber];
    if (!e.hWnd) return;
    HWND hWnd = e.hWnd;
    // A minimised or maximised window keeps its last normal rectangle.
    if (e.dShow_state & DLG_SHOWN) GetWindowRect(hWnd, &e.rcWindow);
    if (bTabbed(e)) {
        const LONG cxColumn = Win_scale(hWnd, nTAB_COLUMN);
        // The tab column is not kept in the stored rectangle. With a right edge of 900 and a
        // scaled column of 85, 815 is stored, and a right edge not wider than the column stores 0.
        e.rcWindow.right = e.rcWindow.right > cxColumn ? e.rcWindow.right - cxColumn : 0;
    }
    if (e.rcWindow.top < 0) {
        e.rcWindow.bottom -= e.rcWindow.top;
        e.rcWindow.top = 0;
    }
    // The entry is cleared before the window goes, so that a dialog procedure
    // that closes itself again while it is destroyed finds nothing to do.
    e.hWnd = nullptr;
    e.dShow_state = 0;
    e.bUpdate_posted = 0;
    e.dIcon_drawn = 0;
    if (IsWindow(hWnd)) {
        HMENU hMenu = GetMenu(hWnd);
        if (hMenu) DestroyMenu(hMenu);
        // A modal dialog must end through EndDialog, so that DialogBoxParamA returns iResult. A
        // modeless one is destroyed.
        if (e.dFlags & DLG_MODAL)
            EndDialog(hWnd, iResult);
        else
            DestroyWindow(hWnd);
    }
    vRepaint_main();
}

// Keeps the show state, then for a tabbed dialog lays out the tab column and border lines in the
// new client size. Returns 1 only when it laid out tabs.
std::uint32_t Dlg_on_size(std::uint32_t dNumber, WPARAM wSize_type, LPARAM lPacked_size)
{
    if (!bValid(dNumber)) return 0;
    DLG_entry &e = qDlg_entry[dNumber];
    if (!e.hWnd) return 0;
    if (wSize_type == SIZE_MINIMIZED) {
        e.dShow_state = DLG_MINIMISED;
        return 0;
    }
    e.dShow_state = wSize_type == SIZE_MAXIMIZED ? DLG_MAXIMISED : DLG_SHOWN;
    if (!bTabbed(e)) return 0;
    int W = LOWORD(lPacked_size), H = HIWORD(lPacked_size);
    // Sizes of 96 DPI, scaled to the dialog's.
    const HWND hWnd = e.hWnd;
    const int cxTab = Win_scale(hWnd, nTAB_WIDTH), cyTab = Win_scale(hWnd, nTAB_HEIGHT);
    // Tabs stand 80 scaled pixels from the right edge, each in the row given by its tab index. c
    // counts them, so with five tabs 25 high the edge line starts at y 124 and runs to the bottom.
    int x = W - Win_scale(hWnd, 80), c = 0;
    for (std::uint32_t k = 0; k < N_DLG_ENTRIES; ++k) {
        if (!bSame_column(e, qDlg_entry[k])) continue;
        HWND hTab = GetDlgItem(hWnd, static_cast<int>(qDlg_entry[k].dCommand_id));
        MoveWindow(hTab, x, static_cast<int>(qDlg_entry[k].dTab_index) * cyTab, cxTab, cyTab, TRUE);
        ++c;
    }
    const int cxLine = W - Win_scale(hWnd, 82);
    MoveWindow(GetDlgItem(hWnd, DLG_LINE_TOP), 2, 0, cxLine, 3, TRUE);
    MoveWindow(GetDlgItem(hWnd, DLG_LINE_LEFT), 2, 0, 3, H, TRUE);
    MoveWindow(GetDlgItem(hWnd, DLG_LINE_BOTTOM), 2, H - 3, cxLine, 3, TRUE);
    MoveWindow(GetDlgItem(hWnd, DLG_LINE_EDGE), x - 1, c * cyTab - 1, 3, H - c * cyTab, TRUE);
    return 1;
}

std::uint32_t Dlg_draw_item(std::uint32_t dNumber, const DRAWITEMSTRUCT *lpItem)
{
    // Only full redraws are handled. A control that is neither a border line nor a tab of this
    // column returns 0 and is left to the dialog.
    if (!bValid(dNumber) || !lpItem || !(lpItem->itemAction & ODA_DRAWENTIRE)) return 0;
    const DLG_entry &e = qDlg_entry[dNumber];
    int dId = static_cast<int>(lpItem->CtlID);
    const DLG_entry *lpTab = nullptr;
    bool bLine = dId == DLG_LINE_TOP || dId == DLG_LINE_LEFT || dId == DLG_LINE_BOTTOM || dId == DLG_LINE_EDGE;
    if (!bLine) {
        for (std::uint32_t k = 0; k < N_DLG_ENTRIES && !lpTab; ++k)
            if (qDlg_entry[k].dCommand_id == lpItem->CtlID && bSame_column(e, qDlg_entry[k])) lpTab = &qDlg_entry[k];
        if (!lpTab) return 0;
    }
    HDC hDC = lpItem->hDC;
    int iOld_mode = SetBkMode(hDC, TRANSPARENT);
    HGDIOBJ hOld_font = SelectObject(hDC, Win_dpi_stock_font(hDC, ANSI_VAR_FONT));
    HPEN hWhite = static_cast<HPEN>(GetStockObject(WHITE_PEN));
    HPEN hBlack = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    HGDIOBJ hOld_pen = SelectObject(hDC, hWhite);
    // A brush of the current background colour is selected for the drawing and deleted after the
    // old objects are put back.
    HBRUSH hBrush = CreateSolidBrush(GetBkColor(hDC));
    HGDIOBJ hOld_brush = SelectObject(hDC, hBrush);
    const RECT &r = lpItem->rcItem;
    switch (dId) {
    // White lines along the top and left, black along the bottom and the edge, give the page its
    // raised border.
    case DLG_LINE_TOP: vLine(hDC, r.left, r.top + 1, r.right, r.top + 1); break;
    case DLG_LINE_LEFT:
        vLine(hDC, r.left, r.top + 1, r.right, r.top + 1);
        vLine(hDC, r.left, r.top + 1, r.left, r.bottom - 1);
        break;
    case DLG_LINE_BOTTOM:
        SelectObject(hDC, hBlack);
        vLine(hDC, r.left, r.bottom - 1, r.right, r.bottom - 1);
        break;
    case DLG_LINE_EDGE:
        vLine(hDC, r.left, r.bottom - 2, r.right, r.bottom - 2);
        vLine(hDC, r.right - 2, r.top, r.right - 2, r.bottom);
        SelectObject(hDC, hBlack);
        vLine(hDC, r.left, r.bottom - 1, r.right, r.bottom - 1);
        vLine(hDC, r.right - 1, r.top, r.right - 1, r.bottom);
        break;
    default: {
        // The current tab's white label stands on the selection colour: on the
        // button's own background (white in an owner-drawn button) it could not be read.
        bool bCurrent = lpItem->CtlID == e.dCommand_id;
        SetTextColor(hDC, bCurrent ? RGB(255, 255, 255) : RGB(0, 0, 0));
        // The current tab is filled with the selection colour and labelled in white; the others
        // use the button face colour and black text.
        FillRect(hDC, &r, bCurrent ? GetSysColorBrush(COLOR_HIGHLIGHT) : GetSysColorBrush(COLOR_BTNFACE));
        SIZE size{};
        int nLabel = static_cast<int>(std::strlen(lpTab->szTab_label));
        GetTextExtentPoint32A(hDC, lpTab->szTab_label, nLabel, &size);
        // The label starts 10 pixels in and is centred vertically on its text height.
        TextOutA(hDC, r.left + 10, (r.top + r.bottom - size.cy) / 2, lpTab->szTab_label, nLabel);
        vLine(hDC, r.left, r.top + 1, r.right - 3, r.top + 1);
        SelectObject(hDC, hBlack);
        LineTo(hDC, r.right - 1, r.top + 3);
        LineTo(hDC, r.right - 1, r.bottom - 3);
        LineTo(hDC, r.right - 3, r.bottom - 1);
        LineTo(hDC, r.left, r.bottom - 1);
        MoveToEx(hDC, r.right - 3, r.top + 2, nullptr);
        LineTo(hDC, r.right - 2, r.top + 3);
        LineTo(hDC, r.right - 2, r.bottom - 3);
        LineTo(hDC, r.right - 3, r.bottom - 2);
        LineTo(hDC, r.left, r.bottom - 2);
        // Only tabs that are not current get the white and black left border, so the current tab
        // stays open towards its page.
        if (!bCurrent) {
            SelectObject(hDC, hWhite);
            vLine(hDC, r.left, r.top, r.left, r.bottom);
            SelectObject(hDC, hBlack);
            vLine(hDC, r.left + 1, r.top, r.left + 1, r.bottom);
        }
        break;
    }
    }
    SelectObject(hDC, hOld_brush);
    SelectObject(hDC, hOld_pen);
    SelectObject(hDC, hOld_font);
    SetBkMode(hDC, iOld_mode);
    DeleteObject(hBrush);
    return 1;
}

// The command must be the command of some registered dialog. This dialog then closes or folds as
// its flags say, and the main window receives the command to open the chosen one.
void Dlg_tab_click(std::uint32_t dNumber, std::uint32_t dCommand_id)
{
    if (!bValid(dNumber) || !qDlg_entry[dNumber].hWnd) return;
    bool bFound = false;
    for (std::uint32_t k = 0; k < N_DLG_ENTRIES && !bFound; ++k) bFound = qDlg_entry[k].dCommand_id == dCommand_id;
    if (!bFound) return;
    DLG_entry &e = qDlg_entry[dNumber];
    if (e.dFlags & DLG_REOPEN_CLOSES)
        SendMessageA(e.hWnd, WM_CLOSE, 0, 0);
    else if (e.dFlags & DLG_REOPEN_FOLDS)
        vFold(e);
    PostMessageA(Main.hMain_window, WM_COMMAND, dCommand_id, 0);
}

namespace {
// True when dCommand_id is the command of a tab button in the column of dialog e.
bool bColumn_tab(const DLG_entry &e, std::uint32_t dCommand_id)
{
    // An untabbed dialog and command 0 never match a tab.
    if (!bTabbed(e) || dCommand_id == 0) return false;
    for (const DLG_entry &k : qDlg_entry)
        if (k.dCommand_id == dCommand_id && bSame_column(e, k)) return true;
    return false;
}

// What OK (bOk) or Cancel closes the dialog with under the ending; false when the
// dialog ends itself.
bool bEnd_result(std::uint32_t dEnding, bool bOk, INT_PTR *piResult)
{
    // DLG_END_CANCEL_ZERO closes only on Cancel, with 0, and leaves OK to the dialog. Any ending
    // not listed leaves both buttons to the dialog.
    switch (dEnding) {
    case DLG_END_ID: *piResult = bOk ? IDOK : IDCANCEL; return true;
    case DLG_END_ONE_ZERO: *piResult = bOk ? 1 : 0; return true;
    case DLG_END_CANCEL_ZERO: *piResult = 0; return !bOk;
    case DLG_END_ZERO: *piResult = 0; return true;
    default: return false;
    }
}
} // namespace

// Returns true when it has consumed the message, so the dialog procedure returns at once.
bool Dlg_protocol(std::uint32_t dNumber, std::uint32_t tParts, HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (!bValid(dNumber)) return false;
    switch (uMsg) {
    // The close box takes the same path as the Cancel button.
    case WM_CLOSE: PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0); return true;
    // Returns false, so the dialog still sees WM_SIZE after the tabs are laid out.
    case WM_SIZE: Dlg_on_size(dNumber, wParam, lParam); return false;
    case WM_DRAWITEM: return Dlg_draw_item(dNumber, reinterpret_cast<const DRAWITEMSTRUCT *>(lParam)) != 0;
    case WM_COMMAND: {
        const std::uint32_t dId = LOWORD(wParam);
        if (dId == DLG_UPDATE) {
            // With DLG_UPDATE_LATE, the posted flag stays set until the dialog calls
            // Dlg_update_done itself, and until then no further update is posted.
            if (!(tParts & DLG_UPDATE_LATE)) Dlg_update_done(dNumber);
            return false;
        }
        if (dId == IDOK || dId == IDCANCEL) {
            INT_PTR iResult = 0;
            if (!bEnd_result(tParts & DLG_END_MASK, dId == IDOK, &iResult)) return false;
            Dlg_close(dNumber, iResult);
            return true;
        }
        // With DLG_TABS_HELD, the dialog handles its tab commands itself.
        if (!(tParts & DLG_TABS_HELD) && bColumn_tab(qDlg_entry[dNumber], dId)) {
            Dlg_tab_click(dNumber, dId);
            return true;
        }
        return false;
    }
    default: return false;
    }
}

void Dlg_post_update(std::uint32_t dNumber, std::uint32_t bSend_now, LPARAM lParam)
{
    if (!bValid(dNumber)) return;
    DLG_entry &e = qDlg_entry[dNumber];
    if (!e.hWnd) return;
    // Sending runs the update at once and ignores the posted flag.
    if (bSend_now) {
        SendMessageA(e.hWnd, WM_COMMAND, DLG_UPDATE, lParam);
        return;
    }
    // Posted updates are merged: at most one waits in the queue per dialog.
    if (e.bUpdate_posted) return;
    PostMessageA(e.hWnd, WM_COMMAND, DLG_UPDATE, lParam);
    e.bUpdate_posted = 1;
}

void Dlg_icon_step(std::uint32_t dNumber)
{
    if (!bValid(dNumber)) return;
    DLG_entry &e = qDlg_entry[dNumber];
    DWORD dNow = GetTickCount();
    if (bIcon_stepped && dNow - dIcon_last_step < dICON_GATE_MS) return;
    bIcon_stepped = true;
    dIcon_last_step = dNow;
    std::uint32_t dKind = e.dIcon_kind;
    const char *szFrame = nullptr;
    if (dKind > 0 && dKind < N_ICON_KINDS) {
        const Icon_kind &k = qIcon_kinds[dKind];
        // A static icon is loaded only when its kind differs from the kind last recorded.
        if (k.bStatic) {
            if (dKind != e.dIcon_drawn) szFrame = Dlg_icon_frame(dKind, 0);
        } else {
            szFrame = Dlg_icon_frame(dKind, qIcon_counter[dKind]);
            // The counter wraps to 0 after the kind's last frame.
            if (++qIcon_counter[dKind] >= k.nFrames) qIcon_counter[dKind] = 0;
        }
    }
    // The kind is recorded even when nothing is painted, so a static icon is not retried on every
    // step.
    e.dIcon_drawn = dKind;
    if (!szFrame || !e.hWnd) return;
    HICON hIcon = LoadIconA(hInstance_of_program(), szFrame);
    HWND hBox = GetDlgItem(e.hWnd, DLG_ICON_BOX);
    if (!hIcon || !hBox) return;
    HDC hDC = GetDC(hBox);
    RECT rc{};
    GetClientRect(hBox, &rc);
    // The icon box is at most 50 x 50 pixels at 96 DPI, larger in proportion above.
    const LONG dLimit = Win_scale(hBox, 50);
    // The icon is drawn only in a box at the client origin that is no larger than the limit. The
    // background fill is enlarged by 5 scaled pixels.
    if (rc.left == 0 && rc.top == 0 && rc.right <= dLimit && rc.bottom <= dLimit) {
        if (e.dIcon_back) {
            rc.right += Win_scale(hBox, 5);
            rc.bottom += Win_scale(hBox, 5);
            HBRUSH hBrush = CreateSolidBrush(e.dIcon_back);
            FillRect(hDC, &rc, hBrush);
            DeleteObject(hBrush);
        }
        DrawIcon(hDC, 0, 0, hIcon);
    }
    ReleaseDC(hBox, hDC);
}

// The union of the event bits requested by open dialogs. The main loop uses it to learn which
// events are wanted.
std::uint32_t Dlg_events_wanted()
{
    vDebug_flush_old(); // also while the program is idle, gathered debugger lines go out in time
    std::uint32_t tEvents = 0;
    for (const DLG_entry &e : qDlg_entry)
        if (e.hWnd && (e.dComm_request & DLG_REQ_EVENTS)) tEvents |= e.dComm_request;
    return tEvents & DLG_REQ_EVENTS;
}

void Dlg_tick(std::uint32_t tEvents)
{
    for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) {
        DLG_entry &e = qDlg_entry[n];
        std::uint32_t tWant = e.dComm_request;
        if (!e.hWnd || !tWant) continue;
        // A dialog asking for every tick, or for any of the events that happened, has those events
        // added to its results and gets an update posted. Icons then step for every open dialog
        // that has a kind.
        if ((tWant & DLG_REQ_EVERY_TICK) || (tWant & tEvents)) {
            e.dComm_result |= tEvents;
            Dlg_post_update(n, 0, 0);
        }
    }
    for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n)
        if (qDlg_entry[n].hWnd && qDlg_entry[n].dIcon_kind) Dlg_icon_step(n);
}

void Dlg_pump_message(MSG *lpMsg)
{
    // The first open dialog that accepts key handling and takes the message ends the pump.
    // Accelerators are skipped once a dialog with DLG_NO_ACCEL has been passed. hMain_accel stays
    // null, so that step never runs.
    bool bNo_accel = false;
    for (const DLG_entry &e : qDlg_entry) {
        if (!e.hWnd) continue;
        if (e.dFlags & DLG_NO_ACCEL) bNo_accel = true;
        if (!(e.dFlags & DLG_NO_KEYS) && IsDialogMessageA(e.hWnd, lpMsg)) return;
    }
    if (!bNo_accel && hMain_accel && TranslateAcceleratorA(Main.hMain_window, hMain_accel, lpMsg)) return;
    TranslateMessage(lpMsg);
    DispatchMessageA(lpMsg);
}

// Handles at most dCount messages and stops as soon as none waits for hWnd. PeekMessage only
// checks for hWnd; GetMessage then takes the next message of any window.
void Dlg_pump_count(HWND hWnd, std::uint32_t dCount)
{
    MSG msg;
    for (std::uint32_t i = 0; i < dCount; ++i) {
        if (!PeekMessageA(&msg, hWnd, 0, 0, PM_NOREMOVE | PM_NOYIELD)) return;
        BOOL bGot = GetMessageA(&msg, nullptr, 0, 0);
        if (bGot == 0) {
            // The quit request belongs to the main loop: put it back and stop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (bGot < 0) return;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Keeps every window answering while it waits. Messages are pumped until the deadline, and when
// the queue is empty it sleeps until a message arrives or the deadline passes. A quit request is
// put back and ends the wait early.
void Dlg_wait_ms(DWORD dMilliseconds)
{
    const WAIT_deadline Deadline = Wait_deadline_ms(dMilliseconds);
    MSG msg;
    while (!bWait_passed(Deadline)) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            Dlg_pump_message(&msg);
        } else {
            vWait_message_or(Deadline);
        }
    }
}
