// The replaceable message box of the shell.
#include "base/message_box.h"

Message_box_fn pfnShell_message_box = [](HWND hOwner, const char *szText, const char *szCaption, UINT uType) {
    return MessageBoxA(hOwner, szText, szCaption, uType);
};
