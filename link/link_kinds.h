#pragma once
// Target kinds, port choices and link state flags of the link record: window-free,
// so that the step decisions of long jobs can name them.
#include <cstdint>

#include "model/hp_identity.h"

// Target kinds (iDevice).
inline constexpr std::uint32_t LINK_TW_USB = 1;       // first generation on the instrument USB driver
inline constexpr std::uint32_t LINK_TW_RS232 = 2;     // first generation on a COM port
inline constexpr std::uint32_t LINK_RENESAS_BOOT = 3; // H8SX/1653 in boot mode
inline constexpr std::uint32_t LINK_TWII_USB = 4;     // TWII (Pocket) running its application

// Port choices (iPort).
inline constexpr std::uint32_t LINK_PORT_SEARCH = 0;
inline constexpr std::uint32_t LINK_PORT_USB = 1;

// Link state flags (tLink). Every bit from 0x1000 up is an error bit.
inline constexpr std::uint32_t LINK_UP = 0x00000001;        // a target answered and was identified
inline constexpr std::uint32_t LINK_SEARCHING = 0x00000002; // search in progress
inline constexpr std::uint32_t LINK_SUSPENDED = 0x00000004; // automatic opening suspended (RS232 setup)
inline constexpr std::uint32_t LINK_NOT_FOUND = 0x00000008; // search ended without a link
inline constexpr std::uint32_t LINK_TRY_USB = 0x00000010;   // the USB device is being tried
inline constexpr std::uint32_t LINK_TRY_COM1 = 0x00000100;  // COM1 .. COM4 being tried:
inline constexpr std::uint32_t LINK_TRY_COM2 = 0x00000200;  //   one bit each
inline constexpr std::uint32_t LINK_TRY_COM3 = 0x00000400;
inline constexpr std::uint32_t LINK_TRY_COM4 = 0x00000800;
inline constexpr std::uint32_t LINK_ERR_SIZE = 0x00001000;       // dSize of the record is wrong
inline constexpr std::uint32_t LINK_ERR_TIMEOUT = 0x00002000;    // the target did not answer in time
inline constexpr std::uint32_t LINK_ERR_PORT = 0x00004000;       // unknown port index
inline constexpr std::uint32_t LINK_ERR_TARGET = 0x00008000;     // wrong target or unidentified software
inline constexpr std::uint32_t LINK_ERR_BOOT = 0x00010000;       // Renesas boot-mode inquiry failed
inline constexpr std::uint32_t LINK_ERR_USB = 0x00020000;        // a USB error was reported
inline constexpr std::uint32_t LINK_ERR_RS232 = 0x00040000;      // an RS232 error was reported
inline constexpr std::uint32_t LINK_ERR_DESCRIPTOR = 0x00080000; // USB device descriptor unreadable
inline constexpr std::uint32_t LINK_ERROR_MASK = 0xFFFFF000;

// Error bits of a USB report (each adds its text; 0x1, 0x800, 0x1000, 0x2000 add none).
inline constexpr std::uint32_t USB_ERR_LENGTH = 0x0001;
inline constexpr std::uint32_t USB_ERR_OPEN = 0x0002;
inline constexpr std::uint32_t USB_ERR_TEST = 0x0010;
inline constexpr std::uint32_t USB_ERR_DEVICE = 0x0020;
inline constexpr std::uint32_t USB_ERR_VENDOR = 0x0040;
inline constexpr std::uint32_t USB_ERR_PRODUCT = 0x0080;
inline constexpr std::uint32_t USB_ERR_WRITE = 0x0100;
inline constexpr std::uint32_t USB_ERR_READ = 0x0200;
inline constexpr std::uint32_t USB_ERR_RESET = 0x0400;
inline constexpr std::uint32_t USB_ERR_STATUS = 0x2000;
inline constexpr std::uint32_t USB_ERR_COMPARE = 0x4000;
inline constexpr std::uint32_t USB_ERR_RANGE = 0x8000;

// The link record: one link to a handpiece, its port, state and what was found on it.
// The handles are the system's (the invalid handle value when closed).
struct KRV_COMM {
    std::uint32_t dSize;       // size of this record; a record with another value is refused
    void *hUSB;                // open USB device, the invalid handle value when closed
    void *hRS232;              // open COM port, the invalid handle value when closed
    std::uint32_t iPort;       // port to use: 0 search all, 1 USB, 2..5 COM1..COM4
    char szPort[26];           // "COM1" .. "COM4" being tried or open
    char szStatus[500];        // current status text
    std::uint32_t tLink;       // link state flags (LINK_* bits above)
    std::uint32_t iDevice;     // target kind (LINK_TW_USB ..), 0 until identified
    std::uint32_t dVendor_id;  // USB vendor id from the device descriptor
    std::uint32_t dProduct_id; // USB product id from the device descriptor
    char szName[26];           // product name of the target
    char szRelease[26];        // release text of its firmware
    char szVersion[26];        // firmware version text
    char szSerial[26];         // serial number text
};

// Who is connected, as the last identification found it: the search fills it once
// from the handpiece's identity record and the transfers, commands and conversions
// that follow the handpiece's layout are handed it (or the release and serial in it).
// The host copy of the identity record may be edited or restored from a file; this
// stays what the handpiece said.
struct LINK_identity {
    std::uint32_t iDevice;    // target kind (LINK_TW_USB ..), 0 until identified
    char snName[26];          // product name
    char snRelease[26];       // release text of the firmware
    char snVersion[26];       // firmware version: the release the layouts follow
    char snSerial_number[26]; // serial number
};

// The handpiece the record conversions convert for: the identity's release and
// serial number (pointers into the identity, so they follow a new identification).
inline HP_identity Hp_identity(const LINK_identity &id)
{
    return HP_identity{id.snVersion, id.snSerial_number};
}
