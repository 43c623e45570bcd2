// Loader-mode operations of the first-generation USB handpiece over the four pipes of
// its memory protocol.
#include "link/loader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/seat.h"
#include "link/usb.h"
#include "base/memory.h"
#include "base/progress_state.h"

namespace {

bool bUsable()
{
    return bLink_valid() && bLink_handle_open(lpComm->hUSB);
}

bool bFail(const char *szText, std::uint32_t tError)
{
    bUSB_report(szText, tError);
    return false;
}

// Sends a loader command and reads its 3-byte status. 0 done, 1 the send failed,
// 2 the status could not be read.
int iLoader_exchange(std::uint8_t byCommand, std::uint8_t byArgument, std::uint8_t qbyStatus[EZ_STATUS_SIZE])
{
    std::uint8_t qbyCommand[EZ_BLOCK];
    vEZ_loader_command(qbyCommand, byCommand, byArgument);
    bool bOk = false;
    dEZ_pipe_write(EZ_PIPE_COMMAND, qbyCommand, EZ_LOADER_COMMAND_SIZE, &bOk);
    if (!bOk) return 1;
    std::memset(qbyStatus, 0, EZ_STATUS_SIZE);
    if (dEZ_pipe_read(EZ_PIPE_STATUS, qbyStatus, EZ_STATUS_SIZE, &bOk) == 0 || !bOk) return 2;
    return 0;
}

struct Simple_command {
    std::uint8_t byCommand;
    std::uint32_t tError;
    const char *szSend_failed;
    const char *szStatus_failed;
    const char *szUnknown;
    const char *szOk;
};
constexpr Simple_command RESET = {EZ_CMD_RESET,
                                  USB_ERR_RESET,
                                  "Reset Tintwand - FAILED",
                                  "Reset Tintwand FAILED, Error reading status message",
                                  "Reset Tintwand - FAILED, unknown message",
                                  "Reset Tintwand - OK"};
constexpr Simple_command JUMP = {EZ_CMD_JUMP,
                                 0x800,
                                 "Jump 4200 - FAILED",
                                 "Jump 4200 FAILED, Error reading status message",
                                 "Jump 4200 - FAILED, unknown message",
                                 "Jump 4200 - OK"};

bool bSimple(const Simple_command &c)
{
    if (!bUsable()) return false;
    std::uint8_t qbyStatus[EZ_STATUS_SIZE];
    switch (iLoader_exchange(c.byCommand, 0, qbyStatus)) {
    case 1: return bFail(c.szSend_failed, c.tError);
    case 2: return bFail(c.szStatus_failed, c.tError);
    default: break;
    }
    if (qbyStatus[0] != c.byCommand) return bFail(c.szUnknown, c.tError);
    bUSB_report(c.szOk, 0);
    return true;
}

// One sector's erase command and its status; reports failures. 0 done, 1 failed,
// 2 accepted with a result code the protocol does not know.
// Whether the last erase command left its sector untouched: it was not sent, or the
// main processor did not take it.
bool bErase_untouched = false;

int iErase_one(std::uint32_t dIndex)
{
    std::uint8_t qbyStatus[EZ_STATUS_SIZE];
    bErase_untouched = false;
    switch (iLoader_exchange(EZ_CMD_ERASE, std::uint8_t(dIndex), qbyStatus)) {
    case 1:
        bErase_untouched = true;
        bFail("Erase Flash FAILED - USB write", USB_ERR_WRITE);
        return 1;
    case 2: bFail("Erase Flash - FAILED - Read status", USB_ERR_STATUS); return 1;
    default: break;
    }
    const EZ_STATUS_TEXT s = EZ_erase_status(qbyStatus);
    if (!s.szText) return 0;
    if (s.bUnknown) return 2;
    bErase_untouched = qbyStatus[0] == EZ_CMD_ERASE && qbyStatus[1] == EZ_ERASE_COMM_FAILED;
    bFail(s.szText, s.tError);
    return 1;
}

void vUnknown_result(std::uint32_t dIndex, std::uint32_t dTimes)
{
    char szText[120];
    std::snprintf(szText, sizeof szText, "Erase Flash - FAILED - unknown result code, sector %d, %d times", int(dIndex),
                  int(dTimes));
    bFail(szText, 0x1000);
}

// ---- the PC's copy of sectors being rewritten ----------------------------------------------

struct Kept_copy {
    bool bValid = false;
    EZ_FLASH_SPAN span{};
    std::vector<std::uint8_t> qby; // the whole span as it must be in flash
    std::uint32_t dRecord = 0;     // the record whose update was under way
    std::uint32_t dRecord_length = 0;
    char szSerial[26] = ""; // the handpiece it belongs to
};
Kept_copy gKept;

void vReport_kept(const EZ_FLASH_SPAN &span, std::uint32_t dRecord, std::uint32_t dLength)
{
    char szSectors[60];
    if (span.dSectors == 1)
        std::snprintf(szSectors, sizeof szSectors, "sector %d", int(span.dFirst_index));
    else
        std::snprintf(szSectors, sizeof szSectors, "sectors %d to %d", int(span.dFirst_index),
                      int(span.dFirst_index + span.dSectors - 1));
    char szText[300];
    std::snprintf(szText, sizeof szText,
                  "Flash update FAILED - %s (0x%8.8x, %d bytes) erased or partly written, record 0x%8.8x, %d bytes. "
                  "The PC keeps the sectors: write the record again",
                  szSectors, unsigned(span.dBase), int(span.dBytes), unsigned(dRecord), int(dLength));
    bFail(szText, USB_ERR_WRITE);
}

// Erases the span's sectors and writes the buffer into them. From the first erase on,
// the handpiece's sectors are only as good as the buffer: it is kept until a rewrite
// succeeds.
bool bRewrite(const EZ_FLASH_SPAN &span, const std::uint8_t *pbyBuffer, std::uint32_t dRecord, std::uint32_t dLength)
{
    Kept_copy before = gKept;
    gKept.bValid = true;
    gKept.span = span;
    gKept.qby.assign(pbyBuffer, pbyBuffer + span.dBytes);
    gKept.dRecord = dRecord;
    gKept.dRecord_length = dLength;
    std::memcpy(gKept.szSerial, lpComm->szSerial, sizeof gKept.szSerial);
    gKept.szSerial[sizeof gKept.szSerial - 1] = 0;
    for (std::uint32_t i = 0; i < span.dSectors; ++i)
        if (!bEZ_erase(span.dFirst_index + i)) {
            // The first erase did not reach the flash: the handpiece is as it was.
            if (i == 0 && bErase_untouched) {
                gKept = std::move(before);
                return false;
            }
            vReport_kept(span, dRecord, dLength);
            return false;
        }
    if (!bEZ_write(pbyBuffer, span.dBase, span.dBytes)) {
        vReport_kept(span, dRecord, dLength);
        return false;
    }
    vEZ_flash_forget();
    return true;
}

} // namespace

