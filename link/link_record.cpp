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

void vStatus(LINK_session &S, const char *szText)
{
    // The copy is bounded by the record's 500-byte status field.
    bStr_cpy(S.lpComm->szStatus, szText, sizeof S.lpComm->szStatus);
}

} // namespace

const LINK_identity &Link_identity(LINK_session &S)
{
    return S.Identity;
}

void vLink_identify(LINK_session &S, std::uint32_t iDevice, const COMM_version *pVersion)
{
    LINK_identity &id = S.Identity;
    // Cleared first, so a null record, or one after an earlier identification, leaves nothing of
    // the handpiece before.
    id = LINK_identity{};
    if (pVersion == nullptr) return;
    id.iDevice = iDevice;
    // Each field takes all 26 bytes as the record holds them, and no terminator is added.
    std::memcpy(id.snName, pVersion->snName, sizeof id.snName);
    std::memcpy(id.snRelease, pVersion->snRelease, sizeof id.snRelease);
    std::memcpy(id.snVersion, pVersion->snVersion, sizeof id.snVersion);
    std::memcpy(id.snSerial_number, pVersion->snSerial_number, sizeof id.snSerial_number);
}

void vLink_clear_identification(LINK_session &S)
{
    S.bTable_loaded = 0;
    S.bSoftware_loaded = 0;
    S.bSetup_loaded = 0;
    S.bTest_loaded = 0;
}

void vLink_reset_for_usb(KRV_COMM *lpLink)
{
    // Zeroes everything, tLink, iDevice and the texts included, then sets dSize so that
    // bLink_valid accepts the record.
    std::memset(lpLink, 0, sizeof *lpLink);
    lpLink->dSize = sizeof(KRV_COMM);
    lpLink->hUSB = INVALID_HANDLE_VALUE;
    lpLink->hRS232 = INVALID_HANDLE_VALUE;
    lpLink->iPort = LINK_PORT_USB;
}

bool bLink_valid(LINK_session &S)
{
    // No current link, or a record of another size, counts as invalid, and bUSB_report then
    // returns false without touching anything.
    return S.lpComm && S.lpComm->dSize == sizeof(KRV_COMM);
}

bool bLink_handle_open(HANDLE h)
{
    // Null counts as closed too, since a zeroed record holds null handles.
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

// ---- Reporting ---------------------------------------------------------------------------

bool bUSB_report(LINK_session &S, const char *szText, std::uint32_t tError)
{
    if (!bLink_valid(S)) return false;
    char szStatus[500];
    // A null text becomes empty; with tError 0 this prefix alone, such as "USB read - ", is the
    // status.
    std::snprintf(szStatus, sizeof szStatus, "%s - ", szText ? szText : "");
    if (tError == 0) {
        vStatus(S, szStatus);
        if (S.Seat.vUSB_log) S.Seat.vUSB_log(S.lpComm->szStatus);
        return true;
    }
    // Any non-zero error sets the flag, even one made only of bits that have no text.
    S.lpComm->tLink |= LINK_ERR_USB;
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
        // Only the three hex formats use this value. For example, USB_ERR_VENDOR|USB_ERR_READ with
        // vendor 0x1234 gives "... - \r\nUSB Vendor ID = 0x1234\r\nUSB read", in table order.
        std::uint32_t dValue = t.tBit == USB_ERR_DEVICE   ? S.lpComm->iDevice
                               : t.tBit == USB_ERR_VENDOR ? S.lpComm->dVendor_id
                                                          : S.lpComm->dProduct_id;
        std::snprintf(szPart, sizeof szPart, t.szFormat, static_cast<unsigned>(dValue));
        // The part is appended only when the line break itself was appended.
        if (bStr_cat(szStatus, "\r\n", sizeof szStatus)) bStr_cat(szStatus, szPart, sizeof szStatus);
    }
    vStatus(S, szStatus);
    // Only a status that differs from the last error is asked about and marks the operation
    // failed; a repeat is only logged.
    if (std::strcmp(S.lpComm->szStatus, S.szUSB_last_error) != 0) {
        if (S.bReport_errors && S.dAbort_state != ABORT_RUNNING) {
            char szQuestion[600];
            std::snprintf(szQuestion, sizeof szQuestion, "%s\r\n\r\n(Stop reporting USB errors?)", S.lpComm->szStatus);
            // Yes turns the message boxes off for this session.
            if (iLink_ask(S, szQuestion, "USB Error", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST) ==
                IDYES)
                S.bReport_errors = 0;
        }
        S.dAbort_state = ABORT_FAILED;
    }
    bStr_cpy(S.szUSB_last_error, S.lpComm->szStatus, sizeof S.szUSB_last_error);
    if (S.Seat.vUSB_log) S.Seat.vUSB_log(S.lpComm->szStatus);
    return false;
}
