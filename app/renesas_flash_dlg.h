#pragma once
// Dialog 23, the Renesas flash programmer (template KRV_COMM_RENESAS_FLASH_DLG, menu
// KRV_COMM_RENESAS_FLASH), and dialog 24, the flash block chooser
// (KRV_COMM_SELECT_BLOCKS_DLG).
#include <windows.h>

#include <cstdint>

#include "app/dialog_ids.h"

INT_PTR CALLBACK Renesas_flash_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Select_blocks_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Operations of the programmer.
enum : std::uint32_t { RFP_NONE = 0, RFP_READ = 1, RFP_COMPARE = 2, RFP_ERASE = 3, RFP_PROGRAM = 6 };

// The programmer's state (one instance for the program run).
struct REN_FLASH_prog {
    std::uint32_t dView;       // PROG_VIEW_*
    std::uint32_t dTop_text;   // top line of the text views
    std::uint32_t dTop_blocks; // top row of the block view
    std::uint32_t dOperation;  // RFP_*
    std::uint32_t dBlock;      // 0..14; 14 is the finishing call
    bool bFirst;               // first call of a boot-mode erase or programming
    std::uint32_t bAll_equal;  // compare result
    std::uint32_t dWaits_ms;   // sum of the waits the operations asked for (for benchmarks)
};
// The programmer's record, for tests and benchmarks (they set it up and read the
// operation's progress and results).
REN_FLASH_prog &Ren_flash_state();

// Opens the block chooser with the caption; true when the user pressed Execute
// (the blocks' selection flags are then those of the boxes).
bool bRen_choose_blocks(HWND hOwner, const char *szCaption);
// Replaces the block chooser for tests: answers the one it replaces; null puts the
// chooser back.
using Ren_choose_blocks_fn = bool (*)(HWND hOwner, const char *szCaption);
Ren_choose_blocks_fn pfnRen_choose_blocks_replace(Ren_choose_blocks_fn pfnNew);
// Makes the S-record text of the image after a Read (the text generation). False when
// no text was made. Replaceable for tests: answers the one it replaces; null puts the
// text generation back.
using Rfp_generate_text_fn = bool (*)();
Rfp_generate_text_fn pfnRfp_generate_text_replace(Rfp_generate_text_fn pfnNew);
// The sleep between the flash writes of user mode 7 (the precise wait). Replaceable for
// tests: answers the one it replaces; null puts the wait back.
using Ren_sleep_fn = void (*)(DWORD dMilliseconds);
Ren_sleep_fn pfnRen_sleep_replace(Ren_sleep_fn pfnNew);

// Reads an S-record file into the current text (bAppend: behind the text already
// there) and rebuilds the image; the messages of a file that can't be read are
// shown here. The Open and Append commands call it after their file dialog.
bool bRfp_load_file(HWND hDlg, const char *szPath, bool bAppend);

// After a reset the handpiece restarts and every handle of it is gone: closes the link
// and searches it again as "Open USB" does, for up to dTimeout_ms (waiting messages
// are handled meanwhile). True when the handpiece answers again in user mode 7; the
// caller says what happened (the link's status tells why it did not come back).
bool bRen_reopen_after_reset(std::uint32_t dTimeout_ms);
// The same for a dialog whose status line pfnStatus writes: says that the link is opened
// again, opens it (up to dREN_REOPEN_MS) and says whether the handpiece came back.
// False when the dialog hWnd was closed meanwhile (nothing more is said then).
bool bRen_reopen_after_reset_shown(HWND hWnd, void (*pfnStatus)(const char *));
// The Lock and Reset commands of the Renesas menus (IDM_REN_LOCK, IDM_REN_RESET) for
// the dialog hWnd whose status line pfnStatus writes: Lock says whether the handpiece
// took it; a reset restarts the handpiece and every handle of it is gone, so the link
// is opened again as above. True when the handpiece came back after a reset (the
// dialog draws itself again then).
bool bRen_lock_or_reset(HWND hWnd, unsigned dId, void (*pfnStatus)(const char *));
// How long the handpiece may take to come back after a reset.
inline constexpr std::uint32_t dREN_REOPEN_MS = 20000;
