// Instrument USB transport: open and close the USB device of the current link, its
// descriptor, block reads and writes dispatched by target kind, and the
// first-generation memory protocol of the EZ-USB driver.
#include "link/usb.h"

#include <cstdio>
#include <cstring>

#include "link/loader.h"
#include "link/seat.h"
#include "link/ren_usb.h"
#include "link/usb_dev.h"
#include "base/progress_state.h"
#include "base/text.h"

namespace {

bool bUSB_usable(LINK_session &S)
{
    // Every transfer below starts with this check: the session must be valid and its USB handle
    // open.
    return bLink_valid(S) && bLink_handle_open(S.lpComm->hUSB);
}

bool bReportf(LINK_session &S, std::uint32_t tError, const char *szFormat, std::uint32_t dAddress, int iLength)
{
    char szText[200];
    // szFormat must take an unsigned value and then an int. The report's result is passed on, so a
    // caller can return it directly.
    std::snprintf(szText, sizeof szText, szFormat, static_cast<unsigned>(dAddress), iLength);
    return bUSB_report(S, szText, tError);
}

// A line of the transport's monitor: one block moved.
void vMonitor(LINK_session &S, const char *szFormat, std::uint32_t dAddress, int iDone, int iLength)
{
    char sz[100];
    // The bytes of the monitor line use error bit 0, so they are plain traffic and not a fault.
    std::snprintf(sz, sizeof sz, szFormat, unsigned(dAddress), iDone, iLength);
    bUSB_report(S, sz, 0);
}

// The gather's context is the session it writes through.
std::uint32_t dGather_write(void *pContext, const std::uint8_t *pbyData, std::uint32_t dAddress, std::uint32_t dLength)
{
    // This adapts iEZ_write_block to the gather's writer. A failed block (0 or less) counts as 0
    // bytes, so it shows up as a short total in bEZ_write.
    const int iWritten =
        iEZ_write_block(*static_cast<LINK_session *>(pContext), pbyData, dAddress, static_cast<int>(dLength));
    return iWritten > 0 ? static_cast<std::uint32_t>(iWritten) : 0;
}

} // namespace

// ---- Open and close ----------------------------------------------------------------------

bool bUSB_open(LINK_session &S)
{
    if (!bLink_valid(S)) return false;
    // A handle that is already open is closed first, which also clears the status and
    // identification, so the device is opened fresh.
    if (bLink_handle_open(S.lpComm->hUSB)) vUSB_close(S);
    // A handpiece that another program holds refuses the open: that is said, since
    // the technician must close the other program, not check the cable.
    bool bHeld = false;
    auto open = [&bHeld](const char *szName) {
        // The last error is cleared before each attempt so that a stale code is not taken for a
        // sharing or access failure. bHeld stays set once any attempt hits one.
        SetLastError(ERROR_SUCCESS);
        HANDLE hOpened = szName ? hUSB_dev_open_name(szName) : hUSB_dev_open_class(USB_RENESAS_CLASS);
        const DWORD dError = GetLastError();
        if (!bLink_handle_open(hOpened) && (dError == ERROR_SHARING_VIOLATION || dError == ERROR_ACCESS_DENIED))
            bHeld = true;
        return hOpened;
    };
    // Opening is tried in order: the Renesas device class first, then the two named devices. The
    // first handle that opens is used.
    HANDLE h = open(nullptr);
    if (!bLink_handle_open(h)) h = open(szUSB_DEVICE_TINTWAND);
    if (!bLink_handle_open(h)) h = open(szUSB_DEVICE_EZUSB);
    if (!bLink_handle_open(h)) {
        bStr_cpy(S.lpComm->szStatus,
                 bHeld ? "USB port busy: another program holds the handpiece. Close that program first."
                       : "USB not connected or power off",
                 sizeof S.lpComm->szStatus);
        return false;
    }
    S.lpComm->hUSB = h;
    return true;
}

void vUSB_close(LINK_session &S)
{
    if (!bUSB_usable(S)) return;
    vUSB_dev_close(S.lpComm->hUSB);
    bUSB_report(S, "Closed USB handle", 0);
    // Marking the handle invalid makes bUSB_usable false, so a second close does nothing and
    // transfers fail until the next open.
    S.lpComm->hUSB = INVALID_HANDLE_VALUE;
    S.lpComm->szStatus[0] = 0;
    vLink_clear_identification(S);
}

// ---- Descriptor --------------------------------------------------------------------------

