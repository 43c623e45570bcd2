// The program start and the main window in the product mode this test program
// is built with (one test program per mode).
#include "link/link.h"
#include "link/renesas.h"
#include "resources/resource.h"
#include "app/dialogs.h"
#include "app/main.h"
#include "base/memory.h"
#include "tests/support/main_run.h"
#include "tests/support/scripted_answers.h"
#include "update/flash_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using shell_test::Pump;
using shell_test::qAsked;
using shell_test::Scripted_answers;

// Expected main window captions, indexed by iProduct_mode from 0 to 3; the caption test compares
// the window text with the entry for the mode this program is built in.
const char *const qszCAPTIONS[4] = {
    "Tuvo TW Utils 325 Pocket April 19, 2011",
    "TW Renesas Tester 325 Pocket April 19, 2011",
    "TW Boot Loader 325 Pocket April 19, 2011",
    "TW Software Updater 325 Pocket April 19, 2011",
};

using wt_test_support::Run_program;

// Reads a menu item's text by position. The 100-byte buffer starts zeroed, so the result is still
// a terminated string if the call copies nothing, for example at a position with no text.
std::string sMenu_text(HMENU hMenu, UINT uPosition)
{
    char sz[100] = {};
    GetMenuStringA(hMenu, uPosition, sz, sizeof sz, MF_BYPOSITION);
    return sz;
}

// A modeless test dialog standing in for a loader dialog.
LPARAM lLoader_param = -1;
// Counts WM_INITDIALOG calls of Loader_proc for the whole test program; the loader test compares
// it before and after a repeated command to show that no second loader opened.
int nLoader_opened = 0;
// Dialog procedure that the tests register under the loader's dialog number. It records the
// creation parameter so a test can check which mode was passed, and it calls Dlg_init with the
// same number the tests compute (31 in mode 2, 32 otherwise).
INT_PTR CALLBACK Loader_proc(HWND hWnd, UINT uMsg, WPARAM, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG) {
        lLoader_param = lParam;
        ++nLoader_opened;
        Dlg_init(hWnd, iProduct_mode == 2 ? 31 : 32, 1);
        // TRUE from WM_INITDIALOG lets the system give the default control focus; every other
        // message returns FALSE and gets default dialog handling.
        return TRUE;
    }
    return FALSE;
}

