// Every dialog of the program, registered in this order when the main window is
// created. One row per dialog number. A dialog whose procedure is still null is
// not part of the program yet: opening it does nothing.
//
// Each program links the table of its own build: app/CMakeLists.txt compiles this
// file once per product mode (WT_PRODUCT_MODE, objects wt_dialogs0 .. wt_dialogs3)
// and each program links its object ahead of wt_app. A build carries only the
// dialogs that its menu, its loader and the dialogs they open can reach, so the
// linker leaves the code of every other dialog out (the software updater, mode 3,
// carries neither the utilities' dialogs nor the tools behind them). Compiled
// without a mode, as in wt_app, the table holds every dialog: the test programs
// link that one unless they link a build's table themselves.
//
// To add a dialog, include the header that declares its procedure and put its row
// under the condition of every build whose menu or dialogs open it (CARRIED_BY_*
// below); a row under no condition is linked into all four programs.
#include "app/dev_tools.h"
#include "app/dialogs.h"
#include "resources/shell_ids.h"
#include "app/utility.h"
#include "app/structures_dlg.h"
#include "app/boot_loader_dlg.h"
#include "app/updater_dlg.h"
#include "app/renesas_flash_dlg.h"
#include "app/renesas_tester_dlg.h"
#include "app/port_dlg.h"
#include "app/instrument_test_dlg.h"
#include "app/live_data_dlg.h"
#include "app/measurement_dlg.h"

#ifdef WT_PRODUCT_MODE
#define TABLE_MODE WT_PRODUCT_MODE
#else
#define TABLE_MODE 0 // every dialog
#endif
static_assert(TABLE_MODE >= 0 && TABLE_MODE <= 3, "product mode is 0 to 3");
// The builds that carry a dialog: the utilities suite (mode 0) carries every one.
#define CARRIED_BY_UTILITIES_ONLY (TABLE_MODE == 0)
#define CARRIED_BY_RENESAS_TESTER (TABLE_MODE == 0 || TABLE_MODE == 1)
#define CARRIED_BY_BOOT_LOADER (TABLE_MODE == 0 || TABLE_MODE == 2)
#define CARRIED_BY_UPDATER (TABLE_MODE == 0 || TABLE_MODE == 3)