bool bEZ_reset()
{
    return bSimple(RESET);
}
bool bEZ_jump()
{
    return bSimple(JUMP);
}

bool bEZ_erase(std::uint32_t dIndex)
{
    bErase_untouched = true;
    if (!bUsable()) return false;
    if (!bEZ_sector_index_ok(dIndex)) {
        char szText[80];
        std::snprintf(szText, sizeof szText, "Erase FLASH index [%d] out of range", int(dIndex));
        return bFail(szText, USB_ERR_LENGTH);
    }
    char szText[80];
    if (dIndex != EZ_SECTOR_ALL_INTERNAL) {
        const int iResult = iErase_one(dIndex);
        if (iResult == 2) vUnknown_result(dIndex, 1);
        if (iResult) return false;
        vEZ_erase_ok_text(szText, sizeof szText, dIndex);
        bUSB_report(szText, 0);
        return true;
    }
    // All internal sectors but the first, one after the other; a sector whose erase
    // answers an unknown result code is erased again, a few times at most.
    for (std::uint32_t dSector = 1; dSector < EZ_SECTOR_ALL_INTERNAL; ++dSector) {
        std::uint32_t dTimes = 0;
        int iResult;
        while ((iResult = iErase_one(dSector)) == 2 && ++dTimes < EZ_ERASE_REPEATS) {}
        if (iResult == 2) vUnknown_result(dSector, dTimes);
        if (iResult) return false;
    }
    vEZ_erase_ok_text(szText, sizeof szText, EZ_SECTOR_ALL_INTERNAL);
    bUSB_report(szText, 0);
    return true;
}

bool bEZ_flash_kept(EZ_FLASH_SPAN *pSpan)
{
    if (gKept.bValid && pSpan) *pSpan = gKept.span;
    return gKept.bValid;
}

void vEZ_flash_forget()
{
    gKept.bValid = false;
    gKept.qby.clear();
    gKept.qby.shrink_to_fit();
}

bool bEZ_flash_write(bool bLoad, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength)
{
    if (!bUsable() || (!pSource && dLength)) return false;
    if (bLoad) {
        if (!bUSB_TW_write_loader()) return false;
        vLink_wait(100);
    }
    EZ_FLASH_SPAN span;
    if (!bEZ_flash_span(dAddress, dLength, &span)) return bFail("USB FAILED, address out of range", USB_ERR_RANGE);
    // Nothing to write and nothing kept: no sector needs touching.
    if (span.dSectors == 0 && !gKept.bValid) return true;

    // A copy kept from an interrupted rewrite goes back with this one: in the same
    // window both become one span; in the other window it is written back first.
    EZ_FLASH_SPAN work = span;
    bool bWith_kept = false;
    // A copy kept for another handpiece is not written into this one.
    if (gKept.bValid && std::strncmp(gKept.szSerial, lpComm->szSerial, sizeof gKept.szSerial) != 0) vEZ_flash_forget();
    if (gKept.bValid) {
        if (bEZ_span_union(gKept.span, span, &work)) {
            bWith_kept = true;
        } else {
            const Kept_copy kept = gKept;
            if (!bRewrite(kept.span, kept.qby.data(), kept.dRecord, kept.dRecord_length)) return false;
            work = span;
        }
    }

    auto *pbyBuffer = static_cast<std::uint8_t *>(Mem_alloc(nullptr, work.dBytes, "Flash sectors"));
    if (!pbyBuffer) return false;
    const bool bRead_needed = !bWith_kept || work.dBase != gKept.span.dBase || work.dBytes != gKept.span.dBytes;
    if (bRead_needed && !bEZ_read(pbyBuffer, work.dBase, work.dBytes)) {
        Mem_free(&pbyBuffer);
        return false;
    }
    if (bWith_kept) std::memcpy(pbyBuffer + (gKept.span.dBase - work.dBase), gKept.qby.data(), gKept.span.dBytes);
    if (dLength) std::memcpy(pbyBuffer + (dAddress - work.dBase), pSource, dLength);
    const bool bOk = bRewrite(work, pbyBuffer, dAddress, dLength);
    Mem_free(&pbyBuffer);
    if (bOk) dLast_transfer = dLink_now();
    return bOk;
}

