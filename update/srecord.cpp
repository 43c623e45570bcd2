// Motorola S-record codec: line parser, checks, scan, image build and text generation.
#include "update/srecord.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "update/flash_image.h"

namespace {

// Hexadecimal digit values; 0xFF for every other character.
struct Hex_table {
    std::uint8_t q[256];
    constexpr Hex_table() : q{}
    {
        for (int i = 0; i < 256; ++i) q[i] = 0xFF;
        for (int i = 0; i < 10; ++i) q['0' + i] = static_cast<std::uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            q['a' + i] = static_cast<std::uint8_t>(10 + i);
            q['A' + i] = static_cast<std::uint8_t>(10 + i);
        }
    }
};
constexpr Hex_table kHex;

constexpr char kDigits[] = "0123456789abcdef";

inline bool bIs_line_end(char c)
{
    return c == '\r' || c == '\n';
}
inline bool bIs_stop(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// Value of nDigits hexadecimal digits from p; pEnd (null: none) is the end of the
// text. False when the text, the line or the digits end first, or when a character
// is not a hexadecimal digit (a digit read as 0 would give a wrong value that
// might still pass the checksum).
inline bool bHex_field(const char *p, const char *pEnd, int nDigits, std::uint32_t *pdValue)
{
    std::uint32_t d = 0;
    for (int i = 0; i < nDigits; ++i) {
        if (pEnd && p + i >= pEnd) return false;
        const char c = p[i];
        if (bIs_stop(c)) return false;
        const std::uint8_t v = kHex.q[static_cast<unsigned char>(c)];
        if (v == 0xFF) return false;
        d = (d << 4) | v;
    }
    *pdValue = d;
    return true;
}

// Type, count and address of a line. On success the data digits start at
// szLine + 4 + 2 * address bytes.
SRecordStatus iParse_head(const char *szLine, const char *pEnd, SREC_line *pLine)
{
    pLine->dType = 0xFF;
    pLine->dCount = 0;
    pLine->dAddress = 0;
    pLine->byCs_computed = 0;
    pLine->byCs_stored = 0;
    if ((pEnd && szLine >= pEnd) || szLine[0] != 'S') return SREC_NOT_SREC;
    if (pEnd && szLine + 1 >= pEnd) return SREC_FORMAT;
    const char cType = szLine[1];
    // A type that is no record type (a corrupted digit, or the reserved S4) is a
    // format error: skipped in silence it could be a data record lost.
    if (cType < '0' || cType > '9' || cType == '4') return SREC_FORMAT;
    pLine->dType = static_cast<std::uint32_t>(cType - '0');
    if (cType != '1' && cType != '2' && cType != '3') return SREC_NOT_DATA;
    const std::uint32_t dAddr_bytes = dSrec_address_bytes(pLine->dType);
    std::uint32_t dCount = 0;
    if (!bHex_field(szLine + 2, pEnd, 2, &dCount)) return SREC_FORMAT;
    if (dCount < dAddr_bytes + 1) return SREC_FORMAT;
    std::uint32_t dAddress = 0;
    if (!bHex_field(szLine + 4, pEnd, static_cast<int>(2 * dAddr_bytes), &dAddress)) return SREC_FORMAT;
    pLine->dCount = dCount - dAddr_bytes - 1;
    pLine->dAddress = dAddress;
    return SREC_OK;
}

SRecordStatus iParse_line(const char *szLine, const char *pEnd, SREC_line *pLine, std::uint8_t *qbyData,
                          std::uint32_t dCapacity)
{
    if (szLine == nullptr || pLine == nullptr || qbyData == nullptr) return SREC_NO_OUTPUT;
    const SRecordStatus iHead = iParse_head(szLine, pEnd, pLine);
    if (iHead != SREC_OK) return iHead;

    const std::uint32_t dAddr_bytes = dSrec_address_bytes(pLine->dType);
    const std::uint32_t dCount = pLine->dCount;
    if (dCount > dCapacity || dCount > dSREC_MAX_DATA) return SREC_FORMAT;

    std::uint32_t dSum = dCount + dAddr_bytes + 1;
    for (std::uint32_t k = 0; k < dAddr_bytes; ++k) dSum += (pLine->dAddress >> (8 * k)) & 0xFF;

    const char *p = szLine + 4 + 2 * dAddr_bytes;
    for (std::uint32_t i = 0; i < dCount; ++i, p += 2) {
        std::uint32_t dByte = 0;
        if (!bHex_field(p, pEnd, 2, &dByte)) return SREC_FORMAT;
        qbyData[i] = static_cast<std::uint8_t>(dByte);
        dSum += dByte;
    }
    std::uint32_t dStored = 0;
    if (!bHex_field(p, pEnd, 2, &dStored)) return SREC_FORMAT;
    p += 2;
    pLine->byCs_computed = static_cast<std::uint8_t>(~dSum & 0xFF);
    pLine->byCs_stored = static_cast<std::uint8_t>(dStored);
    // A line end must follow the checksum: CR LF, a lone LF or a lone CR.
    if ((pEnd && p >= pEnd) || !bIs_line_end(p[0])) return SREC_FORMAT;
    return pLine->byCs_computed == pLine->byCs_stored ? SREC_OK : SREC_CHECKSUM;
}

} // namespace

