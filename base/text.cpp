// Bounded strings and text conversions.
#include "base/text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool bIs_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t dHex_value(char c)
{
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    return 0;
}

} // namespace

std::uint32_t bStr_cpy(char *szDest, const char *szSource, std::uint32_t dSize)
{
    if (!szDest || !szSource) return 0;
    if (szDest == szSource) return 1;
    if (dSize == 0) return 0;
    std::size_t n = std::strlen(szSource);
    if (n >= dSize) return 0;
    std::memmove(szDest, szSource, n + 1);
    return 1;
}

std::uint32_t bStr_cat(char *szDest, const char *szSource, std::uint32_t dSize)
{
    if (!szDest || !szSource) return 0;
    if (szDest == szSource) return 1;
    if (dSize == 0) return 0;
    std::size_t nDest = std::strlen(szDest), nSource = std::strlen(szSource);
    if (nDest + nSource >= dSize) return 0;
    std::memmove(szDest + nDest, szSource, nSource + 1);
    return 1;
}

std::uint32_t bStr_pfx(char *szDest, const char *szPrefix, std::uint32_t dSize)
{
    if (!szDest || !szPrefix) return 0;
    if (szPrefix[0] == 0) return 1;
    if (dSize == 0) return 0;
    if (szDest[0] == 0) return bStr_cpy(szDest, szPrefix, dSize);
    std::size_t nDest = std::strlen(szDest), nPrefix = std::strlen(szPrefix);
    if (nDest + nPrefix >= dSize) return 0;
    // A prefix that lies inside the destination moves up with the text.
    bool bInside = szPrefix >= szDest && szPrefix <= szDest + nDest;
    std::memmove(szDest + nPrefix, szDest, nDest + 1);
    const char *szFrom = bInside ? szPrefix + nPrefix : szPrefix;
    std::memmove(szDest, szFrom, nPrefix);
    return 1;
}

std::uint32_t bStr_ncpy(char *szDest, const char *szSource, std::uint32_t n)
{
    if (!szDest || !szSource) return 0;
    if (szDest == szSource) return 1;
    if (n == 0) return 0;
    std::size_t nSource = std::strlen(szSource);
    if (nSource <= n) {
        std::memmove(szDest, szSource, nSource + 1);
        return 1;
    }
    std::memmove(szDest, szSource, n);
    szDest[n] = 0;
    return 0;
}

std::uint32_t Format_fixed(char *szDest, std::uint32_t dDecimals, std::uint32_t dDigits, const char *szSuffix,
                           float fValue, std::uint32_t dSize)
{
    char szText[512];
    double dLimit = 1.0;
    for (std::uint32_t i = 0; i < dDigits; ++i) dLimit *= 10.0;
    double dValue = fValue;
    if (dValue > dLimit || dValue < -dLimit) {
        // The mark fills the column; counts beyond the text buffer cannot fit any destination.
        char cMark = dValue > dLimit ? '*' : '#';
        std::uint32_t nDigits = dDigits < 250 ? dDigits : 250;
        std::uint32_t nDecimals = dDecimals < 250 ? dDecimals : 250;
        std::size_t k = 0;
        for (std::uint32_t i = 0; i < nDigits; ++i) szText[k++] = cMark;
        szText[k++] = '.';
        for (std::uint32_t i = 0; i < nDecimals; ++i) szText[k++] = cMark;
        szText[k] = 0;
    } else {
        int nPrecision = (dDecimals >= 1 && dDecimals <= 9) ? static_cast<int>(dDecimals) : 0;
        std::snprintf(szText, sizeof szText, "%8.*f", nPrecision, dValue);
    }
    std::uint32_t bDone = bStr_cpy(szDest, szText, dSize);
    if (bDone) bDone = bStr_cat(szDest, szSuffix ? szSuffix : "", dSize);
    return bDone;
}

std::uint32_t Hex_to_u32(const char *szText)
{
    if (!szText) return 0;
    std::size_t n = std::strlen(szText);
    if (n > 8) n = 8;
    std::size_t p = 0;
    if (n >= 1 && (szText[0] == 'x' || szText[0] == 'X'))
        p = 1;
    else if (n >= 2 && (szText[1] == 'x' || szText[1] == 'X'))
        p = 2;
    if (n <= p) return 0;
    std::uint32_t dValue = 0, dWeight = 1;
    for (std::size_t i = n; i-- > p;) {
        if (bIs_hex(szText[i])) dValue += dHex_value(szText[i]) * dWeight;
        dWeight *= 16u;
    }
    return dValue;
}