int iS3_parse_line(std::uint8_t qbyData[S3_MAX_DATA], const char *szText, std::uint32_t *pdPos, std::uint32_t dLength,
                   std::uint32_t *pdAddress, std::uint32_t *pdLine)
{
    bool bFormat_error = false;
    const int n = iS3_parse_step(qbyData, szText, pdPos, dLength, pdAddress, pdLine, &bFormat_error);
    if (bFormat_error) {
        char szText_error[80];
        std::snprintf(szText_error, sizeof szText_error, "Download (write) s-record format error line %d",
                      int(*pdLine));
        bUSB_report(szText_error, 0);
    }
    return n;
}

int iS3_download(const char *szText, std::uint32_t dLength)
{
    if (!bUsable() || !szText) return 0;
    iEZ_gather(nullptr, 0, 0);
    const std::uint32_t dStart = dLink_now();
    std::uint8_t qbyData[S3_MAX_DATA];
    std::uint32_t dPos = 0, dLine = 0, dAddress = 0, dTotal = 0;
    char szReport[100];
    int n = iS3_parse_line(qbyData, szText, &dPos, dLength, &dAddress, &dLine);
    while (n > 0) {
        dTotal += iEZ_gather(qbyData, dAddress, std::uint32_t(n));
        dLink_progress(std::uint32_t(n));
        if (dAbort_state == ABORT_HALTED || dAbort_state == ABORT_FAILED) {
            iEZ_gather(nullptr, 0, 0);
            return 0;
        }
        // One millisecond per character of text plus two seconds.
        if (std::uint32_t(dLink_now() - dStart) > dLength + 2000) {
            iEZ_gather(nullptr, 0, 0);
            std::snprintf(szReport, sizeof szReport, "Write MEM hex data - FAILED, time out, %d bytes", int(dTotal));
            bUSB_report(szReport, 0);
            dAbort_state = ABORT_FAILED;
            return 0;
        }
        n = iS3_parse_line(qbyData, szText, &dPos, dLength, &dAddress, &dLine);
    }
    dTotal += iEZ_gather(qbyData, 0, 0);
    dLink_progress(0);
    std::snprintf(szReport, sizeof szReport, "Write MEM hex data - Ok, %d bytes", int(dTotal));
    bUSB_report(szReport, 0);
    return int(dTotal);
}

bool bUSB_TW_write_loader()
{
    if (!bLink_valid()) return false;
    if (!bLink_handle_open(lpComm->hUSB) && !bUSB_open()) return false;
    if (dLoader_S == 0) {
        bUSB_report("Upload and run Loader - FAILED - this program carries no loader image", 0);
        return false;
    }
    auto *szText = static_cast<char *>(Mem_alloc(nullptr, dLOADER_TEXT_ROOM, "Loader text"));
    if (!szText) return false;
    const std::uint32_t dLength = dLoader_text(szText);
    const std::uint32_t dExpected = dS3_text_bytes(szText, dLength);
    const int iWritten = iS3_download(szText, dLength);
    Mem_free(&szText);
    const bool bJumped = bEZ_jump();
    // Only a loader that arrived whole and answered the jump can erase and program.
    return iWritten == int(dExpected) && bJumped;
}

// A record written so that it persists: the TWII keeps it after the store command,
// the first generation in flash through the loader.
bool bUSB_write_target(bool bCommit, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength)
{
    if (!bLink_valid() || !bLink_handle_open(lpComm->hUSB)) return false;
    if (lpComm->iDevice == LINK_TWII_USB) {
        if (!bUSB_write(pSource, dAddress, dLength)) return false;
        if (!bCommit) return true;
        return pfnUSB_store && pfnUSB_store();
    }
    // The first generation keeps its records in flash: the loader's flash update, which
    // downloads the loader first when asked to commit.
    if (lpComm->iDevice == LINK_TW_USB) return bEZ_flash_write(bCommit, pSource, dAddress, dLength);
    return false;
}
