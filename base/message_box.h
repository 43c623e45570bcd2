#pragma once
// The shell's message boxes go through one replaceable function, so that the
// questions can be answered by a test instead of a person.
#include <windows.h>

using Message_box_fn = int (*)(HWND hOwner, const char *szText, const char *szCaption, UINT uType);

// Shows a message box through the current function: MessageBoxA unless replaced.
int Shell_message_box(HWND hOwner, const char *szText, const char *szCaption, UINT uType);

// Puts pfnNew in place of the current function (null: MessageBoxA again) and
// answers the one it replaces, so that a test can put that back.
Message_box_fn pfnShell_message_box_replace(Message_box_fn pfnNew);
