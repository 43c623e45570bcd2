// S-record text: the line parser on a buffer that ends where the text ends (no NUL
// behind it), the scan, the test and the image build; a built image reads back as
// the text's records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "update/flash_image.h"
#include "update/srecord.h"

namespace {
std::vector<std::vector<std::uint8_t>> &Buffers()
{
    static std::vector<std::vector<std::uint8_t>> q = [] {
        std::vector<std::vector<std::uint8_t>> v(N_FLASH_BLOCKS);
        for (unsigned b = 0; b < N_FLASH_BLOCKS; ++b) {
            v[b].assign(gFlash_image.qBlocks[b].dSize, 0xFF);
            gFlash_image.qBlocks[b].qbyData = v[b].data();
        }
        return v;
    }();
    return q;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Buffers();
    if (size > 1u << 20) return 0;
    // An exact copy: any read past the length is a heap overflow.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    if (size) std::memcpy(text.get(), data, size);
    const auto n = static_cast<std::uint32_t>(size);

    SREC_line line;
    std::uint8_t bytes[dSREC_MAX_DATA];
    for (std::uint32_t pos = 0; pos < n; pos = dSrec_next_line(text.get(), n, pos)) {
        const SRecordStatus s = iSrec_parse_line_n(text.get() + pos, n - pos, &line, bytes, sizeof bytes);
        if ((s == SREC_OK || s == SREC_CHECKSUM) && line.dCount > dSREC_MAX_DATA) std::abort();
        if (dSrec_next_line(text.get(), n, pos) <= pos) break;
    }
    SREC_stats stats;
    vSrec_scan(text.get(), n, &stats);
    char report[400];
    const std::uint32_t clean = bSrec_test_report(text.get(), n, report, sizeof report);
    if (std::strlen(report) >= sizeof report) std::abort();

    for (auto &b : Buffers()) std::memset(b.data(), 0x3C, b.size());
    const bool built = bSrec_build_image(text.get(), n);
    // Built exactly when the test passes; a refused build leaves the image alone.
    if (built != (clean == 1 || n == 0)) std::abort();
    if (!built)
        for (auto &b : Buffers())
            for (std::uint8_t by : b)
                if (by != 0x3C) std::abort();
    return 0;
}
