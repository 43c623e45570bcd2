#pragma once
// Window-free parts of the shared utility dialogs: the date code, the typed
// entries' texts and conversions, the entry text preparation and the choice
// labels.
#include <cstddef>
#include <cstdint>

// Days since 01/01/2000 and the three-character code of a date written
// "mm/dd/yy" (years after 2000); szDate null: today. Answers 1, or 0 for a date
// that is not valid (szCode and pdCount untouched). szCode holds 4 bytes.
std::uint32_t Roman_date(char *szCode, const char *szDate, std::uint32_t *pdCount);
// The same, naming the offending field of an invalid date in szError ("Month "
// or "Date "; empty for a valid date). szError holds at least 8 bytes.
std::uint32_t Roman_date_check(char *szCode, const char *szDate, std::uint32_t *pdCount, char *szError);
// Today as "mm/dd/yy" (empty before the year 2000); szDate holds 9 bytes.
void Roman_today(char *szDate);

// Typed entries: how each proposes its value and reads the typed text back.
enum Entry_kind : std::uint32_t {
    ENTRY_FLOAT,
    ENTRY_DEC32,
    ENTRY_HEX32,
    ENTRY_DEC16,
    ENTRY_HEX16,
    ENTRY_DEC6,
    ENTRY_DEC8,
};
struct ENTRY_form {
    std::uint32_t dMode;    // 2 decimal style, 1 plain (hexadecimal)
    std::uint32_t dMaximum; // characters the field accepts
};
ENTRY_form Entry_form(Entry_kind iKind);
// The proposed text of a value (szText holds 500 bytes). For ENTRY_FLOAT the
// value is the float's bits.
void Entry_value_text(Entry_kind iKind, std::uint32_t dValue, char *szText, std::size_t dSize);
// The value read back from a typed text (kept to the entry's width).
std::uint32_t Entry_text_value(Entry_kind iKind, const char *szText);
// Decimal conversion as the entries read it: optional sign, then digits up to
// the first other character, wrapped to 32 bits.
std::uint32_t Entry_dec_value(const char *szText);

// Prepares the entry field's text: cut to dMaximum characters, every byte
// outside 0x20..0x7F replaced by a space. szOut holds 500 bytes.
void Entry_prepare_text(const char *szText, std::uint32_t dMaximum, char *szOut);
// True when every byte of a typed text lies in 0x20 to 0x7F (what the entry keeps).
bool bEntry_text_ok(const char *szText);

// Splits a labels text at tabs, carriage returns and line feeds (runs of them
// count once) into dCount labels of at most 50 characters (a longer one stays
// empty; missing ones stay empty).
void Choice_split_labels(const char *szLabels, std::uint32_t dCount, char (*qszLabels)[51]);
