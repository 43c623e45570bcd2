// From a record's name to its host copy in a session (see xfer_records.h).
#include "link/xfer_records.h"

namespace {
template <typename T> void *pCopy(T &record, std::size_t *element)
{
    *element = sizeof record;
    return &record;
}
} // namespace

// Maps a record name to its host copy with one case per name; an unknown name gets a null address
// and *element 0, so callers must check the address before using the size.
void *pXfer_host(LINK_session &session, XFER_record record, std::size_t *element)
{
    switch (record) {
    case XFER_CATALOGUE: return pCopy(session.Copies.gCOMM_structure_table, element);
    case XFER_VERSION: return pCopy(session.Copies.gCOMM_version, element);
    case XFER_TW_SETUP: return pCopy(session.Copies.gTW_setup, element);
    case XFER_TWII_SETUP: return pCopy(session.Copies.gTWII_setup, element);
    case XFER_SETTINGS: return pCopy(session.Copies.gTWII_settings, element);
    case XFER_MODE: return pCopy(session.Xfer.gTWII_mode, element);
    case XFER_TW_NORM: return pCopy(session.Xfer.gTW_norm, element);
    case XFER_TWII_NORM: return pCopy(session.Xfer.gTWII_norm, element);
    case XFER_DETAILS: return pCopy(session.Xfer.gTUVO_shade_details, element);
    // The results queue is addressed through its first entry, so *element is the size of one
    // entry; later entries follow at multiples of that size.
    case XFER_TW_RESULTS: return pCopy(session.Xfer.gTW_results[0], element);
    case XFER_TWII_RESULTS: return pCopy(session.Xfer.gTWII_results, element);
    case XFER_TW_DATA: return pCopy(session.Xfer.gTW_data, element);
    case XFER_TWII_DATA: return pCopy(session.Xfer.gTWII_data, element);
    // As with the results queue, this gives the first shade table and the size of one table;
    // iXfer_record_at walks the others with this stride.
    case XFER_SHADES: return pCopy(session.Xfer.gTUVO_shade[0], element);
    case XFER_DISPLAY_TEXT: return pCopy(session.Xfer.gCOMM_display_text, element);
    case XFER_TOUCH: return pCopy(session.Xfer.gTW_touchscreen, element);
    case XFER_MEAS: return pCopy(session.Xfer.gTWII_meas, element);
    case XFER_USB_HOST: return pCopy(session.Host.qdHost, element);
    // A field inside the TW setup copy, so this host lies within the range of XFER_TW_SETUP's
    // host.
    case XFER_PS_PARM: return pCopy(session.Copies.gTW_setup.PS, element);
    case XFER_VERIFY: return pCopy(session.Xfer.gTWII_verify, element);
    default: *element = 0; return nullptr;
    }
}

// Reverse lookup by a linear scan over every record name in ascending order; the first name whose
// address matches wins.
XFER_record iXfer_record_at(LINK_session &session, const void *host, std::uint32_t *table)
{
    // Reset before the null check so the caller reads 0 on every path that finds no shade table.
    if (table) *table = 0;
    if (!host) return XFER_NONE;
    for (std::uint32_t r = 0; r < XFER_RECORDS; ++r) {
        std::size_t element = 0;
        const auto *base =
            static_cast<const std::uint8_t *>(pXfer_host(session, static_cast<XFER_record>(r), &element));
        // Names that pXfer_host does not know give a null base and are skipped.
        if (!base) continue;
        // The shade tables one by one; every other record by its start.
        const std::uint32_t n = r == XFER_SHADES ? qXFER_RULES[r].dCount : 1;
        for (std::uint32_t i = 0; i < n; ++i)
            if (base + i * element == host) {
                if (table) *table = i;
                return static_cast<XFER_record>(r);
            }
    }
    return XFER_NONE;
}
