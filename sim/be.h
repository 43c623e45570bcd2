// Big-endian field access of the simulated handpiece's memory. The handpiece writes
// its records with these, from its own offset tables, never with the program's
// conversions.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace simbe {

inline void put32(std::span<std::uint8_t> b, std::size_t ofs, std::uint32_t v)
{
    if (ofs + 4 > b.size()) return;
    b[ofs] = static_cast<std::uint8_t>(v >> 24);
    b[ofs + 1] = static_cast<std::uint8_t>(v >> 16);
    b[ofs + 2] = static_cast<std::uint8_t>(v >> 8);
    b[ofs + 3] = static_cast<std::uint8_t>(v);
}
inline void put16(std::span<std::uint8_t> b, std::size_t ofs, std::uint16_t v)
{
    if (ofs + 2 > b.size()) return;
    b[ofs] = static_cast<std::uint8_t>(v >> 8);
    b[ofs + 1] = static_cast<std::uint8_t>(v);
}
inline void putf(std::span<std::uint8_t> b, std::size_t ofs, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, ofs, v);
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t ofs)
{
    if (ofs + 4 > b.size()) return 0;
    return (std::uint32_t{b[ofs]} << 24) | (std::uint32_t{b[ofs + 1]} << 16) | (std::uint32_t{b[ofs + 2]} << 8) |
           std::uint32_t{b[ofs + 3]};
}
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t ofs)
{
    if (ofs + 2 > b.size()) return 0;
    return static_cast<std::uint16_t>((b[ofs] << 8) | b[ofs + 1]);
}
inline float getf(std::span<const std::uint8_t> b, std::size_t ofs)
{
    std::uint32_t v = get32(b, ofs);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// A text field of `width` bytes: at most width-1 characters, NUL-padded.
inline void puttext(std::span<std::uint8_t> b, std::size_t ofs, std::size_t width, const char *text)
{
    if (ofs + width > b.size() || width == 0) return;
    std::memset(&b[ofs], 0, width);
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > width - 1) n = width - 1;
    if (n) std::memcpy(&b[ofs], text, n);
}
// NUL-terminated copy of a text field into out[width+1].
inline void gettext(std::span<const std::uint8_t> b, std::size_t ofs, std::size_t width, char *out)
{
    std::size_t i = 0;
    for (; i < width && ofs + i < b.size() && b[ofs + i]; ++i) out[i] = static_cast<char>(b[ofs + i]);
    out[i] = 0;
}
// Little-endian, as the USB request headers carry their numbers.
inline std::uint32_t getle32(const std::uint8_t *p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint16_t getle16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace simbe
