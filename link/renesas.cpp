// Renesas USB transport: the TWII application's 12-byte requests, its control
// commands, and the H8SX/1653 boot-mode protocol; the Renesas error code and report.
#include "link/renesas.h"

#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "link/seat.h"
#include "link/ren_usb.h"
#include "link/usb.h"
#include "link/usb_dev.h"
#include "base/progress_state.h"

namespace {

// Records the code in the session and returns false, so each public operation can end with `return
// bFail(S, code)` and leave the code set for szRenesas_error and vRenesas_report to read.
bool bFail(LINK_session &S, std::uint32_t dCode)
{
    S.dRenesas_error = dCode;
    return false;
}

// Every transport operation checks the session's USB handle here before it talks to the device; a
// closed handle ends the operation with that operation's own failure code.
bool bHandle(LINK_session &S)
{
    return bLink_handle_open(S.lpComm->hUSB);
}

// One bulk-out request; the bytes the driver took, 0 when the request failed.
DWORD dSend(LINK_session &S, const void *pData, DWORD nData, bool *pbOk = nullptr)
{
    // The count is returned only when the request succeeded. Callers compare it with the frame
    // size, so a failed send and a short send both end their operation.
    DWORD dReturned = 0;
    const bool bOk = bUSB_dev_request(S.lpComm->hUSB, REN_IOCTL_BULK_OUT, pData, nData, nullptr, 0, &dReturned);
    if (pbOk) *pbOk = bOk;
    return bOk ? dReturned : 0;
}

// One bulk-in request of up to nRoom bytes.
DWORD dReceive(LINK_session &S, void *pData, DWORD nRoom, bool *pbOk = nullptr)
{
    // As in dSend, a failed request yields 0, which never equals a nonzero expected length.
    DWORD dReturned = 0;
    const bool bOk = bUSB_dev_request(S.lpComm->hUSB, REN_IOCTL_BULK_IN, nullptr, 0, pData, nRoom, &dReturned);
    if (pbOk) *pbOk = bOk;
    return bOk ? dReturned : 0;
}

// Boot mode: send a frame and receive the answer; false when either request fails.
bool bExchange(LINK_session &S, const std::uint8_t *pbyFrame, std::uint32_t nFrame, std::uint8_t *pbyReply,
               std::uint32_t nRoom, std::uint32_t *pnGot)
{
    // The reply is read only after the whole frame went out. An empty reply also counts as
    // failure, so callers may read qbyReply[0] once this returns true.
    bool bOk = false;
    if (dSend(S, pbyFrame, nFrame, &bOk) != nFrame || !bOk) return false;
    *pnGot = dReceive(S, pbyReply, nRoom, &bOk);
    return bOk && *pnGot > 0;
}

bool bExchange_byte(LINK_session &S, std::uint8_t byCommand, std::uint8_t *pbyReply, std::uint32_t nRoom,
                    std::uint32_t *pnGot)
{
    // The single command byte is sent as a one-byte frame.
    return bExchange(S, &byCommand, 1, pbyReply, nRoom, pnGot);
}

// A command answered by an ACK.
bool bAcked(LINK_session &S, const std::uint8_t *pbyFrame, std::uint32_t nFrame)
{
    // Any first reply byte other than BOOT_ACK yields false, as a failed exchange does; a second
    // reply byte is received but not examined here.
    std::uint8_t qbyReply[2] = {};
    std::uint32_t nGot = 0;
    return bExchange(S, pbyFrame, nFrame, qbyReply, sizeof qbyReply, &nGot) && qbyReply[0] == BOOT_ACK;
}

// Shared by the erase and program selections. A refusal whose second byte is BOOT_SELECTION_ERROR
// becomes code 22; any other refusal, and a failed exchange, becomes the caller's dFailure (19 for
// erase, 21 for program).
bool bSelection(LINK_session &S, std::uint8_t byCommand, std::uint32_t dFailure)
{
    // An invalid session returns false before the error code is cleared, so the previous code
    // stays as it was.
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    if (!bHandle(S)) return bFail(S, 34);
    std::uint8_t qbyReply[2] = {};
    std::uint32_t nGot = 0;
    if (!bExchange_byte(S, byCommand, qbyReply, sizeof qbyReply, &nGot)) return bFail(S, dFailure);
    if (qbyReply[0] == BOOT_ACK) return true;
    // nGot > 1 guards the read of the second byte, so a one-byte refusal is reported with
    // dFailure.
    return bFail(S, nGot > 1 && qbyReply[1] == BOOT_SELECTION_ERROR ? 22 : dFailure);
}

} // namespace

