// Serial transport to the first-generation handpiece and its identification on
// COM1 .. COM4.
#include "link/rs232.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "link/device.h"
#include "link/seat.h"
#include "link/usb.h"
#include "link/xfer_records.h"
#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/version_table.h"
#include "base/progress_state.h"
#include "base/text.h"

namespace {

// Largest record a reply carries: one shade table of the largest release, or three
// results records, or the shade match details.
constexpr std::uint32_t dWORK_ROOM = 16384;

// Both INVALID_HANDLE_VALUE and null mark a closed port: vRS232_close leaves the first, and a
// failed setup in bRS232_open leaves the second.
bool bPort_ok(LINK_session &S)
{
    return bLink_valid(S) && S.lpComm->hRS232 != INVALID_HANDLE_VALUE && S.lpComm->hRS232 != nullptr;
}

// Between polls of a port with nothing to read: yield at once for a few ms after the
// last arrival (replies come in bursts), then sleep a millisecond at a time.
void vIdle(DWORD dSince_ms)
{
    // For example, 2 ms after the last byte this yields with Sleep(0), while from 3 ms on it
    // sleeps 1 ms.
    Sleep(dSince_ms < 3 ? 0 : 1);
}

// A quiet time is over when the link's clock says so, or the machine's: a link clock
// that stands still (a test's) never holds a read forever.
struct Quiet {
    LINK_session &S;
    // Both clocks are read when the object is built, so the quiet time starts at construction or
    // at the latest vRestart.
    DWORD dLink = dLink_now(S);
    ULONGLONG dReal = GetTickCount64();
    void vRestart()
    {
        dLink = dLink_now(S);
        dReal = GetTickCount64();
    }
    // The time since is measured on the link clock only, and vIdle uses it to choose yield or
    // sleep.
    DWORD dSince() const { return dLink_now(S) - dLink; }
    bool bOver(DWORD dMilliseconds) const
    {
        // Either clock reaching the limit ends the quiet time.
        return dLink_now(S) - dLink >= dMilliseconds || GetTickCount64() - dReal >= dMilliseconds;
    }
};

// Waits the protocol prescribes (busy wait; counted for the benchmark's floor).
void vPace(LINK_session &S, std::uint32_t dMilliseconds)
{
    // Every prescribed wait is added to dPaced_ms before the wait itself.
    S.RS232.dPaced_ms += dMilliseconds;
    vLink_wait(S, dMilliseconds);
}

bool bSend_byte(LINK_session &S, std::uint8_t byCode)
{
    // iRS232_write returns 1 only when every byte went out.
    return iRS232_write(S, &byCode, 1) != 0;
}

// Reads one byte within the time-out (0: only what is there now).
bool bRead_byte(LINK_session &S, std::uint8_t *pbyByte, std::uint32_t dTimeout_ms)
{
    return iRS232_read(S, pbyByte, 1, dTimeout_ms) == 1;
}

// Converts handpiece bytes into a host copy through a scratch copy, so that a failed
// conversion leaves the host copy as it was.
template <typename T>
bool bConvert_into(T &host, const std::uint8_t *pbySource, bool (*pfnConvert)(void *, const void *, int, HP_identity),
                   HP_identity hp)
{
    auto scratch = std::make_unique<T>(host);
    // The scratch starts as a copy of the host record, so fields the converter leaves alone keep
    // their host values.
    if (!pfnConvert(scratch.get(), pbySource, 2, hp)) return false;
    host = *scratch;
    return true;
}

// The converted record of a reply into its host copy; the reply is in the layout of
// hp, the connected handpiece. The version reply identifies the handpiece.
bool bStore_reply(LINK_session &S, std::uint8_t byReply, const std::uint8_t *pbyData, std::uint32_t dLength,
                  HP_identity hp)
{
    HOST_copies &hc = S.Copies;
    XFER_copies &xc = S.Xfer;
    // The version reply is stored as received, cut to the size of the version record, and then
    // identifies the handpiece. Every other known reply goes through a converter, and an unknown
    // code returns false.
    switch (byReply) {
    case RS232_REPLY_SETUP:
        if (!bConvert_into(hc.gTW_setup, pbyData, bTW_setup_convert, hp)) return false;
        // bSetup_loaded is set only after a successful conversion.
        S.bSetup_loaded = 1;
        return true;
    case RS232_REPLY_VERSION:
        std::memcpy(&hc.gCOMM_version, pbyData, dLength < sizeof hc.gCOMM_version ? dLength : sizeof hc.gCOMM_version);
        vLink_identify(S, LINK_TW_RS232, &hc.gCOMM_version);
        return true;
    case RS232_REPLY_PS: return bConvert_into(hc.gTW_setup.PS, pbyData, bTW_PS_convert, hp);
    case RS232_REPLY_NORM: return bConvert_into(xc.gTW_norm, pbyData, bTW_norm_convert, hp);
    case RS232_REPLY_DETAILS: return bConvert_into(xc.gTUVO_shade_details, pbyData, bDetails_convert, hp);
    case RS232_REPLY_DATA: return bConvert_into(xc.gTW_data, pbyData, bTW_data_convert, hp);
    case RS232_REPLY_CATALOGUE: {
        COMM_structure_table table = hc.gCOMM_structure_table;
        if (!bCatalogue_convert(&table, pbyData)) return false;
        hc.gCOMM_structure_table = table;
        return true;
    }
    case RS232_REPLY_RESULTS: {
        // Results arrive as three records of one window size each, at offsets 0, ws and 2*ws. All
        // three are converted into scratch before any is stored, so one failure leaves all three
        // host records unchanged.
        const std::uint32_t ws = hc.qdWindows_size[SLOT_RESULTS];
        auto scratch = std::make_unique<TW_results[]>(3);
        for (int i = 0; i < 3; ++i) {
            scratch[i] = xc.gTW_results[i];
            if (!bTW_results_convert(&scratch[i], pbyData + i * ws, 2, hp)) return false;
        }
        for (int i = 0; i < 3; ++i) xc.gTW_results[i] = scratch[i];
        return true;
    }
    default:
        // Shade tables take a run of reply codes starting at RS232_REPLY_TOOTH, one per table; the
        // offset from that code picks the table.
        if (byReply >= RS232_REPLY_TOOTH && byReply < RS232_REPLY_TOOTH + SHADE_TABLES)
            return bConvert_into(xc.gTUVO_shade[byReply - RS232_REPLY_TOOTH], pbyData, bShade_table_convert, hp);
        return false;
    }
}

// Bytes of the record a reply carries, 0 when unknown (no release identified).
std::uint32_t dReply_length(LINK_session &S, const RS232_reply_record &record)
{
    // A record without a slot has a fixed length of 68 bytes. Any other record's length is its
    // slot's window size times its count, which is 0 while that size is unset.
    if (record.iSlot < 0) return 68;
    return S.Copies.qdWindows_size[record.iSlot] * record.byCount;
}

} // namespace

