// Where the data in a host copy came from. The workbench dialogs use it to keep
// what the technician uploaded, loaded or typed: a view chosen later fills only
// host copies that hold nothing, a record never read is not offered for download,
// and built-in defaults are named as defaults before they reach the handpiece.
#pragma once

#include <cstddef>
#include <cstdint>

struct HOST_copies;

enum HOST_ORIGIN : std::uint8_t {
    ORIGIN_NONE = 0,      // never filled (or cleared)
    ORIGIN_HANDPIECE = 1, // read from the handpiece
    ORIGIN_DEFAULTS = 2,  // the built-in default image
    ORIGIN_FILE = 3,      // loaded from a settings file
    ORIGIN_EDITED = 4,    // filled, then changed by the technician
};

// The origin of the host copy at `host` (ORIGIN_NONE for one never marked).
HOST_ORIGIN iHost_origin(const void *host);
void vHost_origin_set(const void *host, HOST_ORIGIN origin);
// An edit keeps "defaults" (an edited default is still mostly the default) and
// turns any other filled origin into ORIGIN_EDITED.
void vHost_origin_edited(const void *host);
// Forgets every origin (tests).
void vHost_origin_reset();
// Forgets the origins of the host copies within size bytes from begin: a record of
// host copies that ends takes them along, so a later record at the same address
// starts with nothing marked.
void vHost_origin_forget(const void *begin, std::size_t size);

// "Uploaded from the handpiece", "Built-in defaults", ... for messages.
const char *szHost_origin(HOST_ORIGIN origin);

// The host copies in `copies` a view needs (view 1: TW_setup; view 2: TWII_setup and
// TWII_settings) filled with the built-in defaults where they hold nothing, or
// only defaults. A host copy holding data read from a handpiece, a file or typed
// in is kept: every record a view fills belongs to that view's generation, so
// such data is never replaced by a view choice. Answers how many were filled.
int iView_fill_defaults(HOST_copies &copies, std::uint32_t dView);
