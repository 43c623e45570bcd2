#pragma once
// Port setup and transfer dialogs (10 to 14 and 26): control ids.

// Shared by the dialogs that host the progress display and the status icon.
#define IDC_PRT_PROGRESS 6234 // group box "Status" (progress status text)
#define IDC_PRT_BAR 6236      // progress bar (owner-drawn)
#define IDC_PRT_ICON 5063     // status icon (the link indicator)

// "Open Serial Port" (dialog 10).
#define IDC_PRT_STYLE 7101     // group box "Style"
#define IDC_PRT_AUTOMATIC 7102 // port choice: automatic
#define IDC_PRT_AUTO_OPEN 7103 // check box: open the port at start
#define IDC_PRT_PORT 7104      // group box "Port"
#define IDC_PRT_USB 7105       // port choice: USB
#define IDC_PRT_COM1 7106      // port choices COM1 .. COM4 (consecutive)
#define IDC_PRT_COM2 7107
#define IDC_PRT_COM3 7108
#define IDC_PRT_COM4 7109
#define IDC_PRT_OPEN 7110    // "Open Port" (reads "Ok" once the link is up)
#define IDC_PRT_CLOSE 7111   // "Close Port"
#define IDC_PRT_STOP 7112    // "Stop"
#define IDC_PRT_MESSAGE 7113 // status message
#define IDC_PRT_STATE 7114   // link indicator text

// "Setup RS232 Port" (dialog 11).
#define IDC_RSW_PORT 7201      // port list "Comm 1" .. "Comm 4"
#define IDC_RSW_RATE 7202      // rate: a standard rate or a typed number
#define IDC_RSW_STOP_BITS 7203 // 1, 1.5, 2
#define IDC_RSW_PARITY 7204    // NOPARITY ..
#define IDC_RSW_BYTE_SIZE 7205 // 4 .. 8
#define IDC_RSW_HANDLE 7206    // "(Closed)  - Get Handle" / "Close 0x..."
#define IDC_RSW_GET_DEVICE 7207
#define IDC_RSW_DEVICE 7208 // interface name of the identified device
#define IDC_RSW_PREFIX 7209
#define IDC_RSW_TRANSMIT 7210
#define IDC_RSW_SUFFIX 7211
#define IDC_RSW_SEND 7212
#define IDC_RSW_CLEAR_TX 7213
#define IDC_RSW_RECEIVE 7214
#define IDC_RSW_CLEAR_RX 7215
#define IDC_RSW_DEFAULTS 2100 // restores 56000 baud, 8 data bits, no parity, one stop bit

// "Setup USB Port" (dialog 13).
#define IDC_USB_OPEN 7301  // "Open" / "Handle: 0x..."
#define IDC_USB_CLOSE 7302 // "Close Handle, Port"
#define IDC_USB_TEXT 7303  // descriptor and name

// "First Time Setup" (dialog 14).
#define IDC_FTS_LABEL 7401 // "Language"
#define IDC_FTS_GROUP 7402 // "Select Language"
#define IDC_FTS_LIST 7403  // the six languages
#define IDC_FTS_GUIDE 7404 // installation guide

// "Setup Parallel Port" (dialog 12).
#define IDC_PAR_TEXT 7501

// "Transfer" (dialog 26).
#define IDC_XFR_MESSAGE 7601
