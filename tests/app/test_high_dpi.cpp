// The program's windows at 144 DPI: stock fonts given to controls at the window's
// DPI (and not scaled twice), the About box's lines centred inside it, and a tool's
// help text wrapped in a box of its own.
//
// Wine takes the DPI from the registry when a process starts, so the test sets
// LogPixels to 144, runs itself again as a child process and puts the old value back
// when the child has ended (CTest runs it alone: no other test starts meanwhile).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/dev_tools.h"
#include "app/dialogs.h"
#include "app/help_box.h"
#include "app/instrument_test_dlg.h"
#include "app/main.h"
#include "app/placement.h"
#include "app/utility.h"
#include "base/files.h"
#include "link/link.h"
#include "resources/diag_ids.h"
#include "resources/tools_ids.h"
#include "resources/utility_ids.h"
#include "support/main_run.h"
#include "support/win_shot.h"

namespace {

constexpr UINT kDpi = 144;
constexpr char kChild_flag[] = "WT_HIGH_DPI_CHILD";

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Pumps messages until done() holds or about 10 s have passed.
template <class F> bool Pump_until(F done)
{
    for (int i = 0; i < 1000; ++i) {
        Pump();
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

LONG Height_of(HFONT hFont)
{
    LOGFONTA lf{};
    GetObjectA(hFont, sizeof lf, &lf);
    return lf.lfHeight;
}

// Pixel height of the font a control shows (its text metrics).
LONG Cell_height(HWND hCtl)
{
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageA(hCtl, WM_GETFONT, 0, 0));
    HDC hDC = GetDC(hCtl);
    HGDIOBJ hOld = SelectObject(hDC, hFont ? static_cast<HGDIOBJ>(hFont) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(hDC, &tm);
    SelectObject(hDC, hOld);
    ReleaseDC(hCtl, hDC);
    return tm.tmHeight;
}

class High_dpi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wt_test_support::Main_window_open("High DPI test");
        Pump();
    }
    static void TearDownTestSuite() { wt_test_support::Main_window_close(); }
    void SetUp() override
    {
        ASSERT_EQ(Win_dpi(Main.hMain_window), kDpi) << "the test runs at 144 DPI";
        Dlg_register_all();
    }
    void TearDown() override
    {
        for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) Dlg_close(n, 0);
        File_close_all();
        Pump();
    }
};

