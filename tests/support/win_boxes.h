#pragma once
// Test support: the message boxes and windows of a program driven from another
// process (each box a dialog with the static text 0xFFFF).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "support/win_shot.h"
#include "support/win_windows.h"

namespace wt_test_support {

// A message box of the program, or null after dTimeout_ms.
inline HWND Wait_box(DWORD dPid, int dTimeout_ms)
{
    return Wait_dialog(dPid, 0xFFFF, dTimeout_ms);
}

// Whether the window is gone or hidden within dTimeout_ms.
inline bool Wait_gone(HWND h, int dTimeout_ms = 10000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dTimeout_ms);
    while (std::chrono::steady_clock::now() < tEnd) {
        if (!IsWindow(h) || !IsWindowVisible(h)) return true;
        Sleep_ms(100);
    }
    return false;
}

// Whether the window handles messages within a second (it is not frozen).
inline bool Answers(HWND h)
{
    DWORD_PTR r = 0;
    return SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &r) != 0;
}

// A screenshot of the window once it has painted, in the build's shots folder.
inline void Shot(HWND h, const char *szName)
{
    Sleep_ms(400); // let it paint
    EXPECT_TRUE(win_shot::save_named(h, szName)) << szName;
}

// A message box that was shown: its caption and text.
struct Box {
    std::string sCaption, sText;
};

// Answers the next message box with iAnswer; the box's caption and text ("(none)" as
// the caption when no box came within dTimeout_ms).
inline Box Answer_box(DWORD dPid, int iAnswer, int dTimeout_ms, const char *szShot = nullptr)
{
    HWND hBox = Wait_box(dPid, dTimeout_ms);
    if (!hBox) return {"(none)", ""};
    Box box{Text_of(hBox), Text_of(GetDlgItem(hBox, 0xFFFF))};
    if (szShot) Shot(hBox, szShot);
    PostMessageA(hBox, WM_COMMAND, iAnswer, 0);
    Wait_gone(hBox);
    return box;
}

// Ends a program the test drove: the message boxes it left open cancelled, its dialog
// hDlg (when given) cancelled, then WM_CLOSE to its main window; a program that has not
// ended 20 s later is a failure and is killed. Its handles are closed.
inline void End_program(PROCESS_INFORMATION &pi, HWND hMain, HWND hDlg = nullptr)
{
    for (int i = 0; i < 5; ++i) {
        HWND hBox = Wait_box(pi.dwProcessId, 0);
        if (!hBox) break;
        PostMessageA(hBox, WM_COMMAND, IDCANCEL, 0);
        Wait_gone(hBox, 3000);
    }
    if (hDlg && IsWindow(hDlg)) PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
    if (hMain) PostMessageA(hMain, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the program did not end after WM_CLOSE";
        TerminateProcess(pi.hProcess, 99);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

} // namespace wt_test_support
