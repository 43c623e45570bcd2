// The updater's settings backup files, in a folder of their own, written by the
// writer the program runs.
#include "update/updater_backup.h"
#include "update/backup_file.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Shared with the ask callback below: each call stores its text, caption and default-no flag here
// and adds one to dAsked. These persist across tests, so SetUp resets dAnswer to BACKUP_YES and
// dAsked to zero; the text and caption keep the last question until a new one replaces them.
std::string sAsked_text, sAsked_caption;
bool bAsked_default_no = false;
int dAnswer = BACKUP_YES;
int dAsked = 0;

// Question callback handed to SW_backup. It returns dAnswer as it stands, so a test picks the
// user's reply before calling iBackup_read; a test that expects no question checks that dAsked
// stayed at zero.
int ask(const char *szText, const char *szCaption, bool bDefault_no)
{
    ++dAsked;
    sAsked_text = szText;
    sAsked_caption = szCaption;
    bAsked_default_no = bDefault_no;
    return dAnswer;
}

// A calibration as a handpiece holds it: every field different, every one in range.
void plausible_records(std::vector<std::uint8_t> &qbySettings, std::vector<std::uint8_t> &qbySetup)
{
    // Filled through the typed structure and copied in raw, so the byte offsets the corruption
    // table uses follow the layout of TWII_settings. The target vector must hold sizeof s bytes;
    // the fixture allocates dBACKUP_SETTINGS_SIZE for it.
    TWII_settings s{};
    s.fGain_lin = 1.03f;
    // Slopes run from 1.01 (i = 0) to 1.16 (i = 15) and offsets from -3.5 to 4.0, so none of these
    // arrays is the all-ones pattern that FirmwareDefaultsAreNotACalibration treats as no
    // calibration.
    for (int i = 0; i < 16; ++i) {
        s.qfRef_slope[i] = 1.0f + 0.01f * static_cast<float>(i + 1);
        s.qfB[i] = -3.5f + 0.5f * static_cast<float>(i);
        s.qfScale_outer[i] = 1.1f + 0.002f * static_cast<float>(i);
        s.qfScale_inner[i] = 1.2f - 0.003f * static_cast<float>(i);
    }
    s.dACB_id = 0x2342;
    s.dAuto_min = 190;
    s.dAuto_max = 3790;
    // 480 stays below the 1000000 limit on dSamples that RecordsOutOfRangeAreNeverLoaded tests,
    // and the battery words below stay under 65535.
    s.dSamples = 480;
    s.dLED_stable = 24;
    s.fLED_drift_max = 0.02f;
    s.fMeas_stable_black = 0.012f;
    s.dMeas_sample_black = 8;
    s.fMeas_stable_white = 0.0045f;
    s.dMeas_sample_white = 8;
    s.dTimeout_standby = 120;
    s.dTimeout_power = 600;
    // These two words sit at file offsets 260 + 308 and 260 + 312; a read with the battery repair
    // replaces them with 704 and 560.
    s.dBattery_ADC_full = 3890;
    s.dBattery_ADC_low = 3290;
    for (int i = 0; i < 4; ++i) s.qfDeltaE[i] = 0.3f + 0.1f * static_cast<float>(i);
    s.dWord_332 = 1;
    std::memcpy(qbySettings.data(), &s, sizeof s);
    TWII_setup u{};
    u.dHeader = 16;
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Channels 0..10 get one type and 11..15 another. The lists agree with the counts set
        // after the loop: spectral entries 0..10 (eleven) and LED entries 11..15 (five), the last
        // at the limit of 15. Filter centres run 438, 463, ... 813.
        u.qtType[i] = i < 11 ? 0x10001u : 0x100u;
        u.qdFilter_center[i] = 438 + 25 * i;
        u.qdFilter_width[i] = 25;
        u.qdSensor_spec[i] = i < 11 ? i : 0;
        u.qdSensor_LED[i] = i < 5 ? 11 + i : 0;
    }
    u.dSensor_spec = 11;
    u.dSensor_LED = 5;
    // 31 × 3 weights from 0.00 to 0.32, all finite.
    for (int w = 0; w < 31; ++w)
        for (int k = 0; k < 3; ++k) u.qqfTri[w][k] = 0.01f * static_cast<float>(w + k);
    for (int r = 0; r < 4; ++r) {
        // snprintf bounds each name to its field, giving "Ref 0" to "Ref 3".
        std::snprintf(u.qRef[r].snName, sizeof u.qRef[r].snName, "Ref %d", r);
        for (int i = 0; i < 16; ++i) {
            // Outer readings 1000..1063 and inner 900..963, distinct across all four references.
            u.qRef[r].OuterLED[i] = 1000.0f + static_cast<float>(r * 16 + i);
            u.qRef[r].InnerLED[i] = 900.0f + static_cast<float>(r * 16 + i);
        }
        u.qRef[r].L = 70.0f + static_cast<float>(r);
        u.qRef[r].a = 1.5f;
        u.qRef[r].b = 14.0f;
        u.qRef[r].DeltaE = 0.5f;
    }
    std::memcpy(qbySetup.data(), &u, sizeof u);
}

