#pragma once
// The link session: the state the link keeps for one running program, in one
// record instead of process-wide variables. The link's functions take the session
// they work on as their first parameter (LINK_session &S), and so do the bindings
// they call (the seat's progress, the command set's and the transfer engine's io);
// the caller passes the session it has.
//
// It holds the seat, the link record and the current link, the connected identity,
// the error-report flag and the last error, the abort state, the search's place, the
// transports' state, the command set's memory, the host copies of the handpiece
// records and the transfer buffer. Window-free.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/progress_state.h"
#include "link/ez_proto.h"
#include "link/link_kinds.h"
#include "link/ren_proto.h"
#include "link/rs232_proto.h"
#include "link/seat.h"
#include "link/xfer_copies.h"
#include "model/host_copies.h"

// The command block as sixteen 32-bit words in the PC layout (the same bytes as
// COMM_USB_host).
inline constexpr std::size_t HOST_WORDS = 16;
using Host_words = std::array<std::uint32_t, HOST_WORDS>;

// The pacing of TWII command traffic when the handpiece is not in its slow polling mode, ms.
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

// A closed link record: handles invalid, "Ports closed, not interfaced".
KRV_COMM Link_closed_record();

struct LINK_session {
    // What the link needs from the program above it.
    LINK_SEAT Seat = Link_seat_defaults();
    // The main window's link record, and the current link (null until the first search).
    KRV_COMM Main_comm = Link_closed_record();
    KRV_COMM *lpComm = nullptr;
    // The handpiece the last identification found.
    LINK_identity Identity{};
    // Whether USB errors are shown in message boxes (set by the windows that open a
    // link), and the text of the last reported one, so that one error is asked about once.
    std::uint32_t bReport_errors = 0;
    char szUSB_last_error[500]{};
    // While the identification reads the handpiece's records, the requests' own error
    // boxes are off: how deep such reads are nested, and the reporting choice they keep
    // for the message that sums a failure up.
    int iQuiet_depth = 0;
    std::uint32_t bQuiet_report = 0;
    // Running, halted by the user or failed (ABORT_...): the link sets it where a
    // request fails, the dialogs and the progress display's halt read and reset it.
    std::uint32_t dAbort_state = ABORT_RUNNING;
    // Identification flags, cleared together whenever a USB or COM handle is closed.
    std::uint32_t bTable_loaded = 0;    // the catalogue was read and found plausible
    std::uint32_t bSoftware_loaded = 0; // the firmware was identified
    std::uint32_t bSetup_loaded = 0;    // the setup record was read (transfers set and clear it)
    std::uint32_t bTest_loaded = 0;     // owned by the instrument test dialogs
    // Tick count of the last successful USB transfer.
    std::uint32_t dLast_transfer = 0;
    // The search's current port index (1 USB, 2..5 COM1..COM4) and the start of its
    // attempt, kept between the steps of the search the timer drives.
    std::uint32_t dLink_search_index = 0;
    std::uint32_t dLink_search_start = 0;
    // The USB tester's "Monitor Uploads": every EZ-USB block read ("Upload ...") and
    // written ("Download ...") is reported.
    bool bUSB_monitor = false;
    // The write combiner of the first generation's memory protocol.
    EZ_GATHER EZ_gather{};
    // The serial transport's state of the open COM port.
    RS232_STATE RS232{};
    // The last boot-mode or Renesas USB error code, 0 when there is none.
    std::uint32_t dRenesas_error = 0;
    // What the boot program told at the last connection (kept for programming and display).
    REN_BOOT_INFO Ren_boot_info{};
    // The command set's memory; its qdHost is the host copy of COMM_USB_host, its
    // dUSB_delay the pacing of TWII traffic.
    HOST_state Host{};
    // The host copies the identification fills, with the connected release's sizes.
    HOST_copies Copies{};
    // The host copies of the records the transfers move.
    XFER_copies Xfer{};
    // The handpiece bytes of the record on the move: one transfer at a time.
    std::uint8_t qbyXfer_buffer[XFER_BUFFER_SIZE]{};
};

// The current session of the callers that do not yet hold one of their own: the one
// made current last (pLink_session_use), or a session kept for them.
LINK_session &Link_session();
// Makes pSession the current session (null: the kept one again) and answers the one
// it replaces (null for the kept one).
LINK_session *pLink_session_use(LINK_session *pSession);

// The running operation was halted by the user or failed.
inline bool bAbort_stopped(const LINK_session &S)
{
    return S.dAbort_state == ABORT_HALTED || S.dAbort_state == ABORT_FAILED;
}
