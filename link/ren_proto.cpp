// Renesas application requests and H8SX/1653 boot-mode frames.
#include "link/ren_proto.h"

#include <cstdio>
#include <cstring>

int iRen_area(uint32_t dAddress, uint32_t dLength, int bRead, uint8_t *pbyArea)
{
    if (dLength > REN_BLOCK_MAX) return 0;
    const uint64_t qEnd = uint64_t(dAddress) + dLength;
    uint8_t byArea = 0;
    if (dAddress >= REN_RAM_START && dAddress < REN_RAM_END) {
        if (qEnd > REN_RAM_END) return 0;
        byArea = bRead ? REN_AREA_RAM_READ : REN_AREA_RAM_WRITE;
    } else if (dAddress >= REN_EXT_START && dAddress < REN_EXT_END) {
        if (qEnd > REN_EXT_END) return 0;
        byArea = bRead ? REN_AREA_EXT_READ : REN_AREA_EXT_WRITE;
    } else if (dAddress < REN_FLASH_END && qEnd <= REN_FLASH_END) {
        // The whole flash, its last 128-byte unit included.
        byArea = bRead ? REN_AREA_FLASH_READ : REN_AREA_FLASH_WRITE;
    } else {
        return 0;
    }
    if (pbyArea) *pbyArea = byArea;
    return 1;
}

void vRen_header(uint8_t qbyHeader[REN_HEADER_SIZE], uint8_t byCommand, uint32_t dAddress, uint32_t dLength, int bRead)
{
    std::memset(qbyHeader, 0, REN_HEADER_SIZE);
    qbyHeader[2] = byCommand;
    qbyHeader[4] = uint8_t(dAddress);
    qbyHeader[5] = uint8_t(dAddress >> 8);
    qbyHeader[6] = uint8_t(dAddress >> 16);
    qbyHeader[7] = uint8_t(dAddress >> 24);
    qbyHeader[8] = uint8_t(dLength);
    qbyHeader[9] = uint8_t(dLength >> 8);
    qbyHeader[10] = bRead ? 1 : 0;
}

namespace {
struct Ren_text {
    int iCode;
    const char *szText;
};
constexpr Ren_text qRen_texts[] = {
    {1, "Read range overlap"},
    {2, "Read Timeout"},
    {3, "Read, unknown failure"},
    {4, "Write range overlap"},
    {5, "Write timeout"},
    {6, "Write unknown failure"},
    {7, "Command failed execute"},
    {8, "Unknown command"},
    {9, "Wrong device interface"},
    {11, "USB port not available"},
    {12, "USB transfer interrupted"},
    {13, "USB Incorrect Block Address"},
    {14, "Target Failure"},
    {15, "Flash Initialization failed"},
    {16, "Flash Write Failed"},
    {17, "Incorrect response for Flash Write"},
    {18, "Flash Erase failed"},
    {19, "Selection of Flash Block for Erase failed"},
    {20, "Incorrect response for Flash Write"},
    {21, "Selection of Flash Block for programing failed"},
    {22, "Flash Selection processing error"},
    {23, "Flash Read Failed"},
    {24, "Flash Compare Failed"},
    {25, "Flash Address out of range"},
    {28, "USB handle not opened"},
    {29, "Data buffer pointer is NULL "},
    {30, "Error buffer pointer is NULL"},
    {31, "USB handle not opened"},
    {32, "FLASH query responce failed"},
    {33, "FLASH incorrect query responce"},
    {34, "Invalid device Handle"},
};
} // namespace

char *szRen_error_text(int iCode, char *szText, size_t nCapacity)
{
    if (!szText || nCapacity == 0) return szText;
    for (const Ren_text &t : qRen_texts) {
        if (t.iCode == iCode) {
            std::snprintf(szText, nCapacity, "%s", t.szText);
            return szText;
        }
    }
    std::snprintf(szText, nCapacity, "Unknown Failure: %d", iCode);
    return szText;
}

uint8_t iBoot_sum(uint8_t *pbyBytes, uint32_t dCount)
{
    uint8_t bySum = 0;
    for (uint32_t i = 0; i < dCount; ++i) bySum = uint8_t(bySum + pbyBytes[i]);
    bySum = uint8_t(0x100 - bySum);
    pbyBytes[dCount] = bySum;
    return bySum;
}

uint32_t dBoot_frame(uint8_t *pbyFrame, uint8_t byCommand, const uint8_t *pbyData, uint8_t nData)
{
    pbyFrame[0] = byCommand;
    pbyFrame[1] = nData;
    if (nData) std::memcpy(pbyFrame + 2, pbyData, nData);
    iBoot_sum(pbyFrame, 2u + nData);
    return 3u + nData;
}

uint32_t dBoot_program_frame(uint8_t *pbyFrame, uint32_t dAddress, const uint8_t *pbyData, uint32_t nData)
{
    pbyFrame[0] = BOOT_PROGRAM;
    pbyFrame[1] = uint8_t(dAddress >> 24);
    pbyFrame[2] = uint8_t(dAddress >> 16);
    pbyFrame[3] = uint8_t(dAddress >> 8);
    pbyFrame[4] = uint8_t(dAddress);
    if (nData) std::memcpy(pbyFrame + 5, pbyData, nData);
    iBoot_sum(pbyFrame, 5u + nData);
    return 6u + nData;
}

