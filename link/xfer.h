#pragma once
// Structure transfers and the command-block entry points that need the window
// system's types. The per-record transfers (bXfer_*) and the command set
// (bHost_*) are declared in link/xfer_core.h and link/host_core.h.
#include <windows.h>

#include <cstdint>

#include "link/host_core.h"
#include "link/link.h"
#include "link/xfer_core.h"

// Room the engine assumes in a caller's reason text.
inline constexpr std::size_t dXFER_TEXT = 32;

// Moves the record iRecord (XFER_...) in direction 1 (download), 2 (upload) or 3
// (halt); dTable says which shade table a serial upload asks for (0 to 3; 0 for
// every other record). On failure a short reason goes into szText (at least 32
// bytes) when one is given.
bool bStruct_transfer(LINK_session &S, HWND hOwner, KRV_COMM *lpLink, XFER_record iRecord, std::uint32_t dTable,
                      std::uint32_t dDirection, char *szText);

// One command exchange: qdBlock (sixteen words in the PC layout, or null for a plain
// read of the handpiece's block) is sent, and after dDelay ms (at most 2000; 0: no
// read-back) the read-back is copied into it and into the host copy.
bool bHost_exchange(LINK_session &S, std::uint32_t *qdBlock, std::uint32_t dDelay);

// Resets the handpiece; on the first generation waits, with a countdown progress on
// dialog dDialog, until it is identified again and reports a state (dAwaited_state,
// or any non-zero state when 0).
bool bLink_reset(LINK_session &S, HWND hOwner, KRV_COMM *lpLink, std::uint32_t dDialog, std::uint32_t dProgress_flags,
                 std::uint32_t dProgress_total, std::uint32_t dAwaited_state);