// A stock font is sized either for 96 DPI (the ANSI fonts) or already for the system
// DPI (the GUI and system fonts): a control gets each at 144 DPI, none scaled twice.
TEST_F(High_dpi, ControlsGivenAStockFontShowItAtTheWindowDpi)
{
    struct Case {
        int iStock;
        int iBase_dpi; // the DPI the stock font is made for
    };
    for (const Case c : {Case{ANSI_VAR_FONT, 96}, Case{ANSI_FIXED_FONT, 96}, Case{DEFAULT_GUI_FONT, int(kDpi)},
                         Case{SYSTEM_FONT, int(kDpi)}}) {
        SCOPED_TRACE(c.iStock);
        HWND hEdit = CreateWindowExA(0, "EDIT", "Tintwand", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 60,
                                     Main.hMain_window, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(hEdit, nullptr);
        const HFONT hStock = static_cast<HFONT>(GetStockObject(c.iStock));
        SendMessageA(hEdit, WM_SETFONT, reinterpret_cast<WPARAM>(hStock), FALSE);
        const HFONT hShown = reinterpret_cast<HFONT>(SendMessageA(hEdit, WM_GETFONT, 0, 0));
        EXPECT_EQ(Height_of(hShown), MulDiv(Height_of(hStock), int(kDpi), c.iBase_dpi));
        // A change of DPI gives the control the face at the (here unchanged) DPI again,
        // not the stock font's own size.
        SendMessageA(Main.hMain_window, WM_DPICHANGED, MAKEWPARAM(kDpi, kDpi), 0);
        EXPECT_EQ(Height_of(reinterpret_cast<HFONT>(SendMessageA(hEdit, WM_GETFONT, 0, 0))),
                  MulDiv(Height_of(hStock), int(kDpi), c.iBase_dpi));
        DestroyWindow(hEdit);
    }
}

// The text editor's fixed font: the real dialog, its letters half as tall again as the
// stock font's 96-DPI cell.
TEST_F(High_dpi, TextEditorShowsItsFixedFontAtTheWindowDpi)
{
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    const std::string sFile = std::string(szTemp) + "high_dpi_" + std::to_string(GetCurrentProcessId()) + ".txt";
    FILE *f = std::fopen(sFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("S00600004844521B\r\n", f);
    std::fclose(f);
    Text_editor_show(sFile.c_str());
    HWND hEdit = nullptr;
    ASSERT_TRUE(Pump_until([&] {
        hEdit = Dlg_window(DLG_EDIT_TEXT) ? GetDlgItem(Dlg_window(DLG_EDIT_TEXT), IDC_EDIT_TEXT) : nullptr;
        return hEdit != nullptr && GetWindowTextLengthA(hEdit) > 0;
    }));
    HDC hScreen = GetDC(nullptr);
    HGDIOBJ hOld = SelectObject(hScreen, GetStockObject(ANSI_FIXED_FONT));
    TEXTMETRICA tm96{};
    GetTextMetricsA(hScreen, &tm96);
    SelectObject(hScreen, hOld);
    ReleaseDC(nullptr, hScreen);
    EXPECT_GE(Cell_height(hEdit) * 4, tm96.tmHeight * 5) << "stock cell " << tm96.tmHeight << " px";
    DeleteFileA(sFile.c_str());
}

// Every line of the About box is centred in it and ends inside it: the date's line with
// the interface version too (a tab counted from the window's edge pushed it right).
TEST_F(High_dpi, AboutBoxLinesAreCentredInsideTheBox)
{
    HWND hDlg = reinterpret_cast<HWND>(Dlg_open(DLG_ABOUT, 0));
    ASSERT_NE(hDlg, nullptr);
    SetWindowPos(hDlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    Sleep(200);
    Pump();
    RECT rc{};
    GetClientRect(hDlg, &rc);
    const int w = rc.right, h = rc.bottom;
    // Text rows: below the icon box, above the OK button.
    RECT rcIcon{}, rcOk{};
    GetWindowRect(GetDlgItem(hDlg, IDC_DLG_ICON_BOX), &rcIcon);
    GetWindowRect(GetDlgItem(hDlg, IDOK), &rcOk);
    MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT *>(&rcIcon), 2);
    MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT *>(&rcOk), 2);
    HDC hDC = GetDC(hDlg);
    HDC hMem = CreateCompatibleDC(hDC);
    HBITMAP hBmp = CreateCompatibleBitmap(hDC, w, h);
    HGDIOBJ hOld = SelectObject(hMem, hBmp);
    BitBlt(hMem, 0, 0, w, h, hDC, 0, 0, SRCCOPY);
    SelectObject(hMem, hOld);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = -h;
    bi.biPlanes = 1;
    bi.biBitCount = 32;
    bi.biCompression = BI_RGB;
    std::vector<std::uint32_t> q(static_cast<std::size_t>(w) * h);
    GetDIBits(hMem, hBmp, 0, static_cast<UINT>(h), q.data(), reinterpret_cast<BITMAPINFO *>(&bi), DIB_RGB_COLORS);
    DeleteObject(hBmp);
    DeleteDC(hMem);
    ReleaseDC(hDlg, hDC);

    auto dark = [&](int x, int y) {
        const std::uint32_t c = q[static_cast<std::size_t>(y) * w + x];
        return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 240;
    };
    // Bands of rows holding text, each with the leftmost and rightmost dark pixel.
    struct Band {
        int top, bottom, left, right;
    };
    std::vector<Band> qBands;
    bool bIn = false;
    for (int y = std::max<int>(rcIcon.bottom, 0); y < std::min<int>(rcOk.top, h); ++y) {
        int l = w, r = -1;
        for (int x = 0; x < w; ++x)
            if (dark(x, y)) {
                l = std::min(l, x);
                r = std::max(r, x);
            }
        if (r < 0) {
            bIn = false;
            continue;
        }
        if (!bIn) qBands.push_back({y, y, l, r});
        bIn = true;
        Band &b = qBands.back();
        b.bottom = y;
        b.left = std::min(b.left, l);
        b.right = std::max(b.right, r);
    }
    win_shot::save_named(hDlg, "high_dpi_about");
    ASSERT_GE(qBands.size(), 4u) << "the release, date and notice lines are drawn";
    const int iSlack = Win_scale(hDlg, 8);
    for (const Band &b : qBands) {
        SCOPED_TRACE("text rows " + std::to_string(b.top) + ".." + std::to_string(b.bottom));
        EXPECT_GE(b.left, iSlack);
        EXPECT_LE(b.right, w - 1 - iSlack) << "box width " << w;
        EXPECT_LE(std::abs((b.left + b.right) - w), 2 * iSlack) << "left " << b.left << ", right " << b.right;
    }
    SendMessageA(hDlg, WM_COMMAND, IDOK, 0);
    Pump();
}

// What the help box showed, read from inside its own message loop.
struct Help_seen {
    bool bFound = false;
    LONG_PTR iStyle = 0;
    LRESULT nLines = 0;
    int nText = 0;
    int nTicks = 0;
};
Help_seen gSeen;

void CALLBACK Look_at_help(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND hBox = FindWindowA(nullptr, "Tintwand USB Tester: Help");
    HWND hText = hBox ? GetDlgItem(hBox, IDC_HELP_TEXT) : nullptr;
    if (++gSeen.nTicks > 200 && hBox) PostMessageA(hBox, WM_COMMAND, IDOK, 0); // never hang the run
    if (!hText || !IsWindowVisible(hBox)) return;
    KillTimer(nullptr, id);
    gSeen.bFound = true;
    gSeen.iStyle = GetWindowLongPtrA(hText, GWL_STYLE);
    gSeen.nLines = SendMessageA(hText, EM_GETLINECOUNT, 0, 0);
    gSeen.nText = GetWindowTextLengthA(hText);
    UpdateWindow(hBox);
    win_shot::save_named(hBox, "high_dpi_usb_tester_help");
    PostMessageA(hBox, WM_COMMAND, IDOK, 0);
}

// The USB tester's Help opens a box of its own with the text wrapped over several lines
// (no sideways scrolling), read-only, and leaves the records in the tester's text box.
TEST_F(High_dpi, UsbTesterHelpIsWrappedInABoxOfItsOwn)
{
    KRV_COMM_DLG Dlg{};
    Dlg.dSize = sizeof Dlg;
    Dlg.lpComm = &Link_session().Main_comm;
    Link_session().Main_comm.hUSB = INVALID_HANDLE_VALUE;
    Link_session().Main_comm.hRS232 = INVALID_HANDLE_VALUE;
    Dlg_register(DLG_TW_USB_TEST, 0, 0, 0, "", 0, "KRV_COMM_TW_USB_TEST_DLG", TW_usb_test_dlg_proc);
    HWND hTester = reinterpret_cast<HWND>(Dlg_open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg)));
    ASSERT_NE(hTester, nullptr);
    Pump();
    const char szRecords[] = "S00600004844521B\r\n";
    SetDlgItemTextA(hTester, IDC_TWU_TEXT, szRecords);

    // The box is modal: it is looked at and closed from a timer in its own loop.
    gSeen = Help_seen{};
    const UINT_PTR idTimer = SetTimer(nullptr, 0, 50, Look_at_help);
    SendMessageA(hTester, WM_COMMAND, IDM_TWU_HELP, 0);
    KillTimer(nullptr, idTimer);
    const Help_seen &seen = gSeen;
    ASSERT_TRUE(seen.bFound) << "no help box";
    EXPECT_TRUE(seen.iStyle & ES_MULTILINE);
    EXPECT_TRUE(seen.iStyle & ES_READONLY);
    EXPECT_TRUE(seen.iStyle & WS_VSCROLL);
    EXPECT_FALSE(seen.iStyle & ES_AUTOHSCROLL) << "lines are wrapped, not scrolled sideways";
    EXPECT_FALSE(seen.iStyle & WS_HSCROLL);
    EXPECT_GT(seen.nText, 100);
    EXPECT_GT(seen.nLines, 2) << "the text is wrapped over several lines";
    char sz[100] = "";
    GetDlgItemTextA(hTester, IDC_TWU_TEXT, sz, sizeof sz);
    EXPECT_STREQ(sz, szRecords) << "the tester's records stay";
}

