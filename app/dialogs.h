#pragma once
// The dialog registry and manager: every dialog of the program by number, its
// opening, placement, tab column, periodic updates, status icon and keyboard.
#include <windows.h>

#include <cstdint>

#include "app/dialog_ids.h"

struct KRV_COMM_DLG;
struct TW_ADDRESS_REQUEST;
struct BOX_request;

inline constexpr std::uint32_t N_DLG_ENTRIES = 200;

// Control ids every managed dialog reserves.
inline constexpr int DLG_UPDATE = 2592;   // WM_COMMAND id of the update command
inline constexpr int DLG_ICON_BOX = 5063; // static control of the status icon (at most 50 x 50)
inline constexpr int DLG_LINE_TOP = 6374; // separator lines of a tabbed dialog
inline constexpr int DLG_LINE_LEFT = 5231;
inline constexpr int DLG_LINE_BOTTOM = 4227;
inline constexpr int DLG_LINE_EDGE = 5957;

// dFlags bits.
inline constexpr std::uint32_t DLG_MODAL = 0x1;         // DialogBoxParamA / EndDialog
inline constexpr std::uint32_t DLG_REOPEN_CLOSES = 0x2; // a second open request closes it
inline constexpr std::uint32_t DLG_REOPEN_FOLDS = 0x4;  // a second open request minimises or restores it
inline constexpr std::uint32_t DLG_NO_KEYS = 0x10;      // no IsDialogMessageA keyboard handling
inline constexpr std::uint32_t DLG_NO_ACCEL = 0x20;     // while open, no accelerators for the main window
inline constexpr std::uint32_t DLG_GROUP_MASK = 0xFFFFFF00;
inline constexpr std::uint32_t DLG_GROUP_TARGETDB = 0x10000;

// dComm_request bits (the link events are those of iHost_poll).
inline constexpr std::uint32_t DLG_REQ_EVERY_TICK = 0x1;
inline constexpr std::uint32_t DLG_REQ_EVENTS = 0x2 | 0x4 | 0x8 | 0x10;

// Show states.
inline constexpr std::uint32_t DLG_SHOWN = 1, DLG_MINIMISED = 2, DLG_MAXIMISED = 4;

// Flag sets of the dialog table.
inline constexpr std::uint32_t DLG_MODELESS_TOGGLE = DLG_REOPEN_CLOSES;                           // 0x2
inline constexpr std::uint32_t DLG_MODAL_DIALOG = DLG_MODAL | DLG_REOPEN_CLOSES;                  // 0x3
inline constexpr std::uint32_t DLG_MODAL_NO_KEYS = DLG_MODAL_DIALOG | DLG_NO_KEYS | DLG_NO_ACCEL; // 0x33

struct DLG_entry {
    HWND hWnd;                    // the open dialog, null when closed
    std::uint32_t bUpdate_posted; // 1 while a posted update command is pending
    RECT rcWindow;                // remembered rectangle; coordinates adding up to 0: never placed
    std::uint32_t dFlags;         // DLG_* bits and group bits
    std::uint32_t dShow_state;    // 1 normal, 2 minimised, 4 maximised, 0 closed
    char szTemplate[300];         // dialog template resource name
    DLGPROC lpDlgProc;
    char szTab_label[25];        // tab button text, at most 24 characters
    std::uint32_t dCommand_id;   // main-window command that opens it; id of its tab button
    std::uint32_t dTab_index;    // row of its tab button (0 at the top)
    std::uint32_t dComm_request; // DLG_REQ_EVERY_TICK and link events wanted
    std::uint32_t dComm_result;  // link events gathered for the dialog
    std::uint32_t dIcon_kind;    // animated status icon kind, 0 none
    std::uint32_t dIcon_drawn;   // kind drawn last
    COLORREF dIcon_back;         // background behind the icon, 0 none
};

