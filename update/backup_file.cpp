// Backup files written in one piece, and the Structures dialog's load and save.
#include "update/backup_file.h"

#include <cstdio>
#include <cstring>

namespace {

bool bTemp_name(const char *szFile, char *szTemp, std::size_t dCapacity)
{
    int n = std::snprintf(szTemp, dCapacity, "%s.tmp", szFile);
    return n > 0 && static_cast<std::size_t>(n) < dCapacity;
}

} // namespace

bool bBackup_replace_file(const char *szFile, const std::uint8_t *qbyData, std::size_t dSize)
{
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

int iBackup_load_file(HWND, HOST_copies &copies, const char *szFile, bool bRepair)
{
    if (!szFile || !*szFile) return BACKUP_NO;
    HANDLE h =
        CreateFileA(szFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return BACKUP_NO;
    std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
    DWORD dRead = 0;
    bool bOk = ReadFile(h, qbyFile, sizeof qbyFile, &dRead, nullptr) && dRead == sizeof qbyFile;
    CloseHandle(h);
    // A file with a value no handpiece uses (a NaN gain, a count of 0xFFFFFFFF) is never
    // taken into the records, from which it could reach a handpiece.
    return bOk && bBackup_check(qbyFile, nullptr, 0) && bBackup_unpack(copies, qbyFile, dRead, bRepair) ? BACKUP_YES
                                                                                                        : BACKUP_NO;
}

bool bBackup_save_file(HWND, const HOST_copies &copies, const char *szFile)
{
    std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
    vBackup_pack(copies, qbyFile);
    return bBackup_replace_file(szFile, qbyFile, sizeof qbyFile);
}

namespace {

// Reads up to dCapacity bytes of a file; false when it cannot be opened or read.
bool bRead_file(const char *szFile, std::uint8_t *qbyData, std::size_t dCapacity, std::size_t *pdRead)
{
    HANDLE h =
        CreateFileA(szFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD dRead = 0;
    const bool bOk = ReadFile(h, qbyData, static_cast<DWORD>(dCapacity), &dRead, nullptr) != 0;
    CloseHandle(h);
    *pdRead = dRead;
    return bOk;
}

// The serial copy about to be replaced stays beside it as "<name>.<n>" (the first
// free number) unless it already holds exactly the new bytes: a bad record of the
// same serial number can never overwrite the good one. False when an existing
// copy could not be kept.
bool bKeep_previous(const char *szSerial, const std::uint8_t *qbyNew, std::size_t dSize)
{
    const DWORD dAttributes = GetFileAttributesA(szSerial);
    if (dAttributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD dError = GetLastError();
        return dError == ERROR_FILE_NOT_FOUND || dError == ERROR_PATH_NOT_FOUND;
    }
    if (dAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    std::uint8_t qbyOld[dBACKUP_FILE_SIZE + 1];
    std::size_t dRead = 0;
    if (bRead_file(szSerial, qbyOld, sizeof qbyOld, &dRead) && dRead == dSize &&
        std::memcmp(qbyOld, qbyNew, dSize) == 0)
        return true;
    char szKept[dBACKUP_NAME];
    for (unsigned n = 1; n < 10000; ++n) {
        const int iLen = std::snprintf(szKept, sizeof szKept, "%s.%u", szSerial, n);
        if (iLen <= 0 || static_cast<std::size_t>(iLen) >= sizeof szKept) return false;
        if (CopyFileA(szSerial, szKept, TRUE)) return true;
        const DWORD dError = GetLastError();
        if (dError != ERROR_FILE_EXISTS && dError != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

} // namespace

bool bBackup_write_serial(const SW_backup &B)
{
    char szSerial[dBACKUP_NAME];
    if (!B.qbyVersion || !B.qbySettings || !B.qbySetup) return false;
    if (!bBackup_serial_name(B, szSerial, sizeof szSerial)) return false;
    std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
    std::memcpy(qbyFile, B.qbyVersion, dBACKUP_VERSION_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE, B.qbySettings, dBACKUP_SETTINGS_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, B.qbySetup, dBACKUP_SETUP_SIZE);
    return bKeep_previous(szSerial, qbyFile, sizeof qbyFile) && bBackup_replace_file(szSerial, qbyFile, sizeof qbyFile);
}

bool bBackup_write_whole(const SW_backup &B)
{
    char szFixed[dBACKUP_NAME];
    if (!B.qbyVersion || !B.qbySettings || !B.qbySetup) return false;
    if (!bBackup_fixed_name(B, szFixed, sizeof szFixed)) return false;
    // The serial copy first: when it cannot be written, the fixed-name file (which a
    // later run may restore from) is still the one it was.
    if (!bBackup_write_serial(B)) return false;
    std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
    std::memcpy(qbyFile, B.qbyVersion, dBACKUP_VERSION_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE, B.qbySettings, dBACKUP_SETTINGS_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, B.qbySetup, dBACKUP_SETUP_SIZE);
    return bBackup_replace_file(szFixed, qbyFile, sizeof qbyFile);
}

std::size_t dBackup_list_copies(const SW_backup &B, SW_backup_copy *qCopies, std::size_t dMax,
                                SW_backup_copy *qUnusable, std::size_t dMax_unusable, std::size_t *pdUnusable)
{
    if (pdUnusable) *pdUnusable = 0;
    char szPattern[dBACKUP_NAME];
    if (!qCopies || dMax == 0 || !bBackup_fixed_name(B, szPattern, sizeof szPattern - 2)) return 0;
    const std::size_t dFolder = (B.szFolder ? std::strlen(B.szFolder) : 0);
    std::strcat(szPattern, "_*");
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    std::size_t dCount = 0;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        SW_backup_copy c{};
        if (std::snprintf(c.szName, sizeof c.szName, "%.*s%s", static_cast<int>(dFolder), B.szFolder ? B.szFolder : "",
                          fd.cFileName) >= static_cast<int>(sizeof c.szName))
            continue;
        c.qTime =
            (static_cast<std::uint64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
        FILETIME ftLocal;
        SYSTEMTIME st;
        if (FileTimeToLocalFileTime(&fd.ftLastWriteTime, &ftLocal) && FileTimeToSystemTime(&ftLocal, &st))
            std::snprintf(c.szDate, sizeof c.szDate, "%04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                          st.wMinute);
        std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
        std::size_t dRead = 0;
        if (!bRead_file(c.szName, qbyFile, sizeof qbyFile, &dRead)) {
            std::snprintf(c.szProblem, sizeof c.szProblem, "it cannot be read");
        } else if (dRead != sizeof qbyFile) {
            std::snprintf(c.szProblem, sizeof c.szProblem, "it holds %lu bytes, not %lu (another layout, or cut short)",
                          static_cast<unsigned long>(dRead), static_cast<unsigned long>(dBACKUP_FILE_SIZE));
        } else if (!bBackup_check(qbyFile, c.szProblem, sizeof c.szProblem)) {
            // The problem names the field.
        } else if (!bBackup_is_calibration(qbyFile, qbyFile + dBACKUP_VERSION_SIZE)) {
            continue; // the firmware's defaults: not a calibration, nothing to say
        }
        if (dRead >= dBACKUP_OFS_SERIAL + 25) std::memcpy(c.szSerial, qbyFile + dBACKUP_OFS_SERIAL, 25);
        if (c.szProblem[0]) {
            if (qUnusable && pdUnusable && *pdUnusable < dMax_unusable) qUnusable[*pdUnusable] = c;
            if (pdUnusable && *pdUnusable < dMax_unusable) ++*pdUnusable;
            continue;
        }
        // Insert in order, newest first; when full, the oldest falls out.
        std::size_t i = dCount < dMax ? dCount : dMax;
        while (i > 0 && qCopies[i - 1].qTime < c.qTime) {
            if (i < dMax) qCopies[i] = qCopies[i - 1];
            --i;
        }
        if (i < dMax) qCopies[i] = c;
        if (dCount < dMax) ++dCount;
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    return dCount;
}

bool bBackup_adopt(const SW_backup &B, const char *szName)
{
    char szFixed[dBACKUP_NAME];
    if (!szName || !bBackup_fixed_name(B, szFixed, sizeof szFixed)) return false;
    std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
    std::size_t dRead = 0;
    if (!bRead_file(szName, qbyFile, sizeof qbyFile, &dRead) || dRead != sizeof qbyFile) return false;
    if (!bBackup_check(qbyFile, nullptr, 0)) return false;
    return bBackup_replace_file(szFixed, qbyFile, sizeof qbyFile);
}
