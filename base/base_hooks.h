#pragma once
// What the base floor tells or asks the program above it: that the list of guarded
// blocks or open files changed (the status dialog shows them), that every dialog
// must close after a recovered heap overrun, which file the user chooses, and which
// window owns the base floor's message boxes. The application fills these in at
// start; until then they do nothing, no file is chosen and the boxes have no owner.
#include <windows.h>
// after windows.h
#include <commdlg.h>

#include <cstdint>

inline constexpr std::uint32_t BASE_LIST_FILES = 1;  // the file queue changed
inline constexpr std::uint32_t BASE_LIST_MEMORY = 2; // the block list changed

struct BASE_HOOKS {
    void (*vList_changed)(std::uint32_t dWhich);
    void (*vClose_all_dialogs)();
    // Shows the Open (bOpen) or Save dialog pOfn describes: 1 when the user chose a
    // file (its name in pOfn->lpstrFile, the read-only box in pOfn->Flags);
    // otherwise 0 with *pdError the dialog's error code (0: cancelled).
    std::uint32_t (*dChoose_file)(OPENFILENAMEA *pOfn, std::uint32_t bOpen, std::uint32_t *pdError);
    // Owner window of the base floor's message boxes (the main window), or null.
    HWND hOwner;
};
extern BASE_HOOKS gBase_hooks;
