// Backup files on disk: exact size, whole-file reads, and a replacement that never
// leaves a half-written file in place of a good one.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/host_copies.h"
#include "update/backup_file.h"

namespace {

// Each test gets its own scratch directory under the system temp path. Files there are named
// through Path, so tests cannot see each other's files.
class BackupFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        // The process id keeps concurrent runs apart. The trailing backslash lets Path append a
        // bare name.
        dir_ = std::string(temp) + "wt_backup_" + std::to_string(GetCurrentProcessId()) + "\\";
        // The result is ignored, so a directory left behind by an earlier run is simply reused.
        CreateDirectoryA(dir_.c_str(), nullptr);
        // Zeroing the whole record first gives the serial a terminator and fixes every other byte,
        // so saved images compare byte for byte.
        std::memset(&Copies.gCOMM_version, 0, sizeof Copies.gCOMM_version);
        vSn_set(Copies.gCOMM_version.snSerial_number, "H20");
        Copies.gTWII_settings.dBattery_ADC_full = 811;
        Copies.gTWII_setup.dHeader = 16;
    }
    void TearDown() override
    {
        // These are all the names the tests create. Some are files and some are directories
        // (a.tmp, d), so each name gets both calls and the call for the wrong kind just fails. The
        // directory can only be removed once it is empty, so it goes last.
        for (const char *name :
             {"a", "a.tmp", "d", "d.tmp", "TWC_version_settings", "TWC_version_settings_H20",
              "TWC_version_settings_H20_", "TWC_version_settings_.._.._x", "TWC_version_settings_C__x"}) {
            std::string p = dir_ + name;
            DeleteFileA(p.c_str());
            RemoveDirectoryA(p.c_str());
        }
        RemoveDirectoryA(dir_.c_str());
    }
    std::string Path(const char *name) const { return dir_ + name; }
    // Reads the whole file as bytes; a missing file gives an empty vector.
    static std::vector<std::uint8_t> Read(const std::string &p)
    {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string &p, const std::vector<std::uint8_t> &bytes)
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static bool Exists(const std::string &p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::string dir_;
    HOST_copies Copies;
};

} // namespace

// The saved file must equal vBackup_pack's image of the same records, and the temporary used while
// writing must be gone.
TEST_F(BackupFile, SaveWritesExactly2036BytesOfTheRecords)
{
    ASSERT_TRUE(bBackup_save_file(nullptr, Copies, Path("a").c_str()));
    std::vector<std::uint8_t> bytes = Read(Path("a"));
    ASSERT_EQ(bytes.size(), 2036u);
    std::uint8_t image[dBACKUP_FILE_SIZE];
    vBackup_pack(Copies, image);
    EXPECT_EQ(std::memcmp(bytes.data(), image, sizeof image), 0);
    EXPECT_FALSE(Exists(Path("a.tmp")));
}

TEST_F(BackupFile, SavingAgainReplacesTheFile)
{
    // 5000 bytes is longer than a backup, so the save passes only if the old content is truncated,
    // not overwritten in place.
    Write(Path("a"), std::vector<std::uint8_t>(5000, 0xEE));
    ASSERT_TRUE(bBackup_save_file(nullptr, Copies, Path("a").c_str()));
    EXPECT_EQ(Read(Path("a")).size(), 2036u);
}

TEST_F(BackupFile, AFileThatCannotBeWrittenLeavesTheOldOne)
{
    std::vector<std::uint8_t> good(2036, 0x11);
    Write(Path("a"), good);
    // A directory already sitting at the temporary name makes the save fail before it can touch
    // "a".
    ASSERT_TRUE(CreateDirectoryA(Path("a.tmp").c_str(), nullptr)); // the new file cannot be made
    EXPECT_FALSE(bBackup_save_file(nullptr, Copies, Path("a").c_str()));
    EXPECT_EQ(Read(Path("a")), good);
}

TEST_F(BackupFile, AFailedReplacementLeavesNoTemporary)
{
    // Renaming a file onto a directory fails. The save must then clean up its temporary and leave
    // "d" a directory.
    ASSERT_TRUE(CreateDirectoryA(Path("d").c_str(), nullptr)); // cannot be replaced by a file
    EXPECT_FALSE(bBackup_save_file(nullptr, Copies, Path("d").c_str()));
    EXPECT_FALSE(Exists(Path("d.tmp")));
    EXPECT_EQ(GetFileAttributesA(Path("d").c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY});
}

