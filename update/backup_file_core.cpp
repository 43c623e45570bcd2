// Backup image of the three calibration records.
#include <cstring>

#include "update/backup_file.h"

static_assert(sizeof(COMM_version) == dBACKUP_VERSION_SIZE);
static_assert(sizeof(TWII_settings) == dBACKUP_SETTINGS_SIZE);
static_assert(sizeof(TWII_setup) == dBACKUP_SETUP_SIZE);
static_assert(offsetof(TWII_settings, dBattery_ADC_full) == dBACKUP_OFS_BATTERY_FULL);
static_assert(offsetof(TWII_settings, dBattery_ADC_low) == dBACKUP_OFS_BATTERY_LOW);
static_assert(offsetof(COMM_version, snSerial_number) == dBACKUP_OFS_SERIAL);

void vBackup_pack(const HOST_copies &copies, std::uint8_t *qbyFile)
{
    std::memcpy(qbyFile, &copies.gCOMM_version, dBACKUP_VERSION_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE, &copies.gTWII_settings, dBACKUP_SETTINGS_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, &copies.gTWII_setup, dBACKUP_SETUP_SIZE);
}

bool bBackup_unpack(HOST_copies &copies, const std::uint8_t *qbyData, std::size_t dSize, bool bRepair)
{
    if (!qbyData || dSize < dBACKUP_FILE_SIZE) return false;
    std::memcpy(&copies.gCOMM_version, qbyData, dBACKUP_VERSION_SIZE);
    std::memcpy(&copies.gTWII_settings, qbyData + dBACKUP_VERSION_SIZE, dBACKUP_SETTINGS_SIZE);
    std::memcpy(&copies.gTWII_setup, qbyData + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, dBACKUP_SETUP_SIZE);
    if (bRepair) {
        copies.gTWII_settings.dBattery_ADC_full = dBACKUP_BATTERY_FULL;
        copies.gTWII_settings.dBattery_ADC_low = dBACKUP_BATTERY_LOW;
    }
    return true;
}