// Each test works in its own temporary folder named after the test. B keeps raw pointers into the
// three vectors and into sFolder, so a test changes what the backup functions read and fill just
// by editing those vectors; none of them is ever resized, which keeps the pointers valid.
struct Backup : ::testing::Test {
    fs::path dir;
    std::string sFolder;
    // The corruption table puts the settings at file offset 260 and the setup at 644, and the
    // whole file is 2036 bytes, so these three records take 260, 384 and 1392 bytes in that order.
    std::vector<std::uint8_t> qbyVersion = std::vector<std::uint8_t>(dBACKUP_VERSION_SIZE);
    std::vector<std::uint8_t> qbySettings = std::vector<std::uint8_t>(dBACKUP_SETTINGS_SIZE);
    std::vector<std::uint8_t> qbySetup = std::vector<std::uint8_t>(dBACKUP_SETUP_SIZE);
    SW_backup B{};

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("wt_backup_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears whatever an earlier, interrupted run of the same test left, so a test never sees
        // another run's files.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The backup code appends file names straight onto szFolder, as the expected names sFolder
        // + "TWC_version_settings..." show, so the folder string must end with a separator.
        sFolder = dir.string() + static_cast<char>(fs::path::preferred_separator);
        plausible_records(qbySettings, qbySetup);
        set_serial("H20");
        // The name fills bytes 0..14 without a terminator; the bytes after it are zero from
        // construction, and set_serial touches only 26..51.
        std::memcpy(qbyVersion.data(), "Tintwand Pocket", 15);
        // SW_backup holds pointers, not copies: the version, settings, setup, folder and callback
        // it is built from must outlive it.
        B = {qbyVersion.data(), qbySettings.data(), qbySetup.data(), sFolder.c_str(), ask};
        dAnswer = BACKUP_YES;
        dAsked = 0;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The serial field is bytes 26..51 of the version record. Clearing all 26 bytes first keeps a
    // shorter serial from inheriting the tail of a longer one: "K7" after "H20" gives "K7", not
    // "K70". The argument must be at most 26 characters.
    void set_serial(const char *sz)
    {
        std::memset(qbyVersion.data() + 26, 0, 26);
        std::memcpy(qbyVersion.data() + 26, sz, std::strlen(sz));
    }

    std::vector<std::uint8_t> file(const std::string &sName) const
    {
        // A missing file fails the stream and yields an empty vector, which compares unequal to
        // any expected record set.
        std::ifstream f(dir / sName, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    std::vector<std::uint8_t> expected() const
    {
        // The file layout these tests expect: the three records back to back, version, settings,
        // setup, with nothing before or between them.
        std::vector<std::uint8_t> q = qbyVersion;
        q.insert(q.end(), qbySettings.begin(), qbySettings.end());
        q.insert(q.end(), qbySetup.begin(), qbySetup.end());
        return q;
    }
};

TEST_F(Backup, WritesBothFilesRecordByRecord)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto q = expected();
    // 260 + 384 + 1392 = 2036 bytes.
    ASSERT_EQ(q.size(), 2036u);
    // The fixed-name file and the serial copy hold the same bytes.
    EXPECT_EQ(file("TWC_version_settings"), q);
    EXPECT_EQ(file("TWC_version_settings_H20"), q);
}

TEST_F(Backup, SecondHandpieceReplacesTheFixedFileAndAddsASerialCopy)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto qFirst = expected();
    // A different serial and one changed settings byte model a second handpiece.
    set_serial("K7");
    qbySettings[0] = 0xEE;
    ASSERT_TRUE(bBackup_write_whole(B));
    EXPECT_EQ(file("TWC_version_settings"), expected());
    EXPECT_EQ(file("TWC_version_settings_K7"), expected());
    // The first handpiece's copy is left exactly as the first write made it.
    EXPECT_EQ(file("TWC_version_settings_H20"), qFirst);
}

TEST_F(Backup, SerialCopyNames)
{
    struct Case {
        const char *szSerial;
        const char *szName;
    };
    // Backslash, slash, colon, asterisk and question mark each become "_" while dots stay, so
    // "..\\..\\evil" keeps its dots and loses both backslashes; an empty serial still gives the
    // trailing underscore, and a 25-character serial is kept whole.
    for (const Case &c :
         {Case{"H20", "TWC_version_settings_H20"}, Case{"", "TWC_version_settings_"},
          Case{"..\\..\\evil", "TWC_version_settings_.._.._evil"}, Case{"a/b:c*d?e", "TWC_version_settings_a_b_c_d_e"},
          Case{"1234567890123456789012345", "TWC_version_settings_1234567890123456789012345"}}) {
        set_serial(c.szSerial);
        char szName[dBACKUP_NAME];
        // The name comes back with the folder in front.
        ASSERT_TRUE(bBackup_serial_name(B, szName, sizeof szName));
        EXPECT_EQ(std::string(szName), sFolder + c.szName) << c.szSerial;
    }
    // A serial field without its terminator is taken to 25 characters.
    std::memset(qbyVersion.data() + 26, 'S', 26);
    char szName[dBACKUP_NAME];
    // 26 "S" bytes with no terminator: the name takes 25 of them.
    ASSERT_TRUE(bBackup_serial_name(B, szName, sizeof szName));
    EXPECT_EQ(std::string(szName), sFolder + "TWC_version_settings_" + std::string(25, 'S'));
}

TEST_F(Backup, WriteFailsWhenTheSerialCopyCannotBeCreated)
{
    set_serial("H20");
    fs::create_directory(dir / "TWC_version_settings_H20"); // a folder in the way
    // The serial copy cannot be opened for writing, and the whole write reports failure.
    EXPECT_FALSE(bBackup_write_whole(B));
}

// When the serial copy cannot be written, the fixed-name file a later run restores
// from is still the one it was.
TEST_F(Backup, FixedNameFileIsNotReplacedWhenTheSerialCopyFails)
{
    set_serial("K7");
    // K7's write makes the fixed-name file that has to survive the failed write below.
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto qGood = expected();
    set_serial("H20");
    qbySettings[0] = 0xEE;
    fs::create_directory(dir / "TWC_version_settings_H20.tmp"); // the new serial copy cannot be made
    // Blocking the .tmp name is enough to fail the serial copy, so that copy is written under the
    // .tmp name first; the fixed-name file keeps K7's bytes.
    EXPECT_FALSE(bBackup_write_whole(B));
    EXPECT_EQ(file("TWC_version_settings"), qGood);
    EXPECT_FALSE(fs::exists(dir / "TWC_version_settings_H20"));
}

// A bad record of a serial number never overwrites the good one: the copy it
// replaces stays beside it, numbered; the same bytes again add nothing.
TEST_F(Backup, ReplacedSerialCopyIsKeptNumbered)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto qFirst = expected();
    ASSERT_TRUE(bBackup_write_whole(B));
    EXPECT_FALSE(fs::exists(dir / "TWC_version_settings_H20.1")) << "nothing new to keep";
    // Each changed record moves the current serial copy aside: the first change keeps the original
    // as .1, the second keeps the first change as .2, so the lowest number is the oldest.
    qbySettings[7] = 0x99;
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto qSecond = expected();
    qbySettings[8] = 0x98;
    ASSERT_TRUE(bBackup_write_whole(B));
    EXPECT_EQ(file("TWC_version_settings_H20"), expected());
    EXPECT_EQ(file("TWC_version_settings_H20.1"), qFirst);
    EXPECT_EQ(file("TWC_version_settings_H20.2"), qSecond);
    EXPECT_EQ(file("TWC_version_settings"), expected());
}

