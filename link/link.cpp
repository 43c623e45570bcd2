// The search for a target, the identification of a USB target, closing and the
// status label (the link record itself and the USB report: link_record.cpp).
#include "link/link.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/seat.h"
#include "link/ren_usb.h"
#include "link/search_step.h"
#include "link/usb.h"
#include "link/xfer_records.h"
#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/host_origin.h"
#include "model/version_table.h"
#include "base/progress_state.h"
#include "base/text.h"

namespace {

// Zeroes the whole record, then restores the fields that zero does not mean "closed": dSize, so
// that bRecord_ok accepts the record again, and both handles as INVALID_HANDLE_VALUE, which is the
// closed value that the handle checks look for.
void vReset_record(KRV_COMM *lpLink)
{
    std::memset(lpLink, 0, sizeof *lpLink);
    lpLink->dSize = sizeof(KRV_COMM);
    lpLink->hUSB = INVALID_HANDLE_VALUE;
    lpLink->hRS232 = INVALID_HANDLE_VALUE;
    bStr_cpy(lpLink->szStatus, "Ports closed, not interfaced", sizeof lpLink->szStatus);
}

void vStatus(LINK_session &S, const char *szText)
{
    // Writes through S.lpComm, so it must only be called after iLink_search or bLink_USB_identify
    // has set that pointer.
    bStr_cpy(S.lpComm->szStatus, szText, sizeof S.lpComm->szStatus);
}

// A 26-byte text field of the identity record into a 26-byte text of the link.
void vCopy_field(char (&szTo)[26], const char (&snFrom)[26])
{
    // One byte larger than the source field, so a field that uses all 26 characters still fits as
    // text; the copy below then keeps at most 25 of them for the link's field.
    char szText[27];
    vSn_text(snFrom, szText);
    bStr_ncpy(szTo, szText, sizeof szTo - 1);
}

void vCopy_identity(KRV_COMM *lpLink, const LINK_identity &id)
{
    // Release, version and serial are copied the same way; the name is not taken from the identity
    // record but set from the vendor and product.
    vCopy_field(lpLink->szRelease, id.snRelease);
    vCopy_field(lpLink->szVersion, id.snVersion);
    vCopy_field(lpLink->szSerial, id.snSerial_number);
}

void vSet_name(KRV_COMM *lpLink, const char *szName)
{
    // The name field holds 25 characters; a longer name keeps its beginning.
    bStr_ncpy(lpLink->szName, szName, sizeof lpLink->szName - 1);
}

bool bRecord_ok(KRV_COMM *lpLink)
{
    // Rejects a record whose stated size differs from this build's KRV_COMM. It writes the reason
    // straight into that record, because S.lpComm may not point at it yet.
    if (lpLink->dSize == sizeof(KRV_COMM)) return true;
    bStr_cpy(lpLink->szStatus, "Internal errror\r\nsizeof(KRV_COMM) != dSize", sizeof lpLink->szStatus);
    return false;
}

void vRS232_close_handle(LINK_session &S)
{
    // Does nothing on a closed port. Only an actual close clears the status and the
    // identification, so a USB status is not wiped by a search step that never used RS232.
    if (!bLink_handle_open(S.lpComm->hRS232)) return;
    CloseHandle(S.lpComm->hRS232);
    S.lpComm->hRS232 = INVALID_HANDLE_VALUE;
    S.lpComm->szStatus[0] = 0;
    vLink_clear_identification(S);
}

// Reads one record of the identification into its host copy, converting it for the
// handpiece the identification has just read.
bool bUpload(LINK_session &S, std::uint32_t dAddress, std::uint32_t dLength, void *pHost, std::size_t nHost,
             bool (*pfnConvert)(void *, const void *, int, HP_identity), HP_identity hp)
{
    // A zero address or length means the catalogue lists no such record; the upload fails without
    // a read.
    if (dAddress == 0 || dLength == 0) return false;
    std::vector<std::uint8_t> qbyBuffer(dLength);
    if (!bUSB_read(S, qbyBuffer.data(), dAddress, dLength)) return false;
    if (pfnConvert) return pfnConvert(pHost, qbyBuffer.data(), 2, hp);
    // Without a converter the raw bytes are copied, limited to the smaller size. For example,
    // dLength 40 and nHost 32 copy 32 bytes, while dLength 20 leaves the last 12 bytes of the host
    // copy as they were.
    std::memcpy(pHost, qbyBuffer.data(), dLength < nHost ? dLength : nHost);
    return true;
}

// While the handpiece's records are read, the requests' own error boxes are off; the
// caller's choice of reporting stays for the one message that sums the failure up.
struct Quiet_requests {
    LINK_session &S;
    explicit Quiet_requests(LINK_session &S_) : S(S_)
    {
        // Guards can nest: only the outermost saves the caller's bReport_errors. With outer and
        // inner guards and a caller value of 1, depth goes 0→1 (saves 1), 1→2 (no save), then back
        // to 2→1 (no restore) and 1→0 (restores 1).
        if (S.iQuiet_depth++ == 0) S.bQuiet_report = S.bReport_errors;
        S.bReport_errors = 0;
    }
    ~Quiet_requests()
    {
        if (--S.iQuiet_depth == 0) S.bReport_errors = S.bQuiet_report;
    }
    // A copy would decrement the depth twice and restore reporting too early, so copying is
    // forbidden.
    Quiet_requests(const Quiet_requests &) = delete;
    Quiet_requests &operator=(const Quiet_requests &) = delete;
};

std::uint32_t bReport_wanted(LINK_session &S)
{
    // Inside a quiet scope the live flag is 0, so the caller's saved choice decides whether the
    // summary message is shown.
    return S.iQuiet_depth ? S.bQuiet_report : S.bReport_errors;
}

// The reason of a failed USB attempt, unless the attempt already wrote one.
// A device that does not even give its descriptor is closed again: nothing of it
// stays open behind a failed attempt.
void vUSB_failure_text(LINK_session &S, KRV_COMM *lpLink)
{
    // An open handle with no descriptor is closed here, and its reason replaces any earlier
    // status.
    if ((lpLink->tLink & LINK_ERR_DESCRIPTOR) && bLink_handle_open(lpLink->hUSB)) {
        vUSB_close(S);
        vStatus(S, "USB device does not answer (no device descriptor)");
        return;
    }
    // Keeps a reason already written by the attempt. The "USB Open" text that bLink_USB_identify
    // writes on opening is not a reason, so it may be overwritten.
    if (lpLink->szStatus[0] != 0 && std::strcmp(lpLink->szStatus, "USB Open") != 0) return;
    if (!bLink_handle_open(lpLink->hUSB)) vStatus(S, "USB not connected or power off");
}

} // namespace

