#pragma once
// Host copies (PC images) of the handpiece records the transfer engine moves and
// the identification does not keep (model/host_copies.h holds those): one record,
// a field of the link session (LINK_session::Xfer). The command block's host copy
// is the command set's (HOST_state::qdHost). Window-free.
#include "model/command_block.h"
#include "model/host_origin.h"
#include "model/norm.h"
#include "model/results.h"
#include "model/shade_details.h"
#include "model/shade_tables.h"

struct XFER_copies {
    TW_norm gTW_norm{};
    TWII_norm gTWII_norm{};
    TUVO_shade_details gTUVO_shade_details{};
    TW_results gTW_results[TW_RESULTS_QUEUE]{}; // the handpiece's results queue
    TWII_results gTWII_results{};
    TW_data gTW_data{};
    TWII_data gTWII_data{};
    TUVO_SHADE gTUVO_shade[SHADE_TABLES]{}; // tooth, tab, ceramic verify, ceramic measure
    COMM_display_text gCOMM_display_text{};
    TW_touchscreen gTW_touchscreen{};
    TWII_meas gTWII_meas{};
    TWII_verify gTWII_verify{};
    TWII_mode gTWII_mode{};

    XFER_copies() = default;
    XFER_copies(const XFER_copies &) = default;
    XFER_copies &operator=(const XFER_copies &) = default;
    // The origins marked on these copies end with them (model/host_origin.h).
    ~XFER_copies() { vHost_origin_forget(this, sizeof *this); }
};
