// Deterministic stand-in for the handpiece firmware of the built-in container.
//
// Used at build time by the include-file generator (fwgen) and by the tests that
// check the compiled container against it. The image looks like an H8SX/1653
// firmware: a vector table with the reset vector 0x00000400, boot code in blocks
// EB0 to EB2, an application from EB3 up to most of EB12 with its firmware
// descriptor at 0x00003800, and the default TWII setup record in the handpiece's
// layout at dSTANDIN_SETUP_ADDRESS (EB13, outside the range the descriptor's CRC
// covers, so that the boot loader's LED-filter patch leaves the application valid).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t dSTANDIN_RESET_VECTOR = 0x00000400;
inline constexpr std::uint32_t dSTANDIN_BOOT_END = 0x00002A40; // boot code ends here
inline constexpr std::uint32_t dSTANDIN_APP_START = 0x00003000;
inline constexpr std::uint32_t dSTANDIN_APP_END = 0x0004C3A0; // application ends here
inline constexpr std::uint32_t dSTANDIN_SETUP_ADDRESS = 0x00050000;
inline constexpr std::uint32_t dSTANDIN_SETUP_SIZE = 1392;

inline constexpr std::uint32_t dSTANDIN_DESC_ADDRESS = 0x00003800;
inline constexpr std::uint32_t dSTANDIN_DESC_SIZE = 128;
inline constexpr std::uint32_t dSTANDIN_DESC_FIRST = 0x00003000;
inline constexpr std::uint32_t dSTANDIN_DESC_END = 0x00050000;
inline constexpr char szSTANDIN_VERSION[] = "TW0A.00.26.00";
inline constexpr char szSTANDIN_RELEASE[] = "325";
inline constexpr char szSTANDIN_DATE[] = "April 5, 2011";

// The default TWII setup record in the PC layout (host byte order), 1392 bytes.
void vStandin_setup_pc(std::uint8_t *qbySetup);

// The same record in the handpiece's layout (big-endian words, names as they are).
void vStandin_setup_handpiece(std::uint8_t *qbySetup);

// The whole 0x60000-byte stand-in image, carrying the setup record above.
void vStandin_image(std::uint8_t *qbyImage);

// The same image carrying the given setup record (PC layout, 1392 bytes), put
// into the handpiece's layout. The build passes the program's own default TWII
// setup image, so that the boot loader finds exactly that record.
void vStandin_image_setup(std::uint8_t *qbyImage, const void *pSetup_pc);

// A setup record from the PC layout into the handpiece's layout: every 4-byte
// field big-endian, the 25 name bytes of each reference tile as they are, the
// 3 padding bytes zero.
void vStandin_setup_to_handpiece(const void *pSetup_pc, std::uint8_t *qbySetup);

// CRC-32 (IEEE 802.3, reflected, init and final xor 0xFFFFFFFF) continued from
// dCrc (start with 0).
std::uint32_t dStandin_crc32(std::uint32_t dCrc, const std::uint8_t *p, std::size_t n);

// The descriptor's CRC of image[first, end) with the 128 descriptor bytes taken
// as 0xFF.
std::uint32_t dStandin_descriptor_crc(const std::uint8_t *qbyImage, std::uint32_t dFirst, std::uint32_t dEnd);
