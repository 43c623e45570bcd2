// Pocket-model software updater: the step machine.
#include "update/updater_steps.h"

#include <cstdio>
#include <cstring>

// Texts are in the ANSI code page of the program: "\xAE" is the registered sign.
const char szSWL_CAPTION[] = "Tintwand Pocket Software Updater";
// Put into the panel by step_start as the first text of every run; OK then moves the machine from
// SWL_IDLE to SWL_OPEN.
const char szSWL_CONNECT[] = "Connect Tintwand Pocket to the USB port.\r\n\r\nSelect OK when ready.";
// Appended by step_poll when the link is up but still reports tLINK_NOT_INITIALIZED; the run then
// waits in SWL_IDLE, and OK starts again at SWL_OPEN.
const char szSWL_POWER_CYCLE[] = "\r\nPocket CPU needs to reset in order to initialize.\r\n"
                                 "1)\tUnplug battery power from Tintwand Pocket.\r\n"
                                 "2)\tWait for Windows USB audio disconnect tone.\r\n"
                                 "3)\tInstall battery power.\r\n"
                                 "Wait for Windows USB ready audio tone.\r\n\r\n"
                                 "Select OK when ready.";
// Appended by step_unstable after a stability cycle has read back a byte that is neither zero nor
// the cycle's pattern.
const char szSWL_UNSTABLE[] = "\r\n\r\nUSB connection is unstable for software update.\r\n\r\n"
                              "Please use an other USB port and try again\r\nor\r\n"
                              "send the unit back to factory for update.";
// Appended by step_failed for SWL_LINK_FAILED, after whatever failed line fail_to has already
// ended with " - FAILED".
const char szSWL_LINK_FAILED[] =
    "\r\n\r\nUnplug USB cable, re-connect cable\r\nand select OK when ready to download again.";
// Appended by step_failed for SWL_CAL_FAILED; every settings read, write or compatibility failure
// ends here.
const char szSWL_CAL_FAILED[] =
    "\r\n\r\nFailed to upload calibration settings\r\nor failed to find them on the disk.\r\n\r\n"
    "System may require factory re-calibration.\r\n"
    "Select OK to try again, if not call for service.";
// Replaces the whole panel in step_wrong_model when the link device is not dLINK_TW_USB.
const char szSWL_WRONG_MODEL[] = "\r\n\r\nFailed to update Tintwand\xAE Pocket software\r\n"
                                 "on detected Tintwand\xAE Summit unit.\r\n\r\n"
                                 "Please use the appropriate software updater.\r\n\r\nUpdate cancelled.";
// Chosen instead of the text above when the link device was dLINK_TW_USB, read before the link is
// closed.
const char szSWL_WRONG_MODEL_FIRST[] = "\r\n\r\nFailed to update Tintwand\xAE Pocket software\r\n"
                                       "on detected first-generation Tintwand\xAE unit.\r\n\r\n"
                                       "Please use the appropriate software updater.\r\n\r\nUpdate cancelled.";
// Prompt for O.bEntry_number; the number entered last time is offered again.
const char szSWL_AUTH_PROMPT[] = "Enter Authorization Number";
// Replaces the panel when the entered number differs from dSWL_SERVICE_AUTH_NUMBER; no run starts
// and the machine stays where it was.
const char szSWL_AUTH_WRONG[] = "\r\n\r\nThe authorization number was wrong:\r\n"
                                "the software was not downloaded.\r\n\r\n"
                                "Select OK to update with the settings kept.";
// Asked only after a correct authorization number; any answer but Yes leaves bWithout_settings
// clear and starts nothing.
const char szSWL_CAUTION[] = "----- CAUTION -----\r\n\r\nDownloading software without restoring settings\r\n"
                             "will require system to be factory re-calibratedy.\r\n\r\nContinue?";
const char szSWL_CAUTION_CAPTION[] = "Download Software without Settings.\r\n";
const char szSWL_POCKET_NAME[] = "Tintwand\xAE Pocket";
// printf format with one %s, the serial number the handpiece reported; no_calibration formats it
// into a 600-byte buffer and replaces the panel with it.
const char szSWL_NO_CALIBRATION[] = "\r\n\r\nThe handpiece reports the firmware's default settings\r\n"
                                    "(serial number %s): it holds no calibration.\r\n"
                                    "Nothing was saved and nothing was erased.\r\n";
const char szSWL_OFFER_CAPTION[] = "Calibration not found on the handpiece";
const char szSWL_UNUSABLE_CAPTION[] = "Settings file not used";
// Appended by folder_failed when either backup file cannot be written; at that point no erase
// command has been sent.
const char szSWL_FOLDER_FAILED[] = "\r\n\r\nThe settings file cannot be written in the program's folder\r\n"
                                   "(the folder is read-only or the disk is full).\r\n"
                                   "Nothing was erased: the handpiece keeps its calibration.\r\n\r\n"
                                   "Make room on the disk or start the program from a folder\r\n"
                                   "that can be written, then select OK.";
const char szSWL_NO_PRODUCT_FIRMWARE[] = "\r\n\r\nThis build of the program carries no product firmware\r\n"
                                         "(its image is a stand-in for tests with the simulated handpiece).\r\n"
                                         "Nothing was erased or programmed.\r\n\r\n"
                                         "Use a program built with the handpiece firmware.";

