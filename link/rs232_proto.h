// Packet protocol of the first-generation handpiece's serial port: the code tables,
// the 8-byte packet header with its 16-bit sum and XOR, the receiver of one packet,
// the checks of a whole transfer, the display parameter block and the error texts.
//
// Window-free: the serial transport (link/rs232.cpp) and the simulated handpiece's
// serial firmware (sim/sim_serial.cpp) both build on it.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- command, reply and NACK codes --------------------------------------------------

inline constexpr std::uint8_t RS232_NOP = 1;
inline constexpr std::uint8_t RS232_RESET = 2;
inline constexpr std::uint8_t RS232_SLAVE = 3;
inline constexpr std::uint8_t RS232_ECHO_LIVE = 4;
inline constexpr std::uint8_t RS232_ECHO_OFF = 6;
inline constexpr std::uint8_t RS232_ECHO_MEAS_LIVE = 7;
inline constexpr std::uint8_t RS232_ECHO_MEAS = 9;
inline constexpr std::uint8_t RS232_ECHO_MEAS_OFF = 10;
inline constexpr std::uint8_t RS232_ECHO_SWITCHES = 11;
inline constexpr std::uint8_t RS232_ECHO_SWITCHES_OFF = 12;
inline constexpr std::uint8_t RS232_ECHO_ERRORS = 13;
inline constexpr std::uint8_t RS232_ECHO_ERRORS_OFF = 14;
inline constexpr std::uint8_t RS232_ECHO_LAMP = 15;
inline constexpr std::uint8_t RS232_ECHO_LAMP_OFF = 16;
inline constexpr std::uint8_t RS232_IDLE_ON = 17;
inline constexpr std::uint8_t RS232_IDLE_OFF = 18;
inline constexpr std::uint8_t RS232_LAMP_ON = 19;
inline constexpr std::uint8_t RS232_LAMP_OFF = 20;
inline constexpr std::uint8_t RS232_SHUTTER_OPEN = 21;
inline constexpr std::uint8_t RS232_SHUTTER_CLOSED = 22;
inline constexpr std::uint8_t RS232_CLEAR_QUEUE = 25;
inline constexpr std::uint8_t RS232_ECHO_RESULTS = 26;
inline constexpr std::uint8_t RS232_ECHO_RESULTS_OFF = 27;
inline constexpr std::uint8_t RS232_SEND_VERSION = 30; // first of the record requests 30 .. 41
inline constexpr std::uint8_t RS232_SEND_SETUP = 31;
inline constexpr std::uint8_t RS232_SEND_PS = 32;
inline constexpr std::uint8_t RS232_SEND_NORM = 33;
inline constexpr std::uint8_t RS232_SEND_DETAILS = 34;
inline constexpr std::uint8_t RS232_SEND_TOOTH = 35; // 35 .. 38: the four shade tables
inline constexpr std::uint8_t RS232_SEND_DATA = 39;
inline constexpr std::uint8_t RS232_SEND_CATALOGUE = 40;
inline constexpr std::uint8_t RS232_SEND_RESULTS = 41;
inline constexpr std::uint8_t RS232_DISPLAY_CLEAR = 128;
inline constexpr std::uint8_t RS232_DISPLAY_TEXT = 129;
inline constexpr std::uint8_t RS232_DISPLAY_BITMAP = 132;
inline constexpr std::uint8_t RS232_PS_FROM_PC = 142;

inline constexpr std::uint8_t RS232_REPLY_READY = 150;
inline constexpr std::uint8_t RS232_REPLY_SETUP = 151;
inline constexpr std::uint8_t RS232_REPLY_VERSION = 152;
inline constexpr std::uint8_t RS232_REPLY_PS = 153;
inline constexpr std::uint8_t RS232_REPLY_NORM = 154;
inline constexpr std::uint8_t RS232_REPLY_DETAILS = 155;
inline constexpr std::uint8_t RS232_REPLY_DATA = 156;
inline constexpr std::uint8_t RS232_REPLY_TOOTH = 157; // 157 .. 160: the four shade tables
inline constexpr std::uint8_t RS232_REPLY_CATALOGUE = 161;
inline constexpr std::uint8_t RS232_REPLY_RESULTS = 162;
inline constexpr std::uint8_t RS232_REPLY_SWITCHES = 172;
inline constexpr std::uint8_t RS232_REPLY_LAMP = 173;
inline constexpr std::uint8_t RS232_REPLY_START_NORM = 174;
inline constexpr std::uint8_t RS232_REPLY_START_MEAS = 175;
inline constexpr std::uint8_t RS232_REPLY_LIVE = 176;

