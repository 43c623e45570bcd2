// The Renesas flash programmer (dialog 23), its block chooser (24) and the
// Renesas tester (22) against a simulated Pocket in user mode 7 and a bare chip in
// boot mode 2: programming, compare, erase failures, S-record files refused, the
// firmware container built from a boot file and an application file, and the
// tester's round trips, refusals and stability loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/renesas_flash_dlg.h"
#include "app/renesas_tester_dlg.h"
#include "link/device.h"
#include "link/link.h"
#include "app/seat_app.h"
#include "link/seat.h"
#include "link/ren_usb.h"
#include "link/usb.h"
#include "model/version_table.h"
#include "resources/renesas_ids.h"
#include "app/dialogs.h"
#include "base/message_box.h"
#include "app/progress.h"
#include "app/utility.h"
#include "resources/utility_ids.h"
#include "sim/sim.h"
#include "tests/support/flash_room.h"
#include "tests/support/link_fixture.h"
#include "tests/support/replace_check.h"
#include "tests/support/service_log.h"
#include "tests/support/sim_handpiece.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/srecord.h"
#include "update/renesas_views.h"
#include "update/srecord_text.h"

namespace {

// The program's sleep and block chooser, put back after each test.
void (*pfnRen_sleep_before)(DWORD) = nullptr;
// The block chooser that was installed before SetUp put Fake_choose in its place. The replace call
// returns it, and TearDown hands it back so the next test starts with the program's own chooser.
Ren_choose_blocks_fn pfnRen_choose_blocks_before = nullptr;

using link_fixture::dNow;
using link_fixture::Fake_wait;
using link_fixture::qiAnswers; // answers of the next message boxes (IDYES after them)
using link_fixture::qsBoxes;
// Each bit i selects block i. For example, Blocks({0, 3}) gives 0x9, which selects EB0 and EB3. A
// test sets this before the command that opens the chooser; the value stays until a test changes
// it.
std::uint32_t tChoose = 0; // blocks the fake chooser selects
// Captions passed to Fake_choose, in call order. SetUp clears the list, so back() is the caption
// of the latest operation's request for blocks.
std::vector<std::string> qsChooser;

// Stands in for the block-chooser dialog: it records the caption, sets the block flags from
// tChoose and returns true, as if the technician had pressed Execute.
bool Fake_choose(HWND, const char *szCaption)
{
    qsChooser.emplace_back(szCaption);
    // Every block's flag is overwritten, set or cleared, so no selection from an earlier call
    // survives. With tChoose = 0x5, blocks 0 and 2 are selected and all others cleared.
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) gFlash_image.qBlocks[i].bSelected = (tChoose >> i) & 1;
    return true;
}

// Builds "<temp>ren_<pid>_<test name>_<what>". The process id and test name keep parallel runs and
// tests apart. The test name also appears in the service-log file column that one test checks in
// full.
std::string Temp_name(const char *szWhat)
{
    char szTemp[MAX_PATH];
    // GetTempPathA returns the folder with a trailing backslash, so the name is appended straight
    // after it. The container test relies on that backslash to find where the file name starts.
    GetTempPathA(sizeof szTemp, szTemp);
    char sz[MAX_PATH];
    // snprintf cuts a name longer than MAX_PATH instead of writing past the buffer.
    std::snprintf(sz, sizeof sz, "%sren_%lu_%s_%s", szTemp, GetCurrentProcessId(),
                  ::testing::UnitTest::GetInstance()->current_test_info()->name(), szWhat);
    return sz;
}

// Binary mode, so "\r\n" line ends and embedded zero bytes reach the file exactly as given; text
// mode would turn each "\n" into "\r\n".
void Write_file(const std::string &sPath, const std::string &sText)
{
    std::ofstream f(sPath, std::ios::binary);
    f << sText;
}