namespace {

// Suffixes appended to the line the panel shows last, so each step line reads "<step> - OK" or
// "<step> - FAILED".
constexpr char szFAILED[] = " - FAILED";
constexpr char szOK[] = " - OK";

// Debugger lines.
constexpr char szLOG_POLL_FAIL[] = "Sw_Ldr Error - KRV_COMM_POLL_FAIL / SOFTWARE_LOADER_FAIL\n";
constexpr char szLOG_POLL_HALTED[] = "Sw_Ldr Error - KRV_COMM_POLL_HALTED / SOFTWARE_LOADER_FAIL\n";
constexpr char szLOG_VERSION[] = "Sw_Ldr Error - COMM_VERSION / SOFTWARE_LOADER_FAIL_SETTINGS\n";
constexpr char szLOG_DEVICE_TYPE[] = "Sw_Ldr Error - SOFTWARE_LOADER_UPLOAD_SETTINGS / FAILED to GET_DEVICETYPE\n";
constexpr char szLOG_CANCELLED[] = "Sw_Ldr Warning - SOFTWARE_LOADER_UPLOAD_SETTINGS / user cancelled\n";
constexpr char szLOG_SETTINGS[] = "Sw_Ldr Error - SETTINGS / SOFTWARE_LOADER_FAIL_SETTINGS\n";
constexpr char szLOG_SETUP[] = "Sw_Ldr Error - SETUP_ROM / SOFTWARE_LOADER_FAIL_SETTINGS\n";
constexpr char szLOG_COMPATIBLE[] = "Sw_Ldr Error - COMPATIBLE / SOFTWARE_LOADER_FAIL_SETTINGS\n";
constexpr char szLOG_WRITE_FILE[] = "Sw_Ldr Error - WRITE_FILE / SOFTWARE_LOADER_FAIL_SETTINGS\n";
constexpr char szLOG_RESET[] = "Sw_Ldr Error - SOFTWARE_LOADER_RESET / SOFTWARE_LOADER_FAIL\n";
constexpr char szLOG_LOAD_FILE[] = "Sw_Ldr Error - SOFTWARE_LOADER_DOWNLOAD_SETTINGS / SOFTWARE_LOADER_FAIL\n";
constexpr char szLOG_DOWN_VERSION[] =
    "Sw_Ldr Error - SOFTWARE_LOADER_DOWNLOAD_SETTINGS / COMM_VERSION / SOFTWARE_LOADER_FAIL_SETTINGS\n";
constexpr char szLOG_DOWN_SETTINGS[] =
    "Sw_Ldr Error - SOFTWARE_LOADER_DOWNLOAD_SETTINGS / SETTINGS / SOFTWARE_LOADER_FAIL_SETTINGS\n";
constexpr char szLOG_PRESET[] = "Sw_Ldr Error - SOFTWARE_LOADER_DOWNLOAD_SETTINGS / FAILED to reset mode\n";
constexpr char szLOG_QUEUE_SENT[] =
    "Sw_Ldr Error - SOFTWARE_LOADER_CLEAR_MEASUREMENT_QUEUE / Sent Clear Queue command\n";
constexpr char szLOG_QUEUE_FAILED[] =
    "Sw_Ldr Error - SOFTWARE_LOADER_CLEAR_MEASUREMENT_QUEUE / FAILED to Clear queue\n";
constexpr char szLOG_STORE[] = "Sw_Ldr Error - SOFTWARE_LOADER_STORE_EEPROM / SOFTWARE_LOADER_FAIL_SETTINGS\n";
// Logged once by vSw_loader_init.
constexpr char szLOG_INIT[] = "SoftwareloaderDlg WM_INITDIALOG\n";
// The Abort button logs this line and then falls through to the cancel path, so close_dialog also
// logs the line below: an abort leaves two lines.
constexpr char szLOG_ABORT[] = "SoftwareloaderDlg WM_COMMAND IDC_ABORT_BUTTON\n";
constexpr char szLOG_CANCEL[] = "SoftwareloaderDlg WM_COMMAND IDCANCEL\n";

// Bounded append: the whole text or nothing (the panel text never overflows).
void append(SW_loader &S, const char *szText)
{
    // The + 1 keeps room for the terminator, which memcpy copies with the text. A text that does
    // not fit is dropped whole, and a later, shorter text may still be appended after it.
    std::size_t have = std::strlen(S.szMessage), n = std::strlen(szText);
    if (have + n + 1 > sizeof S.szMessage) return;
    std::memcpy(S.szMessage + have, szText, n + 1);
}

void replace(SW_loader &S, const char *szText)
{
    std::size_t n = std::strlen(szText);
    // A text too long for the panel leaves the old message unchanged instead of cutting it.
    if (n + 1 > sizeof S.szMessage) return;
    std::memcpy(S.szMessage, szText, n + 1);
}

// Copy into a 26-byte text field, at most 25 characters (a longer text is cut).
void set_field(char *snField, const char *szText)
{
    std::size_t n = std::strlen(szText);
    // A 30-character text keeps its first 25 characters; byte 25 and any unused bytes stay zero
    // from the memset, so the field is always terminated.
    if (n > dSWL_TEXT_FIELD - 1) n = dSWL_TEXT_FIELD - 1;
    std::memset(snField, 0, dSWL_TEXT_FIELD);
    std::memcpy(snField, szText, n);
}

// Length of a 26-byte field's text (a field without terminator counts 26).
std::size_t field_len(const char *snField)
{
    // Stops at 26, so a field whose 26 bytes are all non-zero is never read past its end.
    std::size_t n = 0;
    while (n < dSWL_TEXT_FIELD && snField[n]) ++n;
    return n;
}

// The text of a 26-byte field (at most 25 characters).
void field_text(const char *snField, char szText[dSWL_TEXT_FIELD])
{
    // Only the first 25 bytes are copied, and the last byte stays zero from the memset, so szText
    // is terminated even when the field is not.
    std::memset(szText, 0, dSWL_TEXT_FIELD);
    std::memcpy(szText, snField, dSWL_TEXT_FIELD - 1);
}

char upper(char c)
{
    // ASCII only: any other byte, such as 0xAE, is returned unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "fail to 9 / 10": the debug line (if any) first, then " - FAILED" and the step.
void fail_to(SW_loader &S, const SW_loader_ops &O, unsigned dStep, const char *szLog)
{
    // The link stays open here; the next call of vSw_loader_step runs the target step
    // (SWL_LINK_FAILED or SWL_CAL_FAILED), and that step closes the link and appends the failure
    // text.
    if (szLog) O.vDebug(szLog);
    append(S, szFAILED);
    S.dStep = dStep;
}

// The link's reason of a failed open (nothing attached, the port held by another
// program) on its own line under the failure.
void append_link_reason(SW_loader &S, const SW_loader_ops &O)
{
    // An empty reason adds nothing, not even the line break.
    char szReason[500] = "";
    O.vLink_reason(szReason, sizeof szReason);
    if (!szReason[0]) return;
    append(S, "\r\n");
    append(S, szReason);
}

// Every stop that waits for the user ends with this, paired with dStep = SWL_IDLE, the state in
// which vSw_loader_command accepts OK.
void ok_button_ready(const SW_loader_ops &O)
{
    O.vCtl_enable(IDC_SWL_OK, true);
    O.vCtl_focus(IDC_SWL_OK);
}

// The last button: "&Done" or "&Cancel" in place of OK.
void final_button(const SW_loader_ops &O, const char *szText)
{
    // OK is hidden, so only the relabelled Abort button remains, and it leads to close_dialog;
    // runs that end this way cannot be restarted from the panel.
    O.vCtl_text(IDC_SWL_ABORT, szText);
    O.vCtl_show(IDC_SWL_OK, false);
    O.vCtl_show(IDC_SWL_ABORT, true);
    O.vCtl_enable(IDC_SWL_ABORT, true);
    O.vCtl_focus(IDC_SWL_ABORT);
}

// The extended command with a sub-command and a read-back delay (0: none).
bool extended_command(const SW_loader_ops &O, std::uint32_t dSub, std::uint32_t dDelay, std::uint32_t qdBlock[16])
{
    // The 16-word block is zeroed, then word 0 takes the command, word 1 the sub-command and word
    // 14 the delay. The caller reads the answer from the same block afterwards, for example word 3
    // in bSw_model_check.
    std::memset(qdBlock, 0, 16 * sizeof(std::uint32_t));
    qdBlock[0] = dSWL_EXTENDED_COMMAND;
    qdBlock[1] = dSub;
    qdBlock[14] = dDelay;
    return O.bHost_command(qdBlock);
}

std::uint32_t countdown_seconds(const SW_loader &S)
{
    // The countdown covers the reopen delay plus 10 seconds: 10 before the first open, 15 after
    // step_reset sets 5000 ms.
    return S.dReopen_delay / 1000 + 10;
}

// ---- the steps ----

void step_start(SW_loader &S, const SW_loader_ops &O)
{
    O.vCtl_enable(IDC_SWL_OK, true);
    O.vProgress_start(SWL_PROGRESS_OFF, 0);
    // The panel starts over with the connect text; the OK command accepts SWL_START as well as
    // SWL_IDLE.
    replace(S, szSWL_CONNECT);
    S.bCompleted = 0;
    S.bFailed = 0;
    S.dReopen_delay = 0;
    S.dNext_step = SWL_IDENTIFY;
    S.dClear_queue_state = SWL_CQ_START;
    O.vCtl_focus(IDC_SWL_OK);
    S.dStep = SWL_IDLE;
}

void step_open(SW_loader &S, const SW_loader_ops &O)
{
    // A handle left open by the previous run (or by the reset before a reopen)
    // is released before the record is reset, so the device can be opened again.
    O.vLink_close();
    // The USB reset follows the close, so a handle left by an earlier run cannot keep the device
    // from being found.
    O.vLink_reset_usb();
    S.bFailed = 0;
    O.vCtl_enable(IDC_SWL_OK, false);
    O.vProgress_start(SWL_PROGRESS_COUNTDOWN, countdown_seconds(S));
    append(S, "\r\nOpening USB interface");
    // Waits at least 100 ms: 100 on a first open, 5000 after step_reset. dStep_time is stamped
    // after the wait, so step_poll measures from here.
    O.vWait_polled(S.dReopen_delay > 100 ? S.dReopen_delay : 100);
    S.dStep_time = O.dNow();
    S.dStep = SWL_POLL;
}

void step_poll(SW_loader &S, const SW_loader_ops &O)
{
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond counter.
    std::uint32_t dElapsed = O.dNow() - S.dStep_time;
    if (dElapsed < 100) return;
    // While the reopen delay runs, each call only advances the countdown.
    if (dElapsed < S.dReopen_delay) {
        O.vProgress_step(1);
        return;
    }
    int iResult = O.iLink_search();
    if (iResult == SWL_LINK_FAILED_RESULT && O.dLink_device() == dLINK_TWII_USB)
        iResult = SWL_LINK_UP; // the H8SX running its application in user mode 7
    switch (iResult) {
    // dStep_time is left alone, so the next call, already more than 100 ms on, searches again at
    // once.
    case SWL_LINK_SEARCHING: O.vProgress_step(1); return;
    case SWL_LINK_SUSPENDED: fail_to(S, O, SWL_LINK_FAILED, szLOG_POLL_HALTED); break;
    case SWL_LINK_FAILED_RESULT:
        fail_to(S, O, SWL_LINK_FAILED, szLOG_POLL_FAIL);
        append_link_reason(S, O);
        break;
    case SWL_LINK_UP:
        // An uninitialized link stops the run with the power-cycle instructions; OK then starts
        // again from SWL_OPEN.
        if (O.tLink_state() & tLINK_NOT_INITIALIZED) {
            append(S, szSWL_POWER_CYCLE);
            ok_button_ready(O);
            S.dStep = SWL_IDLE;
        } else {
            append(S, szOK);
            // dNext_step is SWL_IDENTIFY on the first connection. It is SWL_DOWNLOAD after
            // vSw_start_download, and SWL_RESTORE or SWL_DEFAULTS after the download, so one
            // open-and-poll path serves every reconnection.
            S.dStep = S.dNext_step;
        }
        break;
    // An unknown result restarts the 100 ms wait before the next search.
    default: S.dStep_time = O.dNow(); return;
    }
    S.dStep_time = O.dNow();
}

void step_identify(SW_loader &S, const SW_loader_ops &O)
{
    // The version record read here supplies the release and name fields that bSw_model_check
    // inspects, and the serial number that step_save compares.
    if (!O.bXfer_version(SWL_UP)) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_VERSION);
        return;
    }
    // bSw_model_check sets dStep itself when it fails (SWL_CAL_FAILED or SWL_WRONG_MODEL).
    if (!bSw_model_check(S, O)) return;
    append(S, "\r\nTesting USB connection stability");
    // The bar counts one results buffer per cycle; step_stability advances it by dResults_size
    // after each passing cycle.
    O.vProgress_start(SWL_PROGRESS_COUNT, dSWL_STABILITY_CYCLES * static_cast<std::uint32_t>(O.dResults_size));
    // Cycle 0 passes in bSw_stability_cycle without any transfer, so the patterns really exchanged
    // are 1 to dSWL_STABILITY_CYCLES - 1.
    S.dStability_cycle = 0;
    S.dStep = SWL_STABILITY;
}