TEST_F(Backup, QuestionComparesTheHandpiecesSerialNumberWithTheFiles)
{
    ASSERT_TRUE(bBackup_write_whole(B)); // the file of H20
    dAnswer = BACKUP_CANCEL;
    // The fourth argument is the connected handpiece's serial. The caption shows the file's
    // serial; with serials that differ, the question keeps its standard text first, adds both
    // serials and defaults to No.
    EXPECT_EQ(iBackup_read(B, true, false, "M55"), BACKUP_CANCEL);
    EXPECT_EQ(sAsked_caption, "H20");
    EXPECT_EQ(sAsked_text.rfind(szBACKUP_QUESTION, 0), 0u) << "the question itself stays";
    EXPECT_NE(sAsked_text.find("the serial numbers differ"), std::string::npos) << sAsked_text;
    EXPECT_NE(sAsked_text.find("Connected handpiece: M55"), std::string::npos) << sAsked_text;
    EXPECT_NE(sAsked_text.find("Settings file: H20"), std::string::npos) << sAsked_text;
    EXPECT_TRUE(bAsked_default_no);

    // Matching serials are reported as such and the default goes back to Yes.
    EXPECT_EQ(iBackup_read(B, true, false, "H20"), BACKUP_CANCEL);
    EXPECT_NE(sAsked_text.find("reports the same serial number: H20."), std::string::npos) << sAsked_text;
    EXPECT_FALSE(bAsked_default_no);

    // A serial of zeros gets its own note, again without defaulting to No.
    EXPECT_EQ(iBackup_read(B, true, false, "000000"), BACKUP_CANCEL);
    EXPECT_NE(sAsked_text.find("default serial number 000000"), std::string::npos) << sAsked_text;
    EXPECT_FALSE(bAsked_default_no);
}