// ---- Application requests --------------------------------------------------------------

bool bRen_read(LINK_session &S, void *pBuffer, std::uint32_t dAddress, std::uint32_t dLength)
{
    // This is the opening every public operation here shares: check the session, clear the error
    // code, then check the handle and the arguments.
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    if (!bHandle(S) || !pBuffer) return bFail(S, 3);
    std::uint8_t byArea = 0;
    // The area code for the address range comes from iRen_area; a zero result refuses the range
    // with code 1.
    if (!iRen_area(dAddress, dLength, 1, &byArea)) return bFail(S, 1);
    auto *pby = static_cast<std::uint8_t *>(pBuffer);

    std::uint8_t qbyHeader[REN_HEADER_SIZE];
    // A read travels in at most two requests. The first covers up to REN_PART_MAX bytes and the
    // second the rest; for example, a length of REN_PART_MAX + 10 becomes one full part, then 10
    // bytes at dAddress + REN_PART_MAX.
    const std::uint32_t dFirst = dLength < REN_PART_MAX ? dLength : REN_PART_MAX;
    vRen_header(qbyHeader, byArea, dAddress, dFirst, 1);
    bool bOk = false;
    // The header announces area, address and length. Data is requested only after the whole header
    // went out.
    DWORD dGot = dSend(S, qbyHeader, REN_HEADER_SIZE, &bOk);
    vLink_debugf(S, "RenRea WB1 - Adr: 0x%08x, len: 0x%04x, recb: 0x0%04x, res:%d\n", unsigned(dAddress),
                 unsigned(dFirst), unsigned(dGot), int(bOk));
    if (dGot < REN_HEADER_SIZE) return bFail(S, 7);
    // A zero-length read sends the header but requests no data; dGot 0 then equals dFirst and the
    // call succeeds.
    dGot = dFirst ? dReceive(S, pby, dFirst, &bOk) : 0;
    vLink_debugf(S, "RenRea RB1 - Len: 0x%04x, recb: 0x0%04x, res:%d\n", unsigned(dFirst), unsigned(dGot), int(bOk));
    if (dGot != dFirst) return bFail(S, 3);
    if (dLength <= REN_PART_MAX) return true;

    // Only lengths above REN_PART_MAX reach here. The second header repeats the area and moves the
    // address on by REN_PART_MAX.
    const std::uint32_t dSecond = dLength - REN_PART_MAX;
    vRen_header(qbyHeader, byArea, dAddress + REN_PART_MAX, dSecond, 1);
    dGot = dSend(S, qbyHeader, REN_HEADER_SIZE, &bOk);
    vLink_debugf(S, "RenRea WB2 - Adr: 0x%08x, len: 0x%04x, recb: 0x0%04x, res:%d\n", unsigned(dAddress + REN_PART_MAX),
                 unsigned(dSecond), unsigned(dGot), int(bOk));
    if (dGot < REN_HEADER_SIZE) return bFail(S, 7);
    dGot = dReceive(S, pby + REN_PART_MAX, dSecond, &bOk);
    vLink_debugf(S, "RenRea RB2 - Len: 0x%04x, recb: 0x0%04x, res:%d\n", unsigned(dSecond), unsigned(dGot), int(bOk));
    if (dGot != dSecond) return bFail(S, 3);
    return true;
}

