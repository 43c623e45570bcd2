#pragma once
// Bounded strings and text conversions. Capacities count bytes including the
// terminator (bStr_ncpy counts characters). Results are 1 for success and 0 for
// failure; a failing call leaves its destination as it was (bStr_ncpy truncates).
#include <cstdint>

std::uint32_t bStr_cpy(char *szDest, const char *szSource, std::uint32_t dSize);
std::uint32_t bStr_cat(char *szDest, const char *szSource, std::uint32_t dSize);
std::uint32_t bStr_pfx(char *szDest, const char *szPrefix, std::uint32_t dSize);
// Copies at most n characters and always terminates (szDest holds n + 1 bytes);
// answers 0 when the source was cut.
std::uint32_t bStr_ncpy(char *szDest, const char *szSource, std::uint32_t n);

// A number in a fixed-width column: "%8.<dDecimals>f", or asterisks ("#" below
// the negative limit) when it needs more than dDigits integer digits; then the suffix.
std::uint32_t Format_fixed(char *szDest, std::uint32_t dDecimals, std::uint32_t dDigits, const char *szSuffix,
                           float fValue, std::uint32_t dSize);

// Value of a hexadecimal number ("1F", "0x1F", "x1F"); the first 8 characters count.
std::uint32_t Hex_to_u32(const char *szText);
// One byte from two hexadecimal digit characters.
std::uint8_t Hex_pair_to_byte(char c0, char c1);
// Byte lists typed as hexadecimal ("0A 1B", "0A1B", "A,1B") or decimal ("10,20,30").
std::uint32_t Hex_text_to_bytes(std::uint8_t *qbyOut, std::uint32_t dMax, const char *szText);
std::uint32_t Dec_text_to_bytes(std::uint8_t *qbyOut, std::uint32_t dMax, const char *szText);
// A whole text read as one unsigned decimal number: blanks around it are allowed,
// nothing else (no sign, point, letter or second number); at most 4294967295.
// 1 and the value in *pdValue, or 0 with *pdValue unchanged.
std::uint32_t bDec_whole_u32(const char *szText, std::uint32_t *pdValue);

// Local time as "hh:mm:ss" and date as "Www Mmm dd, yyyy"; either may be null;
// each needs room for 26 bytes.
void Today_text(char *szTime, char *szDate);
