// The updater's step machine against a fake Pocket handpiece.
#include "tests/update/fake_pocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

using fake::World;

constexpr std::uint8_t byBOOT = 0xC3; // what the handpiece's flash holds before the update

// Each test drives the updater S through the ops O against the simulated World w. O is built from
// w in SetUp; a test that changes w's image flags rebuilds O afterwards. Several tests call SetUp
// again inside a loop to start a fresh run without a new fixture.
struct Updater : ::testing::Test {
    World w;
    SW_loader S{};
    SW_loader_ops O{};
    // Owns the data of each flash block; w.qBlocks point into these buffers, so they must not be
    // resized while a run holds those pointers.
    std::vector<std::vector<std::uint8_t>> qBuffers;

    void SetUp() override
    {
        // A fresh world and loader state each time SetUp runs, including the repeated calls inside
        // looped tests.
        w = World{};
        S = SW_loader{};
        // The built-in image: data in EB0..EB8 and EB10; EB9 and EB11..EB13 erased (0xFF).
        w.qbyImage.assign(N_H8SX1653_RAM, 0xFF);
        // Fills each used block with a pattern of its address and block index: at 0x3000 in EB3,
        // 0x3000 * 7 + 3 keeps the low byte 0x03. Blocks 9 and 11..13 stay 0xFF.
        for (unsigned b = 0; b < N_FLASH_BLOCKS; ++b) {
            const FLASH_block_layout &L = qFLASH_LAYOUT[b];
            if (b == 9 || b >= 11) continue;
            for (std::uint32_t i = 0; i < L.dSize; ++i)
                w.qbyImage[L.dAddress + i] = static_cast<std::uint8_t>((L.dAddress + i) * 7 + b);
        }
        // Each block gets an erased buffer of its layout size, with name, index, size and address
        // copied from qFLASH_LAYOUT.
        qBuffers.resize(N_FLASH_BLOCKS);
        for (unsigned b = 0; b < N_FLASH_BLOCKS; ++b) {
            const FLASH_block_layout &L = qFLASH_LAYOUT[b];
            qBuffers[b].assign(L.dSize, 0xFF);
            FLASH_block &B = w.qBlocks[b];
            std::snprintf(B.szName, sizeof B.szName, "%s", L.szName);
            B.dIndex = L.dIndex;
            B.dSize = L.dSize;
            B.dAddress = L.dAddress;
            B.qbyData = qBuffers[b].data();
        }
        // The flash starts as byBOOT everywhere, so any erase or write shows up as a byte that
        // differs.
        std::fill(w.qbyFlash.begin(), w.qbyFlash.end(), byBOOT);
        auto &v = w.qsnHand_version;
        fake::set_text(v[SWL_VER_NAME].data(), "Tintwand Pocket");
        fake::set_text(v[SWL_VER_SERIAL].data(), "H20");
        fake::set_text(v[SWL_VER_RELEASE].data(), "325");
        fake::set_text(v[SWL_VER_VERSION].data(), "TW0A.00.26.00");
        fake::set_text(v[SWL_VER_INSTALLED].data(), "Mon Jan 03, 2011");
        // Settings byte i holds i * 3 + 1, so byte 308 holds 0x9D (925 truncated); after the
        // battery repair the tests expect 0xC0 there.
        for (std::size_t i = 0; i < w.qbyHand_settings.size(); ++i)
            w.qbyHand_settings[i] = static_cast<std::uint8_t>(i * 3 + 1);
        // Built only after the world is complete.
        O = fake::Make_ops(w);
    }

    // One periodic step, then the main window's 10 ms tick.
    void tick()
    {
        vSw_loader_step(S, O);
        // The clock advances after the step, so a step sees the time at which it was called.
        w.dNow += 10;
    }

    // Opens the dialog (mode-3 parameter) and runs step 0.
    void open(std::uint32_t dParam = 3)
    {
        // Initialise with the dialog parameter, then one tick so step 0 has shown the connect
        // text.
        vSw_loader_init(S, O, dParam);
        tick();
    }

    // Steps until the machine waits for the user again (step 1 or 18).
    void run_to_rest(int dMax = 20000)
    {
        for (int i = 0; i < dMax; ++i) {
            tick();
            // Idle and closed are the two states that wait for a button.
            if (S.dStep == SWL_IDLE || S.dStep == SWL_CLOSED) return;
        }
        // FAIL ends only this helper; the calling test goes on and reports its own checks too.
        FAIL() << "the machine never came to rest; step " << S.dStep;
    }

    void press(unsigned dCommand) { vSw_loader_command(S, O, dCommand); }

    std::string msg() const { return S.szMessage; }

    bool logged(const std::string &sLine) const
    {
        return std::find(w.qDebug.begin(), w.qDebug.end(), sLine) != w.qDebug.end();
    }

    bool flash_block_is(unsigned b, const std::uint8_t *q) const
    {
        const FLASH_block_layout &L = qFLASH_LAYOUT[b];
        // Compares the block's address range in the simulated flash with q, over the block's
        // layout size.
        return std::equal(q, q + L.dSize, w.qbyFlash.begin() + L.dAddress);
    }

    bool flash_untouched() const
    {
        return std::all_of(w.qbyFlash.begin(), w.qbyFlash.end(), [](std::uint8_t c) { return c == byBOOT; });
    }

    std::string hand_field(unsigned f) const { return std::string(w.qsnHand_version[f].data()); }

    // Blocks in the order of their erase events.
    std::vector<int> erase_order() const
    {
        std::vector<int> q;
        for (const auto &e : w.qEvents)
            if (e.rfind("erase ", 0) == 0) q.push_back(std::stoi(e.substr(6)));
        return q;
    }
};

TEST_F(Updater, StartShowsConnectTextAndWaitsForOk)
{
    open();
    EXPECT_EQ(S.dStep, SWL_IDLE);
    EXPECT_EQ(msg(), szSWL_CONNECT);
    EXPECT_TRUE(w.qEnabled[IDC_SWL_OK]);
    EXPECT_EQ(w.dFocus, IDC_SWL_OK);
    EXPECT_TRUE(logged("SoftwareloaderDlg WM_INITDIALOG\n"));
    // Fifty ticks, half a second, without OK: no link search starts.
    for (int i = 0; i < 50; ++i) tick();
    EXPECT_EQ(S.dStep, SWL_IDLE);
    EXPECT_EQ(w.dSearch_count, 0);
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_PLAIN);
}

TEST_F(Updater, NormalRunKeepsCalibrationAndEndsGreen)
{
    open();
    press(IDC_SWL_OK);
    // A run ends back in the idle state, with bCompleted set.
    run_to_rest();

    EXPECT_EQ(S.dStep, SWL_IDLE);
    EXPECT_TRUE(S.bCompleted);
    EXPECT_FALSE(S.bFailed);
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_GREEN);
    const std::string m = msg();
    // The message starts with the download header naming the serial.
    EXPECT_EQ(
        m.rfind("\r\nDownloading software, serial number: H20\r\n\r\n-- WAIT FOR DOWNLOAD TO BE COMPLETED --\r\n", 0),
        0u)
        << m;
    EXPECT_NE(m.find("\r\nErasing flash memory"), std::string::npos);
    EXPECT_NE(
        m.find("\r\nDownload settings - OK\r\nPreset modes - OK\r\nStoring settings - OK\r\n\r\nUpdate completed."),
        std::string::npos)
        << m;
    // "Update completed." is the last 17 characters.
    EXPECT_TRUE(m.size() >= 17 && m.compare(m.size() - 17, 17, "Update completed.") == 0) << m;

    // Flash: boot blocks untouched, every other block equals the image.
    for (unsigned b = 0; b < 3; ++b)
        EXPECT_TRUE(std::all_of(w.qbyFlash.begin() + qFLASH_LAYOUT[b].dAddress,
                                w.qbyFlash.begin() + qFLASH_LAYOUT[b].dAddress + qFLASH_LAYOUT[b].dSize,
                                [](std::uint8_t c) { return c == byBOOT; }))
            << "EB" << b;
    // Blocks from EB3 up match the image, including the blocks that hold only 0xFF, which were
    // erased and never written.
    for (unsigned b = 3; b < N_FLASH_BLOCKS; ++b)
        EXPECT_TRUE(flash_block_is(b, w.qbyImage.data() + qFLASH_LAYOUT[b].dAddress)) << "EB" << b;

    // Calibration: the settings read before the update are back (with the battery repair),
    // the identity is stamped, and the handpiece stored it.
    std::vector<std::uint8_t> qbyExpected(384);
    // The settings pattern from SetUp, with byte 308 changed by the battery repair from 0x9D to
    // 0xC0.
    for (std::size_t i = 0; i < qbyExpected.size(); ++i) qbyExpected[i] = static_cast<std::uint8_t>(i * 3 + 1);
    qbyExpected[308] = 0xC0;
    EXPECT_EQ(w.qbyHand_settings, qbyExpected);
    // The install field is rewritten, while serial and release stay as the handpiece reported
    // them.
    EXPECT_EQ(hand_field(SWL_VER_INSTALLED), "Wed Dec 16, 2026");
    EXPECT_EQ(hand_field(SWL_VER_RELEASE), "325");
    EXPECT_EQ(hand_field(SWL_VER_RELEASE_DATE), "April 5, 2011");
    EXPECT_EQ(hand_field(SWL_VER_SERIAL), "H20");
    EXPECT_EQ(hand_field(SWL_VER_NAME), "Tintwand\xAE Pocket");
    // The handpiece was told to store, and no defaults were loaded.
    EXPECT_TRUE(w.bStored);
    EXPECT_FALSE(w.bDefaults_loaded);

    // Backup files: the fixed name is gone, the serial copy stays.
    EXPECT_FALSE(w.bFile_exists);
    EXPECT_TRUE(w.bSerial_copy);

    // Sub-commands in order: device type, preset modes, clear queue.
    // (the model check runs again on the fresh upload when there is no backup file)
    EXPECT_EQ(w.qSub_commands, (std::vector<std::uint32_t>{21, 21, 16, 17}));

    // The end: "&Done" replaces OK.
    EXPECT_EQ(w.qText[IDC_SWL_ABORT], "&Done");
    // OK is hidden and the relabelled abort button takes focus.
    EXPECT_FALSE(w.qShown[IDC_SWL_OK]);
    EXPECT_TRUE(w.qShown[IDC_SWL_ABORT]);
    EXPECT_TRUE(w.qEnabled[IDC_SWL_ABORT]);
    EXPECT_EQ(w.dFocus, IDC_SWL_ABORT);
    // The last progress display is the percentage at 100.
    EXPECT_EQ(w.qProgress_starts.back(), (std::pair<unsigned, std::uint32_t>{SWL_PROGRESS_PERCENT, 100}));
}

