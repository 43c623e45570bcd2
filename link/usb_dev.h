#pragma once
// The link's access to the USB drivers, all through the device layer: open by the
// Renesas interface class or by device name, one driver request, close.
#include <windows.h>

#include <cstdint>

// The first present interface of the class that opens; INVALID_HANDLE_VALUE when none.
HANDLE hUSB_dev_open_class(const GUID &guidClass);
// Opens a driver by device name for reading and writing, no sharing.
HANDLE hUSB_dev_open_name(const char *szName);
// One DeviceIoControl request; *pdReturned gets the bytes the driver reported.
bool bUSB_dev_request(HANDLE h, DWORD dCode, const void *pIn, DWORD nIn, void *pOut, DWORD nOut, DWORD *pdReturned);
void vUSB_dev_close(HANDLE h);

// Another device behind the link, for tests that need a peer the simulated handpiece
// cannot be (a foreign USB device, a driver that delivers short). Null: the device layer.
struct USB_DEV_OPS {
    HANDLE (*hOpen_class)();
    HANDLE (*hOpen_name)(const char *szName);
    bool (*bRequest)(HANDLE h, DWORD dCode, const void *pIn, DWORD nIn, void *pOut, DWORD nOut, DWORD *pdReturned);
    void (*vClose)(HANDLE h);
};
extern const USB_DEV_OPS *pUSB_dev_ops;