// Reads the whole file in binary. When nothing can be read the result is empty, which the
// container test asserts against.
std::string Read_file(const std::string &sPath)
{
    std::ifstream f(sPath, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// S-records (S2 when the address needs 24 bits) of image bytes [dFrom, dTo), 16 a line.
std::string Srecords(const std::uint8_t *qby, std::uint32_t dFrom, std::uint32_t dTo)
{
    // The text is built line by line; each line is "S2", a count byte, a three-byte address, the
    // data and a checksum.
    std::string s;
    char sz[80];
    for (std::uint32_t a = dFrom; a < dTo; a += 16) {
        // The last line of a range may be shorter than 16 bytes when the range length is not a
        // multiple of 16.
        const std::uint32_t n = dTo - a < 16 ? dTo - a : 16;
        // The count covers 3 address bytes, n data bytes and 1 checksum byte, so a full line has
        // 16 + 4 = 20 = 0x14.
        unsigned dSum = n + 4;
        // Six hex digits hold addresses only up to 0xFFFFFF; every range the tests pass lies below
        // that.
        std::snprintf(sz, sizeof sz, "S2%02X%06X", unsigned(n + 4), unsigned(a));
        s += sz;
        // The three address bytes are added to the checksum one by one, as they appear in the
        // line.
        dSum += (a >> 16 & 0xFF) + (a >> 8 & 0xFF) + (a & 0xFF);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::snprintf(sz, sizeof sz, "%02X", qby[a + i]);
            s += sz;
            dSum += qby[a + i];
        }
        // The checksum is the ones' complement of the low byte of the sum. Worked on the line
        // checked later: 0x14 + 0x30 + (1 + 2 + … + 16 = 136) = 204 = 0xCC, and ~0xCC gives 0x33.
        std::snprintf(sz, sizeof sz, "%02X\r\n", unsigned(~dSum & 0xFF));
        s += sz;
    }
    return s;
}

// Fixture for the programmer, block-chooser and tester dialogs. SetUp installs the test seat, the
// fake chooser and the fake sleep, then resets link and flash state. TearDown closes the dialogs
// and puts everything back.
class Renesas_dialogs : public ::testing::Test {
protected:
    // Path of the simulated handpiece file that Connect plugs in; deleted in TearDown.
    std::string sHp;
    // Every temp file made through File(), plus others pushed by hand; all are deleted in
    // TearDown.
    std::vector<std::string> qsFiles;
    // Storage for each flash block, lent to gFlash_image by vGive_flash_room. TearDown nulls each
    // block's qbyData so the global image never points into a destroyed fixture.
    std::vector<std::uint8_t> qBuffers[N_FLASH_BLOCKS];

    void SetUp() override
    {
        // The test seat answers message boxes from the fixture's queue, with IDYES as the fallback
        // answer passed here.
        link_fixture::vInstall_seat(IDYES);
        // Progress steps report only the session's abort state, so an operation stops only when
        // the session itself is marked aborted; no progress window is pumped.
        Link_session().Seat.dProgress_step = [](LINK_session &S, std::uint32_t) { return S.dAbort_state; };
        // Status texts go through the program's own status function, so they land in the status
        // line of the dialog that the tests read back.
        Link_session().Seat.vStatus_text = [](void *p, std::uint32_t d, const char *s) {
            vApp_link_status_text(static_cast<HWND>(p), d, s);
        };
        // Both replace calls return the function they replaced; the returned ones are kept for
        // TearDown.
        pfnRen_choose_blocks_before = pfnRen_choose_blocks_replace(Fake_choose);
        pfnRen_sleep_before = pfnRen_sleep_replace(Fake_wait);
        qsChooser.clear();
        link_fixture::vReset_link();
        // Errors are reported by message box at the start of each test; a test that wants them
        // silent clears this flag itself.
        Link_session().bReport_errors = 1;
        Link_session().dRenesas_error = 0;
        Link_session().dLink_search_index = 0;
        // The first block to program is put back to its default, because the first-block entry
        // test changes it.
        gFlash_image.dFirst_block = dFLASH_FIRST_BLOCK_DEFAULT;
        wt_test_support::vGive_flash_room(qBuffers);
        // Any S-record text left by an earlier test is freed, so every load starts from an empty
        // text.
        vSrec_text_free();
        // Value-initialising the programmer state clears the running operation, the views and
        // counters such as dWaits_ms.
        Ren_flash_state() = REN_FLASH_prog{};
        // Modeless here, so that the test drives them message by message.
        Dlg_register(DLG_RENESAS_FLASH, 0, 0, 0, "", 0, "KRV_COMM_RENESAS_FLASH_DLG", Renesas_flash_dlg_proc);
        // Registered modeless (no modal flag), so Dlg_open returns at once with the window and the
        // test sends the commands itself.
        Dlg_register(DLG_SELECT_BLOCKS, 0, 0, 0, "", 0, "KRV_COMM_SELECT_BLOCKS_DLG", Select_blocks_dlg_proc);
        Dlg_register(DLG_RENESAS_TESTER, 0, 0, 0, "", 0, "KRV_COMM_RENESAS_TESTER_DLG", Renesas_tester_dlg_proc);
        sHp = Temp_name("hp");
    }

    void TearDown() override
    {
        // Any dialog still open is cancelled before the link closes, so its procedure ends while
        // the link it uses still exists.
        for (std::uint32_t d : {DLG_RENESAS_FLASH, DLG_SELECT_BLOCKS, DLG_RENESAS_TESTER})
            if (Dlg_window(d)) SendMessageA(Dlg_window(d), WM_COMMAND, IDCANCEL, 0);
        vSrec_text_free();
        if (Link_session().lpComm) vLink_close(Link_session());
        // The program's default seat replaces the test seat installed in SetUp.
        vLink_seat_default();
        pfnRen_choose_blocks_replace(pfnRen_choose_blocks_before);
        pfnRen_sleep_replace(pfnRen_sleep_before);
        // The environment variable is cleared and the device layer reloaded, so the simulated
        // handpiece of this test is not seen by the next one.
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        DeleteFileA(sHp.c_str());
        for (const std::string &s : qsFiles) DeleteFileA(s.c_str());
        // Detaches the image from qBuffers, which are destroyed with the fixture.
        for (FLASH_block &b : gFlash_image.qBlocks) b.qbyData = nullptr;
    }

    // A handpiece of the kind with fault rules, connected over USB.
    void Connect(std::uint32_t iKind, std::vector<const char *> qRules = {})
    {
        // Closing first lets a test plug in a second handpiece with other rules halfway through,
        // as the compare test does.
        if (Link_session().lpComm) vLink_close(Link_session());
        // The search starts again from its first candidate.
        Link_session().dLink_search_index = 0;
        Sim_new_options opt;
        opt.iKind = iKind;
        // The serial that appears in the service log's serial column.
        opt.szSerial = "H31";
        // A fatal failure here returns only from Connect. Callers wrap Connect in
        // ASSERT_NO_FATAL_FAILURE where the test must stop at that point.
        ASSERT_NO_FATAL_FAILURE(wt_test_support::Plug_sim_handpiece(sHp, opt, qRules));
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        // iLink_search returns 1 when it found a handpiece; on any other result the port's status
        // text is printed.
        ASSERT_EQ(iLink_search(Link_session(), &Link_session().Main_comm), 1u) << Link_session().Main_comm.szStatus;
        // A boot-kind chip must come up as the boot device; every other kind must come up as the
        // TWII USB device.
        ASSERT_EQ(Link_session().Main_comm.iDevice, iKind == SIM_KIND_BOOT ? LINK_RENESAS_BOOT : LINK_TWII_USB);
    }

    // Writes the text to a temp file named after szWhat, records it for deletion and returns its
    // path.
    std::string File(const char *szWhat, const std::string &sText)
    {
        const std::string s = Temp_name(szWhat);
        Write_file(s, sText);
        qsFiles.push_back(s);
        return s;
    }

    HWND Open_programmer()
    {
        // Dlg_open's result is the dialog window. EXPECT rather than ASSERT, because this helper
        // returns a value.
        HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_RENESAS_FLASH, 0));
        EXPECT_NE(h, nullptr);
        return h;
    }

    // Runs the operation of a command to its end, one block per update command.
    void Run(HWND h, unsigned dCommand)
    {
        // The command starts the operation; the update commands below then drive it through its
        // blocks.
        SendMessageA(h, WM_COMMAND, dCommand, 0);
        // The cap of 20 updates covers all 14 blocks with room to spare. If the operation is still
        // running afterwards, the EXPECT below reports it.
        for (int i = 0; i < 20 && Ren_flash_state().dOperation != RFP_NONE; ++i)
            SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
        EXPECT_EQ(Ren_flash_state().dOperation, RFP_NONE);
    }

    std::string Text(HWND h, int iId)
    {
        // Texts longer than 599 characters are cut; the starting "" gives an empty string when the
        // control has no text.
        char sz[600] = "";
        GetDlgItemTextA(h, iId, sz, sizeof sz);
        return sz;
    }

    std::vector<std::uint8_t> Chip(std::uint32_t dAddress, std::uint32_t n)
    {
        std::vector<std::uint8_t> q(n);
        // Reads the simulated chip's memory directly, not over the link, so checks see what really
        // lies in flash. bSim_peek fails if the range is not in the chip.
        EXPECT_TRUE(bSim_peek(pDev_sim_device(), dAddress, q));
        return q;
    }

    std::vector<std::uint8_t> Image()
    {
        std::vector<std::uint8_t> q(N_H8SX1653_RAM);
        // Copies the whole image, N_H8SX1653_RAM bytes, so comparisons cover every block at once.
        vFlash_copy_out(q.data());
        return q;
    }
};

std::uint32_t Blocks(std::initializer_list<int> q)
{
    // Builds the tChoose mask; for example, Blocks({3, 4, 9}) is 0x8 | 0x10 | 0x200 = 0x218.
    std::uint32_t t = 0;
    for (int i : q) t |= 1u << i;
    return t;
}

// A pattern image with data in EB0, EB3, EB4 and EB9.
std::vector<std::uint8_t> Pattern()
{
    // Bytes outside the three ranges stay 0xFF, the erased value.
    std::vector<std::uint8_t> q(N_H8SX1653_RAM, 0xFF);
    for (std::uint32_t a = 0; a < 0x200; ++a) q[a] = std::uint8_t(a * 3);
    // This range runs through all of EB3 and into the first half of EB4 (EB3 ends at 0x3FFF).
    for (std::uint32_t a = 0x3000; a < 0x4800; ++a) q[a] = std::uint8_t(a ^ (a >> 8));
    // q[a] is the low byte of a >> 2; for example, q[0x10004] = 0x01.
    for (std::uint32_t a = 0x10000; a < 0x10400; ++a) q[a] = std::uint8_t(a >> 2);
    return q;
}

std::string Pattern_text(const std::vector<std::uint8_t> &q)
{
    // A header record, the three ranges as S2 lines and an end record. The data bytes add up to
    // 0x200 + 0x1800 + 0x400 = 7680, and the highest line starts at 0x103F0; both figures are
    // shown by the views test.
    return "S00600004844521B\r\n" + Srecords(q.data(), 0, 0x200) + Srecords(q.data(), 0x3000, 0x4800) +
           Srecords(q.data(), 0x10000, 0x10400) + "S804000000FB\r\n";
}

// The block chooser goes through the replacement; replacing answers the one replaced,
// and null puts the program's own back (not null, not the fake).
TEST_F(Renesas_dialogs, Replacements_answer_and_give_back_the_one_replaced)
{
    // 0x5 selects blocks 0 and 2 and clears all others, block 1 included.
    tChoose = 0x5;
    // Called through the program's entry point; the fixture's fake answers, which proves the entry
    // point goes through the replacement.
    EXPECT_TRUE(bRen_choose_blocks(nullptr, "Blocks"));
    EXPECT_EQ(qsChooser, std::vector<std::string>{"Blocks"});
    EXPECT_TRUE(gFlash_image.qBlocks[0].bSelected && gFlash_image.qBlocks[2].bSelected &&
                !gFlash_image.qBlocks[1].bSelected);

    Expect_null_puts_own_back(pfnRen_choose_blocks_replace, Fake_choose, "pfnRen_choose_blocks_replace");
    Expect_null_puts_own_back(pfnRen_sleep_replace, Fake_wait, "pfnRen_sleep_replace");
    // A lambda with no captures converts to a plain function pointer, so it can be installed.
    const Rfp_generate_text_fn pfnFails = [] { return false; };
    // The first replacement hands back the program's own text generator.
    const Rfp_generate_text_fn pfnOwn_text = pfnRfp_generate_text_replace(pfnFails);
    EXPECT_NE(pfnOwn_text, nullptr);
    // Passing null hands back the one it replaced, the failing lambda.
    EXPECT_EQ(pfnRfp_generate_text_replace(nullptr), pfnFails);
    EXPECT_EQ(pfnRfp_generate_text_replace(pfnOwn_text), pfnOwn_text) << "null put the program's own back";
}

