// Instrument command set, window-free core. See host_core.h.
#include "link/host_core.h"
#include "base/fn_replace.h"

#include <cstring>

namespace {

// The binding the command set works with (the program's, or a test's fake).
const HOST_io *gpHost_io = nullptr;

// The command set's memory, in the link session.
HOST_state &Host(LINK_session &S)
{
    return S.Host;
}

constexpr char szGUARD_QUESTION[] = "USB is not operational.\r\n\r\nYES to Close USB communications. (Recommended)\r\n"
                                    "NO  to ignore (continue) and stop reporting errors.";
constexpr char szPOLL_FAILED[] = "Failed upload USB Host";
constexpr char szPOLL_CAPTION[] = "USB Error";

// The current link's kind, 0 when there is no binding or no valid link.
std::uint32_t dKind(LINK_session &S)
{
    const HOST_io *io = gpHost_io;
    return io ? io->iDevice(S, io->pCtx) : 0;
}

bool bUSB_kind(std::uint32_t kind)
{
    return kind == HOST_TW_USB || kind == HOST_TWII_USB;
}

// Read-back delay of the TWII commands that wait for a whole sampling run.
std::uint32_t dSamples_delay(LINK_session &S)
{
    return Host(S).qdHost[HOST_W_COMM_SAMPLES] / 20;
}

void vWait(LINK_session &S, std::uint32_t ms)
{
    if (gpHost_io && ms) gpHost_io->vWait(S, gpHost_io->pCtx, ms);
}

bool bSend(LINK_session &S, std::uint32_t control, std::uint32_t state, std::uint32_t delay)
{
    Host_words block = qHost_block(control, state);
    return bHost_exchange_words(S, &block, delay);
}

bool bSend_word(LINK_session &S, std::uint32_t control, std::size_t word, std::uint32_t value, std::uint32_t delay)
{
    Host_words block = qHost_block(control);
    block[word] = value;
    return bHost_exchange_words(S, &block, delay);
}

bool bPacket(LINK_session &S, std::uint32_t code)
{
    const HOST_io *io = gpHost_io;
    return io->bPacket(S, io->pCtx, code, nullptr, 0);
}

// First-generation bias and sampling live in the PS block of the setup host copy.
bool bPS_send(LINK_session &S, std::uint32_t kind)
{
    const HOST_io *io = gpHost_io;
    if (kind == HOST_TW_USB) {
        if (!io->bPS_write(S, io->pCtx)) return false;
        return true;
    }
    return bPacket(S, HOST_PKT_PS_SEND);
}

} // namespace

const HOST_io *pHost_io_replace(const HOST_io *io)
{
    return Fn_replace(gpHost_io, io);
}

Host_words qHost_block(std::uint32_t control, std::uint32_t state)
{
    Host_words block{};
    block[HOST_W_CONTROL] = control;
    block[HOST_W_STATE] = state;
    return block;
}

std::uint32_t dHost_usb_delay(std::uint32_t comm_samples, std::uint32_t comm_mode, std::uint32_t settings_samples)
{
    if (comm_samples >= 4000 && (comm_mode & tHOST_MODE_SLOW_POLL)) return settings_samples / 40;
    return dHOST_USB_DELAY_DEFAULT;
}

bool bHost_finished_state(std::uint32_t device, std::uint32_t state)
{
    switch (device) {
    case HOST_TW_USB:
    case HOST_TW_RS232: return state == 21 || state == 28;
    case HOST_TWII_USB: return state == 20 || state == 24 || state == 40 || state == 42 || state == 65;
    default: return false;
    }
}

std::size_t dHost_echo_codes(std::uint32_t want, std::uint32_t prev, std::uint32_t *codes)
{
    std::size_t n = 0;
    auto on = [&](std::uint32_t bit) { return (want & bit) != 0; };
    auto was = [&](std::uint32_t bit) { return (prev & bit) != 0; };
    if (on(tPOLL_MEASUREMENT)) {
        codes[n++] = 9;
        codes[n++] = 26;
    } else if (was(tPOLL_MEASUREMENT)) {
        codes[n++] = 10;
        codes[n++] = 27;
    }
    if (on(tPOLL_LIVE_DATA)) {
        codes[n++] = 4;
    } else if (was(tPOLL_LIVE_DATA)) {
        codes[n++] = 6;
    }
    if (on(tPOLL_CHANGES)) {
        codes[n++] = 15;
        codes[n++] = 11;
    } else if (was(tPOLL_CHANGES)) {
        codes[n++] = 16;
        codes[n++] = 12;
    }
    return n;
}