TEST_F(Updater, CalibrationFromAnOlderReleaseGoesDownInTheNewFirmwaresLayout)
{
    // The handpiece reports an older release than the firmware the run installs.
    fake::set_text(w.qsnHand_version[SWL_VER_VERSION].data(), "TW0A.00.23.00");
    w.sNew_firmware = "TW0A.00.26.00";
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    ASSERT_TRUE(S.bCompleted) << msg();
    // The release check asks about the release the handpiece reported before the update.
    EXPECT_EQ(w.sVersion_sized, "TW0A.00.23.00");
    // The settings are converted for the firmware that runs after the update, and the
    // identity names that firmware; everything else comes from the backup file.
    EXPECT_EQ(w.sVersion_at_settings_down, "TW0A.00.26.00");
    EXPECT_EQ(hand_field(SWL_VER_VERSION), "TW0A.00.26.00");
    EXPECT_EQ(hand_field(SWL_VER_SERIAL), "H20");
    EXPECT_EQ(std::string(w.qsnFile_version[SWL_VER_VERSION]), "TW0A.00.23.00") << "the file keeps the old release";
}

TEST_F(Updater, BlockOrderBootBlocksNeverTouchedFirstBlockErasedFirstProgrammedLast)
{
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    ASSERT_TRUE(S.bCompleted);

    // Lock, erase EB3, reset; erase EB4..EB13; program the used blocks above EB3
    // in ascending order (each erased again first); program EB3; reset; final reset.
    std::vector<std::string> qExpected = {"lock", "erase 3", "reset"};
    for (int b = 4; b < 14; ++b) qExpected.push_back("erase " + std::to_string(b));
    for (int b : {4, 5, 6, 7, 8, 10}) {
        qExpected.push_back("erase " + std::to_string(b));
        // One "write" event per block, named by its start address.
        qExpected.push_back("write " + std::to_string(qFLASH_LAYOUT[b].dAddress));
    }
    qExpected.push_back("erase 3");
    qExpected.push_back("write " + std::to_string(qFLASH_LAYOUT[3].dAddress));
    qExpected.push_back("reset");
    qExpected.push_back("reset");
    // The stability test's events start with "results" and are left out.
    std::vector<std::string> qRen;
    for (const auto &e : w.qEvents)
        if (e.rfind("results", 0) != 0) qRen.push_back(e);
    EXPECT_EQ(qRen, qExpected);

    // Blocks 9 and 11..13 hold only 0xFF in the image: erased, never written.
    for (int b : {9, 11, 12, 13})
        EXPECT_EQ(std::count(qRen.begin(), qRen.end(), "write " + std::to_string(qFLASH_LAYOUT[b].dAddress)), 0);

    // The debug lines of programming: one clear per programmed block, every unit a success.
    std::vector<std::string> qClears;
    int dSuccess = 0;
    for (const auto &l : w.qDebug) {
        if (l.rfind("RenPro Clr", 0) == 0) qClears.push_back(l);
        if (l.rfind("RenPro Pgm", 0) == 0 && l.find("success") != std::string::npos) ++dSuccess;
    }
    EXPECT_EQ(qClears, (std::vector<std::string>{"RenPro Clr - Blk: 0x04\n", "RenPro Clr - Blk: 0x05\n",
                                                 "RenPro Clr - Blk: 0x06\n", "RenPro Clr - Blk: 0x07\n",
                                                 "RenPro Clr - Blk: 0x08\n", "RenPro Clr - Blk: 0x0a\n",
                                                 "RenPro Clr - Blk: 0x03\n"}));
    // Units of 128 bytes: EB3..EB7 are 0x1000 each, EB8 is 0x8000 and EB10 is 0x10000, 0x1D000
    // bytes in all, 928 units.
    EXPECT_EQ(dSuccess, (5 * 0x1000 + 0x8000 + 0x10000) / 128);
    // 0x3f80 and 0x2ff80 are the last units of EB3 and of EB10.
    EXPECT_TRUE(logged("RenPro Pgm - Adr: 0x003f80, len: 0x80 success\n"));
    EXPECT_TRUE(logged("RenPro Pgm - Adr: 0x02ff80, len: 0x80 success\n"));
    std::string sLast;
    for (const auto &l : w.qDebug)
        if (l.rfind("RenPro", 0) == 0) sLast = l;
    // EB3's last unit is the final programming line, since EB3 is written last.
    EXPECT_EQ(sLast, "RenPro Pgm - Adr: 0x003f80, len: 0x80 success\n");
}

TEST_F(Updater, PacingOfTheHandpiecesBootCode)
{
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    ASSERT_TRUE(S.bCompleted);
    // Busy: 500 before erasing EB3; 500 before each of the 10 upper erases and 1500 more
    // for EB8..EB13; 500 before programming; 500 before each of the 6 upper programmed
    // blocks; 100 before EB3.
    EXPECT_EQ(w.dBusy_ms, 500u + 10 * 500 + 6 * 1500 + 500 + 6 * 500 + 100);
    // 8 ms before every 128-byte write.
    EXPECT_EQ(w.dSleep_ms, 8u * ((5 * 0x1000 + 0x8000 + 0x10000) / 128));
    // Pumped: 1000 per reset (2); per programmed block 400 + 2 per unit; restore 1000 + 2000;
    // queue 200 per step; store 1000.
    const std::uint32_t dUnits = (5 * 0x1000 + 0x8000 + 0x10000) / 128;
    // 2000 + 2800 + 1856 + 1000 + 2000 + 1000 = 10656 ms; the seven programmed blocks are EB3 and
    // the six above it.
    const std::uint32_t dFixed = 2 * 1000 + 7 * 400 + 2 * dUnits + 1000 + 2000 + 1000;
    // The queue part depends on how many steps the clear-queue wait takes, so only its 200 ms
    // granularity and a minimum of two steps are checked.
    EXPECT_GE(w.dPumped_ms, dFixed + 2 * 200);
    EXPECT_EQ((w.dPumped_ms - dFixed) % 200, 0u);
    // Announced delays watched on the clock: the first open (100), the reopen after
    // each of the two resets (5000), the clear-queue wait (2500) and the final reset (3000).
    EXPECT_EQ(w.dPolled_ms, 100u + 2 * 5000 + 2500 + 3000);
}

TEST_F(Updater, ReopenAfterResetWaitsFiveSecondsAndCountsDownFifteen)
{
    open();
    press(IDC_SWL_OK);
    // To the first reset.
    while (!(S.dStep == SWL_OPEN && S.dReopen_delay == 5000)) {
        tick();
        ASSERT_NE(S.dStep, SWL_IDLE);
    }
    tick(); // step 2
    // Entering the wait starts a 15 second countdown.
    EXPECT_EQ(w.qProgress_starts.back(), (std::pair<unsigned, std::uint32_t>{SWL_PROGRESS_COUNTDOWN, 15}));
    const std::uint32_t dStart = S.dStep_time;
    const int dSearches = w.dSearch_count;
    // Within the 5000 ms no search is made.
    while (w.dNow - dStart < 5000) {
        tick();
        ASSERT_EQ(w.dSearch_count, dSearches) << "searched " << (w.dNow - dStart) << " ms after the reset";
    }
    // The first tick past 5000 ms searches once, and the download step follows.
    tick();
    EXPECT_EQ(w.dSearch_count, dSearches + 1);
    EXPECT_EQ(S.dStep, SWL_DOWNLOAD);
}