std::uint8_t Hex_pair_to_byte(char c0, char c1)
{
    std::uint32_t d1 = bIs_hex(c1) ? dHex_value(c1) : 0;
    if (bIs_hex(c0)) return static_cast<std::uint8_t>((dHex_value(c0) * 16u + d1) & 0xFF);
    return static_cast<std::uint8_t>(d1);
}

std::uint32_t Hex_text_to_bytes(std::uint8_t *qbyOut, std::uint32_t dMax, const char *szText)
{
    if (!qbyOut || !szText || szText[0] == 0) return 0;
    char szToken[3] = {};
    std::uint32_t nToken = 0, nOut = 0;
    const char *p = szText;
    for (; *p && nOut < dMax; ++p) {
        char c = *p;
        if (bIs_hex(c)) {
            szToken[nToken++] = c;
            szToken[nToken] = 0;
        }
        bool bSeparator = c == ' ' || c == ',' || c == '\t' || c == ':' || c == ';';
        if (nToken == 2 || bSeparator) {
            if (nToken) qbyOut[nOut++] = static_cast<std::uint8_t>(Hex_to_u32(szToken));
            nToken = 0;
            szToken[0] = 0;
        }
    }
    if (nToken && nOut < dMax) qbyOut[nOut++] = static_cast<std::uint8_t>(Hex_to_u32(szToken));
    return nOut;
}

std::uint32_t Dec_text_to_bytes(std::uint8_t *qbyOut, std::uint32_t dMax, const char *szText)
{
    if (!qbyOut || !szText || szText[0] == 0) return 0;
    // The token is read as atoi reads it: its leading decimal digits. The value is
    // kept in unsigned arithmetic, so a long token wraps instead of overflowing;
    // only its low 8 bits are stored.
    bool bToken = false, bLeading = true;
    std::uint32_t dValue = 0, nOut = 0;
    for (const char *p = szText; *p && nOut < dMax; ++p) {
        char c = *p;
        if (bIs_hex(c)) {
            bToken = true;
            if (bLeading && c >= '0' && c <= '9')
                dValue = dValue * 10u + static_cast<std::uint32_t>(c - '0');
            else
                bLeading = false;
        } else if (c == ' ' || c == ',') {
            if (bToken) qbyOut[nOut++] = static_cast<std::uint8_t>(dValue & 0xFF);
            bToken = false;
            bLeading = true;
            dValue = 0;
        }
    }
    if (bToken && nOut < dMax) qbyOut[nOut++] = static_cast<std::uint8_t>(dValue & 0xFF);
    return nOut;
}

void Today_text(char *szTime, char *szDate)
{
    std::time_t now = std::time(nullptr);
    const char *szNow = std::ctime(&now); // "Www Mmm dd hh:mm:ss yyyy\n"
    char szWork[26] = {};
    if (!szNow) return;
    bStr_ncpy(szWork, szNow, 25);
    if (szDate) {
        char szDay[32];
        std::memcpy(szDay, szWork, 10);
        szDay[10] = 0;
        bStr_cat(szDay, ", ", sizeof szDay);
        char szYear[5];
        std::memcpy(szYear, szWork + 20, 4);
        szYear[4] = 0;
        bStr_cat(szDay, szYear, sizeof szDay);
        bStr_cpy(szDate, szDay, 26);
    }
    if (szTime) {
        std::memcpy(szTime, szWork + 11, 8);
        szTime[8] = 0;
    }
}

std::uint32_t bDec_whole_u32(const char *szText, std::uint32_t *pdValue)
{
    if (!szText || !pdValue) return 0;
    const char *p = szText;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return 0;
    std::uint64_t dValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        dValue = dValue * 10u + static_cast<std::uint64_t>(*p - '0');
        if (dValue > 0xFFFFFFFFu) return 0;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0') return 0;
    *pdValue = static_cast<std::uint32_t>(dValue);
    return 1;
}
