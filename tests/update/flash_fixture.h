// Test fixture: gives every flash block a buffer (0xFF) for the duration of a
// test and takes them away afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "update/flash_image.h"

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
            buffers_[i].assign(gFlash_image.qBlocks[i].dSize, 0xFF);
            gFlash_image.qBlocks[i].qbyData = buffers_[i].data();
            gFlash_image.qBlocks[i].bSelected = 0;
        }
    }
    void TearDown() override
    {
        for (FLASH_block &b : gFlash_image.qBlocks) {
            b.qbyData = nullptr;
            b.bSelected = 0;
        }
    }
    // The whole image, concatenated.
    std::vector<std::uint8_t> Image() const
    {
        std::vector<std::uint8_t> v(N_H8SX1653_RAM);
        vFlash_copy_out(v.data());
        return v;
    }
    std::uint8_t At(std::uint32_t dAddress) const { return Image()[dAddress]; }

    std::vector<std::uint8_t> buffers_[N_FLASH_BLOCKS];
};

// One S-record line with CR LF, built from type, address and data (the checksum
// computed unless given).
inline std::string Srec_line(int iType, std::uint32_t dAddress, const std::vector<std::uint8_t> &data,
                             int iChecksum = -1)
{
    const int nAddr = iType == 1 ? 2 : iType == 2 ? 3 : 4;
    const unsigned dCount = static_cast<unsigned>(nAddr + data.size() + 1);
    char sz[16];
    std::string s = "S" + std::to_string(iType);
    std::snprintf(sz, sizeof sz, "%02X", dCount);
    s += sz;
    unsigned dSum = dCount;
    for (int k = nAddr - 1; k >= 0; --k) {
        const unsigned by = (dAddress >> (8 * k)) & 0xFF;
        std::snprintf(sz, sizeof sz, "%02X", by);
        s += sz;
        dSum += by;
    }
    for (std::uint8_t by : data) {
        std::snprintf(sz, sizeof sz, "%02X", by);
        s += sz;
        dSum += by;
    }
    std::snprintf(sz, sizeof sz, "%02X", iChecksum >= 0 ? static_cast<unsigned>(iChecksum) : (~dSum & 0xFF));
    s += sz;
    return s + "\r\n";
}
