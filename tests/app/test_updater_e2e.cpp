// The shipped wandtool.exe (mode 3) updating simulated handpieces end to end:
// the driver presses the keys and buttons and reads the message panel; the
// handpiece file is read afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/link_session.h"
#include "model/host_copies.h"
#include "model/twii_settings.h"
#include "model/version_table.h"
#include "base/text.h"
#include "sim/sim.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/service_log.h"
#include "tests/support/win_process.h"
#include "tests/support/win_shot.h"
#include "tests/app/updater_driver.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/service_record.h"

namespace {

namespace fs = std::filesystem;
using updater_driver::Plan;
using updater_driver::Result;

constexpr char szSTABLE_END[] = "\r\n\r\nUpdate completed.";
constexpr char szREPORT_LINE[] = "\r\n\r\nService report: ";

using namespace wt_test_support;
using Row = std::vector<std::string>;

// The panel without the service record's line behind the updater's own text.
std::string part_text(const std::string &sPanel)
{
    for (const char *sz : {szREPORT_LINE, "\r\n\r\nNo service record was kept"}) {
        const std::size_t i = sPanel.rfind(sz);
        if (i != std::string::npos) return sPanel.substr(0, i);
    }
    return sPanel;
}

// Sum of the fixed pauses the updater keeps for the built-in image (ms): the waits
// that pace the handpiece's boot code and the waits between the steps.
double dFixed_pauses_s()
{
    std::uint32_t ms = 500; // before erasing the first block
    std::uint32_t dUnits = 0, dBlocks = 0;
    std::uint32_t dOffset = 0;
    for (unsigned b = 0; b < N_FLASH_BLOCKS; ++b) {
        const FLASH_block_layout &L = qFLASH_LAYOUT[b];
        bool bUsed = false;
        for (std::uint32_t i = 0; i < L.dSize && !bUsed; ++i) bUsed = qbyTWII_default[dOffset + i] != 0xFF;
        dOffset += L.dSize;
        if (b < dFLASH_FIRST_BLOCK_DEFAULT) continue;
        if (b > dFLASH_FIRST_BLOCK_DEFAULT) ms += 500 + (b >= 8 ? 1500 : 0); // erase
        if (bUsed || b == dFLASH_FIRST_BLOCK_DEFAULT) {
            ++dBlocks;
            dUnits += L.dSize / 128;
            if (b != dFLASH_FIRST_BLOCK_DEFAULT) ms += 500;
        }
    }
    ms += 500 + 100;                        // before programming, before the first block
    ms += dBlocks * 400 + dUnits * (8 + 2); // after each erase; around each write
    ms += 2 * 1000 + 5000 + 5000;           // two resets, two reopen delays
    ms += 1000 + 2000 + 2500 + 1000 + 3000; // restore, preset, queue, store, final reset
    return ms / 1000.0;
}

struct Updater_e2e : wt_test_support::Scratch_folder_test {
    Sim_state before;

    Updater_e2e() : Scratch_folder_test("wt_upd_", "handpiece.hp", false) {}

    void make(const Sim_new_options &o, const char *szFault = nullptr)
    {
        std::vector<const char *> qRules;
        if (szFault) qRules.push_back(szFault);
        wt_test_support::New_sim_handpiece(sHandpiece, o, qRules, {}, &before);
    }

    Sim_state after() const
    {
        Sim_state st;
        std::string why;
        EXPECT_TRUE(bSim_load(sHandpiece, &st, &why)) << why;
        return st;
    }

    Result run(Plan p)
    {
        p.sProgram = wt_test_support::Sibling_path(L"wandtool.exe");
        p.sFolder = dir.wstring();
        p.sHandpiece = sHandpiece;
        Result r = updater_driver::run(p);
        std::printf("[ updater  ] %s: %.1f s from OK to rest\n",
                    ::testing::UnitTest::GetInstance()->current_test_info()->name(), r.dSeconds);
        return r;
    }

    // The service log's rows without the header, as Python's csv module reads them.
    std::vector<Row> service_rows() const
    {
        std::vector<Row> rows;
        std::string why;
        EXPECT_TRUE(Read_service_log(dir / "TWC_service_log.csv", &rows, &why)) << why;
        if (rows.empty()) return rows;
        EXPECT_EQ(rows[0].size(), static_cast<std::size_t>(SVC_COLUMNS));
        rows.erase(rows.begin());
        return rows;
    }

