// The instrument test dialogs against simulated handpieces, in this process: the USB
// tester (19) reading, writing, comparing and erasing a first-generation handpiece,
// halted by Stop and cut off by an unplugged handpiece; the address dialog (21) with
// its memory map and sector lists; the connection test (18); and the command tester
// (27) sending every command of both lists to a first-generation handpiece and a
// Pocket.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/instrument_test_dlg.h"
#include "app/progress.h"
#include "base/message_box.h"
#include "base/progress_state.h"
#include "diag/command_lists.h"
#include "diag/tw_transfer.h"
#include "link/device.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/loader.h"
#include "link/loader_core.h"
#include "app/seat_app.h"
#include "link/seat.h"
#include "link/usb.h"
#include "model/version_table.h"
#include "resources/diag_ids.h"
#include "shade/shade_match.h"
#include "sim/sim.h"
#include "support/link_fixture.h"
#include "support/replace_check.h"
#include "support/sim_handpiece.h"
#include "support/win_shot.h"

namespace {

using link_fixture::dNow;
using link_fixture::qsBoxes;

// What the address dialog answers (instead of the modal dialog), and what it was asked.
TW_ADDRESS_REQUEST gAnswer;
// Each address request the testers made, copied before Fake_ask overwrites it, so a test can check
// the title and flags that were asked for.
std::vector<TW_ADDRESS_REQUEST> qAsked;
// Answers as if OK were pressed: the whole request becomes gAnswer, but the caller's own title is
// put back. SetUp resets gAnswer with both sectors at -1, which means no sector was chosen.
bool Fake_ask(HWND, TW_ADDRESS_REQUEST *p)
{
    qAsked.push_back(*p);
    // The title is taken out first, because assigning gAnswer would replace it with gAnswer's
    // cleared title.
    const std::string sTitle = p->szTitle;
    *p = gAnswer;
    // snprintf cuts the title to the field's size and always ends it with a terminator.
    std::snprintf(p->szTitle, sizeof p->szTitle, "%s", sTitle.c_str());
    return true;
}

std::string gsFile;
// Gives gsFile as the chosen path, taking 300 bytes as the caller's room. An empty gsFile returns
// false, so it acts as a cancelled file choice and nothing is read or written.
bool Fake_file(HWND, bool, const char *, char *szPath)
{
    std::snprintf(szPath, 300, "%s", gsFile.c_str());
    return !gsFile.empty();
}

// Number and text entries: recorded; answered with these (0: cancelled).
std::vector<std::string> qsPrompts;
// Number entries are answered with dNumber_answer unless bEntry_cancel is set. SetUp puts them
// back to 1 and false before each test.
std::uint32_t dNumber_answer = 1;
bool bEntry_cancel = false;
// Records the prompt. When cancelled it returns 0 and leaves *pd as the caller set it.
std::uint32_t Fake_number(HWND, const char *sz, std::uint32_t *pd)
{
    qsPrompts.emplace_back(sz);
    if (bEntry_cancel) return 0;
    *pd = dNumber_answer;
    return 1;
}
// Records "prompt=start text", so a test can see the text the tester offered as a start (see the
// verify shade check). The room argument is not used.
std::uint32_t Fake_text(HWND, const char *sz, char *szText, std::uint32_t)
{
    qsPrompts.emplace_back(std::string(sz) + "=" + szText);
    if (bEntry_cancel) return 0;
    // Only an empty start is filled in; a given start is returned unchanged.
    if (!szText[0]) std::strcpy(szText, "HELLO"); // a given start (the verify shade) is kept
    return 1;
}

// Reads a control's text into a 4000-byte buffer, so longer text comes back cut short.
std::string Text(HWND h, int id)
{
    char sz[4000] = "";
    GetDlgItemTextA(h, id, sz, sizeof sz);
    return sz;
}

// Returns every item of a list box in order, each read through a 600-byte buffer.
std::vector<std::string> List(HWND h, int id)
{
    std::vector<std::string> q;
    const LRESULT n = SendDlgItemMessageA(h, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char sz[600] = "";
        SendDlgItemMessageA(h, id, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(sz));
        q.emplace_back(sz);
    }
    return q;
}

// Matches by substring, so a status line with more text before or after still counts.
bool bListed(const std::vector<std::string> &q, const std::string &s)
{
    return std::any_of(q.begin(), q.end(), [&](const std::string &l) { return l.find(s) != std::string::npos; });
}

// Handles only the messages already waiting and never blocks.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Repaints the window with its frame and children and handles the paint messages first, so the
// saved picture shows the current state. A failed save counts as a failed expectation and does not
// end the test.
void Shot(HWND h, const char *szName)
{
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME | RDW_ERASE);
    Pump();
    EXPECT_TRUE(win_shot::save_named(h, szName)) << szName;
}

// Sent, not posted, with the button's own handle as a real click would carry it. The dialog
// procedure therefore runs the whole command, transfers included, before Click returns, and
// results can be checked on the next line.
void Click(HWND h, int id)
{
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, id)));
}

// The expected S3 record for the bytes q at address a, made with the same formatter the program
// uses, so expectations follow its exact record layout.
std::string S3(std::uint32_t a, const std::vector<std::uint8_t> &q)
{
    char sz[S3_LINE_ROOM];
    const int n = iS3_format(sz, q.data(), a, std::uint32_t(q.size()));
    return std::string(sz, std::size_t(n));
}

