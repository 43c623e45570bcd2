#pragma once
// Window-free parts of the file helpers: path splitting and the header include
// tool's banner scan.
#include <cstddef>
#include <cstdint>

// Names of files: arrays of 300 bytes; names of 299 characters or more are refused.
inline constexpr std::uint32_t N_FILE_NAME = 300;

// Splits a path into drive ("C:"), directory (with its trailing separator),
// name and extension (with its dot). Each output holds N_FILE_NAME bytes and may
// be null.
void File_split_path(const char *szPath, char *szDrive, char *szDir, char *szName, char *szExt);

// The closing banner written behind the prototypes: two lines of "//" and 74
// '*' with CR LF (156 bytes).
inline constexpr std::size_t N_INCLUDE_CLOSING = 156;

// Room the include tool's output needs for a source of dLength bytes.
std::size_t Header_include_capacity(std::size_t dLength);

// Collects the function headers of a C source (each between two double banner
// lines) with a ';' behind the first "(void)" or the first ')' that starts its
// line, then the closing banner. Answers the output's length, or 0 when it does
// not fit dCapacity (a NUL is written behind the output).
std::size_t Header_include_scan(const char *qcSource, std::size_t dLength, char *qcOut, std::size_t dCapacity);
