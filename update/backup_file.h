#pragma once
// Settings backup files beyond the updater's own pair: the three calibration records
// (COMM_version, TWII_settings, TWII_setup, 2036 bytes back to back) packed from and
// unpacked into the host copies it is handed (the link session's HOST_copies), a file writer that replaces a file only once
// the new one is complete on disk, and the load and save of any named file that the
// Structures dialog offers. Layout constants: update/updater_backup.h.
#include <cstddef>
#include <cstdint>

#include "model/host_copies.h"
#include "update/updater_backup.h"

// The three records of `copies` as one backup image.
void vBackup_pack(const HOST_copies &copies, std::uint8_t *qbyFile /* dBACKUP_FILE_SIZE bytes */);

// Loads a backup image into the records of `copies`. False, and no record changed, when
// fewer than dBACKUP_FILE_SIZE bytes are given; bytes after the third record are
// ignored. With bRepair the battery thresholds take the default settings' values.
bool bBackup_unpack(HOST_copies &copies, const std::uint8_t *qbyData, std::size_t dSize, bool bRepair);

#ifdef _WIN32
#include <windows.h>

// Writes qbyData to szFile through a temporary file beside it that takes the file's
// place only when it is complete and flushed: a failure or a power cut leaves the
// old file as it was. False when anything failed (no temporary file is left).
bool bBackup_replace_file(const char *szFile, const std::uint8_t *qbyData, std::size_t dSize);

// The updater's pair of backup files (the fixed name and the serial copy, named as
// bBackup_fixed_name and bBackup_serial_name name them), each replaced in one piece
// as bBackup_replace_file does; a serial copy's name never ends in a dot or a blank,
// which Windows would drop (and so reach another handpiece's file). The serial copy
// is written first, and a serial copy it replaces is kept beside it, numbered
// ("TWC_version_settings_H20.1", ...), unless it held the same bytes. When the
// serial copy cannot be written the fixed-name file is left as it was. True only
// when both files were written in full. The one writer of these files.
bool bBackup_write_whole(const SW_backup &B);

// The serial copy alone, from the shared records (the connected handpiece's own
// records, saved whatever file is restored into it), written as
// bBackup_write_whole writes it. True when written in full.
bool bBackup_write_serial(const SW_backup &B);

// A named settings file into the records of `copies`: 6 read, 7 missing, short or holding
// a value out of range (bBackup_check; records unchanged).
int iBackup_load_file(HWND hOwner, HOST_copies &copies, const char *szFile, bool bRepair);

// "Setup Settings save as", the records of `copies`: nonzero when the file was
// written in full.
bool bBackup_save_file(HWND hOwner, const HOST_copies &copies, const char *szFile);
#endif
