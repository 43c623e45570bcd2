// The replaceable message box of the shell.
#include "base/message_box.h"
#include "base/fn_replace.h"

#include "base/debug_line.h"
#include "base/key_guard.h"

namespace {

int Windows_message_box(HWND hOwner, const char *szText, const char *szCaption, UINT uType)
{
    vDebug_flush();   // the debugger shows what led to the question first
    vKey_guard_arm(); // the key that led to the question never answers it
    return MessageBoxA(hOwner, szText, szCaption, uType);
}

Message_box_fn pfnShell_message_box = Windows_message_box;

} // namespace

int Shell_message_box(HWND hOwner, const char *szText, const char *szCaption, UINT uType)
{
    return pfnShell_message_box(hOwner, szText, szCaption, uType);
}

Message_box_fn pfnShell_message_box_replace(Message_box_fn pfnNew)
{
    return Fn_replace(pfnShell_message_box, pfnNew, Windows_message_box);
}
