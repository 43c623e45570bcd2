// Utility dialogs under a real main window: entry boxes typed into, the choice
// list, the status dialog following allocations and files, the date code
// dialog and the About box.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/link_session.h"
#include "resources/shell_ids.h"
#include "resources/utility_ids.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "app/main.h"
#include "base/memory.h"
#include "app/utility.h"
#include "app/utility_view.h"
#include "model/default_images.h"
#include "model/host_copies.h"
#include "base/message_box.h"
#include "tests/support/main_run.h"
#include "tests/support/scripted_answers.h"

namespace {

// Drains every message already queued for this thread without waiting, so work that dialogs and
// timers sent or posted has run before the checks that follow.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// What the "user" does once a modal dialog is up: run from a thread timer
// inside the dialog's own message loop.
std::function<bool(HWND)> g_action; // answers true when done
// The dialog entry whose window Act looks up on each tick; With_user sets it before each blocking
// call.
std::uint32_t g_dialog = 1;
// Counts Act's ticks since the last With_user; at 50 ms a tick, it bounds how long a test can wait
// for its dialog.
int g_ticks = 0;

// A thread timer (no window) fires from whichever message loop is pumping, including a modal
// dialog's own loop. This lets the action run while the test thread is blocked inside Entry_box,
// Choice_box or Dlg_open. An action that returns false is called again on the next tick, which is
// how the date test steps through its states.
void CALLBACK Act(HWND, UINT, UINT_PTR idTimer, DWORD)
{
    HWND hDlg = Dlg_window(g_dialog);
    // 200 ticks of 50 ms is about 10 s. If no window exists by then, the timer just stops; if one
    // exists, it is cancelled so the blocking call returns.
    if (++g_ticks > 200) { // never hang the run: give up after about 10 s
        KillTimer(nullptr, idTimer);
        if (hDlg) PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    // The window can exist before it is shown; the action waits until it is visible, so controls
    // it reads are already filled.
    if (hDlg && IsWindowVisible(hDlg) && g_action && g_action(hDlg)) {
        // The action is cleared before the timer stops, so a stray later tick finds nothing to
        // run.
        g_action = nullptr;
        KillTimer(nullptr, idTimer);
    }
}

// Must be called before the call that opens the dialog, because that call blocks until the dialog
// ends. SetTimer with a null window and id 0 makes a new timer, and Act receives that id to stop
// it.
void With_user(std::uint32_t dDialog, std::function<bool(HWND)> action)
{
    g_dialog = dDialog;
    g_ticks = 0;
    g_action = std::move(action);
    SetTimer(nullptr, 0, 50, Act);
}

// Reads at most 599 characters; longer text is cut, and a failed read yields "" because the buffer
// starts empty.
std::string Text_of(HWND hCtl)
{
    char sz[600] = "";
    GetWindowTextA(hCtl, sz, sizeof sz);
    return sz;
}

// Types a text into a control (replacing its contents) and posts a key.
void Type(HWND hEdit, const char *sz)
{
    // Selecting all (0 to -1) and clearing replaces the old contents. Sending WM_CHAR per
    // character goes through the edit control's own input handling, so text limits apply as if
    // typed, unlike WM_SETTEXT.
    SendMessageA(hEdit, EM_SETSEL, 0, -1);
    SendMessageA(hEdit, WM_CLEAR, 0, 0);
    // The cast keeps bytes above 127 from sign-extending into a negative WPARAM.
    for (const char *p = sz; *p; ++p) SendMessageA(hEdit, WM_CHAR, static_cast<unsigned char>(*p), 1);
}
// Posted rather than sent, so the keys pass through the dialog's message loop like real
// keystrokes. An lParam of 1 is a repeat count of 1; 0xC0000001 adds the previous-state and
// transition bits of a release.
void Key(HWND hCtl, WPARAM vk)
{
    PostMessageA(hCtl, WM_KEYDOWN, vk, 1);
    PostMessageA(hCtl, WM_KEYUP, vk, 0xC0000001);
}
// An entry box shows either its decimal field or its general field; the decimal one is used when
// visible.
HWND Entry_field(HWND hDlg)
{
    HWND h = GetDlgItem(hDlg, IDC_BOX_ENTRY_DEC);
    return IsWindowVisible(h) ? h : GetDlgItem(hDlg, IDC_BOX_ENTRY);
}

// One main window serves the whole suite; each test starts and ends with every dialog entry
// closed.
class Utility : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wt_test_support::Main_window_open("Utility dialog test");
        Pump();
    }
    static void TearDownTestSuite() { wt_test_support::Main_window_close(); }
    void SetUp() override
    {
        // Closing every entry first keeps a dialog left over from a failed test from catching this
        // test's timer action.
        for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) Dlg_close(n, 0);
        Pump();
        Dlg_register_all();
    }
    void TearDown() override
    {
        // An action whose dialog never appeared must not run inside the next test.
        g_action = nullptr;
        for (std::uint32_t n = 0; n < N_DLG_ENTRIES; ++n) Dlg_close(n, 0);
        // Files opened by a test, such as the status test's temporary file, are closed here.
        File_close_all();
        Pump();
    }
};

