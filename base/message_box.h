#pragma once
// The shell's message boxes go through one replaceable function, so that the
// questions can be answered by a test instead of a person.
#include <windows.h>

using Message_box_fn = int (*)(HWND hOwner, const char *szText, const char *szCaption, UINT uType);

// MessageBoxA unless replaced.
extern Message_box_fn pfnShell_message_box;

inline int Shell_message_box(HWND hOwner, const char *szText, const char *szCaption, UINT uType)
{
    return pfnShell_message_box(hOwner, szText, szCaption, uType);
}
