// Flash block table, building the image from text and generating text from it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "update/flash_fixture.h"
#include "update/srecord.h"

namespace {

// Narrows the string length to the 32-bit length that the builder and generator take.
std::uint32_t Len(const std::string &s)
{
    return static_cast<std::uint32_t>(s.size());
}

// Worked sizes: eight 4 KiB blocks end at 0x8000, one 32 KiB block ends at 0x10000, and five 64
// KiB blocks end at 0x60000, which must equal N_H8SX1653_RAM.
TEST(FlashTable, FourteenContiguousBlocksCoverTheFlash)
{
    std::uint32_t dNext = 0;
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
        const FLASH_block &b = gFlash_image.qBlocks[i];
        EXPECT_EQ(b.dIndex, i);
        EXPECT_EQ(b.dAddress, dNext);
        EXPECT_EQ(std::string(b.szName), "EB" + std::to_string(i));
        EXPECT_EQ(b.dSize, i < 8 ? 0x1000u : i == 8 ? 0x8000u : 0x10000u);
        dNext += b.dSize;
    }
    EXPECT_EQ(dNext, N_H8SX1653_RAM);
}

// The boundaries of the table: 0x07FFF is the last byte of EB7, 0x10000 the first of EB9, and
// 0x60000 lies past the flash.
TEST(FlashTable, BlockOfAddress)
{
    EXPECT_EQ(iFlash_block_of(0x00000), 0);
    EXPECT_EQ(iFlash_block_of(0x07FFF), 7);
    EXPECT_EQ(iFlash_block_of(0x08000), 8);
    EXPECT_EQ(iFlash_block_of(0x0FFFF), 8);
    EXPECT_EQ(iFlash_block_of(0x10000), 9);
    EXPECT_EQ(iFlash_block_of(0x5FFFF), 13);
    EXPECT_EQ(iFlash_block_of(0x60000), -1);
}

using Build = FlashTest;

TEST_F(Build, FillsWithErasedBytesFirst)
{
    // A 0x00 byte placed beforehand must come out as 0xFF, so even an empty text erases every
    // buffer first.
    buffers_[4][10] = 0x00;
    EXPECT_TRUE(bSrec_build_image("", 0));
    for (std::uint8_t by : Image()) ASSERT_EQ(by, 0xFF);
}

TEST_F(Build, StoresEveryDataRecordAndSkipsHeaderAndEnd)
{
    // One record of each address width (S1 16-bit, S2 24-bit, S3 32-bit) between the header and
    // the end record.
    const std::string text = std::string(szSREC_HEADER) + Srec_line(1, 0x0100, {1, 2, 3}) +
                             Srec_line(2, 0x012345, {4, 5}) + Srec_line(3, 0x00030000, {6}) + szSREC_END;
    ASSERT_TRUE(bSrec_build_image(text.c_str(), Len(text)));
    const auto img = Image();
    EXPECT_EQ(img[0x0100], 1);
    EXPECT_EQ(img[0x0102], 3);
    // The byte after a three-byte record stays erased, so a record writes only its own data.
    EXPECT_EQ(img[0x0103], 0xFF);
    EXPECT_EQ(img[0x012345], 4);
    EXPECT_EQ(img[0x012346], 5);
    EXPECT_EQ(img[0x030000], 6);
    EXPECT_EQ(img[0x0200], 0xFF);
}

// A text whose test fails never becomes an image: the blocks keep what they held
// (programming an image built from a broken file would erase the firmware).
struct Refused_case {
    const char *szName;
    std::string sText;
};

class BuildRefused : public FlashTest, public ::testing::WithParamInterface<Refused_case> {};

TEST_P(BuildRefused, LeavesTheImageAsItWas)
{
    // Filling with 0x3C, which is neither erased nor written data, shows that a refused build does
    // not even erase.
    for (auto &buf : buffers_) std::memset(buf.data(), 0x3C, buf.size());
    const auto before = Image();
    const std::string &text = GetParam().sText;
    EXPECT_FALSE(bSrec_build_image(text.c_str(), Len(text)));
    EXPECT_EQ(Image(), before);
}