// The proposed text is the current value, 65535. Typed 70000 is kept to 16 bits: 70000 - 65536 =
// 4464.
TEST_F(Utility, Dec16EntryProposesTheValueAndKeepsTypedTextTo16Bits)
{
    std::uint16_t w = 65535;
    std::string sProposed;
    bool bDecimal_field = false;
    With_user(1, [&](HWND hDlg) {
        HWND hEdit = Entry_field(hDlg);
        bDecimal_field = hEdit == GetDlgItem(hDlg, IDC_BOX_ENTRY_DEC);
        sProposed = Text_of(hEdit);
        Type(hEdit, "70000");
        Key(hEdit, VK_RETURN);
        return true;
    });
    EXPECT_EQ(Entry_dec16(Main.hMain_window, "Value", &w), 1u);
    EXPECT_EQ(sProposed, "65535");
    EXPECT_TRUE(bDecimal_field);
    EXPECT_EQ(w, 4464);
}

// The entry of a number that guards something: the whole text is one number, or
// the entry is refused with a message naming the text and the value stays.
TEST_F(Utility, WholeNumberEntryRefusesEveryOtherText)
{
    // Each case gives the typed text, the expected return and the value afterwards. The value
    // starts at 12 and must stay 12 on every refusal, including the empty text.
    struct {
        const char *szTyped;
        std::uint32_t dResult, dValue;
    } qCases[] = {
        {"7035", 1, 7035}, {"7035xyz", 0, 12}, {"7035.9", 0, 12}, {"-1", 0, 12},
        {"abc", 0, 12},    {"2x", 0, 12},      {"", 0, 12},
    };
    for (const auto &c : qCases) {
        std::uint32_t d = 12;
        // Message boxes are answered OK and recorded in qAsked, so a refusal shows up as exactly
        // one recorded box.
        shell_test::Scripted_answers answers(IDOK);
        With_user(1, [&](HWND hDlg) {
            HWND hEdit = Entry_field(hDlg);
            Type(hEdit, c.szTyped);
            Key(hEdit, VK_RETURN);
            return true;
        });
        // Blocks in the entry's loop while the timer types the case's text and presses Enter.
        EXPECT_EQ(Entry_dec32_whole(Main.hMain_window, "Enter Authorization Number", &d), c.dResult) << c.szTyped;
        EXPECT_EQ(d, c.dValue) << c.szTyped;
        if (c.dResult) {
            EXPECT_TRUE(shell_test::qAsked.empty()) << c.szTyped;
        } else {
            ASSERT_EQ(shell_test::qAsked.size(), 1u) << c.szTyped;
            EXPECT_EQ(shell_test::qAsked[0].sText,
                      "\"" + std::string(c.szTyped) +
                          "\" is not a whole number.\r\nType digits only. Nothing was changed.");
            EXPECT_EQ(shell_test::qAsked[0].sCaption, "Enter Authorization Number");
        }
    }
}

