// Pocket-model software updater: the step machine, free of windows.
//
// The updater dialog (dialog 32) runs one step per periodic step command. Every
// step is a plain procedure over the updater record SW_loader; everything it does
// to the outside world (the link, transfers, host commands, the Renesas control
// commands and writes, the backup file, the firmware image, the progress display,
// waits, the clock, debugger output, questions and the dialog's controls) goes
// through one table of operations, SW_loader_ops. The dialog binds that table to
// the program's real operations; the tests bind it to a fake handpiece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/link_kinds.h"
#include "update/flash_image.h"
#include "update/updater_backup.h"

// Steps of the machine.
enum : unsigned {
    SWL_START = 0,        // show the connect text, wait for OK
    SWL_IDLE = 1,         // waiting for the user (OK or the service command)
    SWL_OPEN = 2,         // reset the link record, start the countdown
    SWL_POLL = 3,         // wait the reopen delay, then step the link search
    SWL_DOWNLOAD = 4,     // one erase or programming step
    SWL_RESET = 5,        // reset the handpiece, then reopen
    SWL_SAVE = 6,         // save the calibration (or accept the backup file)
    SWL_RESTORE = 7,      // restore the calibration after the new firmware runs
    SWL_STORE = 8,        // have the handpiece store its settings
    SWL_LINK_FAILED = 9,  // link or flash failure
    SWL_CAL_FAILED = 10,  // calibration not read, saved, restored or stored
    SWL_DEFAULTS = 11,    // finish an update without settings
    SWL_FINAL_RESET = 12, // final reset, green panel
    SWL_CLEAR_QUEUE = 13, // clear the measurement queue
    SWL_WRONG_MODEL = 14, // refused model (final)
    SWL_IDENTIFY = 15,    // first open: identify the handpiece
    SWL_STABILITY = 16,   // one cycle of the connection test
    SWL_UNSTABLE = 17,    // the connection test failed
    SWL_CLOSED = 18,      // final; only closing remains
};

// Control ids of dialog 32.
enum : int {
    IDC_SWL_STATUS = 6234, // group box "Status" (progress status text)
    IDC_SWL_BAR = 6236,    // progress bar
    IDC_SWL_PANEL = 5369,  // message panel
    IDC_SWL_OK = 5512,     // &OK
    IDC_SWL_ABORT = 4005,  // &Abort / &Done / &Cancel
};

// Commands of dialog 32 besides the controls above.
enum : unsigned {
    CMD_SWL_STEP = 2592,             // periodic step
    CMD_SWL_WITHOUT_SETTINGS = 2101, // download without settings (service)
    CMD_SWL_CANCEL = 2,              // IDCANCEL
    CMD_SWL_ABOUT = 2005,
};

// Download phases.
enum : unsigned { SWL_PHASE_NONE = 0, SWL_PHASE_ERASE = 1, SWL_PHASE_PROGRAM = 2, SWL_PHASE_FIRST = 3 };

// Clear-queue states.
enum : unsigned { SWL_CQ_START = 0, SWL_CQ_DONE = 7, SWL_CQ_WAITING = 8 };

// Progress display kinds (the program-wide progress display).
enum : unsigned { SWL_PROGRESS_OFF = 0, SWL_PROGRESS_COUNT = 1, SWL_PROGRESS_PERCENT = 2, SWL_PROGRESS_COUNTDOWN = 3 };

// Fields of the identity record COMM_version: ten 26-byte texts in this order.
enum : unsigned {
    SWL_VER_NAME = 0,
    SWL_VER_SERIAL = 1,
    SWL_VER_RELEASE = 2,
    SWL_VER_VERSION = 3,
    SWL_VER_RELEASE_DATE = 4,
    SWL_VER_INSTALLED = 5,
    SWL_VER_PART = 6,
    SWL_VER_MFG1 = 7,
    SWL_VER_MFG2 = 8,
    SWL_VER_MFG3 = 9,
    SWL_VER_FIELDS = 10
};
inline constexpr std::size_t dSWL_TEXT_FIELD = 26;

