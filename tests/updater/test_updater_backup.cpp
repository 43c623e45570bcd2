// The updater's settings backup file, in a folder of its own.
#include "update/updater_backup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string sAsked_text, sAsked_caption;
int dAnswer = BACKUP_YES;
int dAsked = 0;

int ask(const char* szText, const char* szCaption)
{
    ++dAsked;
    sAsked_text = szText;
    sAsked_caption = szCaption;
    return dAnswer;
}

struct Backup : ::testing::Test {
    fs::path dir;
    std::string sFolder;
    std::vector<std::uint8_t> qbyVersion = std::vector<std::uint8_t>(dBACKUP_VERSION_SIZE);
    std::vector<std::uint8_t> qbySettings = std::vector<std::uint8_t>(dBACKUP_SETTINGS_SIZE);
    std::vector<std::uint8_t> qbySetup = std::vector<std::uint8_t>(dBACKUP_SETUP_SIZE);
    SW_backup B{};

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("wt_backup_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        sFolder = dir.string() + static_cast<char>(fs::path::preferred_separator);
        for (std::size_t i = 0; i < qbySettings.size(); ++i) qbySettings[i] = static_cast<std::uint8_t>(i + 1);
        for (std::size_t i = 0; i < qbySetup.size(); ++i) qbySetup[i] = static_cast<std::uint8_t>(i * 5);
        set_serial("H20");
        std::memcpy(qbyVersion.data(), "Tintwand Pocket", 15);
        B = {qbyVersion.data(), qbySettings.data(), qbySetup.data(), sFolder.c_str(), ask};
        dAnswer = BACKUP_YES;
        dAsked = 0;
    }
    void TearDown() override { fs::remove_all(dir); }

    void set_serial(const char* sz)
    {
        std::memset(qbyVersion.data() + 26, 0, 26);
        std::memcpy(qbyVersion.data() + 26, sz, std::strlen(sz));
    }

