// The link record and the process-wide link state, with the checks and the USB
// report every transport uses: below the transports, so that they need nothing of the
// search, identification and closing above them.
#include <cstdio>
#include <cstring>

#include "base/progress_state.h"
#include "base/text.h"
#include "link/link.h"
#include "link/link_kinds.h"
#include "link/seat.h"
#include "model/catalogue.h"

namespace {

KRV_COMM Closed_record()
{
    KRV_COMM comm;
    std::memset(&comm, 0, sizeof comm);
    comm.dSize = sizeof(KRV_COMM);
    comm.hUSB = INVALID_HANDLE_VALUE;
    comm.hRS232 = INVALID_HANDLE_VALUE;
    bStr_cpy(comm.szStatus, "Ports closed, not interfaced", sizeof comm.szStatus);
    return comm;
}

void vStatus(const char *szText)
{
    bStr_cpy(lpComm->szStatus, szText, sizeof lpComm->szStatus);
}

LINK_identity Main_identity{};

} // namespace

const LINK_identity &Link_identity()
{
    return Main_identity;
}

void vLink_identify(std::uint32_t iDevice, const COMM_version *pVersion)
{
    Main_identity = LINK_identity{};
    if (pVersion == nullptr) return;
    Main_identity.iDevice = iDevice;
    std::memcpy(Main_identity.snName, pVersion->snName, sizeof Main_identity.snName);
    std::memcpy(Main_identity.snRelease, pVersion->snRelease, sizeof Main_identity.snRelease);
    std::memcpy(Main_identity.snVersion, pVersion->snVersion, sizeof Main_identity.snVersion);
    std::memcpy(Main_identity.snSerial_number, pVersion->snSerial_number, sizeof Main_identity.snSerial_number);
}

KRV_COMM Main_comm = Closed_record();
KRV_COMM *lpComm = nullptr;
std::uint32_t bReport_errors = 0;
char szUSB_last_error[500];

std::uint32_t bTable_loaded = 0;
std::uint32_t bSoftware_loaded = 0;
std::uint32_t bSetup_loaded = 0;
std::uint32_t bTest_loaded = 0;
DWORD dLast_transfer = 0;
std::uint32_t dUSB_delay = 50;
std::uint32_t dLink_search_index = 0;
DWORD dLink_search_start = 0;
void (*pfnUSB_log)(const char *szText) = nullptr;
bool bUSB_monitor = false;
bool (*pfnUSB_store)() = nullptr;

void vLink_clear_identification()
{
    bTable_loaded = 0;
    bSoftware_loaded = 0;
    bSetup_loaded = 0;
    bTest_loaded = 0;
}

void vLink_reset_for_usb(KRV_COMM *lpLink)
{
    std::memset(lpLink, 0, sizeof *lpLink);
    lpLink->dSize = sizeof(KRV_COMM);
    lpLink->hUSB = INVALID_HANDLE_VALUE;
    lpLink->hRS232 = INVALID_HANDLE_VALUE;
    lpLink->iPort = LINK_PORT_USB;
}

bool bLink_valid()
{
    return lpComm && lpComm->dSize == sizeof(KRV_COMM);
}

bool bLink_handle_open(HANDLE h)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

// ---- Reporting ---------------------------------------------------------------------------

bool bUSB_report(const char *szText, std::uint32_t tError)
{
    if (!bLink_valid()) return false;
    char szStatus[500];
    std::snprintf(szStatus, sizeof szStatus, "%s - ", szText ? szText : "");
    if (tError == 0) {
        vStatus(szStatus);
        if (pfnUSB_log) pfnUSB_log(lpComm->szStatus);
        return true;
    }
    lpComm->tLink |= LINK_ERR_USB;
    struct Bit_text {
        std::uint32_t tBit;
        const char *szFormat;
    };
    static constexpr Bit_text qTexts[] = {
        {USB_ERR_OPEN, "Can't open USB port.\r\n\nPlease check USB cable\r\nconnection and power."},
        {USB_ERR_TEST, "USB test"},
        {USB_ERR_DEVICE, "USB device = 0x%4.4x"},
        {USB_ERR_VENDOR, "USB Vendor ID = 0x%4.4x"},
        {USB_ERR_PRODUCT, "USB Product ID = 0x%4.4x"},
        {USB_ERR_WRITE, "USB write"},
        {USB_ERR_READ, "USB read"},
        {USB_ERR_RESET, "USB reset"},
        {USB_ERR_COMPARE, "USB compare"},
        {USB_ERR_RANGE, "USB address out of range"},
    };
    for (const Bit_text &t : qTexts) {
        if (!(tError & t.tBit)) continue;
        char szPart[200];
        std::uint32_t dValue = t.tBit == USB_ERR_DEVICE   ? lpComm->iDevice
                               : t.tBit == USB_ERR_VENDOR ? lpComm->dVendor_id
                                                          : lpComm->dProduct_id;
        std::snprintf(szPart, sizeof szPart, t.szFormat, static_cast<unsigned>(dValue));
        if (bStr_cat(szStatus, "\r\n", sizeof szStatus)) bStr_cat(szStatus, szPart, sizeof szStatus);
    }
    vStatus(szStatus);
    if (std::strcmp(lpComm->szStatus, szUSB_last_error) != 0) {
        if (bReport_errors && dAbort_state != ABORT_RUNNING) {
            char szQuestion[600];
            std::snprintf(szQuestion, sizeof szQuestion, "%s\r\n\r\n(Stop reporting USB errors?)", lpComm->szStatus);
            if (iLink_ask(szQuestion, "USB Error", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST) == IDYES)
                bReport_errors = 0;
        }
        dAbort_state = ABORT_FAILED;
    }
    bStr_cpy(szUSB_last_error, lpComm->szStatus, sizeof szUSB_last_error);
    if (pfnUSB_log) pfnUSB_log(lpComm->szStatus);
    return false;
}