TEST_F(Renesas_dialogs, Pocket_programs_selected_blocks_and_compares_equal)
{
    Connect(SIM_KIND_POCKET);
    HWND h = Open_programmer();
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "USB Open, 'user' mode 7");
    char szCaption[120];
    GetWindowTextA(h, szCaption, sizeof szCaption);
    EXPECT_STREQ(szCaption, "Renasas 1653 USB FLASH  Programmer - 'User' mode 7");
    const auto qPattern = Pattern();
    // Recorded before programming, to prove afterwards that EB0 was not touched.
    const std::vector<std::uint8_t> qbyBoot_before = Chip(0, 0x200);
    // false: the file replaces any loaded text instead of being appended to it.
    ASSERT_TRUE(bRfp_load_file(h, File("pattern.mot", Pattern_text(qPattern)).c_str(), false));
    EXPECT_EQ(Image(), qPattern);

    // EB0 is selected but lies below the first block to program: skipped.
    tChoose = Blocks({0, 3, 4, 9});
    // Collects the service-log rows written while this object lives, here by the Write job.
    const wt_test_support::Service_folder log("rfp_program");
    Run(h, IDM_RFP_WRITE);
    {
        // The job's line: the handpiece as it was, what was written, how it ended.
        using namespace wt_test_support;
        const auto rows = log.rows();
        // A single job writes exactly one row.
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), static_cast<std::size_t>(SVC_COLUMNS)) << rows[0][0];
        EXPECT_EQ(rows[0][SVC_JOB], "flash program");
        EXPECT_EQ(rows[0][SVC_SERIAL], "H31");
        EXPECT_EQ(rows[0][SVC_DIGEST_BEFORE].size(), 16u);
        EXPECT_EQ(rows[0][SVC_OUTCOME], "FLASH Program Completed OK");
        // The file column carries the temp file's base name, built by Temp_name from the process
        // id and this test's name. EB0 is absent because it lies below the first block and was
        // skipped.
        EXPECT_EQ(rows[0][SVC_FILES],
                  "programmed from ren_" + std::to_string(GetCurrentProcessId()) +
                      "_Pocket_programs_selected_blocks_and_compares_equal_pattern.mot: EB3, EB4, EB9");
    }
    EXPECT_EQ(qsChooser.back(), "Select FLASH memory blocks to program");
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Program Completed OK");
    // 0x1800 bytes from 0x3000: all of EB3 and the pattern's part of EB4.
    EXPECT_EQ(Chip(0x3000, 0x1800), std::vector<std::uint8_t>(qPattern.begin() + 0x3000, qPattern.begin() + 0x4800));
    // The whole of EB9, 64 KB; past 0x103FF the pattern holds 0xFF, so the chip must read erased
    // there.
    EXPECT_EQ(Chip(0x10000, 0x10000),
              std::vector<std::uint8_t>(qPattern.begin() + 0x10000, qPattern.begin() + 0x20000));
    EXPECT_EQ(Chip(0, 0x200), qbyBoot_before);

    // Only the blocks actually written are compared; EB0 would differ.
    tChoose = Blocks({3, 4, 9});
    Run(h, IDM_RFP_COMPARE);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Compare Completed OK");
    // front() is read only when the check fails, that is, when the list is not empty.
    EXPECT_TRUE(qsBoxes.empty()) << qsBoxes.front();
    EXPECT_TRUE(Ren_flash_state().bAll_equal);
}

TEST_F(Renesas_dialogs, Reading_blocks_replaces_the_text_by_a_generated_one)
{
    Connect(SIM_KIND_POCKET);
    HWND h = Open_programmer();
    ASSERT_TRUE(bRfp_load_file(h, File("pattern.mot", Pattern_text(Pattern())).c_str(), false));
    // Block 2 covers 0x2000 to 0x2FFF, a block the pattern file leaves at 0xFF.
    tChoose = Blocks({2});
    qiAnswers = {IDYES}; // "Delete (clear) S-Record?"
    Run(h, IDM_RFP_READ);
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "Read (upload) FLASH memory|Delete (clear) S-Record?");
    EXPECT_EQ(qsChooser.back(), "Select FLASH memory blocks to read (upload)");
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Read Completed OK");
    // The loaded file's name is gone, since the text is now generated from the image.
    EXPECT_EQ(Text(h, IDC_RFP_FILE), "No File Opened");
    const auto qChip = Chip(0x2000, 0x1000);
    // The block read into the image holds what the chip holds.
    EXPECT_EQ(std::vector<std::uint8_t>(gFlash_image.qBlocks[2].qbyData, gFlash_image.qBlocks[2].qbyData + 0x1000),
              qChip);
    // The generated text builds the same image again.
    std::vector<std::uint8_t> qBefore = Image();
    // Building the image again from the generated text must give back the same bytes.
    EXPECT_TRUE(bSrec_text_build_image());
    EXPECT_EQ(Image(), qBefore);
    EXPECT_EQ(Ren_flash_state().dView, std::uint32_t(PROG_VIEW_BLOCKS));
    // The blocks view scrolls to block 2's first line: 0x2000 / 16 = 512 lines of 16 bytes.
    EXPECT_EQ(Ren_flash_state().dTop_blocks, 0x2000u / 16);
}

TEST_F(Renesas_dialogs, Compare_after_a_flipped_byte_names_block_and_address)
{
    // This rule makes the chip hold the byte at 0x4010 XOR 0x0F, so the compare sees exactly one
    // difference.
    Connect(SIM_KIND_POCKET, {"flip:addr=0x4010,xor=0x0F"});
    HWND h = Open_programmer();
    const auto qPattern = Pattern();
    ASSERT_TRUE(bRfp_load_file(h, File("pattern.mot", Pattern_text(qPattern)).c_str(), false));
    tChoose = Blocks({4});
    // Programming still reports success; only the compare finds the difference.
    Run(h, IDM_RFP_WRITE);
    ASSERT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Program Completed OK");
    // Yes to the differences box lets the compare run on to its end.
    qiAnswers = {IDYES};
    Run(h, IDM_RFP_COMPARE);
    ASSERT_EQ(qsBoxes.size(), 1u);
    char szWant[100];
    // Worked: q[0x4010] = low byte of 0x4010 ^ 0x40 = 0x50, and 0x50 ^ 0x0F = 0x5F, so the line
    // reads "50 != 5f".
    std::snprintf(szWant, sizeof szWant, "Compare Differences|EB4, Add: 0x00004010, %2.2x != %2.2x\r\n",
                  qPattern[0x4010], qPattern[0x4010] ^ 0x0F);
    EXPECT_EQ(qsBoxes[0], szWant);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Compare differences");

    // Answered No, the compare ends at once and the last block message stays.
    qsBoxes.clear();
    // A fresh handpiece, this time with a difference at the first byte of EB3.
    Connect(SIM_KIND_POCKET, {"flip:addr=0x3000"});
    tChoose = Blocks({3, 4});
    Run(h, IDM_RFP_WRITE);
    // No to the first differences box stops the compare before EB4 is checked.
    qiAnswers = {IDNO};
    Run(h, IDM_RFP_COMPARE);
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_NE(qsBoxes[0].find("EB3, Add: 0x00003000"), std::string::npos);
    // The status line is not changed to the compare's result.
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Program Completed OK");
}

