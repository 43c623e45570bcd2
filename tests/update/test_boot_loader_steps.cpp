// The TWII boot loader's step machine against fake operations, and the search for
// the setup record inside a firmware image with the LED-filter patch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_kinds.h"
#include "model/byte_order.h"
#include "model/default_images.h"
#include "model/twii_setup.h"
#include "update/boot_loader_steps.h"
#include "update/flash_image.h"
#include "update/standin_image.h"

namespace {

// Returns the version text of the default TWII images; every setup search and patch below is given
// this same release string.
const char *szRelease()
{
    return Default_images().TWII_version.snVersion;
}

// ---- Setup record search and patch ---------------------------------------------------------

TEST(Boot_loader_patch, Finds_the_default_setup_record_and_writes_the_first_production_one)
{
    const DEFAULT_IMAGES &D = Default_images();
    std::vector<std::uint8_t> qImage(N_H8SX1653_RAM);
    vStandin_image_setup(qImage.data(), &D.TWII_setup_image);
    // A decoy: the header value 16 with other data just before the record.
    vPut_big32(qImage.data() + dSTANDIN_SETUP_ADDRESS - 0x800, 16);
    // The decoy word 16 sits 0x800 bytes earlier, so a search that matched only the header word
    // would stop there. Expecting the record's address shows the whole record is compared.
    EXPECT_EQ(iBoot_find_setup(qImage.data(), qImage.size(), &D.TWII_setup_image, szRelease()),
              long(dSTANDIN_SETUP_ADDRESS));

    // qImage is only read; the patched copy goes into qWork, which must be at least as large as
    // the image.
    std::vector<std::uint8_t> qWork(qImage.size());
    ASSERT_TRUE(bBoot_patch_setup(qImage.data(), qWork.data(), qWork.size(), &D.TWII_setup_image,
                                  &D.TWII_setup_first_LED, szRelease()));
    // Expected result: the source image with the first-production record, in handpiece layout,
    // written over the default one at the same address.
    std::vector<std::uint8_t> qExpect = qImage;
    vStandin_setup_to_handpiece(&D.TWII_setup_first_LED, qExpect.data() + dSTANDIN_SETUP_ADDRESS);
    EXPECT_EQ(qWork, qExpect);
    EXPECT_NE(qWork, qImage);
    // The patched image no longer carries the default record.
    EXPECT_EQ(iBoot_find_setup(qWork.data(), qWork.size(), &D.TWII_setup_image, szRelease()), -1);
}

// An all-0xFF image has no default record, so the patch has nothing to replace and reports
// failure.
TEST(Boot_loader_patch, Image_without_a_setup_record_fails)
{
    const DEFAULT_IMAGES &D = Default_images();
    std::vector<std::uint8_t> qImage(N_H8SX1653_RAM, 0xFF);
    std::vector<std::uint8_t> qWork(qImage.size());
    EXPECT_FALSE(bBoot_patch_setup(qImage.data(), qWork.data(), qWork.size(), &D.TWII_setup_image,
                                   &D.TWII_setup_first_LED, szRelease()));
    // A record at the very end with one word changed is no match; the unchanged one is,
    // and a record cut off by the end of the image is not looked at.
    vStandin_setup_to_handpiece(&D.TWII_setup_image, qImage.data() + qImage.size() - sizeof(TWII_setup));
    // A record whose last byte is the image's last byte is still found, so the search covers every
    // start position up to size - sizeof(TWII_setup).
    EXPECT_EQ(iBoot_find_setup(qImage.data(), qImage.size(), &D.TWII_setup_image, szRelease()),
              long(qImage.size() - sizeof(TWII_setup)));
    // With the length one short, the same record no longer fits inside the given range, and the
    // search returns -1.
    EXPECT_EQ(iBoot_find_setup(qImage.data(), qImage.size() - 1, &D.TWII_setup_image, szRelease()), -1);
    // Flipping bit 0 of a byte in the record's last word makes the record differ from the default
    // one, so it is no longer a match.
    qImage[qImage.size() - 4] ^= 1;
    EXPECT_EQ(iBoot_find_setup(qImage.data(), qImage.size(), &D.TWII_setup_image, szRelease()), -1);
}

// ---- Step machine ------------------------------------------------------------------------------

struct Fake {
    // Fake clock read through dTicks. vWait and the tests move it forward, and timed steps compare
    // against it.
    std::uint32_t dNow = 1000;
    std::vector<int> qiSearch; // link search results, the last repeated
    // Link state bits returned by tLink_state. While LINK_SUSPENDED is set, every search returns
    // 4, whatever is queued.
    std::uint32_t tLink = 0;
    std::string sReason; // the link's status text after a failed search
    // Device kind reported after a search; the boot device is the case that leads to programming.
    unsigned dDevice = LINK_RENESAS_BOOT;
    // Whether the filter-box question is asked; when false, iAsk is never called.
    bool bBox = false;
    int iAnswer = BLD_ANSWER_YES;
    bool bPatch_ok = true;
    std::int64_t iFail_at = -1; // address whose programming call fails, -1 none
    // Address of each programming call in order, with bit 31 set on the call made while *pbFirst
    // was true.
    std::vector<std::uint32_t> qdProgrammed;
    std::vector<std::string> qsAsked;
    int nLoaded = 0, nPatched = 0, nClosed = 0;
    // Sum of all vWait arguments, compared against the loader's own count of waits.
    std::uint32_t dWaited = 0;
    bool bSimulated = true;
    unsigned dProgress_kind = 99;
    std::uint32_t dProgress_total = 0;
    std::vector<std::string> qsLink; // "close" and "reset" of the link record, in order
};
// The operations are lambdas without captures, so they reach the current test's Fake only through
// this pointer. SetUp points it at the fixture's member.
Fake *g;

BOOT_loader_ops Ops()
{
    BOOT_loader_ops o{};
    o.vLink_reset_usb = [] {
        g->tLink = 0;
        g->qsLink.push_back("reset");
    };
    // Pops the front result unless it is the last, so the last value repeats for good. With
    // {2,2,1} the searches return 2, 2, 1, 1, …
    o.iLink_search = [] {
        const int i = g->qiSearch.front();
        if (g->qiSearch.size() > 1) g->qiSearch.erase(g->qiSearch.begin());
        return g->tLink & LINK_SUSPENDED ? 4 : i;
    };
    o.dLink_device = [] { return g->dDevice; };
    o.tLink_state = [] { return g->tLink; };
    // Copies the reason with snprintf, so text longer than n - 1 characters is cut and the buffer
    // stays NUL-terminated.
    o.vLink_reason = [](char *sz, std::size_t n) { std::snprintf(sz, n, "%s", g->sReason.c_str()); };
    o.vLink_close = [] {
        ++g->nClosed;
        g->qsLink.push_back("close");
    };
    o.dTicks = [] { return g->dNow; };
    // Moves the clock as well as the total, so a step after a wait sees the time as already
    // passed.
    o.vWait = [](std::uint32_t d) {
        g->dWaited += d;
        g->dNow += d;
    };
    o.vProgress_start = [](unsigned k, std::uint32_t t) {
        g->dProgress_kind = k;
        g->dProgress_total = t;
    };
    o.vProgress_step = [] {};
    o.vButtons = [](bool, bool, bool) {};
    o.vFocus_ok = [] {};
    o.vFocus_next = [] {};
    o.bFilter_box = [] { return g->bBox; };
    o.iAsk = [](const char *t, const char *c) {
        g->qsAsked.push_back(std::string(c) + "|" + t);
        return g->iAnswer;
    };
    o.vDefault_records = [] {};
    // Selects each block whose index modulo 3 is not 2: EB0 and EB1 are selected, EB2 is skipped,
    // EB3 is selected, and so on.
    o.vLoad_builtin = [] {
        ++g->nLoaded;
        for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) gFlash_image.qBlocks[i].bSelected = i % 3 != 2;
    };
    o.bLoad_patched = [] {
        ++g->nPatched;
        return g->bPatch_ok;
    };
    // Fails only at iFail_at. The final call's address 0xFFFFFFFF widens to 4294967295, so the
    // default -1 never matches it.
    o.bProgram = [](bool *pbFirst, const void *, std::uint32_t a, std::uint32_t) {
        g->qdProgrammed.push_back(a | (*pbFirst ? 0x80000000u : 0));
        *pbFirst = false;
        return std::int64_t(a) != g->iFail_at;
    };
    o.vError_text = [](char *sz, std::size_t n) { std::snprintf(sz, n, "USB write failed"); };
    o.vRedraw = [] {};
    o.bImage_standin = false;
    o.bDevice_simulated = [] { return g->bSimulated; };
    return o;
}

