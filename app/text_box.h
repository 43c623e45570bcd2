#pragma once
// Blocks of multi-line text painted with GDI: tabs, centring, fill, and a frame
// with its title set into the top edge like a group box.
#include <windows.h>

#include <cstdint>

// Flags.
inline constexpr std::uint32_t TB_CENTRE_VERTICAL = 0x2000;     // centre the block vertically
inline constexpr std::uint32_t TB_CENTRE_LINES = 0x8000;        // centre each line horizontally
inline constexpr std::uint32_t TB_FILL = 0x10000;               // fill the rectangle with the brush first
inline constexpr std::uint32_t TB_RIGHT = 0x100000;             // align the block to the right edge
inline constexpr std::uint32_t TB_FRAME = 0x200000;             // draw a frame
inline constexpr std::uint32_t TB_FRAME_FULL_WIDTH = 0x400000;  // frame across the rectangle's width
inline constexpr std::uint32_t TB_FRAME_FULL_HEIGHT = 0x800000; // frame over the rectangle's height
inline constexpr std::uint32_t TB_ANY_FRAME = TB_FRAME | TB_FRAME_FULL_WIDTH | TB_FRAME_FULL_HEIGHT;

// Every argument after hDC may be 0 or null: null brush: the background colour;
// null font: ANSI_VAR_FONT; null pen: BLACK_PEN; null tab stops: every dTab_count
// character widths; dTab_count 0: tabs are drawn as characters. lpFrame receives
// the box used. Tab stops count character widths.
void Draw_text_box(HDC hDC, std::uint32_t dFlags, COLORREF crText, HBRUSH hBrush, HFONT hFont, const RECT *lpRect,
                   const char *szText, HPEN hPen, const char *szTitle, RECT *lpFrame, std::uint32_t dTab_count,
                   const std::uint32_t *qdTab_stops);

void Rect_set(RECT *lpRect, LONG left, LONG top, LONG right, LONG bottom);
