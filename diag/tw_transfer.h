#pragma once
// The memory test loops of the first-generation handpiece: memory read into S3
// records, and S3 records compared with memory, with their result texts; and the
// paged text of the USB tester. Window-free: the memory, the progress display and the
// status line are reached through TW_MEM_IO.
#include <cstddef>
#include <cstdint>
#include <string>

// What a test loop needs from the program.
struct TW_MEM_IO {
    void *pCtx;
    // Reads up to iLength (at most 64) bytes at dAddress; the bytes delivered, 0 on failure.
    int (*iRead)(void *ctx, void *pDest, std::uint32_t dAddress, int iLength);
    // One progress step; answers the abort state (19 halted, 20 failed, else running).
    std::uint32_t (*dProgress)(void *ctx, std::uint32_t dIncrement);
    // One line of the result, for the status line.
    void (*vReport)(void *ctx, const char *szText);
    // Takes one S3 record of a read (text with "\r\n"); false stops the read.
    bool (*bSink)(void *ctx, const char *szRecord, std::size_t dLength);
};

// Bytes per read of the loops.
inline constexpr std::uint32_t dTW_PIECE = 64;

// Reads dLength bytes from dAddress, 64 at a time, each piece one S3 record for the sink.
// A start outside the memory windows is refused ("... Out of Range", nothing read);
// a piece that comes back empty, a sink that refuses or a halt ends the read. Reports
// "Read MEM - OK - Read %d bytes" or "Read MEM - FAILED - Read %d bytes of %d bytes"
// (nothing when nothing was read). Answers the bytes read.
std::uint32_t dTW_read_srecords(const TW_MEM_IO &io, std::uint32_t dAddress, std::uint32_t dLength);

// Compares the S3 records of the text that lie inside [dFirst, dLast] with memory,
// record by record. Reports "Compare OK", "Compare FAILED, line: %d" (first difference,
// a record memory does not give back, or a malformed line) or "Compare halted".
// Answers the bytes compared; *pbSame (when given) is true only for "Compare OK".
std::uint32_t dTW_compare(const TW_MEM_IO &io, const char *szText, std::size_t dLength, std::uint32_t dFirst,
                          std::uint32_t dLast, bool *pbSame);

// ---- paged text ---------------------------------------------------------------------
// The USB tester keeps its whole text and shows it one page of at most 32K bytes at a
// time, each page ending at a line end when one is inside it.
inline constexpr std::size_t dTW_PAGE = 32 * 1024;
// The text the tester keeps at most (a whole external flash as S3 records fits).
inline constexpr std::size_t dTW_TEXT_MAX = 2 * 1024 * 1024;
inline constexpr char szTW_OVERFLOW[] = "Overflow, data limited to 32K bytes";

// End of the page that starts at dStart.
std::size_t dTW_page_end(const std::string &sText, std::size_t dStart);
// Start of the page before the one at dStart (0 at the first page).
std::size_t dTW_page_back(const std::string &sText, std::size_t dStart);