// The button box from the Shared DB menu has nothing to ask: it says so in a box of
// a readable size and closes with its OK button, after which the main window's
// menus answer again (it used to be a tiny empty box that held the program).
TEST_F(Utility, ButtonBoxFromTheMenuSaysWhatItIsAndClosesWithOk)
{
    bool bOk_shown = false, bCancel_hidden = false, bMessage_shown = false;
    LONG w = 0, h = 0;
    std::string sCaption;
    With_user(1, [&](HWND hDlg) {
        HWND hOk = GetDlgItem(hDlg, IDOK);
        RECT rcOk{};
        GetWindowRect(hOk, &rcOk);
        // The OK button must be shown, enabled and at least 40 pixels wide.
        bOk_shown = IsWindowVisible(hOk) && IsWindowEnabled(hOk) && rcOk.right - rcOk.left >= 40;
        bCancel_hidden = !IsWindowVisible(GetDlgItem(hDlg, IDCANCEL));
        bMessage_shown =
            IsWindowVisible(GetDlgItem(hDlg, IDC_BOX_MESSAGE)) && Box_request_of(hDlg).szMessage[0] != '\0';
        sCaption = Text_of(hDlg);
        RECT rc{};
        GetWindowRect(hDlg, &rc);
        w = rc.right - rc.left;
        h = rc.bottom - rc.top;
        // Posted so the click is handled after the action returns, inside the dialog's loop.
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(hOk));
        return true;
    });
    // The Pump after the command lets the posted OK be handled before the window checks.
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_BUTTON_BOX, 0);
    Pump();
    EXPECT_TRUE(bOk_shown);
    EXPECT_TRUE(bCancel_hidden);
    EXPECT_TRUE(bMessage_shown);
    EXPECT_FALSE(sCaption.empty());
    // The box must be at least 200 by 90 pixels.
    EXPECT_GE(w, 200);
    EXPECT_GE(h, 90);
    EXPECT_FALSE(Dlg_is_open(1));
    // The main window is enabled again once the box has closed.
    EXPECT_TRUE(IsWindowEnabled(Main.hMain_window)) << "the menus answer again";
}

// An entry shows its prompt above the field and can be ended with its buttons.
TEST_F(Utility, EntryShowsItsPromptAndEndsWithItsCancelButton)
{
    // Cancel returns 0 and keeps 1234 even though 99 was typed.
    std::uint32_t d = 1234;
    bool bLabelled = false, bButtons = false;
    With_user(1, [&](HWND hDlg) {
        bLabelled = IsWindowVisible(GetDlgItem(hDlg, IDC_BOX_MESSAGE)) &&
                    std::strcmp(Box_request_of(hDlg).szMessage, "Enter Authorization Number") == 0;
        bButtons = IsWindowVisible(GetDlgItem(hDlg, IDOK)) && IsWindowVisible(GetDlgItem(hDlg, IDCANCEL));
        Type(Entry_field(hDlg), "99");
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
        return true;
    });
    EXPECT_EQ(Entry_dec32(Main.hMain_window, "Enter Authorization Number", &d), 0u);
    EXPECT_TRUE(bLabelled);
    EXPECT_TRUE(bButtons);
    EXPECT_EQ(d, 1234u);
}

TEST_F(Utility, EscapeCancelsAndKeepsTheValue)
{
    // The hex entry proposes 0x12 as eight digits, "00000012". Escape returns 0 and keeps the
    // value despite the typed "ff".
    std::uint32_t d = 0x12;
    std::string sProposed, sCaption;
    With_user(1, [&](HWND hDlg) {
        HWND hEdit = Entry_field(hDlg);
        sProposed = Text_of(hEdit);
        sCaption = Text_of(hDlg);
        Type(hEdit, "ff");
        Key(hEdit, VK_ESCAPE);
        return true;
    });
    EXPECT_EQ(Entry_hex32(Main.hMain_window, "Address", &d), 0u);
    EXPECT_EQ(sProposed, "00000012");
    EXPECT_EQ(sCaption, "Address");
    EXPECT_EQ(d, 0x12u);
}

