#pragma once
// The one table from a record's name to its host copy in a link session: the
// records of XFER_copies (link/xfer_copies.h), those of HOST_copies
// (model/host_copies.h) and the command set's command block.
#include <cstddef>
#include <cstdint>

#include "link/link_session.h"
#include "link/xfer_core.h"
// The host copy of a record: its address and the size of one record in it (the
// results queue and the shade tables hold qXFER_RULES[record].dCount of them back to
// back). Null with *element 0 for a name the table does not know.
void *pXfer_host(LINK_session &session, XFER_record record, std::size_t *element);

// The name of the record whose host copy is at `host` (the dialog record carries a
// host copy's address), XFER_NONE when none; `table` (optional) receives which of
// the four shade tables it is, 0 for every other record. A queue is named by its
// first record only.
XFER_record iXfer_record_at(LINK_session &session, const void *host, std::uint32_t *table = nullptr);
