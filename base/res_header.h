#pragma once
// Window-free parts of the resource header tool: collecting the string (IDS),
// menu (IDM) and control (IDC) identifiers of resource scripts and headers,
// finding identifiers that are defined twice or share a number, checking the
// numbers the new header would give, and writing that header's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The three lists, in the order the header writes them.
enum RES_list : std::uint32_t { RES_IDS = 0, RES_IDM = 1, RES_IDC = 2, N_RES_LISTS = 3 };

// Longest identifier collected; a longer one is reported and left out (the
// header's column of 50 characters assumes names well below this).
inline constexpr std::size_t N_RES_NAME_MAX = 100;

// A "#define NAME value" line of a scanned file whose name is in one of the lists.
struct RES_define {
    std::string sName;
    std::string sValue;  // the value as written
    std::string sFile;   // file it was read from
    std::uint32_t dLine; // line number, from 1
    std::uint32_t dScan; // scan that found it (RES_ids::dScans at the time)
};

// The collected identifiers: three lists, each sorted and without repeats.
struct RES_ids {
    std::vector<std::string> qsList[N_RES_LISTS];
    std::vector<RES_define> qDefines;
    std::uint32_t dScans; // files scanned so far
};

// What one scan found.
struct RES_scan_report {
    std::size_t dBytes;                  // size of the text
    std::uint32_t dFound;                // identifiers met (repeats counted)
    std::uint32_t dAdded;                // new lines in the lists
    std::uint32_t dPredefined;           // predefined names met and dropped
    std::vector<std::string> qsToo_long; // identifiers longer than N_RES_NAME_MAX (left out)
};

// True for the system's predefined names ("IDC_ARROW" ... "IDCANCEL", "IDOK"),
// which are never collected.
bool bRes_predefined(const char *szName);

// The list an identifier belongs to by its third letter, or N_RES_LISTS.
std::uint32_t Res_list_of(const char *szName);

// Adds the identifiers found in a text to the lists: every "IDS", "IDM" or
// "IDC" followed by letters, digits and '_' (the upper-case prefix may follow
// any byte: "XIDM_FOO" gives IDM_FOO). Also records the text's #define lines of
// collected names. szFile names the text in reports.
void Res_scan_text(RES_ids &ids, const char *qcText, std::size_t dLength, const char *szFile, RES_scan_report &report);

// The start numbers proposed for the lists: 1 for IDS, 2000 + IDS count / 1000
// for IDM, 4000 + IDM count / 1000 + IDS count / 1000 for IDC.
void Res_default_starts(const RES_ids &ids, std::int32_t qdStart[N_RES_LISTS]);

// Identifiers of the last scan that are defined with two different values, or
// that share a number with another identifier of the same list: one line each,
// empty when there is none.
std::string Res_conflicts_of_last_scan(const RES_ids &ids);

// Removes the lines at the given positions of one list (positions out of range
// are ignored).
void Res_delete(RES_ids &ids, std::uint32_t dList, const std::vector<std::uint32_t> &qdPositions);

// Empties the lists and forgets the definitions.
void Res_clear(RES_ids &ids);

// Reads a start number typed into a field: optional blanks, decimal digits,
// optional blanks. 1 and the value, or 0 for anything else.
std::uint32_t bRes_start_value(const char *szText, std::int32_t *pdValue);

// Checks the numbers the header would give: every number from 1 to 65535, IDM
// and IDC numbers above the dialog command ids (IDOK ... 11), and no IDM number
// equal to an IDC number (both reach a window as command ids). Answers 1, or 0
// with the reason in sMessage.
std::uint32_t bRes_check_numbers(const RES_ids &ids, const std::int32_t qdStart[N_RES_LISTS], std::string &sMessage);

// The text of the numbered header, lines ending in CR LF; szDate is the date
// line's date ("Www Mmm dd, yyyy").
std::string Res_header_text(const RES_ids &ids, const std::int32_t qdStart[N_RES_LISTS], const char *szDate);