TEST_F(Utility, TextEntryReplacesControlCharactersAndLimitsTheField)
{
    // The tab in the starting text is proposed as a space ("a b"). The last argument, 10, becomes
    // the edit limit, so of the 20 typed characters only "hello worl" is kept.
    char szText[500] = "a\tb";
    std::string sProposed;
    LRESULT dLimit = 0;
    With_user(1, [&](HWND hDlg) {
        HWND hEdit = Entry_field(hDlg);
        sProposed = Text_of(hEdit);
        dLimit = SendMessageA(hEdit, EM_GETLIMITTEXT, 0, 0);
        Type(hEdit, "hello world and more"); // longer than the limit
        Key(hEdit, VK_RETURN);
        return true;
    });
    EXPECT_EQ(Entry_box(Main.hMain_window, "Name", szText, 0, 10), 1u);
    EXPECT_EQ(sProposed, "a b");
    EXPECT_EQ(dLimit, 10);
    EXPECT_STREQ(szText, "hello worl");
}

// A maximum of 500 is refused before any window opens: the result is 0 and the buffer is
// untouched. The buffer is 600 bytes, so a write would still stay inside it.
TEST_F(Utility, EntryBoxRefusesAMaximumOf500)
{
    char szText[600] = "keep";
    EXPECT_EQ(Entry_box(Main.hMain_window, "x", szText, 0, 500), 0u);
    EXPECT_STREQ(szText, "keep");
    EXPECT_EQ(Dlg_window(1), nullptr);
}

// The tab-separated last argument gives three lines. Selecting index 2 and sending a double-click
// notification returns that index.
TEST_F(Utility, ChoiceBoxAnswersTheChosenLine)
{
    int nItems = -1;
    With_user(1, [&](HWND hDlg) {
        HWND hList = GetDlgItem(hDlg, IDC_BOX_LIST);
        nItems = static_cast<int>(SendMessageA(hList, LB_GETCOUNT, 0, 0));
        SendMessageA(hList, LB_SETCURSEL, 2, 0);
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_BOX_LIST, LBN_DBLCLK), reinterpret_cast<LPARAM>(hList));
        return true;
    });
    EXPECT_EQ(Choice_box(3, BOX_LIST, "View", "Choose the view\r", "None\tFirst generation\tTWII"), 2u);
    EXPECT_EQ(nItems, 3);
}