uint32_t dBoot_bitrate_frame(uint8_t qbyFrame[10], const REN_BOOT_INFO *pInfo)
{
    // Bit rate 0 (the USB link has none), input frequency 1200 (12.00 MHz), then the
    // first ratio list's count and its second and first ratio. A list of one ratio
    // gives that ratio for both.
    const uint8_t byFirst = pInfo->byRatio_count > 0 ? pInfo->qbyRatio[0] : 0;
    const uint8_t bySecond = pInfo->byRatio_count > 1 ? pInfo->qbyRatio[1] : byFirst;
    const uint8_t qbyData[7] = {0x00, 0x00, 0x04, 0xB0, pInfo->byRatio_count, bySecond, byFirst};
    return dBoot_frame(qbyFrame, BOOT_NEW_BITRATE, qbyData, 7);
}

int bBoot_reply_ok(const uint8_t *pbyReply, uint32_t nReceived, uint8_t byReply_code)
{
    if (!pbyReply || nReceived < 3 || pbyReply[0] != byReply_code) return 0;
    const uint32_t nFrame = 3u + pbyReply[1];
    if (nFrame > nReceived) return 0;
    uint8_t bySum = 0;
    for (uint32_t i = 0; i < nFrame; ++i) bySum = uint8_t(bySum + pbyReply[i]);
    return bySum == 0;
}

namespace {
uint32_t dKeep(uint8_t *pbyTo, const uint8_t *pbyReply, uint32_t nReceived)
{
    const uint32_t n = nReceived < BOOT_REPLY_MAX ? nReceived : BOOT_REPLY_MAX;
    std::memcpy(pbyTo, pbyReply, n);
    return n;
}
uint32_t dBig32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
} // namespace

// 0x30, size, number of devices, { characters, device code (4), product name }..., sum
int bBoot_parse_devices(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived)
{
    if (!bBoot_reply_ok(pbyReply, nReceived, 0x30)) return 0;
    const uint32_t nEnd = 2u + pbyReply[1];
    if (nEnd < 8 || pbyReply[2] == 0 || pbyReply[3] < 4 || 4u + pbyReply[3] > nEnd) return 0;
    std::memcpy(pInfo->qbyDevice_code, pbyReply + 4, 4);
    pInfo->dDevices = dKeep(pInfo->qbyDevices, pbyReply, nReceived);
    return 1;
}

// 0x31, size, number of modes, modes..., sum
int bBoot_parse_clock_modes(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived)
{
    if (!bBoot_reply_ok(pbyReply, nReceived, 0x31)) return 0;
    const uint32_t nSize = pbyReply[1];
    if (nSize < 2 || pbyReply[2] == 0 || pbyReply[2] > nSize - 1) return 0;
    pInfo->byClock_mode = pbyReply[3];
    pInfo->dClock_modes = dKeep(pInfo->qbyClock_modes, pbyReply, nReceived);
    return 1;
}

// 0x32, size, number of lists, { number of ratios, ratios... }..., sum
int bBoot_parse_ratios(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived)
{
    if (!bBoot_reply_ok(pbyReply, nReceived, 0x32)) return 0;
    const uint32_t nEnd = 2u + pbyReply[1];
    if (nEnd < 5 || pbyReply[2] == 0) return 0;
    const uint8_t nRatios = pbyReply[3];
    if (nRatios == 0 || nRatios > sizeof pInfo->qbyRatio || 4u + nRatios > nEnd) return 0;
    pInfo->byRatio_count = nRatios;
    std::memcpy(pInfo->qbyRatio, pbyReply + 4, nRatios);
    pInfo->dRatios = dKeep(pInfo->qbyRatios, pbyReply, nReceived);
    return 1;
}

// 0x33, size, number of clocks, { minimum (2), maximum (2) }..., sum
int bBoot_parse_frequencies(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived)
{
    if (!bBoot_reply_ok(pbyReply, nReceived, 0x33)) return 0;
    const uint32_t nEnd = 2u + pbyReply[1];
    if (pbyReply[2] == 0 || 3u + 4u * pbyReply[2] > nEnd) return 0;
    pInfo->dFrequencies = dKeep(pInfo->qbyFrequencies, pbyReply, nReceived);
    return 1;
}

// 0x35 or 0x36, size, number of areas, { start (4), end (4) }..., sum
int bBoot_parse_areas(REN_BOOT_AREA *qAreas, uint32_t *pdCount, const uint8_t *pbyReply, uint32_t nReceived,
                      uint8_t byReply_code)
{
    if (!bBoot_reply_ok(pbyReply, nReceived, byReply_code)) return 0;
    const uint32_t nEnd = 2u + pbyReply[1];
    const uint32_t nAreas = pbyReply[2];
    if (nAreas == 0 || 3u + 8u * nAreas > nEnd) return 0;
    const uint32_t nKeep = nAreas < BOOT_AREAS_MAX ? nAreas : BOOT_AREAS_MAX;
    for (uint32_t i = 0; i < nKeep; ++i) {
        qAreas[i].dStart = dBig32(pbyReply + 3 + 8 * i);
        qAreas[i].dEnd = dBig32(pbyReply + 7 + 8 * i);
    }
    *pdCount = nKeep;
    return 1;
}

// 0x37, 2, unit (most significant first), sum
int bBoot_parse_unit(REN_BOOT_INFO *pInfo, const uint8_t *pbyReply, uint32_t nReceived)
{
    if (!bBoot_reply_ok(pbyReply, nReceived, 0x37) || pbyReply[1] < 2) return 0;
    const uint32_t dUnit = uint32_t(pbyReply[2]) << 8 | pbyReply[3];
    if (dUnit == 0) return 0;
    pInfo->dProgram_unit = dUnit;
    return 1;
}