std::uint32_t bUSB_descriptor(LINK_session &S, std::uint8_t *qbyDescriptor, std::uint32_t *pdVendor,
                              std::uint32_t *pdProduct)
{
    if (!bUSB_usable(S)) return 0;
    // 18 bytes is the length of a standard USB device descriptor.
    std::uint8_t qby[18] = {};
    DWORD dReturned = 0;
    if (!bUSB_dev_request(S.lpComm->hUSB, REN_IOCTL_DESCRIPTOR, nullptr, 0, qby, sizeof qby, &dReturned)) {
        // The Renesas request is tried first and then the EZ-USB one. dReturned is reset so that a
        // count left by the failed call is not kept.
        dReturned = 0;
        if (!bUSB_dev_request(S.lpComm->hUSB, EZ_IOCTL_DESCRIPTOR, nullptr, 0, qby, sizeof qby, &dReturned)) return 0;
    }
    // The outputs are filled only when all 18 bytes arrived, though a shorter count is still
    // returned. The IDs are little-endian: bytes 0x34, 0x12 at offsets 8 and 9 give vendor 0x1234.
    if (dReturned > sizeof qby) dReturned = sizeof qby;
    if (dReturned == sizeof qby) {
        if (qbyDescriptor) std::memcpy(qbyDescriptor, qby, sizeof qby);
        if (pdVendor) *pdVendor = std::uint32_t(qby[8]) | std::uint32_t(qby[9]) << 8;
        if (pdProduct) *pdProduct = std::uint32_t(qby[10]) | std::uint32_t(qby[11]) << 8;
    }
    return dReturned;
}

bool bUSB_descriptor_text(LINK_session &S, char *szText)
{
    if (!szText) return false;
    std::uint8_t q[18];
    // Only a full descriptor is formatted; on any other count szText is left untouched.
    if (bUSB_descriptor(S, q, nullptr, nullptr) != 18) return false;
    const struct {
        const char *szFormat;
        unsigned dValue;
    } qLines[] = {
        {"bLength\t%d", q[0]},
        {"bDescriptorType\t%d", q[1]},
        {"bcdUSB\t%d", unsigned(q[2] | q[3] << 8)},
        {"bDeviceClass\t%d", q[4]},
        {"bDeviceSubClass\t%d", q[5]},
        {"bDeviceProtocol\t%d", q[6]},
        {"bMaxPacketSize0\t%d", q[7]},
        {"idVendor\t0x%4.4x", unsigned(q[8] | q[9] << 8)},
        {"idProduct\t0x%4.4x", unsigned(q[10] | q[11] << 8)},
        {"bcdDevice\t0x%x", unsigned(q[12] | q[13] << 8)},
        {"iManufacturer\t%d", q[14]},
        {"iProduct\t%d", q[15]},
        {"iRS232Number\t%d", q[16]},
        {"bNumConfigurations\t%d", q[17]},
    };
    // Each field becomes "name<TAB>value" plus CRLF, appended to szText, and a blank line ends the
    // block. szText must already hold a terminated string, and 5000 is the size handed to
    // bStr_cat.
    for (const auto &line : qLines) {
        char szLine[64];
        std::snprintf(szLine, sizeof szLine, line.szFormat, line.dValue);
        bStr_cat(szText, szLine, 5000);
        bStr_cat(szText, "\r\n", 5000);
    }
    bStr_cat(szText, "\r\n", 5000);
    return true;
}

bool bUSB_alive(LINK_session &S)
{
    if (!bLink_valid(S)) return bUSB_report(S, "USB Test - no ptr ", USB_ERR_TEST);
    // A transfer within the last 2000 ms proves the device is alive without asking it.
    // dLast_transfer 0 means no transfer has happened yet.
    if (bLink_handle_open(S.lpComm->hUSB) && DWORD(dLink_now(S) - S.dLast_transfer) < 2000 && S.dLast_transfer != 0)
        return true;
    // Otherwise a descriptor read of any nonzero length counts as an answer from the device.
    if (bUSB_descriptor(S, nullptr, nullptr, nullptr) != 0) return true;
    return bUSB_report(S, "USB Test - FAILED - can't read descriptor", USB_ERR_TEST);
}

// ---- Block transfers dispatched by target kind ----------------------------------------