class Boot_loader_steps : public ::testing::Test {
protected:
    // Declaration order matters: F and L exist before O is built, and SetUp points g at F before
    // any operation runs.
    Fake F;
    BOOT_loader L{};
    BOOT_loader_ops O = Ops();
    void SetUp() override
    {
        g = &F;
        F.qiSearch = {2, 2, 1};
        vBoot_loader_init(L, 0);
    }
    // The first step shows the instructions and waits for OK. Each later step moves the clock 100
    // ms, enough for one search pause. The loop stops at idle, and the test fails after 100 steps
    // without reaching it.
    void Run()
    {
        vBoot_loader_step(L, O);
        vBoot_loader_ok(L);
        for (int i = 0; i < 100; ++i) {
            F.dNow += 100;
            vBoot_loader_step(L, O);
            if (L.dStep == BLD_IDLE) return;
        }
        ADD_FAILURE() << "step " << L.dStep;
    }
    std::string M() const { return L.szMessage; }
};

TEST_F(Boot_loader_steps, Programs_selected_blocks_in_order_and_ends_with_the_final_call)
{
    Run();
    EXPECT_EQ(L.bSuccess, 1u);
    EXPECT_EQ(F.nLoaded, 1);
    EXPECT_TRUE(F.qsAsked.empty());
    std::vector<std::uint32_t> qExpect;
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i)
        if (i % 3 != 2) qExpect.push_back(gFlash_image.qBlocks[i].dAddress | (qExpect.empty() ? 0x80000000u : 0));
    // After the blocks comes one final call at address 0xFFFFFFFF.
    qExpect.push_back(0xFFFFFFFFu);
    EXPECT_EQ(F.qdProgrammed, qExpect);
    // The count covers the blocks of the loaded image.
    std::uint32_t dTotal = 0;
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i)
        if (i % 3 != 2) dTotal += gFlash_image.qBlocks[i].dSize;
    EXPECT_EQ(F.dProgress_kind, unsigned(BLD_PROGRESS_COUNT));
    EXPECT_EQ(F.dProgress_total, dTotal);
    // One block pause per block programmed; size() - 1 leaves out the final call, which has no
    // pause.
    EXPECT_EQ(F.dWaited, dBLD_BLOCK_PAUSE * (qExpect.size() - 1));
    // The pacing floor: the block pauses and the pause before each of the 3 search steps.
    EXPECT_EQ(L.dWaits_ms, F.dWaited + 3 * dBLD_SEARCH_PAUSE);
    // EB2 is reported as skipped because the fake load left it unselected (2 % 3 == 2).
    EXPECT_NE(M().find("\r\nProgrammed Block: EB1\r\nSkipped Block: EB2\r\nProgrammed Block: EB3"), std::string::npos)
        << M();
    EXPECT_TRUE(M().ends_with("\r\nDownload Firmware Successfull.")) << M();
    // Closed before the record is reset, and at the end.
    EXPECT_EQ(F.qsLink, (std::vector<std::string>{"close", "reset", "close"}));
    EXPECT_EQ(iBoot_loader_panel(L), BLD_PANEL_GREEN);
}