void step_stability(SW_loader &S, const SW_loader_ops &O)
{
    append(S, "-");
    if (!bSw_stability_cycle(O, S.dStability_cycle)) {
        S.dStep = SWL_UNSTABLE;
        return;
    }
    O.vProgress_step(static_cast<std::uint32_t>(O.dResults_size));
    // One cycle per call, so the panel is redrawn with a "-" between cycles.
    if (++S.dStability_cycle < dSWL_STABILITY_CYCLES) return;
    O.vProgress_start(SWL_PROGRESS_COUNTDOWN, countdown_seconds(S));
    append(S, szOK);
    S.dStep = SWL_SAVE;
}

void step_unstable(SW_loader &S, const SW_loader_ops &O)
{
    // The link is closed before any file is touched; nothing has been erased at this point.
    O.vLink_close();
    S.bFailed = 1;
    append(S, szFAILED);
    append(S, szSWL_UNSTABLE);
    ok_button_ready(O);
    S.dStep = SWL_IDLE;
}

// The file name without its folder.
const char *base_name(const char *szName)
{
    // Both separators count: "C:\dir/file" gives "file", and a name without any separator is
    // returned whole.
    const char *szBase = szName;
    for (const char *p = szName; *p; ++p)
        if (*p == '\\' || *p == '/') szBase = p + 1;
    return szBase;
}

bool holds_calibration(const SW_loader_ops &O)
{
    // The array of 26-byte version text fields is handed over as the raw bytes of the identity
    // record.
    return bBackup_is_calibration(reinterpret_cast<const std::uint8_t *>(O.qsnVersion), O.qbySettings);
}

