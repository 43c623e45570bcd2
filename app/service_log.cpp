// The service record of the program's jobs, and the updater's binding of it.
#include "app/service_log.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/main.h"
#include "base/build_info.h"
#include "base/message_box.h"
#include "link/link.h"
#include "link/xfer_core.h"
#include "link/xfer_records.h"
#include "model/byte_order.h"
#include "model/host_copies.h"
#include "model/norm.h"
#include "model/twii_setup.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/srecord_text.h"
#include "update/updater_backup.h"

namespace {

void wide_to_utf8(const wchar_t *wsz, char *sz, std::size_t dCapacity)
{
    // Converting with length -1 includes the terminator. Any failure, including a buffer too small
    // for the text, leaves an empty string.
    if (!WideCharToMultiByte(CP_UTF8, 0, wsz, -1, sz, static_cast<int>(dCapacity), nullptr, nullptr)) sz[0] = 0;
}

void stamp(const SYSTEMTIME &t, const char *szFormat, char *sz, std::size_t dCapacity)
{
    // The format consumes year, month, day, hour, minute and second in that order.
    std::snprintf(sz, dCapacity, szFormat, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// A PC image written in the layout of release szRelease and read back: the layout
// alone, of no handpiece.
template <class T>
bool round_trip(const T &In, T &Out, bool (*pfnConvert)(void *, const void *, int, HP_identity), const char *szRelease)
{
    // The handpiece layout of T must fit these 8192 bytes. The buffer is zeroed on each call, and
    // Out is reset, so fields the layout does not carry come back as zero. Both conversions must
    // succeed.
    static std::uint8_t qbyHandpiece[8192];
    std::memset(qbyHandpiece, 0, sizeof qbyHandpiece);
    Out = T{};
    const HP_identity hp{szRelease, nullptr};
    return pfnConvert(qbyHandpiece, &In, XFER_TO_HANDPIECE, hp) && pfnConvert(&Out, qbyHandpiece, XFER_TO_PC, hp);
}

// Keeps the bytes of a PC image that the layout of release szRelease carries and
// does not set by itself (its header marks); the rest become zero. The calibration
// read after an update from an older release is compared with the one read before
// in what both layouts hold.
template <class T>
bool mask_to(T &Record, bool (*pfnConvert)(void *, const void *, int, HP_identity), const char *szRelease)
{
    // All-ones passed through the layout mark in Carried the bytes that survive as nonzero.
    // All-zeros passed through mark in Set the bytes the layout writes by itself. A byte is kept
    // only when it survives and is not self-set. For example, a byte coming back 0 from the ones
    // is cleared, and so is one coming back nonzero from the zeros.
    T Ones, Carried, Zero{}, Set;
    std::memset(&Ones, 0xFF, sizeof Ones);
    if (!round_trip(Ones, Carried, pfnConvert, szRelease) || !round_trip(Zero, Set, pfnConvert, szRelease))
        return false;
    auto *p = reinterpret_cast<std::uint8_t *>(&Record);
    const auto *c = reinterpret_cast<const std::uint8_t *>(&Carried);
    const auto *z = reinterpret_cast<const std::uint8_t *>(&Set);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        if (c[i] == 0 || z[i] != 0) p[i] = 0;
    return true;
}

void digest(const TWII_settings &S, const TWII_setup &U, const TWII_norm &N, char *szDigest)
{
    // Hashes the raw bytes of the three records as they lie in memory.
    vService_digest(reinterpret_cast<const std::uint8_t *>(&S), sizeof S, reinterpret_cast<const std::uint8_t *>(&U),
                    sizeof U, reinterpret_cast<const std::uint8_t *>(&N), sizeof N, szDigest);
}

// A 26-byte text field of the handpiece as UTF-8.
void field(char *szOut, std::size_t dCapacity, const char *snField)
{
    // At most 25 bytes are read, so a field that fills its 26 bytes without a terminator still
    // ends.
    vService_from_ansi(szOut, dCapacity, snField, 25);
}

} // namespace

const char *szService_folder()
{
    return ""; // the backup files' folder: the working folder
}

void vService_begin(SERVICE_job &J, unsigned iJob)
{
    // Resetting the whole job clears every flag of the previous job. The PC and user names stay
    // empty when their queries fail.
    J = SERVICE_job{};
    J.bActive = true;
    SERVICE_record &R = J.R;
    R.iJob = iJob;
    SYSTEMTIME tUtc, tLocal;
    GetSystemTime(&tUtc);
    GetLocalTime(&tLocal);
    stamp(tUtc, "%04u-%02u-%02u %02u:%02u:%02u UTC", R.szUtc, sizeof R.szUtc);
    stamp(tLocal, "%04u-%02u-%02u %02u:%02u:%02u", R.szLocal, sizeof R.szLocal);
    stamp(tLocal, "%04u%02u%02u-%02u%02u%02u", R.szStamp, sizeof R.szStamp);
    wchar_t wsz[256];
    DWORD n = 256;
    if (GetComputerNameW(wsz, &n)) wide_to_utf8(wsz, R.szPc, sizeof R.szPc);
    n = 256;
    if (GetUserNameW(wsz, &n)) wide_to_utf8(wsz, R.szUser, sizeof R.szUser);
    std::snprintf(R.szProgram, sizeof R.szProgram, "%s (%s)", szBuild_release_number, szBuild_interface_version);
    R.iProduct_mode = iProduct_mode;
}

bool bService_read_twii(SERVICE_job &J, bool bAfter)
{
    // Reads the version, then the settings, setup and norm, into the program's copies. It
    // snapshots them as the job's "before" state or digests them as "after", then restores all
    // four copies. The read is marked done even when it failed, so read_after never repeats it.
    LINK_session &S = Link_session();
    SERVICE_record &R = J.R;
    HOST_copies &hc = Link_session().Copies;
    XFER_copies &xc = Link_session().Xfer;
    // The program's copies stay as they were: the job goes on with them.
    const COMM_version v = hc.gCOMM_version;
    const TWII_settings s = hc.gTWII_settings;
    const TWII_setup u = hc.gTWII_setup;
    const TWII_norm m = xc.gTWII_norm;
    bool bOk = bXfer_version(S, 2, Link_session().Main_comm.iDevice);
    if (bOk) {
        // After the job, the model named before is kept when there is one.
        if (!bAfter || !R.szModel[0]) field(R.szModel, sizeof R.szModel, hc.gCOMM_version.snName);
        // A handpiece that lost its calibration reports the firmware's serial number:
        // the one it has after the job names it.
        if (!bAfter || !bBackup_default_serial(hc.gCOMM_version.snSerial_number) || !R.szSerial[0])
            field(R.szSerial, sizeof R.szSerial, hc.gCOMM_version.snSerial_number);
        field(bAfter ? R.szRelease_after : R.szRelease_before, dSVC_FIELD, hc.gCOMM_version.snRelease);
        field(bAfter ? R.szVersion_after : R.szVersion_before, dSVC_FIELD, hc.gCOMM_version.snVersion);
        // Short-circuit: a failed transfer skips the ones after it, and the job is then neither
        // snapshotted nor digested.
        bOk = bXfer_settings(S, 2, false) && bXfer_setup_twii(S, 2) && bXfer_norm_twii(S, 2);
    }
    if (bOk && !bAfter) {
        J.Settings_before = hc.gTWII_settings;
        J.Setup_before = hc.gTWII_setup;
        J.Norm_before = xc.gTWII_norm;
        digest(hc.gTWII_settings, hc.gTWII_setup, xc.gTWII_norm, R.szDigest_before);
    } else if (bOk) {
        digest(hc.gTWII_settings, hc.gTWII_setup, xc.gTWII_norm, R.szDigest_after);
        // After an update from an older release both sides are compared in what the
        // older layout holds (the settings cross field for field).
        if (J.bBefore_read && R.szDigest_before[0] &&
            std::strncmp(R.szVersion_before, hc.gCOMM_version.snVersion, 25) != 0) {
            TWII_setup Setup_before = J.Setup_before, Setup_after = hc.gTWII_setup;
            TWII_norm Norm_before = J.Norm_before, Norm_after = xc.gTWII_norm;
            if (mask_to(Setup_before, bTWII_setup_convert, R.szVersion_before) &&
                mask_to(Setup_after, bTWII_setup_convert, R.szVersion_before) &&
                mask_to(Norm_before, bTWII_norm_convert, R.szVersion_before) &&
                mask_to(Norm_after, bTWII_norm_convert, R.szVersion_before)) {
                digest(J.Settings_before, Setup_before, Norm_before, R.szDigest_before);
                digest(hc.gTWII_settings, Setup_after, Norm_after, R.szDigest_after);
            }
        }
    }
    if (bOk) {
        const bool bNo_cal = !bBackup_is_calibration(reinterpret_cast<const std::uint8_t *>(&hc.gCOMM_version),
                                                     reinterpret_cast<const std::uint8_t *>(&hc.gTWII_settings));
        (bAfter ? J.bNo_cal_after : J.bNo_cal_before) = bNo_cal;
    }
    hc.gCOMM_version = v;
    hc.gTWII_settings = s;
    hc.gTWII_setup = u;
    xc.gTWII_norm = m;
    (bAfter ? J.bAfter_read : J.bBefore_read) = true;
    return bOk;
}

void vService_add_file(SERVICE_job &J, const char *szName)
{
    vService_add_item(J.R.szFiles, sizeof J.R.szFiles, szName);
}

bool bService_end(SERVICE_job &J, const char *szOutcome, const char *szPanel, bool bReport, char *szNote,
                  std::size_t dNote, char *szMessage, std::size_t dMessage)
{
    // With no note buffer, dNote becomes 0, so every later note write is skipped. szMessage must
    // be writable whenever dMessage is nonzero.
    if (szNote && dNote)
        szNote[0] = 0;
    else
        dNote = 0;
    if (dMessage) szMessage[0] = 0;
    // Returns true without writing when no job is active. The job is marked inactive before
    // anything is written, so a second call for the same job does nothing.
    if (!J.bActive) return true;
    J.bActive = false;
    SERVICE_record &R = J.R;
    R.szOutcome[0] = 0;
    // The outcome is rebuilt, with the calibration notes appended after the caller's text.
    vService_add_item(R.szOutcome, sizeof R.szOutcome, szOutcome);
    if (J.bNo_cal_before) vService_add_item(R.szOutcome, sizeof R.szOutcome, "no calibration before the job");
    if (J.bNo_cal_after) vService_add_item(R.szOutcome, sizeof R.szOutcome, "no calibration after the job");

    const char *szFolder = szService_folder();
    char szReport_path[MAX_PATH * 2] = {};
    bool bReport_ok = true;
    if (bReport) {
        char szName[dSVC_NAME];
        // The report path is used only when snprintf reports it fit without truncation.
        bReport_ok = bService_report_name(R, szName, sizeof szName) &&
                     std::snprintf(szReport_path, sizeof szReport_path, "%s%s", szFolder, szName) <
                         static_cast<int>(sizeof szReport_path);
        if (bReport_ok) {
            std::vector<char> qHtml(64 * 1024);
            // The copy already carries the report's name, so the page names itself. R takes the
            // name only once the file is written, so the log names a report only when one exists.
            SERVICE_record Shown = R;
            std::strcpy(Shown.szReport, szName);
            bReport_ok = bService_report_html(Shown, szPanel, qHtml.data(), qHtml.size()) &&
                         bService_write_file(szReport_path, qHtml.data());
            if (bReport_ok) std::strcpy(R.szReport, szName);
        }
    }
    char szLog[MAX_PATH * 2];
    // The log is appended whether or not the report was written.
    const bool bLog_ok = bService_log_path(szFolder, szLog, sizeof szLog) && bService_log_append(szLog, R);

    if (bLog_ok && bReport_ok) {
        if (bReport && dNote) std::snprintf(szNote, dNote, "\r\n\r\nService report: %s", R.szReport);
        return true;
    }
    // A log failure decides the texts even when the report also failed. The texts still name a
    // report that was written.
    if (!bLog_ok) {
        if (dNote)
            std::snprintf(szNote, dNote, "\r\n\r\nNo service record was kept in %s.%s%s", szSERVICE_LOG_NAME,
                          bReport && bReport_ok ? "\r\nService report: " : "", bReport && bReport_ok ? R.szReport : "");
        if (dMessage)
            std::snprintf(szMessage, dMessage,
                          "No service record was kept for this job.\r\n\r\n"
                          "The service log %s cannot be written (the program's folder may be read-only or "
                          "full, or the log is open in another program).%s%s\r\n\r\n"
                          "Write down what was done, and make the log writable before the next job.",
                          szSERVICE_LOG_NAME, bReport && bReport_ok ? "\r\nOnly the service report was written: " : "",
                          bReport && bReport_ok ? R.szReport : "");
    } else {
        if (dNote) std::snprintf(szNote, dNote, "\r\n\r\nThe service report was not written.");
        if (dMessage)
            std::snprintf(szMessage, dMessage,
                          "The service report of this job cannot be written (the program's folder may be "
                          "read-only or full).\r\n\r\nThe job is in the service log %s.",
                          szSERVICE_LOG_NAME);
    }
    return false;
}

void vService_tell(HWND hOwner, const char *szMessage)
{
    // A null or empty message shows nothing, so callers pass their buffer whatever happened.
    if (szMessage && szMessage[0])
        Shell_message_box(hOwner, szMessage, "Service record", MB_OK | MB_ICONSTOP | MB_TOPMOST);
}

// ---- the updater ----

namespace {

// The updater's one job at a time, and the note text it gives back to the updater.
SERVICE_job Sw_job;
char szSw_note[200];

// The updater's own operations, saved by vSw_service_bind. Each wrapper calls them first and
// records only on success, so vSw_service_bind must run before the updater uses its operations.
bool (*pfnXfer_version)(unsigned);
bool (*pfnBackup_write)();
bool (*pfnBackup_adopt)(const char *);
bool (*pfnHost_store)();
bool (*pfnHost_load_defaults)();

// The handpiece's calibration as the job leaves it: read once the handpiece has
// stored its settings (or loaded its defaults).
void read_after()
{
    // Reads the after state once per job, on whichever of store or load defaults comes first.
    if (Sw_job.bActive && !Sw_job.bAfter_read) bService_read_twii(Sw_job, true);
}

// Ends the job; a message that the record could not be written is kept for the
// dialog to show once the panel names the trouble.
char szSw_message[600];

void end_job(const SW_loader &S, const char *szOutcome)
{
    // The updater's panel text goes into the report, and the note and message are kept for
    // szSw_service_note and vSw_service_tell.
    bService_end(Sw_job, szOutcome, S.szMessage, true, szSw_note, sizeof szSw_note, szSw_message, sizeof szSw_message);
}

} // namespace

void vSw_service_bind(SW_loader_ops &O)
{
    pfnXfer_version = O.bXfer_version;
    pfnBackup_write = O.bBackup_write;
    pfnBackup_adopt = O.bBackup_adopt;
    pfnHost_store = O.bHost_store;
    pfnHost_load_defaults = O.bHost_load_defaults;
    // The first identity the job uploads names the handpiece, even when the run
    // stops before its calibration is read (a refused model).
    O.bXfer_version = [](unsigned dDirection) {
        if (!pfnXfer_version(dDirection)) return false;
        SERVICE_record &R = Sw_job.R;
        // The identity is filled only on an upload in an active job that has recorded neither
        // model nor serial yet.
        if (Sw_job.bActive && dDirection == SWL_UP && !R.szSerial[0] && !R.szModel[0]) {
            const COMM_version &v = Link_session().Copies.gCOMM_version;
            field(R.szModel, sizeof R.szModel, v.snName);
            field(R.szSerial, sizeof R.szSerial, v.snSerial_number);
            field(R.szRelease_before, sizeof R.szRelease_before, v.snRelease);
            field(R.szVersion_before, sizeof R.szVersion_before, v.snVersion);
        }
        return true;
    };
    O.bBackup_write = [] {
        if (!pfnBackup_write()) return false;
        if (Sw_job.bActive) {
            // The backup is described by the version record alone. The fixed backup name is always
            // listed, and the serial-based name is listed when one can be made.
            const SW_backup B = {reinterpret_cast<std::uint8_t *>(&Link_session().Copies.gCOMM_version), nullptr,
                                 nullptr, "", nullptr};
            char szName[dBACKUP_NAME];
            vService_add_file(Sw_job, szBACKUP_FIXED_NAME);
            if (bBackup_serial_name(B, szName, sizeof szName)) vService_add_file(Sw_job, szName);
        }
        return true;
    };
    O.bBackup_adopt = [](const char *szName) {
        if (!pfnBackup_adopt(szName)) return false;
        if (Sw_job.bActive) {
            const char *szBase = szName;
            // Keeps the part after the last slash or backslash. For example, "dir\cal.bin" gives
            // "cal.bin".
            for (const char *p = szName; *p; ++p)
                if (*p == '\\' || *p == '/') szBase = p + 1;
            char sz[dBACKUP_NAME + 40];
            std::snprintf(sz, sizeof sz, "%s (from %s)", szBACKUP_FIXED_NAME, szBase);
            vService_add_file(Sw_job, sz);
        }
        return true;
    };
    O.bHost_store = [] {
        if (!pfnHost_store()) return false;
        read_after();
        return true;
    };
    O.bHost_load_defaults = [] {
        if (!pfnHost_load_defaults()) return false;
        read_after();
        return true;
    };
}

void vSw_service_command(const SW_loader &S)
{
    // A job starts only when the updater opens, outside a step, with no job running.
    if (S.dStep != SWL_OPEN || S.bIn_step || Sw_job.bActive) return;
    vService_begin(Sw_job, S.bWithout_settings ? SVC_JOB_UPDATE_NO_SETTINGS : SVC_JOB_UPDATE);
    szSw_note[0] = 0;
}

void vSw_service_before_step(const SW_loader &S, const SW_loader_ops &O)
{
    // The handpiece has just been identified (the connection test begins): what it
    // holds now is what it held before the job.
    if (!Sw_job.bActive || Sw_job.bBefore_read || S.dStep != SWL_STABILITY || S.dStability_cycle != 0) return;
    bService_read_twii(Sw_job, false);
    // The reads stepped the connection test's progress display: it starts again.
    O.vProgress_start(SWL_PROGRESS_COUNT, dSWL_STABILITY_CYCLES * static_cast<std::uint32_t>(O.dResults_size));
}

void vSw_service_after_step(const SW_loader &S)
{
    if (!Sw_job.bActive || S.bIn_step) return;
    // Completion ends the job with a fixed outcome. Otherwise, the job ends only once the updater
    // is back to idle or closed, with an outcome drawn from its message.
    if (S.bCompleted) {
        end_job(S, "Update completed.");
        return;
    }
    if (S.dStep != SWL_IDLE && S.dStep != SWL_CLOSED) return;
    char szOutcome[dSVC_OUTCOME];
    vService_outcome(S.szMessage, false, S.bFailed != 0, szOutcome, sizeof szOutcome);
    end_job(S, szOutcome);
}

void vSw_service_close(const SW_loader &S)
{
    if (!Sw_job.bActive) return;
    char szOutcome[dSVC_OUTCOME], szLast[dSVC_OUTCOME];
    vService_outcome(S.szMessage, S.bCompleted != 0, S.bFailed != 0, szLast, sizeof szLast);
    // An unfinished job is recorded as halted, with the last outcome in brackets.
    if (S.bCompleted)
        std::snprintf(szOutcome, sizeof szOutcome, "%s", szLast);
    else
        std::snprintf(szOutcome, sizeof szOutcome, "halted: the updater was closed during the job (%s)", szLast);
    end_job(S, szOutcome);
}

const char *szSw_service_note()
{
    return szSw_note;
}

void vSw_service_tell(HWND hDlg)
{
    char sz[sizeof szSw_message];
    // The message is copied and cleared before the box opens, so each message is shown once.
    std::snprintf(sz, sizeof sz, "%s", szSw_message);
    szSw_message[0] = 0;
    vService_tell(hDlg, sz);
}

// ---- the boot loader and the flash programmer ----

namespace {

SERVICE_job Bld_job;
SERVICE_job Rfp_job;
std::uint32_t dRfp_operation;
// Updated as programming moves on, so a halted job lists only the blocks already done.
std::uint32_t dRfp_next_block; // the selected blocks below it are done

// The bare chip in its boot mode has no identity: "boot mode".
void boot_mode_identity(SERVICE_record &R)
{
    // The chip in boot mode reports no identity, so a fixed model and the boot-mode serial stand
    // in.
    vService_from_ansi(R.szModel, sizeof R.szModel, "H8SX/1653 in boot mode");
    vService_from_ansi(R.szSerial, sizeof R.szSerial, szSERVICE_BOOT_MODE);
}

// "what: EB3, EB4" for the selected blocks from dFrom up to (not including) dTo.
void blocks_written(SERVICE_record &R, const char *szWhat, unsigned dFrom, unsigned dTo)
{
    // Lists the selected blocks in [dFrom, dTo), capped at N_FLASH_BLOCKS. For example, with EB1
    // and EB3 selected, the entry reads "erased: EB1, EB3"; with none selected, it reads "erased:
    // no block".
    char sz[dSVC_FILES];
    std::snprintf(sz, sizeof sz, "%s:", szWhat);
    bool bAny = false;
    for (unsigned b = dFrom; b < dTo && b < N_FLASH_BLOCKS; ++b) {
        if (!gFlash_image.qBlocks[b].bSelected) continue;
        const std::size_t n = std::strlen(sz);
        std::snprintf(sz + n, sizeof sz - n, "%s %s", bAny ? "," : "", gFlash_image.qBlocks[b].szName);
        bAny = true;
    }
    if (!bAny) {
        const std::size_t n = std::strlen(sz);
        std::snprintf(sz + n, sizeof sz - n, " no block");
    }
    char szUtf8[dSVC_FILES];
    vService_from_ansi(szUtf8, sizeof szUtf8, sz);
    vService_add_item(R.szFiles, sizeof R.szFiles, szUtf8);
}

} // namespace

void vBld_service_check(HWND hDlg, const BOOT_loader &L, bool bClosing)
{
    SERVICE_record &R = Bld_job.R;
    // A job begins when the loader opens and ends when it returns to idle or is closed; other
    // steps pass through.
    if (!Bld_job.bActive) {
        if (bClosing || L.dStep != BLD_OPEN) return;
        vService_begin(Bld_job, SVC_JOB_BOOT_LOAD);
        boot_mode_identity(R);
        return;
    }
    if (!bClosing && L.dStep != BLD_IDLE) return;
    // The selected blocks below the loader's block index have been written.
    char szWhat[120];
    std::snprintf(szWhat, sizeof szWhat, "built-in firmware %s%s", snTWII_firmware_release,
                  std::strstr(L.szMessage, "1st Production LED Filters") ? " with the first-production LED setup" : "");
    // On success all selected blocks are listed, otherwise those below L.dBlock. At block 0 with
    // no success, nothing is listed.
    if (L.dBlock > 0 || L.bSuccess) blocks_written(R, szWhat, 0, L.bSuccess ? N_FLASH_BLOCKS : L.dBlock);
    if (L.bSuccess) {
        vService_from_ansi(R.szRelease_after, sizeof R.szRelease_after, snTWII_firmware_release, 25);
        vService_from_ansi(R.szVersion_after, sizeof R.szVersion_after, Link_session().Copies.gCOMM_version.snVersion,
                           25);
    }
    char szOutcome[dSVC_OUTCOME], szLast[dSVC_OUTCOME];
    vService_outcome(L.szMessage, false, L.bFailed != 0, szLast, sizeof szLast);
    if (L.bSuccess)
        std::snprintf(szOutcome, sizeof szOutcome, "Download Firmware Successfull.");
    else if (bClosing && !L.bFailed)
        std::snprintf(szOutcome, sizeof szOutcome, "halted: the boot loader was closed during the job (%s)", szLast);
    else
        std::snprintf(szOutcome, sizeof szOutcome, "%s", szLast);
    char szMessage[600];
    bService_end(Bld_job, szOutcome, nullptr, false, nullptr, 0, szMessage, sizeof szMessage);
    // A closing dialog is not used as the owner of the box.
    vService_tell(bClosing ? nullptr : hDlg, szMessage);
}

void vRfp_service_check(HWND hDlg, std::uint32_t dOperation, std::uint32_t dBlock, unsigned iDevice,
                        const char *szStatus, bool bClosing)
{
    SERVICE_record &R = Rfp_job.R;
    if (!Rfp_job.bActive) {
        // A new job begins only for operations 3 and 6, taking the identity from the running
        // handpiece over USB and the boot-mode identity otherwise.
        if (bClosing || (dOperation != 3 && dOperation != 6)) return; // erase, program
        vService_begin(Rfp_job, dOperation == 6 ? SVC_JOB_FLASH_PROGRAM : SVC_JOB_FLASH_ERASE);
        dRfp_operation = dOperation;
        dRfp_next_block = 0;
        if (iDevice == LINK_TWII_USB) {
            // The handpiece runs its application: its identity and calibration as
            // they are before anything is written.
            bService_read_twii(Rfp_job, false);
        } else {
            boot_mode_identity(R);
        }
        return;
    }
    // More progress of the same operation only records the next block. A different operation, or
    // closing, ends the job.
    if (!bClosing && dOperation == dRfp_operation) {
        dRfp_next_block = dBlock; // the blocks below the next one are done
        return;
    }
    // The operation ended: completed when the last block was reached.
    const bool bCompleted = std::strstr(szStatus, "Completed OK") != nullptr;
    // Programming over USB starts listing at the image's first block; otherwise listing starts at
    // 0.
    const unsigned dFrom = dRfp_operation == 6 && iDevice == LINK_TWII_USB ? gFlash_image.dFirst_block : 0;
    char szWhat[400];
    if (dRfp_operation == 6) {
        const char *szBase = SRecordText.szFile_name;
        for (const char *p = SRecordText.szFile_name; *p; ++p)
            if (*p == '\\' || *p == '/') szBase = p + 1;
        std::snprintf(szWhat, sizeof szWhat, "programmed from %s", szBase[0] ? szBase : "the image in memory");
    } else {
        std::snprintf(szWhat, sizeof szWhat, "erased");
    }
    blocks_written(R, szWhat, dFrom, bCompleted ? N_FLASH_BLOCKS : dRfp_next_block);
    char szOutcome[dSVC_OUTCOME];
    vService_from_ansi(szOutcome, sizeof szOutcome, szStatus);
    if (bClosing && !bCompleted) {
        // The wrapped text goes through sz because szOutcome cannot be both the output and an
        // argument of the same snprintf.
        char sz[dSVC_OUTCOME];
        std::snprintf(sz, sizeof sz, "halted: the flash programmer was closed during the job (%s)", szOutcome);
        std::snprintf(szOutcome, sizeof szOutcome, "%s", sz);
    }
    char szMessage[600];
    bService_end(Rfp_job, szOutcome, nullptr, false, nullptr, 0, szMessage, sizeof szMessage);
    vService_tell(bClosing ? nullptr : hDlg, szMessage);
}

void vService_store_flash(HWND hDlg, const char *szStatus)
{
    // A one-shot job: it begins, reads only the after state, lists the stored settings and ends at
    // once, so the record holds no before digest.
    static SERVICE_job J;
    vService_begin(J, SVC_JOB_STORE_FLASH);
    // What the handpiece holds now that its settings were written and stored.
    bService_read_twii(J, true);
    vService_add_item(J.R.szFiles, sizeof J.R.szFiles, "settings record downloaded and stored in flash");
    char szOutcome[dSVC_OUTCOME];
    vService_from_ansi(szOutcome, sizeof szOutcome, szStatus);
    char szMessage[600];
    bService_end(J, szOutcome, nullptr, false, nullptr, 0, szMessage, sizeof szMessage);
    vService_tell(hDlg, szMessage);
}
