// Benchmark of the serial link: uploads every first-generation record over the cable
// (the catalogue, the identity, setup, normalisation, shade match details, results,
// the four shade tables and the PS block) from a handpiece served by `handsim serve`,
// and prints the wall time beside the sum of the pauses the protocol prescribed in the
// same run (command spacing, the pauses after headers and packets, the input discarded
// after replies). Goal: within 1.2x of that sum. Run with tools/bench-rs232.sh.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "link/link.h"
#include "app/seat_app.h"
#include "link/seat.h"
#include "link/rs232.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "base/progress_state.h"
#include "rs232_peer.h"

using namespace wt_test_support;

int main()
{
    LINK_session &S = Link_session();
    Served served(Make_handpiece("bench", {}), "COM9");
    if (!served.ready()) {
        std::fprintf(stderr, "bench_rs232: the handpiece is not served: %s\n", served.output().c_str());
        return 1;
    }
    vApp_fill_seats();
    static KRV_COMM comm;
    std::memset(&comm, 0, sizeof comm);
    comm.dSize = sizeof comm;
    comm.hUSB = INVALID_HANDLE_VALUE;
    comm.hRS232 = INVALID_HANDLE_VALUE;
    comm.iPort = 3;
    std::strcpy(comm.szPort, "COM2");
    if (bLink_RS232_identify(S, &comm) != 1) {
        std::fprintf(stderr, "bench_rs232: identification failed: %s\n", comm.szStatus);
        return 1;
    }
    struct {
        const char *name;
        XFER_record record;
        std::uint32_t table;
    } records[] = {{"catalogue", XFER_CATALOGUE, 0},
                   {"identity", XFER_VERSION, 0},
                   {"setup", XFER_TW_SETUP, 0},
                   {"normalisation", XFER_TW_NORM, 0},
                   {"shade match details", XFER_DETAILS, 0},
                   {"results", XFER_TW_RESULTS, 0},
                   {"tooth shade table", XFER_SHADES, 0},
                   {"tab shade table", XFER_SHADES, 1},
                   {"ceramic verify shade table", XFER_SHADES, 2},
                   {"ceramic measure shade table", XFER_SHADES, 3}};
    const int rounds = 3;
    double best_ratio = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::uint32_t paced_before = Link_session().RS232.dPaced_ms;
        LARGE_INTEGER f, t0, t1;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        for (const auto &r : records) {
            LARGE_INTEGER r0, r1;
            QueryPerformanceCounter(&r0);
            const std::uint32_t paced = Link_session().RS232.dPaced_ms;
            char text[64] = "";
            if (!bStruct_transfer(S, nullptr, &comm, r.record, r.table, XFER_UPLOAD, text)) {
                std::fprintf(stderr, "bench_rs232: %s: %s (%s)\n", r.name, text, comm.szStatus);
                return 1;
            }
            QueryPerformanceCounter(&r1);
            if (std::getenv("WT_BENCH_DETAIL"))
                std::printf("  %s: %.1f ms, pauses %u ms\n", r.name,
                            1000.0 * double(r1.QuadPart - r0.QuadPart) / double(f.QuadPart),
                            static_cast<unsigned>(Link_session().RS232.dPaced_ms - paced));
        }
        if (!bRS232_command(S, RS232_SEND_PS)) {
            std::fprintf(stderr, "bench_rs232: PS block: %s\n", comm.szStatus);
            return 1;
        }
        QueryPerformanceCounter(&t1);
        const double wall = 1000.0 * double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart);
        const double floor = Link_session().RS232.dPaced_ms - paced_before;
        const double ratio = wall / floor;
        if (round == 1 || ratio < best_ratio) best_ratio = ratio;
        std::printf("serial upload of all first-generation records, round %d: wall %.0f ms, prescribed pauses %.0f ms, "
                    "ratio %.2f (goal 1.20)\n",
                    round, wall, floor, ratio);
    }
    std::printf("best ratio %.2f (goal 1.20)\n", best_ratio);
    vLink_close(S);
    return 0;
}