// The records at hand are the firmware's defaults, not a calibration: never saved
// or restored as one. The serial copies on the disk are offered, newest first;
// the one the user accepts becomes the settings file and the update goes on with
// it. Otherwise the run stops with nothing erased and names the copies it found.
void no_calibration(SW_loader &S, const SW_loader_ops &O, const char *szReported)
{
    // dUnusable may come back larger than dSWL_UNUSABLE_COPIES: it counts every unusable copy,
    // while only that many are listed.
    SW_backup_copy qCopies[dSWL_OFFERED_COPIES];
    SW_backup_copy qUnusable[dSWL_UNUSABLE_COPIES];
    std::size_t dUnusable = 0;
    const std::size_t dCopies =
        O.dBackup_copies(qCopies, dSWL_OFFERED_COPIES, qUnusable, dSWL_UNUSABLE_COPIES, &dUnusable);
    char szText[600];
    for (std::size_t i = 0; i < dCopies; ++i) {
        std::snprintf(szText, sizeof szText,
                      "The handpiece reports the firmware's default settings\r\n"
                      "(serial number %s): it holds no calibration.\r\n\r\n"
                      "Restore the calibration saved for serial number %s\r\n"
                      "on %s into this handpiece?\r\n\r\n"
                      "YES only if that is this handpiece's serial number\r\n"
                      "NO to see the next saved calibration or to stop",
                      szReported, qCopies[i].szSerial, qCopies[i].szDate);
        // Copies are offered in the order dBackup_copies returns them, newest first; No moves on
        // to the next copy.
        if (O.iAsk_yes_no(szText, szSWL_OFFER_CAPTION) != SWL_ANSWER_YES) continue;
        // The adopted copy becomes the fixed-name file and is read back without a question. The
        // calibration test runs again on the records just read, because the read replaced the
        // shared records.
        if (O.bBackup_adopt(qCopies[i].szName) && O.iBackup_read(false, false, nullptr, nullptr, 0) == SWL_ANSWER_YES &&
            holds_calibration(O)) {
            append(S, "\r\nSettings file of serial number ");
            append(S, qCopies[i].szSerial);
            vSw_start_download(S, O);
            return;
        }
        // A failure after a Yes stops the offers at once; the run ends below with the list of
        // copies.
        O.vDebug(szLOG_WRITE_FILE);
        break;
    }
    // The run ends here before any erase command, and the panel is replaced by the no-calibration
    // text.
    O.vLink_close();
    S.bFailed = 1;
    std::snprintf(szText, sizeof szText, szSWL_NO_CALIBRATION, szReported);
    replace(S, szText);
    // With no usable copy, the text still says whether unusable ones exist; those are then listed
    // below with their reasons.
    if (dCopies == 0) {
        append(S, dUnusable ? "\r\nNo usable calibration backup was found on the disk.\r\n"
                            : "\r\nNo calibration backup was found on the disk.\r\n");
    } else {
        append(S, "\r\nCalibration backups on the disk:\r\n");
        for (std::size_t i = 0; i < dCopies; ++i) {
            std::snprintf(szText, sizeof szText, "%s  (%s)\r\n", base_name(qCopies[i].szName), qCopies[i].szDate);
            append(S, szText);
        }
    }
    // Copies found but not usable are named with the reason, never passed over in silence.
    for (std::size_t i = 0; i < dUnusable && i < dSWL_UNUSABLE_COPIES; ++i) {
        std::snprintf(szText, sizeof szText, "Not used: %s (%s)\r\n", base_name(qUnusable[i].szName),
                      qUnusable[i].szProblem);
        append(S, szText);
    }
    // OK restarts at SWL_OPEN, so a copy put on the disk meanwhile is found on the next run.
    append(S, "\r\nSelect OK to try again, if not call for service.");
    ok_button_ready(O);
    S.dStep = SWL_IDLE;
}

// A backup file could not be written: the folder is named as the cause, nothing was
// erased, and the run waits for OK.
void folder_failed(SW_loader &S, const SW_loader_ops &O)
{
    O.vDebug(szLOG_WRITE_FILE);
    append(S, szFAILED);
    // Closed before the panel text is appended, so the handpiece is left untouched until OK.
    O.vLink_close();
    S.bFailed = 1;
    append(S, szSWL_FOLDER_FAILED);
    ok_button_ready(O);
    S.dStep = SWL_IDLE;
}

// Before anything is erased, the connected handpiece's own records go to its serial
// copy, whatever file is restored into it: a wrong Yes can be undone. A handpiece
// whose records cannot be read (its flash erased by an interrupted run) has nothing
// to keep, and the firmware's defaults are no calibration. The shared records then
// take the accepted file again.
bool save_own_records(SW_loader &S, const SW_loader_ops &O)
{
    append(S, "\r\nSave the handpiece's own settings");
    // The && stops at the first failed upload. Each upload overwrites the shared records with the
    // handpiece's own, which is why the accepted file is read again below.
    const bool bRead = O.bXfer_version(SWL_UP) && O.bXfer_settings(SWL_UP) && O.bXfer_setup(SWL_UP);
    if (!bRead) {
        append(S, " - not readable");
    } else if (!holds_calibration(O)) {
        append(S, " - none");
    } else if (!O.bBackup_write_serial()) {
        folder_failed(S, O);
        return false;
    } else {
        append(S, szOK);
    }
    // The accepted file is read back into the shared records; a failed read, or defaults in the
    // file, stops with SWL_CAL_FAILED before any erase.
    if (O.iBackup_read(false, false, nullptr, nullptr, 0) != SWL_ANSWER_YES || !holds_calibration(O)) {
        O.vDebug(szLOG_LOAD_FILE);
        append(S, "\r\nLoad settings file");
        append(S, szFAILED);
        S.dStep = SWL_CAL_FAILED;
        return false;
    }
    return true;
}

