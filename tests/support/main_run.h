#pragma once
// Test support: the program's main window in the test's own process, either the
// whole program start (Main_run) with the test's work run from its message loop, or
// the window alone under which a suite of dialog tests runs.
#include <windows.h>

#include <cstring>
#include <functional>
#include <utility>

#include "app/main.h"

namespace wt_test_support {

inline std::function<void()> fnDuring_program;

inline void CALLBACK During_program(HWND, UINT, UINT_PTR uId, DWORD)
{
    KillTimer(nullptr, uId);
    if (fnDuring_program) fnDuring_program();
    if (Main.hMain_window) PostMessageA(Main.hMain_window, WM_CLOSE, 0, 0);
}

// Runs the program; fn runs dAfter_ms after the start, from the message loop.
inline int Run_program(std::function<void()> fn, DWORD dAfter_ms = 300)
{
    fnDuring_program = std::move(fn);
    SetTimer(nullptr, 0, dAfter_ms, During_program);
    int iExit = Main_run(GetModuleHandleA(nullptr));
    fnDuring_program = nullptr;
    return iExit;
}

// The real main window of a suite of dialog tests (its creation registers every
// dialog), with the caption szCaption, shown.
inline void Main_window_open(const char *szCaption)
{
    HINSTANCE hInstance = GetModuleHandleA(nullptr);
    Main_prepare_texts();
    Main_register_class(hInstance);
    std::strcpy(Main.szMain_caption, szCaption);
    Main_create_window(hInstance);
    Main.hMain_instance = hInstance;
    ShowWindow(Main.hMain_window, SW_SHOWNORMAL);
}

// Destroys the suite's main window, handles what that leaves waiting and
// unregisters the window class.
inline void Main_window_close()
{
    DestroyWindow(Main.hMain_window);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    UnregisterClassA(szMain_class, GetModuleHandleA(nullptr));
}

} // namespace wt_test_support