std::uint32_t tHost_packet_events(int code, const std::uint8_t *data, Host_words &host)
{
    switch (code) {
    case 155: return tPOLL_MEASUREMENT;
    case 162: return tPOLL_RESULTS;
    case 172: host[HOST_W_COMM_SWITCH] = data[0]; return tPOLL_CHANGES;
    case 173: host[HOST_W_COMM_ILLUM] = data[0]; return tPOLL_CHANGES;
    case 176: return tPOLL_LIVE_DATA;
    default: return 0;
    }
}

bool bHost_exchange_words(LINK_session &S, Host_words *block, std::uint32_t delay)
{
    const HOST_io *io = gpHost_io;
    if (!io || !io->iDevice(S, io->pCtx) || !io->bUSB_open(S, io->pCtx) || io->dBlock_address(S, io->pCtx) == 0)
        return false;
    if (block) {
        if (!io->bBlock_write(S, io->pCtx, *block)) return false;
        if (delay == 0) return true;
        vWait(S, delay < dHOST_MAX_DELAY ? delay : dHOST_MAX_DELAY);
    }
    Host_words back{};
    int read = io->iBlock_read(S, io->pCtx, back);
    if (read == iHOST_READ_FAILED) return false;
    if (block) *block = back;
    Host(S).qdHost = back;
    return read == iHOST_READ_OK;
}

bool bHost_command_words(LINK_session &S, Host_words &block)
{
    if (dKind(S) != HOST_TWII_USB) return false;
    return bHost_exchange_words(S, &block, block[HOST_W_COMM_SAMPLES]);
}

bool bHost_command(LINK_session &S, std::uint32_t *qdBlock)
{
    if (!qdBlock) return false;
    Host_words block;
    std::memcpy(block.data(), qdBlock, sizeof block);
    bool ok = bHost_command_words(S, block);
    std::memcpy(qdBlock, block.data(), sizeof block);
    return ok;
}

bool bHost_store(LINK_session &S)
{
    if (dKind(S) != HOST_TWII_USB) return false;
    const Host_words steps[] = {
        qHost_block(tHOST_STATE, 5),
        qHost_block(tHOST_STATE, 5),
        qHost_block(tHOST_CLEAR_DISPLAY),
        qHost_block(tHOST_STATE, 53),
    };
    bool result = false;
    for (const Host_words &step : steps) {
        vWait(S, 200);
        Host_words block = step;
        result = bHost_exchange_words(S, &block, Host(S).dUSB_delay);
    }
    return result;
}