TEST_F(Renesas_dialogs, Boot_chip_erase_failure_stops_with_its_message)
{
    Connect(SIM_KIND_BOOT, {"erase:block=5"});
    HWND h = Open_programmer();
    // A boot-mode chip says on connect that Read and Compare need user mode.
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "USB Open, 'boot' mode 2 (Read and Compare need 'user' mode 7)");
    // Read stays disabled in boot mode; so does Compare (the boot program reads
    // nothing back), with a text loaded too.
    EXPECT_TRUE(GetMenuState(GetMenu(h), IDM_RFP_READ, MF_BYCOMMAND) & MF_GRAYED);
    // Loads built-in image 0 and makes its text, so that the Compare menu item below is checked
    // with a text present.
    ASSERT_TRUE(bFlash_load_builtin(0));
    ASSERT_TRUE(bSrec_generate_text());
    // lParam 1 asks for the menus to be refreshed.
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 1);
    EXPECT_TRUE(GetMenuState(GetMenu(h), IDM_RFP_COMPARE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(GetMenu(h), IDM_RFP_WRITE, MF_BYCOMMAND) & MF_GRAYED);
    // Freed again, so the erase that follows runs with no text loaded.
    vSrec_text_free();
    // The rule makes EB5 fail; EB4 comes before it and EB6 after it.
    tChoose = Blocks({4, 5, 6});
    // This Yes answers the "Continue to report errors?" question of the error box.
    qiAnswers = {IDYES};
    const wt_test_support::Service_folder log("rfp_erase");
    Run(h, IDM_RFP_ERASE);
    {
        // The failed job names the block it erased before the failure.
        using namespace wt_test_support;
        const auto rows = log.rows();
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), static_cast<std::size_t>(SVC_COLUMNS)) << rows[0][0];
        EXPECT_EQ(rows[0][SVC_JOB], "flash erase");
        // A chip in boot mode reports no serial; the log records "boot mode" in its place.
        EXPECT_EQ(rows[0][SVC_SERIAL], "boot mode");
        EXPECT_EQ(rows[0][SVC_OUTCOME], "Incorrect response for Flash Write - Block = 5");
        // Only EB4 was erased before the failure at EB5.
        EXPECT_EQ(rows[0][SVC_FILES], "erased: EB4");
    }
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "Renesas USB error|Incorrect response for Flash Write - Block = 5\r\n\r\n"
                          "Continue to report errors?");
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Incorrect response for Flash Write - Block = 5");
    // The block counter is back at 0 after the stop.
    EXPECT_EQ(Ren_flash_state().dBlock, 0u);
}

TEST_F(Renesas_dialogs, Pocket_erase_failure_stops_naming_the_block_and_never_reports_success)
{
    Connect(SIM_KIND_POCKET, {"erase:block=5"});
    HWND h = Open_programmer();
    // EB6 and EB7 hold data that must survive: the run stops at EB5.
    const auto qEB6_before = Chip(0x6000, 0x1000);
    // EB6 must hold data beforehand, or the unchanged check below would prove nothing.
    ASSERT_NE(qEB6_before, std::vector<std::uint8_t>(0x1000, 0xFF));
    tChoose = Blocks({4, 5, 6, 7});
    qiAnswers = {IDYES};
    Run(h, IDM_RFP_ERASE);
    EXPECT_EQ(qsChooser.back(), "Select FLASH memory blocks for erasure");
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "Renesas USB error|Flash Erase failed - Block = 5\r\n\r\nContinue to report errors?");
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Flash Erase failed - Block = 5");
    EXPECT_EQ(Chip(0x4000, 0x1000), std::vector<std::uint8_t>(0x1000, 0xFF)); // EB4 erased before
    EXPECT_EQ(Chip(0x6000, 0x1000), qEB6_before);                             // EB6 never reached
    // Abort is greyed because no operation is running after the stop.
    EXPECT_TRUE(GetMenuState(GetMenu(h), IDM_RFP_ABORT, MF_BYCOMMAND) & MF_GRAYED);

    // Answered No, a later failure is shown only in the status line, still not as success.
    qsBoxes.clear();
    // Equal to answering No to "Continue to report errors?": later failures show no box.
    Link_session().bReport_errors = 0;
    tChoose = Blocks({5});
    Run(h, IDM_RFP_ERASE);
    EXPECT_TRUE(qsBoxes.empty());
    // The status still names the failed block instead of a success.
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Flash Erase failed - Block = 5");
}

