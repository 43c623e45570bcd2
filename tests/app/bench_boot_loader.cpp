// Benchmark, not a test: the boot loader writes the built-in firmware into a
// simulated bare chip in boot mode 2 with the program's real waits and clock, the
// step command sent as fast as the dialog takes it. Prints the wall time from OK to
// the end beside the sum of the pauses the run asked for (its floor: 100 ms before
// every link search step, 500 ms before every block); the goal is at most 1.10.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_session.h"
#include "app/boot_loader_dlg.h"
#include "app/dialogs.h"
#include "app/seat_app.h"
#include "link/device.h"
#include "link/link.h"
#include "model/version_table.h"
#include "resources/boot_loader_ids.h"
#include "sim/sim.h"
#include "tests/support/flash_room.h"
#include "update/flash_image.h"

namespace {

double dSeconds()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

} // namespace

int main()
{
    wt_test_support::vGive_flash_room();
    vVersion_sizes_start(Link_session().Copies.qdWindows_size);
    vApp_fill_seats(); // the program's own waits, clock and progress display
    Dlg_register(DLG_TWII_BOOT_LOADER, 0, 0, 0, "", 0, "KRV_COMM_TWII_BOOT_LOADER_DLG", Boot_loader_dlg_proc);
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    const std::string sFile = std::string(szTemp) + "bench_boot_loader.hp";
    Sim_new_options opt;
    opt.iKind = SIM_KIND_BOOT;
    Sim_state st;
    std::string sWhy;
    if (!bSim_new(opt, &st, &sWhy) || !bSim_save(sFile, st, &sWhy)) {
        std::printf("%s\n", sWhy.c_str());
        return 1;
    }
    _putenv_s("TINTWAND_SIM", sFile.c_str());
    vDev_sim_reload();
    HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_TWII_BOOT_LOADER, 0));
    if (!h) return 1;
    SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0); // the instructions
    SendMessageA(h, WM_COMMAND, IDC_BLD_OK, 0);
    const double dStart = dSeconds();
    do {
        SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    } while (Boot_loader_state().dStep != BLD_IDLE);
    const double dWall = dSeconds() - dStart;
    const double dFloor = Boot_loader_state().dWaits_ms / 1000.0;
    const bool bOk = Boot_loader_state().bSuccess != 0;
    std::printf("Boot loader, built-in firmware into a bare chip:\n");
    std::printf("wall %7.2f s   prescribed waits %7.2f s   ratio %.3f (goal 1.10)   %s\n", dWall, dFloor,
                dFloor > 0 ? dWall / dFloor : 0.0, bOk ? "programmed" : Boot_loader_state().szMessage);
    SendMessageA(h, WM_COMMAND, IDCANCEL, 0);
    vDev_sim_reload();
    DeleteFileA(sFile.c_str());
    return bOk ? 0 : 1;
}