// The entries belong to the manager (app/dialogs.cpp); the dialogs and the rest of
// the program reach them through the functions below. A number out of range reads
// as a closed, unregistered dialog and changes nothing.
//
// The open dialog's window, null while it is closed.
HWND Dlg_window(std::uint32_t dNumber);
// The registered dialog whose window hWnd is, N_DLG_ENTRIES when none.
std::uint32_t Dlg_number_of(HWND hWnd);
// The dialog has handled a posted update command: the next one may be posted.
void Dlg_update_done(std::uint32_t dNumber);
// The DLG_REQ_* bits the dialog asks the timer tick for, and setting them.
std::uint32_t Dlg_requests(std::uint32_t dNumber);
void Dlg_set_requests(std::uint32_t dNumber, std::uint32_t tRequest);
// The link events gathered for the dialog since it last cleared them.
std::uint32_t Dlg_results(std::uint32_t dNumber);
void Dlg_clear_results(std::uint32_t dNumber);
// The status icon kind (0 none) and the colour behind the icon (0 none).
std::uint32_t Dlg_icon_kind(std::uint32_t dNumber);
void Dlg_set_icon(std::uint32_t dNumber, std::uint32_t dKind);
void Dlg_set_icon_back(std::uint32_t dNumber, COLORREF crBack);
// Adds DLG_* flag bits (DLG_NO_ACCEL, ...) to a registered dialog.
void Dlg_add_flags(std::uint32_t dNumber, std::uint32_t dFlags);
// A copy of the whole entry, for checks of the manager (an empty entry when out of
// range), and putting one back (a check sets a state the manager reaches only by timing).
DLG_entry Dlg_entry_copy(std::uint32_t dNumber);
void Dlg_put_entry(std::uint32_t dNumber, const DLG_entry &Entry);
// Clears every entry: no dialog registered, none open (the program starts so).
void Dlg_forget_all();

void Dlg_register(std::uint32_t dNumber, std::uint32_t dFlags, std::uint32_t dIcon_kind, std::uint32_t dTab_index,
                  const char *szLabel, std::uint32_t dCommand_id, const char *szTemplate, DLGPROC lpDlgProc);
// The owner of a dialog opened now: the foreground window when it belongs to this
// program, else this thread's active window (or none).
HWND Dlg_owner();
// The same choice for a given foreground window.
HWND Dlg_owner_for(HWND hForeground);
// A new modeless dialog's window, a modal dialog's EndDialog result, or 0 when the
// request closed, folded or could not open anything.
INT_PTR Dlg_open(std::uint32_t dNumber, LPARAM lParam);
// True when the dialog is registered with a procedure and a template.
bool Dlg_available(std::uint32_t dNumber);
// True while the dialog's entry holds a window.
bool Dlg_is_open(std::uint32_t dNumber);
void Dlg_init(HWND hWnd, std::uint32_t dNumber, std::uint32_t bMove);
void Dlg_centre(std::uint32_t dNumber, std::uint32_t bMove);
void Dlg_close(std::uint32_t dNumber, INT_PTR iResult);
std::uint32_t Dlg_on_size(std::uint32_t dNumber, WPARAM wSize_type, LPARAM lPacked_size);
std::uint32_t Dlg_draw_item(std::uint32_t dNumber, const DRAWITEMSTRUCT *lpItem);
void Dlg_tab_click(std::uint32_t dNumber, std::uint32_t dCommand_id);
void Dlg_post_update(std::uint32_t dNumber, std::uint32_t bSend_now, LPARAM lParam);
// The link events that the open dialogs asked for (DLG_REQ_EVENTS bits).
std::uint32_t Dlg_events_wanted();
// The periodic work of one timer tick: sends the update command to each dialog that
// asked for it on every tick or for one of the link events tEvents that occurred.
void Dlg_tick(std::uint32_t tEvents);
// One step of the icon animation for an open dialog (shared 125 ms gate).
void Dlg_icon_step(std::uint32_t dNumber);
// Frame name of an icon kind at a frame position (null for an unknown kind or position),
// and the number of frames of the kind.
const char *Dlg_icon_frame(std::uint32_t dKind, std::uint32_t dFrame);
std::uint32_t Dlg_icon_frames(std::uint32_t dKind);
void Dlg_pump_message(MSG *lpMsg);
void Dlg_pump_count(HWND hWnd, std::uint32_t dCount);
// Waits dMilliseconds (never less, measured on the high-resolution clock) while
// handling the messages that arrive, so the windows stay alive; ends early only when
// the program is asked to quit.
void Dlg_wait_ms(DWORD dMilliseconds);

