// Texts and decisions of the Renesas flash programmer and tester, free of windows.
#include "update/renesas_views.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "update/srecord.h"

namespace {

// A bounded text being built: appends never pass the capacity; the text stays
// NUL-terminated.
struct Out {
    char *sz;
    std::size_t nCap;
    std::size_t n = 0;
    bool bFull = false;

    Out(char *s, std::size_t c) : sz(s), nCap(c)
    {
        if (sz && nCap) sz[0] = 0;
    }
    void add(const char *p, std::size_t k)
    {
        if (!sz || nCap == 0) return;
        if (n + k + 1 > nCap) {
            k = nCap - 1 - n;
            bFull = true;
        }
        std::memcpy(sz + n, p, k);
        n += k;
        sz[n] = 0;
    }
    void add(const char *p) { add(p, std::strlen(p)); }
    void addf(const char *szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        char szPiece[160];
        va_list args;
        va_start(args, szFormat);
        const int k = std::vsnprintf(szPiece, sizeof szPiece, szFormat, args);
        va_end(args);
        if (k > 0) add(szPiece, static_cast<std::size_t>(k) < sizeof szPiece ? k : sizeof szPiece - 1);
    }
};

bool bLine_end(char c)
{
    return c == '\r' || c == '\n';
}

std::uint32_t dFirst_line(const char *szText, std::uint32_t dLength)
{
    std::uint32_t d = 0;
    while (d < dLength && bLine_end(szText[d])) ++d;
    return d;
}

// Start of line dLine (0-based) as the text walk visits lines; dLength when there
// are fewer lines.
std::uint32_t dLine_start(const char *szText, std::uint32_t dLength, std::uint32_t dLine)
{
    std::uint32_t d = dFirst_line(szText, dLength);
    for (std::uint32_t i = 0; i < dLine && d < dLength; ++i) d = dSrec_next_line(szText, dLength, d);
    return d;
}

std::uint32_t dLine_length(const char *szText, std::uint32_t dLength, std::uint32_t dPos)
{
    std::uint32_t d = dPos;
    while (d < dLength && szText[d] && !bLine_end(szText[d])) ++d;
    return d - dPos;
}

char cShown(std::uint8_t by)
{
    return by >= 32 ? static_cast<char>(by) : '_';
}

} // namespace

// ---- Flash programmer ------------------------------------------------------------

void vProg_block_label(char *szOut, std::size_t nCap, const FLASH_block &B)
{
    std::snprintf(szOut, nCap, "%s, %u kBytes, 0x%8.8x to 0x%8.8x", B.szName, unsigned(B.dSize / 1024),
                  unsigned(B.dAddress), unsigned(B.dAddress + B.dSize - 1));
}

void vProg_block_heading(char *szOut, std::size_t nCap, std::uint32_t dAddress)
{
    const int i = iFlash_block_of(dAddress);
    if (i < 0) {
        if (nCap) szOut[0] = 0;
        return;
    }
    const FLASH_block &B = gFlash_image.qBlocks[i];
    std::snprintf(szOut, nCap, "Block: %s, %u kBytes, from: 0x%8.8x to: 0x%8.8x", B.szName, unsigned(B.dSize / 1024),
                  unsigned(B.dAddress), unsigned(B.dAddress + B.dSize - 1));
}

std::size_t dProg_view_normal(const char *szText, std::uint32_t dLength, std::uint32_t dTop, std::uint32_t dPage,
                              char *szOut, std::size_t nCap)
{
    Out o(szOut, nCap);
    if (!szText) return 0;
    std::uint32_t d = dLine_start(szText, dLength, dTop);
    std::size_t nChars = 0;
    for (std::uint32_t i = 0; i < dPage && d < dLength && nChars < dPROG_VIEW_MAX_CHARS; ++i) {
        std::uint32_t k = dLine_length(szText, dLength, d);
        if (nChars + k > dPROG_VIEW_MAX_CHARS) k = static_cast<std::uint32_t>(dPROG_VIEW_MAX_CHARS - nChars);
        o.add(szText + d, k);
        o.add("\r\n");
        nChars += k;
        d = dSrec_next_line(szText, dLength, d);
    }
    return o.n;
}

