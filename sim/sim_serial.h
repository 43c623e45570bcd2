// The serial firmware of a first-generation handpiece: what the handpiece answers on
// its RS232 port. One-byte commands are echoed, records go out in packets of up to 500
// data bytes with an 8-byte header (code, length, 16-bit sum, XOR, packet count and
// number) and wait for the PC's acknowledgement, data from the PC comes in the same
// packets, and echo streams send live data, measurements, results, switches and the
// lamp state on their own while they are switched on.
//
// Window-free: bytes and a millisecond clock come in, bytes go out. The records are
// the running simulated handpiece's (its tw-usb memory), so what the cable moves is
// what the USB path sees. The serial fault rules of the handpiece's fault plan act
// here, and its unplug rules too (each command counts as a request; an unplugged
// handpiece is silent both ways until its rule brings it back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim.h"

struct Sim_serial;

// Echo streams' periods, ms.
struct Sim_serial_rates {
    std::uint32_t dLive_ms = 200;
    std::uint32_t dSwitch_ms = 1000;
    std::uint32_t dMeasure_ms = 3000;
};

// A serial firmware on a running first-generation device (the device stays the
// caller's). Null when the device is not a first-generation handpiece.
Sim_serial *pSim_serial_create(Sim_device *dev, std::uint64_t now_ms, Sim_serial_rates rates = {});
void vSim_serial_destroy(Sim_serial *s);
// Bytes from the PC; what the handpiece sends in answer is appended to `out`.
void vSim_serial_input(Sim_serial *s, const std::uint8_t *in, std::size_t n, std::uint64_t now_ms,
                       std::vector<std::uint8_t> &out);
// Time passes: echo streams, time-outs and unprompted bytes are appended to `out`.
void vSim_serial_tick(Sim_serial *s, std::uint64_t now_ms, std::vector<std::uint8_t> &out);
// The display's text (the last "Display Text"; empty after "Display Clear").
std::string szSim_serial_display(const Sim_serial *s);
// Commands understood since the start (tests).
std::uint32_t dSim_serial_commands(const Sim_serial *s);
// Bytes of the PS parameter block the PC sent last (command 142), empty when none.
std::vector<std::uint8_t> qbySim_serial_ps(const Sim_serial *s);
