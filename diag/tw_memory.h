#pragma once
// The first-generation handpiece's memory as the test dialogs see it: the four
// memory windows, the memory-map text, the flash sector choices, the address
// request of the address dialog, and the connection-test texts by language.
#include <cstddef>
#include <cstdint>

// ---- memory map ---------------------------------------------------------------------
struct TW_REGION {
    const char *szName;   // "Internal FLASH", ...
    std::uint32_t dStart; // first address
    std::uint32_t dSize;  // bytes
};
inline constexpr std::size_t N_TW_REGIONS = 4;
// In the order of the memory-map text: internal flash, internal RAM, external flash,
// external RAM.
extern const TW_REGION qTW_REGIONS[N_TW_REGIONS];
inline constexpr std::size_t TW_REGION_INT_FLASH = 0, TW_REGION_INT_RAM = 1, TW_REGION_EXT_FLASH = 2,
                             TW_REGION_EXT_RAM = 3;

// The region an address lies in, or -1.
int iTW_region(std::uint32_t dAddress);
// The memory-map text: one line per region, "Internal FLASH:\t0x%8.8x to 0x%8.8x,\t%dK\r\n"
// and so on. Answers the length written (0 when it does not fit).
std::size_t dTW_memory_map_text(char *szOut, std::size_t dCap);
// "Read memory FAILED, Address = 0x%8.8x, Length = %d, Out of Range" when the start
// address lies outside every memory window (the length is not checked); false and
// szOut untouched otherwise.
bool bTW_out_of_range_text(std::uint32_t dAddress, std::uint32_t dLength, char *szOut, std::size_t dCap);

// ---- flash sectors ------------------------------------------------------------------
// The choices of the address dialog's sector lists: the internal list holds "All
// internal" (8) and sectors 0..7, the external list "All external" (50) and sectors
// 10..41, each sector shown as "%d, 0x%8.8x" with its first address.
inline constexpr std::uint32_t N_TW_INT_CHOICES = 9;
inline constexpr std::uint32_t N_TW_EXT_CHOICES = 33;
struct TW_SECTOR_CHOICE {
    char szLabel[32];
    std::uint32_t dValue; // the erase index
};
// Choice dIndex of a list (bExternal picks the list); false past its end.
bool bTW_sector_choice(bool bExternal, std::uint32_t dIndex, TW_SECTOR_CHOICE *pChoice);
// What an erase request does with the two chosen values (-1: none chosen): the erase
// indexes to send in order (internal first), at most two. Internal values below 9
// and external values 10..41 or 50 are sent; anything else is dropped.
std::uint32_t dTW_erase_plan(int iInternal, int iExternal, std::uint32_t qdOut[2]);

// ---- address request ----------------------------------------------------------------
inline constexpr std::uint32_t TW_ADDR_SHOW = 0x1;
inline constexpr std::uint32_t TW_ADDR_DECIMAL = 0x2;
inline constexpr std::uint32_t TW_LEN_SHOW = 0x10;
inline constexpr std::uint32_t TW_LEN_DECIMAL = 0x20;
inline constexpr std::uint32_t TW_SECTOR_SHOW = 0x2000;

struct TW_ADDRESS_REQUEST {
    std::uint32_t tFlags;
    std::uint32_t dAddress;
    std::uint32_t dLength;
    int iInternal_sector; // erase index chosen in the internal list, -1 none
    int iExternal_sector; // erase index chosen in the external list, -1 none
    char szTitle[64];     // caption of the dialog ("" keeps the template's)
};

// A number as the address dialog shows it: "%d" when decimal, else "%8.8x".
void vTW_number_text(std::uint32_t dValue, bool bDecimal, char *szOut, std::size_t dCap);
// Reads a number typed into the dialog: decimal digits, or hexadecimal digits with an
// optional "0x". False for empty text, a stray character or a value above 32 bits.
bool bTW_number_parse(const char *szText, bool bDecimal, std::uint32_t *pdValue);

// ---- connection test -----------------------------------------------------------------
// The title and failure texts of the USB connection test. Index 1..6 English, German,
// French, Spanish, Italian, Portuguese; 0 and anything above 6 count as English.
const char *szTW_usb_test_title(std::uint32_t dLanguage);
const char *szTW_usb_test_failure(std::uint32_t dLanguage);
// How long the connection test waits before it shows the failure text, ms.
inline constexpr std::uint32_t dTW_USB_TEST_PATIENCE = 5000;
