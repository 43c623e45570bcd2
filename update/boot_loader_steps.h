// TWII boot loader: the step machine, free of windows.
//
// The boot loader dialog (dialog 31) writes the built-in firmware into a handpiece
// whose H8SX/1653 was started in boot mode 2, every block that holds data, in
// ascending order. It runs one step per periodic step command; everything it does
// to the outside world goes through BOOT_loader_ops, which the dialog binds to the
// program's real operations and the tests bind to fakes.
#pragma once

#include <cstddef>
#include <cstdint>

// Steps of the machine.
enum : unsigned {
    BLD_START = 0,   // show the instructions
    BLD_IDLE = 1,    // wait for OK or Next
    BLD_OPEN = 2,    // reset the link record, start the countdown
    BLD_POLL = 3,    // step the link search every 100 ms
    BLD_PROGRAM = 5, // one block per step
    BLD_DONE = 6,    // green panel
    BLD_HALTED = 7,  // plain panel
    BLD_FAILED = 8,  // red panel
};

// Panel colour the dialog draws.
enum : int { BLD_PANEL_PLAIN = 0, BLD_PANEL_RED = 1, BLD_PANEL_GREEN = 2, BLD_PANEL_KEEP = 3 };

// Progress display kinds (those of the program-wide progress display).
enum : unsigned { BLD_PROGRESS_OFF = 0, BLD_PROGRESS_COUNT = 1, BLD_PROGRESS_COUNTDOWN = 3 };

// Answers of the filter question (the message box answers).
enum : int { BLD_ANSWER_CANCEL = 2, BLD_ANSWER_YES = 6, BLD_ANSWER_NO = 7 };

// Capacity of the panel's message, terminator included.
inline constexpr std::size_t dBLD_MESSAGE = 500;

// Pause before every block is programmed, and between link search steps (ms).
inline constexpr std::uint32_t dBLD_BLOCK_PAUSE = 500;
inline constexpr std::uint32_t dBLD_SEARCH_PAUSE = 100;
inline constexpr std::uint32_t dBLD_COUNTDOWN = 10;

// Texts of the panel.
inline constexpr char szBLD_INSTRUCTIONS[] =
    "1)\tUnplug battery power from Tintwand Pocket.\r\n2)\tSwitch to 'boot' mode on the battery board.\r\n3)\tInstall "
    "a "
    "USB cable.\r\n4)\tInstall battery power.\r\nWindows should indicate a USB ready audio tone.\r\n\r\nSelect OK when "
    "ready.";
inline constexpr char szBLD_RESET_CPU[] =
    "\r\nPocket CPU needs to reset in order to initialize.\r\n1)\tUnplug battery power from Tintwand "
    "Pocket.\r\n2)\tWait "
    "for Windows USB audio disconnect tone.\r\n3)\tInstall battery power.\r\nWait for Windows USB ready audio "
    "tone.\r\n\r\nSelect OK when ready.";
inline constexpr char szBLD_NOT_BOOT_MODE[] = "Not in BOOT mode!";
inline constexpr char szBLD_FILTER_QUESTION[] = "Use verion 2FNe TWII setup?\r\nInsure serial number is in range.";
inline constexpr char szBLD_FILTER_CAPTION[] = "LED sensor filters";

// The boot loader record: one instance for the life of the program.
struct BOOT_loader {
    unsigned dStep;
    char szMessage[dBLD_MESSAGE];
    std::uint32_t dStep_time;
    std::uint32_t bFailed;
    std::uint32_t bSuccess;
    unsigned dBlock;
    bool bFirst; // first call of the boot-mode programming
    std::uint32_t bClose_program;
    std::uint32_t dWaits_ms; // the pauses this run asked for since OK (the pacing floor)
};

// The operations the machine calls; every pointer must be set.
struct BOOT_loader_ops {
    void (*vLink_reset_usb)();
    int (*iLink_search)(); // 1 up, 2 searching, 3 failed, 4 suspended
    unsigned (*dLink_device)();
    std::uint32_t (*tLink_state)();
    void (*vLink_close)();
    // Why the last search failed (the link's status text); "" when it gave no reason.
    void (*vLink_reason)(char *szText, std::size_t nCap);
    std::uint32_t (*dTicks)();
    void (*vWait)(std::uint32_t dMs); // busy wait
    void (*vProgress_start)(unsigned dKind, std::uint32_t dTotal);
    void (*vProgress_step)();
    void (*vButtons)(bool bOk, bool bAbort, bool bNext);
    void (*vFocus_ok)();
    void (*vFocus_next)();
    bool (*bFilter_box)();                                  // box 1001 ticked
    int (*iAsk)(const char *szText, const char *szCaption); // Yes/No/Cancel
    void (*vDefault_records)();                             // COMM_version and setup := defaults
    void (*vLoad_builtin)();                                // built-in image into the blocks, used ones marked
    bool (*bLoad_patched)();                                // same with the first-production LED setup
    bool (*bProgram)(bool *pbFirst, const void *pData, std::uint32_t dAddress, std::uint32_t dSize);
    void (*vError_text)(char *szText, std::size_t nCap); // the boot protocol's last error
    void (*vRedraw)();
    bool bImage_standin;         // the built-in image is the build's stand-in, not product firmware
    bool (*bDevice_simulated)(); // the chip is the simulated one
};

// Shown when a build whose image is the stand-in meets a real chip.
extern const char szBLD_NO_PRODUCT_FIRMWARE[];

// Appends to the message, bounded to its capacity.
void vBoot_append(BOOT_loader &L, const char *szText);

// Dialog start: open parameter stored, step 0.
void vBoot_loader_init(BOOT_loader &L, std::uint32_t bClose_program);
// One periodic step.
void vBoot_loader_step(BOOT_loader &L, const BOOT_loader_ops &O);
// OK (5512) and Next (5478).
void vBoot_loader_ok(BOOT_loader &L);
void vBoot_loader_next(BOOT_loader &L);
// Abort (4005) while waiting after an attempt ("Not in BOOT mode!", the power-cycle
// instructions): the attempt ends as halted (link closed, Next enabled). In the other
// steps the link's halt flag, set by the dialog, is what stops the run.
void vBoot_loader_abort(BOOT_loader &L);
// Colour of the message panel.
int iBoot_loader_panel(const BOOT_loader &L);

// The firmware step with the start flag: returns the next step.
unsigned dBoot_firmware_start(BOOT_loader &L, const BOOT_loader_ops &O);
// The firmware step programming block L.dBlock: returns the next step.
unsigned dBoot_firmware_block(BOOT_loader &L, const BOOT_loader_ops &O);

// Finds the setup record of a firmware image: the first offset where a record in
// the handpiece's layout (release szRelease) converts to pDefault_pc word for word.
// -1 when there is none.
long iBoot_find_setup(const std::uint8_t *qbyImage, std::size_t nImage, const void *pDefault_pc, const char *szRelease);
// Copies the image into qbyWork and writes pSetup_pc, in the handpiece's layout,
// over the setup record found there. False (qbyWork then unspecified) when the
// image holds no such record or the conversion fails.
bool bBoot_patch_setup(const std::uint8_t *qbyImage, std::uint8_t *qbyWork, std::size_t nImage, const void *pDefault_pc,
                       const void *pSetup_pc, const char *szRelease);
