// The dialog registry and manager, the progress display and the recovery of
// the fatal-error question, with test dialogs under the real main window.
#include "link/link.h"
#include "link/renesas.h"
#include "app/dialogs.h"
#include "app/main.h"
#include "app/placement.h"
#include "base/memory.h"
#include "app/progress.h"
#include "base/text_win.h"
#include "base/wait.h"
#include "tests/support/main_run.h"
#include "tests/support/scripted_answers.h"
#include "tests/support/win_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using shell_test::Pump;
using shell_test::qAsked;
using shell_test::Scripted_answers;

// What the test dialogs saw.
std::array<int, N_DLG_ENTRIES> qUpdates{};
// Both arrays are indexed by dialog number: qUpdates counts the DLG_UPDATE commands a test
// procedure handled, and qParams keeps the LPARAM its WM_INITDIALOG carried. Manager::SetUp zeroes
// both, so every test starts from nothing.
std::array<LPARAM, N_DLG_ENTRIES> qParams{};

// States the manager reaches only by timing, set by hand.
void vMark_update_pending(std::uint32_t dNumber)
{
    // Dlg_entry_copy hands back a copy, so the flag is set on that copy and written back with
    // Dlg_put_entry. This makes a posted update look still pending without racing the tick that
    // would normally set it.
    DLG_entry e = Dlg_entry_copy(dNumber);
    e.bUpdate_posted = 1;
    Dlg_put_entry(dNumber, e);
}
void vForget_icon_drawn(std::uint32_t dNumber)
{
    // Clearing dIcon_drawn in the same copy-and-put way lets a later tick show whether it stepped
    // the icon again: a nonzero value after the tick means it drew.
    DLG_entry e = Dlg_entry_copy(dNumber);
    e.dIcon_drawn = 0;
    Dlg_put_entry(dNumber, e);
}

// One procedure per dialog number, following the manager's protocol.
template <std::uint32_t N> INT_PTR CALLBACK Test_proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Each instantiation is its own procedure with N fixed at compile time. That lets one template
    // serve every test dialog without looking up its number from the window, and N indexes qParams
    // and qUpdates directly.
    switch (uMsg) {
    case WM_INITDIALOG:
        qParams[N] = lParam;
        // Dlg_init runs inside WM_INITDIALOG, before the dialog is shown. Returning TRUE lets the
        // system set the default focus.
        Dlg_init(hWnd, N, 1);
        return TRUE;
    case WM_SIZE: Dlg_on_size(N, wParam, lParam); return TRUE;
    case WM_DRAWITEM: return Dlg_draw_item(N, reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
    case WM_COMMAND:
        // Each update is counted, then marked handled. Until Dlg_update_done runs the entry stays
        // pending and later ticks post nothing, so a test that counts updates over several ticks
        // would stall after the first.
        if (LOWORD(wParam) == DLG_UPDATE) {
            ++qUpdates[N];
            Dlg_update_done(N);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            Dlg_close(N, 0);
            return TRUE;
        }
        // The own tab's command reopens the dialog in place. Zero is excluded because many
        // registered entries carry command id 0, and a command of 0 would otherwise count as a
        // tab.
        if (LOWORD(wParam) != 0 && LOWORD(wParam) == Dlg_entry_copy(N).dCommand_id) {
            Dlg_tab_click(N, LOWORD(wParam));
            return TRUE;
        }
        // The other entries are scanned for the command's id. A match is the tab of another
        // dialog, and Dlg_tab_click(N, id) closes this one and opens that one. For example,
        // command 2328 sent to dialog 16 finds entry 15.
        for (std::uint32_t k = 0; k < N_DLG_ENTRIES; ++k)
            if (Dlg_entry_copy(k).dCommand_id == LOWORD(wParam) && LOWORD(wParam) != 0) {
                Dlg_tab_click(N, LOWORD(wParam));
                return TRUE;
            }
        // Commands that are neither updates, Cancel nor a tab return FALSE and are left to default
        // dialog handling.
        return FALSE;
    case WM_CLOSE: Dlg_close(N, 0); return TRUE;
    default: return FALSE;
    }
}

// The real main window (its creation registers every dialog), hidden tests run under it.
class Manager : public ::testing::Test {
protected:
    // The main window is opened once for the whole suite and its subclasses, not per test. Every
    // test therefore shares the same main window and registry.
    static void SetUpTestSuite() { wt_test_support::Main_window_open("Dialog manager test"); }
    static void TearDownTestSuite() { wt_test_support::Main_window_close(); }
    void SetUp() override
    {
        // Every number is closed, even ones not open, and the queue is pumped before
        // Dlg_register_all puts the real table back. This undoes the re-registrations with test
        // procedures that earlier tests made, and no window built under a test procedure outlives
        // its test.
        for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) Dlg_close(n, 0);
        Pump();
        Dlg_register_all();
        qUpdates.fill(0);
        qParams.fill(0);
    }
    void TearDown() override
    {
        // Closing and pumping again ends the last test's windows before the suite's main window is
        // closed.
        for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) Dlg_close(n, 0);
        Pump();
    }
    static HWND hOpen(std::uint32_t n, LPARAM lParam = 0)
    {
        // For the modeless registrations these tests use, Dlg_open's result is taken as the new
        // window's handle, and 0 means nothing opened. The pump lets messages the dialog posted to
        // itself during creation run before the test looks at it.
        HWND hWnd = reinterpret_cast<HWND>(Dlg_open(n, lParam));
        Pump();
        return hWnd;
    }
    static RECT rcOf(HWND hWnd)
    {
        RECT rc{};
        GetWindowRect(hWnd, &rc);
        return rc;
    }
    // The five tabbed test dialogs under the numbers and commands of the target group.
    static void Register_target_group()
    {
        // These use the same numbers, flags, tab indices, labels and commands as the real rows for
        // 16, 17, 15, 25 and 27, in table order, but with icon kind 0, a test template and
        // Test_proc. Tab layout and switching thus run against dialogs whose handling the test
        // controls.
        Dlg_register(16, 0x10002, 0, 0, "Settings", 2333, "TEST_TAB_DLG", Test_proc<16>);
        Dlg_register(17, 0x10002, 0, 1, "Structures", 2335, "TEST_TAB_DLG", Test_proc<17>);
        Dlg_register(15, 0x10002, 0, 2, "Live Data", 2328, "TEST_TAB_DLG", Test_proc<15>);
        Dlg_register(25, 0x10002, 0, 3, "Meas Details", 2329, "TEST_TAB_DLG", Test_proc<25>);
        Dlg_register(27, 0x10002, 0, 4, "Cmmd Test", 2323, "TEST_TAB_DLG", Test_proc<27>);
    }
};

// ---------------------------------------------------------------- registration

