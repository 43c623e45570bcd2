// The TWII handpiece (Pocket, Summit): its application firmware and boot code, the
// request protocol (headers, RAM, external area and flash), the command block with the
// store sequence, measurement and verification, and the flash of its chip.
#include <algorithm>
#include <cstring>

#include "sim/be.h"
#include "sim/firmware_descriptor.h"
#include "sim/sim.h"
#include "sim/sim_device_internal.h"
#include "sim/sim_records.h"
#include "sim/sim_shade.h"

using namespace simbe;

namespace simdev {

// TWII request protocol.
constexpr std::uint8_t kAreaRamRead = 1, kAreaRamWrite = 2, kAreaFlashRead = 3, kAreaFlashWrite = 4, kAreaExtRead = 5,
                       kAreaExtWrite = 6, kCmdErase = 9, kCmdReset = 10, kCmdLock = 11;

// Gives a span over record `slot` at its catalogue address, sized from the row's size table. It is
// empty when there is no size table, the slot has no catalogue address, or mem gives no pointer.
// Slot 2 spans four times its listed size, so a listed size of 300 yields 1200 bytes.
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
    // True only when every byte of the block is 0xFF; there is no bounds check, so the block must
    // exist within qbyFlash.
    std::uint32_t a = dSim_block_start(block), n = dSim_block_size(block);
    return std::all_of(st.qbyFlash.begin() + a, st.qbyFlash.begin() + a + n, [](std::uint8_t b) { return b == 0xFF; });
}

static void report(Sim_device *d);

// Adds the sample count and, when record 9 holds at least 20 bytes, the material word at byte 16
// to the common live values; otherwise the material stays as live_common set it.
static Sim_live live(Sim_device *d, std::uint64_t now)
{
    Sim_live l = live_common(d, now);
    l.samples = d->samples;
    if (auto m = rec(d, 9); m.size() >= 20) l.material = get32(m, 16);
    return l;
}
static std::span<const std::uint8_t> twii_setup(const Sim_device *d)
{
    // A fixed window of flash; qbyFlash must reach dSIM_SETUP_ADDRESS + dSIM_SETUP_SIZE.
    return std::span<const std::uint8_t>(d->st.qbyFlash).subspan(dSIM_SETUP_ADDRESS, dSIM_SETUP_SIZE);
}

// Rebuilds RAM and the external area as zeros, then fills the catalogue and records from the
// persisted state. The catalogue must come first, because every rec call reads d->cat.
static void twii_fill_ram(Sim_device *d, bool boot_code)
{
    d->ram.assign(dSIM_RAM_END - dSIM_RAM_START, 0);
    d->ext.assign(dSIM_EXT_END - dSIM_EXT_START, 0);
    // The fault only takes effect for boot code; application firmware always gets its catalogue.
    bool nocat = boot_code && std::any_of(d->st.qFaults.begin(), d->st.qFaults.end(),
                                          [](const Sim_fault &f) { return f.iType == SIM_FAULT_BOOT_NOCAT; });
    vSim_twii_catalogue(d->row, boot_code, d->cat);
    if (nocat) {
        // With every catalogue entry zero, each later rec call returns an empty span.
        for (auto &c : d->cat) c = 0;
        return; // this boot code keeps no records at all
    }
    // Seventeen 32-bit catalogue addresses: 17 × 4 = 68 bytes.
    std::span<std::uint8_t> c(mem(d, dSIM_CATALOGUE, 68), 68);
    for (int i = 0; i < 17; ++i) put32(c, 4 * static_cast<std::size_t>(i), d->cat[i]);
    const std::uint32_t *sizes = qdSim_twii_sizes(d->row);
    // Record 16 holds the size table itself. sizes is non-null here, because rec returns a
    // non-empty span only when a size table exists.
    if (auto s = rec(d, 16); !s.empty())
        for (int i = 0; i < 17; ++i) put32(s, 4 * static_cast<std::size_t>(i), sizes[i]);
    // Copies 260 identity bytes, so record 0 and qbyIdentity must both be at least that long.
    if (auto s = rec(d, 0); !s.empty()) std::memcpy(s.data(), d->st.qbyIdentity.data(), 260);
    if (auto s = rec(d, 1); !s.empty()) {
        auto setup = qbySim_setup_for(d->row, std::span(d->st.qbyFlash).subspan(dSIM_SETUP_ADDRESS, dSIM_SETUP_SIZE));
        std::memcpy(s.data(), setup.data(), std::min(s.size(), setup.size()));
    }
    if (auto s = rec(d, 15); !s.empty()) {
        // Stored settings are used only when their size matches the record exactly; otherwise the
        // firmware's defaults fill it.
        if (d->st.qbySettings.size() == s.size())
            std::memcpy(s.data(), d->st.qbySettings.data(), s.size());
        else {
            auto def = qbySim_settings_write(d->row, Sim_settings_default());
            std::memcpy(s.data(), def.data(), std::min(def.size(), s.size()));
        }
    }
    // The sample count is taken from the settings record just filled, so it follows either stored
    // or default settings.
    d->samples = Sim_settings_read(d->row, rec(d, 15)).dSamples;
    // The mode record is restored only from a stored mode of at least 68 bytes; otherwise it stays
    // zero.
    if (auto s = rec(d, 9); !s.empty() && d->st.qbyMode.size() >= 68) std::memcpy(s.data(), d->st.qbyMode.data(), 68);
    if (auto s = rec(d, 2); !s.empty()) {
        if (d->st.qbyShade.size() == s.size())
            std::memcpy(s.data(), d->st.qbyShade.data(), s.size());
        else {
            auto def = qbySim_shade_default(d->row);
            std::memcpy(s.data(), def.data(), std::min(def.size(), s.size()));
        }
    }
    // The normalisation record is regenerated from the seed on each start rather than restored
    // from state.
    if (auto s = rec(d, 3); !s.empty()) vSim_norm_write(d->row, d->seed, s);
    // The details of the last measurement the handpiece made.
    if (auto s = rec(d, 4); !s.empty()) {
        Sim_measurement m;
        m.seed = d->seed;
        if (auto mo = rec(d, 9); mo.size() >= 20) m.material = get32(mo, 16);
        // Matches against record 2, so the shade tables must already be filled above.
        Sim_details_write({true, d->row}, m, rec(d, 2), s);
    }
    // Clears the live timer before the first live record is written.
    d->live_time = 0;
    if (auto s = rec(d, 6); !s.empty()) vSim_data_write(live(d, d->now), twii_setup(d), s);
}