std::uint32_t dSrec_address_bytes(std::uint32_t dType)
{
    switch (dType) {
    case 2:
    case 6:
    case 8: return 3;
    case 3:
    case 7: return 4;
    default: return 2;
    }
}

SRecordStatus iSrec_parse_header(const char *szLine, SREC_line *pLine)
{
    if (szLine == nullptr || pLine == nullptr) return SREC_NO_OUTPUT;
    return iParse_head(szLine, nullptr, pLine);
}

SRecordStatus iSrec_parse_line(const char *szLine, SREC_line *pLine, std::uint8_t *qbyData, std::uint32_t dCapacity)
{
    return iParse_line(szLine, nullptr, pLine, qbyData, dCapacity);
}

SRecordStatus iSrec_parse_line_n(const char *pLine, std::uint32_t dAvail, SREC_line *pOut, std::uint8_t *qbyData,
                                 std::uint32_t dCapacity)
{
    if (pLine == nullptr) return SREC_NO_OUTPUT;
    return iParse_line(pLine, pLine + dAvail, pOut, qbyData, dCapacity);
}

std::uint8_t bySrec_checksum(const char *szLine)
{
    if (szLine == nullptr || szLine[0] == '\0' || szLine[1] == '\0') return 0xFF;
    std::uint32_t dCount = 0;
    if (!bHex_field(szLine + 2, nullptr, 2, &dCount)) return 0xFF;
    // The count byte, then count - 1 bytes of address and data.
    std::uint32_t dSum = dCount;
    const char *p = szLine + 4;
    for (std::uint32_t i = 0; i + 1 < dCount; ++i, p += 2) {
        std::uint32_t dByte = 0;
        if (!bHex_field(p, nullptr, 2, &dByte)) break;
        dSum += dByte;
    }
    return static_cast<std::uint8_t>(~dSum & 0xFF);
}

std::uint32_t dSrec_next_line(const char *szText, std::uint32_t dLength, std::uint32_t dPos)
{
    while (dPos < dLength && !bIs_line_end(szText[dPos])) ++dPos;
    while (dPos < dLength && bIs_line_end(szText[dPos])) ++dPos;
    return dPos;
}

namespace {
// Passes over the line ends at dPos and counts them as the file's lines: CR LF is
// one line end, a lone CR or a lone LF is one, so empty lines keep their numbers.
inline std::uint32_t dSkip_line_ends(const char *szText, std::uint32_t dLength, std::uint32_t dPos,
                                     std::uint32_t *pdEnds)
{
    while (dPos < dLength && bIs_line_end(szText[dPos])) {
        if (szText[dPos] == '\r' && dPos + 1 < dLength && szText[dPos + 1] == '\n') ++dPos;
        ++dPos;
        if (pdEnds) ++*pdEnds;
    }
    return dPos;
}

// Start of the first line: line ends in front of the first record are passed over
// like those between records, so an empty line never reaches the parser.
inline std::uint32_t dFirst_line(const char *szText, std::uint32_t dLength, std::uint32_t *pdEnds = nullptr)
{
    return dSkip_line_ends(szText, dLength, 0, pdEnds);
}

// The next line's start, counting the line ends passed.
inline std::uint32_t dNext_line(const char *szText, std::uint32_t dLength, std::uint32_t dPos, std::uint32_t *pdEnds)
{
    while (dPos < dLength && !bIs_line_end(szText[dPos])) ++dPos;
    return dSkip_line_ends(szText, dLength, dPos, pdEnds);
}
} // namespace

void vSrec_scan(const char *szText, std::uint32_t dLength, SREC_stats *pStats)
{
    if (pStats == nullptr) return;
    pStats->dLines = 0;
    pStats->dData_bytes = 0;
    pStats->dAddr_low = 0xFFFFFFFF;
    pStats->dAddr_high = 0;
    if (szText == nullptr) return;
    SREC_line line;
    for (std::uint32_t dPos = dFirst_line(szText, dLength); dPos < dLength;
         dPos = dSrec_next_line(szText, dLength, dPos)) {
        ++pStats->dLines;
        if (iParse_head(szText + dPos, szText + dLength, &line) != SREC_OK) continue;
        pStats->dData_bytes += line.dCount;
        if (line.dAddress < pStats->dAddr_low) pStats->dAddr_low = line.dAddress;
        if (line.dAddress > pStats->dAddr_high) pStats->dAddr_high = line.dAddress;
    }
}

