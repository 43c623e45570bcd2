// The running simulated handpiece: TWII application firmware and boot code (request
// protocol and command block), the H8SX boot program, and the first-generation
// EZ-USB memory protocol.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "sim/be.h"
#include "sim/firmware_descriptor.h"
#include "sim/sim.h"
#include "sim/sim_records.h"
#include "sim/sim_shade.h"

using namespace simbe;

namespace {

constexpr std::uint8_t kAck = 0x06;

// TWII request protocol.
constexpr std::uint8_t kAreaRamRead = 1, kAreaRamWrite = 2, kAreaFlashRead = 3, kAreaFlashWrite = 4, kAreaExtRead = 5,
                       kAreaExtWrite = 6, kCmdErase = 9, kCmdReset = 10, kCmdLock = 11;

// Command bits of the command block.
constexpr std::uint32_t kLamp = 0x1, kState = 0x2, kSwitch = 0x4, kResults = 0x8, kBias = 0x20, kWriteText = 0x100,
                        kClearDisplay = 0x200, kButton = 0x10000, kSamples = 0x40000, kMeasure = 0x800000,
                        kCalibrate = 0x1000000, kLiveOn = 0x2000000, kLiveOff = 0x4000000, kVerify = 0x20000000,
                        kExtended = 0x80000000;

} // namespace

struct Sim_device {
    // The device answers one caller at a time: the program's requests, its timer
    // that writes pending changes (vSim_idle) and a test looking inside.
    mutable std::recursive_mutex mu;
    Sim_state st;
    std::string path;
    bool save_failed = false;
    bool dirty = false; // persistent state changed since the last save
    bool whole = false; // ... and not only flash: the whole file is rewritten
    std::vector<std::pair<std::uint32_t, std::uint32_t>> flash_changes; // changed flash since, in order
    std::vector<bool> flash_pending; // per 128-byte unit: inside one of flash_changes
    std::size_t flash_offset = 0;    // where the file's flash bytes start (0 unknown)
    std::uint64_t now = 0;           // time of the request being answered
    std::uint64_t last_save = 0;
    std::uint64_t power_on = 0;    // time of the last start, for the live data clock
    std::uint64_t power_check = 0; // last look for a power cycle asked by handsim
    std::uint32_t live_time = 0;   // time of the last live record: it moves on at every read

    std::uint32_t run = SIM_RUN_DEAD;
    int row = -1;        // release row the firmware presents its records in
    std::string version; // TWII: version text of the running application
    std::string release;
    std::uint32_t generation = 1;
    std::uint64_t away_until = 0;
    bool unplugged = false;
    std::uint64_t unplug_time = 0;
    std::uint32_t unplug_opens = 0;
    int unplug_rule = -1;

    std::vector<std::uint8_t> ram, ext;
    std::uint32_t cat[17]{};

    // Request protocol.
    enum { PEND_NONE, PEND_READ, PEND_WRITE } pend = PEND_NONE;
    std::uint8_t pend_area = 0;
    std::uint32_t pend_addr = 0, pend_len = 0;
    std::uint8_t unit[dSIM_FLASH_UNIT];
    bool unit_half = false; // first half of a flash unit received
    std::uint32_t unit_addr = 0;
    std::uint8_t armed[12];
    bool armed_valid = false;
    bool locked = false;

    // Command block.
    std::uint32_t state = 20, illum = 0, sw = 0, button = 0, results = 0, bias = 2048, samples = 0, mode = 0;
    int store_stage = 0;
    bool live = true, shade_match = true, errors = true;
    std::uint32_t count = 0;
    std::string display;
    std::uint32_t seed = 1;

    // Boot program of the chip.
    int boot_phase = 0;
    bool boot_device = false, boot_clock = false;
    int boot_select = 0; // 1 erasure, 2 programming
    std::vector<std::uint8_t> reply;
    bool reply_valid = false;

    // First generation.
    std::vector<std::uint8_t> ez_status, ez_data;
    bool ez_write_pending = false;
    std::uint32_t ez_addr = 0, ez_len = 0;
    bool ez_loader = false;        // the loader downloaded into internal RAM runs
    std::uint64_t mcore_until = 0; // the main processor restarts after a reset until then
};

// ---- persistence ----------------------------------------------------------------------

// Writes the handpiece file now when anything changed: only the changed flash in place
// when nothing else changed, else the whole file through a temporary file and a rename.
static bool tw_identity_sync(Sim_device *d);

static void flush(Sim_device *d)
{
    if (!d->dirty) return;
    // The file's identity section follows the first generation's identity in flash.
    if (tw_identity_sync(d)) d->whole = true;
    d->dirty = false;
    d->last_save = d->now;
    if (!d->path.empty()) {
        bool done = false;
        if (!d->whole && d->flash_offset)
            done = bSim_write_flash(d->path, d->st, d->flash_offset, d->flash_changes, nullptr);
        if (done) {
            d->save_failed = false;
        } else {
            d->save_failed = !bSim_save(d->path, d->st, nullptr);
            d->flash_offset = d->save_failed ? 0 : dSim_flash_offset(d->st);
        }
    }
    if (d->save_failed) d->dirty = true; // tried again, as a whole file, at the next request
    d->whole = false;
    for (const auto &r : d->flash_changes)
        for (std::uint32_t u = r.first / dSIM_FLASH_UNIT;
             u < (r.first + r.second + dSIM_FLASH_UNIT - 1) / dSIM_FLASH_UNIT; ++u)
            d->flash_pending[u] = false;
    d->flash_changes.clear();
}
// Persistent state changed. Flash programming changes it hundreds of times a second;
// the file is written at most every kSaveGap ms while that goes on (and at every
// reset, store, fault and close), so that a killed program leaves a state the
// handpiece really was in at most kSaveGap ms before.
constexpr std::uint64_t kSaveGap = 250;
static void save(Sim_device *d)
{
    d->dirty = true;
    d->whole = true;
    if (d->last_save == 0 || d->now >= d->last_save + kSaveGap) flush(d);
}
// Flash bytes [addr, addr + len) changed (an erase or a programmed unit) and nothing
// else did. The changes since the last write are written in place in the order they
// happened, each range once: a range that meets a pending one is written only after
// the pending ones, so that a kill between two writes leaves flash as it was at one
// moment of the run.
static void save_flash(Sim_device *d, std::uint32_t addr, std::uint32_t len)
{
    if (d->flash_pending.size() != d->st.qbyFlash.size() / dSIM_FLASH_UNIT)
        d->flash_pending.assign(d->st.qbyFlash.size() / dSIM_FLASH_UNIT, false);
    const std::uint32_t first = addr / dSIM_FLASH_UNIT, end = (addr + len + dSIM_FLASH_UNIT - 1) / dSIM_FLASH_UNIT;
    for (std::uint32_t u = first; u < end; ++u)
        if (d->flash_pending[u]) {
            flush(d);
            break;
        }
    for (std::uint32_t u = first; u < end; ++u) d->flash_pending[u] = true;
    d->flash_changes.emplace_back(addr, len);
    d->dirty = true;
    if (d->last_save == 0 || d->now >= d->last_save + kSaveGap) flush(d);
}

