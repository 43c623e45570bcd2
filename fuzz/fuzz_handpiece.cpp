// The simulated handpiece: its file loader on any bytes, and a running handpiece of
// every kind answering any sequence of driver requests (opens, reads, writes,
// control commands, boot frames), its state saved and loaded back whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace {
struct Reader {
    const std::uint8_t *p;
    std::size_t n;
    std::uint8_t byte()
    {
        if (!n) return 0;
        --n;
        return *p++;
    }
};
constexpr std::uint32_t kCodes[] = {dSIM_REN_BULK_OUT,  dSIM_REN_BULK_IN,   dSIM_REN_DESCRIPTOR,
                                    dSIM_EZ_DESCRIPTOR, dSIM_EZ_BULK_WRITE, dSIM_EZ_BULK_READ};
const char *const kVersions[] = {"TW0A.00.26.00", "TW0A.00.24.00", "TW0A.00.22.00", "TW0A.00.18.00"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1u << 16) return 0;
    Reader r{data, size};
    const std::uint8_t mode = r.byte();
    if (mode & 0x80) {
        // The loader: any bytes after the mark; a state it accepts saves and loads back equal.
        std::vector<std::uint8_t> file = {'T', 'W', 'S', 'I', 'M', 'H', 'P', '1'};
        file.insert(file.end(), r.p, r.p + r.n);
        Sim_state st;
        if (bSim_parse(file, &st, nullptr)) {
            Sim_state back;
            if (!bSim_parse(qbySim_serialize(st), &back, nullptr)) std::abort();
            if (back.qbyFlash != st.qbyFlash || back.qFaults.size() != st.qFaults.size()) std::abort();
        }
        return 0;
    }
    Sim_new_options o;
    o.iKind = SIM_KIND_POCKET + (mode & 3);
    o.szVersion = o.iKind == SIM_KIND_TW_USB ? "TW0A.00.18.00" : kVersions[(mode >> 2) % 3];
    Sim_state st;
    if (!bSim_new(o, &st, nullptr)) return 0;
    if (mode & 0x20) {
        Sim_fault f;
        const char *rules[] = {"unplug:after=7,back-opens=2", "erase:block=5", "write:addr=0x4000,times=2",
                               "flip:addr=0xFF2C10",          "inquiry",       "boot-nocat"};
        if (bSim_fault_parse(rules[(mode >> 4) % 6], &f, nullptr)) st.qFaults.push_back(f);
    }
    Sim_device *dev = pSim_create(st, std::string());
    std::uint64_t now = 1000;
    std::uint32_t gen = 0;
    bSim_open(dev, now, &gen);
    std::vector<std::uint8_t> in, out;
    while (r.n) {
        const std::uint8_t op = r.byte();
        now += (op >> 4) * 40;
        if ((op & 0x0F) >= 12) {
            bSim_open(dev, now, &gen);
            continue;
        }
        const std::uint32_t code = kCodes[(op & 0x0F) % 6];
        in.resize(r.byte());
        for (auto &b : in) b = r.byte();
        out.assign(static_cast<std::size_t>(r.byte()) * 2, 0xEE);
        std::uint32_t got = 0;
        const bool ok = bSim_request(dev, gen, code, in, out, &got, now);
        // A request that delivers bytes never claims more than the buffer held.
        const bool delivers = code == dSIM_REN_BULK_IN || code == dSIM_REN_DESCRIPTOR || code == dSIM_EZ_DESCRIPTOR ||
                              code == dSIM_EZ_BULK_READ;
        if (ok && delivers && got > out.size()) std::abort();
    }
    Sim_state back;
    if (!bSim_parse(qbySim_serialize(Sim_state_of(dev)), &back, nullptr)) std::abort();
    vSim_destroy(dev);
    return 0;
}
