// First-generation USB memory protocol: framing, windows and the write combiner.
#include "link/ez_proto.h"

#include <cstring>

namespace {
struct Ez_window {
    uint32_t dStart;
    uint32_t dLength;
};
constexpr Ez_window qEz_windows[] = {
    {0x00800000, 0x2000},  // internal RAM
    {0x00000000, 0x20000}, // internal flash, 16 KB sectors
    {0x80800000, 0x10000}, // external RAM, catalogue at its start
    {0x80000000, 0x40000}, // external flash, 8 KB sectors
};

uint32_t dFlush(EZ_GATHER *pGather, EZ_WRITE_FN pfWrite, void *pContext)
{
    uint32_t dWritten = 0;
    if (pGather->dCount) dWritten = pfWrite(pContext, pGather->qbyData, pGather->dStart, pGather->dCount);
    pGather->dCount = 0;
    pGather->dStart = 0;
    return dWritten;
}

uint32_t dGather_piece(EZ_GATHER *pGather, const uint8_t *pbySource, uint32_t dAddress, uint32_t dLength,
                       EZ_WRITE_FN pfWrite, void *pContext)
{
    uint32_t dWritten = 0;
    if (pGather->dCount == 0 || dAddress != pGather->dStart + pGather->dCount) {
        // Not a continuation: what is held goes out, the new bytes start a new run.
        dWritten = dFlush(pGather, pfWrite, pContext);
        pGather->dStart = dAddress;
        std::memcpy(pGather->qbyData, pbySource, dLength);
        pGather->dCount = dLength;
        if (pGather->dCount < EZ_BLOCK) return dWritten;
        return dWritten + dFlush(pGather, pfWrite, pContext);
    }
    const uint32_t dRoom = EZ_BLOCK - pGather->dCount;
    const uint32_t dTake = dLength < dRoom ? dLength : dRoom;
    std::memcpy(pGather->qbyData + pGather->dCount, pbySource, dTake);
    pGather->dCount += dTake;
    if (pGather->dCount < EZ_BLOCK) return 0;
    dWritten = dFlush(pGather, pfWrite, pContext);
    if (dTake < dLength) {
        pGather->dStart = dAddress + dTake;
        std::memcpy(pGather->qbyData, pbySource + dTake, dLength - dTake);
        pGather->dCount = dLength - dTake;
    }
    return dWritten;
}
} // namespace

int bEZ_in_window(uint32_t dAddress)
{
    for (const Ez_window &w : qEz_windows)
        if (dAddress >= w.dStart && dAddress - w.dStart < w.dLength) return 1;
    return 0;
}

void vEZ_command(uint8_t qbyCommand[EZ_BLOCK], uint8_t byCommand, uint32_t dAddress, uint32_t dLength)
{
    std::memset(qbyCommand, 0, EZ_BLOCK);
    qbyCommand[0] = byCommand;
    qbyCommand[1] = uint8_t(dAddress >> 24);
    qbyCommand[2] = uint8_t(dAddress >> 16);
    qbyCommand[3] = uint8_t(dAddress >> 8);
    qbyCommand[4] = uint8_t(dAddress);
    qbyCommand[5] = uint8_t(dLength);
}

uint32_t dEZ_gather_step(EZ_GATHER *pGather, const uint8_t *pbySource, uint32_t dAddress, uint32_t dLength,
                         EZ_WRITE_FN pfWrite, void *pContext)
{
    if (!pbySource) {
        pGather->dCount = 0;
        pGather->dStart = 0;
        return 0;
    }
    if (dLength == 0) return dFlush(pGather, pfWrite, pContext);
    uint32_t dWritten = 0;
    while (dLength) {
        const uint32_t dPiece = dLength < EZ_BLOCK ? dLength : EZ_BLOCK;
        dWritten += dGather_piece(pGather, pbySource, dAddress, dPiece, pfWrite, pContext);
        pbySource += dPiece;
        dAddress += dPiece;
        dLength -= dPiece;
    }
    return dWritten;
}