    // The report a row names; the panel names it on the line after the updater's text.
    std::string report_of(const Row &row, const Result &r) const
    {
        EXPECT_FALSE(row[SVC_REPORT].empty());
        EXPECT_NE(r.sPanel.find(szREPORT_LINE + row[SVC_REPORT]), std::string::npos) << r.sPanel;
        EXPECT_TRUE(fs::exists(dir / row[SVC_REPORT])) << row[SVC_REPORT];
        return Read_file(dir / row[SVC_REPORT]);
    }

    // The one line of a completed update that kept the calibration, and its report.
    void expect_kept_record(const Result &r)
    {
        const std::vector<Row> rows = service_rows();
        ASSERT_EQ(rows.size(), 1u);
        const Row &L = rows[0];
        EXPECT_EQ(L[SVC_JOB], "software update");
        EXPECT_EQ(L[SVC_MODE], "3");
        EXPECT_FALSE(L[SVC_PC].empty());
        EXPECT_FALSE(L[SVC_USER].empty());
        EXPECT_TRUE(updater_driver::ends_with(L[SVC_UTC], " UTC")) << L[SVC_UTC];
        EXPECT_EQ(L[SVC_SERIAL], id_field(before, 26));
        EXPECT_EQ(L[SVC_RELEASE_BEFORE], id_field(before, 52));
        EXPECT_EQ(L[SVC_VERSION_BEFORE], id_field(before, 78));
        const Sim_state st = after();
        EXPECT_EQ(L[SVC_RELEASE_AFTER], std::string(snTWII_firmware_release));
        EXPECT_EQ(L[SVC_VERSION_AFTER], id_field(st, 78));
        EXPECT_EQ(L[SVC_DIGEST_BEFORE].size(), 16u);
        EXPECT_EQ(L[SVC_DIGEST_BEFORE], L[SVC_DIGEST_AFTER]) << "the calibration survived";
        EXPECT_EQ(L[SVC_OUTCOME], "Update completed.");
        EXPECT_NE(L[SVC_FILES].find("TWC_version_settings_" + id_field(before, 26)), std::string::npos) << L[SVC_FILES];
        const std::string sReport = report_of(L, r);
        EXPECT_NE(sReport.find("Calibration kept: yes"), std::string::npos);
        EXPECT_NE(sReport.find(L[SVC_DIGEST_BEFORE]), std::string::npos);
        EXPECT_NE(sReport.find("-- WAIT FOR DOWNLOAD TO BE COMPLETED --"), std::string::npos) << "the panel as shown";
    }

    // A failed run leaves no countdown or count on show and no green in the bar: the
    // status box never reads as a run still going or done.
    static void expect_progress_stopped(const Result &r)
    {
        EXPECT_EQ(r.sStatus, "Status") << "the progress text after the failure";
        EXPECT_EQ(r.dBar_green, 0) << "green pixels in the bar after the failure";
    }

    std::string id_field(const Sim_state &st, std::size_t dOffset) const
    {
        return std::string(reinterpret_cast<const char *>(st.qbyIdentity.data() + dOffset));
    }

    // The calibration in the PC layout, read with the layout of a release.
    TWII_settings settings_of(const Sim_state &st) const
    {
        TWII_settings s{};
        const std::string szRelease = id_field(st, 78);
        EXPECT_TRUE(bTWII_settings_convert(&s, st.qbySettings.data(), 2, HP_identity{szRelease.c_str(), nullptr}));
        return s;
    }