// ---- Search ---------------------------------------------------------------------------

std::uint32_t iLink_search(LINK_session &S, KRV_COMM *lpLink)
{
    // Return codes in this function: 3 for a search that cannot go on, 4 for a suspended link;
    // everything else comes from iLink_search_result or iLink_search_failed.
    if (!lpLink) {
        iLink_ask(S, "lpComm not defined", "ERROR", MB_ICONHAND);
        return 3;
    }
    // Set before the size check so that the status helpers and the identification work on this
    // record.
    S.lpComm = lpLink;
    if (!bRecord_ok(lpLink)) {
        // Assigns rather than ORs, so flags from an earlier search do not mix with the size error.
        lpLink->tLink = LINK_ERR_SIZE | LINK_NOT_FOUND;
        return 3;
    }
    if (lpLink->tLink & LINK_SUSPENDED) return 4;
    // A caller-zeroed record has null handles; they are made invalid so that the open checks treat
    // them as closed.
    if (lpLink->hUSB == nullptr) lpLink->hUSB = INVALID_HANDLE_VALUE;
    if (lpLink->hRS232 == nullptr) lpLink->hRS232 = INVALID_HANDLE_VALUE;

    // The search position lives in the session. It is copied in, advanced by iLink_search_choose
    // against the current time, and written back before any return that follows.
    LINK_SEARCH_STATE state{S.dLink_search_index, S.dLink_search_start};
    const LINK_CHOICE choice = iLink_search_choose(&state, lpLink->iPort, lpLink->tLink, dLink_now(S));
    S.dLink_search_index = state.iIndex;
    S.dLink_search_start = state.dStart;
    // Moving to another port or giving up: both handles are closed so nothing from the previous
    // attempt stays open.
    if (choice != LINK_CHOICE_TRY) {
        if (bLink_handle_open(lpLink->hUSB)) vUSB_close(S);
        vRS232_close_handle(S);
        if (choice == LINK_CHOICE_EXHAUSTED) {
            lpLink->tLink = LINK_ERR_TIMEOUT | LINK_NOT_FOUND;
            vStatus(S, "Can't find a comm port");
            return 3;
        }
        lpLink->tLink = LINK_SEARCHING;
    }

    // Each attempt starts with an empty status, which vUSB_failure_text uses to tell whether the
    // attempt already wrote its own reason.
    lpLink->szStatus[0] = 0;
    const std::uint32_t iIndex = S.dLink_search_index;
    // Index 1 is USB; indices 2 to 5 are serial ports COM1 to COM4 (index 3 gives "COM2"); any
    // other index ends the search.
    if (iIndex == 1) {
        if (!bLink_USB_identify(S, lpLink)) {
            // A search that ends here has failed: it says so (0x8) and why, so that the
            // main window's face and the dialogs show the failure instead of a closed port.
            if (lpLink->tLink & LINK_ERROR_MASK) {
                vUSB_failure_text(S, lpLink);
                return iLink_search_failed(lpLink->iPort, &lpLink->tLink);
            }
            // Only an explicit port (iPort non-zero) is timed out here; then the failure text and
            // the timeout flag go out together.
            if (lpLink->iPort != 0 && bLink_port_expired(&state, dLink_now(S))) {
                lpLink->tLink |= LINK_ERR_TIMEOUT;
                vUSB_failure_text(S, lpLink);
                return iLink_search_failed(lpLink->iPort, &lpLink->tLink);
            }
            vStatus(S, "Testing USB");
        }
    } else if (iIndex >= 2 && iIndex <= 5) {
        char szPort[8];
        std::snprintf(szPort, sizeof szPort, "COM%u", static_cast<unsigned>(iIndex - 1));
        bStr_cpy(lpLink->szPort, szPort, sizeof lpLink->szPort);
        // A failure that already set an error flag skips this block and is reported by
        // iLink_search_result at the end.
        if (!bLink_RS232_identify(S, lpLink) && !(lpLink->tLink & LINK_ERROR_MASK)) {
            // An explicit port gets 5000 ms in all, a COM port as well as USB.
            if (lpLink->iPort != 0 && bLink_port_expired(&state, dLink_now(S))) {
                lpLink->tLink |= LINK_ERR_TIMEOUT;
                if (bLink_handle_open(lpLink->hRS232)) {
                    vStatus(S, "Tintwand does not reply");
                } else if (std::strncmp(lpLink->szStatus, szPort, std::strlen(szPort)) == 0) {
                    // The port's own reason (busy, missing) goes with it.
                    char szText[sizeof lpLink->szStatus];
                    std::snprintf(szText, sizeof szText, "RS232 port not available\r\n%s", lpLink->szStatus);
                    vStatus(S, szText);
                } else {
                    vStatus(S, "RS232 port not available");
                }
                return iLink_search_result(lpLink->iPort, &lpLink->tLink);
            }
            char szText[64];
            std::snprintf(szText, sizeof szText, "Testing RS232 %s", szPort);
            vStatus(S, szText);
        }
    } else {
        // Closing resets the record, so the reason is written after it.
        vLink_close(S);
        lpLink->tLink = LINK_ERR_PORT | LINK_NOT_FOUND;
        vStatus(S, "Unknown Interface Port");
        return 3;
    }
    return iLink_search_result(lpLink->iPort, &lpLink->tLink);
}

