// Settings backup file of the updater.
#include "update/updater_backup.h"

#include <cstdio>
#include <cstring>

const char szBACKUP_QUESTION[] =
    "Found an Tintwand settings file\r\non the disk with serial number shown above.\r\n"
    "Does the serial number match your handpiece?\r\n\r\nYES if serial number matches\r\n"
    "NO if serial number does not match\r\nCANCEL to cancel downloading software";

namespace {

bool append(char* szDest, std::size_t dCapacity, const char* szText)
{
    std::size_t have = std::strlen(szDest), n = std::strlen(szText);
    if (have + n + 1 > dCapacity) return false;
    std::memcpy(szDest + have, szText, n + 1);
    return true;
}

// The serial number as a text (the 26-byte field, at most 25 characters).
void serial_text(const SW_backup& B, char szSerial[27])
{
    std::memset(szSerial, 0, 27);
    const char* sn = reinterpret_cast<const char*>(B.qbyVersion + dBACKUP_OFS_SERIAL);
    for (std::size_t i = 0; i < 25 && sn[i]; ++i) szSerial[i] = sn[i];
}

bool write_all(std::FILE* f, const SW_backup& B)
{
    return std::fwrite(B.qbyVersion, 1, dBACKUP_VERSION_SIZE, f) == dBACKUP_VERSION_SIZE &&
           std::fwrite(B.qbySettings, 1, dBACKUP_SETTINGS_SIZE, f) == dBACKUP_SETTINGS_SIZE &&
           std::fwrite(B.qbySetup, 1, dBACKUP_SETUP_SIZE, f) == dBACKUP_SETUP_SIZE;
}

}  // namespace

bool bBackup_fixed_name(const SW_backup& B, char* szName, std::size_t dCapacity)
{
    if (dCapacity == 0) return false;
    szName[0] = 0;
    if ((B.szFolder && !append(szName, dCapacity, B.szFolder)) || !append(szName, dCapacity, szBACKUP_FIXED_NAME)) {
        szName[0] = 0;
        return false;
    }
    return true;
}

bool bBackup_serial_name(const SW_backup& B, char* szName, std::size_t dCapacity)
{
    if (!bBackup_fixed_name(B, szName, dCapacity)) return false;
    char szSerial[27];
    serial_text(B, szSerial);
    // The serial number comes from the handpiece: it names a file, never a path.
    for (char* p = szSerial; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || std::strchr("\\/:*?\"<>|", c)) *p = '_';
    }
    // Windows drops trailing dots and blanks from a file name ("H20." would name
    // H20's file): keep them visible.
    for (std::size_t i = std::strlen(szSerial); i > 0 && (szSerial[i - 1] == '.' || szSerial[i - 1] == ' '); --i)
        szSerial[i - 1] = '_';
    if (!append(szName, dCapacity, "_") || !append(szName, dCapacity, szSerial)) {
        szName[0] = 0;
        return false;
    }
    return true;
}

bool bBackup_write(const SW_backup& B)
{
    char szFixed[dBACKUP_NAME], szSerial[dBACKUP_NAME];
    if (!bBackup_fixed_name(B, szFixed, sizeof szFixed) || !bBackup_serial_name(B, szSerial, sizeof szSerial))
        return false;
    std::FILE* f1 = std::fopen(szFixed, "wb");
    if (!f1) return false;
    std::FILE* f2 = std::fopen(szSerial, "wb");
    if (!f2) {
        std::fclose(f1);
        return false;
    }
    bool bOk = write_all(f1, B);
    bOk = write_all(f2, B) && bOk;
    // A file whose last bytes did not reach the disk is not a backup.
    bOk = std::fclose(f1) == 0 && bOk;
    bOk = std::fclose(f2) == 0 && bOk;
    return bOk;
}

int iBackup_read(const SW_backup& B, bool bAsk, bool bRepair)
{
    char szFixed[dBACKUP_NAME];
    if (!bBackup_fixed_name(B, szFixed, sizeof szFixed)) return BACKUP_NO;
    std::FILE* f = std::fopen(szFixed, "rb");
    if (!f) return BACKUP_NO;
    // Read the whole file first: a short file changes none of the records.
    static std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
    const std::size_t n = std::fread(qbyFile, 1, sizeof qbyFile, f);
    std::fclose(f);
    if (n != dBACKUP_FILE_SIZE) return BACKUP_NO;
    std::memcpy(B.qbyVersion, qbyFile, dBACKUP_VERSION_SIZE);
    std::memcpy(B.qbySettings, qbyFile + dBACKUP_VERSION_SIZE, dBACKUP_SETTINGS_SIZE);
    std::memcpy(B.qbySetup, qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, dBACKUP_SETUP_SIZE);
    if (bRepair) {
        std::memcpy(B.qbySettings + dBACKUP_OFS_BATTERY_FULL, &dBACKUP_BATTERY_FULL, 4);
        std::memcpy(B.qbySettings + dBACKUP_OFS_BATTERY_LOW, &dBACKUP_BATTERY_LOW, 4);
    }
    if (!bAsk) return BACKUP_YES;
    char szCaption[27];
    serial_text(B, szCaption);
    int iAnswer = B.iAsk ? B.iAsk(szBACKUP_QUESTION, szCaption) : BACKUP_CANCEL;
    if (iAnswer == BACKUP_YES || iAnswer == BACKUP_NO) return iAnswer;
    return BACKUP_CANCEL;
}

void vBackup_delete(const SW_backup& B)
{
    char szFixed[dBACKUP_NAME];
    if (bBackup_fixed_name(B, szFixed, sizeof szFixed)) std::remove(szFixed);
}
