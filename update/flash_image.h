// Flash memory image of the H8SX/1653 (384 KB internal flash, 14 erase blocks).
//
// The image is held block by block in gFlash_image.qBlocks. The blocks are contiguous,
// so a byte's offset in the concatenated image equals its flash address. The block
// data buffers are guarded blocks named "FlashBlock" allocated by the main window
// before the flash programmer, the boot loader or the updater opens; until then
// qbyData is null.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the internal flash (and of the built-in firmware image).
inline constexpr std::uint32_t N_H8SX1653_RAM = 0x60000;

// Number of erase blocks.
inline constexpr std::uint32_t N_FLASH_BLOCKS = 14;

// Name given to each block buffer in the guarded allocator.
inline constexpr const char szFLASH_BLOCK_TAG[] = "FlashBlock";

// One erase block.
struct FLASH_block {
    char szName[28];         // "EB0" .. "EB13", at most 27 characters
    std::uint32_t dIndex;    // 0..13, the block number of the boot-mode erase command
    std::uint32_t dSize;     // bytes in the block
    std::uint32_t dAddress;  // first flash address of the block
    std::uint8_t *qbyData;   // the block's part of the image (dSize bytes) or null
    std::uint32_t bSelected; // 0/1: chosen for the next erase, program, read or compare
};

// The fixed block layout (name, index, size, address) in address order.
struct FLASH_block_layout {
    const char *szName;
    std::uint32_t dIndex;
    std::uint32_t dSize;
    std::uint32_t dAddress;
};

inline constexpr FLASH_block_layout qFLASH_LAYOUT[N_FLASH_BLOCKS] = {
    {"EB0", 0, 0x1000, 0x00000},    {"EB1", 1, 0x1000, 0x01000},    {"EB2", 2, 0x1000, 0x02000},
    {"EB3", 3, 0x1000, 0x03000},    {"EB4", 4, 0x1000, 0x04000},    {"EB5", 5, 0x1000, 0x05000},
    {"EB6", 6, 0x1000, 0x06000},    {"EB7", 7, 0x1000, 0x07000},    {"EB8", 8, 0x8000, 0x08000},
    {"EB9", 9, 0x10000, 0x10000},   {"EB10", 10, 0x10000, 0x20000}, {"EB11", 11, 0x10000, 0x30000},
    {"EB12", 12, 0x10000, 0x40000}, {"EB13", 13, 0x10000, 0x50000},
};

inline constexpr std::uint32_t dFLASH_FIRST_BLOCK_DEFAULT = 3;

// The program's flash image.
struct FLASH_image {
    // The block table (names, sizes and addresses filled in; qbyData null and
    // bSelected 0 at program start).
    FLASH_block qBlocks[N_FLASH_BLOCKS];
    // The first block the updater erases and programs; the blocks below hold the
    // handpiece's boot code. The flash programmer's "Skip Blocks" button edits it.
    std::uint32_t dFirst_block;
};
extern FLASH_image gFlash_image;

// Index of the block holding flash address dAddress, or -1 when the address is
// at or beyond the end of flash.
int iFlash_block_of(std::uint32_t dAddress);

// True when every block has its data buffer.
bool bFlash_blocks_ready();

// Fill every block that has a buffer with 0xFF (erased flash).
void vFlash_fill_erased();

// For each block: bSelected := 1 if any byte differs from 0xFF, else 0.
// Blocks without a buffer are left unselected.
void vFlash_mark_used_blocks();

// Copy the blocks in table order into image (N_H8SX1653_RAM bytes); blocks
// without a buffer read as 0xFF.
void vFlash_copy_out(std::uint8_t *qbyImage);

// Copy image (N_H8SX1653_RAM bytes) into the blocks in table order (blocks
// without a buffer are skipped).
void vFlash_copy_in(const std::uint8_t *qbyImage);
