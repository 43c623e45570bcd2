// The codec against Debian's srecord tools (srec_cat, srec_info), a peer this
// project did not write. Native only; skipped when the tools are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "update/flash_fixture.h"
#include "update/srecord.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Read(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path &p, const std::string &s)
{
    std::ofstream o(p, std::ios::binary);
    o.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Runs a command through the shell with its errors joined to its output. Callers treat any nonzero
// result as failure.
int Shell(const std::string &cmd)
{
    return std::system((cmd + " 2>&1").c_str());
}

class SrecPeer : public FlashTest {
protected:
    void SetUp() override
    {
        // This check comes before FlashTest::SetUp and before dir_ is set, so a skipped test
        // leaves dir_ empty. TearDown tests for that before removing anything.
        if (Shell("srec_cat -version >/dev/null") != 0 || Shell("srec_info -version >/dev/null") != 0)
            GTEST_SKIP() << "srecord tools not installed";
        FlashTest::SetUp();
        // Each test gets its own folder, named after it and cleared first, so leftovers of an
        // earlier run do not mix in.
        dir_ = fs::temp_directory_path() /
               (std::string("wt_srec_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A firmware-like image: filled stretches, erased gaps, odd edges.
        image_.assign(N_H8SX1653_RAM, 0xFF);
        // The fixed seed makes the image the same on each run. It holds runs of 1 to 5000 bytes,
        // about two of every three filled with random bytes and the rest left 0xFF.
        std::mt19937 rng(99);
        for (std::uint32_t a = 0; a < N_H8SX1653_RAM;) {
            const std::uint32_t n = 1 + rng() % 5000;
            if (rng() % 3 != 0)
                for (std::uint32_t k = a; k < std::min(a + n, N_H8SX1653_RAM); ++k)
                    image_[k] = static_cast<std::uint8_t>(rng());
            a += n;
        }
        Write(dir_ / "image.bin", std::string(image_.begin(), image_.end()));
    }
    void TearDown() override
    {
        FlashTest::TearDown();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Paths go to the shell inside single quotes.
    std::string P(const char *name) const { return "'" + (dir_ / name).string() + "'"; }

    fs::path dir_;
    std::vector<std::uint8_t> image_;
};

// Shuffles the data records of a text, keeping the first and last line.
std::string Shuffle_records(const std::string &text, unsigned seed)
{
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        // A last line without an LF is taken to the end of the text.
        if (e == std::string::npos) e = text.size() - 1;
        lines.push_back(text.substr(p, e + 1 - p));
        p = e + 1;
    }
    // The first and last lines stay in place and only the lines between them are reordered,
    // showing that the build does not depend on record order.
    if (lines.size() > 2) std::shuffle(lines.begin() + 1, lines.end() - 1, std::mt19937(seed));
    std::string out;
    for (const auto &l : lines) out += l;
    return out;
}

struct Peer_case {
    const char *szName;
    int nAddress_bytes; // 2: S1, 3: S2, 4: S3
    int nLine_length;   // srec_cat's -line-length
    std::uint32_t dEnd; // bytes of the image written (S1 reaches 64 KB only)
    bool bShuffle;
};

class SrecPeerBuild : public SrecPeer, public ::testing::WithParamInterface<Peer_case> {};

TEST_P(SrecPeerBuild, BuildsTheSameImageAsSrecCat)
{
    const Peer_case &c = GetParam();
    char szCmd[1000];
    std::snprintf(szCmd, sizeof szCmd,
                  "srec_cat %s -binary -crop 0 0x%x -o %s -motorola -address-length=%d -line-length=%d -crlf",
                  P("image.bin").c_str(), c.dEnd, P("in.s").c_str(), c.nAddress_bytes, c.nLine_length);
    // srec_cat cuts the image to [0, dEnd) and writes it as Motorola records with CRLF ends and
    // the case's address length and line length.
    ASSERT_EQ(Shell(szCmd), 0) << szCmd;
    std::string text = Read(dir_ / "in.s");
    if (c.bShuffle) {
        text = Shuffle_records(text, 7);
        Write(dir_ / "in.s", text);
    }
    // srec_cat's own binary of the same file, erased bytes as 0xFF.
    std::snprintf(szCmd, sizeof szCmd, "srec_cat %s -motorola -fill 0xFF 0 0x60000 -o %s -binary", P("in.s").c_str(),
                  P("peer.bin").c_str());
    // srec_cat's own image fills unwritten bytes with 0xFF from 0 to 0x60000, so its size must
    // equal N_H8SX1653_RAM.
    ASSERT_EQ(Shell(szCmd), 0) << szCmd;
    const std::string peer = Read(dir_ / "peer.bin");
    ASSERT_EQ(peer.size(), N_H8SX1653_RAM);

    char report[500];
    // The peer's text, shuffled or not, must pass the codec's test with an empty report.
    EXPECT_EQ(bSrec_test_report(text.c_str(), static_cast<std::uint32_t>(text.size()), report, sizeof report), 1u)
        << report;
    ASSERT_TRUE(bSrec_build_image(text.c_str(), static_cast<std::uint32_t>(text.size())));
    const auto ours = Image();
    // The whole built image must equal srec_cat's, including the 0xFF bytes past dEnd.
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reinterpret_cast<const std::uint8_t *>(peer.data())));
    // And both equal the source image over the written range.
    EXPECT_TRUE(std::equal(image_.begin(), image_.begin() + c.dEnd, ours.begin()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SrecPeerBuild,
                         ::testing::Values(Peer_case{"S1_lines16", 2, 46, 0x10000, false},
                                           Peer_case{"S1_lines32_shuffled", 2, 78, 0x10000, true},
                                           Peer_case{"S2_lines32_shuffled", 3, 78, 0x60000, true},
                                           Peer_case{"S2_lines8", 3, 30, 0x60000, false},
                                           Peer_case{"S3_lines64", 4, 142, 0x60000, false},
                                           Peer_case{"S3_lines250_shuffled", 4, 512, 0x60000, true}),
                         [](const ::testing::TestParamInfo<Peer_case> &info) {
                             return std::string(info.param.szName);
                         });

TEST_F(SrecPeer, GeneratedTextReadsBackThroughSrecCat)
{
    // Each flash block buffer gets its slice of the image at the block's address, so generation
    // works from the same bytes.
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i)
        std::memcpy(buffers_[i].data(), image_.data() + gFlash_image.qBlocks[i].dAddress,
                    gFlash_image.qBlocks[i].dSize);
    std::vector<char> out(dSREC_GEN_BLOCK);
    // The flag is preset to true so that a generate call that leaves it alone fails the check.
    bool bOverrun = true;
    const std::uint32_t n = dSrec_generate(out.data(), dSREC_GEN_BLOCK, dSREC_GEN_LIMIT, &bOverrun);
    EXPECT_FALSE(bOverrun);
    Write(dir_ / "ours.s", std::string(out.data(), n));

    ASSERT_EQ(Shell("srec_info " + P("ours.s") + " > " + P("info.txt")), 0) << Read(dir_ / "info.txt");
    const std::string info = Read(dir_ / "info.txt");
    EXPECT_NE(info.find("KRVUSB16mot"), std::string::npos) << info; // the header record's text
    EXPECT_NE(info.find("Execution Start Address: 00000400"), std::string::npos) << info;

    // Reading the generated text back through srec_cat must give the full source image.
    ASSERT_EQ(Shell("srec_cat " + P("ours.s") + " -motorola -fill 0xFF 0 0x60000 -o " + P("back.bin") + " -binary"), 0);
    const std::string back = Read(dir_ / "back.bin");
    ASSERT_EQ(back.size(), N_H8SX1653_RAM);
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), reinterpret_cast<const std::uint8_t *>(back.data())));
}

} // namespace