TEST_F(Backup, FirmwareDefaultsAreNotACalibration)
{
    // Neutral settings: zeros everywhere except 1.0 in all 16 floats at offsets 4, 132 and 196,
    // the slope and the two scale arrays; the gain at offset 0 stays zero.
    std::vector<std::uint8_t> qbyNeutral(dBACKUP_SETTINGS_SIZE, 0);
    const float fOne = 1.0f;
    for (std::size_t ofs : {std::size_t{4}, std::size_t{132}, std::size_t{196}})
        for (std::size_t i = 0; i < 16; ++i) std::memcpy(qbyNeutral.data() + ofs + 4 * i, &fOne, 4);
    EXPECT_TRUE(bBackup_is_calibration(qbyVersion.data(), qbySettings.data()));
    EXPECT_FALSE(bBackup_is_calibration(qbyVersion.data(), qbyNeutral.data()));
    // Byte 200 lies in the second inner scale (196 + 4); flipping its low bit is enough to count
    // as a calibration.
    qbyNeutral[200] ^= 1; // one scale moved
    EXPECT_TRUE(bBackup_is_calibration(qbyVersion.data(), qbyNeutral.data()));
    // A serial of only zeros, whether "000000" or "0", marks defaults whatever the settings hold;
    // "H000" is an ordinary serial.
    set_serial("000000");
    EXPECT_FALSE(bBackup_is_calibration(qbyVersion.data(), qbySettings.data()));
    set_serial("0");
    EXPECT_FALSE(bBackup_is_calibration(qbyVersion.data(), qbySettings.data()));
    set_serial("H000");
    EXPECT_TRUE(bBackup_is_calibration(qbyVersion.data(), qbySettings.data()));
}