bool bRen_write(LINK_session &S, const void *pBuffer, std::uint32_t dAddress, std::uint32_t dLength,
                std::uint32_t dDelay)
{
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    // A missing buffer and an over-long block both give code 6, and writes need a TWII USB device
    // (code 9 otherwise).
    if (!bHandle(S) || !pBuffer) return bFail(S, 6);
    if (S.lpComm->iDevice != LINK_TWII_USB) return bFail(S, 9);
    if (dLength > REN_BLOCK_MAX) return bFail(S, 6);
    // The data is copied into a block-sized local buffer so a flash write can be padded without
    // touching the caller's buffer. The length check above keeps the copy inside this buffer.
    std::uint8_t qbyData[REN_BLOCK_MAX];
    std::memcpy(qbyData, pBuffer, dLength);
    std::uint8_t byArea = 0;
    if (!iRen_area(dAddress, dLength, 0, &byArea)) return bFail(S, 4);
    // Flash writes go in whole blocks on REN_BLOCK_MAX boundaries. A misaligned address is refused
    // with a message box and code 13. A short block is padded with 0xFF: with the 128-byte block
    // the message names, a 100-byte write gains 28 bytes of 0xFF and goes out as 128.
    if (byArea == REN_AREA_FLASH_WRITE) {
        if (dAddress % REN_BLOCK_MAX != 0) {
            char szText[200];
            std::snprintf(szText, sizeof szText,
                          "FLASH write must be on a 128 byte boundry!\r\n\r\nAddress = 0x%8.8x is illegal",
                          unsigned(dAddress));
            iLink_ask(S, szText, "Error", MB_ICONHAND | MB_TOPMOST);
            return bFail(S, 13);
        }
        std::memset(qbyData + dLength, 0xFF, REN_BLOCK_MAX - dLength);
        dLength = REN_BLOCK_MAX;
    }

    std::uint8_t qbyHeader[REN_HEADER_SIZE];
    // This is the same two-part split as in bRen_read, applied to the possibly padded length.
    const std::uint32_t dFirst = dLength < REN_PART_MAX ? dLength : REN_PART_MAX;
    vRen_header(qbyHeader, byArea, dAddress, dFirst, 0);
    bool bOk = false;
    DWORD dGot = dSend(S, qbyHeader, REN_HEADER_SIZE, &bOk);
    vLink_debugf(S, "RenWri WB1 - Com: 0x%02x, adr: 0x%08x, len: 0x%04x, recb: 0x0%04x, res:%d\n", unsigned(byArea),
                 unsigned(dAddress), unsigned(dFirst), unsigned(dGot), int(bOk));
    if (dGot < REN_HEADER_SIZE) return bFail(S, 7);
    // The caller's dDelay is waited between each header and its data, before the second header,
    // and after the last data of a two-part write.
    vLink_wait(S, dDelay);
    // A zero-length write sends the header alone and succeeds.
    dGot = dFirst ? dSend(S, qbyData, dFirst, &bOk) : 0;
    vLink_debugf(S, "RenWri WB2 - Len: 0x%04x, delay: %d, recb: 0x0%04x, res:%d\n", unsigned(dFirst), int(dDelay),
                 unsigned(dGot), int(bOk));
    if (dGot != dFirst) return bFail(S, 6);
    if (dLength <= REN_PART_MAX) return true;

    const std::uint32_t dSecond = dLength - REN_PART_MAX;
    vLink_wait(S, dDelay);
    vRen_header(qbyHeader, byArea, dAddress + REN_PART_MAX, dSecond, 0);
    dGot = dSend(S, qbyHeader, REN_HEADER_SIZE, &bOk);
    vLink_debugf(S, "RenWri WB3 - Com: 0x%02x, adr: 0x%08x, len: 0x%04x, recb: 0x0%04x, res:%d\n", unsigned(byArea),
                 unsigned(dAddress + REN_PART_MAX), unsigned(dSecond), unsigned(dGot), int(bOk));
    if (dGot < REN_HEADER_SIZE) return bFail(S, 7);
    vLink_wait(S, dDelay);
    dGot = dSend(S, qbyData + REN_PART_MAX, dSecond, &bOk);
    vLink_debugf(S, "RenWri WB4 - Len: 0x%04x, delay: %d, recb: 0x0%04x, res:%d\n", unsigned(dSecond), int(dDelay),
                 unsigned(dGot), int(bOk));
    if (dGot != dSecond) return bFail(S, 6);
    // Only a two-part write ends with this wait; a one-part write returned above without it.
    vLink_wait(S, dDelay);
    return true;
}