namespace {

struct Dlg_row {
    std::uint32_t dNumber;
    std::uint32_t dFlags;
    std::uint32_t dIcon_kind;
    std::uint32_t dTab_index;
    const char *szTab_label;
    std::uint32_t dCommand_id;
    const char *szTemplate;
    DLGPROC lpDlgProc;
};

constexpr std::uint32_t TARGETDB = DLG_GROUP_TARGETDB | DLG_REOPEN_CLOSES;

constexpr Dlg_row qDlg_rows[] = {
// Port, transfer and target dialogs.
#if CARRIED_BY_UTILITIES_ONLY
    {DLG_SETUP_PORTS, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_SETUP_PORTS_DLG", Setup_ports_dlg_proc},
    {DLG_USB_PLUG_PLAY, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_USB_PLUG_PLAY_DLG", Usb_plug_play_dlg_proc},
    {DLG_SETUP_RS232, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_SETUP_RS232_DLG", Setup_rs232_dlg_proc},
    {DLG_SETUP_PARALLEL, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_SETUP_PARALLEL_DLG", Setup_parallel_dlg_proc},
#endif
// "Open USB Port ..." of the Renesas tester opens the USB setup.
#if CARRIED_BY_RENESAS_TESTER
    {DLG_SETUP_USB, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_SETUP_USB_DLG", Setup_usb_dlg_proc},
#endif
#if CARRIED_BY_UTILITIES_ONLY
    {DLG_TRANSFER, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_TRANSFER_DLG", Transfer_dlg_proc},
    {DLG_SETTINGS, TARGETDB, 11, 0, "Settings", IDM_SETTINGS, "KRV_COMM_SETTINGS_DLG", Settings_dlg_proc},
    {DLG_STRUCTURES, TARGETDB, 0, 1, "Structures", IDM_STRUCTURES, "KRV_COMM_STRUCTURES_DLG", Structures_dlg_proc},
    {DLG_LIVE_DATA, TARGETDB, 11, 2, "Live Data", IDM_LIVE_DATA, "KRV_COMM_LIVE_DATA_DLG", Live_data_dlg_proc},
    {DLG_MEASUREMENT, TARGETDB, 11, 3, "Meas Details", IDM_MEASUREMENT, "KRV_COMM_MEASUREMENT_DLG",
     Measurement_dlg_proc},
    {DLG_COMMAND_TESTER, TARGETDB, 11, 4, "Cmmd Test", IDM_COMMAND_TESTER, "KRV_COMM_COMMAND_TESTER_DLG",
     Command_tester_dlg_proc},
#endif
    // Shared utility dialogs: the button box of the messages and the About box are
    // in every build.
    {DLG_BUTTON_BOX, DLG_MODAL_NO_KEYS, 0, 0, "", 0, "BUTTON_BOX_DLG", Button_box_proc},
#if CARRIED_BY_UTILITIES_ONLY
    {DLG_PAUSE, DLG_MODAL_DIALOG, 0, 0, "", 0, "PAUSE_DLG", Pause_proc},
    {DLG_ROMAN_DATE, DLG_MODAL_DIALOG, 0, 0, "", 0, "ROMAN_DATE_DLG", Roman_date_proc},
    {DLG_EDIT_TEXT, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "EDIT_TEXT_DLG", Edit_text_dlg_proc},
#endif
    {DLG_ABOUT, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "ABOUT_DLG", About_proc},
#if CARRIED_BY_UTILITIES_ONLY
    {DLG_UTILITY_STATUS, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "UTILITY_STATUS_DLG", Utility_status_proc},
    {DLG_RESOURCE, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "RESOURCE_DLG", Resource_dlg_proc},
    // Instrument test dialogs.
    {DLG_TW_ADDRESS, DLG_MODAL_DIALOG, 0, 0, "", 0, "KRV_COMM_TW_ADDRESS_DLG", TW_address_dlg_proc},
    {DLG_TW_USB_STATUS, DLG_MODAL_DIALOG, 12, 0, "", 0, "KRV_COMM_TW_USB_STATUS_DLG", TW_usb_status_dlg_proc},
    {DLG_TW_USB_TEST, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "KRV_COMM_TW_USB_TEST_DLG", TW_usb_test_dlg_proc},
    {DLG_TW_RS232_TEST, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "KRV_COMM_TW_RS232_TEST_DLG", TW_rs232_test_dlg_proc},
#endif
// Renesas and TWII dialogs.
#if CARRIED_BY_RENESAS_TESTER
    {DLG_RENESAS_TESTER, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_RENESAS_TESTER_DLG", Renesas_tester_dlg_proc},
    {DLG_RENESAS_FLASH, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_RENESAS_FLASH_DLG", Renesas_flash_dlg_proc},
    {DLG_SELECT_BLOCKS, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_SELECT_BLOCKS_DLG", Select_blocks_dlg_proc},
#endif
#if CARRIED_BY_BOOT_LOADER
    {DLG_TWII_BOOT_LOADER, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_TWII_BOOT_LOADER_DLG", Boot_loader_dlg_proc},
#endif
#if CARRIED_BY_UPDATER
    {DLG_SW_LOADER, DLG_MODAL_DIALOG, 9, 0, "", 0, "KRV_COMM_TWII_SOFTWARE_LOADER_DLG", Sw_loader_dlg_proc},
#endif
};

} // namespace

void Dlg_register_all()
{
    for (const Dlg_row &row : qDlg_rows)
        Dlg_register(row.dNumber, row.dFlags, row.dIcon_kind, row.dTab_index, row.szTab_label, row.dCommand_id,
                     row.szTemplate, row.lpDlgProc);
}

// Numbers in registration order, for checks of the table.
std::uint32_t Dlg_registered_numbers(std::uint32_t *qdNumbers, std::uint32_t dMax)
{
    std::uint32_t n = 0;
    for (const Dlg_row &row : qDlg_rows)
        if (n < dMax) qdNumbers[n++] = row.dNumber;
    return n;
}

bool Dlg_may_close_all()
{
#if CARRIED_BY_UTILITIES_ONLY
    // Unsaved text of the editor is saved or dropped only as the user says.
    return Text_editor_may_close();
#else
    return true; // no dialog of this build keeps unsaved work past its own closing
#endif
}
