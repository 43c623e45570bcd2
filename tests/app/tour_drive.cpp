// The tour: starts one product build of wandtool, opens every command of its main
// menu (read from the program's own menu resource) and every window that command
// opens, saves a screenshot of each window, and reports any command that opens
// nothing, any window that lies partly outside the work area of its monitor and any
// message box that appears unasked. Builds without a menu (boot loader, updater)
// get a key press, which opens their one dialog.
//
//   tour_drive <program.exe> <shots folder> <tag> [--connect usb|COMn] [--serve FILE PORT]
//              [--only ID,ID,...] [--asked TEXT]... [--dialog-menus]
//
// --connect usb     chooses "Open USB" first (the handpiece of TINTWAND_SIM)
// --connect COM2    opens COM2 through "Open Serial Port" first
// --serve FILE PORT serves the first-generation handpiece FILE on PORT (handsim serve)
// --only            opens only these commands (ids) of the menu
// --dialog-menus    also opens what the dialogs' own menus open ("..." items: file
//                   dialogs; "About")
// --asked TEXT      a message box whose caption or text holds TEXT is an answer the
//                   command asked for (a question the command puts), not a fault
//
// Writes <shots>/<tag>_NN.bmp and one line per shot into <shots>/<tag>.labels
// ("file<TAB>label"). Exit code: 0 all well, 1 faults found, 2 could not run.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "resources/ports_ids.h"
#include "resources/shell_ids.h"
#include "resources/utility_ids.h"
#include "tests/support/win_shot.h"

namespace {

void Sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::wstring Widen(const std::string &s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
    return w;
}

std::string Text_of(HWND h)
{
    char sz[2048] = {};
    DWORD_PTR r = 0;
    if (h) SendMessageTimeoutA(h, WM_GETTEXT, sizeof sz, reinterpret_cast<LPARAM>(sz), SMTO_ABORTIFHUNG, 3000, &r);
    return sz;
}

std::string Class_of(HWND h)
{
    char sz[64] = {};
    GetClassNameA(h, sz, sizeof sz);
    return sz;
}

// ---- the windows of the program ----

struct Enum_windows {
    DWORD dPid;
    std::vector<HWND> q;
};
BOOL CALLBACK Enum_proc(HWND h, LPARAM l)
{
    auto *e = reinterpret_cast<Enum_windows *>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == e->dPid && IsWindowVisible(h)) e->q.push_back(h);
    return TRUE;
}
// The visible top-level windows of the process, topmost first.
std::vector<HWND> Windows_of(DWORD dPid)
{
    Enum_windows e{dPid, {}};
    EnumWindows(Enum_proc, reinterpret_cast<LPARAM>(&e));
    return e.q;
}

bool bMessage_box(HWND h)
{
    return Class_of(h) == "#32770" && GetDlgItem(h, 0xFFFF) != nullptr;
}
bool bEntry_box(HWND h)
{
    return Class_of(h) == "#32770" &&
           (IsWindowVisible(GetDlgItem(h, IDC_BOX_ENTRY)) || IsWindowVisible(GetDlgItem(h, IDC_BOX_ENTRY_DEC)));
}
// A window worth a screenshot: captioned windows and message boxes (not menus, tool
// tips or the drop-down lists of combo boxes).
bool bShown_window(HWND h)
{
    const LONG_PTR iStyle = GetWindowLongPtrA(h, GWL_STYLE);
    return (iStyle & WS_CAPTION) == WS_CAPTION || bMessage_box(h);
}

RECT Work_area(HWND h)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

bool bResponds(HWND h)
{
    DWORD_PTR r = 0;
    return SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &r) != 0;
}

// ---- the menu of the program, from its resources ----

struct Command {
    int dId;
    std::string sLabel; // "Popup > Item"
};

std::string Clean(const char *sz)
{
    std::string s;
    for (const char *p = sz; *p; ++p) {
        if (*p == '&') continue;
        if (*p == '\t') break;
        s += *p;
    }
    return s;
}

void Collect(HMENU hMenu, const std::string &sPath, std::vector<Command> &q)
{
    const int n = GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        char szText[256] = "";
        MENUITEMINFOA mii{};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        mii.dwTypeData = szText;
        mii.cch = sizeof szText;
        if (!GetMenuItemInfoA(hMenu, static_cast<UINT>(i), TRUE, &mii) || (mii.fType & MFT_SEPARATOR)) continue;
        const std::string sLabel = (sPath.empty() ? "" : sPath + " > ") + Clean(szText);
        if (mii.hSubMenu)
            Collect(mii.hSubMenu, sLabel, q);
        else
            q.push_back({static_cast<int>(mii.wID), sLabel});
    }
}