inline constexpr std::uint8_t RS232_NACK_UNKNOWN = 200;
inline constexpr std::uint8_t RS232_NACK_WRONG = 201;
inline constexpr std::uint8_t RS232_NACK_CHECKSUM = 202;
inline constexpr std::uint8_t RS232_NACK_PARITY = 203;
inline constexpr std::uint8_t RS232_NACK_TIMEOUT = 204;
inline constexpr std::uint8_t RS232_NACK_LENGTH = 205;
inline constexpr std::uint8_t RS232_NACK_NUM_PACKETS = 206;
inline constexpr std::uint8_t RS232_NACK_PACKET_NUM = 207;
inline constexpr std::uint8_t RS232_NACK_TOTAL = 208;

// Name of a command code as the test dialogs show it ("" when it has none).
const char *szRS232_command_name(std::uint32_t code);
// Name of a reply code ("" when it has none).
const char *szRS232_reply_name(std::uint32_t code);
// Name of a NACK code ("" outside 200 .. 208).
const char *szRS232_nack_name(std::uint32_t code);

// ---- errors ---------------------------------------------------------------------------

inline constexpr std::uint32_t RS232_ERR_NOT_AVAILABLE = 1;
inline constexpr std::uint32_t RS232_ERR_SETUP = 2;
inline constexpr std::uint32_t RS232_ERR_TX_FULL = 3;
inline constexpr std::uint32_t RS232_ERR_TX_OVERRUN = 4;
inline constexpr std::uint32_t RS232_ERR_RX_PARITY = 5;
inline constexpr std::uint32_t RS232_ERR_RX_OVERFLOW = 6;
inline constexpr std::uint32_t RS232_ERR_RX_FRAME = 7;
inline constexpr std::uint32_t RS232_ERR_IO = 8;
inline constexpr std::uint32_t RS232_ERR_OTHER = 9;
inline constexpr std::uint32_t RS232_ERR_NO_ACK = 10;
inline constexpr std::uint32_t RS232_ERR_CHECKSUM = 11;
inline constexpr std::uint32_t RS232_ERR_PARITY = 12;
inline constexpr std::uint32_t RS232_ERR_UNKNOWN = 13;
inline constexpr std::uint32_t RS232_ERR_WRONG = 14;
inline constexpr std::uint32_t RS232_ERR_LENGTH = 15;
inline constexpr std::uint32_t RS232_ERR_NUM_PACKETS = 16;
inline constexpr std::uint32_t RS232_ERR_ORDER = 17;
inline constexpr std::uint32_t RS232_ERR_TOTAL = 18;
inline constexpr std::uint32_t RS232_ERR_OVERFLOW = 19;
inline constexpr std::uint32_t RS232_ERR_TIMEOUT = 20;
inline constexpr std::uint32_t RS232_ERR_NO_REPLY = 21;
inline constexpr std::uint32_t RS232_ERR_HALTED = 22;

// Text of an error code; null for an unknown code.
const char *szRS232_error_text(std::uint32_t error);
// The error a NACK code stands for (0 outside 200 .. 208).
std::uint32_t dRS232_nack_error(std::uint32_t nack);
// The error an acknowledgement byte other than the awaited code stands for: 0 for the
// byte 0 (fails without a report), otherwise the NACK's error or "unknown command".
std::uint32_t dRS232_ack_error(std::uint8_t byte);
// The error of the system's last error code after a failed read or write (0 none).
std::uint32_t dRS232_system_error(std::uint32_t last_error);

// ---- packets --------------------------------------------------------------------------

inline constexpr std::size_t RS232_HEADER = 8;
inline constexpr std::size_t RS232_PACKET_DATA = 500;   // data bytes of a full packet
inline constexpr std::uint32_t RS232_MAX_PACKETS = 255; // the header's count is one byte

struct RS232_header {
    std::uint8_t byCode;
    std::uint16_t wLength;  // data bytes in this packet
    std::uint16_t wSum;     // sum of the data bytes, low 16 bits
    std::uint8_t byXor;     // XOR of the data bytes
    std::uint8_t byPackets; // packets of the transfer
    std::uint8_t byNumber;  // this packet's number, from 1
};

std::uint16_t wRS232_sum(const std::uint8_t *data, std::size_t n);
std::uint8_t byRS232_xor(const std::uint8_t *data, std::size_t n);
// Packets a transfer of n bytes uses: ceil(n / 500).
std::uint32_t dRS232_packets(std::size_t n);
// The 8 header bytes for a packet of n data bytes (n at most 500).
void vRS232_header_build(std::uint8_t out[RS232_HEADER], std::uint8_t code, const std::uint8_t *data, std::size_t n,
                         std::uint8_t packets, std::uint8_t number);
RS232_header RS232_header_parse(const std::uint8_t in[RS232_HEADER]);

// ---- receiving one packet ---------------------------------------------------------------
//
// A state machine over the incoming bytes, free of any clock: the transport feeds what
// arrived and applies the quiet times itself (too few header bytes: NACK 204; too
// few data bytes: NACK 205). Every byte sequence ends in a defined state; the data
// never goes past the given room.