TEST_F(Updater, FirstOpenPollsAfterHundredMsWithTenSecondCountdown)
{
    open();
    press(IDC_SWL_OK);
    // Two "still searching" answers, then 0, an answer the step does not know and meets by
    // restarting its step time.
    w.qSearch = {SWL_LINK_SEARCHING, SWL_LINK_SEARCHING, 0};
    // OK moved the machine to the open step; this tick opens and starts the 10 second countdown.
    tick();
    EXPECT_EQ(S.dStep, SWL_POLL);
    EXPECT_EQ(w.qProgress_starts.back(), (std::pair<unsigned, std::uint32_t>{SWL_PROGRESS_COUNTDOWN, 10}));
    EXPECT_EQ(msg(), "\r\nOpening USB interface");
    EXPECT_FALSE(w.qEnabled[IDC_SWL_OK]);
    // Nine ticks are 90 ms, short of the 100 ms poll delay.
    for (int i = 0; i < 9; ++i) tick();
    EXPECT_EQ(w.dSearch_count, 0);
    // At 100 ms comes the first search.
    tick();
    EXPECT_EQ(w.dSearch_count, 1);
    tick(); // still searching
    tick(); // 0: unknown answer, restart the step time
    EXPECT_EQ(w.dSearch_count, 3);
    EXPECT_EQ(S.dStep, SWL_POLL);
    // After the restart the next search again waits 100 ms.
    for (int i = 0; i < 9; ++i) tick();
    EXPECT_EQ(w.dSearch_count, 3);
    tick();
    // The search after that succeeds, and the machine moves on to identification.
    EXPECT_EQ(S.dStep, SWL_IDENTIFY);
    EXPECT_EQ(msg(), "\r\nOpening USB interface - OK");
}

TEST_F(Updater, WithoutSettingsLoadsDefaultsAndCompletes)
{
    open();
    // The service command first asks for the authorisation number, then shows the caution; with
    // the fake's default answers the run starts at the open step.
    press(CMD_SWL_WITHOUT_SETTINGS);
    EXPECT_EQ(w.sEntry_caption, "Enter Authorization Number");
    EXPECT_EQ(w.sCaution_text, szSWL_CAUTION);
    EXPECT_EQ(w.sCaution_caption, "Download Software without Settings.\r\n");
    ASSERT_EQ(S.dStep, SWL_OPEN);
    run_to_rest();

    EXPECT_TRUE(S.bCompleted);
    // Defaults are loaded instead of a restore, nothing is stored and no file is written.
    EXPECT_TRUE(w.bDefaults_loaded);
    EXPECT_FALSE(w.bStored);
    EXPECT_EQ(w.dAsked, 0) << "no backup-file question without settings";
    EXPECT_FALSE(w.bSerial_copy) << "no backup written without settings";
    // Only the device-type query runs: no preset modes and no clear queue.
    EXPECT_EQ(w.qSub_commands, (std::vector<std::uint32_t>{21}));
    EXPECT_NE(msg().find("\r\n\r\nUpdate completed."), std::string::npos);
    for (unsigned b = 3; b < N_FLASH_BLOCKS; ++b)
        EXPECT_TRUE(flash_block_is(b, w.qbyImage.data() + qFLASH_LAYOUT[b].dAddress)) << "EB" << b;
    EXPECT_EQ(w.qText[IDC_SWL_ABORT], "&Done");
}

TEST_F(Updater, ServiceCommandRefusesWithoutTheRightNumberOrConsent)
{
    struct Case {
        bool bConfirm;
        std::uint32_t dValue;
        int dAnswer;
        bool bStarts;
    };
    // Only a confirmed entry of exactly WT_SERVICE_AUTH_NUMBER followed by Yes starts a run; a
    // cancelled entry, a wrong number (zero included) or a No does not.
    const Case qCases[] = {
        {false, WT_SERVICE_AUTH_NUMBER, SWL_ANSWER_YES, false},
        {true, WT_SERVICE_AUTH_NUMBER + 1, SWL_ANSWER_YES, false},
        {true, 0, SWL_ANSWER_YES, false},
        {true, WT_SERVICE_AUTH_NUMBER, SWL_ANSWER_NO, false},
        {true, WT_SERVICE_AUTH_NUMBER, SWL_ANSWER_YES, true},
    };
    for (const Case &c : qCases) {
        // SetUp again for a fresh world and loader state per case.
        SetUp();
        open();
        w.bEntry_confirm = c.bConfirm;
        w.dEntry_value = c.dValue;
        w.dCaution_answer = c.dAnswer;
        const std::string sBefore = msg();
        press(CMD_SWL_WITHOUT_SETTINGS);
        // The number is asked for once in every case.
        EXPECT_EQ(w.dEntry_asked, 1);
        const bool bRight = c.bConfirm && c.dValue == WT_SERVICE_AUTH_NUMBER;
        EXPECT_EQ(w.dCaution_asked, bRight ? 1 : 0) << "a wrong number asks nothing more";
        EXPECT_EQ(S.dStep == SWL_OPEN, c.bStarts);
        EXPECT_EQ(S.bWithout_settings != 0, c.bStarts);
        // A wrong number is said on the panel; a cancelled entry or a No changes nothing.
        if (c.bConfirm && !bRight) {
            EXPECT_EQ(msg(), szSWL_AUTH_WRONG) << c.dValue;
        } else if (!c.bStarts) {
            EXPECT_EQ(msg(), sBefore);
        }
    }
}

TEST_F(Updater, ServiceCommandProposesTheLastNumber)
{
    open();
    w.dEntry_value = 1234;
    press(CMD_SWL_WITHOUT_SETTINGS);
    // The entered number is kept in S.dAuth_number.
    EXPECT_EQ(S.dAuth_number, 1234u);
    std::uint32_t dSeen = 0;
    // The replacement records the value it is offered and then declines.
    O.bEntry_number = [](const char *, std::uint32_t *v) {
        fake::W().dEntry_value = *v; // what was proposed
        return false;
    };
    press(CMD_SWL_WITHOUT_SETTINGS);
    dSeen = w.dEntry_value;
    // The second prompt is offered 1234, the number from the first.
    EXPECT_EQ(dSeen, 1234u);
}

TEST_F(Updater, ServiceCommandIgnoredWhileARunIsInProgress)
{
    open();
    press(IDC_SWL_OK);
    while (S.dStep != SWL_DOWNLOAD) tick();
    // Both commands arrive while a run is in the download step; neither prompts nor restarts it.
    press(CMD_SWL_WITHOUT_SETTINGS);
    press(IDC_SWL_OK);
    EXPECT_EQ(w.dEntry_asked, 0);
    EXPECT_EQ(S.dStep, SWL_DOWNLOAD);
    EXPECT_FALSE(S.bWithout_settings);
}

// Every failure ends in its state, red, OK ready, the link closed, with its texts.
struct Failure_case {
    const char *szName;
    const char *szOp;      // operation made to fail ("" for none)
    int dAt;               // on its nth call
    unsigned dFinal;       // 9, 10 or 17
    const char *szLog;     // debug line, or null
    const char *szText;    // text expected in the panel
    bool bFlash_untouched; // failure before anything was erased
};

// The backup file could not be written: the panel names the folder, not the calibration.
constexpr unsigned kFOLDER_FAILED = 100;

// Prints each parameterised case as its szName in GoogleTest output.
void PrintTo(const Failure_case &c, std::ostream *os)
{
    *os << c.szName;
}