struct Registered {
    // One row per expected registration, field for field as Dlg_register receives them.
    std::uint32_t dNumber, dFlags, dIcon_kind, dTab_index;
    const char *szLabel;
    std::uint32_t dCommand_id;
    const char *szTemplate;
};
// The rows are in the exact order Dlg_register_all must register them, since the test below
// compares positions as well as contents. Only the five tabbed rows carry a label and a command,
// and their dTab_index 0 to 4 sets each tab's height in the column at 25 pixels per index.
constexpr Registered qREGISTERED[] = {
    {10, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_PORTS_DLG"},
    {14, 0x3, 9, 0, "", 0, "KRV_COMM_USB_PLUG_PLAY_DLG"},
    {11, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_RS232_DLG"},
    {12, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_PARALLEL_DLG"},
    {13, 0x3, 9, 0, "", 0, "KRV_COMM_SETUP_USB_DLG"},
    {26, 0x3, 9, 0, "", 0, "KRV_COMM_TRANSFER_DLG"},
    {16, 0x10002, 11, 0, "Settings", 2333, "KRV_COMM_SETTINGS_DLG"},
    {17, 0x10002, 0, 1, "Structures", 2335, "KRV_COMM_STRUCTURES_DLG"},
    {15, 0x10002, 11, 2, "Live Data", 2328, "KRV_COMM_LIVE_DATA_DLG"},
    {25, 0x10002, 11, 3, "Meas Details", 2329, "KRV_COMM_MEASUREMENT_DLG"},
    {27, 0x10002, 11, 4, "Cmmd Test", 2323, "KRV_COMM_COMMAND_TESTER_DLG"},
    {1, 0x33, 0, 0, "", 0, "BUTTON_BOX_DLG"},
    {3, 0x3, 0, 0, "", 0, "PAUSE_DLG"},
    {4, 0x3, 0, 0, "", 0, "ROMAN_DATE_DLG"},
    {6, 0x2, 0, 0, "", 0, "EDIT_TEXT_DLG"},
    {7, 0x2, 0, 0, "", 0, "ABOUT_DLG"},
    {2, 0x2, 0, 0, "", 0, "UTILITY_STATUS_DLG"},
    {5, 0x2, 0, 0, "", 0, "RESOURCE_DLG"},
    {21, 0x3, 0, 0, "", 0, "KRV_COMM_TW_ADDRESS_DLG"},
    {18, 0x3, 12, 0, "", 0, "KRV_COMM_TW_USB_STATUS_DLG"},
    {19, 0x2, 0, 0, "", 0, "KRV_COMM_TW_USB_TEST_DLG"},
    {20, 0x2, 0, 0, "", 0, "KRV_COMM_TW_RS232_TEST_DLG"},
    {22, 0x3, 9, 0, "", 0, "KRV_COMM_RENESAS_TESTER_DLG"},
    {23, 0x3, 9, 0, "", 0, "KRV_COMM_RENESAS_FLASH_DLG"},
    {24, 0x3, 9, 0, "", 0, "KRV_COMM_SELECT_BLOCKS_DLG"},
    {31, 0x3, 9, 0, "", 0, "KRV_COMM_TWII_BOOT_LOADER_DLG"},
    {32, 0x3, 9, 0, "", 0, "KRV_COMM_TWII_SOFTWARE_LOADER_DLG"},
};

TEST_F(Manager, every_dialog_is_registered_in_order_with_its_table_row)
{
    // The table has 27 rows, well within the 64 slots offered. A count other than the table's
    // stops the test before the per-row checks.
    std::uint32_t qdOrder[64];
    std::uint32_t n = Dlg_registered_numbers(qdOrder, 64);
    ASSERT_EQ(n, std::size(qREGISTERED));
    bool qbRegistered[N_DLG_ENTRIES] = {};
    for (std::uint32_t i = 0; i < n; ++i) {
        const Registered &r = qREGISTERED[i];
        EXPECT_EQ(qdOrder[i], r.dNumber) << "position " << i;
        const DLG_entry e = Dlg_entry_copy(r.dNumber);
        EXPECT_EQ(e.dFlags, r.dFlags) << r.dNumber;
        EXPECT_EQ(e.dIcon_kind, r.dIcon_kind) << r.dNumber;
        EXPECT_EQ(e.dTab_index, r.dTab_index) << r.dNumber;
        EXPECT_STREQ(e.szTab_label, r.szLabel) << r.dNumber;
        EXPECT_EQ(e.dCommand_id, r.dCommand_id) << r.dNumber;
        EXPECT_STREQ(e.szTemplate, r.szTemplate) << r.dNumber;
        qbRegistered[r.dNumber] = true;
    }
    // An entry of any number not in the table is expected blank, with zero flags and an empty
    // template, even after earlier tests registered numbers such as 40 to 42.
    for (std::uint32_t k = 0; k < N_DLG_ENTRIES; ++k) {
        if (qbRegistered[k]) continue;
        EXPECT_EQ(Dlg_entry_copy(k).dFlags, 0u) << k;
        EXPECT_EQ(Dlg_entry_copy(k).szTemplate[0], 0) << k;
    }
}

TEST_F(Manager, dialogs_without_their_code_open_nothing)
{
    // Every dialog of the table has its code now.
    for (const Registered &r : qREGISTERED) EXPECT_TRUE(Dlg_available(r.dNumber)) << r.dNumber;
    // A dialog registered without its procedure is listed but opens nothing.
    Scripted_answers answers(IDOK);
    Dlg_register(41, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", nullptr);
    // A null procedure makes the entry unavailable. Dlg_open then returns 0 and leaves nothing
    // open.
    EXPECT_FALSE(Dlg_available(41));
    EXPECT_EQ(Dlg_open(41, 0), 0);
    EXPECT_FALSE(Dlg_is_open(41));
}

TEST_F(Manager, too_long_tab_label_is_reported_and_left_blank)
{
    Scripted_answers answers(IDOK);
    // The label is 25 characters long. It is rejected with one question captioned "Internal DB
    // Error" whose text is the label, and the scripted IDOK answers that question. The entry keeps
    // an empty label.
    Dlg_register(40, 0x2, 0, 0, "A label of twenty-five ch", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sCaption, "Internal DB Error");
    EXPECT_EQ(qAsked[0].sText, "A label of twenty-five ch");
    EXPECT_STREQ(Dlg_entry_copy(40).szTab_label, "");
    // The same label cut to 24 characters is accepted without a further question, so 24 is the
    // longest label that fits.
    Dlg_register(40, 0x2, 0, 0, "A label of twenty-four c", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    EXPECT_EQ(qAsked.size(), 1u);
    EXPECT_STREQ(Dlg_entry_copy(40).szTab_label, "A label of twenty-four c");
}

// ---------------------------------------------------------------- open, close, fold

TEST_F(Manager, second_open_request_closes_the_dialog)
{
    // Under flags 0x2 a second open request closes the window. It returns 0, and the entry's show
    // state goes back to 0.
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40, 1234);
    ASSERT_TRUE(IsWindow(hWnd));
    EXPECT_EQ(Dlg_window(40), hWnd);
    EXPECT_EQ(qParams[40], 1234);
    EXPECT_EQ(Dlg_open(40, 0), 0);
    Pump();
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_FALSE(Dlg_is_open(40));
    EXPECT_EQ(Dlg_entry_copy(40).dShow_state, 0u);
}

TEST_F(Manager, second_open_request_folds_and_third_restores)
{
    // Under flags 0x4 a second request minimises the same window and a third restores it. The
    // handle stays the same, and dShow_state goes shown, then minimised, then shown.
    Dlg_register(41, 0x4, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<41>);
    HWND hWnd = hOpen(41);
    ASSERT_TRUE(IsWindow(hWnd));
    EXPECT_EQ(Dlg_entry_copy(41).dShow_state, DLG_SHOWN);
    EXPECT_EQ(Dlg_open(41, 0), 0);
    Pump();
    EXPECT_TRUE(IsIconic(hWnd));
    EXPECT_EQ(Dlg_entry_copy(41).dShow_state, DLG_MINIMISED);
    EXPECT_EQ(Dlg_open(41, 0), 0);
    Pump();
    EXPECT_FALSE(IsIconic(hWnd));
    EXPECT_EQ(Dlg_entry_copy(41).dShow_state, DLG_SHOWN);
    EXPECT_EQ(Dlg_window(41), hWnd);
}

// A visible window of a process (EnumWindows callback).
struct Process_window {
    DWORD dPid;
    HWND h;
};
// Returning TRUE tells EnumWindows to go on, and FALSE stops it. The first visible top-level
// window whose process id matches is stored in p->h, and windows of other processes are passed
// over.
BOOL CALLBACK Find_visible_of_process(HWND h, LPARAM l)
{
    auto *p = reinterpret_cast<Process_window *>(l);
    DWORD d = 0;
    GetWindowThreadProcessId(h, &d);
    if (d != p->dPid || !IsWindowVisible(h)) return TRUE;
    p->h = h;
    return FALSE;
}

TEST_F(Manager, another_programs_foreground_window_never_owns_a_dialog)
{
    // Another program (the utilities build) with its main window in the foreground.
    const std::wstring sProgram = wt_test_support::Sibling_path(L"wandtool-utils.exe");
    // CreateProcessW may write to its command-line buffer, so the line is kept in a writable
    // std::wstring and passed through data(). The quotes keep a path with spaces as one argument.
    std::wstring sLine = L"\"" + sProgram + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // With a null environment block the child inherits this process's variables. The variable is
    // therefore set only for the CreateProcessW call and removed at once, so later tests in this
    // process never see it.
    SetEnvironmentVariableA("TINTWAND_SIM", "Z:\\nonexistent\\none.hp");
    ASSERT_TRUE(CreateProcessW(sProgram.c_str(), sLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("TINTWAND_SIM", nullptr);
    // The other program ends with the test, whatever the test found.
    struct Ender {
        PROCESS_INFORMATION &pi;
        ~Ender()
        {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    } ender{pi};
    Process_window f{pi.dwProcessId, nullptr};
    // The loop polls at most 100 times, 100 ms apart, which is about ten seconds. Dlg_wait_ms
    // keeps this thread's messages handled while it waits for the child's first visible window.
    for (int i = 0; i < 100 && !f.h; ++i) {
        Dlg_wait_ms(100);
        EnumWindows(Find_visible_of_process, reinterpret_cast<LPARAM>(&f));
    }
    ASSERT_NE(f.h, nullptr) << "the other program shows no window";
    // With the other program's window in the foreground, a dialog gets no owner of
    // its (or this thread's active window); with one of ours, ours owns it.
    EXPECT_NE(Dlg_owner_for(f.h), f.h);
    EXPECT_EQ(Dlg_owner_for(Main.hMain_window), Main.hMain_window);
    EXPECT_EQ(Dlg_owner_for(nullptr), GetActiveWindow());
    EXPECT_TRUE(IsWindowEnabled(f.h)) << "the other program's window stays usable";
}

TEST_F(Manager, a_stale_handle_is_forgotten_and_a_new_instance_made)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    // DestroyWindow bypasses Dlg_close, so the entry still holds the dead handle. The next open
    // must see that the window is gone and create a new one instead of treating the request as a
    // second open that closes it.
    DestroyWindow(hWnd); // gone without the manager's close
    HWND hNew = hOpen(40);
    EXPECT_TRUE(IsWindow(hNew));
    EXPECT_EQ(Dlg_window(40), hNew);
}

TEST_F(Manager, plain_dialog_is_centred_over_the_main_window)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    RECT rcMain = rcOf(Main.hMain_window), rc = rcOf(hWnd);
    LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Centring uses left = (main left + main right - width) / 2 with integer division. For
    // example, a main window from 100 to 900 with a 300-wide dialog puts the dialog's left at 350.
    EXPECT_EQ(rc.left, (rcMain.right - w + rcMain.left) / 2);
    EXPECT_EQ(rc.top, (rcMain.bottom - h + rcMain.top) / 2);
}

TEST_F(Manager, placement_is_remembered_across_close_and_reopen)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    RECT rc = rcOf(hWnd);
    // The window is moved to 37,41 and grown by 20 by 10, so the reopen has to restore the size as
    // well as the position.
    SetWindowPos(hWnd, nullptr, 37, 41, rc.right - rc.left + 20, rc.bottom - rc.top + 10, SWP_NOZORDER);
    Pump();
    RECT rcMoved = rcOf(hWnd);
    Dlg_close(40, 0);
    Pump();
    HWND hAgain = hOpen(40);
    RECT rcAgain = rcOf(hAgain);
    EXPECT_EQ(rcAgain.left, rcMoved.left);
    EXPECT_EQ(rcAgain.top, rcMoved.top);
    EXPECT_EQ(rcAgain.right, rcMoved.right);
    EXPECT_EQ(rcAgain.bottom, rcMoved.bottom);
}

TEST_F(Manager, negative_top_is_moved_to_zero_on_close)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    RECT rc = rcOf(hWnd);
    // The window is moved to a top of -30 with its size kept. Right after the close, before any
    // pump, the stored rectangle is shifted down to top 0 with the same height. For example, a
    // 200-high window is stored from 0 to 200.
    SetWindowPos(hWnd, nullptr, 100, -30, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    Pump();
    Dlg_close(40, 0);
    EXPECT_EQ(Dlg_entry_copy(40).rcWindow.top, 0);
    EXPECT_EQ(Dlg_entry_copy(40).rcWindow.bottom, rc.bottom - rc.top);
}

// ---------------------------------------------------------------- tabbed dialogs

TEST_F(Manager, tabbed_dialog_opens_at_the_main_windows_right_edge_with_its_column)
{
    Register_target_group();
    // The template's own width, from a plain instance of it.
    Dlg_register(42, 0x2, 0, 0, "", 0, "TEST_TAB_DLG", Test_proc<42>);
    // A plain instance of the same template gives the template's own size. The tabbed instance is
    // expected 85 pixels wider for its tab column and just as high.
    RECT rcPlain = rcOf(hOpen(42));
    HWND hWnd = hOpen(16);
    ASSERT_TRUE(IsWindow(hWnd));
    RECT rcMain = rcOf(Main.hMain_window), rc = rcOf(hWnd);
    // The tabbed dialog's top is 93 pixels below the main window's top, and its right edge is 4
    // pixels inside the main window's right edge.
    EXPECT_EQ(rc.top, rcMain.top + 93);
    EXPECT_EQ(rc.right, rcMain.right - 4);
    EXPECT_EQ(rc.right - rc.left, rcPlain.right - rcPlain.left + 85);
    EXPECT_EQ(rc.bottom - rc.top, rcPlain.bottom - rcPlain.top);
    // Five tab buttons and four lines; the tabs in their rows at the right edge.
    RECT rcClient{};
    GetClientRect(hWnd, &rcClient);
    for (const Registered &r : qREGISTERED) {
        if (!r.dCommand_id) continue;
        HWND hTab = GetDlgItem(hWnd, static_cast<int>(r.dCommand_id));
        ASSERT_NE(hTab, nullptr) << r.szLabel;
        RECT rcTab{};
        GetWindowRect(hTab, &rcTab);
        MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT *>(&rcTab), 2);
        // Each tab button starts 80 pixels in from the client's right edge, 75 wide, at its tab
        // index times 25. For example, "Meas Details" with index 3 starts at 75.
        EXPECT_EQ(rcTab.left, rcClient.right - 80) << r.szLabel;
        EXPECT_EQ(rcTab.top, static_cast<LONG>(r.dTab_index) * 25) << r.szLabel;
        EXPECT_EQ(rcTab.right - rcTab.left, 75);
    }
    for (int dLine : {DLG_LINE_TOP, DLG_LINE_LEFT, DLG_LINE_BOTTOM, DLG_LINE_EDGE})
        EXPECT_NE(GetDlgItem(hWnd, dLine), nullptr) << dLine;
    HWND hEdge = GetDlgItem(hWnd, DLG_LINE_EDGE);
    RECT rcEdge{};
    GetWindowRect(hEdge, &rcEdge);
    MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT *>(&rcEdge), 2);
    // The edge line starts one pixel above where a sixth tab would begin (5 * 25 - 1 = 124), one
    // column left of the tabs.
    EXPECT_EQ(rcEdge.top, 5 * 25 - 1);
    EXPECT_EQ(rcEdge.left, rcClient.right - 81);
}

// A narrow main window low on the screen: the tabbed dialog's rule (at the main
// window's right edge, 93 pixels below its top) would put it left of the screen and
// below the work area; it opens inside the work area instead, and a dialog the
// program moves off the screen comes back into it.
TEST_F(Manager, dialogs_open_and_stay_inside_the_work_area)
{
    Register_target_group();
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    const RECT rcWork = Win_work_area(Main.hMain_window);
    const RECT rcMain_before = rcOf(Main.hMain_window);
    // The main window is put at the work area's left edge, 120 pixels above its bottom, with a
    // height of 430. The test then expects the main window itself to end up inside the work area.
    SetWindowPos(Main.hMain_window, nullptr, rcWork.left, rcWork.bottom - 120, 200, 430, SWP_NOZORDER);
    Pump();
    auto inside = [&](const RECT &rc) {
        return rc.left >= rcWork.left && rc.top >= rcWork.top && rc.right <= rcWork.right && rc.bottom <= rcWork.bottom;
    };
    EXPECT_TRUE(inside(rcOf(Main.hMain_window)));
    const RECT rcMain = rcOf(Main.hMain_window);
    HWND hTabbed = hOpen(15);
    ASSERT_TRUE(IsWindow(hTabbed));
    const RECT rc = rcOf(hTabbed);
    EXPECT_TRUE(inside(rc)) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
    // This check shows the plain rule of right edge minus 4 minus width would start left of the
    // work area. The inside check above therefore tests the pulling-in, not a position that was
    // already inside.
    EXPECT_LT(rcMain.right - 4 - (rc.right - rc.left), rcWork.left) << "the rule alone would leave the screen";
    HWND hPlain = hOpen(40);
    // The plain dialog is pushed to 50 by 20 from the work area's bottom-right corner with its
    // size kept. After the pump it is expected back inside.
    SetWindowPos(hPlain, nullptr, rcWork.right - 50, rcWork.bottom - 20, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    Pump();
    EXPECT_TRUE(inside(rcOf(hPlain)));
    // The main window gets its old rectangle back, so later tests' centring and tab-column checks
    // start from the suite's usual main window.
    SetWindowPos(Main.hMain_window, nullptr, rcMain_before.left, rcMain_before.top,
                 rcMain_before.right - rcMain_before.left, rcMain_before.bottom - rcMain_before.top, SWP_NOZORDER);
    Pump();
}

TEST_F(Manager, tabbed_dialog_comes_back_at_the_same_place_and_size)
{
    Register_target_group();
    HWND hWnd = hOpen(17);
    // The dialog is moved by hand, then closed and reopened. All four edges must come back, so the
    // stored size survives along with the position.
    SetWindowPos(hWnd, nullptr, 60, 70, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    Pump();
    RECT rcBefore = rcOf(hWnd);
    Dlg_close(17, 0);
    Pump();
    RECT rcAfter = rcOf(hOpen(17));
    EXPECT_EQ(rcAfter.left, rcBefore.left);
    EXPECT_EQ(rcAfter.top, rcBefore.top);
    EXPECT_EQ(rcAfter.right, rcBefore.right);
    EXPECT_EQ(rcAfter.bottom, rcBefore.bottom);
}

TEST_F(Manager, clicking_a_tab_closes_the_dialog_and_opens_the_other)
{
    Register_target_group();
    HWND hSettings = hOpen(16);
    ASSERT_TRUE(IsWindow(hSettings));
    // The main window's commands open the registry dialogs by number; the
    // command of "Live Data" opens dialog 15.
    SendMessageA(hSettings, WM_COMMAND, 2328, 0);
    Pump();
    EXPECT_FALSE(IsWindow(hSettings));
    EXPECT_FALSE(Dlg_is_open(16));
    ASSERT_TRUE(Dlg_is_open(15));
    // The parameter the main window gives target dialogs is the link dialog record.
    const auto *lpRecord = reinterpret_cast<const KRV_COMM_DLG *>(qParams[15]);
    ASSERT_NE(lpRecord, nullptr);
    // The record must carry its own size and point at the session's main link, so a target dialog
    // can check the record before using it.
    EXPECT_EQ(lpRecord->dSize, sizeof(KRV_COMM_DLG));
    EXPECT_EQ(lpRecord->lpComm, &Link_session().Main_comm);
}

TEST_F(Manager, clicking_the_current_tab_reopens_it_at_its_place)
{
    Register_target_group();
    HWND hWnd = hOpen(25);
    RECT rcBefore = rcOf(hWnd);
    // Clicking the current tab destroys the old window and opens a new one with the same left, top
    // and right. Height is not compared.
    Dlg_tab_click(25, 2329);
    Pump();
    EXPECT_FALSE(IsWindow(hWnd));
    ASSERT_TRUE(Dlg_is_open(25));
    RECT rcAfter = rcOf(Dlg_window(25));
    EXPECT_EQ(rcAfter.left, rcBefore.left);
    EXPECT_EQ(rcAfter.top, rcBefore.top);
    EXPECT_EQ(rcAfter.right, rcBefore.right);
}

// Draws one owner-drawn item of dialog 16 into a memory device context.
struct Drawn_item {
    static constexpr int W = 75, H = 25;
    HDC hDC;
    HBITMAP hBitmap;
    HGDIOBJ hOld;
    std::uint32_t dResult;
    Drawn_item(std::uint32_t dNumber, UINT uId, UINT uAction = ODA_DRAWENTIRE, COLORREF dBack = RGB(128, 128, 128))
    {
        hDC = CreateCompatibleDC(nullptr);
        HDC hScreen = GetDC(nullptr);
        hBitmap = CreateCompatibleBitmap(hScreen, W, H);
        ReleaseDC(nullptr, hScreen);
        hOld = SelectObject(hDC, hBitmap);
        SetBkColor(hDC, dBack);
        RECT rc{0, 0, W, H};
        HBRUSH hGrey = CreateSolidBrush(dBack);
        FillRect(hDC, &rc, hGrey);
        DeleteObject(hGrey);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = uId;
        dis.itemAction = uAction;
        dis.hDC = hDC;
        dis.rcItem = rc;
        dResult = Dlg_draw_item(dNumber, &dis);
    }
    // The original bitmap is selected back first, because a bitmap still selected into a DC cannot
    // be deleted.
    ~Drawn_item()
    {
        SelectObject(hDC, hOld);
        DeleteObject(hBitmap);
        DeleteDC(hDC);
    }
    // The top byte is masked off, so the value compares equal to a plain RGB value.
    COLORREF at(int x, int y) const { return GetPixel(hDC, x, y) & 0xFFFFFF; }
};

TEST_F(Manager, tab_buttons_are_drawn_open_for_the_current_tab_only)
{
    Register_target_group();
    constexpr COLORREF WHITE = RGB(255, 255, 255), BLACK = RGB(0, 0, 0);
    // Tab 2333 is dialog 16's own tab, the current one. Tab 2335 belongs to dialog 17, so it is
    // drawn as another tab.
    Drawn_item current(16, 2333), other(16, 2335);
    ASSERT_EQ(current.dResult, 1u);
    ASSERT_EQ(other.dResult, 1u);
    for (const Drawn_item *p : {&current, &other}) {
        // Both kinds share a white top line at y 1, a black right edge at x 74, and two black rows
        // at the bottom, 23 and 24.
        EXPECT_EQ(p->at(30, 1), WHITE);  // top line
        EXPECT_EQ(p->at(74, 12), BLACK); // right edge
        EXPECT_EQ(p->at(30, 24), BLACK); // bottom
        EXPECT_EQ(p->at(30, 23), BLACK); // second stroke
    }
    // Only the other tabs are closed off from the dialog on their left side.
    EXPECT_EQ(other.at(0, 12), WHITE);
    EXPECT_EQ(other.at(1, 12), BLACK);
    EXPECT_NE(current.at(0, 12), WHITE);
    EXPECT_NE(current.at(1, 12), BLACK);
    // The current tab's label is white, the others' black.
    auto count = [](const Drawn_item &d, COLORREF c) {
        int n = 0;
        for (int y = 4; y < 21; ++y)
            for (int x = 10; x < 70; ++x) n += d.at(x, y) == c;
        return n;
    };
    EXPECT_GT(count(current, WHITE), 5);
    EXPECT_EQ(count(current, BLACK), 0);
    EXPECT_GT(count(other, BLACK), 5);
    // The current tab's white label stands on a dark fill, also where the button's own
    // background is white (an owner-drawn button's device context starts white).
    {
        Drawn_item on_white(16, 2333, ODA_DRAWENTIRE, RGB(255, 255, 255));
        const int nWhite = count(on_white, WHITE);
        EXPECT_GT(nWhite, 5);
        // On a white background fewer than half of the 1020 pixels, that is under 510, may be
        // white. The white label must therefore stand on a dark fill of its own.
        EXPECT_LT(nWhite, (21 - 4) * (70 - 10) / 2) << "white on white cannot be read";
    }
    // Only the whole-item action draws; an id of no tab draws nothing.
    EXPECT_EQ(Drawn_item(16, 2333, ODA_FOCUS).dResult, 0u);
    EXPECT_EQ(Drawn_item(16, 2331).dResult, 0u);
}

TEST_F(Manager, separator_lines_are_drawn)
{
    Register_target_group();
    constexpr COLORREF WHITE = RGB(255, 255, 255), BLACK = RGB(0, 0, 0);
    // Each separator is drawn into its own 75 by 25 item. Top shows white at y 1, bottom black at
    // y 24, and left white at x 0. Edge pairs white over black at rows 23 and 24 and at columns 73
    // and 74.
    Drawn_item top(16, DLG_LINE_TOP), bottom(16, DLG_LINE_BOTTOM), edge(16, DLG_LINE_EDGE), left(16, DLG_LINE_LEFT);
    EXPECT_EQ(top.at(40, 1), WHITE);
    EXPECT_EQ(bottom.at(40, 24), BLACK);
    EXPECT_EQ(left.at(0, 12), WHITE);
    EXPECT_EQ(edge.at(40, 23), WHITE);
    EXPECT_EQ(edge.at(40, 24), BLACK);
    EXPECT_EQ(edge.at(73, 10), WHITE);
    EXPECT_EQ(edge.at(74, 10), BLACK);
}

// ---------------------------------------------------------------- the dialog protocol

// A dialog that speaks the protocol with the parts under test; what reaches its own
// handling is recorded. At creation it posts itself one message (the one under test).
// An OK or Cancel left to the dialog posts ID_TEST_END, which it answers by closing
// with 77: a modal dialog's result tells who ended it. A dialog nobody ended closes
// itself after a while with -1, so that a fault fails the check instead of hanging.
constexpr WORD ID_TEST_END = 0x7777;
// The timer id is needed to set the give-up timer in WM_INITDIALOG.
constexpr UINT_PTR TIMER_TEST_GIVE_UP = 1;
// These are namespace globals read by Proto_proc on every message. A test can change the protocol
// parts between two messages, and Protocol::SetUp resets them all for each test.
std::uint32_t tProto_parts = DLG_END_OWN;
// A message of 0 means none is posted and no give-up timer is started.
UINT uProto_first = 0;
WPARAM wProto_first = 0;
std::array<int, N_DLG_ENTRIES> qOwn_ends{};     // OK or Cancel that reached the dialog, last one
std::array<int, N_DLG_ENTRIES> qOwn_commands{}; // other commands that reached it
std::array<int, N_DLG_ENTRIES> qOwn_sizes{};
// This records the pending flag as the dialog's own update handling sees it. It shows whether the
// protocol cleared the flag before passing the update on.
std::array<std::uint32_t, N_DLG_ENTRIES> qPending_at_update{};

template <std::uint32_t N> INT_PTR CALLBACK Proto_proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Dlg_protocol looks at each message first. What it handles never reaches the switch below,
    // which is how the qOwn_ arrays tell the protocol's share from the dialog's.
    if (Dlg_protocol(N, tProto_parts, hWnd, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        Dlg_init(hWnd, N, 1);
        if (uProto_first) {
            PostMessageA(hWnd, uProto_first, wProto_first, 0);
            // After ten seconds WM_TIMER closes the dialog with -1. A modal open that nothing
            // ended then returns -1, and the check fails instead of hanging.
            SetTimer(hWnd, TIMER_TEST_GIVE_UP, 10000, nullptr);
        }
        return TRUE;
    case WM_TIMER: Dlg_close(N, -1); return TRUE;
    case WM_SIZE: ++qOwn_sizes[N]; return TRUE;
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam);
        if (id == DLG_UPDATE) {
            ++qUpdates[N];
            qPending_at_update[N] = Dlg_entry_copy(N).bUpdate_posted;
            // Only with DLG_UPDATE_LATE does the dialog mark the update handled itself. Otherwise
            // the protocol has already done so before this runs.
            if (tProto_parts & DLG_UPDATE_LATE) Dlg_update_done(N);
        } else if (id == IDOK || id == IDCANCEL) {
            qOwn_ends[N] = id;
            // The end is posted rather than done here, so the close happens after the current
            // message returns. The result 77 then marks the dialog's own end.
            PostMessageA(hWnd, WM_COMMAND, ID_TEST_END, 0);
        } else if (id == ID_TEST_END) {
            Dlg_close(N, 77);
        } else {
            ++qOwn_commands[N];
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

class Protocol : public Manager {
protected:
    void SetUp() override
    {
        Manager::SetUp();
        // The globals outlive each test, so they are reset after Manager::SetUp has closed every
        // dialog and registered the table again.
        tProto_parts = DLG_END_OWN;
        uProto_first = 0;
        wProto_first = 0;
        qOwn_ends.fill(0);
        qOwn_commands.fill(0);
        qOwn_sizes.fill(0);
        qPending_at_update.fill(0);
    }
    // Dialog 16 to 17 of the target group speaking the protocol (tabs 2333, 2335).
    static void Register_protocol_tabs()
    {
        // Dialogs 16 and 17 keep their real numbers, flags, tab indices, labels and commands but
        // run Proto_proc.
        Dlg_register(16, 0x10002, 0, 0, "Settings", 2333, "TEST_TAB_DLG", Proto_proc<16>);
        Dlg_register(17, 0x10002, 0, 1, "Structures", 2335, "TEST_TAB_DLG", Proto_proc<17>);
    }
};

struct Ending_case {
    const char *szName;
    std::uint32_t tParts;
    UINT uMsg;
    WPARAM wParam;
    INT_PTR iResult; // what the modal dialog ended with (77: the dialog's own end)
    int iOwn_end;    // the OK or Cancel that reached the dialog's own handling, 0 none
};
// Each row gives the protocol parts, the message posted at creation, the result the modal open
// must return, and the OK or Cancel expected to reach the dialog. For example, "one-zero: OK"
// returns 1 with nothing reaching the dialog, while "cancel-zero" lets OK through so the dialog
// ends with 77.
constexpr Ending_case qENDINGS[] = {
    {"id: OK", DLG_END_ID, WM_COMMAND, IDOK, IDOK, 0},
    {"id: Cancel", DLG_END_ID, WM_COMMAND, IDCANCEL, IDCANCEL, 0},
    {"id: close box", DLG_END_ID, WM_CLOSE, 0, IDCANCEL, 0},
    {"one-zero: OK", DLG_END_ONE_ZERO, WM_COMMAND, IDOK, 1, 0},
    {"one-zero: Cancel", DLG_END_ONE_ZERO, WM_COMMAND, IDCANCEL, 0, 0},
    {"one-zero: close box", DLG_END_ONE_ZERO, WM_CLOSE, 0, 0, 0},
    {"cancel-zero: OK is the dialog's", DLG_END_CANCEL_ZERO, WM_COMMAND, IDOK, 77, IDOK},
    {"cancel-zero: Cancel", DLG_END_CANCEL_ZERO, WM_COMMAND, IDCANCEL, 0, 0},
    {"zero: OK", DLG_END_ZERO, WM_COMMAND, IDOK, 0, 0},
    {"zero: Cancel", DLG_END_ZERO, WM_COMMAND, IDCANCEL, 0, 0},
    {"own: OK", DLG_END_OWN, WM_COMMAND, IDOK, 77, IDOK},
    {"own: Cancel", DLG_END_OWN, WM_COMMAND, IDCANCEL, 77, IDCANCEL},
    {"own: close box presses Cancel", DLG_END_OWN, WM_CLOSE, 0, 77, IDCANCEL},
    // A held tab column leaves the ending as it is.
    {"id, tabs held: Cancel", DLG_END_ID | DLG_TABS_HELD, WM_COMMAND, IDCANCEL, IDCANCEL, 0},
};

TEST_F(Protocol, ok_cancel_and_the_close_box_end_the_dialog_as_its_ending_says)
{
    // A modal open blocks until the dialog ends and returns its result, so each row is checked
    // right after its Dlg_open. Number 42 is reused row after row, and its own-end record is
    // cleared first.
    Dlg_register(42, DLG_MODAL_DIALOG, 0, 0, "", 0, "TEST_PLAIN_DLG", Proto_proc<42>);
    for (const Ending_case &c : qENDINGS) {
        SCOPED_TRACE(c.szName);
        tProto_parts = c.tParts;
        uProto_first = c.uMsg;
        wProto_first = c.wParam;
        qOwn_ends[42] = 0;
        EXPECT_EQ(Dlg_open(42, 0), c.iResult);
        EXPECT_EQ(qOwn_ends[42], c.iOwn_end);
        EXPECT_FALSE(Dlg_is_open(42));
        // Pumping after each row lets anything left from the ended dialog settle before the next
        // row opens dialog 42 again.
        Pump();
    }
}

TEST_F(Protocol, update_is_marked_handled_before_the_dialogs_own_unless_late)
{
    Dlg_register(40, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "TEST_PLAIN_DLG", Proto_proc<40>);
    // Dialog 40 is run twice, once with the update marked handled by the protocol and once with
    // DLG_UPDATE_LATE.
    for (const std::uint32_t tParts : {DLG_END_ID, DLG_END_ID | DLG_UPDATE_LATE}) {
        const bool bLate = (tParts & DLG_UPDATE_LATE) != 0;
        SCOPED_TRACE(bLate ? "late" : "early");
        tProto_parts = tParts;
        HWND hWnd = hOpen(40);
        ASSERT_TRUE(IsWindow(hWnd));
        qUpdates[40] = 0;
        Dlg_post_update(40, 0, 0);
        Pump();
        EXPECT_EQ(qUpdates[40], 1) << "the dialog's own update runs";
        // A late dialog finds its update still pending while it works (no second one
        // can be posted meanwhile) and marks it handled itself.
        EXPECT_EQ(qPending_at_update[40], bLate ? 1u : 0u);
        EXPECT_EQ(Dlg_entry_copy(40).bUpdate_posted, 0u);
        Dlg_post_update(40, 0, 0);
        Pump();
        EXPECT_EQ(qUpdates[40], 2) << "the next update is posted";
        Dlg_close(40, 0);
        Pump();
    }
}

TEST_F(Protocol, tab_of_the_column_switches_dialogs_unless_the_tabs_are_held)
{
    Register_protocol_tabs();
    Dlg_register(40, DLG_MODELESS_TOGGLE, 0, 0, "", 2331, "TEST_PLAIN_DLG", Proto_proc<40>);
    // With DLG_TABS_HELD the tab command is passed to the dialog as its own, so dialog 16 stays
    // and 17 does not open.
    tProto_parts = DLG_END_ID | DLG_TABS_HELD;
    HWND hSettings = hOpen(16);
    ASSERT_TRUE(IsWindow(hSettings));
    // Held (a transfer runs): the tab does nothing but reach the dialog.
    SendMessageA(hSettings, WM_COMMAND, 2335, 0);
    Pump();
    EXPECT_TRUE(IsWindow(hSettings));
    EXPECT_FALSE(Dlg_is_open(17));
    EXPECT_EQ(qOwn_commands[16], 1);
    // The command of a dialog outside the column is the dialog's own.
    tProto_parts = DLG_END_ID;
    // 2331 is the command of dialog 40, which has no tab label. To dialog 16 it is an ordinary
    // command, counted by the dialog and opening nothing.
    SendMessageA(hSettings, WM_COMMAND, 2331, 0);
    Pump();
    EXPECT_TRUE(IsWindow(hSettings));
    EXPECT_FALSE(Dlg_is_open(40));
    EXPECT_EQ(qOwn_commands[16], 2);
    // Free: the other tab closes this dialog and opens its own.
    SendMessageA(hSettings, WM_COMMAND, 2335, 0);
    Pump();
    EXPECT_FALSE(IsWindow(hSettings));
    EXPECT_TRUE(Dlg_is_open(17));
    EXPECT_EQ(qOwn_commands[16], 2);
}

TEST_F(Protocol, a_plain_dialog_has_no_tabs_to_click)
{
    Register_protocol_tabs();
    Dlg_register(40, DLG_MODELESS_TOGGLE, 0, 0, "", 0, "TEST_PLAIN_DLG", Proto_proc<40>);
    tProto_parts = DLG_END_ID;
    HWND hWnd = hOpen(40);
    ASSERT_TRUE(IsWindow(hWnd));
    // Dialog 40 has no tab column, so 2335 reaches it as its own command even though dialog 17 has
    // that command.
    SendMessageA(hWnd, WM_COMMAND, 2335, 0);
    Pump();
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_FALSE(Dlg_is_open(17));
    EXPECT_EQ(qOwn_commands[40], 1);
}

TEST_F(Protocol, size_keeps_the_show_state_and_reaches_the_dialog)
{
    Register_protocol_tabs();
    tProto_parts = DLG_END_ID;
    HWND hWnd = hOpen(16);
    ASSERT_TRUE(IsWindow(hWnd));
    const int nSizes = qOwn_sizes[16];
    // WM_SIZE is sent directly instead of resizing. The show state follows wParam, and both
    // messages still reach the dialog's handling, which counts 2 more.
    SendMessageA(hWnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(10, 10));
    EXPECT_EQ(Dlg_entry_copy(16).dShow_state, DLG_MINIMISED);
    SendMessageA(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
    EXPECT_EQ(Dlg_entry_copy(16).dShow_state, DLG_SHOWN);
    EXPECT_EQ(qOwn_sizes[16], nSizes + 2) << "the dialog lays out its own controls";
    // The tab column follows the new width: the tab buttons stand at its right edge.
    RECT rcTab{};
    GetWindowRect(GetDlgItem(hWnd, 2335), &rcTab);
    MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT *>(&rcTab), 2);
    // The tabs' offset from the right edge is taken through Win_scale for this window, measured
    // from the 400 pixels of client width just sent.
    EXPECT_EQ(rcTab.left, 400 - Win_scale(hWnd, 80));
}

TEST_F(Protocol, tab_buttons_and_lines_are_drawn_by_the_manager_other_items_by_the_dialog)
{
    Register_protocol_tabs();
    HDC hDC = CreateCompatibleDC(nullptr);
    // Dlg_protocol is called directly with a null window. The number and the DRAWITEMSTRUCT decide
    // whether the manager draws, and only the return value is checked, so the memory DC's default
    // bitmap is enough.
    auto drawn = [&](std::uint32_t dNumber, UINT uId, UINT uAction) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = uId;
        dis.itemAction = uAction;
        dis.hDC = hDC;
        dis.rcItem = {0, 0, 75, 25};
        return Dlg_protocol(dNumber, DLG_END_ID, nullptr, WM_DRAWITEM, uId, reinterpret_cast<LPARAM>(&dis));
    };
    EXPECT_TRUE(drawn(16, 2335, ODA_DRAWENTIRE));
    EXPECT_TRUE(drawn(16, DLG_LINE_EDGE, ODA_DRAWENTIRE));
    // 6236 is neither a tab command nor a separator line, so the protocol leaves it to the dialog
    // and returns false.
    EXPECT_FALSE(drawn(16, 6236, ODA_DRAWENTIRE)) << "a control of the dialog";
    EXPECT_FALSE(drawn(16, 2335, ODA_FOCUS));
    DeleteDC(hDC);
}

TEST_F(Protocol, a_number_out_of_range_handles_nothing)
{
    // A plain popup gives the test a real window handle to pass. N_DLG_ENTRIES is one past the
    // last valid number.
    HWND hWnd = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_FALSE(Dlg_protocol(N_DLG_ENTRIES, DLG_END_ID, hWnd, WM_CLOSE, 0, 0));
    EXPECT_FALSE(Dlg_protocol(N_DLG_ENTRIES, DLG_END_ID, hWnd, WM_COMMAND, IDCANCEL, 0));
    MSG msg;
    // The empty queue shows that the out-of-range Close and Cancel neither posted a Cancel nor
    // closed anything.
    EXPECT_FALSE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE)) << "nothing pressed";
    DestroyWindow(hWnd);
}

// ---------------------------------------------------------------- the periodic tick

int iQueued_updates(HWND hWnd)
{
    // Takes the dialog's pending update commands off the queue and counts them.
    int n = 0;
    MSG msg;
    // Only WM_COMMAND messages for this window are removed. Commands other than DLG_UPDATE are
    // removed too, but not counted.
    while (PeekMessageA(&msg, hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        if (LOWORD(msg.wParam) == DLG_UPDATE) ++n;
    return n;
}

TEST_F(Manager, one_pending_update_per_dialog)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    qUpdates[40] = 0;
    Dlg_set_requests(40, DLG_REQ_EVERY_TICK);
    // Five ticks are run with no pumping in between. Because the pending flag stays set until the
    // dialog handles the update, only the first tick posts one.
    for (int i = 0; i < 5; ++i) Dlg_tick(0);
    EXPECT_EQ(Dlg_entry_copy(40).bUpdate_posted, 1u);
    // Counting also takes the queued update off the queue, so Test_proc never handles it. The flag
    // is therefore cleared by hand next.
    EXPECT_EQ(iQueued_updates(hWnd), 1);
    // Once the dialog has handled it, the next tick posts the next one.
    Dlg_update_done(40);
    Dlg_tick(0);
    Pump();
    EXPECT_EQ(qUpdates[40], 1);
    Dlg_tick(0);
    Pump();
    EXPECT_EQ(qUpdates[40], 2);
}

TEST_F(Manager, sent_updates_ignore_the_pending_flag)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    hOpen(40);
    qUpdates[40] = 0;
    vMark_update_pending(40);
    // A second argument of 1 sends the update, so it is handled at once without a pump and ignores
    // the pending flag. Two sends make two updates even though the flag was set before each.
    Dlg_post_update(40, 1, 7);
    vMark_update_pending(40); // the dialog cleared it; as if a posted one were pending again
    Dlg_post_update(40, 1, 7);
    EXPECT_EQ(qUpdates[40], 2);
    vMark_update_pending(40);
    // A posted update with the flag set is held back, so after the pump the count is still 2.
    Dlg_post_update(40, 0, 0); // posted: held back by the flag
    Pump();
    EXPECT_EQ(qUpdates[40], 2);
}

TEST_F(Manager, link_events_without_an_event_send_nothing)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    Dlg_register(41, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<41>);
    hOpen(40);
    hOpen(41);
    qUpdates.fill(0);
    Dlg_set_requests(40, 0x2 | 0x10); // live data and state changes only
    Dlg_set_requests(41, 0x1 | 0x4);
    Dlg_tick(0);
    Pump();
    // Dialog 40 asked only for event bits, so a tick with no events gives it nothing and leaves
    // its comm result 0. Dialog 41's requests still get it one update from the same tick.
    EXPECT_EQ(qUpdates[40], 0); // the link reports no events
    EXPECT_EQ(qUpdates[41], 1);
    EXPECT_EQ(Dlg_entry_copy(40).dComm_result, 0u);
}

TEST_F(Manager, link_events_reach_the_dialogs_that_asked_for_them)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    Dlg_register(41, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<41>);
    hOpen(40);
    hOpen(41);
    qUpdates.fill(0);
    Dlg_set_requests(40, 0x2 | 0x10); // live data and state changes
    Dlg_set_requests(41, 0x4);        // a new measurement
    // The wanted events are the union of both dialogs' request bits: 0x2 and 0x10 from dialog 40,
    // and 0x4 from dialog 41.
    EXPECT_EQ(Dlg_events_wanted(), 0x2u | 0x4u | 0x10u);
    Dlg_tick(0x10); // a state change occurred
    Pump();
    EXPECT_EQ(qUpdates[40], 1);
    EXPECT_EQ(qUpdates[41], 0);
    // The updated dialog's comm result keeps the event bit that caused the update.
    EXPECT_EQ(Dlg_entry_copy(40).dComm_result & 0x10u, 0x10u);
}

TEST_F(Manager, icon_gate_lets_only_the_lowest_numbered_dialog_animate)
{
    // Dialog 7 gets icon kind 10 through Dlg_set_icon, and dialog 15 is registered with kind 11.
    // Both are open, and only the lower number, 7, is expected to draw, recording kind 10 while 15
    // stays at 0.
    Dlg_register(7, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<7>);
    Dlg_register(15, 0x2, 11, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<15>);
    Dlg_set_icon(7, 10);
    hOpen(15);
    hOpen(7);
    for (int i = 0; i < 3; ++i) {
        // Each tick follows a 130 ms wait, so it falls outside the gate. The tick below without a
        // wait shows that a tick inside the gate steps nothing.
        Dlg_wait_ms(130);
        Dlg_tick(0);
    }
    EXPECT_EQ(Dlg_entry_copy(7).dIcon_drawn, 10u);
    EXPECT_EQ(Dlg_entry_copy(15).dIcon_drawn, 0u);
    // Within the gate nothing steps, not even the first dialog.
    vForget_icon_drawn(7);
    Dlg_tick(0);
    EXPECT_EQ(Dlg_entry_copy(7).dIcon_drawn, 0u);
    // With the About box closed, the live data dialog gets the slot.
    Dlg_close(7, 0);
    Dlg_wait_ms(130);
    Dlg_tick(0);
    // With dialog 7 closed and another 130 ms passed, dialog 15 is now the lowest open dialog with
    // an icon, and it draws kind 11.
    EXPECT_EQ(Dlg_entry_copy(15).dIcon_drawn, 11u);
}

TEST_F(Manager, icon_is_drawn_into_the_icon_box)
{
    Dlg_register(40, 0x2, 8, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    // A blue icon background makes the icon's transparent corner show blue, which the corner pixel
    // below checks.
    Dlg_set_icon_back(40, RGB(0, 0, 255));
    HWND hBox = GetDlgItem(hWnd, DLG_ICON_BOX);
    Dlg_wait_ms(130);
    Dlg_tick(0);
    HDC hDC = GetDC(hBox);
    COLORREF crDisc = GetPixel(hDC, 16, 6) & 0xFFFFFF;  // the red disc of the failure icon, above its cross
    COLORREF crCorner = GetPixel(hDC, 0, 0) & 0xFFFFFF; // transparent corner: the background
    ReleaseDC(hBox, hDC);
    EXPECT_GT(GetRValue(crDisc), 150);
    EXPECT_LT(GetGValue(crDisc), 80);
    EXPECT_EQ(crCorner, RGB(0, 0, 255));
    EXPECT_EQ(Dlg_entry_copy(40).dIcon_drawn, 8u);
}

TEST(Icon_kinds, frame_sequences_and_every_frame_is_a_resource)
{
    // These are the frame counts of kinds 0 to 16, and kind 0 has none. The named frames pin a few
    // positions in the sequences, and one past the end of kind 16 or any frame of kind 17 gives
    // null.
    const std::uint32_t qdCounts[17] = {0, 8, 7, 4, 1, 1, 1, 14, 1, 5, 15, 21, 10, 10, 11, 10, 90};
    for (std::uint32_t k = 0; k < 17; ++k) EXPECT_EQ(Dlg_icon_frames(k), qdCounts[k]) << k;
    EXPECT_STREQ(Dlg_icon_frame(2, 3), "THINK1");
    EXPECT_STREQ(Dlg_icon_frame(7, 7), "SCALE01");
    EXPECT_STREQ(Dlg_icon_frame(7, 8), "SCALE02");
    EXPECT_STREQ(Dlg_icon_frame(10, 14), "0KRV_ICON1");
    EXPECT_STREQ(Dlg_icon_frame(11, 20), "TW_USB01");
    EXPECT_STREQ(Dlg_icon_frame(11, 16), "TINTWAND12");
    EXPECT_STREQ(Dlg_icon_frame(14, 10), "TWII_USB01");
    EXPECT_STREQ(Dlg_icon_frame(16, 9), "LAMP0");
    EXPECT_STREQ(Dlg_icon_frame(16, 10), "LAMP1");
    EXPECT_STREQ(Dlg_icon_frame(16, 89), "LAMP8");
    EXPECT_EQ(Dlg_icon_frame(16, 90), nullptr);
    EXPECT_EQ(Dlg_icon_frame(17, 0), nullptr);
    // Every frame of kinds 1 to 16 must load as an icon from the running executable.
    // GetModuleHandleA(nullptr) is the test program, so it has to carry these icon resources.
    for (std::uint32_t k = 1; k < 17; ++k)
        for (std::uint32_t f = 0; f < Dlg_icon_frames(k); ++f)
            EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), Dlg_icon_frame(k, f)), nullptr) << Dlg_icon_frame(k, f);
}