// Run_program runs the program and calls the lambda while the main window exists. Each value is
// copied out inside the lambda, because all checks run after Run_program returns; by then the last
// check expects the window handle to have been cleared.
TEST(Main_window, caption_menu_placement_and_exit)
{
    std::string sCaption;
    HMENU hMenu = nullptr;
    RECT rc{};
    LONG_PTR lStyle = 0;
    char szClass[64] = {};
    int iExit = Run_program([&] {
        char sz[200] = {};
        GetWindowTextA(Main.hMain_window, sz, sizeof sz);
        sCaption = sz;
        hMenu = GetMenu(Main.hMain_window);
        GetWindowRect(Main.hMain_window, &rc);
        lStyle = GetWindowLongPtrA(Main.hMain_window, GWL_STYLE);
        GetClassNameA(Main.hMain_window, szClass, sizeof szClass);
        // Only modes 0 and 1 have a menu bar (checked below), so the top-level menu items are
        // checked only when GetMenu returned one.
        if (hMenu) {
            // The menu of the modes with a menu bar, top level.
            const char *const qszMode0[] = {"Port", "TargetDB", "TintwandDB", "RenesasDB", "&Shared DB", "&About"};
            const char *const qszMode1[] = {"Port", "Renesas", "&About"};
            const char *const *qsz = iProduct_mode == 0 ? qszMode0 : qszMode1;
            // The count must match the array chosen above: six top-level items in mode 0 and three
            // in mode 1. In both, the last item carries IDM_ABOUT.
            int n = iProduct_mode == 0 ? 6 : 3;
            EXPECT_EQ(GetMenuItemCount(hMenu), n);
            for (int i = 0; i < n; ++i) EXPECT_EQ(sMenu_text(hMenu, static_cast<UINT>(i)), qsz[i]) << i;
            EXPECT_EQ(GetMenuItemID(hMenu, n - 1), static_cast<UINT>(IDM_ABOUT));
        }
    });
    EXPECT_EQ(iExit, 0);
    EXPECT_EQ(sCaption, qszCAPTIONS[iProduct_mode]);
    EXPECT_STREQ(szClass, "TUVO_UTILITIES");
    EXPECT_EQ(hMenu != nullptr, iProduct_mode <= 1);
    // The expected position is centred for a 400 by 330 window while the expected size is 450 by
    // 430. On a 1920 by 1080 screen this gives left = (1920 - 400) / 2 = 760 and top = (1080 -
    // 330) / 2 = 375.
    EXPECT_EQ(rc.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
    EXPECT_EQ(rc.top, (GetSystemMetrics(SM_CYSCREEN) - 330) / 2);
    EXPECT_EQ(rc.right - rc.left, 450);
    EXPECT_EQ(rc.bottom - rc.top, 430);
    EXPECT_TRUE(lStyle & WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(lStyle & WS_CLIPCHILDREN);
    // Main.hMain_window must be back to null once the program has ended.
    EXPECT_EQ(Main.hMain_window, nullptr);
}

TEST(Main_window, popup_items_and_command_ids)
{
    // Modes 2 and 3 have no menu resource to check.
    if (iProduct_mode >= 2) GTEST_SKIP() << "no menu bar in this mode";
    struct Item {
        int iPopup, iPosition;
        const char *szText;
        UINT uId;
    };
    // Each row gives the popup index, the position inside that popup, the item text and the
    // command ID. Positions left out of the table are not checked here, except for the two
    // separators tested after the loop.
    const Item qMode0[] = {
        {0, 0, "Open USB", 2601},
        {0, 1, "Open &RS232", 2459},
        {0, 2, "&Close Port", 2057},
        {0, 4, "KRV_COMM_SETUP_PORTS_DLG", 2334},
        {0, 5, "KRV_COMM_USB_PLUG_PLAY_DLG", 2336},
        {0, 7, "KRV_COMM_SETUP_RS232_DLG", 2497},
        {0, 8, "KRV_COMM_SETUP_PARALLEL_DLG", 2489},
        {0, 9, "KRV_COMM_SETUP_USB_DLG", 2503},
        {1, 0, "KRV_COMM_SETTINGS_DLG", 2333},
        {1, 1, "KRV_COMM_STRUCTURES_DLG", 2335},
        {1, 2, "KRV_COMM_LIVE_DATA_DLG", 2328},
        {1, 3, "KRV_COMM_MEASUREMENT_DLG", 2329},
        {1, 4, "KRV_COMM_COMMAND_TESTER_DLG", 2323},
        {2, 0, "KRV_COMM_TW_RS232_TEST_DLG", 2325},
        {2, 1, "KRV_COMM_TW_USB_TEST_DLG", 2327},
        {2, 2, "KRV_COMM_TW_USB_STATUS_DLG", 2326},
        {3, 0, "KRV_COMM_RENESAS_TESTER_DLG ...", 2331},
        {3, 1, "KRV_COMM_RENESAS_FLASH_DLG ...", 2330},
        {3, 3, "TWII Boot Loader ...", 2154},
        {3, 4, "TWII Software Loader ...", 2156},
        {4, 0, "BUTTON_BOX_DLG", 2031},
        {4, 1, "UTILITY_STATUS_DLG", 2606},
        {4, 2, "PAUSE_DLG", 2424},
        {4, 3, "ROMAN_DATE_DLG", 2457},
        {4, 4, "Create Resource File (resource.h)", 2452},
        {4, 5, "Text Editor", 2146},
        {4, 6, "Create Header Include File (*.h)", 2298},
    };
    const Item qMode1[] = {
        {0, 0, "Open USB Port ...", 2503},
        {0, 1, "&Close Port", 2057},
        {1, 0, "Test: Read/Write RAM, IO, FLASH, User Mode 7", 2331},
        {1, 1, "Flash Programmer", 2330},
    };
    const char *szMenu = iProduct_mode == 0 ? "TUVO_UTILITIES_MENU" : "KRV_UTILITIES_RENESAS_ONLY_MENU";
    // The menu is loaded from the test executable's own resources by name, apart from any window.
    // Nothing else owns it, so the test destroys it at the end.
    HMENU hMenu = LoadMenuA(GetModuleHandleA(nullptr), szMenu);
    ASSERT_NE(hMenu, nullptr);
    const Item *qItems = iProduct_mode == 0 ? qMode0 : qMode1;
    std::size_t n = iProduct_mode == 0 ? std::size(qMode0) : std::size(qMode1);
    for (std::size_t i = 0; i < n; ++i) {
        HMENU hPopup = GetSubMenu(hMenu, qItems[i].iPopup);
        ASSERT_NE(hPopup, nullptr);
        EXPECT_EQ(sMenu_text(hPopup, static_cast<UINT>(qItems[i].iPosition)), qItems[i].szText);
        EXPECT_EQ(GetMenuItemID(hPopup, qItems[i].iPosition), qItems[i].uId) << qItems[i].szText;
    }
    if (iProduct_mode == 0) {
        // The first popup holds ten entries: the eight listed rows, the separator at position 3
        // and the item at position 6, which is not checked.
        EXPECT_EQ(GetMenuItemCount(GetSubMenu(hMenu, 0)), 10);
        EXPECT_TRUE(GetMenuState(GetSubMenu(hMenu, 0), 3, MF_BYPOSITION) & MF_SEPARATOR);
        EXPECT_TRUE(GetMenuState(GetSubMenu(hMenu, 3), 2, MF_BYPOSITION) & MF_SEPARATOR);
    }
    DestroyMenu(hMenu);
}

TEST(Main_window, face_texts)
{
    // Main_prepare_texts fills Main.szMain_title. The test appends "325" to it for the
    // release-text check and then restores the saved copy, so later tests see the title unchanged.
    Main_prepare_texts();
    char szTitle[100];
    std::strcpy(szTitle, Main.szMain_title);
    std::strcat(Main.szMain_title, "325");
    char sz[2000];
    Main_release_text(sz, sizeof sz);
    std::string s = sz;
    // rfind with start position 0 can only match at index 0, so comparing the result with 0 tests
    // whether the text begins with the prefix.
    EXPECT_EQ(s.rfind(std::string(Main.szMain_title) +
                          ",  Release:  325\r\n\r\nApril 19, 2011,\t Interface Version: TW0A.00.26.00\r\n\r\n",
                      0),
              0u)
        << s;
    const std::string sEnd = "\r\n\r\nPress any key to continue ....";
    ASSERT_GT(s.size(), sEnd.size());
    EXPECT_EQ(s.substr(s.size() - sEnd.size()), sEnd);
    std::strcpy(Main.szMain_title, szTitle);

    struct Status_case {
        std::uint32_t tLink;
        const char *szExpected;
    };
    // The status text is built from the main link's status, name, vendor ID and product ID, and
    // tLink decides which lines follow. These fields are shared with later tests and are reset
    // below.
    std::strcpy(Link_session().Main_comm.szStatus, "USB Open");
    std::strcpy(Link_session().Main_comm.szName, "Tintwand Pocket");
    Link_session().Main_comm.dVendor_id = 0x1A2B;
    Link_session().Main_comm.dProduct_id = 0x5062;
    // Each tLink value is paired with the exact text expected. Any non-zero value starts with the
    // status string; with 0x11 the IDs print in lower-case hex, so 0x1A2B appears as 0x1a2b.
    const Status_case qCases[] = {
        {0, "Comm ports closed"},
        {0x11, "USB Open\r\nTintwand Pocket\r\nVID=0x1a2b, PID=0x5062"},
        {0x101, "USB Open\r\nRS232 Comm 1 open"},
        {0x801, "USB Open\r\nRS232 Comm 4 open"},
        {0x601, "USB Open\r\nRS232 Comm 2 open"},
        {0x18, "USB Open\r\nFailed to open USB port"},
        {0x208, "USB Open\r\nFailed to open RS232 port"},
        // A search in progress shows what it tries.
        {0x2, "USB Open"},
        {0x12, "USB Open"},
    };
    for (const Status_case &c : qCases) {
        Link_session().Main_comm.tLink = c.tLink;
        Main_status_text(sz, sizeof sz);
        // std::hex makes a failure message show the flag word in the same hex form as the table.
        EXPECT_STREQ(sz, c.szExpected) << std::hex << c.tLink;
    }
    Link_session().Main_comm.tLink = 0;
    // A non-zero dRenesas_error adds a second line below the closed-ports text.
    Link_session().dRenesas_error = 7;
    Main_status_text(sz, sizeof sz);
    EXPECT_STREQ(sz, "Comm ports closed\r\nCommand failed execute");
    // The error, status and name are cleared so tests that run later start from an empty link.
    Link_session().dRenesas_error = 0;
    Link_session().Main_comm.szStatus[0] = 0;
    Link_session().Main_comm.szName[0] = 0;

    // Codes 0 and 5 both give "Not Interfaced"; 1 and 2 share one map heading, and 3 and 4 share
    // another.
    EXPECT_STREQ(Main_memory_map_text(0), "Not Interfaced");
    EXPECT_STREQ(Main_memory_map_text(5), "Not Interfaced");
    for (std::uint32_t k : {1u, 2u})
        EXPECT_EQ(
            std::string(Main_memory_map_text(k)).rfind("Interfaced to Tintwand EzUSB\r\n\r\n --- MEMORY MAP ---", 0),
            0u);
    for (std::uint32_t k : {3u, 4u})
        EXPECT_EQ(std::string(Main_memory_map_text(k)).rfind("Interfaced to Renesas H8SX\\1653\r\n", 0), 0u);
    EXPECT_NE(std::string(Main_memory_map_text(1)).find("External RAM Length:    \t64k"), std::string::npos);
    EXPECT_NE(std::string(Main_memory_map_text(4)).find("IO Length:              \t0x00040000\r\n\r\n"),
              std::string::npos);
}

// Paints the face into a memory device context the size of the client area.
struct Face_canvas {
    // Memory device context that the face is painted into; the tests read its pixels.
    HDC hDC;
    HBITMAP hBitmap;
    // The object that was selected into hDC before the bitmap; it is selected back before hBitmap
    // is deleted.
    HGDIOBJ hOld;
    // Client rectangle of the window, read once; the tests place their sample areas from its right
    // edge.
    RECT rc;
    explicit Face_canvas(HWND hWnd)
    {
        GetClientRect(hWnd, &rc);
        HDC hWindow = GetDC(hWnd);
        hDC = CreateCompatibleDC(hWindow);
        // The bitmap is one pixel larger than the client rectangle in each direction. It is filled
        // with magenta first, so any pixel the face does not paint stays magenta; the small-window
        // test relies on this.
        hBitmap = CreateCompatibleBitmap(hWindow, rc.right + 1, rc.bottom + 1);
        // The window DC is needed only as a pattern for the compatible DC and bitmap, so it is
        // released right away.
        ReleaseDC(hWnd, hWindow);
        hOld = SelectObject(hDC, hBitmap);
        RECT rcAll{0, 0, rc.right + 1, rc.bottom + 1};
        HBRUSH hMagenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(hDC, &rcAll, hMagenta);
        DeleteObject(hMagenta);
        // Painting into the memory DC lets the test read pixels without relying on what is shown
        // on screen.
        Main_paint_face(hWnd, hDC);
    }
    ~Face_canvas()
    {
        // The original object is selected back before the bitmap is deleted, because GDI does not
        // delete a bitmap that is still selected into a DC.
        SelectObject(hDC, hOld);
        DeleteObject(hBitmap);
        DeleteDC(hDC);
    }
    // The mask keeps the low 24 bits so the value compares directly with RGB values; CLR_INVALID
    // (0xFFFFFFFF), returned outside the bitmap, would read as white.
    COLORREF at(int x, int y) const { return GetPixel(hDC, x, y) & 0xFFFFFF; }
    // Counts pure black pixels in the area, with left and top included and right and bottom
    // excluded.
    int nBlack(RECT area) const
    {
        int n = 0;
        for (int y = area.top; y < area.bottom; y += 1)
            for (int x = area.left; x < area.right; x += 1) n += at(x, y) == RGB(0, 0, 0);
        return n;
    }
};

TEST(Main_window, face_is_painted_on_its_background)
{
    int nBlack_first = 0, nBlack_second = 0;
    COLORREF crCorner = 0;
    bool bMenu_after_paint = false;
    Run_program([&] {
        Face_canvas face(Main.hMain_window);
        // Pixel (2, 2) must be the face background RGB(240, 240, 220), not the magenta fill, which
        // shows the face painted its own background.
        crCorner = face.at(2, 2);
        // Release face: the first lines, then the legal notice further down.
        // Link status face: the framed status, then the memory map text below the frame.
        HGDIOBJ hOld = SelectObject(face.hDC, GetStockObject(iProduct_mode >= 2 ? ANSI_VAR_FONT : ANSI_FIXED_FONT));
        SIZE cell{};
        GetTextExtentPoint32A(face.hDC, "X", 1, &cell);
        SelectObject(face.hDC, hOld);
        // With cell.cy = 16, the second band starts at 20 + 8 * 16 = 148 in modes 2 and 3, and at
        // 20 + 16 + 40 + 20 = 96 otherwise. Each band is two lines tall and kept 10 pixels from
        // both sides.
        LONG yFirst = 20, ySecond = iProduct_mode >= 2 ? 20 + 8 * cell.cy : 20 + cell.cy + cell.cy * 5 / 2 + 20;
        nBlack_first = face.nBlack({10, yFirst, face.rc.right - 10, yFirst + 2 * cell.cy});
        nBlack_second = face.nBlack({10, ySecond, face.rc.right - 10, ySecond + 2 * cell.cy});
        // Painting must not remove the menu bar in the modes that have one.
        bMenu_after_paint = GetMenu(Main.hMain_window) != nullptr;
    });
    EXPECT_EQ(crCorner, RGB(240, 240, 220));
    EXPECT_GT(nBlack_first, 50) << "the release text or the framed status";
    EXPECT_GT(nBlack_second, 20) << "the legal notice or the memory map text";
    EXPECT_EQ(bMenu_after_paint, iProduct_mode <= 1);
}

TEST(Main_window, small_client_area_paints_nothing)
{
    COLORREF crCorner = 0;
    Run_program([&] {
        RECT rcWindow{}, rc{};
        GetWindowRect(Main.hMain_window, &rcWindow);
        GetClientRect(Main.hMain_window, &rc);
        // Frame height is the window height minus the client height, so a window of frame + 20
        // leaves a client area about 20 pixels high; the asserts require it to be between 2 and
        // 30.
        LONG nFrame = (rcWindow.bottom - rcWindow.top) - rc.bottom;
        SetWindowPos(Main.hMain_window, nullptr, 0, 0, rcWindow.right - rcWindow.left, nFrame + 20,
                     SWP_NOZORDER | SWP_NOMOVE);
        GetClientRect(Main.hMain_window, &rc);
        ASSERT_LT(rc.bottom, 30);
        ASSERT_GT(rc.bottom, 2);
        Face_canvas face(Main.hMain_window);
        // In so short a client area the face paints nothing, so pixel (1, 1) keeps the canvas's
        // magenta fill.
        crCorner = face.at(1, 1);
    });
    EXPECT_EQ(crCorner, RGB(255, 0, 255));
}

TEST(Main_window, timer_ticks_first_after_100_ms_then_follow_closely)
{
    DWORD dTicks_early = 99, dTicks_late = 0;
    DWORD dStart = 0;
    // The first run reads the counter with the short time 30, before the first tick is due at 100
    // ms, so the counter must still be zero.
    Run_program(
        [&] {
            dStart = GetTickCount();
            dTicks_early = Main.dMain_ticks;
        },
        30);
    // A second run observes the chain over half a second.
    Run_program([&] { dTicks_late = Main.dMain_ticks; }, 600);
    EXPECT_EQ(dTicks_early, 0u) << "no tick before 100 ms";
    // Ticks spaced 100 ms apart could reach at most about 5 in 600 ms. More than 10 needs the 10
    // ms follow-up spacing: after the first tick at 100 ms, 500 ms could hold about 50 ticks.
    EXPECT_GT(dTicks_late, 10u) << "ticks follow 10 ms after each tick, not every 100 ms";
    (void)dStart;
}

TEST(Main_window, key_and_click_rules)
{
    UINT uPosted_key = 0, uPosted_click = 0;
    Run_program([&] {
        MSG msg;
        // Drains WM_COMMAND messages already queued for the window, so the checks below only see a
        // command posted by the key or the click.
        while (PeekMessageA(&msg, Main.hMain_window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {}
        // SendMessageA runs the window procedure before returning, so any command it posts is
        // already queued when PeekMessageA looks.
        SendMessageA(Main.hMain_window, WM_KEYDOWN, 'A', 0);
        if (PeekMessageA(&msg, Main.hMain_window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) uPosted_key = LOWORD(msg.wParam);
        SendMessageA(Main.hMain_window, WM_LBUTTONDOWN, 0, 0);
        if (PeekMessageA(&msg, Main.hMain_window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            uPosted_click = LOWORD(msg.wParam);
    });
    // Only modes 2 and 3 turn a key or a click into a posted command, with the same IDs the loader
    // test sends; modes 0 and 1 post nothing.
    const UINT qExpected[4] = {0, 0, 2154, 2156};
    EXPECT_EQ(uPosted_key, qExpected[iProduct_mode]);
    EXPECT_EQ(uPosted_click, qExpected[iProduct_mode]);
}

TEST(Main_window, loader_command_hides_the_window_and_opens_the_loader_with_the_mode)
{
    const std::uint32_t dLoader = iProduct_mode == 2 ? 31 : 32;
    const UINT uCommand = iProduct_mode == 2 ? 2154 : 2156;
    bool bVisible_without = false, bVisible_with = true, bOpen = false, bPosted_again = true;
    bool bBlocks = false;
    int nSecond_opens = -1;
    lLoader_param = -1;
    Run_program([&] {
        // Without the loader's code the window stays: nothing would open. (The
        // program's own loader dialog is modal; a row without a procedure stands
        // for a build without it.)
        Dlg_register(dLoader, 0x2, 9, 0, "", 0, "TEST_PLAIN_DLG", nullptr);
        SendMessageA(Main.hMain_window, WM_COMMAND, uCommand, 0);
        bVisible_without = IsWindowVisible(Main.hMain_window);
        Dlg_register(dLoader, 0x2, 9, 0, "", 0, "TEST_PLAIN_DLG", Loader_proc);
        SendMessageA(Main.hMain_window, WM_COMMAND, uCommand, 0);
        bVisible_with = IsWindowVisible(Main.hMain_window);
        bOpen = Dlg_is_open(dLoader);
        bBlocks = true;
        // After the command opens the loader, every flash block must have a buffer.
        for (const FLASH_block &b : gFlash_image.qBlocks) bBlocks &= b.qbyData != nullptr;
        // While the loader is open a click does nothing.
        MSG msg;
        SendMessageA(Main.hMain_window, WM_RBUTTONDOWN, 0, 0);
        // PeekMessageA returns non-zero only when it removed a command, so false means the click
        // posted nothing.
        bPosted_again = PeekMessageA(&msg, Main.hMain_window, WM_COMMAND, WM_COMMAND, PM_REMOVE);
        // A second press queued before the loader opened reaches the window while
        // the loader runs: it opens no second loader.
        const int nBefore = nLoader_opened;
        SendMessageA(Main.hMain_window, WM_COMMAND, uCommand, 0);
        // A difference of zero means the repeated command caused no new WM_INITDIALOG.
        nSecond_opens = nLoader_opened - nBefore;
        // The loader is closed so the program can end and Run_program can return.
        Dlg_close(dLoader, 0);
    });
    EXPECT_TRUE(bVisible_without);
    EXPECT_TRUE(bOpen);
    EXPECT_TRUE(bBlocks);
    // Loader_proc stored the lParam of WM_INITDIALOG, which must equal the product mode.
    EXPECT_EQ(lLoader_param, static_cast<LPARAM>(iProduct_mode));
    EXPECT_EQ(bVisible_with, iProduct_mode == 0); // hidden in every mode but 0
    EXPECT_FALSE(bPosted_again);
    EXPECT_EQ(nSecond_opens, 0);
}

// The recovery of the fatal heap question releases every block and closes every
// dialog: the flash block table forgets its buffers (the next tool allocates new
// ones) and the program goes on from its main window, which the boot loader and the
// updater had hidden.
TEST(Main_window, heap_recovery_forgets_the_flash_buffers_and_shows_the_main_window)
{
    const std::uint32_t dLoader = iProduct_mode == 2 ? 31 : 32;
    const UINT uCommand = iProduct_mode == 2 ? 2154 : 2156;
    bool bOpen = false, bForgotten = true, bVisible = false, bAllocated_anew = true;
    std::uint32_t nBlocks_after = 99;
    Run_program([&] {
        // Answers Yes to the question raised by the free call below; the scripted answer lasts
        // until the end of the lambda.
        Scripted_answers answers(IDYES);
        Dlg_register(dLoader, 0x2, 9, 0, "", 0, "TEST_PLAIN_DLG", Loader_proc);
        SendMessageA(Main.hMain_window, WM_COMMAND, uCommand, 0);
        bOpen = Dlg_is_open(dLoader);
        void *lpUnknown = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x10));
        Mem_free(&lpUnknown); // an address no block has: the fatal question, answered Yes
        // Pump processes the queued messages so the recovery, which closes dialogs and shows the
        // window, has run before the checks.
        Pump();
        for (const FLASH_block &b : gFlash_image.qBlocks) bForgotten &= b.qbyData == nullptr;
        nBlocks_after = Mem_blocks().size();
        bVisible = IsWindowVisible(Main.hMain_window) && !Dlg_is_open(dLoader);
        // After the recovery the block list is empty, so a new preparation must add exactly
        // N_FLASH_BLOCKS blocks and give each table entry a buffer again.
        Main_prepare_flash_blocks();
        for (const FLASH_block &b : gFlash_image.qBlocks) bAllocated_anew &= b.qbyData != nullptr;
        bAllocated_anew &= Mem_blocks().size() == N_FLASH_BLOCKS;
    });
    EXPECT_TRUE(bOpen);
    EXPECT_EQ(nBlocks_after, 0u);
    EXPECT_TRUE(bForgotten) << "no entry of the table may keep a released block";
    EXPECT_TRUE(bVisible) << "the program carries on from its main window";
    EXPECT_TRUE(bAllocated_anew);
}

TEST(Main_window, flash_block_buffers_are_prepared_once_and_released_at_the_end)
{
    std::uint32_t nAfter_first = 0, nAfter_second = 0;
    bool bErased = true, bNamed = true;
    Run_program([&] {
        // The first call registers one block per table entry, named "FlashBlock" and sized like
        // the entry, and fills it with 0xFF. The second call must add nothing.
        Main_prepare_flash_blocks();
        nAfter_first = Mem_blocks().size();
        for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
            const FLASH_block &b = gFlash_image.qBlocks[i];
            bNamed &= std::strcmp(Mem_blocks()[i].szName, "FlashBlock") == 0 && Mem_blocks()[i].dLength == b.dSize;
            // Samples every 97th byte and also the last byte, which the step of 97 may skip.
            for (std::uint32_t k = 0; k < b.dSize; k += 97) bErased &= b.qbyData[k] == 0xFF;
            bErased &= b.qbyData[b.dSize - 1] == 0xFF;
        }
        Main_prepare_flash_blocks();
        nAfter_second = Mem_blocks().size();
    });
    EXPECT_EQ(nAfter_first, N_FLASH_BLOCKS);
    EXPECT_EQ(nAfter_second, N_FLASH_BLOCKS);
    EXPECT_TRUE(bErased);
    EXPECT_TRUE(bNamed);
    // Checked after Run_program returns: ending the main window must have released every block and
    // cleared each table pointer.
    EXPECT_EQ(Mem_blocks().size(), 0u) << "the main window's end releases every block";
    for (const FLASH_block &b : gFlash_image.qBlocks) EXPECT_EQ(b.qbyData, nullptr);
}

TEST(Main_window, open_usb_searches_the_main_link_and_menu_state_follows_the_handles)
{
    if (iProduct_mode != 0) GTEST_SKIP() << "the Port menu of the utilities suite";
    std::uint32_t iPort = 0;
    KRV_COMM *lpSearched = nullptr;
    UINT uOpen_closed = 0, uClose_closed = 0, uOpen_open = 0, uClose_open = 0;
    std::uint32_t bReport = 0;
    std::uint32_t tFailed = 0;
    // Declared outside Run_program so the question asked during the run stays in qAsked for the
    // checks afterwards.
    Scripted_answers answers(IDOK);
    Run_program([&] {
        HMENU hMenu = GetMenu(Main.hMain_window);
        // With no link open, the open items are enabled and Close Port is greyed.
        uOpen_closed = GetMenuState(hMenu, IDM_OPEN_USB, MF_BYCOMMAND);
        uClose_closed = GetMenuState(hMenu, IDM_CLOSE_PORT, MF_BYCOMMAND);
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
        bReport = Link_session().bReport_errors;
        tFailed = Link_session().Main_comm.tLink;
        iPort = Link_session().Main_comm.iPort;
        lpSearched = Link_session().lpComm;
        // A link with an open handle greys the open items on the next paint.
        Link_session().Main_comm.hRS232 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // Invalidating and then calling UpdateWindow sends WM_PAINT at once, and the menu states
        // are checked after that paint.
        InvalidateRect(Main.hMain_window, nullptr, TRUE);
        UpdateWindow(Main.hMain_window);
        hMenu = GetMenu(Main.hMain_window);
        uOpen_open =
            GetMenuState(hMenu, IDM_OPEN_USB, MF_BYCOMMAND) | GetMenuState(hMenu, IDM_OPEN_RS232, MF_BYCOMMAND);
        uClose_open = GetMenuState(hMenu, IDM_CLOSE_PORT, MF_BYCOMMAND);
        // Closing the port must set hRS232 to INVALID_HANDLE_VALUE and set the status text checked
        // at the end.
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_CLOSE_PORT, 0);
    });
    EXPECT_FALSE(uOpen_closed & MF_GRAYED);
    EXPECT_TRUE(uClose_closed & MF_GRAYED);
    EXPECT_EQ(bReport, 1u);
    // Nothing answered on USB: the failure is said once, with its reason.
    EXPECT_EQ(tFailed & (LINK_UP | LINK_SEARCHING | LINK_NOT_FOUND), LINK_NOT_FOUND);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sCaption, "Open USB");
    EXPECT_NE(qAsked[0].sText.find("Failed to open USB port"), std::string::npos) << qAsked[0].sText;
    EXPECT_NE(qAsked[0].sText.find("USB not connected or power off"), std::string::npos) << qAsked[0].sText;
    EXPECT_EQ(iPort, LINK_PORT_USB);
    EXPECT_EQ(lpSearched, &Link_session().Main_comm);
    EXPECT_TRUE(uOpen_open & MF_GRAYED);
    EXPECT_FALSE(uClose_open & MF_GRAYED);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Ports closed, not interfaced");
    EXPECT_EQ(Link_session().Main_comm.hRS232, INVALID_HANDLE_VALUE);
}

TEST(Main_window, compatibility_question_caption_and_answer)
{
    LINK_session &S = Link_session();
    struct Case {
        const char *szVersion;
        int iAnswer;
        const char *szCaption;
        bool bClosed;
    };
    // A caption taken from the version text is cut to 24 characters: "Ver 2.17 of a very long " is
    // 24. The other two versions get the fixed caption. Yes must close the link (tLink becomes 0);
    // No leaves it open.
    const Case qCases[] = {
        {"Ver 2.17 of a very long version text", IDYES, "Ver 2.17 of a very long ", true},
        {"TW0A.00.26.00", IDNO, "Not a KRV Target", false},
        {"", IDYES, "Not a KRV Target", true},
    };
    for (const Case &c : qCases) {
        Scripted_answers answers(c.iAnswer);
        Link_session().lpComm = &Link_session().Main_comm;
        Link_session().Main_comm.tLink = LINK_UP | LINK_ERR_TARGET;
        std::strcpy(Link_session().Main_comm.szVersion, "");
        // strcpy empties the field first; strncat then copies at most the field size minus one and
        // always adds the terminator, so the long version text is cut to fit.
        std::strncat(Link_session().Main_comm.szVersion, c.szVersion, sizeof Link_session().Main_comm.szVersion - 1);
        Main_compatibility_question();
        ASSERT_EQ(qAsked.size(), 1u);
        EXPECT_EQ(qAsked[0].sText, "Interface version is not compatable.\r\nClose communications (recommended)?");
        EXPECT_EQ(qAsked[0].sCaption, c.szCaption);
        EXPECT_EQ(qAsked[0].uType, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_TOPMOST));
        EXPECT_EQ(Link_session().Main_comm.tLink == 0, c.bClosed) << c.szVersion;
    }
    // Closes the shared link after the loop so later tests do not start with it open.
    vLink_close(S);
}

TEST(Main_window, commands_of_absent_dialogs_open_nothing)
{
    struct Command {
        UINT uId;
        std::uint32_t dNumber;
    };
    // Pairs of a command ID and the dialog number it would open. Commands whose dialog
    // Dlg_available reports are skipped; each other command must open no dialog at all.
    const Command qCommands[] = {{2459, 11}, {2497, 11}, {2334, 10}, {2336, 14}, {2489, 12}, {2503, 13},
                                 {2333, 16}, {2335, 17}, {2328, 15}, {2329, 25}, {2323, 27}, {2325, 20},
                                 {2327, 19}, {2326, 18}, {2331, 22}, {2330, 23}, {2452, 5},  {2146, 6}};
    bool bAny_open = true, bAlive = false;
    int nSent = 0;
    Run_program([&] {
        for (const Command &c : qCommands) {
            if (Dlg_available(c.dNumber)) continue; // arrived with its own issue
            SendMessageA(Main.hMain_window, WM_COMMAND, c.uId, 0);
            ++nSent;
        }
        Pump();
        bAny_open = false;
        // Checks every dialog slot from 0 to N_DLG_ENTRIES - 1, not only the slots listed above.
        for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) bAny_open |= Dlg_is_open(n);
        bAlive = IsWindow(Main.hMain_window) && IsWindowVisible(Main.hMain_window);
    });
    EXPECT_FALSE(bAny_open);
    EXPECT_TRUE(bAlive);
    (void)nSent;
}