enum RS232_rx_result : int {
    RS232_RX_HEADER = 0, // more header bytes wanted
    RS232_RX_DATA = 1,   // more data bytes wanted
    RS232_RX_DONE = 2,   // a whole packet whose sum and XOR match its header
    RS232_RX_FAILED = 3, // the packet is refused; byNack says which NACK answers it
};

struct RS232_rx {
    std::uint8_t byCode; // expected code (the caller may have read it already)
    std::uint8_t qbyHeader[RS232_HEADER];
    std::size_t nHeader;   // header bytes in
    RS232_header header;   // valid once the header is complete
    std::uint8_t *pbyData; // room for the data
    std::size_t nRoom;     // largest data length accepted
    std::size_t nData;     // data bytes in
    int iState;            // an RS232_rx_result
    std::uint8_t byNack;   // when failed: 201 wrong code, 205 length, 202 sum, 203 XOR
};

// Starts a packet. `code_read` true: the code byte was read by the caller (it is
// taken as the header's first byte). `room` bytes at `data` take the data.
void vRS232_rx_start(RS232_rx *rx, std::uint8_t code, bool code_read, std::uint8_t *data, std::size_t room);
// Feeds bytes; stops at the end of the packet or at a refusal. *used (optional) says how
// many bytes were taken; the rest belong to whatever follows.
RS232_rx_result iRS232_rx_feed(RS232_rx *rx, const std::uint8_t *bytes, std::size_t n, std::size_t *used);
// Bytes the packet still wants in its current part (header or data).
std::size_t dRS232_rx_wanted(const RS232_rx *rx);

// ---- a whole transfer from the handpiece ---------------------------------------------------

struct RS232_transfer {
    std::uint32_t dLength;   // bytes expected
    std::uint32_t dExpected; // packets the first header announced
    std::uint32_t dCount;    // packets in
    std::uint32_t dTotal;    // bytes in
};

enum : int {
    RS232_XFER_NEXT = 0, // acknowledge and receive the next packet
    RS232_XFER_END = 1,  // all in: send the final acknowledgement
};

void vRS232_transfer_start(RS232_transfer *t, std::uint32_t length);
// Room for the next packet's data: the rest of the length, at most 500.
std::uint32_t dRS232_transfer_room(const RS232_transfer *t);
// After a packet: RS232_XFER_NEXT, RS232_XFER_END, or the NACK code that refuses the
// transfer (207 order, 208 total length, 206 packet count).
int iRS232_transfer_packet(RS232_transfer *t, const RS232_header &h);

// ---- display command --------------------------------------------------------------------

inline constexpr std::size_t RS232_DISPLAY_ROOM = 20 + 80;
// The parameter block of a display command: four words and the font, in the
// handpiece's byte order (big-endian), and for 129 the text (at most 79 characters, NUL-terminated). Returns its length.
std::size_t dRS232_display_block(std::uint8_t out[RS232_DISPLAY_ROOM], std::uint32_t code, const std::uint32_t words[4],
                                 const char *text, std::uint32_t font);

// ---- records of the replies ----------------------------------------------------------------

struct RS232_reply_record {
    std::uint8_t byReply;   // reply code
    std::uint8_t byCommand; // the request that asks for it (0 none)
    std::int8_t iSlot;      // catalogue slot whose Windows size is one record (-1: the catalogue, 68)
    std::uint8_t byCount;   // records back to back
};
// The record a reply code carries (151 .. 162), null for any other code.
const RS232_reply_record *pRS232_reply_record(std::uint32_t reply);
// The reply code a record request (30 .. 41) is answered with, 0 for none.
std::uint8_t byRS232_reply_of(std::uint32_t command);

// ---- the serial link's state in the link session ----------------------------------

// The port settings the link chose when it opened the port, as it wrote them into the
// port's state record (the system's names of those fields).
struct RS232_PORT_SET {
    std::uint32_t BaudRate;
    std::uint8_t ByteSize;
    std::uint8_t Parity;
    std::uint8_t StopBits;
    std::uint32_t fParity;
    std::uint32_t fTXContinueOnXoff;
    std::uint32_t fDtrControl;
    std::uint32_t fRtsControl;
    std::uint32_t fAbortOnError;
};

// What the serial transport keeps while a port is open.
struct RS232_STATE {
    bool bBusy;                // a command is running
    bool bLive_echo;           // command 4 is in force
    std::uint32_t dLast_write; // tick of the last byte written
    std::uint32_t dLast_read;  // tick of the last bytes read
    std::uint8_t byLast_code;  // code of the last packet received
    std::uint8_t byLast_nack;  // the last NACK sent or received (0 none since the command began)
    std::uint32_t dPaced_ms;   // the pauses the protocol prescribed, summed (for the benchmark)
    RS232_PORT_SET Dcb;        // the settings the port was set to
};
