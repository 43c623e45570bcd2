#pragma once
// What the base floor tells the program above it: that the list of guarded blocks
// or open files changed (the status dialog shows them), and that every dialog must
// close after a recovered heap overrun. The application fills these in at start;
// until then they do nothing.
#include <windows.h>

#include <cstdint>

inline constexpr std::uint32_t BASE_LIST_FILES = 1;  // the file queue changed
inline constexpr std::uint32_t BASE_LIST_MEMORY = 2; // the block list changed

struct BASE_HOOKS {
    void (*vList_changed)(std::uint32_t dWhich);
    void (*vClose_all_dialogs)();
};
extern BASE_HOOKS gBase_hooks;
// Owner window of the base floor's message boxes (the main window), or null.
extern HWND hBase_owner;