std::vector<Command> Menu_commands(const std::wstring &sProgram, const char *szMenu)
{
    std::vector<Command> q;
    HMODULE h = LoadLibraryExW(sProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!h) return q;
    HMENU hMenu = LoadMenuA(h, szMenu);
    if (hMenu) {
        Collect(hMenu, "", q);
        DestroyMenu(hMenu);
    }
    FreeLibrary(h);
    return q;
}

// ---- the dialogs' own menus, from the program's dialog templates ----

struct Template {
    std::string sMenu;     // the template's menu name, empty: none
    std::vector<int> qIds; // its controls
};

BOOL CALLBACK Add_dialog(HMODULE hModule, LPCSTR, LPSTR lpName, LONG_PTR lParam)
{
    auto *q = reinterpret_cast<std::vector<Template> *>(lParam);
    HRSRC h = FindResourceA(hModule, lpName, MAKEINTRESOURCEA(5));
    const auto *p = h ? static_cast<const std::uint8_t *>(LockResource(LoadResource(hModule, h))) : nullptr;
    if (!p) return TRUE;
    const auto *w = reinterpret_cast<const WORD *>(p);
    if (w[0] != 1 || w[1] != 0xFFFF) return TRUE; // DIALOGEX templates only
    const WORD nItems = *reinterpret_cast<const WORD *>(p + 16);
    const DWORD dStyle = *reinterpret_cast<const DWORD *>(p + 12);
    const WORD *r = reinterpret_cast<const WORD *>(p + 26);
    auto sz_or_ord = [&r]() -> std::string {
        if (*r == 0xFFFF) {
            const WORD id = r[1];
            r += 2;
            return "#" + std::to_string(id);
        }
        std::string s;
        while (*r) s += static_cast<char>(*r++ & 0xFF);
        ++r;
        return s;
    };
    Template t;
    t.sMenu = sz_or_ord();
    sz_or_ord(); // class
    sz_or_ord(); // caption
    if (dStyle & (DS_SETFONT | DS_SHELLFONT)) {
        r += 3;      // size, weight, italic and charset
        sz_or_ord(); // face name
    }
    for (WORD k = 0; k < nItems; ++k) {
        r = reinterpret_cast<const WORD *>((reinterpret_cast<UINT_PTR>(r) + 3) & ~static_cast<UINT_PTR>(3));
        const auto *item = reinterpret_cast<const std::uint8_t *>(r);
        t.qIds.push_back(static_cast<int>(*reinterpret_cast<const std::int32_t *>(item + 20)));
        r = reinterpret_cast<const WORD *>(item + 24);
        sz_or_ord();
        sz_or_ord();
        const WORD nExtra = *r++;
        r = reinterpret_cast<const WORD *>(reinterpret_cast<const std::uint8_t *>(r) + nExtra);
    }
    if (!t.sMenu.empty() && t.sMenu[0] != '#') q->push_back(t);
    return TRUE;
}

// The menu commands of a dialog that open a window: "..." items (file dialogs) and
// "About". The dialog's template is the one with a menu whose controls it all has.
std::vector<Command> Dialog_menu_commands(const std::wstring &sProgram, HWND hDlg)
{
    std::vector<Command> q;
    HMODULE h = LoadLibraryExW(sProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!h) return q;
    std::vector<Template> qTemplates;
    EnumResourceNamesA(h, MAKEINTRESOURCEA(5), Add_dialog, reinterpret_cast<LONG_PTR>(&qTemplates));
    const Template *pBest = nullptr;
    for (const Template &t : qTemplates) {
        bool bAll = !t.qIds.empty();
        int nReal = 0;
        for (int id : t.qIds) {
            if (id == -1 || id == 0xFFFF) continue;
            ++nReal;
            bAll = bAll && GetDlgItem(hDlg, id) != nullptr;
        }
        if (bAll && nReal > 0 && (!pBest || t.qIds.size() > pBest->qIds.size())) pBest = &t;
    }
    if (pBest) {
        HMENU hMenu = LoadMenuA(h, pBest->sMenu.c_str());
        if (hMenu) {
            std::vector<Command> qAll;
            Collect(hMenu, "", qAll);
            DestroyMenu(hMenu);
            for (const Command &c : qAll) {
                const bool bOpens = (c.sLabel.size() >= 3 && c.sLabel.compare(c.sLabel.size() - 3, 3, "...") == 0) ||
                                    c.sLabel.find("About") != std::string::npos;
                if (bOpens) q.push_back(c);
            }
        }
    }
    FreeLibrary(h);
    return q;
}

