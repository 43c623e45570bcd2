// Benchmark (not a test): the codec against srec_cat on a full-flash text.
//
//   bench_srecord [runs]
//
// Builds the image from a ~1.1 MB S-record text and generates the text back,
// printing the median milliseconds of each beside srec_cat doing the same two
// conversions (text to binary, binary to text) on the same data in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "update/flash_image.h"
#include "update/srecord.h"

namespace {

using Clock = std::chrono::steady_clock;

// The time from a to b in milliseconds, as a fraction.
double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Sorts its own copy and takes the element at size/2: with an even count that is the upper of the
// two middle values (4 runs give index 2, the third smallest); an empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Defaults to 15 runs; a zero, negative or non-numeric argument (atoi gives 0) becomes 1.
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // These vectors own the bytes that the blocks of gFlash_image point at, so they must live
    // until main returns.
    std::vector<std::vector<std::uint8_t>> buffers(N_FLASH_BLOCKS);
    std::mt19937 rng(1);
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
        buffers[i].resize(gFlash_image.qBlocks[i].dSize);
        // The fixed seed gives the same data on every run, and % 255 keeps each byte in 0..254,
        // never 0xFF.
        for (auto &by : buffers[i]) by = static_cast<std::uint8_t>(rng() % 255); // no erased rows
        gFlash_image.qBlocks[i].qbyData = buffers[i].data();
    }
    std::vector<char> text(dSREC_GEN_BLOCK);
    bool bOverrun = false;
    const std::uint32_t n = dSrec_generate(text.data(), dSREC_GEN_BLOCK, dSREC_GEN_LIMIT, &bOverrun);
    // The image as generated, kept to check that the timed round trips leave it unchanged.
    std::vector<std::uint8_t> original(N_H8SX1653_RAM);
    vFlash_copy_out(original.data());

    std::vector<double> build, generate;
    for (int r = 0; r < nRuns; ++r) {
        auto t0 = Clock::now();
        // Every run rebuilds the image from the same n characters, then generates the text again
        // into the same buffer, so each run times identical work.
        if (!bSrec_build_image(text.data(), n)) return 1;
        auto t1 = Clock::now();
        dSrec_generate(text.data(), dSREC_GEN_BLOCK, dSREC_GEN_LIMIT, &bOverrun);
        auto t2 = Clock::now();
        build.push_back(Ms(t0, t1));
        generate.push_back(Ms(t1, t2));
    }
    std::vector<std::uint8_t> image(N_H8SX1653_RAM);
    vFlash_copy_out(image.data());
    if (image != original) {
        std::fprintf(stderr, "round trip changed the image\n");
        return 1;
    }
    std::printf("S-record text: %u characters, full 0x60000-byte image, %d runs\n", n, nRuns);
    std::printf("wandtool codec   build image from text : median %8.2f ms\n", Median(build));
    std::printf("wandtool codec   generate text         : median %8.2f ms\n", Median(generate));

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "wt_srec_bench";
    fs::create_directories(dir);
    {
        std::ofstream o(dir / "in.s", std::ios::binary);
        o.write(text.data(), n);
        std::ofstream b(dir / "in.bin", std::ios::binary);
        b.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // The redirect to /dev/null assumes a POSIX shell; without srec_cat only the codec's figures
    // are printed.
    if (std::system("srec_cat -version >/dev/null 2>&1") != 0) {
        std::printf("srec_cat not installed: no comparison\n");
        return 0;
    }
    const std::string d = dir.string();
    const std::string to_bin = "srec_cat '" + d + "/in.s' -motorola -o '" + d + "/out.bin' -binary";
    const std::string to_text = "srec_cat '" + d + "/in.bin' -binary -o '" + d + "/out.s' -motorola -crlf";
    std::vector<double> peer_bin, peer_text;
    for (int r = 0; r < nRuns; ++r) {
        auto t0 = Clock::now();
        if (std::system(to_bin.c_str()) != 0) return 1;
        auto t1 = Clock::now();
        if (std::system(to_text.c_str()) != 0) return 1;
        auto t2 = Clock::now();
        peer_bin.push_back(Ms(t0, t1));
        peer_text.push_back(Ms(t1, t2));
    }
    std::printf("srec_cat         text to binary        : median %8.2f ms\n", Median(peer_bin));
    std::printf("srec_cat         binary to text        : median %8.2f ms\n", Median(peer_text));
    // Reached only when every srec_cat run succeeded; the early returns leave the folder behind.
    fs::remove_all(dir);
    return 0;
}
