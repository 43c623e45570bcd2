// The command set and the transfer engine bound to the program: the current link,
// the USB transport, the model's conversions and host copies, the link's clock and
// waits, and the shell's message boxes.
#include <windows.h>

#include <cstring>

#include "link/host.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/loader.h"
#include "link/seat.h"
#include "link/ren_usb.h"
#include "link/rs232.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "link/xfer_core.h"
#include "link/xfer_records.h"
#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/tw_setup.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"
#include "model/version_table.h"
#include "base/progress_state.h"

namespace {

bool bUSB_handle(LINK_session &S)
{
    return bLink_valid(S) && bLink_handle_open(S.lpComm->hUSB);
}
bool bRS232_handle(LINK_session &S)
{
    return bLink_valid(S) && bLink_handle_open(S.lpComm->hRS232);
}
std::uint32_t dKind(LINK_session &S)
{
    return bLink_valid(S) ? S.lpComm->iDevice : 0;
}

// Every layout below is the one of the connected handpiece's release: the identity
// of the session the binding is called with (the engines pass the session they work
// on to every call of their binding).
HP_identity hpConnected(LINK_session &S, void *)
{
    return Hp_identity(Link_identity(S));
}

// Largest handpiece layout of the command block (releases 22 and 23: 76 bytes).
constexpr std::uint32_t dBLOCK_ROOM = 128;

// ---- the command set's binding ----------------------------------------------------

static_assert(sizeof(COMM_USB_host) == sizeof(Host_words));

bool bUSB_block_write(LINK_session &S, void *ctx, const Host_words &words)
{
    const HOST_copies &copies = S.Copies;
    std::uint32_t ws = copies.qdWindows_size[SLOT_COMM_USB_HOST];
    std::uint8_t buffer[dBLOCK_ROOM] = {};
    if (ws == 0 || ws > sizeof buffer || !bUSB_host_convert(buffer, words.data(), XFER_DOWNLOAD, hpConnected(S, ctx)))
        return false;
    return bUSB_write(S, buffer, copies.gCOMM_structure_table.dCOMM_USB_HOST, ws);
}

int iUSB_block_read(LINK_session &S, void *ctx, Host_words &words)
{
    const HOST_copies &copies = S.Copies;
    std::uint32_t ws = copies.qdWindows_size[SLOT_COMM_USB_HOST];
    std::uint8_t buffer[dBLOCK_ROOM] = {};
    if (ws == 0 || ws > sizeof buffer || !bUSB_read(S, buffer, copies.gCOMM_structure_table.dCOMM_USB_HOST, ws))
        return iHOST_READ_FAILED;
    words = Host_words{};
    return bUSB_host_convert(words.data(), buffer, XFER_UPLOAD, hpConnected(S, ctx)) ? iHOST_READ_OK
                                                                                     : iHOST_READ_UNCONVERTED;
}

bool bUpload_results(LINK_session &S, void *, std::uint32_t kind)
{
    if (kind == LINK_TW_USB) return bXfer_results(S, XFER_UPLOAD) && bXfer_details(S, XFER_UPLOAD);
    return bXfer_results_twii(S, XFER_UPLOAD) && bXfer_details(S, XFER_UPLOAD);
}

bool bUpload_live_time(LINK_session &S, void *, std::uint32_t *time)
{
    if (dKind(S) == LINK_TW_USB) {
        if (!bXfer_data(S, XFER_UPLOAD)) return false;
        *time = S.Xfer.gTW_data.dTime;
        return true;
    }
    if (!bXfer_data_twii(S, XFER_UPLOAD)) return false;
    *time = S.Xfer.gTWII_data.dTime;
    return true;
}

// Fills the display text record and writes it.
bool bWrite_display_text(LINK_session &S, void *, std::uint32_t x, std::uint32_t y, std::uint32_t font,
                         const char *text)
{
    COMM_display_text &record = S.Xfer.gCOMM_display_text;
    record.qdWord[0] = x;
    record.qdWord[1] = y;
    record.qdWord[2] = font;
    std::memset(record.snText, 0, sizeof record.snText);
    std::size_t n = std::strlen(text);
    if (n > sizeof record.snText - 1) n = sizeof record.snText - 1;
    std::memcpy(record.snText, text, n);
    return bXfer_display_text(S, XFER_DOWNLOAD);
}

bool bWrite_verify_shade(LINK_session &S, void *, std::uint32_t guide, const char *name)
{
    TWII_verify &record = S.Xfer.gTWII_verify;
    record.iVerify_system = guide;
    std::memset(record.snVerify_shade, 0, sizeof record.snVerify_shade);
    std::size_t n = std::strlen(name);
    if (n > sizeof record.snVerify_shade - 1) n = sizeof record.snVerify_shade - 1;
    std::memcpy(record.snVerify_shade, name, n);
    return bXfer_verify(S, XFER_DOWNLOAD);
}

// 0 Heritage, 1 Triad, -1 neither (exact comparison).
int iGuide_of_shade(LINK_session &, void *, const char *name)
{
    for (const auto &sn : qsnHeritage)
        if (std::strncmp(sn, name, sizeof sn) == 0 && std::strlen(name) < sizeof sn) return 0;
    for (const auto &sn : qsnTriad)
        if (std::strncmp(sn, name, sizeof sn) == 0 && std::strlen(name) < sizeof sn) return 1;
    return -1;
}

bool bReset_kind(LINK_session &S, void *, std::uint32_t kind)
{
    if (kind == LINK_TWII_USB) return bRen_command(S, 10, 0);
    if (kind == LINK_TW_RS232) return bRS232_command(S, RS232_RESET);
    if (kind == LINK_TW_USB) return bEZ_reset(S);
    return false;
}

// Serial link: a display command with its parameter block.
bool bSend_display_packet(LINK_session &S, void *, std::uint32_t code, const std::uint32_t *words4, const char *text,
                          std::uint32_t font)
{
    std::uint8_t block[RS232_DISPLAY_ROOM];
    std::size_t n = dRS232_display_block(block, code, words4, text, font);
    return bRS232_send_data(S, static_cast<std::uint8_t>(code), block, static_cast<std::uint32_t>(n));
}

// Serial link: one packet the handpiece sent on its own, -1 when none. Never while a
// command is running: its bytes are that command's.
int iTake_packet(LINK_session &S, void *, std::uint8_t *data10)
{
    if (S.RS232.bBusy) return -1;
    std::uint32_t code = iRS232_receive(S, data10, 10);
    return code ? static_cast<int>(code) : -1;
}

int iAsk_user(LINK_session &S, void *, const char *text, const char *caption)
{
    return iLink_ask(S, text, caption, MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST);
}

const HOST_io qHost_io = {
    nullptr,
    [](LINK_session &S, void *) { return dKind(S); },
    [](LINK_session &S, void *) { return bUSB_handle(S); },
    [](LINK_session &S, void *) { return bRS232_handle(S); },
    [](LINK_session &S, void *) { return bLink_valid(S) && (S.lpComm->tLink & LINK_UP) != 0; },
    [](LINK_session &S, void *) { return S.Copies.gCOMM_structure_table.dCOMM_USB_HOST; },
    bUSB_block_write,
    iUSB_block_read,
    [](LINK_session &S, void *, std::uint32_t ms) { vLink_wait(S, ms); },
    [](LINK_session &S, void *) { return static_cast<std::uint32_t>(dLink_now(S)); },
    [](LINK_session &S, void *) { return S.Copies.gTWII_settings.dSamples; },
    bUpload_live_time,
    bUpload_results,
    // The five PS fields, in their order in the record.
    [](LINK_session &S, void *) { return reinterpret_cast<std::uint16_t *>(&S.Copies.gTW_setup.PS); },
    [](LINK_session &S, void *) { return bXfer_ps_parm(S, XFER_DOWNLOAD); },
    [](LINK_session &S, void *) { return bXfer_ps_parm(S, XFER_UPLOAD); },
    bWrite_display_text,
    bWrite_verify_shade,
    iGuide_of_shade,
    bReset_kind,
    [](LINK_session &S, void *, std::uint32_t code, const std::uint8_t *, std::size_t) {
        return bRS232_command(S, code);
    },
    bSend_display_packet,
    iTake_packet,
    [](LINK_session &S, void *, std::uint32_t ms) { S.Host.dUSB_delay = ms; },
    iAsk_user,
    [](LINK_session &S, void *) { vLink_close(S); },
};

// ---- the transfer engine's binding -------------------------------------------------

// A record's conversion: destination, source, direction, the handpiece it converts for.
using Convert_fn = bool (*)(void *, const void *, int, HP_identity);

bool bConvert_for_release(LINK_session &S, void *ctx, XFER_record record, void *dst, const void *src,
                          std::uint32_t direction)
{
    static constexpr Convert_fn qConvert[XFER_RECORDS] = {
        nullptr, // the catalogue is reloaded, never converted here
        bCOMM_version_convert,
        bTW_setup_convert,
        bTWII_setup_convert,
        bTWII_settings_convert,
        bTWII_mode_convert,
        bTW_norm_convert,
        bTWII_norm_convert,
        bDetails_convert,
        bTW_results_convert,
        bTWII_results_convert,
        bTW_data_convert,
        bTWII_data_convert,
        bShade_table_convert,
        bDisplay_text_convert,
        bTouch_convert,
        bTWII_meas_convert,
        bUSB_host_convert,
        bTW_PS_convert,
        bVerify_convert,
    };
    if (record >= XFER_RECORDS || !qConvert[record]) return false;
    // The layout is the connected handpiece's, as the link search identified it.
    return qConvert[record](dst, src, static_cast<int>(direction), hpConnected(S, ctx));
}

const XFER_io qXfer_io = {
    nullptr,
    [](LINK_session &S, void *) { return bLink_valid(S); },
    [](LINK_session &, void *, const void *link) {
        auto *record = static_cast<const KRV_COMM *>(link);
        return record != nullptr && record->dSize == sizeof(KRV_COMM);
    },
    [](LINK_session &S, void *) { return bUSB_handle(S); },
    [](LINK_session &S, void *) { return bRS232_handle(S); },
    [](LINK_session &S, void *) { return dKind(S); },
    [](LINK_session &S, void *, std::uint32_t slot) {
        return slot < CATALOGUE_SLOTS ? dCatalogue_slot(S.Copies.gCOMM_structure_table, static_cast<int>(slot)) : 0;
    },
    [](LINK_session &S, void *, std::uint32_t slot) {
        return slot < CATALOGUE_SLOTS ? S.Copies.qdWindows_size[slot] : 0;
    },
    [](LINK_session &S, void *, std::uint8_t *buf, std::uint32_t address, std::uint32_t length) {
        return bUSB_read(S, buf, address, length);
    },
    [](LINK_session &S, void *, const std::uint8_t *buf, std::uint32_t address, std::uint32_t length) {
        return bUSB_write(S, buf, address, length);
    },
    [](LINK_session &S, void *, bool commit, const std::uint8_t *buf, std::uint32_t address, std::uint32_t length) {
        return bUSB_write_target(S, commit, buf, address, length);
    },
    bConvert_for_release,
    // The one table of host copies, the session's command block among them.
    [](LINK_session &S, void *, XFER_record record, std::size_t *element) { return pXfer_host(S, record, element); },
    [](LINK_session &S, void *) { return bUSB_load_table(S); },
    [](LINK_session &S, void *, bool loaded) { S.bSetup_loaded = loaded ? 1 : 0; },
    [](LINK_session &S, void *, std::uint32_t state) { S.dAbort_state = state; },
    [](LINK_session &S, void *, std::uint32_t code) { return bRS232_command(S, code); },
};

// Binds both at program start, before any dialog runs.
struct Binding {
    Binding()
    {
        pHost_io_replace(&qHost_io);
        gpXfer_io = &qXfer_io;
    }
} gBinding;

} // namespace

