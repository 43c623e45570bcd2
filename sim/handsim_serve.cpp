// handsim serve: a first-generation handpiece's serial firmware on a COM port, until
// standard input closes or the program is stopped.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"
#include "sim/sim_serial.h"

int handsim_serve(const std::string &file, const std::string &port)
{
    Sim_state st;
    std::string why;
    if (!bSim_load(file, &st, &why)) {
        std::fprintf(stderr, "handsim: %s\n", why.c_str());
        return 2;
    }
    if (st.iKind != SIM_KIND_TW_USB) {
        std::fprintf(stderr, "handsim: only a first-generation handpiece (tw-usb) has a serial port\n");
        return 2;
    }
    const std::string device = "\\\\.\\" + port;
    HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "handsim: cannot open %s (error %lu)\n", port.c_str(), GetLastError());
        return 2;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = 56000;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    COMMTIMEOUTS timeouts{};
    // A read returns at once with what is there; the loop below paces itself.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &timeouts)) {
        std::fprintf(stderr, "handsim: %s does not take the port settings\n", port.c_str());
        CloseHandle(h);
        return 2;
    }
    const std::uint64_t start = GetTickCount64();
    Sim_device *dev = pSim_create(st, file);
    Sim_serial *serial = pSim_serial_create(dev, start);
    if (!serial) {
        std::fprintf(stderr, "handsim: the handpiece's firmware does not run\n");
        vSim_destroy(dev);
        CloseHandle(h);
        return 2;
    }
    std::atomic<bool> stop{false};
    std::thread watcher([&stop] {
        char buf[64];
        DWORD n = 0;
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {}
        stop = true;
    });
    std::printf("serving %s on %s\n", file.c_str(), port.c_str());
    std::fflush(stdout);
    std::vector<std::uint8_t> out;
    std::uint8_t buf[1024];
    int rc = 0;
    std::uint64_t last_activity = start;
    while (!stop) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            std::fprintf(stderr, "handsim: reading %s failed (error %lu)\n", port.c_str(), GetLastError());
            rc = 2;
            break;
        }
        const std::uint64_t now = GetTickCount64();
        if (n) vSim_serial_input(serial, buf, n, now, out);
        vSim_serial_tick(serial, now, out);
        if (!out.empty()) {
            DWORD written = 0;
            WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
            out.clear();
        }
        if (n) last_activity = now;
        // While the PC is talking, answer at once (a handpiece's UART interrupt would);
        // when the line has been quiet for a while, poll every millisecond.
        if (!n) Sleep(now - last_activity < 50 ? 0 : 1);
    }
    vSim_serial_destroy(serial);
    vSim_destroy(dev);
    CloseHandle(h);
    // The watcher ends with standard input; when the loop ended for another reason the
    // process ends with it.
    if (stop)
        watcher.join();
    else
        watcher.detach();
    return rc;
}
