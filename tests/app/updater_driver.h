#pragma once
// A driver for the shipped wandtool.exe: starts it against a simulated handpiece
// file, presses a key in the main window, presses the updater's buttons, answers
// its questions and reads the message panel (the window text of control 5369)
// until the run comes to rest.
#include <windows.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace updater_driver {

struct Plan {
    std::wstring sProgram;             // wandtool.exe
    std::wstring sFolder;              // working folder of the run (backup files)
    std::wstring sArgs;                // the program's command line after its name
    std::string sHandpiece;            // TINTWAND_SIM
    int dBackup_answer = IDYES;        // answer to the backup-file question
    bool bService = false;             // start with Ctrl+Shift+D (download without settings)
    std::string sAuth_number = "7035"; // typed into the number entry
    int dCaution_answer = IDYES;
    int dRetries = 0;          // OK pressed again this many times after a failure
    bool bClose_at_end = true; // press "&Done"/"&Cancel" and wait for the program to end
    int dTimeout_s = 540;
    // Called once with the main window (the release face), before the key is pressed.
    std::function<void(HWND)> on_main;
    // Called about every 200 ms while the run goes on, with the dialog and the panel text.
    std::function<void(HWND, const std::string &)> on_poll;
};

struct Result {
    bool bStarted = false;
    bool bDialog = false; // the updater opened
    bool bExited = false;
    DWORD dExit_code = 0xFFFFFFFF;
    std::string sPanel;        // the panel text at rest
    std::string sFinal_button; // text of 4005 when shown
    bool bOk_enabled = false;
    std::vector<std::string> qQuestions;      // captions of the questions answered
    std::vector<std::string> qQuestion_texts; // their texts (the message of a message box)
    std::vector<int> qDefault_buttons;        // their default buttons (0: none found)
    std::vector<std::string> qRests;          // panel texts at each rest before a retry
    std::string sStatus;                      // the progress status text (6234) at rest
    int dBar_green = -1;                      // green pixels of the progress bar (6236) at rest
    double dSeconds = 0;                      // from pressing OK to rest
    double dRest_seconds = 0;                 // from pressing OK to the first sight of the final rest
    // The pacing floor of the run: the waits the program prescribed from OK to rest
    // (it answers the registered message "wandtool pacing floor"); -1 not answered.
    double dFloor_seconds = -1;
};

// The program's pacing floor so far in ms, or -1 when it does not answer.
inline double pacing_floor_ms(HWND hMain)
{
    const UINT uMsg = RegisterWindowMessageA("wandtool pacing floor");
    DWORD_PTR dResult = 0;
    if (!hMain || !uMsg || !SendMessageTimeoutA(hMain, uMsg, 0, 0, SMTO_ABORTIFHUNG, 5000, &dResult)) return -1;
    return static_cast<double>(dResult);
}

inline std::string window_text(HWND h)
{
    char sz[2048] = {};
    if (h) GetWindowTextA(h, sz, sizeof sz);
    return sz;
}

struct Find {
    DWORD dPid;
    HWND hFound;
    const char *szClass;
    HWND hExcept;
};

inline BOOL CALLBACK find_proc(HWND h, LPARAM l)
{
    Find *f = reinterpret_cast<Find *>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != f->dPid || h == f->hExcept || !IsWindowVisible(h)) return TRUE;
    char szClass[64] = {};
    GetClassNameA(h, szClass, sizeof szClass);
    if (std::string(szClass) != f->szClass) return TRUE;
    f->hFound = h;
    return FALSE;
}