    void expect_updated(const Result &r, bool bCalibration)
    {
        EXPECT_TRUE(r.bDialog);
        EXPECT_NE(r.sPanel.find(szSTABLE_END), std::string::npos) << r.sPanel;
        EXPECT_EQ(r.sFinal_button, "&Done");
        EXPECT_TRUE(r.bExited) << "Done ends the program in mode 3";
        std::printf("[ updater  ] update wall time %.1f s; fixed pauses of the built-in image %.1f s\n", r.dSeconds,
                    dFixed_pauses_s());
        const Sim_state st = after();
        ASSERT_EQ(st.qbyFlash.size(), static_cast<std::size_t>(N_H8SX1653_RAM));
        EXPECT_TRUE(std::equal(st.qbyFlash.begin(), st.qbyFlash.begin() + 0x3000, before.qbyFlash.begin()))
            << "blocks 0 to 2 untouched";
        EXPECT_TRUE(std::equal(st.qbyFlash.begin() + 0x3000, st.qbyFlash.end(), qbyTWII_default + 0x3000))
            << "blocks 3 to 13 hold the built-in image";
        if (!bCalibration) {
            // Nothing was saved or restored: no backup file, the handpiece keeps the
            // identity and settings its new firmware started with.
            EXPECT_FALSE(fs::exists(dir / "TWC_version_settings"));
            EXPECT_FALSE(fs::exists(dir / ("TWC_version_settings_" + id_field(before, 26))));
            return;
        }
        // Identity: today's installation, the container's release, the same serial number.
        char szToday[32] = {};
        Today_text(nullptr, szToday);
        EXPECT_EQ(id_field(st, 26), id_field(before, 26));
        EXPECT_EQ(id_field(st, 52), std::string(snTWII_firmware_release));
        EXPECT_EQ(id_field(st, 130), std::string(szToday));
        EXPECT_TRUE(fs::exists(dir / ("TWC_version_settings_" + id_field(before, 26))));
        EXPECT_FALSE(fs::exists(dir / "TWC_version_settings"));
        TWII_settings old_s = settings_of(before), new_s = settings_of(st);
        old_s.dBattery_ADC_full = 704;
        old_s.dBattery_ADC_low = 560;
        EXPECT_EQ(std::memcmp(&old_s, &new_s, sizeof old_s), 0) << "the calibration crossed field for field";
    }
};

TEST_F(Updater_e2e, CalibrationKeptFrom26)
{
    Sim_new_options o;
    o.szVersion = "TW0A.00.26.00";
    make(o);
    const Result r = run(Plan{});
    expect_updated(r, true);
    expect_kept_record(r);
}

class Updater_e2e_release : public Updater_e2e, public ::testing::WithParamInterface<const char *> {};

TEST_P(Updater_e2e_release, CalibrationCrossesIntoTheNewLayout)
{
    Sim_new_options o;
    o.szVersion = GetParam();
    o.szSerial = "P" + std::string(GetParam()).substr(8, 2);
    make(o);
    const Result r = run(Plan{});
    expect_updated(r, true);
    expect_kept_record(r);
}

INSTANTIATE_TEST_SUITE_P(Older, Updater_e2e_release,
                         ::testing::Values("TW0A.00.24.00", "TW0A.00.23.00", "TW0A.00.22.00"));

TEST_F(Updater_e2e, WithoutSettingsLoadsDefaults)
{
    Sim_new_options o;
    make(o);
    Plan p;
    p.bService = true;
    Result r = run(p);
    ASSERT_FALSE(r.qQuestions.empty()) << "the authorization prompt";
    EXPECT_EQ(r.qQuestions.front(), "Enter Authorization Number");
    ASSERT_GE(r.qQuestions.size(), 2u);
    EXPECT_EQ(r.qQuestions[1], "Download Software without Settings.\r\n") << "the caution question";
    EXPECT_EQ(r.qQuestions.size(), 2u) << "no backup-file question without settings";
    expect_updated(r, false);
    // The handpiece now holds the firmware's defaults: the digests differ and the
    // report says that the calibration was not kept.
    const std::vector<Row> rows = service_rows();
    ASSERT_EQ(rows.size(), 1u);
    const Row &L = rows[0];
    EXPECT_EQ(L[SVC_JOB], "update without settings");
    EXPECT_EQ(L[SVC_DIGEST_BEFORE].size(), 16u);
    EXPECT_EQ(L[SVC_DIGEST_AFTER].size(), 16u);
    EXPECT_NE(L[SVC_DIGEST_BEFORE], L[SVC_DIGEST_AFTER]);
    EXPECT_EQ(L[SVC_OUTCOME], "Update completed.; no calibration after the job");
    EXPECT_TRUE(L[SVC_FILES].empty()) << "no backup file without settings: " << L[SVC_FILES];
    const std::string sReport = report_of(L, r);
    EXPECT_NE(sReport.find("Calibration kept: no"), std::string::npos);
    EXPECT_EQ(sReport.find("Calibration kept: yes"), std::string::npos);
}

// The service log is held open by another program (as a spreadsheet that shows it
// does): the run goes on as ever, and one message says that no record was kept.
TEST_F(Updater_e2e, SummitIsRefusedAndNothingErased)
{
    Sim_new_options o;
    o.iKind = SIM_KIND_SUMMIT;
    make(o);
    const fs::path log = dir / "TWC_service_log.csv";
    {
        std::ofstream(log, std::ios::binary) << "\xEF\xBB\xBF";
    }
    HANDLE hLog = CreateFileW(log.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hLog, INVALID_HANDLE_VALUE);
    Plan p;
    bool bShot = false;
    p.on_poll = [&](HWND hDlg, const std::string &sPanel) {
        if (!bShot && sPanel.find("No service record was kept") != std::string::npos)
            bShot = win_shot::save_named(hDlg, "updater_no_service_record") || true;
    };
    Result r = run(p);
    CloseHandle(hLog);
    EXPECT_NE(r.sPanel.find("on detected Tintwand\xAE Summit unit."), std::string::npos) << r.sPanel;
    EXPECT_EQ(r.sFinal_button, "&Cancel");
    EXPECT_TRUE(r.bExited);
    const Sim_state st = after();
    EXPECT_EQ(st.qbyFlash, before.qbyFlash);
    EXPECT_EQ(st.qbySettings, before.qbySettings);
    ASSERT_EQ(r.qQuestions.size(), 1u) << "one message";
    EXPECT_EQ(r.qQuestions[0], "Service record");
    EXPECT_NE(r.qQuestion_texts[0].find("No service record was kept"), std::string::npos) << r.qQuestion_texts[0];
    EXPECT_NE(r.sPanel.find("\r\n\r\nNo service record was kept in TWC_service_log.csv."), std::string::npos)
        << r.sPanel;
    EXPECT_EQ(Read_file(log), "\xEF\xBB\xBF") << "the log as it was";
    // The report was written all the same, naming the handpiece that was refused.
    EXPECT_NE(r.sPanel.find("Service report: TWC_service_" + id_field(before, 26) + "_"), std::string::npos)
        << r.sPanel;
}

// A program killed during a job leaves every earlier line of the log as it was:
// only the running job's line is missing.
TEST_F(Updater_e2e, KilledDuringAJobLeavesEarlierLinesIntact)
{
    Sim_new_options o;
    make(o);
    // The record of an earlier job, as the program writes it.
    SERVICE_record R{};
    R.iJob = SVC_JOB_UPDATE;
    std::strcpy(R.szUtc, "2026-01-02 03:04:05 UTC");
    std::strcpy(R.szSerial, "H20");
    std::strcpy(R.szOutcome, "Update completed.");
    const fs::path log = dir / "TWC_service_log.csv";
    ASSERT_TRUE(bService_log_append(log.string().c_str(), R));
    const std::string sEarlier = Read_file(log);
    Plan p;
    p.bClose_at_end = false;
    p.dTimeout_s = 120;
    bool bKilled = false;
    p.on_poll = [&](HWND hDlg, const std::string &sPanel) {
        if (bKilled || sPanel.find("Testing USB connection stability") == std::string::npos) return;
        DWORD dPid = 0;
        GetWindowThreadProcessId(hDlg, &dPid);
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dPid);
        ASSERT_TRUE(h);
        TerminateProcess(h, 9);
        WaitForSingleObject(h, 10000);
        CloseHandle(h);
        bKilled = true;
    };
    run(p);
    ASSERT_TRUE(bKilled);
    EXPECT_EQ(Read_file(log), sEarlier);
    const std::vector<Row> rows = service_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][SVC_UTC], "2026-01-02 03:04:05 UTC");
}