std::uint32_t iHost_poll(LINK_session &S, std::uint32_t tWant)
{
    // A poll that fails is counted by the repeated-failure guard, whose one question
    // replaces a message per failed poll: the transport reports quietly meanwhile
    // (its text still goes into the link's status). Answering the guard's question
    // with No stops the reporting for good.
    const std::uint32_t bReport = S.bReport_errors;
    const HOST_state &host = S.Host;
    const bool bIgnored = host.bGuard_ignore;
    S.bReport_errors = 0;
    const std::uint32_t tEvents = iHost_poll_events(S, tWant);
    S.bReport_errors = host.bGuard_ignore && !bIgnored ? 0 : bReport;
    return tEvents;
}

static_assert(sizeof(TW_PS) == 5 * sizeof(std::uint16_t) && offsetof(TW_PS, wBlack_level) == 0 &&
              offsetof(TW_PS, wPre_count) == 4 && offsetof(TW_PS, wSample_time) == 6);

bool bHost_exchange(LINK_session &S, std::uint32_t *qdBlock, std::uint32_t dDelay)
{
    if (!qdBlock) return bHost_exchange_words(S, nullptr, dDelay);
    Host_words block;
    std::memcpy(block.data(), qdBlock, sizeof block);
    bool ok = bHost_exchange_words(S, &block, dDelay);
    std::memcpy(qdBlock, block.data(), sizeof block);
    return ok;
}

