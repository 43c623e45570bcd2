// COM-port identification while the program has no serial transport: the attempt
// marks the port being tried and fails as a port that cannot be opened, so the
// search moves on as it would. The serial transport replaces this file.
#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "link/seat.h"
#include "link/usb.h"
#include "base/progress_state.h"
#include "base/text.h"

std::uint32_t bLink_RS232_identify(KRV_COMM *lpLink)
{
    if (!lpLink) return 0;
    if (lpLink->dSize != sizeof(KRV_COMM)) {
        lpLink->tLink = LINK_ERR_SIZE;
        return 8;
    }
    dAbort_state = ABORT_RUNNING;
    static constexpr struct {
        const char *szName;
        std::uint32_t tBits;
    } qPorts[] = {{"COM1", 0x102}, {"COM2", 0x202}, {"COM3", 0x402}, {"COM4", 0x802}};
    for (const auto &port : qPorts)
        if (std::strcmp(lpLink->szPort, port.szName) == 0) lpLink->tLink |= port.tBits;
    char szText[64];
    std::snprintf(szText, sizeof szText, "Testing %s for interface", lpLink->szPort);
    bStr_cpy(lpLink->szStatus, szText, sizeof lpLink->szStatus);
    if (!bLink_handle_open(lpLink->hRS232)) {
        bool bKnown = false;
        for (const auto &port : qPorts) bKnown = bKnown || std::strcmp(lpLink->szPort, port.szName) == 0;
        if (!bKnown) bStr_cpy(lpLink->szPort, "COM1", sizeof lpLink->szPort);
        // No serial transport: the port cannot be opened.
        vLink_pump_wait(300);
        return 0;
    }
    return 0;
}