// Answers of the backup file reader and of questions (the message box answers).
enum : int { SWL_ANSWER_CANCEL = 2, SWL_ANSWER_YES = 6, SWL_ANSWER_NO = 7 };

// The extended command of the host command block and its sub-commands.
inline constexpr std::uint32_t dSWL_EXTENDED_COMMAND = 0x80000000u;
enum : std::uint32_t { SWL_SUB_PRESET_MODES = 16, SWL_SUB_CLEAR_QUEUE = 17, SWL_SUB_DEVICE_TYPE = 21 };
inline constexpr std::uint32_t dPOCKET_DEVICE_TYPE = 2324;

// Renesas control commands.
enum : unsigned { SWL_REN_ERASE = 9, SWL_REN_RESET = 10, SWL_REN_LOCK = 11 };

// Link search results and flags the updater looks at.
enum : int { SWL_LINK_UP = 1, SWL_LINK_SEARCHING = 2, SWL_LINK_FAILED_RESULT = 3, SWL_LINK_SUSPENDED = 4 };
inline constexpr std::uint32_t tLINK_NOT_INITIALIZED = LINK_ERR_BOOT; // boot-mode inquiry failed
inline constexpr unsigned dLINK_TWII_USB = LINK_TWII_USB;
inline constexpr unsigned dLINK_TW_USB = LINK_TW_USB; // a first-generation handpiece

// Transfer directions.
enum : unsigned { SWL_DOWN = 1, SWL_UP = 2 };

// Bytes per flash write, and the size of the results record the connection test uses.
inline constexpr std::uint32_t dSWL_WRITE_UNIT = 128;
inline constexpr std::uint32_t dSWL_STABILITY_CYCLES = 20;

// The service authorization number of command 2101 (a build setting).
#ifndef WT_SERVICE_AUTH_NUMBER
#error "WT_SERVICE_AUTH_NUMBER must be defined by the build"
#endif
inline constexpr std::uint32_t dSWL_SERVICE_AUTH_NUMBER = WT_SERVICE_AUTH_NUMBER;

// Capacity of the panel's message, terminator included.
inline constexpr std::size_t dSWL_MESSAGE = 500;

// The updater record: one instance for the life of the program.
struct SW_loader {
    unsigned dStep;                  // current step, SWL_*
    char szMessage[dSWL_MESSAGE];    // the panel's text
    unsigned dNext_step;             // where step 3 continues once the handpiece is open
    std::uint32_t dReopen_delay;     // ms; 0 at first, 5000 after every reset
    std::uint32_t dStep_time;        // tick count when a wait started
    std::uint32_t bWithout_settings; // update without saving and restoring the calibration
    std::uint32_t bFailed;           // panel red
    std::uint32_t bCompleted;        // panel green
    unsigned dStability_cycle;       // 0..20
    unsigned dClear_queue_state;     // SWL_CQ_*
    std::uint32_t dClear_queue_time; // tick count when the clear-queue command was sent
    unsigned dDownload_phase;        // SWL_PHASE_*
    unsigned dBlock;                 // current flash block index
    std::uint32_t bClose_program;    // the open parameter: closing ends the program
    std::uint32_t dAuth_number;      // last number entered for command 2101
    std::uint32_t bIn_step;          // a step is running (its waits pump messages)
    std::uint32_t bClose_pending;    // a close arrived while a step was running
};

// The operations the updater calls. Every pointer must be set (the dialog binds
// them all; a missing operation is a binding fault, not a run-time choice).
struct SW_loader_ops {
    // Link (the link record KRV_COMM).
    void (*vLink_reset_usb)();      // zero the record, dSize set, iPort := 1 (USB)
    int (*iLink_search)();          // one search step: 1 up, 2 searching, 3 failed, 4 suspended
    unsigned (*dLink_device)();     // iDevice
    std::uint32_t (*tLink_state)(); // tLink
    void (*vLink_close)();
    // Why the last search failed (the link's status text); "" when it gave no reason.
    void (*vLink_reason)(char *szText, std::size_t dCapacity);

