// The main window's Port commands against the simulated handpiece: "Open USB" finds
// and identifies each kind and the face shows it, "Close Port" closes, and an
// unknown release brings the compatibility question.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/device.h"
#include "link/link.h"
#include "link/usb.h"
#include "resources/shell_ids.h"
#include "app/main.h"
#include "base/message_box.h"
#include "sim/sim.h"
#include "tests/support/main_run.h"

namespace {

std::vector<std::string> qsAsked;
int Scripted_box(HWND, const char *szText, const char *szCaption, UINT)
{
    qsAsked.push_back(std::string(szCaption ? szCaption : "") + "|" + (szText ? szText : ""));
    return IDNO;
}

using wt_test_support::Run_program;

std::string Handpiece_file(std::uint32_t iKind, const char *szVersion, const std::function<void(Sim_state &)> &fn)
{
    char szTemp[MAX_PATH], szFile[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    std::snprintf(szFile, sizeof szFile, "%slink_main_%lu_%u.hp", szTemp, GetCurrentProcessId(), unsigned(iKind));
    Sim_new_options opt;
    opt.iKind = iKind;
    opt.szVersion = szVersion;
    Sim_state st;
    std::string sWhy;
    EXPECT_TRUE(bSim_new(opt, &st, &sWhy)) << sWhy;
    if (fn) fn(st);
    EXPECT_TRUE(bSim_save(szFile, st, &sWhy)) << sWhy;
    _putenv_s("TINTWAND_SIM", szFile);
    vDev_sim_reload();
    return szFile;
}

struct Face_case {
    std::uint32_t iKind;
    const char *szVersion;
    const char *szFace;
};

TEST(Link_main_window, Open_usb_shows_each_kind_and_close_port_closes)
{
    const Face_case qCases[] = {
        {SIM_KIND_POCKET, "TW0A.00.26.00", "USB Open\r\nTintwand\xAE Pocket\r\nVID=0x1adc, PID=0x5062"},
        {SIM_KIND_SUMMIT, "TW0A.00.24.00", "USB Open\r\nTintwand\xAE Pocket\r\nVID=0x1adc, PID=0x5062"},
        {SIM_KIND_TW_USB, "TW0A.00.18.00", "USB Open\r\nTintwand\xAE\r\nVID=0x1adc, PID=0x5061"},
        {SIM_KIND_BOOT, "", "USB Open\r\nRenesas H8SX\\1653 'boot' \r\nVID=0x045b, PID=0x0025"},
    };
    pfnShell_message_box_replace(Scripted_box);
    for (const Face_case &c : qCases) {
        SCOPED_TRACE(c.szFace);
        const std::string sFile = Handpiece_file(c.iKind, c.szVersion, nullptr);
        qsAsked.clear();
        std::string sFace, sClosed;
        std::uint32_t tLink = 0, iCode = 0;
        UINT uClose_state = 0;
        Run_program([&] {
            SendMessageA(Main.hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
            char sz[1000] = {};
            Main_status_text(sz, sizeof sz);
            sFace = sz;
            tLink = Link_session().Main_comm.tLink;
            iCode = iLink_state_text(Link_session(), nullptr); // the running program's session
            uClose_state = GetMenuState(GetMenu(Main.hMain_window), IDM_CLOSE_PORT, MF_BYCOMMAND);
            SendMessageA(Main.hMain_window, WM_COMMAND, IDM_CLOSE_PORT, 0);
            Main_status_text(sz, sizeof sz);
            sClosed = sz;
        });
        EXPECT_EQ(sFace.substr(0, std::string(c.szFace).size()), c.szFace);
        EXPECT_EQ(tLink, LINK_UP | LINK_TRY_USB);
        EXPECT_EQ(iCode, c.iKind == SIM_KIND_TW_USB ? 12u : 15u);
        EXPECT_FALSE(uClose_state & MF_GRAYED) << "Close Port is offered while the link is open";
        EXPECT_EQ(sClosed, "Comm ports closed");
        EXPECT_TRUE(qsAsked.empty()) << qsAsked.front();
        DeleteFileA(sFile.c_str());
    }
}

TEST(Link_main_window, Unknown_release_asks_the_compatibility_question)
{
    pfnShell_message_box_replace(Scripted_box);
    const std::string sFile = Handpiece_file(SIM_KIND_TW_USB, "TW0A.00.20.00", [](Sim_state &st) {
        std::fill(st.qbyIdentity.begin() + 78, st.qbyIdentity.begin() + 104, 0);
        std::memcpy(&st.qbyIdentity[78], "Ver 9.99", 8);
        std::copy(st.qbyIdentity.begin(), st.qbyIdentity.end(), st.qbyFlash.begin() + dSIM_TW_IDENTITY_FLASH);
    });
    qsAsked.clear();
    std::uint32_t tLink = 0;
    Run_program([&] {
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
        tLink = Link_session().Main_comm.tLink;
    });
    EXPECT_EQ(tLink, LINK_UP | LINK_TRY_USB | LINK_ERR_TARGET);
    bool bAsked = false;
    for (const std::string &s : qsAsked)
        bAsked = bAsked || s == "Ver 9.99|Interface version is not compatable.\r\nClose communications (recommended)?";
    EXPECT_TRUE(bAsked) << (qsAsked.empty() ? "nothing asked" : qsAsked.front());
    DeleteFileA(sFile.c_str());
}

} // namespace