namespace {

// Moves the bytes from dDone to dLength to or from the Pocket one Renesas block at a
// time through bBlock(offset, length), counting each block as progress. False when a
// block fails (reported) or the user halted between blocks.
template <class Block> bool bRen_blocks(LINK_session &S, std::uint32_t dDone, std::uint32_t dLength, Block bBlock)
{
    while (dDone < dLength) {
        // Each chunk is the smaller of the remaining bytes and REN_BLOCK_MAX, so a length of 2.5
        // blocks moves as two full chunks and then a half.
        const std::uint32_t dChunk = dLength - dDone < REN_BLOCK_MAX ? dLength - dDone : REN_BLOCK_MAX;
        if (!bBlock(dDone, dChunk)) {
            vRenesas_report(S, nullptr, 20);
            return false;
        }
        dDone += dChunk;
        dLink_progress(S, dChunk);
        // Progress is counted before the abort check, so a halt after a block still shows that
        // block.
        if (bAbort_stopped(S)) return false;
    }
    // The zero step refreshes the display and handles waiting messages without adding bytes.
    dLink_progress(S, 0);
    // Stamping the time of the finished transfer lets bUSB_alive skip a descriptor read for the
    // next 2000 ms.
    S.dLast_transfer = dLink_now(S);
    return true;
}

} // namespace

bool bUSB_read(LINK_session &S, void *pDest, std::uint32_t dAddress, std::uint32_t dLength)
{
    // A null buffer is accepted only with a zero length.
    if (!bUSB_usable(S) || (!pDest && dLength)) return false;
    switch (S.lpComm->iDevice) {
    case LINK_TW_USB: return bEZ_read(S, pDest, dAddress, dLength);
    case LINK_RENESAS_BOOT:
        // Memory cannot be read in boot mode.
        vRenesas_report(S, nullptr, 20);
        return false;
    case LINK_TWII_USB: {
        auto *pby = static_cast<std::uint8_t *>(pDest);
        // Both the buffer and the device address advance by the same offset dAt for each block.
        return bRen_blocks(S, 0, dLength, [&](std::uint32_t dAt, std::uint32_t dChunk) {
            return bRen_read(S, pby + dAt, dAddress + dAt, dChunk);
        });
    }
    // An unknown target kind still gets the zero progress step before failing.
    default: dLink_progress(S, 0); return false;
    }
}

bool bUSB_write(LINK_session &S, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength)
{
    if (!bUSB_usable(S) || (!pSource && dLength)) return false;
    switch (S.lpComm->iDevice) {
    case LINK_RENESAS_BOOT: dLink_progress(S, 0); return false;
    case LINK_TWII_USB: {
        auto *pby = static_cast<const std::uint8_t *>(pSource);
        // The first block goes out with the host's S.Host.dUSB_delay argument. The rest go through
        // bRen_blocks with a fixed argument and start at dFirst.
        const std::uint32_t dFirst = dLength < REN_BLOCK_MAX ? dLength : REN_BLOCK_MAX;
        if (!bRen_write(S, pby, dAddress, dFirst, S.Host.dUSB_delay)) {
            vRenesas_report(S, nullptr, 20);
            return false;
        }
        return bRen_blocks(S, dFirst, dLength, [&](std::uint32_t dAt, std::uint32_t dChunk) {
            return bRen_write(S, pby + dAt, dAddress + dAt, dChunk, 20);
        });
    }
    case LINK_TW_USB: return bEZ_write(S, pSource, dAddress, dLength);
    default:
        // No identified target: nothing is written to a device of unknown kind.
        dLink_progress(S, 0);
        return false;
    }
}

// ---- First-generation memory protocol ------------------------------------------------

std::uint32_t dEZ_pipe_write(LINK_session &S, std::uint32_t dPipe, const void *pData, std::uint32_t dLength, bool *pbOk)
{
    DWORD dReturned = 0;
    // The pipe number travels as the request's input buffer and the data as its output buffer. An
    // unusable link sends nothing, and a failure returns 0, so only *pbOk tells a failure from an
    // empty transfer.
    const bool bOk = bUSB_usable(S) && bUSB_dev_request(S.lpComm->hUSB, EZ_IOCTL_BULK_WRITE, &dPipe, sizeof dPipe,
                                                        const_cast<void *>(pData), dLength, &dReturned);
    if (pbOk) *pbOk = bOk;
    return bOk ? dReturned : 0;
}

std::uint32_t dEZ_pipe_read(LINK_session &S, std::uint32_t dPipe, void *pData, std::uint32_t dLength, bool *pbOk)
{
    DWORD dReturned = 0;
    const bool bOk = bUSB_usable(S) && bUSB_dev_request(S.lpComm->hUSB, EZ_IOCTL_BULK_READ, &dPipe, sizeof dPipe, pData,
                                                        dLength, &dReturned);
    if (pbOk) *pbOk = bOk;
    return bOk ? dReturned : 0;
}

