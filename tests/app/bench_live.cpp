// Benchmark of the live data view: the time to draw one frame of each view with a
// full history of 1000 records, for a simulated Pocket and a first-generation
// handpiece, beside the 5 ms goal; the delay from a poll to the plot on the screen
// beside the poll alone (measured in the same run); and the redraws while live data
// runs beside the most the 200 ms throttle allows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialogs.h"
#include "app/live_data_dlg.h"
#include "app/main.h"
#include "base/message_box.h"
#include "link/device.h"
#include "link/host.h"
#include "link/xfer_core.h"
#include "link/xfer_records.h"
#include "resources/live_ids.h"
#include "resources/shell_ids.h"
#include "sim/sim.h"

namespace {

double dMs()
{
    static LARGE_INTEGER f{};
    if (!f.QuadPart) QueryPerformanceFrequency(&f);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) Dlg_pump_message(&msg);
}

void Click(HWND hDlg, int id, bool bCheck)
{
    CheckDlgButton(hDlg, id, bCheck ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
}

// One frame of the plot, drawn into the plot control's device context as its
// WM_DRAWITEM draws it (full: frame, grid and labels too).
double Frame_ms(HWND hPlot, bool bFull, int n)
{
    RECT rc;
    GetClientRect(hPlot, &rc);
    HDC dc = GetDC(hPlot);
    const double t0 = dMs();
    for (int i = 0; i < n; ++i) Live_data_draw(dc, rc, bFull);
    const double ms = (dMs() - t0) / n;
    ReleaseDC(hPlot, dc);
    return ms;
}

const char *szName = "";
bool bTW = false;

void Bench()
{
    LINK_session &S = Link_session();
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_OPEN_USB, 0);
    SendMessageA(Main.hMain_window, WM_COMMAND, IDM_LIVE_DATA, 0);
    HWND hDlg = Dlg_window(DLG_LIVE_DATA);
    if (!hDlg) {
        std::printf("%s: the live data view did not open\n", szName);
        return;
    }
    SetWindowPos(hDlg, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    if (bTW) {
        Click(hDlg, IDC_LIVE_LAMP, true);
        Click(hDlg, IDC_LIVE_SHUTTER, true);
    } else {
        SendMessageA(hDlg, WM_COMMAND, IDC_LIVE_INNER_ON, 0);
    }
    Click(hDlg, IDC_LIVE_LIVE, true);
    // A full history: 1000 records read from the handpiece.
    LIVE_history &h = Live_data_history();
    for (int i = 0; i < 1000; ++i) {
        if (bTW ? bXfer_data(S, XFER_UPLOAD) : bXfer_data_twii(S, XFER_UPLOAD))
            vLive_record(h, bTW ? LIVE_VIEW_TW : LIVE_VIEW_TWII,
                         bTW ? static_cast<const void *>(&Link_session().Xfer.gTW_data)
                             : &Link_session().Xfer.gTWII_data);
    }
    Live_data_stability(100); // statistics over the last 100 records
    HWND hPlot = GetDlgItem(hDlg, IDC_LIVE_PLOT);
    Pump();
    const int n = 200;
    struct View {
        const char *sz;
        int radio, other;
        bool data;
    } views[] = {{"spectrum", IDC_LIVE_SPECTRUM, IDC_LIVE_CHANNELS, false},
                 {"spectrum + table", IDC_LIVE_SPECTRUM, IDC_LIVE_CHANNELS, true},
                 {"channels + table", IDC_LIVE_CHANNELS, IDC_LIVE_SPECTRUM, true}};
    for (const View &v : views) {
        CheckDlgButton(hDlg, v.other, BST_UNCHECKED);
        Click(hDlg, v.radio, true);
        Click(hDlg, IDC_LIVE_DATA, v.data);
        Pump();
        const double full = Frame_ms(hPlot, true, n), live = Frame_ms(hPlot, false, n);
        std::printf("%s %-17s frame with %u records: %.3f ms live, %.3f ms full redraw (goal 5.000 ms)\n", szName, v.sz,
                    h.dSample_count + 1, live, full);
    }
    // Poll to screen: the poll, the tick's update command and the plot drawn.
    const std::uint32_t want = Dlg_events_wanted();
    double poll = 0, total = 0;
    int counted = 0;
    for (int i = 0; i < 20; ++i) {
        Sleep(220); // past the 200 ms throttle of the redraw, without the program's own tick
        const std::uint32_t draws = Live_data_draws();
        const double t0 = dMs();
        const std::uint32_t ev = iHost_poll(S, want);
        const double t1 = dMs();
        Dlg_tick(ev);
        // Messages are handled until the plot is on the screen (at most a second).
        MSG msg;
        while (Live_data_draws() == draws && dMs() - t0 < 1000.0) {
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                Dlg_pump_message(&msg);
            else
                UpdateWindow(hPlot);
        }
        const double t2 = dMs();
        if ((ev & 0x2) && Live_data_draws() > draws) {
            poll += t1 - t0;
            total += t2 - t0;
            ++counted;
        }
    }
    if (counted)
        std::printf("%s poll-to-screen delay: %.3f ms over %d polls; the poll alone: %.3f ms (floor, same run)\n",
                    szName, total / counted, counted, poll / counted);
    // The throttle while live data runs through the program's own tick (a new record
    // every poll, 20 a second).
    const std::uint32_t draws = Live_data_draws();
    const double t0 = dMs();
    Dlg_wait_ms(2000);
    const double ms = dMs() - t0;
    std::printf("%s redraws in %.0f ms of live data: %u (at most %u with the 200 ms throttle)\n", szName, ms,
                Live_data_draws() - draws, static_cast<unsigned>(ms / 200.0) + 1);
}

void CALLBACK During(HWND, UINT, UINT_PTR uId, DWORD)
{
    KillTimer(nullptr, uId);
    Bench();
    if (Main.hMain_window) PostMessageA(Main.hMain_window, WM_CLOSE, 0, 0);
}

int Quiet_box(HWND, const char *, const char *, UINT)
{
    return IDNO;
}

} // namespace

int main()
{
    pfnShell_message_box_replace(Quiet_box);
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    for (std::uint32_t kind : {SIM_KIND_POCKET, SIM_KIND_TW_USB}) {
        bTW = kind == SIM_KIND_TW_USB;
        szName = bTW ? "Tintwand:" : "Pocket:  ";
        const std::string file = std::string(szTemp) + "bench_live_" + std::to_string(GetCurrentProcessId()) + ".hp";
        Sim_new_options o;
        o.iKind = kind;
        Sim_state st;
        std::string why;
        if (!bSim_new(o, &st, &why) || !bSim_save(file, st, &why)) {
            std::printf("handpiece: %s\n", why.c_str());
            return 1;
        }
        _putenv_s("TINTWAND_SIM", file.c_str());
        vDev_sim_reload();
        vLive_history_clear(Live_data_history());
        SetTimer(nullptr, 0, 200, During);
        Main_run(GetModuleHandleA(nullptr));
        if (KRV_COMM_DLG *p = Live_data_record()) p->dView = 0;
        DeleteFileA(file.c_str());
    }
    return 0;
}
