#pragma once
// What the port setup and transfer dialogs show and check, without windows: the
// texts of the "Open Serial Port" and "First Time Setup" dialogs in the six
// languages, the choices of the serial-port workbench and the checks of its entry
// fields, the escapes of its prefix and suffix texts, how received bytes are shown,
// and the caption and size of the transfer dialog for each record.
#include <cstddef>
#include <cstdint>

#include "link/xfer_core.h"

// Languages of the link dialogs: 1 English (0 too), 2 German, 3 French, 4 Spanish,
// 5 Italian, 6 Portuguese.
inline constexpr std::uint32_t PORT_LANGUAGES = 6;

// Texts of the "Open Serial Port" dialog.
enum PORT_text : std::uint32_t {
    PORT_CAPTION = 0,
    PORT_STYLE,           // style group
    PORT_AUTOMATIC,       // automatic choice
    PORT_AUTO_OPEN,       // open the port at start
    PORT_PORT,            // port group
    PORT_OPEN,            // open button
    PORT_CLOSE,           // close button
    PORT_STOP,            // stop button
    PORT_NO_ANSWER,       // the search found nothing
    PORT_SETTINGS_FAILED, // a port answered but its records could not be read
    PORT_WRONG_VERSION,   // the firmware is not one the program knows
    PORT_NOTHING_OPEN,    // no port open
    PORT_UP_PREFIX,       // before the name of the identified handpiece
    PORT_NOT_UP,          // while the search runs
    PORT_TEXTS,
};

// The text in a language (an unknown language: English). Never null.
const char *szPort_text(std::uint32_t dLanguage, PORT_text iText);

// "First Time Setup": language names (1 to 6), and per language the label, the list
// caption, the window caption and the installation guide. Never null.
const char *szSetup_language_name(std::uint32_t dLanguage);
const char *szSetup_label(std::uint32_t dLanguage);
const char *szSetup_list_caption(std::uint32_t dLanguage);
const char *szSetup_caption(std::uint32_t dLanguage);
const char *szSetup_guide(std::uint32_t dLanguage);

// ---- the serial-port workbench ------------------------------------------------------

struct PORT_choice {
    const char *szName;
    std::uint32_t dValue;
};
// Standard rates with their CBR_ names, slowest first.
inline constexpr std::size_t PORT_N_RATES = 15;
extern const PORT_choice qPORT_RATES[PORT_N_RATES];
// Stop bits "1", "1.5", "2" with the values of the port state (0, 1, 2).
inline constexpr std::size_t PORT_N_STOP_BITS = 3;
extern const PORT_choice qPORT_STOP_BITS[PORT_N_STOP_BITS];
// Parity names with the values of the port state.
inline constexpr std::size_t PORT_N_PARITIES = 4;
extern const PORT_choice qPORT_PARITIES[PORT_N_PARITIES];
// Data byte sizes 4 to 8.
inline constexpr std::uint32_t PORT_BYTE_SIZE_MIN = 4, PORT_BYTE_SIZE_MAX = 8;
// Rates a typed entry may ask for.
inline constexpr std::uint32_t PORT_RATE_MIN = 110, PORT_RATE_MAX = 256000;
// The defaults of the link: 56000 baud, 8 data bits, no parity, one stop bit.
inline constexpr std::uint32_t PORT_DEFAULT_RATE = 56000, PORT_DEFAULT_BYTE_SIZE = 8;

// Outcome of an entry check.
enum PORT_entry : std::uint32_t {
    PORT_ENTRY_OK = 0,
    PORT_ENTRY_EMPTY,        // nothing entered
    PORT_ENTRY_NOT_NUMBER,   // not a number (nor a CBR_ name)
    PORT_ENTRY_OUT_OF_RANGE, // a number the port cannot take
    PORT_ENTRY_TOO_LONG,     // more bytes than one send may hold
};

// A rate as typed or chosen: "9600", "CBR_9600", with spaces around. *pdRate is set
// only when the answer is PORT_ENTRY_OK.
PORT_entry iPort_rate_parse(const char *szText, std::uint32_t *pdRate);

// The message for a rate entry that failed its check (szText is what was typed);
// empty for PORT_ENTRY_OK. Written bounded into szOut (cap bytes).
void vPort_rate_message(PORT_entry iEntry, const char *szText, char *szOut, std::size_t cap);

// The bytes one send may hold (prefix, text and suffix together).
inline constexpr std::size_t PORT_SEND_MAX = 500;

// The bytes of a prefix or suffix text: a backslash followed by 0, n, r or t stands
// for the byte 0, a line feed, a carriage return or a tab; followed by any other
// character it stands for that character (so "\\" is one backslash); a backslash at
// the end stands for itself. Writes at most cap bytes; answers the number of bytes
// the text stands for (which may be more than cap).
std::size_t dPort_unescape(const char *szText, std::uint8_t *pbyOut, std::size_t cap);

// One send: the prefix and suffix with their escapes, the transmit text as it
// stands. PORT_ENTRY_OK with the bytes in qbyOut (PORT_SEND_MAX bytes of room), or
// PORT_ENTRY_EMPTY, or PORT_ENTRY_TOO_LONG; *pdCount is the total either way.
PORT_entry iPort_compose(const char *szPrefix, const char *szTransmit, const char *szSuffix, std::uint8_t *qbyOut,
                         std::size_t *pdCount);

// Received bytes as text: printable characters as they are, every other byte as
// <XX> in hexadecimal. Appends to szOut (NUL-terminated, cap bytes) while room lasts;
// answers false when not everything fitted.
bool bPort_received_text(const std::uint8_t *pbyBytes, std::size_t n, char *szOut, std::size_t cap);

// ---- the transfer dialog --------------------------------------------------------------

// The record's name and size as the transfer dialog shows them; false (and "Unknown
// structure", size 0) for a record the dialog does not move.
bool bXfer_dialog_record(XFER_record iRecord, const char **pszName, std::uint32_t *pdSize);

// The caption "Download (write) - <name>" and so on. Answers true when the transfer
// may start: a known direction (1 or 2) and a record the dialog moves.
bool bXfer_dialog_caption(std::uint32_t dDirection, XFER_record iRecord, char *szOut, std::size_t cap);