// ---------------------------------------------------------------- pumping

TEST_F(Manager, pumped_wait_keeps_windows_alive_and_waits)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    qUpdates[40] = 0;
    // The update is posted before the wait, so only the wait's own pumping can deliver it.
    PostMessageA(hWnd, WM_COMMAND, DLG_UPDATE, 0);
    // Measured on the high-resolution clock the wait itself uses (the tick count moves
    // in steps of 10..16 ms and cannot tell a short wait).
    const std::uint64_t qStart = qWait_now_us();
    Dlg_wait_ms(60);
    // At least 60 ms must pass on the same clock the wait uses, and the posted update must be
    // handled during it.
    EXPECT_GE(qWait_now_us() - qStart, 60000u);
    EXPECT_EQ(qUpdates[40], 1);
}

TEST_F(Manager, pump_count_handles_at_most_the_given_number)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    qUpdates[40] = 0;
    // Five updates are queued. A count of 3 handles exactly three, and a count of 25 handles only
    // the two that remain.
    for (int i = 0; i < 5; ++i) PostMessageA(hWnd, WM_COMMAND, DLG_UPDATE, 0);
    Dlg_pump_count(hWnd, 3);
    EXPECT_EQ(qUpdates[40], 3);
    Dlg_pump_count(hWnd, 25);
    EXPECT_EQ(qUpdates[40], 5);
}