// Evaluates the flash and starts what a real handpiece would start after a reset.
void twii_start(Sim_device *d)
{
    // Chooses what runs. A valid descriptor whose version maps to a row means application
    // firmware; otherwise a non-erased block 0 means boot code; otherwise nothing runs.
    FW_descriptor desc{};
    const bool valid = bFw_descriptor_check(d->st.qbyFlash, &desc) && iSim_twii_row(desc.szVersion) >= 0;
    d->state = 20;
    d->illum = d->sw = d->button = d->results = d->mode = 0;
    d->bias = 2048;
    d->store_stage = 0;
    d->locked = false;
    d->display.clear();
    // The seed is a digest of identity bytes 26..51, so repeated starts with the same identity
    // produce the same fills. It is taken before a first start replaces the identity.
    d->seed = dSim_digest(std::span(d->st.qbyIdentity).subspan(26, 26));
    if (valid) {
        d->run = SIM_RUN_APP;
        d->row = iSim_twii_row(desc.szVersion);
        d->version = desc.szVersion;
        d->release = desc.szRelease;
        char stored[27];
        gettext(d->st.qbyIdentity, 78, 26, stored);
        // A first start is either a flash marked as programmed by flash_erase or flash_program, or
        // a stored version naming a different row from the firmware's.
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
            // Clearing the flag means the next start counts as first only if flash is written
            // again.
            d->st.bApp_programmed = 0;
            save(d);
            save_now(d);
        }
        // Fills RAM from the state just set; record 0 then gets the firmware's own version at
        // offset 78.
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
        // Boot code takes its row from the stored identity and falls back to row 0 when the
        // version is unknown.
        d->row = iSim_twii_row(stored);
        if (d->row < 0) d->row = 0;
        d->version = qszSim_twii_versions[d->row];
        d->release.clear();
        twii_fill_ram(d, true);
        report(d);
        return;
    }
    // RAM and the catalogue are left as they were. Row −1 makes after_write return at once.
    d->run = SIM_RUN_DEAD;
    d->row = -1;
}

// ---- command block -----------------------------------------------------------------------

// Writes the handpiece's own words into the command block.
static void report(Sim_device *d)
{
    // Reads the whole host block, overwrites the handpiece's words and writes it back. Word 15
    // adds 0x8 to the mode when samples reach 4000; for example, mode 0x2 with 5000 samples
    // reports 0xA.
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

// Persists identity, settings, mode and shade tables from their RAM records; nothing is stored
// unless records 0 and 15 both exist.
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
    save_now(d);
}