// ---- USB identification -----------------------------------------------------------------

bool bLink_USB_identify(LINK_session &S, KRV_COMM *lpLink)
{
    if (!lpLink) return false;
    // Unlike iLink_search this ORs the flags, keeping whatever the caller had set.
    if (!bRecord_ok(lpLink)) {
        lpLink->tLink |= LINK_ERR_SIZE | LINK_NOT_FOUND;
        return false;
    }
    S.lpComm = lpLink;
    S.dAbort_state = ABORT_RUNNING;
    // The try and searching flags are added only when USB was not already being tried.
    if (!(lpLink->tLink & LINK_TRY_USB)) lpLink->tLink |= LINK_TRY_USB | LINK_SEARCHING;
    if (!bLink_handle_open(lpLink->hUSB) && !bUSB_open(S)) return false;

    // Once the port is open, tLink is replaced, dropping error flags from earlier attempts.
    lpLink->tLink = LINK_TRY_USB | LINK_UP;
    vStatus(S, "USB Open");
    vLink_wait(S, 5);
    std::uint32_t dVendor = 0, dProduct = 0;
    // A standard USB device descriptor is 18 bytes long; any other result counts as no descriptor,
    // and vUSB_failure_text then closes the handle.
    if (bUSB_descriptor(S, nullptr, &dVendor, &dProduct) != 18) {
        lpLink->tLink |= LINK_ERR_DESCRIPTOR;
        return false;
    }
    lpLink->dVendor_id = dVendor;
    lpLink->dProduct_id = dProduct;
    vLink_wait(S, 5);

    // Every Renesas device counts as found; a failed boot connect is only flagged in tLink.
    if (dVendor == LINK_RENESAS_VENDOR) {
        if (dProduct == LINK_RENESAS_BOOT_PRODUCT) {
            lpLink->iDevice = LINK_RENESAS_BOOT;
            vSet_name(lpLink, "Renesas H8SX\\1653 'boot' mode.");
            if (!bBoot_connect(S, &S.Ren_boot_info)) lpLink->tLink |= LINK_ERR_BOOT;
        } else {
            vSet_name(lpLink, "Renesas unknown device");
        }
        return true;
    }
    // The first-generation handpiece counts as found even when its software fails to load; the
    // error stays in tLink. The Pocket below returns false instead.
    if (dVendor == LINK_INSTRUMENT_VENDOR && dProduct == LINK_PRODUCT_TW_USB) {
        lpLink->iDevice = LINK_TW_USB;
        if (!bUSB_load_software(S)) lpLink->tLink |= LINK_ERR_TARGET;
        vSet_name(lpLink, "Tintwand\xAE");
        vCopy_identity(lpLink, Link_identity(S));
        return true;
    }
    if (dVendor == LINK_INSTRUMENT_VENDOR && dProduct == LINK_PRODUCT_TWII) {
        lpLink->iDevice = LINK_TWII_USB;
        // The name is set before the check so a failed load still shows which handpiece answered.
        const bool bOk = bUSB_load_software(S);
        vSet_name(lpLink, "Tintwand\xAE Pocket");
        if (!bOk) {
            lpLink->tLink |= LINK_ERR_TARGET;
            return false;
        }
        vCopy_identity(lpLink, Link_identity(S));
        return true;
    }
    lpLink->tLink |= LINK_ERR_TARGET;
    vSet_name(lpLink, "KRV Unknown Device");
    return false;
}