TEST_F(Backup, SavedCopiesAreListedNewestFirstAndOneCanBeAdopted)
{
    ASSERT_TRUE(bBackup_write_whole(B)); // H20
    const auto qH20 = expected();
    set_serial("000000"); // defaults: never listed
    {
        // Written directly, not through the backup code, so the listing meets a 000000 copy on
        // disk.
        std::ofstream f(dir / "TWC_version_settings_000000", std::ios::binary);
        const auto q = expected();
        f.write(reinterpret_cast<const char *>(q.data()), static_cast<std::streamsize>(q.size()));
    }
    set_serial("K7");
    ASSERT_TRUE(bBackup_write_whole(B));
    // Setting H20's time 30 hours before K7's keeps the two times clearly apart, so the order K7
    // then H20 is decided by modification time.
    fs::last_write_time(dir / "TWC_version_settings_H20",
                        fs::last_write_time(dir / "TWC_version_settings_K7") - std::chrono::hours(30));
    fs::resize_file(dir / "TWC_version_settings", 100); // not a serial copy, and short
    SW_backup_copy q[4];
    // Only H20 and K7 count: the 000000 copy and the fixed-name file are left out.
    ASSERT_EQ(dBackup_list_copies(B, q, 4), 2u);
    EXPECT_STREQ(q[0].szSerial, "K7");
    EXPECT_STREQ(q[1].szSerial, "H20");
    EXPECT_EQ(std::string(q[1].szName), sFolder + "TWC_version_settings_H20");
    EXPECT_EQ(std::strlen(q[0].szDate), 16u) << q[0].szDate;
    EXPECT_EQ(dBackup_list_copies(B, q, 1), 1u);
    EXPECT_STREQ(q[0].szSerial, "K7") << "the newest when only one fits";

    // Adopting copies the chosen serial copy over the fixed-name file.
    ASSERT_TRUE(bBackup_adopt(B, (sFolder + "TWC_version_settings_H20").c_str()));
    EXPECT_EQ(file("TWC_version_settings"), qH20);
    // A copy that does not exist is refused and the fixed-name file keeps H20's bytes.
    EXPECT_FALSE(bBackup_adopt(B, (sFolder + "TWC_version_settings_none").c_str()));
    EXPECT_EQ(file("TWC_version_settings"), qH20);
}

TEST_F(Backup, WriteFailsWhenTheFolderIsMissing)
{
    std::string sMissing = sFolder + "missing" + static_cast<char>(fs::path::preferred_separator);
    // B keeps only the pointer, so sMissing must stay alive until the write returns.
    B.szFolder = sMissing.c_str();
    EXPECT_FALSE(bBackup_write_whole(B));
}

TEST_F(Backup, ReadWithTheQuestionShowsTheFilesSerialAndReturnsTheAnswer)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto q = expected();
    // 0 is an answer outside the three buttons; the read turns it into BACKUP_CANCEL.
    for (int dUser : {static_cast<int>(BACKUP_YES), static_cast<int>(BACKUP_NO), static_cast<int>(BACKUP_CANCEL), 0}) {
        // Zeroing all three records before each read shows the read loaded them itself, before
        // asking, even when the answer is No or Cancel.
        std::fill(qbyVersion.begin(), qbyVersion.end(), 0);
        std::fill(qbySettings.begin(), qbySettings.end(), 0);
        std::fill(qbySetup.begin(), qbySetup.end(), 0);
        dAnswer = dUser;
        const int dExpected = dUser == 0 ? BACKUP_CANCEL : dUser;
        // Without a handpiece serial the text is exactly szBACKUP_QUESTION and never defaults to
        // No.
        EXPECT_EQ(iBackup_read(B, true, false), dExpected);
        EXPECT_EQ(sAsked_caption, "H20");
        EXPECT_EQ(sAsked_text, szBACKUP_QUESTION);
        EXPECT_FALSE(bAsked_default_no);
        EXPECT_EQ(expected(), q) << "the records are loaded before the question";
    }
}