bool bRen_command(LINK_session &S, std::uint8_t byCommand, std::uint32_t dData)
{
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    if (!bHandle(S)) return bFail(S, 6);
    if (S.lpComm->iDevice != LINK_TWII_USB) return bFail(S, 9);
    std::uint8_t qbyHeader[REN_HEADER_SIZE];
    // The command byte goes where the area goes in a data request, and dData where the address
    // goes, with REN_PART_MAX as the length.
    vRen_header(qbyHeader, byCommand, dData, REN_PART_MAX, 0);
    DWORD dGot = 0;
    bool bOk = false;
    // The first send is tried up to three times, waiting 200, 400 and then 600 ms after each
    // failure. The third failure ends with code 7 after its wait.
    for (std::uint32_t dTry = 1;; ++dTry) {
        dGot = dSend(S, qbyHeader, REN_HEADER_SIZE, &bOk);
        vLink_debugf(S, "RenCom WB1 - Com: 0x%04x, data: 0x%04x, Trys: 0x%02x, recb: 0x0%04x, res:%d\n",
                     unsigned(byCommand), unsigned(dData), unsigned(dTry), unsigned(dGot), int(bOk));
        if (bOk) break;
        vLink_wait(S, 200 * dTry); // 200, 400, 600 ms
        if (dTry == 3) return bFail(S, 7);
    }
    // A send that succeeded but was short is not retried.
    if (dGot != REN_HEADER_SIZE) return bFail(S, 7);
    // The same header is then sent a second time, and only a full second send counts as success.
    dGot = dSend(S, qbyHeader, REN_HEADER_SIZE, &bOk);
    if (dGot == REN_HEADER_SIZE) {
        vLink_debugf(S, "RenCom WB2 - Com: 0x%04x, data: 0x%04x, res:%d, success\n", unsigned(byCommand),
                     unsigned(dData), int(bOk));
        return true;
    }
    vLink_debugf(S, "RenCom WB2 - Com: 0x%04x, data: 0x%04x, res:%d, error\n", unsigned(byCommand), unsigned(dData),
                 int(bOk));
    return bFail(S, 7);
}

// ---- Boot mode -------------------------------------------------------------------------

