#pragma once
// Test side of the handpiece protocols: builds the request bytes a PC sends and
// drives the simulated handpiece through one request function.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace simtest {

// One driver request: code, in bytes, out buffer; answers the result and the count.
using Request = std::function<bool(std::uint32_t code, const std::vector<std::uint8_t> &in,
                                   std::vector<std::uint8_t> &out, std::uint32_t *got)>;

inline std::vector<std::uint8_t> header(std::uint8_t area, std::uint32_t addr, std::uint32_t len, bool read)
{
    std::vector<std::uint8_t> h(12, 0);
    h[2] = area;
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<std::uint8_t>(addr >> (8 * i));
    h[8] = static_cast<std::uint8_t>(len);
    h[9] = static_cast<std::uint8_t>(len >> 8);
    h[10] = read ? 1 : 0;
    return h;
}

struct Pc {
    Request req;
    std::uint32_t last_got = 0;

    bool out(const std::vector<std::uint8_t> &bytes)
    {
        std::vector<std::uint8_t> none;
        std::uint32_t got = 0;
        bool ok = req(dSIM_REN_BULK_OUT, bytes, none, &got);
        last_got = got;
        return ok && got == bytes.size();
    }
    bool in(std::vector<std::uint8_t> &buf, std::uint32_t n)
    {
        buf.assign(n, 0);
        std::uint32_t got = 0;
        bool ok = req(dSIM_REN_BULK_IN, {}, buf, &got);
        last_got = got;
        if (ok) buf.resize(got);
        return ok;
    }
    // Area of a block as the PC chooses it.
    static std::uint8_t area(std::uint32_t s, bool read)
    {
        if (s >= 0xFF2000 && s < 0xFFC000) return read ? 1 : 2;
        if (s >= 0x200000 && s < 0x240000) return read ? 5 : 6;
        return read ? 3 : 4;
    }
    // Reads up to 128 bytes as one or two header + bulk-in pairs.
    bool read(std::uint32_t addr, std::uint32_t len, std::vector<std::uint8_t> &data)
    {
        data.clear();
        std::uint32_t done = 0;
        while (done < len) {
            std::uint32_t n = std::min<std::uint32_t>(64, len - done);
            if (!out(header(area(addr, true), addr + done, n, true))) return false;
            std::vector<std::uint8_t> part;
            if (!in(part, n) || part.size() != n) return false;
            data.insert(data.end(), part.begin(), part.end());
            done += n;
        }
        return true;
    }
    bool write(std::uint32_t addr, const std::vector<std::uint8_t> &data)
    {
        std::vector<std::uint8_t> d = data;
        const std::uint8_t a = area(addr, false);
        if (a == 4) d.resize(128, 0xFF);
        for (std::uint32_t done = 0; done < d.size(); done += 64) {
            std::uint32_t n = std::min<std::uint32_t>(64, static_cast<std::uint32_t>(d.size()) - done);
            if (!out(header(a, addr + done, n, false))) return false;
            if (!out(std::vector<std::uint8_t>(d.begin() + done, d.begin() + done + n))) return false;
        }
        return true;
    }
    // Larger reads and writes in blocks of 128 bytes.
    bool read_all(std::uint32_t addr, std::uint32_t len, std::vector<std::uint8_t> &data)
    {
        data.clear();
        for (std::uint32_t done = 0; done < len; done += 128) {
            std::vector<std::uint8_t> part;
            if (!read(addr + done, std::min<std::uint32_t>(128, len - done), part)) return false;
            data.insert(data.end(), part.begin(), part.end());
        }
        return true;
    }
    bool write_all(std::uint32_t addr, const std::vector<std::uint8_t> &data)
    {
        for (std::uint32_t done = 0; done < data.size(); done += 128) {
            std::uint32_t n = std::min<std::uint32_t>(128, static_cast<std::uint32_t>(data.size()) - done);
            if (!write(addr + done, std::vector<std::uint8_t>(data.begin() + done, data.begin() + done + n)))
                return false;
        }
        return true;
    }
    // A control command: its header twice.
    bool control(std::uint8_t cmd, std::uint32_t data)
    {
        auto h = header(cmd, data, 64, false);
        return out(h) && out(h);
    }
    std::uint32_t be32(const std::vector<std::uint8_t> &b, std::size_t ofs)
    {
        return (std::uint32_t{b[ofs]} << 24) | (std::uint32_t{b[ofs + 1]} << 16) | (std::uint32_t{b[ofs + 2]} << 8) |
               b[ofs + 3];
    }
    std::vector<std::uint32_t> catalogue()
    {
        std::vector<std::uint8_t> b;
        std::vector<std::uint32_t> c(17, 0);
        if (!read(0xFF2400, 68, b)) return {};
        for (std::size_t i = 0; i < 17; ++i) c[i] = be32(b, 4 * i);
        return c;
    }
    // Sends a command block of 16 words (current layout, 64 bytes) and reads it back.
    bool command(std::vector<std::uint32_t> words, std::vector<std::uint32_t> *back = nullptr)
    {
        auto cat = catalogue();
        if (cat.empty() || !cat[7]) return false;
        words.resize(16, 0);
        std::vector<std::uint8_t> b(64);
        for (std::size_t i = 0; i < 16; ++i)
            for (int k = 0; k < 4; ++k)
                b[4 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * k));
        if (!write(cat[7], b)) return false;
        if (back) {
            std::vector<std::uint8_t> r;
            if (!read(cat[7], 64, r)) return false;
            back->assign(16, 0);
            for (std::size_t i = 0; i < 16; ++i) (*back)[i] = be32(r, 4 * i);
        }
        return true;
    }
    bool store() { return command({0x2, 5}) && command({0x2, 5}) && command({0x200}) && command({0x2, 53}); }
};

// Boot-mode frame with its checksum.
inline std::vector<std::uint8_t> frame(std::vector<std::uint8_t> bytes)
{
    std::uint8_t s = 0;
    for (auto b : bytes) s = static_cast<std::uint8_t>(s + b);
    bytes.push_back(static_cast<std::uint8_t>(0x100 - s));
    return bytes;
}

inline std::string text_at(const std::vector<std::uint8_t> &b, std::size_t ofs, std::size_t width)
{
    std::string s;
    for (std::size_t i = 0; i < width && ofs + i < b.size() && b[ofs + i]; ++i) s += static_cast<char>(b[ofs + i]);
    return s;
}

} // namespace simtest
