// The serial firmware of a first-generation handpiece. See sim_serial.h.
#include "sim/sim_serial.h"

#include <algorithm>
#include <cstring>

#include "sim/be.h"

using namespace simbe;

namespace {

constexpr std::size_t kPacket = 500;
constexpr std::uint32_t kCatalogue = 0x80800000u;
constexpr std::uint64_t kAckTimeout = 2000; // the handpiece gives up on a silent PC

// Sum, XOR and header of a packet, as the firmware builds them.
void header(std::vector<std::uint8_t> &out, std::uint8_t code, const std::uint8_t *d, std::size_t n,
            std::uint8_t packets, std::uint8_t number)
{
    std::uint32_t sum = 0;
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += d[i];
        x = static_cast<std::uint8_t>(x ^ d[i]);
    }
    const std::uint8_t h[8] = {code,
                               static_cast<std::uint8_t>(n),
                               static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(sum),
                               static_cast<std::uint8_t>(sum >> 8),
                               x,
                               packets,
                               number};
    out.insert(out.end(), h, h + 8);
}

} // namespace

struct Sim_serial {
    Sim_device *dev;
    Sim_serial_rates rates;
    std::uint64_t now = 0;
    std::uint32_t commands = 0;
    std::string display;
    std::vector<std::uint8_t> ps_from_pc;
    std::uint32_t state = 20;
    std::uint32_t lamp = 0;
    std::uint32_t switches = 0;
    std::uint32_t measurements = 0;

    // Echo streams.
    bool live = false, meas = false, results = false, sw = false, lampecho = false;
    std::uint64_t next_live = 0, next_switch = 0, next_measure = 0;

    // A record on its way to the PC: its packets (header and data), the next to send.
    enum { IDLE, SENDING, RECEIVING, AWAY } mode = IDLE;
    std::uint8_t reply = 0;
    std::vector<std::vector<std::uint8_t>> packets;
    std::size_t next = 0;
    std::uint64_t since = 0; // last exchange of the transfer in progress

    // A transfer from the PC: its code, the bytes in so far, the header being read.
    std::uint8_t in_code = 0;
    std::vector<std::uint8_t> in_data;
    std::vector<std::uint8_t> in_packet; // header and data of the packet being read
    std::uint32_t in_count = 0;          // packets in
    std::uint64_t away_until = 0;

    // Unplugged by an unplug rule: nothing goes either way until the handpiece is back,
    // and it comes back powered up afresh (no transfer, no echo stream running).
    bool unplugged = false;

    // Cable pulled: bytes sent so far (the ssilent rule).
    std::uint32_t sent = 0;
    bool silent = false;
    std::uint64_t next_garbage = 0;
    std::uint32_t noise = 0x12345678;
};