// ---- memory map ------------------------------------------------------------------------

static std::uint8_t *mem(Sim_device *d, std::uint32_t addr, std::uint32_t len)
{
    if (d->run == SIM_RUN_TW) {
        if (addr >= 0x80800000u && addr - 0x80800000u + std::uint64_t{len} <= 0x10000)
            return &d->ext[addr - 0x80800000u];
        if (addr >= 0x00800000u && addr - 0x00800000u + std::uint64_t{len} <= 0x2000)
            return &d->ram[addr - 0x00800000u];
        return nullptr;
    }
    if (addr >= dSIM_RAM_START && std::uint64_t{addr} + len <= dSIM_RAM_END) return &d->ram[addr - dSIM_RAM_START];
    if (addr >= dSIM_EXT_START && std::uint64_t{addr} + len <= dSIM_EXT_END) return &d->ext[addr - dSIM_EXT_START];
    return nullptr;
}
static std::span<std::uint8_t> rec(Sim_device *d, int slot)
{
    const std::uint32_t *sizes = qdSim_twii_sizes(d->row);
    if (!sizes || !d->cat[slot]) return {};
    std::uint32_t n = sizes[slot] * (slot == 2 ? 4u : 1u);
    std::uint8_t *p = mem(d, d->cat[slot], n);
    return p ? std::span<std::uint8_t>(p, n) : std::span<std::uint8_t>{};
}

// ---- TWII start ------------------------------------------------------------------------

static bool block_erased(const Sim_state &st, std::uint32_t block)
{
    std::uint32_t a = dSim_block_start(block), n = dSim_block_size(block);
    return std::all_of(st.qbyFlash.begin() + a, st.qbyFlash.begin() + a + n, [](std::uint8_t b) { return b == 0xFF; });
}

static void report(Sim_device *d);

// What the sensors see now. The clock moves on at every read, as the firmware stamps
// every record it hands out.
// What both generations report: the clock, the counters and the switches the PC set.
static Sim_live live_common(Sim_device *d, std::uint64_t now)
{
    Sim_live l;
    const auto t = static_cast<std::uint32_t>(now - d->power_on);
    d->live_time = t > d->live_time ? t : d->live_time + 1;
    l.time = d->live_time;
    l.count = d->count;
    l.state = d->state;
    l.illum = d->illum;
    l.bias = d->bias;
    l.sw = d->sw;
    l.seed = d->seed;
    return l;
}

static Sim_live live(Sim_device *d, std::uint64_t now)
{
    Sim_live l = live_common(d, now);
    l.samples = d->samples;
    if (auto m = rec(d, 9); m.size() >= 20) l.material = get32(m, 16);
    return l;
}
static std::span<const std::uint8_t> twii_setup(const Sim_device *d)
{
    return std::span<const std::uint8_t>(d->st.qbyFlash).subspan(dSIM_SETUP_ADDRESS, dSIM_SETUP_SIZE);
}

static void twii_fill_ram(Sim_device *d, bool boot_code)
{
    d->ram.assign(dSIM_RAM_END - dSIM_RAM_START, 0);
    d->ext.assign(dSIM_EXT_END - dSIM_EXT_START, 0);
    bool nocat = boot_code && std::any_of(d->st.qFaults.begin(), d->st.qFaults.end(),
                                          [](const Sim_fault &f) { return f.iType == SIM_FAULT_BOOT_NOCAT; });
    vSim_twii_catalogue(d->row, boot_code, d->cat);
    if (nocat) {
        for (auto &c : d->cat) c = 0;
        return; // this boot code keeps no records at all
    }
    std::span<std::uint8_t> c(mem(d, dSIM_CATALOGUE, 68), 68);
    for (int i = 0; i < 17; ++i) put32(c, 4 * static_cast<std::size_t>(i), d->cat[i]);
    const std::uint32_t *sizes = qdSim_twii_sizes(d->row);
    if (auto s = rec(d, 16); !s.empty())
        for (int i = 0; i < 17; ++i) put32(s, 4 * static_cast<std::size_t>(i), sizes[i]);
    if (auto s = rec(d, 0); !s.empty()) std::memcpy(s.data(), d->st.qbyIdentity.data(), 260);
    if (auto s = rec(d, 1); !s.empty()) {
        auto setup = qbySim_setup_for(d->row, std::span(d->st.qbyFlash).subspan(dSIM_SETUP_ADDRESS, dSIM_SETUP_SIZE));
        std::memcpy(s.data(), setup.data(), std::min(s.size(), setup.size()));
    }
    if (auto s = rec(d, 15); !s.empty()) {
        if (d->st.qbySettings.size() == s.size())
            std::memcpy(s.data(), d->st.qbySettings.data(), s.size());
        else {
            auto def = qbySim_settings_write(d->row, Sim_settings_default());
            std::memcpy(s.data(), def.data(), std::min(def.size(), s.size()));
        }
    }
    d->samples = Sim_settings_read(d->row, rec(d, 15)).dSamples;
    if (auto s = rec(d, 9); !s.empty() && d->st.qbyMode.size() >= 68) std::memcpy(s.data(), d->st.qbyMode.data(), 68);
    if (auto s = rec(d, 2); !s.empty()) {
        if (d->st.qbyShade.size() == s.size())
            std::memcpy(s.data(), d->st.qbyShade.data(), s.size());
        else {
            auto def = qbySim_shade_default(d->row);
            std::memcpy(s.data(), def.data(), std::min(def.size(), s.size()));
        }
    }
    if (auto s = rec(d, 3); !s.empty()) vSim_norm_write(d->row, d->seed, s);
    // The details of the last measurement the handpiece made.
    if (auto s = rec(d, 4); !s.empty()) {
        Sim_measurement m;
        m.seed = d->seed;
        if (auto mo = rec(d, 9); mo.size() >= 20) m.material = get32(mo, 16);
        Sim_details_write({true, d->row}, m, rec(d, 2), s);
    }
    d->live_time = 0;
    if (auto s = rec(d, 6); !s.empty()) vSim_data_write(live(d, d->now), twii_setup(d), s);
}