// dAt counts calls of the named operation: "version_up" at 2 fails the second version upload,
// "erase5" at 2 the erase just before EB5 is programmed, "erase3" at 2 the erase before EB3 is
// written last, and "reset" at 2 the reset after programming. From the first reset on EB3 has
// already been erased, so bFlash_untouched is false.
const Failure_case qFailures[] = {
    {"version_upload", "version_up", 1, SWL_CAL_FAILED, "Sw_Ldr Error - COMM_VERSION / SOFTWARE_LOADER_FAIL_SETTINGS\n",
     "Opening USB interface - OK - FAILED", true},
    {"device_type", "sub21", 1, SWL_CAL_FAILED,
     "Sw_Ldr Error - SOFTWARE_LOADER_UPLOAD_SETTINGS / FAILED to GET_DEVICETYPE\n", " - OK - FAILED", true},
    {"second_version_upload", "version_up", 2, SWL_CAL_FAILED,
     "Sw_Ldr Error - COMM_VERSION / SOFTWARE_LOADER_FAIL_SETTINGS\n", "\r\nUpload settings - FAILED", true},
    {"settings_upload", "settings_up", 1, SWL_CAL_FAILED, "Sw_Ldr Error - SETTINGS / SOFTWARE_LOADER_FAIL_SETTINGS\n",
     "\r\nUpload settings - FAILED", true},
    {"setup_upload", "setup_up", 1, SWL_CAL_FAILED, "Sw_Ldr Error - SETUP_ROM / SOFTWARE_LOADER_FAIL_SETTINGS\n",
     "\r\nUpload settings - FAILED", true},
    {"backup_write", "backup_write", 1, kFOLDER_FAILED, "Sw_Ldr Error - WRITE_FILE / SOFTWARE_LOADER_FAIL_SETTINGS\n",
     "\r\nUpload settings\r\nSave settings file - FAILED", true},
    {"stability_download", "results_down", 5, SWL_UNSTABLE, nullptr, "stability------ - FAILED", true},
    {"stability_upload", "results_up", 1, SWL_UNSTABLE, nullptr, "stability-- - FAILED", true},
    {"lock", "lock", 1, SWL_LINK_FAILED, nullptr, "COMPLETED --\r\n\r\nLock Tintwand - FAILED", true},
    {"first_reset", "reset", 1, SWL_LINK_FAILED, "Sw_Ldr Error - SOFTWARE_LOADER_RESET / SOFTWARE_LOADER_FAIL\n",
     "\r\nReset - FAILED", false},
    {"erase_upper_block", "erase7", 1, SWL_LINK_FAILED, nullptr, "\r\nErasing flash memory--- - FAILED", false},
    {"erase_before_programming", "erase5", 2, SWL_LINK_FAILED, nullptr, "Downloading software--- - FAILED", false},
    {"erase_first_block_last", "erase3", 2, SWL_LINK_FAILED, nullptr, " - FAILED\r\n\r\nUnplug", false},
    {"second_reset", "reset", 2, SWL_LINK_FAILED, "Sw_Ldr Error - SOFTWARE_LOADER_RESET / SOFTWARE_LOADER_FAIL\n",
     "\r\nReset - FAILED", false},
    {"version_download", "version_down", 1, SWL_CAL_FAILED,
     "Sw_Ldr Error - SOFTWARE_LOADER_DOWNLOAD_SETTINGS / COMM_VERSION / SOFTWARE_LOADER_FAIL_SETTINGS\n",
     "Opening USB interface - OK - FAILED", false},
    {"settings_download", "settings_down", 1, SWL_CAL_FAILED,
     "Sw_Ldr Error - SOFTWARE_LOADER_DOWNLOAD_SETTINGS / SETTINGS / SOFTWARE_LOADER_FAIL_SETTINGS\n",
     "\r\nDownload settings - FAILED", false},
    {"preset_modes", "sub16", 1, SWL_CAL_FAILED,
     "Sw_Ldr Error - SOFTWARE_LOADER_DOWNLOAD_SETTINGS / FAILED to reset mode\n", "\r\nPreset modes - FAILED", false},
    {"store", "store", 1, SWL_CAL_FAILED,
     "Sw_Ldr Error - SOFTWARE_LOADER_STORE_EEPROM / SOFTWARE_LOADER_FAIL_SETTINGS\n", "\r\nStoring settings - FAILED",
     false},
};

// Runs the updater fixture once per qFailures entry.
struct Failures : Updater, ::testing::WithParamInterface<Failure_case> {};

TEST_P(Failures, EndsInItsStateRedWithItsTexts)
{
    const Failure_case &c = GetParam();
    // Fails the chosen operation on its dAt-th call.
    w.qFail_at[c.szOp] = c.dAt;
    open();
    press(IDC_SWL_OK);
    run_to_rest();

    EXPECT_EQ(S.dStep, SWL_IDLE);
    EXPECT_TRUE(S.bFailed);
    EXPECT_FALSE(S.bCompleted);
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_RED);
    EXPECT_TRUE(w.qEnabled[IDC_SWL_OK]);
    EXPECT_EQ(w.dFocus, IDC_SWL_OK);
    EXPECT_FALSE(w.bOpen) << "the port is closed";
    EXPECT_FALSE(w.bStored);
    const std::string m = msg();
    // Picks the closing text the panel must end with for the case's final state.
    const char *szEnd = c.dFinal == SWL_LINK_FAILED  ? szSWL_LINK_FAILED
                        : c.dFinal == SWL_CAL_FAILED ? szSWL_CAL_FAILED
                        : c.dFinal == kFOLDER_FAILED ? szSWL_FOLDER_FAILED
                                                     : szSWL_UNSTABLE;
    const std::string sEnd = szEnd;
    EXPECT_TRUE(m.size() >= sEnd.size() && m.compare(m.size() - sEnd.size(), sEnd.size(), sEnd) == 0) << m;
    EXPECT_NE(m.find(c.szText), std::string::npos) << m;
    if (c.szLog) {
        EXPECT_TRUE(logged(c.szLog)) << c.szLog;
    }
    // No failure writes a warning line; the warning is what a user's cancel logs.
    for (const auto &l : w.qDebug) EXPECT_EQ(l.find("Sw_Ldr Warning"), std::string::npos);
    // Failures before any erase leave every flash byte at byBOOT and log no erase event.
    if (c.bFlash_untouched) {
        EXPECT_TRUE(flash_untouched());
        EXPECT_TRUE(erase_order().empty());
    }
    // The backup file written before erasing survives any failure after it.
    if (!c.bFlash_untouched) {
        EXPECT_TRUE(w.bFile_exists);
    }
    EXPECT_EQ(m.find("Update completed."), std::string::npos);
    // A countdown or a bar left running would read as a run still going or done.
    ASSERT_FALSE(w.qProgress_starts.empty());
    EXPECT_EQ(w.qProgress_starts.back(), (std::pair<unsigned, std::uint32_t>{SWL_PROGRESS_OFF, 0}));
}

// Test names come from szName.
INSTANTIATE_TEST_SUITE_P(All, Failures, ::testing::ValuesIn(qFailures),
                         [](const ::testing::TestParamInfo<Failure_case> &i) { return std::string(i.param.szName); });

TEST_F(Updater, IncompatibleVersionStopsBeforeErasing)
{
    // With bVersion_known cleared the compatibility check fails.
    w.bVersion_known = false;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_TRUE(logged("Sw_Ldr Error - COMPATIBLE / SOFTWARE_LOADER_FAIL_SETTINGS\n"));
    EXPECT_NE(
        msg().find("\r\nUpload settings - FAILED\r\nIncompatible Software Version" + std::string(szSWL_CAL_FAILED)),
        std::string::npos)
        << msg();
    // The run stops before erasing and before any backup file is written.
    EXPECT_TRUE(flash_untouched());
    EXPECT_FALSE(w.bFile_exists);
}

// The firmware's own defaults (serial number of zeros, neutral linearisation) as a
// handpiece reports them after its new firmware started without its calibration.
void firmware_defaults(std::array<std::array<char, 26>, 10> &v, std::vector<std::uint8_t> &q)
{
    fake::set_text(v[SWL_VER_SERIAL].data(), "000000");
    std::fill(q.begin(), q.end(), 0);
    const float fOne = 1.0f;
    // Offset 0 (the gain, one float) and the 16 floats at 4, 132 and 196 are set to 1.0; the rest
    // of the settings stay zero.
    for (std::size_t ofs : {std::size_t{0}, std::size_t{4}, std::size_t{132}, std::size_t{196}})
        for (std::size_t i = 0; i < (ofs == 0 ? 1u : 16u); ++i) std::memcpy(q.data() + ofs + 4 * i, &fOne, 4);
}

// Builds one saved copy for the fake's listing: file name and version serial from szSerial,
// listing date from szDate, and settings byte i = i * 5 + bySeed, so the bytes restored show which
// copy was adopted.
fake::World::Copy saved_copy(const char *szSerial, const char *szDate, std::uint8_t bySeed)
{
    fake::World::Copy c{};
    std::snprintf(c.copy.szName, sizeof c.copy.szName, "TWC_version_settings_%s", szSerial);
    std::snprintf(c.copy.szSerial, sizeof c.copy.szSerial, "%s", szSerial);
    std::snprintf(c.copy.szDate, sizeof c.copy.szDate, "%s", szDate);
    fake::set_text(c.qsnVersion[SWL_VER_NAME], "Tintwand Pocket");
    fake::set_text(c.qsnVersion[SWL_VER_SERIAL], szSerial);
    fake::set_text(c.qsnVersion[SWL_VER_RELEASE], "325");
    fake::set_text(c.qsnVersion[SWL_VER_VERSION], "TW0A.00.26.00");
    c.qbySettings.resize(384);
    for (std::size_t i = 0; i < 384; ++i) c.qbySettings[i] = static_cast<std::uint8_t>(i * 5 + bySeed);
    return c;
}

TEST_F(Updater, FirmwareDefaultsAreNeverSavedAndTheRunStopsNamingTheSavedCopies)
{
    firmware_defaults(w.qsnHand_version, w.qbyHand_settings);
    // H20's date is the later one, so the newest-first offers go H20 then K7, and the last caution
    // text seen is K7's.
    w.qCopies = {saved_copy("H20", "2026-12-16 17:40", 1), saved_copy("K7", "2026-11-02 09:15", 2)};
    w.dCaution_answer = SWL_ANSWER_NO; // none of them is restored
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    // Defaults are not written under any name.
    EXPECT_FALSE(w.bFile_exists) << "no backup file of the defaults";
    EXPECT_FALSE(w.bSerial_copy);
    EXPECT_TRUE(flash_untouched());
    EXPECT_TRUE(erase_order().empty());
    EXPECT_TRUE(S.bFailed);
    EXPECT_FALSE(S.bCompleted);
    EXPECT_FALSE(w.bOpen);
    EXPECT_TRUE(w.qEnabled[IDC_SWL_OK]);
    EXPECT_EQ(w.dCaution_asked, 2) << "each saved copy offered, newest first";
    EXPECT_NE(w.sCaution_text.find("serial number K7\r\non 2026-11-02 09:15"), std::string::npos) << w.sCaution_text;
    EXPECT_EQ(w.sCaution_caption, szSWL_OFFER_CAPTION);
    const std::string m = msg();
    // The panel names the handpiece's zero serial and lists each copy with its date.
    EXPECT_NE(m.find("(serial number 000000): it holds no calibration."), std::string::npos) << m;
    EXPECT_NE(m.find("TWC_version_settings_H20  (2026-12-16 17:40)\r\nTWC_version_settings_K7  (2026-11-02 09:15)"),
              std::string::npos)
        << m;
    EXPECT_EQ(m.find("Update completed."), std::string::npos);
}