namespace {

Sim_fault *rule(Sim_serial *s, std::uint32_t type)
{
    auto &faults = const_cast<Sim_state &>(Sim_state_of(s->dev)).qFaults;
    for (Sim_fault &f : faults)
        if (f.iType == type && (f.dN == 0 || f.dCount < f.dN)) return &f;
    return nullptr;
}

std::uint32_t slot_address(Sim_serial *s, int slot)
{
    std::uint8_t cat[68];
    if (!bSim_peek(s->dev, kCatalogue, std::span(cat, sizeof cat))) return 0;
    return get32(std::span<const std::uint8_t>(cat, 68), 4 * static_cast<std::size_t>(slot));
}

// The release row and the firmware's size of a slot.
std::uint32_t slot_size(Sim_serial *s, int slot)
{
    std::uint8_t id[260];
    const std::uint32_t identity = slot_address(s, 0);
    if (!identity || !bSim_peek(s->dev, identity, std::span(id, sizeof id))) return 0;
    char version[27];
    gettext(std::span<const std::uint8_t>(id, 260), 78, 26, version);
    const std::uint32_t *sizes = qdSim_tw_sizes(iSim_tw_row(version));
    return sizes ? sizes[slot] : 0;
}

// The bytes of the record a request asks for; empty when the firmware has none.
std::vector<std::uint8_t> record(Sim_serial *s, std::uint8_t command, std::uint8_t *reply)
{
    struct Row {
        std::uint8_t cmd, reply;
        int slot;
        std::uint32_t count;
    };
    static constexpr Row rows[] = {{30, 152, 0, 1}, {31, 151, 1, 1}, {32, 153, 10, 1}, {33, 154, 3, 1},
                                   {34, 155, 4, 1}, {35, 157, 2, 1}, {36, 158, 2, 1},  {37, 159, 2, 1},
                                   {38, 160, 2, 1}, {39, 156, 6, 1}, {40, 161, -1, 1}, {41, 162, 5, 3}};
    for (const Row &r : rows) {
        if (r.cmd != command) continue;
        *reply = r.reply;
        std::uint32_t address = r.slot < 0 ? kCatalogue : slot_address(s, r.slot);
        std::uint32_t size = r.slot < 0 ? 68 : slot_size(s, r.slot) * r.count;
        if (r.slot == 2) address += (command - 35u) * slot_size(s, 2);
        std::vector<std::uint8_t> bytes(size);
        if (size == 0 || address == 0 || !bSim_peek(s->dev, address, std::span(bytes))) return {};
        // Live data are a new reading of the sensors, as over USB, with the lamp and
        // shutter the serial commands switched.
        if (r.slot == 6) bSim_tw_live(s->dev, s->now, s->lamp, s->state, std::span(bytes));
        return bytes;
    }
    return {};
}

// Cuts a record into packets, with the serial fault rules of the plan applied.
void start_reply(Sim_serial *s, std::uint8_t reply, const std::vector<std::uint8_t> &data,
                 std::vector<std::uint8_t> &out)
{
    const std::size_t n = data.size();
    const std::size_t count = (n + kPacket - 1) / kPacket;
    s->packets.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kPacket, len = std::min(kPacket, n - at);
        std::vector<std::uint8_t> p;
        const std::uint32_t number = static_cast<std::uint32_t>(i + 1);
        header(p, reply, data.data() + at, len, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(number));
        p.insert(p.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + len));
        auto hit = [&](std::uint32_t type) {
            Sim_fault *f = rule(s, type);
            if (!f || (f->dAddress ? f->dAddress : 1u) != number) return false;
            ++f->dCount;
            return true;
        };
        if (hit(SIM_FAULT_SER_SUM)) p[3] = static_cast<std::uint8_t>(p[3] ^ 0x5A);
        if (hit(SIM_FAULT_SER_XOR)) p[5] = static_cast<std::uint8_t>(p[5] ^ 0xA5);
        if (hit(SIM_FAULT_SER_NUMBER)) p[7] = static_cast<std::uint8_t>(p[7] + 1);
        if (hit(SIM_FAULT_SER_DROP) && p.size() > 8) p.erase(p.begin() + 8 + static_cast<std::ptrdiff_t>(len / 2));
        s->packets.push_back(std::move(p));
    }
    s->reply = reply;
    s->next = 0;
    s->since = s->now;
    if (s->packets.empty()) {
        header(out, reply, nullptr, 0, 0, 1);
        return;
    }
    s->mode = Sim_serial::SENDING;
    out.insert(out.end(), s->packets[0].begin(), s->packets[0].end());
    s->next = 1;
}

// One packet the handpiece sends on its own, without waiting for an acknowledgement.
void single(std::uint8_t code, const std::vector<std::uint8_t> &data, std::vector<std::uint8_t> &out)
{
    header(out, code, data.data(), data.size(), 1, 1);
    out.insert(out.end(), data.begin(), data.end());
}

void echo(std::vector<std::uint8_t> &out, std::uint8_t code)
{
    out.push_back(code);
}

