// Benchmark, not a test: the flash programmer writes a whole 384 KB image into a
// simulated handpiece, once into a bare chip in boot mode 2 and once into a Pocket
// in user mode 7 (every block, the first block to program set to 0), with the
// program's real waits. Prints each run's wall time beside the sum of the waits
// the programmer asked for (its floor); the goal is a ratio of at most 1.10.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_session.h"
#include "app/renesas_flash_dlg.h"
#include "app/seat_app.h"
#include "link/device.h"
#include "link/link.h"
#include "link/seat.h"
#include "link/usb.h"
#include "model/version_table.h"
#include "app/dialogs.h"
#include "app/progress.h"
#include "sim/sim.h"
#include "tests/support/flash_room.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/srecord_text.h"

namespace {

bool bChoose_all(HWND, const char *)
{
    for (FLASH_block &B : gFlash_image.qBlocks) B.bSelected = 1;
    return true;
}

double dSeconds()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

bool bRun(const char *szName, std::uint32_t iKind, const std::string &sFile)
{
    LINK_session &S = Link_session();
    Sim_new_options opt;
    opt.iKind = iKind;
    Sim_state st;
    std::string sWhy;
    if (!bSim_new(opt, &st, &sWhy) || !bSim_save(sFile, st, &sWhy)) {
        std::printf("%s: %s\n", szName, sWhy.c_str());
        return false;
    }
    _putenv_s("TINTWAND_SIM", sFile.c_str());
    vDev_sim_reload();
    if (Link_session().lpComm) vLink_close(S);
    std::memset(&Link_session().Main_comm, 0, sizeof Link_session().Main_comm);
    Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
    Link_session().Main_comm.hUSB = INVALID_HANDLE_VALUE;
    Link_session().Main_comm.hRS232 = INVALID_HANDLE_VALUE;
    Link_session().Main_comm.iPort = LINK_PORT_USB;
    Link_session().dLink_search_index = 0;
    if (iLink_search(S, &Link_session().Main_comm) != 1) {
        std::printf("%s: the link did not open: %s\n", szName, Link_session().Main_comm.szStatus);
        return false;
    }
    HWND h = reinterpret_cast<HWND>(Dlg_open(DLG_RENESAS_FLASH, 0));
    if (!h) return false;
    bFlash_load_builtin(0);
    bSrec_generate_text();
    gFlash_image.dFirst_block = 0;
    Ren_flash_state().dWaits_ms = 0;
    Link_session().dAbort_state = ABORT_RUNNING;
    // The technician sees the dialog before choosing Write: its first drawing (half a
    // second under Wine) is not part of programming.
    Dlg_wait_ms(300);
    const double dStart = dSeconds();
    SendMessageA(h, WM_COMMAND, 2284, 0); // FLASH, Write
    while (Ren_flash_state().dOperation != RFP_NONE) SendMessageA(h, WM_COMMAND, DLG_UPDATE, 0);
    const double dWall = dSeconds() - dStart;
    char szStatus[200] = "";
    GetDlgItemTextA(h, 5367, szStatus, sizeof szStatus);
    const double dFloor = Ren_flash_state().dWaits_ms / 1000.0;
    std::printf("%-28s wall %7.2f s   prescribed waits %7.2f s   ratio %.3f (goal 1.10)   \"%s\"\n", szName, dWall,
                dFloor, dFloor > 0 ? dWall / dFloor : 0.0, szStatus);
    SendMessageA(h, WM_COMMAND, IDCANCEL, 0);
    vLink_close(S);
    return std::strcmp(szStatus, "FLASH Program Completed OK") == 0;
}

} // namespace

int main()
{
    wt_test_support::vGive_flash_room();
    vVersion_sizes_start(Link_session().Copies.qdWindows_size);
    vApp_fill_seats(); // the program's own waits, clock and progress display
    Dlg_register(DLG_RENESAS_FLASH, 0, 0, 0, "", 0, "KRV_COMM_RENESAS_FLASH_DLG", Renesas_flash_dlg_proc);
    pfnRen_choose_blocks_replace(bChoose_all);
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    const std::string sFile = std::string(szTemp) + "bench_renesas.hp";
    std::printf("Programming the whole 384 KB image through the flash programmer:\n");
    const bool bBoot = bRun("bare chip, boot mode 2", SIM_KIND_BOOT, sFile);
    const bool bUser = bRun("Pocket, user mode 7", SIM_KIND_POCKET, sFile);
    DeleteFileA(sFile.c_str());
    return bBoot && bUser ? 0 : 1;
}
