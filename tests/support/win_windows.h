#pragma once
// Finding and waiting for the windows of a program driven from another process:
// its top-level windows by class, its dialogs by a control they hold, the text of a
// control. Every wait ends at its time-out (wall-clock), answering what it found.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace wt_test_support {

inline void Sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The text of a window or control ("" for none; a hung window answers nothing).
inline std::string Text_of(HWND h)
{
    char sz[4096] = {};
    DWORD_PTR r = 0;
    if (h) SendMessageTimeoutA(h, WM_GETTEXT, sizeof sz, reinterpret_cast<LPARAM>(sz), SMTO_ABORTIFHUNG, 5000, &r);
    return sz;
}

struct Window_find {
    DWORD dPid;
    const char *szClass;
    std::function<bool(HWND)> accept;
    HWND hFound;
};

inline BOOL CALLBACK Window_find_proc(HWND h, LPARAM l)
{
    Window_find *f = reinterpret_cast<Window_find *>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != f->dPid || !IsWindowVisible(h)) return TRUE;
    char szClass[64] = {};
    GetClassNameA(h, szClass, sizeof szClass);
    if (std::strcmp(szClass, f->szClass) != 0 || (f->accept && !f->accept(h))) return TRUE;
    f->hFound = h;
    return FALSE;
}

// A visible top-level window of the program, waited for up to dTimeout_ms.
inline HWND Wait_window(DWORD dPid, const char *szClass, std::function<bool(HWND)> accept, int dTimeout_ms = 20000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dTimeout_ms);
    do {
        Window_find f{dPid, szClass, accept, nullptr};
        EnumWindows(Window_find_proc, reinterpret_cast<LPARAM>(&f));
        if (f.hFound) return f.hFound;
        Sleep_ms(100);
    } while (std::chrono::steady_clock::now() < tEnd);
    return nullptr;
}

// The dialog of the program that holds control dId.
inline HWND Wait_dialog(DWORD dPid, int dId, int dTimeout_ms = 20000)
{
    return Wait_window(
        dPid, "#32770", [dId](HWND h) { return GetDlgItem(h, dId) != nullptr; }, dTimeout_ms);
}

// Waits until control dId of hDlg shows a text that pred accepts; answers the last text.
inline std::string Wait_text(HWND hDlg, int dId, std::function<bool(const std::string &)> pred, int dTimeout_ms = 30000)
{
    std::string s;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dTimeout_ms);
    do {
        s = Text_of(GetDlgItem(hDlg, dId));
        if (pred(s)) return s;
        Sleep_ms(100);
    } while (std::chrono::steady_clock::now() < tEnd);
    return s;
}

} // namespace wt_test_support