bool bUSB_ready(LINK_session &S)
{
    if (!bLink_valid(S)) return false;
    // Opens the port only when it is not already open, then checks that the device answers.
    if (!bLink_handle_open(S.lpComm->hUSB) && !bUSB_open(S)) return false;
    return bUSB_alive(S);
}

bool bUSB_load_software(LINK_session &S)
{
    if (!bUSB_ready(S)) return bUSB_not_ready(S, "Can't open USB Port.\r\n\nPlease check power\r\nand the USB cable.");
    // A handpiece that fails while it is read gets one message saying what could not
    // be loaded (bUSB_not_ready), not a box for every failed request before it.
    Quiet_requests quiet(S);
    HOST_copies &hc = S.Copies;
    TWII_mode &mode = S.Xfer.gTWII_mode;
    // Every host copy is zeroed and marked ORIGIN_NONE before reading, so a load that stops
    // partway leaves nothing from an earlier handpiece marked as read.
    std::memset(&hc.gCOMM_structure_table, 0, sizeof hc.gCOMM_structure_table);
    std::memset(&hc.gCOMM_version, 0, sizeof hc.gCOMM_version);
    vLink_identify(S, 0, nullptr);
    std::memset(&hc.gTW_setup, 0, sizeof hc.gTW_setup);
    std::memset(&hc.gTWII_setup, 0, sizeof hc.gTWII_setup);
    std::memset(&hc.gTWII_settings, 0, sizeof hc.gTWII_settings);
    std::memset(&mode, 0, sizeof mode);
    for (const void *p : {static_cast<const void *>(&hc.gCOMM_version), static_cast<const void *>(&hc.gTW_setup),
                          static_cast<const void *>(&hc.gTWII_setup), static_cast<const void *>(&hc.gTWII_settings),
                          static_cast<const void *>(&mode)})
        vHost_origin_set(p, ORIGIN_NONE);
    // This also sets the identification; `id` below refers to the handpiece now connected.
    if (!bUSB_load_table(S)) return false;
    vHost_origin_set(&hc.gCOMM_version, ORIGIN_HANDPIECE);
    S.bSoftware_loaded = 1;
    const LINK_identity &id = Link_identity(S);

    if (S.lpComm->iDevice == LINK_TW_USB) {
        if (!bUpload(S, hc.gCOMM_structure_table.dSETUP_ROM, hc.qdWindows_size[SLOT_SETUP_ROM], &hc.gTW_setup,
                     sizeof hc.gTW_setup, bTW_setup_convert, Hp_identity(id))) {
            // A failed upload may have written part of the copy, so the copy is zeroed again.
            std::memset(&hc.gTW_setup, 0, sizeof hc.gTW_setup);
            S.bSetup_loaded = 0;
            return bUSB_not_ready(S, "Failed to load setup");
        }
        S.bSetup_loaded = 1;
        vHost_origin_set(&hc.gTW_setup, ORIGIN_HANDPIECE);
    } else if (S.lpComm->iDevice == LINK_TWII_USB) {
        // The sizes record is optional: a zero address or a failed read leaves it zeroed without
        // failing the load.
        std::memset(&hc.gCOMM_structure_size, 0, sizeof hc.gCOMM_structure_size);
        if (hc.gCOMM_structure_table.dCOMM_structure_size != 0) {
            std::uint8_t qbySizes[68];
            if (bUSB_read(S, qbySizes, hc.gCOMM_structure_table.dCOMM_structure_size, sizeof qbySizes))
                bCatalogue_convert(&hc.gCOMM_structure_size, qbySizes);
        }
        if (!bUpload(S, hc.gCOMM_structure_table.dSETUP_ROM, hc.qdWindows_size[SLOT_SETUP_ROM], &hc.gTWII_setup,
                     sizeof hc.gTWII_setup, bTWII_setup_convert, Hp_identity(id))) {
            std::memset(&hc.gTWII_setup, 0, sizeof hc.gTWII_setup);
            S.bSetup_loaded = 0;
            return bUSB_not_ready(S, "Failed to load setup");
        }
        S.bSetup_loaded = 1;
        vHost_origin_set(&hc.gTWII_setup, ORIGIN_HANDPIECE);
        // A settings failure leaves bSetup_loaded at 1, since the setup itself did load.
        if (!bUpload(S, hc.gCOMM_structure_table.dSETTINGS, hc.qdWindows_size[SLOT_SETTINGS], &hc.gTWII_settings,
                     sizeof hc.gTWII_settings, bTWII_settings_convert, Hp_identity(id))) {
            std::memset(&hc.gTWII_settings, 0, sizeof hc.gTWII_settings);
            return bUSB_not_ready(S, "Failed to load settings");
        }
        vHost_origin_set(&hc.gTWII_settings, ORIGIN_HANDPIECE);
    }
    return true;
}

