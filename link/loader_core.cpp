// Loader-mode operations of the first-generation handpiece: commands, sectors, status
// replies, S3 record text and the built-in loader.
#include "link/loader_core.h"

#include <cstdio>
#include <cstring>

void vEZ_loader_command(std::uint8_t qbyCommand[64], std::uint8_t byCommand, std::uint8_t byArgument)
{
    std::memset(qbyCommand, 0, 64);
    qbyCommand[0] = byCommand;
    qbyCommand[1] = byArgument;
}

// ---- Flash sectors ------------------------------------------------------------------------

bool bEZ_sector_index_ok(std::uint32_t dIndex)
{
    return dIndex <= EZ_SECTOR_ALL_INTERNAL || (dIndex >= EZ_SECTOR_EXT_FIRST && dIndex <= EZ_SECTOR_EXT_LAST) ||
           dIndex == EZ_SECTOR_ALL_EXTERNAL;
}

void vEZ_erase_ok_text(char *szText, std::uint32_t dCapacity, std::uint32_t dIndex)
{
    if (dIndex < EZ_SECTOR_ALL_INTERNAL)
        std::snprintf(szText, dCapacity, "Erase internal Flash sector %d - OK", int(dIndex));
    else if (dIndex == EZ_SECTOR_ALL_INTERNAL)
        std::snprintf(szText, dCapacity, "Erase all internal Flash - OK");
    else if (dIndex == EZ_SECTOR_ALL_EXTERNAL)
        std::snprintf(szText, dCapacity, "Erase all external Flash - OK");
    else
        std::snprintf(szText, dCapacity, "Erase external Flash sector %d - OK", int(dIndex));
}

bool bEZ_sector_range(std::uint32_t dIndex, std::uint32_t *pdStart, std::uint32_t *pdSize)
{
    if (dIndex < EZ_SECTOR_ALL_INTERNAL) {
        *pdStart = EZ_INT_FLASH + dIndex * EZ_INT_SECTOR;
        *pdSize = EZ_INT_SECTOR;
        return true;
    }
    if (dIndex >= EZ_SECTOR_EXT_FIRST && dIndex <= EZ_SECTOR_EXT_LAST) {
        *pdStart = EZ_EXT_FLASH + (dIndex - EZ_SECTOR_EXT_FIRST) * EZ_EXT_SECTOR;
        *pdSize = EZ_EXT_SECTOR;
        return true;
    }
    return false;
}

namespace {
struct Flash_window {
    std::uint32_t dStart, dSize, dSector, dFirst_index;
};
constexpr Flash_window qFlash_windows[] = {
    {EZ_INT_FLASH, EZ_INT_FLASH_SIZE, EZ_INT_SECTOR, 0},
    {EZ_EXT_FLASH, EZ_EXT_FLASH_SIZE, EZ_EXT_SECTOR, EZ_SECTOR_EXT_FIRST},
};

const Flash_window *pWindow_of(std::uint32_t dAddress)
{
    for (const Flash_window &w : qFlash_windows)
        if (dAddress >= w.dStart && dAddress - w.dStart < w.dSize) return &w;
    return nullptr;
}

bool bSpan_from(const Flash_window &w, std::uint32_t dBase, std::uint64_t dEnd, EZ_FLASH_SPAN *pSpan)
{
    const std::uint64_t dOffset = dBase - w.dStart;
    const std::uint64_t dSectors = (dEnd - dBase + w.dSector - 1) / w.dSector;
    if (dOffset + dSectors * w.dSector > w.dSize) return false;
    pSpan->dBase = dBase;
    pSpan->dSector_size = w.dSector;
    pSpan->dFirst_index = w.dFirst_index + std::uint32_t(dOffset / w.dSector);
    pSpan->dSectors = std::uint32_t(dSectors);
    pSpan->dBytes = std::uint32_t(dSectors * w.dSector);
    return true;
}
} // namespace

bool bEZ_flash_span(std::uint32_t dAddress, std::uint32_t dLength, EZ_FLASH_SPAN *pSpan)
{
    const Flash_window *w = pWindow_of(dAddress);
    if (!w) return false;
    const std::uint32_t dBase = dAddress - (dAddress - w->dStart) % w->dSector;
    return bSpan_from(*w, dBase, std::uint64_t(dAddress) + dLength, pSpan);
}

bool bEZ_span_union(const EZ_FLASH_SPAN &a, const EZ_FLASH_SPAN &b, EZ_FLASH_SPAN *pUnion)
{
    const Flash_window *w = pWindow_of(a.dBase);
    if (!w || w != pWindow_of(b.dBase)) return false;
    const std::uint32_t dBase = a.dBase < b.dBase ? a.dBase : b.dBase;
    const std::uint64_t dEnd_a = std::uint64_t(a.dBase) + a.dBytes, dEnd_b = std::uint64_t(b.dBase) + b.dBytes;
    return bSpan_from(*w, dBase, dEnd_a > dEnd_b ? dEnd_a : dEnd_b, pUnion);
}

bool bEZ_span_overlap(const EZ_FLASH_SPAN &a, const EZ_FLASH_SPAN &b)
{
    const std::uint64_t dEnd_a = std::uint64_t(a.dBase) + a.dBytes, dEnd_b = std::uint64_t(b.dBase) + b.dBytes;
    return a.dBytes && b.dBytes && a.dBase < dEnd_b && b.dBase < dEnd_a;
}

