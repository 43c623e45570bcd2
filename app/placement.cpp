// Window placement: the watch that keeps every captioned window of the program
// inside the work area of its monitor, whoever placed it.
#include "app/placement.h"

#include "app/dialogs.h"
#include "app/placement_core.h"

#include <array>

namespace {

// The placement watch is one thread hook for the whole program: dialogs place and
// size themselves in many places, and every one of them must land on the screen.
HHOOK hPlace_hook = nullptr;
HWND hUser_moving = nullptr; // the window the user is dragging or sizing, if any
bool bFitting = false;       // a fit in progress (its own move is not watched)
bool bRefonting = false;     // a stock font being given again at the window's DPI

// Stock fonts made again at a DPI above 96: the stock font, the DPI, the new font.
struct Dpi_font {
    HGDIOBJ hStock;
    UINT dDpi;
    HFONT hFont;
};
std::array<Dpi_font, 32> qDpi_fonts{};
std::size_t nDpi_fonts = 0;

using Dpi_for_window = UINT(WINAPI *)(HWND);
Dpi_for_window pfnDpi_for_window()
{
    static const Dpi_for_window pfn = reinterpret_cast<Dpi_for_window>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    return pfn;
}

bool bCaptioned_top_level(HWND hWnd)
{
    const LONG_PTR iStyle = GetWindowLongPtrA(hWnd, GWL_STYLE);
    if (iStyle & WS_CHILD) return false;
    return (iStyle & WS_CAPTION) == WS_CAPTION;
}

// The stock font a control's font was made from (the font itself when it is one).
HGDIOBJ hStock_of(HGDIOBJ hFont)
{
    for (std::size_t i = 0; i < nDpi_fonts; ++i)
        if (qDpi_fonts[i].hFont == hFont) return qDpi_fonts[i].hStock;
    for (int iStock : {ANSI_VAR_FONT, ANSI_FIXED_FONT, DEFAULT_GUI_FONT, SYSTEM_FONT, SYSTEM_FIXED_FONT})
        if (GetStockObject(iStock) == hFont) return hFont;
    return nullptr;
}

// A control showing a stock face is given its stock font again, which the watch
// makes anew at the control's present DPI.
BOOL CALLBACK Refont_child(HWND hChild, LPARAM)
{
    const HGDIOBJ hStock = hStock_of(reinterpret_cast<HGDIOBJ>(SendMessageA(hChild, WM_GETFONT, 0, 0)));
    if (hStock) SendMessageA(hChild, WM_SETFONT, reinterpret_cast<WPARAM>(hStock), TRUE);
    return TRUE;
}

LRESULT CALLBACK Place_watch(int iCode, WPARAM wParam, LPARAM lParam)
{
    if (iCode == HC_ACTION && !bFitting) {
        const CWPRETSTRUCT *p = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
        switch (p->message) {
        case WM_ENTERSIZEMOVE: hUser_moving = p->hwnd; break;
        case WM_EXITSIZEMOVE:
            if (hUser_moving == p->hwnd) hUser_moving = nullptr;
            break;
        case WM_SETFONT: {
            // A control given a stock font (96-DPI pixel sizes) gets the same face at
            // its window's DPI instead.
            if (bRefonting || !p->wParam) break;
            HDC hDC = GetDC(p->hwnd);
            const HFONT hGiven = reinterpret_cast<HFONT>(p->wParam);
            const HFONT hScaled = hDC ? Win_dpi_font(hDC, hGiven) : hGiven;
            if (hDC) ReleaseDC(p->hwnd, hDC);
            if (hScaled != hGiven) {
                bRefonting = true;
                SendMessageA(p->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(hScaled), p->lParam);
                bRefonting = false;
            }
            break;
        }
        case WM_DPICHANGED: {
            // Moved to a monitor of another DPI: the tab column, what the program
            // draws itself and the controls given a stock font follow the new DPI.
            EnumChildWindows(p->hwnd, Refont_child, 0);
            for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) {
                if (Dlg_window(n) != p->hwnd) continue;
                RECT rc{};
                GetClientRect(p->hwnd, &rc);
                Dlg_on_size(n, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
            }
            RedrawWindow(p->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            break;
        }
        case WM_WINDOWPOSCHANGED: {
            const WINDOWPOS *wp = reinterpret_cast<const WINDOWPOS *>(p->lParam);
            const bool bPlaced = !(wp->flags & SWP_NOMOVE) || !(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_SHOWWINDOW);
            if (bPlaced && p->hwnd != hUser_moving && IsWindowVisible(p->hwnd) && bCaptioned_top_level(p->hwnd))
                Win_fit_work_area(p->hwnd);
            break;
        }
        default: break;
        }
    }
    return CallNextHookEx(hPlace_hook, iCode, wParam, lParam);
}

} // namespace

RECT Win_work_area(HWND hWnd)
{
    RECT rcWork{};
    HMONITOR hMonitor = hWnd ? MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST)
                             : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (hMonitor && GetMonitorInfoA(hMonitor, &mi)) return mi.rcWork;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcWork, 0))
        rcWork = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return rcWork;
}

