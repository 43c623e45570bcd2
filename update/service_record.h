// Service record: every job that writes a handpiece's firmware or calibration
// (a software update, with or without settings, a boot load, a flash program or
// erase, a settings download stored in flash) leaves one line in the service log
// "TWC_service_log.csv", and every updater run a printable report
// "TWC_service_<serial>_<yyyymmdd-hhmmss>.html", both in the backup folder.
//
// Window-free: the application fills the record (clock, PC and user names, what
// it read from the handpiece) and calls these to write it.
//
// The log is appended one whole line at a time, with one write that is flushed
// to the disk: a program killed or a PC that loses power leaves every earlier
// line intact and at most the current line missing. A line cut short by such an
// end is closed before the next line is appended, so no line ever runs into
// another.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char szSERVICE_LOG_NAME[] = "TWC_service_log.csv";
inline constexpr char szSERVICE_REPORT_PREFIX[] = "TWC_service_";

// Jobs.
enum : unsigned {
    SVC_JOB_UPDATE = 1,         // "software update"
    SVC_JOB_UPDATE_NO_SETTINGS, // "update without settings"
    SVC_JOB_BOOT_LOAD,          // "boot load"
    SVC_JOB_FLASH_PROGRAM,      // "flash program"
    SVC_JOB_FLASH_ERASE,        // "flash erase"
    SVC_JOB_STORE_FLASH,        // "settings download, Store in FLASH"
};
const char *szService_job_name(unsigned iJob);

// The serial number logged for a chip in its boot mode (it has none).
inline constexpr char szSERVICE_BOOT_MODE[] = "boot mode";

// Sizes of the record's texts, terminator included.
inline constexpr std::size_t dSVC_TIME = 32;
inline constexpr std::size_t dSVC_NAME = 128;
inline constexpr std::size_t dSVC_FIELD = 80;
inline constexpr std::size_t dSVC_DIGEST = 17; // 16 hex digits
inline constexpr std::size_t dSVC_OUTCOME = 300;
inline constexpr std::size_t dSVC_FILES = 700;

// One job. Every text is UTF-8 (handpiece texts go through szService_from_ansi).
struct SERVICE_record {
    unsigned iJob;                     // SVC_JOB_*
    char szUtc[dSVC_TIME];             // start, "yyyy-mm-dd hh:mm:ss UTC"
    char szLocal[dSVC_TIME];           // start, "yyyy-mm-dd hh:mm:ss"
    char szStamp[dSVC_TIME];           // start, local "yyyymmdd-hhmmss" (the report's name)
    char szPc[dSVC_NAME];              // PC name
    char szUser[dSVC_NAME];            // Windows user
    char szProgram[dSVC_FIELD];        // program release and interface version
    unsigned iProduct_mode;            // 0 .. 3
    char szModel[dSVC_FIELD];          // handpiece model (its Name)
    char szSerial[dSVC_FIELD];         // serial number, "boot mode" for the bare chip
    char szRelease_before[dSVC_FIELD]; // firmware release and version before the job
    char szVersion_before[dSVC_FIELD];
    char szRelease_after[dSVC_FIELD]; // and after it ("" when not read)
    char szVersion_after[dSVC_FIELD];
    char szDigest_before[dSVC_DIGEST]; // calibration digest before and after ("" not read)
    char szDigest_after[dSVC_DIGEST];
    char szOutcome[dSVC_OUTCOME]; // the job's final text
    char szFiles[dSVC_FILES];     // backup files written / what was written, "; " between
    char szReport[dSVC_NAME];     // the report's file name ("" none)
};

// Appends szText (UTF-8) to a record text of capacity dCapacity, "; " first when
// the text is not empty; as much as fits, cut at a character boundary.
void vService_add_item(char *szList, std::size_t dCapacity, const char *szText);

// Copies a text of the handpiece or the program (the ANSI code page of the
// program, Windows-1252) into UTF-8, at most dCapacity bytes with the terminator,
// cut at a character boundary. Control characters become blanks.
void vService_from_ansi(char *szOut, std::size_t dCapacity, const char *szAnsi, std::size_t dMax_in = SIZE_MAX);

// The calibration digest: SHA-256 over the settings, setup and normalisation
// records in the program's layout, the first 16 hexadecimal digits. The battery
// thresholds of the settings record are left out: the updater sets them to the
// default values on every restore and they are no calibration. A null record
// counts as empty.
void vService_digest(const std::uint8_t *qbySettings, std::size_t dSettings, const std::uint8_t *qbySetup,
                     std::size_t dSetup, const std::uint8_t *qbyNorm, std::size_t dNorm, char szDigest[dSVC_DIGEST]);

// "yes" when both digests were read and are equal; otherwise the reason.
// Answers true only for "yes".
bool bService_calibration_kept(const SERVICE_record &R, char *szText, std::size_t dCapacity);

// The outcome of an updater run from its panel text: "Update completed." when
// completed; when failed, the step that failed (its line, " - FAILED" included)
// or else the first line of the panel; otherwise the last line (a cancel), or
// "halted: " and the power-cycle request when the run stopped for it.
void vService_outcome(const char *szPanel, bool bCompleted, bool bFailed, char *szOutcome, std::size_t dCapacity);

// The log's header line and a record's line, each ending CR LF. Every field is
// quoted; quotes are doubled; a field that a spreadsheet would take for a
// formula (leading = + - @) gets a leading apostrophe. False when it does not fit.
bool bService_csv_header(char *szLine, std::size_t dCapacity);
bool bService_csv_line(const SERVICE_record &R, char *szLine, std::size_t dCapacity);

// Paths in the folder szFolder ("" or null: the working folder; with its
// separator). The report's name carries the serial number made safe for a file
// name (it never leaves the folder) and the record's stamp. False when too long.
bool bService_log_path(const char *szFolder, char *szPath, std::size_t dCapacity);
bool bService_report_name(const SERVICE_record &R, char *szName, std::size_t dCapacity);

// Appends the record's line to the log at szPath: a new or empty file first gets
// the byte-order mark and the header. False when the file cannot be opened or
// the line not written and flushed in full.
bool bService_log_append(const char *szPath, const SERVICE_record &R);

// The report as HTML (one printable page): the record's fields, the calibration
// verdict and the panel text (ANSI code page, CR LF lines) as the technician saw
// it. False when it does not fit.
bool bService_report_html(const SERVICE_record &R, const char *szPanel, char *szHtml, std::size_t dCapacity);

// Writes a whole file (replacing one of the same name), flushed to the disk.
bool bService_write_file(const char *szPath, const char *szText);
