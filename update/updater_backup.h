// Settings backup file of the updater: the identity, settings and setup records
// back to back (260 + 384 + 1392 = 2036 bytes, no header), written before the
// flash is erased and read back after the new firmware runs.
//
// Two files, both in one folder (the working folder when the folder is empty):
//   "TWC_version_settings"             the fixed name the updater reads and deletes;
//   "TWC_version_settings_<serial #>"  the serial copy, never deleted by the program.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t dBACKUP_VERSION_SIZE = 260;
inline constexpr std::size_t dBACKUP_SETTINGS_SIZE = 384;
inline constexpr std::size_t dBACKUP_SETUP_SIZE = 1392;
inline constexpr std::size_t dBACKUP_FILE_SIZE = dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE + dBACKUP_SETUP_SIZE;
inline constexpr std::size_t dBACKUP_NAME = 300; // file names, terminator included
inline constexpr char szBACKUP_FIXED_NAME[] = "TWC_version_settings";

// Battery thresholds the repair puts into the settings record (the values of the
// default settings image), and their offsets in the record.
inline constexpr std::uint32_t dBACKUP_BATTERY_FULL = 704;
inline constexpr std::uint32_t dBACKUP_BATTERY_LOW = 560;
inline constexpr std::size_t dBACKUP_OFS_BATTERY_FULL = 308;
inline constexpr std::size_t dBACKUP_OFS_BATTERY_LOW = 312;

// The serial number's offset in the identity record (second 26-byte text).
inline constexpr std::size_t dBACKUP_OFS_SERIAL = 26;

// The file question: "Does the serial number match your handpiece?"
extern const char szBACKUP_QUESTION[];

// Answers (the message box answers).
enum : int { BACKUP_CANCEL = 2, BACKUP_YES = 6, BACKUP_NO = 7 };

struct SW_backup {
    std::uint8_t *qbyVersion;  // the shared COMM_version record (260 bytes)
    std::uint8_t *qbySettings; // the shared TWII_settings record (384 bytes)
    std::uint8_t *qbySetup;    // the shared TWII_setup record (1392 bytes)
    const char *szFolder;      // folder of both files, with its separator; "" or null: working folder
    // Yes/No/Cancel question (answers BACKUP_*); with bDefault_no, No is the
    // default button.
    int (*iAsk)(const char *szText, const char *szCaption, bool bDefault_no);
};

// A serial copy found in the backup folder.
struct SW_backup_copy {
    char szName[dBACKUP_NAME]; // the file, with the folder
    char szSerial[27];         // Serial # as the file holds it
    char szDate[20];           // last written, local time "yyyy-mm-dd hh:mm"
    std::uint64_t qTime;       // last written, for the order (newest first)
    char szProblem[120];       // why it cannot be used; empty when it can
};

// The firmware's own identity and settings are not a calibration: a handpiece
// whose new firmware started without its calibration reports a serial number of
// zeros ("000000") and a linearisation left at its neutral values (every slope 1,
// every offset 0, every scale 1). Neither is ever saved or restored as one.
bool bBackup_default_serial(const char *szSerial);
bool bBackup_is_calibration(const std::uint8_t *qbyVersion, const std::uint8_t *qbySettings);

// Writing both files is bBackup_write_whole (update/backup_file.h), the one writer.

// Capacity of a problem text (why a file was not used), terminator included.
inline constexpr std::size_t dBACKUP_PROBLEM = 200;

// Whether a backup image (dBACKUP_FILE_SIZE bytes) holds records a handpiece can
// take: every float of the settings and setup finite and within its range, every
// count, time-out, bias and threshold within what a handpiece uses, the channel
// lists at most 16 entries of channels 0 to 15. When it does not, szProblem (may be
// null) names the first field that is out of range and its value.
bool bBackup_check(const std::uint8_t *qbyFile, char *szProblem, std::size_t dCapacity);

// Name of the fixed-name file and of the serial copy (the serial number from the
// identity record; characters that could leave the folder or are not allowed in
// a file name become '_'). False when the name does not fit.
bool bBackup_fixed_name(const SW_backup &B, char *szName, std::size_t dCapacity);
bool bBackup_serial_name(const SW_backup &B, char *szName, std::size_t dCapacity);

// Reads the fixed-name file into the shared records. 6 read (and, when asked,
// confirmed); 7 missing, short or out of range (bBackup_check; the records are then
// unchanged, and the file is never offered), or No; 2 Cancel. With bRepair the
// battery thresholds take the default values. szHandpiece is the serial number the
// connected handpiece reported (null or empty: none): the question then says whether
// it is the file's, and when it is not, names both and makes No its default button.
// szProblem (null: not wanted) receives why a file that exists was not used, and is
// empty otherwise.
int iBackup_read(const SW_backup &B, bool bAsk, bool bRepair, const char *szHandpiece = nullptr,
                 char *szProblem = nullptr, std::size_t dProblem = 0);

// The question's text for a file of serial number szFile and a handpiece that
// reported szHandpiece (null or empty: none); *pbDefault_no tells whether No is
// the default button.
void vBackup_question(const char *szFile, const char *szHandpiece, char *szText, std::size_t dCapacity,
                      bool *pbDefault_no);

// The serial copies in the backup folder that hold a calibration (see
// bBackup_is_calibration), newest first; at most dMax. Answers the count. Copies
// that cannot be used (short, or out of range by bBackup_check) are not among them;
// when qUnusable is given, up to dMax_unusable of those are listed there with their
// szProblem, and *pdUnusable receives their count.
std::size_t dBackup_list_copies(const SW_backup &B, SW_backup_copy *qCopies, std::size_t dMax,
                                SW_backup_copy *qUnusable = nullptr, std::size_t dMax_unusable = 0,
                                std::size_t *pdUnusable = nullptr);

// Makes the serial copy szName the fixed-name file (its first 2036 bytes, the old
// fixed-name file replaced in one piece). False when it cannot be read in full, is
// out of range (bBackup_check) or cannot be written.
bool bBackup_adopt(const SW_backup &B, const char *szName);

// Deletes the fixed-name file.
void vBackup_delete(const SW_backup &B);
