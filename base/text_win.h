#pragma once
// Text helpers that need the window system: edit-control append, system
// language and the busy wait.
#include <windows.h>

#include <cstdint>

// Appends szText at the end of edit control dId of hDlg (sets the whole text
// when the control holds no lines).
void Edit_append_text(HWND hDlg, int dId, const char *szText);
// Language of the system locale: index 1 English (and any other), 2 German,
// 3 French, 4 Spanish, 5 Italian, 6 Portuguese; the language id beside it.
void System_language(std::uint32_t *pdIndex, std::uint32_t *pdLanguage_id);
// Language index and id for a primary language number (the low 10 bits of an LCID).
void System_language_of(std::uint32_t dPrimary, std::uint32_t *pdIndex, std::uint32_t *pdLanguage_id);
// Waits without handling messages (the precise wait of base/wait.h); answers
// GetTickCount once the time has passed.
DWORD Wait_busy_ms(DWORD dMilliseconds);
