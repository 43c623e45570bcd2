// The first-generation handpiece (tw-usb): the EZ-USB pipes, the memory protocol and its
// windows, the loader, sector erasure, reset, and the command block of its records.
#include <algorithm>
#include <cstring>

#include "sim/be.h"
#include "sim/sim.h"
#include "sim/sim_device_internal.h"
#include "sim/sim_records.h"
#include "sim/sim_shade.h"

using namespace simbe;

namespace simdev {

// ---- first generation (EZ-USB) ------------------------------------------------------------------

// ---- first-generation command block ----------------------------------------------------------
// Word offsets of the command block by layout: 44 bytes (release 20), 36 (14 to 19).
struct Tw_block {
    std::uint32_t control, state, lamp, sw, results, flag, mode, comm_state, illum, comm_switch, comm_results;
};
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr Tw_block kTwBlock44 = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40};
constexpr Tw_block kTwBlock36 = {0, 4, 8, 12, kNone, 16, 20, 24, 28, 32, kNone};

static std::span<std::uint8_t> tw_rec(Sim_device *d, int slot, std::uint32_t count = 1)
{
    const std::uint32_t *sizes = qdSim_tw_sizes(d->row);
    if (!sizes || !d->cat[slot] || !sizes[slot]) return {};
    std::uint8_t *p = mem(d, d->cat[slot], sizes[slot] * count);
    return p ? std::span<std::uint8_t>(p, sizes[slot] * count) : std::span<std::uint8_t>{};
}

// The setup record in external flash, in the layout of releases 16 .. 20 (empty for
// the older layouts).
std::span<const std::uint8_t> tw_setup(const Sim_device *d)
{
    const std::uint32_t *sizes = qdSim_tw_sizes(d->row);
    if (!sizes || sizes[1] != 1856 || d->st.qbyFlash.size() < 0x30000 + 1856) return {};
    return std::span<const std::uint8_t>(&d->st.qbyFlash[0x30000], 1856);
}

// A pseudo-random fill for the records a measurement produces.
static void tw_fill(std::span<std::uint8_t> b, std::uint32_t salt)
{
    std::uint32_t x = salt * 2654435761u + 1;
    for (auto &byte : b) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
}

// The handpiece's own words of the command block.
static void tw_report(Sim_device *d, std::span<std::uint8_t> b, const Tw_block &L)
{
    put32(b, L.control, 0); // commands are acknowledged by clearing the control word
    put32(b, L.flag, 0);
    put32(b, L.mode, d->mode);
    put32(b, L.comm_state, d->state);
    put32(b, L.illum, d->illum);
    put32(b, L.comm_switch, d->sw);
    if (L.comm_results != kNone) put32(b, L.comm_results, d->results);
}

