#include "sim/firmware_descriptor.h"

#include <array>
#include <cstring>

#include "sim/be.h"

namespace {

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}();

bool range_ok(std::size_t flash_size, std::uint32_t first, std::uint32_t end)
{
    return first < end && end <= flash_size && first <= dFW_DESC_ADDRESS && dFW_DESC_ADDRESS + dFW_DESC_SIZE <= end;
}

} // namespace

std::uint32_t dFw_crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    crc = ~crc;
    for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool bFw_descriptor_crc(std::span<const std::uint8_t> flash, std::uint32_t first, std::uint32_t end,
                        std::uint32_t *crc_out)
{
    if (crc_out) *crc_out = 0;
    if (!range_ok(flash.size(), first, end)) return false;
    static constexpr std::array<std::uint8_t, dFW_DESC_SIZE> kErased = [] {
        std::array<std::uint8_t, dFW_DESC_SIZE> a{};
        for (auto &b : a) b = 0xFF;
        return a;
    }();
    std::uint32_t crc = dFw_crc32(0, flash.subspan(first, dFW_DESC_ADDRESS - first));
    crc = dFw_crc32(crc, kErased);
    crc = dFw_crc32(crc, flash.subspan(dFW_DESC_ADDRESS + dFW_DESC_SIZE, end - (dFW_DESC_ADDRESS + dFW_DESC_SIZE)));
    if (crc_out) *crc_out = crc;
    return true;
}

bool bFw_descriptor_fill(std::span<std::uint8_t> flash, const char *version, const char *release, std::uint32_t first,
                         std::uint32_t end)
{
    if (!version || !release || std::strlen(version) > 25 || std::strlen(release) > 7) return false;
    if (!range_ok(flash.size(), first, end)) return false;
    std::uint32_t crc = 0;
    if (!bFw_descriptor_crc(flash, first, end, &crc)) return false;
    auto d = flash.subspan(dFW_DESC_ADDRESS, dFW_DESC_SIZE);
    std::memset(d.data(), 0, d.size());
    std::memcpy(&d[dFW_DESC_OFS_MAGIC], szFW_DESC_MAGIC, 8);
    simbe::puttext(d, dFW_DESC_OFS_VERSION, 26, version);
    simbe::puttext(d, dFW_DESC_OFS_RELEASE, 8, release);
    simbe::put32(d, dFW_DESC_OFS_FIRST, first);
    simbe::put32(d, dFW_DESC_OFS_END, end);
    simbe::put32(d, dFW_DESC_OFS_CRC, crc);
    return true;
}

bool bFw_descriptor_check(std::span<const std::uint8_t> flash, FW_descriptor *out)
{
    if (flash.size() < dFW_DESC_ADDRESS + dFW_DESC_SIZE) return false;
    auto d = flash.subspan(dFW_DESC_ADDRESS, dFW_DESC_SIZE);
    if (std::memcmp(&d[dFW_DESC_OFS_MAGIC], szFW_DESC_MAGIC, 8) != 0) return false;
    std::uint32_t first = simbe::get32(d, dFW_DESC_OFS_FIRST);
    std::uint32_t end = simbe::get32(d, dFW_DESC_OFS_END);
    std::uint32_t want = simbe::get32(d, dFW_DESC_OFS_CRC);
    std::uint32_t crc = 0;
    if (!bFw_descriptor_crc(flash, first, end, &crc) || crc != want) return false;
    if (out) {
        simbe::gettext(d, dFW_DESC_OFS_VERSION, 26, out->szVersion);
        simbe::gettext(d, dFW_DESC_OFS_RELEASE, 8, out->szRelease);
        out->dFirst = first;
        out->dEnd = end;
        out->dCrc = crc;
    }
    return true;
}
