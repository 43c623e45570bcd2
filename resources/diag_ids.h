#pragma once
// Instrument test dialogs (18 connection test, 19 USB tester, 20 RS232 tester,
// 21 addresses) and the command tester (27): control and menu ids.

// Dialog 18: connection test.
#define IDC_TWS_PANEL 5369         // owner-drawn text panel
#define IDC_TWS_ICON 5063          // status icon box

// Dialog 19: USB tester.
#define IDC_TWU_CLEAR_STATUS 4449  // "Clear >>": empties the status list
#define IDC_TWU_CREATE 4565        // "Create Handle"
#define IDC_TWU_CLOSE 4457         // "Close Handle"
#define IDC_TWU_TEST 6346          // "Test"
#define IDC_TWU_RESET 5938         // "Reset"
#define IDC_TWU_JUMP 5111          // "Jump to 0x4200"
#define IDC_TWU_STATUS_LIST 6241   // status list
#define IDC_TWU_GROUP 6234         // group "Tintwand Interface/control" (progress status text)
#define IDC_TWU_STOP 6256          // "Stop"
#define IDC_TWU_MONITOR 5428       // "Monitor Uploads"
#define IDC_TWU_CLEAR_TEXT 4450    // "Clear >>": empties the text box
#define IDC_TWU_ERASE 4808         // "Erase FLASH"
#define IDC_TWU_DOWNLOAD 4764      // "Download >>"
#define IDC_TWU_NEXT 4771          // "Next >>" / "0x%8.8x >>"
#define IDC_TWU_UPLOAD 6423        // "Upload <<"
#define IDC_TWU_COMPARE 4544       // "Compare"
#define IDC_TWU_BAR 6236           // progress bar (owner-drawn)
#define IDC_TWU_TEXT 6355          // the text box (one page)
#define IDC_TWU_PAGE_BACK 6356     // "<< Back" (pages of the text box)
#define IDC_TWU_PAGE_NEXT 6357     // "Next >>"
#define IDC_TWU_PAGE_LINE 6358     // page line, "Overflow, data limited to 32K bytes"

#define IDM_TWU_OPEN 2223
#define IDM_TWU_APPEND 2164
#define IDM_TWU_SAVE_AS 2233
#define IDM_TWU_UPLOAD_FILE 2595
#define IDM_TWU_LOADER 2596
#define IDM_TWU_COMPARE_FILE 2069
#define IDM_TWU_DESCRIPTOR 2599
#define IDM_TWU_MEMORY_MAP 2394
#define IDM_TWU_HELP 2300

// Dialog 20: RS232 tester.
#define IDC_TWR_COM1 4520          // Com1 .. Com4
#define IDC_TWR_COM2 4521
#define IDC_TWR_COM3 4522
#define IDC_TWR_COM4 4523
#define IDC_TWR_ENABLE 5963        // "RS232 Enable" / "Open RS232" / "Close (%s)"
#define IDC_TWR_DATA_GROUP 6037    // "Hex Data" / "Decimal Data" / "ASCII string"
#define IDC_TWR_DATA 6038          // data line
#define IDC_TWR_SEND 6034          // "&Send"
#define IDC_TWR_COMMANDS 6035      // command list
#define IDC_TWR_CLEAR_LOG 6036     // "Clear" (log, reply and data lines)
#define IDC_TWR_REPLY 6042         // reply line
#define IDC_TWR_LOG 6039           // log
#define IDC_TWR_QUEUE_LINE 5895    // last received line
#define IDC_TWR_CLEAR_QUEUE 5892   // "Clear" (receive queue)
#define IDC_TWR_QUEUE 5893         // receive queue log

#define IDM_TWR_HEX 2303
#define IDM_TWR_DEC 2099
#define IDM_TWR_ASCII 2019

// Dialog 21: addresses.
#define IDC_TWA_ADDR_GROUP 4055    // group "Address"
#define IDC_TWA_ADDR_HEX 5025
#define IDC_TWA_ADDR_DEC 4612
#define IDC_TWA_ADDRESS 4054
#define IDC_TWA_LEN_GROUP 5236     // group "Length"
#define IDC_TWA_LEN_HEX 5027
#define IDC_TWA_LEN_DEC 4613
#define IDC_TWA_LENGTH 5235
#define IDC_TWA_MAP_GROUP 5667     // group "Memory Map"
#define IDC_TWA_RAM_INT 5666
#define IDC_TWA_RAM_EXT 5665
#define IDC_TWA_FLASH_INT 4914
#define IDC_TWA_FLASH_EXT 4913
#define IDC_TWA_SECTOR_GROUP 5104  // group "FLASH Sector"
#define IDC_TWA_INTERNAL 5103      // check box "Internal"
#define IDC_TWA_INT_LIST 5102
#define IDC_TWA_EXTERNAL 4834      // check box "External"
#define IDC_TWA_EXT_LIST 4833

// Dialog 27: command tester.
#define IDC_CMT_ICON 5063
#define IDC_CMT_STATUS 6234        // group "Status"
#define IDC_CMT_BAR 6236           // its progress button
#define IDC_CMT_COMMANDS 4557      // command list
#define IDC_CMT_FUNCTIONS 4942     // function list
#define IDC_CMT_LINK 4558          // the link's status text
#define IDC_CMT_REPLY 4559        // the read-back of the last exchange
