#pragma once
// The link session: the state the link keeps for one running program, in one
// record instead of process-wide variables. The program creates it and gives it to
// the link through the seat (LINK_SEAT::pSession); until it does, the link uses a
// session of its own, so window-free tools and tests work unchanged. A test that
// wants a clean start builds its own session and puts it into the seat.
//
// Today it holds the command set's memory (the host copy of the command block and
// what the status poll remembers), the host copies of the handpiece records and
// the transfer buffer. Window-free.
#include <array>
#include <cstddef>
#include <cstdint>

#include "link/xfer_copies.h"
#include "model/host_copies.h"

// The command block as sixteen 32-bit words in the PC layout (the same bytes as
// COMM_USB_host).
inline constexpr std::size_t HOST_WORDS = 16;
using Host_words = std::array<std::uint32_t, HOST_WORDS>;

// dUSB_delay when the handpiece is not in its slow polling mode, ms.
inline constexpr std::uint32_t dHOST_USB_DELAY_DEFAULT = 50;
inline constexpr std::size_t HOST_TEXT_CAP = 500;

// What the command set remembers between commands.
struct HOST_state {
    Host_words qdHost;                                  // host copy of the block: the latest read-back
    Host_words qdSaved;                                 // the copy the change detection compares with
    bool bSaved;                                        // qdSaved holds a copy
    std::uint32_t dUSB_delay = dHOST_USB_DELAY_DEFAULT; // pacing of TWII traffic, ms
    std::uint32_t dLast_poll;                           // tick count of the last TWII poll
    bool bPolled;                                       // a TWII poll has run
    std::uint32_t tWant_prev;                           // serial link: the previous wanted bits
    std::uint32_t dLast_time;                           // last dTime of the live data record
    bool bTime_seen;
    char szGuard_text[HOST_TEXT_CAP];
    std::uint32_t dGuard_repeats;
    bool bGuard_ignore;
};

// Room of the transfer buffer: four shade tables of the largest release.
inline constexpr std::size_t XFER_BUFFER_SIZE = 4 * 9412;

struct LINK_session {
    // The command set's memory; its qdHost is the host copy of COMM_USB_host.
    HOST_state Host{};
    // The host copies the identification fills, with the connected release's sizes.
    HOST_copies Copies{};
    // The host copies of the records the transfers move.
    XFER_copies Xfer{};
    // The handpiece bytes of the record on the move: one transfer at a time.
    std::uint8_t qbyXfer_buffer[XFER_BUFFER_SIZE]{};
};

// The session the link works with: the one the seat holds, or the link's own.
LINK_session &Link_session();