// Runs the commands of a command block the PC wrote.
static void tw_after_write(Sim_device *d, std::uint32_t addr, std::uint32_t len)
{
    auto b = tw_rec(d, 7);
    if (b.empty() || addr + len <= d->cat[7] || addr >= d->cat[7] + b.size()) return;
    const Tw_block &L = b.size() >= 44 ? kTwBlock44 : kTwBlock36;
    const std::uint32_t control = get32(b, L.control);
    if (addr <= d->cat[7] && control) {
        if (control & kLamp) d->illum = get32(b, L.lamp);
        if (control & kState) d->state = get32(b, L.state);
        if ((control & kResults) && L.results != kNone) d->results = get32(b, L.results);
        if (control & (0x10 | kBias)) {
            // The PS parameter block written just before: its black level is the bias.
            if (auto ps = tw_rec(d, 10); ps.size() >= 2) d->bias = std::uint32_t{ps[0]} << 8 | ps[1];
        }
        if (control & kWriteText) {
            if (auto t = tw_rec(d, 12); t.size() >= 12 + 200) {
                const char *text = reinterpret_cast<const char *>(t.data() + 12);
                d->display.assign(text, strnlen(text, 200));
            }
        }
        if (control & kClearDisplay && !(control & kWriteText)) d->display.clear();
        if (control & kLiveOn) d->live = true;
        if (control & kLiveOff) d->live = false;
        if (control & kSwitch) {
            const std::uint32_t which = get32(b, L.sw);
            d->sw = which;
            if (which == 1 || which == 2) {
                // A measurement (1) fills the first results record, a calibration (2) the
                // normalisation record; both finish in their own state with new results.
                ++d->count;
                auto r = which == 1 ? tw_rec(d, 5) : tw_rec(d, 3);
                tw_fill(r, d->seed + d->count * 7919u);
                // A measurement's shade match against the tables in external flash.
                const std::uint32_t one = dSim_shade_size({false, d->row});
                if (auto det = tw_rec(d, 4); which == 1 && !det.empty() && one) {
                    Sim_measurement me;
                    me.seed = d->seed + d->count * 7919u;
                    Sim_details_write({false, d->row}, me,
                                      std::span<const std::uint8_t>(&d->st.qbyFlash[0x40000], 4 * one), det);
                }
                d->state = which == 1 ? 21u : 28u;
                d->mode |= which == 1 ? 0x2u : 0x4u;
            }
        }
    } else if (addr <= d->cat[7] + L.mode && addr + len > d->cat[7] + L.mode) {
        // The PC acknowledged new results by clearing the mode bits.
        d->mode = get32(b, L.mode);
    }
    tw_report(d, b, L);
}

// Before the PC reads live data: a new record of what the sensors see.
static void tw_before_read(Sim_device *d, std::uint32_t addr, std::uint32_t len, std::uint64_t now)
{
    auto b = tw_rec(d, 6);
    if (b.empty() || !d->live || addr + len <= d->cat[6] || addr >= d->cat[6] + b.size()) return;
    vSim_tw_data_write(d->row, live_common(d, now), tw_setup(d), b);
}

// The first generation keeps its identity in external flash (sector 19, 0x80012000),
// where the PC persists it through the loader. The file's identity section follows it.
constexpr std::uint32_t kTwIdentity = 0x80012000u;
constexpr std::uint32_t kTwIdentityOffset = dSIM_TW_IDENTITY_FLASH;
static_assert(kTwIdentityOffset == 0x20000u + (kTwIdentity - 0x80000000u));

bool tw_identity_sync(Sim_device *d)
{
    if (d->st.iKind != SIM_KIND_TW_USB || d->st.qbyFlash.size() < kTwIdentityOffset + 260) return false;
    const std::uint8_t *p = &d->st.qbyFlash[kTwIdentityOffset];
    // An erased identity (a persisting write cut short) leaves the last one the file knew.
    if (std::all_of(p, p + 260, [](std::uint8_t b) { return b == 0xFF; })) return false;
    if (d->st.qbyIdentity.size() == 260 && std::equal(p, p + 260, d->st.qbyIdentity.begin())) return false;
    d->st.qbyIdentity.assign(p, p + 260);
    return true;
}

void tw_start(Sim_device *d)
{
    d->run = SIM_RUN_TW;
    d->ram.assign(0x2000, 0);
    d->ext.assign(0x10000, 0);
    d->ez_loader = false;
    tw_identity_sync(d);
    char version[27];
    gettext(d->st.qbyIdentity, 78, 26, version);
    d->row = iSim_tw_row(version);
    const std::uint32_t *sizes = qdSim_tw_sizes(d->row);
    // Catalogue at the start of external RAM; the working records follow it. The
    // persistent records (identity, setup and shade tables) live in external flash,
    // where the PC updates them through the loader.
    std::uint32_t addr = 0x80800100u;
    std::span<std::uint8_t> c(&d->ext[0], 68);
    for (int slot = 0; slot < 17; ++slot) {
        std::uint32_t n = sizes ? sizes[slot] : (slot == 0 ? 260u : 0u);
        if (slot == 5) n *= 12;
        if (slot == 16 || n == 0) {
            d->cat[slot] = 0;
            continue;
        }
        if (slot == 0 || slot == 1 || slot == 2) {
            d->cat[slot] = slot == 0 ? kTwIdentity : slot == 1 ? 0x80010000u : 0x80020000u;
        } else {
            d->cat[slot] = addr;
            addr += (n + 15u) & ~15u;
        }
        put32(c, 4 * static_cast<std::size_t>(slot), d->cat[slot]);
    }
    d->state = 20;
    d->illum = d->sw = d->results = d->mode = 0;
    d->live = true;
    d->live_time = 0;
    d->display.clear();
    // The working PS block starts as the setup's; its black level is the bias.
    if (auto ps = tw_rec(d, 10); ps.size() == 10 && !tw_setup(d).empty()) {
        std::memcpy(ps.data(), tw_setup(d).data() + 452, 10);
        d->bias = get16(ps, 0);
    }
    if (auto b = tw_rec(d, 7); !b.empty()) tw_report(d, b, b.size() >= 44 ? kTwBlock44 : kTwBlock36);
}

