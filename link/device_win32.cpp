// Device layer, Win32 part: the real drivers, and the choice of backend.
#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/device.h"

namespace {

// The Renesas USB device's interface class {00873FDF-61A8-11D1-AA5E-00C04FB1728B}.
const GUID kRenesasClass = {0x00873FDF, 0x61A8, 0x11D1, {0xAA, 0x5E, 0x00, 0xC0, 0x4F, 0xB1, 0x72, 0x8B}};

HANDLE open_real_interface()
{
    HDEVINFO info = SetupDiGetClassDevsA(&kRenesasClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (info == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (DWORD index = 0; h == INVALID_HANDLE_VALUE; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(info, nullptr, &kRenesasClass, index, &data)) break; // no more items
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailA(info, &data, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
        std::vector<std::uint8_t> buf(needed);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buf.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(info, &data, detail, needed, nullptr, nullptr)) continue;
        h = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    }
    SetupDiDestroyDeviceInfoList(info);
    return h;
}

} // namespace

bool bDev_simulated()
{
    const char *p = std::getenv("TINTWAND_SIM");
    return p && *p;
}

bool bDev_held(const char *szPort)
{
    const char *pList = std::getenv("TINTWAND_HELD");
    if (!pList || !szPort || !*szPort) return false;
    const std::size_t n = std::strlen(szPort);
    for (const char *p = pList; *p;) {
        while (*p == ',' || *p == ' ') ++p;
        const char *pEnd = p;
        while (*pEnd && *pEnd != ',') ++pEnd;
        const char *pLast = pEnd;
        while (pLast > p && pLast[-1] == ' ') --pLast;
        if (static_cast<std::size_t>(pLast - p) == n && _strnicmp(p, szPort, n) == 0) return true;
        p = pEnd;
    }
    return false;
}

namespace {

// A USB open refused because another program holds the handpiece.
DEV_HANDLE held_usb_open(const char *szName)
{
    vDev_note(0, szName, szName ? static_cast<std::uint32_t>(lstrlenA(szName)) : 0, nullptr, 0, 0, false);
    SetLastError(ERROR_SHARING_VIOLATION);
    return hDev_invalid();
}

} // namespace

DEV_HANDLE hDev_open_serial(const char *szPort)
{
    if (!szPort) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return hDev_invalid();
    }
    if (bDev_held(szPort)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return hDev_invalid();
    }
    // The device namespace reaches every port number, COM10 and up as well.
    char szDevice[40];
    std::snprintf(szDevice, sizeof szDevice, "\\\\.\\%s", szPort);
    return CreateFileA(szDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

DEV_HANDLE hDev_open_interface()
{
    if (bDev_held("USB")) return held_usb_open(nullptr);
    if (bDev_simulated()) return hDev_sim_open_interface();
    HANDLE h = open_real_interface();
    vDev_note(0, nullptr, 0, nullptr, 0, 0, h != INVALID_HANDLE_VALUE);
    return h;
}

DEV_HANDLE hDev_open_name(const char *szName)
{
    if (bDev_held("USB")) return held_usb_open(szName);
    if (bDev_simulated()) return hDev_sim_open_name(szName);
    HANDLE h = szName ? CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                      : INVALID_HANDLE_VALUE;
    vDev_note(0, szName, szName ? static_cast<std::uint32_t>(lstrlenA(szName)) : 0, nullptr, 0, 0,
              h != INVALID_HANDLE_VALUE);
    return h;
}

bool bDev_ioctl(DEV_HANDLE h, std::uint32_t dCode, const void *pIn, std::uint32_t dIn, void *pOut, std::uint32_t dOut,
                std::uint32_t *pdReturned)
{
    if (bDev_simulated()) return bDev_sim_ioctl(h, dCode, pIn, dIn, pOut, dOut, pdReturned);
    std::vector<std::uint8_t> sent;
    const bool sends_out = dCode == 0x00222051;
    if (sends_out && pOut && dOut)
        sent.assign(static_cast<std::uint8_t *>(pOut), static_cast<std::uint8_t *>(pOut) + dOut);
    DWORD got = 0;
    BOOL ok = FALSE;
    if (h && h != INVALID_HANDLE_VALUE)
        ok = DeviceIoControl(h, dCode, const_cast<void *>(pIn), dIn, pOut, dOut, &got, nullptr);
    if (pdReturned) *pdReturned = got;
    if (sends_out)
        vDev_note(dCode, pIn, dIn, sent.data(), static_cast<std::uint32_t>(sent.size()), got, ok != FALSE);
    else
        vDev_note(dCode, pIn, dIn, pOut, ok ? got : 0, got, ok != FALSE);
    return ok != FALSE;
}

void vDev_close(DEV_HANDLE h)
{
    if (!h || h == INVALID_HANDLE_VALUE) return;
    if (bDev_simulated()) {
        vDev_sim_close(h);
        return;
    }
    BOOL ok = CloseHandle(h);
    vDev_note(1, nullptr, 0, nullptr, 0, 0, ok != FALSE);
}
