// Packet protocol of the serial port, window-free. See rs232_proto.h.
#include "link/rs232_proto.h"

#include <cstring>

namespace {

struct Code_name {
    std::uint8_t byCode;
    const char *szName;
};

constexpr Code_name qCOMMANDS[] = {
    {1, "NOP"},
    {2, "Reset"},
    {4, "Echo 'Live' data"},
    {6, "Echo Data OFF"},
    {7, "Echo Measurement 'live' Data"},
    {9, "Echo Measurement"},
    {10, "Echo Measurement OFF"},
    {11, "Echo Switches"},
    {12, "Echo Switches OFF"},
    {13, "Echo Errors"},
    {14, "Echo Errors OFF"},
    {15, "Echo Lamp Shutter"},
    {16, "Echo Lamp Shutter OFF"},
    {17, "Idle ON"},
    {18, "Idle OFF"},
    {19, "Lamp On"},
    {20, "Lamp Off"},
    {21, "Shutter Open"},
    {22, "Shutter Closed"},
    {23, "Hide measurement results"},
    {24, "Show measurement results"},
    {25, "Clear the tooth data queue"},
    {26, "Echo Results"},
    {27, "Echo Results OFF"},
    {30, "Download Version"},
    {31, "Download TW_SETUP"},
    {32, "Download TW_PS_PARM"},
    {33, "Download TW_NORM"},
    {34, "Download TUVO_SHADE_MATCH_DETAILS"},
    {35, "Download Tooth Shade Tables"},
    {36, "Download Tab Shade Tables"},
    {37, "Download Ceramic Verify Shade Tables"},
    {38, "Download Ceramic Meas Shade Tables"},
    {39, "Download TW_DATA"},
    {41, "Download TW_RESULTS"},
    {128, "Display Clear"},
    {129, "Display Text"},
    {130, "Display Line"},
    {131, "Display Rect"},
    {132, "Display Bitmap"},
};

constexpr Code_name qREPLIES[] = {
    {150, "Ready"},
    {151, "Downloading Setup"},
    {152, "Downloading Version"},
    {153, "Downloading USB parms"},
    {154, "Downloading USB Normalization"},
    {155, "Measurement data"},
    {157, "Downloading Tooth Shade Tables"},
    {158, "Downloading Tab Shade Tables"},
    {159, "Downloading Ceramic Verify Shade Tables"},
    {160, "Downloading Ceramic Measure Shade Tables"},
    {162, "Results data"},
    {172, "Switches"},
    {173, "Lamp, Shutter"},
    {174, "Start Normalization"},
    {175, "Start Measurement"},
    {176, "Live Data"},
};

constexpr const char *qszNACKS[] = {
    "NACK, unknown command",   "NACK, wrong command",    "NACK, checksum error",
    "NACK, parity error",      "NACK, timeout error",    "NACK, packet data length error",
    "NACK, num packets error", "NACK, packet num error", "NACK, transfer data length error",
};

// Error of each NACK code 200 .. 208.
constexpr std::uint32_t qdNACK_ERRORS[] = {13, 14, 11, 12, 20, 15, 16, 17, 18};

constexpr const char *qszERRORS[] = {
    "RS232 port not available",
    "RS232 did not setup",
    "RS232 TX full",
    "RS232 TX overrun",
    "RS232 RX parity",
    "RS232 RX overflow",
    "RS232 RX frame",
    "RS232 IO access",
    "RS232 other",
    "Tintwand did not acknowledge",
    "Tintwand checksum error",
    "Tintwand parity error",
    "Tintwand unknown command",
    "Tintwand wrong command",
    "Tintwand packet length error",
    "Tintwand number packets error",
    "Tintwand packet order error",
    "Tintwand wrong num packets error",
    "Tintwand overflow error",
    "Tintwand timeout error",
    "Tintwand does not reply",
    "Halted",
};

const char *szFind(const Code_name *table, std::size_t n, std::uint32_t code)
{
    for (std::size_t i = 0; i < n; ++i)
        if (table[i].byCode == code) return table[i].szName;
    return "";
}

// Reply code, request, slot (-1 the catalogue), records.
constexpr RS232_reply_record qRECORDS[] = {
    {151, 31, 1, 1}, {152, 30, 0, 1}, {153, 32, 10, 1}, {154, 33, 3, 1}, {155, 34, 4, 1},  {156, 39, 6, 1},
    {157, 35, 2, 1}, {158, 36, 2, 1}, {159, 37, 2, 1},  {160, 38, 2, 1}, {161, 40, -1, 1}, {162, 41, 5, 3},
};

void vPut_be32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

} // namespace