// Evaluates the flash and starts what a real handpiece would start after a reset.
static void twii_start(Sim_device *d)
{
    FW_descriptor desc{};
    const bool valid = bFw_descriptor_check(d->st.qbyFlash, &desc) && iSim_twii_row(desc.szVersion) >= 0;
    d->state = 20;
    d->illum = d->sw = d->button = d->results = d->mode = 0;
    d->bias = 2048;
    d->store_stage = 0;
    d->locked = false;
    d->display.clear();
    d->seed = dSim_digest(std::span(d->st.qbyIdentity).subspan(26, 26));
    if (valid) {
        d->run = SIM_RUN_APP;
        d->row = iSim_twii_row(desc.szVersion);
        d->version = desc.szVersion;
        d->release = desc.szRelease;
        char stored[27];
        gettext(d->st.qbyIdentity, 78, 26, stored);
        const bool first = d->st.bApp_programmed || iSim_twii_row(stored) != d->row;
        if (first) {
            // First start of newly programmed firmware: identity and settings are the
            // firmware's own until the PC writes them and commands a store.
            const char *name = d->st.iKind == SIM_KIND_SUMMIT ? "Tintwand Summit" : "Tintwand Pocket";
            d->st.qbyIdentity =
                qbySim_identity(name, "000000", desc.szRelease, desc.szVersion, szSim_release_date(d->row), "");
            d->st.qbySettings = qbySim_settings_write(d->row, Sim_settings_default());
            d->st.qbyMode = qbySim_mode_default();
            d->st.qbyShade = qbySim_shade_default(d->row);
            d->st.bApp_programmed = 0;
            save(d);
            flush(d);
        }
        twii_fill_ram(d, false);
        // The firmware reports its own version, whatever the stored identity says.
        if (auto s = rec(d, 0); !s.empty()) puttext(s, 78, 26, d->version.c_str());
        report(d);
        return;
    }
    if (!block_erased(d->st, 0)) {
        d->run = SIM_RUN_BOOTCODE;
        char stored[27];
        gettext(d->st.qbyIdentity, 78, 26, stored);
        d->row = iSim_twii_row(stored);
        if (d->row < 0) d->row = 0;
        d->version = qszSim_twii_versions[d->row];
        d->release.clear();
        twii_fill_ram(d, true);
        report(d);
        return;
    }
    d->run = SIM_RUN_DEAD;
    d->row = -1;
}

static void tw_start(Sim_device *d);

static void start(Sim_device *d)
{
    d->power_on = d->now;
    d->pend = Sim_device::PEND_NONE;
    d->unit_half = false;
    d->armed_valid = false;
    d->reply.clear();
    d->reply_valid = false;
    d->ez_status.clear();
    d->ez_data.clear();
    d->ez_write_pending = false;
    switch (d->st.iKind) {
    case SIM_KIND_POCKET:
    case SIM_KIND_SUMMIT: twii_start(d); break;
    case SIM_KIND_BOOT:
        d->run = SIM_RUN_CHIPBOOT;
        d->boot_phase = 0;
        d->boot_device = d->boot_clock = false;
        d->boot_select = 0;
        break;
    default: tw_start(d); break;
    }
}

// ---- command block -----------------------------------------------------------------------

// Writes the handpiece's own words into the command block.
static void report(Sim_device *d)
{
    auto b = rec(d, 7);
    if (b.empty()) return;
    Sim_host h = Sim_host_read(d->row, b);
    h.q[0] = 0; // commands are acknowledged by clearing the control word
    h.q[8] = d->state;
    h.q[9] = d->illum;
    h.q[10] = d->sw;
    h.q[11] = d->button;
    h.q[12] = d->results;
    h.q[13] = d->bias;
    h.q[14] = d->samples;
    h.q[15] = d->mode | (d->samples >= 4000 ? 0x8u : 0u);
    vSim_host_write(d->row, h, b);
}

static void store(Sim_device *d)
{
    auto id = rec(d, 0), se = rec(d, 15);
    if (id.empty() || se.empty()) return;
    d->st.qbyIdentity.assign(id.begin(), id.end());
    // The stored identity names the firmware whose layout the stored settings have.
    puttext(d->st.qbyIdentity, 78, 26, qszSim_twii_versions[d->row]);
    d->st.qbySettings.assign(se.begin(), se.end());
    if (auto m = rec(d, 9); !m.empty()) d->st.qbyMode.assign(m.begin(), m.end());
    if (auto s = rec(d, 2); !s.empty()) d->st.qbyShade.assign(s.begin(), s.end());
    save(d);
    flush(d);
}

static void measure(Sim_device *d, bool calibrate)
{
    ++d->count;
    const std::uint32_t salt = d->seed + d->count * 7919u;
    if (calibrate) {
        if (auto n = rec(d, 3); !n.empty()) vSim_norm_write(d->row, salt, n);
        d->state = 24;
        d->mode |= 0x4;
        return;
    }
    Sim_results r;
    auto m = rec(d, 9);
    r.iMode = m.empty() ? 0 : get32(m, 12);
    r.iMaterial = m.empty() ? 0 : get32(m, 16);
    // The shade match against the handpiece's own tables names the shades.
    Sim_match match;
    if (auto s = rec(d, 4); !s.empty()) {
        Sim_measurement me;
        me.seed = salt;
        me.material = r.iMaterial;
        me.mode = r.iMode;
        match = Sim_details_write({true, d->row}, me, rec(d, 2), s);
    }
    for (int i = 0; i < 3; ++i) {
        r.qdRow[i] = static_cast<std::uint32_t>(i);
        r.qiTriad[i] = i == 0 ? match.iTriad : static_cast<int>((salt + 3u * static_cast<std::uint32_t>(i)) % 29u);
        r.qiHeritage[i] = match.qiHeritage[i];
        for (int k = 0; k < 11; ++k)
            r.qfParm[i][k] = 50.0f + static_cast<float>((salt >> k) % 40u) + static_cast<float>(i);
        for (int k = 0; k < 17; ++k) r.qfDelta[i][k] = 0.5f * static_cast<float>(i + 1) + 0.01f * static_cast<float>(k);
    }
    if (auto res = rec(d, 5); !res.empty()) vSim_results_write(d->row, r, res);
    if (auto me = rec(d, 14); !me.empty()) vSim_meas_write(d->row, d->count, salt, me);
    d->state = 20;
    d->mode |= 0x2;
}

static void verify(Sim_device *d)
{
    auto v = rec(d, 8), res = rec(d, 5);
    if (v.empty() || res.empty() || res.size() < 524) return;
    std::uint32_t system = get32(v, 0);
    char name[27];
    gettext(v, 4, 25, name);
    std::uint32_t shade = 0xFFFFFFFFu;
    const char *const *list = system == 0 ? qszSim_heritage : qszSim_triad;
    const std::uint32_t n = system == 0 ? 16 : 29;
    for (std::uint32_t i = 0; i < n && system <= 1; ++i)
        if (!std::strcmp(list[i], name)) shade = i;
    char best[27];
    gettext(res, system == 0 ? 98 : 20, 25, best);
    put32(res, 512, system);
    put32(res, 516, shade == 0xFFFFFFFFu ? 0u : (!std::strcmp(best, name) ? 1u : 2u));
    put32(res, 520, shade);
    d->mode |= 0x2;
}