// Cases by name: the checksum, format and type errors, overlapping data in one file, addresses at,
// past or across 0x60000, and a last line with no line end.
INSTANTIATE_TEST_SUITE_P(
    Texts, BuildRefused,
    ::testing::Values(Refused_case{"checksum_error",
                                   Srec_line(1, 0x0100, {1, 2, 3}) + Srec_line(2, 0x012345, {4, 5}, 0x00)},
                      Refused_case{"format_error", Srec_line(1, 0x0100, {1, 2, 3}) + "S1020200FB\r\n"},
                      Refused_case{"overlap_in_one_file", Srec_line(1, 0x0100, {1, 2, 3}) + Srec_line(1, 0x0102, {4})},
                      Refused_case{"unknown_record_type", Srec_line(1, 0x0100, {1}) + "SZ06020011223391\r\n"},
                      Refused_case{"not_an_srecord", Srec_line(1, 0x0100, {1}) + "hello\r\n"},
                      Refused_case{"non_hex_digit", std::string("S10401001GEA\r\n")},
                      Refused_case{"at_end_of_flash", Srec_line(2, 0x060000, {1, 2, 3})},
                      Refused_case{"far_beyond_flash", Srec_line(3, 0x00FFFFF0, {9})},
                      Refused_case{"across_end_of_flash", Srec_line(2, 0x05FFF8, std::vector<std::uint8_t>(16, 0x5A))},
                      Refused_case{"last_line_without_line_end", std::string("S106010011223392")}),
    [](const ::testing::TestParamInfo<Refused_case> &i) { return std::string(i.param.szName); });

// Files written on other systems: every line-end convention builds the same image.
TEST_F(Build, LfCrAndCrLfLineEndsBuildTheSameImage)
{
    // Each line made by Srec_line ends in CR LF. The loop strips those two characters and adds the
    // ending under test.
    const std::string lines[] = {Srec_line(1, 0x0100, {1, 2, 3}), Srec_line(2, 0x012345, {4, 5}),
                                 Srec_line(3, 0x00030000, {6})};
    std::vector<std::uint8_t> reference;
    for (const char *szEnd : {"\r\n", "\n", "\r"}) {
        std::string text;
        for (std::string l : lines) text += l.substr(0, l.size() - 2) + szEnd;
        ASSERT_TRUE(bSrec_build_image(text.c_str(), Len(text))) << "line end " << (szEnd[0] == '\r' ? "CR" : "LF");
        const auto img = Image();
        EXPECT_EQ(img[0x0102], 3);
        EXPECT_EQ(img[0x012346], 5);
        EXPECT_EQ(img[0x030000], 6);
        // The CR LF image becomes the reference, and the LF and CR images must equal it byte for
        // byte.
        if (reference.empty()) reference = img;
        EXPECT_EQ(img, reference);
    }
}

// The builder reads no further than the length it is given, whatever follows.
TEST_F(Build, HonoursTheGivenLength)
{
    const std::string line = Srec_line(1, 0x0100, {1, 2, 3});
    // The same line cut before its line end: a heap copy without a NUL behind it.
    const std::size_t n = line.size() - 2;
    // The copy holds exactly n bytes, so reading past the given length would leave the buffer. The
    // text also lacks a line end, so the build is refused.
    std::unique_ptr<char[]> q(new char[n]);
    std::memcpy(q.get(), line.data(), n);
    EXPECT_FALSE(bSrec_build_image(q.get(), static_cast<std::uint32_t>(n)));
    // Dropping only the LF leaves the CR, which counts as a line end, so the line builds.
    ASSERT_TRUE(bSrec_build_image(line.c_str(), Len(line) - 1)); // CR only: a whole line
    EXPECT_EQ(Image()[0x0102], 3);
}

