// The TWII boot loader (dialog 31) against a simulated bare H8SX/1653 in boot mode
// 2: the built-in firmware written block by block, the first-production LED setup
// patch, the filter question's Cancel and No, the chip that needs a power cycle,
// a handpiece in user mode, Abort, and an unplug in the middle of a block.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/link_session.h"
#include "app/boot_loader_dlg.h"
#include "app/dialogs.h"
#include "app/progress.h"
#include "base/message_box.h"
#include "link/device.h"
#include "link/link.h"
#include "link/renesas.h"
#include "app/seat_app.h"
#include "link/seat.h"
#include "link/usb.h"
#include "model/byte_order.h"
#include "model/default_images.h"
#include "model/host_copies.h"
#include "model/twii_setup.h"
#include "resources/boot_loader_ids.h"
#include "sim/sim.h"
#include "tests/support/flash_room.h"
#include "tests/support/link_fixture.h"
#include "tests/support/sim_handpiece.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/standin_image.h"

namespace {

using link_fixture::dNow;
using link_fixture::qiAnswers; // answers of the next message boxes (IDYES after them)
using link_fixture::qsBoxes;

class Boot_loader_dialog : public ::testing::Test {
protected:
    std::string sHp;
    std::vector<std::uint8_t> qBuffers[N_FLASH_BLOCKS];
    HWND h = nullptr;