// ---- port ----------------------------------------------------------------------------------

bool bRS232_open(LINK_session &S, HANDLE *phPort, const char *szPort, DWORD dBaud, BYTE byParity, BYTE byStop_bits,
                 BYTE byData_bits)
{
    if (!bLink_valid(S) || !phPort || !szPort) return false;
    HANDLE h = static_cast<HANDLE>(hDev_open_serial(szPort));
    if (h == INVALID_HANDLE_VALUE) {
        // Why the port did not open goes into the status text for whoever asked.
        const DWORD dError = GetLastError();
        char szReason[160];
        if (dError == ERROR_ACCESS_DENIED || dError == ERROR_SHARING_VIOLATION)
            std::snprintf(szReason, sizeof szReason,
                          "%s is busy: another program or window holds it. Close the port there first.", szPort);
        else if (dError == ERROR_FILE_NOT_FOUND || dError == ERROR_PATH_NOT_FOUND)
            std::snprintf(szReason, sizeof szReason, "%s does not exist on this PC.", szPort);
        else
            std::snprintf(szReason, sizeof szReason, "%s could not be opened (system error %lu).", szPort,
                          static_cast<unsigned long>(dError));
        bStr_cpy(S.lpComm->szStatus, szReason, sizeof S.lpComm->szStatus);
        *phPort = INVALID_HANDLE_VALUE;
        S.lpComm->szPort[0] = 0;
        return false;
    }
    *phPort = h;
    // szPort keeps the port name only once the port has opened.
    bStr_ncpy(S.lpComm->szPort, szPort, sizeof S.lpComm->szPort - 1);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    // GetCommState fills dcb first, so fields not set below keep the driver's values.
    bool bOk = GetCommState(h, &dcb) != 0;
    if (bOk) {
        dcb.BaudRate = dBaud;
        dcb.ByteSize = byData_bits;
        dcb.Parity = byParity;
        dcb.StopBits = byStop_bits;
        // Parity checking is on exactly when a parity other than NOPARITY is asked for. Flow
        // control by CTS, DSR, XON/XOFF and the DTR and RTS lines is all off.
        dcb.fParity = byParity != NOPARITY;
        dcb.fTXContinueOnXoff = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = FALSE;
        bOk = SetCommState(h, &dcb) != 0;
    }
    if (bOk) bOk = GetCommTimeouts(h, &timeouts) != 0;
    if (bOk) {
        // A read returns at once with whatever has arrived.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = 0;
        bOk = SetCommTimeouts(h, &timeouts) != 0;
    }
    // On a setup failure the handle is closed, *phPort is set to null, and the failure is reported
    // as not available.
    if (!bOk) {
        CloseHandle(h);
        *phPort = nullptr;
        vRS232_error(S, RS232_ERR_NOT_AVAILABLE);
        return false;
    }
    // Bytes that waited in the port from before are no answer to anything of ours.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // The settings actually applied are kept in the session.
    S.RS232.Dcb = RS232_PORT_SET{dcb.BaudRate,          dcb.ByteSize,    dcb.Parity,      dcb.StopBits,     dcb.fParity,
                                 dcb.fTXContinueOnXoff, dcb.fDtrControl, dcb.fRtsControl, dcb.fAbortOnError};
    // A new port starts with no command running and live echo off.
    S.RS232.bBusy = false;
    S.RS232.bLive_echo = false;
    return true;
}