// ---- the run ----

struct Tour {
    std::wstring sProgram;
    bool bDialog_menus = false; // also open what the dialogs' own menus open
    DWORD dPid = 0;
    HWND hMain = nullptr;
    std::string sShots, sTag;
    std::FILE *fLabels = nullptr;
    int nShot = 0, nFaults = 0;
    std::vector<std::string> qsAsked;
    std::set<HWND> qSeen; // windows already shot for the current command

    void Fault(const std::string &s)
    {
        ++nFaults;
        std::printf("FAULT  %s: %s\n", sTag.c_str(), s.c_str());
        std::fflush(stdout);
    }

    bool bAsked(const std::string &s) const
    {
        for (const std::string &a : qsAsked)
            if (s.find(a) != std::string::npos) return true;
        return false;
    }

    // Screenshot and checks of one window that a command opened.
    void Look_at(HWND h, const std::string &sCommand)
    {
        if (qSeen.count(h)) return;
        qSeen.insert(h);
        Sleep_ms(250); // let it paint
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep_ms(100);
        if (!IsWindow(h) || !IsWindowVisible(h)) {
            // A window that ends itself (a short test that passed) did open.
            std::printf("  %s: a window opened and closed by itself before its screenshot\n", sCommand.c_str());
            return;
        }
        RECT rc{};
        GetWindowRect(h, &rc);
        const RECT rcWork = Work_area(h);
        const std::string sCaption = Text_of(h);
        std::string sLabel = sCommand;
        if (!sCaption.empty() && sCaption != sCommand) sLabel += "\\n" + sCaption;
        if (rc.left < rcWork.left || rc.top < rcWork.top || rc.right > rcWork.right || rc.bottom > rcWork.bottom) {
            char sz[200];
            std::snprintf(sz, sizeof sz,
                          "\"%s\" lies partly outside the work area: (%ld,%ld)-(%ld,%ld) in (%ld,%ld)-(%ld,%ld)",
                          sCaption.c_str(), rc.left, rc.top, rc.right, rc.bottom, rcWork.left, rcWork.top, rcWork.right,
                          rcWork.bottom);
            Fault(sCommand + ": " + sz);
            sLabel += " [OFF SCREEN]";
        }
        if (bMessage_box(h)) {
            const std::string sText = Text_of(GetDlgItem(h, 0xFFFF));
            if (!bAsked(sCaption) && !bAsked(sText)) {
                std::string sOne = sText;
                for (char &c : sOne)
                    if (c == '\r' || c == '\n') c = ' ';
                Fault(sCommand + ": message box \"" + sCaption + "\": " + sOne);
                sLabel += " [UNASKED BOX]";
            }
        }
        char szFile[64];
        std::snprintf(szFile, sizeof szFile, "%s_%02d.bmp", sTag.c_str(), ++nShot);
        if (win_shot::save_shot(h, sShots + "\\" + szFile)) {
            for (char &c : sLabel)
                if (c == '\t' || c == '\r' || c == '\n') c = ' ';
            std::fprintf(fLabels, "%s\t%s\n", szFile, sLabel.c_str());
            std::fflush(fLabels);
        } else {
            Fault(sCommand + ": no screenshot of \"" + sCaption + "\"");
        }
        std::printf("  shot %s  %s\n", szFile, sLabel.c_str());
        std::fflush(stdout);
    }

    // New shown windows of the program, not in qBefore, waited for up to dTimeout_ms.
    std::vector<HWND> New_windows(const std::vector<HWND> &qBefore, int dTimeout_ms)
    {
        std::vector<HWND> q;
        for (int t = 0; t <= dTimeout_ms; t += 100) {
            q.clear();
            for (HWND h : Windows_of(dPid)) {
                if (h == hMain || !bShown_window(h)) continue;
                bool bOld = false;
                for (HWND o : qBefore) bOld = bOld || o == h;
                if (!bOld) q.push_back(h);
            }
            if (!q.empty()) {
                Sleep_ms(300); // a second window (a question) may follow the first
                continue_collect(qBefore, q);
                return q;
            }
            Sleep_ms(100);
        }
        return q;
    }
    void continue_collect(const std::vector<HWND> &qBefore, std::vector<HWND> &q)
    {
        for (HWND h : Windows_of(dPid)) {
            if (h == hMain || !bShown_window(h)) continue;
            bool bOld = false;
            for (HWND o : qBefore) bOld = bOld || o == h;
            for (HWND o : q) bOld = bOld || o == h;
            if (!bOld) q.push_back(h);
        }
    }