TEST_F(Backup, ReadWithoutTheQuestionAndWithTheBatteryRepair)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    auto q = expected();
    std::fill(qbySettings.begin(), qbySettings.end(), 0);
    // With bAsk false no question is asked and the answer is Yes.
    EXPECT_EQ(iBackup_read(B, false, true), BACKUP_YES);
    EXPECT_EQ(dAsked, 0);
    std::uint32_t dFull = 0, dLow = 0;
    // Offsets 308 and 312 of the settings record hold dBattery_ADC_full and dBattery_ADC_low.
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
    // With no file at all the read answers No without asking.
    EXPECT_EQ(iBackup_read(B, true, false), BACKUP_NO);
    EXPECT_EQ(dAsked, 0);
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto q = expected();
    // One byte short of 2036.
    fs::resize_file(dir / "TWC_version_settings", 2035);
    // Filling with 0x11 makes any partial load visible.
    std::fill(qbySettings.begin(), qbySettings.end(), 0x11);
    const auto qBefore = expected();
    EXPECT_EQ(iBackup_read(B, true, true), BACKUP_NO);
    EXPECT_EQ(expected(), qBefore);
    EXPECT_EQ(dAsked, 0);
    // Extra bytes after the third record are ignored.
    {
        std::ofstream f(dir / "TWC_version_settings", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(q.data()), static_cast<std::streamsize>(q.size()));
        f.write("extra", 5);
    }
    EXPECT_EQ(iBackup_read(B, false, false), BACKUP_YES);
    EXPECT_EQ(expected(), q);
}

// A file whose records are out of range is never offered or loaded: the reader
// answers No, changes no record, and says which field is wrong.
struct Corruption {
    const char *szName;
    std::size_t dOffset; // in the file
    std::uint32_t dBits; // the 4 bytes written there
    const char *szProblem;
};
// IEEE single-precision bit patterns for quiet NaN, +infinity and -infinity; dHUGE is a finite
// value the checker reports as 1e+38.
constexpr std::uint32_t dNAN = 0x7FC00000u, dINF = 0x7F800000u, dNEG_INF = 0xFF800000u, dHUGE = 0x7E967699u;
// Offsets count from the start of the file: settings from 260, setup from 644. Within the setup
// the references start at 704 and take 172 bytes each, so "reference reading infinite" writes at
// 644 + 704 + 344 + 92 + 4 = 1788, InnerLED[1] of qRef[2]. Each expected text is matched as a
// prefix of the reported problem.
const Corruption qCorruptions[] = {
    {"slope NaN", 260 + 4 + 4 * 3, dNAN, "settings qfRef_slope[3] is nan"},
    {"gain infinite", 260 + 0, dINF, "settings fGain_lin is inf"},
    {"offset minus infinite", 260 + 68 + 4 * 15, dNEG_INF, "settings qfB[15] is -inf"},
    {"scale huge", 260 + 196, dHUGE, "settings qfScale_inner[0] is 1e+38"},
    {"samples all ones", 260 + 272, 0xFFFFFFFFu, "settings dSamples is 4294967295, more than 1000000"},
    {"time-out of erased flash", 260 + 304, 0xFFFFFFFFu, "settings dTimeout_power is 4294967295"},
    {"battery level", 260 + 308, 0x10000u, "settings dBattery_ADC_full is 65536, more than 65535"},
    {"tolerance NaN", 260 + 316 + 8, dNAN, "settings qfDeltaE[2] is nan"},
    {"spectral list too long", 644 + 196, 17u, "setup dSensor_spec is 17, more than 16"},
    {"LED channel 16", 644 + 268 + 4 * 2, 16u, "setup qdSensor_LED[2] is 16, more than 15"},
    {"filter centre", 644 + 68 + 4 * 5, 0xFFFFFFFFu, "setup qdFilter_center[5] is 4294967295"},
    {"weight NaN", 644 + 332 + 4 * 7, dNAN, "setup qqfTri[7] is nan"},
    {"reference reading infinite", 644 + 704 + 172 * 2 + 92 + 4, dINF, "setup qRef[2].InnerLED[1] is inf"},
    {"reference colour NaN", 644 + 704 + 172 * 3 + 164, dNAN, "setup qRef[3].b is nan"},
};

