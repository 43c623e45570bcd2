// Device layer, window-free part: the request record and the simulated backend.
#include "link/device.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sim/sim.h"

namespace {

bool g_record = true;
std::vector<DEV_REQUEST> g_requests;
constexpr std::size_t kRecordMax = 200000;

Sim_device *g_device = nullptr;
std::string g_path;

struct Sim_handle {
    std::uint32_t dGeneration;
};
std::set<Sim_handle *> g_handles;

std::uint64_t now_ms()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The simulated handpiece keeps its file current by itself, as a real one keeps its
// memory whatever the program does: a timer of its own writes the changes that wait
// between requests (a program killed while it sits idle loses nothing the save gap
// does not allow). g_device_mutex guards the device pointer against that timer.
std::recursive_mutex g_device_mutex;
std::mutex g_timer_mutex;
std::condition_variable g_timer_wake;
bool g_timer_stop = false;
std::thread g_timer;
constexpr auto kIdle_tick = std::chrono::milliseconds(20);

void idle_timer()
{
    std::unique_lock<std::mutex> wait_lock(g_timer_mutex);
    while (!g_timer_wake.wait_for(wait_lock, kIdle_tick, [] { return g_timer_stop; })) {
        std::lock_guard<std::recursive_mutex> lock(g_device_mutex);
        if (g_device) vSim_idle(g_device, now_ms());
    }
}

void start_idle_timer()
{
    if (!g_timer.joinable()) g_timer = std::thread(idle_timer);
}

// At the end of the program the timer stops and the running handpiece writes what it
// still holds.
struct Exit_flush {
    ~Exit_flush()
    {
        if (g_timer.joinable()) {
            {
                std::lock_guard<std::mutex> lock(g_timer_mutex);
                g_timer_stop = true;
            }
            g_timer_wake.notify_all();
            g_timer.join();
        }
        std::lock_guard<std::recursive_mutex> lock(g_device_mutex);
        if (g_device) vSim_flush(g_device);
    }
} g_exit_flush;

// The handpiece file named by TINTWAND_SIM, as UTF-8 (on Windows read as wide
// characters, so a name outside the ANSI code page works).
const char *sim_path()
{
#ifdef _WIN32
    const wchar_t *w = _wgetenv(L"TINTWAND_SIM");
    if (!w || !*w) return nullptr;
    static std::string s;
    const std::u8string u = std::filesystem::path(w).u8string();
    s.assign(u.begin(), u.end());
    return s.c_str();
#else
    const char *p = std::getenv("TINTWAND_SIM");
    return (p && *p) ? p : nullptr;
#endif
}

DEV_HANDLE open_sim(std::uint32_t driver)
{
    std::lock_guard<std::recursive_mutex> lock(g_device_mutex);
    Sim_device *d = pDev_sim_device();
    std::uint32_t generation = 0;
    DEV_HANDLE result = hDev_invalid();
    if (d && iSim_driver(d) == driver && bSim_open(d, now_ms(), &generation)) {
        auto *h = new Sim_handle{generation};
        g_handles.insert(h);
        result = h;
    }
    vDev_note(0, nullptr, 0, nullptr, 0, 0, result != hDev_invalid());
    return result;
}

} // namespace

void vDev_note(std::uint32_t dCode, const void *pIn, std::uint32_t dIn, const void *pOut, std::uint32_t dOut,
               std::uint32_t dReturned, bool bResult)
{
    if (!g_record) return;
    if (g_requests.size() >= kRecordMax) g_requests.erase(g_requests.begin(), g_requests.begin() + kRecordMax / 2);
    DEV_REQUEST r;
    r.dCode = dCode;
    if (pIn && dIn)
        r.qbyIn.assign(static_cast<const std::uint8_t *>(pIn), static_cast<const std::uint8_t *>(pIn) + dIn);
    if (pOut && dOut)
        r.qbyOut.assign(static_cast<const std::uint8_t *>(pOut), static_cast<const std::uint8_t *>(pOut) + dOut);
    r.dReturned = dReturned;
    r.bResult = bResult;
    g_requests.push_back(std::move(r));
}

void vDev_record(bool bOn)
{
    g_record = bOn;
}
void vDev_record_clear()
{
    g_requests.clear();
}
const std::vector<DEV_REQUEST> &Dev_requests()
{
    return g_requests;
}

Sim_device *pDev_sim_device()
{
    std::lock_guard<std::recursive_mutex> lock(g_device_mutex);
    const char *p = sim_path();
    if (!p) return nullptr;
    if (g_device && g_path == p) return g_device;
    vDev_sim_reload();
    Sim_state st;
    if (!bSim_load(p, &st, nullptr)) return nullptr;
    g_path = p;
    g_device = pSim_create(st, g_path);
    start_idle_timer();
    return g_device;
}

void vDev_sim_reload()
{
    std::lock_guard<std::recursive_mutex> lock(g_device_mutex);
    if (g_device) vSim_destroy(g_device);
    g_device = nullptr;
    g_path.clear();
    // Handles of the forgotten device stay allocated until closed but answer nothing.
    for (Sim_handle *h : g_handles) h->dGeneration = 0;
}

DEV_HANDLE hDev_sim_open_interface()
{
    return open_sim(1);
}

DEV_HANDLE hDev_sim_open_name(const char *szName)
{
    if (!szName || (std::strcmp(szName, "\\\\.\\Tntwnd0-0") != 0 && std::strcmp(szName, "\\\\.\\ezusb-0") != 0)) {
        vDev_note(0, szName, szName ? static_cast<std::uint32_t>(std::strlen(szName)) : 0, nullptr, 0, 0, false);
        return hDev_invalid();
    }
    return open_sim(2);
}

bool bDev_sim_ioctl(DEV_HANDLE h, std::uint32_t dCode, const void *pIn, std::uint32_t dIn, void *pOut,
                    std::uint32_t dOut, std::uint32_t *pdReturned)
{
    std::uint32_t got = 0;
    bool ok = false;
    auto *sh = static_cast<Sim_handle *>(h);
    const bool sends_out = dCode == dSIM_EZ_BULK_WRITE;
    std::vector<std::uint8_t> sent;
    if (sends_out && pOut && dOut)
        sent.assign(static_cast<std::uint8_t *>(pOut), static_cast<std::uint8_t *>(pOut) + dOut);
    {
        std::lock_guard<std::recursive_mutex> lock(g_device_mutex);
        if (g_handles.count(sh) && g_device && sh->dGeneration != 0) {
            std::span<const std::uint8_t> in(static_cast<const std::uint8_t *>(pIn), pIn ? dIn : 0);
            std::span<std::uint8_t> out(static_cast<std::uint8_t *>(pOut), pOut ? dOut : 0);
            ok = bSim_request(g_device, sh->dGeneration, dCode, in, out, &got, now_ms());
        }
    }
    if (pdReturned) *pdReturned = got;
    if (sends_out)
        vDev_note(dCode, pIn, dIn, sent.data(), static_cast<std::uint32_t>(sent.size()), got, ok);
    else
        vDev_note(dCode, pIn, dIn, pOut, ok ? got : 0, got, ok);
    return ok;
}

void vDev_sim_close(DEV_HANDLE h)
{
    auto *sh = static_cast<Sim_handle *>(h);
    std::lock_guard<std::recursive_mutex> lock(g_device_mutex);
    const bool known = g_handles.erase(sh) > 0;
    if (known) delete sh;
    if (g_device) vSim_flush(g_device); // closing the port leaves the file up to date
    vDev_note(1, nullptr, 0, nullptr, 0, 0, known);
}