static void measure(Sim_device *d, bool calibrate)
{
    // Each call advances count, so each measurement gets a new salt; seed 100 with count 1 gives
    // 100 + 7919 = 8019.
    ++d->count;
    const std::uint32_t salt = d->seed + d->count * 7919u;
    // A calibration only rewrites the normalisation record, then sets state 24 and mode bit 0x4.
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
    // Without record 4, match keeps its default values, and those feed the triad and heritage
    // fields below.
    if (auto s = rec(d, 4); !s.empty()) {
        Sim_measurement me;
        me.seed = salt;
        me.material = r.iMaterial;
        me.mode = r.iMode;
        match = Sim_details_write({true, d->row}, me, rec(d, 2), s);
    }
    for (int i = 0; i < 3; ++i) {
        r.qdRow[i] = static_cast<std::uint32_t>(i);
        // Only the first triad comes from the match. With salt 8019, row 1 gets 8022 % 29 = 18 and
        // row 2 gets 8025 % 29 = 21.
        r.qiTriad[i] = i == 0 ? match.iTriad : static_cast<int>((salt + 3u * static_cast<std::uint32_t>(i)) % 29u);
        r.qiHeritage[i] = match.qiHeritage[i];
        for (int k = 0; k < 11; ++k)
            r.qfParm[i][k] = 50.0f + static_cast<float>((salt >> k) % 40u) + static_cast<float>(i);
        // A deterministic ramp; for example, i = 2 and k = 16 give 1.5 + 0.16 = 1.66.
        for (int k = 0; k < 17; ++k) r.qfDelta[i][k] = 0.5f * static_cast<float>(i + 1) + 0.01f * static_cast<float>(k);
    }
    if (auto res = rec(d, 5); !res.empty()) vSim_results_write(d->row, r, res);
    if (auto me = rec(d, 14); !me.empty()) vSim_meas_write(d->row, d->count, salt, me);
    d->state = 20;
    d->mode |= 0x2;
}

// Reads the system (0 heritage with 16 names, 1 triad with 29) and a name from record 8, then
// looks the name up. It writes the system, a verdict and the index at bytes 512, 516 and 520 of
// the results. The verdict is 0 for an unknown name, 1 when it equals the best result (offset 98
// or 20) and 2 otherwise. A system above 1 skips the lookup, so its verdict is 0.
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
    // A zero control word carries no command.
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

    // Extended commands run before the boot-code return, so they work in both modes.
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
        // Boot code takes only the state word.
        if (t & kState) d->state = h.q[1];
        return; // the boot code knows nothing else
    }
    if (t & kClearDisplay) d->display.clear();
    if (t & kWriteText)
        if (auto s = rec(d, 12); !s.empty()) {
            // The displayed text is up to 200 characters from byte 12 of record 12.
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
    // Once kCmdLock sets locked, only a new start clears it. One control word can run both a
    // measurement and a calibration, in that order.
    if (!d->locked) {
        if ((t & kMeasure) || ((t & kSwitch) && h.q[3] == 1)) measure(d, false);
        if ((t & kCalibrate) || ((t & kSwitch) && h.q[3] == 2)) measure(d, true);
        if (t & kVerify) verify(d);
    }
}

// After the PC wrote into RAM: run a command written into the command block.
static void after_write(Sim_device *d, std::uint32_t addr, std::uint32_t len)
{
    // Returns without a command block or without a known row, as after a dead start.
    if (!d->cat[7] || d->row < 0) return;
    const std::uint32_t b0 = d->cat[7], n = dSim_host_size(d->row);
    // The write [addr, addr+len) must overlap the block. For example, with b0 = 0x1000, a 16-byte
    // write at 0xFF0 ends exactly at 0x1000 and is ignored.
    if (addr + len <= b0 || addr >= b0 + n) return;
    auto b = rec(d, 7);
    Sim_host h = Sim_host_read(d->row, b);
    // Commands run only when the write starts at or before the control word. Writes into later
    // words get only the report.
    if (addr <= b0) execute(d, h);
    report(d);
    // Word 3 is written after report, so the device type is what the PC reads back.
    if (h.q[0] & kExtended && h.q[1] == 21) { // report the device type in word 3
        Sim_host r = Sim_host_read(d->row, b);
        r.q[3] = d->st.dDevice_type;
        vSim_host_write(d->row, r, b);
    }
}

// Before the PC reads: live data moves on.
static void before_read(Sim_device *d, std::uint32_t addr, std::uint32_t len, std::uint64_t now)
{
    // Live data advances only for application firmware with live on, and only when the read
    // overlaps the first 168 bytes of record 6.
    if (d->run != SIM_RUN_APP || !d->cat[6] || !d->live) return;
    if (addr + len <= d->cat[6] || addr >= d->cat[6] + 168) return;
    vSim_data_write(live(d, now), twii_setup(d), rec(d, 6));
}

// ---- flash ---------------------------------------------------------------------------------

