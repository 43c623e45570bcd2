// Firmware descriptor of a TWII application image.
//
// A 128-byte record at flash address 0x00003800, inside erase block EB3 (the first
// application block, which the updater erases first and programs last). Only the
// simulated handpiece reads it: it tells whether the application blocks hold a whole
// application and which release it is. wandtool itself treats the image as opaque bytes;
// the generator of the built-in stand-in image fills the descriptor in with
// vFw_descriptor_fill.
//
// Layout (all numbers big-endian, as the handpiece stores them):
//   0x00  8 bytes  magic "TWSIMAPP"
//   0x08 26 bytes  firmware version text, NUL-padded ("TW0A.00.26.00")
//   0x22  8 bytes  release name, NUL-padded ("325")
//   0x2A  2 bytes  zero
//   0x2C  u32      first covered flash address (0x00003000)
//   0x30  u32      end address, exclusive (0x00050000)
//   0x34  u32      CRC-32 (IEEE 802.3, reflected, init and final xor 0xFFFFFFFF) of the
//                  flash bytes in [first, end), the 128 descriptor bytes taken as 0xFF
//   0x38..0x7F     zero
// The application is valid when the magic and the CRC match; a half-programmed
// application therefore leaves the handpiece in its boot code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::uint32_t dFW_DESC_ADDRESS = 0x00003800;
inline constexpr std::size_t dFW_DESC_SIZE = 128;
inline constexpr std::uint32_t dFW_DESC_FIRST = 0x00003000; // usual first covered address
inline constexpr std::uint32_t dFW_DESC_END = 0x00050000;   // usual end, exclusive
inline constexpr char szFW_DESC_MAGIC[9] = "TWSIMAPP";

inline constexpr std::size_t dFW_DESC_OFS_MAGIC = 0x00;
inline constexpr std::size_t dFW_DESC_OFS_VERSION = 0x08; // 26 bytes
inline constexpr std::size_t dFW_DESC_OFS_RELEASE = 0x22; // 8 bytes
inline constexpr std::size_t dFW_DESC_OFS_FIRST = 0x2C;
inline constexpr std::size_t dFW_DESC_OFS_END = 0x30;
inline constexpr std::size_t dFW_DESC_OFS_CRC = 0x34;

// What a valid descriptor says.
struct FW_descriptor {
    char szVersion[27]; // NUL-terminated copy of the 26-byte field
    char szRelease[9];  // NUL-terminated copy of the 8-byte field
    std::uint32_t dFirst;
    std::uint32_t dEnd;
    std::uint32_t dCrc;
};

// CRC-32 (IEEE 802.3) continued over more bytes: start with crc = 0.
std::uint32_t dFw_crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The CRC of flash[first, end) with the descriptor bytes taken as 0xFF. `flash` is the
// whole flash from address 0. 0 and false when the range does not lie inside `flash`
// or is empty.
bool bFw_descriptor_crc(std::span<const std::uint8_t> flash, std::uint32_t first, std::uint32_t end,
                        std::uint32_t *crc_out);

// Writes a descriptor for `version` (at most 25 characters) and `release` (at most 7)
// covering [first, end) into `flash` (the whole flash image from address 0) and fills
// in the CRC over the bytes already in place. false (flash unchanged) when a text is
// too long, the range is empty, does not hold the descriptor or runs past the image.
bool bFw_descriptor_fill(std::span<std::uint8_t> flash, const char *version, const char *release,
                         std::uint32_t first = dFW_DESC_FIRST, std::uint32_t end = dFW_DESC_END);

// Reads and checks the descriptor of `flash` (whole flash from address 0). true when
// the magic matches, the range is sound and the CRC matches; `out` (optional) is then
// filled.
bool bFw_descriptor_check(std::span<const std::uint8_t> flash, FW_descriptor *out);