// Each test opens the dialogs modelessly against a fresh simulated handpiece; the fakes answer
// every question the dialogs would ask the user.
class Instrument_dialogs : public ::testing::Test {
protected:
    // Path of the temporary handpiece file: made in SetUp, written by Connect and deleted in
    // TearDown.
    std::string sHp;
    // Passed to the tester dialogs as their lParam. Its lpComm points at the session's main link,
    // and the command tester writes its view back into it.
    KRV_COMM_DLG Dlg{};

    void SetUp() override
    {
        link_fixture::vInstall_seat(IDNO);
        // Each progress step goes through the application's progress display, which handles
        // waiting messages (see the Stop test), and returns the abort state, so a Stop seen there
        // ends the transfer.
        Link_session().Seat.dProgress_step = [](LINK_session &S, std::uint32_t d) {
            Progress_step(d);
            return S.dAbort_state;
        };
        // Status text from the link goes to the window passed in p.
        Link_session().Seat.vStatus_text = [](void *p, std::uint32_t d, const char *s) {
            vApp_link_status_text(static_cast<HWND>(p), d, s);
        };
        // The fakes are installed before any dialog opens, so no modal box or file dialog ever
        // waits for a user.
        pfnTW_ask_address_replace(Fake_ask);
        pfnTW_choose_file_replace(Fake_file);
        pfnDiag_number_replace(Fake_number);
        pfnDiag_text_replace(Fake_text);
        qAsked.clear();
        qsPrompts.clear();
        gsFile.clear();
        bEntry_cancel = false;
        dNumber_answer = 1;
        // -1 in both sector fields is the answer with no sector chosen, the same value the address
        // dialog leaves for an unticked list.
        gAnswer = TW_ADDRESS_REQUEST{};
        gAnswer.iInternal_sector = gAnswer.iExternal_sector = -1;
        link_fixture::vReset_link();
        Link_session().szUSB_last_error[0] = 0;
        Link_session().dLink_search_index = 0;
        vEZ_flash_forget();
        // Cleared again because a dialog may write into it (the command tester sets dView).
        Dlg = KRV_COMM_DLG{};
        Dlg.dSize = sizeof Dlg;
        Dlg.lpComm = &Link_session().Main_comm;
        // Modeless here, so that the test drives them message by message.
        Dlg_register(DLG_TW_USB_STATUS, 0, 0, 0, "", 0, "KRV_COMM_TW_USB_STATUS_DLG", TW_usb_status_dlg_proc);
        Dlg_register(DLG_TW_USB_TEST, 0, 0, 0, "", 0, "KRV_COMM_TW_USB_TEST_DLG", TW_usb_test_dlg_proc);
        Dlg_register(DLG_TW_ADDRESS, 0, 0, 0, "", 0, "KRV_COMM_TW_ADDRESS_DLG", TW_address_dlg_proc);
        Dlg_register(DLG_COMMAND_TESTER, 0, 0, 0, "", 0, "KRV_COMM_COMMAND_TESTER_DLG", Command_tester_dlg_proc);
        sHp = link_fixture::sTemp_handpiece("diag");
    }

    void TearDown() override
    {
        // Any dialog still open is cancelled before the link is closed, so none is left holding
        // the link.
        for (std::uint32_t d : {DLG_TW_USB_STATUS, DLG_TW_USB_TEST, DLG_TW_ADDRESS, DLG_COMMAND_TESTER})
            if (Dlg_window(d)) SendMessageA(Dlg_window(d), WM_COMMAND, IDCANCEL, 0);
        Pump();
        if (Link_session().lpComm) vLink_close(Link_session());
        vLink_seat_default();
        // Null puts the program's own questions back, as the first test checks, so later suites
        // are not answered by these fakes.
        pfnTW_ask_address_replace(nullptr);
        pfnTW_choose_file_replace(nullptr);
        pfnDiag_number_replace(nullptr);
        pfnDiag_text_replace(nullptr);
        // The simulator variable is emptied and reloaded so that no later test finds this
        // handpiece.
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        vEZ_flash_forget();
        DeleteFileA(sHp.c_str());
        // gsFile is set only by tests that use files; the others leave it empty.
        if (!gsFile.empty()) DeleteFileA(gsFile.c_str());
    }

    // Writes a new simulated handpiece (serial H62, 50 ms reset time, with the given fault rules)
    // and points TINTWAND_SIM at it. The search must then find exactly one device, of the first
    // generation for SIM_KIND_TW_USB and LINK_TWII_USB for any other kind.
    void Connect(std::uint32_t iKind, std::vector<const char *> qRules = {})
    {
        if (Link_session().lpComm) vLink_close(Link_session());
        vDev_sim_reload();
        Sim_new_options opt;
        opt.iKind = iKind;
        opt.szSerial = "H62";
        wt_test_support::New_sim_handpiece(sHp, opt, qRules, [](Sim_state &st) { st.dReset_ms = 50; });
        _putenv_s("TINTWAND_SIM", sHp.c_str());
        vDev_sim_reload();
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        ASSERT_EQ(iLink_search(Link_session(), &Link_session().Main_comm), 1u) << Link_session().Main_comm.szStatus;
        ASSERT_EQ(Link_session().Main_comm.iDevice, iKind == SIM_KIND_TW_USB ? LINK_TW_USB : LINK_TWII_USB);
        // Transfers start as running; a Stop left over from an earlier transfer would halt them at
        // once.
        Link_session().dAbort_state = ABORT_RUNNING;
    }

    // Reads the simulator's memory directly, without the link, so it is the reference the dialog's
    // reads and writes are checked against. A failed read leaves zeros and fails the expectation.
    std::vector<std::uint8_t> Memory(std::uint32_t dAddress, std::uint32_t n)
    {
        std::vector<std::uint8_t> q(n);
        EXPECT_TRUE(bSim_peek(pDev_sim_device(), dAddress, q)) << std::hex << dAddress;
        return q;
    }

