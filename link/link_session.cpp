// The session the link works with. See link_session.h.
#include "link/link_session.h"

#include <cstdint>
#include <cstring>

#include "base/text.h"

KRV_COMM Link_closed_record()
{
    KRV_COMM comm;
    std::memset(&comm, 0, sizeof comm);
    comm.dSize = sizeof(KRV_COMM);
    // The system's invalid handle value.
    comm.hUSB = reinterpret_cast<void *>(static_cast<std::intptr_t>(-1));
    comm.hRS232 = comm.hUSB;
    bStr_cpy(comm.szStatus, "Ports closed, not interfaced", sizeof comm.szStatus);
    return comm;
}

namespace {
LINK_session *pCurrent = nullptr;

// Used until the program (or a test) makes a session of its own the link's; made at
// its first use, so that nothing started before it finds it unmade.
LINK_session &Own_session()
{
    static LINK_session qOwn_session;
    return qOwn_session;
}
} // namespace

LINK_session &Link_session()
{
    return pCurrent ? *pCurrent : Own_session();
}

LINK_session *pLink_session_use(LINK_session *pSession)
{
    LINK_session *pOld = pCurrent;
    pCurrent = pSession;
    return pOld;
}