bool bBoot_connect(LINK_session &S, REN_BOOT_INFO *pInfo)
{
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    if (!bHandle(S)) return bFail(S, 34);
    if (!pInfo) return bFail(S, 29);
    // pInfo is cleared and dProgram_unit set to 65535 before any exchange, so even a failed
    // connect leaves a defined record.
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->dProgram_unit = 65535;
    std::uint8_t qbyReply[BOOT_REPLY_MAX];
    std::uint8_t qbyFrame[16];
    std::uint32_t nGot = 0;
    // Each inquiry zeroes the whole reply buffer first, so a shorter answer is never parsed with
    // bytes of the previous one, and leaves the received count in nGot for the parser.
    auto bInquire = [&](std::uint8_t byCommand) {
        std::memset(qbyReply, 0, sizeof qbyReply);
        return bExchange_byte(S, byCommand, qbyReply, sizeof qbyReply, &nGot);
    };

    // The bit-rate byte's reply is read into one byte of room and must equal BOOT_BITRATE_REPLY
    // before any inquiry follows.
    bool bOk = bExchange_byte(S, BOOT_BITRATE, qbyReply, 1, &nGot) && qbyReply[0] == BOOT_BITRATE_REPLY;
    // The steps chain through bOk, so the first failed exchange, refusal or parse skips all later
    // ones. Order matters here: device and clock mode are selected from what their inquiries
    // returned, and the final bit-rate frame is built from all of the gathered info.
    bOk = bOk && bInquire(BOOT_DEVICE_INQUIRY) && bBoot_parse_devices(pInfo, qbyReply, nGot);
    bOk = bOk && bAcked(S, qbyFrame, dBoot_frame(qbyFrame, BOOT_DEVICE_SELECT, pInfo->qbyDevice_code, 4));
    bOk = bOk && bInquire(BOOT_CLOCK_INQUIRY) && bBoot_parse_clock_modes(pInfo, qbyReply, nGot);
    bOk = bOk && bAcked(S, qbyFrame, dBoot_frame(qbyFrame, BOOT_CLOCK_SELECT, &pInfo->byClock_mode, 1));
    bOk = bOk && bInquire(BOOT_RATIO_INQUIRY) && bBoot_parse_ratios(pInfo, qbyReply, nGot);
    bOk = bOk && bInquire(BOOT_FREQUENCY_INQUIRY) && bBoot_parse_frequencies(pInfo, qbyReply, nGot);
    // User boot areas and user areas are parsed by one routine, each call with its own expected
    // reply code.
    bOk = bOk && bInquire(BOOT_USER_BOOT_INQUIRY) &&
          bBoot_parse_areas(pInfo->qUser_boot, &pInfo->dUser_boot_areas, qbyReply, nGot, 0x35);
    bOk = bOk && bInquire(BOOT_USER_AREA_INQUIRY) &&
          bBoot_parse_areas(pInfo->qUser, &pInfo->dUser_areas, qbyReply, nGot, 0x36);
    bOk = bOk && bInquire(BOOT_UNIT_INQUIRY) && bBoot_parse_unit(pInfo, qbyReply, nGot);
    bOk = bOk && bAcked(S, qbyFrame, dBoot_bitrate_frame(qbyFrame, pInfo));
    if (bOk) {
        // The confirmation's answer is noted but does not stop the sequence.
        const std::uint8_t byConfirm = BOOT_CONFIRM;
        // A refused confirmation only sets code 15; the transition to the programming state still
        // decides bOk.
        if (!bAcked(S, &byConfirm, 1)) S.dRenesas_error = 15;
        const std::uint8_t byTransition = BOOT_PROGRAM_STATE;
        bOk = bAcked(S, &byTransition, 1);
    }
    // The gathered info is copied into the session even on failure, unless the caller passed the
    // session's own record. bBoot_program later reads dUser_areas, qUser and dProgram_unit from
    // this copy.
    if (pInfo != &S.Ren_boot_info) S.Ren_boot_info = *pInfo;
    // Any failed step becomes code 15, and vError_text follows that code with the power-cycle
    // advice.
    if (!bOk) return bFail(S, 15);
    // bBoot_status clears the error code itself, so its failure is recorded again here as 32.
    if (!bBoot_status(S)) return bFail(S, 32);
    return true;
}

bool bBoot_status(LINK_session &S)
{
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    if (!bHandle(S)) return bFail(S, 6);
    std::uint8_t qbyReply[64] = {};
    std::uint32_t nGot = 0;
    if (!bExchange_byte(S, BOOT_STATUS, qbyReply, sizeof qbyReply, &nGot)) return bFail(S, 32);
    // A reply whose first byte is not BOOT_STATUS_REPLY gives code 33, kept apart from the failed
    // exchange's 32.
    return qbyReply[0] == BOOT_STATUS_REPLY ? true : bFail(S, 33);
}