TEST_F(Updater, FirmwareDefaultsWithoutSavedCopiesSaySo)
{
    firmware_defaults(w.qsnHand_version, w.qbyHand_settings);
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    // With no copies there is nothing to offer.
    EXPECT_EQ(w.dCaution_asked, 0);
    EXPECT_NE(msg().find("No calibration backup was found on the disk."), std::string::npos) << msg();
    EXPECT_FALSE(w.bFile_exists);
    EXPECT_TRUE(flash_untouched());
}

TEST_F(Updater, AcceptedSavedCopyIsRestoredIntoTheHandpiece)
{
    firmware_defaults(w.qsnHand_version, w.qbyHand_settings);
    // One copy, and with the caution answer left at its default it is accepted.
    w.qCopies = {saved_copy("H20", "2026-12-16 17:40", 1)};
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    ASSERT_EQ(w.qAdopted, std::vector<std::string>{"TWC_version_settings_H20"});
    EXPECT_TRUE(S.bCompleted) << msg();
    // The copy's settings with byte 308 replaced by the battery repair.
    std::vector<std::uint8_t> qbyExpected = w.qCopies[0].qbySettings;
    qbyExpected[308] = 0xC0;
    EXPECT_EQ(w.qbyHand_settings, qbyExpected);
    // The serial comes from the adopted copy, not from the handpiece's zeros.
    EXPECT_EQ(hand_field(SWL_VER_SERIAL), "H20");
}

TEST_F(Updater, ASettingsFileOfTheDefaultsIsNotRestoredOnYes)
{
    // A file an earlier run saved from a handpiece that held only the defaults.
    w.bFile_exists = true;
    std::array<std::array<char, 26>, 10> v{};
    std::vector<std::uint8_t> q(384);
    firmware_defaults(v, q);
    // 260 bytes: the ten 26-character version fields of the defaults.
    std::memcpy(w.qsnFile_version, v.data(), 260);
    fake::set_text(w.qsnFile_version[SWL_VER_NAME], "Tintwand Pocket");
    w.qbyFile_settings = q;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    // The file is offered once; even a Yes leaves it unused, since it holds no calibration.
    EXPECT_EQ(w.dAsked, 1);
    EXPECT_TRUE(flash_untouched());
    EXPECT_TRUE(S.bFailed);
    EXPECT_NE(msg().find("it holds no calibration."), std::string::npos) << msg();
}

// Another handpiece's settings file accepted by mistake: before anything is erased,
// the connected handpiece's own records went to its serial copy, so the mistake can
// be undone from that copy.
TEST_F(Updater, MistakenYesStillSavesTheHandpiecesOwnRecordsBeforeErasing)
{
    const std::vector<std::uint8_t> qbyOwn = w.qbyHand_settings;
    w.bFile_exists = true;
    // A file that matches the handpiece except for its serial K99.
    std::memcpy(w.qsnFile_version, w.qsnHand_version.data(), 260);
    fake::set_text(w.qsnFile_version[SWL_VER_SERIAL], "K99");
    w.qbyFile_settings.assign(384, 0x77);
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(w.dAsked, 1);
    ASSERT_TRUE(w.bSerial_copy);
    EXPECT_EQ(w.sSerial_written, "H20");
    EXPECT_EQ(w.qbySerial_settings, qbyOwn) << "the handpiece's own settings, not the file's";
    // dEvents_at_serial counts the events logged before the serial copy was written; none of them
    // may be an erase.
    for (std::size_t i = 0; i < w.dEvents_at_serial; ++i)
        EXPECT_NE(w.qEvents[i].rfind("erase", 0), 0u) << "saved before any erase";
    EXPECT_TRUE(S.bCompleted) << msg();
    std::vector<std::uint8_t> q(384, 0x77);
    // The file's 0x77 bytes with the battery repair at 308.
    q[308] = 0xC0;
    EXPECT_EQ(w.qbyHand_settings, q) << "Yes still restores the file the technician accepted";
}

TEST_F(Updater, OwnRecordsThatCannotBeSavedStopTheRunBeforeErasing)
{
    w.bFile_exists = true;
    std::memcpy(w.qsnFile_version, w.qsnHand_version.data(), 260);
    fake::set_text(w.qsnFile_version[SWL_VER_SERIAL], "K99");
    w.qbyFile_settings.assign(384, 0x77);
    // Makes the handpiece's own serial copy fail, after K99's file has been accepted.
    w.qFail_at["backup_serial"] = -1;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_TRUE(S.bFailed);
    EXPECT_TRUE(flash_untouched());
    EXPECT_TRUE(erase_order().empty());
    EXPECT_TRUE(logged("Sw_Ldr Error - WRITE_FILE / SOFTWARE_LOADER_FAIL_SETTINGS\n"));
    EXPECT_NE(msg().find("Save the handpiece's own settings - FAILED"), std::string::npos) << msg();
}

// A settings file whose records are out of range is never offered: the technician
// is told which file and why, and chooses whether the run reads the handpiece instead.
TEST_F(Updater, UnusableSettingsFileIsNamedAndNeverOffered)
{
    // Yes reads the handpiece instead; No ends the run as cancelled.
    for (int dChoice : {static_cast<int>(SWL_ANSWER_YES), static_cast<int>(SWL_ANSWER_NO)}) {
        // A fresh world per choice.
        SetUp();
        w.bFile_exists = true;
        std::memcpy(w.qsnFile_version, w.qsnHand_version.data(), 260);
        w.qbyFile_settings.assign(384, 0x77);
        // Setting a file problem makes the fake report this file as unusable.
        w.sFile_problem = "settings qfRef_slope[3] is nan, not a number between -1e+06 and 1e+06";
        w.dCaution_answer = dChoice;
        open();
        press(IDC_SWL_OK);
        run_to_rest();
        EXPECT_EQ(w.dAsked, 0) << "the file is never offered";
        EXPECT_EQ(w.dCaution_asked, 1);
        EXPECT_EQ(w.sCaution_caption, szSWL_UNUSABLE_CAPTION);
        EXPECT_NE(w.sCaution_text.find("The settings file TWC_version_settings cannot be used:\r\nsettings "
                                       "qfRef_slope[3] is nan"),
                  std::string::npos)
            << w.sCaution_text;
        if (dChoice == SWL_ANSWER_YES) {
            EXPECT_TRUE(S.bCompleted) << msg();
            // The settings restored are those read from the handpiece and saved to its serial
            // copy, with the battery byte; none of the file's 0x77 bytes.
            std::vector<std::uint8_t> q = w.qbySerial_settings; // read from the handpiece and saved
            q[308] = 0xC0;
            EXPECT_EQ(w.qbyHand_settings, q);
            EXPECT_NE(w.qbyHand_settings[0], 0x77);
        } else {
            EXPECT_TRUE(msg().size() > 13 && msg().compare(msg().size() - 13, 13, "\r\n\r\nCancelled") == 0) << msg();
            // No cancels before any erase and before any settings go down.
            EXPECT_TRUE(flash_untouched());
            EXPECT_EQ(w.qCalls["settings_down"], 0);
        }
    }
}

// After the new firmware runs, a settings file found out of range is never
// written into the handpiece; the panel names the file and the field.
TEST_F(Updater, SettingsFileOutOfRangeAtTheRestoreIsNeverWritten)
{
    // Called by the fake during pumped waits; the problem appears only once the restore step runs,
    // after the file passed every earlier look.
    w.on_pumped = [this] {
        if (S.dStep == SWL_RESTORE && w.bFile_exists)
            w.sFile_problem = "settings dSamples is 4294967295, more than 1000000";
    };
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_TRUE(S.bFailed);
    EXPECT_FALSE(S.bCompleted);
    // Neither the settings nor the version record is written.
    EXPECT_EQ(w.qCalls["settings_down"], 0);
    EXPECT_EQ(w.qCalls["version_down"], 0);
    EXPECT_NE(msg().find("Load settings file - FAILED\r\nTWC_version_settings: settings dSamples is 4294967295"),
              std::string::npos)
        << msg();
}

