// The running simulated handpiece inside sim/: its state and what the files of its kinds
// share. Only sim_device*.cpp include this; everyone else uses sim/sim.h.
//   sim_device.cpp         state, handpiece file, memory map, fault rules, power-up,
//                          the public entry points and the dispatch of requests
//   sim_device_twii.cpp    TWII handpiece (Pocket, Summit): firmware, boot code, flash
//   sim_device_boot.cpp    bare H8SX chip in boot mode
//   sim_device_tw_usb.cpp  first-generation handpiece (EZ-USB)
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"
#include "sim/sim_records.h"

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

namespace simdev {

// Command bits of the command block (both generations).
constexpr std::uint32_t kLamp = 0x1, kState = 0x2, kSwitch = 0x4, kResults = 0x8, kBias = 0x20, kWriteText = 0x100,
                        kClearDisplay = 0x200, kButton = 0x10000, kSamples = 0x40000, kMeasure = 0x800000,
                        kCalibrate = 0x1000000, kLiveOn = 0x2000000, kLiveOff = 0x4000000, kVerify = 0x20000000,
                        kExtended = 0x80000000;

// ---- common (sim_device.cpp) ----

// Writes the handpiece file now when anything changed.
void save_now(Sim_device *d);
// Persistent state changed (written at most every 250 ms while changes go on).
void save(Sim_device *d);
// Flash bytes [addr, addr + len) changed and nothing else did.
void save_flash(Sim_device *d, std::uint32_t addr, std::uint32_t len);
// The bytes at addr in the RAM of the running kind; nullptr outside it.
std::uint8_t *mem(Sim_device *d, std::uint32_t addr, std::uint32_t len);
// What both generations report in live data; the clock moves on.
Sim_live live_common(Sim_device *d, std::uint64_t now);
// Powers up what the handpiece file's kind starts.
void start(Sim_device *d);

// Fault rules: each true (or a result code) when a rule makes the request fail; a
// rule that fires is counted and the file written.
bool count_request(Sim_device *d, std::uint32_t kind, std::uint64_t now);
bool erase_fails(Sim_device *d, std::uint32_t block);
std::uint8_t erase_code(Sim_device *d, std::uint32_t index);
bool jump_fails(Sim_device *d);
bool write_fails(Sim_device *d, std::uint32_t addr, std::uint32_t len);
void flip(Sim_device *d, std::uint32_t addr, std::span<std::uint8_t> data);
bool has_fault(const Sim_device *d, std::uint32_t type);

// ---- TWII handpiece (sim_device_twii.cpp) ----

void twii_start(Sim_device *d);
bool twii_out(Sim_device *d, std::span<const std::uint8_t> in, std::uint32_t *returned, std::uint64_t now);
bool twii_in(Sim_device *d, std::span<std::uint8_t> out, std::uint32_t *returned, std::uint64_t now);
// The chip's flash (also the boot program's): block erasure, 128-byte units.
bool flash_erase(Sim_device *d, std::uint32_t block);
bool flash_program(Sim_device *d, std::uint32_t addr, const std::uint8_t *data);

// ---- H8SX boot program (sim_device_boot.cpp) ----

bool chip_out(Sim_device *d, std::span<const std::uint8_t> in, std::uint32_t *returned, std::uint64_t now);
bool chip_in(Sim_device *d, std::span<std::uint8_t> out, std::uint32_t *returned);

// ---- first generation (sim_device_tw_usb.cpp) ----

// The file's identity follows the identity in external flash; true when it changed.
bool tw_identity_sync(Sim_device *d);
void tw_start(Sim_device *d);
std::span<const std::uint8_t> tw_setup(const Sim_device *d);
std::uint8_t *tw_mem(Sim_device *d, std::uint32_t a, std::uint32_t n);
bool tw_write_pipe(Sim_device *d, std::uint32_t pipe, std::span<const std::uint8_t> data, std::uint32_t *returned,
                   std::uint64_t now);
bool tw_read_pipe(Sim_device *d, std::uint32_t pipe, std::span<std::uint8_t> out, std::uint32_t *returned);

} // namespace simdev