namespace {

// Reports a failed block transfer: "<szVerb> MEM - FAILED<szWhat>, Address = ...".
bool bBlock_failed(LINK_session &S, std::uint32_t tError, const char *szVerb, const char *szWhat,
                   std::uint32_t dAddress, int iLength)
{
    char szText[200];
    std::snprintf(szText, sizeof szText, "%s MEM - FAILED%s, Address = 0x%8.8x, Length = %d", szVerb, szWhat,
                  static_cast<unsigned>(dAddress), iLength);
    return bUSB_report(S, szText, tError);
}

// The start of a block transfer (szVerb "Read" or "Write" in its texts, tError its
// error bit): the length checked against one block and the command byCommand sent.
// False, reported, when the command did not go out.
bool bBlock_command(LINK_session &S, std::uint8_t byCommand, const char *szVerb, std::uint32_t tError,
                    std::uint32_t dAddress, int iLength)
{
    // The length must lie between 0 and EZ_BLOCK. Anything outside is reported as USB_ERR_LENGTH
    // before any command is sent.
    if (iLength < 0 || iLength > int(EZ_BLOCK)) {
        char szText[200];
        std::snprintf(szText, sizeof szText, "%s memory FAILED, Address = 0x%8.8x, Length = %d, Length too long",
                      szVerb, static_cast<unsigned>(dAddress), iLength);
        return bUSB_report(S, szText, USB_ERR_LENGTH);
    }
    // The buffer is EZ_BLOCK bytes, but only EZ_COMMAND_SIZE bytes of it are sent on the command
    // pipe.
    std::uint8_t qbyCommand[EZ_BLOCK];
    vEZ_command(qbyCommand, byCommand, dAddress, std::uint32_t(iLength));
    bool bOk = false;
    dEZ_pipe_write(S, EZ_PIPE_COMMAND, qbyCommand, EZ_COMMAND_SIZE, &bOk);
    if (bOk) return true;
    return bBlock_failed(S, tError, szVerb, ", USB write", dAddress, iLength);
}

// The handpiece's status of a block transfer: it names the command byCommand when the
// command was carried out. False, reported, when it cannot be read or says otherwise.
bool bBlock_status(LINK_session &S, std::uint8_t byCommand, const char *szVerb, std::uint32_t tError,
                   std::uint32_t dAddress, int iLength)
{
    std::uint8_t qbyStatus[EZ_STATUS_SIZE] = {};
    bool bOk = false;
    // A status read that fails, or that returns no bytes, is reported with the transfer's own
    // error bit.
    if (dEZ_pipe_read(S, EZ_PIPE_STATUS, qbyStatus, EZ_STATUS_SIZE, &bOk) == 0 || !bOk)
        return bBlock_failed(S, tError, szVerb, " - Read status", dAddress, iLength);
    // The first status byte echoes the command when the handpiece carried it out; any other value
    // is reported as USB_ERR_STATUS.
    if (qbyStatus[0] == byCommand) return true;
    const char *szWhy = qbyStatus[0] == EZ_STATUS_INVALID      ? ", Invalid command"
                        : qbyStatus[0] == EZ_STATUS_READ_ERROR ? ", Read error"
                                                               : ", Unknown error";
    return bBlock_failed(S, USB_ERR_STATUS, szVerb, szWhy, dAddress, iLength);
}

} // namespace

int iEZ_read_block(LINK_session &S, void *pDest, std::uint32_t dAddress, int iLength)
{
    if (!bUSB_usable(S)) return 0;
    // A read runs command, then status, then data from the data-in pipe. The data pipe is read
    // only after the handpiece has accepted the command.
    if (!bBlock_command(S, EZ_CMD_READ, "Read", USB_ERR_READ, dAddress, iLength)) return 0;
    if (!bBlock_status(S, EZ_CMD_READ, "Read", USB_ERR_READ, dAddress, iLength)) return 0;
    bool bOk = false;
    const std::uint32_t dGot = dEZ_pipe_read(S, EZ_PIPE_DATA_IN, pDest, std::uint32_t(iLength), &bOk);
    if (!bOk) {
        bBlock_failed(S, USB_ERR_READ, "Read", ", download error", dAddress, iLength);
        return 0;
    }
    // The byte count returned is what the pipe delivered, which can be less than iLength. The
    // caller decides what a short block means.
    if (S.bUSB_monitor) vMonitor(S, "Upload 0x%8.8x, %d of %d bytes", dAddress, int(dGot), iLength);
    return int(dGot);
}