TEST_F(Renesas_dialogs, Read_whose_text_is_not_made_reports_the_failure)
{
    Connect(SIM_KIND_POCKET);
    HWND h = Open_programmer();
    // The program's own generator is kept and a failing one installed, so the read's text step
    // fails.
    const Rfp_generate_text_fn pfnBefore = pfnRfp_generate_text_replace([] { return false; });
    tChoose = Blocks({2});
    Run(h, IDM_RFP_READ);
    // Put back before the checks, so a failed assertion cannot leave the fake installed for later
    // tests.
    pfnRfp_generate_text_replace(pfnBefore);
    const std::string s = Text(h, IDC_REN_STATUS_LINE);
    EXPECT_EQ(s.find("Completed OK"), std::string::npos) << s;
    EXPECT_EQ(s.rfind("FLASH Read Failed", 0), 0u) << s;
    EXPECT_TRUE(GetMenuState(GetMenu(h), IDM_RFP_ABORT, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(Renesas_dialogs, Bare_chip_is_programmed_over_its_whole_user_area)
{
    Connect(SIM_KIND_BOOT);
    HWND h = Open_programmer();
    ASSERT_TRUE(bFlash_load_builtin(0));
    ASSERT_TRUE(bSrec_generate_text()); // the text the Write command builds the image from
    // All 14 blocks, EB0 to EB13, are selected; a bare chip takes the whole user area.
    tChoose = Blocks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    Run(h, IDM_RFP_WRITE);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Program Completed OK");
    EXPECT_TRUE(qsBoxes.empty()) << qsBoxes.front();
    EXPECT_EQ(Chip(0, N_H8SX1653_RAM), std::vector<std::uint8_t>(qbyTWII_default, qbyTWII_default + N_H8SX1653_RAM));
    // One 500 ms pacing wait before each block.
    EXPECT_EQ(Ren_flash_state().dWaits_ms, 14u * 500u);
}

TEST_F(Renesas_dialogs, Default_firmware_loads_as_text_says_what_it_is_and_can_be_written)
{
    Connect(SIM_KIND_POCKET);
    HWND h = Open_programmer();
    // With nothing loaded, Write is greyed.
    EXPECT_TRUE(GetMenuState(GetMenu(h), IDM_RFP_WRITE, MF_BYCOMMAND) & MF_GRAYED);
    // Yes confirms loading the default firmware.
    qiAnswers = {IDYES};
    SendMessageA(h, WM_COMMAND, IDM_RFP_DEFAULT, 0);
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], std::string("Load TWII default firmware|") + snTWII_firmware_release);
    EXPECT_EQ(Image(), std::vector<std::uint8_t>(qbyTWII_default, qbyTWII_default + N_H8SX1653_RAM));
    ASSERT_GT(SRecordText.dLength, 0u);
    const std::string s = Text(h, IDC_REN_STATUS_LINE);
    EXPECT_EQ(s.rfind(std::string("Default TWII firmware loaded: release ") + snTWII_firmware_release, 0), 0u) << s;
    // The status line gives the number of data bytes in the generated text.
    EXPECT_NE(s.find(std::to_string(SRecordText.dData_bytes) + " data bytes"), std::string::npos) << s;
    EXPECT_FALSE(GetMenuState(GetMenu(h), IDM_RFP_WRITE, MF_BYCOMMAND) & MF_GRAYED);
    // No answered: nothing changes.
    qsBoxes.clear();
    // No leaves everything as it was; the status line set just below is used to prove that.
    qiAnswers = {IDNO};
    SetDlgItemTextA(h, IDC_REN_STATUS_LINE, "before");
    SendMessageA(h, WM_COMMAND, IDM_RFP_DEFAULT, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "before");
}

TEST_F(Renesas_dialogs, Bad_S_record_files_are_refused_and_leave_the_image)
{
    Connect(SIM_KIND_POCKET);
    HWND h = Open_programmer();
    const auto qPattern = Pattern();
    const std::string sGood = File("good.mot", Pattern_text(qPattern));
    ASSERT_TRUE(bRfp_load_file(h, sGood.c_str(), false));
    // A copy of the good text; every refused file must leave it unchanged.
    const std::string sText(SRecordText.szText, SRecordText.dLength);

    std::string sBig = Temp_name("big.mot");
    qsFiles.push_back(sBig);
    {
        // A 30 MB file made by moving the end of file, with no data written.
        HANDLE hBig = CreateFileA(sBig.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(hBig, INVALID_HANDLE_VALUE);
        LARGE_INTEGER li;
        li.QuadPart = 30LL * 1024 * 1024;
        SetFilePointerEx(hBig, li, nullptr, FILE_BEGIN);
        SetEndOfFile(hBig);
        CloseHandle(hBig);
    }
    const std::string sGood_line = "S2140030000102030405060708090A0B0C0D0E0F1033\r\n";
    // Worked in Srecords above: 0x14 + 0x30 + 136 = 0xCC, whose complement is 0x33.
    ASSERT_EQ(bySrec_checksum(sGood_line.c_str()), 0x33);
    struct Case {
        const char *szWhat;
        std::string sPath;
        const char *szCaption;
    } const qCases[] = {
        {"checksum", File("sum.mot", sGood_line + "S2140030100102030405060708090A0B0C0D0E0F1000\r\n"),
         "Test S-Record ERRORS"},
        {"outside flash", File("outside.mot", sGood_line + "S20806000001020304E7\r\n"), "Test S-Record ERRORS"},
        {"S3 beyond flash", File("s3.mot", "S3090100000001020304EB\r\n"), "Test S-Record ERRORS"},
        {"binary junk",
         File("junk.mot", std::string("\x7f"
                                      "ELF\x02\x01\x01\0\0\0garbage",
                                      17)),
         "Test S-Record ERRORS"},
        {"empty", File("empty.mot", ""), nullptr},
        {"30 MB", sBig, nullptr},
    };
    for (const Case &c : qCases) {
        qsBoxes.clear();
        EXPECT_FALSE(bRfp_load_file(h, c.sPath.c_str(), false)) << c.szWhat;
        ASSERT_EQ(qsBoxes.size(), 1u) << c.szWhat;
        // Recorded boxes are "caption|text"; the part before the first '|' is the caption.
        const std::string sCaption = qsBoxes[0].substr(0, qsBoxes[0].find('|'));
        // Cases with a null caption expect a box titled with the file's path.
        EXPECT_EQ(sCaption, c.szCaption ? c.szCaption : c.sPath) << c.szWhat << ": " << qsBoxes[0];
        if (c.sPath == sBig) {
            EXPECT_NE(qsBoxes[0].find("larger than 16 MB"), std::string::npos) << "says why: " << qsBoxes[0];
        }
        // Text, file name and image are checked against the good file after each refused file.
        EXPECT_EQ(std::string(SRecordText.szText, SRecordText.dLength), sText) << c.szWhat;
        EXPECT_EQ(std::string(SRecordText.szFile_name), sGood) << c.szWhat;
        EXPECT_EQ(Image(), qPattern) << c.szWhat;
        // Appending refuses them the same way.
        qsBoxes.clear();
        // true: append to the loaded text; a refused file must not change the image then either.
        EXPECT_FALSE(bRfp_load_file(h, c.sPath.c_str(), true)) << c.szWhat;
        EXPECT_EQ(Image(), qPattern) << c.szWhat;
    }
}

// The person at the number entry: types the text into the box and presses OK.
std::string g_sTyped;
// Runs as a thread timer inside the number box's modal loop. Until the box is up it returns and
// waits for the next tick.
void CALLBACK Type_entry(HWND, UINT, UINT_PTR idTimer, DWORD)
{
    HWND hBox = Dlg_window(DLG_BUTTON_BOX);
    if (!hBox || !IsWindowVisible(hBox)) return;
    // The timer is killed before the text is typed, so each timer types only once.
    KillTimer(nullptr, idTimer);
    SetDlgItemTextA(hBox, IDC_BOX_ENTRY_DEC, g_sTyped.c_str());
    PostMessageA(hBox, WM_COMMAND, IDOK, 0);
}

// "First FLASH blocks to program" takes one whole block number of the table; any other
// text or number is refused with a message and the first block stays, so a typing slip
// never opens the boot blocks to programming.
TEST_F(Renesas_dialogs, First_block_entry_takes_only_a_block_number)
{
    // The number box is registered modal, so the skip command below returns only once the box is
    // closed.
    Dlg_register(DLG_BUTTON_BOX, DLG_MODAL_NO_KEYS, 0, 0, "", 0, "BUTTON_BOX_DLG", Button_box_proc);
    HWND h = Open_programmer();
    struct {
        const char *szTyped;
        std::uint32_t dFirst;  // the first block afterwards
        const char *szMessage; // null: none
    } const qCases[] = {
        {"abc", 3, "\"abc\" is not a whole number."},
        {"2x", 3, "\"2x\" is not a whole number."},
        {"-1", 3, "\"-1\" is not a whole number."},
        {"99", 3, "99 is not a flash block: type 0 to 13."},
        {"14", 3, "14 is not a flash block"},
        {"5", 5, nullptr},
        {"0", 0, nullptr},
    };
    for (const auto &c : qCases) {
        // Each case starts from first block 3, so a refused entry shows as 3 staying.
        gFlash_image.dFirst_block = 3;
        qsBoxes.clear();
        g_sTyped = c.szTyped;
        // A null window makes this a thread timer; it fires inside the box's modal message loop.
        SetTimer(nullptr, 0, 50, Type_entry);
        // SendMessage returns after Type_entry has pressed OK and the box is gone.
        SendMessageA(h, WM_COMMAND, IDC_RFP_SKIP, 0);
        EXPECT_EQ(gFlash_image.dFirst_block, c.dFirst) << c.szTyped;
        if (c.szMessage) {
            ASSERT_EQ(qsBoxes.size(), 1u) << c.szTyped;
            EXPECT_EQ(qsBoxes[0].rfind("First FLASH blocks to program|", 0), 0u) << qsBoxes[0];
            EXPECT_NE(qsBoxes[0].find(c.szMessage), std::string::npos) << qsBoxes[0];
        } else {
            EXPECT_TRUE(qsBoxes.empty()) << c.szTyped << ": " << qsBoxes[0];
        }
    }
}

TEST_F(Renesas_dialogs, Container_from_boot_and_application_files_equals_the_built_one)
{
    HWND h = Open_programmer();
    // No handpiece is connected in this test.
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "USB Closed, can't program");
    const std::uint8_t *q = qbyTWII_default;
    // The boot file holds the boot blocks and an older application; the
    // application file overwrites the application part.
    std::vector<std::uint8_t> qOld(q, q + N_H8SX1653_RAM);
    // The boot file's older application: bytes 0x3000 to 0x7FFF set to the low byte of a * 7.
    for (std::uint32_t a = 0x3000; a < 0x8000; ++a) qOld[a] = std::uint8_t(a * 7);
    const std::string sBoot = File("boot.mot", Srecords(qOld.data(), 0, 0x8000) + "S804000400F7\r\n");
    // Application part of the default firmware, from 0x3000 to the end of the image.
    const std::string sApp = File("app.mot", Srecords(q, 0x3000, N_H8SX1653_RAM) + "S804000400F7\r\n");
    ASSERT_TRUE(bRfp_load_file(h, sBoot.c_str(), false));
    // The line count of the boot file alone; the appended part begins after it.
    const std::uint32_t dBoot_lines = SRecordText.dLines;
    ASSERT_TRUE(bRfp_load_file(h, sApp.c_str(), true));
    EXPECT_EQ(Ren_flash_state().dTop_text, dBoot_lines); // the view shows the appended part
    // The appended application overwrote the older one, leaving exactly the default image.
    EXPECT_EQ(Image(), std::vector<std::uint8_t>(q, q + N_H8SX1653_RAM));

    const std::string sA = Temp_name("TWII_firmware_tuvo_TW_Pocket_325.h");
    std::string sB = sA;
    // The second file of the pair gets "Factory_" in front of its file name, inside the same
    // folder.
    sB.insert(sB.rfind('\\') + 1, "Factory_");
    qsFiles.push_back(sA);
    qsFiles.push_back(sB);
    ASSERT_TRUE(bSrec_write_include_pair(sA.c_str()));
    const std::string sMade = Read_file(sA);
    // WT_BUILT_INCLUDE is the path of the firmware include built with the program.
    const std::string sBuilt = Read_file(WT_BUILT_INCLUDE);
    ASSERT_FALSE(sBuilt.empty());
    // Only the text from the array declaration onward is compared; the lines before it are not.
    const auto n = sMade.find("BYTE qbyTWII_default[");
    ASSERT_NE(n, std::string::npos);
    EXPECT_TRUE(sMade.substr(n) == sBuilt.substr(sBuilt.find("BYTE qbyTWII_default["))) << "the arrays differ";
}

TEST_F(Renesas_dialogs, Views_show_text_records_and_blocks)
{
    HWND h = Open_programmer();
    const auto qPattern = Pattern();
    ASSERT_TRUE(bRfp_load_file(h, File("pattern.mot", Pattern_text(qPattern)).c_str(), false));
    EXPECT_EQ(Text(h, IDC_RFP_COUNTS),
              "Chars = " + std::to_string(SRecordText.dLength) + ", Lines = " + std::to_string(SRecordText.dLines));
    // 20 lines a page, so the page count is lines / 20 + 1.
    EXPECT_EQ(Text(h, IDC_RFP_PAGE), "Page 1 of " + std::to_string(SRecordText.dLines / 20 + 1) + ", Line 1");
    // 7680 = 0x200 + 0x1800 + 0x400 data bytes; 0x103F0 is the address of the pattern's last line.
    EXPECT_EQ(Text(h, IDC_RFP_STATS), "Min Address = 0x000000, Max Address = 0x0103f0, Data Bytes = 7680");
    SendMessageA(h, WM_COMMAND, IDM_RFP_NEXT, 0);
    EXPECT_EQ(Ren_flash_state().dTop_text, 20u);
    SendMessageA(h, WM_COMMAND, IDM_RFP_VIEW_BLOCKS, 0);
    SendMessageA(h, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0x3000 / 16 + 5), 0);
    EXPECT_EQ(Ren_flash_state().dTop_blocks, 0x3000u / 16);
    EXPECT_EQ(Text(h, IDC_RFP_STATS), "Block: EB3, 4 kBytes, from: 0x00003000 to: 0x00003fff");
    EXPECT_EQ(Text(h, IDC_RFP_COUNTS), "Line: 769 of 24576");
    // Close (clear) asks, then empties text and image.
    qiAnswers = {IDOK};
    SendMessageA(h, WM_COMMAND, IDM_RFP_CLOSE, 0);
    EXPECT_EQ(SRecordText.dLength, 0u);
    EXPECT_EQ(Image(), std::vector<std::uint8_t>(N_H8SX1653_RAM, 0xFF));
    EXPECT_EQ(Text(h, IDC_RFP_FILE), "No File Opened");
}