TEST_F(Boot_loader_steps, A_stand_in_image_never_reaches_a_real_chip)
{
    O.bImage_standin = true;
    F.bSimulated = false;
    Run();
    EXPECT_EQ(L.bSuccess, 0u);
    EXPECT_EQ(F.nLoaded, 0);
    EXPECT_TRUE(F.qdProgrammed.empty()) << "nothing programmed";
    EXPECT_NE(M().find("carries no product firmware"), std::string::npos) << M();
    EXPECT_EQ(iBoot_loader_panel(L), BLD_PANEL_RED);
    // The same build programs the simulated chip.
    F.bSimulated = true;
    // Re-initialised with a search that succeeds at once. Only bSimulated differs from the refused
    // run.
    vBoot_loader_init(L, 0);
    F.qiSearch = {1};
    Run();
    EXPECT_EQ(L.bSuccess, 1u);
}

TEST_F(Boot_loader_steps, Filter_answers)
{
    struct Case {
        int iAnswer;
        bool bPatch_ok;
        const char *szText;
        unsigned bFailed, bSuccess;
        int nPatched, nLoaded;
    } qCases[] = {
        {BLD_ANSWER_YES, true, "Download Firmware. - 1st Production LED Filters.\r\nProgrammed Block: EB0", 0, 1, 1, 0},
        {BLD_ANSWER_YES, false, "Download Firmware. - FAILED to load TWII_setup", 1, 0, 1, 0},
        {BLD_ANSWER_CANCEL, true, "Download Firmware. - Aborted\r\n", 0, 0, 0, 0},
        {BLD_ANSWER_NO, true, "Download Firmware.\r\nProgrammed Block: EB0", 0, 1, 0, 1},
    };
    for (const Case &c : qCases) {
        // Assigning into F keeps g valid, because g points at this member and not at a temporary.
        F = Fake{};
        F.qiSearch = {1};
        // With the filter box present, the loader asks once and picks the load from the answer.
        // Yes uses the patched load, No the built-in one, Cancel neither.
        F.bBox = true;
        F.iAnswer = c.iAnswer;
        F.bPatch_ok = c.bPatch_ok;
        vBoot_loader_init(L, 0);
        Run();
        SCOPED_TRACE(c.szText);
        EXPECT_NE(M().find(c.szText), std::string::npos) << M();
        EXPECT_EQ(L.bFailed, c.bFailed);
        EXPECT_EQ(L.bSuccess, c.bSuccess);
        EXPECT_EQ(F.nPatched, c.nPatched);
        EXPECT_EQ(F.nLoaded, c.nLoaded);
        ASSERT_EQ(F.qsAsked.size(), 1u);
        EXPECT_EQ(F.qsAsked[0], "LED sensor filters|Use verion 2FNe TWII setup?\r\nInsure serial number is in range.");
        // A failed patch or a cancel must stop before any block is programmed.
        if (!c.bSuccess) {
            EXPECT_TRUE(F.qdProgrammed.empty());
        }
    }
}