TEST_F(Backup, RecordsOutOfRangeAreNeverLoaded)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto qGood = expected();
    char szProblem[dBACKUP_PROBLEM];
    // The untouched file passes, and the problem text is set to empty.
    EXPECT_TRUE(bBackup_check(qGood.data(), szProblem, sizeof szProblem));
    EXPECT_STREQ(szProblem, "");
    for (const Corruption &c : qCorruptions) {
        auto q = qGood;
        // Each case overwrites exactly four bytes of an otherwise good file.
        std::memcpy(q.data() + c.dOffset, &c.dBits, 4);
        {
            std::ofstream f(dir / "TWC_version_settings", std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char *>(q.data()), static_cast<std::streamsize>(q.size()));
        }
        std::fill(qbySettings.begin(), qbySettings.end(), 0x11);
        const auto qBefore = expected();
        dAsked = 0;
        // A non-empty marker proves each read writes the problem text.
        szProblem[0] = 'x';
        // The same refusal comes with and without the question.
        for (bool bAsk : {true, false}) {
            EXPECT_EQ(iBackup_read(B, bAsk, true, "H20", szProblem, sizeof szProblem), BACKUP_NO) << c.szName;
            EXPECT_EQ(std::string(szProblem).rfind(c.szProblem, 0), 0u) << c.szName << ": " << szProblem;
        }
        EXPECT_EQ(dAsked, 0) << c.szName << ": never offered";
        EXPECT_EQ(expected(), qBefore) << c.szName << ": no record changed";
        // The check also runs without a problem buffer.
        EXPECT_FALSE(bBackup_check(q.data(), nullptr, 0)) << c.szName;
    }
    // A value at its limit is still a calibration a handpiece may hold.
    auto q = qGood;
    // Exactly the limit passes, so the limit is inclusive.
    const std::uint32_t dLimit = 1000000;
    std::memcpy(q.data() + 260 + 272, &dLimit, 4);
    EXPECT_TRUE(bBackup_check(q.data(), szProblem, sizeof szProblem)) << szProblem;
}

TEST_F(Backup, ShortFileIsNamedWithItsSize)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    // 1880 bytes, 156 short of a whole file.
    fs::resize_file(dir / "TWC_version_settings", 1880);
    char szProblem[dBACKUP_PROBLEM] = "x";
    EXPECT_EQ(iBackup_read(B, true, false, "H20", szProblem, sizeof szProblem), BACKUP_NO);
    EXPECT_STREQ(szProblem, "it holds 1880 bytes, not 2036");
    fs::remove(dir / "TWC_version_settings");
    // A missing file still answers No, but leaves the problem text empty.
    EXPECT_EQ(iBackup_read(B, true, false, "H20", szProblem, sizeof szProblem), BACKUP_NO);
    EXPECT_STREQ(szProblem, "") << "a missing file is no problem to report";
}