TEST_F(Updater, SavedCopiesThatCannotBeUsedAreNamedWithTheReason)
{
    firmware_defaults(w.qsnHand_version, w.qbyHand_settings);
    SW_backup_copy c{};
    // A full path; the panel names only the file part.
    std::snprintf(c.szName, sizeof c.szName, "C:\\work\\TWC_version_settings_K7");
    std::snprintf(c.szProblem, sizeof c.szProblem, "it holds 1000 bytes, not 2036 (another layout, or cut short)");
    w.qUnusable = {c};
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    const std::string m = msg();
    // With copies found but none usable, the message says "usable".
    EXPECT_NE(m.find("No usable calibration backup was found on the disk."), std::string::npos) << m;
    EXPECT_NE(m.find("Not used: TWC_version_settings_K7 (it holds 1000 bytes, not 2036"), std::string::npos) << m;
    EXPECT_TRUE(flash_untouched());
}

TEST_F(Updater, BackupQuestionIsGivenTheHandpiecesOwnSerialNumber)
{
    w.bFile_exists = true;
    std::memcpy(w.qsnFile_version, w.qsnHand_version.data(), 260);
    fake::set_text(w.qsnFile_version[SWL_VER_SERIAL], "K99");
    w.qbyFile_settings = w.qbyHand_settings;
    // Cancel ends the run at the question; only the serial passed to it matters here.
    w.dAnswer = SWL_ANSWER_CANCEL;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    // The question receives the connected handpiece's serial, not the file's K99.
    EXPECT_EQ(w.sAsked_handpiece, "H20");
}

// The stand-in image goes only into the simulated handpiece; a build with product
// firmware programs any handpiece.
TEST_F(Updater, StandInImageIsNeverWrittenIntoARealHandpiece)
{
    struct Case {
        bool bStandin, bSimulated, bProgrammed;
    };
    // Of the three flag pairs, only the image flag set without bSimulated stops before erasing;
    // the other two program the handpiece.
    for (const Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}}) {
        SetUp();
        w.bImage_standin = c.bStandin;
        w.bSimulated = c.bSimulated;
        // O is rebuilt after the flags change.
        O = fake::Make_ops(w);
        open();
        press(IDC_SWL_OK);
        run_to_rest();
        EXPECT_EQ(S.bCompleted != 0, c.bProgrammed) << c.bStandin << c.bSimulated;
        EXPECT_EQ(erase_order().empty(), !c.bProgrammed);
        if (!c.bProgrammed) {
            EXPECT_TRUE(flash_untouched());
            // The refusal ends in the closed state with Cancel offered, as a wrong model does.
            EXPECT_EQ(S.dStep, SWL_CLOSED);
            EXPECT_TRUE(S.bFailed);
            EXPECT_NE(msg().find("carries no product firmware"), std::string::npos) << msg();
            EXPECT_EQ(w.qText[IDC_SWL_ABORT], "&Cancel");
            EXPECT_FALSE(w.bOpen);
        }
    }
}

TEST_F(Updater, LinkSearchOutcomes)
{
    struct Case {
        int dResult;
        unsigned dDevice;
        unsigned dStep_after;
        const char *szLog;
        const char *szReason; // the link's status text after the search
        const char *szMessage;
    };
    // A suspended search, and a failed search on any device but dLINK_TWII_USB, end the link; a
    // failed result on dLINK_TWII_USB still counts as open. The link's status text, when not
    // empty, is added on its own line under a failed open and nowhere else.
    const Case qCases[] = {
        {SWL_LINK_SUSPENDED, dLINK_TWII_USB, SWL_LINK_FAILED,
         "Sw_Ldr Error - KRV_COMM_POLL_HALTED / SOFTWARE_LOADER_FAIL\n", "Searching",
         "\r\nOpening USB interface - FAILED"},
        {SWL_LINK_FAILED_RESULT, 3, SWL_LINK_FAILED, "Sw_Ldr Error - KRV_COMM_POLL_FAIL / SOFTWARE_LOADER_FAIL\n", "",
         "\r\nOpening USB interface - FAILED"},
        // A failed open says why on the line under the failure.
        {SWL_LINK_FAILED_RESULT, 0, SWL_LINK_FAILED, "Sw_Ldr Error - KRV_COMM_POLL_FAIL / SOFTWARE_LOADER_FAIL\n",
         "USB not connected or power off", "\r\nOpening USB interface - FAILED\r\nUSB not connected or power off"},
        {SWL_LINK_FAILED_RESULT, 0, SWL_LINK_FAILED, "Sw_Ldr Error - KRV_COMM_POLL_FAIL / SOFTWARE_LOADER_FAIL\n",
         "USB port busy: another program holds the handpiece.",
         "\r\nOpening USB interface - FAILED\r\nUSB port busy: another program holds the handpiece."},
        {SWL_LINK_FAILED_RESULT, dLINK_TWII_USB, SWL_IDENTIFY, nullptr, "",
         "\r\nOpening USB interface - OK"}, // user mode 7 counts as open
        {SWL_LINK_UP, dLINK_TWII_USB, SWL_IDENTIFY, nullptr, "USB Open", "\r\nOpening USB interface - OK"},
    };
    for (const Case &c : qCases) {
        SetUp();
        w.dDevice = c.dDevice;
        w.sLink_reason = c.szReason;
        // One search result per case.
        w.qSearch = {c.dResult};
        open();
        press(IDC_SWL_OK);
        // One tick to reach the poll step and ten for its 100 ms delay.
        for (int i = 0; i < 11; ++i) tick();
        EXPECT_EQ(S.dStep, c.dStep_after) << c.dResult << "/" << c.dDevice;
        if (c.szLog) {
            EXPECT_TRUE(logged(c.szLog));
        }
        EXPECT_EQ(msg(), c.szMessage);
        EXPECT_EQ(S.dStep_time, w.dNow - 10) << "the step time restarts when step 3 is left";
    }
}

TEST_F(Updater, NotInitialisedCpuAsksForAPowerCycleAndOkRetries)
{
    // This link value at open makes the run ask for a power cycle instead of failing.
    w.tLink_on_open = 0x10000;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(msg(), std::string("\r\nOpening USB interface") + szSWL_POWER_CYCLE);
    EXPECT_TRUE(w.qEnabled[IDC_SWL_OK]);
    EXPECT_EQ(w.dFocus, IDC_SWL_OK);
    EXPECT_FALSE(S.bFailed);
    EXPECT_TRUE(flash_untouched());

    // Cleared again, so OK restarts from the open step with an empty message and the run
    // completes.
    w.tLink_on_open = 0;
    press(IDC_SWL_OK);
    EXPECT_EQ(S.dStep, SWL_OPEN);
    EXPECT_EQ(msg(), "");
    run_to_rest();
    EXPECT_TRUE(S.bCompleted);
}

TEST_F(Updater, EveryReopenReleasesTheOldHandleFirst)
{
    open();
    press(IDC_SWL_OK);
    int dOpens = 0;
    while (S.dStep != SWL_IDLE) {
        if (S.dStep == SWL_OPEN) {
            // Marks a handle as still open before each open step, so every open must close it
            // first.
            w.bOpen = true; // a handle the handpiece's reset left behind
            const int dCloses = w.dClose_count;
            tick();
            EXPECT_EQ(w.dClose_count, dCloses + 1);
            ++dOpens;
            continue;
        }
        tick();
    }
    // Three opens: the first and one after each of the two resets.
    EXPECT_EQ(dOpens, 3);
    EXPECT_TRUE(S.bCompleted);
}

// The model check on the identity record.
struct Model_case {
    const char *szName;
    const char *szRelease;
    std::uint32_t dType;
    bool bAsks;
    bool bPasses;
};

struct Model_check : Updater, ::testing::WithParamInterface<Model_case> {};

TEST_P(Model_check, DecidesByDeviceTypeOrName)
{
    const Model_case &c = GetParam();
    fake::set_text(w.qsnVersion[SWL_VER_NAME], c.szName);
    fake::set_text(w.qsnVersion[SWL_VER_RELEASE], c.szRelease);
    w.dDevice_type = c.dType;
    // The check runs on its own, outside a run, with the link marked open and the step set to
    // identification.
    w.bOpen = true;
    S.dStep = SWL_IDENTIFY;
    EXPECT_EQ(bSw_model_check(S, O), c.bPasses);
    // bAsks says whether the device-type query is sent.
    EXPECT_EQ(w.qSub_commands.size(), c.bAsks ? 1u : 0u);
    if (c.bPasses) {
        // A passing check rewrites the model name; a failing one leaves it and sets the
        // wrong-model step.
        EXPECT_STREQ(w.qsnVersion[SWL_VER_NAME], "Tintwand\xAE Pocket");
        EXPECT_EQ(S.dStep, SWL_IDENTIFY);
    } else {
        EXPECT_STREQ(w.qsnVersion[SWL_VER_NAME], c.szName);
        EXPECT_EQ(S.dStep, SWL_WRONG_MODEL);
    }
}

// Prints each model case as name, release and type in GoogleTest output.
void PrintTo(const Model_case &c, std::ostream *os)
{
    *os << c.szName << " / " << c.szRelease << " / " << c.dType;
}