inline HWND find_window(DWORD dPid, const char *szClass, HWND hExcept = nullptr)
{
    Find f{dPid, nullptr, szClass, hExcept};
    EnumWindows(find_proc, reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

inline bool ends_with(const std::string &s, const char *t)
{
    std::string e = t;
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// Pixels of pure green (blue, green, red 0, 255, 0) in a rectangle of the screen; -1
// when it cannot be read.
inline int screen_green(const RECT &rc)
{
    const int w = rc.right - rc.left, hgt = rc.bottom - rc.top;
    if (w <= 0 || hgt <= 0) return -1;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    HBITMAP hBmp = CreateCompatibleBitmap(hScreen, w, hgt);
    HGDIOBJ hOld = SelectObject(hMem, hBmp);
    BitBlt(hMem, 0, 0, w, hgt, hScreen, rc.left, rc.top, SRCCOPY);
    SelectObject(hMem, hOld);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = -hgt;
    bi.biPlanes = 1;
    bi.biBitCount = 32;
    bi.biCompression = BI_RGB;
    std::vector<unsigned char> q(static_cast<std::size_t>(w) * static_cast<std::size_t>(hgt) * 4);
    const int dLines =
        GetDIBits(hMem, hBmp, 0, static_cast<UINT>(hgt), q.data(), reinterpret_cast<BITMAPINFO *>(&bi), DIB_RGB_COLORS);
    DeleteObject(hBmp);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    if (dLines != hgt) return -1;
    int n = 0;
    for (std::size_t i = 0; i + 3 < q.size(); i += 4)
        if (q[i] == 0 && q[i + 1] == 255 && q[i + 2] == 0) ++n;
    return n;
}

// Pixels of pure green (the filled part of a progress bar) in a window's screen area;
// -1 when it cannot be read.
// The bar is read off the screen, where the windows of the programs other tests run
// beside may lie over it (the updater's windows all open at the same place): its window
// is brought above them without taking the focus, and the bar is read only when nothing
// covered it just before and just after. Drivers of other tests raise their own windows
// too, so a covered attempt waits a while of its own before the next.
inline int green_pixels(HWND h)
{
    RECT rc;
    if (!h || !IsWindowVisible(h) || !GetWindowRect(h, &rc)) return -1;
    const HWND hTop = GetAncestor(h, GA_ROOT);
    const auto bUncovered = [&] {
        const POINT qPt[5] = {{rc.left + 1, rc.top + 1},
                              {rc.right - 2, rc.top + 1},
                              {rc.left + 1, rc.bottom - 2},
                              {rc.right - 2, rc.bottom - 2},
                              {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}};
        for (const POINT &pt : qPt) {
            const HWND hAt = WindowFromPoint(pt);
            if (!hAt || GetAncestor(hAt, GA_ROOT) != hTop) return false;
        }
        return true;
    };
    for (unsigned iTry = 0; iTry < 20; ++iTry) {
        SetWindowPos(hTop, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // painted by the program's own thread
        if (bUncovered()) {
            const int n = screen_green(rc);
            if (bUncovered()) return n;
        }
        const unsigned dWait_ms = (GetCurrentProcessId() * 7919u + iTry * 104729u) % 700u;
        std::this_thread::sleep_for(std::chrono::milliseconds(dWait_ms));
    }
    return -1;
}

// The run is at rest: completed, refused, failed or waiting for the user.
inline bool at_rest(HWND hDlg, const std::string &sPanel)
{
    HWND hOk = GetDlgItem(hDlg, 5512), hEnd = GetDlgItem(hDlg, 4005);
    if (IsWindowVisible(hEnd) && IsWindowEnabled(hEnd)) return true; // "&Done" or "&Cancel"
    return IsWindowVisible(hOk) && IsWindowEnabled(hOk) && !sPanel.empty() &&
           sPanel.find("Connect Tintwand Pocket") == std::string::npos;
}

// The default button of a dialog box: the one drawn as default (Enter presses it),
// else the one the box names.
inline int default_button(HWND hBox)
{
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
        HWND h = GetDlgItem(hBox, id);
        if (h && (GetWindowLongA(h, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return id;
    }
    const LRESULT r = SendMessageA(hBox, DM_GETDEFID, 0, 0);
    return HIWORD(r) == DC_HASDEFID ? LOWORD(r) : 0;
}

inline void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Types a number into the number entry box and confirms it.
inline void answer_entry(HWND hBox, const std::string &sNumber)
{
    HWND hEdit = nullptr;
    for (int id : {6358, 6355}) {
        HWND h = GetDlgItem(hBox, id);
        if (h && IsWindowVisible(h)) hEdit = h;
    }
    if (hEdit) SendMessageA(hEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(sNumber.c_str()));
    PostMessageA(hBox, WM_COMMAND, IDOK, 0);
}

inline Result run(const Plan &p)
{
    Result r;
    std::wstring sCmd = L"\"" + p.sProgram + L"\"";
    if (!p.sArgs.empty()) sCmd += L" " + p.sArgs;
    SetEnvironmentVariableA("TINTWAND_SIM", p.sHandpiece.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> qCmd(sCmd.begin(), sCmd.end());
    qCmd.push_back(0);
    r.bStarted = CreateProcessW(nullptr, qCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                p.sFolder.empty() ? nullptr : p.sFolder.c_str(), &si, &pi) != 0;
    SetEnvironmentVariableA("TINTWAND_SIM", nullptr);
    if (!r.bStarted) return r;
    const auto tStart = std::chrono::steady_clock::now();
    auto elapsed_s = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count(); };

    // The main window: any key opens the updater. The key goes once, taken by the
    // program before the driver goes on, and again only when 15 s later no updater has
    // opened: keys queued while a busy program starts would each open the updater, one
    // inside the other.
    HWND hMain = nullptr, hDlg = nullptr;
    double dPressed_s = -1;
    while (!hDlg && elapsed_s() < 60) {
        if (!hMain) {
            hMain = find_window(pi.dwProcessId, "TUVO_UTILITIES");
            if (hMain && p.on_main) {
                sleep_ms(800); // the face drawn
                p.on_main(hMain);
            }
        }
        DWORD_PTR dReply = 0;
        if (hMain && (dPressed_s < 0 || elapsed_s() - dPressed_s > 15) &&
            SendMessageTimeoutA(hMain, WM_KEYDOWN, VK_SPACE, 0, SMTO_ABORTIFHUNG, 20000, &dReply))
            dPressed_s = elapsed_s();
        sleep_ms(300);
        HWND h = find_window(pi.dwProcessId, "#32770");
        if (h && GetDlgItem(h, 5369)) hDlg = h;
    }
    r.bDialog = hDlg != nullptr;
    auto tOk = std::chrono::steady_clock::now();
    if (hDlg) {
        sleep_ms(500);
        const double dFloor_at_ok = pacing_floor_ms(hMain);
        if (p.bService) {
            // Ctrl+Shift+D in the dialog. Keys go to the foreground window, which another
            // program's window (a test running beside this one) can take at any moment:
            // pressed again until the dialog's question appears.
            for (int iTry = 0; iTry < 20; ++iTry) {
                SetForegroundWindow(hDlg);
                sleep_ms(100);
                INPUT in[6] = {};
                const WORD keys[3] = {VK_CONTROL, VK_SHIFT, 'D'};
                for (int i = 0; i < 3; ++i) {
                    in[i].type = INPUT_KEYBOARD;
                    in[i].ki.wVk = keys[i];
                    in[5 - i].type = INPUT_KEYBOARD;
                    in[5 - i].ki.wVk = keys[i];
                    in[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
                }
                SendInput(6, in, sizeof(INPUT));
                bool bAsked = false;
                for (int i = 0; i < 30 && !bAsked; ++i) {
                    sleep_ms(100);
                    bAsked = find_window(pi.dwProcessId, "#32770", hDlg) != nullptr;
                }
                if (bAsked) break;
            }
        }
        if (!p.bService)
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(5512, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, 5512)));
        tOk = std::chrono::steady_clock::now();
        int dRetries = p.dRetries;
        while (elapsed_s() < p.dTimeout_s) {
            sleep_ms(200);
            // A program that has ended (closed by on_poll, or crashed) comes to no rest.
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
            // Questions and the number entry are further dialogs of the program.
            HWND hBox = find_window(pi.dwProcessId, "#32770", hDlg);
            if (hBox) {
                std::string sCaption = window_text(hBox);
                r.qQuestions.push_back(sCaption);
                r.qQuestion_texts.push_back(window_text(GetDlgItem(hBox, 0xFFFF)));
                r.qDefault_buttons.push_back(default_button(hBox));
                if (sCaption == "Enter Authorization Number")
                    answer_entry(hBox, p.sAuth_number);
                else if (sCaption.rfind("Download Software without Settings.", 0) == 0)
                    PostMessageA(hBox, WM_COMMAND, p.dCaution_answer, 0);
                else
                    PostMessageA(hBox, WM_COMMAND, p.dBackup_answer, 0);
                sleep_ms(300);
                continue;
            }
            std::string sPanel = window_text(GetDlgItem(hDlg, 5369));
            if (p.on_poll) p.on_poll(hDlg, sPanel);
            if (!at_rest(hDlg, sPanel)) continue;
            const double dSeen = std::chrono::duration<double>(std::chrono::steady_clock::now() - tOk).count();
            const double dFloor_at_rest = pacing_floor_ms(hMain);
            // The buttons change a moment before the panel's text: at rest only when
            // the text stays the same.
            sleep_ms(300);
            if (window_text(GetDlgItem(hDlg, 5369)) != sPanel || !at_rest(hDlg, sPanel)) continue;
            if (find_window(pi.dwProcessId, "#32770", hDlg)) continue; // a message is open: answered first
            r.sPanel = sPanel;
            r.dRest_seconds = dSeen;
            if (dFloor_at_ok >= 0 && dFloor_at_rest >= 0) r.dFloor_seconds = (dFloor_at_rest - dFloor_at_ok) / 1000;
            if (dRetries > 0 && IsWindowEnabled(GetDlgItem(hDlg, 5512)) && IsWindowVisible(GetDlgItem(hDlg, 5512))) {
                --dRetries;
                r.qRests.push_back(sPanel);
                PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(5512, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(hDlg, 5512)));
                sleep_ms(500);
                continue;
            }
            break;
        }
        r.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tOk).count();
        r.sStatus = window_text(GetDlgItem(hDlg, 6234));
        r.dBar_green = green_pixels(GetDlgItem(hDlg, 6236));
        HWND hEnd = GetDlgItem(hDlg, 4005);
        if (IsWindowVisible(hEnd)) r.sFinal_button = window_text(hEnd);
        r.bOk_enabled = IsWindowVisible(GetDlgItem(hDlg, 5512)) && IsWindowEnabled(GetDlgItem(hDlg, 5512));
        if (p.bClose_at_end) {
            // "&Done"/"&Cancel" when shown, else the close box; either ends the program.
            if (IsWindowVisible(hEnd))
                PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(4005, BN_CLICKED), reinterpret_cast<LPARAM>(hEnd));
            else
                PostMessageA(hDlg, WM_CLOSE, 0, 0);
        }
    }
    const DWORD dWait = p.bClose_at_end && hDlg ? 20000 : 0;
    if (WaitForSingleObject(pi.hProcess, dWait) == WAIT_OBJECT_0) {
        r.bExited = true;
        GetExitCodeProcess(pi.hProcess, &r.dExit_code);
    } else {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

} // namespace updater_driver