TEST_F(Manager, pump_count_leaves_the_quit_request_for_the_main_loop)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    PostMessageA(hWnd, WM_COMMAND, DLG_UPDATE, 0);
    // The quit request is posted after an update. Two pumps in a row must both leave WM_QUIT on
    // the queue, and the drain below finds it.
    PostQuitMessage(5);
    Dlg_pump_count(hWnd, 25);
    Dlg_pump_count(hWnd, 25);
    MSG msg;
    bool bQuit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) bQuit |= msg.message == WM_QUIT;
    EXPECT_TRUE(bQuit);
}

// ---------------------------------------------------------------- progress

TEST_F(Manager, progress_counts_and_shows_at_most_every_125_ms)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    // The session is put in a stale state first, so the checks below show that Progress_start
    // resets the abort state to running and clears both error records.
    Link_session().dAbort_state = ABORT_HALTED;
    Link_session().dRenesas_error = 7;
    std::strcpy(Link_session().szUSB_last_error, "old");
    char sz[100];
    // A count-kind start shows "0 of 10" at once. Progress_step returns the running count, first 5
    // and then 10.
    Progress_start(40, PROGRESS_COUNT, 0x110, 10);
    EXPECT_EQ(Link_session().dAbort_state, ABORT_RUNNING);
    EXPECT_EQ(Link_session().dRenesas_error, 0u);
    EXPECT_STREQ(Link_session().szUSB_last_error, "");
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status: 0 of 10");
    EXPECT_EQ(Progress_step(5), 5u);
    EXPECT_EQ(Progress_step(5), 10u);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    // The second step came within 125 ms of the last display, so the text still shows 0.
    EXPECT_STREQ(sz, "Status: 0 of 10"); // within 125 ms of the last display
    // A zero step shows the current count even within the 125 ms. After 130 ms a step of 1 shows
    // 11 of 10, so the count may pass its total.
    EXPECT_EQ(Progress_step(0), 10u);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status: 10 of 10");
    Dlg_wait_ms(130);
    Progress_step(1);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status: 11 of 10");
}