// In these rows a release starting with "2" is decided by the name alone, without a query: names
// holding the word of "POCKET", in any letter case, pass, others fail. Any other release, whether
// empty, "3", "325" or "abc", queries the device type, and only 2324 passes.
const Model_case qModels[] = {
    {"Tintwand", "325", 2324, true, true},
    {"Tintwand Pocket", "325", 1653, true, false},
    {"Tintwand Pocket", "3", 0, true, false},
    {"anything", "", 2324, true, true},
    {"anything", "", 2323, true, false},
    {"Summit", "abc", 2324, true, true}, // 'A' is not below '3'
    {"Tintwand pOcKeT", "29J", 0, false, true},
    {"POCKET", "24", 1653, false, true},
    {"Tintwand Summit", "29J", 2324, false, false},
    {"Tintwand", "2", 2324, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Model_check, ::testing::ValuesIn(qModels));

TEST_F(Updater, SummitEndsWithWrongModelAndCancelNothingErased)
{
    // Device type 1653 fails the model check for the handpiece's release "325".
    w.dDevice_type = 1653;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(S.dStep, SWL_CLOSED);
    EXPECT_EQ(msg(), szSWL_WRONG_MODEL);
    EXPECT_TRUE(S.bFailed);
    EXPECT_EQ(w.qText[IDC_SWL_ABORT], "&Cancel");
    EXPECT_FALSE(w.qShown[IDC_SWL_OK]);
    EXPECT_TRUE(w.qShown[IDC_SWL_ABORT]);
    EXPECT_EQ(w.dFocus, IDC_SWL_ABORT);
    EXPECT_FALSE(w.bOpen);
    EXPECT_TRUE(flash_untouched());
    // Refused before the lock, so no event at all.
    EXPECT_TRUE(w.qEvents.empty());
    // The closed state ignores ticks.
    for (int i = 0; i < 100; ++i) tick();
    EXPECT_EQ(S.dStep, SWL_CLOSED);
    // The relabelled abort button closes the dialog and the main window.
    press(IDC_SWL_ABORT);
    EXPECT_TRUE(w.bDialog_closed);
    EXPECT_TRUE(w.bMain_closed);
}

// A first-generation handpiece is refused as what it is, not named a Summit.
TEST_F(Updater, FirstGenerationHandpieceIsRefusedByItsKindNothingErased)
{
    // An older link device, with a release starting "2" and a name that fails the name check.
    w.dDevice = dLINK_TW_USB;
    fake::set_text(w.qsnHand_version[SWL_VER_NAME].data(), "Tintwand");
    fake::set_text(w.qsnHand_version[SWL_VER_RELEASE].data(), "2");
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(S.dStep, SWL_CLOSED);
    EXPECT_EQ(msg(), szSWL_WRONG_MODEL_FIRST);
    EXPECT_EQ(msg().find("Summit"), std::string::npos) << msg();
    EXPECT_TRUE(S.bFailed);
    EXPECT_EQ(w.qText[IDC_SWL_ABORT], "&Cancel");
    EXPECT_FALSE(w.bOpen);
    EXPECT_TRUE(flash_untouched());
}

TEST_F(Updater, OlderReleaseWithoutPocketInTheNameIsRefusedAtTheSecondCheck)
{
    // A matching backup file is declined, the fresh upload reads an older Summit.
    w.bFile_exists = true;
    w.dAnswer = SWL_ANSWER_NO;
    open();
    press(IDC_SWL_OK);
    while (S.dStep != SWL_SAVE) tick();
    fake::set_text(w.qsnHand_version[SWL_VER_RELEASE].data(), "29J");
    fake::set_text(w.qsnHand_version[SWL_VER_NAME].data(), "Tintwand Summit");
    run_to_rest();
    EXPECT_EQ(S.dStep, SWL_CLOSED);
    EXPECT_EQ(msg(), szSWL_WRONG_MODEL);
    EXPECT_TRUE(flash_untouched());
}

TEST_F(Updater, StabilityCycleZeroNeverTransfers)
{
    w.bOpen = true;
    // Cycle 0 returns true without a transfer.
    EXPECT_TRUE(bSw_stability_cycle(O, 0));
    EXPECT_TRUE(w.qEvents.empty());
    EXPECT_TRUE(bSw_stability_cycle(O, 5));
    EXPECT_EQ(w.qEvents, (std::vector<std::string>{"results down 5"}));
    // Cycle 5 sends results whose first byte is 5; byte 10 is 0.
    EXPECT_EQ(w.qbyResults[0], 5);
    EXPECT_EQ(w.qbyResults[10], 0);
}

TEST_F(Updater, StabilityTestRunsTwentyCyclesThenSaves)
{
    open();
    press(IDC_SWL_OK);
    while (S.dStep != SWL_SAVE) tick();
    std::vector<std::string> qDown;
    for (const auto &e : w.qEvents) qDown.push_back(e);
    // Cycles 1..19 each send once and cycle 0 sends nothing, so twenty cycles give 19 events.
    ASSERT_EQ(qDown.size(), 19u);
    EXPECT_EQ(qDown.front(), "results down 1");
    EXPECT_EQ(qDown.back(), "results down 19");
    EXPECT_NE(msg().find("\r\nTesting USB connection stability-------------------- - OK"), std::string::npos) << msg();
    // The stability test's count display is followed by a 10 second countdown.
    EXPECT_EQ(w.qProgress_starts[w.qProgress_starts.size() - 2],
              (std::pair<unsigned, std::uint32_t>{SWL_PROGRESS_COUNT, 16720}));
    EXPECT_EQ(w.qProgress_starts.back(), (std::pair<unsigned, std::uint32_t>{SWL_PROGRESS_COUNTDOWN, 10}));
}

TEST_F(Updater, ReadBackByteNeitherZeroNorPatternIsUnstable)
{
    // One read-back in cycle 7 is corrupted.
    w.dResult_corrupt_cycle = 7;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(S.dStep, SWL_IDLE);
    EXPECT_TRUE(S.bFailed);
    EXPECT_NE(msg().find("stability-------- - FAILED" + std::string(szSWL_UNSTABLE)), std::string::npos) << msg();
    EXPECT_TRUE(flash_untouched());
    // The run fails before any backup file is written.
    EXPECT_FALSE(w.bFile_exists);
}

TEST_F(Updater, ClearQueueWaitsTwoAndAHalfSecondsEvenWhenTheSendFails)
{
    for (bool bFail : {false, true}) {
        SetUp();
        if (bFail) w.qFail_at["sub17"] = 1;
        w.bOpen = true;
        // Drives the clear-queue state machine directly from its start state.
        S.dClear_queue_state = SWL_CQ_START;
        // The first call sends sub-command 17 and waits, whether or not the send succeeds; only
        // the debug line differs.
        EXPECT_FALSE(bSw_clear_queue(S, O));
        EXPECT_EQ(S.dClear_queue_state, SWL_CQ_WAITING);
        EXPECT_EQ(w.qSub_commands, (std::vector<std::uint32_t>{17}));
        EXPECT_EQ(w.qDebug.back(),
                  bFail ? "Sw_Ldr Error - SOFTWARE_LOADER_CLEAR_MEASUREMENT_QUEUE / FAILED to Clear queue\n"
                        : "Sw_Ldr Error - SOFTWARE_LOADER_CLEAR_MEASUREMENT_QUEUE / Sent Clear Queue command\n");
        // At exactly 2500 ms it still waits, and one more ms finishes it, so the wait must exceed
        // 2500 ms.
        w.dNow += 2500;
        EXPECT_FALSE(bSw_clear_queue(S, O));
        w.dNow += 1;
        EXPECT_TRUE(bSw_clear_queue(S, O));
        EXPECT_EQ(S.dClear_queue_state, SWL_CQ_DONE);
        // Once done it stays done and sends nothing more.
        EXPECT_TRUE(bSw_clear_queue(S, O));
        EXPECT_EQ(w.qSub_commands.size(), 1u);
    }
}

TEST_F(Updater, ClearQueueFailureOnlyCostsTheWaitAndTheRunCompletes)
{
    // A failed clear-queue send does not fail the run.
    w.qFail_at["sub17"] = 1;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_TRUE(S.bCompleted);
    EXPECT_TRUE(w.bStored);
}

TEST_F(Updater, WriteIsRetriedOnceThenTheBlockFails)
{
    for (int dFailures : {1, 2}) {
        SetUp();
        // Writes to 0x5080, EB5's second 128-byte unit, fail this many times.
        w.qWrite_failures[0x5080] = dFailures;
        open();
        press(IDC_SWL_OK);
        run_to_rest();
        EXPECT_TRUE(logged("RenPro Pgm - Adr: 0x005080, len: 0x80 failed - try again\n"));
        const auto n = std::count(w.qEvents.begin(), w.qEvents.end(), "write-fail " + std::to_string(0x5080));
        EXPECT_EQ(n, dFailures) << "at most two tries";
        if (dFailures == 1) {
            EXPECT_TRUE(S.bCompleted);
            EXPECT_TRUE(logged("RenPro Pgm - Adr: 0x005080, len: 0x80 success\n"));
            EXPECT_TRUE(flash_block_is(5, w.qbyImage.data() + 0x5000));
            // One retry costs 25 ms of sleep on top of the 8 ms per unit.
            EXPECT_EQ(w.dSleep_ms, 8u * ((5 * 0x1000 + 0x8000 + 0x10000) / 128) + 25);
        } else {
            EXPECT_TRUE(S.bFailed);
            EXPECT_FALSE(logged("RenPro Pgm - Adr: 0x005080, len: 0x80 success\n"));
            EXPECT_NE(msg().find(" - FAILED" + std::string(szSWL_LINK_FAILED)), std::string::npos);
            // After the second failure only the first reset has happened.
            EXPECT_EQ(std::count(w.qEvents.begin(), w.qEvents.end(), "reset"), 1) << "no reset into half a firmware";
        }
    }
}

TEST_F(Updater, ProgramBlockOfSizeZeroOnlyErases)
{
    w.bOpen = true;
    FLASH_block B{};
    B.dIndex = 4;
    B.dSize = 0;
    B.dAddress = 0x4000;
    // A block of size zero is erased and nothing is programmed; the 400 ms pump is the per-block
    // figure with no units added.
    EXPECT_TRUE(bSw_program_block(O, B));
    EXPECT_EQ(w.qEvents, (std::vector<std::string>{"erase 4"}));
    EXPECT_EQ(w.dPumped_ms, 400u);
}

TEST_F(Updater, FirstBlockIsProgrammedEvenWhenItHoldsOnlyErasedBytes)
{
    // EB3's range, 0x3000..0x3fff, set to 0xFF.
    std::fill(w.qbyImage.begin() + 0x3000, w.qbyImage.begin() + 0x4000, 0xFF);
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    ASSERT_TRUE(S.bCompleted);
    // EB3 is still cleared and written, unlike EB9 and EB11..EB13.
    EXPECT_TRUE(logged("RenPro Clr - Blk: 0x03\n"));
    EXPECT_TRUE(logged("RenPro Pgm - Adr: 0x003000, len: 0x80 success\n"));
}

TEST_F(Updater, ImageThatCannotBeLoadedErasesNothing)
{
    w.bImage_ok = false;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_TRUE(S.bFailed);
    // 19 events: the stability transfers and nothing else.
    EXPECT_TRUE(w.qEvents.size() == 19u); // only the connection test
    EXPECT_TRUE(flash_untouched());
    EXPECT_NE(msg().find(szSWL_LINK_FAILED), std::string::npos);
}

TEST_F(Updater, CancelAtTheBackupQuestionLeavesTheHandpieceUntouched)
{
    w.bFile_exists = true;
    w.dAnswer = SWL_ANSWER_CANCEL;
    // A file with the handpiece's own serial, declined with Cancel.
    fake::set_text(w.qsnFile_version[SWL_VER_SERIAL], "H20");
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(S.dStep, SWL_IDLE);
    EXPECT_TRUE(logged("Sw_Ldr Warning - SOFTWARE_LOADER_UPLOAD_SETTINGS / user cancelled\n"));
    EXPECT_TRUE(msg().size() > 13 && msg().compare(msg().size() - 13, 13, "\r\n\r\nCancelled") == 0) << msg();
    EXPECT_FALSE(S.bFailed) << "a plain panel after a cancel";
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_PLAIN);
    EXPECT_FALSE(w.bOpen);
    EXPECT_TRUE(w.qEnabled[IDC_SWL_OK]);
    EXPECT_TRUE(flash_untouched());
    EXPECT_EQ(w.qEvents.size(), 19u);
    EXPECT_TRUE(w.bFile_exists);
}

