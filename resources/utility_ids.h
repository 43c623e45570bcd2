// Control and menu ids of the shared utility dialogs (button box, system
// status, pause, date code, About) and of the text log view.
#pragma once

// Dialog 1, BUTTON_BOX_DLG.
#define IDC_BOX_MESSAGE     5369   // owner-drawn message
#define IDC_BOX_ENTRY       6355   // entry field, plain style
#define IDC_BOX_ENTRY_DEC   6358   // entry field, decimal style
#define IDC_BOX_LIST        5269   // list of choices

// Dialog 2, UTILITY_STATUS_DLG, and its menu UTILITY_STATUS.
#define IDC_STATUS_BLOCKS_GROUP 5664
#define IDC_STATUS_BLOCKS       5667
#define IDC_STATUS_FILES_GROUP  4872
#define IDC_STATUS_FILES        4874
#define IDM_STATUS_HEX          2303
#define IDM_STATUS_DECIMAL      2099
#define IDM_STATUS_HELP         3147

// Dialog 3, PAUSE_DLG.
#define IDC_PAUSE_GROUP     6361
#define IDC_PAUSE_BAR       6362

// Dialog 4, ROMAN_DATE_DLG.
#define IDC_DATE_MONTH      4610
#define IDC_DATE_DAY        5431
#define IDC_DATE_YEAR       6639
#define IDC_DATE_CODE       5961
#define IDC_DATE_COUNT      4611
#define IDC_DATE_CALCULATE  4309
#define IDM_DATE_TODAY      2095

// HELP_TEXT_DLG: a tool's help text, wrapped in a read-only box.
#define IDC_HELP_TEXT       6990

// Status icon box every managed dialog may carry.
#ifndef IDC_DLG_ICON_BOX
#define IDC_DLG_ICON_BOX    5063
#endif
