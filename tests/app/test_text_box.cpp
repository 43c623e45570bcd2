// Text box drawing, measured in a memory device context with a stock font.
#include "app/text_box.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr COLORREF WHITE = RGB(255, 255, 255);

// A 32-bit white canvas in a memory device context.
class Canvas : public ::testing::Test {
protected:
    static constexpr int W = 600, H = 400;
    HDC hDC = nullptr;
    HBITMAP hBitmap = nullptr;
    HGDIOBJ hOld = nullptr;
    std::uint32_t *qdPixels = nullptr;
    LONG cw = 0, ch = 0;

    void SetUp() override
    {
        hDC = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = W;
        bi.bmiHeader.biHeight = -H;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void *lpBits = nullptr;
        hBitmap = CreateDIBSection(hDC, &bi, DIB_RGB_COLORS, &lpBits, nullptr, 0);
        qdPixels = static_cast<std::uint32_t *>(lpBits);
        hOld = SelectObject(hDC, hBitmap);
        RECT rc{0, 0, W, H};
        FillRect(hDC, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkColor(hDC, WHITE);
        HGDIOBJ hFont = SelectObject(hDC, GetStockObject(ANSI_VAR_FONT));
        SIZE size{};
        GetTextExtentPoint32A(hDC, "X", 1, &size);
        cw = size.cx;
        ch = size.cy;
        SelectObject(hDC, hFont);
    }
    void TearDown() override
    {
        SelectObject(hDC, hOld);
        DeleteObject(hBitmap);
        DeleteDC(hDC);
    }
    bool bInk(int x, int y) const
    {
        GdiFlush();
        return (qdPixels[y * W + x] & 0xFFFFFF) != 0xFFFFFF;
    }
    // Bounding box of ink inside an area.
    RECT rcInk(RECT rcArea = {0, 0, W, H}) const
    {
        RECT r{W, H, -1, -1};
        for (int y = rcArea.top; y < rcArea.bottom; ++y)
            for (int x = rcArea.left; x < rcArea.right; ++x)
                if (bInk(x, y)) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    LONG iWidth(const char *sz) const
    {
        HGDIOBJ hFont = SelectObject(hDC, GetStockObject(ANSI_VAR_FONT));
        SIZE size{};
        GetTextExtentPoint32A(hDC, sz, static_cast<int>(std::strlen(sz)), &size);
        SelectObject(hDC, hFont);
        return size.cx;
    }
};

TEST_F(Canvas, plain_text_starts_one_character_height_in_and_half_a_line_down)
{
    RECT rc{100, 50, 500, 350}, rcFrame{};
    Draw_text_box(hDC, 0, RGB(0, 0, 0), nullptr, nullptr, &rc, "MMM", nullptr, nullptr, &rcFrame, 0, nullptr);
    LONG w = iWidth("MMM");
    EXPECT_EQ(rcFrame.left, 100 + ch);
    EXPECT_EQ(rcFrame.right, 100 + ch + w);
    EXPECT_EQ(rcFrame.top, 50);
    EXPECT_EQ(rcFrame.bottom, 50 + ch + ch); // one line, grown by a line without a title
    RECT ink = rcInk();
    EXPECT_GE(ink.left, 100 + ch);
    EXPECT_LE(ink.left, 100 + ch + 2);
    EXPECT_GE(ink.top, 50 + ch / 2);
    EXPECT_LT(ink.bottom, 50 + ch / 2 + ch + 1);
}

TEST_F(Canvas, each_line_is_centred)
{
    RECT rc{0, 0, 600, 200}, rcFrame{};
    Draw_text_box(hDC, TB_CENTRE_LINES, RGB(0, 0, 0), nullptr, nullptr, &rc, "WWWWWWWWWW\r\nII", nullptr, nullptr,
                  &rcFrame, 0, nullptr);
    LONG w = iWidth("WWWWWWWWWW");
    EXPECT_EQ(rcFrame.left, (600 - w) / 2);
    EXPECT_EQ(rcFrame.right, (600 - w) / 2 + w);
    EXPECT_EQ(rcFrame.bottom - rcFrame.top, 2 * ch + ch); // two lines
    // Both lines are centred on the rectangle's middle.
    LONG y1 = ch / 2, y2 = ch / 2 + ch;
    RECT ink1 = rcInk({0, y1, W, y1 + ch}), ink2 = rcInk({0, y2, W, y2 + ch});
    EXPECT_NEAR((ink1.left + ink1.right) / 2.0, 300, 3);
    EXPECT_NEAR((ink2.left + ink2.right) / 2.0, 300, 3);
    EXPECT_LT(ink2.right - ink2.left, ink1.right - ink1.left);
}

TEST_F(Canvas, vertical_centring_and_right_alignment)
{
    RECT rc{0, 0, 400, 300}, rcFrame{};
    Draw_text_box(hDC, TB_CENTRE_VERTICAL | TB_RIGHT, RGB(0, 0, 0), nullptr, nullptr, &rc, "ABC", nullptr, nullptr,
                  &rcFrame, 0, nullptr);
    EXPECT_EQ(rcFrame.top, (300 - ch - ch) / 2);
    EXPECT_EQ(rcFrame.right, 400);
    EXPECT_EQ(rcFrame.left, 400 - iWidth("ABC"));
}

TEST_F(Canvas, tab_moves_to_multiples_of_the_tab_count_from_the_origin)
{
    RECT rc{0, 0, 600, 100};
    Draw_text_box(hDC, 0, RGB(0, 0, 0), nullptr, nullptr, &rc, "A\tB", nullptr, nullptr, nullptr, 20, nullptr);
    RECT inkB = rcInk({20 * cw - 1, 0, W, 100});
    RECT inkGap = rcInk({ch + iWidth("A") + 1, 0, 20 * cw - 1, 100});
    EXPECT_EQ(inkGap.right, -1) << "nothing drawn between A and the tab stop";
    EXPECT_GE(inkB.left, 20 * cw);
    EXPECT_LE(inkB.left, 20 * cw + 2);
}

TEST_F(Canvas, tab_stop_list_and_the_last_stop)
{
    const std::uint32_t qdStops[2] = {30, 40};
    RECT rc{0, 0, 600, 100};
    Draw_text_box(hDC, 0, RGB(0, 0, 0), nullptr, nullptr, &rc, "A\tB\tC\tD", nullptr, nullptr, nullptr, 2, qdStops);
    // B at stop 30, C at stop 40, D beyond every stop goes back to the last one (40).
    RECT inkB = rcInk({30 * cw - 1, 0, 30 * cw + iWidth("B"), 100});
    EXPECT_GE(inkB.left, 30 * cw);
    EXPECT_LE(inkB.left, 30 * cw + 2);
    RECT inkCD = rcInk({40 * cw - 1, 0, W, 100});
    EXPECT_LE(inkCD.right - inkCD.left, std::max(iWidth("C"), iWidth("D")) + 1) << "C and D overlap at stop 40";
}

TEST_F(Canvas, tabs_are_characters_without_a_tab_count)
{
    RECT rcFrame1{}, rcFrame2{};
    RECT rc{0, 0, 600, 100};
    Draw_text_box(hDC, 0, RGB(0, 0, 0), nullptr, nullptr, &rc, "A\tB", nullptr, nullptr, &rcFrame1, 0, nullptr);
    Draw_text_box(hDC, 0, RGB(0, 0, 0), nullptr, nullptr, &rc, "A\tB", nullptr, nullptr, &rcFrame2, 20, nullptr);
    EXPECT_LT(rcFrame1.right - rcFrame1.left, 20 * cw);
    EXPECT_EQ(rcFrame2.right - rcFrame2.left, 20 * cw + iWidth("B"));
}

TEST_F(Canvas, framed_title_breaks_the_top_edge)
{
    RECT rc{20, 60, 580, 380}, rcFrame{};
    const char *szStatus = "Ports closed\r\nline two\r\nline three\r\nline four";
    Draw_text_box(hDC, TB_FRAME | TB_CENTRE_LINES, RGB(0, 0, 0), nullptr, nullptr, &rc, szStatus, nullptr,
                  "Communications", &rcFrame, 0, nullptr);
    LONG w = std::max(iWidth("Communications"), iWidth("line three"));
    EXPECT_EQ(rcFrame.right - rcFrame.left, w + 2 * cw);
    EXPECT_EQ(rcFrame.top, 60);
    EXPECT_EQ(rcFrame.bottom, 60 + 4 * ch + ch * 5 / 2);
    const LONG top = rcFrame.top;
    // The edge is drawn left and right of the title and broken under it.
    LONG tw = iWidth("Communications");
    LONG tx = (rcFrame.left + rcFrame.right - tw - 10) / 2;
    EXPECT_TRUE(bInk(rcFrame.left + 1, top));
    EXPECT_TRUE(bInk(rcFrame.right - 1, top));
    EXPECT_TRUE(bInk(tx - 1, top));
    // Under the title only the glyphs cross the edge's row, not a continuous line.
    LONG nInked = 0;
    for (LONG x = tx + 1; x < tx + tw + 4; ++x) nInked += bInk(x, top);
    EXPECT_LT(nInked, (tw + 3) * 3 / 4);
    // The title's vertical centre lies on the edge.
    RECT inkTitle = rcInk({tx + 5, top - ch, tx + 5 + tw, top + ch});
    EXPECT_NEAR((inkTitle.top + inkTitle.bottom) / 2.0, top, ch / 4.0 + 1);
    EXPECT_GE(inkTitle.left, tx + 5);
    // Right and left edges and the bottom.
    EXPECT_TRUE(bInk(rcFrame.right, (rcFrame.top + rcFrame.bottom) / 2));
    EXPECT_TRUE(bInk(rcFrame.left, (rcFrame.top + rcFrame.bottom) / 2));
    EXPECT_TRUE(bInk((rcFrame.left + rcFrame.right) / 2, rcFrame.bottom));
}

TEST_F(Canvas, frame_without_title_closes_the_top_and_stretches_by_flag)
{
    RECT rc{20, 20, 580, 380}, rcFrame{};
    Draw_text_box(hDC, TB_FRAME_FULL_WIDTH | TB_FRAME_FULL_HEIGHT, RGB(0, 0, 0), nullptr, nullptr, &rc, "x", nullptr,
                  nullptr, &rcFrame, 0, nullptr);
    EXPECT_EQ(rcFrame.left, 20);
    EXPECT_EQ(rcFrame.right, 580);
    EXPECT_EQ(rcFrame.top, 20);
    EXPECT_EQ(rcFrame.bottom, 380);
    EXPECT_TRUE(bInk(300, 20));
    EXPECT_TRUE(bInk(300, 380));
}

TEST_F(Canvas, fill_uses_the_brush)
{
    RECT rc{10, 10, 60, 60};
    HBRUSH hRed = CreateSolidBrush(RGB(255, 0, 0));
    Draw_text_box(hDC, TB_FILL, RGB(0, 0, 0), hRed, nullptr, &rc, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    DeleteObject(hRed);
    GdiFlush();
    EXPECT_EQ(qdPixels[30 * W + 30] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(qdPixels[70 * W + 70] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Canvas, null_device_context_draws_nothing_and_leaves_the_frame)
{
    RECT rc{0, 0, 100, 100}, rcFrame{1, 2, 3, 4};
    Draw_text_box(nullptr, TB_FRAME, 0, nullptr, nullptr, &rc, "text", nullptr, "title", &rcFrame, 0, nullptr);
    EXPECT_EQ(rcFrame.left, 1);
    EXPECT_EQ(rcFrame.top, 2);
    EXPECT_EQ(rcFrame.right, 3);
    EXPECT_EQ(rcFrame.bottom, 4);
}

TEST_F(Canvas, line_feed_alone_continues_below_at_the_same_x)
{
    RECT rc{0, 0, 600, 200};
    Draw_text_box(hDC, 0, RGB(0, 0, 0), nullptr, nullptr, &rc, "AAAA\nB", nullptr, nullptr, nullptr, 0, nullptr);
    RECT inkB = rcInk({0, ch / 2 + ch, W, ch / 2 + 2 * ch});
    EXPECT_GE(inkB.left, ch + iWidth("AAAA"));
}

TEST(Rect_set, fills_the_four_coordinates)
{
    RECT rc{};
    Rect_set(&rc, -1, 2, 30, 40);
    EXPECT_EQ(rc.left, -1);
    EXPECT_EQ(rc.top, 2);
    EXPECT_EQ(rc.right, 30);
    EXPECT_EQ(rc.bottom, 40);
    Rect_set(nullptr, 0, 0, 0, 0);
}

} // namespace
