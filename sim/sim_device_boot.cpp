// The bare H8SX/1653 chip in boot mode: the boot program's protocol, taken as strictly as
// the chip takes it (bit rate, inquiries and selections, new bit rate, transition, erasure
// and programming).
#include <algorithm>
#include <cstring>

#include "sim/be.h"
#include "sim/sim.h"
#include "sim/sim_device_internal.h"

using namespace simbe;

namespace simdev {

constexpr std::uint8_t kAck = 0x06;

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

bool chip_out(Sim_device *d, std::span<const std::uint8_t> in, std::uint32_t *returned, std::uint64_t now)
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

bool chip_in(Sim_device *d, std::span<std::uint8_t> out, std::uint32_t *returned)
{
    if (!d->reply_valid || out.empty()) return false;
    const std::size_t n = std::min(out.size(), d->reply.size());
    std::memcpy(out.data(), d->reply.data(), n);
    d->reply_valid = false;
    *returned = static_cast<std::uint32_t>(n);
    return true;
}

} // namespace simdev