TEST_F(BackupFile, LoadReadsAWholeFileOnly)
{
    ASSERT_TRUE(bBackup_save_file(nullptr, Copies, Path("a").c_str()));
    Copies.gTWII_settings.dBattery_ADC_full = 1;
    // A load returns 6 when accepted and 7 when refused. Without repair the saved 811 comes back;
    // with repair the battery thresholds become 704 and 560 whatever the file held.
    EXPECT_EQ(iBackup_load_file(nullptr, Copies, Path("a").c_str(), false), 6);
    EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_full, 811u);
    EXPECT_EQ(iBackup_load_file(nullptr, Copies, Path("a").c_str(), true), 6);
    EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_full, 704u);
    EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_low, 560u);
    // one byte short: refused, records untouched
    std::vector<std::uint8_t> bytes = Read(Path("a"));
    // 2035 bytes is one short. The serial is also overwritten with 'X' so that any partial copy
    // would show in the serial check below.
    bytes.pop_back();
    std::memset(bytes.data() + 26, 'X', 3);
    Write(Path("a"), bytes);
    EXPECT_EQ(iBackup_load_file(nullptr, Copies, Path("a").c_str(), false), 7);
    EXPECT_STREQ(Copies.gCOMM_version.snSerial_number, "H20");
    // A file that does not exist is refused with the same code as a short one.
    EXPECT_EQ(iBackup_load_file(nullptr, Copies, Path("missing").c_str(), false), 7);
}

// A file with a value no handpiece uses is refused whole: no record changes.
TEST_F(BackupFile, LoadRefusesValuesOutOfRange)
{
    ASSERT_TRUE(bBackup_save_file(nullptr, Copies, Path("a").c_str()));
    const std::vector<std::uint8_t> good = Read(Path("a"));
    ASSERT_EQ(good.size(), 2036u);
    struct Case {
        const char *szName;
        std::size_t dAt;
        std::uint32_t dWord;
    };
    // 0x7FC00000 is a quiet NaN and 0x7F800000 is +infinity as IEEE floats. 0xFFFFFFFF is beyond
    // any accepted sample count.
    const Case qCases[] = {
        {"NaN reference slope", 260 + 4 + 8, 0x7FC00000u},
        {"infinite delta", 260 + 316, 0x7F800000u},
        {"sample count 0xFFFFFFFF", 260 + 272, 0xFFFFFFFFu},
    };
    for (const Case &c : qCases) {
        SCOPED_TRACE(c.szName);
        std::vector<std::uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.dAt, &c.dWord, 4);
        Write(Path("a"), bytes);
        // The sentinel 1 reveals whether any record was written before the refusal.
        Copies.gTWII_settings.dBattery_ADC_full = 1;
        EXPECT_EQ(iBackup_load_file(nullptr, Copies, Path("a").c_str(), false), 7);
        EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_full, 1u) << "no record changed";
        std::uint32_t dNow = 0;
        // Every case lies inside the settings record, so its offset there is dAt minus 260.
        std::memcpy(&dNow, reinterpret_cast<const std::uint8_t *>(&Copies.gTWII_settings) + (c.dAt - 260), 4);
        EXPECT_NE(dNow, c.dWord);
    }
    Write(Path("a"), good);
    // Writing back the unspoiled bytes shows that each refusal came from the one changed word.
    EXPECT_EQ(iBackup_load_file(nullptr, Copies, Path("a").c_str(), false), 6) << "the file as saved loads";
    EXPECT_EQ(Copies.gTWII_settings.dBattery_ADC_full, 811u);
}

TEST_F(BackupFile, UpdaterPairWrittenWholeUnderSafeNames)
{
    struct Case {
        const char *serial;
        const char *name;
    };
    // Path characters ('.', '/', '\\', ':') become '_'. "H20." gets its own name because Windows
    // drops trailing dots, which would otherwise make it H20's file.
    const Case cases[] = {
        {"H20", "TWC_version_settings_H20"},
        {"H20.", "TWC_version_settings_H20_"}, // not the same file as H20's
        {"../../x", "TWC_version_settings_.._.._x"},
        {"C:\\x", "TWC_version_settings_C__x"},
    };
    for (const Case &c : cases) {
        std::uint8_t version[dBACKUP_VERSION_SIZE] = {}, settings[dBACKUP_SETTINGS_SIZE] = {},
                     setup[dBACKUP_SETUP_SIZE] = {};
        // At most 25 bytes are copied. The zero-initialised array supplies the terminator for
        // these short serials.
        std::strncpy(reinterpret_cast<char *>(version + dBACKUP_OFS_SERIAL), c.serial, 25);
        // These markers land at file offsets 260 (first settings byte) and 2035 (last setup byte),
        // proving each record sits at its place in both files.
        settings[0] = 0x42;
        setup[dBACKUP_SETUP_SIZE - 1] = 0x43;
        SW_backup B = {version, settings, setup, dir_.c_str(), nullptr};
        ASSERT_TRUE(bBackup_write_whole(B)) << c.serial;
        for (const std::string &p : {Path("TWC_version_settings"), Path(c.name)}) {
            std::vector<std::uint8_t> bytes = Read(p);
            ASSERT_EQ(bytes.size(), 2036u) << p;
            EXPECT_EQ(bytes[260], 0x42);
            EXPECT_EQ(bytes[2035], 0x43);
            EXPECT_FALSE(Exists(p + ".tmp"));
        }
    }
    // The "H20." round ran after H20's, and its file must not have replaced this one.
    EXPECT_TRUE(Exists(Path("TWC_version_settings_H20"))); // not replaced by "H20."
}