static void execute(Sim_device *d, const Sim_host &h)
{
    const std::uint32_t t = h.q[0];
    if (!t) return;
    const bool app = d->run == SIM_RUN_APP;
    // The store sequence: state 5 (repeats allowed), clear display, state 53.
    const bool set5 = t == kState && h.q[1] == 5, clear = t == kClearDisplay, set53 = t == kState && h.q[1] == 53;
    if (set5)
        d->store_stage = 1;
    else if (clear && d->store_stage >= 1)
        d->store_stage = 2;
    else if (set53 && d->store_stage == 2) {
        d->store_stage = 0;
        store(d);
    } else
        d->store_stage = 0;

    if (t & kExtended) {
        switch (h.q[1]) {
        case 1: d->shade_match = true; break;
        case 2: d->shade_match = false; break;
        case 3: d->errors = true; break;
        case 4: d->errors = false; break;
        case 16: // preset the modes
            if (auto m = rec(d, 9); !m.empty()) {
                auto def = qbySim_mode_default();
                std::memcpy(m.data(), def.data(), std::min(m.size(), def.size()));
            }
            d->mode = 0;
            break;
        case 17: // clear the measurement queue
            if (auto r = rec(d, 5); !r.empty()) std::fill(r.begin(), r.end(), std::uint8_t{0});
            d->mode &= ~0x6u;
            break;
        default: break;
        }
    }
    if (!app) {
        if (t & kState) d->state = h.q[1];
        return; // the boot code knows nothing else
    }
    if (t & kClearDisplay) d->display.clear();
    if (t & kWriteText)
        if (auto s = rec(d, 12); !s.empty()) {
            char text[201];
            gettext(s, 12, 200, text);
            d->display = text;
        }
    if (t & kLamp) d->illum = h.q[2];
    if (t & kBias) d->bias = h.q[6];
    if (t & kSamples) d->samples = h.q[7];
    if (t & kResults) d->results = h.q[5];
    if (t & kButton) {
        // Set Button while the PC marks the handpiece's button word with 28: load the
        // firmware's default settings (kept, as a service reset is meant to be).
        if (h.q[11] == 28) {
            auto def = qbySim_settings_write(d->row, Sim_settings_default());
            if (auto s = rec(d, 15); !s.empty()) std::memcpy(s.data(), def.data(), std::min(s.size(), def.size()));
            d->st.qbySettings = def;
            d->samples = Sim_settings_default().dSamples;
            save(d);
        }
        d->button = h.q[4];
    }
    if (t & kState) d->state = h.q[1];
    if (t & kLiveOn) d->live = true;
    if (t & kLiveOff) d->live = false;
    if (!d->locked) {
        if ((t & kMeasure) || ((t & kSwitch) && h.q[3] == 1)) measure(d, false);
        if ((t & kCalibrate) || ((t & kSwitch) && h.q[3] == 2)) measure(d, true);
        if (t & kVerify) verify(d);
    }
}

// After the PC wrote into RAM: run a command written into the command block.
static void after_write(Sim_device *d, std::uint32_t addr, std::uint32_t len)
{
    if (!d->cat[7] || d->row < 0) return;
    const std::uint32_t b0 = d->cat[7], n = dSim_host_size(d->row);
    if (addr + len <= b0 || addr >= b0 + n) return;
    auto b = rec(d, 7);
    Sim_host h = Sim_host_read(d->row, b);
    if (addr <= b0) execute(d, h);
    report(d);
    if (h.q[0] & kExtended && h.q[1] == 21) { // report the device type in word 3
        Sim_host r = Sim_host_read(d->row, b);
        r.q[3] = d->st.dDevice_type;
        vSim_host_write(d->row, r, b);
    }
}

// Before the PC reads: live data moves on.
static void before_read(Sim_device *d, std::uint32_t addr, std::uint32_t len, std::uint64_t now)
{
    if (d->run != SIM_RUN_APP || !d->cat[6] || !d->live) return;
    if (addr + len <= d->cat[6] || addr >= d->cat[6] + 168) return;
    vSim_data_write(live(d, now), twii_setup(d), rec(d, 6));
}

// ---- faults ------------------------------------------------------------------------------

// Counts a request toward the unplug rules; true when the device is (now) unplugged.
static bool count_request(Sim_device *d, std::uint32_t kind, std::uint64_t now)
{
    for (std::size_t i = 0; i < d->st.qFaults.size(); ++i) {
        Sim_fault &f = d->st.qFaults[i];
        if (f.iType != SIM_FAULT_UNPLUG || f.bDone) continue;
        if (f.iRequest == SIM_REQ_ERASE) {
            // Counts erase commands; the handpiece goes away at the next command after the
            // N-th erase (between an erase and the write that follows it).
            if (kind == SIM_REQ_ERASE) {
                ++f.dCount;
                continue;
            }
            if (kind == SIM_REQ_BOOT || f.dCount < f.dN) continue;
        } else if (f.iRequest != SIM_REQ_ANY && f.iRequest != kind) {
            continue;
        }
        if (f.dCount >= f.dN) {
            f.bDone = 1;
            d->unplugged = true;
            d->unplug_time = now;
            d->unplug_opens = 0;
            d->unplug_rule = static_cast<int>(i);
            ++d->generation;
            save(d);
            flush(d);
            return true;
        }
        ++f.dCount;
    }
    return false;
}

static bool erase_fails(Sim_device *d, std::uint32_t block)
{
    for (auto &f : d->st.qFaults)
        if (f.iType == SIM_FAULT_ERASE && f.iRequest == 0 && f.dAddress == block && !f.bDone) {
            ++f.dCount;
            if (f.dN && f.dCount >= f.dN) f.bDone = 1;
            save(d);
            return true;
        }
    return false;
}

// The result code of a failing erase of a tw-usb sector (0 when it does not fail).
static std::uint8_t erase_code(Sim_device *d, std::uint32_t index)
{
    for (auto &f : d->st.qFaults)
        if (f.iType == SIM_FAULT_ERASE && f.iRequest == 1 && f.dAddress == index && !f.bDone) {
            ++f.dCount;
            if (f.dN && f.dCount >= f.dN) f.bDone = 1;
            save(d);
            return static_cast<std::uint8_t>(f.byXor);
        }
    return 0;
}

static bool jump_fails(Sim_device *d)
{
    for (auto &f : d->st.qFaults)
        if (f.iType == SIM_FAULT_JUMP && !f.bDone) {
            ++f.dCount;
            if (f.dN && f.dCount >= f.dN) f.bDone = 1;
            save(d);
            return true;
        }
    return false;
}

static bool write_fails(Sim_device *d, std::uint32_t addr, std::uint32_t len)
{
    for (auto &f : d->st.qFaults)
        if (f.iType == SIM_FAULT_WRITE && !f.bDone && f.dAddress >= addr && f.dAddress - addr < len) {
            ++f.dCount;
            if (f.dN && f.dCount >= f.dN) f.bDone = 1;
            save(d);
            return true;
        }
    return false;
}

