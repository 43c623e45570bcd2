#pragma once
// The service record of the program's jobs (update/service_record.h holds the
// line, the report and the digest): who ran which job on which PC, what the
// handpiece held before and after, and how the job ended. The updater, the boot
// loader, the flash programmer and the settings download stored in flash each
// begin a job and end it; the updater also writes a report.
//
// When the log (or the report) cannot be written the job itself is not
// affected: the technician gets one message box that no service record was kept.
#include <windows.h>

#include <cstddef>

#include "update/service_record.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "update/boot_loader_steps.h"
#include "update/updater_steps.h"

// One job in progress.
struct SERVICE_job {
    bool bActive;        // begun and not yet ended
    bool bBefore_read;   // the handpiece was read before the job wrote anything
    bool bAfter_read;    // and after it
    bool bNo_cal_before; // what was read holds the firmware's defaults, no calibration
    bool bNo_cal_after;
    // The calibration records read before the job (compared with those read after
    // an update in the layout of the release they were read from).
    TWII_settings Settings_before;
    TWII_setup Setup_before;
    TWII_norm Norm_before;
    SERVICE_record R;
};

// The folder of the service log and the reports: the backup folder (the
// working folder), with its separator or "".
const char *szService_folder();

// Begins a job: the clock, the PC and user names, the program and its mode.
void vService_begin(SERVICE_job &J, unsigned iJob);

// Reads the identity and calibration records (settings, setup, normalisation)
// of the connected TWII handpiece into the record, before or after the job. The
// program's own copies of these records are left as they were. False when any
// of them could not be read (the digest then stays empty).
bool bService_read_twii(SERVICE_job &J, bool bAfter);

// A file the job wrote (name without the folder), for the record.
void vService_add_file(SERVICE_job &J, const char *szName);

// Ends the job (szOutcome in UTF-8): writes the log line and, with bReport, the
// report (with the panel text szPanel). szNote (may be null) receives the line
// the job's panel shows after its own text. When the log or the report cannot be
// written, szMessage receives the one message for the technician (else ""), for
// vService_tell. Answers true when everything was written.
bool bService_end(SERVICE_job &J, const char *szOutcome, const char *szPanel, bool bReport, char *szNote,
                  std::size_t dNote, char *szMessage, std::size_t dMessage);
// Shows that message (nothing when it is empty), owned by hOwner.
void vService_tell(HWND hOwner, const char *szMessage);

// The updater's service record (dialog 32): the binding wraps the operations
// that save and restore the calibration, so that the record sees what they did;
// the dialog calls the others after each command, around each step and when it
// closes. The note is the panel line that names the report; once the panel
// shows it, vSw_service_tell shows the message of a record not written.
void vSw_service_bind(SW_loader_ops &O);
void vSw_service_command(const SW_loader &S);
void vSw_service_before_step(const SW_loader &S, const SW_loader_ops &O);
void vSw_service_after_step(const SW_loader &S);
void vSw_service_close(const SW_loader &S);
const char *szSw_service_note();
void vSw_service_tell(HWND hDlg);

// The boot loader (dialog 31): called after OK, after each step and when the
// dialog closes (bClosing). A job begins with OK and ends when the loader waits
// for the user again.
void vBld_service_check(HWND hDlg, const BOOT_loader &L, bool bClosing);

// The flash programmer (dialog 23): called after each command, after each block
// step and when the dialog closes (bClosing). Programming and erasing are jobs;
// a job ends when the operation does. szStatus is the status line's text.
void vRfp_service_check(HWND hDlg, std::uint32_t dOperation, std::uint32_t dBlock, unsigned iDevice,
                        const char *szStatus, bool bClosing);

// The settings download of the Settings dialog, stored in flash: one job,
// logged once the store has been answered (szStatus the dialog's status text).
void vService_store_flash(HWND hDlg, const char *szStatus);
