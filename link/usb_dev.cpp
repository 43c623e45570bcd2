// The link's driver access, through the device layer.
#include "link/usb_dev.h"

#include "link/device.h"
#include "link/usb.h"

// The simulated handpiece reports the vendor id the program looks for.
static_assert(dDEV_INSTRUMENT_VENDOR == LINK_INSTRUMENT_VENDOR);

const USB_DEV_OPS *pUSB_dev_ops = nullptr;

HANDLE hUSB_dev_open_class(const GUID &)
{
    if (pUSB_dev_ops) return pUSB_dev_ops->hOpen_class();
    // The device layer knows the one interface class the link uses.
    return static_cast<HANDLE>(hDev_open_interface());
}

HANDLE hUSB_dev_open_name(const char *szName)
{
    if (pUSB_dev_ops) return pUSB_dev_ops->hOpen_name(szName);
    return static_cast<HANDLE>(hDev_open_name(szName));
}

bool bUSB_dev_request(HANDLE h, DWORD dCode, const void *pIn, DWORD nIn, void *pOut, DWORD nOut, DWORD *pdReturned)
{
    if (pUSB_dev_ops) return pUSB_dev_ops->bRequest(h, dCode, pIn, nIn, pOut, nOut, pdReturned);
    std::uint32_t dReturned = 0;
    const bool bOk = bDev_ioctl(static_cast<DEV_HANDLE>(h), dCode, pIn, nIn, pOut, nOut, &dReturned);
    if (pdReturned) *pdReturned = dReturned;
    return bOk;
}

void vUSB_dev_close(HANDLE h)
{
    if (pUSB_dev_ops) return pUSB_dev_ops->vClose(h);
    vDev_close(static_cast<DEV_HANDLE>(h));
}
