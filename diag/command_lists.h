#pragma once
// The lists of the command testers: the command block entries of both generations
// with the parameter each one asks for, the purpose-level functions, and the RS232
// tester's command list, its data line by radix and its receive-queue lines.
#include <cstddef>
#include <cstdint>

// ---- command block tester -----------------------------------------------------------
struct CMD_TEST_entry {
    char szName[28];        // shown, padded to line up in the list
    std::uint32_t tControl; // value for tControl
    std::uint32_t iState;   // value for iState
};
inline constexpr std::size_t N_CMD_TEST_TWII = 30;
inline constexpr std::size_t N_CMD_TEST_TW = 13; // the first entries of the TWII table
extern const CMD_TEST_entry qCMD_TEST_TWII[N_CMD_TEST_TWII];

// The table of a view (1 first generation, 2 TWII) and its length; null and 0 for any other.
const CMD_TEST_entry *pCmd_test_table(std::uint32_t dView, std::size_t *pdCount);
// One list line: "0x%8.8x\t%s" with the bits and the name.
void vCmd_test_line(const CMD_TEST_entry &entry, char *szOut, std::size_t dCap);

// How an entry is sent.
enum CMD_TEST_road : std::uint32_t {
    CMD_ROAD_PLAIN = 0,  // the block as prepared
    CMD_ROAD_NUMBER = 1, // a number asked first fills one word of the block
    CMD_ROAD_TEXT = 2,   // "Write Text": the display text call
    CMD_ROAD_SHADE = 3,  // "Set Verify Shade": the verify shade call
};
struct CMD_TEST_ask {
    CMD_TEST_road dRoad;
    const char *szPrompt; // the entry dialog's caption, null for plain entries
    std::size_t dWord;    // the block word the number fills (CMD_ROAD_NUMBER)
};
CMD_TEST_ask Cmd_test_ask(std::uint32_t tControl);

// The purpose-level functions of the second list.
inline constexpr std::size_t N_CMD_FUNCTIONS = 5;
extern const char qszCMD_FUNCTIONS[N_CMD_FUNCTIONS][26];

// ---- RS232 tester ---------------------------------------------------------------------
// The command list: one line "%3.3d   %s" per named command code, in code order;
// answers the number of codes (at most dMax) and their values.
std::size_t dRS232_list_codes(std::uint32_t *qdCodes, std::size_t dMax);
void vRS232_list_line(std::uint32_t dCode, char *szOut, std::size_t dCap);

// Radix of the data line and of the receive queue.
inline constexpr std::uint32_t RS232_RADIX_HEX = 0, RS232_RADIX_DEC = 1, RS232_RADIX_ASCII = 2;
inline constexpr std::size_t dRS232_SEND_MAX = 100; // bytes of a numeric data line
// Title of the data group for a radix.
const char *szRS232_radix_title(std::uint32_t dRadix);
// Converts the data line: hexadecimal byte pairs or decimal numbers (0..255), separated
// by blanks or commas, at most 100 bytes; ASCII takes the text unchanged (at most
// dCap bytes). Answers the bytes, 0 for an empty or malformed line.
std::size_t dRS232_parse_data(const char *szLine, std::uint32_t dRadix, std::uint8_t *pbyOut, std::size_t dCap);
// One receive-queue line of a packet: its first 100 bytes by radix, a one-byte packet
// followed by "[%2.2x] " and its name (command, acknowledgement, NACK or "?"), "\r\n".
void vRS232_queue_line(const std::uint8_t *pbyBytes, std::size_t dCount, std::uint32_t dRadix, char *szOut,
                       std::size_t dCap);
