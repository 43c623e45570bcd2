// The live data view (dialog 15) in the program's own process against simulated
// handpieces of both generations: the tick's poll fills the history in order, also
// across its end at 1000; the lamp, shutter and LED switches reach the handpiece,
// which reports them back in its live records; the spectrum and channel views are
// drawn (screenshots in the shots folder).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "app/dialogs.h"
#include "app/live_data_dlg.h"
#include "app/measurement_dlg.h"
#include "app/main.h"
#include "base/message_box.h"
#include "link/device.h"
#include "link/host.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "resources/live_ids.h"
#include "resources/utility_ids.h"
#include "resources/shell_ids.h"
#include "shade/shade_match.h"
#include "sim/sim.h"
#include "tests/support/sim_handpiece.h"
#include "tests/support/win_shot.h"
#include "tests/support/main_run.h"

namespace {

std::vector<std::string> qsAsked;
int Record_box(HWND, const char *szText, const char *szCaption, UINT)
{
    qsAsked.push_back(std::string(szCaption ? szCaption : "") + "|" + (szText ? szText : ""));
    return IDNO;
}

// Its work starts 200 ms after the program opens.
void Run_program(std::function<void()> fn)
{
    wt_test_support::Run_program(std::move(fn), 200);
}

// A click on a check box or button of the dialog, as the user's would arrive.
void Click(HWND hDlg, int id, bool bCheck)
{
    CheckDlgButton(hDlg, id, bCheck ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
}
void Press(HWND hDlg, int id)
{
    SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
}
bool Checked(HWND hDlg, int id)
{
    return IsDlgButtonChecked(hDlg, id) == BST_CHECKED;
}
std::string Text(HWND hDlg, int id)
{
    char sz[9000] = {};
    GetDlgItemTextA(hDlg, id, sz, sizeof sz);
    return sz;
}

// Lets the program's tick poll for a while, then makes sure the plot is on screen.
void Settle(HWND hDlg, DWORD ms)
{
    Dlg_wait_ms(ms);
    RedrawWindow(hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Dlg_wait_ms(50);
}

// Lets the program's tick poll until what the test waits for has come (at most
// ms_max: a loaded machine polls slower), then makes sure the plot is on screen.
template <class Pred> void Settle_until(HWND hDlg, Pred done, DWORD ms_max = 15000)
{
    const DWORD dStart = GetTickCount();
    while (!done() && GetTickCount() - dStart < ms_max) Dlg_wait_ms(50);
    Settle(hDlg, 0);
}

struct Live_data_dlg : ::testing::Test {
    std::string sFile;
    void Make(std::uint32_t iKind)
    {
        pfnShell_message_box_replace(Record_box);
        qsAsked.clear();
        char szTemp[MAX_PATH];
        GetTempPathA(sizeof szTemp, szTemp);
        sFile = std::string(szTemp) + "live_dlg_" + std::to_string(GetCurrentProcessId()) + ".hp";
        Sim_new_options o;
        o.iKind = iKind;
        ASSERT_NO_FATAL_FAILURE(wt_test_support::Plug_sim_handpiece(sFile, o));
        // The view's history lasts as long as the program; each test starts it afresh.
        vLive_history_clear(Live_data_history());
    }
    void TearDown() override { DeleteFileA(sFile.c_str()); }
    static HWND Open()
    {
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
        SendMessageA(Main.hMain_window, WM_COMMAND, IDM_LIVE_DATA, 0);
        return Dlg_window(DLG_LIVE_DATA);
    }
    // The same, whole on the screen for the shots; the view it opened with in *pdView.
    static HWND Open_whole(std::uint32_t *pdView)
    {
        HWND hDlg = Open();
        if (!hDlg) return nullptr;
        *pdView = Live_data_record()->dView;
        SetWindowPos(hDlg, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
        return hDlg;
    }
    // The view word of the main window's record is kept for the program's life; the
    // next test's link chooses it afresh.
    static std::uint32_t View_and_forget()
    {
        KRV_COMM_DLG *p = Live_data_record();
        const std::uint32_t v = p ? p->dView : 0;
        if (p) p->dView = 0;
        return v;
    }
};

TEST_F(Live_data_dlg, Pocket_records_live_data_in_order_and_reports_the_LEDs_it_was_told)
{
    Make(SIM_KIND_POCKET);
    std::uint32_t count = 0, view = 0, led_after_inner = 0, led_after_outer = 0, led_after_off = 0;
    bool ordered = true, inner_boxes = false, outer_boxes = false;
    std::string title, inner_text, header, stab, channels;
    float princ_550 = 0.0f;
    Run_program([&] {
        HWND hDlg = Open_whole(&view);
        ASSERT_NE(hDlg, nullptr);
        Click(hDlg, IDC_LIVE_LIVE, true);
        Press(hDlg, IDC_LIVE_INNER_ON);
        inner_text = Text(hDlg, IDC_LIVE_INNER_ON);
        const LIVE_history &h = Live_data_history();
        Settle_until(hDlg, [&] { return h.qTWII[h.dSample_index].tLED == 0x300000u; });
        led_after_inner = h.qTWII[h.dSample_index].tLED;
        inner_boxes =
            Checked(hDlg, IDC_LIVE_LED1 + 1) && Checked(hDlg, IDC_LIVE_LED1 + 3) && !Checked(hDlg, IDC_LIVE_LED1);
        Press(hDlg, IDC_LIVE_OUTER_ON);
        Settle_until(hDlg, [&] { return h.qTWII[h.dSample_index].tLED == 0xF300000u && h.dSample_count >= 5; });
        led_after_outer = h.qTWII[h.dSample_index].tLED;
        const std::uint32_t dOuter_on = h.dSample_count; // the first record with the outer LEDs on
        outer_boxes = Checked(hDlg, IDC_LIVE_LED1) && Checked(hDlg, IDC_LIVE_LED1 + 5);
        count = h.dSample_count;
        for (std::uint32_t i = 2; i <= h.dSample_count; ++i)
            ordered = ordered && h.qTWII[i].dTime > h.qTWII[i - 1].dTime;
        float curves[LIVE_CURVES][LIVE_BANDS];
        vLive_curves(LIVE_VIEW_TWII, &h.qTWII[h.dSample_index], Link_session().Copies.gTW_setup,
                     Link_session().Copies.gTWII_setup, Link_session().Xfer.gTUVO_shade, curves);
        princ_550 = curves[LIVE_PRINC][15];
        char sz[120];
        GetWindowTextA(hDlg, sz, sizeof sz);
        title = sz;
        header = Text(hDlg, IDC_LIVE_HEADER);
        win_shot::save_named(hDlg, "live_pocket_spectrum");

        Live_data_stability(10); // as "Stab[]" sets it
        CheckDlgButton(hDlg, IDC_LIVE_SPECTRUM, BST_UNCHECKED);
        Click(hDlg, IDC_LIVE_CHANNELS, true);
        Click(hDlg, IDC_LIVE_DATA, true);
        // The statistics cover the last ten records: all of them with the same LEDs on.
        Settle_until(hDlg, [&] { return h.dSample_count >= dOuter_on + 11; });
        stab = Text(hDlg, IDC_LIVE_STAB);
        channels = Text(hDlg, IDC_LIVE_TABLE);
        win_shot::save_named(hDlg, "live_pocket_channels");

        Press(hDlg, IDC_LIVE_INNER_ON); // "Inner Off": every LED off
        Settle_until(hDlg, [&] { return h.qTWII[h.dSample_index].tLED == 0u; });
        led_after_off = h.qTWII[h.dSample_index].tLED;
        View_and_forget();
    });
    EXPECT_EQ(view, LIVE_VIEW_TWII);
    EXPECT_EQ(title, "View Live Data Spectrum");
    EXPECT_EQ(header.rfind("TWII_data:", 0), 0u) << header;
    EXPECT_EQ(inner_text, "Inner Off");
    EXPECT_GE(count, 5u) << "the tick's poll recorded live data";
    EXPECT_TRUE(ordered) << "the history keeps the records in the order of the handpiece's clock";
    EXPECT_EQ(led_after_inner, 0x300000u) << "the handpiece reports the inner LEDs it was told";
    EXPECT_TRUE(inner_boxes);
    EXPECT_EQ(led_after_outer, 0xF300000u);
    EXPECT_TRUE(outer_boxes);
    EXPECT_EQ(led_after_off, 0u) << "switching the inner LEDs off switches every LED off";
    EXPECT_GT(princ_550, 45.0f) << "the tooth reflects about half the light at 550 nm";
    EXPECT_LT(princ_550, 80.0f);
    EXPECT_EQ(stab, "Stab[10]");
    // Channel 1 over the last ten records: its value, a small spread and a minimum
    // and maximum near it.
    const std::size_t row = channels.find("01 S:");
    ASSERT_NE(row, std::string::npos) << channels;
    float v = 0, dif = -1, mn = 0, mx = 0, ave = 0;
    ASSERT_EQ(std::sscanf(channels.c_str() + channels.find('\t', row), "%f %f %f %f %f", &v, &dif, &mn, &mx, &ave), 5)
        << channels;
    EXPECT_GT(dif, 0.0f) << "the readings carry a little noise";
    EXPECT_LT(dif, 5.0f);
    EXPECT_LE(mn, ave);
    EXPECT_LE(ave, mx);
    EXPECT_GT(mn, 0.0f);
    EXPECT_TRUE(qsAsked.empty()) << qsAsked.front();
}

TEST_F(Live_data_dlg, First_generation_history_stays_in_order_across_its_end_and_the_lamp_is_reported)
{
    LINK_session &S = Link_session();
    Make(SIM_KIND_TW_USB);
    std::uint32_t count = 0, index = 0, by_lamp = 0, view = 0, illum = 0;
    float princ_550 = 0.0f, inner_550 = 0.0f, ring_550 = 0.0f;
    bool ordered = true, last_newest = false;
    std::string table;
    Run_program([&] {
        HWND hDlg = Open_whole(&view);
        ASSERT_NE(hDlg, nullptr);
        // The boxes follow the records the handpiece sends: live data first, then the
        // switches one after the other, as a user's clicks come.
        Click(hDlg, IDC_LIVE_LIVE, true);
        Settle(hDlg, 300);
        Click(hDlg, IDC_LIVE_LAMP, true);
        Settle(hDlg, 300);
        Click(hDlg, IDC_LIVE_SHUTTER, true);
        Settle(hDlg, 300);
        illum = Link_session().Host.qdHost[HOST_W_COMM_ILLUM];
        // The tick's work, run as fast as the handpiece answers: 1010 polls.
        for (int i = 0; i < 1010; ++i) {
            Dlg_tick(iHost_poll(S, Dlg_events_wanted()));
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) Dlg_pump_message(&msg);
        }
        const LIVE_history &h = Live_data_history();
        count = h.dSample_count;
        index = h.dSample_index;
        for (std::uint32_t i = 2; i < LIVE_HISTORY; ++i) ordered = ordered && h.qTW[i].dTime > h.qTW[i - 1].dTime;
        last_newest = h.qTW[999].dTime == Link_session().Xfer.gTW_data.dTime;
        by_lamp = h.qTW[999].byLamp;
        float curves[LIVE_CURVES][LIVE_BANDS];
        vLive_curves(LIVE_VIEW_TW, &h.qTW[999], Link_session().Copies.gTW_setup, Link_session().Copies.gTWII_setup,
                     Link_session().Xfer.gTUVO_shade, curves);
        princ_550 = curves[LIVE_PRINC][15];
        inner_550 = curves[LIVE_INNER][15];
        ring_550 = curves[LIVE_RING][15];
        Settle(hDlg, 300);
        win_shot::save_named(hDlg, "live_tw_spectrum");
        CheckDlgButton(hDlg, IDC_LIVE_SPECTRUM, BST_UNCHECKED);
        Click(hDlg, IDC_LIVE_CHANNELS, true);
        Click(hDlg, IDC_LIVE_DATA, true);
        Settle(hDlg, 300);
        table = Text(hDlg, IDC_LIVE_TABLE);
        win_shot::save_named(hDlg, "live_tw_channels");
        View_and_forget();
    });
    EXPECT_EQ(view, LIVE_VIEW_TW);
    EXPECT_EQ(illum, 0x3u) << "the handpiece reports lamp and shutter as told";
    EXPECT_EQ(count, 999u);
    EXPECT_EQ(index, 999u);
    EXPECT_TRUE(ordered) << "slots 1 .. 999 follow the handpiece's clock";
    EXPECT_TRUE(last_newest) << "the last slot holds the newest record";
    EXPECT_EQ(by_lamp & 0x6u, 0x6u) << "lamp and shutter reported in the live record";
    EXPECT_GT(inner_550, 45.0f) << "the lamp through the tooth-coloured surface";
    EXPECT_LT(ring_550, inner_550);
    EXPECT_GT(princ_550, ring_550) << "the principal curve mixes inner and ring by the Tooth table's gains";
    EXPECT_LT(princ_550, inner_550);
    EXPECT_NE(table.find("01 SpecI("), std::string::npos) << table;
    EXPECT_NE(table.find("23 Lamp("), std::string::npos) << table;
    EXPECT_TRUE(qsAsked.empty()) << qsAsked.front();
}

// The measurement details of a measurement made from the dialog: the handpiece's
// shade match against its own tables decodes to shade names, distances and a decision.
struct Meas_result {
    std::string title, report, parms_title, parms, triad_title, cleared;
    std::uint32_t method = 0;
    bool shades_in_order = true, best_close = false;
    bool parms_ticked = false, shade_ticked = true;
};

Meas_result Measure_and_read(const char *szShots)
{
    Meas_result r;
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_MEASUREMENT, 0);
    HWND hDlg = Dlg_window(DLG_MEASUREMENT);
    if (!hDlg) return r;
    SetWindowPos(hDlg, HWND_TOP, 0, 0, 900, 600, 0);
    Press(hDlg, IDC_MEAS_MEASURE);
    Dlg_wait_ms(700); // the status poll fetches the new results and details
    Press(hDlg, IDC_MEAS_UPLOAD);
    Settle(hDlg, 100);
    char sz[300];
    GetWindowTextA(hDlg, sz, sizeof sz);
    r.title = sz;
    r.report = Text(hDlg, IDC_MEAS_REPORT);
    const TUVO_shade_details &d = Link_session().Xfer.gTUVO_shade_details;
    r.method = d.tHeritage_method;
    for (std::uint32_t k = 0; k < HERITAGE_SHADES; ++k) {
        r.shades_in_order = r.shades_in_order && d.qHeritage[k].iShade == k;
        if (std::strncmp(qsnHeritage[k], d.qsnHeritage[0], 26) == 0)
            r.best_close = d.qHeritage[k].qfDelta[11] < Link_session().Xfer.gTUVO_shade[d.iMaterial & 3].fDeltaE_max;
    }
    win_shot::save_named(hDlg, (std::string(szShots) + "_shade").c_str());
    SendMessageA(hDlg, WM_COMMAND, IDM_MEAS_TRIAD, 0);
    GetWindowTextA(hDlg, sz, sizeof sz);
    r.triad_title = sz;
    SendMessageA(hDlg, WM_COMMAND, IDM_MEAS_PARMS, 0);
    Settle(hDlg, 50);
    GetWindowTextA(hDlg, sz, sizeof sz);
    r.parms_title = sz;
    r.parms = Text(hDlg, IDC_MEAS_REPORT);
    HMENU m = GetMenu(hDlg);
    r.parms_ticked = (GetMenuState(m, IDM_MEAS_PARMS, MF_BYCOMMAND) & MF_CHECKED) != 0;
    r.shade_ticked = (GetMenuState(m, IDM_MEAS_SHADE, MF_BYCOMMAND) & MF_CHECKED) != 0;
    win_shot::save_named(hDlg, (std::string(szShots) + "_parms").c_str());
    SendMessageA(hDlg, WM_COMMAND, IDM_MEAS_SHADE, 0);
    SendMessageA(hDlg, WM_COMMAND, IDM_MEAS_HERITAGE, 0);
    SendMessageA(hDlg, WM_COMMAND, IDM_MEAS_CLEAR, 0);
    r.cleared = Text(hDlg, IDC_MEAS_REPORT);
    return r;
}

// The best-fit report's head: a Heritage shade, a tab and one of the result texts.
bool Best_fit_head(const std::string &s)
{
    const std::string head = s.substr(0, s.find("\r\n"));
    const std::size_t tab = head.find('\t');
    if (tab == std::string::npos) return false;
    bool named = false;
    for (const auto &n : qsnHeritage) named = named || head.substr(0, tab) == n;
    const std::string result = head.substr(tab + 1);
    bool known = result.empty();
    for (std::uint32_t t : {0x1u, 0x4u, 0x6u, 0x200u}) known = known || result == szShade_result_text(t);
    return named && known;
}

// What the details show alike for every kind (sFace its name in the titles): the
// Heritage best fit with its head and its shades in order, the named shade within the
// table's limit, the parameters' title, and no message.
void Expect_details_of(const Meas_result &r, const std::string &sFace)
{
    EXPECT_EQ(r.title, sFace + " Tuvo default Heritage Best Fit: Tooth");
    EXPECT_TRUE(Best_fit_head(r.report)) << r.report.substr(0, 80);
    EXPECT_TRUE(r.shades_in_order);
    EXPECT_TRUE(r.best_close) << "the named shade lies within the table's DeltaE limit";
    EXPECT_EQ(r.parms_title, sFace + " Measurement Parms: Tooth");
    EXPECT_TRUE(qsAsked.empty()) << qsAsked.front();
}

TEST_F(Live_data_dlg, Measurement_details_of_a_Pocket)
{
    Make(SIM_KIND_POCKET);
    Meas_result r;
    Run_program([&] { r = Measure_and_read("meas_pocket"); });
    Expect_details_of(r, "TWII");
    EXPECT_NE(r.report.find("\r\n\r\nShade:\tA1\tA2\tA3\tA3.5\tA4\tB1\t"), std::string::npos);
    EXPECT_NE(r.report.find("\r\n# Hits\t"), std::string::npos);
    EXPECT_NE(r.method & 0xFFFF, 0u) << "the handpiece reports a decision";
    EXPECT_EQ(r.triad_title, "TWII Tuvo default Triad Best Fit: Tooth");
    EXPECT_NE(r.parms.find("\r\nPrincipal\t"), std::string::npos);
    EXPECT_NE(r.parms.find("Material: 0, Tooth\r\n"), std::string::npos);
    EXPECT_TRUE(r.parms_ticked);
    EXPECT_FALSE(r.shade_ticked);
    EXPECT_EQ(r.cleared.rfind("\t\r\n\r\nShade:\tA1\t", 0), 0u) << "after Clear: no name, no result, all columns";
}

TEST_F(Live_data_dlg, Measurement_details_of_a_first_generation_handpiece)
{
    Make(SIM_KIND_TW_USB);
    Meas_result r;
    Run_program([&] { r = Measure_and_read("meas_tw"); });
    Expect_details_of(r, "Tintwand");
}

// What the user types into the number box of "Range[ ]", from a timer inside its loop.
std::string sRange_typed;
void CALLBACK Type_range(HWND, UINT, UINT_PTR uId, DWORD)
{
    HWND hBox = Dlg_window(DLG_BUTTON_BOX);
    if (!hBox || !IsWindowVisible(hBox)) return;
    KillTimer(nullptr, uId);
    for (int id : {IDC_BOX_ENTRY_DEC, IDC_BOX_ENTRY})
        if (IsWindowVisible(GetDlgItem(hBox, id))) SetDlgItemTextA(hBox, id, sRange_typed.c_str());
    PostMessageA(hBox, WM_COMMAND, IDOK, 0);
}

// The view opens whole inside the work area (it used to open left of the screen and
// below its bottom edge), and a zoom range above 32767 keeps the thumb where it was
// put: the scale is the range less the position, never more than the range.
TEST_F(Live_data_dlg, Opens_inside_the_work_area_and_zooms_a_large_range)
{
    Make(SIM_KIND_POCKET);
    RECT rc{}, rcWork{};
    int iPos_after = -1, iMax_after = -1;
    std::string sRange;
    Run_program([&] {
        HWND hDlg = Open();
        ASSERT_NE(hDlg, nullptr);
        GetWindowRect(hDlg, &rc);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoA(MonitorFromWindow(hDlg, MONITOR_DEFAULTTONEAREST), &mi);
        rcWork = mi.rcWork;
        sRange_typed = "50000";
        SetTimer(nullptr, 0, 50, Type_range);
        Press(hDlg, IDC_LIVE_RANGE);
        Dlg_wait_ms(100);
        sRange = Text(hDlg, IDC_LIVE_RANGE);
        HWND hBar = GetDlgItem(hDlg, IDC_LIVE_ZOOM);
        SendMessageA(hDlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40000), reinterpret_cast<LPARAM>(hBar));
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_POS | SIF_RANGE;
        GetScrollInfo(hBar, SB_CTL, &si);
        iPos_after = si.nPos;
        iMax_after = si.nMax;
        View_and_forget();
    });
    EXPECT_GE(rc.left, rcWork.left);
    EXPECT_GE(rc.top, rcWork.top);
    EXPECT_LE(rc.right, rcWork.right);
    EXPECT_LE(rc.bottom, rcWork.bottom);
    EXPECT_EQ(sRange, "Range: 50000");
    EXPECT_EQ(iMax_after, 50000);
    EXPECT_EQ(iPos_after, 40000) << "a position above 32767 is no negative number";
}

} // namespace