static void flip(Sim_device *d, std::uint32_t addr, std::span<std::uint8_t> data)
{
    for (auto &f : d->st.qFaults)
        if (f.iType == SIM_FAULT_FLIP && !f.bDone && f.dAddress >= addr && f.dAddress - addr < data.size()) {
            data[f.dAddress - addr] ^= static_cast<std::uint8_t>(f.byXor);
            ++f.dCount;
            if (f.dN && f.dCount >= f.dN) f.bDone = 1;
            save(d);
        }
}

static bool has_fault(const Sim_device *d, std::uint32_t type)
{
    return std::any_of(d->st.qFaults.begin(), d->st.qFaults.end(), [&](const Sim_fault &f) { return f.iType == type; });
}

// ---- flash ---------------------------------------------------------------------------------

static bool flash_erase(Sim_device *d, std::uint32_t block)
{
    if (block >= dSIM_FLASH_BLOCKS || erase_fails(d, block)) return false;
    std::uint32_t a = dSim_block_start(block);
    std::fill_n(d->st.qbyFlash.begin() + a, dSim_block_size(block), std::uint8_t{0xFF});
    if (block >= dSIM_APP_BLOCK && !d->st.bApp_programmed) {
        d->st.bApp_programmed = 1;
        save(d);
    } else {
        save_flash(d, a, dSim_block_size(block));
    }
    return true;
}

// Programs one 128-byte unit; real flash programs only erased units.
static bool flash_program(Sim_device *d, std::uint32_t addr, const std::uint8_t *data)
{
    if (addr % dSIM_FLASH_UNIT || addr + dSIM_FLASH_UNIT > dSIM_FLASH_SIZE) return false;
    if (write_fails(d, addr, dSIM_FLASH_UNIT)) return false;
    auto at = d->st.qbyFlash.begin() + addr;
    if (!std::all_of(at, at + dSIM_FLASH_UNIT, [](std::uint8_t b) { return b == 0xFF; })) return false;
    std::copy_n(data, dSIM_FLASH_UNIT, at);
    if (addr >= dSim_block_start(dSIM_APP_BLOCK) && !d->st.bApp_programmed) {
        d->st.bApp_programmed = 1;
        save(d);
    } else {
        save_flash(d, addr, dSIM_FLASH_UNIT);
    }
    return true;
}

// ---- TWII request protocol -------------------------------------------------------------------

static bool area_ok(std::uint8_t area, std::uint32_t s, std::uint32_t n)
{
    const std::uint64_t e = std::uint64_t{s} + n;
    switch (area) {
    case kAreaRamRead:
    case kAreaRamWrite: return s >= dSIM_RAM_START && e <= dSIM_RAM_END;
    case kAreaExtRead:
    case kAreaExtWrite: return s >= dSIM_EXT_START && e <= dSIM_EXT_END;
    case kAreaFlashRead:
    case kAreaFlashWrite: return e <= dSIM_FLASH_SIZE;
    default: return false;
    }
}

static bool control(Sim_device *d, std::uint8_t cmd, std::uint32_t data, std::uint64_t now)
{
    switch (cmd) {
    case kCmdErase: return flash_erase(d, data);
    case kCmdLock: d->locked = true; return true;
    case kCmdReset:
        flush(d);
        ++d->generation;
        d->away_until = now + d->st.dReset_ms;
        start(d);
        return true;
    default: return false;
    }
}

static bool twii_out(Sim_device *d, std::span<const std::uint8_t> in, std::uint32_t *returned, std::uint64_t now)
{
    // Data of a pending write.
    if (d->pend == Sim_device::PEND_WRITE) {
        d->pend = Sim_device::PEND_NONE;
        if (in.size() != d->pend_len) {
            d->unit_half = false;
            return false;
        }
        if (d->pend_area == kAreaFlashWrite) {
            const std::uint32_t ofs = d->pend_addr - d->unit_addr;
            std::memcpy(d->unit + ofs, in.data(), in.size());
            if (ofs == 0) {
                d->unit_half = true;
                *returned = static_cast<std::uint32_t>(in.size());
                return true;
            }
            d->unit_half = false;
            if (!flash_program(d, d->unit_addr, d->unit)) return false;
            *returned = static_cast<std::uint32_t>(in.size());
            return true;
        }
        if (write_fails(d, d->pend_addr, d->pend_len)) return false;
        std::memcpy(mem(d, d->pend_addr, d->pend_len), in.data(), in.size());
        after_write(d, d->pend_addr, d->pend_len);
        *returned = static_cast<std::uint32_t>(in.size());
        return true;
    }
    // A request header.
    if (in.size() != 12) return false;
    const std::uint8_t area = in[2];
    const std::uint32_t addr = getle32(&in[4]);
    const std::uint32_t len = getle16(&in[8]);
    const std::uint8_t rd = in[10];
    if (in[0] || in[1] || in[3] || in[11] || rd > 1) return false;
    const bool second_half = area == kAreaFlashWrite && d->unit_half && addr == d->unit_addr + 64 && len == 64;
    if (!second_half) d->unit_half = false;
    if (area == kCmdErase || area == kCmdReset || area == kCmdLock) {
        const bool confirm = d->armed_valid && std::memcmp(d->armed, in.data(), 12) == 0;
        if (!confirm && count_request(d, SIM_REQ_CONTROL, now)) return false;
        if (len != 64 || rd) {
            d->armed_valid = false;
            return false;
        }
        // A control command is carried out when its header arrives the second time.
        if (confirm) {
            d->armed_valid = false;
            if (!control(d, area, addr, now)) return false;
            *returned = 12;
            return true;
        }
        std::memcpy(d->armed, in.data(), 12);
        d->armed_valid = true;
        *returned = 12;
        return true;
    }
    d->armed_valid = false;
    const bool read = area == kAreaRamRead || area == kAreaFlashRead || area == kAreaExtRead;
    const bool write = area == kAreaRamWrite || area == kAreaFlashWrite || area == kAreaExtWrite;
    if (count_request(d, read ? SIM_REQ_READ : SIM_REQ_WRITE, now)) return false;
    if ((!read && !write) || rd != (read ? 1 : 0) || len == 0 || len > 64 || !area_ok(area, addr, len)) return false;
    // The boot code keeps only the small catalogue in internal RAM.
    if (d->run == SIM_RUN_BOOTCODE && (area == kAreaExtRead || area == kAreaExtWrite)) return false;
    if (area == kAreaFlashWrite) {
        // Flash is written in 128-byte units, as two halves of 64 bytes.
        if (!(second_half || (addr % dSIM_FLASH_UNIT == 0 && len == 64))) return false;
        if (!second_half) {
            d->unit_addr = addr;
            std::memset(d->unit, 0xFF, sizeof d->unit);
        }
    }
    d->pend = read ? Sim_device::PEND_READ : Sim_device::PEND_WRITE;
    d->pend_area = area;
    d->pend_addr = addr;
    d->pend_len = len;
    *returned = 12;
    return true;
}