std::uint32_t iHost_poll_events(LINK_session &S, std::uint32_t want)
{
    const HOST_io *io = gpHost_io;
    if (!io || !io->bLink_up(S, io->pCtx)) return 0;
    std::uint32_t kind = io->iDevice(S, io->pCtx);
    if (bUSB_kind(kind) && io->bUSB_open(S, io->pCtx)) {
        if (kind == HOST_TWII_USB) {
            Host(S).dUSB_delay = dHost_usb_delay(Host(S).qdHost[HOST_W_COMM_SAMPLES], Host(S).qdHost[HOST_W_COMM_MODE],
                                                 io->dSettings_samples(S, io->pCtx));
            io->vUSB_delay(S, io->pCtx, Host(S).dUSB_delay);
            std::uint32_t now = io->dTicks(S, io->pCtx);
            if (Host(S).bPolled && now - Host(S).dLast_poll < Host(S).dUSB_delay) return 0;
            Host(S).dLast_poll = now;
            Host(S).bPolled = true;
        }
        if (!bHost_exchange_words(S, nullptr, 0)) {
            vHost_failure_guard(S, szPOLL_FAILED, szPOLL_CAPTION);
            return 0;
        }
        std::uint32_t events = 0;
        if ((want & tPOLL_RESULTS) && bHost_results(S, true, false)) events = tPOLL_RESULTS;
        if ((want & tPOLL_MEASUREMENT) && (Host(S).qdHost[HOST_W_COMM_MODE] & tHOST_MODE_NEW_RESULTS))
            events |= tPOLL_MEASUREMENT;
        if (want & tPOLL_LIVE_DATA) {
            std::uint32_t time = 0;
            if (io->bLive_time(S, io->pCtx, &time) && time != Host(S).dLast_time) {
                Host(S).dLast_time = time;
                events |= tPOLL_LIVE_DATA;
            }
        }
        if (want & tPOLL_CHANGES) {
            Host(S).qdSaved[HOST_W_COMM_MODE] = 0;
            if (!Host(S).bSaved || Host(S).qdSaved != Host(S).qdHost) {
                Host(S).qdSaved = Host(S).qdHost;
                Host(S).bSaved = true;
                events |= tPOLL_CHANGES;
            }
        }
        return events;
    }
    if (kind == HOST_TW_RS232 && io->bRS232_open(S, io->pCtx)) {
        if (want != Host(S).tWant_prev) {
            std::uint32_t codes[8];
            std::size_t n = dHost_echo_codes(want, Host(S).tWant_prev, codes);
            for (std::size_t i = 0; i < n; ++i) bPacket(S, codes[i]);
            Host(S).tWant_prev = want;
            return 0;
        }
        std::uint8_t data[10] = {};
        int code = io->iPacket_receive(S, io->pCtx, data);
        return tHost_packet_events(code, data, Host(S).qdHost);
    }
    return 0;
}

bool bHost_results(LINK_session &S, bool check, bool read_first)
{
    const HOST_io *io = gpHost_io;
    std::uint32_t kind = dKind(S);
    if (!bUSB_kind(kind)) return false;
    if (check) {
        if (read_first) {
            Host(S).qdHost = Host_words{};
            if (!bHost_exchange_words(S, nullptr, 0)) return false;
        }
        if (!(Host(S).qdHost[HOST_W_COMM_MODE] & tHOST_MODE_NEW_RESULTS)) return false;
        if (!bHost_finished_state(kind, Host(S).qdHost[HOST_W_COMM_STATE])) return false;
    }
    // Results that could not be fetched are not acknowledged: the handpiece keeps
    // announcing them and the next poll fetches them again.
    if (!io->bResults_fetch(S, io->pCtx, kind)) return false;
    if (kind == HOST_TW_USB) Host(S).qdHost[HOST_W_CONTROL] = 0;
    Host(S).qdHost[HOST_W_COMM_MODE] &= ~tHOST_MODE_NEW_RESULTS;
    Host_words ack = Host(S).qdHost;
    bHost_exchange_words(S, &ack, 100);
    return true;
}

bool bHost_reset(LINK_session &S)
{
    const HOST_io *io = gpHost_io;
    std::uint32_t kind = dKind(S);
    if (kind != HOST_TW_USB && kind != HOST_TW_RS232 && kind != HOST_TWII_USB) return false;
    return io->bReset(S, io->pCtx, kind);
}

bool bHost_set_state(LINK_session &S, std::uint32_t state)
{
    switch (dKind(S)) {
    case HOST_TW_USB: return bSend(S, tHOST_STATE, state, 100);
    case HOST_TW_RS232: return bPacket(S, state);
    case HOST_TWII_USB: return bSend(S, tHOST_STATE, state, dSamples_delay(S));
    default: return false;
    }
}