TEST_F(Manager, progress_percent_completed_and_silent_texts)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    char sz[100];
    Progress_start(40, PROGRESS_PERCENT, 0x110, 200);
    Progress_step(50);
    Progress_step(0);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    // 50 of 200 is 25 percent, shown with one decimal in a field of five characters, hence
    // "Status:  25.0%".
    EXPECT_STREQ(sz, "Status:  25.0%");
    // The kind is switched on the global progress directly. A zero step then returns the count,
    // 50, and shows it as completed out of the total.
    Progress.dKind = PROGRESS_COMPLETED;
    EXPECT_EQ(Progress_step(0), 50u);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Completed: 50 of 200");
    // A total of 0 shows 0.0 percent instead of dividing by zero.
    Progress_start(40, PROGRESS_PERCENT, 0x110, 0); // no total: no division
    Progress_step(0);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status:   0.0%");
}

TEST_F(Manager, countdown_ends_at_zero_seconds)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    HWND hWnd = hOpen(40);
    char sz[100];
    // One second of countdown becomes a total of 1000, counted in milliseconds. Once more than a
    // second has passed, a zero step returns 0 and the text ends at "0 (seconds)".
    Progress_start(40, PROGRESS_COUNTDOWN, 0x110, 1);
    EXPECT_EQ(Progress.dTotal, 1000u);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_EQ(std::string(sz).rfind("Pause: ", 0), 0u);
    Dlg_wait_ms(1010);
    EXPECT_EQ(Progress_step(0), 0u);
    GetDlgItemTextA(hWnd, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Pause: 0 (seconds)");
}