TEST_F(Renesas_dialogs, Block_chooser_all_none_auto_execute_and_cancel)
{
    // One zero byte makes EB9 the block that Auto picks below.
    gFlash_image.qBlocks[9].qbyData[5] = 0;
    // A flag set before opening must show as a checked box.
    gFlash_image.qBlocks[2].bSelected = 1;
    // The lParam is the chooser's caption.
    HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_SELECT_BLOCKS, reinterpret_cast<LPARAM>("Pick")));
    ASSERT_NE(h, nullptr);
    char sz[100];
    GetWindowTextA(h, sz, sizeof sz);
    EXPECT_STREQ(sz, "Pick");
    GetDlgItemTextA(h, IDC_RSB_FIRST + 9, sz, sizeof sz);
    EXPECT_STREQ(sz, "EB9, 64 kBytes, 0x00010000 to 0x0001ffff");
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_RSB_FIRST + 2), BST_CHECKED);
    SendMessageA(h, WM_COMMAND, IDC_RSB_ALL, 0);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(IsDlgButtonChecked(h, IDC_RSB_FIRST + i), BST_CHECKED);
    SendMessageA(h, WM_COMMAND, IDC_RSB_NONE, 0);
    SendMessageA(h, WM_COMMAND, IDC_RSB_AUTO, 0);
    // After None, Auto checks EB9 and no other block.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(IsDlgButtonChecked(h, IDC_RSB_FIRST + i) == BST_CHECKED, i == 9) << i;
    // Cancel leaves the flags.
    SendMessageA(h, WM_COMMAND, IDCANCEL, 0);
    // Cancel leaves every flag as it was before the chooser opened.
    EXPECT_EQ(gFlash_image.qBlocks[2].bSelected, 1u);
    EXPECT_EQ(gFlash_image.qBlocks[9].bSelected, 0u);
    h = reinterpret_cast<HWND>(Dlg_open(DLG_SELECT_BLOCKS, reinterpret_cast<LPARAM>("Pick")));
    SendMessageA(h, WM_COMMAND, IDC_RSB_AUTO, 0);
    // Execute writes the boxes into the flags and closes the chooser.
    SendMessageA(h, WM_COMMAND, IDC_RSB_EXECUTE, 0);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(gFlash_image.qBlocks[i].bSelected, i == 9 ? 1u : 0u) << i;
    EXPECT_FALSE(Dlg_is_open(DLG_SELECT_BLOCKS));
}

// ---- Renesas tester ---------------------------------------------------------------------

class Renesas_tester : public Renesas_dialogs {
protected:
    HWND h = nullptr;
    void Open()
    {
        // The tester state outlives a single test, so each Open starts from hex view, no match,
        // and no data or lengths.
        Ren_tester_state().bHex = true;
        Ren_tester_state().bMatch = false;
        Ren_tester_state().dDown_data = 0;
        Ren_tester_state().wUp_length = Ren_tester_state().wDown_length = 0;
        h = reinterpret_cast<HWND>(Dlg_open(DLG_RENESAS_TESTER, 0));
        ASSERT_NE(h, nullptr);
    }
    void Set(int iId, const char *sz) { SetDlgItemTextA(h, iId, sz); }
    // One transfer: the command, then update commands until the tester is idle.
    void Transfer(unsigned dCommand)
    {
        // BN_CLICKED, as a button press would send it.
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(dCommand, BN_CLICKED), 0);
        // Up to 2000 updates for one transfer to reach RT_IDLE.
        for (int i = 0; i < 2000 && Ren_tester_state().dState != RT_IDLE; ++i)
            SendMessageA(h, WM_COMMAND, DLG_UPDATE, 1);
        // One more update after idle, so the dialog shows the transfer's result.
        SendMessageA(h, WM_COMMAND, DLG_UPDATE, 1);
    }
};

// Lock and a refused Reset say on the status line of either dialog whether the
// handpiece took them.
TEST_F(Renesas_tester, Lock_and_reset_say_whether_the_handpiece_took_them)
{
    struct Case {
        bool bTester;
        unsigned dCommand;
        std::vector<const char *> qRules;
        const char *szStatus;
    };
    // "unplug:after=0,kind=control" makes the first control request fail, so Lock or Reset is
    // refused.
    const Case q[] = {
        {false, IDM_REN_LOCK, {}, "USB Lock Successfull"},
        {true, IDM_REN_LOCK, {}, "USB Lock Successfull"},
        {false, IDM_REN_LOCK, {"unplug:after=0,kind=control"}, "USB Lock FAILED!"},
        {true, IDM_REN_LOCK, {"unplug:after=0,kind=control"}, "USB Lock FAILED!"},
        {true, IDM_REN_RESET, {"unplug:after=0,kind=control"}, "USB Reset FAILED!"},
    };
    for (const Case &c : q) {
        SCOPED_TRACE(std::string(c.bTester ? "tester: " : "programmer: ") + c.szStatus);
        // Each case plugs in a new handpiece with its own rules.
        ASSERT_NO_FATAL_FAILURE(Connect(SIM_KIND_POCKET, c.qRules));
        HWND hDlg = nullptr;
        if (c.bTester) {
            ASSERT_NO_FATAL_FAILURE(Open());
            hDlg = h;
        } else {
            hDlg = Open_programmer();
        }
        ASSERT_NE(hDlg, nullptr);
        const HANDLE hBefore = Link_session().Main_comm.hUSB;
        SendMessageA(hDlg, WM_COMMAND, c.dCommand, 0);
        EXPECT_EQ(Text(hDlg, IDC_REN_STATUS_LINE), c.szStatus);
        // Whether the command succeeded or not, the USB handle is the same one.
        EXPECT_EQ(Link_session().Main_comm.hUSB, hBefore) << "the link is kept";
        // Closed so that the next case opens a fresh dialog.
        SendMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
    }
}

