// Settings backup file of the updater.
#include "update/updater_backup.h"

#include <cstdio>
#include <cstring>

const char szBACKUP_QUESTION[] = "Found an Tintwand settings file\r\non the disk with serial number shown above.\r\n"
                                 "Does the serial number match your handpiece?\r\n\r\nYES if serial number matches\r\n"
                                 "NO if serial number does not match\r\nCANCEL to cancel downloading software";

namespace {

bool append(char *szDest, std::size_t dCapacity, const char *szText)
{
    std::size_t have = std::strlen(szDest), n = std::strlen(szText);
    if (have + n + 1 > dCapacity) return false;
    std::memcpy(szDest + have, szText, n + 1);
    return true;
}

// The serial number as a text (the 26-byte field, at most 25 characters).
void serial_text(const SW_backup &B, char szSerial[27])
{
    std::memset(szSerial, 0, 27);
    const char *sn = reinterpret_cast<const char *>(B.qbyVersion + dBACKUP_OFS_SERIAL);
    for (std::size_t i = 0; i < 25 && sn[i]; ++i) szSerial[i] = sn[i];
}

} // namespace

bool bBackup_fixed_name(const SW_backup &B, char *szName, std::size_t dCapacity)
{
    if (dCapacity == 0) return false;
    szName[0] = 0;
    if ((B.szFolder && !append(szName, dCapacity, B.szFolder)) || !append(szName, dCapacity, szBACKUP_FIXED_NAME)) {
        szName[0] = 0;
        return false;
    }
    return true;
}

bool bBackup_serial_name(const SW_backup &B, char *szName, std::size_t dCapacity)
{
    if (!bBackup_fixed_name(B, szName, dCapacity)) return false;
    char szSerial[27];
    serial_text(B, szSerial);
    // The serial number comes from the handpiece: it names a file, never a path.
    for (char *p = szSerial; *p; ++p) {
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

bool bBackup_default_serial(const char *szSerial)
{
    if (!szSerial || !*szSerial) return false;
    for (const char *p = szSerial; *p; ++p)
        if (*p != '0') return false;
    return true;
}

bool bBackup_is_calibration(const std::uint8_t *qbyVersion, const std::uint8_t *qbySettings)
{
    char szSerial[27] = {};
    std::memcpy(szSerial, qbyVersion + dBACKUP_OFS_SERIAL, 25);
    if (bBackup_default_serial(szSerial)) return false;
    // The linearisation: 16 slopes, 16 offsets, 16 outer and 16 inner scales from
    // offset 4; a factory calibration moves every one of them.
    constexpr std::size_t dOFS_SLOPE = 4, dOFS_OFFSET = 68, dOFS_OUTER = 132, dOFS_INNER = 196;
    auto neutral = [&](std::size_t dOfs, float fValue) {
        for (std::size_t i = 0; i < 16; ++i) {
            float f;
            std::memcpy(&f, qbySettings + dOfs + 4 * i, 4);
            if (f != fValue) return false;
        }
        return true;
    };
    return !(neutral(dOFS_SLOPE, 1.0f) && neutral(dOFS_OFFSET, 0.0f) && neutral(dOFS_OUTER, 1.0f) &&
             neutral(dOFS_INNER, 1.0f));
}

void vBackup_question(const char *szFile, const char *szHandpiece, char *szText, std::size_t dCapacity,
                      bool *pbDefault_no)
{
    bool bDefault_no = false;
    if (!szHandpiece || !*szHandpiece) {
        std::snprintf(szText, dCapacity, "%s", szBACKUP_QUESTION);
    } else if (bBackup_default_serial(szHandpiece)) {
        std::snprintf(szText, dCapacity,
                      "%s\r\n\r\nThe handpiece reports the firmware's default serial number %s,\r\n"
                      "not its own: compare the file's serial number with the handpiece's label.",
                      szBACKUP_QUESTION, szHandpiece);
    } else if (std::strcmp(szFile, szHandpiece) != 0) {
        std::snprintf(szText, dCapacity,
                      "%s\r\n\r\nWARNING: the serial numbers differ.\r\n"
                      "Connected handpiece: %s\r\nSettings file: %s\r\n"
                      "This file belongs to another handpiece.",
                      szBACKUP_QUESTION, szHandpiece, szFile);
        bDefault_no = true;
    } else {
        std::snprintf(szText, dCapacity, "%s\r\n\r\nThe connected handpiece reports the same serial number: %s.",
                      szBACKUP_QUESTION, szHandpiece);
    }
    if (pbDefault_no) *pbDefault_no = bDefault_no;
}

int iBackup_read(const SW_backup &B, bool bAsk, bool bRepair, const char *szHandpiece)
{
    char szFixed[dBACKUP_NAME];
    if (!bBackup_fixed_name(B, szFixed, sizeof szFixed)) return BACKUP_NO;
    std::FILE *f = std::fopen(szFixed, "rb");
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
    char szText[sizeof szBACKUP_QUESTION + 200];
    bool bDefault_no = false;
    vBackup_question(szCaption, szHandpiece, szText, sizeof szText, &bDefault_no);
    int iAnswer = B.iAsk ? B.iAsk(szText, szCaption, bDefault_no) : BACKUP_CANCEL;
    if (iAnswer == BACKUP_YES || iAnswer == BACKUP_NO) return iAnswer;
    return BACKUP_CANCEL;
}

void vBackup_delete(const SW_backup &B)
{
    char szFixed[dBACKUP_NAME];
    if (bBackup_fixed_name(B, szFixed, sizeof szFixed)) std::remove(szFixed);
}