TEST_F(Updater_e2e, UnpluggedDuringProgrammingThenRestoredFromTheBackupFile)
{
    Sim_new_options o;
    make(o, "unplug:after=400,kind=write,back-opens=2");
    Plan p;
    p.dRetries = 1;
    Result r = run(p);
    ASSERT_EQ(r.qRests.size(), 1u);
    EXPECT_NE(r.qRests[0].find("Unplug USB cable, re-connect cable"), std::string::npos) << r.qRests[0];
    ASSERT_FALSE(r.qQuestions.empty()) << "the backup-file question";
    EXPECT_EQ(r.qQuestions.back(), id_field(before, 26));
    expect_updated(r, true);
    // One line per run: the failed one, then the retry that completed.
    const std::vector<Row> rows = service_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0][SVC_OUTCOME].find(" - FAILED"), std::string::npos) << rows[0][SVC_OUTCOME];
    EXPECT_NE(rows[0][SVC_FILES].find("TWC_version_settings_" + id_field(before, 26)), std::string::npos);
    EXPECT_EQ(rows[1][SVC_OUTCOME], "Update completed.");
    EXPECT_EQ(rows[1][SVC_RELEASE_AFTER], std::string(snTWII_firmware_release));
    EXPECT_EQ(rows[1][SVC_DIGEST_AFTER], rows[0][SVC_DIGEST_BEFORE]) << "the calibration of the first run came back";
    EXPECT_NE(rows[0][SVC_REPORT], rows[1][SVC_REPORT]) << "a report per run";
    EXPECT_TRUE(fs::exists(dir / rows[0][SVC_REPORT]));
    EXPECT_NE(Read_file(dir / rows[1][SVC_REPORT]).find("Calibration kept: "), std::string::npos);
}

