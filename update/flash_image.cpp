// The flash image (block table and first block) and whole-image helpers.
#include "update/flash_image.h"

#include <cstring>

namespace {

constexpr bool bLayout_is_contiguous()
{
    std::uint32_t dNext = 0;
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
        if (qFLASH_LAYOUT[i].dIndex != i || qFLASH_LAYOUT[i].dAddress != dNext) return false;
        dNext += qFLASH_LAYOUT[i].dSize;
    }
    return dNext == N_H8SX1653_RAM;
}
static_assert(bLayout_is_contiguous(), "flash blocks must cover the flash without gaps");

} // namespace

// Constant-initialised: ready before any constructor runs.
FLASH_image gFlash_image = {
    {{"EB0", 0, 0x1000, 0x00000, nullptr, 0},
     {"EB1", 1, 0x1000, 0x01000, nullptr, 0},
     {"EB2", 2, 0x1000, 0x02000, nullptr, 0},
     {"EB3", 3, 0x1000, 0x03000, nullptr, 0},
     {"EB4", 4, 0x1000, 0x04000, nullptr, 0},
     {"EB5", 5, 0x1000, 0x05000, nullptr, 0},
     {"EB6", 6, 0x1000, 0x06000, nullptr, 0},
     {"EB7", 7, 0x1000, 0x07000, nullptr, 0},
     {"EB8", 8, 0x8000, 0x08000, nullptr, 0},
     {"EB9", 9, 0x10000, 0x10000, nullptr, 0},
     {"EB10", 10, 0x10000, 0x20000, nullptr, 0},
     {"EB11", 11, 0x10000, 0x30000, nullptr, 0},
     {"EB12", 12, 0x10000, 0x40000, nullptr, 0},
     {"EB13", 13, 0x10000, 0x50000, nullptr, 0}},
    dFLASH_FIRST_BLOCK_DEFAULT,
};

int iFlash_block_of(std::uint32_t dAddress)
{
    if (dAddress >= N_H8SX1653_RAM) return -1;
    int iBlock = 0;
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i)
        if (qFLASH_LAYOUT[i].dAddress <= dAddress) iBlock = static_cast<int>(i);
    return iBlock;
}

bool bFlash_blocks_ready()
{
    for (const FLASH_block &b : gFlash_image.qBlocks)
        if (b.qbyData == nullptr) return false;
    return true;
}

void vFlash_fill_erased()
{
    for (FLASH_block &b : gFlash_image.qBlocks)
        if (b.qbyData) std::memset(b.qbyData, 0xFF, b.dSize);
}

void vFlash_mark_used_blocks()
{
    for (FLASH_block &b : gFlash_image.qBlocks) {
        b.bSelected = 0;
        if (!b.qbyData) continue;
        for (std::uint32_t k = 0; k < b.dSize; ++k) {
            if (b.qbyData[k] != 0xFF) {
                b.bSelected = 1;
                break;
            }
        }
    }
}

void vFlash_copy_out(std::uint8_t *qbyImage)
{
    for (const FLASH_block &b : gFlash_image.qBlocks) {
        if (b.qbyData)
            std::memcpy(qbyImage + b.dAddress, b.qbyData, b.dSize);
        else
            std::memset(qbyImage + b.dAddress, 0xFF, b.dSize);
    }
}

void vFlash_copy_in(const std::uint8_t *qbyImage)
{
    for (FLASH_block &b : gFlash_image.qBlocks)
        if (b.qbyData) std::memcpy(b.qbyData, qbyImage + b.dAddress, b.dSize);
}
