// The backup image: the three records back to back, exactly as the host copies hold
// them, and a short image refused without touching any record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/host_copies.h"
#include "update/backup_file.h"

namespace {

// Puts recognisable values at known offsets. Each record is zeroed first so unused and reserved
// bytes are defined when images are compared.
void Fill_records(HOST_copies &Copies)
{
    std::memset(&Copies.gCOMM_version, 0, sizeof Copies.gCOMM_version);
    vSn_set(Copies.gCOMM_version.snName, "Tintwand Pocket");
    vSn_set(Copies.gCOMM_version.snSerial_number, "H20");
    vSn_set(Copies.gCOMM_version.snVersion, "TW0A.00.26.00");
    vSn_set(Copies.gCOMM_version.snMFG3, "m3");
    std::memset(&Copies.gTWII_settings, 0, sizeof Copies.gTWII_settings);
    Copies.gTWII_settings.fGain_lin = 1.0f;
    Copies.gTWII_settings.dSamples = 0x01020304;
    Copies.gTWII_settings.dBattery_ADC_full = 811;
    Copies.gTWII_settings.dBattery_ADC_low = 599;
    // The last settings byte lands at file offset 260 + 383 = 643.
    Copies.gTWII_settings.qbyReserved[31] = 0x77;
    std::memset(&Copies.gTWII_setup, 0, sizeof Copies.gTWII_setup);
    Copies.gTWII_setup.dHeader = 16;
    Copies.gTWII_setup.qRef[3].DeltaE = 0.7f;
}

// Reads through memcpy because file offsets need not be aligned; the result is in host byte order.
std::uint32_t U32(const std::uint8_t *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

TEST(BackupImage, ThreeRecordsBackToBackInPCOrder)
{
    HOST_copies Copies;
    Fill_records(Copies);
    std::uint8_t file[dBACKUP_FILE_SIZE];
    ASSERT_EQ(sizeof file, 2036u);
    vBackup_pack(Copies, file);
    // The text fields start at offsets 0, 26, 78 and 234 of the identity record, which opens the
    // file.
    EXPECT_STREQ(reinterpret_cast<const char *>(file + 0), "Tintwand Pocket");
    EXPECT_STREQ(reinterpret_cast<const char *>(file + 26), "H20");
    EXPECT_STREQ(reinterpret_cast<const char *>(file + 78), "TW0A.00.26.00");
    EXPECT_STREQ(reinterpret_cast<const char *>(file + 234), "m3");
    // settings at 260, little-endian
    const std::uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(std::memcmp(file + 260, one, 4), 0);
    // dSamples is 0x01020304, so in little-endian order its lowest byte, 0x04, comes first.
    EXPECT_EQ(file[260 + 272], 0x04);
    EXPECT_EQ(U32(file + 260 + 308), 811u);
    EXPECT_EQ(file[260 + 383], 0x77);
    // setup at 644
    EXPECT_EQ(U32(file + 644), 16u);
    float delta;
    // This is qRef[3].DeltaE: setup at 644, qRef at 704 within it, 172 bytes per entry and DeltaE
    // at 168. That gives 644 + 704 + 516 + 168 = 2032.
    std::memcpy(&delta, file + 644 + 704 + 3 * 172 + 168, 4);
    EXPECT_FLOAT_EQ(delta, 0.7f);
}

TEST(BackupImage, UnpackRestoresEveryByte)
{
    HOST_copies Copies;
    Fill_records(Copies);
    std::uint8_t file[dBACKUP_FILE_SIZE];
    vBackup_pack(Copies, file);
    // Filling with 0xAA makes any byte that unpack fails to restore show up when the records are
    // packed again.
    std::memset(&Copies.gCOMM_version, 0xAA, sizeof Copies.gCOMM_version);
    std::memset(&Copies.gTWII_settings, 0xAA, sizeof Copies.gTWII_settings);
    std::memset(&Copies.gTWII_setup, 0xAA, sizeof Copies.gTWII_setup);
    ASSERT_TRUE(bBackup_unpack(Copies, file, sizeof file, false));
    std::uint8_t again[dBACKUP_FILE_SIZE];
    vBackup_pack(Copies, again);
    EXPECT_EQ(std::memcmp(file, again, sizeof file), 0);
}

TEST(BackupImage, RepairChangesOnlyTheBatteryThresholds)
{
    HOST_copies Copies;
    Fill_records(Copies);
    std::uint8_t file[dBACKUP_FILE_SIZE];
    vBackup_pack(Copies, file);
    ASSERT_TRUE(bBackup_unpack(Copies, file, sizeof file, true));
    EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_full, 704u);
    EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_low, 560u);
    std::uint8_t after[dBACKUP_FILE_SIZE];
    vBackup_pack(Copies, after);
    for (std::size_t i = 0; i < sizeof file; ++i) {
        // Offsets 568 to 575 hold the two battery thresholds, the only bytes repair may change.
        bool battery = i >= 260 + 308 && i < 260 + 316;
        if (!battery) {
            ASSERT_EQ(after[i], file[i]) << "byte " << i;
        }
    }
}

TEST(BackupImage, ShortImageRefusedLongerAccepted)
{
    HOST_copies Copies;
    Fill_records(Copies);
    std::vector<std::uint8_t> file(dBACKUP_FILE_SIZE + 10, 0x5A);
    // Passing a length one short is refused, and the records keep their filled values.
    EXPECT_FALSE(bBackup_unpack(Copies, file.data(), dBACKUP_FILE_SIZE - 1, false));
    EXPECT_STREQ(Copies.gCOMM_version.snSerial_number, "H20"); // nothing changed
    EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_full, 811u);
    EXPECT_FALSE(bBackup_unpack(Copies, nullptr, dBACKUP_FILE_SIZE, false));
    // A longer buffer is accepted and only its first 2036 bytes are read, so dHeader becomes four
    // 0x5A bytes.
    EXPECT_TRUE(bBackup_unpack(Copies, file.data(), file.size(), false));
    EXPECT_EQ(Copies.gTWII_setup.dHeader, 0x5A5A5A5Au);
}