void step_save(SW_loader &S, const SW_loader_ops &O)
{
    // Without settings, no file is read and nothing is uploaded. vSw_loader_step later routes this
    // run to SWL_DEFAULTS instead of SWL_RESTORE.
    if (S.bWithout_settings) {
        append(S, "\r\nDefaults will be loaded");
        vSw_start_download(S, O);
        return;
    }
    // The serial number the handpiece reported when it was identified: the
    // question compares it with the file's.
    char szReported[dSWL_TEXT_FIELD];
    // The serial number comes from the version record uploaded in step_identify.
    field_text(O.qsnVersion[SWL_VER_SERIAL], szReported);
    char szProblem[dBACKUP_PROBLEM] = "";
    // szProblem is filled only when the fixed-name file exists but cannot be used; iAnswer is then
    // 7, as for a missing file.
    int iAnswer = O.iBackup_read(true, false, szReported, szProblem, sizeof szProblem);
    if (szProblem[0]) {
        // A settings file that cannot be used is never offered; the technician is
        // told which file and why, and chooses whether the run goes on.
        char szText[400];
        std::snprintf(szText, sizeof szText,
                      "The settings file %s cannot be used:\r\n%s.\r\n\r\n"
                      "It will not be offered or written into the handpiece.\r\n\r\n"
                      "YES to read the calibration from the handpiece and go on\r\n"
                      "NO to stop (nothing is erased)",
                      szBACKUP_FIXED_NAME, szProblem);
        // Yes keeps iAnswer at 7 and goes on to the upload below; No turns it into a cancel.
        if (O.iAsk_yes_no(szText, szSWL_UNUSABLE_CAPTION) != SWL_ANSWER_YES) iAnswer = SWL_ANSWER_CANCEL;
    }
    if (iAnswer == SWL_ANSWER_YES) {
        // A file holding the firmware's defaults is never restored; the serial copies are offered
        // instead.
        if (!holds_calibration(O)) {
            no_calibration(S, O, szReported);
            return;
        }
        if (!save_own_records(S, O)) return;
        append(S, "\r\nFound settings file");
        vSw_start_download(S, O);
        return;
    }
    // Cancel closes the link and waits for OK; nothing has been written or erased.
    if (iAnswer == SWL_ANSWER_CANCEL) {
        O.vDebug(szLOG_CANCELLED);
        O.vLink_close();
        append(S, "\r\n\r\nCancelled");
        ok_button_ready(O);
        S.dStep = SWL_IDLE;
        return;
    }
    // A missing file, an unusable file kept by Yes, or No to the question all lead here: the
    // settings come from the handpiece itself.
    append(S, "\r\nUpload settings");
    if (!O.bXfer_version(SWL_UP)) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_VERSION);
        return;
    }
    // The new upload brings back the handpiece's own name field, which bSw_model_check rewrote in
    // step_identify; the check runs again and rewrites it before the record is saved.
    if (!bSw_model_check(S, O)) return;
    if (!O.bXfer_settings(SWL_UP)) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_SETTINGS);
        return;
    }
    if (!O.bXfer_setup(SWL_UP)) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_SETUP);
        return;
    }
    // The release field of the freshly uploaded record decides whether its record sizes fit.
    if (!O.bVersion_sizes(O.qsnVersion[SWL_VER_VERSION])) {
        O.vDebug(szLOG_COMPATIBLE);
        append(S, szFAILED);
        append(S, "\r\nIncompatible Software Version");
        S.dStep = SWL_CAL_FAILED;
        return;
    }
    if (!holds_calibration(O)) {
        // The serial number is refreshed from the record uploaded just now before the copies are
        // offered.
        field_text(O.qsnVersion[SWL_VER_SERIAL], szReported);
        no_calibration(S, O, szReported);
        return;
    }
    // Both backup files are written before any erase; a failure stops with the link closed.
    if (!O.bBackup_write()) {
        append(S, "\r\nSave settings file");
        folder_failed(S, O);
        return;
    }
    append(S, szOK);
    vSw_start_download(S, O);
}

void step_reset(SW_loader &S, const SW_loader_ops &O)
{
    append(S, "\r\nReset");
    // The pumped wait keeps messages flowing for a second before the reset command.
    O.vWait_pumped(1000);
    if (!O.bRen_command(SWL_REN_RESET, 0)) {
        fail_to(S, O, SWL_LINK_FAILED, szLOG_RESET);
        return;
    }
    append(S, szOK);
    // After the reset, step_open waits 5000 ms and shows a 15-second countdown; step_poll then
    // goes to dNext_step.
    S.dReopen_delay = 5000;
    S.dStep = SWL_OPEN;
}

void step_restore(SW_loader &S, const SW_loader_ops &O)
{
    O.vWait_pumped(1000);
    // The identification after the reset put the new firmware's release into the
    // version record; the file holds the old one. The records are converted into
    // the layout of the firmware that runs now, so its release stays.
    char snRunning[dSWL_TEXT_FIELD];
    // The running firmware's version field is kept before the file's records overwrite it.
    std::memcpy(snRunning, O.qsnVersion[SWL_VER_VERSION], sizeof snRunning);
    char szProblem[dBACKUP_PROBLEM] = "";
    // bRepair puts the default battery thresholds into the settings record. A file out of range
    // leaves the records unchanged, and its reason is shown below.
    if (O.iBackup_read(false, true, nullptr, szProblem, sizeof szProblem) != SWL_ANSWER_YES) {
        O.vDebug(szLOG_LOAD_FILE);
        append(S, "\r\nLoad settings file");
        append(S, szFAILED);
        if (szProblem[0]) {
            // Records out of range are never written into the handpiece.
            append(S, "\r\n");
            append(S, szBACKUP_FIXED_NAME);
            append(S, ": ");
            append(S, szProblem);
        }
        S.dStep = SWL_LINK_FAILED;
        return;
    }
    // An empty running version field (first byte zero) leaves the file's value in place.
    if (snRunning[0]) std::memcpy(O.qsnVersion[SWL_VER_VERSION], snRunning, sizeof snRunning);
    char szDate[32] = {};
    O.vToday(szDate, sizeof szDate);
    // The installed date, release and release date fields describe the image just programmed, each
    // cut to 25 characters by set_field.
    set_field(O.qsnVersion[SWL_VER_INSTALLED], szDate);
    set_field(O.qsnVersion[SWL_VER_RELEASE], O.szImage_release);
    set_field(O.qsnVersion[SWL_VER_RELEASE_DATE], O.szImage_date);
    // The version record goes down before the settings; either failure ends in SWL_CAL_FAILED.
    if (!O.bXfer_version(SWL_DOWN)) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_DOWN_VERSION);
        return;
    }
    append(S, "\r\nDownload settings");
    if (!O.bXfer_settings(SWL_DOWN)) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_DOWN_SETTINGS);
        return;
    }
    append(S, szOK);
    append(S, "\r\nPreset modes");
    std::uint32_t qdBlock[16];
    // A delay of 0 asks for no read-back; the 2-second pumped wait follows a successful command.
    if (!extended_command(O, SWL_SUB_PRESET_MODES, 0, qdBlock)) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_PRESET);
        return;
    }
    O.vWait_pumped(2000);
    append(S, szOK);
    S.dStep = SWL_CLEAR_QUEUE;
}

void step_clear_queue(SW_loader &S, const SW_loader_ops &O)
{
    O.vWait_pumped(200);
    // Called once per step until bSw_clear_queue reports the queue wait over; each call first
    // waits 200 ms.
    if (bSw_clear_queue(S, O)) S.dStep = SWL_STORE;
}

void step_store(SW_loader &S, const SW_loader_ops &O)
{
    append(S, "\r\nStoring settings");
    O.vWait_pumped(1000);
    // Only after the store succeeds does the run head for the final reset; dStep_time is stamped
    // after the 3-second wait.
    if (!O.bHost_store()) {
        fail_to(S, O, SWL_CAL_FAILED, szLOG_STORE);
        return;
    }
    O.vProgress_start(SWL_PROGRESS_COUNTDOWN, 3);
    O.vProgress_step(1);
    O.vWait_polled(3000);
    S.dStep_time = O.dNow();
    S.dStep = SWL_FINAL_RESET;
}

