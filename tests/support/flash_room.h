#pragma once
// Test support: erased room for every block of the flash image.
#include <cstdint>
#include <vector>

#include "update/flash_image.h"

namespace wt_test_support {

// Points every block of the flash table at erased room (0xFF) of its size in
// qBuffers; no block selected.
inline void vGive_flash_room(std::vector<std::uint8_t> (&qBuffers)[N_FLASH_BLOCKS])
{
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
        qBuffers[i].assign(gFlash_image.qBlocks[i].dSize, 0xFF);
        gFlash_image.qBlocks[i].qbyData = qBuffers[i].data();
        gFlash_image.qBlocks[i].bSelected = 0;
    }
}

// The same, with room kept for the rest of the program's run.
inline void vGive_flash_room()
{
    static std::vector<std::uint8_t> qBuffers[N_FLASH_BLOCKS];
    vGive_flash_room(qBuffers);
}

} // namespace wt_test_support