    // Dlg_open returns the window handle as an integer; a null handle is recorded as a failure
    // here, and the callers assert on it.
    HWND Open(std::uint32_t dNumber, LPARAM l)
    {
        HWND h = reinterpret_cast<HWND>(Dlg_open(dNumber, l));
        EXPECT_NE(h, nullptr);
        return h;
    }

    // Puts text into the tester's text box as a user would type it.
    void Type_text(HWND h, const std::string &s)
    {
        SetDlgItemTextA(h, IDC_TWU_TEXT, s.c_str());
        // Marking the box as modified makes the dialog treat the text as typed, not as text it put
        // there itself.
        SendDlgItemMessageA(h, IDC_TWU_TEXT, EM_SETMODIFY, TRUE, 0);
    }
};

// The testers' questions go through the replacement; replacing answers the one
// replaced, and null puts the program's own question back (not null, not the fake).
TEST_F(Instrument_dialogs, ReplacedQuestionsAnswerAndGiveBackTheOneReplaced)
{
    // 26 bytes give room for the 25 characters passed as the limit plus the terminator.
    char szText[26] = "";
    std::uint32_t d = 0;
    dNumber_answer = 77;
    // The start is empty, so the fake fills in HELLO and records the prompt as "Name=".
    EXPECT_EQ(Diag_text(nullptr, "Name", szText, 25), 1u);
    EXPECT_STREQ(szText, "HELLO");
    EXPECT_EQ(Diag_number(nullptr, "Count", &d), 1u);
    EXPECT_EQ(d, 77u);
    // A number prompt is recorded without an "=" part, since there is no start text.
    EXPECT_EQ(qsPrompts, (std::vector<std::string>{"Name=", "Count"}));

    Expect_null_puts_own_back(pfnDiag_text_replace, Fake_text, "pfnDiag_text_replace");
    Expect_null_puts_own_back(pfnDiag_number_replace, Fake_number, "pfnDiag_number_replace");
    Expect_null_puts_own_back(pfnTW_ask_address_replace, Fake_ask, "pfnTW_ask_address_replace");
    Expect_null_puts_own_back(pfnTW_choose_file_replace, Fake_file, "pfnTW_choose_file_replace");
}

// ---------------------------------------------------------------- USB tester

TEST_F(Instrument_dialogs, DownloadReadsTheRangeAndNextReadsTheOneBehindIt)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    // Connect left the USB handle open, so Create is disabled and its caption shows the handle's
    // value as an integer.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_CREATE))) << "the handle is open";
    EXPECT_EQ(Text(h, IDC_TWU_CREATE), std::to_string(int(reinterpret_cast<INT_PTR>(Link_session().Main_comm.hUSB))));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_NEXT))) << "no download yet";

    // The range the address question answers with; Fake_ask hands it back to the Download command.
    gAnswer.dAddress = 0x80800000;
    gAnswer.dLength = 0x100;
    Click(h, IDC_TWU_DOWNLOAD);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_STREQ(qAsked[0].szTitle, "Download data");
    EXPECT_EQ(qAsked[0].tFlags, TW_ADDR_SHOW | TW_LEN_SHOW) << "address and length, hexadecimal";
    // The text box holds the memory as S3 records, 64 bytes each.
    const std::string sText = TW_usb_test_text();
    std::string sWant;
    // 0x100 bytes at 64 per record make four records, at offsets 0, 64, 128 and 192.
    const std::vector<std::uint8_t> qMem = Memory(0x80800000, 0x100);
    for (std::uint32_t a = 0; a < 0x100; a += 64)
        sWant += S3(0x80800000 + a, std::vector<std::uint8_t>(qMem.begin() + a, qMem.begin() + a + 64));
    EXPECT_EQ(sText, sWant);
    EXPECT_EQ(Text(h, IDC_TWU_TEXT), sWant);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Read MEM - OK - Read 256 bytes"));
    // The progress counted the bytes read against the length asked for.
    EXPECT_EQ(Text(h, IDC_TWU_GROUP), "Status: 256 of 256");
    // Next names the address just past the range: 0x80800000 + 0x100 = 0x80800100.
    EXPECT_EQ(Text(h, IDC_TWU_NEXT), "0x80800100 >>");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_NEXT)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_COMPARE)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_STOP))) << "no transfer runs";
    EXPECT_FALSE(GetMenuState(GetMenu(h), 0, MF_BYPOSITION) & MF_GRAYED) << "the File menu is back";

    // Next reads the same length from the address it names. Only the first record is compared, and
    // the byte count of 0x100 shows the length was kept.
    Click(h, IDC_TWU_NEXT);
    const std::vector<std::uint8_t> qNext = Memory(0x80800100, 64);
    const std::string sFirst = S3(0x80800100, qNext);
    EXPECT_EQ(TW_usb_test_text().substr(0, sFirst.size()), sFirst);
    EXPECT_EQ(dS3_text_bytes(TW_usb_test_text().c_str(), std::uint32_t(TW_usb_test_text().size())), 0x100u);
    EXPECT_EQ(Text(h, IDC_TWU_NEXT), "0x80800200 >>");
    Shot(h, "diag_usb_tester_download");
}