    std::vector<std::uint8_t> file(const std::string& sName) const
    {
        std::ifstream f(dir / sName, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    std::vector<std::uint8_t> expected() const
    {
        std::vector<std::uint8_t> q = qbyVersion;
        q.insert(q.end(), qbySettings.begin(), qbySettings.end());
        q.insert(q.end(), qbySetup.begin(), qbySetup.end());
        return q;
    }
};

TEST_F(Backup, WritesBothFilesRecordByRecord)
{
    ASSERT_TRUE(bBackup_write(B));
    const auto q = expected();
    ASSERT_EQ(q.size(), 2036u);
    EXPECT_EQ(file("TWC_version_settings"), q);
    EXPECT_EQ(file("TWC_version_settings_H20"), q);
}

TEST_F(Backup, SecondHandpieceReplacesTheFixedFileAndAddsASerialCopy)
{
    ASSERT_TRUE(bBackup_write(B));
    const auto qFirst = expected();
    set_serial("K7");
    qbySettings[0] = 0xEE;
    ASSERT_TRUE(bBackup_write(B));
    EXPECT_EQ(file("TWC_version_settings"), expected());
    EXPECT_EQ(file("TWC_version_settings_K7"), expected());
    EXPECT_EQ(file("TWC_version_settings_H20"), qFirst);
}

TEST_F(Backup, SerialCopyNames)
{
    struct Case {
        const char* szSerial;
        const char* szName;
    };
    for (const Case& c : {Case{"H20", "TWC_version_settings_H20"}, Case{"", "TWC_version_settings_"},
                          Case{"..\\..\\evil", "TWC_version_settings_.._.._evil"},
                          Case{"a/b:c*d?e", "TWC_version_settings_a_b_c_d_e"},
                          Case{"1234567890123456789012345", "TWC_version_settings_1234567890123456789012345"}}) {
        set_serial(c.szSerial);
        char szName[dBACKUP_NAME];
        ASSERT_TRUE(bBackup_serial_name(B, szName, sizeof szName));
        EXPECT_EQ(std::string(szName), sFolder + c.szName) << c.szSerial;
    }
    // A serial field without its terminator is taken to 25 characters.
    std::memset(qbyVersion.data() + 26, 'S', 26);
    char szName[dBACKUP_NAME];
    ASSERT_TRUE(bBackup_serial_name(B, szName, sizeof szName));
    EXPECT_EQ(std::string(szName), sFolder + "TWC_version_settings_" + std::string(25, 'S'));
}

TEST_F(Backup, WriteFailsWhenTheSerialCopyCannotBeCreated)
{
    set_serial("H20");
    fs::create_directory(dir / "TWC_version_settings_H20");  // a folder in the way
    EXPECT_FALSE(bBackup_write(B));
}

TEST_F(Backup, WriteFailsWhenTheFolderIsMissing)
{
    std::string sMissing = sFolder + "missing" + static_cast<char>(fs::path::preferred_separator);
    B.szFolder = sMissing.c_str();
    EXPECT_FALSE(bBackup_write(B));
}

TEST_F(Backup, ReadWithTheQuestionShowsTheFilesSerialAndReturnsTheAnswer)
{
    ASSERT_TRUE(bBackup_write(B));
    const auto q = expected();
    for (int dUser : {static_cast<int>(BACKUP_YES), static_cast<int>(BACKUP_NO), static_cast<int>(BACKUP_CANCEL), 0}) {
        std::fill(qbyVersion.begin(), qbyVersion.end(), 0);
        std::fill(qbySettings.begin(), qbySettings.end(), 0);
        std::fill(qbySetup.begin(), qbySetup.end(), 0);
        dAnswer = dUser;
        const int dExpected = dUser == 0 ? BACKUP_CANCEL : dUser;
        EXPECT_EQ(iBackup_read(B, true, false), dExpected);
        EXPECT_EQ(sAsked_caption, "H20");
        EXPECT_EQ(sAsked_text, szBACKUP_QUESTION);
        EXPECT_EQ(expected(), q) << "the records are loaded before the question";
    }
}

TEST_F(Backup, ReadWithoutTheQuestionAndWithTheBatteryRepair)
{
    ASSERT_TRUE(bBackup_write(B));
    auto q = expected();
    std::fill(qbySettings.begin(), qbySettings.end(), 0);
    EXPECT_EQ(iBackup_read(B, false, true), BACKUP_YES);
    EXPECT_EQ(dAsked, 0);
    std::uint32_t dFull = 0, dLow = 0;
    std::memcpy(&dFull, qbySettings.data() + 308, 4);
    std::memcpy(&dLow, qbySettings.data() + 312, 4);
    EXPECT_EQ(dFull, 704u);
    EXPECT_EQ(dLow, 560u);
    // Everything else exactly as in the file.
    std::memcpy(q.data() + 260 + 308, &dFull, 4);
    std::memcpy(q.data() + 260 + 312, &dLow, 4);
    EXPECT_EQ(expected(), q);
}

TEST_F(Backup, MissingOrShortFileReadsAsNoAndChangesNothing)
{
    EXPECT_EQ(iBackup_read(B, true, false), BACKUP_NO);
    EXPECT_EQ(dAsked, 0);
    ASSERT_TRUE(bBackup_write(B));
    const auto q = expected();
    fs::resize_file(dir / "TWC_version_settings", 2035);
    std::fill(qbySettings.begin(), qbySettings.end(), 0x11);
    const auto qBefore = expected();
    EXPECT_EQ(iBackup_read(B, true, true), BACKUP_NO);
    EXPECT_EQ(expected(), qBefore);
    EXPECT_EQ(dAsked, 0);
    // Extra bytes after the third record are ignored.
    {
        std::ofstream f(dir / "TWC_version_settings", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(q.data()), static_cast<std::streamsize>(q.size()));
        f.write("extra", 5);
    }
    EXPECT_EQ(iBackup_read(B, false, false), BACKUP_YES);
    EXPECT_EQ(expected(), q);
}

TEST_F(Backup, DeleteRemovesOnlyTheFixedName)
{
    ASSERT_TRUE(bBackup_write(B));
    vBackup_delete(B);
    EXPECT_FALSE(fs::exists(dir / "TWC_version_settings"));
    EXPECT_TRUE(fs::exists(dir / "TWC_version_settings_H20"));
    EXPECT_EQ(iBackup_read(B, false, false), BACKUP_NO);
}

}  // namespace