void step_defaults(SW_loader &S, const SW_loader_ops &O)
{
    // The handpiece must really hold its defaults before the run can count as
    // completed: a refused load ends like any other settings failure.
    if (!O.bHost_load_defaults()) {
        append(S, "\r\nLoad defaults");
        fail_to(S, O, SWL_CAL_FAILED, nullptr);
        return;
    }
    O.vWait_pumped(1000);
    O.vLink_close();
    append(S, "\r\n\r\nUpdate completed.");
    S.bCompleted = 1;
    O.vProgress_start(SWL_PROGRESS_PERCENT, 100);
    O.vProgress_step(100);
    O.vProgress_step(0); // shown at once: the display skips steps that follow within 125 ms
    ok_button_ready(O);
    S.dStep = SWL_FINAL_RESET;
}

void step_final_reset(SW_loader &S, const SW_loader_ops &O)
{
    // Until 3000 ms have passed since step_store stamped dStep_time, each call only advances the
    // countdown.
    if (O.dNow() - S.dStep_time < 3000) {
        O.vProgress_step(1);
        return;
    }
    O.bRen_command(SWL_REN_RESET, 0); // the update is complete once the settings are stored
    append(S, szOK);
    append(S, "\r\n\r\nUpdate completed.");
    S.bCompleted = 1;
    // Only a completed run deletes the fixed-name file; the serial copy stays on the disk.
    O.vBackup_delete();
    O.vProgress_start(SWL_PROGRESS_PERCENT, 100);
    O.vProgress_step(100);
    O.vProgress_step(0); // shown at once: the display skips steps that follow within 125 ms
    final_button(O, "&Done");
    S.dStep = SWL_IDLE;
}

void step_failed(SW_loader &S, const SW_loader_ops &O, const char *szText)
{
    // Common end of the link and settings failures: the link is closed, and bFailed turns the
    // panel red and stops the progress display in vSw_loader_step.
    O.vLink_close();
    S.bFailed = 1;
    append(S, szText);
    ok_button_ready(O);
    S.dStep = SWL_IDLE;
}

void step_wrong_model(SW_loader &S, const SW_loader_ops &O)
{
    // The kind is read before the close resets the link record.
    const bool bFirst_generation = O.dLink_device() == dLINK_TW_USB;
    O.vLink_close();
    S.bFailed = 1;
    replace(S, bFirst_generation ? szSWL_WRONG_MODEL_FIRST : szSWL_WRONG_MODEL);
    final_button(O, "&Cancel");
    // SWL_CLOSED is handled by no step, and OK is refused outside SWL_IDLE and SWL_START, so only
    // Abort or Cancel leave this state.
    S.dStep = SWL_CLOSED;
}

void close_dialog(SW_loader &S, const SW_loader_ops &O)
{
    // Closes the dialog, and the main program too when the dialog was opened with a non-zero
    // parameter.
    O.vDebug(szLOG_CANCEL);
    O.vDialog_close();
    if (S.bClose_program) O.vMain_close();
}

} // namespace

bool bSw_model_check(SW_loader &S, const SW_loader_ops &O)
{
    char *snName = O.qsnVersion[SWL_VER_NAME];
    const char *snRelease = O.qsnVersion[SWL_VER_RELEASE];
    // The release text's first character, upper-cased, picks the test. "2.10" checks the name
    // field. An empty release, "3.0", or one starting with a letter (every letter sorts above '3')
    // asks the device for its type.
    unsigned char byFirst = static_cast<unsigned char>(upper(snRelease[0]));
    if (byFirst == 0 || byFirst >= static_cast<unsigned char>('3')) {
        std::uint32_t qdBlock[16];
        // The answer arrives in the same block, and word 3 must equal dPOCKET_DEVICE_TYPE; a
        // failed command ends in SWL_CAL_FAILED, a wrong type in SWL_WRONG_MODEL.
        if (!extended_command(O, SWL_SUB_DEVICE_TYPE, 500, qdBlock)) {
            O.vDebug(szLOG_DEVICE_TYPE);
            append(S, szFAILED);
            S.dStep = SWL_CAL_FAILED;
            return false;
        }
        if (qdBlock[3] != dPOCKET_DEVICE_TYPE) {
            S.dStep = SWL_WRONG_MODEL;
            return false;
        }
    } else {
        // 27 zeroed bytes: a name filling all 26 bytes of its field is still terminated for
        // strstr.
        char szName[dSWL_TEXT_FIELD + 1] = {};
        std::size_t n = field_len(snName);
        for (std::size_t i = 0; i < n; ++i) szName[i] = upper(snName[i]);
        // The search is case-insensitive, because the name was upper-cased above.
        if (!std::strstr(szName, "POCKET")) {
            S.dStep = SWL_WRONG_MODEL;
            return false;
        }
    }
    // On success the name field is rewritten with the model name, so a record saved later carries
    // it.
    set_field(snName, szSWL_POCKET_NAME);
    return true;
}

bool bSw_stability_cycle(const SW_loader_ops &O, unsigned dPattern)
{
    // Cycle 0 would fill the buffer with zeros, which the check below always accepts, so it passes
    // without any transfer.
    if (dPattern == 0) return true;
    // Only the low 8 bits of the cycle number are used: cycle 3 writes 0x03 into every byte.
    const std::uint8_t byPattern = static_cast<std::uint8_t>(dPattern);
    std::memset(O.qbyResults, byPattern, O.dResults_size);
    if (!O.bXfer_results(SWL_DOWN)) return false;
    // The buffer is zeroed before the upload, so the bytes read back are the device's and not the
    // pattern still lying in memory.
    std::memset(O.qbyResults, 0, O.dResults_size);
    if (!O.bXfer_results(SWL_UP)) return false;
    for (std::size_t i = 0; i < O.dResults_size; ++i)
        if (O.qbyResults[i] != 0 && O.qbyResults[i] != byPattern) return false;
    return true;
}

bool bSw_clear_queue(SW_loader &S, const SW_loader_ops &O)
{
    // Three states. START sends the command and returns false. WAITING returns true once more than
    // 2500 ms have passed since the send. DONE always returns true. step_start and both run
    // commands reset the state to START.
    if (S.dClear_queue_state == SWL_CQ_START) {
        S.dClear_queue_state = SWL_CQ_WAITING;
        O.vWait_polled(2500);
        S.dClear_queue_time = O.dNow();
        std::uint32_t qdBlock[16];
        // The send's result only chooses the debug line; the run goes on to the wait either way.
        O.vDebug(extended_command(O, SWL_SUB_CLEAR_QUEUE, 0, qdBlock) ? szLOG_QUEUE_SENT : szLOG_QUEUE_FAILED);
        return false;
    }
    if (S.dClear_queue_state == SWL_CQ_WAITING) {
        if (O.dNow() - S.dClear_queue_time > 2500) {
            S.dClear_queue_state = SWL_CQ_DONE;
            return true;
        }
        return false;
    }
    return true;
}