// A command that takes data from the PC: acknowledged, then its packets follow.
bool takes_data(std::uint8_t code)
{
    return code == 142 || (code >= 129 && code <= 132);
}

void finish_data(Sim_serial *s)
{
    const std::uint8_t code = s->in_code;
    if (code == 142) {
        s->ps_from_pc = s->in_data;
        const std::uint32_t address = slot_address(s, 10);
        const std::uint32_t size = slot_size(s, 10);
        if (address && size && s->in_data.size() == size) bSim_poke(s->dev, address, std::span(s->in_data));
    } else if (code == 129 && s->in_data.size() > 20) {
        const char *text = reinterpret_cast<const char *>(s->in_data.data() + 20);
        s->display.assign(text, strnlen(text, s->in_data.size() - 20));
    }
}

// A byte from the PC while idle: a command.
void command(Sim_serial *s, std::uint8_t c, std::vector<std::uint8_t> &out)
{
    if (Sim_fault *f = rule(s, SIM_FAULT_SER_NACK); f && (f->byXor == 0 || f->byXor == c)) {
        ++f->dCount;
        out.push_back(static_cast<std::uint8_t>(f->dAddress));
        return;
    }
    ++s->commands;
    if (c >= 30 && c <= 41) {
        std::uint8_t reply = 0;
        std::vector<std::uint8_t> data = record(s, c, &reply);
        if (data.empty()) {
            out.push_back(200); // no such record in this firmware
            return;
        }
        start_reply(s, reply, data, out);
        return;
    }
    if (takes_data(c)) {
        s->mode = Sim_serial::RECEIVING;
        s->in_code = c;
        s->in_data.clear();
        s->in_packet.clear();
        s->in_count = 0;
        s->since = s->now;
        echo(out, c);
        return;
    }
    switch (c) {
    case 1: echo(out, c); return;
    case 2: // reset: the handpiece goes away and comes back with its streams off
        echo(out, c);
        s->live = s->meas = s->results = s->sw = s->lampecho = false;
        s->mode = Sim_serial::AWAY;
        s->away_until = s->now + Sim_state_of(s->dev).dReset_ms;
        return;
    case 3:
        s->state = 7;
        echo(out, c);
        return;
    case 4: // live data on: no echo, the stream is the answer
        s->live = true;
        s->next_live = s->now;
        return;
    case 6:
        s->live = false;
        echo(out, c);
        return;
    case 7: echo(out, c); return;
    case 9:
        s->meas = true;
        s->next_measure = s->now + s->rates.dMeasure_ms;
        echo(out, c);
        return;
    case 10:
        s->meas = false;
        echo(out, c);
        return;
    case 11:
        s->sw = true;
        s->next_switch = s->now;
        echo(out, c);
        return;
    case 12:
        s->sw = false;
        echo(out, c);
        return;
    case 13:
    case 14: echo(out, c); return;
    case 15:
        s->lampecho = true;
        s->next_switch = s->now;
        echo(out, c);
        return;
    case 16:
        s->lampecho = false;
        echo(out, c);
        return;
    case 17:
        s->state = 5;
        echo(out, c);
        return;
    case 18:
        s->state = 20;
        echo(out, c);
        return;
    case 19:
        s->lamp |= 1;
        echo(out, c);
        return;
    case 20:
        s->lamp &= ~1u;
        echo(out, c);
        return;
    case 21:
        s->lamp |= 2;
        echo(out, c);
        return;
    case 22:
        s->lamp &= ~2u;
        echo(out, c);
        return;
    case 23:
    case 24:
    case 25: echo(out, c); return;
    case 26:
        s->results = true;
        echo(out, c);
        return;
    case 27:
        s->results = false;
        echo(out, c);
        return;
    case 128:
        s->display.clear();
        echo(out, c);
        return;
    default:
        --s->commands;
        out.push_back(200); // NACK, unknown command
        return;
    }
}

