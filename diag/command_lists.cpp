#include "diag/command_lists.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "link/host_core.h"
#include "link/rs232_proto.h"

const CMD_TEST_entry qCMD_TEST_TWII[N_CMD_TEST_TWII] = {
    {"Set LEDs On        ", 0x00000001, 0}, {"Set LEDs Off       ", 0x00000001, 0},
    {"Set State          ", 0x00000002, 0}, {"Set Switch         ", 0x00000004, 0},
    {"Set Results        ", 0x00000008, 0}, {"Set Bias           ", 0x00000020, 0},
    {"Write Text         ", 0x00000100, 0}, {"Clear Display      ", 0x00000200, 0},
    {"Refresh Display    ", 0x00000400, 0}, {"Tone Ready         ", 0x00001000, 0},
    {"Tone Ok            ", 0x00002000, 0}, {"Tone Successful    ", 0x00004000, 0},
    {"Tone Fail          ", 0x00008000, 0}, {"Set Button         ", 0x00010000, 0},
    {"Set Number Samples ", 0x00040000, 0}, {"Auto Bias Off      ", 0x00080000, 0},
    {"Auto Bias On       ", 0x00100000, 0}, {"LED Adj On         ", 0x00200000, 0},
    {"LED Adj Off        ", 0x00400000, 0}, {"Measure            ", 0x00800000, 0},
    {"Calibrate          ", 0x01000000, 0}, {"Live data On       ", 0x02000000, 0},
    {"Live data Off      ", 0x04000000, 0}, {"Linearize On       ", 0x08000000, 0},
    {"Linearize On       ", 0x10000000, 0}, {"Set Verify Shade   ", 0x20000000, 0},
    {"Shade Match On\t ", 0x80000000, 1},   {"Shade Match Off\t ", 0x80000000, 2},
    {"Errors On\t\t\t ", 0x80000000, 3},    {"Errors Off\t\t ", 0x80000000, 4},
};

const char qszCMD_FUNCTIONS[N_CMD_FUNCTIONS][26] = {"Reset", "Load Defaults", "Measure Color", "Calibrate",
                                                    "Slave Mode"};

const CMD_TEST_entry *pCmd_test_table(std::uint32_t dView, std::size_t *pdCount)
{
    std::size_t n = 0;
    const CMD_TEST_entry *p = nullptr;
    if (dView == 1 || dView == 2) {
        p = qCMD_TEST_TWII;
        n = dView == 1 ? N_CMD_TEST_TW : N_CMD_TEST_TWII;
    }
    if (pdCount) *pdCount = n;
    return p;
}

void vCmd_test_line(const CMD_TEST_entry &entry, char *szOut, std::size_t dCap)
{
    if (szOut && dCap) std::snprintf(szOut, dCap, "0x%8.8x\t%s", unsigned(entry.tControl), entry.szName);
}

CMD_TEST_ask Cmd_test_ask(std::uint32_t tControl)
{
    switch (tControl) {
    case tHOST_LAMP: return {CMD_ROAD_NUMBER, "Enter Lamp/LED", HOST_W_LAMP};
    case tHOST_STATE: return {CMD_ROAD_NUMBER, "Enter State", HOST_W_STATE};
    case tHOST_SWITCH: return {CMD_ROAD_NUMBER, "Enter Switch", HOST_W_SWITCH};
    case tHOST_RESULTS: return {CMD_ROAD_NUMBER, "Enter Results", HOST_W_RESULTS};
    case tHOST_BIAS: return {CMD_ROAD_NUMBER, "Enter bias Level", HOST_W_BIAS};
    case tHOST_BUTTON: return {CMD_ROAD_NUMBER, "Enter button", HOST_W_BUTTON};
    case tHOST_SAMPLES: return {CMD_ROAD_NUMBER, "Enter #TWII sensor resolution", HOST_W_DATA_SAMPLES};
    case tHOST_WRITE_TEXT: return {CMD_ROAD_TEXT, "Enter display message", 0};
    case tHOST_VERIFY_SHADE: return {CMD_ROAD_SHADE, "Enter Verify Shade", 0};
    default: return {CMD_ROAD_PLAIN, nullptr, 0};
    }
}