bool bUSB_load_table(LINK_session &S)
{
    // Cleared first so that every early return leaves the table marked as not loaded.
    S.bTable_loaded = 0;
    HOST_copies &hc = S.Copies;
    if (!bLink_valid(S) || !bLink_handle_open(S.lpComm->hUSB)) return false;
    std::uint32_t dCatalogue = 0;
    // An unknown device kind has no catalogue address and fails here without a message.
    if (!bCatalogue_address(static_cast<int>(S.lpComm->iDevice), &dCatalogue)) return false;
    std::uint8_t qbyCatalogue[68];
    if (!bUSB_read(S, qbyCatalogue, dCatalogue, sizeof qbyCatalogue))
        return bUSB_not_ready(S, "Can't download structure table\r\nSoftware not loaded or damaged.");
    if (!bCatalogue_convert(&hc.gCOMM_structure_table, qbyCatalogue) ||
        !bCatalogue_version_address_ok(static_cast<int>(S.lpComm->iDevice), hc.gCOMM_structure_table.dCOMM_VERSION))
        return bUSB_not_ready(S, "Software Version not loaded or defective.");
    if (!bUpload(S, hc.gCOMM_structure_table.dCOMM_VERSION, hc.qdWindows_size[SLOT_COMM_VERSION], &hc.gCOMM_version,
                 sizeof hc.gCOMM_version, nullptr, HP_identity{}))
        return bUSB_not_ready(S, "Software Version not loaded or defective.");
    // The identification: who is connected, once, for everything that follows.
    vLink_identify(S, S.lpComm->iDevice, &hc.gCOMM_version);
    // The version text sets the window sizes that later uploads use as record lengths.
    if (!bVersion_sizes(Link_identity(S).snVersion, hc.qdWindows_size))
        return bUSB_not_ready(S, "Software Version not loaded or defective.");
    S.bSoftware_loaded = 1;
    S.bTable_loaded = 1;
    return true;
}

