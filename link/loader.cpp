// Loader-mode operations of the first-generation USB handpiece over the four pipes of
// its memory protocol.
#include "link/loader.h"
#include "base/fn_replace.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/host_core.h"
#include "link/seat.h"
#include "link/usb.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/progress_state.h"

namespace {

bool bUsable(LINK_session &S)
{
    return bLink_valid(S) && bLink_handle_open(S.lpComm->hUSB);
}

bool bFail(LINK_session &S, const char *szText, std::uint32_t tError)
{
    bUSB_report(S, szText, tError);
    return false;
}

// Sends a loader command and reads its 3-byte status. 0 done, 1 the send failed,
// 2 the status could not be read.
int iLoader_exchange(LINK_session &S, std::uint8_t byCommand, std::uint8_t byArgument,
                     std::uint8_t qbyStatus[EZ_STATUS_SIZE])
{
    std::uint8_t qbyCommand[EZ_BLOCK];
    vEZ_loader_command(qbyCommand, byCommand, byArgument);
    bool bOk = false;
    dEZ_pipe_write(S, EZ_PIPE_COMMAND, qbyCommand, EZ_LOADER_COMMAND_SIZE, &bOk);
    if (!bOk) return 1;
    std::memset(qbyStatus, 0, EZ_STATUS_SIZE);
    if (dEZ_pipe_read(S, EZ_PIPE_STATUS, qbyStatus, EZ_STATUS_SIZE, &bOk) == 0 || !bOk) return 2;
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

bool bSimple(LINK_session &S, const Simple_command &c)
{
    if (!bUsable(S)) return false;
    std::uint8_t qbyStatus[EZ_STATUS_SIZE];
    switch (iLoader_exchange(S, c.byCommand, 0, qbyStatus)) {
    case 1: return bFail(S, c.szSend_failed, c.tError);
    case 2: return bFail(S, c.szStatus_failed, c.tError);
    default: break;
    }
    if (qbyStatus[0] != c.byCommand) return bFail(S, c.szUnknown, c.tError);
    bUSB_report(S, c.szOk, 0);
    return true;
}

// One sector's erase command and its status; reports failures. 0 done, 1 failed,
// 2 accepted with a result code the protocol does not know.
// Whether the last erase command left its sector untouched: it was not sent, or the
// main processor did not take it.
bool bErase_untouched = false;

int iErase_one(LINK_session &S, std::uint32_t dIndex)
{
    std::uint8_t qbyStatus[EZ_STATUS_SIZE];
    bErase_untouched = false;
    switch (iLoader_exchange(S, EZ_CMD_ERASE, std::uint8_t(dIndex), qbyStatus)) {
    case 1:
        bErase_untouched = true;
        bFail(S, "Erase Flash FAILED - USB write", USB_ERR_WRITE);
        return 1;
    case 2: bFail(S, "Erase Flash - FAILED - Read status", USB_ERR_STATUS); return 1;
    default: break;
    }
    const EZ_STATUS_TEXT s = EZ_erase_status(qbyStatus);
    if (!s.szText) return 0;
    if (s.bUnknown) return 2;
    bErase_untouched = qbyStatus[0] == EZ_CMD_ERASE && qbyStatus[1] == EZ_ERASE_COMM_FAILED;
    bFail(S, s.szText, s.tError);
    return 1;
}

void vUnknown_result(LINK_session &S, std::uint32_t dIndex, std::uint32_t dTimes)
{
    char szText[120];
    std::snprintf(szText, sizeof szText, "Erase Flash - FAILED - unknown result code, sector %d, %d times", int(dIndex),
                  int(dTimes));
    bFail(S, szText, 0x1000);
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

// The kept copy lives on the disk too, from before the first erase until it is written
// back: closing the program, a crash or a kill loses nothing. One file per handpiece
// in the working folder, "TWC_flash_kept_<serial #>": the 8 bytes "TWKEPT01", the
// 26-byte serial number, the span (first sector, sectors, base, sector size, bytes),
// the record and its length (seven 32-bit words, little-endian), the span's bytes, and
// the CRC-32 of everything before it.
constexpr char szKEPT_MAGIC[8] = {'T', 'W', 'K', 'E', 'P', 'T', '0', '1'};
constexpr std::size_t dKEPT_HEAD = 8 + 26 + 7 * 4;

void vKept_name(const char *szSerial, char *szName, std::size_t dCapacity)
{
    char szSafe[26] = "";
    std::size_t n = 0;
    for (; n < 25 && szSerial[n]; ++n) {
        const unsigned char c = static_cast<unsigned char>(szSerial[n]);
        // The serial number comes from the handpiece: it names a file, never a path.
        szSafe[n] = (c < 0x20 || c >= 0x7F || std::strchr("\\/:*?\"<>|", c)) ? '_' : static_cast<char>(c);
    }
    szSafe[n] = 0;
    while (n > 0 && (szSafe[n - 1] == '.' || szSafe[n - 1] == ' ')) szSafe[--n] = '_';
    std::snprintf(szName, dCapacity, "TWC_flash_kept_%s", szSafe);
}

std::uint32_t dCrc32(const std::uint8_t *q, std::size_t n)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= q[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void vPut32(std::vector<std::uint8_t> &q, std::uint32_t d)
{
    for (int i = 0; i < 4; ++i) q.push_back(static_cast<std::uint8_t>(d >> (8 * i)));
}

std::uint32_t dGet32(const std::uint8_t *q)
{
    return std::uint32_t(q[0]) | std::uint32_t(q[1]) << 8 | std::uint32_t(q[2]) << 16 | std::uint32_t(q[3]) << 24;
}

bool bKept_save(const Kept_copy &k)
{
    std::vector<std::uint8_t> q(szKEPT_MAGIC, szKEPT_MAGIC + 8);
    q.insert(q.end(), k.szSerial, k.szSerial + 26);
    for (std::uint32_t d : {k.span.dFirst_index, k.span.dSectors, k.span.dBase, k.span.dSector_size, k.span.dBytes,
                            k.dRecord, k.dRecord_length})
        vPut32(q, d);
    q.insert(q.end(), k.qby.begin(), k.qby.end());
    vPut32(q, dCrc32(q.data(), q.size()));
    char szName[80];
    vKept_name(k.szSerial, szName, sizeof szName);
    const bool bSaved = File_save_whole(szName, q.data(), std::uint32_t(q.size())) != 0;
    File_error_clear();
    return bSaved;
}

// The copy a program left on the disk for this handpiece; false when there is none or
// it is not whole (its span is checked against the flash windows again).
bool bKept_load(const char *szSerial, Kept_copy *pk)
{
    char szName[80];
    vKept_name(szSerial, szName, sizeof szName);
    HANDLE h =
        CreateFileA(szName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER li{};
    std::vector<std::uint8_t> q;
    bool bRead = GetFileSizeEx(h, &li) && li.QuadPart >= LONGLONG(dKEPT_HEAD + 4) && li.QuadPart < 0x100000;
    if (bRead) {
        q.resize(std::size_t(li.QuadPart));
        DWORD dGot = 0;
        bRead = ReadFile(h, q.data(), DWORD(q.size()), &dGot, nullptr) && dGot == q.size();
    }
    CloseHandle(h);
    if (!bRead || std::memcmp(q.data(), szKEPT_MAGIC, 8) != 0) return false;
    if (dCrc32(q.data(), q.size() - 4) != dGet32(q.data() + q.size() - 4)) return false;
    Kept_copy k;
    std::memcpy(k.szSerial, q.data() + 8, 26);
    k.szSerial[25] = 0;
    if (std::strncmp(k.szSerial, szSerial, 26) != 0) return false;
    const std::uint8_t *p = q.data() + 34;
    k.span.dFirst_index = dGet32(p);
    k.span.dSectors = dGet32(p + 4);
    k.span.dBase = dGet32(p + 8);
    k.span.dSector_size = dGet32(p + 12);
    k.span.dBytes = dGet32(p + 16);
    k.dRecord = dGet32(p + 20);
    k.dRecord_length = dGet32(p + 24);
    EZ_FLASH_SPAN check{};
    if (q.size() != dKEPT_HEAD + k.span.dBytes + 4 || k.span.dBytes == 0 ||
        !bEZ_flash_span(k.span.dBase, k.span.dBytes, &check) || check.dBase != k.span.dBase ||
        check.dBytes != k.span.dBytes || check.dFirst_index != k.span.dFirst_index ||
        check.dSectors != k.span.dSectors || check.dSector_size != k.span.dSector_size)
        return false;
    k.qby.assign(q.begin() + dKEPT_HEAD, q.end() - 4);
    k.bValid = true;
    *pk = std::move(k);
    return true;
}

void vKept_delete(const char *szSerial)
{
    char szName[80];
    vKept_name(szSerial, szName, sizeof szName);
    DeleteFileA(szName);
}

void vReport_kept(LINK_session &S, const EZ_FLASH_SPAN &span, std::uint32_t dRecord, std::uint32_t dLength)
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
    bFail(S, szText, USB_ERR_WRITE);
}

// Erases the span's sectors and writes the buffer into them. From the first erase on,
// the handpiece's sectors are only as good as the buffer: it is kept until a rewrite
// succeeds.
bool bRewrite(LINK_session &S, const EZ_FLASH_SPAN &span, const std::uint8_t *pbyBuffer, std::uint32_t dRecord,
              std::uint32_t dLength)
{
    Kept_copy before = gKept;
    gKept.bValid = true;
    gKept.span = span;
    gKept.qby.assign(pbyBuffer, pbyBuffer + span.dBytes);
    gKept.dRecord = dRecord;
    gKept.dRecord_length = dLength;
    std::memcpy(gKept.szSerial, S.lpComm->szSerial, sizeof gKept.szSerial);
    gKept.szSerial[sizeof gKept.szSerial - 1] = 0;
    // Nothing is erased unless the copy is safe on the disk first.
    if (!bKept_save(gKept)) {
        gKept = std::move(before);
        char szName[80];
        vKept_name(S.lpComm->szSerial, szName, sizeof szName);
        char szText[200];
        std::snprintf(szText, sizeof szText,
                      "Flash update not started - the PC cannot keep a copy of the sectors in the file %s "
                      "(the working folder is read-only or full); nothing was erased",
                      szName);
        return bFail(S, szText, USB_ERR_WRITE);
    }
    for (std::uint32_t i = 0; i < span.dSectors; ++i)
        if (!bEZ_erase(S, span.dFirst_index + i)) {
            // The first erase did not reach the flash: the handpiece is as it was.
            if (i == 0 && bErase_untouched) {
                gKept = std::move(before);
                if (gKept.bValid)
                    bKept_save(gKept);
                else
                    vKept_delete(S.lpComm->szSerial);
                return false;
            }
            vReport_kept(S, span, dRecord, dLength);
            return false;
        }
    if (!bEZ_write(S, pbyBuffer, span.dBase, span.dBytes)) {
        vReport_kept(S, span, dRecord, dLength);
        return false;
    }
    vEZ_flash_forget();
    return true;
}

} // namespace

bool bEZ_reset(LINK_session &S)
{
    return bSimple(S, RESET);
}
bool bEZ_jump(LINK_session &S)
{
    return bSimple(S, JUMP);
}

bool bEZ_erase(LINK_session &S, std::uint32_t dIndex)
{
    bErase_untouched = true;
    if (!bUsable(S)) return false;
    if (!bEZ_sector_index_ok(dIndex)) {
        char szText[80];
        std::snprintf(szText, sizeof szText, "Erase FLASH index [%d] out of range", int(dIndex));
        return bFail(S, szText, USB_ERR_LENGTH);
    }
    char szText[80];
    if (dIndex != EZ_SECTOR_ALL_INTERNAL) {
        const int iResult = iErase_one(S, dIndex);
        if (iResult == 2) vUnknown_result(S, dIndex, 1);
        if (iResult) return false;
        vEZ_erase_ok_text(szText, sizeof szText, dIndex);
        bUSB_report(S, szText, 0);
        return true;
    }
    // All internal sectors but the first, one after the other; a sector whose erase
    // answers an unknown result code is erased again, a few times at most.
    for (std::uint32_t dSector = 1; dSector < EZ_SECTOR_ALL_INTERNAL; ++dSector) {
        std::uint32_t dTimes = 0;
        int iResult;
        while ((iResult = iErase_one(S, dSector)) == 2 && ++dTimes < EZ_ERASE_REPEATS) {}
        if (iResult == 2) vUnknown_result(S, dSector, dTimes);
        if (iResult) return false;
    }
    vEZ_erase_ok_text(szText, sizeof szText, EZ_SECTOR_ALL_INTERNAL);
    bUSB_report(S, szText, 0);
    return true;
}

bool bEZ_flash_kept(EZ_FLASH_SPAN *pSpan, char *szSerial)
{
    if (gKept.bValid && pSpan) *pSpan = gKept.span;
    if (gKept.bValid && szSerial) std::memcpy(szSerial, gKept.szSerial, sizeof gKept.szSerial);
    return gKept.bValid;
}

void vEZ_flash_unload()
{
    gKept.bValid = false;
    gKept.qby.clear();
    gKept.qby.shrink_to_fit();
}

void vEZ_flash_forget()
{
    if (gKept.bValid) vKept_delete(gKept.szSerial);
    vEZ_flash_unload();
}

bool bEZ_flash_write(LINK_session &S, bool bLoad, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength)
{
    if (!bUsable(S) || (!pSource && dLength)) return false;
    if (bLoad) {
        if (!bUSB_TW_write_loader(S)) return false;
        vLink_wait(S, 100);
    }
    EZ_FLASH_SPAN span;
    if (!bEZ_flash_span(dAddress, dLength, &span)) return bFail(S, "USB FAILED, address out of range", USB_ERR_RANGE);
    // Nothing to write and nothing kept: no sector needs touching.
    if (span.dSectors == 0 && !gKept.bValid && !bKept_load(S.lpComm->szSerial, &gKept)) return true;

    // A copy kept from an interrupted rewrite goes back with this one: in the same
    // window both become one span; in the other window it is written back first.
    EZ_FLASH_SPAN work = span;
    bool bWith_kept = false;
    // A copy kept for another handpiece is not written into this one (its file stays
    // for it); a copy an earlier program left for this one comes from the disk.
    if (gKept.bValid && std::strncmp(gKept.szSerial, S.lpComm->szSerial, sizeof gKept.szSerial) != 0)
        vEZ_flash_unload();
    if (!gKept.bValid) bKept_load(S.lpComm->szSerial, &gKept);
    if (gKept.bValid) {
        if (bEZ_span_union(gKept.span, span, &work)) {
            bWith_kept = true;
        } else {
            const Kept_copy kept = gKept;
            if (!bRewrite(S, kept.span, kept.qby.data(), kept.dRecord, kept.dRecord_length)) return false;
            work = span;
        }
    }

    auto *pbyBuffer = static_cast<std::uint8_t *>(Mem_alloc(nullptr, work.dBytes, "Flash sectors"));
    if (!pbyBuffer) return false;
    const bool bRead_needed = !bWith_kept || work.dBase != gKept.span.dBase || work.dBytes != gKept.span.dBytes;
    if (bRead_needed && !bEZ_read(S, pbyBuffer, work.dBase, work.dBytes)) {
        Mem_free(&pbyBuffer);
        return false;
    }
    if (bWith_kept) std::memcpy(pbyBuffer + (gKept.span.dBase - work.dBase), gKept.qby.data(), gKept.span.dBytes);
    if (dLength) std::memcpy(pbyBuffer + (dAddress - work.dBase), pSource, dLength);
    const bool bOk = bRewrite(S, work, pbyBuffer, dAddress, dLength);
    Mem_free(&pbyBuffer);
    if (bOk) S.dLast_transfer = dLink_now(S);
    return bOk;
}

int iS3_parse_line(LINK_session &S, std::uint8_t qbyData[S3_MAX_DATA], const char *szText, std::uint32_t *pdPos,
                   std::uint32_t dLength, std::uint32_t *pdAddress, std::uint32_t *pdLine)
{
    bool bFormat_error = false;
    const int n = iS3_parse_step(qbyData, szText, pdPos, dLength, pdAddress, pdLine, &bFormat_error);
    if (bFormat_error) {
        char szText_error[80];
        std::snprintf(szText_error, sizeof szText_error, "Download (write) s-record format error line %d",
                      int(*pdLine));
        bUSB_report(S, szText_error, 0);
    }
    return n;
}

int iS3_download(LINK_session &S, const char *szText, std::uint32_t dLength)
{
    if (!bUsable(S) || !szText) return 0;
    iEZ_gather(S, nullptr, 0, 0);
    const std::uint32_t dStart = dLink_now(S);
    std::uint8_t qbyData[S3_MAX_DATA];
    std::uint32_t dPos = 0, dLine = 0, dAddress = 0, dTotal = 0;
    char szReport[100];
    int n = iS3_parse_line(S, qbyData, szText, &dPos, dLength, &dAddress, &dLine);
    while (n > 0) {
        dTotal += iEZ_gather(S, qbyData, dAddress, std::uint32_t(n));
        dLink_progress(S, std::uint32_t(n));
        if (S.dAbort_state == ABORT_HALTED || S.dAbort_state == ABORT_FAILED) {
            iEZ_gather(S, nullptr, 0, 0);
            return 0;
        }
        // One millisecond per character of text plus two seconds.
        if (std::uint32_t(dLink_now(S) - dStart) > dLength + 2000) {
            iEZ_gather(S, nullptr, 0, 0);
            std::snprintf(szReport, sizeof szReport, "Write MEM hex data - FAILED, time out, %d bytes", int(dTotal));
            bUSB_report(S, szReport, 0);
            S.dAbort_state = ABORT_FAILED;
            return 0;
        }
        n = iS3_parse_line(S, qbyData, szText, &dPos, dLength, &dAddress, &dLine);
    }
    dTotal += iEZ_gather(S, qbyData, 0, 0);
    dLink_progress(S, 0);
    std::snprintf(szReport, sizeof szReport, "Write MEM hex data - Ok, %d bytes", int(dTotal));
    bUSB_report(S, szReport, 0);
    return int(dTotal);
}

namespace {
Loader_text_fn pfnLoader_text = dLoader_text;
} // namespace

Loader_text_fn pfnLoader_text_replace(Loader_text_fn pfnNew)
{
    return Fn_replace(pfnLoader_text, pfnNew);
}

std::uint32_t dEZ_loader_text(char *szOut)
{
    return pfnLoader_text(szOut);
}

bool bUSB_TW_write_loader(LINK_session &S)
{
    if (!bLink_valid(S)) return false;
    if (!bLink_handle_open(S.lpComm->hUSB) && !bUSB_open(S)) return false;
    auto *szText = static_cast<char *>(Mem_alloc(nullptr, dLOADER_TEXT_ROOM, "Loader text"));
    if (!szText) return false;
    const std::uint32_t dLength = pfnLoader_text(szText);
    const std::uint32_t dExpected = dS3_text_bytes(szText, dLength);
    if (dExpected == 0) {
        Mem_free(&szText);
        bUSB_report(S, "Upload and run Loader - FAILED - this program carries no loader image; nothing was written", 0);
        return false;
    }
    const int iWritten = iS3_download(S, szText, dLength);
    Mem_free(&szText);
    const bool bJumped = bEZ_jump(S);
    // Only a loader that arrived whole and answered the jump can erase and program.
    return iWritten == int(dExpected) && bJumped;
}

// A record written so that it persists: the TWII keeps it after the store command,
// the first generation in flash through the loader.
bool bUSB_write_target(LINK_session &S, bool bCommit, const void *pSource, std::uint32_t dAddress,
                       std::uint32_t dLength)
{
    if (!bLink_valid(S) || !bLink_handle_open(S.lpComm->hUSB)) return false;
    if (S.lpComm->iDevice == LINK_TWII_USB) {
        if (!bUSB_write(S, pSource, dAddress, dLength)) return false;
        if (!bCommit) return true;
        return bHost_store(S);
    }
    // The first generation keeps its records in flash: the loader's flash update, which
    // downloads the loader first when asked to commit.
    if (S.lpComm->iDevice == LINK_TW_USB) return bEZ_flash_write(S, bCommit, pSource, dAddress, dLength);
    return false;
}
