// The replaceable message box of the shell.
#include "base/message_box.h"

#include "base/debug_line.h"

Message_box_fn pfnShell_message_box = [](HWND hOwner, const char *szText, const char *szCaption, UINT uType) {
    vDebug_flush(); // the debugger shows what led to the question first
    return MessageBoxA(hOwner, szText, szCaption, uType);
};