TEST(Main_window, status_and_about_commands_open_and_close_their_dialogs)
{
    bool bStatus_open = false, bStatus_closed = false, bAbout_open = false;
    std::uint32_t dAbout_kind = 0;
    Run_program([&] {
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_UTILITY_STATUS, 0);
        Pump();
        bStatus_open = Dlg_is_open(DLG_UTILITY_STATUS);
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_UTILITY_STATUS, 0); // chosen twice: closes
        Pump();
        bStatus_closed = !Dlg_is_open(DLG_UTILITY_STATUS);
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_ABOUT, 0);
        Pump();
        bAbout_open = Dlg_is_open(DLG_ABOUT);
        // The About dialog must report icon kind 10.
        dAbout_kind = Dlg_icon_kind(DLG_ABOUT);
        Dlg_close(DLG_ABOUT, 0);
    });
    EXPECT_TRUE(bStatus_open);
    EXPECT_TRUE(bStatus_closed);
    EXPECT_TRUE(bAbout_open);
    EXPECT_EQ(dAbout_kind, 10u);
}

// Cancels the number box of the pause command once it is up.
std::string sPause_prompt;
// Thread timer callback (SetTimer with a null window). It waits until dialog 1 is open, then kills
// its own timer so it acts once, saves the box's window text and posts IDCANCEL to it.
void CALLBACK Cancel_box(HWND, UINT, UINT_PTR uId, DWORD)
{
    if (!Dlg_is_open(1)) return;
    KillTimer(nullptr, uId);
    char sz[200] = {};
    GetWindowTextA(Dlg_window(1), sz, sizeof sz);
    sPause_prompt = sz;
    PostMessageA(Dlg_window(1), WM_COMMAND, IDCANCEL, 0);
}

