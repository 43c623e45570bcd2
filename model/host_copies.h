// The host copies (PC images) of the handpiece's identification records and the
// structure sizes of the connected release: one record, a field of the link
// session (LINK_session::Copies), handed to whoever fills or reads them. The
// identification clears the catalogue, COMM_version, both setup records and the
// settings record (and on TWII links the size table) before reading them again.
#pragma once

#include <cstdint>

#include "model/catalogue.h"
#include "model/host_origin.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"
#include "model/tw_setup.h"
#include "model/version_table.h"

struct HOST_copies {
    COMM_structure_table gCOMM_structure_table{}; // target addresses
    COMM_structure_table gCOMM_structure_size{};  // TWII: the handpiece's own sizes
    COMM_version gCOMM_version{};                 // its snVersion is the connected release
    TW_setup gTW_setup{};
    TWII_setup gTWII_setup{};
    TWII_settings gTWII_settings{};
    // Windows size of each catalogue slot in the connected release: the number of
    // bytes a transfer moves. Starts as vVersion_sizes_start leaves it; the
    // identification sets it with bVersion_sizes.
    std::uint32_t qdWindows_size[CATALOGUE_SLOTS] = {260, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 68};

    HOST_copies() = default;
    HOST_copies(const HOST_copies &) = default;
    HOST_copies &operator=(const HOST_copies &) = default;
    // The origins marked on these copies end with them (model/host_origin.h).
    ~HOST_copies() { vHost_origin_forget(this, sizeof *this); }
};
