// Runs the shipped wandtool.exe through a whole update of a simulated handpiece by
// itself: creates the handpiece file when it does not exist, opens the updater,
// presses OK, answers the backup-file question with Yes, saves screenshots of the
// release face, the start, the download and the end (BMP), and prints the outcome.
//
//   updater_drive <wandtool.exe> <handpiece file> [--shots FOLDER] [--timeout SECONDS]
//                 [--args TEXT] [--folder FOLDER] [--stop-at TEXT]
// --args: the program's command line after its name; --folder: its working folder
// (default: this program's); --stop-at: close the program as soon as the panel shows
// TEXT (a shorter run: the backup is saved before "Downloading software").
// Exit code: 0 completed (or stopped at TEXT), 1 failed or refused, 2 could not run.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/app/updater_driver.h"
#include "tests/support/win_shot.h"

namespace {

std::wstring widen(const char *sz)
{
    int n = MultiByteToWideChar(CP_ACP, 0, sz, -1, nullptr, 0);
    std::wstring s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, sz, -1, s.data(), n);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: updater_drive <wandtool.exe> <handpiece file> [--shots FOLDER] [--timeout SECONDS]\n"
                     "                     [--args TEXT] [--folder FOLDER] [--stop-at TEXT]\n");
        return 2;
    }
    std::string sShots, sArgs, sFolder, sStop_at;
    int dTimeout_s = 0;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--shots") sShots = argv[i + 1];
        if (std::string(argv[i]) == "--timeout") dTimeout_s = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--args") sArgs = argv[i + 1];
        if (std::string(argv[i]) == "--folder") sFolder = argv[i + 1];
        if (std::string(argv[i]) == "--stop-at") sStop_at = argv[i + 1];
    }

    const std::string sHandpiece = argv[2];
    if (GetFileAttributesA(sHandpiece.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Sim_state st;
        std::string why;
        Sim_new_options o;
        o.szVersion = "TW0A.00.24.00"; // an older release, so the calibration crosses layouts
        if (!bSim_new(o, &st, &why) || !bSim_save(sHandpiece, st, &why)) {
            std::fprintf(stderr, "updater_drive: %s\n", why.c_str());
            return 2;
        }
        std::printf("new simulated Pocket handpiece: %s (TW0A.00.24.00, serial H20)\n", sHandpiece.c_str());
    }

    updater_driver::Plan p;
    p.sProgram = widen(argv[1]);
    p.sArgs = widen(sArgs.c_str());
    p.sFolder = widen(sFolder.c_str());
    p.sHandpiece = sHandpiece;
    if (dTimeout_s > 0) p.dTimeout_s = dTimeout_s; // a busy machine takes longer
    p.on_main = [&](HWND hMain) {
        if (!sShots.empty()) win_shot::save_shot(hMain, sShots + "\\updater_release.bmp");
    };
    bool bStart = false, bDownload = false, bStopped = false;
    p.on_poll = [&](HWND hDlg, const std::string &sPanel) {
        if (!sStop_at.empty() && !bStopped && sPanel.find(sStop_at) != std::string::npos) {
            bStopped = true;
            std::printf("---- panel ----\n%s\n---------------\n", sPanel.c_str());
            PostMessageA(hDlg, WM_CLOSE, 0, 0);
        }
        if (sShots.empty()) return;
        if (!bStart) bStart = win_shot::save_shot(hDlg, sShots + "\\updater_start.bmp");
        if (!bDownload && sPanel.find("\r\nDownloading software-") != std::string::npos)
            bDownload = win_shot::save_shot(hDlg, sShots + "\\updater_download.bmp");
        if (updater_driver::at_rest(hDlg, sPanel)) win_shot::save_shot(hDlg, sShots + "\\updater_end.bmp");
    };
    std::printf("updating the simulated handpiece with wandtool ...\n");
    std::fflush(stdout);
    const updater_driver::Result r = updater_driver::run(p);
    if (!r.bDialog) {
        std::printf("the updater did not open\n");
        return 2;
    }
    if (!sStop_at.empty()) {
        std::printf("outcome: %s after %.0f s; wandtool %s\n", bStopped ? "STOPPED AS ASKED" : "NOT STOPPED",
                    r.dSeconds, r.bExited ? "ended" : "did not end");
        return bStopped && r.bExited ? 0 : 1;
    }
    std::printf("---- panel ----\n%s\n---------------\n", r.sPanel.c_str());
    const bool bDone = r.sFinal_button == "&Done" && r.sPanel.find("Update completed.") != std::string::npos;
    std::printf("outcome: %s after %.0f s; wandtool %s\n", bDone ? "UPDATE COMPLETED" : "NOT COMPLETED", r.dSeconds,
                r.bExited ? "ended" : "did not end");
    // From OK to the end, beside the waits the program itself prescribed in that time.
    if (r.dFloor_seconds > 0)
        std::printf("wall time %.1f s, pacing floor %.1f s (the waits wandtool prescribed), ratio %.3f\n",
                    r.dRest_seconds, r.dFloor_seconds, r.dRest_seconds / r.dFloor_seconds);
    else
        std::printf("wall time %.1f s, pacing floor not reported by this wandtool\n", r.dRest_seconds);
    return bDone ? 0 : 1;
}