bool bBoot_erase_select(LINK_session &S)
{
    return bSelection(S, BOOT_ERASE_SELECT, 19);
}

bool bBoot_program_select(LINK_session &S)
{
    return bSelection(S, BOOT_PROGRAM_SELECT, 21);
}

bool bBoot_erase(LINK_session &S, bool *pbFirst, std::uint32_t dBlock)
{
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    if (!bHandle(S)) return bFail(S, 34);
    // When pbFirst is given and true, the status check and erase selection run before this block,
    // and then it is cleared, so a loop over blocks selects only once. A null pbFirst skips the
    // selection.
    if (pbFirst && *pbFirst) {
        if (!bBoot_status(S)) return bFail(S, 32);
        // A failed selection keeps the code bSelection set (19 or 22).
        if (!bBoot_erase_select(S)) return false;
        *pbFirst = false;
    }
    std::uint8_t qbyFrame[4];
    // Only the low byte of dBlock goes into the frame; for example, 0x105 is sent as 5.
    const std::uint8_t byBlock = std::uint8_t(dBlock);
    dBoot_frame(qbyFrame, BOOT_ERASE_BLOCK, &byBlock, 1);
    std::uint8_t qbyReply[2] = {};
    std::uint32_t nGot = 0;
    if (!bExchange(S, qbyFrame, sizeof qbyFrame, qbyReply, sizeof qbyReply, &nGot)) return bFail(S, 18);
    return qbyReply[0] == BOOT_ACK ? true : bFail(S, 20);
}

bool bBoot_program(LINK_session &S, bool *pbFirst, const void *pData, std::uint32_t dAddress, std::uint32_t dLength)
{
    if (!bLink_valid(S)) return false;
    S.dRenesas_error = 0;
    if (!bHandle(S)) return bFail(S, 34);
    // A completed boot connect is needed. If no user area is recorded, or the device is not in
    // boot mode, the result is code 15.
    if (S.Ren_boot_info.dUser_areas == 0 || S.lpComm->iDevice != LINK_RENESAS_BOOT) return bFail(S, 15);
    std::uint8_t qbyReply[2] = {};
    std::uint32_t nGot = 0;
    // Address 0xFFFFFFFF sends a frame without data and checks its ACK. It skips the range, unit
    // and selection checks below.
    if (dAddress == 0xFFFFFFFF) {
        std::uint8_t qbyFrame[6];
        dBoot_program_frame(qbyFrame, dAddress, nullptr, 0);
        if (!bExchange(S, qbyFrame, sizeof qbyFrame, qbyReply, sizeof qbyReply, &nGot)) return bFail(S, 16);
        return qbyReply[0] == BOOT_ACK ? true : bFail(S, 17);
    }
    if (!pData) return bFail(S, 29);
    // Programming selection 0x43 programs the user area: the data must lie inside
    // the first user area the chip reported.
    const REN_BOOT_AREA &area = S.Ren_boot_info.qUser[0];
    // The end is tested as dLength - 1 > dEnd - dAddress, so no sum can wrap. For example, with
    // area 0x1000..0x1FFF and address 0x1F00, length 0x100 gives 0xFF > 0xFF, which is false, so
    // it fits; length 0x101 is refused with code 25.
    if (dAddress < area.dStart || dAddress > area.dEnd || (dLength && dLength - 1 > area.dEnd - dAddress))
        return bFail(S, 25);
    const std::uint32_t dUnit = S.Ren_boot_info.dProgram_unit;
    // The unit must be 1..0x10000, and both address and length whole multiples of it. With a unit
    // of 128, address 0x1080 passes but a length of 200 is refused with code 13.
    if (dUnit == 0 || dUnit > 0x10000 || dAddress % dUnit != 0 || dLength % dUnit != 0) return bFail(S, 13);
    // A zero length returns after the checks, without selecting programming.
    if (dLength == 0) return true;
    if (pbFirst && *pbFirst) {
        if (!bBoot_status(S)) return bFail(S, 32);
        // Any selection failure is recorded here as 21, replacing a 22 from bSelection.
        if (!bBoot_program_select(S)) return bFail(S, 21);
        *pbFirst = false;
    }
    // One frame buffer holds a unit plus 6 bytes, the same frame overhead as the 6-byte end frame
    // above. Every failure in the loop breaks instead of returning, so the buffer is always
    // released.
    std::uint8_t *pbyFrame = new std::uint8_t[dUnit + 6];
    const auto *pby = static_cast<const std::uint8_t *>(pData);
    bool bResult = true;
    // One frame goes out per unit, and progress advances by dUnit after each ACK. A halted or
    // failed abort state stops the loop with false and leaves no error code.
    for (std::uint32_t dDone = 0; dDone < dLength; dDone += dUnit) {
        const std::uint32_t nFrame = dBoot_program_frame(pbyFrame, dAddress + dDone, pby + dDone, dUnit);
        if (!bExchange(S, pbyFrame, nFrame, qbyReply, sizeof qbyReply, &nGot)) {
            bResult = bFail(S, 16);
            break;
        }
        if (qbyReply[0] != BOOT_ACK) {
            bResult = bFail(S, 17);
            break;
        }
        dLink_progress(S, dUnit);
        if (S.dAbort_state == ABORT_HALTED || S.dAbort_state == ABORT_FAILED) {
            bResult = false;
            break;
        }
    }
    delete[] pbyFrame;
    return bResult;
}