TEST_F(Updater_e2e, FlippedReadBackByteIsAnUnstableConnection)
{
    Sim_new_options o;
    make(o, "flip:addr=0x00FF2C10,xor=0x40,times=1");
    Plan p;
    Result r = run(p);
    EXPECT_NE(r.sPanel.find("USB connection is unstable for software update."), std::string::npos) << r.sPanel;
    EXPECT_TRUE(r.bOk_enabled);
    expect_progress_stopped(r);
    EXPECT_EQ(after().qbyFlash, before.qbyFlash);
}

TEST_F(Updater_e2e, CancelAtTheBackupQuestionLeavesTheHandpieceUntouched)
{
    Sim_new_options o;
    make(o);
    // A backup file left behind by an earlier run.
    std::vector<std::uint8_t> qbyFile(2036, 0);
    std::memcpy(qbyFile.data(), before.qbyIdentity.data(), 260);
    {
        std::FILE *f = std::fopen((dir / "TWC_version_settings").string().c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(qbyFile.data(), 1, qbyFile.size(), f);
        std::fclose(f);
    }
    Plan p;
    p.dBackup_answer = IDCANCEL;
    Result r = run(p);
    EXPECT_TRUE(updater_driver::ends_with(part_text(r.sPanel), "\r\n\r\nCancelled")) << r.sPanel;
    const Sim_state st = after();
    EXPECT_EQ(st.qbyFlash, before.qbyFlash);
    EXPECT_EQ(st.qbySettings, before.qbySettings);
    EXPECT_EQ(st.qbyIdentity, before.qbyIdentity);
    const std::vector<Row> rows = service_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][SVC_OUTCOME], "Cancelled");
    EXPECT_TRUE(rows[0][SVC_FILES].empty()) << rows[0][SVC_FILES];
    EXPECT_TRUE(rows[0][SVC_RELEASE_AFTER].empty()) << "nothing read after a cancelled run";
    report_of(rows[0], r);
}

// The backup files as the program writes them: identity, settings in the PC layout,
// setup; the records of a simulated handpiece.
std::vector<std::uint8_t> backup_bytes(const Sim_state &st)
{
    std::vector<std::uint8_t> q(2036, 0);
    std::memcpy(q.data(), st.qbyIdentity.data(), 260);
    TWII_settings s{};
    const std::string sRelease(reinterpret_cast<const char *>(st.qbyIdentity.data() + 78));
    vSn_set(Link_session().Copies.gCOMM_version.snVersion, sRelease.c_str()); // the sizes of the handpiece's release
    EXPECT_TRUE(bTWII_settings_convert(&s, st.qbySettings.data(), 2, HP_identity{sRelease.c_str(), nullptr}));
    std::memcpy(q.data() + 260, &s, sizeof s);
    return q;
}

