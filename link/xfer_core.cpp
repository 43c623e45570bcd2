// Structure transfer engine, window-free core. See xfer_core.h.
#include "link/xfer_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const XFER_io *gpXfer_io = nullptr;

namespace {

constexpr std::uint8_t R = tXFER_ZERO_READ;
constexpr std::uint8_t W = tXFER_ZERO_WRITE;
constexpr std::uint8_t C = tXFER_ZERO_CONVERT;
constexpr std::uint8_t H = tXFER_ZERO_HALT;

constexpr std::uint32_t dLINK_TW_USB = 1;
constexpr std::uint32_t dABORT_HALTED = 19;

} // namespace

// name, slot, count, up, down, must convert, commit, zero-fill, offered, serial command
const XFER_rule qXFER_RULES[XFER_RECORDS] = {
    {"COMM_structure_table", 16, 1, XFER_UP_TABLE, XFER_DOWN_UPLOAD, false, false, 0, true, 40},
    {"COMM_version", 0, 1, XFER_UP_COPY, XFER_DOWN_VERSION, false, true, 0, true, 30},
    {"TW_setup", 1, 1, XFER_UP_CONVERT, XFER_DOWN_PERSIST, false, true, R | W | H, true, 31},
    {"TWII_setup", 1, 1, XFER_UP_CONVERT, XFER_DOWN_UPLOAD, false, false, R, true, 0},
    {"TWII_settings", 15, 1, XFER_UP_CONVERT, XFER_DOWN_PERSIST, true, false, C | W | H, true, 0},
    {"TWII_mode", 9, 1, XFER_UP_CONVERT, XFER_DOWN_PERSIST, true, false, C | W | H, true, 0},
    {"TW_norm", 3, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, true, 33},
    {"TWII_norm", 3, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, true, 0},
    {"TUVO_shade_details", 4, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, true, 34},
    {"TW_results", 5, 12, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, true, 41},
    {"TWII_results", 5, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, true, false, R | W | H, true, 0},
    {"TW_data", 6, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, W | H, true, 0},
    {"TWII_data", 6, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, W | H, true, 0},
    {"TUVO_SHADE", 2, 4, XFER_UP_CONVERT, XFER_DOWN_PERSIST, false, true, 0, true, 35},
    {"display text", 12, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, true, 0},
    {"touch-screen", 11, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, true, 0},
    {"TWII_meas", 14, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, W | H, true, 0},
    {"COMM_USB_host", 7, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, 0, true, 0},
    {"PS parameters", 10, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, false, 0},
    {"verify shade", 8, 1, XFER_UP_CONVERT, XFER_DOWN_WRITE, false, false, R | W | H, false, 0},
};