std::uint32_t bSrec_test_report(const char *szText, std::uint32_t dLength, char *szReport, std::uint32_t dReport_cap)
{
    if (szReport == nullptr || dReport_cap == 0) return 0;
    szReport[0] = '\0';
    if (szText == nullptr) return 1;
    std::size_t dUsed = 0;
    auto vAppend = [&](const char *sz) {
        const std::size_t n = std::strlen(sz);
        if (dUsed + n + 1 > dReport_cap) return;
        std::memcpy(szReport + dUsed, sz, n + 1);
        dUsed += n;
    };
    std::uint8_t qbyData[dSREC_MAX_DATA];
    SREC_line line;
    std::uint32_t dEnds = 0; // line ends before the current line: its number is one more
    char szEntry[100];
    // Which line last wrote each flash byte, and the first line of the current file:
    // a header (S0) or a termination record (S7, S8, S9) ends one file, so an appended
    // file overwrites the one before it on purpose, while two records of one file that
    // write the same byte are an error (the image would depend on their order).
    std::vector<std::uint32_t> qdOwner;
    std::uint32_t dFile_first_line = 0;
    for (std::uint32_t dPos = dFirst_line(szText, dLength, &dEnds); dPos < dLength;
         dPos = dNext_line(szText, dLength, dPos, &dEnds)) {
        const std::uint32_t dLine_no = dEnds + 1;
        const SRecordStatus iStatus = iSrec_parse_line_n(szText + dPos, dLength - dPos, &line, qbyData, sizeof qbyData);
        if (iStatus == SREC_NOT_DATA && (line.dType == 0 || line.dType >= 7)) dFile_first_line = dLine_no + 1;
        const bool bOutside = iStatus == SREC_OK && !bSrec_in_flash(line);
        if (bOutside) {
            // Data the image cannot hold would be dropped without a trace.
            std::snprintf(szEntry, sizeof szEntry, "Line %d, Address Error:  %x outside flash\r\n",
                          static_cast<int>(dLine_no), static_cast<unsigned>(line.dAddress));
            vAppend(szEntry);
        }
        // (A record reaching outside the flash is reported as that alone.)
        if ((iStatus == SREC_OK || iStatus == SREC_CHECKSUM) && !bOutside && line.dAddress < N_H8SX1653_RAM &&
            line.dCount) {
            if (qdOwner.empty()) qdOwner.assign(N_H8SX1653_RAM, 0);
            const std::uint32_t dEnd =
                line.dCount <= N_H8SX1653_RAM - line.dAddress ? line.dAddress + line.dCount : N_H8SX1653_RAM;
            std::uint32_t dOther = 0, dAt = 0;
            for (std::uint32_t a = line.dAddress; a < dEnd; ++a) {
                if (!dOther && qdOwner[a] >= dFile_first_line && qdOwner[a] != 0) {
                    dOther = qdOwner[a];
                    dAt = a;
                }
                qdOwner[a] = dLine_no;
            }
            if (dOther) {
                std::snprintf(szEntry, sizeof szEntry, "Line %d, Overlap Error:  %x also written by line %d\r\n",
                              static_cast<int>(dLine_no), static_cast<unsigned>(dAt), static_cast<int>(dOther));
                vAppend(szEntry);
            }
        }
        switch (iStatus) {
        case SREC_CHECKSUM:
            std::snprintf(szEntry, sizeof szEntry, "Line %d, Checksum Error:  CS = %2.2x != %2.2x\r\n",
                          static_cast<int>(dLine_no), line.byCs_computed, line.byCs_stored);
            vAppend(szEntry);
            break;
        case SREC_FORMAT:
            std::snprintf(szEntry, sizeof szEntry, "Line %d, Format Error\r\n", static_cast<int>(dLine_no));
            vAppend(szEntry);
            break;
        case SREC_NOT_SREC:
        case SREC_NO_OUTPUT:
            std::snprintf(szEntry, sizeof szEntry, "Line %d, not S-record\r\n", static_cast<int>(dLine_no));
            vAppend(szEntry);
            break;
        default: break;
        }
        if (dUsed > 250) {
            vAppend("\r\nmore .....\r\n");
            break;
        }
    }
    return dUsed == 0 ? 1 : 0;
}

bool bSrec_in_flash(const SREC_line &line)
{
    return line.dAddress < N_H8SX1653_RAM && line.dCount <= N_H8SX1653_RAM - line.dAddress;
}