// A byte of a transfer from the PC (header and data of its packets).
void receive(Sim_serial *s, std::uint8_t b, std::vector<std::uint8_t> &out)
{
    s->since = s->now;
    s->in_packet.push_back(b);
    if (s->in_packet.size() < 8) return;
    const std::uint8_t *h = s->in_packet.data();
    const std::size_t len = h[1] | (h[2] << 8);
    auto refuse = [&](std::uint8_t nack) {
        out.push_back(nack);
        s->mode = Sim_serial::IDLE;
    };
    if (s->in_packet.size() == 8) {
        if (h[0] != s->in_code) return refuse(201);
        if (len > kPacket) return refuse(205);
    }
    if (s->in_packet.size() < 8 + len) return;
    const std::uint8_t *d = h + 8;
    std::uint32_t sum = 0;
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < len; ++i) {
        sum += d[i];
        x = static_cast<std::uint8_t>(x ^ d[i]);
    }
    if ((sum & 0xFFFF) != static_cast<std::uint32_t>(h[3] | (h[4] << 8))) return refuse(202);
    if (x != h[5]) return refuse(203);
    ++s->in_count;
    if (h[7] != s->in_count) return refuse(207);
    s->in_data.insert(s->in_data.end(), d, d + len);
    const std::uint32_t count = h[6];
    s->in_packet.clear();
    echo(out, s->in_code);
    if (s->in_count >= count) {
        finish_data(s);
        s->mode = Sim_serial::IDLE;
    }
}

// What the PC sends while a record goes out: the acknowledgement of the last packet,
// a NACK, or (anything else) a new command.
void acknowledge(Sim_serial *s, std::uint8_t b, std::vector<std::uint8_t> &out)
{
    s->since = s->now;
    if (b == s->reply) {
        if (s->next < s->packets.size()) {
            out.insert(out.end(), s->packets[s->next].begin(), s->packets[s->next].end());
            ++s->next;
        } else {
            s->mode = Sim_serial::IDLE; // the final acknowledgement
        }
        return;
    }
    s->mode = Sim_serial::IDLE;
    if (b >= 200 && b <= 208) return; // the PC refused the record
    command(s, b, out);
}

// Sends what the handpiece produces, through the cable-pulled rule.
void emit(Sim_serial *s, std::vector<std::uint8_t> &produced, std::vector<std::uint8_t> &out)
{
    if (s->silent) {
        produced.clear();
        return;
    }
    for (std::uint8_t b : produced) {
        if (Sim_fault *f = rule(s, SIM_FAULT_SER_SILENT); f && s->sent >= f->dAddress) {
            s->silent = true;
            f->dCount = f->dN ? f->dN : 1;
            break;
        }
        out.push_back(b);
        ++s->sent;
    }
    produced.clear();
}

// The kind of request a command is, for the unplug rules: a record asked for is a
// read, a record from the PC a write, anything else a control command.
std::uint32_t command_kind(std::uint8_t c)
{
    if (c >= 30 && c <= 41) return SIM_REQ_READ;
    if (takes_data(c)) return SIM_REQ_WRITE;
    return SIM_REQ_CONTROL;
}

// Whether the handpiece is on the cable now. One that comes back after an unplug has
// powered up afresh: whatever ran before it went is gone.
bool present(Sim_serial *s, std::uint64_t now_ms)
{
    if (!bSim_present(s->dev, now_ms)) {
        s->unplugged = true;
        return false;
    }
    if (s->unplugged) {
        s->unplugged = false;
        s->mode = Sim_serial::IDLE;
        s->live = s->meas = s->results = s->sw = s->lampecho = false;
        s->packets.clear();
        s->in_data.clear();
        s->in_packet.clear();
    }
    return true;
}

} // namespace

Sim_serial *pSim_serial_create(Sim_device *dev, std::uint64_t now_ms, Sim_serial_rates rates)
{
    if (!dev || iSim_run_mode(dev) != SIM_RUN_TW) return nullptr;
    auto *s = new Sim_serial;
    s->dev = dev;
    s->rates = rates;
    s->now = now_ms;
    return s;
}