void vRS232_close(LINK_session &S)
{
    if (!bLink_valid(S)) return;
    if (bLink_handle_open(S.lpComm->hRS232)) CloseHandle(S.lpComm->hRS232);
    S.lpComm->hRS232 = INVALID_HANDLE_VALUE;
    S.lpComm->szStatus[0] = 0;
    S.RS232.bBusy = false;
    S.RS232.bLive_echo = false;
    // The identification is cleared, so a handpiece must be identified again after the port
    // reopens.
    vLink_clear_identification(S);
}

std::uint32_t vRS232_error(LINK_session &S, std::uint32_t dError)
{
    // Nothing is recorded while the port is closed. The result is always 0, so callers can return
    // it as a failed count.
    if (!bLink_valid(S) || S.lpComm->hRS232 == INVALID_HANDLE_VALUE) return 0;
    S.lpComm->tLink |= LINK_ERR_RS232;
    const char *szText = szRS232_error_text(dError);
    // A code without a text clears the status instead of leaving an older message.
    if (szText)
        bStr_cpy(S.lpComm->szStatus, szText, sizeof S.lpComm->szStatus);
    else
        S.lpComm->szStatus[0] = 0;
    vLink_debugf(S, "RS232 error %u: %s\n", static_cast<unsigned>(dError), szText ? szText : "");
    return 0;
}

// ---- bytes ---------------------------------------------------------------------------------

std::uint32_t iRS232_write(LINK_session &S, const void *pBytes, std::uint32_t dCount)
{
    // Zero bytes with a null pointer are accepted and return 1.
    if (!bPort_ok(S) || (!pBytes && dCount)) return 0;
    const auto *pby = static_cast<const std::uint8_t *>(pBytes);
    // Each byte goes out in its own WriteFile, so progress counts every byte and an abort is seen
    // between any two bytes. An abort returns 0 as a write error does, but records no error.
    for (std::uint32_t i = 0; i < dCount; ++i) {
        DWORD dWritten = 0;
        if (!WriteFile(S.lpComm->hRS232, pby + i, 1, &dWritten, nullptr) || dWritten != 1) {
            vRS232_error(S, dRS232_system_error(GetLastError()));
            return 0;
        }
        dLink_progress(S, 1);
        if (bAbort_stopped(S)) return 0;
    }
    dLink_progress(S, 0);
    // dLast_write drives the 50 ms spacing that bRS232_command keeps between commands.
    S.RS232.dLast_write = dLink_now(S);
    return 1;
}

std::uint32_t iRS232_read(LINK_session &S, void *pBuffer, std::uint32_t dCount, std::uint32_t dQuiet_ms)
{
    if (!bPort_ok(S) || !pBuffer) return 0;
    auto *pby = static_cast<std::uint8_t *>(pBuffer);
    std::uint32_t dGot = 0;
    // dQuiet_ms counts from the last arrival, not from the call, because every arrival restarts
    // it. A reply that trickles in can take longer than dQuiet_ms in total.
    Quiet quiet{S};
    while (dGot < dCount) {
        DWORD dRead = 0;
        // A ReadFile failure records an error and returns the bytes already read.
        if (!ReadFile(S.lpComm->hRS232, pby + dGot, dCount - dGot, &dRead, nullptr)) {
            vRS232_error(S, dRS232_system_error(GetLastError()));
            break;
        }
        if (dRead) {
            if (S.Seat.vRS232_trace) S.Seat.vRS232_trace(pby + dGot, dRead);
            dGot += dRead;
            quiet.vRestart();
            S.RS232.dLast_read = dLink_now(S);
            continue;
        }
        if (quiet.bOver(dQuiet_ms)) break;
        dLink_progress(S, 0);
        // An abort returns 0, dropping the count of bytes already read.
        if (bAbort_stopped(S)) return 0;
        vIdle(quiet.dSince());
    }
    // The result is below dCount when the quiet time ran out.
    return dGot;
}

std::uint32_t iRS232_drain(LINK_session &S, std::uint32_t dMilliseconds)
{
    if (!bPort_ok(S)) return 0;
    // The whole drain time counts as paced.
    S.RS232.dPaced_ms += dMilliseconds;
    std::uint32_t dDiscarded = 0;
    // Unlike iRS232_read, this time counts from the start and arrivals do not restart it, so a
    // handpiece that keeps sending cannot hold the drain past dMilliseconds.
    const Quiet since{S};
    std::uint8_t qbyJunk[256];
    for (;;) {
        DWORD dRead = 0;
        if (!ReadFile(S.lpComm->hRS232, qbyJunk, sizeof qbyJunk, &dRead, nullptr)) break;
        if (dRead && S.Seat.vRS232_trace) S.Seat.vRS232_trace(qbyJunk, dRead);
        dDiscarded += dRead;
        if (since.bOver(dMilliseconds)) break;
        // Passing 3 makes vIdle sleep 1 ms rather than yield.
        if (!dRead) vIdle(3);
    }
    return dDiscarded;
}