    // Structure transfers (direction 1 download, 2 upload); nonzero on success.
    bool (*bXfer_version)(unsigned dDirection);
    bool (*bXfer_settings)(unsigned dDirection);
    bool (*bXfer_setup)(unsigned dDirection);
    bool (*bXfer_results)(unsigned dDirection);

    // Host commands: the 16-word command block (word 0 tControl, 1 iState,
    // 14 read-back delay in ms, 0 none); the read-back is copied into the block.
    bool (*bHost_command)(std::uint32_t qdBlock[16]);
    bool (*bHost_store)();
    bool (*bHost_load_defaults)();

    // Renesas control commands and flash writes.
    bool (*bRen_command)(unsigned dCommand, std::uint32_t dData);
    bool (*bRen_write)(const std::uint8_t *qbyData, std::uint32_t dAddress, std::uint32_t dLength,
                       std::uint32_t dDelay_ms);

    // pszRelease (the Version of the identity record just read) is a row of the
    // firmware version table; its sizes become the transfer sizes.
    bool (*bVersion_sizes)(const char *pszRelease);

    // Settings backup file: write both files; write the serial copy alone; read
    // the fixed-name file (6 read/confirmed, 7 missing/short/out of range/No,
    // 2 Cancel; szHandpiece, the serial number the handpiece reported or null, goes
    // into the question; szProblem receives why a file that exists was not used);
    // delete the fixed-name file; list the serial copies that hold a calibration
    // (newest first), and those that cannot be used with their problem; make one of
    // them the fixed-name file.
    bool (*bBackup_write)();
    bool (*bBackup_write_serial)();
    int (*iBackup_read)(bool bAsk, bool bRepair, const char *szHandpiece, char *szProblem, std::size_t dProblem);
    void (*vBackup_delete)();
    std::size_t (*dBackup_copies)(SW_backup_copy *qCopies, std::size_t dMax, SW_backup_copy *qUnusable,
                                  std::size_t dMax_unusable, std::size_t *pdUnusable);
    bool (*bBackup_adopt)(const char *szName);

    // Load the built-in firmware image into the block table and mark the blocks
    // that hold data; false when the image could not be loaded.
    bool (*bImage_load)();

    // Progress display of this dialog (kind SWL_PROGRESS_*, total) and its step.
    void (*vProgress_start)(unsigned dKind, std::uint32_t dTotal);
    void (*vProgress_step)(std::uint32_t dIncrement);

    // Waits: with message pumping, busy (nothing else runs), and a plain sleep.
    void (*vWait_pumped)(std::uint32_t dMs);
    void (*vWait_busy)(std::uint32_t dMs);
    void (*vSleep)(std::uint32_t dMs);
    std::uint32_t (*dNow)(); // tick count in ms
    // A delay the steps carry out by watching dNow from now on (the reopen delay,
    // the clear-queue and final-reset waits): counted in the program's pacing floor.
    void (*vWait_polled)(std::uint32_t dMs);

    void (*vDebug)(const char *szLine);                  // debugger output
    void (*vToday)(char *szDate, std::size_t dCapacity); // "Www Mmm dd, yyyy"

    // Number entry (true when confirmed; the value is replaced) and a Yes/No question
    // (answers SWL_ANSWER_*).
    bool (*bEntry_number)(const char *szCaption, std::uint32_t *pdValue);
    int (*iAsk_yes_no)(const char *szText, const char *szCaption);

    // The dialog's controls and panel.
    void (*vCtl_enable)(int iId, bool bEnable);
    void (*vCtl_show)(int iId, bool bShow);
    void (*vCtl_focus)(int iId);
    void (*vCtl_text)(int iId, const char *szText);
    void (*vPanel_redraw)();

    // Close dialog 32, and ask the main window to close (the program ends).
    void (*vDialog_close)();
    void (*vMain_close)();