TEST_F(Build, RecordAcrossEB7AndEB8CarriesOver)
{
    std::vector<std::uint8_t> data(16);
    for (int i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    // 16 bytes from 0x7FF8 reach 0x8007: eight go to EB7 at offsets 0xFF8 to 0xFFF, and eight go
    // to EB8 at offsets 0 to 7.
    const std::string text = Srec_line(1, 0x7FF8, data);
    ASSERT_TRUE(bSrec_build_image(text.c_str(), Len(text)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffers_[7][0xFF8 + i], 0xA0 + i);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffers_[8][i], 0xA8 + i);
}

TEST_F(Build, DataUpToTheLastByteOfFlashIsStored)
{
    std::vector<std::uint8_t> data(8, 0x5A);
    // 0x5FFF8 + 8 = 0x60000 ends exactly at the end of flash. EB13 starts at 0x50000, so the data
    // lands at offset 0xFFF8.
    const std::string text = Srec_line(2, 0x05FFF8, data);
    ASSERT_TRUE(bSrec_build_image(text.c_str(), Len(text)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffers_[13][0xFFF8 + i], 0x5A);
}

TEST_F(Build, LaterRecordsOverwriteEarlierOnes)
{
    // A boot file, then an application appended whose records overlap it.
    const std::string boot = Srec_line(1, 0x2FF0, std::vector<std::uint8_t>(32, 0x11));
    const std::string app = Srec_line(1, 0x3000, std::vector<std::uint8_t>(16, 0x22));
    // The end record between the two files does not stop reading. The application's bytes from
    // 0x3000 replace the boot file's overlapping bytes, and 0x2FFF keeps the boot value.
    const std::string text = boot + szSREC_END + app;
    ASSERT_TRUE(bSrec_build_image(text.c_str(), Len(text)));
    const auto img = Image();
    EXPECT_EQ(img[0x2FFF], 0x11);
    EXPECT_EQ(img[0x3000], 0x22);
    EXPECT_EQ(img[0x300F], 0x22);
}

TEST_F(Build, BlocksWithoutBufferAreSkipped)
{
    // EB8 has no buffer, so its part of the record is dropped without failing the build. The
    // fixture's EB8 buffer is no longer reached through the table.
    gFlash_image.qBlocks[8].qbyData = nullptr;
    std::vector<std::uint8_t> data(16, 0x77);
    const std::string text = Srec_line(1, 0x7FF8, data) + Srec_line(2, 0x010000, {0x12});
    ASSERT_TRUE(bSrec_build_image(text.c_str(), Len(text)));
    EXPECT_EQ(buffers_[7][0xFFF], 0x77);
    EXPECT_EQ(buffers_[8][0], 0xFF);
    EXPECT_EQ(buffers_[9][0], 0x12);
}

TEST_F(Build, MarkBlocksThatHoldData)
{
    buffers_[0][5] = 0;
    buffers_[13][0xFFFF] = 0x7F;
    // A selection set beforehand is cleared. Only blocks holding a byte other than 0xFF end up
    // selected, including a single 0x7F in the last byte of EB13.
    gFlash_image.qBlocks[4].bSelected = 1;
    vFlash_mark_used_blocks();
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i)
        EXPECT_EQ(gFlash_image.qBlocks[i].bSelected, (i == 0 || i == 13) ? 1u : 0u) << i;
}

class Generate : public FlashTest {
protected:
    std::string Run(std::uint32_t dLimit = dSREC_GEN_LIMIT, bool *pbOverrun = nullptr,
                    std::uint32_t dCapacity = dSREC_GEN_BLOCK)
    {
        std::vector<char> out(dCapacity);
        bool bOverrun = false;
        const std::uint32_t n = dSrec_generate(out.data(), dCapacity, dLimit, &bOverrun);
        if (pbOverrun) *pbOverrun = bOverrun;
        // The generator must leave a NUL right after the n characters it reports, inside the given
        // capacity.
        EXPECT_EQ(out[n], '\0');
        return std::string(out.data(), n);
    }
};

TEST_F(Generate, ErasedImageGivesHeaderAndTerminationOnly)
{
    EXPECT_EQ(Run(), std::string(szSREC_HEADER) + szSREC_END);
}

TEST_F(Generate, HeaderPassesChecksumAndBuilderSkipsIt)
{
    SREC_line line{};
    std::uint8_t data[64];
    EXPECT_EQ(bySrec_checksum(szSREC_HEADER), 0x5D);
    EXPECT_EQ(iSrec_parse_line(szSREC_HEADER, &line, data, sizeof data), SREC_NOT_DATA);
    EXPECT_EQ(iSrec_parse_line(szSREC_END, &line, data, sizeof data), SREC_NOT_DATA);
}

TEST_F(Generate, WritesS1BelowS2AboveSixtyFourKAndDropsErasedRows)
{
    // Rows are 16 bytes, and a row is written only if it holds a non-0xFF byte. EB8 offset 0x7FFF
    // is address 0xFFFF, so it falls in row 0xFFF0.
    buffers_[0][0x10] = 0x01;   // row 0x0010
    buffers_[8][0x7FFF] = 0xAB; // row 0xFFF0, last S1 row
    buffers_[9][0x0000] = 0xCD; // row 0x10000, first S2 row
    const std::string text = Run();
    const std::string expected = std::string(szSREC_HEADER) +
                                 "S1130010"
                                 "01ffffffffffffffffffffffffffffff"
                                 "ea\r\n"
                                 "S113fff0"
                                 "ffffffffffffffffffffffffffffffab"
                                 "61\r\n"
                                 "S2140100"
                                 "00cdffffffffffffffffffffffffffffff"
                                 "2c\r\n" +
                                 szSREC_END;
    EXPECT_EQ(text, expected);
    // Every generated line passes the parser.
    SREC_line line{};
    std::uint8_t data[64];
    // Walks the text line by line with the parser's own line stepping, so header and end records
    // are checked as well.
    for (std::uint32_t p = 0; p < Len(text); p = dSrec_next_line(text.c_str(), Len(text), p)) {
        const SRecordStatus s = iSrec_parse_line(text.c_str() + p, &line, data, sizeof data);
        EXPECT_TRUE(s == SREC_OK || s == SREC_NOT_DATA) << text.substr(p, 46);
    }
}

TEST_F(Generate, RandomImageRoundTripsThroughText)
{
    // A fixed seed keeps the image the same on every run. About a third of the 16-byte rows get
    // random data and the rest stay as the fixture left them.
    std::mt19937 rng(12345);
    for (auto &buf : buffers_)
        for (std::size_t k = 0; k < buf.size(); k += 16)
            if (rng() % 3 == 0) // leave some rows erased
                for (std::size_t j = 0; j < 16; ++j) buf[k + j] = static_cast<std::uint8_t>(rng());
    const auto before = Image();
    const std::string text = Run();
    ASSERT_TRUE(bSrec_build_image(text.c_str(), Len(text)));
    EXPECT_EQ(Image(), before);
    char report[500];
    // The text must also pass the full test report, which returns 1 here.
    EXPECT_EQ(bSrec_test_report(text.c_str(), Len(text), report, sizeof report), 1u) << report;
}

TEST_F(Generate, FullImageStaysBelowTheWriteLimit)
{
    // With no erased row, every row is written.
    for (auto &buf : buffers_) std::memset(buf.data(), 0x00, buf.size());
    bool bOverrun = true;
    const std::string text = Run(dSREC_GEN_LIMIT, &bOverrun);
    EXPECT_FALSE(bOverrun);
    // 4096 S1 rows and 20480 S2 rows.
    EXPECT_EQ(text.size(), (sizeof szSREC_HEADER - 1) + 4096u * 44 + 20480u * 46 + (sizeof szSREC_END - 1));
}

TEST_F(Generate, OverrunStopsAfterTheBlockThatPassedTheLimit)
{
    for (auto &buf : buffers_) std::memset(buf.data(), 0x00, buf.size());
    bool bOverrun = false;
    // Passing 100 characters happens inside EB0: EB0 is written whole, nothing more.
    const std::string text = Run(100, &bOverrun);
    EXPECT_TRUE(bOverrun);
    EXPECT_EQ(text.size(), (sizeof szSREC_HEADER - 1) + 256u * 44 + (sizeof szSREC_END - 1));
    EXPECT_EQ(text.substr(text.size() - 12), szSREC_END);
}

TEST_F(Generate, SmallBufferIsNeverOverrunAndEndsAfterACompleteBlock)
{
    for (auto &buf : buffers_) std::memset(buf.data(), 0x00, buf.size());
    bool bOverrun = false;
    // Room for EB0 (256 rows) and part of EB1.
    const std::uint32_t dCap = 33 + 300 * 44 + 12 + 1;
    const std::string text = Run(dSREC_GEN_LIMIT, &bOverrun, dCap);
    EXPECT_TRUE(bOverrun);
    EXPECT_EQ(text.size(), (sizeof szSREC_HEADER - 1) + 256u * 44 + (sizeof szSREC_END - 1));
}

} // namespace