std::size_t dProg_view_hex(const char *szText, std::uint32_t dLength, std::uint32_t dTop, std::uint32_t dPage,
                           char *szOut, std::size_t nCap, int *qiTabs, std::uint32_t *pnTabs)
{
    Out o(szOut, nCap);
    if (pnTabs) *pnTabs = 0;
    if (!szText) return 0;
    static std::uint8_t qbyData[dSREC_MAX_DATA];
    // The widest data record of the page sets the number of columns.
    const std::uint32_t dStart = dLine_start(szText, dLength, dTop);
    std::uint32_t nColumns = 0;
    std::uint32_t d = dStart;
    for (std::uint32_t i = 0; i < dPage && d < dLength; ++i, d = dSrec_next_line(szText, dLength, d)) {
        SREC_line line{};
        const SRecordStatus s = iSrec_parse_line(szText + d, &line, qbyData, sizeof qbyData);
        if ((s == SREC_OK || s == SREC_CHECKSUM) && line.dCount > nColumns) nColumns = line.dCount;
    }

    o.add("Address\t--\t");
    for (std::uint32_t c = 0; c < nColumns; ++c) o.addf("%2.2x\t", unsigned(c));
    for (std::uint32_t c = 0; c < nColumns; ++c) o.add(" ");
    o.add("Checksum \r\n\r\n");

    d = dStart;
    for (std::uint32_t i = 0; i < dPage && d < dLength; ++i, d = dSrec_next_line(szText, dLength, d)) {
        SREC_line line{};
        const SRecordStatus s = iSrec_parse_line(szText + d, &line, qbyData, sizeof qbyData);
        if (s == SREC_NOT_DATA) {
            o.add(szText + d, dLine_length(szText, dLength, d));
        } else if (s != SREC_OK && s != SREC_CHECKSUM) {
            o.add("  -- ??? --");
        } else {
            o.addf("%8.8x\t--\t", unsigned(line.dAddress));
            for (std::uint32_t c = 0; c < line.dCount; ++c) o.addf("%2.2x\t", unsigned(qbyData[c]));
            for (std::uint32_t c = line.dCount; c < nColumns; ++c) o.add("  \t");
            o.add("\t");
            for (std::uint32_t c = 0; c < line.dCount; ++c) {
                const char ch = cShown(qbyData[c]);
                o.add(&ch, 1);
            }
            for (std::uint32_t c = line.dCount; c < nColumns; ++c) o.add(" ");
            o.addf("\t%2.2x", unsigned(line.byCs_stored));
            if (line.byCs_stored != line.byCs_computed)
                o.addf("  != %2.2x ERROR Checksum", unsigned(line.byCs_computed));
        }
        o.add("\r\n");
    }

    // Tab stops in character widths: the address, the "--" column, one stop per
    // data column three apart, an empty stop before the character column, and the
    // character column as wide as the widest record. With 90 or more columns
    // every stop is three apart.
    if (qiTabs && pnTabs) {
        std::uint32_t n = 0;
        int iAt = 10;
        qiTabs[n++] = iAt; // after the address
        iAt += 4;
        qiTabs[n++] = iAt; // after "--"
        for (std::uint32_t c = 0; c < nColumns && n < dPROG_MAX_TABS - 3; ++c) {
            iAt += 3;
            qiTabs[n++] = iAt;
        }
        if (nColumns < 90) {
            iAt += 2;
            qiTabs[n++] = iAt; // the empty column before the characters
            iAt += static_cast<int>(nColumns) + 2;
            qiTabs[n++] = iAt; // after the characters: the checksum
        } else {
            for (int k = 0; k < 2 && n < dPROG_MAX_TABS; ++k) {
                iAt += 3;
                qiTabs[n++] = iAt;
            }
        }
        *pnTabs = n;
    }
    return o.n;
}

std::size_t dProg_view_blocks(std::uint32_t dTop, std::uint32_t dPage, char *szOut, std::size_t nCap)
{
    Out o(szOut, nCap);
    o.add("Address\t--\t");
    for (unsigned c = 0; c < 16; ++c) o.addf("%2.2x\t", c);
    o.add("\r\n\r\n");
    for (std::uint32_t i = 0; i < dPage && dTop + i < dPROG_BLOCK_ROWS; ++i) {
        const std::uint32_t dAddress = (dTop + i) * 16;
        const FLASH_block &B = gFlash_image.qBlocks[iFlash_block_of(dAddress)];
        o.addf("%8.8x\t--\t", unsigned(dAddress));
        for (std::uint32_t c = 0; c < 16; ++c) {
            const std::uint32_t dOffset = dAddress - B.dAddress + c;
            o.addf("%2.2x\t", unsigned(B.qbyData ? B.qbyData[dOffset] : 0xFF));
        }
        o.add("\r\n");
    }
    return o.n;
}

