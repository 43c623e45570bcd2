// The running simulated handpiece, what every kind shares: its state (sim_device_internal.h),
// the writing of the handpiece file, the memory map, the fault rules, the power-up of each
// kind and the public entry points that hand each request to the kind that answers it.
// The kinds' own rules: sim_device_twii.cpp (TWII firmware and boot code),
// sim_device_boot.cpp (the H8SX boot program), sim_device_tw_usb.cpp (first generation).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "sim/be.h"
#include "sim/sim.h"
#include "sim/sim_device_internal.h"
#include "sim/sim_records.h"

using namespace simbe;
using namespace simdev;

namespace simdev {

// ---- persistence ----------------------------------------------------------------------

// Writes the handpiece file now when anything changed: only the changed flash in place
// when nothing else changed, else the whole file through a temporary file and a rename.
void save_now(Sim_device *d)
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
void save(Sim_device *d)
{
    d->dirty = true;
    d->whole = true;
    if (d->last_save == 0 || d->now >= d->last_save + kSaveGap) save_now(d);
}
// Flash bytes [addr, addr + len) changed (an erase or a programmed unit) and nothing
// else did. The changes since the last write are written in place in the order they
// happened, each range once: a range that meets a pending one is written only after
// the pending ones, so that a kill between two writes leaves flash as it was at one
// moment of the run.
void save_flash(Sim_device *d, std::uint32_t addr, std::uint32_t len)
{
    if (d->flash_pending.size() != d->st.qbyFlash.size() / dSIM_FLASH_UNIT)
        d->flash_pending.assign(d->st.qbyFlash.size() / dSIM_FLASH_UNIT, false);
    const std::uint32_t first = addr / dSIM_FLASH_UNIT, end = (addr + len + dSIM_FLASH_UNIT - 1) / dSIM_FLASH_UNIT;
    for (std::uint32_t u = first; u < end; ++u)
        if (d->flash_pending[u]) {
            save_now(d);
            break;
        }
    for (std::uint32_t u = first; u < end; ++u) d->flash_pending[u] = true;
    d->flash_changes.emplace_back(addr, len);
    d->dirty = true;
    if (d->last_save == 0 || d->now >= d->last_save + kSaveGap) save_now(d);
}

// ---- memory map ------------------------------------------------------------------------

std::uint8_t *mem(Sim_device *d, std::uint32_t addr, std::uint32_t len)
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

// What the sensors see now. The clock moves on at every read, as the firmware stamps
// every record it hands out.
// What both generations report: the clock, the counters and the switches the PC set.
Sim_live live_common(Sim_device *d, std::uint64_t now)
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

void start(Sim_device *d)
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

// ---- faults ------------------------------------------------------------------------------

// Counts a request toward the unplug rules; true when the device is (now) unplugged.
bool count_request(Sim_device *d, std::uint32_t kind, std::uint64_t now)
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
            save_now(d);
            return true;
        }
        ++f.dCount;
    }
    return false;
}

bool erase_fails(Sim_device *d, std::uint32_t block)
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
std::uint8_t erase_code(Sim_device *d, std::uint32_t index)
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

bool jump_fails(Sim_device *d)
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

bool write_fails(Sim_device *d, std::uint32_t addr, std::uint32_t len)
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

void flip(Sim_device *d, std::uint32_t addr, std::span<std::uint8_t> data)
{
    for (auto &f : d->st.qFaults)
        if (f.iType == SIM_FAULT_FLIP && !f.bDone && f.dAddress >= addr && f.dAddress - addr < data.size()) {
            data[f.dAddress - addr] ^= static_cast<std::uint8_t>(f.byXor);
            ++f.dCount;
            if (f.dN && f.dCount >= f.dN) f.bDone = 1;
            save(d);
        }
}

bool has_fault(const Sim_device *d, std::uint32_t type)
{
    return std::any_of(d->st.qFaults.begin(), d->st.qFaults.end(), [&](const Sim_fault &f) { return f.iType == type; });
}

} // namespace simdev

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
        save_now(d);
    }
    delete d;
}
void vSim_flush(Sim_device *d)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    save_now(d);
}
void vSim_idle(Sim_device *d, std::uint64_t now)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    if (!d->dirty || (!d->save_failed && now < d->last_save + kSaveGap)) return;
    save_now(d);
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
    save_now(d);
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
        save_now(d);
        if (d->save_failed) return false;
    }
    return d->run != SIM_RUN_DEAD;
}

bool bSim_count_request(Sim_device *d, std::uint32_t kind, std::uint64_t now)
{
    std::lock_guard<std::recursive_mutex> lock(d->mu);
    d->now = now;
    if (!bSim_present(d, now)) return true;
    return count_request(d, kind, now);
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
    if (d->dirty && (d->save_failed || now >= d->last_save + kSaveGap)) save_now(d);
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