void vSim_serial_destroy(Sim_serial *s)
{
    delete s;
}

void vSim_serial_input(Sim_serial *s, const std::uint8_t *in, std::size_t n, std::uint64_t now_ms,
                       std::vector<std::uint8_t> &out)
{
    s->now = now_ms;
    if (s->silent || rule(s, SIM_FAULT_SER_GARBAGE) || !present(s, now_ms)) return;
    std::vector<std::uint8_t> produced;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        switch (s->mode) {
        case Sim_serial::AWAY: break;
        case Sim_serial::IDLE:
            // Each command counts toward the unplug rules; once unplugged, the rest of
            // the bytes and everything produced for them are lost on the way.
            if (bSim_count_request(s->dev, command_kind(b), now_ms)) {
                s->unplugged = true;
                return;
            }
            command(s, b, produced);
            break;
        case Sim_serial::SENDING: acknowledge(s, b, produced); break;
        case Sim_serial::RECEIVING: receive(s, b, produced); break;
        }
    }
    emit(s, produced, out);
}

void vSim_serial_tick(Sim_serial *s, std::uint64_t now_ms, std::vector<std::uint8_t> &out)
{
    s->now = now_ms;
    if (!present(s, now_ms)) return;
    std::vector<std::uint8_t> produced;
    if (Sim_fault *f = rule(s, SIM_FAULT_SER_GARBAGE)) {
        const std::uint32_t every = f->dAddress ? f->dAddress : 100;
        if (now_ms >= s->next_garbage) {
            s->next_garbage = now_ms + every;
            for (int i = 0; i < 7; ++i) {
                s->noise = s->noise * 1103515245u + 12345u;
                produced.push_back(static_cast<std::uint8_t>(s->noise >> 16));
            }
        }
        emit(s, produced, out);
        return;
    }
    if (s->mode == Sim_serial::AWAY) {
        if (now_ms >= s->away_until) {
            s->mode = Sim_serial::IDLE;
            vSim_power_cycle(s->dev, now_ms);
        }
        return;
    }
    if ((s->mode == Sim_serial::SENDING || s->mode == Sim_serial::RECEIVING) && now_ms - s->since > kAckTimeout)
        s->mode = Sim_serial::IDLE;
    if (s->mode != Sim_serial::IDLE) return;
    if (s->live && now_ms >= s->next_live) {
        s->next_live = now_ms + s->rates.dLive_ms;
        std::uint8_t reply = 0;
        std::vector<std::uint8_t> data = record(s, 39, &reply);
        if (!data.empty() && data.size() <= kPacket) single(176, data, produced);
    }
    if ((s->sw || s->lampecho) && now_ms >= s->next_switch) {
        s->next_switch = now_ms + s->rates.dSwitch_ms;
        if (s->sw) single(172, {0, 0, 0, static_cast<std::uint8_t>(s->switches)}, produced);
        if (s->lampecho) single(173, {0, 0, 0, static_cast<std::uint8_t>(s->lamp)}, produced);
    }
    if (produced.empty() && s->meas && now_ms >= s->next_measure) {
        // A measurement: its details go out, and its results when they are echoed too.
        s->next_measure = now_ms + s->rates.dMeasure_ms;
        ++s->measurements;
        std::uint8_t reply = 0;
        std::vector<std::uint8_t> data = record(s, s->results && (s->measurements % 2 == 0) ? 41 : 34, &reply);
        if (!data.empty()) start_reply(s, reply, data, produced);
    }
    emit(s, produced, out);
}

std::string szSim_serial_display(const Sim_serial *s)
{
    return s->display;
}
std::uint32_t dSim_serial_commands(const Sim_serial *s)
{
    return s->commands;
}
std::vector<std::uint8_t> qbySim_serial_ps(const Sim_serial *s)
{
    return s->ps_from_pc;
}