bool Win_fit_work_area(HWND hWnd)
{
    if (!hWnd || !IsWindow(hWnd) || IsIconic(hWnd) || IsZoomed(hWnd)) return false;
    RECT rc{};
    if (!GetWindowRect(hWnd, &rc)) return false;
    const RECT rcWork = Win_work_area(hWnd);
    const PLACE_rect rcIn{rc.left, rc.top, rc.right, rc.bottom};
    const PLACE_rect rcOut = Place_inside(rcIn, {rcWork.left, rcWork.top, rcWork.right, rcWork.bottom});
    if (rcOut.left == rc.left && rcOut.top == rc.top && rcOut.right == rc.right && rcOut.bottom == rc.bottom)
        return false;
    UINT uFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (rcOut.right - rcOut.left == rc.right - rc.left && rcOut.bottom - rcOut.top == rc.bottom - rc.top)
        uFlags |= SWP_NOSIZE;
    bFitting = true;
    SetWindowPos(hWnd, nullptr, rcOut.left, rcOut.top, rcOut.right - rcOut.left, rcOut.bottom - rcOut.top, uFlags);
    bFitting = false;
    return true;
}

void Win_placement_start()
{
    if (hPlace_hook) return;
    hPlace_hook = SetWindowsHookExA(WH_CALLWNDPROCRET, Place_watch, nullptr, GetCurrentThreadId());
}

UINT Win_dpi(HWND hWnd)
{
    if (hWnd && pfnDpi_for_window()) {
        const UINT d = pfnDpi_for_window()(hWnd);
        if (d) return d;
    }
    HDC hDC = GetDC(nullptr);
    const int d = hDC ? GetDeviceCaps(hDC, LOGPIXELSY) : 96;
    if (hDC) ReleaseDC(nullptr, hDC);
    return d > 0 ? static_cast<UINT>(d) : 96;
}

int Win_scale(HWND hWnd, int iSize96)
{
    return iPlace_scale(iSize96, Win_dpi(hWnd));
}

UINT Win_dc_dpi(HDC hDC)
{
    if (!hDC) return Win_dpi(nullptr);
    HWND hWnd = WindowFromDC(hDC);
    if (hWnd) return Win_dpi(hWnd);
    const int d = GetDeviceCaps(hDC, LOGPIXELSY);
    return d > 0 ? static_cast<UINT>(d) : 96;
}

HFONT Win_dpi_font(HDC hDC, HFONT hFont)
{
    if (!hFont) return hFont;
    // The ANSI stock fonts keep their 96-DPI pixel sizes; the system and GUI fonts are
    // made for the system DPI when the program starts.
    UINT dBase = 0;
    for (int iStock : {ANSI_VAR_FONT, ANSI_FIXED_FONT})
        if (GetStockObject(iStock) == hFont) dBase = 96;
    for (int iStock : {DEFAULT_GUI_FONT, SYSTEM_FONT, SYSTEM_FIXED_FONT})
        if (GetStockObject(iStock) == hFont) dBase = Win_dpi(nullptr);
    if (!dBase) return hFont;
    const UINT dDpi = Win_dc_dpi(hDC);
    if (dDpi == dBase) return hFont;
    for (std::size_t i = 0; i < nDpi_fonts; ++i)
        if (qDpi_fonts[i].hStock == hFont && qDpi_fonts[i].dDpi == dDpi) return qDpi_fonts[i].hFont;
    LOGFONTA lf{};
    if (!GetObjectA(hFont, sizeof lf, &lf)) return hFont;
    // The same face, scaled from the DPI the stock font was made for.
    lf.lfHeight = MulDiv(lf.lfHeight, static_cast<int>(dDpi), static_cast<int>(dBase));
    lf.lfWidth = MulDiv(lf.lfWidth, static_cast<int>(dDpi), static_cast<int>(dBase));
    HFONT hNew = CreateFontIndirectA(&lf);
    if (!hNew) return hFont;
    if (nDpi_fonts == qDpi_fonts.size()) { // more DPIs than any screen has: drawn unscaled
        DeleteObject(hNew);
        return hFont;
    }
    qDpi_fonts[nDpi_fonts++] = {hFont, dDpi, hNew};
    return hNew;
}

HFONT Win_dpi_stock_font(HDC hDC, int iStock)
{
    return Win_dpi_font(hDC, static_cast<HFONT>(GetStockObject(iStock)));
}