TEST_F(Instrument_dialogs, UploadWritesTheTextAndCompareFindsTheDifference)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    // Compare needs a download first; this one covers the 32 bytes the two typed records replace.
    gAnswer.dAddress = 0x80808000;
    gAnswer.dLength = 0x20;
    Click(h, IDC_TWU_DOWNLOAD); // Compare needs a download first
    std::vector<std::uint8_t> a(16), b(16);
    // a holds 0xA0..0xAF for 0x80808000 and b holds 0x30..0x3F for 0x80808010, one 16-byte record
    // each.
    for (int i = 0; i < 16; ++i) a[std::size_t(i)] = std::uint8_t(0xA0 + i), b[std::size_t(i)] = std::uint8_t(0x30 + i);
    Type_text(h, S3(0x80808000, a) + S3(0x80808010, b));
    Click(h, IDC_TWU_UPLOAD);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Write MEM hex data - Ok, 32 bytes"));
    const std::vector<std::string> qLines = List(h, IDC_TWU_STATUS_LIST);
    EXPECT_EQ(std::count_if(qLines.begin(), qLines.end(),
                            [](const std::string &l) { return l.find("Write MEM hex data") != std::string::npos; }),
              1)
        << "reported once";
    std::vector<std::uint8_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    EXPECT_EQ(Memory(0x80808000, 32), ab);

    Click(h, IDC_TWU_COMPARE);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Compare OK"));
    // The handpiece's memory changes under the text: the second record differs.
    const std::uint8_t by = 0x55;
    // 0x80808013 lies in b's record (0x80808010 + 3), so the second line of the text no longer
    // matches memory.
    ASSERT_TRUE(bSim_poke(pDev_sim_device(), 0x80808013, std::span<const std::uint8_t>(&by, 1)));
    // The list is cleared so that the next checks see only the new Compare's lines.
    SendDlgItemMessageA(h, IDC_TWU_STATUS_LIST, LB_RESETCONTENT, 0, 0);
    Click(h, IDC_TWU_COMPARE);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Compare FAILED, line: 2"));
    EXPECT_FALSE(bListed(List(h, IDC_TWU_STATUS_LIST), "Compare OK"));

    // The same through files: Save As, then Compare File and Upload S-record File.
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    // The process id in the name keeps two runs at once from using the same file.
    gsFile = std::string(szTemp) + "diag_upload_" + std::to_string(GetCurrentProcessId()) + ".s19";
    SendMessageA(h, WM_COMMAND, IDM_TWU_SAVE_AS, 0);
    std::ifstream f(gsFile, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(), TW_usb_test_text());
    f.close();
    // The saved file still holds b's original byte, so uploading it undoes the poke.
    SendMessageA(h, WM_COMMAND, IDM_TWU_UPLOAD_FILE, 0);
    EXPECT_EQ(Memory(0x80808000, 32), ab) << "the file put the byte back";
    SendDlgItemMessageA(h, IDC_TWU_STATUS_LIST, LB_RESETCONTENT, 0, 0);
    SendMessageA(h, WM_COMMAND, IDM_TWU_COMPARE_FILE, 0);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Compare OK"));
    // An empty text box is no source.
    Click(h, IDC_TWU_CLEAR_TEXT);
    Click(h, IDC_TWU_UPLOAD);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload data - FAILED - Software: no source"));
    // A file that cannot be read is reported, and nothing is written.
    gsFile += ".missing";
    SendMessageA(h, WM_COMMAND, IDM_TWU_UPLOAD_FILE, 0);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload data - FAILED - can't open file"));
    SendMessageA(h, WM_COMMAND, IDM_TWU_OPEN, 0);
    ASSERT_FALSE(qsBoxes.empty());
    // The fixture records each message box as "title|text".
    EXPECT_EQ(qsBoxes.back(), "Open File|Can't read file.\r\n" + gsFile);
    // Removes the 8 characters of ".missing", so TearDown deletes the file that Save As really
    // wrote.
    gsFile.resize(gsFile.size() - 8);
}

TEST_F(Instrument_dialogs, EraseFlashAsksForSectorsAndErasesThem)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    // External sector 18 holds the setup record.
    const std::vector<std::uint8_t> qBefore = Memory(0x80010000, 0x2000);
    // The 8 KiB at 0x80010000 must not already be all 0xFF, or the erase could not be seen.
    ASSERT_NE(std::count(qBefore.begin(), qBefore.end(), 0xFF), 0x2000);
    SendMessageA(h, WM_COMMAND, IDM_TWU_LOADER, 0); // erasing needs the loader
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload and run Loader - OK, the loader runs"));
    // Only the external sector is chosen; the internal one stays at -1 from SetUp.
    gAnswer.iExternal_sector = 18;
    Click(h, IDC_TWU_ERASE);
    ASSERT_EQ(qAsked.size(), 1u);
    EXPECT_STREQ(qAsked[0].szTitle, "Erase FLASH");
    EXPECT_EQ(qAsked[0].tFlags, TW_SECTOR_SHOW) << "only the sector choice";
    const std::vector<std::uint8_t> qAfter = Memory(0x80010000, 0x2000);
    EXPECT_EQ(std::count(qAfter.begin(), qAfter.end(), 0xFF), 0x2000);
}

TEST_F(Instrument_dialogs, UploadAndRunLoaderSaysWhetherTheLoaderRuns)
{
    Connect(SIM_KIND_TW_USB, {"jump:times=1"});
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    // The jump to the loader is not answered: the result says so, never OK.
    SendMessageA(h, WM_COMMAND, IDM_TWU_LOADER, 0);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload and run Loader - FAILED"));
    EXPECT_FALSE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload and run Loader - OK"));
    // The progress counted the loader's bytes, from nothing.
    const std::string sStatus = Text(h, IDC_TWU_GROUP);
    char szText[dLOADER_TEXT_ROOM];
    // The expected count comes from the loader text itself: dLoader_text fills szText and returns
    // its length, and dS3_text_bytes counts the data bytes in its records.
    const std::uint32_t dBytes = dS3_text_bytes(szText, dLoader_text(szText));
    EXPECT_EQ(sStatus, "Status: " + std::to_string(dBytes) + " of " + std::to_string(dBytes));
}