// The dialog protocol, spoken by every managed dialog. A dialog procedure calls
// Dlg_protocol first with its number and its DLG_END_* ending (plus DLG_TABS_HELD or
// DLG_UPDATE_LATE); when it answers true the procedure returns TRUE, otherwise the
// procedure goes on with its own handling of the message. It does:
// - the close box (WM_CLOSE): presses Cancel;
// - the update command: marks it handled (Dlg_update_done) and answers false, so that
//   the dialog's own update runs;
// - WM_SIZE: the show state and the tab column (Dlg_on_size), answering false so that
//   the dialog lays out its own controls;
// - WM_DRAWITEM of a tab button or separator line (Dlg_draw_item);
// - a click on a tab button of the dialog's column (Dlg_tab_click);
// - OK and Cancel as the ending says.
inline constexpr std::uint32_t DLG_END_OWN = 0x0;         // OK and Cancel are the dialog's own
inline constexpr std::uint32_t DLG_END_ID = 0x1;          // OK and Cancel close it with their id
inline constexpr std::uint32_t DLG_END_ONE_ZERO = 0x2;    // OK closes it with 1, Cancel with 0
inline constexpr std::uint32_t DLG_END_CANCEL_ZERO = 0x3; // Cancel closes it with 0; OK is the dialog's own
inline constexpr std::uint32_t DLG_END_ZERO = 0x4;        // OK and Cancel close it with 0
inline constexpr std::uint32_t DLG_END_MASK = 0xF;
// The tab buttons do nothing now (the dialog is busy with a transfer and must stay).
inline constexpr std::uint32_t DLG_TABS_HELD = 0x10;
// The dialog marks the update handled itself, once its update has finished: its update
// waits on the link and handles messages, and no second update may arrive meanwhile.
inline constexpr std::uint32_t DLG_UPDATE_LATE = 0x20;
bool Dlg_protocol(std::uint32_t dNumber, std::uint32_t tParts, HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Runs one update step of a dialog unless one already runs (bIn_step, the dialog's own
// flag): the waits of a step handle waiting messages, so an update command that arrives
// meanwhile waits for the next tick. True when the step ran.
template <class Step> bool Dlg_one_step(bool &bIn_step, Step step)
{
    if (bIn_step) return false;
    bIn_step = true;
    step();
    bIn_step = false;
    return true;
}

// Typed openings: the dialog and what it is opened with, checked by the compiler
// (Dlg_open takes any number with any LPARAM). The tabs of the target database open
// with the link dialog record of the program's link; the answer is that of Dlg_open.
INT_PTR Dlg_open_settings(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_structures(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_live_data(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_measurement(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_command_tester(KRV_COMM_DLG &Comm_dlg);
// The port setup and instrument test dialogs open with the same record.
INT_PTR Dlg_open_setup_ports(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_setup_rs232(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_setup_parallel(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_setup_usb(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_usb_plug_play(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_tw_usb_status(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_tw_usb_test(KRV_COMM_DLG &Comm_dlg);
INT_PTR Dlg_open_tw_rs232_test(KRV_COMM_DLG &Comm_dlg);
// The address question fills in the request; 1 when OK took the address.
INT_PTR Dlg_open_tw_address(TW_ADDRESS_REQUEST &Request);
// The TWII loaders open with the program's product mode.
INT_PTR Dlg_open_boot_loader(std::uint32_t dProduct_mode);
INT_PTR Dlg_open_sw_loader(std::uint32_t dProduct_mode);
INT_PTR Dlg_open_renesas_tester();
INT_PTR Dlg_open_renesas_flash();
// The button box asks what its request (app/utility.h) holds and takes the typed text
// into it; the answer is the box's.
INT_PTR Dlg_open_button_box(BOX_request &Request);
INT_PTR Dlg_open_utility_status();
// A pause of dSeconds (0: ends at once) showing the status icon of kind dIcon_kind.
INT_PTR Dlg_open_pause(std::uint32_t dSeconds, std::uint32_t dIcon_kind);
INT_PTR Dlg_open_roman_date();
// The resource tool and the text editor, starting from the file szFile (null: none).
INT_PTR Dlg_open_resource(const char *szFile);
INT_PTR Dlg_open_text_editor(const char *szFile);
// The About box, with the program's animated icon.
INT_PTR Dlg_open_about();
// The flash programmer's block chooser, captioned szCaption; 1 when OK took the blocks.
INT_PTR Dlg_open_select_blocks(const char *szCaption);

// Registers every dialog of the program (done once when the main window is created).
// Each build has its own table (app/dialog_table.cpp): a program registers only the
// dialogs that its build carries.
void Dlg_register_all();
// True when no dialog of the build holds unsaved work that closing the program would
// lose (the text editor asks the technician first); false when the program must stay.
bool Dlg_may_close_all();
// The dialog numbers in registration order (at most dMax); answers the count.
std::uint32_t Dlg_registered_numbers(std::uint32_t *qdNumbers, std::uint32_t dMax);