TEST_F(Boot_loader_steps, Link_search_outcomes)
{
    struct Case {
        int iSearch;
        std::uint32_t tLink;
        unsigned dDevice;
        const char *szEnd;
        unsigned bFailed;
        const char *szReason; // the link's status text
    } qCases[] = {
        {1, LINK_ERR_BOOT, LINK_RENESAS_BOOT, szBLD_RESET_CPU, 0, "USB Open"},
        {1, 0, LINK_TWII_USB, "Opening USB interface Not in BOOT mode!", 0, "USB Open"},
        {3, 0, 0, "\r\nOpen USB failed", 1, ""},
        // A failed open says why on the line under it.
        {3, 0, 0, "Opening USB interface \r\nOpen USB failed\r\nUSB not connected or power off", 1,
         "USB not connected or power off"},
        {3, 0, 0, "\r\nOpen USB failed\r\nUSB port busy: another program holds the handpiece.", 1,
         "USB port busy: another program holds the handpiece."},
        {4, 0, 0, "\r\nOpen USB Halted\r\n", 0, "Searching"},
    };
    for (const Case &c : qCases) {
        F = Fake{};
        // The first search returns 2 and the second returns the case's result, which then repeats.
        F.qiSearch = {2, c.iSearch};
        F.dDevice = c.dDevice;
        F.sReason = c.szReason;
        vBoot_loader_init(L, 0);
        vBoot_loader_step(L, O);
        vBoot_loader_ok(L);
        vBoot_loader_step(L, O); // open
        // Set only after the open step, so the state affects the later steps and not the open.
        F.tLink = c.tLink;
        for (int i = 0; i < 10 && L.dStep != BLD_IDLE; ++i) {
            F.dNow += 100;
            vBoot_loader_step(L, O);
        }
        EXPECT_EQ(L.dStep, unsigned(BLD_IDLE));
        const std::string s = M();
        SCOPED_TRACE(c.szEnd);
        // Guards the subtraction on the next line. A shorter message would make the substr
        // position wrap, and substr would throw.
        ASSERT_GE(s.size(), std::strlen(c.szEnd));
        EXPECT_EQ(s.substr(s.size() - std::strlen(c.szEnd)), c.szEnd);
        EXPECT_EQ(L.bFailed, c.bFailed);
        EXPECT_EQ(F.dProgress_kind, unsigned(BLD_PROGRESS_OFF)) << "the opening countdown stopped";
        EXPECT_TRUE(F.qdProgrammed.empty());
    }
}

TEST_F(Boot_loader_steps, Search_waits_100_ms_between_steps)
{
    vBoot_loader_step(L, O);
    vBoot_loader_ok(L);
    vBoot_loader_step(L, O);
    ASSERT_EQ(L.dStep, unsigned(BLD_POLL));
    // 99 ms after the open step is one short of the pause, so no search happens and the queue
    // still holds all three results.
    F.dNow += 99;
    vBoot_loader_step(L, O);
    EXPECT_EQ(F.qiSearch.size(), 3u); // not searched yet
    // At 100 ms the search runs and pops one result.
    F.dNow += 1;
    vBoot_loader_step(L, O);
    EXPECT_EQ(F.qiSearch.size(), 2u);
}

