#pragma once
// The link record and the link operations: one link to a handpiece at a time.
// The main window owns the record; the search makes it the current link and
// every other link operation works on the current link.
#include <windows.h>

#include <cstddef>
#include <cstdint>

struct KRV_COMM {
    std::uint32_t dSize;       // size of this record; a record with another value is refused
    HANDLE hUSB;               // open USB device, INVALID_HANDLE_VALUE when closed
    HANDLE hRS232;             // open COM port, INVALID_HANDLE_VALUE when closed
    std::uint32_t iPort;       // port to use: 0 search all, 1 USB, 2..5 COM1..COM4
    char szPort[26];           // "COM1" .. "COM4" being tried or open
    char szStatus[500];        // current status text
    std::uint32_t tLink;       // link state flags (LINK_* bits below)
    std::uint32_t iDevice;     // target kind (LINK_TW_USB ..), 0 until identified
    std::uint32_t dVendor_id;  // USB vendor id from the device descriptor
    std::uint32_t dProduct_id; // USB product id from the device descriptor
    char szName[26];           // product name of the target
    char szRelease[26];        // release text of its firmware
    char szVersion[26];        // firmware version text
    char szSerial[26];         // serial number text
};

// Target kinds (iDevice).
inline constexpr std::uint32_t LINK_TW_USB = 1;       // first generation on the instrument USB driver
inline constexpr std::uint32_t LINK_TW_RS232 = 2;     // first generation on a COM port
inline constexpr std::uint32_t LINK_RENESAS_BOOT = 3; // H8SX/1653 in boot mode
inline constexpr std::uint32_t LINK_TWII_USB = 4;     // TWII (Pocket) running its application

// Port choices (iPort).
inline constexpr std::uint32_t LINK_PORT_SEARCH = 0;
inline constexpr std::uint32_t LINK_PORT_USB = 1;

// Link state flags (tLink). Every bit from 0x1000 up is an error bit.
inline constexpr std::uint32_t LINK_UP = 0x00000001;            // a target answered and was identified
inline constexpr std::uint32_t LINK_SEARCHING = 0x00000002;     // search in progress
inline constexpr std::uint32_t LINK_SUSPENDED = 0x00000004;     // automatic opening suspended (RS232 setup)
inline constexpr std::uint32_t LINK_NOT_FOUND = 0x00000008;     // search ended without a link
inline constexpr std::uint32_t LINK_TRY_USB = 0x00000010;       // the USB device is being tried
inline constexpr std::uint32_t LINK_TRY_COM1 = 0x00000100;      // COM1 .. COM4 being tried:
inline constexpr std::uint32_t LINK_TRY_COM2 = 0x00000200;      //   one bit each
inline constexpr std::uint32_t LINK_TRY_COM3 = 0x00000400;
inline constexpr std::uint32_t LINK_TRY_COM4 = 0x00000800;
inline constexpr std::uint32_t LINK_ERR_SIZE = 0x00001000;      // dSize of the record is wrong
inline constexpr std::uint32_t LINK_ERR_TIMEOUT = 0x00002000;   // the target did not answer in time
inline constexpr std::uint32_t LINK_ERR_PORT = 0x00004000;      // unknown port index
inline constexpr std::uint32_t LINK_ERR_TARGET = 0x00008000;    // wrong target or unidentified software
inline constexpr std::uint32_t LINK_ERR_BOOT = 0x00010000;      // Renesas boot-mode inquiry failed
inline constexpr std::uint32_t LINK_ERR_USB = 0x00020000;       // a USB error was reported
inline constexpr std::uint32_t LINK_ERR_RS232 = 0x00040000;     // an RS232 error was reported
inline constexpr std::uint32_t LINK_ERR_DESCRIPTOR = 0x00080000; // USB device descriptor unreadable
inline constexpr std::uint32_t LINK_ERROR_MASK = 0xFFFFF000;

// The parameter record every link dialog receives when it opens (23 words; the
// two pointer words take the platform's pointer size).
struct KRV_COMM_DLG {
    std::uint32_t dSize;          // size of this record
    KRV_COMM *lpComm;             // the link record
    std::uint32_t dLanguage;      // 1 English (0 too), 2 German, 3 French, 4 Spanish, 5 Italian, 6 Portuguese
    std::uint32_t dView;          // 0 none chosen, 1 first generation, 2 TWII
    std::uint32_t tOptions;       // 0x1 open the port at start, 0x2 do not offer that, 0x8 close once identified
    std::uint32_t bAccept_size;   // non-zero: accept a link record with a wrong dSize
    std::uint32_t qdSpare[13];    // words 6 .. 18
    void *lpRecord;               // word 19: host record to transfer
    std::uint32_t dRecord_size;   // word 20: its size in bytes
    std::uint32_t dSpare21;       // word 21
    std::uint32_t dDirection;     // word 22: 1 download, 2 upload
};
static_assert(sizeof(void *) != 4 || sizeof(KRV_COMM_DLG) == 92, "23 words on 32-bit Windows");
static_assert(offsetof(KRV_COMM_DLG, dRecord_size) == offsetof(KRV_COMM_DLG, lpRecord) + sizeof(void *),
              "word 20 follows the record pointer");

// The main window's link record and the current link (null until the first search).
extern KRV_COMM Main_comm;
extern KRV_COMM *lpComm;

// Whether USB errors are shown in message boxes (set when the main window opens a link).
extern std::uint32_t bReport_errors;
// Text of the last reported USB error (500 characters with the terminator).
extern char szUSB_last_error[500];

// One step of the search for a target: 1 up, 2 still searching (call again),
// 3 failed (reason in szStatus and tLink), 4 automatic opening suspended.
std::uint32_t iLink_search(KRV_COMM *lpLink);
// Closes the USB and COM handles of the current link and resets the record.
void vLink_close();
// Closes the USB handle of the current link when it is open.
void vUSB_close();