// ---- commands -----------------------------------------------------------------------------

namespace {
std::uint32_t iHandle_incoming(LINK_session &S, std::uint8_t byCode, void *pBuffer, std::uint32_t dSize);
bool bStream_packet(std::uint8_t byCode);
} // namespace

bool bRS232_wait_ack(LINK_session &S, std::uint8_t byCode, std::uint32_t dTimeout_ms)
{
    if (!bPort_ok(S)) return false;
    std::uint8_t byAnswer = 0;
    // All reads share the time-out: each read gets what is left of it. For example, with 2000 ms
    // and 600 spent, the next byte may take 1400.
    const DWORD dStart = dLink_now(S);
    for (;;) {
        const DWORD dSpent = dLink_now(S) - dStart;
        if (!bRead_byte(S, &byAnswer, dSpent < dTimeout_ms ? dTimeout_ms - dSpent : 0)) {
            vRS232_error(S, RS232_ERR_NO_ACK);
            return false;
        }
        // A stream packet that came first is taken as it is; the acknowledgement follows.
        if (byAnswer == byCode || !bStream_packet(byAnswer)) break;
        std::uint8_t qbyStream[4];
        // A stream packet is handled into a four-byte buffer, and a failure to handle it ends the
        // wait.
        if (!iHandle_incoming(S, byAnswer, qbyStream, sizeof qbyStream)) return false;
    }
    if (byAnswer == byCode) return true;
    // Any other byte is mapped to an error; a byte with no mapped error returns false without a
    // report.
    const std::uint32_t dError = dRS232_ack_error(byAnswer);
    if (dError) vRS232_error(S, dError);
    return false;
}

bool bRS232_cmd_ack(LINK_session &S, std::uint32_t dCode)
{
    if (!bPort_ok(S)) return false;
    // Only the low byte of dCode is sent and expected back.
    const auto byCode = static_cast<std::uint8_t>(dCode);
    if (!bSend_byte(S, byCode)) return false;
    return bRS232_wait_ack(S, byCode, 2000);
}

bool bRS232_command(LINK_session &S, std::uint32_t dCode)
{
    if (!bPort_ok(S)) return false;
    if (S.RS232.bBusy) {
        // A command further up is still running (the window pumped messages).
        S.RS232.bBusy = false;
        return false;
    }
    S.RS232.bBusy = true;
    S.lpComm->szStatus[0] = 0;
    // Commands keep at least 50 ms after the last write; for example, 20 ms since that write means
    // a paced wait of 30 ms.
    const DWORD dSince = dLink_now(S) - S.RS232.dLast_write;
    if (dSince < 50) vPace(S, 50 - dSince);
    // While live echo is on, it is switched off and the port drained before any other command,
    // then switched back on at the end.
    if (S.RS232.bLive_echo && dCode != RS232_ECHO_OFF) {
        bSend_byte(S, RS232_ECHO_OFF);
        iRS232_drain(S, 50);
    }
    const auto byCode = static_cast<std::uint8_t>(dCode);
    bool bResult = false;
    // Turning live echo on sends only the code with no acknowledgement, and leaves the flag set so
    // later commands restore it.
    if (dCode == RS232_ECHO_LIVE) {
        S.RS232.bLive_echo = true;
        vPace(S, 50);
        bResult = bSend_byte(S, RS232_ECHO_LIVE);
        S.RS232.bBusy = false;
        return bResult;
    }
    if (dCode == RS232_ECHO_OFF) S.RS232.bLive_echo = false;
    switch (dCode) {
    // Echo-off codes are sent without awaiting an acknowledgement; the paced wait and the drain
    // then discard whatever was still streaming.
    case RS232_ECHO_OFF:
    case RS232_ECHO_MEAS_OFF:
    case RS232_ECHO_SWITCHES_OFF:
    case RS232_ECHO_ERRORS_OFF:
    case RS232_ECHO_LAMP_OFF:
    case RS232_ECHO_RESULTS_OFF:
        bResult = bSend_byte(S, byCode);
        vPace(S, 50);
        iRS232_drain(S, 50);
        break;
    case RS232_PS_FROM_PC: {
        std::uint8_t qbyBlock[64] = {};
        const std::uint32_t ws = S.Copies.qdWindows_size[SLOT_TW_PS_PARM];
        // The PS parameters are converted into the handpiece layout of the identified release. A
        // window size of 0, or one larger than the 64-byte block, sends nothing and returns false.
        if (ws && ws <= sizeof qbyBlock &&
            bTW_PS_convert(qbyBlock, &S.Copies.gTW_setup.PS, 1, Hp_identity(Link_identity(S))))
            bResult = bRS232_send_data(S, byCode, qbyBlock, ws);
        break;
    }
    default:
        // Request codes from RS232_SEND_VERSION to RS232_SEND_RESULTS expect a data reply within 4
        // s; all other codes expect a one-byte acknowledgement.
        if (dCode >= RS232_SEND_VERSION && dCode <= RS232_SEND_RESULTS) {
            if (!bSend_byte(S, byCode)) break;
            // The request is answered by its own reply; replies the handpiece sends on
            // its own meanwhile are taken as they come.
            const std::uint8_t byWanted = byRS232_reply_of(dCode);
            const Quiet since{S};
            S.RS232.byLast_nack = 0;
            while (!since.bOver(4000)) {
                const std::uint32_t dReply = iRS232_receive(S, nullptr, 0);
                // A byWanted of 0 accepts any handled reply.
                if (dReply && (dReply == byWanted || byWanted == 0)) {
                    bResult = true;
                    break;
                }
                // The reply was refused (its sum, XOR, order or length) or the handpiece
                // answered with a NACK: no use waiting on.
                if (S.RS232.byLast_nack || bAbort_stopped(S)) break;
                if (dReply) continue;
                // The handpiece may take seconds to start its reply (a record it gathers
                // first): the window of a running transfer goes on handling its messages.
                dLink_progress(S, 0);
                if (bAbort_stopped(S)) break;
                vIdle(dLink_now(S) - S.RS232.dLast_read);
            }
            // An error is recorded only when no status text was set meanwhile, so a more specific
            // text from a nested failure stays.
            if (!bResult && S.lpComm->szStatus[0] == 0)
                vRS232_error(S, S.RS232.byLast_nack ? dRS232_nack_error(S.RS232.byLast_nack) : RS232_ERR_NO_REPLY);
        } else {
            bResult = bRS232_cmd_ack(S, dCode);
        }
        break;
    }
    if (S.RS232.bLive_echo) {
        vPace(S, 50);
        bSend_byte(S, RS232_ECHO_LIVE);
    }
    S.RS232.bBusy = false;
    return bResult;
}

