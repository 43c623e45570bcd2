// The built-in firmware container as compiled into the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/default_images.h"
#include "update/builtin_image.h"
#include "update/firmware_container.h"
#include "update/flash_fixture.h"
#include "update/standin_image.h"

namespace {

std::uint32_t Be32(const std::uint8_t *q)
{
    return (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) | (std::uint32_t{q[2]} << 8) | q[3];
}

TEST(Crc32, MatchesTheStandardCheckValue)
{
    const char *sz = "123456789";
    EXPECT_EQ(dStandin_crc32(0, reinterpret_cast<const std::uint8_t *>(sz), 9), 0xCBF43926u);
    // Continued over two parts gives the same value.
    const std::uint32_t d = dStandin_crc32(0, reinterpret_cast<const std::uint8_t *>(sz), 4);
    EXPECT_EQ(dStandin_crc32(d, reinterpret_cast<const std::uint8_t *>(sz) + 4, 5), 0xCBF43926u);
}

TEST(Container, HoldsTheStandInImageAndItsTexts)
{
    // Built at build time with the program's own default TWII setup image; the
    // same image computed here, at run time, must match byte for byte.
    std::vector<std::uint8_t> expected(N_H8SX1653_RAM);
    vStandin_image_setup(expected.data(), &Default_images().TWII_setup_image);
    EXPECT_EQ(std::memcmp(qbyTWII_default, expected.data(), N_H8SX1653_RAM), 0);
    EXPECT_STREQ(sfTWII_default_include, "TWII_firmware_tuvo_TW_Pocket_325.h");
    EXPECT_STREQ(snTWII_firmware_release, "325");
    EXPECT_STREQ(snTWII_firmware_date, "April 5, 2011");
}

TEST(Container, LooksLikeH8SXFirmware)
{
    EXPECT_EQ(Be32(qbyTWII_default), 0x00000400u); // reset vector
    // Boot code in EB0..EB2, application in most of EB3..EB12.
    auto used = [](std::uint32_t a, std::uint32_t e) {
        std::uint32_t n = 0;
        for (std::uint32_t k = a; k < e; ++k) n += qbyTWII_default[k] != 0xFF;
        return n;
    };
    EXPECT_GT(used(0x0400, 0x3000), 0x2000u);
    EXPECT_GT(used(0x3000, 0x50000), (0x50000u - 0x3000u) * 8 / 10);
    EXPECT_EQ(used(0x50000 + dSTANDIN_SETUP_SIZE, 0x60000), 0u);
    // The vectors point into the boot code or the application.
    for (std::uint32_t v = 0; v < 256; ++v) {
        const std::uint32_t d = Be32(qbyTWII_default + 4 * v);
        EXPECT_TRUE(d >= 0x400 && d < 0x50000) << v;
    }
}

TEST(Container, DescriptorNamesTheReleaseAndItsCrcHolds)
{
    const std::uint8_t *d = qbyTWII_default + 0x3800;
    EXPECT_EQ(std::memcmp(d, "TWSIMAPP", 8), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(d + 0x08), "TW0A.00.26.00");
    for (int k = 0x08 + 13; k < 0x22; ++k) EXPECT_EQ(d[k], 0) << k;
    EXPECT_STREQ(reinterpret_cast<const char *>(d + 0x22), "325");
    EXPECT_EQ(d[0x2A], 0);
    EXPECT_EQ(d[0x2B], 0);
    EXPECT_EQ(Be32(d + 0x2C), 0x00003000u);
    EXPECT_EQ(Be32(d + 0x30), 0x00050000u);
    for (int k = 0x38; k < 0x80; ++k) EXPECT_EQ(d[k], 0) << k;
    // CRC of [0x3000, 0x50000) with the descriptor read as 0xFF, computed here
    // from a copy.
    std::vector<std::uint8_t> copy(qbyTWII_default + 0x3000, qbyTWII_default + 0x50000);
    std::memset(copy.data() + 0x800, 0xFF, 128);
    EXPECT_EQ(Be32(d + 0x34), dStandin_crc32(0, copy.data(), copy.size()));
    // A changed application byte breaks it.
    copy[0x10000] ^= 1;
    EXPECT_NE(Be32(d + 0x34), dStandin_crc32(0, copy.data(), copy.size()));
}

TEST(Container, DefaultSetupIsWhereTheBootLoaderFindsItFirst)
{
    const TWII_setup &def = Default_images().TWII_setup_image;
    std::uint8_t setup[dSTANDIN_SETUP_SIZE];
    vStandin_setup_to_handpiece(&def, setup);
    // The boot loader's search: the first offset whose big-endian word is 16 and
    // whose 1392 bytes are the default setup.
    std::uint32_t dFound = 0xFFFFFFFF;
    for (std::uint32_t a = 0; a + dSTANDIN_SETUP_SIZE <= N_H8SX1653_RAM; ++a) {
        if (Be32(qbyTWII_default + a) == 16 && std::memcmp(qbyTWII_default + a, setup, sizeof setup) == 0) {
            dFound = a;
            break;
        }
    }
    EXPECT_EQ(dFound, dSTANDIN_SETUP_ADDRESS);
    // Handpiece layout: big-endian words; channel widths 25, eleven spectral and
    // five LED channels.
    EXPECT_EQ(Be32(setup + 0), 16u);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(Be32(setup + 132 + 4 * ch), 25u);
    EXPECT_EQ(Be32(setup + 196), 11u);
    EXPECT_EQ(Be32(setup + 264), 5u);
    EXPECT_EQ(Be32(setup + 68 + 4 * 15), 613u);
    // Back to the PC layout by the field rule gives the program's default image.
    const std::uint8_t *pc = reinterpret_cast<const std::uint8_t *>(&def);
    for (std::uint32_t o = 0; o < dSTANDIN_SETUP_SIZE; o += 4) {
        const bool bName = o >= 704 && (o - 704) % 172 < 28;
        std::uint32_t dPc;
        std::memcpy(&dPc, pc + o, 4);
        const bool bPad = bName && (o - 704) % 172 == 24;
        if (bPad)
            EXPECT_EQ(std::memcmp(pc + o, setup + o, 1), 0) << o; // last name byte; padding zero
        else if (bName)
            EXPECT_EQ(std::memcmp(pc + o, setup + o, 4), 0) << o;
        else
            EXPECT_EQ(dPc, Be32(setup + o)) << o;
    }
    EXPECT_FLOAT_EQ(def.qRef[3].DeltaE, 0.7f);
}

// The built-in image as the updater and the boot loader put it into the flash blocks.
class Builtin_image : public FlashTest {
protected:
    // The blocks that hold a byte other than 0xFF in qbyImage.
    static std::vector<bool> Used(const std::uint8_t *qbyImage)
    {
        std::vector<bool> q;
        for (const FLASH_block &b : gFlash_image.qBlocks) {
            bool bUsed = false;
            for (std::uint32_t k = 0; k < b.dSize && !bUsed; ++k) bUsed = qbyImage[b.dAddress + k] != 0xFF;
            q.push_back(bUsed);
        }
        return q;
    }
    static std::vector<bool> Selected()
    {
        std::vector<bool> q;
        for (const FLASH_block &b : gFlash_image.qBlocks) q.push_back(b.bSelected != 0);
        return q;
    }
};

TEST_F(Builtin_image, Load_puts_the_image_in_and_selects_the_blocks_that_hold_data)
{
    vBuiltin_image_load();
    const std::vector<std::uint8_t> qImage = Image();
    EXPECT_EQ(std::memcmp(qImage.data(), qbyTWII_default, N_H8SX1653_RAM), 0);
    EXPECT_EQ(Selected(), Used(qbyTWII_default));
    EXPECT_TRUE(gFlash_image.qBlocks[0].bSelected);                  // the boot code
    EXPECT_TRUE(gFlash_image.qBlocks[N_FLASH_BLOCKS - 1].bSelected); // the setup record
}

TEST_F(Builtin_image, Patched_load_carries_the_first_production_setup_record)
{
    const DEFAULT_IMAGES &D = Default_images();
    ASSERT_TRUE(bBuiltin_image_load_patched());
    std::vector<std::uint8_t> qExpect(qbyTWII_default, qbyTWII_default + N_H8SX1653_RAM);
    vStandin_setup_to_handpiece(&D.TWII_setup_first_LED, qExpect.data() + dSTANDIN_SETUP_ADDRESS);
    EXPECT_NE(std::memcmp(qExpect.data(), qbyTWII_default, N_H8SX1653_RAM), 0);
    EXPECT_EQ(Image(), qExpect);
    EXPECT_EQ(Selected(), Used(qExpect.data()));
}

TEST_F(Builtin_image, Patched_load_of_an_image_without_a_setup_record_leaves_the_blocks_alone)
{
    // The compiled-in image with one byte of its setup record changed.
    std::vector<std::uint8_t> qSpoilt(qbyTWII_default, qbyTWII_default + N_H8SX1653_RAM);
    qSpoilt[dSTANDIN_SETUP_ADDRESS + 100] ^= 0x40;
    EXPECT_FALSE(bFlash_image_load_patched(qSpoilt.data()));
    EXPECT_EQ(Image(), std::vector<std::uint8_t>(N_H8SX1653_RAM, 0xFF));
    EXPECT_EQ(Selected(), std::vector<bool>(N_FLASH_BLOCKS, false));
}

} // namespace