    bool Wait_gone(HWND h, int dTimeout_ms)
    {
        for (int t = 0; t <= dTimeout_ms; t += 100) {
            if (!IsWindow(h) || !IsWindowVisible(h)) return true;
            Sleep_ms(100);
        }
        return false;
    }

    // Ends a window the way a user would: a message box with No or Cancel or OK, an
    // entry box with OK (so that what it asked for opens next), any other window
    // through its close box.
    void Close(HWND h, const std::string &sCommand)
    {
        if (!IsWindow(h)) return;
        if (bMessage_box(h)) {
            int dId = IDOK;
            if (GetDlgItem(h, IDNO))
                dId = IDNO;
            else if (GetDlgItem(h, IDCANCEL))
                dId = IDCANCEL;
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(dId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, dId)));
        } else if (bEntry_box(h)) {
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, IDOK)));
        } else {
            PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        if (!Wait_gone(h, 8000)) {
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
            if (!Wait_gone(h, 5000)) Fault(sCommand + ": \"" + Text_of(h) + "\" does not close");
        }
    }

    // Opens the window-opening commands of a dialog's own menu, one at a time.
    void Run_dialog_menu(HWND hDlg, const std::string &sCommand)
    {
        for (const Command &m : Dialog_menu_commands(sProgram, hDlg)) {
            if (!IsWindow(hDlg)) return;
            const std::string sLabel = sCommand + " > " + m.sLabel;
            std::printf("%s: %s (%d)\n", sTag.c_str(), sLabel.c_str(), m.dId);
            std::fflush(stdout);
            const std::vector<HWND> qBefore = Windows_of(dPid);
            PostMessageA(hDlg, WM_COMMAND, static_cast<WPARAM>(m.dId), 0);
            std::vector<HWND> qNew = New_windows(qBefore, 8000);
            if (qNew.empty()) {
                std::printf("  %s: opens no window (nothing to open here)\n", sLabel.c_str());
                continue;
            }
            for (HWND h : qNew) Look_at(h, sLabel);
            for (HWND h : qNew) Close(h, sLabel);
            // What closing led to (a question after a cancelled file dialog).
            for (HWND h : New_windows(qBefore, 800)) {
                Look_at(h, sLabel);
                Close(h, sLabel);
            }
        }
    }

    // Opens one command and every window it leads to, then closes them all.
    void Run_command(const Command &c)
    {
        std::printf("%s: %s (%d)\n", sTag.c_str(), c.sLabel.c_str(), c.dId);
        std::fflush(stdout);
        qSeen.clear();
        const std::vector<HWND> qBefore = Windows_of(dPid);
        PostMessageA(hMain, WM_COMMAND, static_cast<WPARAM>(c.dId), 0);
        std::vector<HWND> qNew = New_windows(qBefore, 10000);
        if (qNew.empty()) {
            Fault(c.sLabel + ": opens no window");
            return;
        }
        // Up to a few rounds: what a window leads to when it is answered (an entry box
        // confirmed opens the dialog it asked for).
        for (int iRound = 0; iRound < 4 && !qNew.empty(); ++iRound) {
            for (HWND h : qNew) Look_at(h, c.sLabel);
            // The window's own menu, where it opens windows (file dialogs, About).
            for (HWND h : qNew)
                if (bDialog_menus && iRound == 0 && !bMessage_box(h) && IsWindow(h) && GetMenu(h))
                    Run_dialog_menu(h, c.sLabel);
            // The topmost first: a question before the dialog behind it.
            for (HWND h : qNew) Close(h, c.sLabel);
            qNew = New_windows(qBefore, 1500);
        }
        if (!bResponds(hMain)) Fault(c.sLabel + ": the main window does not answer afterwards");
        if (!IsWindowEnabled(hMain)) Fault(c.sLabel + ": the main window stays disabled afterwards");
    }
};

HWND Wait_main(DWORD dPid, int dTimeout_ms)
{
    for (int t = 0; t <= dTimeout_ms; t += 100) {
        for (HWND h : Windows_of(dPid))
            if (Class_of(h) == "TUVO_UTILITIES") return h;
        Sleep_ms(100);
    }
    return nullptr;
}

