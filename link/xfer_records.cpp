// Host copies of the records the transfer engine moves (see xfer_records.h).
#include "link/xfer_records.h"

#include "model/host_copies.h"

TW_norm gTW_norm;
TWII_norm gTWII_norm;
TUVO_shade_details gTUVO_shade_details;
TW_results gTW_results[TW_RESULTS_QUEUE];
TWII_results gTWII_results;
TW_data gTW_data;
TWII_data gTWII_data;
TUVO_SHADE gTUVO_shade[SHADE_TABLES];
COMM_display_text gCOMM_display_text;
TW_touchscreen gTW_touchscreen;
TWII_meas gTWII_meas;
TWII_verify gTWII_verify;
TWII_mode gTWII_mode;

namespace {
template <typename T> void *pCopy(T &record, std::size_t *element)
{
    *element = sizeof record;
    return &record;
}
} // namespace

void *pXfer_host(LINK_session &session, XFER_record record, std::size_t *element)
{
    switch (record) {
    case XFER_CATALOGUE: return pCopy(gCOMM_structure_table, element);
    case XFER_VERSION: return pCopy(gCOMM_version, element);
    case XFER_TW_SETUP: return pCopy(gTW_setup, element);
    case XFER_TWII_SETUP: return pCopy(gTWII_setup, element);
    case XFER_SETTINGS: return pCopy(gTWII_settings, element);
    case XFER_MODE: return pCopy(gTWII_mode, element);
    case XFER_TW_NORM: return pCopy(gTW_norm, element);
    case XFER_TWII_NORM: return pCopy(gTWII_norm, element);
    case XFER_DETAILS: return pCopy(gTUVO_shade_details, element);
    case XFER_TW_RESULTS: return pCopy(gTW_results[0], element);
    case XFER_TWII_RESULTS: return pCopy(gTWII_results, element);
    case XFER_TW_DATA: return pCopy(gTW_data, element);
    case XFER_TWII_DATA: return pCopy(gTWII_data, element);
    case XFER_SHADES: return pCopy(gTUVO_shade[0], element);
    case XFER_DISPLAY_TEXT: return pCopy(gCOMM_display_text, element);
    case XFER_TOUCH: return pCopy(gTW_touchscreen, element);
    case XFER_MEAS: return pCopy(gTWII_meas, element);
    case XFER_USB_HOST: return pCopy(session.Host.qdHost, element);
    case XFER_PS_PARM: return pCopy(gTW_setup.PS, element);
    case XFER_VERIFY: return pCopy(gTWII_verify, element);
    default: *element = 0; return nullptr;
    }
}

XFER_record iXfer_record_at(LINK_session &session, const void *host, std::uint32_t *table)
{
    if (table) *table = 0;
    if (!host) return XFER_NONE;
    for (std::uint32_t r = 0; r < XFER_RECORDS; ++r) {
        std::size_t element = 0;
        const auto *base =
            static_cast<const std::uint8_t *>(pXfer_host(session, static_cast<XFER_record>(r), &element));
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