TEST_F(Utility, StatusDialogFollowsAllocationsAndFiles)
{
    // The status dialog is opened modelessly, so its window can be read between the calls below.
    HWND hDlg = reinterpret_cast<HWND>(Dlg_open(DLG_UTILITY_STATUS, 0));
    ASSERT_NE(hDlg, nullptr);
    Pump();
    HWND hBlocks = GetDlgItem(hDlg, IDC_STATUS_BLOCKS), hFiles = GetDlgItem(hDlg, IDC_STATUS_FILES);
    // Read the list views through LVM_GETITEMCOUNT and LVM_GETITEMTEXTA. Cells are read by row and
    // sub-item; text longer than 299 characters is cut.
    auto rows = [](HWND h) { return static_cast<std::uint32_t>(SendMessageA(h, LVM_GETITEMCOUNT, 0, 0)); };
    auto cell = [](HWND h, int iRow, int iCol) {
        char sz[300] = "";
        LVITEMA item{};
        item.iSubItem = iCol;
        item.pszText = sz;
        item.cchTextMax = sizeof sz;
        SendMessageA(h, LVM_GETITEMTEXTA, static_cast<WPARAM>(iRow), reinterpret_cast<LPARAM>(&item));
        return std::string(sz);
    };
    // The block list has one row per entry of Mem_blocks.
    EXPECT_EQ(rows(hBlocks), Mem_blocks().size());
    const std::uint32_t nBefore = Mem_blocks().size();

    // The new block's row is appended at index nBefore, holding its number, its name and its
    // length.
    void *p = Mem_alloc(nullptr, 3000, "StatusTest");
    ASSERT_NE(p, nullptr);
    // Synchronous: no message handling needed.
    ASSERT_EQ(rows(hBlocks), nBefore + 1);
    EXPECT_EQ(cell(hBlocks, static_cast<int>(nBefore), 1), "StatusTest");
    EXPECT_EQ(cell(hBlocks, static_cast<int>(nBefore), 2), "3000");
    char szNo[8];
    // "%3.3u" gives at least three zero-padded digits; for example, nBefore = 7 gives "007".
    std::snprintf(szNo, sizeof szNo, "%3.3u", nBefore);
    EXPECT_EQ(cell(hBlocks, static_cast<int>(nBefore), 0), szNo);
    EXPECT_NE(Text_of(GetDlgItem(hDlg, IDC_STATUS_BLOCKS_GROUP)).find("Blocks"), std::string::npos);

    // Hexadecimal lengths.
    SendMessageA(hDlg, WM_COMMAND, IDM_STATUS_HEX, 0);
    // 3000 is 0xbb8, shown as eight hex digits with a 0x prefix.
    EXPECT_EQ(cell(hBlocks, static_cast<int>(nBefore), 2), "0x00000bb8");
    SendMessageA(hDlg, WM_COMMAND, IDM_STATUS_DECIMAL, 0);

    // Mem_free takes the pointer's address; the row is removed before it returns.
    Mem_free(&p);
    EXPECT_EQ(rows(hBlocks), nBefore);

    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    const std::string name = std::string(szTemp) + "wt_status_test.txt";
    HANDLE h = nullptr;
    // Opening the file adds one row showing the state "Open" and the full path, and the group
    // caption counts the open files.
    ASSERT_EQ(File_open(&h, name.c_str(), FOPEN_WRITE | FOPEN_CREATE), 1u);
    ASSERT_EQ(rows(hFiles), 1u);
    EXPECT_EQ(cell(hFiles, 0, 1), "Open");
    EXPECT_EQ(cell(hFiles, 0, 2), name);
    EXPECT_EQ(Text_of(GetDlgItem(hDlg, IDC_STATUS_FILES_GROUP)), "Open Files = 1");
    File_close(h, 0x1);
    EXPECT_EQ(rows(hFiles), 0u);
    EXPECT_EQ(Text_of(GetDlgItem(hDlg, IDC_STATUS_FILES_GROUP)), "Open Files = 0");
}

TEST_F(Utility, PauseOfZeroSecondsEndsAtOnceWith0)
{
    // Expected to end at once with 0, leaving no window for entry 3.
    EXPECT_EQ(Dlg_open(3, 1), 0);
    EXPECT_EQ(Dlg_window(3), nullptr);
}

// The label over each date field names what the field holds (month, day, year).
struct Date_labels {
    // The dialog whose date fields are measured; set by the action before enumeration.
    HWND hDlg;
    // Texts of the static controls found above each field; several are joined with "+", so a field
    // with two labels fails the equality checks.
    std::string qsOver[3]; // the label above the month, day and year fields
};
// Callback for EnumChildWindows. For each static control, it checks whether the control lies
// wholly above a date field and spans that field's horizontal middle. Both rectangles are screen
// coordinates, so they compare directly. Example: a field from 100 to 140 has its middle at 120,
// which a label from 100 to 130 covers. Any static higher up in that column also counts. It always
// returns TRUE so enumeration goes on.
BOOL CALLBACK Date_label_proc(HWND hCtl, LPARAM l)
{
    Date_labels *p = reinterpret_cast<Date_labels *>(l);
    char szClass[32] = "";
    GetClassNameA(hCtl, szClass, sizeof szClass);
    if (_stricmp(szClass, "Static") != 0) return TRUE;
    RECT rc{};
    GetWindowRect(hCtl, &rc);
    const int qId[3] = {IDC_DATE_MONTH, IDC_DATE_DAY, IDC_DATE_YEAR};
    for (int i = 0; i < 3; ++i) {
        RECT rcField{};
        GetWindowRect(GetDlgItem(p->hDlg, qId[i]), &rcField);
        const LONG xMiddle = (rcField.left + rcField.right) / 2;
        if (rc.bottom <= rcField.top && rc.left <= xMiddle && xMiddle < rc.right) {
            if (!p->qsOver[i].empty()) p->qsOver[i] += "+";
            p->qsOver[i] += Text_of(hCtl);
        }
    }
    return TRUE;
}