// The first-generation handpiece served on a COM port by handsim, while it lives.
struct Served {
    PROCESS_INFORMATION pi{};
    HANDLE hIn_write = nullptr, hOut_read = nullptr;
    bool bReady = false;
    Served(const std::string &sFile, const std::string &sPort)
    {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE hIn_read = nullptr, hOut_write = nullptr;
        CreatePipe(&hIn_read, &hIn_write, &sa, 0);
        CreatePipe(&hOut_read, &hOut_write, &sa, 0);
        SetHandleInformation(hIn_write, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(hOut_read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = hIn_read;
        si.hStdOutput = hOut_write;
        si.hStdError = hOut_write;
        wchar_t szSelf[MAX_PATH];
        GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        std::wstring sProgram(szSelf);
        sProgram = sProgram.substr(0, sProgram.find_last_of(L"\\/") + 1) + L"handsim.exe";
        std::wstring sLine = L"\"" + sProgram + L"\" serve \"" + Widen(sFile) + L"\" --port " + Widen(sPort);
        const bool bStarted = CreateProcessW(sProgram.c_str(), sLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                             nullptr, nullptr, &si, &pi) != 0;
        CloseHandle(hIn_read);
        CloseHandle(hOut_write);
        std::string sOut;
        char buf[256];
        DWORD n = 0;
        while (bStarted && sOut.find('\n') == std::string::npos && ReadFile(hOut_read, buf, sizeof buf, &n, nullptr) &&
               n > 0)
            sOut.append(buf, n);
        bReady = sOut.find("serving") != std::string::npos;
        if (!bReady) std::printf("handsim serve: %s\n", sOut.c_str());
    }
    ~Served()
    {
        CloseHandle(hIn_write); // handsim ends when its input closes
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        CloseHandle(hOut_read);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tour_drive <program.exe> <shots folder> <tag> [--connect usb|COMn] "
                             "[--serve FILE PORT] [--only ID,...] [--asked TEXT]...\n");
        return 2;
    }
    Tour tour;
    const std::wstring sProgram = Widen(argv[1]);
    tour.sProgram = sProgram;
    tour.sShots = argv[2];
    tour.sTag = argv[3];
    std::string sConnect, sServe_file, sServe_port;
    std::set<int> qOnly;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--connect" && i + 1 < argc)
            sConnect = argv[++i];
        else if (a == "--asked" && i + 1 < argc)
            tour.qsAsked.push_back(argv[++i]);
        else if (a == "--dialog-menus")
            tour.bDialog_menus = true;
        else if (a == "--serve" && i + 2 < argc) {
            sServe_file = argv[++i];
            sServe_port = argv[++i];
        } else if (a == "--only" && i + 1 < argc) {
            const std::string s = argv[++i];
            std::size_t p = 0;
            while (p < s.size()) {
                qOnly.insert(std::atoi(s.c_str() + p));
                p = s.find(',', p);
                if (p == std::string::npos) break;
                ++p;
            }
        }
    }
    CreateDirectoryA(tour.sShots.c_str(), nullptr);
    tour.fLabels = std::fopen((tour.sShots + "\\" + tour.sTag + ".labels").c_str(), "w");
    if (!tour.fLabels) {
        std::fprintf(stderr, "tour_drive: cannot write into %s\n", tour.sShots.c_str());
        return 2;
    }