std::uint32_t dProg_scroll(std::uint32_t dTop, std::uint32_t dPage, std::uint32_t dTotal, std::uint32_t dCode,
                           std::uint32_t dPosition)
{
    if (dPage == 0) return dTop;
    switch (dCode) {
    case PROG_LINE_UP:
    case PROG_PAGE_UP: return dTop > dPage ? dTop - dPage : 0;
    case PROG_LINE_DOWN:
    case PROG_PAGE_DOWN: return dTop + dPage < dTotal ? dTop + dPage : dTop;
    case PROG_THUMB_POSITION:
    case PROG_THUMB_TRACK: return dPosition / dPage * dPage;
    case PROG_TOP: return 0;
    case PROG_BOTTOM: return dTotal > dPage ? dTotal - dPage : 0;
    default: return dTop;
    }
}

std::uint32_t dProg_compare_block(const FLASH_block &B, const std::uint8_t *qbyRead, char *szList, std::size_t nCap)
{
    Out o(szList, 0);
    o.sz = szList;
    o.nCap = nCap;
    o.n = szList ? std::strlen(szList) : 0;
    std::uint32_t nDiff = 0;
    if (!B.qbyData || !qbyRead) return 0;
    for (std::uint32_t i = 0; i < B.dSize; ++i) {
        if (B.qbyData[i] == qbyRead[i]) continue;
        ++nDiff;
        o.addf("%s, Add: 0x%8.8x, %2.2x != %2.2x\r\n", B.szName, unsigned(B.dAddress + i), unsigned(B.qbyData[i]),
               unsigned(qbyRead[i]));
        if (o.n > dPROG_COMPARE_LIMIT) {
            o.add("more ...\r\nContinue?");
            break;
        }
    }
    return nDiff;
}

// ---- Renesas tester --------------------------------------------------------------

int bTester_describe(std::uint32_t dAddress, int bLong, char *szOut, std::size_t nCap)
{
    const int i = iFlash_block_of(dAddress);
    if (i >= 0) {
        if (bLong)
            std::snprintf(szOut, nCap, "FLASH - Block %d, %s", i, gFlash_image.qBlocks[i].szName);
        else
            std::snprintf(szOut, nCap, "FLASH [%d]", i);
        return 1;
    }
    // RAM ends at 0xFFBFFF; the description stops one byte short of it.
    if (dAddress >= 0xFF2000 && dAddress < 0xFFBFFF) {
        std::snprintf(szOut, nCap, "RAM");
        return 1;
    }
    if (dAddress >= 0x200000 && dAddress < 0x240000) {
        std::snprintf(szOut, nCap, "I/O");
        return 1;
    }
    std::snprintf(szOut, nCap, "%s", bLong ? "Out of Range" : "--");
    return 0;
}

namespace {
bool bHex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned dHex_value(char c)
{
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return 0;
}
} // namespace

std::uint32_t dTester_hex_entry(const char *szText, char szPadded[9], char szDigits[9], int *pbChanged)
{
    std::size_t n = szText ? strnlen(szText, 500) : 0;
    const char *p = szText ? szText + (n > 8 ? n - 8 : 0) : "";
    if (n > 8) n = 8;
    std::memset(szPadded, '0', 8);
    std::memcpy(szPadded + 8 - n, p, n);
    szPadded[8] = 0;
    int bChanged = 0;
    std::uint32_t dValue = 0;
    for (int i = 0; i < 8; ++i) {
        char c = szPadded[i];
        if (!bHex_digit(c)) {
            c = '0';
            bChanged = 1;
        }
        szDigits[i] = c;
        dValue = dValue << 4 | dHex_value(c);
    }
    szDigits[8] = 0;
    if (pbChanged) *pbChanged = bChanged;
    return dValue;
}

int iTester_decimal_entry(const char *szText, std::uint32_t dMax, std::uint32_t *pdValue)
{
    const char *p = szText ? szText : "";
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return TESTER_ENTRY_NOT_NUMBER;
    std::uint64_t qValue = 0;
    bool bLarge = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        qValue = qValue * 10 + std::uint64_t(*p - '0');
        if (qValue > dMax) {
            bLarge = true;
            qValue = dMax; // no overflow however long the text is
        }
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return TESTER_ENTRY_NOT_NUMBER;
    if (bLarge) return TESTER_ENTRY_TOO_LARGE;
    if (pdValue) *pdValue = std::uint32_t(qValue);
    return TESTER_ENTRY_OK;
}