bool bSrec_build_image(const char *szText, std::uint32_t dLength)
{
    if (szText == nullptr) dLength = 0;
    // A text whose test fails never becomes an image: a text read with the wrong
    // line ends, for example, would build an erased image that programming would
    // write over the handpiece's firmware.
    char szReport[400];
    if (dLength > 0 && !bSrec_test_report(szText, dLength, szReport, sizeof szReport)) return false;
    vFlash_fill_erased();
    std::uint8_t qbyData[dSREC_MAX_DATA];
    SREC_line line;
    for (std::uint32_t dPos = dFirst_line(szText, dLength); dPos < dLength;
         dPos = dNext_line(szText, dLength, dPos, nullptr)) {
        const SRecordStatus iStatus = iSrec_parse_line_n(szText + dPos, dLength - dPos, &line, qbyData, sizeof qbyData);
        if (iStatus != SREC_OK) continue;
        if (line.dAddress >= N_H8SX1653_RAM) continue;
        // Store block by block: bytes past a block's end continue at the start of
        // the next block.
        std::uint32_t dAddr = line.dAddress;
        std::uint32_t dDone = 0;
        int iBlock = iFlash_block_of(dAddr);
        while (dDone < line.dCount && iBlock >= 0 && iBlock < static_cast<int>(N_FLASH_BLOCKS)) {
            FLASH_block &b = gFlash_image.qBlocks[iBlock];
            const std::uint32_t dOffset = dAddr - b.dAddress;
            std::uint32_t n = b.dSize - dOffset;
            if (n > line.dCount - dDone) n = line.dCount - dDone;
            if (b.qbyData) std::memcpy(b.qbyData + dOffset, qbyData + dDone, n);
            dDone += n;
            dAddr += n;
            ++iBlock;
        }
    }
    return true;
}

namespace {
inline char *pPut_hex(char *p, std::uint32_t dValue, int nDigits)
{
    for (int i = nDigits - 1; i >= 0; --i) p[nDigits - 1 - i] = kDigits[(dValue >> (4 * i)) & 0xF];
    return p + nDigits;
}
} // namespace

std::uint32_t dSrec_generate(char *szOut, std::uint32_t dCapacity, std::uint32_t dLimit, bool *pbOverrun)
{
    if (pbOverrun) *pbOverrun = false;
    const std::uint32_t dHead_len = sizeof szSREC_HEADER - 1;
    const std::uint32_t dEnd_len = sizeof szSREC_END - 1;
    if (szOut == nullptr || dCapacity < dHead_len + dEnd_len + 1) return 0;
    std::memcpy(szOut, szSREC_HEADER, dHead_len);
    std::uint32_t dLen = dHead_len;
    // Room that must stay free for the termination record and the NUL.
    const std::uint32_t dReserve = dEnd_len + 1;
    bool bStop = false;
    for (const FLASH_block &b : gFlash_image.qBlocks) {
        if (b.qbyData == nullptr) continue;
        const std::uint32_t dBlock_start = dLen;
        for (std::uint32_t dOffset = 0; dOffset < b.dSize; dOffset += 16) {
            const std::uint8_t *q = b.qbyData + dOffset;
            bool bErased = true;
            for (int i = 0; i < 16; ++i)
                if (q[i] != 0xFF) {
                    bErased = false;
                    break;
                }
            if (bErased) continue;
            const std::uint32_t dAddr = b.dAddress + dOffset;
            const bool bS1 = dAddr < 0x10000;
            const std::uint32_t dRow_len = bS1 ? 44 : 46;
            if (dLen + dRow_len + dReserve > dCapacity) {
                // Never write past the buffer, whatever the limit: the text
                // ends after the last complete block.
                dLen = dBlock_start;
                bStop = true;
                break;
            }
            char *p = szOut + dLen;
            std::uint32_t dSum;
            if (bS1) {
                std::memcpy(p, "S113", 4);
                p = pPut_hex(p + 4, dAddr, 4);
                dSum = 0x13 + (dAddr & 0xFF) + ((dAddr >> 8) & 0xFF);
            } else {
                std::memcpy(p, "S214", 4);
                p = pPut_hex(p + 4, dAddr, 6);
                dSum = 0x14 + (dAddr & 0xFF) + ((dAddr >> 8) & 0xFF) + ((dAddr >> 16) & 0xFF);
            }
            for (int i = 0; i < 16; ++i) {
                p = pPut_hex(p, q[i], 2);
                dSum += q[i];
            }
            p = pPut_hex(p, ~dSum & 0xFF, 2);
            p[0] = '\r';
            p[1] = '\n';
            dLen += dRow_len;
        }
        if (bStop || dLen > dLimit) {
            if (pbOverrun) *pbOverrun = true;
            break;
        }
    }
    std::memcpy(szOut + dLen, szSREC_END, dEnd_len);
    dLen += dEnd_len;
    szOut[dLen] = '\0';
    return dLen;
}