    std::unique_ptr<Served> pServed;
    if (!sServe_file.empty()) {
        pServed = std::make_unique<Served>(sServe_file, sServe_port);
        if (!pServed->bReady) {
            std::fprintf(stderr, "tour_drive: the served handpiece did not start\n");
            return 2;
        }
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring sLine = L"\"" + sProgram + L"\"";
    if (!CreateProcessW(sProgram.c_str(), sLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "tour_drive: %s does not start\n", argv[1]);
        return 2;
    }
    tour.dPid = pi.dwProcessId;
    tour.hMain = Wait_main(tour.dPid, 30000);
    if (!tour.hMain) {
        std::fprintf(stderr, "tour_drive: no main window\n");
        TerminateProcess(pi.hProcess, 1);
        return 2;
    }
    Sleep_ms(500);
    const std::string sCaption = Text_of(tour.hMain);
    tour.qSeen.clear();
    tour.Look_at(tour.hMain, "Main window");

    const char *szMenu = nullptr;
    if (sCaption.rfind("Tuvo TW Utils", 0) == 0) szMenu = "TUVO_UTILITIES_MENU";
    if (sCaption.rfind("TW Renesas Tester", 0) == 0) szMenu = "KRV_UTILITIES_RENESAS_ONLY_MENU";

    if (szMenu) {
        // The link first, so that the dialogs show the handpiece.
        if (sConnect == "usb") {
            tour.qSeen.clear();
            const std::vector<HWND> qBefore = Windows_of(tour.dPid);
            PostMessageA(tour.hMain, WM_COMMAND, IDM_OPEN_USB, 0);
            Sleep_ms(500);
            bResponds(tour.hMain);
            for (HWND h : tour.New_windows(qBefore, 2000)) {
                tour.Look_at(h, "Port > Open USB");
                tour.Close(h, "Port > Open USB");
            }
            tour.qSeen.clear();
            Sleep_ms(300);
            tour.Look_at(tour.hMain, "Main window, USB open");
        } else if (sConnect.rfind("COM", 0) == 0) {
            const int dPort = std::atoi(sConnect.c_str() + 3);
            const std::vector<HWND> qBefore = Windows_of(tour.dPid);
            PostMessageA(tour.hMain, WM_COMMAND, IDM_SETUP_PORTS, 0);
            std::vector<HWND> q = tour.New_windows(qBefore, 10000);
            HWND hPorts = q.empty() ? nullptr : q.front();
            if (!hPorts || !GetDlgItem(hPorts, IDC_PRT_OPEN)) {
                tour.Fault("Open Serial Port does not open");
            } else {
                std::printf("%s: opening %s\n", tour.sTag.c_str(), sConnect.c_str());
                std::fflush(stdout);
                DWORD_PTR r = 0;
                SendMessageTimeoutA(GetDlgItem(hPorts, IDC_PRT_COM1 + dPort - 1), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                                    5000, &r);
                PostMessageA(hPorts, WM_COMMAND, MAKEWPARAM(IDC_PRT_OPEN, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(hPorts, IDC_PRT_OPEN)));
                bool bUp = false;
                for (int t = 0; t <= 30000 && !bUp; t += 200) {
                    bUp = Text_of(GetDlgItem(hPorts, IDC_PRT_OPEN)) == "Ok";
                    if (!bUp) Sleep_ms(200);
                }
                if (!bUp) tour.Fault("Open Serial Port: " + sConnect + " does not open");
                tour.qSeen.clear();
                tour.Look_at(hPorts, "Port > Open Serial Port, " + sConnect + " open");
                tour.Close(hPorts, "Open Serial Port");
            }
        }
        for (const Command &c : Menu_commands(sProgram, szMenu)) {
            if (c.dId == IDM_OPEN_USB || c.dId == IDM_CLOSE_PORT) continue; // the link stays as chosen
            if (!qOnly.empty() && !qOnly.count(c.dId)) continue;
            tour.Run_command(c);
        }
    } else {
        // No menu: the first key opens the build's one dialog.
        const Command c{0, "Any key"};
        tour.qSeen.clear();
        const std::vector<HWND> qBefore = Windows_of(tour.dPid);
        PostMessageA(tour.hMain, WM_KEYDOWN, VK_SPACE, 0);
        std::vector<HWND> qNew = tour.New_windows(qBefore, 10000);
        if (qNew.empty()) tour.Fault("a key opens no window");
        for (HWND h : qNew) tour.Look_at(h, c.sLabel);
        for (HWND h : qNew)
            if (tour.bDialog_menus && !bMessage_box(h) && IsWindow(h) && GetMenu(h)) tour.Run_dialog_menu(h, c.sLabel);
        for (HWND h : qNew) tour.Close(h, c.sLabel);
    }

    // The end: the program closes without a word.
    const std::vector<HWND> qBefore = Windows_of(tour.dPid);
    if (IsWindow(tour.hMain)) PostMessageA(tour.hMain, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 3000) != WAIT_OBJECT_0) {
        tour.qSeen.clear();
        for (HWND h : tour.New_windows(qBefore, 2000)) {
            tour.Look_at(h, "Closing the program");
            tour.Close(h, "Closing the program");
        }
        if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) {
            tour.Fault("the program does not end");
            TerminateProcess(pi.hProcess, 1);
        }
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::fclose(tour.fLabels);
    std::printf("%s: %d windows shot, %d faults\n", tour.sTag.c_str(), tour.nShot, tour.nFaults);
    return tour.nFaults ? 1 : 0;
}