TEST_F(Instrument_dialogs, UploadAndRunLoaderWithoutALoaderImageSaysSoAndWritesNothing)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    // A program built without the loader image.
    struct Restore {
        // The replacement call returns the function it replaced. The destructor puts that function
        // back even when an assertion ends the test early.
        Loader_text_fn pfn = pfnLoader_text_replace([](char *szOut) {
            szOut[0] = 0;
            return std::uint32_t(0);
        });
        ~Restore() { pfnLoader_text_replace(pfn); }
    } restore;
    // Requests are cleared so that only those made by this command are checked below.
    vDev_record_clear();
    SendMessageA(h, WM_COMMAND, IDM_TWU_LOADER, 0);
    const std::vector<std::string> qs = List(h, IDC_TWU_STATUS_LIST);
    EXPECT_TRUE(bListed(qs, "Upload and run Loader - FAILED - this program carries no loader image; nothing was "
                            "written"));
    EXPECT_TRUE(bListed(qs, "Upload and run Loader - FAILED, the loader does not run"));
    EXPECT_FALSE(bListed(qs, "Upload and run Loader - OK"));
    // Neither a write nor the jump to a loader reached the handpiece.
    EXPECT_TRUE(Dev_requests().empty());
}

TEST_F(Instrument_dialogs, StopHaltsTheReadAndTheWindowStaysUsable)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    gAnswer.dAddress = 0x00000000;
    gAnswer.dLength = 0x1000;
    // The user presses Stop while the read runs: the progress display handles up to 25
    // waiting messages a step, the first step (at its start) takes the first 25 of
    // these, so the Stop arrives at the step after the first piece.
    for (int i = 0; i < 30; ++i) PostMessageA(h, WM_NULL, 0, 0);
    PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_TWU_STOP, BN_CLICKED), 0);
    Click(h, IDC_TWU_DOWNLOAD);
    const std::uint32_t dRead = dS3_text_bytes(TW_usb_test_text().c_str(), std::uint32_t(TW_usb_test_text().size()));
    EXPECT_GT(dRead, 0u);
    EXPECT_LT(dRead, 0x1000u);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST),
                        "Read MEM - FAILED - Read " + std::to_string(dRead) + " bytes of 4096 bytes"));
    EXPECT_EQ(Text(h, IDC_TWU_GROUP), "Halted");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_STOP)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_DOWNLOAD)));
    // The halted state does not carry over: the next 4096 bytes, from 0x1000, read in full.
    Click(h, IDC_TWU_NEXT); // and the next range reads whole
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Read MEM - OK - Read 4096 bytes"));
}

TEST_F(Instrument_dialogs, UnpluggedMidReadEndsTheLoopWithAClearStatus)
{
    // The simulator rule unplugs the handpiece partway through, so the read ends with some bytes
    // read but fewer than 4096.
    Connect(SIM_KIND_TW_USB, {"unplug:after=40"});
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    gAnswer.dAddress = 0x80800000;
    gAnswer.dLength = 0x1000;
    Click(h, IDC_TWU_DOWNLOAD);
    const std::uint32_t dRead = dS3_text_bytes(TW_usb_test_text().c_str(), std::uint32_t(TW_usb_test_text().size()));
    EXPECT_GT(dRead, 0u);
    EXPECT_LT(dRead, 0x1000u);
    const std::vector<std::string> q = List(h, IDC_TWU_STATUS_LIST);
    EXPECT_TRUE(bListed(q, "Read MEM - FAILED - Read " + std::to_string(dRead) + " bytes of 4096 bytes"));
    EXPECT_TRUE(bListed(q, "Read MEM - FAILED")) << "the transport's own report is listed";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_STOP))) << "the loop has ended";
    // The window still answers: the memory map, closing and reopening the handle.
    SendMessageA(h, WM_COMMAND, IDM_TWU_MEMORY_MAP, 0);
    // The memory map is written into the text box; its first 15 characters are "Internal FLASH:".
    EXPECT_EQ(Text(h, IDC_TWU_TEXT).substr(0, 15), "Internal FLASH:");
    Click(h, IDC_TWU_CLOSE);
    EXPECT_EQ(Text(h, IDC_TWU_CREATE), "Create &Handle");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_CREATE)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_DOWNLOAD)));
    Shot(h, "diag_usb_tester_unplugged");
}

TEST_F(Instrument_dialogs, LongTextsArePagedAndTheDescriptorIsShown)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    SendMessageA(h, WM_COMMAND, IDM_TWU_DESCRIPTOR, 0);
    EXPECT_NE(Text(h, IDC_TWU_TEXT).find("idProduct\t0x5061"), std::string::npos) << Text(h, IDC_TWU_TEXT);
    gAnswer.dAddress = 0x00000000;
    // 0x8000 = 32768 bytes, whose records need more text than one page holds.
    gAnswer.dLength = 0x8000; // 32K of memory: more than one page of text
    Click(h, IDC_TWU_DOWNLOAD);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Read MEM - OK - Read 32768 bytes"));
    EXPECT_NE(Text(h, IDC_TWU_PAGE_LINE).find("Overflow, data limited to 32K bytes"), std::string::npos);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_PAGE_BACK)));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_PAGE_NEXT)));
    const int n = GetWindowTextLengthA(GetDlgItem(h, IDC_TWU_TEXT));
    EXPECT_LE(std::size_t(n), dTW_PAGE);
    Click(h, IDC_TWU_PAGE_NEXT);
    // Each page starts at the beginning of a record, never partway through one.
    EXPECT_EQ(Text(h, IDC_TWU_TEXT).substr(0, 4), "S345") << "a page starts with a whole record";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_TWU_PAGE_BACK)));
    EXPECT_EQ(Text(h, IDC_TWU_PAGE_LINE), "Overflow, data limited to 32K bytes - page 2 of 3");
    // The whole text, all pages, compares equal.
    Click(h, IDC_TWU_COMPARE);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Compare OK"));
    Shot(h, "diag_usb_tester_paged");
}