static bool twii_in(Sim_device *d, std::span<std::uint8_t> out, std::uint32_t *returned, std::uint64_t now)
{
    if (d->pend != Sim_device::PEND_READ) return false;
    d->pend = Sim_device::PEND_NONE;
    if (out.size() < d->pend_len) return false;
    std::span<std::uint8_t> dst = out.first(d->pend_len);
    if (d->pend_area == kAreaFlashRead) {
        std::memcpy(dst.data(), &d->st.qbyFlash[d->pend_addr], d->pend_len);
    } else {
        before_read(d, d->pend_addr, d->pend_len, now);
        std::memcpy(dst.data(), mem(d, d->pend_addr, d->pend_len), d->pend_len);
    }
    flip(d, d->pend_addr, dst);
    *returned = d->pend_len;
    return true;
}

// ---- H8SX boot program ------------------------------------------------------------------------

static void set_reply(Sim_device *d, std::vector<std::uint8_t> r)
{
    d->reply = std::move(r);
    d->reply_valid = true;
}
// A reply with code, size and data, closed by its checksum.
static void reply_sized(Sim_device *d, std::uint8_t code, std::initializer_list<std::uint8_t> data)
{
    std::vector<std::uint8_t> r{code, static_cast<std::uint8_t>(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (auto b : r) sum = static_cast<std::uint8_t>(sum + b);
    r.push_back(static_cast<std::uint8_t>(0x100 - sum));
    set_reply(d, std::move(r));
}
static void reply_error(Sim_device *d, std::uint8_t cmd, std::uint8_t code)
{
    set_reply(d, {static_cast<std::uint8_t>(cmd | 0x80), code});
}
static bool sum_ok(std::span<const std::uint8_t> f)
{
    std::uint8_t s = 0;
    for (auto b : f) s = static_cast<std::uint8_t>(s + b);
    return s == 0;
}

// Boot-program error codes.
constexpr std::uint8_t kErrSum = 0x11, kErrDevice = 0x21, kErrClock = 0x22, kErrBitrate = 0x24, kErrFrequency = 0x25,
                       kErrBlock = 0x29, kErrAddress = 0x2A, kErrSelect = 0x54, kErrErase = 0x51, kErrProgram = 0x53,
                       kErrCommand = 0xFF;
constexpr std::uint8_t kErrRatio = 0x26, kErrOperating = 0x27;
constexpr std::uint8_t kDeviceCode[4] = {'1', '6', '5', '3'};
// Clocks of the chip: the ratios each offers and the operating ranges (10 kHz units).
constexpr std::uint8_t kClocks = 2;
constexpr std::uint32_t kFreq_min[kClocks] = {0x0320, 0x0320}, kFreq_max[kClocks] = {0x09C4, 0x1388};
static bool ratio_offered(std::uint8_t r)
{
    return r == 4 || r == 2;
}

static bool chip_out(Sim_device *d, std::span<const std::uint8_t> in, std::uint32_t *returned, std::uint64_t now)
{
    if (in.empty()) return false;
    if (count_request(d, SIM_REQ_BOOT, now)) return false;
    d->reply.clear();
    d->reply_valid = false;
    *returned = static_cast<std::uint32_t>(in.size());
    const std::uint8_t cmd = in[0];
    if (d->boot_phase == 0) {
        // Bit-rate adjustment; a chip that is not initialised never answers.
        if (cmd == 0x55 && in.size() == 1 && !has_fault(d, SIM_FAULT_INQUIRY) && d->st.bInquiry_ok) {
            set_reply(d, {0xE6});
            d->boot_phase = 1;
        }
        return true;
    }
    // Frames with a size byte must carry their size and a matching checksum.
    auto framed = [&](std::size_t size) {
        if (in.size() != size + 3 || in[1] != size) {
            reply_error(d, cmd, kErrSum);
            return false;
        }
        if (!sum_ok(in)) {
            reply_error(d, cmd, kErrSum);
            return false;
        }
        return true;
    };
    if (d->boot_phase == 1 || d->boot_phase == 2) {
        if (d->boot_phase == 2) { // after a new bit rate only the confirmation is taken
            if (cmd == 0x06 && in.size() == 1) {
                set_reply(d, {kAck});
                d->boot_phase = 3;
            } else
                reply_error(d, cmd, kErrCommand);
            return true;
        }
        switch (cmd) {
        case 0x20: // supported devices: one, "1653" "H8SX/1653"
            reply_sized(d, 0x30, {1, 13, '1', '6', '5', '3', 'H', '8', 'S', 'X', '/', '1', '6', '5', '3'});
            return true;
        case 0x10:
            if (!framed(4)) return true;
            if (std::memcmp(&in[2], kDeviceCode, 4) != 0) {
                reply_error(d, cmd, kErrDevice);
                return true;
            }
            d->boot_device = true;
            set_reply(d, {kAck});
            return true;
        case 0x21: reply_sized(d, 0x31, {2, 0x00, 0x01}); return true;
        case 0x11:
            if (!framed(1)) return true;
            if (!d->boot_device || in[2] > 1) {
                reply_error(d, cmd, kErrClock);
                return true;
            }
            d->boot_clock = true;
            set_reply(d, {kAck});
            return true;
        case 0x22: // two clocks (system, peripheral), multiplication ratios 4 and 2 each
            reply_sized(d, 0x32, {kClocks, 2, 4, 2, 2, 4, 2});
            return true;
        case 0x23: // 8.00 .. 25.00 MHz and 8.00 .. 50.00 MHz (units of 10 kHz)
            reply_sized(d, 0x33, {2, 0x03, 0x20, 0x09, 0xC4, 0x03, 0x20, 0x13, 0x88});
            return true;
        case 0x25: reply_sized(d, 0x35, {1, 0, 0, 0, 0, 0x00, 0x00, 0x3F, 0xFF}); return true;
        case 0x26: reply_sized(d, 0x36, {1, 0, 0, 0, 0, 0x00, 0x05, 0xFF, 0xFF}); return true;
        case 0x27: reply_sized(d, 0x37, {0x00, 0x80}); return true;
        case 0x3F: {
            if (!framed(7)) return true;
            if (!d->boot_clock) {
                reply_error(d, cmd, kErrBitrate);
                return true;
            }
            const std::uint32_t freq = (std::uint32_t{in[4]} << 8) | in[5];
            if (freq < 0x0320 || freq > 0x09C4) {
                reply_error(d, cmd, kErrFrequency);
                return true;
            }
            // One multiplication ratio per clock, each one the clock offers, and the
            // clocks they give inside the operating frequency ranges.
            if (in[6] != kClocks || !ratio_offered(in[7]) || !ratio_offered(in[8])) {
                reply_error(d, cmd, kErrRatio);
                return true;
            }
            for (int c = 0; c < kClocks; ++c) {
                const std::uint32_t f = freq * in[7 + c];
                if (f < kFreq_min[c] || f > kFreq_max[c]) {
                    reply_error(d, cmd, kErrOperating);
                    return true;
                }
            }
            set_reply(d, {kAck});
            d->boot_phase = 2;
            return true;
        }
        default: reply_error(d, cmd, kErrCommand); return true;
        }
    }
    if (d->boot_phase == 3) {
        if (cmd != 0x40 || in.size() != 1) {
            reply_error(d, cmd, kErrCommand);
            return true;
        }
        // Before it answers, the boot program erases the whole user area and user boot
        // area; the ACK says both are blank. (The erase fault rules name the block
        // erasures the host asks for, not this one.)
        std::fill(d->st.qbyFlash.begin(), d->st.qbyFlash.end(), std::uint8_t{0xFF});
        d->st.bApp_programmed = 1;
        save(d);
        set_reply(d, {kAck});
        d->boot_phase = 4;
        return true;
    }
    // Programming and erasing state.
    switch (cmd) {
    case 0x4F:
        reply_sized(d, 0x5F,
                    {static_cast<std::uint8_t>(d->boot_select == 0   ? 0x1F
                                               : d->boot_select == 1 ? 0x31
                                                                     : 0x42),
                     0x00});
        return true;
    case 0x48:
    case 0x43:
        if (in.size() != 1) {
            reply_error(d, cmd, kErrCommand);
            return true;
        }
        if (d->boot_select != 0) {
            reply_error(d, cmd, kErrSelect);
            return true;
        }
        d->boot_select = cmd == 0x48 ? 1 : 2;
        set_reply(d, {kAck});
        return true;
    case 0x58: {
        if (!framed(1)) return true;
        if (d->boot_select != 1) {
            reply_error(d, cmd, kErrSelect);
            return true;
        }
        const std::uint8_t block = in[2];
        if (block == 0xFF) {
            d->boot_select = 0;
            set_reply(d, {kAck});
            return true;
        }
        if (block >= dSIM_FLASH_BLOCKS) {
            reply_error(d, cmd, kErrBlock);
            return true;
        }
        if (!flash_erase(d, block)) {
            reply_error(d, cmd, kErrErase);
            return true;
        }
        set_reply(d, {kAck});
        return true;
    }
    case 0x50: {
        if (d->boot_select != 2) {
            reply_error(d, cmd, kErrSelect);
            return true;
        }
        if (in.size() == 6) {
            if (!sum_ok(in) || getle32(&in[1]) != 0xFFFFFFFFu) {
                reply_error(d, cmd, kErrSum);
                return true;
            }
            d->boot_select = 0;
            set_reply(d, {kAck});
            return true;
        }
        if (in.size() != 5 + dSIM_FLASH_UNIT + 1 || !sum_ok(in)) {
            reply_error(d, cmd, kErrSum);
            return true;
        }
        const std::uint32_t addr =
            (std::uint32_t{in[1]} << 24) | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[3]} << 8) | in[4];
        if (addr % dSIM_FLASH_UNIT || addr >= dSIM_FLASH_SIZE) {
            reply_error(d, cmd, kErrAddress);
            return true;
        }
        if (!flash_program(d, addr, &in[5])) {
            reply_error(d, cmd, kErrProgram);
            return true;
        }
        set_reply(d, {kAck});
        return true;
    }
    default: reply_error(d, cmd, kErrCommand); return true;
    }
}

