#pragma once
// File helpers and the file queue: the Open and Save dialogs with the
// program's checks, every open file listed in one queue (shown by the system
// status dialog, closed by the fatal-error recovery), reads and writes with a
// sticky error word, and the header include tool.
#include <windows.h>

#include <cstdint>
#include <span>

#include "base/files_core.h"

// Bits of the sticky error word (File_error_bits).
inline constexpr std::uint32_t FILE_ERR_READ = 0x2;
inline constexpr std::uint32_t FILE_ERR_WRITE = 0x4;
inline constexpr std::uint32_t FILE_ERR_DIALOG = 0x80;

// File_dialog modes.
inline constexpr std::uint32_t FILE_DLG_CREATE = 1, FILE_DLG_OPEN = 2, FILE_DLG_SAVE = 4, FILE_DLG_SAVE_AS = 8;

// File_open mode bits.
inline constexpr std::uint32_t FOPEN_EXISTS = 0x1;
inline constexpr std::uint32_t FOPEN_READ = 0x2;
inline constexpr std::uint32_t FOPEN_WRITE = 0x4;
inline constexpr std::uint32_t FOPEN_READ_WRITE = 0x8;
inline constexpr std::uint32_t FOPEN_CREATE = 0x10;
inline constexpr std::uint32_t FOPEN_DELETE = 0x40;
inline constexpr std::uint32_t FOPEN_CREATE_ALT = 0x80;

// One open file of the queue.
struct FILE_record {
    HANDLE hFile;
    char szName[N_FILE_NAME];
};

// The sticky error word (FILE_ERR_*): set by a failed read, write or file dialog,
// kept until cleared; File_open and File_save_whole clear it when they start.
std::uint32_t File_error_bits();
void File_error_clear();
// Sets the detail text of the next File_error_box (at most 499 characters kept).
void File_set_message(const char *szText);
// The open files in the order they were opened (for the system status dialog); its
// data is the guarded block "File Queue", null when no file is open. The view holds
// until the next open or close.
std::span<const FILE_record> File_queue();

// Shows the detail text followed by the texts of the error bits ("File Error").
std::uint32_t File_error_box();
// The Open (mode 2) or Save (1, 4, 8) dialog; szPath (300 bytes) in and out.
// Non-zero when the user chose a file.
std::uint32_t File_dialog(HWND hOwner, std::uint32_t dMode, char *szPath, const char *szInitial_dir,
                          const char *szDefault_ext, const char *szFilter, const char *szTitle, DWORD dFlags,
                          std::uint32_t *pbRead_only);
// Opens (queues), tests or deletes a file by the mode bits; 1 success, 0 failure.
std::uint32_t File_open(HANDLE *phFile, const char *szName, std::uint32_t dMode);
// Closes a queued file (flags 0x1: and deletes it); 0 when the handle is not queued.
std::uint32_t File_close(HANDLE hFile, std::uint32_t dFlags);
// Closes every queued file, first first, without deleting.
void File_close_all();
// Bytes read or written, or 0 (and the sticky error bit set); nothing while
// the sticky error word is set.
std::uint32_t File_read(HANDLE hFile, void *lpBuffer, std::uint32_t dCount);
std::uint32_t File_write(HANDLE hFile, const void *lpBuffer, std::uint32_t dCount);
// Saves a user's file in one piece: the bytes go to a temporary file in the same
// folder, which takes the file's place only once it is complete and flushed. A full
// disk, a read-only folder or any other failure leaves the old file byte for byte and
// no temporary file behind. 1 when saved; 0 with FILE_ERR_WRITE set when the bytes
// could not be written, 0 without it when the file could not be created or replaced.
std::uint32_t File_save_whole(const char *szName, const void *pData, std::uint32_t dCount);
// Makes the drive and directory of a name current; 1 when that worked.
std::uint32_t Path_make_current(const char *szName);
// Writes the prototypes of a C source's bannered function headers into an
// include file; names in and out (300 bytes each, or null). 1 when written.
std::uint32_t Header_include_tool(HWND hOwner, char *szDest, char *szSource);