TEST_F(Instrument_dialogs, TestResetAndMonitorUploads)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_TW_USB_TEST, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    Click(h, IDC_TWU_TEST);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "USB Test - OK"));
    // With Monitor Uploads every block the transport moves is listed: the reads of a
    // download and the writes of an upload (through the S3 records).
    CheckDlgButton(h, IDC_TWU_MONITOR, BST_CHECKED);
    Click(h, IDC_TWU_MONITOR);
    gAnswer.dAddress = 0x80800000;
    // 100 bytes are read as a 64-byte block at 0x80800000 and a 36-byte block at 0x80800040; reads
    // are listed as "Upload" and writes as "Download".
    gAnswer.dLength = 100;
    Click(h, IDC_TWU_DOWNLOAD);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload 0x80800000, 64 of 64 bytes"));
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload 0x80800040, 36 of 36 bytes"));
    Click(h, IDC_TWU_UPLOAD); // the records just read, written back
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Download 0x80800000, 64 of 64 bytes"));
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Write MEM hex data - Ok, 100 bytes"));
    CheckDlgButton(h, IDC_TWU_MONITOR, BST_UNCHECKED);
    Click(h, IDC_TWU_MONITOR);
    Click(h, IDC_TWU_CLEAR_STATUS);
    EXPECT_TRUE(List(h, IDC_TWU_STATUS_LIST).empty());
    Click(h, IDC_TWU_NEXT);
    EXPECT_FALSE(bListed(List(h, IDC_TWU_STATUS_LIST), "Upload 0x")) << "monitoring is off again";
    // Reset: the handpiece restarts and answers again after its reset time.
    Click(h, IDC_TWU_RESET);
    EXPECT_FALSE(List(h, IDC_TWU_STATUS_LIST).empty()) << "the reset is reported";
    // 100 ms is longer than the 50 ms reset time Connect gave the simulated handpiece.
    Sleep(100);
    SendDlgItemMessageA(h, IDC_TWU_STATUS_LIST, LB_RESETCONTENT, 0, 0);
    Click(h, IDC_TWU_DOWNLOAD);
    EXPECT_TRUE(bListed(List(h, IDC_TWU_STATUS_LIST), "Read MEM - OK - Read 100 bytes"));
}

// ---------------------------------------------------------------- address dialog

TEST_F(Instrument_dialogs, AddressDialogRefusesRangesOutsideTheMemoryMap)
{
    // The dialog gets this request by pointer and writes the user's choice back into it only on
    // OK.
    TW_ADDRESS_REQUEST r{};
    r.tFlags = TW_ADDR_SHOW | TW_LEN_SHOW;
    r.dAddress = 0x80800000;
    r.dLength = 0x100;
    std::snprintf(r.szTitle, sizeof r.szTitle, "Download data");
    HWND h = Open(DLG_TW_ADDRESS, reinterpret_cast<LPARAM>(&r));
    ASSERT_NE(h, nullptr);
    char szCaption[80];
    GetWindowTextA(h, szCaption, sizeof szCaption);
    EXPECT_STREQ(szCaption, "Download data");
    EXPECT_EQ(Text(h, IDC_TWA_ADDRESS), "80800000");
    EXPECT_EQ(Text(h, IDC_TWA_LENGTH), "00000100");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWA_INT_LIST))) << "no sector choice asked";
    Shot(h, "diag_address_dialog");

    // 0x00802000 lies past internal RAM, so OK is refused with a message box, and r keeps its
    // address.
    SetDlgItemTextA(h, IDC_TWA_ADDRESS, "00802000"); // just past internal RAM
    Click(h, IDOK);
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "Tintwand Addresses|Read memory FAILED, Address = 0x00802000, Length = 256, Out of Range");
    EXPECT_TRUE(Dlg_is_open(DLG_TW_ADDRESS)) << "the range can be corrected";
    EXPECT_EQ(r.dAddress, 0x80800000u);
    // A region button puts its start in; decimal lengths are read as decimal.
    Click(h, IDC_TWA_RAM_INT);
    EXPECT_EQ(Text(h, IDC_TWA_ADDRESS), "00800000");
    // Switching the length to decimal rewrites the value shown: 0x100 becomes "256".
    Click(h, IDC_TWA_LEN_DEC);
    EXPECT_EQ(Text(h, IDC_TWA_LENGTH), "256");
    SetDlgItemTextA(h, IDC_TWA_LENGTH, "8192");
    Click(h, IDOK);
    EXPECT_FALSE(Dlg_is_open(DLG_TW_ADDRESS));
    EXPECT_EQ(r.dAddress, 0x00800000u);
    EXPECT_EQ(r.dLength, 8192u);
    EXPECT_EQ(r.tFlags, TW_ADDR_SHOW | TW_LEN_SHOW | TW_LEN_DECIMAL);
    EXPECT_EQ(r.iInternal_sector, -1);
}