bool bStruct_transfer(LINK_session &S, HWND, KRV_COMM *lpLink, XFER_record iRecord, std::uint32_t dTable,
                      std::uint32_t dDirection, char *szText)
{
    return bStruct_transfer_core(S, lpLink, iRecord, dTable, dDirection, szText, szText ? dXFER_TEXT : 0);
}

// How long a reset handpiece is given to answer again, and then to reach its state.
constexpr DWORD dRESET_BACK_MS = 5000, dRESET_RELOAD_MS = 30000, dRESET_STATE_MS = 30000;

bool bLink_reset(LINK_session &S, HWND, KRV_COMM *lpLink, std::uint32_t dDialog, std::uint32_t dProgress_kind_flags,
                 std::uint32_t dProgress_total, std::uint32_t dAwaited_state)
{
    if (!lpLink || lpLink->dSize != sizeof(KRV_COMM) || !bLink_valid(S)) return false;
    std::uint32_t kind = S.lpComm->iDevice;
    if (kind == LINK_TWII_USB) return bRen_command(S, 10, 0);
    if (kind != LINK_TW_USB && kind != LINK_TW_RS232) return false;
    S.Seat.vProgress_start(S, dDialog, PROGRESS_COUNTDOWN, dProgress_kind_flags, dProgress_total);
    auto finish = [&S, dDialog](bool ok) {
        S.Seat.vProgress_start(S, dDialog, PROGRESS_OFF, 0, 0);
        return ok;
    };
    if (!bHost_reset(S)) return finish(false);
    DWORD start = dLink_now(S);
    while (dLink_now(S) - start < dRESET_BACK_MS) {
        dLink_progress(S, 1);
        if (S.dAbort_state == ABORT_HALTED) return finish(false);
        vLink_wait(S, 50);
    }
    // The handpiece is identified again on the port it was reset on: the USB
    // handpiece by its software, the serial one by the serial identification on
    // its COM port. A handpiece that does not come back within the reload time
    // ends the wait, as a halt does.
    char szPort[sizeof S.lpComm->szPort];
    std::memcpy(szPort, S.lpComm->szPort, sizeof szPort);
    auto reload = [&]() {
        if (kind == LINK_TW_USB) return bUSB_load_software(S);
        if (S.lpComm->szPort[0] == 0) std::memcpy(S.lpComm->szPort, szPort, sizeof szPort);
        return bLink_RS232_identify(S, S.lpComm) == 1;
    };
    std::uint32_t report = S.bReport_errors;
    S.bReport_errors = 0;
    vLink_wait(S, 250);
    bool loaded = false;
    start = dLink_now(S);
    while (!(loaded = reload())) {
        S.dAbort_state = ABORT_RUNNING;
        dLink_progress(S, 1);
        if (S.dAbort_state == ABORT_HALTED || dLink_now(S) - start >= dRESET_RELOAD_MS) break;
        vLink_wait(S, 250);
    }
    S.bReport_errors = report;
    if (!loaded) {
        finish(false);
        if (report)
            iLink_ask(S, "USB open, failed to load software version.\r\nSoftware not loaded or failed",
                      "Tintwand Error", MB_ICONHAND | MB_TOPMOST);
        return false;
    }
    // The serial link has no command block to watch: identified is back.
    if (kind == LINK_TW_RS232) return finish(true);
    start = dLink_now(S);
    for (;;) {
        std::uint32_t state = S.Host.qdHost[HOST_W_COMM_STATE];
        if (dAwaited_state ? state == dAwaited_state : state != 0) return finish(true);
        dLink_progress(S, 1);
        if (S.dAbort_state == ABORT_HALTED) return finish(dAwaited_state == 0);
        if (dLink_now(S) - start >= dRESET_STATE_MS) return finish(false);
        vLink_wait(S, 250);
        bHost_exchange_words(S, nullptr, 0);
    }
}
