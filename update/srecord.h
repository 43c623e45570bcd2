// Motorola S-record codec over the flash block table.
//
// Window-free: parsing, checking, scanning, building the flash image from text and
// generating text from the image. The dialogs' message boxes and the program-wide
// current text (a guarded block) live in srecord_text.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Result of parsing one line.
enum SRecordStatus : std::uint32_t {
    SREC_OK = 0,        // data record read, checksum good
    SREC_NOT_DATA = 1,  // type other than 1, 2, 3: skipped without further checks
    SREC_CHECKSUM = 2,  // data read; computed and stored checksums differ
    SREC_NOT_SREC = 3,  // first character is not 'S'
    SREC_FORMAT = 4,    // count too small, too few digits, or missing line end
    SREC_NO_OUTPUT = 5, // a required output was not supplied
};

// Most data bytes one line may carry (a count byte allows at most 254).
inline constexpr std::uint32_t dSREC_MAX_DATA = 5000;

// One parsed line.
struct SREC_line {
    std::uint32_t dType;        // type digit 0..9 (0xFF when not a digit)
    std::uint32_t dCount;       // number of data bytes
    std::uint32_t dAddress;     // start address of the data
    std::uint8_t byCs_computed; // checksum over count, address and data
    std::uint8_t byCs_stored;   // checksum written on the line
};

// Parse the line starting at szLine into pLine and qbyData (dCapacity bytes).
// Reading never passes a NUL: a line cut short by the end of the text is a
// format error. qbyData and pLine are required (status 5 when null); a record
// with more data bytes than dCapacity is a format error.
SRecordStatus iSrec_parse_line(const char *szLine, SREC_line *pLine, std::uint8_t *qbyData, std::uint32_t dCapacity);

// The same for a line inside a text that need not end in a NUL: reading never
// passes pLine + dAvail.
SRecordStatus iSrec_parse_line_n(const char *pLine, std::uint32_t dAvail, SREC_line *pOut, std::uint8_t *qbyData,
                                 std::uint32_t dCapacity);

// True when every data byte of a parsed data record lies inside the flash.
bool bSrec_in_flash(const SREC_line &line);

// Parse type, count and address only (no data, no checksum, no line end).
SRecordStatus iSrec_parse_header(const char *szLine, SREC_line *pLine);

// Checksum of a line from its count, address and data fields: the ones'
// complement of the low byte of their sum. Digits stop at a line end or NUL.
std::uint8_t bySrec_checksum(const char *szLine);

// Number of address bytes of a record type (2 for S0/S1/S5/S9, 3 for S2/S6/S8,
// 4 for S3/S7).
std::uint32_t dSrec_address_bytes(std::uint32_t dType);

// Walk of a text, line by line: dPos is the start of the current line. Returns
// the start of the next line (after its line-end characters), or dLength.
std::uint32_t dSrec_next_line(const char *szText, std::uint32_t dLength, std::uint32_t dPos);

// Statistics of a text.
struct SREC_stats {
    std::uint32_t dLines;      // lines visited
    std::uint32_t dData_bytes; // data bytes of all good data records
    std::uint32_t dAddr_low;   // lowest data-record start address (0xFFFFFFFF: none)
    std::uint32_t dAddr_high;  // highest data-record start address (0: none)
};

void vSrec_scan(const char *szText, std::uint32_t dLength, SREC_stats *pStats);

// Check every line; the report collects one line per bad record (and one for a data
// record reaching outside the flash), numbered as the file's lines are (CR LF, a
// lone CR and a lone LF each end one line; empty lines count), and stops after
// it passes 250 characters ("\r\nmore .....\r\n" appended). Returns 1 when clean.
// The report always fits dReport_cap (at least 400 bytes are enough for the
// longest possible report).
std::uint32_t bSrec_test_report(const char *szText, std::uint32_t dLength, char *szReport, std::uint32_t dReport_cap);

// When the text passes the test above: fill every block with 0xFF, store the data
// records of the text in text order (bytes past a block's end carried into the
// next block; blocks without a buffer are skipped) and answer true. A text that
// fails the test leaves the image as it was and answers false.
bool bSrec_build_image(const char *szText, std::uint32_t dLength);

// Generated text: header record, S1/S2 rows of 16 bytes for every row that is
// not all 0xFF, termination record.
inline constexpr char szSREC_HEADER[] = "S00E00004B525655534231366D6F745D\r\n";
inline constexpr char szSREC_END[] = "S9030400F8\r\n";
inline constexpr std::uint32_t dSREC_GEN_BLOCK = 2310332; // text block size
inline constexpr std::uint32_t dSREC_GEN_LIMIT = 1155166; // write limit, characters

// Write the text of the flash image into szOut (dCapacity bytes, at least
// dSREC_GEN_BLOCK for a full image). When the text grows beyond dLimit after a
// block, no further blocks are written and *pbOverrun is set. Returns the text
// length (NUL written behind it); 0 when szOut is too small for even the
// header and termination records.
std::uint32_t dSrec_generate(char *szOut, std::uint32_t dCapacity, std::uint32_t dLimit, bool *pbOverrun);
