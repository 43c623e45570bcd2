#pragma once
// Renesas USB driver: the application request protocol of the TWII handpiece and the
// H8SX/1653 boot-mode command protocol. Framing, area rules, checksums and reply
// parsing only; no driver calls (those are in renesas.cpp).
#include <cstddef>
#include <cstdint>

// Driver requests of the Renesas USB driver.
inline constexpr uint32_t REN_IOCTL_BULK_OUT = 0x00222405;   // send bytes, no out buffer
inline constexpr uint32_t REN_IOCTL_BULK_IN = 0x00222402;    // receive bytes, no in buffer
inline constexpr uint32_t REN_IOCTL_DESCRIPTOR = 0x0022240C; // 18-byte device descriptor

// Application requests.
inline constexpr uint32_t REN_HEADER_SIZE = 12;
inline constexpr uint32_t REN_BLOCK_MAX = 128; // one read or write block
inline constexpr uint32_t REN_PART_MAX = 64;   // data bytes behind one header
inline constexpr uint8_t REN_AREA_RAM_READ = 1, REN_AREA_RAM_WRITE = 2;
inline constexpr uint8_t REN_AREA_FLASH_READ = 3, REN_AREA_FLASH_WRITE = 4;
inline constexpr uint8_t REN_AREA_EXT_READ = 5, REN_AREA_EXT_WRITE = 6;
inline constexpr uint8_t REN_CMD_ERASE_BLOCK = 9, REN_CMD_RESET = 10, REN_CMD_LOCK = 11;

// Address ranges of the areas (end is the first address past the range).
inline constexpr uint32_t REN_RAM_START = 0x00FF2000, REN_RAM_END = 0x00FFBFFF;
inline constexpr uint32_t REN_EXT_START = 0x00200000, REN_EXT_END = 0x00240000;
inline constexpr uint32_t REN_FLASH_END = 0x00060000; // 384 KB internal flash

// Chooses the area command for a block of dLength bytes at dAddress; 1 with *pbyArea
// set, 0 when the length exceeds 128 or the block lies outside every range. A block
// that starts in a range and runs past its end is refused.
int iRen_area(uint32_t dAddress, uint32_t dLength, int bRead, uint8_t *pbyArea);

// Builds the 12-byte request header (address or command data little-endian, the
// length field as given, read flag 1 for reads).
void vRen_header(uint8_t qbyHeader[REN_HEADER_SIZE], uint8_t byCommand, uint32_t dAddress, uint32_t dLength, int bRead);

// Renesas error texts; codes not in the table give "Unknown Failure: %d".
// Writes at most nCapacity bytes including the terminator; answers the buffer.
char *szRen_error_text(int iCode, char *szText, size_t nCapacity);

// ---------------------------------------------------------------------------------
// Boot mode of the H8SX/1653.
inline constexpr uint8_t BOOT_ACK = 0x06;
inline constexpr uint8_t BOOT_BITRATE = 0x55, BOOT_BITRATE_REPLY = 0xE6;
inline constexpr uint8_t BOOT_DEVICE_INQUIRY = 0x20, BOOT_DEVICE_SELECT = 0x10;
inline constexpr uint8_t BOOT_CLOCK_INQUIRY = 0x21, BOOT_CLOCK_SELECT = 0x11;
inline constexpr uint8_t BOOT_RATIO_INQUIRY = 0x22, BOOT_FREQUENCY_INQUIRY = 0x23;
inline constexpr uint8_t BOOT_USER_BOOT_INQUIRY = 0x25, BOOT_USER_AREA_INQUIRY = 0x26;
inline constexpr uint8_t BOOT_UNIT_INQUIRY = 0x27, BOOT_NEW_BITRATE = 0x3F;
inline constexpr uint8_t BOOT_CONFIRM = 0x06, BOOT_PROGRAM_STATE = 0x40;
inline constexpr uint8_t BOOT_STATUS = 0x4F, BOOT_STATUS_REPLY = 0x5F;
inline constexpr uint8_t BOOT_ERASE_SELECT = 0x48, BOOT_PROGRAM_SELECT = 0x43;
inline constexpr uint8_t BOOT_PROGRAM = 0x50, BOOT_ERASE_BLOCK = 0x58;
inline constexpr uint8_t BOOT_SELECTION_ERROR = 0x54; // second byte of a selection's error answer
inline constexpr uint32_t BOOT_REPLY_MAX = 128;
inline constexpr uint32_t BOOT_AREAS_MAX = 8;

// What the boot program told about itself; kept for programming and for display.
struct REN_BOOT_AREA {
    uint32_t dStart;
    uint32_t dEnd;
};

struct REN_BOOT_INFO {
    uint8_t qbyDevice_code[4]; // first listed device
    uint8_t byClock_mode;      // first listed clock mode
    uint8_t byRatio_count;     // number of ratios of the first ratio list
    uint8_t qbyRatio[8];       // the first ratio list
    uint32_t dProgram_unit;    // programming unit in bytes; 65535 until the inquiry answered
    uint32_t dUser_boot_areas;
    REN_BOOT_AREA qUser_boot[BOOT_AREAS_MAX];
    uint32_t dUser_areas;
    REN_BOOT_AREA qUser[BOOT_AREAS_MAX];
    // The inquiry replies as received, for display.
    uint8_t qbyDevices[BOOT_REPLY_MAX];
    uint32_t dDevices;
    uint8_t qbyClock_modes[BOOT_REPLY_MAX];
    uint32_t dClock_modes;
    uint8_t qbyRatios[BOOT_REPLY_MAX];
    uint32_t dRatios;
    uint8_t qbyFrequencies[BOOT_REPLY_MAX];
    uint32_t dFrequencies;
};

// Stores the checksum (two's complement of the byte sum) after the dCount bytes and
// answers it; all dCount + 1 bytes then add up to 0 modulo 256.
uint8_t iBoot_sum(uint8_t *pbyBytes, uint32_t dCount);

// Builds "command, size, data, sum" into pbyFrame (room for nData + 3); answers its length.
uint32_t dBoot_frame(uint8_t *pbyFrame, uint8_t byCommand, const uint8_t *pbyData, uint8_t nData);
// Builds a programming frame: 0x50, address (most significant first), the unit, sum.
uint32_t dBoot_program_frame(uint8_t *pbyFrame, uint32_t dAddress, const uint8_t *pbyData, uint32_t nData);
// The new bit rate selection frame from the kept ratio list (12.00 MHz input, bit rate 0).
uint32_t dBoot_bitrate_frame(uint8_t qbyFrame[10], const REN_BOOT_INFO *pInfo);

// An inquiry reply is well formed: the expected reply code, a size byte that fits
// the bytes received and a checksum that makes them add up to 0.
int bBoot_reply_ok(const uint8_t *pbyReply, uint32_t nReceived, uint8_t byReply_code);

// Parse the inquiry replies into the work area (each also keeps the raw reply).
// Each answers 0 when the reply is malformed or lists nothing.
int bBoot_parse_devices(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived);
int bBoot_parse_clock_modes(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived);
int bBoot_parse_ratios(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived);
int bBoot_parse_frequencies(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived);
int bBoot_parse_areas(REN_BOOT_AREA *qAreas, uint32_t *pdCount, const uint8_t *pbyReply, uint32_t nReceived,
                      uint8_t byReply_code);
int bBoot_parse_unit(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived);
