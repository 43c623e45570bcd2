// How far the precise waits overshoot: for each duration, many waits measured on the
// performance counter; prints the prescribed time beside the average and the largest
// overshoot, and the share of waits that were short (must be 0).
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/wait.h"

namespace {
std::int64_t counter()
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    return li.QuadPart;
}
} // namespace

int main()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    const double us_per_tick = 1e6 / static_cast<double>(f.QuadPart);
    std::printf("precise wait, timer kind %d (2 high resolution, 1 ordinary)\n", iWait_timer_kind());
    std::printf("%8s %6s %14s %14s %6s\n", "wait ms", "runs", "avg over (us)", "max over (us)", "short");
    const std::uint32_t durations[] = {1, 2, 5, 8, 20, 50};
    bool any_short = false;
    for (std::uint32_t ms : durations) {
        const int runs = ms <= 8 ? 200 : 40;
        double sum = 0, worst = 0;
        int shorts = 0;
        for (int i = 0; i < runs; ++i) {
            const std::int64_t a = counter();
            vWait_ms(ms);
            const double over = static_cast<double>(counter() - a) * us_per_tick - ms * 1000.0;
            if (over < 0) ++shorts;
            sum += over;
            worst = std::max(worst, over);
        }
        any_short = any_short || shorts;
        std::printf("%8u %6d %14.0f %14.0f %6d\n", ms, runs, sum / runs, worst, shorts);
    }
    return any_short ? 1 : 0;
}