TEST_F(Utility, DateFieldsAreLabelledMonthDayYear)
{
    Date_labels labels{};
    // The labels are read and the dialog is cancelled in one tick.
    With_user(4, [&](HWND hDlg) {
        labels.hDlg = hDlg;
        EnumChildWindows(hDlg, Date_label_proc, reinterpret_cast<LPARAM>(&labels));
        PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    Dlg_open(4, 0);
    EXPECT_EQ(labels.qsOver[0], "Month");
    EXPECT_EQ(labels.qsOver[1], "Day");
    EXPECT_EQ(labels.qsOver[2], "Year");
}

TEST_F(Utility, DateCodeDialogShowsCodeOrTheWrongField)
{
    std::string sToday_month, sCode_valid, sCount_valid, sCode_bad, sCount_bad, sCount_month;
    int iStep = 0;
    // Each step posts a command and returns false, so the next tick, 50 ms later, reads the result
    // after the command has been handled.
    With_user(4, [&](HWND hDlg) {
        switch (iStep++) {
        // The first visible tick only waits, so the fields are read after the dialog has filled
        // today's date.
        case 0: return false; // let the opening fill today's date
        case 1:
            sToday_month = Text_of(GetDlgItem(hDlg, IDC_DATE_MONTH));
            SetDlgItemTextA(hDlg, IDC_DATE_MONTH, "02");
            SetDlgItemTextA(hDlg, IDC_DATE_DAY, "06");
            SetDlgItemTextA(hDlg, IDC_DATE_YEAR, "00");
            PostMessageA(hDlg, WM_COMMAND, IDC_DATE_CALCULATE, 0);
            return false;
        case 2:
            sCode_valid = Text_of(GetDlgItem(hDlg, IDC_DATE_CODE));
            sCount_valid = Text_of(GetDlgItem(hDlg, IDC_DATE_COUNT));
            SetDlgItemTextA(hDlg, IDC_DATE_MONTH, "02");
            SetDlgItemTextA(hDlg, IDC_DATE_DAY, "29");
            SetDlgItemTextA(hDlg, IDC_DATE_YEAR, "04");
            PostMessageA(hDlg, WM_COMMAND, IDC_DATE_CALCULATE, 0);
            return false;
        case 3:
            sCode_bad = Text_of(GetDlgItem(hDlg, IDC_DATE_CODE));
            sCount_bad = Text_of(GetDlgItem(hDlg, IDC_DATE_COUNT));
            // Only the month changes here, so the count line names the month rather than the whole
            // date.
            SetDlgItemTextA(hDlg, IDC_DATE_MONTH, "13");
            PostMessageA(hDlg, WM_COMMAND, IDC_DATE_CALCULATE, 0);
            return false;
        default:
            sCount_month = Text_of(GetDlgItem(hDlg, IDC_DATE_COUNT));
            PostMessageA(hDlg, WM_COMMAND, IDOK, 0);
            return true;
        }
    });
    // The OK that ends the last step makes Dlg_open return 1.
    EXPECT_EQ(Dlg_open(4, 0), 1);
    EXPECT_EQ(sToday_month.size(), 2u);
    EXPECT_EQ(sCode_valid, "00Z");
    EXPECT_EQ(sCount_valid, "36");
    EXPECT_EQ(sCode_bad, "---");
    EXPECT_EQ(sCount_bad, "Date not valid");
    EXPECT_EQ(sCount_month, "Month not valid");
}

TEST_F(Utility, AboutBoxCaptionNamesTheProgram)
{
    // The About box opens modelessly; its caption is "About: " followed by the main window's
    // title.
    HWND hDlg = reinterpret_cast<HWND>(Dlg_open(DLG_ABOUT, 0));
    ASSERT_NE(hDlg, nullptr);
    Pump();
    EXPECT_EQ(Text_of(hDlg), std::string("About: ") + Main.szMain_title);
    SendMessageA(hDlg, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_EQ(Dlg_window(DLG_ABOUT), nullptr);
}

TEST_F(Utility, CtlShowStates)
{
    // The About box is left open here; TearDown closes it.
    HWND hDlg = reinterpret_cast<HWND>(Dlg_open(DLG_ABOUT, 0));
    ASSERT_NE(hDlg, nullptr);
    HWND hOk = GetDlgItem(hDlg, IDOK);
    // State 0 hides and disables the control, 2 shows it disabled, and 1 shows it enabled.
    Ctl_show(hDlg, IDOK, 0);
    EXPECT_FALSE(IsWindowVisible(hOk));
    EXPECT_FALSE(IsWindowEnabled(hOk));
    Ctl_show(hDlg, IDOK, 2);
    EXPECT_TRUE(IsWindowVisible(hOk));
    EXPECT_FALSE(IsWindowEnabled(hOk));
    Ctl_show(hDlg, IDOK, 1);
    EXPECT_TRUE(IsWindowVisible(hOk));
    EXPECT_TRUE(IsWindowEnabled(hOk));
}

TEST_F(Utility, DialogsOpenFromTheMainWindowsMenu)
{
    // The status and About dialogs stay open after their menu commands. The date dialog runs
    // inside its command, so its caption is checked only after SendMessage returns.
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_UTILITY_STATUS, 0);
    Pump();
    EXPECT_NE(Dlg_window(DLG_UTILITY_STATUS), nullptr);
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_ABOUT, 0);
    Pump();
    EXPECT_NE(Dlg_window(DLG_ABOUT), nullptr);
    bool bDate_seen = false;
    With_user(4, [&](HWND hDlg) {
        bDate_seen = Text_of(hDlg) == "Get the Roman Date";
        PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_ROMAN_DATE, 0);
    EXPECT_TRUE(bDate_seen);
}

// Pairs a link record with a dialog record: both sizes are set to their own structures, the dialog
// record points at the link record, and iDevice is the link kind.
struct View_fixture {
    KRV_COMM comm{};
    KRV_COMM_DLG dlg{};
    View_fixture(std::uint32_t iDevice)
    {
        comm.dSize = sizeof comm;
        comm.iDevice = iDevice;
        dlg.dSize = sizeof dlg;
        dlg.lpComm = &comm;
    }
};

std::vector<std::string> g_boxes;
// Stands in for the message box: it records "caption|text" and answers OK without showing
// anything.
int Record_box(HWND, const char *szText, const char *szCaption, UINT)
{
    g_boxes.push_back(std::string(szCaption) + "|" + szText);
    return IDOK;
}

TEST_F(Utility, ViewRecordOfAnotherSizeIsRefused)
{
    View_fixture f(LINK_TWII_USB);
    f.dlg.dSize = 92 + 8;
    // The recorder is installed for the three calls and the old function is restored before any
    // ASSERT can return early.
    Message_box_fn pfnOld = pfnShell_message_box_replace(Record_box);
    g_boxes.clear();
    // Each of the two refused calls records one box, so two boxes are expected; the accepted call
    // records none.
    const bool b = bDlg_view(nullptr, &f.dlg, 1, 1);
    f.dlg.dSize = sizeof f.dlg;
    f.comm.dSize = 7; // a link record of the wrong size, not accepted
    const bool b2 = bDlg_view(nullptr, &f.dlg, 1, 1);
    // With bAccept_size set, the same wrong link size is accepted.
    f.dlg.bAccept_size = 1; // ... unless the record says so
    const bool b3 = bDlg_view(nullptr, &f.dlg, 1, 1);
    pfnShell_message_box_replace(pfnOld);
    EXPECT_FALSE(b);
    EXPECT_FALSE(b2);
    EXPECT_TRUE(b3);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0], "Error|KRV_COMM_DLG\r\nstructure not defined.");
}