std::size_t dRS232_list_codes(std::uint32_t *qdCodes, std::size_t dMax)
{
    std::size_t n = 0;
    for (std::uint32_t c = 0; c < 256; ++c) {
        const char *sz = szRS232_command_name(c);
        if (!sz || !*sz) continue;
        if (n < dMax && qdCodes) qdCodes[n] = c;
        ++n;
    }
    return n < dMax ? n : dMax;
}

void vRS232_list_line(std::uint32_t dCode, char *szOut, std::size_t dCap)
{
    if (szOut && dCap) std::snprintf(szOut, dCap, "%3.3d   %s", int(dCode), szRS232_command_name(dCode));
}

const char *szRS232_radix_title(std::uint32_t dRadix)
{
    switch (dRadix) {
    case RS232_RADIX_DEC: return "Decimal Data";
    case RS232_RADIX_ASCII: return "ASCII string";
    default: return "Hex Data";
    }
}

std::size_t dRS232_parse_data(const char *szLine, std::uint32_t dRadix, std::uint8_t *pbyOut, std::size_t dCap)
{
    if (!szLine || !pbyOut || dCap == 0) return 0;
    if (dRadix == RS232_RADIX_ASCII) {
        const std::size_t n = std::strlen(szLine);
        if (n > dCap) return 0;
        std::memcpy(pbyOut, szLine, n);
        return n;
    }
    const std::size_t dMax = dCap < dRS232_SEND_MAX ? dCap : dRS232_SEND_MAX;
    std::size_t n = 0;
    const char *p = szLine;
    for (;;) {
        while (*p == ' ' || *p == ',' || *p == '\t') ++p;
        if (!*p) break;
        unsigned v = 0;
        int iDigits = 0;
        if (dRadix == RS232_RADIX_HEX) {
            // Byte pairs: two hexadecimal digits each (a lone last digit is one byte).
            while (iDigits < 2 && std::isxdigit(static_cast<unsigned char>(*p))) {
                const int c = std::tolower(static_cast<unsigned char>(*p++));
                v = v * 16 + unsigned(c <= '9' ? c - '0' : c - 'a' + 10);
                ++iDigits;
            }
        } else {
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                v = v * 10 + unsigned(*p++ - '0');
                if (v > 255) return 0;
                ++iDigits;
            }
        }
        if (iDigits == 0) return 0;
        if (n == dMax) return 0;
        pbyOut[n++] = std::uint8_t(v);
    }
    return n;
}

void vRS232_queue_line(const std::uint8_t *pbyBytes, std::size_t dCount, std::uint32_t dRadix, char *szOut,
                       std::size_t dCap)
{
    if (!szOut || dCap == 0) return;
    szOut[0] = '\0';
    std::size_t n = 0;
    auto put = [&](const char *szFormat, unsigned v, const char *szName) {
        if (n >= dCap) return;
        const int w = szName ? std::snprintf(szOut + n, dCap - n, szFormat, v, szName)
                             : std::snprintf(szOut + n, dCap - n, szFormat, v);
        if (w > 0) n = std::size_t(w) < dCap - n ? n + std::size_t(w) : dCap - 1;
    };
    const std::size_t dShown = dCount < 100 ? dCount : 100;
    for (std::size_t i = 0; i < dShown; ++i) {
        const unsigned b = pbyBytes[i];
        if (dRadix == RS232_RADIX_DEC)
            put("%d ", b, nullptr);
        else if (dRadix == RS232_RADIX_ASCII)
            put("%c ", std::isprint(int(b)) ? b : '.', nullptr);
        else
            put("%2.2x ", b, nullptr);
    }
    if (dCount == 1) {
        const unsigned b = pbyBytes[0];
        const char *sz = szRS232_command_name(b);
        if (!sz || !*sz) sz = szRS232_reply_name(b);
        if (!sz || !*sz) sz = szRS232_nack_name(b);
        if (!sz || !*sz) sz = "?";
        put("[%2.2x] %s", b, sz);
    }
    if (n + 3 <= dCap) std::memcpy(szOut + n, "\r\n", 3);
}