TEST_F(Manager, starting_for_another_dialog_resets_the_previous_status)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    Dlg_register(41, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<41>);
    HWND hFirst = hOpen(40);
    HWND hSecond = hOpen(41);
    char sz[100];
    Progress_start(40, PROGRESS_COUNT, 0x110, 3);
    GetDlgItemTextA(hFirst, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status: 0 of 3");
    // Starting for dialog 41 sets dialog 40's status back to plain "Status" before showing the new
    // count in 41.
    Progress_start(41, PROGRESS_COUNT, 0x110, 4);
    GetDlgItemTextA(hFirst, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status");
    GetDlgItemTextA(hSecond, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status: 0 of 4");
    Dlg_close(41, 0);
    // With dialog 41 closed, a step returns 0. An all-zero start is issued before the test ends,
    // because the progress record is shared by every test.
    EXPECT_EQ(Progress_step(1), 0u); // its dialog is gone
    Progress_start(0, 0, 0, 0);
}

TEST_F(Manager, progress_bar_fills_its_fraction_in_green)
{
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    hOpen(40);
    Progress_start(40, PROGRESS_COUNT, 0x110, 4);
    // One of four is a quarter, so the 100-pixel bar is green from its left edge up to about 25
    // pixels. Pixels 10 and 24 are green, and 26 keeps the DC's background colour.
    Progress.dCurrent = 1;
    HDC hDC = CreateCompatibleDC(nullptr);
    HDC hScreen = GetDC(nullptr);
    HBITMAP hBitmap = CreateCompatibleBitmap(hScreen, 100, 10);
    ReleaseDC(nullptr, hScreen);
    HGDIOBJ hOld = SelectObject(hDC, hBitmap);
    SetBkColor(hDC, RGB(10, 20, 30));
    DRAWITEMSTRUCT dis{};
    dis.CtlID = PROGRESS_BAR;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.hDC = hDC;
    dis.rcItem = {0, 0, 100, 10};
    EXPECT_EQ(Progress_draw(40, &dis), 1u);
    EXPECT_EQ(GetPixel(hDC, 10, 5) & 0xFFFFFF, RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(hDC, 24, 5) & 0xFFFFFF, RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(hDC, 26, 5) & 0xFFFFFF, RGB(10, 20, 30));
    // Drawing the bar also stores the DC's background colour as the dialog's icon background.
    EXPECT_EQ(Dlg_entry_copy(40).dIcon_back, RGB(10, 20, 30));
    dis.CtlID = PROGRESS_STATUS;
    // The status control is not the bar, so Progress_draw returns 0 for it.
    EXPECT_EQ(Progress_draw(40, &dis), 0u);
    SelectObject(hDC, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hDC);
    Progress_start(0, 0, 0, 0);
}

// ---------------------------------------------------------------- fatal-error recovery

// The timer tick of the main window, for a modal dialog that counts on it.
void CALLBACK Tick_dialogs(HWND, UINT, UINT_PTR, DWORD)
{
    // This thread timer stands in for the main window's tick. The pause's modal loop dispatches
    // WM_TIMER, so the pause still gets ticks while Dlg_open_pause blocks.
    Dlg_tick(0);
}

// Presses Cancel on the pause when it has not ended by itself in time.
void CALLBACK Give_up_pause(HWND, UINT, UINT_PTR uId, DWORD)
{
    // The timer is killed first, so it presses Cancel at most once.
    KillTimer(nullptr, uId);
    if (Dlg_is_open(DLG_PAUSE)) PostMessageA(Dlg_window(DLG_PAUSE), WM_COMMAND, IDCANCEL, 0);
}

TEST_F(Manager, typed_pause_opening_carries_its_seconds_and_icon)
{
    // No seconds: the pause ends at once, after taking its icon.
    EXPECT_EQ(Dlg_open_pause(0, 7), 0);
    EXPECT_FALSE(Dlg_is_open(DLG_PAUSE));
    EXPECT_EQ(Dlg_icon_kind(DLG_PAUSE), 7u);
    // One second: the pause runs its course and ends by itself with OK (1); Cancel
    // (0) comes only when it has not ended long after.
    const UINT_PTR uTick = SetTimer(nullptr, 0, 50, Tick_dialogs);
    // If the pause has not ended after 20 seconds, Cancel is pressed and the pause returns 0. The
    // check for 1 then fails instead of hanging.
    const UINT_PTR uGive_up = SetTimer(nullptr, 0, 20000, Give_up_pause);
    EXPECT_EQ(Dlg_open_pause(1, 1), 1);
    KillTimer(nullptr, uGive_up);
    KillTimer(nullptr, uTick);
    EXPECT_EQ(Dlg_icon_kind(DLG_PAUSE), 1u);
}

TEST_F(Manager, recovery_closes_every_dialog_and_releases_every_block)
{
    // The scripted IDYES answers the fatal-error question. Mem_fatal is expected to return 0,
    // having closed both dialogs and freed every block, including the one allocated here.
    Scripted_answers answers(IDYES);
    Dlg_register(40, 0x2, 0, 0, "", 0, "TEST_PLAIN_DLG", Test_proc<40>);
    Register_target_group();
    HWND hPlain = hOpen(40);
    HWND hTabbed = hOpen(16);
    void *lp = Mem_alloc(nullptr, 10, "Before");
    EXPECT_EQ(Mem_fatal("test", "Caption"), 0u);
    Pump();
    EXPECT_FALSE(IsWindow(hPlain));
    EXPECT_FALSE(IsWindow(hTabbed));
    for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) EXPECT_FALSE(Dlg_is_open(n)) << n;
    EXPECT_EQ(Mem_blocks().size(), 0u);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_EQ(qAsked[0].sCaption, "Caption");
    (void)lp;
}

// ---------------------------------------------------------------- text helpers

TEST(Text_helpers, edit_append_sets_an_empty_control_and_appends_after_the_last_character)
{
    HWND hParent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND hEdit = CreateWindowExA(0, "Edit", "", WS_CHILD | ES_MULTILINE, 0, 0, 300, 200, hParent,
                                 reinterpret_cast<HMENU>(100), nullptr, nullptr);
    ASSERT_NE(hEdit, nullptr);
    char sz[200];
    // The first call fills the empty control, and each later call adds after the last character.
    // Moving the caret to the start does not change where the text goes.
    Edit_append_text(hParent, 100, "first\r\n");
    Edit_append_text(hParent, 100, "second");
    SendMessageA(hEdit, EM_SETSEL, 0, 0); // the caret elsewhere does not matter
    Edit_append_text(hParent, 100, " end");
    GetWindowTextA(hEdit, sz, sizeof sz);
    EXPECT_STREQ(sz, "first\r\nsecond end");
    DestroyWindow(hParent);
}

TEST(Text_helpers, system_language_table)
{
    struct Case {
        std::uint32_t dPrimary, dIndex, dId;
    };
    // Each row is a primary language number with the index and id expected back. Primaries 9 and
    // 17 both give index 1 and id 1033, so several primaries may share a row.
    const Case qCases[] = {{7, 2, 1031},  {12, 3, 1036}, {10, 4, 1034}, {16, 5, 1040},
                           {22, 6, 2070}, {9, 1, 1033},  {17, 1, 1033}};
    for (const Case &c : qCases) {
        std::uint32_t dIndex = 0, dId = 0;
        System_language_of(c.dPrimary, &dIndex, &dId);
        EXPECT_EQ(dIndex, c.dIndex) << c.dPrimary;
        EXPECT_EQ(dId, c.dId) << c.dPrimary;
    }
    std::uint32_t dIndex = 0;
    // The id pointer may be null. The index for this machine's language must fall between 1 and 6,
    // the range the table's indices cover.
    System_language(&dIndex, nullptr);
    EXPECT_GE(dIndex, 1u);
    EXPECT_LE(dIndex, 6u);
}

TEST(Text_helpers, busy_wait_returns_once_the_time_has_passed)
{
    DWORD dStart = GetTickCount();
    const std::uint64_t qStart = qWait_now_us();
    // The elapsed time is measured on the high-resolution clock, since the tick count moves in
    // steps too coarse for 30 ms. The returned tick count may be no later than a tick count read
    // after the call returns.
    DWORD dEnd = Wait_busy_ms(30);
    EXPECT_GE(qWait_now_us() - qStart, 30000u); // on the high-resolution clock
    EXPECT_LE(dEnd - dStart, GetTickCount() - dStart);
}

} // namespace
