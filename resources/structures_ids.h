#pragma once
// Dialogs 16 (Settings) and 17 (Structures): menu commands and controls.

// Structures menu (KRV_COMM_STRUCTURES): selections.
#define IDM_STR_CATALOGUE 2558
#define IDM_STR_VERSION 2607
#define IDM_STR_USB_HOST 2600
#define IDM_STR_SETUP 2473
#define IDM_STR_SETTINGS 2472
#define IDM_STR_MODE 2396
#define IDM_STR_SHADE_TOOTH 2512
#define IDM_STR_SHADE_TAB 2511
#define IDM_STR_SHADE_VERIFY 2507
#define IDM_STR_SHADE_MEAS 2506
#define IDM_STR_NORM 2401
#define IDM_STR_DETAILS 2357
#define IDM_STR_RESULTS 2456
#define IDM_STR_DATA 2096
#define IDM_STR_MEAS 2356
// Structures menu: commands.
#define IDM_STR_CLEAR 2056
#define IDM_STR_DEFAULTS 2101
#define IDM_STR_VIEW 2608
#define IDM_STR_RESET 2450
#define IDM_STR_FILE_LOAD 40001
#define IDM_STR_FILE_SAVE 40002

// Settings menu (KRV_COMM_SETTINGS).
#define IDM_SET_VERSION 2064
#define IDM_SET_SETTINGS 2155
#define IDM_SET_DEFAULT 2101
#define IDM_SET_CLEAR 2050
#define IDM_SET_TODAY 2097
#define IDM_SET_VIEW 2608

// Controls.
#define IDC_STR_TEXT 4401
#define IDC_STR_UPLOAD 4402
#define IDC_STR_DOWNLOAD 4403
#define IDC_STR_STATUS 4404
#define IDC_SET_LIST 4411
#define IDC_SET_UPLOAD 4412
#define IDC_SET_DOWNLOAD 4413
#define IDC_SET_RELOAD 4414
#define IDC_SET_STATUS 4415
#define IDC_STRUCT_ICON 5063
#define IDC_STRUCT_BAR 6236 // progress bar of a transfer (owner-drawn)