int iEZ_write_block(LINK_session &S, const void *pSource, std::uint32_t dAddress, int iLength)
{
    if (!bUSB_usable(S)) return 0;
    // A write runs command, then data on the data-out pipe, then status, so the handpiece confirms
    // after it has received the data.
    if (!bBlock_command(S, EZ_CMD_WRITE, "Write", USB_ERR_WRITE, dAddress, iLength)) return 0;
    bool bOk = false;
    const std::uint32_t dSent = dEZ_pipe_write(S, EZ_PIPE_DATA_OUT, pSource, std::uint32_t(iLength), &bOk);
    if (!bOk) {
        bBlock_failed(S, USB_ERR_WRITE, "Write", ", download error", dAddress, iLength);
        return 0;
    }
    if (!bBlock_status(S, EZ_CMD_WRITE, "Write", USB_ERR_WRITE, dAddress, iLength)) return 0;
    if (S.bUSB_monitor) vMonitor(S, "Download 0x%8.8x, %d of %d bytes", dAddress, int(dSent), iLength);
    return int(dSent);
}

std::uint32_t iEZ_gather(LINK_session &S, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength)
{
    // The gather's state lives in S.EZ_gather, and its blocks go out through dGather_write with S
    // as the context.
    return dEZ_gather_step(&S.EZ_gather, static_cast<const std::uint8_t *>(pSource), dAddress, dLength, dGather_write,
                           &S);
}

bool bEZ_read(LINK_session &S, void *pDest, std::uint32_t dAddress, std::uint32_t dLength)
{
    if (!bUSB_usable(S)) return false;
    // Only the start address is checked against the window; the length is not.
    if (!bEZ_in_window(dAddress))
        return bReportf(S, USB_ERR_READ, "Read memory FAILED, Address = 0x%8.8x, Length = %d, Out of Range", dAddress,
                        int(dLength));
    auto *pby = static_cast<std::uint8_t *>(pDest);
    std::uint32_t dDone = 0;
    while (dDone < dLength) {
        const std::uint32_t dBlock = dLength - dDone < EZ_BLOCK ? dLength - dDone : EZ_BLOCK;
        // A block that returns fewer bytes than asked does not stop the loop: the next block
        // starts where the returned count ends.
        const int iGot = iEZ_read_block(S, pby + dDone, dAddress + dDone, int(dBlock));
        // The first failed block ends the loop. The short total is then reported below instead of
        // returning at once.
        if (iGot <= 0) break;
        dDone += std::uint32_t(iGot);
        dLink_progress(S, std::uint32_t(iGot));
        if (bAbort_stopped(S)) return false;
    }
    dLink_progress(S, 0);
    // Success requires every byte. For example, 5000 bytes that stop at 4096 are reported as "Read
    // 4096 bytes of 5000 bytes".
    if (dDone == dLength) {
        S.dLast_transfer = dLink_now(S);
        return true;
    }
    char szText[100];
    std::snprintf(szText, sizeof szText, "Read MEM - FAILED - Read %d bytes of %d bytes", int(dDone), int(dLength));
    bUSB_report(S, szText, 0);
    return false;
}

bool bEZ_write(LINK_session &S, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength)
{
    if (!bUSB_usable(S)) return false;
    if (!bEZ_in_window(dAddress))
        return bReportf(S, USB_ERR_READ, "Read memory FAILED, Address = 0x%8.8x, Length = %d, Out of Range", dAddress,
                        int(dLength));
    auto *pby = static_cast<const std::uint8_t *>(pSource);
    // The gather is called with a null source and length 0 before the pieces and again on abort.
    // The call with length 0 after the last piece adds what it returns to dWritten.
    iEZ_gather(S, nullptr, 0, 0);
    std::uint32_t dDone = 0, dWritten = 0;
    while (dDone < dLength) {
        const std::uint32_t dPiece = dLength - dDone < EZ_BLOCK ? dLength - dDone : EZ_BLOCK;
        // dWritten adds up what the gather reports as written, not what was handed to it, so the
        // check below sees only bytes that went out.
        dWritten += iEZ_gather(S, pby + dDone, dAddress + dDone, dPiece);
        dDone += dPiece;
        dLink_progress(S, dPiece);
        if (bAbort_stopped(S)) {
            iEZ_gather(S, nullptr, 0, 0);
            return false;
        }
    }
    dWritten += iEZ_gather(S, pby, dAddress, 0);
    dLink_progress(S, 0);
    if (dWritten != dLength) {
        // A write command that failed or delivered short fails the whole write.
        char szText[100];
        std::snprintf(szText, sizeof szText, "Write MEM - FAILED - Wrote %d bytes of %d bytes", int(dWritten),
                      int(dLength));
        bUSB_report(S, szText, 0);
        return false;
    }
    // As with reads, only a complete write updates dLast_transfer.
    S.dLast_transfer = dLink_now(S);
    return true;
}
