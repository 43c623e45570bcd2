#pragma once
// Renesas flash programmer (dialog 23), block chooser (dialog 24) and Renesas
// tester (dialog 22): control and menu ids.

// Shared by the three dialogs.
#define IDC_REN_STATUS_LINE 5367   // status line
#define IDC_REN_ICON 5063          // status icon box

// Dialog 23: flash programmer.
#define IDC_RFP_FILE 4875          // file name or "No File Opened"
#define IDC_RFP_COUNTS 4641        // "Chars = %d, Lines = %d" / "Line: %d of %d"
#define IDC_RFP_PAGE 5530          // "Page %d of %d, Line %d"
#define IDC_RFP_PROGRESS 6234      // group box "Status:" (progress status text)
#define IDC_RFP_BAR 6236           // progress bar (owner-drawn)
#define IDC_RFP_STATS 6233         // address statistics / block heading
#define IDC_RFP_SKIP 6154          // "Skip Block " / "Skip Blocks %d"
#define IDC_RFP_VIEW 4591          // owner-drawn view panel
#define IDC_RFP_SCROLL 6512        // vertical scroll bar

#define IDM_RFP_OPEN 2223
#define IDM_RFP_APPEND 2164
#define IDM_RFP_CLOSE 2186
#define IDM_RFP_TEST 2261
#define IDM_RFP_INCLUDE 2190
#define IDM_RFP_DEFAULT 2198
#define IDM_RFP_WRITE 2284
#define IDM_RFP_READ 2285
#define IDM_RFP_COMPARE 2282
#define IDM_RFP_ERASE 2283
#define IDM_RFP_PREV 2433
#define IDM_RFP_NEXT 2399
#define IDM_RFP_VIEW_NORMAL 2659
#define IDM_RFP_VIEW_HEX 2660
#define IDM_RFP_VIEW_BLOCKS 2632
#define IDM_REN_LOCK 2346
#define IDM_REN_RESET 2449
#define IDM_RFP_ABORT 2004

// Dialog 24: block chooser.
#define IDC_RSB_FIRST 4915         // check boxes 4915 .. 4928, one per block
#define IDC_RSB_ALL 4078
#define IDC_RSB_NONE 5484
#define IDC_RSB_AUTO 4108
#define IDC_RSB_EXECUTE 4823

// Dialog 22: Renesas tester.
#define IDC_RT_DOWN_GROUP 4760
#define IDC_RT_DOWN_ADDR_GROUP 4761
#define IDC_RT_DOWN_ADDR 4762
#define IDC_RT_DOWN_LEN_GROUP 4768
#define IDC_RT_DOWN_LEN 4769
#define IDC_RT_MATCH 5328
#define IDC_RT_DOWNLOAD 4764
#define IDC_RT_DOWN_DATA 4766
#define IDC_RT_DOWN_TYPE 4773
#define IDC_RT_UP_GROUP 6418
#define IDC_RT_UP_ADDR_GROUP 6420
#define IDC_RT_UP_ADDR 6421
#define IDC_RT_UP_LEN_GROUP 6427
#define IDC_RT_UP_LEN 6428
#define IDC_RT_UPLOAD 6423
#define IDC_RT_UP_DATA 6426
#define IDC_RT_UP_TYPE 6434

#define IDM_RT_COMPARE 2066
#define IDM_RT_ASCII 2099
#define IDM_RT_HEX 2303
#define IDM_RT_HALT 2296
#define IDM_RT_REPEAT 2444
#define IDM_RT_ERASE 2149