void write_file(const fs::path &p, const std::vector<std::uint8_t> &q)
{
    std::FILE *f = std::fopen(p.string().c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(q.data(), 1, q.size(), f);
    std::fclose(f);
}

// A handpiece whose new firmware started without its calibration reports the
// firmware's defaults (serial number 000000). They are never saved as a calibration
// and the run never ends green: the saved copy of the real calibration is offered
// (declined here) and named, and nothing is erased.
TEST_F(Updater_e2e, FirmwareDefaultsAreNeverSavedAsTheCalibration)
{
    Sim_new_options o;
    o.szSerial = "H20";
    make(o);
    write_file(dir / "TWC_version_settings_H20", backup_bytes(before));
    before.bApp_programmed = 1; // the next start is the new firmware's first
    std::string why;
    ASSERT_TRUE(bSim_save(sHandpiece, before, &why)) << why;
    Plan p;
    p.dBackup_answer = IDNO;
    Result r = run(p);
    EXPECT_NE(r.sPanel.find("(serial number 000000): it holds no calibration."), std::string::npos) << r.sPanel;
    EXPECT_NE(r.sPanel.find("TWC_version_settings_H20  ("), std::string::npos) << r.sPanel;
    EXPECT_EQ(r.sPanel.find("Update completed."), std::string::npos) << r.sPanel;
    EXPECT_TRUE(r.bOk_enabled);
    ASSERT_EQ(r.qQuestions.size(), 1u);
    EXPECT_EQ(r.qQuestions[0], "Calibration not found on the handpiece");
    EXPECT_NE(r.qQuestion_texts[0].find("saved for serial number H20"), std::string::npos) << r.qQuestion_texts[0];
    EXPECT_FALSE(fs::exists(dir / "TWC_version_settings_000000"));
    EXPECT_FALSE(fs::exists(dir / "TWC_version_settings"));
    const Sim_state st = after();
    EXPECT_EQ(st.qbyFlash, before.qbyFlash) << "nothing erased";
    // The record says what the handpiece held: the firmware's defaults, read before
    // the run stopped; no backup file was written.
    const std::vector<Row> rows = service_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][SVC_SERIAL], "000000");
    EXPECT_EQ(rows[0][SVC_DIGEST_BEFORE].size(), 16u);
    EXPECT_NE(rows[0][SVC_OUTCOME].find("no calibration before the job"), std::string::npos) << rows[0][SVC_OUTCOME];
    EXPECT_TRUE(rows[0][SVC_FILES].empty()) << rows[0][SVC_FILES];
    EXPECT_EQ(report_of(rows[0], r).find("Calibration kept: yes"), std::string::npos);
}

// A settings file left behind by another handpiece: the question names both serial
// numbers and No is its default; Cancel leaves the handpiece untouched.
TEST_F(Updater_e2e, AnotherHandpiecesSettingsFileIsQuestionedWithBothSerialNumbers)
{
    Sim_new_options other;
    other.szSerial = "K99";
    Sim_state k99;
    std::string why;
    ASSERT_TRUE(bSim_new(other, &k99, &why)) << why;
    std::vector<std::uint8_t> q = backup_bytes(k99);
    q.insert(q.end(), {'j', 'u', 'n', 'k'});
    Sim_new_options o;
    o.szSerial = "M55";
    make(o);
    write_file(dir / "TWC_version_settings", q);
    Plan p;
    p.dBackup_answer = IDCANCEL;
    Result r = run(p);
    ASSERT_EQ(r.qQuestions.size(), 1u);
    EXPECT_EQ(r.qQuestions[0], "K99") << "the file's serial number as the caption";
    const std::string &t = r.qQuestion_texts[0];
    EXPECT_NE(t.find("Does the serial number match your handpiece?"), std::string::npos) << t;
    EXPECT_NE(t.find("Connected handpiece: M55"), std::string::npos) << t;
    EXPECT_NE(t.find("Settings file: K99"), std::string::npos) << t;
    EXPECT_EQ(r.qDefault_buttons[0], IDNO);
    EXPECT_TRUE(updater_driver::ends_with(part_text(r.sPanel), "\r\n\r\nCancelled")) << r.sPanel;
    const Sim_state st = after();
    EXPECT_EQ(st.qbyIdentity, before.qbyIdentity);
    EXPECT_EQ(st.qbySettings, before.qbySettings);
    EXPECT_EQ(st.qbyFlash, before.qbyFlash);
}

// The calibration records of a backup file (identity and settings), as a string
// for comparison.
std::string file_records(const fs::path &p)
{
    std::FILE *f = std::fopen(p.string().c_str(), "rb");
    if (!f) return "(missing)";
    std::vector<char> q(2036);
    const std::size_t n = std::fread(q.data(), 1, q.size(), f);
    std::fclose(f);
    return std::string(q.data(), n);
}

// The Serial # of a backup file's records.
std::string serial_of(const std::string &sRecords)
{
    return sRecords.size() >= 52 ? std::string(sRecords.c_str() + 26) : "(none)";
}