// ---- packets ------------------------------------------------------------------------------

bool bRS232_send_packet(LINK_session &S, std::uint8_t byCode, std::uint8_t byPackets, std::uint8_t byNumber,
                        const void *pData, std::uint32_t dLength, bool bWait_ack, std::uint32_t dTimeout_ms)
{
    // Data longer than one packet is refused before anything is sent.
    if (!bPort_ok(S) || dLength > RS232_PACKET_DATA || (!pData && dLength)) return false;
    std::uint8_t qbyHeader[RS232_HEADER];
    vRS232_header_build(qbyHeader, byCode, static_cast<const std::uint8_t *>(pData), dLength, byPackets, byNumber);
    if (!iRS232_write(S, qbyHeader, RS232_HEADER)) return false;
    // 20 ms is paced between the header and its data.
    vPace(S, 20);
    if (dLength && !iRS232_write(S, pData, dLength)) return false;
    if (bWait_ack) return bRS232_wait_ack(S, byCode, dTimeout_ms);
    return true;
}

bool bRS232_send_data(LINK_session &S, std::uint8_t byCode, const void *pData, std::uint32_t dLength)
{
    if (!bPort_ok(S)) return false;
    // The code is sent and acknowledged first; then packets numbered from 1 carry up to
    // RS232_PACKET_DATA bytes each. With a packet size of 64, for example, 150 bytes go as 64, 64
    // and 22 in packets 1, 2 and 3 of 3.
    const std::uint32_t dPackets = dRS232_packets(dLength);
    // Packet count and number travel as single bytes, so more than RS232_MAX_PACKETS is refused
    // before anything is sent.
    if (dPackets > RS232_MAX_PACKETS) return false;
    if (!bSend_byte(S, byCode) || !bRS232_wait_ack(S, byCode, 2000)) return false;
    const auto *pby = static_cast<const std::uint8_t *>(pData);
    for (std::uint32_t i = 1; i <= dPackets; ++i) {
        const std::uint32_t dOffset = (i - 1) * RS232_PACKET_DATA;
        const std::uint32_t dPart = dLength - dOffset < RS232_PACKET_DATA ? dLength - dOffset : RS232_PACKET_DATA;
        if (!bRS232_send_packet(S, byCode, static_cast<std::uint8_t>(dPackets), static_cast<std::uint8_t>(i),
                                pby + dOffset, dPart, true, 1000))
            return false;
        vPace(S, 50);
    }
    return true;
}

bool bRS232_nack(LINK_session &S, std::uint8_t byNack)
{
    if (!bPort_ok(S)) return false;
    bSend_byte(S, byNack);
    // The NACK is remembered in byLast_nack, which the command loop reads to stop waiting. The
    // result is always false, so callers can return it.
    S.RS232.byLast_nack = byNack;
    const std::uint32_t dError = dRS232_nack_error(byNack);
    if (dError) vRS232_error(S, dError);
    return false;
}

