#pragma once
// Serial transport to the first-generation handpiece: the COM port of the current
// link, the byte I/O with its quiet times, one-byte commands with their echoes, the
// packets with their headers, and the replies the handpiece sends on its own.
#include <windows.h>

#include <cstdint>

#include "link/link.h"
#include "link/rs232_proto.h"

// Settings of a port as the link opens it.
inline constexpr DWORD dRS232_BAUD = 56000;

// Opens the port (handle field, name "COM1" .., baud rate, parity, stop bits, data
// bits) and sets its state and time-outs. False when it cannot be opened (nothing
// reported) or does not take the settings (error 1).
bool bRS232_open(LINK_session &S, HANDLE *phPort, const char *szPort, DWORD dBaud, BYTE byParity, BYTE byStop_bits,
                 BYTE byData_bits);
// Closes the current link's port, clears szStatus and the identification flags.
void vRS232_close(LINK_session &S);
// Writes the bytes one at a time; non-zero on success.
std::uint32_t iRS232_write(LINK_session &S, const void *pBytes, std::uint32_t dCount);
// Reads until dCount bytes are in or none came for dQuiet_ms; the number read.
std::uint32_t iRS232_read(LINK_session &S, void *pBuffer, std::uint32_t dCount, std::uint32_t dQuiet_ms);
// Reads and discards what arrives for dMilliseconds; the number discarded.
std::uint32_t iRS232_drain(LINK_session &S, std::uint32_t dMilliseconds);
// Waits for the one-byte acknowledgement of a code.
bool bRS232_wait_ack(LINK_session &S, std::uint8_t byCode, std::uint32_t dTimeout_ms);
// One command, with whatever the code needs (the packet command of the program).
bool bRS232_command(LINK_session &S, std::uint32_t dCode);
// Sends a code and waits up to 2000 ms for its acknowledgement.
bool bRS232_cmd_ack(LINK_session &S, std::uint32_t dCode);
bool bRS232_send_packet(LINK_session &S, std::uint8_t byCode, std::uint8_t byPackets, std::uint8_t byNumber,
                        const void *pData, std::uint32_t dLength, bool bWait_ack, std::uint32_t dTimeout_ms);
// A whole transfer from the PC: the code, its acknowledgement, then the packets.
bool bRS232_send_data(LINK_session &S, std::uint8_t byCode, const void *pData, std::uint32_t dLength);
// One packet from the handpiece. byCode 0: the code byte was read already (the last
// packet code received is taken as the expected one).
bool bRS232_recv_packet(LINK_session &S, std::uint8_t byCode, RS232_header *pHeader, void *pData,
                        std::uint32_t *pdLength, std::uint32_t dLargest);
// A whole transfer from the handpiece whose first code byte was read already.
bool bRS232_recv_data(LINK_session &S, std::uint8_t byCode, void *pDest, std::uint32_t dLength);
// Receives one reply-coded packet if one is waiting: its code, 0 when nothing was handled.
std::uint32_t iRS232_receive(LINK_session &S, void *pBuffer, std::uint32_t dSize);
// Sends a NACK and reports its error; false.
bool bRS232_nack(LINK_session &S, std::uint8_t byNack);
// A display command with its parameter block.
void vRS232_display(LINK_session &S, std::uint32_t dCode, const std::uint32_t qdWords[4], const char *szText,
                    std::uint32_t dFont);
// Reports an RS232 error into szStatus (flag 0x40000). Returns 0.
std::uint32_t vRS232_error(LINK_session &S, std::uint32_t dError);