void vTester_entry_refusal(int iReason, const char *szText, std::uint32_t dMax, bool bHex, char *szOut,
                           std::size_t nCap)
{
    if (!szOut || nCap == 0) return;
    char szShown[40];
    std::snprintf(szShown, sizeof szShown, "%s", szText ? szText : "");
    if (iReason == TESTER_ENTRY_NOT_NUMBER)
        std::snprintf(szOut, nCap,
                      "%s\r\nis not a decimal number!\r\nEnter digits 0 to 9 only; nothing was transferred.", szShown);
    else if (bHex)
        std::snprintf(szOut, nCap, "%s\r\nis too large!\r\nThe largest value is %x (%u); nothing was transferred.",
                      szShown, unsigned(dMax), unsigned(dMax));
    else
        std::snprintf(szOut, nCap, "%s\r\nis too large!\r\nThe largest value is %u; nothing was transferred.", szShown,
                      unsigned(dMax));
}

std::uint32_t dTester_parse_hex(const char *szText, std::uint8_t *qbyOut, std::uint32_t nCap)
{
    if (!szText || !qbyOut) return 0;
    std::uint32_t n = 0;
    const char *p = szText;
    auto bSeparator = [](char c) { return c == ' ' || c == ','; };
    while (*p && n < nCap) {
        if (bSeparator(*p)) {
            ++p;
            continue;
        }
        const char cHigh = *p++;
        if (*p == 0) break;   // a single digit at the very end is dropped
        if (bSeparator(*p)) { // a single digit before a separator is the high half
            qbyOut[n++] = std::uint8_t(dHex_value(cHigh) << 4);
            continue;
        }
        const char cLow = *p++;
        qbyOut[n++] = std::uint8_t(dHex_value(cHigh) << 4 | dHex_value(cLow));
    }
    return n;
}

std::size_t dTester_hex_view(const std::uint8_t *qby, std::uint32_t n, char *szOut, std::size_t nCap)
{
    Out o(szOut, nCap);
    if (n > dTESTER_HEX_SHOWN) n = dTESTER_HEX_SHOWN;
    static const char kDigits[] = "0123456789abcdef";
    for (std::uint32_t i = 0; i < n && !o.bFull; ++i) {
        const char q[3] = {kDigits[qby[i] >> 4], kDigits[qby[i] & 15], ','};
        o.add(q, 3);
    }
    return o.n;
}

std::size_t dTester_char_view(const std::uint8_t *qby, std::uint32_t n, char *szOut, std::size_t nCap)
{
    Out o(szOut, nCap);
    if (n > dTESTER_CHAR_SHOWN) n = dTESTER_CHAR_SHOWN;
    for (std::uint32_t i = 0; i < n && !o.bFull; ++i) {
        const char c = qby[i] ? static_cast<char>(qby[i]) : cTESTER_ZERO;
        o.add(&c, 1);
    }
    return o.n;
}

int bTester_compare(const std::uint8_t *qbyDown, std::uint32_t nDown, const std::uint8_t *qbyUp, std::uint32_t nUp,
                    int bHex, char *szOut, std::size_t nCap)
{
    Out o(szOut, nCap);
    const std::uint32_t n = nDown < nUp ? nDown : nUp;
    o.addf(nUp <= nDown ? "Comparing %u bytes (Upload data length)\r\n\r\n"
                        : "Comparing %u bytes (Download data length)\r\n\r\n",
           unsigned(n));
    std::uint32_t nDiff = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (qbyDown[i] == qbyUp[i]) continue;
        if (nDiff == 0) o.add("Byte\tDownload\t\tUpload\r\n\r\n");
        ++nDiff;
        if (nDiff > 9) {
            o.add("More ....\r\n");
            break;
        }
        if (bHex) {
            o.addf("%u\t0x%2.2x\t   \t0x%2.2x\r\n ", unsigned(i), unsigned(qbyDown[i]), unsigned(qbyUp[i]));
        } else {
            const char cDown = qbyDown[i] ? static_cast<char>(qbyDown[i]) : cTESTER_ZERO;
            const char cUp = qbyUp[i] ? static_cast<char>(qbyUp[i]) : cTESTER_ZERO;
            o.addf("%u\t", unsigned(i));
            o.addf("%c\t \t", cDown);
            o.addf("%c\r\n", cUp);
        }
    }
    if (nDiff == 0) {
        o.addf("1st %u bytes are the same", unsigned(n));
        return 1;
    }
    o.add("\r\n\r\nBuffers differ!");
    return 0;
}