const char *szRS232_command_name(std::uint32_t code)
{
    return szFind(qCOMMANDS, sizeof qCOMMANDS / sizeof qCOMMANDS[0], code);
}

const char *szRS232_reply_name(std::uint32_t code)
{
    return szFind(qREPLIES, sizeof qREPLIES / sizeof qREPLIES[0], code);
}

const char *szRS232_nack_name(std::uint32_t code)
{
    return code >= 200 && code <= 208 ? qszNACKS[code - 200] : "";
}

const char *szRS232_error_text(std::uint32_t error)
{
    return error >= 1 && error <= 22 ? qszERRORS[error - 1] : nullptr;
}

std::uint32_t dRS232_nack_error(std::uint32_t nack)
{
    return nack >= 200 && nack <= 208 ? qdNACK_ERRORS[nack - 200] : 0;
}

std::uint32_t dRS232_ack_error(std::uint8_t byte)
{
    if (byte == 0) return 0;
    if (byte >= 201 && byte <= 208) return qdNACK_ERRORS[byte - 200];
    return RS232_ERR_UNKNOWN;
}

std::uint32_t dRS232_system_error(std::uint32_t last_error)
{
    switch (last_error) {
    case 0: return 0;
    case 1: return RS232_ERR_RX_OVERFLOW;
    case 2: return RS232_ERR_TX_OVERRUN;
    case 4: return RS232_ERR_RX_PARITY;
    case 8: return RS232_ERR_RX_FRAME;
    case 256: return RS232_ERR_TX_FULL;
    case 1024: return RS232_ERR_IO;
    default: return RS232_ERR_OTHER;
    }
}

std::uint16_t wRS232_sum(const std::uint8_t *data, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += data[i];
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::uint8_t byRS232_xor(const std::uint8_t *data, std::size_t n)
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x = static_cast<std::uint8_t>(x ^ data[i]);
    return x;
}

std::uint32_t dRS232_packets(std::size_t n)
{
    return static_cast<std::uint32_t>((n + RS232_PACKET_DATA - 1) / RS232_PACKET_DATA);
}

void vRS232_header_build(std::uint8_t out[RS232_HEADER], std::uint8_t code, const std::uint8_t *data, std::size_t n,
                         std::uint8_t packets, std::uint8_t number)
{
    const std::uint16_t sum = wRS232_sum(data, n);
    out[0] = code;
    out[1] = static_cast<std::uint8_t>(n & 0xFF);
    out[2] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    out[3] = static_cast<std::uint8_t>(sum & 0xFF);
    out[4] = static_cast<std::uint8_t>(sum >> 8);
    out[5] = byRS232_xor(data, n);
    out[6] = packets;
    out[7] = number;
}

RS232_header RS232_header_parse(const std::uint8_t in[RS232_HEADER])
{
    RS232_header h{};
    h.byCode = in[0];
    h.wLength = static_cast<std::uint16_t>(in[1] | (in[2] << 8));
    h.wSum = static_cast<std::uint16_t>(in[3] | (in[4] << 8));
    h.byXor = in[5];
    h.byPackets = in[6];
    h.byNumber = in[7];
    return h;
}

void vRS232_rx_start(RS232_rx *rx, std::uint8_t code, bool code_read, std::uint8_t *data, std::size_t room)
{
    std::memset(rx, 0, sizeof *rx);
    rx->byCode = code;
    rx->pbyData = data;
    rx->nRoom = data ? room : 0;
    rx->iState = RS232_RX_HEADER;
    if (code_read) {
        rx->qbyHeader[0] = code;
        rx->nHeader = 1;
    }
}