namespace {

// The session's transfer buffer.
std::uint8_t *qbyBuffer(LINK_session &S)
{
    return S.qbyXfer_buffer;
}

const XFER_io *pIo()
{
    return gpXfer_io;
}

bool bLink_usb(LINK_session &S, const XFER_io *io)
{
    return io && io->bLink_ok(S, io->pCtx) && io->bUSB_open(S, io->pCtx);
}

bool bSetup_record(XFER_record record)
{
    return record == XFER_TW_SETUP || record == XFER_TWII_SETUP;
}

// Zero-fills the first Windows-size bytes of the host copy (never past its end) when
// the rule asks for it on this kind of failure.
void vZero_fill(LINK_session &S, const XFER_io *io, XFER_record record, std::uint8_t cause)
{
    const XFER_rule &rule = qXFER_RULES[record];
    if (!(rule.tZero & cause)) return;
    std::size_t element = 0;
    auto *host = static_cast<std::uint8_t *>(io->pHost(S, io->pCtx, record, &element));
    if (!host) return;
    std::size_t n = std::min<std::size_t>(io->dWin_size(S, io->pCtx, rule.dSlot), element * rule.dCount);
    std::memset(host, 0, n);
    if (bSetup_record(record)) io->vSetup_loaded(S, io->pCtx, false);
}

bool bUpload(LINK_session &S, const XFER_io *io, XFER_record record)
{
    const XFER_rule &rule = qXFER_RULES[record];
    std::uint32_t ws = io->dWin_size(S, io->pCtx, rule.dSlot);
    std::uint32_t address = io->dAddress(S, io->pCtx, rule.dSlot);
    std::size_t bytes = std::size_t{ws} * rule.dCount;
    std::size_t element = 0;
    auto *host = static_cast<std::uint8_t *>(io->pHost(S, io->pCtx, record, &element));
    if (!host || bytes > XFER_BUFFER_SIZE) return false;
    // A slot the firmware does not publish has nothing to read.
    if (address == 0 || !io->bRead(S, io->pCtx, qbyBuffer(S), address, static_cast<std::uint32_t>(bytes))) {
        vZero_fill(S, io, record, tXFER_ZERO_READ);
        return false;
    }
    bool converted = true;
    if (rule.byUp == XFER_UP_COPY) {
        std::memcpy(host, qbyBuffer(S), std::min<std::size_t>(bytes, element));
    } else {
        for (std::uint32_t i = 0; i < rule.dCount; ++i)
            converted = io->bConvert(S, io->pCtx, record, host + i * element, qbyBuffer(S) + std::size_t{i} * ws,
                                     XFER_UPLOAD) &&
                        converted;
    }
    if (!converted && rule.bMust_convert) {
        vZero_fill(S, io, record, tXFER_ZERO_CONVERT);
        return false;
    }
    if (bSetup_record(record)) io->vSetup_loaded(S, io->pCtx, true);
    return true;
}

bool bDownload(LINK_session &S, const XFER_io *io, XFER_record record, bool commit, std::uint32_t device)
{
    const XFER_rule &rule = qXFER_RULES[record];
    std::uint32_t ws = io->dWin_size(S, io->pCtx, rule.dSlot);
    std::uint32_t address = io->dAddress(S, io->pCtx, rule.dSlot);
    std::size_t bytes = std::size_t{ws} * rule.dCount;
    std::size_t element = 0;
    auto *host = static_cast<const std::uint8_t *>(io->pHost(S, io->pCtx, record, &element));
    if (!host || bytes > XFER_BUFFER_SIZE) return false;
    // Only the bytes the conversion writes come from the host copy; the rest of what is
    // sent is zero, never what an earlier transfer left in the buffer.
    std::memset(qbyBuffer(S), 0, bytes);
    bool persist = rule.byDown == XFER_DOWN_PERSIST;
    if (rule.byDown == XFER_DOWN_VERSION) {
        std::memcpy(qbyBuffer(S), host, std::min<std::size_t>(bytes, element));
        persist = device == dLINK_TW_USB;
        commit = true;
    } else {
        for (std::uint32_t i = 0; i < rule.dCount; ++i) {
            if (!io->bConvert(S, io->pCtx, record, qbyBuffer(S) + std::size_t{i} * ws, host + i * element,
                              XFER_DOWNLOAD)) {
                if (record == XFER_TW_SETUP) io->vSetup_loaded(S, io->pCtx, false);
                return false;
            }
        }
    }
    // Never write into a slot the firmware does not publish.
    bool written = address != 0;
    if (written) {
        auto n = static_cast<std::uint32_t>(bytes);
        written = persist ? io->bPersist(S, io->pCtx, commit, qbyBuffer(S), address, n)
                          : io->bWrite(S, io->pCtx, qbyBuffer(S), address, n);
    }
    if (!written) {
        vZero_fill(S, io, record, tXFER_ZERO_WRITE);
        return false;
    }
    if (record == XFER_TW_SETUP) io->vSetup_loaded(S, io->pCtx, true);
    return true;
}

bool bRun(LINK_session &S, XFER_record record, std::uint32_t direction, bool commit, std::uint32_t device)
{
    const XFER_io *io = pIo();
    if (record >= XFER_RECORDS || !bLink_usb(S, io)) return false;
    const XFER_rule &rule = qXFER_RULES[record];
    if (rule.byUp == XFER_UP_TABLE) return io->bLoad_table(S, io->pCtx);
    if (rule.byDown == XFER_DOWN_UPLOAD) direction = XFER_UPLOAD;
    switch (direction) {
    case XFER_UPLOAD: return bUpload(S, io, record);
    case XFER_DOWNLOAD: return bDownload(S, io, record, commit, device);
    case XFER_HALT: vZero_fill(S, io, record, tXFER_ZERO_HALT); return false;
    default: return false;
    }
}

void vText(char *text, std::size_t cap, const char *reason)
{
    if (text && cap) std::snprintf(text, cap, "%s", reason);
}

const char *szFailed(std::uint32_t direction)
{
    if (direction == XFER_DOWNLOAD) return "Download FAILED";
    if (direction == XFER_UPLOAD) return "Upload FAILED";
    return "Halted FAILED";
}

// The command block: read into, or written from, the command set's host copy.
bool bUSB_host(LINK_session &S, const XFER_io *io, std::uint32_t direction)
{
    const XFER_rule &rule = qXFER_RULES[XFER_USB_HOST];
    std::uint32_t address = io->dAddress(S, io->pCtx, rule.dSlot);
    std::uint32_t ws = io->dWin_size(S, io->pCtx, rule.dSlot);
    std::size_t element = 0;
    void *host = io->pHost(S, io->pCtx, XFER_USB_HOST, &element);
    if (address == 0 || !host || ws > XFER_BUFFER_SIZE) return false;
    if (direction == XFER_UPLOAD) {
        if (!io->bRead(S, io->pCtx, qbyBuffer(S), address, ws)) return false;
        io->bConvert(S, io->pCtx, XFER_USB_HOST, host, qbyBuffer(S), XFER_UPLOAD);
        return true;
    }
    if (direction == XFER_DOWNLOAD) {
        std::memset(qbyBuffer(S), 0, ws);
        if (!io->bConvert(S, io->pCtx, XFER_USB_HOST, qbyBuffer(S), host, XFER_DOWNLOAD)) return false;
        return io->bWrite(S, io->pCtx, qbyBuffer(S), address, ws);
    }
    return false;
}

} // namespace