TEST_F(Updater, MatchingBackupFileIsUsedWhenTheHandpiecesSettingsCannotBeRead)
{
    // The file holds the calibration; the handpiece's own settings are gone.
    w.bFile_exists = true;
    std::memcpy(w.qsnFile_version, w.qsnHand_version.data(), 260);
    w.qbyFile_settings.assign(384, 0x77);
    // Reading the settings from the handpiece fails.
    w.qFail_at["settings_up"] = -1;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(w.dAsked, 1);
    EXPECT_TRUE(S.bCompleted) << msg();
    EXPECT_FALSE(w.bSerial_copy) << "nothing readable to keep";
    std::vector<std::uint8_t> q(384, 0x77);
    q[308] = 0xC0;
    EXPECT_EQ(w.qbyHand_settings, q);
}

TEST_F(Updater, UnpluggedDuringProgrammingThenRetriedFromTheBackupFile)
{
    // The cable comes out while EB10 is written.
    w.qWrite_failures[0x20000] = 1000;
    open();
    press(IDC_SWL_OK);
    run_to_rest();
    ASSERT_TRUE(S.bFailed);
    EXPECT_NE(msg().find(szSWL_LINK_FAILED), std::string::npos);
    ASSERT_TRUE(w.bFile_exists);

    // Plugged back in: the handpiece runs its boot code; its records cannot be read.
    w.qWrite_failures.clear();
    w.qFail_at["settings_up"] = -1;
    std::memset(w.qsnHand_version.data(), 0, 260);
    fake::set_text(w.qsnHand_version[SWL_VER_RELEASE].data(), "");
    // OK again starts a new run from the failed state.
    press(IDC_SWL_OK);
    run_to_rest();
    EXPECT_EQ(w.dAsked, 1);
    ASSERT_TRUE(S.bCompleted) << msg();
    EXPECT_EQ(hand_field(SWL_VER_SERIAL), "H20");
    std::vector<std::uint8_t> qbyExpected(384);
    for (std::size_t i = 0; i < qbyExpected.size(); ++i) qbyExpected[i] = static_cast<std::uint8_t>(i * 3 + 1);
    qbyExpected[308] = 0xC0;
    EXPECT_EQ(w.qbyHand_settings, qbyExpected);
    for (unsigned b = 3; b < N_FLASH_BLOCKS; ++b)
        EXPECT_TRUE(flash_block_is(b, w.qbyImage.data() + qFLASH_LAYOUT[b].dAddress)) << "EB" << b;
}

TEST_F(Updater, LoadDefaultsRefusedIsNotReportedAsCompleted)
{
    // The handpiece refuses to load defaults.
    w.qFail_at["defaults"] = 1;
    open();
    press(CMD_SWL_WITHOUT_SETTINGS);
    run_to_rest();
    EXPECT_FALSE(S.bCompleted);
    EXPECT_TRUE(S.bFailed);
    EXPECT_EQ(msg().find("Update completed."), std::string::npos);
    EXPECT_NE(msg().find("\r\nLoad defaults - FAILED" + std::string(szSWL_CAL_FAILED)), std::string::npos) << msg();
}

TEST_F(Updater, ClosingCommands)
{
    struct Case {
        unsigned dCommand;
        std::uint32_t dParam;
        bool bAbort_line;
    };
    // With parameter 0 the main window stays open; the abort button also logs its own line besides
    // the cancel line.
    for (const Case &c : {Case{CMD_SWL_CANCEL, 3, false}, Case{IDC_SWL_ABORT, 3, true}, Case{CMD_SWL_CANCEL, 0, false},
                          Case{IDC_SWL_ABORT, 0, true}}) {
        SetUp();
        open(c.dParam);
        press(c.dCommand);
        EXPECT_TRUE(w.bDialog_closed);
        EXPECT_EQ(w.bMain_closed, c.dParam != 0);
        EXPECT_TRUE(logged("SoftwareloaderDlg WM_COMMAND IDCANCEL\n"));
        EXPECT_EQ(logged("SoftwareloaderDlg WM_COMMAND IDC_ABORT_BUTTON\n"), c.bAbort_line);
    }
}

TEST_F(Updater, CloseDuringAStepWaitsUntilTheStepHasReturned)
{
    open();
    press(IDC_SWL_OK);
    while (S.dStep != SWL_DOWNLOAD || S.dDownload_phase != SWL_PHASE_PROGRAM) tick();
    bool bClosed_inside = false;
    // Runs inside the step's pumped waits: a close request and a step both arrive there.
    w.on_pumped = [&] {
        if (w.bDialog_closed) bClosed_inside = true;
        press(CMD_SWL_CANCEL);
        tick(); // a step command arriving during the wait runs nothing
    };
    const unsigned dBlock = S.dBlock;
    tick();
    w.on_pumped = nullptr;
    // The dialog was not closed while the step was inside its wait.
    EXPECT_FALSE(bClosed_inside);
    EXPECT_TRUE(w.bDialog_closed);
    EXPECT_TRUE(w.bMain_closed);
    EXPECT_EQ(S.dBlock, dBlock + 1) << "exactly one block step ran";
}

TEST_F(Updater, PanelColours)
{
    S.dStep = SWL_IDLE;
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_PLAIN);
    S.bCompleted = 1;
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_GREEN);
    // Failed wins over completed.
    S.bFailed = 1;
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_RED);
    // During the download step neither flag colours the panel.
    S.dStep = SWL_DOWNLOAD;
    EXPECT_EQ(iSw_loader_panel(S), SWL_PANEL_NO_FILL);
}

TEST_F(Updater, EveryStepRedrawsThePanel)
{
    open();
    press(IDC_SWL_OK);
    const int dBefore = w.dRedraws;
    for (int i = 0; i < 30; ++i) tick();
    // Thirty ticks, thirty redraws.
    EXPECT_EQ(w.dRedraws, dBefore + 30);
}

} // namespace
