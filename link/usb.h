#pragma once
// The USB side of the link: identification of a USB target, the instrument USB
// transport (open, close, descriptor, block reads and writes dispatched by target
// kind) and the first-generation memory protocol of the EZ-USB driver.
#include <windows.h>

#include <cstdint>

#include "link/ez_proto.h"
#include "link/link.h"

// The 16-bit USB vendor id the maker's handpieces report.
inline constexpr std::uint32_t LINK_INSTRUMENT_VENDOR = WT_INSTRUMENT_VENDOR; // a build setting
inline constexpr std::uint32_t LINK_PRODUCT_TW_USB = 0x5061;
inline constexpr std::uint32_t LINK_PRODUCT_TWII = 0x5062;
inline constexpr std::uint32_t LINK_RENESAS_VENDOR = 0x045B;
inline constexpr std::uint32_t LINK_RENESAS_BOOT_PRODUCT = 0x0025;

// Device names and the interface class of the drivers.
inline constexpr char szUSB_DEVICE_TINTWAND[] = "\\\\.\\Tntwnd0-0";
inline constexpr char szUSB_DEVICE_EZUSB[] = "\\\\.\\ezusb-0";
inline constexpr GUID USB_RENESAS_CLASS = {
    0x00873FDF, 0x61A8, 0x11D1, {0xAA, 0x5E, 0x00, 0xC0, 0x4F, 0xB1, 0x72, 0x8B}};

// ---- Link state ---------------------------------------------------------------------
// Clears the session's identification flags (whenever a USB or COM handle is closed).
void vLink_clear_identification(LINK_session &S);

// ---- Link context and identification ---------------------------------------------
// The current link exists and its dSize is right.
bool bLink_valid(LINK_session &S);
bool bLink_handle_open(HANDLE h);
// Opens the USB device if needed, reads its descriptor and identifies the target.
bool bLink_USB_identify(LINK_session &S, KRV_COMM *lpLink);
// Opens the COM port named in szPort and identifies a first-generation handpiece;
// 8 for a record with a wrong dSize.
std::uint32_t bLink_RS232_identify(LINK_session &S, KRV_COMM *lpLink);
// Link indicator: 12 first generation USB, 13 RS232, 15 TWII or boot mode, 9 none;
// the seat sets the window's text when one is given.
std::uint32_t iLink_state_text(LINK_session &S, HWND hWnd);
bool bUSB_load_software(LINK_session &S);
bool bUSB_load_table(LINK_session &S);
bool bUSB_ready(LINK_session &S);
bool bUSB_not_ready(LINK_session &S, const char *szMessage);
// Records and reports a USB event (tError 0: true) or error (false).
bool bUSB_report(LINK_session &S, const char *szText, std::uint32_t tError);

// ---- Instrument USB transport ---------------------------------------------------------
bool bUSB_open(LINK_session &S);
// Reads the 18-byte descriptor; answers the bytes delivered (0 on failure). The outputs
// are filled only when all 18 came back.
std::uint32_t bUSB_descriptor(LINK_session &S, std::uint8_t *qbyDescriptor, std::uint32_t *pdVendor,
                              std::uint32_t *pdProduct);
// Appends the descriptor's fields, one line each (bounded to 5000 bytes).
bool bUSB_descriptor_text(LINK_session &S, char *szText);
bool bUSB_alive(LINK_session &S);
bool bUSB_read(LINK_session &S, void *pDest, std::uint32_t dAddress, std::uint32_t dLength);
bool bUSB_write(LINK_session &S, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength);
// Writes a record so that it persists: TWII by a write and, with bCommit, the store
// command; first generation by the loader's flash update.
bool bUSB_write_target(LINK_session &S, bool bCommit, const void *pSource, std::uint32_t dAddress,
                       std::uint32_t dLength);

// ---- First-generation memory protocol ----------------------------------------------
int iEZ_read_block(LINK_session &S, void *pDest, std::uint32_t dAddress, int iLength);
int iEZ_write_block(LINK_session &S, const void *pSource, std::uint32_t dAddress, int iLength);
std::uint32_t iEZ_gather(LINK_session &S, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength);
bool bEZ_read(LINK_session &S, void *pDest, std::uint32_t dAddress, std::uint32_t dLength);
bool bEZ_write(LINK_session &S, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength);
// One EZ-USB pipe transfer (for the loader operations): answers the bytes delivered,
// 0 when the request failed.
std::uint32_t dEZ_pipe_write(LINK_session &S, std::uint32_t dPipe, const void *pData, std::uint32_t dLength,
                             bool *pbOk);
std::uint32_t dEZ_pipe_read(LINK_session &S, std::uint32_t dPipe, void *pData, std::uint32_t dLength, bool *pbOk);