bool bXfer_record(LINK_session &S, XFER_record record, std::uint32_t direction, bool commit)
{
    return bRun(S, record, direction, commit, 0);
}

bool bStruct_transfer_core(LINK_session &S, const void *link, XFER_record record, std::uint32_t table,
                           std::uint32_t direction, char *text, std::size_t text_cap)
{
    const XFER_io *io = pIo();
    if (!io || !io->bLink_record_ok(S, io->pCtx, link)) {
        vText(text, text_cap, "lpComm not defined");
        return false;
    }
    if (record >= XFER_RECORDS) record = XFER_NONE;
    if (io->bUSB_open(S, io->pCtx)) {
        bool ok;
        if (record == XFER_CATALOGUE || record == XFER_TWII_SETUP) {
            ok = bRun(S, record, XFER_UPLOAD, false, 0);
        } else if (record == XFER_USB_HOST) {
            ok = bUSB_host(S, io, direction);
        } else if (record == XFER_NONE || !qXFER_RULES[record].bOffered) {
            if (direction == XFER_HALT) {
                io->vAbort(S, io->pCtx, dABORT_HALTED);
                return true;
            }
            vText(text, text_cap, "Not available");
            return false;
        } else {
            ok = bRun(S, record, direction, qXFER_RULES[record].bCommit, io->iDevice(S, io->pCtx));
        }
        if (!ok) vText(text, text_cap, szFailed(direction));
        return ok;
    }
    if (!io->bRS232_open(S, io->pCtx)) return false;
    if (direction == XFER_DOWNLOAD) {
        vText(text, text_cap, "Download Not Available");
        return false;
    }
    if (direction == XFER_HALT) {
        io->vAbort(S, io->pCtx, dABORT_HALTED);
        return true;
    }
    if (direction != XFER_UPLOAD) {
        vText(text, text_cap, "Transfer unknown");
        return false;
    }
    std::uint32_t code = record == XFER_NONE ? 0 : qXFER_RULES[record].dPacket;
    // One shade table at a time; there is no fifth.
    if (code && record == XFER_SHADES) code = table < qXFER_RULES[record].dCount ? code + table : 0;
    if (code == 0) {
        vText(text, text_cap, "Not supported by Tintwand RS232");
        return false;
    }
    if (!io->bPacket(S, io->pCtx, code)) {
        vText(text, text_cap, "Upload FAILED");
        return false;
    }
    return true;
}

bool bXfer_version(LINK_session &S, std::uint32_t direction, std::uint32_t device)
{
    return bRun(S, XFER_VERSION, direction, true, device);
}
bool bXfer_setup(LINK_session &S, std::uint32_t direction, bool commit)
{
    return bRun(S, XFER_TW_SETUP, direction, commit, 0);
}
bool bXfer_setup_twii(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TWII_SETUP, direction, false, 0);
}
bool bXfer_settings(LINK_session &S, std::uint32_t direction, bool commit)
{
    return bRun(S, XFER_SETTINGS, direction, commit, 0);
}
bool bXfer_mode(LINK_session &S, std::uint32_t direction, bool commit)
{
    return bRun(S, XFER_MODE, direction, commit, 0);
}
bool bXfer_norm(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TW_NORM, direction, false, 0);
}
bool bXfer_norm_twii(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TWII_NORM, direction, false, 0);
}
bool bXfer_details(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_DETAILS, direction, false, 0);
}
bool bXfer_results(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TW_RESULTS, direction, false, 0);
}
bool bXfer_results_twii(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TWII_RESULTS, direction, false, 0);
}
bool bXfer_data(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TW_DATA, direction, false, 0);
}
bool bXfer_data_twii(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TWII_DATA, direction, false, 0);
}
bool bXfer_shade_tables(LINK_session &S, std::uint32_t direction, bool commit)
{
    return bRun(S, XFER_SHADES, direction, commit, 0);
}
bool bXfer_display_text(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_DISPLAY_TEXT, direction, false, 0);
}
bool bXfer_touchscreen(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_TOUCH, direction, false, 0);
}
bool bXfer_meas(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_MEAS, direction, false, 0);
}
bool bXfer_ps_parm(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_PS_PARM, direction, false, 0);
}
bool bXfer_verify(LINK_session &S, std::uint32_t direction)
{
    return bRun(S, XFER_VERIFY, direction, false, 0);
}