bool bHost_get_parms(LINK_session &S, std::uint16_t *bias, std::uint32_t *value, std::uint32_t *lamp)
{
    const HOST_io *io = gpHost_io;
    std::uint32_t kind = dKind(S);
    bool ok = false;
    switch (kind) {
    case HOST_TW_USB:
        if (lamp) *lamp = Host(S).qdHost[HOST_W_COMM_ILLUM];
        ok = io->bPS_read(S, io->pCtx);
        if (ok && bias) *bias = io->qwPS(S, io->pCtx)[HOST_PS_BLACK_LEVEL];
        break;
    case HOST_TW_RS232:
        ok = bPacket(S, HOST_PKT_PS_GET);
        if (ok && bias) *bias = io->qwPS(S, io->pCtx)[HOST_PS_BLACK_LEVEL];
        break;
    case HOST_TWII_USB:
        if (lamp) *lamp = Host(S).qdHost[HOST_W_COMM_ILLUM];
        if (bias) *bias = static_cast<std::uint16_t>(Host(S).qdHost[HOST_W_COMM_BIAS] & 0xFFFF);
        ok = true;
        break;
    default: return false;
    }
    const LINK_SEAT &seat = S.Seat;
    if (value) *value = seat.dParms_value ? seat.dParms_value(kind) : 0;
    return ok;
}

bool bHost_set_bias(LINK_session &S, std::uint16_t bias)
{
    const HOST_io *io = gpHost_io;
    std::uint32_t kind = dKind(S);
    switch (kind) {
    case HOST_TW_USB:
        io->qwPS(S, io->pCtx)[HOST_PS_BLACK_LEVEL] = bias;
        if (!bPS_send(S, kind)) return false;
        return bSend(S, tHOST_BIAS, 0, 0);
    case HOST_TW_RS232: io->qwPS(S, io->pCtx)[HOST_PS_BLACK_LEVEL] = bias; return bPS_send(S, kind);
    case HOST_TWII_USB: return bSend_word(S, tHOST_BIAS, HOST_W_BIAS, bias, dSamples_delay(S));
    default: return false;
    }
}

bool bHost_set_sampling(LINK_session &S, std::uint32_t index)
{
    const HOST_io *io = gpHost_io;
    std::uint32_t kind = dKind(S);
    switch (kind) {
    case HOST_TW_USB:
    case HOST_TW_RS232: {
        if (index >= HOST_SAMPLING_LEVELS) return false;
        std::uint16_t *ps = io->qwPS(S, io->pCtx);
        ps[HOST_PS_PRE_COUNT] = qHOST_SAMPLING[index].wPre_count;
        ps[HOST_PS_SAMPLE_TIME] = qHOST_SAMPLING[index].wSample_time;
        if (!bPS_send(S, kind)) return false;
        if (kind == HOST_TW_RS232) return true;
        return bSend(S, tHOST_PS_APPLY, 0, 0);
    }
    case HOST_TWII_USB: return bSend_word(S, tHOST_SAMPLES, HOST_W_DATA_SAMPLES, index, dSamples_delay(S));
    default: return false;
    }
}

bool bHost_set_lamp(LINK_session &S, std::uint32_t lamp)
{
    switch (dKind(S)) {
    case HOST_TW_USB: return bSend_word(S, tHOST_LAMP, HOST_W_LAMP, lamp, 200);
    case HOST_TW_RS232: {
        bool ok = bPacket(S, (lamp & 0x1) ? 19 : 20);
        vWait(S, 100);
        return bPacket(S, (lamp & 0x2) ? 21 : 22) && ok;
    }
    case HOST_TWII_USB:
        if (!bSend_word(S, tHOST_LAMP, HOST_W_LAMP, lamp, Host(S).dUSB_delay)) return false;
        vWait(S, Host(S).dUSB_delay);
        if (bHost_exchange_words(S, nullptr, 0) && Host(S).qdHost[HOST_W_COMM_ILLUM] == lamp) return true;
        vWait(S, 300);
        return bHost_exchange_words(S, nullptr, 0) && Host(S).qdHost[HOST_W_COMM_ILLUM] == lamp;
    default: return false;
    }
}

namespace {

// Measure and calibrate: a switch press on the first generation, an empty block
// followed by the command on TWII.
bool bTrigger(LINK_session &S, std::uint32_t tw_switch, std::uint32_t twii_control)
{
    switch (dKind(S)) {
    case HOST_TW_USB: return bSend_word(S, tHOST_SWITCH, HOST_W_SWITCH, tw_switch, 0);
    case HOST_TWII_USB:
        if (!bSend(S, 0, 0, Host(S).dUSB_delay)) return false;
        return bSend(S, twii_control, 0, Host(S).dUSB_delay);
    default: return false;
    }
}

} // namespace