// ---- Status replies -------------------------------------------------------------------------

EZ_STATUS_TEXT EZ_erase_status(const std::uint8_t qbyStatus[3])
{
    if (qbyStatus[0] != EZ_CMD_ERASE) return {"Erase Flash - FAILED - wrong status message", 0x1000, false};
    switch (qbyStatus[1]) {
    case EZ_ERASE_DONE: return {nullptr, 0, false};
    case EZ_ERASE_FAILED: return {"Erase Flash - FAILED - erase flash", 0x1000, false};
    case EZ_ERASE_COMM_FAILED: return {"Erase Flash - FAILED - 8051 <-> MCore comm failed", 0x1000, false};
    default: return {"Erase Flash - FAILED - unknown result code", 0x1000, true};
    }
}

// ---- S3 record text ---------------------------------------------------------------------------

namespace {
int iHex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hex digits at p; -1 when either is not a hex digit.
int iHex_byte(const char *p)
{
    const int h = iHex_digit(p[0]), l = iHex_digit(p[1]);
    return h < 0 || l < 0 ? -1 : h << 4 | l;
}
} // namespace

int iS3_parse_step(std::uint8_t qbyData[S3_MAX_DATA], const char *szText, std::uint32_t *pdPos, std::uint32_t dLength,
                   std::uint32_t *pdAddress, std::uint32_t *pdLine, bool *pbFormat_error)
{
    *pbFormat_error = false;
    std::uint32_t dPos = *pdPos;
    for (;;) {
        while (dPos < dLength && szText[dPos] != 'S') ++dPos;
        if (dPos >= dLength || dPos + 14 >= dLength) {
            *pdPos = dPos;
            return 0;
        }
        if (szText[dPos + 1] == '3') break;
        // Another record type (S0, S7, ...): skip its line.
        ++*pdLine;
        while (dPos < dLength && szText[dPos] != '\n' && szText[dPos] != '\r') ++dPos;
    }
    const int iCount = iHex_byte(szText + dPos + 2);
    // Address (4) + data + checksum (1): at least 5, at most 64 data bytes, and the data
    // must lie inside the text.
    bool bBad = iCount < 5 || iCount > int(S3_MAX_DATA) + 5 ||
                std::uint64_t(dPos) + 12 + 2 * std::uint64_t(iCount - 5) > dLength;
    std::uint32_t dAddress = 0;
    for (int i = 0; !bBad && i < 4; ++i) {
        const int iByte = iHex_byte(szText + dPos + 4 + 2 * i);
        if (iByte < 0) bBad = true;
        dAddress = dAddress << 8 | std::uint32_t(iByte & 0xFF);
    }
    if (bBad) {
        *pdPos = dPos;
        *pbFormat_error = true;
        return 0;
    }
    *pdAddress = dAddress;
    dPos += 12;
    const int iData = iCount - 5;
    for (int i = 0; i < iData; ++i) {
        const int iByte = iHex_byte(szText + dPos);
        if (iByte < 0) {
            *pdPos = dPos;
            *pbFormat_error = true;
            return 0;
        }
        qbyData[i] = std::uint8_t(iByte);
        dPos += 2;
    }
    ++*pdLine;
    *pdPos = dPos;
    return iData;
}

int iS3_format(char *szOut, const std::uint8_t *pbyData, std::uint32_t dAddress, std::uint32_t dCount)
{
    if (dCount > S3_MAX_DATA) dCount = S3_MAX_DATA;
    const std::uint32_t dCount_byte = dCount + 5;
    std::uint32_t dSum =
        dCount_byte + (dAddress >> 24 & 0xFF) + (dAddress >> 16 & 0xFF) + (dAddress >> 8 & 0xFF) + (dAddress & 0xFF);
    int n = std::snprintf(szOut, S3_LINE_ROOM, "S3%02X%08X", unsigned(dCount_byte), unsigned(dAddress));
    for (std::uint32_t i = 0; i < dCount; ++i) {
        dSum += pbyData[i];
        n += std::snprintf(szOut + n, S3_LINE_ROOM - n, "%02X", unsigned(pbyData[i]));
    }
    n += std::snprintf(szOut + n, S3_LINE_ROOM - n, "%02X\r\n", unsigned(~dSum & 0xFF));
    return n;
}

// ---- The built-in loader ----------------------------------------------------------------------

std::uint32_t dLoader_text(char *szOut)
{
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < dLoader_S && i < dLOADER_SLOTS; ++i) {
        const char *p = qszLoader_S[i];
        std::uint32_t k = 0;
        while (k < dLOADER_SLOT && p[k] && p[k] != '\r' && p[k] != '\n') ++k;
        while (k < dLOADER_SLOT && (p[k] == '\r' || p[k] == '\n')) ++k;
        std::memcpy(szOut + n, p, k);
        n += k;
    }
    szOut[n] = 0;
    return n;
}

std::uint32_t dS3_text_bytes(const char *szText, std::uint32_t dLength)
{
    std::uint8_t qbyData[S3_MAX_DATA];
    std::uint32_t dPos = 0, dLine = 0, dAddress = 0, dTotal = 0;
    bool bError = false;
    int n;
    while ((n = iS3_parse_step(qbyData, szText, &dPos, dLength, &dAddress, &dLine, &bError)) > 0) dTotal += n;
    return dTotal;
}
