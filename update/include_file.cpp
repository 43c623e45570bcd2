// Include-file writer for flash images.
#include "update/include_file.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kStars[] = "//**********************************************************************\r\n";
static_assert(sizeof kStars - 1 == 2 + 70 + 2, "banner lines carry 70 asterisks");

constexpr const char *kBanner[] = {
    kStars,
    kStars,
    kStars,
    "//\r\n",
    "//\t\tTWII_firmware_tuvo_TW_SUMMIT_POCKET_xxx.h TW firmware include file\r\n",
    "//\r\n",
    "//\t\tCopyright Tintwand Instruments. All rights reserved.\r\n",
    "//\t\tThis file holds firmware of the Tintwand handpiece. It may be used\r\n",
    "//\t\tonly to service Tintwand handpieces and must not be passed on.\r\n",
    "//\r\n",
    "//\t\tThis file is auto created using Tuvo Utilities\r\n",
    "//\r\n",
    kStars,
    kStars,
    kStars,
    "//\r\n",
};

constexpr char kHex[] = "0123456789abcdef";

bool bPut(Include_sink pfnSink, void *pContext, const char *sz)
{
    return pfnSink(pContext, sz, std::strlen(sz));
}

bool bCopy_part(char *szOut, std::size_t dCapacity, const char *p, std::size_t n)
{
    if (n >= dCapacity) return false;
    std::memcpy(szOut, p, n);
    szOut[n] = '\0';
    return true;
}

} // namespace

std::size_t dInclude_data_line(char *szLine, std::uint32_t dOffset, const std::uint8_t *qby8)
{
    char *p = szLine;
    std::memcpy(p, "/* ", 3);
    p += 3;
    for (int i = 7; i >= 0; --i) *p++ = kHex[(dOffset >> (4 * i)) & 0xF];
    std::memcpy(p, " */\t", 4);
    p += 4;
    for (int i = 0; i < 8; ++i) {
        p[0] = '0';
        p[1] = 'x';
        p[2] = kHex[qby8[i] >> 4];
        p[3] = kHex[qby8[i] & 0xF];
        p[4] = ',';
        p[5] = ' ';
        p += 6;
    }
    std::memcpy(p, "\t\t/*\t", 5);
    p += 5;
    // Bytes 32 to 127 show as themselves, others as '.'; a '/' behind a shown
    // '*' and a '*' behind a shown '/' also show as '.', so that the bytes can
    // neither close the comment nor open a nested one.
    char cPrev = '\0';
    for (int i = 0; i < 8; ++i) {
        char c = (qby8[i] >= 32 && qby8[i] <= 127) ? static_cast<char>(qby8[i]) : '.';
        if ((c == '/' && cPrev == '*') || (c == '*' && cPrev == '/')) c = '.';
        *p++ = c;
        cPrev = c;
    }
    std::memcpy(p, "\t*/\r\n", 5);
    p += 5;
    *p = '\0';
    return static_cast<std::size_t>(p - szLine);
}

bool bInclude_write(Include_sink pfnSink, void *pContext, int iWhich, const std::uint8_t *qbyImage,
                    const char *szRelease, const char *szDate)
{
    if (pfnSink == nullptr || qbyImage == nullptr || szRelease == nullptr || szDate == nullptr) return false;
    for (const char *sz : kBanner)
        if (!bPut(pfnSink, pContext, sz)) return false;

    char szDecl[600];
    if (iWhich == INCLUDE_FILE_A) {
        std::snprintf(szDecl, sizeof szDecl,
                      "FILE_NAME\tsfTWII_default_include = \"TWII_firmware_tuvo_TW_Pocket_%.200s.h\";\r\n\r\n"
                      "NAME snTWII_firmware_release = \"%.100s\";\r\n"
                      "NAME snTWII_firmware_date = \"%.100s\";\r\n\r\n"
                      "BYTE qbyTWII_default[N_H8SX1653_RAM] = \r\n{\r\n",
                      szRelease, szRelease, szDate);
    } else {
        std::snprintf(szDecl, sizeof szDecl,
                      "NAME snTWII_default_firmware_comm_version = \"%s\";\r\n\r\n"
                      "NAME snTWII_default_firmware_release = \"%.100s\";\r\n"
                      "NAME snTWII_default_firmware_date = \"%.100s\";\r\n\r\n"
                      "BYTE qbyTWII_default_firmware[N_H8SX1653_RAM] = \r\n{\r\n",
                      "TW0A.00.24.00", szRelease, szDate);
    }
    if (!bPut(pfnSink, pContext, szDecl)) return false;

    // The body goes out in chunks of 512 lines.
    constexpr std::size_t kChunk_lines = 512;
    static_assert(dINCLUDE_DATA_LINES % kChunk_lines == 0);
    char *pChunk = new char[kChunk_lines * 96];
    bool bOk = true;
    for (std::uint32_t dLine = 0; bOk && dLine < dINCLUDE_DATA_LINES; dLine += kChunk_lines) {
        std::size_t n = 0;
        for (std::uint32_t k = 0; k < kChunk_lines; ++k) {
            const std::uint32_t dOffset = (dLine + k) * 8;
            n += dInclude_data_line(pChunk + n, dOffset, qbyImage + dOffset);
        }
        bOk = pfnSink(pContext, pChunk, n);
    }
    delete[] pChunk;
    return bOk && bPut(pfnSink, pContext, "};\r\n");
}

bool bPath_split(const char *szPath, char *szDrive, char *szDir, char *szBase, char *szExt, std::size_t dCapacity)
{
    if (szPath == nullptr) return false;
    const std::size_t n = std::strlen(szPath);
    std::size_t dDrive = 0;
    if (n >= 2 && szPath[1] == ':') dDrive = 2;
    std::size_t dDir_end = dDrive; // one past the last separator
    for (std::size_t i = dDrive; i < n; ++i)
        if (szPath[i] == '\\' || szPath[i] == '/') dDir_end = i + 1;
    std::size_t dExt = n;
    for (std::size_t i = n; i > dDir_end; --i) {
        if (szPath[i - 1] == '.') {
            dExt = i - 1;
            break;
        }
    }
    return bCopy_part(szDrive, dCapacity, szPath, dDrive) &&
           bCopy_part(szDir, dCapacity, szPath + dDrive, dDir_end - dDrive) &&
           bCopy_part(szBase, dCapacity, szPath + dDir_end, dExt - dDir_end) &&
           bCopy_part(szExt, dCapacity, szPath + dExt, n - dExt);
}

bool bInclude_factory_name(const char *szPath, char *szOut, std::size_t dCapacity)
{
    char szDrive[300], szDir[300], szBase[300], szExt[300];
    if (szOut == nullptr || !bPath_split(szPath, szDrive, szDir, szBase, szExt, sizeof szDrive)) return false;
    char szName[1300];
    const int n = std::snprintf(szName, sizeof szName, "%s%sFactory_%s%s", szDrive, szDir, szBase, szExt);
    if (n < 0 || static_cast<std::size_t>(n) >= dCapacity) return false;
    std::memcpy(szOut, szName, static_cast<std::size_t>(n) + 1);
    return true;
}