bool bRS232_recv_packet(LINK_session &S, std::uint8_t byCode, RS232_header *pHeader, void *pData,
                        std::uint32_t *pdLength, std::uint32_t dLargest)
{
    if (!bPort_ok(S)) return false;
    RS232_rx rx;
    // Code 0 means the caller already read the code byte; the expected code is then the one
    // iHandle_incoming stored in byLast_code.
    const bool bCode_read = byCode == 0;
    const std::uint8_t byExpected = bCode_read ? S.RS232.byLast_code : byCode;
    // Without a data buffer, the largest accepted length is 0.
    vRS232_rx_start(&rx, byExpected, bCode_read, static_cast<std::uint8_t *>(pData), pData ? dLargest : 0);
    std::uint8_t qbyHeader[RS232_HEADER];
    const std::uint32_t dWanted = static_cast<std::uint32_t>(dRS232_rx_wanted(&rx));
    // The header part is read in the size the receiver state asks for, within 2 s; a short read is
    // answered with a timeout NACK.
    if (iRS232_read(S, qbyHeader, dWanted, 2000) != dWanted) return bRS232_nack(S, RS232_NACK_TIMEOUT);
    if (iRS232_rx_feed(&rx, qbyHeader, dWanted, nullptr) == RS232_RX_FAILED) {
        // Only a wrong code or a bad length is NACKed at once. Other failures fall through to the
        // state check below.
        if (rx.byNack == RS232_NACK_WRONG || rx.byNack == RS232_NACK_LENGTH) return bRS232_nack(S, rx.byNack);
    }
    if (rx.iState == RS232_RX_DATA) {
        std::uint8_t qbyData[RS232_PACKET_DATA];
        const std::uint32_t dData = static_cast<std::uint32_t>(dRS232_rx_wanted(&rx));
        // A data part that stays short for 1 s is answered with a length NACK.
        if (dData && iRS232_read(S, qbyData, dData, 1000) != dData) return bRS232_nack(S, RS232_NACK_LENGTH);
        iRS232_rx_feed(&rx, qbyData, dData, nullptr);
    }
    if (rx.iState != RS232_RX_DONE) {
        // A sum or XOR that does not match goes back to the handpiece without a report.
        bSend_byte(S, rx.byNack);
        S.RS232.byLast_nack = rx.byNack;
        return false;
    }
    if (pHeader) *pHeader = rx.header;
    // The length comes from the header, which the receiver state accepted.
    if (pdLength) *pdLength = rx.header.wLength;
    return true;
}

bool bRS232_recv_data(LINK_session &S, std::uint8_t byCode, void *pDest, std::uint32_t dLength)
{
    if (!bPort_ok(S) || !pDest) return false;
    RS232_transfer transfer;
    vRS232_transfer_start(&transfer, dLength);
    auto *pby = static_cast<std::uint8_t *>(pDest);
    std::uint8_t byNext = 0; // the first packet's code byte was read already
    for (;;) {
        RS232_header header{};
        std::uint32_t dGot = 0;
        // Each packet lands right after the bytes already received, with room limited to what the
        // transfer still expects.
        if (!bRS232_recv_packet(S, byNext, &header, pby + transfer.dTotal, &dGot, dRS232_transfer_room(&transfer)))
            return false;
        const int iNext = iRS232_transfer_packet(&transfer, header);
        if (iNext == RS232_NACK_PACKET_NUM) return bRS232_nack(S, RS232_NACK_PACKET_NUM);
        dLink_progress(S, dGot);
        if (bAbort_stopped(S)) return false;
        // Between packets, the code byte is sent back to ask for the next one. Setting byNext
        // makes the next header read include its own code byte.
        if (iNext == RS232_XFER_NEXT) {
            bSend_byte(S, byCode);
            byNext = byCode;
            continue;
        }
        dLink_progress(S, 0);
        // Any verdict other than next or end is itself the NACK code sent.
        if (iNext != RS232_XFER_END) return bRS232_nack(S, static_cast<std::uint8_t>(iNext));
        // A final code byte acknowledges the whole transfer.
        bSend_byte(S, byCode);
        return true;
    }
}