bool flash_erase(Sim_device *d, std::uint32_t block)
{
    // Fails for a block out of range or an injected erase fault, leaving flash untouched.
    if (block >= dSIM_FLASH_BLOCKS || erase_fails(d, block)) return false;
    std::uint32_t a = dSim_block_start(block);
    std::fill_n(d->st.qbyFlash.begin() + a, dSim_block_size(block), std::uint8_t{0xFF});
    // The first erase of an application block marks the firmware as newly programmed and saves the
    // whole state, so the next start is a first start. Other erases save just the block.
    if (block >= dSIM_APP_BLOCK && !d->st.bApp_programmed) {
        d->st.bApp_programmed = 1;
        save(d);
    } else {
        save_flash(d, a, dSim_block_size(block));
    }
    return true;
}

// Programs one 128-byte unit; real flash programs only erased units.
bool flash_program(Sim_device *d, std::uint32_t addr, const std::uint8_t *data)
{
    // The address must be unit-aligned and the whole unit inside flash; the unit must then be
    // entirely 0xFF.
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
    // The end is computed in 64 bits, so s = 0xFFFFFFF0 with n = 0x20 fails instead of wrapping.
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

// Erase takes its block number from the header's address field. Reset increments generation, marks
// the handpiece away for dReset_ms, and restarts.
static bool control(Sim_device *d, std::uint8_t cmd, std::uint32_t data, std::uint64_t now)
{
    switch (cmd) {
    case kCmdErase: return flash_erase(d, data);
    case kCmdLock: d->locked = true; return true;
    case kCmdReset:
        save_now(d);
        ++d->generation;
        d->away_until = now + d->st.dReset_ms;
        start(d);
        return true;
    default: return false;
    }
}

// Two phases: a 12-byte request header, then for writes a data packet of exactly the announced
// length.
bool twii_out(Sim_device *d, std::span<const std::uint8_t> in, std::uint32_t *returned, std::uint64_t now)
{
    // Data of a pending write.
    if (d->pend == Sim_device::PEND_WRITE) {
        d->pend = Sim_device::PEND_NONE;
        // A data packet of the wrong length drops both the pending write and any buffered first
        // half.
        if (in.size() != d->pend_len) {
            d->unit_half = false;
            return false;
        }
        if (d->pend_area == kAreaFlashWrite) {
            // Flash data is gathered in d->unit. The half at offset 0 is only buffered; the half
            // at offset 64 programs the unit. With unit_addr 0x4000, data for 0x4000 waits and
            // data for 0x4040 programs.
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
        // RAM and external writes land directly, then after_write runs any command they reach.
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
    // A second half must follow a buffered first half and name the next 64 bytes of the same unit;
    // any other header discards the half.
    const bool second_half = area == kAreaFlashWrite && d->unit_half && addr == d->unit_addr + 64 && len == 64;
    if (!second_half) d->unit_half = false;
    if (area == kCmdErase || area == kCmdReset || area == kCmdLock) {
        // A control command needs the identical 12-byte header twice; the confirming header is not
        // counted again by count_request.
        const bool confirm = d->armed_valid && std::memcmp(d->armed, in.data(), 12) == 0;
        if (!confirm && count_request(d, SIM_REQ_CONTROL, now)) return false;
        // Control headers must carry length 64 and read flag 0; anything else disarms.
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
    // Any data header cancels an armed control command.
    d->armed_valid = false;
    const bool read = area == kAreaRamRead || area == kAreaFlashRead || area == kAreaExtRead;
    const bool write = area == kAreaRamWrite || area == kAreaFlashWrite || area == kAreaExtWrite;
    if (count_request(d, read ? SIM_REQ_READ : SIM_REQ_WRITE, now)) return false;
    // The length must be 1..64, the read flag must match the direction, and the range must lie
    // within the area.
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
    // The pending request is consumed by the next data packet in twii_out or by twii_in.
    d->pend = read ? Sim_device::PEND_READ : Sim_device::PEND_WRITE;
    d->pend_area = area;
    d->pend_addr = addr;
    d->pend_len = len;
    *returned = 12;
    return true;
}

bool twii_in(Sim_device *d, std::span<std::uint8_t> out, std::uint32_t *returned, std::uint64_t now)
{
    // The pending read is cleared even when out is too small, so the PC must send the header
    // again.
    if (d->pend != Sim_device::PEND_READ) return false;
    d->pend = Sim_device::PEND_NONE;
    if (out.size() < d->pend_len) return false;
    std::span<std::uint8_t> dst = out.first(d->pend_len);
    // Flash reads copy straight from flash; RAM and external reads first let before_read refresh
    // the live data.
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

} // namespace simdev