// The serial copies that cannot be used are not offered but named with the reason;
// none of them can become the settings file.
TEST_F(Backup, UnusableSerialCopiesAreListedApartWithTheirReason)
{
    ASSERT_TRUE(bBackup_write_whole(B)); // H20, good
    set_serial("K7");
    const float fNan = std::nanf("");
    // NaN at settings offset 4, slope[0]; the file below is written under K7 without the backup
    // code.
    std::memcpy(qbySettings.data() + 4, &fNan, 4);
    {
        std::ofstream f(dir / "TWC_version_settings_K7", std::ios::binary);
        const auto q = expected();
        f.write(reinterpret_cast<const char *>(q.data()), static_cast<std::streamsize>(q.size()));
    }
    {
        std::ofstream f(dir / "TWC_version_settings_M1", std::ios::binary);
        const auto q = expected();
        // Only the first 1000 bytes: a copy cut short.
        f.write(reinterpret_cast<const char *>(q.data()), 1000);
    }
    SW_backup_copy q[4], qBad[4];
    // 99 shows the count is written by the call.
    std::size_t dBad = 99;
    ASSERT_EQ(dBackup_list_copies(B, q, 4, qBad, 4, &dBad), 1u);
    EXPECT_STREQ(q[0].szSerial, "H20");
    ASSERT_EQ(dBad, 2u);
    // The order of the unusable entries is not fixed here, so both are joined and searched.
    std::string sBoth =
        std::string(qBad[0].szName) + " " + qBad[0].szProblem + "\n" + qBad[1].szName + " " + qBad[1].szProblem;
    EXPECT_NE(sBoth.find("TWC_version_settings_K7 settings qfRef_slope[0] is nan"), std::string::npos) << sBoth;
    EXPECT_NE(sBoth.find("TWC_version_settings_M1 it holds 1000 bytes, not 2036"), std::string::npos) << sBoth;
    // Leaving out the unusable-list arguments gives the same usable count.
    EXPECT_EQ(dBackup_list_copies(B, q, 4), 1u) << "without the list of unusable ones";
    const auto qFixed = file("TWC_version_settings");
    // An unusable copy is refused and the fixed-name file stays byte for byte.
    EXPECT_FALSE(bBackup_adopt(B, (sFolder + "TWC_version_settings_K7").c_str()));
    EXPECT_EQ(file("TWC_version_settings"), qFixed);
}

// The connected handpiece's own records, saved alone: only the serial copy is written
// and a different earlier copy is kept numbered.
TEST_F(Backup, SerialCopyAloneLeavesTheSettingsFileAsItWas)
{
    set_serial("K99");
    ASSERT_TRUE(bBackup_write_whole(B)); // another handpiece's settings file
    const auto qK99 = expected();
    set_serial("M55");
    ASSERT_TRUE(bBackup_write_whole(B));
    const auto qM55_old = expected();
    // The settings file goes back to K99's; M55's records change.
    {
        std::ofstream f(dir / "TWC_version_settings", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(qK99.data()), static_cast<std::streamsize>(qK99.size()));
    }
    // Flips one bit of slope[0] so M55's records differ from its saved copy.
    qbySettings[4] ^= 1;
    // Writes only the serial copy; the fixed-name file keeps K99's records.
    ASSERT_TRUE(bBackup_write_serial(B));
    EXPECT_EQ(file("TWC_version_settings"), qK99);
    EXPECT_EQ(file("TWC_version_settings_M55"), expected());
    // The replaced M55 copy is kept as .1.
    EXPECT_EQ(file("TWC_version_settings_M55.1"), qM55_old);
}

TEST_F(Backup, DeleteRemovesOnlyTheFixedName)
{
    ASSERT_TRUE(bBackup_write_whole(B));
    // Deletes the fixed-name file only; a read afterwards finds nothing to load and answers No.
    vBackup_delete(B);
    EXPECT_FALSE(fs::exists(dir / "TWC_version_settings"));
    EXPECT_TRUE(fs::exists(dir / "TWC_version_settings_H20"));
    EXPECT_EQ(iBackup_read(B, false, false), BACKUP_NO);
}

} // namespace
