#pragma once
// Loader-mode operations of the first-generation handpiece, the parts that need no
// driver: the loader commands and their status replies, the flash sectors and the span
// of a flash update, S3 record text (decoding and formatting) and the built-in loader.
#include <cstdint>

// ---- Loader commands ------------------------------------------------------------------
// Three bytes sent on the command pipe (from a zeroed 64-byte buffer); the 3-byte
// status that follows echoes byte 0 when the command was accepted.
inline constexpr std::uint8_t EZ_CMD_RESET = 0xAA;
inline constexpr std::uint8_t EZ_CMD_JUMP = 0xAB;
inline constexpr std::uint8_t EZ_CMD_ERASE = 0x21; // "!"
inline constexpr std::uint32_t EZ_LOADER_COMMAND_SIZE = 3;

// Result codes of an erase (status byte 1).
inline constexpr std::uint8_t EZ_ERASE_DONE = 0;
inline constexpr std::uint8_t EZ_ERASE_FAILED = 4;
inline constexpr std::uint8_t EZ_ERASE_COMM_FAILED = 5; // USB controller <-> main processor

// Builds a loader command in a zeroed 64-byte buffer: byte 0 the command, byte 1 its
// argument.
void vEZ_loader_command(std::uint8_t qbyCommand[64], std::uint8_t byCommand, std::uint8_t byArgument);

// ---- Flash sectors --------------------------------------------------------------------
inline constexpr std::uint32_t EZ_INT_FLASH = 0x00000000, EZ_INT_FLASH_SIZE = 0x20000, EZ_INT_SECTOR = 0x4000;
inline constexpr std::uint32_t EZ_EXT_FLASH = 0x80000000, EZ_EXT_FLASH_SIZE = 0x40000, EZ_EXT_SECTOR = 0x2000;
inline constexpr std::uint32_t EZ_SECTOR_ALL_INTERNAL = 8; // sectors 1 to 7, one after the other
inline constexpr std::uint32_t EZ_SECTOR_EXT_FIRST = 10;   // 10 .. 41: external sectors
inline constexpr std::uint32_t EZ_SECTOR_EXT_LAST = 41;
inline constexpr std::uint32_t EZ_SECTOR_ALL_EXTERNAL = 50; // the whole external flash in one command
// Repeats of one sector's erase that answered an unknown result code, while erasing
// all internal sectors.
inline constexpr std::uint32_t EZ_ERASE_REPEATS = 3;

// Sector indexes the erase command takes: 0 to 8, 10 to 41 and 50.
bool bEZ_sector_index_ok(std::uint32_t dIndex);
// The text of a successful erase of dIndex (0..7, 10..41, 50; 8 has its own).
void vEZ_erase_ok_text(char *szText, std::uint32_t dCapacity, std::uint32_t dIndex);
// Start address and size of one sector (0..7, 10..41); false for any other index.
bool bEZ_sector_range(std::uint32_t dIndex, std::uint32_t *pdStart, std::uint32_t *pdSize);

// The whole sectors a flash update of dLength bytes at dAddress touches.
struct EZ_FLASH_SPAN {
    std::uint32_t dBase;        // the address rounded down to its sector
    std::uint32_t dSector_size; // 0x4000 internal, 0x2000 external
    std::uint32_t dFirst_index; // sector index of the base
    std::uint32_t dSectors;     // whole sectors covering (address - base) + length bytes
    std::uint32_t dBytes;       // dSectors * dSector_size
};
// False when the address lies in neither flash window or the sectors would run past
// the end of its window.
bool bEZ_flash_span(std::uint32_t dAddress, std::uint32_t dLength, EZ_FLASH_SPAN *pSpan);
// The smallest span holding both (same window); false when they lie in different windows.
bool bEZ_span_union(const EZ_FLASH_SPAN &a, const EZ_FLASH_SPAN &b, EZ_FLASH_SPAN *pUnion);
// Whether two spans share a sector.
bool bEZ_span_overlap(const EZ_FLASH_SPAN &a, const EZ_FLASH_SPAN &b);

// ---- Status replies -------------------------------------------------------------------
// What a status reply of an erase means: 0 done; otherwise the failure text and its
// error bits. An unknown result code gives the text of EZ_ERASE_UNKNOWN.
struct EZ_STATUS_TEXT {
    const char *szText;   // null when done
    std::uint32_t tError; // error bits of the report
    bool bUnknown;        // accepted, but a result code the protocol does not know
};
EZ_STATUS_TEXT EZ_erase_status(const std::uint8_t qbyStatus[3]);

// ---- S3 record text -------------------------------------------------------------------
inline constexpr std::uint32_t S3_MAX_DATA = 64;
// The next S3 record at or after *pdPos: decodes its data into qbyData and its address
// into *pdAddress, moves *pdPos on and counts lines in *pdLine. Answers the number of
// data bytes; 0 at the end of the text, on a record without data, and on a format
// error (then *pbFormat_error is set and *pdLine names the line).
int iS3_parse_step(std::uint8_t qbyData[S3_MAX_DATA], const char *szText, std::uint32_t *pdPos, std::uint32_t dLength,
                   std::uint32_t *pdAddress, std::uint32_t *pdLine, bool *pbFormat_error);
// One S3 record of dCount bytes (at most 64) at dAddress, with "\r\n"; answers the
// length of the text (at most 2 + 2 + 8 + 128 + 2 + 2 = 144 characters plus the NUL).
int iS3_format(char *szOut, const std::uint8_t *pbyData, std::uint32_t dAddress, std::uint32_t dCount);
inline constexpr std::uint32_t S3_LINE_ROOM = 150;

// ---- The built-in loader --------------------------------------------------------------
inline constexpr std::uint32_t dLOADER_SLOTS = 132;
inline constexpr std::uint32_t dLOADER_SLOT = 80;
extern const char qszLoader_S[dLOADER_SLOTS][dLOADER_SLOT];
extern const std::uint32_t dLoader_S; // lines in use
// Joins the loader's lines into one text: from each slot the characters up to its
// carriage return or line feed, plus the carriage returns and line feeds that follow,
// at most 80 characters. Answers the length (without the NUL); szOut has room for
// dLOADER_SLOTS * dLOADER_SLOT + 1 characters.
std::uint32_t dLoader_text(char *szOut);
inline constexpr std::uint32_t dLOADER_TEXT_ROOM = dLOADER_SLOTS * dLOADER_SLOT + 1;

// The number of data bytes the S3 records of a text carry (up to the first format error).
std::uint32_t dS3_text_bytes(const char *szText, std::uint32_t dLength);
