#pragma once
// Device layer: the only place the link reaches the USB drivers. The transports call
// these few operations instead of SetupDi*, CreateFileA, DeviceIoControl and
// CloseHandle. When the environment variable TINTWAND_SIM names a handpiece file,
// the simulated handpiece of sim/ answers instead of the drivers; unset (or empty),
// the real drivers are used.
//
// Every request is recorded (code, bytes in, bytes out, result) so that tests can
// check the bytes that went to the handpiece.
#include <cstdint>
#include <vector>

// A device handle; the same value as the Win32 HANDLE (assign it to KRV_COMM::hUSB).
using DEV_HANDLE = void *;
// The invalid-handle value (INVALID_HANDLE_VALUE).
inline DEV_HANDLE hDev_invalid()
{
    return reinterpret_cast<DEV_HANDLE>(static_cast<std::intptr_t>(-1));
}

// The maker's USB vendor id, reported by the first-generation and TWII handpieces.
inline constexpr std::uint32_t dDEV_INSTRUMENT_VENDOR = WT_INSTRUMENT_VENDOR; // a build setting

// Opens the first present interface of the Renesas USB device class
// {00873FDF-61A8-11D1-AA5E-00C04FB1728B} (read and write, shared). Invalid when none opens.
DEV_HANDLE hDev_open_interface();
// Opens a driver device by name ("\\\\.\\Tntwnd0-0", "\\\\.\\ezusb-0"), read and write,
// not shared. Invalid when it does not open.
DEV_HANDLE hDev_open_name(const char *szName);
// One driver request. Answers the request's result; *pdReturned (optional) gets the
// number of bytes the driver delivered. For the EZ-USB bulk write (0x00222051) the
// out buffer holds the bytes to send, as that driver takes them.
bool bDev_ioctl(DEV_HANDLE h, std::uint32_t dCode, const void *pIn, std::uint32_t dIn, void *pOut, std::uint32_t dOut,
                std::uint32_t *pdReturned);
// Closes a handle from one of the opens (an invalid or null handle is ignored).
void vDev_close(DEV_HANDLE h);
// Whether the simulated handpiece is in use (TINTWAND_SIM set).
bool bDev_simulated();

// Ports that another program holds, for trying the program's answer to a busy port on
// a PC (or under Wine) where nothing holds it: the environment variable TINTWAND_HELD
// lists port names separated by commas ("COM2", "USB"). An open of a listed port fails
// as a port held elsewhere fails on Windows (GetLastError() answers
// ERROR_SHARING_VIOLATION, no handle). "USB" stands for every USB open, of the drivers
// and of the simulated handpiece alike. Unset, nothing is held.
bool bDev_held(const char *szPort);
// Opens a serial port ("COM2") for reading and writing, not shared, as the serial link
// needs it. Invalid when it does not open; GetLastError() then says why.
DEV_HANDLE hDev_open_serial(const char *szPort);

// Request record.
struct DEV_REQUEST {
    std::uint32_t dCode;              // control code; 0 for an open, 1 for a close
    std::vector<std::uint8_t> qbyIn;  // in buffer (the pipe number for EZ-USB transfers)
    std::vector<std::uint8_t> qbyOut; // bytes sent (EZ-USB bulk write) or delivered
    std::uint32_t dReturned;          // bytes the driver reported
    bool bResult;                     // result of the request
};
void vDev_record(bool bOn); // on by default
void vDev_record_clear();
const std::vector<DEV_REQUEST> &Dev_requests();

// ---- the simulated backend (used by the operations above; tests may call it) ----
struct Sim_device;
// The running simulated handpiece, loaded from the TINTWAND_SIM file at the first
// open (null when the variable is unset or the file cannot be read).
Sim_device *pDev_sim_device();
// Forgets the running simulated handpiece: the next open reads the file again.
void vDev_sim_reload();
DEV_HANDLE hDev_sim_open_interface();
DEV_HANDLE hDev_sim_open_name(const char *szName);
bool bDev_sim_ioctl(DEV_HANDLE h, std::uint32_t dCode, const void *pIn, std::uint32_t dIn, void *pOut,
                    std::uint32_t dOut, std::uint32_t *pdReturned);
void vDev_sim_close(DEV_HANDLE h);
// Records one request (used by both backends).
void vDev_note(std::uint32_t dCode, const void *pIn, std::uint32_t dIn, const void *pOut, std::uint32_t dOut,
               std::uint32_t dReturned, bool bResult);