TEST_F(Instrument_dialogs, AddressDialogSectorListsAndAMissingRequest)
{
    TW_ADDRESS_REQUEST r{};
    r.tFlags = TW_SECTOR_SHOW;
    HWND h = Open(DLG_TW_ADDRESS, reinterpret_cast<LPARAM>(&r));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SendDlgItemMessageA(h, IDC_TWA_INT_LIST, CB_GETCOUNT, 0, 0), LRESULT(N_TW_INT_CHOICES));
    EXPECT_EQ(SendDlgItemMessageA(h, IDC_TWA_EXT_LIST, CB_GETCOUNT, 0, 0), LRESULT(N_TW_EXT_CHOICES));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_TWA_ADDRESS)));
    CheckDlgButton(h, IDC_TWA_INTERNAL, BST_CHECKED);
    // Index 4 in the list is sector 3, one ahead of the sector number.
    SendDlgItemMessageA(h, IDC_TWA_INT_LIST, CB_SETCURSEL, 4, 0); // sector 3
    Shot(h, "diag_address_sectors");
    Click(h, IDOK);
    EXPECT_EQ(r.iInternal_sector, 3);
    EXPECT_EQ(r.iExternal_sector, -1) << "the external list was not ticked";

    // Without a request the dialog does not stay open and reports the missing pointer instead.
    Open(DLG_TW_ADDRESS, 0);
    EXPECT_FALSE(Dlg_is_open(DLG_TW_ADDRESS));
    ASSERT_FALSE(qsBoxes.empty());
    EXPECT_EQ(qsBoxes.back(), "Error|Address ptr not defined");
}

// ---------------------------------------------------------------- connection test

// The test ends with its verdict: what answered, before the dialog closes.
TEST_F(Instrument_dialogs, ConnectionTestClosesOnceTheHandpieceAnswers)
{
    const struct {
        std::uint32_t iKind, iDevice;
        const char *szName;
    } qCases[] = {{SIM_KIND_TW_USB, LINK_TW_USB, "Tintwand\xAE"},
                  {SIM_KIND_POCKET, LINK_TWII_USB, "Tintwand\xAE Pocket"}};
    for (const auto &c : qCases) {
        SCOPED_TRACE(c.szName);
        Connect(c.iKind);
        // Set before opening and checked afterwards, to show the test does not leave error
        // reporting changed.
        Link_session().bReport_errors = 1;
        qsBoxes.clear();
        HWND h = Open(DLG_TW_USB_STATUS, 7);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Link_session().Main_comm.hUSB, INVALID_HANDLE_VALUE) << "the link was closed first";
        EXPECT_EQ(Text(h, IDC_TWS_PANEL), "Testing USB Interface");
        // Each DLG_UPDATE runs one step of the test; a handpiece that answers ends it with the
        // verdict box, and the dialog closes.
        SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
        EXPECT_FALSE(Dlg_is_open(DLG_TW_USB_STATUS));
        EXPECT_EQ(Link_session().Main_comm.iDevice, c.iDevice);
        ASSERT_EQ(qsBoxes.size(), 1u) << "one verdict, nothing else";
        // rfind from position 0 returning 0 means the box's text starts with this title and text.
        EXPECT_EQ(qsBoxes[0].rfind("USB|USB connection test passed.", 0), 0u) << qsBoxes[0];
        EXPECT_NE(qsBoxes[0].find(c.szName), std::string::npos) << qsBoxes[0];
        EXPECT_EQ(Link_session().bReport_errors, 1u);
    }
}

TEST_F(Instrument_dialogs, ConnectionTestShowsTheFailureTextAfterFiveSeconds)
{
    // No file has this name, so the search finds no handpiece.
    _putenv_s("TINTWAND_SIM", (sHp + ".none").c_str()); // no handpiece
    vDev_sim_reload();
    HWND h = Open(DLG_TW_USB_STATUS, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Text(h, IDC_TWS_PANEL), "Teste USB Schnittstelle");
    Shot(h, "diag_usb_status");
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    EXPECT_EQ(Text(h, IDC_TWS_PANEL), "Teste USB Schnittstelle");
    // The fixture's clock is moved on by 5000 ms: before that the panel keeps its first text, and
    // after it shows the failure text while the dialog stays open.
    dNow += 5000;
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    EXPECT_EQ(Text(h, IDC_TWS_PANEL), szTW_usb_test_failure(2));
    EXPECT_TRUE(Dlg_is_open(DLG_TW_USB_STATUS));
    Shot(h, "diag_usb_status_failed");
    Click(h, IDCANCEL);
    EXPECT_FALSE(Dlg_is_open(DLG_TW_USB_STATUS));
}

// ---------------------------------------------------------------- command tester

// The command block words the handpiece last received, from the requests recorded.
bool bBlock_sent(std::uint32_t tControl, std::uint32_t iState)
{
    // The control and state words as the handpiece receives them, high byte first; tControl
    // 0x00008000 becomes 00 00 80 00.
    const std::uint8_t q[8] = {std::uint8_t(tControl >> 24), std::uint8_t(tControl >> 16), std::uint8_t(tControl >> 8),
                               std::uint8_t(tControl),       std::uint8_t(iState >> 24),   std::uint8_t(iState >> 16),
                               std::uint8_t(iState >> 8),    std::uint8_t(iState)};
    // Searches both directions of every recorded request, not only the last one, so callers clear
    // the record before each command.
    for (const DEV_REQUEST &r : Dev_requests())
        for (const std::vector<std::uint8_t> *p : {&r.qbyIn, &r.qbyOut})
            if (std::search(p->begin(), p->end(), q, q + 8) != p->end()) return true;
    return false;
}

