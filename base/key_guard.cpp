// The guard against a held key acting in the window it opened.
#include "base/key_guard.h"

#include <array>

namespace {

// Keys held when the last window opened and not yet released. One thread (the
// user-interface thread) reads and writes it, through the filter below: a hook
// procedure takes no parameter of ours.
std::array<bool, 256> qbHeld{};
HHOOK hGuard_hook = nullptr;

bool bKeyboard_message(UINT uMessage)
{
    return uMessage == WM_KEYDOWN || uMessage == WM_KEYUP || uMessage == WM_SYSKEYDOWN || uMessage == WM_SYSKEYUP;
}

LRESULT CALLBACK Guard_hook(int iCode, WPARAM wParam, LPARAM lParam)
{
    if (iCode == HC_ACTION && wParam == PM_REMOVE) {
        MSG *m = reinterpret_cast<MSG *>(lParam);
        if (bKey_guard_drops(*m)) m->message = WM_NULL;
    }
    return CallNextHookEx(hGuard_hook, iCode, wParam, lParam);
}

} // namespace

bool bKey_guard_drops(const MSG &msg)
{
    if (!bKeyboard_message(msg.message)) return false;
    const std::size_t dKey = msg.wParam & 0xFF;
    if (!qbHeld[dKey]) return false;
    // Every press of the held key is one of its repeats (the repeat flag is not set
    // by every input path); its release ends the guard for it, and is dropped too.
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) qbHeld[dKey] = false;
    return true;
}

void vKey_guard_arm()
{
    for (int iKey = 0; iKey < 256; ++iKey) {
        // Mouse buttons are no keys here: a click opens windows on its press only.
        const bool bMouse = iKey == VK_LBUTTON || iKey == VK_RBUTTON || iKey == VK_MBUTTON || iKey == VK_XBUTTON1 ||
                            iKey == VK_XBUTTON2;
        if (!bMouse && GetKeyState(iKey) < 0) qbHeld[std::size_t(iKey)] = true;
    }
    if (!hGuard_hook) hGuard_hook = SetWindowsHookExA(WH_GETMESSAGE, Guard_hook, nullptr, GetCurrentThreadId());
}