bool bSw_program_block(const SW_loader_ops &O, const FLASH_block &B)
{
    char szLine[80];
    std::snprintf(szLine, sizeof szLine, "RenPro Clr - Blk: 0x%02x\n", B.dIndex);
    O.vDebug(szLine);
    // Every block is erased before it is written, even a block of size 0.
    if (!O.bRen_command(SWL_REN_ERASE, B.dIndex)) return false;
    O.vWait_pumped(400);
    if (B.dSize == 0) return true;
    if (!B.qbyData) return false; // no image data: never write garbage into flash
    for (std::uint32_t dOffset = 0; dOffset < B.dSize; dOffset += dSWL_WRITE_UNIT) {
        const std::uint32_t dAddress = B.dAddress + dOffset;
        // Full units are written until the rest is shorter, for example a 300-byte block with a
        // 128-byte unit goes as 128, 128 and 44 bytes.
        const std::uint32_t dLength = B.dSize - dOffset < dSWL_WRITE_UNIT ? B.dSize - dOffset : dSWL_WRITE_UNIT;
        O.vSleep(8);
        // A failed write is retried once after 25 ms; a second failure ends the block, and the
        // caller goes to SWL_LINK_FAILED.
        if (!O.bRen_write(B.qbyData + dOffset, dAddress, dLength, 5)) {
            std::snprintf(szLine, sizeof szLine, "RenPro Pgm - Adr: 0x%06x, len: 0x%02x failed - try again\n", dAddress,
                          dSWL_WRITE_UNIT);
            O.vDebug(szLine);
            O.vSleep(25);
            if (!O.bRen_write(B.qbyData + dOffset, dAddress, dLength, 5)) return false;
        }
        std::snprintf(szLine, sizeof szLine, "RenPro Pgm - Adr: 0x%06x, len: 0x%02x success\n", dAddress,
                      dSWL_WRITE_UNIT);
        O.vDebug(szLine);
        O.vWait_pumped(2);
        O.vProgress_step(dSWL_WRITE_UNIT);
    }
    return true;
}

void vSw_start_download(SW_loader &S, const SW_loader_ops &O)
{
    // SWL_PHASE_NONE makes vSw_download_step only append a "-" until the erase phase is set below.
    S.dDownload_phase = SWL_PHASE_NONE;
    // A build whose image is the stand-in never erases or programs a real handpiece.
    if (O.bImage_standin && !O.bDevice_simulated()) {
        O.vLink_close();
        S.bFailed = 1;
        replace(S, szSWL_NO_PRODUCT_FIRMWARE);
        final_button(O, "&Cancel");
        S.dStep = SWL_CLOSED;
        return;
    }
    // Nothing is erased unless the whole image is in the block table.
    if (!O.bImage_load()) {
        append(S, "\r\nLoad software image");
        append(S, szFAILED);
        S.dStep = SWL_LINK_FAILED;
        return;
    }
    // The MFG2 field takes its default value before the records are written back after the
    // download.
    set_field(O.qsnVersion[SWL_VER_MFG2], O.szDefault_mfg2);
    append(S, "\r\n\r\n");
    // The panel starts over with the download header and the serial number (at most 26 characters,
    // through field_len).
    replace(S, "\r\nDownloading software, serial number: ");
    char szSerial[dSWL_TEXT_FIELD + 1] = {};
    std::memcpy(szSerial, O.qsnVersion[SWL_VER_SERIAL], field_len(O.qsnVersion[SWL_VER_SERIAL]));
    append(S, szSerial);
    append(S, "\r\n\r\n-- WAIT FOR DOWNLOAD TO BE COMPLETED --\r\n");
    // After the reset below, step_poll goes to SWL_DOWNLOAD.
    S.dNext_step = SWL_DOWNLOAD;
    if (!O.bRen_command(SWL_REN_LOCK, 0)) {
        append(S, "\r\nLock Tintwand - FAILED");
        S.dStep = SWL_LINK_FAILED;
        return;
    }
    S.dDownload_phase = SWL_PHASE_ERASE;
    S.dBlock = O.dFirst_block;
    // The busy wait gives the lock time to settle before the first erase.
    O.vWait_busy(500);
    O.bRen_command(SWL_REN_ERASE, O.dFirst_block); // block F is erased again before it is programmed
    // The reset is followed by a reopen, and the poll then enters SWL_DOWNLOAD with the erase
    // phase set.
    S.dStep = SWL_RESET;
}

void vSw_download_step(SW_loader &S, const SW_loader_ops &O)
{
    const unsigned F = O.dFirst_block;
    const unsigned N = O.dBlocks;
    switch (S.dDownload_phase) {
    case SWL_PHASE_ERASE: {
        // The first call moves past block F, which vSw_start_download already erased, and sizes
        // the bar to N blocks.
        if (S.dBlock == F) {
            S.dBlock = F + 1;
            append(S, "\r\nErasing flash memory");
            O.vProgress_start(SWL_PROGRESS_PERCENT, N);
        }
        if (S.dBlock < N) {
            O.vWait_busy(500);
            // Table entries at index 8 and above wait an extra 1500 ms before their erase.
            if (S.dBlock >= 8) O.vWait_busy(1500);
            // One block is erased per call, so the panel is redrawn between erases.
            if (!O.bRen_command(SWL_REN_ERASE, O.qBlocks[S.dBlock].dIndex)) {
                append(S, szFAILED);
                S.dStep = SWL_LINK_FAILED;
                return;
            }
            ++S.dBlock;
        }
        if (S.dBlock < N) {
            O.vProgress_step(1);
            append(S, "-");
            S.dStep = SWL_DOWNLOAD;
            return;
        }
        S.dDownload_phase = SWL_PHASE_PROGRAM;
        // Programming starts at F + 1; block F is left for the last phase.
        S.dBlock = F + 1;
        append(S, szOK);
        append(S, "\r\nDownloading software");
        std::uint32_t dTotal = 0;
        // The total counts the selected blocks from F on, so block F's bytes are in it too.
        for (unsigned b = F; b < N; ++b)
            if (O.qBlocks[b].bSelected) dTotal += O.qBlocks[b].dSize;
        O.vProgress_start(SWL_PROGRESS_PERCENT, dTotal);
        O.vWait_busy(500);
        append(S, "-");
        S.dStep = SWL_DOWNLOAD;
        return;
    }
    case SWL_PHASE_PROGRAM:
        if (S.dBlock < N) {
            // Unselected blocks are passed over without an erase or a write.
            if (O.qBlocks[S.dBlock].bSelected) {
                O.vWait_busy(500);
                if (!bSw_program_block(O, O.qBlocks[S.dBlock])) {
                    append(S, szFAILED);
                    S.dStep = SWL_LINK_FAILED;
                    return;
                }
                append(S, "-");
            }
            ++S.dBlock;
        }
        if (S.dBlock >= N) {
            // Only after every other block is written does block F get its data, in
            // SWL_PHASE_FIRST.
            S.dDownload_phase = SWL_PHASE_FIRST;
            S.dBlock = F;
        }
        append(S, "-");
        S.dStep = SWL_DOWNLOAD;
        return;
    case SWL_PHASE_FIRST:
        O.vWait_busy(100);
        // F >= N means block F is not in the table, and the run fails instead of indexing past it.
        if (F >= N || !bSw_program_block(O, O.qBlocks[F])) {
            append(S, szFAILED);
            S.dStep = SWL_LINK_FAILED;
            return;
        }
        append(S, szOK);
        S.dBlock = N;
        // The reset and reopen that follow end in SWL_RESTORE or SWL_DEFAULTS, set by
        // vSw_loader_step after each download step.
        S.dStep = SWL_RESET;
        return;
    default:
        append(S, "-");
        S.dStep = SWL_DOWNLOAD;
        return;
    }
}