static bool chip_in(Sim_device *d, std::span<std::uint8_t> out, std::uint32_t *returned)
{
    if (!d->reply_valid || out.empty()) return false;
    const std::size_t n = std::min(out.size(), d->reply.size());
    std::memcpy(out.data(), d->reply.data(), n);
    d->reply_valid = false;
    *returned = static_cast<std::uint32_t>(n);
    return true;
}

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
static std::span<const std::uint8_t> tw_setup(const Sim_device *d)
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

static bool tw_identity_sync(Sim_device *d)
{
    if (d->st.iKind != SIM_KIND_TW_USB || d->st.qbyFlash.size() < kTwIdentityOffset + 260) return false;
    const std::uint8_t *p = &d->st.qbyFlash[kTwIdentityOffset];
    // An erased identity (a persisting write cut short) leaves the last one the file knew.
    if (std::all_of(p, p + 260, [](std::uint8_t b) { return b == 0xFF; })) return false;
    if (d->st.qbyIdentity.size() == 260 && std::equal(p, p + 260, d->st.qbyIdentity.begin())) return false;
    d->st.qbyIdentity.assign(p, p + 260);
    return true;
}

static void tw_start(Sim_device *d)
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

static std::uint8_t *tw_mem(Sim_device *d, std::uint32_t a, std::uint32_t n)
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
    flush(d);
    start(d);
    d->mcore_until = d->now + d->st.dReset_ms;
}
static bool tw_restarting(const Sim_device *d)
{
    return d->now < d->mcore_until;
}

static bool tw_write_pipe(Sim_device *d, std::uint32_t pipe, std::span<const std::uint8_t> data,
                          std::uint32_t *returned, std::uint64_t now)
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

static bool tw_read_pipe(Sim_device *d, std::uint32_t pipe, std::span<std::uint8_t> out, std::uint32_t *returned)
{
    std::vector<std::uint8_t> &q = pipe == 0 ? d->ez_status : d->ez_data;
    if ((pipe != 0 && pipe != 1) || q.empty()) return false;
    const std::size_t n = std::min(out.size(), q.size());
    std::memcpy(out.data(), q.data(), n);
    q.clear();
    *returned = static_cast<std::uint32_t>(n);
    return true;
}

// ---- public ---------------------------------------------------------------------------------------

Sim_device *pSim_create(const Sim_state &st, std::string path)
{
    auto *d = new Sim_device;
    d->st = st;
    d->path = std::move(path);
    d->flash_offset = d->path.empty() ? 0 : dSim_flash_offset(d->st); // checked before each write in place
    if (!d->path.empty()) bSim_take_power_cycle(d->path);             // it powers up now anyway
    start(d);
    return d;
}
void vSim_destroy(Sim_device *d)
{
    if (!d) return;
    {
        std::lock_guard<std::recursive_mutex> lock(d->mu);
        flush(d);
    }
    delete d;
}
void vSim_flush(Sim_device *d)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    flush(d);
}
void vSim_idle(Sim_device *d, std::uint64_t now)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    if (!d->dirty || (!d->save_failed && now < d->last_save + kSaveGap)) return;
    flush(d);
    d->last_save = now;
}
const Sim_state &Sim_state_of(const Sim_device *d)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    return d->st;
}
std::uint32_t iSim_run_mode(const Sim_device *d)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    return d->run;
}
void vSim_power_cycle(Sim_device *d, std::uint64_t now)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    d->now = now;
    flush(d);
    ++d->generation;
    d->away_until = 0;
    start(d);
}
std::uint32_t iSim_driver(const Sim_device *d)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    return d->st.iKind == SIM_KIND_TW_USB ? 2u : 1u;
}

