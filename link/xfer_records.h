#pragma once
// Host copies of the handpiece records that the transfer engine moves and that the
// identification does not keep (model/host_copies.h holds the catalogue, the identity,
// both setup records and the settings). Process-wide, in the PC layout; the command
// block's is the link session's. And the one table from a record's name to its
// host copy.
#include <cstddef>
#include <cstdint>

#include "link/link_session.h"
#include "link/xfer_core.h"
#include "model/command_block.h"
#include "model/norm.h"
#include "model/results.h"
#include "model/shade_details.h"
#include "model/shade_tables.h"

extern TW_norm gTW_norm;
extern TWII_norm gTWII_norm;
extern TUVO_shade_details gTUVO_shade_details;
extern TW_results gTW_results[TW_RESULTS_QUEUE]; // the handpiece's results queue
extern TWII_results gTWII_results;
extern TW_data gTW_data;
extern TWII_data gTWII_data;
extern TUVO_SHADE gTUVO_shade[SHADE_TABLES]; // tooth, tab, ceramic verify, ceramic measure
extern COMM_display_text gCOMM_display_text;
extern TW_touchscreen gTW_touchscreen;
extern TWII_meas gTWII_meas;
extern TWII_verify gTWII_verify;
extern TWII_mode gTWII_mode;

// The host copy of a record: its address and the size of one record in it (the
// results queue and the shade tables hold qXFER_RULES[record].dCount of them back to
// back). Null with *element 0 for a name the table does not know.
void *pXfer_host(LINK_session &session, XFER_record record, std::size_t *element);

// The name of the record whose host copy is at `host` (the dialog record carries a
// host copy's address), XFER_NONE when none; `table` (optional) receives which of
// the four shade tables it is, 0 for every other record. A queue is named by its
// first record only.
XFER_record iXfer_record_at(LINK_session &session, const void *host, std::uint32_t *table = nullptr);