static bool ez_window(std::uint32_t a)
{
    return (a >= 0x00800000u && a < 0x00802000u) || a < 0x20000u || (a >= 0x80800000u && a < 0x80810000u) ||
           (a >= 0x80000000u && a < 0x80040000u);
}

std::uint8_t *tw_mem(Sim_device *d, std::uint32_t a, std::uint32_t n)
{
    if (a < 0x20000u && a + n <= 0x20000u) return &d->st.qbyFlash[a];
    if (a >= 0x80000000u && a + std::uint64_t{n} <= 0x80040000u) return &d->st.qbyFlash[0x20000u + (a - 0x80000000u)];
    return mem(d, a, n);
}

// The loader's image in internal RAM (0x00801000..0x00801E3F): it begins with its
// marker and ends with the CRC-32 of everything before, big-endian.
static bool tw_loader_valid(const Sim_device *d)
{
    constexpr std::uint32_t kStart = 0x1000, kEnd = 0x1E40;
    if (d->ram.size() < kEnd || std::memcmp(&d->ram[kStart], "TWLOADER", 8) != 0) return false;
    const std::uint32_t crc = dSim_digest(std::span<const std::uint8_t>(&d->ram[kStart], kEnd - 4 - kStart));
    return get32(std::span<const std::uint8_t>(&d->ram[kEnd - 4], 4), 0) == crc;
}

// The reset restarts the main processor (without its loader); the USB controller stays
// connected and answers for it meanwhile.
static void tw_reset(Sim_device *d)
{
    save_now(d);
    start(d);
    d->mcore_until = d->now + d->st.dReset_ms;
}
static bool tw_restarting(const Sim_device *d)
{
    return d->now < d->mcore_until;
}