bool bUSB_not_ready(LINK_session &S, const char *szMessage)
{
    // Always returns false, so callers can return its result directly. The status changes only
    // when the handle is closed or no software was loaded.
    if (bReport_wanted(S))
        iLink_ask(S, szMessage, "USB interface not ready", MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST);
    if (!bLink_valid(S)) return false;
    if (!bLink_handle_open(S.lpComm->hUSB))
        vStatus(S, "USB not connected or power off");
    else if (!S.bSoftware_loaded)
        vStatus(S, "Software not loaded");
    return false;
}

// ---- Closing and the status label ------------------------------------------------------

void vLink_close(LINK_session &S)
{
    if (!bLink_valid(S)) return;
    if (bLink_handle_open(S.lpComm->hUSB)) vUSB_close(S);
    vRS232_close_handle(S);
    // Resetting sets the status to the closed text and clears iDevice and tLink.
    vReset_record(S.lpComm);
}

std::uint32_t iLink_state_text(LINK_session &S, HWND hWnd)
{
    std::uint32_t iCode = 9;
    const char *szText = "Not Interfaced";
    // Reads the main link record, not S.lpComm; a record whose size does not match counts as no
    // device. The codes returned are 9, 12, 13 or 15, and the Renesas boot mode shows as TWII.
    const std::uint32_t iDevice = S.Main_comm.dSize == sizeof(KRV_COMM) ? S.Main_comm.iDevice : 0;
    if (iDevice == LINK_TW_USB)
        iCode = 12, szText = "Tintwand USB OK";
    else if (iDevice == LINK_TW_RS232)
        iCode = 13, szText = "Tintwand RS232 OK";
    else if (iDevice == LINK_RENESAS_BOOT || iDevice == LINK_TWII_USB)
        iCode = 15, szText = "TWII USB OK";
    // With a null window handle only the code is returned.
    if (hWnd) S.Seat.vStatus_text(hWnd, LINK_TEXT_STATE, szText);
    return iCode;
}