TEST_F(Utility, ViewFromTheLinkNeedsNoQuestion)
{
    // With the third argument 1, the view comes from the link kind without a question. The TWII
    // USB link gives 2, the TW RS232 link gives 1, and no link gives 0.
    View_fixture twii(LINK_TWII_USB), tw(LINK_TW_RS232), none(0);
    EXPECT_TRUE(bDlg_view(nullptr, &twii.dlg, 1, 1));
    EXPECT_EQ(twii.dlg.dView, 2u);
    EXPECT_TRUE(bDlg_view(nullptr, &tw.dlg, 1, 1));
    EXPECT_EQ(tw.dlg.dView, 1u);
    EXPECT_TRUE(bDlg_view(nullptr, &none.dlg, 1, 1));
    EXPECT_EQ(none.dlg.dView, 0u);
    EXPECT_EQ(Dlg_window(1), nullptr); // no box was shown
}

TEST_F(Utility, ChosenViewLoadsTheDefaultImages)
{
    // The host copies are zeroed first, so the memcmp checks prove that choosing the view loaded
    // the defaults.
    std::memset(&Link_session().Copies.gTWII_setup, 0, sizeof Link_session().Copies.gTWII_setup);
    std::memset(&Link_session().Copies.gTWII_settings, 0, sizeof Link_session().Copies.gTWII_settings);
    View_fixture f(LINK_TW_USB);
    std::string sMessage, sCaption;
    With_user(1, [&](HWND hDlg) {
        sMessage = Box_request_of(hDlg).szMessage;
        sCaption = Text_of(hDlg);
        HWND hList = GetDlgItem(hDlg, IDC_BOX_LIST);
        SendMessageA(hList, LB_SETCURSEL, 2, 0);
        PostMessageA(hDlg, WM_COMMAND, IDOK, 0);
        return true;
    });
    // With the third argument 0, the choice list asks; index 2 gives view 2.
    EXPECT_TRUE(bDlg_view(nullptr, &f.dlg, 0, 1));
    EXPECT_EQ(f.dlg.dView, 2u);
    EXPECT_EQ(sCaption, "Choose View");
    EXPECT_EQ(sMessage, "System interfaced to:\r\nTintwand\xAE USB\r\nChoose a view to change.");
    EXPECT_EQ(std::memcmp(&Link_session().Copies.gTWII_setup, &Default_images().TWII_setup_image,
                          sizeof Link_session().Copies.gTWII_setup),
              0);
    EXPECT_EQ(std::memcmp(&Link_session().Copies.gTWII_settings, &Default_images().TWII_settings_image,
                          sizeof Link_session().Copies.gTWII_settings),
              0);
}

TEST_F(Utility, ChoosingNoneLeavesTheViewAtZero)
{
    View_fixture f(0);
    std::string sMessage;
    With_user(1, [&](HWND hDlg) {
        sMessage = Box_request_of(hDlg).szMessage;
        SendMessageA(GetDlgItem(hDlg, IDC_BOX_LIST), LB_SETCURSEL, 0, 0);
        PostMessageA(hDlg, WM_COMMAND, IDOK, 0);
        return true;
    });
    EXPECT_TRUE(bDlg_view(nullptr, &f.dlg, 0, 1));
    EXPECT_EQ(f.dlg.dView, 0u);
    EXPECT_EQ(sMessage, "System is not interfaced.\r\nPlease choose a view.");
    // Not asked to ask: no box, still no view.
    EXPECT_TRUE(bDlg_view(nullptr, &f.dlg, 0, 0));
    EXPECT_EQ(f.dlg.dView, 0u);
}

} // namespace