// Another handpiece's settings file accepted by mistake: before anything is erased,
// the connected handpiece's own calibration is saved to its serial copy. The run is
// stopped at the lock (the first control command), where the point is decided.
TEST_F(Updater_e2e, AMistakenYesLeavesTheHandpiecesOwnCalibrationInItsSerialCopy)
{
    Sim_new_options other;
    other.szSerial = "K99";
    Sim_state k99;
    std::string why;
    ASSERT_TRUE(bSim_new(other, &k99, &why)) << why;
    Sim_new_options o;
    o.szSerial = "M55";
    make(o, "unplug:after=0,kind=control");
    write_file(dir / "TWC_version_settings", backup_bytes(k99));
    Plan p;
    p.dBackup_answer = IDYES;
    Result r = run(p);
    ASSERT_EQ(r.qQuestions.size(), 1u);
    EXPECT_EQ(r.qQuestions[0], "K99");
    EXPECT_NE(r.sPanel.find("Lock Tintwand - FAILED"), std::string::npos) << r.sPanel;
    expect_progress_stopped(r);
    const std::string sOwn = file_records(dir / "TWC_version_settings_M55");
    ASSERT_EQ(sOwn.size(), 2036u) << "M55's own serial copy";
    const std::vector<std::uint8_t> qM55 = backup_bytes(before);
    EXPECT_EQ(serial_of(sOwn), "M55");
    EXPECT_EQ(sOwn.substr(260, 384), std::string(qM55.begin() + 260, qM55.begin() + 644))
        << "the handpiece's own calibration, field for field";
    EXPECT_EQ(serial_of(file_records(dir / "TWC_version_settings")), "K99")
        << "the settings file the technician accepted is left as it was";
    EXPECT_EQ(after().qbyFlash, before.qbyFlash) << "nothing erased";
}

// A settings file whose slope is NaN is never offered or restored: the technician is
// told which file and which field, and the run reads the handpiece instead (stopped at
// the lock, where nothing is erased yet).
TEST_F(Updater_e2e, CorruptSettingsFileIsNamedAndNeverOffered)
{
    Sim_new_options o;
    o.szSerial = "M55";
    make(o, "unplug:after=0,kind=control");
    std::vector<std::uint8_t> q = backup_bytes(before);
    const std::uint32_t dNan = 0x7FC00000u;
    std::memcpy(q.data() + 260 + 4 + 4 * 3, &dNan, 4);
    write_file(dir / "TWC_version_settings", q);
    Plan p;
    p.dBackup_answer = IDYES; // read the handpiece instead
    Result r = run(p);
    ASSERT_EQ(r.qQuestions.size(), 1u) << "only the note, never the file question";
    EXPECT_EQ(r.qQuestions[0], "Settings file not used");
    EXPECT_NE(r.qQuestion_texts[0].find("TWC_version_settings cannot be used:\r\nsettings qfRef_slope[3] is nan"),
              std::string::npos)
        << r.qQuestion_texts[0];
    const std::vector<std::uint8_t> qGood = backup_bytes(before);
    EXPECT_EQ(file_records(dir / "TWC_version_settings").substr(260, 384),
              std::string(qGood.begin() + 260, qGood.begin() + 644))
        << "the file now holds the calibration read from the handpiece";
    const Sim_state st = after();
    EXPECT_EQ(st.qbySettings, before.qbySettings);
    EXPECT_EQ(st.qbyFlash, before.qbyFlash);
}

TEST_F(Updater_e2e, CpuNotInitialisedAsksForAPowerCycle)
{
    Sim_new_options o;
    o.iKind = SIM_KIND_BOOT;
    make(o, "inquiry");
    Plan p;
    p.dRetries = 1; // OK tries again
    Result r = run(p);
    ASSERT_EQ(r.qRests.size(), 1u);
    EXPECT_NE(r.qRests[0].find("Pocket CPU needs to reset in order to initialize."), std::string::npos) << r.qRests[0];
    EXPECT_EQ(r.sPanel.rfind("\r\nOpening USB interface", 0), 0u) << "a fresh run: " << r.sPanel;
    EXPECT_NE(r.sPanel.find("Pocket CPU needs to reset in order to initialize."), std::string::npos) << r.sPanel;
    EXPECT_TRUE(r.bOk_enabled);
    // Each run is a job: both stopped for the power cycle, nothing was read or written.
    const std::vector<Row> rows = service_rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const Row &L : rows) {
        EXPECT_EQ(L[SVC_OUTCOME], "halted: Pocket CPU needs to reset in order to initialize.");
        EXPECT_TRUE(L[SVC_DIGEST_BEFORE].empty());
        EXPECT_TRUE(L[SVC_FILES].empty());
    }
}

} // namespace