TEST(Main_window, cancelled_pause_entry_opens_nothing)
{
    if (iProduct_mode != 0) GTEST_SKIP() << "the Shared DB menu of the utilities suite";
    bool bPause_open = true, bBox_closed = false;
    sPause_prompt.clear();
    Run_program([&] {
        // The timer is set before the command, so it is already running if the number box runs its
        // own message loop inside SendMessageA.
        SetTimer(nullptr, 0, 100, Cancel_box);
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_PAUSE, 0);
        Pump();
        bBox_closed = !Dlg_is_open(1);
        // After the cancel, the dialog the test tracks as the pause dialog must not have opened.
        bPause_open = Dlg_is_open(3);
    });
    EXPECT_TRUE(bBox_closed);
    EXPECT_FALSE(bPause_open);
    EXPECT_NE(sPause_prompt.find("Enter pause in seconds"), std::string::npos) << sPause_prompt;
}

TEST(Main_window, class_registration_failure_ends_with_minus_one)
{
    Scripted_answers answers(IDOK);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = szMain_class;
    // Registering the class first makes Main_run's own registration fail, which leads to the -1
    // exit. The class is unregistered afterwards so later runs can register it.
    ASSERT_NE(RegisterClassA(&wc), 0);
    int iExit = Main_run(GetModuleHandleA(nullptr));
    UnregisterClassA(szMain_class, GetModuleHandleA(nullptr));
    EXPECT_EQ(iExit, -1);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sText, "Error registering window class");
    EXPECT_EQ(qAsked[0].uType, static_cast<UINT>(MB_ICONHAND | MB_TOPMOST));
}

LRESULT CALLBACK Refuse_windows(int nCode, WPARAM wParam, LPARAM lParam)
{
    // Returning non-zero for HCBT_CREATEWND refuses the window, so window creation inside Main_run
    // fails. Every other hook code is passed on unchanged.
    if (nCode == HCBT_CREATEWND) return 1;
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

TEST(Main_window, window_creation_failure_ends_with_33)
{
    Scripted_answers answers(IDOK);
    // The hook covers only this thread and is removed right after Main_run, so later tests can
    // create windows again.
    HHOOK hHook = SetWindowsHookExA(WH_CBT, Refuse_windows, nullptr, GetCurrentThreadId());
    ASSERT_NE(hHook, nullptr);
    int iExit = Main_run(GetModuleHandleA(nullptr));
    UnhookWindowsHookEx(hHook);
    // A failed window creation ends with 33 and shows one message box with an exclamation icon.
    EXPECT_EQ(iExit, 33);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sText, "Window creation failed!");
    EXPECT_EQ(qAsked[0].uType, static_cast<UINT>(MB_ICONEXCLAMATION | MB_TOPMOST));
}

} // namespace