bool bHost_measure(LINK_session &S)
{
    return bTrigger(S, 1, tHOST_MEASURE);
}

bool bHost_calibrate(LINK_session &S)
{
    return bTrigger(S, 2, tHOST_CALIBRATE);
}

bool bHost_load_defaults(LINK_session &S)
{
    if (dKind(S) != HOST_TWII_USB) return false;
    if (!bHost_set_state(S, 1)) return false;
    vWait(S, 1000);
    if (!bSend_word(S, tHOST_BUTTON, HOST_W_COMM_BUTTON, 28, 100)) return false;
    vWait(S, 1000);
    return bHost_set_state(S, 20);
}

bool bHost_slave_mode(LINK_session &S)
{
    const HOST_io *io = gpHost_io;
    std::uint32_t kind = dKind(S);
    if (bUSB_kind(kind)) {
        if (!io->bText_write(S, io->pCtx, 25, 20, 33, "Slave Mode")) return false;
        vWait(S, 200);
        return bSend(S, tHOST_WRITE_TEXT | tHOST_CLEAR_DISPLAY | tHOST_STATE, kind == HOST_TW_USB ? 7 : 5, 0);
    }
    if (kind == HOST_TW_RS232) {
        static constexpr std::uint32_t qdWords[4] = {5, 5, 122, 59};
        bool ok = bPacket(S, HOST_PKT_SLAVE);
        vWait(S, 50);
        ok = bPacket(S, 128) && ok;
        vWait(S, 50);
        ok = io->bPacket_display(S, io->pCtx, 129, qdWords, "Idle State", 33) && ok;
        vWait(S, 50);
        ok = bPacket(S, 11) && ok;
        vWait(S, 50);
        return bPacket(S, 17) && ok;
    }
    return false;
}

bool bHost_display_text(LINK_session &S, std::uint32_t x, std::uint32_t y, std::uint32_t font, const char *text,
                        bool clear)
{
    const HOST_io *io = gpHost_io;
    if (dKind(S) != HOST_TWII_USB) return false;
    if (clear && !bSend(S, tHOST_CLEAR_DISPLAY, 0, 300)) return false;
    if (font == 0) return true;
    if (!io->bText_write(S, io->pCtx, x, y, font, text ? text : "")) return false;
    vWait(S, 100);
    return bSend(S, tHOST_WRITE_TEXT, 0, 100);
}

bool bHost_verify_shade(LINK_session &S, const char *name)
{
    const HOST_io *io = gpHost_io;
    if (dKind(S) != HOST_TWII_USB || !name) return false;
    int guide = io->iShade_guide(S, io->pCtx, name);
    if (guide < 0) return false;
    if (!io->bVerify_write(S, io->pCtx, static_cast<std::uint32_t>(guide), name)) return false;
    vWait(S, 100);
    return bSend(S, tHOST_VERIFY_SHADE, 0, 100);
}

void vHost_failure_guard(LINK_session &S, const char *text, const char *caption)
{
    if (!text) text = "";
    if (std::strncmp(text, Host(S).szGuard_text, HOST_TEXT_CAP - 1) != 0) {
        Host(S).dGuard_repeats = 0;
        Host(S).bGuard_ignore = false;
    } else {
        ++Host(S).dGuard_repeats;
        const HOST_io *io = gpHost_io;
        if (Host(S).dGuard_repeats == dHOST_GUARD_REPEATS && !Host(S).bGuard_ignore && io) {
            int answer = io->iAsk(S, io->pCtx, szGUARD_QUESTION, caption ? caption : "");
            if (answer == iHOST_YES)
                io->vLink_close(S, io->pCtx);
            else if (answer == iHOST_NO)
                Host(S).bGuard_ignore = true;
        }
    }
    std::size_t n = std::strlen(text);
    if (n > HOST_TEXT_CAP - 1) n = HOST_TEXT_CAP - 1;
    std::memcpy(Host(S).szGuard_text, text, n);
    Host(S).szGuard_text[n] = '\0';
}
