// Window-free texts and decisions of the Renesas flash programmer (dialogs 23 and
// 24) and of the Renesas tester (dialog 22): the block chooser's labels, the three
// views of the programmer, scrolling, the block compare list, and the tester's
// address descriptions, entry readers, data views and compare report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "update/flash_image.h"

// ---- Flash programmer ------------------------------------------------------------

// Views of dialog 23.
enum : std::uint32_t { PROG_VIEW_NORMAL = 0, PROG_VIEW_HEX = 1, PROG_VIEW_BLOCKS = 2 };
inline constexpr std::uint32_t dPROG_TEXT_PAGE = 20;                   // lines per page, text views
inline constexpr std::uint32_t dPROG_BLOCK_PAGE = 16;                  // rows per page, block view
inline constexpr std::uint32_t dPROG_BLOCK_ROWS = N_H8SX1653_RAM / 16; // 24,576
inline constexpr std::uint32_t dPROG_VIEW_MAX_CHARS = 5000;            // normal view
inline constexpr std::uint32_t dPROG_COMPARE_LIMIT = 450;              // compare list
inline constexpr std::uint32_t dPROG_MAX_TABS = 300;

// "%s, %d kBytes, 0x%8.8x to 0x%8.8x": a check box of the block chooser.
void vProg_block_label(char *szOut, std::size_t nCap, const FLASH_block &B);
// "Block: %s, %d kBytes, from: 0x%8.8x to: 0x%8.8x" of the block holding dAddress
// (empty when it is beyond flash).
void vProg_block_heading(char *szOut, std::size_t nCap, std::uint32_t dAddress);

// The normal view: up to dPage lines from line dTop (lines as the text walk visits
// them), at most 5000 characters of them, each followed by "\r\n". Answers the
// length written (always NUL-terminated inside nCap).
std::size_t dProg_view_normal(const char *szText, std::uint32_t dLength, std::uint32_t dTop, std::uint32_t dPage,
                              char *szOut, std::size_t nCap);

// The hex and ASCII view of the same page, with the tab stops (in character
// widths, ascending) that line its columns up; *pnTabs receives their number.
std::size_t dProg_view_hex(const char *szText, std::uint32_t dLength, std::uint32_t dTop, std::uint32_t dPage,
                           char *szOut, std::size_t nCap, int *qiTabs, std::uint32_t *pnTabs);

// The block view: a header and dPage rows of 16 image bytes from row dTop; every
// row's bytes come from the block that contains it (0xFF shown where a block has
// no buffer).
std::size_t dProg_view_blocks(std::uint32_t dTop, std::uint32_t dPage, char *szOut, std::size_t nCap);

// Scroll codes (the scroll bar's SB_* values).
enum : std::uint32_t {
    PROG_LINE_UP = 0,
    PROG_LINE_DOWN = 1,
    PROG_PAGE_UP = 2,
    PROG_PAGE_DOWN = 3,
    PROG_THUMB_POSITION = 4,
    PROG_THUMB_TRACK = 5,
    PROG_TOP = 6,
    PROG_BOTTOM = 7
};
// The new top line after a scroll request.
std::uint32_t dProg_scroll(std::uint32_t dTop, std::uint32_t dPage, std::uint32_t dTotal, std::uint32_t dCode,
                           std::uint32_t dPosition);

// Compares the dSize bytes read from the handpiece (qbyRead) with block B's image
// and appends "%s, Add: 0x%8.8x, %2.2x != %2.2x\r\n" per difference to szList
// (NUL-terminated, nCap bytes). Once the list passes 450 characters "more
// ...\r\nContinue?" is added and the rest of the block is not compared. Answers
// the number of differences listed.
std::uint32_t dProg_compare_block(const FLASH_block &B, const std::uint8_t *qbyRead, char *szList, std::size_t nCap);

// ---- Renesas tester --------------------------------------------------------------

// Address descriptions: "FLASH - Block %d, %s" / "FLASH [%d]", "RAM", "I/O", and
// "Out of Range" / "--". Answers 1 for a valid address, 0 for one out of range.
int bTester_describe(std::uint32_t dAddress, int bLong, char *szOut, std::size_t nCap);

// The hexadecimal entry reader: the text (at most 500 characters) right-aligned
// into 8 digits filled with "0" on the left (of a longer text the last 8), every
// other character made "0". szPadded gets the padded text, szDigits the corrected
// digits (9 bytes each); *pbChanged is set when a character had to be replaced.
std::uint32_t dTester_hex_entry(const char *szText, char szPadded[9], char szDigits[9], int *pbChanged);

// The tester's entries, checked before anything is transferred.
enum : int { TESTER_ENTRY_OK = 0, TESTER_ENTRY_NOT_NUMBER = 1, TESTER_ENTRY_TOO_LARGE = 2 };
// A decimal entry (ASCII mode): digits, with blanks before or after; its value must
// not exceed dMax. *pdValue gets the value when the entry is OK.
int iTester_decimal_entry(const char *szText, std::uint32_t dMax, std::uint32_t *pdValue);
// The message for an entry szText that is refused (the caller captions it with the
// field's name); dMax is the largest value the field takes, bHex the radix shown.
void vTester_entry_refusal(int iReason, const char *szText, std::uint32_t dMax, bool bHex, char *szOut,
                           std::size_t nCap);

// Download data from the hexadecimal text: pairs of digits make bytes, with or
// without blanks or commas between pairs; a single digit before a blank or comma
// is the high half (5 gives 0x50); a single digit at the very end is dropped; any
// other character counts as the digit 0. At most nCap bytes; answers the count.
std::uint32_t dTester_parse_hex(const char *szText, std::uint8_t *qbyOut, std::uint32_t nCap);

inline constexpr std::uint32_t dTESTER_HEX_SHOWN = 16666;  // bytes the hex view shows
inline constexpr std::uint32_t dTESTER_CHAR_SHOWN = 50000; // bytes the character view shows
// "%2.2x," per byte (at most 16,666 bytes).
std::size_t dTester_hex_view(const std::uint8_t *qby, std::uint32_t n, char *szOut, std::size_t nCap);
// A zero byte in the character view and the compare report: the character 2 (STX),
// not the digit "2", which is a byte of its own (0x32). The character view's text
// is read back with this character as the zero byte again.
inline constexpr char cTESTER_ZERO = '\x02';
// Each byte as a character, a zero byte as cTESTER_ZERO (at most 50,000 bytes).
std::size_t dTester_char_view(const std::uint8_t *qby, std::uint32_t n, char *szOut, std::size_t nCap);

// The compare report of download data and upload data (shown with the caption
// "Compare Download to Upload"). Answers 1 when the compared bytes are equal.
int bTester_compare(const std::uint8_t *qbyDown, std::uint32_t nDown, const std::uint8_t *qbyUp, std::uint32_t nUp,
                    int bHex, char *szOut, std::size_t nCap);