void Choose(HWND h, int id, int i)
{
    // LB_SETCURSEL sends no notification, so LBN_SELCHANGE is sent as a user's selection would
    // send it.
    SendDlgItemMessageA(h, id, LB_SETCURSEL, WPARAM(i), 0);
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(h, id)));
}

TEST_F(Instrument_dialogs, CommandTesterSendsEveryTwiiCommandToAPocket)
{
    Connect(SIM_KIND_POCKET);
    HWND h = Open(DLG_COMMAND_TESTER, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    // The dialog chose view 2 from the connected Pocket and wrote it back into Dlg.
    EXPECT_EQ(Dlg.dView, 2u) << "the view comes from the link";
    char szCaption[80];
    GetWindowTextA(h, szCaption, sizeof szCaption);
    EXPECT_STREQ(szCaption, "TWII: Test sending commands");
    ASSERT_EQ(List(h, IDC_CMT_COMMANDS).size(), N_CMD_TEST_TWII);
    EXPECT_EQ(List(h, IDC_CMT_FUNCTIONS),
              (std::vector<std::string>{"Reset", "Load Defaults", "Measure Color", "Calibrate", "Slave Mode"}));
    for (std::size_t i = 0; i < N_CMD_TEST_TWII; ++i) {
        const CMD_TEST_entry &e = qCMD_TEST_TWII[i];
        vDev_record_clear();
        qsPrompts.clear();
        // The reply is cleared so that "Sent" must come from this command.
        SetDlgItemTextA(h, IDC_CMT_REPLY, "");
        Choose(h, IDC_CMT_COMMANDS, int(i));
        EXPECT_EQ(Text(h, IDC_CMT_REPLY).substr(0, 4), "Sent") << e.szName << ": " << Link_session().Main_comm.szStatus;
        // Decides whether the command is sent as it stands or first asks for a number, a text or a
        // shade, and with which prompt.
        const CMD_TEST_ask a = Cmd_test_ask(e.tControl);
        if (a.dRoad == CMD_ROAD_PLAIN) {
            EXPECT_TRUE(qsPrompts.empty()) << e.szName;
            EXPECT_TRUE(bBlock_sent(e.tControl, e.iState)) << e.szName;
        } else {
            ASSERT_EQ(qsPrompts.size(), 1u) << e.szName;
            EXPECT_EQ(qsPrompts[0].substr(0, std::strlen(a.szPrompt)), a.szPrompt);
        }
        if (a.dRoad == CMD_ROAD_TEXT) {
            // A text command sends the HELLO given by Fake_text to the handpiece's display.
            EXPECT_EQ(szSim_display(pDev_sim_device()), "HELLO");
        }
        if (a.dRoad == CMD_ROAD_SHADE) {
            // The verify shade offers the first heritage shade's name as its start, which
            // Fake_text keeps.
            EXPECT_EQ(qsPrompts[0], "Enter Verify Shade=" + std::string(szShade_name(SHADE_SYSTEM_HERITAGE, 0)));
        }
        if (a.dRoad == CMD_ROAD_NUMBER && e.tControl == tHOST_STATE) {
            // The host state command is sent with the number answered, 1.
            EXPECT_TRUE(bBlock_sent(tHOST_STATE, 1));
        }
    }
    // The reply shows what the handpiece gave back.
    EXPECT_NE(Text(h, IDC_CMT_REPLY).find("iCOMM_state"), std::string::npos);
    Shot(h, "diag_command_tester_twii");

    // A cancelled entry sends nothing.
    bEntry_cancel = true;
    vDev_record_clear();
    // Set State asks for a number; with the entry cancelled, no request reaches the handpiece.
    Choose(h, IDC_CMT_COMMANDS, 2); // Set State
    EXPECT_TRUE(Dev_requests().empty());
    bEntry_cancel = false;
    // The functions, the reset last (the handpiece goes away for a while).
    for (int i : {1, 2, 3, 4, 0}) {
        SetDlgItemTextA(h, IDC_CMT_REPLY, "");
        Choose(h, IDC_CMT_FUNCTIONS, i);
        EXPECT_EQ(Text(h, IDC_CMT_REPLY).substr(0, 4), "Sent")
            << qszCMD_FUNCTIONS[i] << ": " << Link_session().Main_comm.szStatus;
    }
}

TEST_F(Instrument_dialogs, CommandTesterFirstGenerationListOnATintwand)
{
    Connect(SIM_KIND_TW_USB);
    HWND h = Open(DLG_COMMAND_TESTER, reinterpret_cast<LPARAM>(&Dlg));
    ASSERT_NE(h, nullptr);
    char szCaption[80];
    GetWindowTextA(h, szCaption, sizeof szCaption);
    EXPECT_STREQ(szCaption, "Tintwand: Test sending commands");
    const std::vector<std::string> q = List(h, IDC_CMT_COMMANDS);
    // The first generation's list has 13 commands.
    ASSERT_EQ(q.size(), 13u);
    EXPECT_EQ(q.back(), "0x00008000\tTone Fail          ");
    // Only these three entries are sent, each expected to report "Sent".
    for (int i : {0, 2, 7}) { // LEDs, state and clear display: what the first generation knows
        SetDlgItemTextA(h, IDC_CMT_REPLY, "");
        Choose(h, IDC_CMT_COMMANDS, i);
        EXPECT_EQ(Text(h, IDC_CMT_REPLY).substr(0, 4), "Sent") << i << ": " << Link_session().Main_comm.szStatus;
    }
    Shot(h, "diag_command_tester_tw");
}

} // namespace