    void SetUp() override
    {
        link_fixture::vInstall_seat(IDYES);
        Link_session().Seat.dProgress_step = [](LINK_session &S, std::uint32_t) { return S.dAbort_state; };
        Link_session().Seat.vStatus_text = [](void *p, std::uint32_t d, const char *s) {
            vApp_link_status_text(static_cast<HWND>(p), d, s);
        };
        link_fixture::vReset_link_record();
        Link_session().dRenesas_error = 0;
        Link_session().dLink_search_index = 0;
        wt_test_support::vGive_flash_room(qBuffers);
        // Modeless here, so that the test drives it message by message.
        Dlg_register(DLG_TWII_BOOT_LOADER, 0, 0, 0, "", 0, "KRV_COMM_TWII_BOOT_LOADER_DLG", Boot_loader_dlg_proc);
        char szTemp[MAX_PATH];
        GetTempPathA(sizeof szTemp, szTemp);
        sHp = std::string(szTemp) + "bld_" + std::to_string(GetCurrentProcessId()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void TearDown() override
    {
        if (Dlg_window(DLG_TWII_BOOT_LOADER)) SendMessageA(Dlg_window(DLG_TWII_BOOT_LOADER), WM_COMMAND, IDCANCEL, 0);
        if (Link_session().lpComm) vLink_close(Link_session());
        vLink_seat_default();
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        DeleteFileA(sHp.c_str());
        for (FLASH_block &b : gFlash_image.qBlocks) b.qbyData = nullptr;
    }

    // A handpiece of the kind with fault rules, plugged in; the dialog opened.
    void Plug(std::uint32_t iKind, std::vector<const char *> qRules = {})
    {
        Sim_new_options opt;
        opt.iKind = iKind;
        opt.szSerial = "H31";
        ASSERT_NO_FATAL_FAILURE(wt_test_support::Plug_sim_handpiece(sHp, opt, qRules));
        h = reinterpret_cast<HWND>(Dlg_open(DLG_TWII_BOOT_LOADER, 0));
        ASSERT_NE(h, nullptr);
        Step(); // the instructions
        ASSERT_EQ(Boot_loader_state().dStep, unsigned(BLD_IDLE));
    }

    void Step()
    {
        dNow += 100;
        SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    }

    // OK, then steps until the dialog waits for the user again.
    void Run(unsigned dCommand = IDC_BLD_OK)
    {
        SendMessageA(h, WM_COMMAND, dCommand, 0);
        for (int i = 0; i < 300; ++i) {
            Step();
            if (Boot_loader_state().dStep == BLD_IDLE) return;
        }
        ADD_FAILURE() << "still at step " << Boot_loader_state().dStep;
    }

    std::string Message() const { return Boot_loader_state().szMessage; }

    bool Enabled(int iId) const { return IsWindowEnabled(GetDlgItem(h, iId)) != 0; }

    std::vector<std::uint8_t> Chip(std::uint32_t dAddress, std::uint32_t n)
    {
        std::vector<std::uint8_t> q(n);
        EXPECT_TRUE(bSim_peek(pDev_sim_device(), dAddress, q));
        return q;
    }

    std::vector<std::uint8_t> Builtin(std::uint32_t dAddress, std::uint32_t n)
    {
        return std::vector<std::uint8_t>(qbyTWII_default + dAddress, qbyTWII_default + dAddress + n);
    }
};

// The handpiece's layout of the setup record.
std::vector<std::uint8_t> Setup_handpiece(const TWII_setup &S)
{
    std::vector<std::uint8_t> q(sizeof(TWII_setup));
    EXPECT_TRUE(bTWII_setup_convert(q.data(), &S, XFER_TO_HANDPIECE,
                                    HP_identity{Default_images().TWII_version.snVersion, nullptr}));
    return q;
}

TEST_F(Boot_loader_dialog, Bare_chip_receives_the_builtin_firmware_block_by_block)
{
    LINK_session &S = Link_session();
    Plug(SIM_KIND_BOOT);
    char szCaption[100];
    GetWindowTextA(h, szCaption, sizeof szCaption);
    EXPECT_STREQ(szCaption, "Tintwand Summit/Pocket Boot Loader");
    EXPECT_EQ(Message(), szBLD_INSTRUCTIONS);
    EXPECT_TRUE(Enabled(IDC_BLD_OK));
    EXPECT_FALSE(Enabled(IDC_BLD_ABORT));
    EXPECT_FALSE(Enabled(IDC_BLD_NEXT));

    Run();
    EXPECT_TRUE(Boot_loader_state().bSuccess);
    EXPECT_FALSE(Boot_loader_state().bFailed);
    EXPECT_EQ(iBoot_loader_panel(Boot_loader_state()), BLD_PANEL_GREEN);
    EXPECT_TRUE(qsBoxes.empty()) << qsBoxes.front();
    const std::string s = Message();
    EXPECT_EQ(s.rfind("Opening USB interface  - OK\r\nDownload Firmware.", 0), 0u) << s;
    EXPECT_NE(s.find("\r\nDownload Firmware Successfull."), std::string::npos) << s;
    // Every block in ascending order, programmed when it holds data, else skipped.
    std::size_t dAt = 0;
    for (std::uint32_t i = 0; i < N_FLASH_BLOCKS; ++i) {
        const FLASH_block &B = gFlash_image.qBlocks[i];
        bool bData = false;
        for (std::uint32_t k = 0; k < B.dSize && !bData; ++k) bData = qbyTWII_default[B.dAddress + k] != 0xFF;
        const std::string sLine = std::string(bData ? "\r\nProgrammed Block: " : "\r\nSkipped Block: ") + B.szName;
        const std::size_t d = s.find(sLine + "\r\n", dAt);
        ASSERT_NE(d, std::string::npos) << sLine << " in " << s;
        dAt = d + sLine.size();
    }
    EXPECT_EQ(Chip(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
    EXPECT_FALSE(Enabled(IDC_BLD_OK));
    EXPECT_TRUE(Enabled(IDC_BLD_NEXT));

    // Next: the instructions again, the panel plain.
    SendMessageA(h, WM_COMMAND, IDC_BLD_NEXT, 0);
    Step();
    EXPECT_EQ(Message(), szBLD_INSTRUCTIONS);
    EXPECT_EQ(iBoot_loader_panel(Boot_loader_state()), BLD_PANEL_PLAIN);

    // Switched to user mode on the battery board, the chip starts the firmware it received.
    vSim_flush(pDev_sim_device());
    Sim_state st;
    std::string sWhy;
    ASSERT_TRUE(bSim_load(sHp, &st, &sWhy)) << sWhy;
    st.iKind = SIM_KIND_POCKET;
    ASSERT_TRUE(bSim_save(sHp, st, &sWhy)) << sWhy;
    vDev_sim_reload();
    EXPECT_EQ(iSim_run_mode(pDev_sim_device()), SIM_RUN_APP);
    Link_session().Main_comm.iPort = LINK_PORT_USB;
    Link_session().dLink_search_index = 0;
    std::memset(&Link_session().Copies.gCOMM_version, 0,
                sizeof Link_session().Copies.gCOMM_version); // the loader set it to the defaults
    ASSERT_EQ(iLink_search(S, &Link_session().Main_comm), 1u) << Link_session().Main_comm.szStatus;
    EXPECT_EQ(Link_session().Main_comm.iDevice, LINK_TWII_USB);
    // Its identity is the firmware's default, with its own version text.
    EXPECT_STREQ(Link_session().Copies.gCOMM_version.snVersion, Default_images().TWII_version.snVersion);
}

TEST_F(Boot_loader_dialog, First_production_filters_patch_the_setup_record_in_flash)
{
    Plug(SIM_KIND_BOOT);
    CheckDlgButton(h, IDC_BLD_FILTERS, BST_CHECKED);
    qiAnswers = {IDYES};
    Run();
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], std::string(szBLD_FILTER_CAPTION) + "|" + szBLD_FILTER_QUESTION);
    EXPECT_NE(Message().find("Download Firmware. - 1st Production LED Filters."), std::string::npos) << Message();
    EXPECT_TRUE(Boot_loader_state().bSuccess) << Message();
    const DEFAULT_IMAGES &D = Default_images();
    const long iAt = iBoot_find_setup(qbyTWII_default, N_H8SX1653_RAM, &D.TWII_setup_image, D.TWII_version.snVersion);
    ASSERT_GE(iAt, 0);
    const std::uint32_t dAt = std::uint32_t(iAt);
    EXPECT_EQ(Chip(dAt, sizeof(TWII_setup)), Setup_handpiece(D.TWII_setup_first_LED));
    EXPECT_NE(Setup_handpiece(D.TWII_setup_first_LED), Builtin(dAt, sizeof(TWII_setup)));
    // Everything else is the built-in image.
    EXPECT_EQ(Chip(0, dAt), Builtin(0, dAt));
    const std::uint32_t dEnd = dAt + sizeof(TWII_setup);
    EXPECT_EQ(Chip(dEnd, N_H8SX1653_RAM - dEnd), Builtin(dEnd, N_H8SX1653_RAM - dEnd));
}

TEST_F(Boot_loader_dialog, Cancel_halts_before_programming_and_No_writes_the_image_as_it_is)
{
    Plug(SIM_KIND_BOOT);
    CheckDlgButton(h, IDC_BLD_FILTERS, BST_CHECKED);
    qiAnswers = {IDCANCEL};
    Run();
    EXPECT_NE(Message().find("Download Firmware. - Aborted\r\n"), std::string::npos) << Message();
    EXPECT_FALSE(Boot_loader_state().bFailed);
    EXPECT_FALSE(Boot_loader_state().bSuccess);
    EXPECT_EQ(iBoot_loader_panel(Boot_loader_state()), BLD_PANEL_PLAIN);
    EXPECT_EQ(Message().find("Programmed Block"), std::string::npos);
    EXPECT_TRUE(Enabled(IDC_BLD_NEXT));

    // The chip took the connection already: OK again asks for a power cycle, and
    // after it OK and No write the image as it is.
    SendMessageA(h, WM_COMMAND, IDC_BLD_NEXT, 0);
    Step();
    Run();
    EXPECT_NE(Message().find(szBLD_RESET_CPU), std::string::npos) << Message();
    EXPECT_FALSE(Boot_loader_state().bFailed);
    vSim_power_cycle(pDev_sim_device(), dNow);
    qiAnswers = {IDNO};
    Run();
    EXPECT_TRUE(Boot_loader_state().bSuccess) << Message();
    EXPECT_EQ(Message().find("1st Production"), std::string::npos);
    EXPECT_EQ(Chip(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
}

TEST_F(Boot_loader_dialog, Chip_without_an_inquiry_answer_asks_for_a_power_cycle)
{
    Plug(SIM_KIND_BOOT, {"inquiry"});
    Run();
    EXPECT_NE(Message().find(szBLD_RESET_CPU), std::string::npos) << Message();
    EXPECT_TRUE(Enabled(IDC_BLD_OK));
    EXPECT_TRUE(Enabled(IDC_BLD_ABORT));
    EXPECT_FALSE(Enabled(IDC_BLD_NEXT));
    EXPECT_EQ(Message().find("Download Firmware"), std::string::npos);
}

TEST_F(Boot_loader_dialog, Handpiece_in_user_mode_is_not_in_boot_mode)
{
    Plug(SIM_KIND_POCKET);
    const std::vector<std::uint8_t> qBefore = Chip(0, 0x1000);
    Run();
    EXPECT_EQ(Message(), "Opening USB interface Not in BOOT mode!");
    EXPECT_TRUE(Enabled(IDC_BLD_OK));
    EXPECT_EQ(Chip(0, 0x1000), qBefore);
}

TEST_F(Boot_loader_dialog,
       Retry_after_not_in_boot_mode_closes_the_handle_Abort_ends_the_wait_and_a_power_cycle_programs)
{
    Plug(SIM_KIND_POCKET);
    Run();
    ASSERT_EQ(Message(), "Opening USB interface Not in BOOT mode!");
    // The opening countdown is over: the heading is no longer a pause.
    char sz[100] = "";
    GetDlgItemTextA(h, PROGRESS_STATUS, sz, sizeof sz);
    EXPECT_STREQ(sz, "Status");
    // OK again: the handle of the first attempt is closed before the next open.
    vDev_record_clear();
    Run();
    ASSERT_EQ(Message(), "Opening USB interface Not in BOOT mode!");
    const std::vector<DEV_REQUEST> &q = Dev_requests();
    std::size_t dClose = q.size(), dOpen = q.size();
    for (std::size_t i = q.size(); i-- > 0;) {
        if (q[i].dCode == 1) dClose = i;
        if (q[i].dCode == 0 && q[i].bResult) dOpen = i;
    }
    ASSERT_LT(dOpen, q.size()) << "no open";
    EXPECT_LT(dClose, dOpen) << "the first attempt's handle was not closed before the next open";
    // Abort while waiting: the attempt ends, the link is closed, Next leads on.
    SendMessageA(h, WM_COMMAND, IDC_BLD_ABORT, 0);
    Step();
    EXPECT_EQ(Message(), "Opening USB interface Not in BOOT mode!\r\nHalted\r\n");
    EXPECT_TRUE(Enabled(IDC_BLD_NEXT));
    EXPECT_FALSE(Enabled(IDC_BLD_OK));
    EXPECT_FALSE(Enabled(IDC_BLD_ABORT));
    EXPECT_FALSE(Link_session().lpComm && bLink_handle_open(Link_session().lpComm->hUSB));
    // Battery out, switch to boot mode, battery in (handsim mode and power): the
    // whole image goes in.
    vSim_flush(pDev_sim_device());
    Sim_state st;
    std::string sWhy;
    ASSERT_TRUE(bSim_load(sHp, &st, &sWhy)) << sWhy;
    st.iKind = SIM_KIND_BOOT;
    ASSERT_TRUE(bSim_save(sHp, st, &sWhy)) << sWhy;
    ASSERT_TRUE(bSim_ask_power_cycle(sHp, &sWhy)) << sWhy;
    SendMessageA(h, WM_COMMAND, IDC_BLD_NEXT, 0);
    Step();
    Run();
    EXPECT_TRUE(Boot_loader_state().bSuccess) << Message();
    EXPECT_EQ(Chip(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
}

TEST_F(Boot_loader_dialog, Abort_while_opening_halts_and_the_chip_programs_afterwards)
{
    Plug(SIM_KIND_BOOT);
    SendMessageA(h, WM_COMMAND, IDC_BLD_OK, 0);
    Step(); // reset the link record, countdown
    SendMessageA(h, WM_COMMAND, IDC_BLD_ABORT, 0);
    Run(IDC_BLD_ABORT);
    EXPECT_EQ(Message(), "Opening USB interface \r\nOpen USB Halted\r\n");
    EXPECT_FALSE(Boot_loader_state().bFailed);
    SendMessageA(h, WM_COMMAND, IDC_BLD_NEXT, 0);
    Step();
    Run();
    EXPECT_TRUE(Boot_loader_state().bSuccess) << Message();
    EXPECT_EQ(Chip(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
}

TEST_F(Boot_loader_dialog, Abort_between_blocks_halts_and_the_chip_programs_again)
{
    Plug(SIM_KIND_BOOT);
    SendMessageA(h, WM_COMMAND, IDC_BLD_OK, 0);
    for (int i = 0; i < 50 && Message().find("Programmed Block: EB1") == std::string::npos; ++i) Step();
    ASSERT_NE(Message().find("Programmed Block: EB1"), std::string::npos) << Message();
    SendMessageA(h, WM_COMMAND, IDC_BLD_ABORT, 0);
    Run(IDC_BLD_ABORT);
    EXPECT_NE(Message().find("Programmed Block: EB1\r\nFLASH Program Halted\r\n"), std::string::npos) << Message();
    EXPECT_EQ(Message().find("EB2"), std::string::npos);
    EXPECT_EQ(Chip(0x1000, 0x1000), Builtin(0x1000, 0x1000));
    // A power cycle (boot mode again) and the whole image goes in.
    vSim_power_cycle(pDev_sim_device(), dNow);
    SendMessageA(h, WM_COMMAND, IDC_BLD_NEXT, 0);
    Step();
    Run();
    EXPECT_TRUE(Boot_loader_state().bSuccess) << Message();
    EXPECT_EQ(Chip(0, N_H8SX1653_RAM), Builtin(0, N_H8SX1653_RAM));
}

TEST_F(Boot_loader_dialog, Unplug_during_a_block_fails_naming_the_block)
{
    // EB0 and EB1 go in whole (32 units each); the chip goes away inside EB2.
    Plug(SIM_KIND_BOOT, {"unplug:after=90,kind=boot"});
    Run();
    EXPECT_TRUE(Boot_loader_state().bFailed);
    EXPECT_EQ(iBoot_loader_panel(Boot_loader_state()), BLD_PANEL_RED);
    const std::string s = Message();
    const std::string sFail = "\r\nProgrammed Block: EB1\r\nProgram Block EB2 FAILED!\r\n";
    const std::size_t d = s.find(sFail);
    ASSERT_NE(d, std::string::npos) << s;
    EXPECT_GT(s.size(), d + sFail.size() + 5) << "no error text: " << s;
    EXPECT_EQ(s.find("Successfull"), std::string::npos);
    EXPECT_TRUE(Enabled(IDC_BLD_NEXT));
    EXPECT_FALSE(Enabled(IDC_BLD_OK));
    // The blocks written before stay written.
    EXPECT_EQ(Chip(0, 0x2000), Builtin(0, 0x2000));
}

} // namespace
