#include "update/backup_check.h"

#include <cstdio>
#include <cstring>

#include "model/catalogue.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"
#include "update/updater_backup.h"

namespace {

bool bWhy(char *szWhy, std::size_t dCap, const char *szText)
{
    if (szWhy && dCap) std::snprintf(szWhy, dCap, "%s", szText);
    return false;
}

// A text field of 26 bytes: terminated inside the field, no control characters.
bool bText_ok(const char *sn, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(sn[i]);
        if (c == 0) return true;
        if (c < 0x20 || c == 0x7F) return false;
    }
    return false;
}

} // namespace

bool bSettings_file_check(const std::uint8_t *qbyData, std::size_t dSize, char *szWhy, std::size_t dCap)
{
    if (!qbyData) return bWhy(szWhy, dCap, "nothing was read");
    if (dSize != dBACKUP_FILE_SIZE) {
        char sz[120];
        std::snprintf(sz, sizeof sz, "it has %llu bytes; a settings file has %llu",
                      static_cast<unsigned long long>(dSize), static_cast<unsigned long long>(dBACKUP_FILE_SIZE));
        return bWhy(szWhy, dCap, sz);
    }
    COMM_version v;
    TWII_settings set;
    TWII_setup setup;
    std::memcpy(&v, qbyData, sizeof v);
    std::memcpy(&set, qbyData + dBACKUP_VERSION_SIZE, sizeof set);
    std::memcpy(&setup, qbyData + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, sizeof setup);
    const char *qsn[] = {v.snName,         v.snSerial_number, v.snRelease, v.snVersion, v.snRelease_date,
                         v.snInstall_date, v.snPart,          v.snMFG1,    v.snMFG2,    v.snMFG3};
    for (const char *sn : qsn)
        if (!bText_ok(sn, 26)) return bWhy(szWhy, dCap, "its identity record holds no readable texts");
    if ((setup.dHeader != TWII_SETUP_HEADER && setup.dHeader != TWII_SETUP_HEADER_OLD) || setup.dSensor_spec > 16 ||
        setup.dSensor_LED > 16)
        return bWhy(szWhy, dCap, "its setup record does not describe 16 channels");
    if (set.dAuto_min > set.dAuto_max) return bWhy(szWhy, dCap, "its settings hold sample counts no handpiece uses");
    char szField[dBACKUP_PROBLEM];
    if (!bBackup_check(qbyData, szField, sizeof szField)) {
        char sz[dBACKUP_PROBLEM + 48];
        std::snprintf(sz, sizeof sz, "it holds a value no handpiece uses (%s)", szField);
        return bWhy(szWhy, dCap, sz);
    }
    return true;
}