TEST_F(Renesas_tester, Write_read_and_compare_in_ram_io_and_flash)
{
    Connect(SIM_KIND_POCKET);
    Open();
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "USB Open, ready to test read/write");
    // Flash is written only into erased units: erase the last block first.
    tChoose = Blocks({13});
    Transfer(IDM_RT_ERASE);
    EXPECT_EQ(qsChooser.back(), "Select FLASH memory blocks to erase");
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Erase FLASH block(s) successful");

    struct Case {
        const char *szAddress;
        std::uint32_t dAddress;
        const char *szType;
    } const qCases[] = {{"ff3000", 0xFF3000, "RAM"}, {"200100", 0x200100, "I/O"}, {"5f000", 0x5F000, "FLASH [13]"}};
    for (const Case &c : qCases) {
        qsBoxes.clear();
        Set(IDC_RT_DOWN_ADDR, c.szAddress);
        Set(IDC_RT_UP_ADDR, c.szAddress);
        std::string sData;
        std::vector<std::uint8_t> qWant;
        // Bytes (i * 13 + 7) & 0xFF: 0x07, 0x14, 0x21, and so on, as the upload text is checked
        // below.
        for (int i = 0; i < 200; ++i) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "%02x,", (i * 13 + 7) & 0xFF);
            sData += sz;
            qWant.push_back(std::uint8_t((i * 13 + 7) & 0xFF));
        }
        Set(IDC_RT_DOWN_DATA, sData.c_str());
        // 0xC8 = 200 bytes.
        Set(IDC_RT_DOWN_LEN, "c8");
        Set(IDC_RT_UP_LEN, "c8");
        Transfer(IDC_RT_DOWNLOAD);
        EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Download Completed, 200 Bytes.") << c.szAddress;
        EXPECT_EQ(Chip(c.dAddress, 200), qWant) << c.szAddress;
        Transfer(IDC_RT_UPLOAD);
        EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Upload Completed, 200 Bytes.") << c.szAddress;
        EXPECT_EQ(std::vector<std::uint8_t>(Ren_tester_state().qbyUp, Ren_tester_state().qbyUp + 200), qWant);
        EXPECT_EQ(Text(h, IDC_RT_UP_DATA).substr(0, 9), "07,14,21,");
        SendMessageA(h, WM_COMMAND, IDM_RT_COMPARE, 0);
        ASSERT_EQ(qsBoxes.size(), 1u);
        EXPECT_EQ(qsBoxes[0], "Compare Download to Upload|Comparing 200 bytes (Upload data length)\r\n\r\n"
                              "1st 200 bytes are the same");
        // The fake clock moves on 1.5 s, and the update that follows refreshes the type field.
        dNow += 1500;
        SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
        EXPECT_EQ(Text(h, IDC_RT_UP_TYPE), c.szType);
    }
}

TEST_F(Renesas_tester, Ranges_outside_the_areas_are_refused)
{
    Connect(SIM_KIND_POCKET);
    Open();
    // 0x300000 lies outside the areas that can be written.
    Set(IDC_RT_DOWN_ADDR, "300000");
    Set(IDC_RT_DOWN_DATA, "01 02 03 04");
    Set(IDC_RT_DOWN_LEN, "4");
    Transfer(IDC_RT_DOWNLOAD);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Download 4 Bytes FAILED - Write range overlap");
    // A block that starts in RAM and runs past its end.
    Set(IDC_RT_UP_ADDR, "ffbff0");
    // 0x20 = 32 bytes, the figure the status line gives.
    Set(IDC_RT_UP_LEN, "20");
    Transfer(IDC_RT_UPLOAD);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Upload 32 Bytes FAILED - Read range overlap");
    dNow += 1500;
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    // A download address in no area shows as "--".
    EXPECT_EQ(Text(h, IDC_RT_DOWN_TYPE), "--");
    // A character that is no hex digit is named and replaced.
    qsBoxes.clear();
    // 'x' is not a hex digit; it becomes 0 and the value is shown as eight digits.
    Set(IDC_RT_UP_ADDR, "ff2x00");
    Set(IDC_RT_UP_LEN, "4");
    Transfer(IDC_RT_UPLOAD);
    ASSERT_FALSE(qsBoxes.empty());
    EXPECT_EQ(qsBoxes[0], "Upload Address|00ff2x00\r\nis not a hex number!\r\nIt will be changed to:\r\n00ff2000");
    EXPECT_EQ(Ren_tester_state().dUp_address, 0xFF2000u);
}

TEST_F(Renesas_tester, Stability_loop_counts_good_reads_and_stops_on_halt_or_failure)
{
    // The byte at 0xFF3010 reads flipped once only; later reads are true.
    Connect(SIM_KIND_POCKET, {"flip:addr=0xff3010,times=1"});
    Open();
    Set(IDC_RT_UP_ADDR, "ff3000");
    // 0x100 = 256 bytes.
    Set(IDC_RT_UP_LEN, "100");
    Transfer(IDC_RT_UPLOAD); // this read meets the flipped byte: it becomes the reference
    ASSERT_EQ(Text(h, IDC_REN_STATUS_LINE), "Upload Completed, 256 Bytes.");
    // What "Read Continuously" with a delay of 20 ms sets up.
    Ren_tester_state().dRepeat_ms = 20;
    std::memcpy(Ren_tester_state().qbyReference, Ren_tester_state().qbyUp, Ren_tester_state().wUp_length);
    Ren_tester_state().dReference = Ren_tester_state().wUp_length;
    Ren_tester_state().dRepeat_start = dNow;
    Ren_tester_state().dGood_reads = 0;
    // The next read differs from the reference (the flip was once): the loop stops.
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "UPLOAD FAILED! 0 sec, 0 OK");
    // A repeat time of 0 means the loop is off.
    EXPECT_EQ(Ren_tester_state().dRepeat_ms, 0u);

    // The reference is now the true read, so later reads match it.
    std::memcpy(Ren_tester_state().qbyReference, Ren_tester_state().qbyUp, Ren_tester_state().wUp_length);
    Ren_tester_state().dRepeat_ms = 20;
    Ren_tester_state().dRepeat_start = dNow;
    // The fake clock has not moved, so three good reads at 0 seconds.
    for (int i = 0; i < 3; ++i) SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "0 sec, 3 OK");
    // Two seconds on the fake clock; the next read makes four good reads in 2 s.
    dNow += 2000;
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "2 sec, 4 OK");
    SendMessageA(h, WM_COMMAND, IDM_RT_HALT, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), " HALTED");
    EXPECT_EQ(Ren_tester_state().dRepeat_ms, 0u);
    // With the loop halted, an update reads nothing and the status stays.
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), " HALTED");
}