// ---- Error text and report ------------------------------------------------------------

const char szREN_POWER_CYCLE[] = "\r\nSwitch the handpiece off and on, then try again.";

namespace {

// The current error's text, the block it happened in (below 15) and what to do.
void vError_text(LINK_session &S, char *szText, std::uint32_t dSize, std::uint32_t dBlock)
{
    // Nothing is written for a null buffer or a zero size.
    if (!szText || dSize == 0) return;
    szRen_error_text(int(S.dRenesas_error), szText, dSize);
    // szRenesas_error passes 255, which never adds the block; vRenesas_report passes the caller's
    // block.
    if (dBlock < 15) {
        const std::size_t n = std::strlen(szText);
        // snprintf with dSize - n keeps the appended text inside the buffer and truncates it if
        // needed.
        std::snprintf(szText + n, dSize - n, " - Block = %u", unsigned(dBlock));
    }
    // A boot-mode chip that refused its boot sequence (most often one still in the
    // programming state of an earlier connection) takes a new one only after a power cycle.
    if (S.dRenesas_error == 15) {
        const std::size_t n = std::strlen(szText);
        std::snprintf(szText + n, dSize - n, "%s", szREN_POWER_CYCLE);
    }
}

} // namespace

void szRenesas_error(LINK_session &S, char *szText, std::uint32_t dSize)
{
    // The text alone, without a block: 255 lies above the limit of 15.
    vError_text(S, szText, dSize, 255);
}

void vRenesas_report(LINK_session &S, HWND hWnd, std::uint32_t dBlock)
{
    char szText[200];
    // The text is built once and used twice: in a Yes/No box while bReport_errors is set, where No
    // turns off later boxes, and on the status line when hWnd is non-null.
    vError_text(S, szText, sizeof szText, dBlock);
    if (S.bReport_errors) {
        char szMessage[300];
        std::snprintf(szMessage, sizeof szMessage, "%s\r\n\r\nContinue to report errors?", szText);
        if (iLink_ask(S, szMessage, "Renesas USB error", MB_YESNO | MB_ICONHAND | MB_TOPMOST) == IDNO)
            S.bReport_errors = 0;
    }
    if (hWnd) S.Seat.vStatus_text(hWnd, LINK_TEXT_RENESAS, szText);
}
