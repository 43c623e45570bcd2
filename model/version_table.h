// Firmware release table and Windows sizes of the catalogue slots.
//
// Everything here takes the release it answers about as an argument: the
// layout conversions ask bRelease_at_least / bRelease_is about the release
// they were handed, and the identification hands the connected handpiece's
// release to bVersion_sizes. Nothing here reads which handpiece is connected.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int VERSION_ROWS = 13;
inline constexpr int CATALOGUE_SLOTS = 17;

// Catalogue slots (the handpiece's COMM_structure_table, in slot order).
enum : int {
    SLOT_COMM_VERSION = 0,
    SLOT_SETUP_ROM = 1,
    SLOT_TUVO_SHADE_ROM = 2,
    SLOT_NORM = 3,
    SLOT_MEASURE_DETAILS = 4,
    SLOT_RESULTS = 5,
    SLOT_DATA = 6,
    SLOT_COMM_USB_HOST = 7,
    SLOT_TW_PS_BUFF = 8,      // ADD_1; TWII from TW0A.00.24.00: verify-shade record
    SLOT_TW_TF_BUFFER = 9,    // ADD_2; TWII from TW0A.00.24.00: TWII_mode
    SLOT_TW_PS_PARM = 10,     // ADD_3: PS parameter block
    SLOT_TW_TOUCHSCREEN = 11, // ADD_4
    SLOT_COMM_DISPLAY_TEXT = 12,
    SLOT_TW_TEST_FIXTURE = 13, // ADD_5
    SLOT_MEAS = 14,
    SLOT_SETTINGS = 15,
    SLOT_COMM_STRUCTURE_SIZE = 16,
};

// Release texts as the handpieces report them.
inline constexpr const char szTW26[] = "TW0A.00.26.00";
inline constexpr const char szTW25[] = "TW0A.00.25.00";
inline constexpr const char szTW24[] = "TW0A.00.24.00";
inline constexpr const char szTW23[] = "TW0A.00.23.00";
inline constexpr const char szTW22[] = "TW0A.00.22.00";
inline constexpr const char szTW21[] = "TW0A.00.21.00"; // no row: never the connected release
inline constexpr const char szTW20[] = "TW0A.00.20.00";
inline constexpr const char szTW19[] = "TW0A.00.19.00";
inline constexpr const char szTW18[] = "TW0A.00.18.00";
inline constexpr const char szTW17[] = "TW0A.00.17.00";
inline constexpr const char szTW16[] = "TW0A.00.16.00";
inline constexpr const char szTW15[] = "TW0A.00.15.00";
inline constexpr const char szTW14[] = "TW0A.00.14.00";
inline constexpr const char szTW11[] = "TW0A.00.11.00";

struct FIRMWARE_VERSION {
    char snVersion[26];
    char snRelease_date[26];
    uint32_t qdSize[CATALOGUE_SLOTS]; // by column, see qiVersion_column_slot
};

// The 13 supported releases, newest first. Rows 0..4 are TWII firmware,
// rows 5..12 first-generation firmware.
extern const std::array<FIRMWARE_VERSION, VERSION_ROWS> qVersion_table;

// Column c of qdSize sizes catalogue slot qiVersion_column_slot[c].
inline constexpr std::array<int, CATALOGUE_SLOTS> qiVersion_column_slot = {
    SLOT_SETUP_ROM,     SLOT_MEASURE_DETAILS,    SLOT_TUVO_SHADE_ROM, SLOT_RESULTS,           SLOT_DATA,
    SLOT_COMM_USB_HOST, SLOT_COMM_VERSION,       SLOT_NORM,           SLOT_COMM_DISPLAY_TEXT, SLOT_TW_PS_BUFF,
    SLOT_TW_TF_BUFFER,  SLOT_TW_PS_PARM,         SLOT_TW_TOUCHSCREEN, SLOT_TW_TEST_FIXTURE,   SLOT_MEAS,
    SLOT_SETTINGS,      SLOT_COMM_STRUCTURE_SIZE};

// Windows size of each catalogue slot: the number of bytes a transfer moves.
// The connected release's live in the host copies (HOST_copies::qdWindows_size);
// these functions take the table they change. Starting values: slot 16 68,
// slot 7 64, slot 0 260, all others 0. Only bVersion_sizes changes a table after
// that (and vVersion_sizes_start, which puts the starting values back).
using Windows_sizes = uint32_t[CATALOGUE_SLOTS];
void vVersion_sizes_start(Windows_sizes &qdWindows_size);

// Row of a release text (exact, case-sensitive, bounded to the 26-byte
// field; a field without a terminator matches nothing), or -1.
int iVersion_row(const char *pszVersion);

// Release comparisons of a given release text (pszConverting, bounded to the
// 26-byte field like iVersion_row; nullptr is no release) with a reference.
// True when both are rows of the table and pszConverting is the same or newer
// (row number not larger).
bool bRelease_at_least(const char *pszConverting, const char *pszRelease);
// True when pszConverting equals pszRelease exactly (pszRelease shorter than
// the 26-byte field; never reads pszConverting past its terminator).
bool bRelease_is(const char *pszConverting, const char *pszRelease);
// Windows size of catalogue slot iSlot in the given release, 0 when the
// release is not in the table.
uint32_t dRelease_size(const char *pszRelease, int iSlot);

// Copies the sizes of release pszRelease (the connected handpiece's, as the
// identification found it) into qdWindows_size. False, and nothing changed,
// when the release is not in the table.
bool bVersion_sizes(const char *pszRelease, Windows_sizes &qdWindows_size);