namespace {

// The header is complete: the code and the length decide whether data follows.
void vHeader_done(RS232_rx *rx)
{
    rx->header = RS232_header_parse(rx->qbyHeader);
    if (rx->header.byCode != rx->byCode) {
        rx->byNack = RS232_NACK_WRONG;
        rx->iState = RS232_RX_FAILED;
    } else if (rx->header.wLength > rx->nRoom || rx->header.wLength > RS232_PACKET_DATA) {
        rx->byNack = RS232_NACK_LENGTH;
        rx->iState = RS232_RX_FAILED;
    } else {
        rx->iState = RS232_RX_DATA;
    }
}

// The data is complete: the sum first, then the XOR.
void vData_done(RS232_rx *rx)
{
    if (wRS232_sum(rx->pbyData, rx->nData) != rx->header.wSum) {
        rx->byNack = RS232_NACK_CHECKSUM;
        rx->iState = RS232_RX_FAILED;
    } else if (byRS232_xor(rx->pbyData, rx->nData) != rx->header.byXor) {
        rx->byNack = RS232_NACK_PARITY;
        rx->iState = RS232_RX_FAILED;
    } else {
        rx->iState = RS232_RX_DONE;
    }
}

} // namespace

RS232_rx_result iRS232_rx_feed(RS232_rx *rx, const std::uint8_t *bytes, std::size_t n, std::size_t *used)
{
    std::size_t i = 0;
    if (rx->iState == RS232_RX_HEADER && rx->nHeader == RS232_HEADER) vHeader_done(rx);
    while (rx->iState == RS232_RX_HEADER || rx->iState == RS232_RX_DATA) {
        if (rx->iState == RS232_RX_DATA && rx->nData == rx->header.wLength) {
            vData_done(rx);
            break;
        }
        if (i == n) break;
        if (rx->iState == RS232_RX_HEADER) {
            rx->qbyHeader[rx->nHeader++] = bytes[i++];
            if (rx->nHeader == RS232_HEADER) vHeader_done(rx);
        } else {
            std::size_t take = rx->header.wLength - rx->nData;
            if (take > n - i) take = n - i;
            std::memcpy(rx->pbyData + rx->nData, bytes + i, take);
            rx->nData += take;
            i += take;
        }
    }
    if (used) *used = i;
    return static_cast<RS232_rx_result>(rx->iState);
}

std::size_t dRS232_rx_wanted(const RS232_rx *rx)
{
    if (rx->iState == RS232_RX_HEADER) return RS232_HEADER - rx->nHeader;
    if (rx->iState == RS232_RX_DATA) return rx->header.wLength - rx->nData;
    return 0;
}

void vRS232_transfer_start(RS232_transfer *t, std::uint32_t length)
{
    t->dLength = length;
    t->dExpected = 0;
    t->dCount = 0;
    t->dTotal = 0;
}

std::uint32_t dRS232_transfer_room(const RS232_transfer *t)
{
    const std::uint32_t rest = t->dTotal < t->dLength ? t->dLength - t->dTotal : 0;
    return rest < RS232_PACKET_DATA ? rest : static_cast<std::uint32_t>(RS232_PACKET_DATA);
}

int iRS232_transfer_packet(RS232_transfer *t, const RS232_header &h)
{
    if (t->dCount == 0) t->dExpected = h.byPackets;
    ++t->dCount;
    if (h.byNumber != t->dCount) return RS232_NACK_PACKET_NUM;
    t->dTotal += h.wLength;
    if (t->dTotal < t->dLength && t->dCount < t->dExpected) return RS232_XFER_NEXT;
    if (t->dTotal != t->dLength) return RS232_NACK_TOTAL;
    if (t->dCount != t->dExpected) return RS232_NACK_NUM_PACKETS;
    return RS232_XFER_END;
}

std::size_t dRS232_display_block(std::uint8_t out[RS232_DISPLAY_ROOM], std::uint32_t code, const std::uint32_t words[4],
                                 const char *text, std::uint32_t font)
{
    std::memset(out, 0, RS232_DISPLAY_ROOM);
    for (int i = 0; i < 4; ++i) vPut_be32(out + 4 * i, words ? words[i] : 0);
    vPut_be32(out + 16, font);
    if (code != RS232_DISPLAY_TEXT) return 20;
    std::size_t n = 0;
    if (text)
        while (n < 79 && text[n] != 0) ++n;
    if (n) std::memcpy(out + 20, text, n);
    out[20 + n] = 0;
    return 20 + n + 1;
}

const RS232_reply_record *pRS232_reply_record(std::uint32_t reply)
{
    for (const RS232_reply_record &r : qRECORDS)
        if (r.byReply == reply) return &r;
    return nullptr;
}

std::uint8_t byRS232_reply_of(std::uint32_t command)
{
    for (const RS232_reply_record &r : qRECORDS)
        if (r.byCommand == command) return r.byReply;
    return 0;
}
