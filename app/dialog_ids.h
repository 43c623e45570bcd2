#pragma once
// Every dialog of the program by number, named once. The dialog table, Dlg_open and
// the menu switch use these names; the numbers are those the dialogs register under.
#include <cstdint>

enum : std::uint32_t {
    DLG_NONE = 0, // no dialog (a progress display that belongs to none)
    // Shared utility dialogs and developer tools.
    DLG_BUTTON_BOX = 1,
    DLG_UTILITY_STATUS = 2,
    DLG_PAUSE = 3,
    DLG_ROMAN_DATE = 4,
    DLG_RESOURCE = 5,
    DLG_EDIT_TEXT = 6,
    DLG_ABOUT = 7,
    // Port setup and transfer.
    DLG_SETUP_PORTS = 10,
    DLG_SETUP_RS232 = 11,
    DLG_SETUP_PARALLEL = 12,
    DLG_SETUP_USB = 13,
    DLG_USB_PLUG_PLAY = 14,
    // Target database tabs.
    DLG_LIVE_DATA = 15,
    DLG_SETTINGS = 16,
    DLG_STRUCTURES = 17,
    // Instrument test dialogs.
    DLG_TW_USB_STATUS = 18,
    DLG_TW_USB_TEST = 19,
    DLG_TW_RS232_TEST = 20,
    DLG_TW_ADDRESS = 21,
    // Renesas tools.
    DLG_RENESAS_TESTER = 22,
    DLG_RENESAS_FLASH = 23,
    DLG_SELECT_BLOCKS = 24,
    // Target database tabs (continued) and transfer.
    DLG_MEASUREMENT = 25,
    DLG_TRANSFER = 26,
    DLG_COMMAND_TESTER = 27,
    // TWII loaders.
    DLG_TWII_BOOT_LOADER = 31,
    DLG_SW_LOADER = 32,
};