namespace {

// Handles one incoming packet whose code byte was read already: its reply code, 0
// when nothing was handled.
std::uint32_t iHandle_incoming(LINK_session &S, std::uint8_t byCode, void *pBuffer, std::uint32_t dSize)
{
    const HP_identity hp = Hp_identity(Link_identity(S));
    // byLast_code is set before receiving, so a packet read with code 0 knows what to expect;
    // every failure clears it again.
    S.RS232.byLast_code = byCode;
    if (const RS232_reply_record *pRecord = pRS232_reply_record(byCode)) {
        const std::uint32_t dLength = dReply_length(S, *pRecord);
        // One static buffer of dWORK_ROOM bytes serves every record reply. A record of unknown
        // length, or one longer than the buffer, is refused without reading and the port is
        // drained.
        static std::uint8_t qbyWork[dWORK_ROOM];
        bool bOk = dLength != 0 && dLength <= sizeof qbyWork && bRS232_recv_data(S, byCode, qbyWork, dLength) &&
                   bStore_reply(S, byCode, qbyWork, dLength, hp);
        // The port is drained for 50 ms after every record reply, whether or not it succeeded.
        iRS232_drain(S, 50);
        if (!bOk) {
            S.RS232.byLast_code = 0;
            return 0;
        }
        return byCode;
    }
    switch (byCode) {
    case RS232_REPLY_SWITCHES:
    case RS232_REPLY_LAMP: {
        // Switches and lamp carry four bytes, stored in reverse into the caller's buffer: received
        // bytes 0..3 land at 3..0. Without a buffer of at least four bytes, the packet is drained
        // away and still reported as handled.
        if (pBuffer && dSize >= 4) {
            std::uint8_t qby[4] = {};
            std::uint32_t dGot = 0;
            if (!bRS232_recv_packet(S, 0, nullptr, qby, &dGot, 4)) break;
            auto *pbyOut = static_cast<std::uint8_t *>(pBuffer);
            for (int i = 0; i < 4; ++i) pbyOut[i] = qby[3 - i];
            return byCode;
        }
        iRS232_drain(S, 50);
        return byCode;
    }
    case RS232_REPLY_LIVE: {
        // Live data is one packet of one data window. A size of 0, a size larger than a packet, or
        // a short packet drops it.
        const std::uint32_t ws = S.Copies.qdWindows_size[SLOT_DATA];
        std::uint8_t qbyLive[RS232_PACKET_DATA];
        std::uint32_t dGot = 0;
        if (ws == 0 || ws > sizeof qbyLive || !bRS232_recv_packet(S, 0, nullptr, qbyLive, &dGot, ws) || dGot != ws)
            break;
        if (!bConvert_into(S.Xfer.gTW_data, qbyLive, bTW_data_convert, hp)) break;
        return byCode;
    }
    case RS232_REPLY_START_NORM:
    case RS232_REPLY_START_MEAS: iRS232_drain(S, 50); return byCode;
    default:
        // A NACK in place of a reply: the handpiece refused the request.
        if (byCode >= RS232_NACK_UNKNOWN && byCode <= RS232_NACK_TOTAL) {
            // byLast_nack stops the command loop's wait on its next check.
            S.RS232.byLast_nack = byCode;
            vRS232_error(S, dRS232_nack_error(byCode));
        }
        break;
    }
    // Every unhandled code ends here: the expected code is cleared and the port drained.
    S.RS232.byLast_code = 0;
    iRS232_drain(S, 50);
    return 0;
}

// A packet the handpiece sends on its own in one piece (switches, lamp, live data):
// it may come while the PC waits for an acknowledgement.
bool bStream_packet(std::uint8_t byCode)
{
    // The wait for an acknowledgement handles these codes in place, so they never take the place
    // of an ACK.
    return byCode == RS232_REPLY_SWITCHES || byCode == RS232_REPLY_LAMP || byCode == RS232_REPLY_LIVE;
}

} // namespace

std::uint32_t iRS232_receive(LINK_session &S, void *pBuffer, std::uint32_t dSize)
{
    if (!bPort_ok(S)) return 0;
    std::uint8_t byCode = 0;
    // A code byte is read only if one is already waiting (time-out 0), so polling a quiet port
    // returns 0 at once.
    if (iRS232_read(S, &byCode, 1, 0) != 1) return 0;
    return iHandle_incoming(S, byCode, pBuffer, dSize);
}

void vRS232_display(LINK_session &S, std::uint32_t dCode, const std::uint32_t qdWords[4], const char *szText,
                    std::uint32_t dFont)
{
    if (!bPort_ok(S)) return;
    std::uint8_t qbyBlock[RS232_DISPLAY_ROOM];
    // The block is sent like any data transfer, and its result is not passed on.
    const std::size_t n = dRS232_display_block(qbyBlock, dCode, qdWords, szText, dFont);
    bRS232_send_data(S, static_cast<std::uint8_t>(dCode), qbyBlock, static_cast<std::uint32_t>(n));
}

// ---- identification --------------------------------------------------------------------------

namespace {

void vPump_wait(LINK_session &S, DWORD dMilliseconds)
{
    vLink_pump_wait(S, dMilliseconds);
}

// No answer to a command: the port is closed again and the search moves on.
bool bNo_answer(LINK_session &S, KRV_COMM *lpLink)
{
    // A timeout is flagged on the link; the result is false, which the identification returns as
    // 0.
    lpLink->tLink |= LINK_ERR_TIMEOUT;
    // Closing clears the status text; the reason stays on it.
    char szReason[sizeof lpLink->szStatus];
    bStr_cpy(szReason, lpLink->szStatus, sizeof szReason);
    vRS232_close(S);
    bStr_cpy(lpLink->szStatus, szReason, sizeof lpLink->szStatus);
    return false;
}

// A command the identification repeats: up to three times, 500 ms apart (pumped).
void vRepeat(LINK_session &S, std::uint32_t dCode)
{
    for (int i = 0; i < 3; ++i) {
        if (i) {
            // Ten pumped waits of 50 ms between attempts make the 500 ms. The first success ends
            // the repeats, and three failures are dropped without a report.
            for (int k = 0; k < 10; ++k) vPump_wait(S, 50);
        }
        if (bRS232_command(S, dCode)) return;
    }
}

void vText_field(char (&szTo)[26], const char (&snFrom)[26])
{
    // 27 bytes hold a 26-character field plus its terminator. The copy into the 26-byte target
    // keeps at most 25 characters.
    char szText[27];
    vSn_text(snFrom, szText);
    bStr_ncpy(szTo, szText, sizeof szTo - 1);
}

} // namespace