TEST_F(Renesas_tester, Entries_that_do_not_fit_are_refused_and_nothing_is_transferred)
{
    Connect(SIM_KIND_POCKET);
    Open();
    struct Case {
        bool bHex;
        int iField;
        const char *szEntry;
        // Hex ffff = 65535 is the largest length that fits, so 10000 and 1ffff are refused.
        const char *szBox; // caption|text of the refusal
    } const qCases[] = {
        {true, IDC_RT_UP_LEN, "10000",
         "Upload Length|10000\r\nis too large!\r\nThe largest value is ffff (65535); nothing was transferred."},
        {true, IDC_RT_DOWN_LEN, "1ffff",
         "Download Length|1ffff\r\nis too large!\r\nThe largest value is ffff (65535); nothing was transferred."},
        {false, IDC_RT_UP_LEN, "65536",
         "Upload Length|65536\r\nis too large!\r\nThe largest value is 65535; nothing was transferred."},
        {false, IDC_RT_UP_LEN, "12x",
         "Upload Length|12x\r\nis not a decimal number!\r\nEnter digits 0 to 9 only; nothing was transferred."},
        {false, IDC_RT_UP_ADDR, "ff3000",
         "Upload Address|ff3000\r\nis not a decimal number!\r\nEnter digits 0 to 9 only; nothing was transferred."},
        {false, IDC_RT_DOWN_ADDR, "",
         "Download Address|\r\nis not a decimal number!\r\nEnter digits 0 to 9 only; nothing was transferred."},
        {false, IDC_RT_DOWN_ADDR, "4294967296",
         "Download Address|4294967296\r\nis too large!\r\nThe largest value is 4294967295; nothing was "
         "transferred."},
    };
    for (const Case &c : qCases) {
        SCOPED_TRACE(c.szEntry);
        Ren_tester_state().bHex = c.bHex;
        Ren_tester_state().bMatch = false;
        // lParam 1 refreshes the boxes in the chosen radix.
        SendMessageA(h, WM_COMMAND, DLG_UPDATE, 1); // the boxes in the radix
        // Good entries in every field, then the one under test.
        Set(IDC_RT_UP_ADDR, c.bHex ? "ff3000" : "16723968");
        Set(IDC_RT_DOWN_ADDR, c.bHex ? "ff3000" : "16723968");
        Set(IDC_RT_UP_LEN, "10");
        Set(IDC_RT_DOWN_LEN, "2");
        Set(IDC_RT_DOWN_DATA, c.bHex ? "01 02" : "ab");
        Set(c.iField, c.szEntry);
        // Download fields are checked by Download, all others by Upload.
        const bool bDown = c.iField == IDC_RT_DOWN_LEN || c.iField == IDC_RT_DOWN_ADDR;
        // Recording is cleared, so any request sent to the handpiece would show below.
        vDev_record_clear();
        qsBoxes.clear();
        Transfer(bDown ? IDC_RT_DOWNLOAD : IDC_RT_UPLOAD);
        ASSERT_EQ(qsBoxes.size(), 1u);
        EXPECT_EQ(qsBoxes[0], c.szBox);
        EXPECT_TRUE(Dev_requests().empty()) << "a refused entry reached the handpiece";
        // A refusal leaves the tester idle.
        EXPECT_EQ(Ren_tester_state().dState, std::uint32_t(RT_IDLE));
        // Compare is refused the same way (it shows no comparison). The refresh after
        // the refusal showed the last good value again: the entry is typed again.
        Set(c.iField, c.szEntry);
        qsBoxes.clear();
        SendMessageA(h, WM_COMMAND, IDM_RT_COMPARE, 0);
        ASSERT_EQ(qsBoxes.size(), 1u);
        EXPECT_EQ(qsBoxes[0], c.szBox);
    }
    // The largest lengths that fit are taken.
    Ren_tester_state().bHex = true;
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 1);
    Set(IDC_RT_UP_ADDR, "ff3000");
    Set(IDC_RT_UP_LEN, "ffff");
    Set(IDC_RT_DOWN_ADDR, "ff3000");
    // Down length 0 is taken too; the compare still opens its box.
    Set(IDC_RT_DOWN_LEN, "0");
    qsBoxes.clear();
    SendMessageA(h, WM_COMMAND, IDM_RT_COMPARE, 0);
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0].rfind("Compare Download to Upload|", 0), 0u) << qsBoxes[0];
    EXPECT_EQ(Ren_tester_state().wUp_length, 0xFFFFu);
}

TEST_F(Renesas_tester, Reset_opens_the_link_again_and_an_upload_then_works)
{
    Connect(SIM_KIND_POCKET);
    Open();
    // The reset keeps the handpiece away for a while in real time: the waits here
    // really wait.
    Link_session().Seat.vWait_pumped = [](std::uint32_t d) {
        Sleep(d);
        Fake_wait(d);
    };
    SendMessageA(h, WM_COMMAND, IDM_REN_RESET, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "USB Reset Successfull");
    // The reset opened the link again.
    ASSERT_NE(Link_session().lpComm, nullptr);
    EXPECT_EQ(Link_session().lpComm->iDevice, std::uint32_t(LINK_TWII_USB));
    Set(IDC_RT_UP_ADDR, "ff3000");
    // 0x40 = 64 bytes.
    Set(IDC_RT_UP_LEN, "40");
    Transfer(IDC_RT_UPLOAD);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "Upload Completed, 64 Bytes.");
}

TEST_F(Renesas_tester, Zero_bytes_are_no_digit_2_in_the_character_view_and_come_back_as_zero)
{
    // No handpiece is needed: only the view of the data changes.
    Open();
    Set(IDC_RT_DOWN_DATA, "41 00 32");
    // In the character view, 0x41 shows as "A", the zero byte as character 2, and 0x32 as "2".
    SendMessageA(h, WM_COMMAND, IDM_RT_ASCII, 0);
    EXPECT_EQ(Text(h, IDC_RT_DOWN_DATA), std::string("A\x02"
                                                     "2"));
    SendMessageA(h, WM_COMMAND, IDM_RT_HEX, 0);
    // Back in hex, the zero comes back as 00, not as 02.
    EXPECT_EQ(Text(h, IDC_RT_DOWN_DATA), "41,00,32,");
    EXPECT_EQ(Ren_tester_state().dDown_data, 3u);
    EXPECT_EQ(Ren_tester_state().qbyDown[1], 0u);
}

TEST_F(Renesas_dialogs, Programmer_reset_opens_the_link_again_and_a_read_then_works)
{
    Connect(SIM_KIND_POCKET);
    HWND h = Open_programmer();
    // The reset keeps the handpiece away for a while in real time: the waits here
    // really wait.
    Link_session().Seat.vWait_pumped = [](std::uint32_t d) {
        Sleep(d);
        Fake_wait(d);
    };
    // Only the reset's requests are recorded.
    vDev_record_clear();
    SendMessageA(h, WM_COMMAND, IDM_REN_RESET, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "USB Reset Successfull");
    ASSERT_EQ(Link_session().lpComm, &Link_session().Main_comm);
    EXPECT_EQ(Link_session().lpComm->iDevice, std::uint32_t(LINK_TWII_USB));
    // The handle of the handpiece before its reset is closed and a new one opened (the
    // device layer may give the same value again, so the requests say it, not the value).
    int iClosed = -1, iOpened = -1, i = 0;
    // The first close request, then a successful open request after it.
    for (const DEV_REQUEST &r : Dev_requests()) {
        if (r.dCode == 1 && iClosed < 0) iClosed = i;
        if (r.dCode == 0 && r.bResult && iClosed >= 0) iOpened = i;
        ++i;
    }
    EXPECT_GE(iClosed, 0) << "the handle of the handpiece before its reset is kept";
    EXPECT_GT(iOpened, iClosed) << "no new handle after the reset";
    // The handle after the reset is open.
    EXPECT_TRUE(bLink_handle_open(Link_session().lpComm->hUSB));
    tChoose = Blocks({2});
    // A read over the new handle proves the link works again.
    Run(h, IDM_RFP_READ);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "FLASH Read Completed OK");
    const auto qChip = Chip(0x2000, 0x1000);
    EXPECT_EQ(std::vector<std::uint8_t>(gFlash_image.qBlocks[2].qbyData, gFlash_image.qBlocks[2].qbyData + 0x1000),
              qChip);
}

TEST_F(Renesas_dialogs, Programmer_reset_after_which_the_handpiece_stays_away_says_so)
{
    // The reset is carried out; then the handpiece answers nothing and cannot be opened.
    Connect(SIM_KIND_POCKET, {"unplug:after=1,kind=control"});
    HWND h = Open_programmer();
    SendMessageA(h, WM_COMMAND, IDM_REN_RESET, 0);
    const std::string s = Text(h, IDC_REN_STATUS_LINE);
    EXPECT_EQ(s.rfind("USB Reset Successfull - USB not open again (", 0), 0u) << s;
    EXPECT_NE(s.find("); open the USB port."), std::string::npos) << s;
    // The handle of the handpiece before its reset was closed, none is left open.
    ASSERT_EQ(Link_session().lpComm, &Link_session().Main_comm);
    // The handle from before the reset was closed and none was opened in its place.
    EXPECT_FALSE(bLink_handle_open(Link_session().Main_comm.hUSB));
}

TEST_F(Renesas_dialogs, Programmer_reset_refused_by_the_handpiece_says_so_and_keeps_the_link)
{
    // The reset itself is refused, so no new handle is made.
    Connect(SIM_KIND_POCKET, {"unplug:after=0,kind=control"});
    HWND h = Open_programmer();
    const HANDLE hBefore = Link_session().Main_comm.hUSB;
    SendMessageA(h, WM_COMMAND, IDM_REN_RESET, 0);
    EXPECT_EQ(Text(h, IDC_REN_STATUS_LINE), "USB Reset FAILED!");
    // The link keeps the same USB handle.
    EXPECT_EQ(Link_session().Main_comm.hUSB, hBefore);
}

} // namespace
