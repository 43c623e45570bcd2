// Text box drawing.
#include "app/text_box.h"
#include "app/placement.h"

#include <cstring>

namespace {

struct Tab_rule {
    std::uint32_t dCount;
    const std::uint32_t *qdStops;
    LONG cw;
};

LONG iFloor_div(LONG a, LONG b)
{
    LONG q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The position a tab moves x to.
LONG iTab_to(const Tab_rule &rule, LONG x)
{
    if (rule.qdStops) {
        LONG xLast = x;
        for (std::uint32_t i = 0; i < rule.dCount; ++i) {
            LONG xStop = static_cast<LONG>(rule.qdStops[i]) * rule.cw;
            if (xStop >= x) return xStop;
            xLast = xStop;
        }
        return xLast;
    }
    LONG step = static_cast<LONG>(rule.dCount) * rule.cw;
    if (step <= 0) return x;
    return -iFloor_div(-x, step) * step;
}

LONG iChar_width(HDC hDC, char c)
{
    SIZE size{};
    GetTextExtentPoint32A(hDC, &c, 1, &size);
    return size.cx;
}

// Width of the line starting at p up to the next carriage return, tabs counted from 0.
LONG iLine_width(HDC hDC, const char *p, const Tab_rule &rule)
{
    LONG x = 0;
    for (; *p && *p != '\r'; ++p) {
        if (*p == '\t' && rule.dCount)
            x = iTab_to(rule, x);
        else if (*p != '\n')
            x += iChar_width(hDC, *p);
    }
    return x;
}

} // namespace

void Rect_set(RECT *lpRect, LONG left, LONG top, LONG right, LONG bottom)
{
    if (!lpRect) return;
    lpRect->left = left;
    lpRect->top = top;
    lpRect->right = right;
    lpRect->bottom = bottom;
}

void Draw_text_box(HDC hDC, std::uint32_t dFlags, COLORREF crText, HBRUSH hBrush, HFONT hFont, const RECT *lpRect,
                   const char *szText, HPEN hPen, const char *szTitle, RECT *lpFrame, std::uint32_t dTab_count,
                   const std::uint32_t *qdTab_stops)
{
    if (!hDC) return;
    RECT rc{};
    if (lpRect) rc = *lpRect;
    HBRUSH hOwn_brush = nullptr;
    if (!hBrush) hBrush = hOwn_brush = CreateSolidBrush(GetBkColor(hDC));
    // A stock font is drawn at the DPI of the window (its own size is that of 96 DPI).
    if (!hFont) hFont = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
    HGDIOBJ hOld_font = SelectObject(hDC, Win_dpi_font(hDC, hFont));
    HGDIOBJ hOld_brush = SelectObject(hDC, hBrush);
    HGDIOBJ hOld_pen = SelectObject(hDC, hPen ? static_cast<HGDIOBJ>(hPen) : GetStockObject(BLACK_PEN));
    int iOld_mode = SetBkMode(hDC, TRANSPARENT);
    COLORREF crOld_text = SetTextColor(hDC, crText);
    UINT uOld_align = SetTextAlign(hDC, TA_LEFT | TA_TOP);
    if (dFlags & TB_FILL) FillRect(hDC, &rc, hBrush);

    SIZE cell{};
    GetTextExtentPoint32A(hDC, "X", 1, &cell);
    const LONG cw = cell.cx, ch = cell.cy;
    const Tab_rule rule{dTab_count, qdTab_stops, cw};
    const char *szBody = szText ? szText : "";

    // Block size.
    LONG w = 0, tw = 0;
    if (szTitle) {
        SIZE size{};
        GetTextExtentPoint32A(hDC, szTitle, static_cast<int>(std::strlen(szTitle)), &size);
        tw = w = size.cx;
    }
    LONG nReturns = 0;
    for (const char *p = szBody;;) {
        LONG lw = iLine_width(hDC, p, rule);
        if (lw > w) w = lw;
        p = std::strchr(p, '\r');
        if (!p) break;
        ++nReturns;
        ++p;
        while (*p == '\r' || *p == '\n' || *p == '\t') {
            if (*p == '\r') ++nReturns;
            ++p;
        }
    }
    const LONG h = ch * (1 + nReturns);

    // Block position and box.
    LONG y0 = (dFlags & TB_CENTRE_VERTICAL) ? (rc.bottom - h - ch + rc.top) / 2 : rc.top;
    LONG x0;
    if (dFlags & TB_CENTRE_LINES)
        x0 = (rc.right - w + rc.left) / 2;
    else if (dFlags & TB_RIGHT)
        x0 = rc.right - w;
    else
        x0 = rc.left + ch;
    RECT box{x0, y0, x0 + w, y0 + h};
    const bool bFrame = (dFlags & TB_ANY_FRAME) != 0;
    if (bFrame) {
        box.left -= cw;
        box.right += cw;
    }
    LONG y;
    if (szTitle) {
        y = y0 + ch;
        box.bottom += ch * 5 / 2;
    } else {
        y = y0 + ch / 2;
        box.bottom += ch;
    }

    // Text.
    LONG x = 0;
    bool bLine_start = true;
    for (const char *p = szBody; *p; ++p) {
        if (bLine_start && *p != '\r' && *p != '\n') {
            x = (dFlags & TB_CENTRE_LINES) ? (box.left + box.right - iLine_width(hDC, p, rule)) / 2 : x0;
            bLine_start = false;
        }
        if (*p == '\t' && dTab_count) {
            if (bLine_start) {
                x = (dFlags & TB_CENTRE_LINES) ? (box.left + box.right - iLine_width(hDC, p, rule)) / 2 : x0;
                bLine_start = false;
            }
            x = iTab_to(rule, x);
        } else if (*p == '\n') {
            y += ch;
        } else if (*p == '\r') {
            bLine_start = true;
        } else {
            TextOutA(hDC, x, y, p, 1);
            x += iChar_width(hDC, *p);
        }
    }

    // Frame.
    if (bFrame) {
        if (dFlags & TB_FRAME_FULL_WIDTH) {
            box.left = rc.left;
            box.right = rc.right;
        }
        if (dFlags & TB_FRAME_FULL_HEIGHT) {
            box.top = rc.top;
            box.bottom = rc.bottom;
        }
        MoveToEx(hDC, box.right, box.top, nullptr);
        LineTo(hDC, box.right, box.bottom);
        LineTo(hDC, box.left, box.bottom);
        LineTo(hDC, box.left, box.top);
        if (szTitle) {
            LONG tx = (box.left + box.right - tw - 10) / 2;
            LineTo(hDC, tx, box.top);
            MoveToEx(hDC, tx + tw + 5, box.top, nullptr);
            LineTo(hDC, box.right, box.top);
            TextOutA(hDC, tx + 5, box.top - ch / 2, szTitle, static_cast<int>(std::strlen(szTitle)));
        } else {
            LineTo(hDC, box.right, box.top);
        }
    }
    if (lpFrame) *lpFrame = box;

    SetTextAlign(hDC, uOld_align);
    SetTextColor(hDC, crOld_text);
    SetBkMode(hDC, iOld_mode);
    SelectObject(hDC, hOld_pen);
    SelectObject(hDC, hOld_brush);
    SelectObject(hDC, hOld_font);
    if (hOwn_brush) DeleteObject(hOwn_brush);
}
