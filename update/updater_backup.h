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
inline constexpr std::size_t dBACKUP_NAME = 300;  // file names, terminator included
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
    std::uint8_t* qbyVersion;   // the shared COMM_version record (260 bytes)
    std::uint8_t* qbySettings;  // the shared TWII_settings record (384 bytes)
    std::uint8_t* qbySetup;     // the shared TWII_setup record (1392 bytes)
    const char* szFolder;       // folder of both files, with its separator; "" or null: working folder
    // Yes/No/Cancel question (answers BACKUP_*).
    int (*iAsk)(const char* szText, const char* szCaption);
};

// Name of the fixed-name file and of the serial copy (the serial number from the
// identity record; characters that could leave the folder or are not allowed in
// a file name become '_'). False when the name does not fit.
bool bBackup_fixed_name(const SW_backup& B, char* szName, std::size_t dCapacity);
bool bBackup_serial_name(const SW_backup& B, char* szName, std::size_t dCapacity);

// Writes both files; true only when both were created and every record was written
// in full. An existing file is replaced.
bool bBackup_write(const SW_backup& B);

// Reads the fixed-name file into the shared records. 6 read (and, when asked,
// confirmed); 7 missing or short (the records are then unchanged), or No; 2 Cancel.
// With bRepair the battery thresholds take the default values.
int iBackup_read(const SW_backup& B, bool bAsk, bool bRepair);

// Deletes the fixed-name file.
void vBackup_delete(const SW_backup& B);