// Runs the tests in a child process started at 144 DPI; puts the DPI back afterwards.
int Run_at_high_dpi()
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &hKey, nullptr) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot open the desktop settings\n");
        return 1;
    }
    DWORD dOld = 0, dType = 0, cb = sizeof dOld;
    const bool bHad =
        RegQueryValueExA(hKey, "LogPixels", nullptr, &dType, reinterpret_cast<BYTE *>(&dOld), &cb) == ERROR_SUCCESS &&
        dType == REG_DWORD;
    const DWORD dNew = kDpi;
    RegSetValueExA(hKey, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dNew), sizeof dNew);
    SetEnvironmentVariableA(kChild_flag, "1");
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::vector<char> qLine(GetCommandLineA(), GetCommandLineA() + std::strlen(GetCommandLineA()) + 1);
    DWORD dCode = 1;
    if (CreateProcessA(nullptr, qLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &dCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        std::fprintf(stderr, "cannot start the test at %u DPI\n", kDpi);
    }
    if (bHad)
        RegSetValueExA(hKey, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dOld), sizeof dOld);
    else
        RegDeleteValueA(hKey, "LogPixels");
    RegCloseKey(hKey);
    return static_cast<int>(dCode);
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv(kChild_flag)) return Run_at_high_dpi();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