    // Shared records and settings.
    char (*qsnVersion)[dSWL_TEXT_FIELD]; // the identity record: SWL_VER_FIELDS texts
    std::uint8_t *qbySettings;           // the settings record (384 bytes, PC layout)
    std::uint8_t *qbyResults;            // the results record
    std::size_t dResults_size;           // its size (836)
    FLASH_block *qBlocks;                // the flash block table
    unsigned dBlocks;                    // N_FLASH_BLOCKS
    unsigned dFirst_block;               // the first block to program (3)
    const char *szImage_release;         // the container's release ("325")
    const char *szImage_date;            // the container's release date
    const char *szDefault_mfg2;          // MFG2 of the default TWII identity image ("2")
    bool bImage_standin;                 // the image is the build's stand-in, not product firmware
    bool (*bDevice_simulated)();         // the handpiece is the simulated one
};

// Texts of the panel and of the questions.
extern const char szSWL_CAPTION[]; // "Tintwand Pocket Software Updater"
extern const char szSWL_CONNECT[];
extern const char szSWL_POWER_CYCLE[];
extern const char szSWL_UNSTABLE[];
extern const char szSWL_LINK_FAILED[];
extern const char szSWL_CAL_FAILED[];
extern const char szSWL_WRONG_MODEL[];
extern const char szSWL_WRONG_MODEL_FIRST[]; // the same for a first-generation handpiece
extern const char szSWL_AUTH_PROMPT[];       // "Enter Authorization Number"
extern const char szSWL_AUTH_WRONG[];        // the panel's text after a wrong number
extern const char szSWL_CAUTION[];
extern const char szSWL_CAUTION_CAPTION[];
extern const char szSWL_POCKET_NAME[];    // "Tintwand(R) Pocket" in the ANSI code page
extern const char szSWL_NO_CALIBRATION[]; // the handpiece holds only the firmware's defaults
extern const char szSWL_OFFER_CAPTION[];
extern const char szSWL_UNUSABLE_CAPTION[]; // a settings file that cannot be used
extern const char szSWL_FOLDER_FAILED[];    // the backup file cannot be written in its folder
extern const char szSWL_NO_PRODUCT_FIRMWARE
    []; // a stand-in image and a real handpiece    // caption of the question offering a serial copy
inline constexpr std::size_t dSWL_OFFERED_COPIES = 8;  // serial copies offered at most
inline constexpr std::size_t dSWL_UNUSABLE_COPIES = 4; // copies that cannot be used, named at most

// Dialog start: step 0, the open parameter, authorization number 0, debug line.
void vSw_loader_init(SW_loader &S, const SW_loader_ops &O, std::uint32_t dOpen_parameter);

// One periodic step (command 2592): runs the current step once.
void vSw_loader_step(SW_loader &S, const SW_loader_ops &O);

// The dialog's commands 5512, 2101, 4005 and 2 (others are the dialog's own).
void vSw_loader_command(SW_loader &S, const SW_loader_ops &O, unsigned dCommand);

// Panel colour for the owner draw: 0 leave unfilled (download step), 1 red,
// 2 green, 3 the panel's background colour.
enum : int { SWL_PANEL_NO_FILL = 0, SWL_PANEL_RED = 1, SWL_PANEL_GREEN = 2, SWL_PANEL_PLAIN = 3 };
int iSw_loader_panel(const SW_loader &S);

// Pieces of the machine, exposed for the flash programmer and for tests.
// The model check on the identity record just uploaded; on failure it has set
// the step (10 or 14).
bool bSw_model_check(SW_loader &S, const SW_loader_ops &O);
// One connection-test cycle with pattern byte p.
bool bSw_stability_cycle(const SW_loader_ops &O, unsigned dPattern);
// The clear-queue step; true when done.
bool bSw_clear_queue(SW_loader &S, const SW_loader_ops &O);
// Erase and program one block in 128-byte units, each write tried at most twice.
bool bSw_program_block(const SW_loader_ops &O, const FLASH_block &B);
// Start the download (from step 6) and one download step (step 4); each sets the step.
void vSw_start_download(SW_loader &S, const SW_loader_ops &O);
void vSw_download_step(SW_loader &S, const SW_loader_ops &O);
