// The session the link works with. See link_session.h.
#include "link/link_session.h"

#include "link/seat.h"

namespace {
// Used until the program (or a test) puts a session of its own into the seat.
LINK_session qOwn_session;
} // namespace

LINK_session &Link_session()
{
    return gLink_seat.pSession ? *gLink_seat.pSession : qOwn_session;
}