bool tw_write_pipe(Sim_device *d, std::uint32_t pipe, std::span<const std::uint8_t> data, std::uint32_t *returned,
                   std::uint64_t now)
{
    if (pipe == 2) {
        if (data.size() < 3) return false;
        const std::uint8_t cmd = data[0];
        d->ez_status.assign(3, 0);
        d->ez_status[0] = cmd;
        d->ez_write_pending = false;
        d->ez_data.clear();
        *returned = static_cast<std::uint32_t>(data.size());
        if (cmd == 0x23 || cmd == 0x22) {
            if (count_request(d, cmd == 0x23 ? SIM_REQ_READ : SIM_REQ_WRITE, now)) return false;
            if (data.size() < 6) {
                d->ez_status[0] = 0x84;
                return true;
            }
            const std::uint32_t a = (std::uint32_t{data[1]} << 24) | (std::uint32_t{data[2]} << 16) |
                                    (std::uint32_t{data[3]} << 8) | data[4];
            const std::uint32_t n = data[5];
            std::uint8_t *p = tw_mem(d, a, n);
            if (n > 64 || !ez_window(a) || !p) {
                d->ez_status[0] = 0x84;
                return true;
            }
            if (tw_restarting(d) && cmd == 0x23) {
                d->ez_status[0] = 0xFF;
                return true;
            } // the main processor does not answer
            if (cmd == 0x23) {
                tw_before_read(d, a, n, now);
                d->ez_data.assign(p, p + n);
                flip(d, a, d->ez_data);
            } else {
                d->ez_write_pending = true;
                d->ez_addr = a;
                d->ez_len = n;
                d->ez_status.clear(); // the status follows the data
            }
            return true;
        }
        if (count_request(d, SIM_REQ_CONTROL, now)) return false;
        if (cmd == 0xAA) { // reset
            tw_reset(d);
            d->ez_status.assign({0xAA, 0, 0});
            return true;
        }
        if (cmd == 0xAB) {
            // The main processor jumps to the loader's entry; only a whole loader answers.
            if (jump_fails(d) || tw_restarting(d) || !tw_loader_valid(d)) {
                d->ez_status.clear();
                return true;
            }
            d->ez_loader = true;
            return true;
        }
        if (cmd == 0x21) {
            if (count_request(d, SIM_REQ_ERASE, now)) return false;
            const std::uint8_t idx = data[1];
            std::uint32_t base = 0, size = 0;
            if (idx <= 7) {
                base = idx * 0x4000u;
                size = 0x4000;
            } else if (idx >= 10 && idx <= 41) {
                base = 0x20000u + (idx - 10u) * 0x2000u;
                size = 0x2000;
            } else if (idx == 50) {
                base = 0x20000u;
                size = 0x40000;
            } else {
                d->ez_status[0] = 0x84;
                return true;
            }
            if (!d->ez_loader || tw_restarting(d)) {
                d->ez_status[1] = 5;
                return true;
            } // nobody on the main processor answers
            if (const std::uint8_t code = erase_code(d, idx)) {
                // A failed erase leaves the sector partly erased.
                std::fill_n(d->st.qbyFlash.begin() + base, size / 2, std::uint8_t{0xFF});
                save(d);
                d->ez_status[1] = code;
                return true;
            }
            std::fill_n(d->st.qbyFlash.begin() + base, size, std::uint8_t{0xFF});
            save_flash(d, base, size);
            return true;
        }
        d->ez_status[0] = 0x84;
        return true;
    }
    if (pipe == 3) {
        if (!d->ez_write_pending || data.size() != d->ez_len) return false;
        d->ez_write_pending = false;
        d->ez_status.assign({0x22, 0, 0});
        std::uint8_t *p = tw_mem(d, d->ez_addr, d->ez_len);
        if (tw_restarting(d) || write_fails(d, d->ez_addr, d->ez_len)) {
            d->ez_status[0] = 0xFF;
            *returned = d->ez_len;
            return true;
        }
        const bool flash = p >= d->st.qbyFlash.data() && p < d->st.qbyFlash.data() + d->st.qbyFlash.size();
        if (flash) {
            // Flash is programmed only through the loader and only into erased bytes (a byte
            // that is to stay 0xFF needs no programming).
            for (std::uint32_t i = 0; i < d->ez_len; ++i)
                if (!d->ez_loader || (data[i] != 0xFF && p[i] != 0xFF)) {
                    d->ez_status[0] = 0xFF;
                    *returned = d->ez_len;
                    return true;
                }
            std::memcpy(p, data.data(), d->ez_len);
            save_flash(d, static_cast<std::uint32_t>(p - d->st.qbyFlash.data()), d->ez_len);
        } else {
            std::memcpy(p, data.data(), d->ez_len);
            tw_after_write(d, d->ez_addr, d->ez_len);
        }
        *returned = d->ez_len;
        return true;
    }
    return false;
}

bool tw_read_pipe(Sim_device *d, std::uint32_t pipe, std::span<std::uint8_t> out, std::uint32_t *returned)
{
    std::vector<std::uint8_t> &q = pipe == 0 ? d->ez_status : d->ez_data;
    if ((pipe != 0 && pipe != 1) || q.empty()) return false;
    const std::size_t n = std::min(out.size(), q.size());
    std::memcpy(out.data(), q.data(), n);
    q.clear();
    *returned = static_cast<std::uint32_t>(n);
    return true;
}

} // namespace simdev