std::uint32_t bLink_RS232_identify(LINK_session &S, KRV_COMM *lpLink)
{
    if (!lpLink) return 0;
    // A structure of another size sets LINK_ERR_SIZE and returns 8. Every other failure returns 0,
    // and success returns 1.
    if (lpLink->dSize != sizeof(KRV_COMM)) {
        lpLink->tLink = LINK_ERR_SIZE;
        return 8;
    }
    // The session keeps this link record for all later calls.
    S.lpComm = lpLink;
    S.dAbort_state = ABORT_RUNNING;
    static constexpr struct {
        const char *szName;
        std::uint32_t tBits;
    } qPorts[] = {{"COM1", 0x102}, {"COM2", 0x202}, {"COM3", 0x402}, {"COM4", 0x802}};
    bool bKnown = false;
    // A port name from the table ORs that port's bits into tLink. Any other name is replaced by
    // COM1 when the port has to be opened.
    for (const auto &port : qPorts)
        if (std::strcmp(lpLink->szPort, port.szName) == 0) {
            lpLink->tLink |= port.tBits;
            bKnown = true;
        }
    char szText[64];
    std::snprintf(szText, sizeof szText, "Testing %s for interface", lpLink->szPort);
    bStr_cpy(lpLink->szStatus, szText, sizeof lpLink->szStatus);
    // A port that is already open is reused without reopening.
    if (!bLink_handle_open(lpLink->hRS232)) {
        if (!bKnown) bStr_cpy(lpLink->szPort, "COM1", sizeof lpLink->szPort);
        char szPort[26];
        bStr_cpy(szPort, lpLink->szPort, sizeof szPort);
        if (!bRS232_open(S, &lpLink->hRS232, szPort, dRS232_BAUD, NOPARITY, ONESTOPBIT, 8)) {
            // A port that does not open costs a pumped 300 ms before 0 is returned, with its
            // reason left in szStatus.
            vPump_wait(S, 300);
            return 0;
        }
    }
    // The NOP comes first and shows that something on the port answers.
    if (!bRS232_command(S, RS232_NOP)) return bNo_answer(S, lpLink);
    HOST_copies &hc = S.Copies;
    // The version and setup copies are cleared before they are requested, so an earlier
    // handpiece's data cannot be taken for this one's.
    std::memset(&hc.gCOMM_version, 0, sizeof hc.gCOMM_version);
    vLink_identify(S, 0, nullptr);
    std::memset(&hc.gTW_setup, 0, sizeof hc.gTW_setup);
    S.bSetup_loaded = 0;
    vPump_wait(S, 300);
    if (!bRS232_command(S, RS232_SEND_VERSION)) return bNo_answer(S, lpLink);
    // The version reply sets the identity. Its version must yield the window sizes, since every
    // later reply length depends on them.
    if (!bVersion_sizes(Link_identity(S).snVersion, hc.qdWindows_size)) {
        lpLink->tLink |= LINK_ERR_TIMEOUT | LINK_ERR_TARGET;
        vRS232_close(S);
        bStr_cpy(lpLink->szStatus, "Version is not compatable.", sizeof lpLink->szStatus);
        return 0;
    }
    S.bSoftware_loaded = 1;
    vPump_wait(S, 300);
    if (!bRS232_command(S, RS232_SEND_SETUP)) return bNo_answer(S, lpLink);
    vPump_wait(S, 300);
    // tLink keeps only the bits within 0x0F00 and gains LINK_UP; every other bit, errors included,
    // is cleared.
    lpLink->tLink = (lpLink->tLink & 0x0F00) | LINK_UP;
    const LINK_identity &id = Link_identity(S);
    vText_field(lpLink->szName, id.snName);
    vText_field(lpLink->szRelease, id.snRelease);
    vText_field(lpLink->szVersion, id.snVersion);
    vText_field(lpLink->szSerial, id.snSerial_number);
    lpLink->iDevice = LINK_TW_RS232;
    // Echo off, then results echo, each tried up to three times; their failure does not fail the
    // identification.
    vRepeat(S, RS232_ECHO_OFF);
    vPump_wait(S, 300);
    vRepeat(S, RS232_ECHO_RESULTS);
    return 1;
}