void vSw_loader_init(SW_loader &S, const SW_loader_ops &O, std::uint32_t dOpen_parameter)
{
    // The whole record is zeroed first, so every flag and timer starts at 0 before the start step.
    S = SW_loader{};
    S.dStep = SWL_START;
    S.dNext_step = SWL_IDENTIFY;
    // A non-zero open parameter makes closing the dialog close the main program too.
    S.bClose_program = dOpen_parameter != 0;
    S.dAuth_number = 0;
    O.vDebug(szLOG_INIT);
}

void vSw_loader_step(SW_loader &S, const SW_loader_ops &O)
{
    if (S.bIn_step) return; // a step command delivered during one of the step's own waits
    S.bIn_step = 1;
    // Remembered so that only the step that turns bFailed on stops the progress display.
    const bool bFailed_before = S.bFailed != 0;
    switch (S.dStep) {
    case SWL_START: step_start(S, O); break;
    case SWL_OPEN: step_open(S, O); break;
    case SWL_POLL: step_poll(S, O); break;
    case SWL_DOWNLOAD:
        vSw_download_step(S, O);
        // Set after every download step, so the poll after the final reset goes to the restore, or
        // to the defaults when no settings are kept.
        S.dNext_step = S.bWithout_settings ? SWL_DEFAULTS : SWL_RESTORE;
        break;
    case SWL_RESET: step_reset(S, O); break;
    case SWL_SAVE: step_save(S, O); break;
    case SWL_RESTORE: step_restore(S, O); break;
    case SWL_STORE: step_store(S, O); break;
    case SWL_LINK_FAILED: step_failed(S, O, szSWL_LINK_FAILED); break;
    case SWL_CAL_FAILED: step_failed(S, O, szSWL_CAL_FAILED); break;
    case SWL_DEFAULTS: step_defaults(S, O); break;
    case SWL_FINAL_RESET: step_final_reset(S, O); break;
    case SWL_CLEAR_QUEUE: step_clear_queue(S, O); break;
    case SWL_WRONG_MODEL: step_wrong_model(S, O); break;
    case SWL_IDENTIFY: step_identify(S, O); break;
    case SWL_STABILITY: step_stability(S, O); break;
    case SWL_UNSTABLE: step_unstable(S, O); break;
    default: break; // 1 and 18 wait for the user
    }
    // A run that has just failed stops its progress display: no countdown goes on and
    // no bar stays filled beside the failure.
    if (S.bFailed && !bFailed_before) O.vProgress_start(SWL_PROGRESS_OFF, 0);
    // The panel is redrawn after every step, whichever state ran.
    O.vPanel_redraw();
    S.bIn_step = 0;
    // A cancel that arrived during the step is carried out only now, after bIn_step is cleared.
    if (S.bClose_pending) {
        S.bClose_pending = 0;
        close_dialog(S, O);
    }
}

void vSw_loader_command(SW_loader &S, const SW_loader_ops &O, unsigned dCommand)
{
    switch (dCommand) {
    case IDC_SWL_OK:
        // OK is enabled only while the machine waits for the user.
        if (S.bIn_step || (S.dStep != SWL_IDLE && S.dStep != SWL_START)) return;
        // A new run starts at SWL_OPEN with the panel emptied; step_open clears bFailed.
        S.dStep = SWL_OPEN;
        S.bWithout_settings = 0;
        S.bCompleted = 0;
        S.dNext_step = SWL_IDENTIFY;
        S.dClear_queue_state = SWL_CQ_START;
        S.szMessage[0] = 0;
        return;
    case CMD_SWL_WITHOUT_SETTINGS: {
        // Only between runs: never restart a run that is erasing or programming.
        if (S.bIn_step || (S.dStep != SWL_IDLE && S.dStep != SWL_START)) return;
        // The number entered last time is offered again in the entry box.
        std::uint32_t dNumber = S.dAuth_number;
        // Cancelling the entry leaves everything as it was.
        if (!O.bEntry_number(szSWL_AUTH_PROMPT, &dNumber)) return;
        S.dAuth_number = dNumber;
        if (dNumber != dSWL_SERVICE_AUTH_NUMBER) {
            // Said on the panel, so that the technician knows why nothing happened.
            S.szMessage[0] = 0;
            append(S, szSWL_AUTH_WRONG);
            return;
        }
        if (O.iAsk_yes_no(szSWL_CAUTION, szSWL_CAUTION_CAPTION) != SWL_ANSWER_YES) return;
        // Same start as OK, but with bWithout_settings set: step_save skips the file, and the run
        // ends in SWL_DEFAULTS.
        S.bWithout_settings = 1;
        S.bCompleted = 0;
        S.dClear_queue_state = SWL_CQ_START;
        S.dStep = SWL_OPEN;
        S.dNext_step = SWL_IDENTIFY;
        S.szMessage[0] = 0;
        return;
    }
    // Abort logs its line, then closes like Cancel.
    case IDC_SWL_ABORT: O.vDebug(szLOG_ABORT); [[fallthrough]];
    case CMD_SWL_CANCEL:
        if (S.bIn_step) {
            S.bClose_pending = 1; // closed once the running step has returned
            return;
        }
        close_dialog(S, O);
        return;
    default: return;
    }
}

int iSw_loader_panel(const SW_loader &S)
{
    // While the download runs, the panel gets no fill whatever the flags say; otherwise red for a
    // failure takes precedence over green for completion.
    if (S.dStep == SWL_DOWNLOAD) return SWL_PANEL_NO_FILL;
    if (S.bFailed) return SWL_PANEL_RED;
    if (S.bCompleted) return SWL_PANEL_GREEN;
    return SWL_PANEL_PLAIN;
}
