#pragma once
// Status poll of the handpiece: which of the wanted link events occurred.
#include <cstdint>

struct LINK_session;

// Link events (the dialog manager's request bits 0x2 .. 0x10).
inline constexpr std::uint32_t HOST_LIVE_DATA = 0x02;   // new live data
inline constexpr std::uint32_t HOST_MEASUREMENT = 0x04; // a new measurement
inline constexpr std::uint32_t HOST_RESULTS = 0x08;     // results fetched
inline constexpr std::uint32_t HOST_STATE = 0x10;       // switch or state change
inline constexpr std::uint32_t HOST_EVENTS = HOST_LIVE_DATA | HOST_MEASUREMENT | HOST_RESULTS | HOST_STATE;

// tWant: the OR of the wanted events; answers the subset that occurred (0 for none).
std::uint32_t iHost_poll(LINK_session &S, std::uint32_t tWant);