bool bSim_present(Sim_device *d, std::uint64_t now)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    if (d->unplugged) {
        const Sim_fault &f = d->st.qFaults[static_cast<std::size_t>(d->unplug_rule)];
        if (f.dBack_ms && now >= d->unplug_time + f.dBack_ms) {
            d->unplugged = false;
            vSim_power_cycle(d, now); // plugged in again: it powers up afresh
        } else {
            return false;
        }
    }
    if (now < d->away_until) return false;
    if (d->save_failed) {
        flush(d);
        if (d->save_failed) return false;
    }
    return d->run != SIM_RUN_DEAD;
}

// A power cycle asked for by handsim: the device starts afresh and every older
// connection is gone. Looked for at every open and at most every 100 ms otherwise.
static void power_cycle_asked(Sim_device *d, std::uint64_t now, bool at_open)
{
    if (d->path.empty() || (!at_open && now < d->power_check + 100)) return;
    d->power_check = now;
    if (!bSim_take_power_cycle(d->path)) return;
    // With the battery out the technician may have moved the battery board's mode
    // switch (handsim mode): the chip powers up as the switch now stands.
    Sim_state file;
    const auto twii = [](std::uint32_t k) {
        return k == SIM_KIND_POCKET || k == SIM_KIND_SUMMIT || k == SIM_KIND_BOOT;
    };
    if (bSim_load(d->path, &file, nullptr) && twii(file.iKind) && twii(d->st.iKind) && file.iKind != d->st.iKind) {
        d->st.iKind = file.iKind;
        d->dirty = d->whole = true;
    }
    vSim_power_cycle(d, now);
}

bool bSim_open(Sim_device *d, std::uint64_t now, std::uint32_t *generation)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    d->now = now;
    power_cycle_asked(d, now, true);
    if (d->unplugged) {
        const Sim_fault &f = d->st.qFaults[static_cast<std::size_t>(d->unplug_rule)];
        if (f.dBack_opens && ++d->unplug_opens > f.dBack_opens) {
            d->unplugged = false;
            vSim_power_cycle(d, now);
        }
    }
    if (!bSim_present(d, now)) return false;
    if (generation) *generation = d->generation;
    return true;
}

bool bSim_request(Sim_device *d, std::uint32_t generation, std::uint32_t code, std::span<const std::uint8_t> in,
                  std::span<std::uint8_t> out, std::uint32_t *returned, std::uint64_t now)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    std::uint32_t got = 0;
    if (returned) *returned = 0;
    d->now = now;
    if (d->dirty && (d->save_failed || now >= d->last_save + kSaveGap)) flush(d);
    power_cycle_asked(d, now, false);
    if (generation != d->generation || !bSim_present(d, now)) return false;
    bool ok = false;
    auto descriptor = [&](std::uint16_t vendor, std::uint16_t product) {
        static constexpr std::uint8_t base[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1};
        if (out.size() < 18) return false;
        std::memcpy(out.data(), base, 18);
        out[8] = static_cast<std::uint8_t>(vendor);
        out[9] = static_cast<std::uint8_t>(vendor >> 8);
        out[10] = static_cast<std::uint8_t>(product);
        out[11] = static_cast<std::uint8_t>(product >> 8);
        got = 18;
        return true;
    };
    const bool renesas = d->st.iKind != SIM_KIND_TW_USB;
    switch (code) {
    case dSIM_REN_DESCRIPTOR:
        if (!renesas) return false;
        ok = d->run == SIM_RUN_CHIPBOOT ? descriptor(wSIM_RENESAS_VENDOR, wSIM_RENESAS_BOOT_PRODUCT)
                                        : descriptor(wSIM_INSTRUMENT_VENDOR, wSIM_PRODUCT_TWII);
        break;
    case dSIM_REN_BULK_OUT:
        if (!renesas) return false;
        ok = d->run == SIM_RUN_CHIPBOOT ? chip_out(d, in, &got, now) : twii_out(d, in, &got, now);
        break;
    case dSIM_REN_BULK_IN:
        if (!renesas) return false;
        ok = d->run == SIM_RUN_CHIPBOOT ? chip_in(d, out, &got) : twii_in(d, out, &got, now);
        break;
    case dSIM_EZ_DESCRIPTOR:
        if (renesas) return false;
        ok = descriptor(wSIM_INSTRUMENT_VENDOR, wSIM_PRODUCT_TW_USB);
        break;
    case dSIM_EZ_BULK_WRITE:
        if (renesas || in.size() < 4) return false;
        ok = tw_write_pipe(d, getle32(in.data()), std::span<const std::uint8_t>(out.data(), out.size()), &got, now);
        break;
    case dSIM_EZ_BULK_READ:
        if (renesas || in.size() < 4) return false;
        ok = tw_read_pipe(d, getle32(in.data()), out, &got);
        break;
    default: return false;
    }
    // A change the handpiece file could not keep is not done.
    if (d->save_failed) ok = false;
    if (ok && returned) *returned = got;
    return ok;
}

bool bSim_tw_live(Sim_device *d, std::uint64_t now, std::uint32_t illum, std::uint32_t state,
                  std::span<std::uint8_t> out)
{
    if (d->run != SIM_RUN_TW || out.size() < 204) return false;
    Sim_live l = live_common(d, now);
    l.illum = illum;
    l.state = state;
    vSim_tw_data_write(d->row, l, tw_setup(d), out);
    return true;
}

bool bSim_peek(Sim_device *d, std::uint32_t address, std::span<std::uint8_t> out)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    const std::uint32_t n = static_cast<std::uint32_t>(out.size());
    std::uint8_t *p = nullptr;
    if (d->run == SIM_RUN_TW)
        p = tw_mem(d, address, n);
    else if (std::uint64_t{address} + n <= dSIM_FLASH_SIZE)
        p = &d->st.qbyFlash[address];
    else if (!d->ram.empty())
        p = mem(d, address, n);
    if (!p) return false;
    std::memcpy(out.data(), p, n);
    return true;
}
bool bSim_poke(Sim_device *d, std::uint32_t address, std::span<const std::uint8_t> in)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    const std::uint32_t n = static_cast<std::uint32_t>(in.size());
    std::uint8_t *p = mem(d, address, n);
    if (!p) return false;
    std::memcpy(p, in.data(), n);
    return true;
}
std::string szSim_display(const Sim_device *d)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    return d->display;
}
bool bSim_save_failed(const Sim_device *d)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    return d->save_failed;
}
