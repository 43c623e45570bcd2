#pragma once
// The link record and the link operations: one link to a handpiece at a time.
// The main window owns the record; the search makes it the current link and
// every other link operation works on the current link.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "link/link_kinds.h"
#include "link/link_session.h"

struct COMM_version;

// The parameter record every link dialog receives when it opens (23 words; the
// two pointer words take the platform's pointer size).
struct KRV_COMM_DLG {
    std::uint32_t dSize;        // size of this record
    KRV_COMM *lpComm;           // the link record
    std::uint32_t dLanguage;    // 1 English (0 too), 2 German, 3 French, 4 Spanish, 5 Italian, 6 Portuguese
    std::uint32_t dView;        // 0 none chosen, 1 first generation, 2 TWII
    std::uint32_t tOptions;     // 0x1 open the port at start, 0x2 do not offer that, 0x8 close once identified
    std::uint32_t bAccept_size; // non-zero: accept a link record with a wrong dSize
    std::uint32_t qdSpare[13];  // words 6 .. 18
    void *lpRecord;             // word 19: host record to transfer
    std::uint32_t dRecord_size; // word 20: its size in bytes
    std::uint32_t dSpare21;     // word 21
    std::uint32_t dDirection;   // word 22: 1 download, 2 upload
};
static_assert(sizeof(void *) != 4 || sizeof(KRV_COMM_DLG) == 92, "23 words on 32-bit Windows");
static_assert(offsetof(KRV_COMM_DLG, dRecord_size) == offsetof(KRV_COMM_DLG, lpRecord) + sizeof(void *),
              "word 20 follows the record pointer");

// The identity of the handpiece last identified on the link: the session's.
const LINK_identity &Link_identity(LINK_session &S);
// Fills it from the identity record just read from the handpiece; a null record
// clears it (nothing identified).
void vLink_identify(LINK_session &S, std::uint32_t iDevice, const COMM_version *pVersion);

// One step of the search for a target: 1 up, 2 still searching (call again),
// 3 failed (reason in szStatus and tLink), 4 automatic opening suspended.
std::uint32_t iLink_search(LINK_session &S, KRV_COMM *lpLink);
// Closes the USB and COM handles of the current link and resets the record.
void vLink_close(LINK_session &S);
// Makes lpLink the record of a closed link whose next search tries the USB port
// alone: handles invalid, status empty, nothing of an earlier link kept. The
// handles it held are not closed (close the current link first).
void vLink_reset_for_usb(KRV_COMM *lpLink);
// Closes the USB handle of the current link when it is open.
void vUSB_close(LINK_session &S);
