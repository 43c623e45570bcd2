// The service record: CSV fields, the appended log, the report, the digest and
// the outcome taken from the updater's panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "update/service_record.h"
#include "update/updater_backup.h"

namespace {

namespace fs = std::filesystem;

SERVICE_record Record()
{
    SERVICE_record R{};
    R.iJob = SVC_JOB_UPDATE;
    std::strcpy(R.szUtc, "2026-12-17 02:40:00 UTC");
    std::strcpy(R.szLocal, "2026-12-17 03:40:00");
    std::strcpy(R.szStamp, "20261217-034000");
    std::strcpy(R.szPc, "BENCH-3");
    std::strcpy(R.szUser, "tech");
    std::strcpy(R.szProgram, "325 (TW0A.00.26.00)");
    R.iProduct_mode = 3;
    std::strcpy(R.szModel, "TWII Pocket");
    std::strcpy(R.szSerial, "H20");
    std::strcpy(R.szRelease_before, "324");
    std::strcpy(R.szVersion_before, "TW0A.00.24.00");
    std::strcpy(R.szRelease_after, "325");
    std::strcpy(R.szVersion_after, "TW0A.00.26.00");
    std::strcpy(R.szDigest_before, "0123456789abcdef");
    std::strcpy(R.szDigest_after, "0123456789abcdef");
    std::strcpy(R.szOutcome, "Update completed.");
    std::strcpy(R.szFiles, "TWC_version_settings_H20");
    return R;
}

std::string Line(const SERVICE_record &R)
{
    char sz[4096];
    EXPECT_TRUE(bService_csv_line(R, sz, sizeof sz));
    return sz;
}

// The fields of one CSV line as a spreadsheet reads them (quoted fields).
std::vector<std::string> Fields(const std::string &s)
{
    std::vector<std::string> q;
    std::size_t i = 0;
    while (i < s.size() && s[i] == '"') {
        std::string f;
        ++i;
        for (;;) {
            if (i >= s.size()) return {};
            if (s[i] == '"') {
                if (i + 1 < s.size() && s[i + 1] == '"') {
                    f += '"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            f += s[i++];
        }
        q.push_back(f);
        if (i < s.size() && s[i] == ',')
            ++i;
        else
            break;
    }
    EXPECT_EQ(s.substr(i), "\r\n");
    return q;
}

TEST(ServiceRecord, LineHasOneQuotedFieldPerHeaderColumn)
{
    char szHeader[2048];
    ASSERT_TRUE(bService_csv_header(szHeader, sizeof szHeader));
    const auto qHeader = Fields(szHeader);
    ASSERT_EQ(qHeader.size(), 18u);
    EXPECT_EQ(qHeader[0], "UTC time");
    EXPECT_EQ(qHeader[13], "Calibration digest before");
    const auto q = Fields(Line(Record()));
    ASSERT_EQ(q.size(), qHeader.size());
    EXPECT_EQ(q[5], "3");
    EXPECT_EQ(q[6], "software update");
    EXPECT_EQ(q[8], "H20");
    EXPECT_EQ(q[9], "324");
    EXPECT_EQ(q[12], "TW0A.00.26.00");
    EXPECT_EQ(q[15], "Update completed.");
}

struct Field_case {
    const char *szIn;
    const char *szOut;
};

class CsvFieldCases : public ::testing::TestWithParam<Field_case> {};

// Handpiece texts can hold anything: quotes are doubled, line breaks flattened
// (one job, one line) and a formula start defused.
TEST_P(CsvFieldCases, SerialNumberIsEscaped)
{
    SERVICE_record R = Record();
    std::strcpy(R.szSerial, GetParam().szIn);
    const std::string s = Line(R);
    EXPECT_EQ(s.find('\n'), s.size() - 1) << "one line";
    const auto q = Fields(s);
    ASSERT_EQ(q.size(), 18u);
    EXPECT_EQ(q[8], GetParam().szOut);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvFieldCases,
                         ::testing::Values(Field_case{"A\"1\"", "A\"1\""}, Field_case{"a,b", "a,b"},
                                           Field_case{"x\r\ny", "x  y"}, Field_case{"=HYPERLINK(1)", "'=HYPERLINK(1)"},
                                           Field_case{"+1", "'+1"}, Field_case{"-1", "'-1"},
                                           Field_case{"@SUM", "'@SUM"}, Field_case{"", ""}));

TEST(ServiceRecord, LineThatDoesNotFitIsRefused)
{
    char sz[64];
    EXPECT_FALSE(bService_csv_line(Record(), sz, sizeof sz));
}

TEST(ServiceRecord, AnsiTextsBecomeUtf8)
{
    char sz[32];
    vService_from_ansi(sz, sizeof sz, "Tintwand\xAE Pocket");
    EXPECT_STREQ(sz, "Tintwand\xC2\xAE Pocket");
    vService_from_ansi(sz, sizeof sz, "\x80\t5");
    EXPECT_STREQ(sz, "\xE2\x82\xAC 5") << "euro sign; a tab becomes a blank";
    // Cut at a character boundary: "ab" and the two bytes of the registered sign need 5.
    vService_from_ansi(sz, 4, "ab\xAE");
    EXPECT_STREQ(sz, "ab");
    vService_from_ansi(sz, sizeof sz, "abcdef", 3);
    EXPECT_STREQ(sz, "abc") << "a field without terminator stops at its size";
}

TEST(ServiceRecord, ItemsAreJoinedAndCutWhole)
{
    char sz[24] = {};
    vService_add_item(sz, sizeof sz, "one");
    vService_add_item(sz, sizeof sz, "two");
    EXPECT_STREQ(sz, "one; two");
    vService_add_item(sz, sizeof sz, "three-and-more-text");
    EXPECT_EQ(std::strlen(sz), sizeof sz - 1);
}

// ---- the digest ----

TEST(ServiceRecord, DigestCoversTheCalibrationButNotTheBatteryThresholds)
{
    std::vector<std::uint8_t> qSettings(dBACKUP_SETTINGS_SIZE, 7), qSetup(dBACKUP_SETUP_SIZE, 9), qNorm(128, 3);
    char szBase[dSVC_DIGEST], sz[dSVC_DIGEST];
    vService_digest(qSettings.data(), qSettings.size(), qSetup.data(), qSetup.size(), qNorm.data(), qNorm.size(),
                    szBase);
    EXPECT_EQ(std::strlen(szBase), 16u);
    EXPECT_EQ(std::strspn(szBase, "0123456789abcdef"), 16u);

    auto digest_with = [&](std::vector<std::uint8_t> &q, std::size_t i) {
        q[i] ^= 1;
        vService_digest(qSettings.data(), qSettings.size(), qSetup.data(), qSetup.size(), qNorm.data(), qNorm.size(),
                        sz);
        q[i] ^= 1;
        return std::string(sz);
    };
    EXPECT_NE(digest_with(qSettings, 0), szBase);
    EXPECT_NE(digest_with(qSettings, dBACKUP_OFS_BATTERY_FULL - 1), szBase);
    EXPECT_NE(digest_with(qSettings, dBACKUP_OFS_BATTERY_LOW + 4), szBase);
    EXPECT_NE(digest_with(qSetup, 700), szBase);
    EXPECT_NE(digest_with(qNorm, 127), szBase);
    EXPECT_EQ(digest_with(qSettings, dBACKUP_OFS_BATTERY_FULL), szBase);
    EXPECT_EQ(digest_with(qSettings, dBACKUP_OFS_BATTERY_LOW + 3), szBase);
}

struct Kept_case {
    const char *szBefore, *szAfter;
    bool bKept;
    const char *szStart;
};

class KeptCases : public ::testing::TestWithParam<Kept_case> {};

TEST_P(KeptCases, YesOnlyWhenBothDigestsAreEqual)
{
    SERVICE_record R = Record();
    std::strcpy(R.szDigest_before, GetParam().szBefore);
    std::strcpy(R.szDigest_after, GetParam().szAfter);
    char sz[200];
    EXPECT_EQ(bService_calibration_kept(R, sz, sizeof sz), GetParam().bKept);
    EXPECT_EQ(std::string(sz).rfind(GetParam().szStart, 0), 0u) << sz;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptCases,
                         ::testing::Values(Kept_case{"00aa", "00aa", true, "yes"},
                                           Kept_case{"00aa", "00ab", false, "no ("},
                                           Kept_case{"", "", false, "not known"},
                                           Kept_case{"00aa", "", false, "not known"},
                                           Kept_case{"", "00aa", false, "not known"}));

// ---- the outcome ----

struct Outcome_case {
    const char *szPanel;
    bool bCompleted, bFailed;
    const char *szOutcome;
};

class OutcomeCases : public ::testing::TestWithParam<Outcome_case> {};

TEST_P(OutcomeCases, FinalTextOfTheRun)
{
    char sz[dSVC_OUTCOME];
    vService_outcome(GetParam().szPanel, GetParam().bCompleted, GetParam().bFailed, sz, sizeof sz);
    EXPECT_STREQ(sz, GetParam().szOutcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeCases,
    ::testing::Values(
        Outcome_case{"\r\nReset - OK\r\n\r\nUpdate completed.", true, false, "Update completed."},
        Outcome_case{"\r\nOpening USB interface - FAILED\r\n\r\nUnplug USB cable, re-connect cable\r\nand select OK",
                     false, true, "Opening USB interface - FAILED"},
        Outcome_case{"\r\nErasing flash memory--- - FAILED\r\n\r\nUnplug", false, true,
                     "Erasing flash memory--- - FAILED"},
        Outcome_case{"\r\n\r\nFailed to update Tintwand\xAE Pocket software\r\non detected", false, true,
                     "FAILED: Failed to update Tintwand\xC2\xAE Pocket software"},
        Outcome_case{"\r\nOpening USB interface - OK\r\n\r\nCancelled", false, false, "Cancelled"},
        Outcome_case{"\r\nOpening USB interface\r\nPocket CPU needs to reset in order to initialize.\r\n1)\tUnplug"
                     "\r\n\r\nSelect OK when ready.",
                     false, false, "halted: Pocket CPU needs to reset in order to initialize."},
        Outcome_case{"", false, false, "halted"}, Outcome_case{"", false, true, "FAILED: "}));

// ---- files ----

struct Files : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("wt_svc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string read(const fs::path &p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string path() const { return (dir / szSERVICE_LOG_NAME).string(); }
};

TEST_F(Files, NewLogGetsTheMarkAndHeaderThenOneLinePerJob)
{
    SERVICE_record R = Record();
    ASSERT_TRUE(bService_log_append(path().c_str(), R));
    std::strcpy(R.szSerial, "H21");
    ASSERT_TRUE(bService_log_append(path().c_str(), R));
    char szHeader[2048];
    ASSERT_TRUE(bService_csv_header(szHeader, sizeof szHeader));
    const std::string s = read(path());
    R = Record();
    std::string sExpected = std::string("\xEF\xBB\xBF") + szHeader + Line(R);
    std::strcpy(R.szSerial, "H21");
    sExpected += Line(R);
    EXPECT_EQ(s, sExpected);
}

// A program killed in the middle of a line leaves part of it; the next job's line
// starts on a line of its own and every earlier line stays as it was.
TEST_F(Files, LineCutShortIsClosedBeforeTheNextOne)
{
    SERVICE_record R = Record();
    ASSERT_TRUE(bService_log_append(path().c_str(), R));
    const std::string sWhole = read(path());
    {
        std::ofstream f(path(), std::ios::binary | std::ios::app);
        f << "\"2026-12-17 03:00:00 UTC\",\"BEN";
    }
    std::strcpy(R.szSerial, "H22");
    ASSERT_TRUE(bService_log_append(path().c_str(), R));
    const std::string s = read(path());
    EXPECT_EQ(s, sWhole + "\"2026-12-17 03:00:00 UTC\",\"BEN\r\n" + Line(R));
}

TEST_F(Files, LogThatCannotBeOpenedIsReported)
{
    const std::string sMissing = (dir / "no such folder" / szSERVICE_LOG_NAME).string();
    EXPECT_FALSE(bService_log_append(sMissing.c_str(), Record()));
    // A folder in place of the file.
    fs::create_directories(path());
    EXPECT_FALSE(bService_log_append(path().c_str(), Record()));
}

TEST_F(Files, ReportIsWrittenWhole)
{
    const std::string p = (dir / "r.html").string();
    ASSERT_TRUE(bService_write_file(p.c_str(), "<p>one</p>"));
    ASSERT_TRUE(bService_write_file(p.c_str(), "<p>two</p>"));
    EXPECT_EQ(read(p), "<p>two</p>");
    EXPECT_FALSE(bService_write_file((dir / "none" / "r.html").string().c_str(), "x"));
}

// ---- names and the report ----

struct Name_case {
    const char *szSerial;
    const char *szName;
};

class ReportNameCases : public ::testing::TestWithParam<Name_case> {};

TEST_P(ReportNameCases, SerialNumberNeverLeavesTheFolder)
{
    SERVICE_record R = Record();
    std::strcpy(R.szSerial, GetParam().szSerial);
    char sz[300];
    ASSERT_TRUE(bService_report_name(R, sz, sizeof sz));
    EXPECT_STREQ(sz, GetParam().szName);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportNameCases,
                         ::testing::Values(Name_case{"H20", "TWC_service_H20_20261217-034000.html"},
                                           Name_case{"..\\..\\x", "TWC_service_______x_20261217-034000.html"},
                                           Name_case{"a/b:c", "TWC_service_a_b_c_20261217-034000.html"},
                                           Name_case{"", "TWC_service_unknown_20261217-034000.html"},
                                           Name_case{"boot mode", "TWC_service_boot_mode_20261217-034000.html"}));

TEST(ServiceRecord, LogPathIsInTheFolder)
{
    char sz[300];
    ASSERT_TRUE(bService_log_path("C:\\svc\\", sz, sizeof sz));
    EXPECT_STREQ(sz, "C:\\svc\\TWC_service_log.csv");
    ASSERT_TRUE(bService_log_path("", sz, sizeof sz));
    EXPECT_STREQ(sz, "TWC_service_log.csv");
    EXPECT_FALSE(bService_log_path("C:\\a-long-folder\\", sz, 10));
}

TEST(ServiceRecord, ReportShowsTheFieldsTheVerdictAndThePanelEscaped)
{
    SERVICE_record R = Record();
    std::strcpy(R.szModel, "<script>x</script>");
    std::vector<char> q(32768);
    ASSERT_TRUE(bService_report_html(R, "\r\nDownloading software, serial number: H20\r\nReset - OK & <done>", q.data(),
                                     q.size()));
    const std::string s = q.data();
    EXPECT_NE(s.find("Calibration kept: yes"), std::string::npos);
    EXPECT_EQ(s.find("<script>"), std::string::npos);
    EXPECT_NE(s.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(s.find("Reset - OK &amp; &lt;done&gt;"), std::string::npos);
    EXPECT_NE(s.find("TW0A.00.24.00"), std::string::npos);
    EXPECT_NE(s.find("@page"), std::string::npos) << "printable";

    std::strcpy(R.szDigest_after, "fedcba9876543210");
    ASSERT_TRUE(bService_report_html(R, "", q.data(), q.size()));
    EXPECT_EQ(std::string(q.data()).find("Calibration kept: yes"), std::string::npos);
    EXPECT_NE(std::string(q.data()).find("Calibration kept: no"), std::string::npos);
    EXPECT_FALSE(bService_report_html(R, "", q.data(), 100)) << "a report that does not fit is refused";
}

} // namespace
