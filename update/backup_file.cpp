// Backup files written in one piece, and the Structures dialog's load and save.
#include "update/backup_file.h"

#include <cstdio>
#include <cstring>

namespace {

bool bTemp_name(const char* szFile, char* szTemp, std::size_t dCapacity) {
  int n = std::snprintf(szTemp, dCapacity, "%s.tmp", szFile);
  return n > 0 && static_cast<std::size_t>(n) < dCapacity;
}

}  // namespace

bool bBackup_replace_file(const char* szFile, const std::uint8_t* qbyData, std::size_t dSize) {
  char szTemp[dBACKUP_NAME];
  if (!szFile || !*szFile || !bTemp_name(szFile, szTemp, sizeof szTemp)) return false;
  HANDLE h = CreateFileA(szTemp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD dWritten = 0;
  bool bOk = WriteFile(h, qbyData, static_cast<DWORD>(dSize), &dWritten, nullptr) && dWritten == dSize;
  bOk = FlushFileBuffers(h) && bOk;
  bOk = CloseHandle(h) && bOk;
  bOk = bOk && MoveFileExA(szTemp, szFile, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!bOk) DeleteFileA(szTemp);
  return bOk;
}

int iBackup_load_file(HWND, const char* szFile, bool bRepair) {
  if (!szFile || !*szFile) return BACKUP_NO;
  HANDLE h = CreateFileA(szFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return BACKUP_NO;
  std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
  DWORD dRead = 0;
  bool bOk = ReadFile(h, qbyFile, sizeof qbyFile, &dRead, nullptr) && dRead == sizeof qbyFile;
  CloseHandle(h);
  return bOk && bBackup_unpack(qbyFile, dRead, bRepair) ? BACKUP_YES : BACKUP_NO;
}

bool bBackup_save_file(HWND, const char* szFile) {
  std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
  vBackup_pack(qbyFile);
  return bBackup_replace_file(szFile, qbyFile, sizeof qbyFile);
}

bool bBackup_write_whole(const SW_backup& B) {
  char szFixed[dBACKUP_NAME], szSerial[dBACKUP_NAME];
  if (!B.qbyVersion || !B.qbySettings || !B.qbySetup) return false;
  if (!bBackup_fixed_name(B, szFixed, sizeof szFixed) || !bBackup_serial_name(B, szSerial, sizeof szSerial))
    return false;
  std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
  std::memcpy(qbyFile, B.qbyVersion, dBACKUP_VERSION_SIZE);
  std::memcpy(qbyFile + dBACKUP_VERSION_SIZE, B.qbySettings, dBACKUP_SETTINGS_SIZE);
  std::memcpy(qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, B.qbySetup, dBACKUP_SETUP_SIZE);
  bool bOk = bBackup_replace_file(szFixed, qbyFile, sizeof qbyFile);
  return bBackup_replace_file(szSerial, qbyFile, sizeof qbyFile) && bOk;
}
