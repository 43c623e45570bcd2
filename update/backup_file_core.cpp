// Backup image of the three calibration records.
#include <cstring>

#include "model/host_copies.h"
#include "update/backup_file.h"

static_assert(sizeof(COMM_version) == dBACKUP_VERSION_SIZE);
static_assert(sizeof(TWII_settings) == dBACKUP_SETTINGS_SIZE);
static_assert(sizeof(TWII_setup) == dBACKUP_SETUP_SIZE);
static_assert(offsetof(TWII_settings, dBattery_ADC_full) == dBACKUP_OFS_BATTERY_FULL);
static_assert(offsetof(TWII_settings, dBattery_ADC_low) == dBACKUP_OFS_BATTERY_LOW);
static_assert(offsetof(COMM_version, snSerial_number) == dBACKUP_OFS_SERIAL);

void vBackup_pack(std::uint8_t *qbyFile)
{
    std::memcpy(qbyFile, &gCOMM_version, dBACKUP_VERSION_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE, &gTWII_settings, dBACKUP_SETTINGS_SIZE);
    std::memcpy(qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, &gTWII_setup, dBACKUP_SETUP_SIZE);
}

bool bBackup_unpack(const std::uint8_t *qbyData, std::size_t dSize, bool bRepair)
{
    if (!qbyData || dSize < dBACKUP_FILE_SIZE) return false;
    std::memcpy(&gCOMM_version, qbyData, dBACKUP_VERSION_SIZE);
    std::memcpy(&gTWII_settings, qbyData + dBACKUP_VERSION_SIZE, dBACKUP_SETTINGS_SIZE);
    std::memcpy(&gTWII_setup, qbyData + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, dBACKUP_SETUP_SIZE);
    if (bRepair) {
        gTWII_settings.dBattery_ADC_full = dBACKUP_BATTERY_FULL;
        gTWII_settings.dBattery_ADC_low = dBACKUP_BATTERY_LOW;
    }
    return true;
}