TEST_F(Boot_loader_steps, Failed_block_names_the_block_and_the_error)
{
    // EB9 is selected by the fake load (9 % 3 == 0), so programming reaches it and fails there.
    F.iFail_at = gFlash_image.qBlocks[9].dAddress;
    Run();
    EXPECT_EQ(L.bFailed, 1u);
    EXPECT_TRUE(M().ends_with("\r\nProgram Block EB9 FAILED!\r\nUSB write failed")) << M();
    // Programming stops at the failing block. Its address has no bit 31 because it was not the
    // first call.
    EXPECT_EQ(F.qdProgrammed.back(), gFlash_image.qBlocks[9].dAddress);
    EXPECT_EQ(iBoot_loader_panel(L), BLD_PANEL_RED);
    // The final call fails too: its own text.
    F = Fake{};
    F.qiSearch = {1};
    vBoot_loader_init(L, 0);
    // Replaces the operation for the rest of this test: every block succeeds and only the final
    // call fails.
    O.bProgram = [](bool *, const void *, std::uint32_t a, std::uint32_t) { return a != 0xFFFFFFFFu; };
    Run();
    EXPECT_TRUE(M().ends_with("\r\nFLASH Program FAILED stop")) << M();
    EXPECT_EQ(L.bFailed, 1u);
}

TEST(Boot_loader_message, Appends_stay_inside_the_capacity)
{
    BOOT_loader L{};
    // Each append is 24 characters. The test expects 100 of them to fill the message to
    // dBLD_MESSAGE - 1, leaving room for the NUL.
    for (int i = 0; i < 100; ++i) vBoot_append(L, "\r\nProgrammed Block: EB13");
    EXPECT_EQ(std::strlen(L.szMessage), dBLD_MESSAGE - 1);
}

} // namespace

TEST_F(Boot_loader_steps, Retry_after_a_refused_attempt_closes_the_link_first_and_Abort_ends_the_wait)
{
    struct Case {
        std::uint32_t tLink;
        unsigned dDevice;
        const char *szEnd;
    } const qCases[] = {
        {0, LINK_TWII_USB, szBLD_NOT_BOOT_MODE},
        {LINK_ERR_BOOT, LINK_RENESAS_BOOT, szBLD_RESET_CPU},
    };
    for (const Case &c : qCases) {
        SCOPED_TRACE(c.szEnd);
        F = Fake{};
        // Found at the first search, so each run reaches the device check after one step.
        F.qiSearch = {1};
        F.dDevice = c.dDevice;
        vBoot_loader_init(L, 0);
        vBoot_loader_step(L, O); // instructions
        // Abort is not offered with the instructions and does nothing there.
        vBoot_loader_abort(L);
        EXPECT_EQ(L.dStep, unsigned(BLD_IDLE));
        EXPECT_STREQ(L.szMessage, szBLD_INSTRUCTIONS);
        vBoot_loader_ok(L);
        vBoot_loader_step(L, O); // open
        // The refused state and device are set only after the open step, just as in
        // Link_search_outcomes.
        F.tLink = c.tLink;
        F.dNow += 100;
        vBoot_loader_step(L, O);
        ASSERT_EQ(L.dStep, unsigned(BLD_IDLE));
        ASSERT_TRUE(M().ends_with(c.szEnd)) << M();
        // The opening countdown is taken off while the dialog waits.
        EXPECT_EQ(F.dProgress_kind, unsigned(BLD_PROGRESS_OFF));
        // OK again: the handle of the attempt is closed before the record is reset.
        F.qsLink.clear();
        // OK retries the attempt. The step must close the earlier handle before resetting the link
        // record.
        vBoot_loader_ok(L);
        vBoot_loader_step(L, O);
        EXPECT_EQ(F.qsLink, (std::vector<std::string>{"close", "reset"}));
        F.tLink = c.tLink; // the same answer again
        F.dNow += 100;
        vBoot_loader_step(L, O);
        ASSERT_EQ(L.dStep, unsigned(BLD_IDLE));
        // Abort while waiting ends the attempt: link closed, plain panel, no programming.
        F.nClosed = 0;
        // Abort takes effect on the next step: it closes the link once, adds "Halted", and leaves
        // the panel plain.
        vBoot_loader_abort(L);
        vBoot_loader_step(L, O);
        EXPECT_EQ(L.dStep, unsigned(BLD_IDLE));
        EXPECT_TRUE(M().ends_with(std::string(c.szEnd) + "\r\nHalted\r\n")) << M();
        EXPECT_EQ(F.nClosed, 1);
        EXPECT_EQ(iBoot_loader_panel(L), BLD_PANEL_PLAIN);
        EXPECT_TRUE(F.qdProgrammed.empty());
        // A second Abort changes nothing.
        vBoot_loader_abort(L);
        vBoot_loader_step(L, O);
        EXPECT_TRUE(M().ends_with("\r\nHalted\r\n")) << M();
        EXPECT_EQ(F.nClosed, 1);
    }
}
