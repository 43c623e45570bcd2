// Every dialog of the program, registered in this order when the main window is
// created. One row per dialog number. A dialog whose procedure is still null is
// not part of the program yet: opening it does nothing. To add a dialog, include
// the header that declares its procedure and put the procedure into its row.
#include "shell/dialogs.h"
#include "shell/utility.h"
#include "update/updater_dlg.h"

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

constexpr std::uint32_t TARGETDB = DLG_GROUP_TARGETDB | DLG_REOPEN_CLOSES; // 0x10002

constexpr Dlg_row qDlg_rows[] = {
    // Port, transfer and target dialogs.
    {10, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_PORTS_DLG", nullptr},
    {14, 0x3, 9, 0, "", 0, "KRV_COMM_USB_PLUG_PLAY_DLG", nullptr},
    {11, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_RS232_DLG", nullptr},
    {12, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_PARALLEL_DLG", nullptr},
    {13, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_USB_DLG", nullptr},
    {26, 0x3, 9, 0, "", 0, "KRV_COMM_TRANSFER_DLG", nullptr},
    {16, TARGETDB, 11, 0, "Settings", 2333, "KRV_COMM_SETTINGS_DLG", nullptr},
    {17, TARGETDB, 0, 1, "Structures", 2335, "KRV_COMM_STRUCTURES_DLG", nullptr},
    {15, TARGETDB, 11, 2, "Live Data", 2328, "KRV_COMM_LIVE_DATA_DLG", nullptr},
    {25, TARGETDB, 11, 3, "Meas Details", 2329, "KRV_COMM_MEASUREMENT_DLG", nullptr},
    {27, TARGETDB, 11, 4, "Cmmd Test", 2323, "KRV_COMM_COMMAND_TESTER_DLG", nullptr},
    // Shared utility dialogs.
    {1, 0x33, 0, 0, "", 0, "BUTTON_BOX_DLG", Button_box_proc},
    {3, 0x3, 0, 0, "", 0, "PAUSE_DLG", Pause_proc},
    {4, 0x3, 0, 0, "", 0, "ROMAN_DATE_DLG", Roman_date_proc},
    {6, 0x2, 0, 0, "", 0, "EDIT_TEXT_DLG", nullptr},
    {7, 0x2, 0, 0, "", 0, "ABOUT_DLG", About_proc},
    {2, 0x2, 0, 0, "", 0, "UTILITY_STATUS_DLG", Utility_status_proc},
    {5, 0x2, 0, 0, "", 0, "RESOURCE_DLG", nullptr},
    // Instrument test dialogs.
    {21, 0x3, 0, 0, "", 0, "KRV_COMM_TW_ADDRESS_DLG", nullptr},
    {18, 0x3, 12, 0, "", 0, "KRV_COMM_TW_USB_STATUS_DLG", nullptr},
    {19, 0x2, 0, 0, "", 0, "KRV_COMM_TW_USB_TEST_DLG", nullptr},
    {20, 0x2, 0, 0, "", 0, "KRV_COMM_TW_RS232_TEST_DLG", nullptr},
    // Renesas and TWII dialogs.
    {22, 0x3, 9, 0, "", 0, "KRV_COMM_RENESAS_TESTER_DLG", nullptr},
    {23, 0x3, 9, 0, "", 0, "KRV_COMM_RENESAS_FLASH_DLG", nullptr},
    {24, 0x3, 9, 0, "", 0, "KRV_COMM_SELECT_BLOCKS_DLG", nullptr},
    {31, 0x3, 9, 0, "", 0, "KRV_COMM_TWII_BOOT_LOADER_DLG", nullptr},
    {32, 0x3, 9, 0, "", 0, "KRV_COMM_TWII_SOFTWARE_LOADER_DLG", Sw_loader_dlg_proc},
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
