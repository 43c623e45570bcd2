// What the port setup and transfer dialogs show and check: the six languages of
// the "Open Serial Port" texts, the rate entry, the prefix and suffix escapes, the
// limit of one send, how received bytes are shown, and the transfer captions.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "link/port_setup.h"

namespace {

TEST(Port_texts, EachLanguageHasItsOwnTextsAndUnknownLanguagesAreEnglish)
{
    // A few texts as the user sees them (Western code page).
    EXPECT_STREQ(szPort_text(1, PORT_CAPTION), "Open Serial Port");
    EXPECT_STREQ(szPort_text(2, PORT_CAPTION), "Serielle Schnittstelle \xF6"
                                               "ffnen");
    EXPECT_STREQ(szPort_text(4, PORT_NO_ANSWER), "Falla de interface\r\n\xBF"
                                                 "Est\xE1 on, conectado?");
    EXPECT_STREQ(szPort_text(6, PORT_PORT), "Interface\t");
    EXPECT_STREQ(szPort_text(2, PORT_CLOSE), "schlie\xDF"
                                             "en");
    EXPECT_STREQ(szPort_text(5, PORT_UP_PREFIX), "Interfaccia ");
    // With language 3 the no-answer text names Tintwand.
    EXPECT_NE(std::string(szPort_text(3, PORT_NO_ANSWER)).find("Tintwand"), std::string::npos);
    for (std::uint32_t t = 0; t < PORT_TEXTS; ++t) {
        const auto i = static_cast<PORT_text>(t);
        EXPECT_STREQ(szPort_text(0, i), szPort_text(1, i)) << "language 0 is English";
        EXPECT_STREQ(szPort_text(7, i), szPort_text(1, i)) << "an unknown language is English";
        for (std::uint32_t d = 1; d <= PORT_LANGUAGES; ++d) EXPECT_NE(szPort_text(d, i)[0], 0) << d << "/" << t;
    }
    // Every language differs from English in its caption and nothing-open text.
    std::set<std::string> captions, closed;
    for (std::uint32_t d = 1; d <= PORT_LANGUAGES; ++d) {
        captions.insert(szPort_text(d, PORT_CAPTION));
        closed.insert(szPort_text(d, PORT_NOTHING_OPEN));
    }
    EXPECT_EQ(captions.size(), 6u);
    EXPECT_EQ(closed.size(), 6u);
}

TEST(Port_texts, FirstTimeSetupSpeaksEachLanguage)
{
    EXPECT_STREQ(szSetup_language_name(3), "Fran\xE7"
                                           "ais");
    EXPECT_STREQ(szSetup_list_caption(2), "Sprache w\xE4hlen");
    EXPECT_STREQ(szSetup_caption(6), "Primeira Instala\xE7\xE3o");
    EXPECT_STREQ(szSetup_label(5), "Lingua");
    std::set<std::string> guides;
    for (std::uint32_t d = 1; d <= PORT_LANGUAGES; ++d) {
        const std::size_t n = std::strlen(szSetup_guide(d));
        EXPECT_GT(n, 200u);
        EXPECT_LE(n, 10000u);
        guides.insert(szSetup_guide(d));
    }
    EXPECT_EQ(guides.size(), 6u);
    EXPECT_STREQ(szSetup_guide(0), szSetup_guide(1));
}

struct Rate_case {
    const char *szTyped;
    PORT_entry iExpected;
    std::uint32_t dRate;
};

TEST(Port_rate, TypedRatesAreCheckedBeforeThePortIsOpened)
{
    const Rate_case qCases[] = {
        {"9600", PORT_ENTRY_OK, 9600},
        {"  56000 ", PORT_ENTRY_OK, 56000},
        {"CBR_115200", PORT_ENTRY_OK, 115200},
        {"110", PORT_ENTRY_OK, 110},
        {"256000", PORT_ENTRY_OK, 256000},
        {"31250", PORT_ENTRY_OK, 31250},
        {"", PORT_ENTRY_EMPTY, 0},
        {"   ", PORT_ENTRY_EMPTY, 0},
        {"abc", PORT_ENTRY_NOT_NUMBER, 0},
        {"96OO", PORT_ENTRY_NOT_NUMBER, 0},
        {"-9600", PORT_ENTRY_NOT_NUMBER, 0},
        {"9600.5", PORT_ENTRY_NOT_NUMBER, 0},
        {"CBR_", PORT_ENTRY_NOT_NUMBER, 0},
        {"0", PORT_ENTRY_OUT_OF_RANGE, 0},
        {"109", PORT_ENTRY_OUT_OF_RANGE, 0},
        {"256001", PORT_ENTRY_OUT_OF_RANGE, 0},
        {"4294967297", PORT_ENTRY_OUT_OF_RANGE, 0},
        {"99999999999999999999999999", PORT_ENTRY_OUT_OF_RANGE, 0},
    };
    for (const Rate_case &c : qCases) {
        std::uint32_t dRate = 12345;
        EXPECT_EQ(iPort_rate_parse(c.szTyped, &dRate), c.iExpected) << '"' << c.szTyped << '"';
        EXPECT_EQ(dRate, c.iExpected == PORT_ENTRY_OK ? c.dRate : 12345u) << '"' << c.szTyped << '"';
    }
    EXPECT_EQ(iPort_rate_parse(nullptr, nullptr), PORT_ENTRY_EMPTY);
}

TEST(Port_rate, MessagesNameWhatWasTypedAndTheRange)
{
    char sz[300];
    vPort_rate_message(PORT_ENTRY_NOT_NUMBER, "fast", sz, sizeof sz);
    EXPECT_NE(std::string(sz).find("\"fast\" is not a number"), std::string::npos) << sz;
    vPort_rate_message(PORT_ENTRY_OUT_OF_RANGE, "300000", sz, sizeof sz);
    EXPECT_NE(std::string(sz).find("between 110 and 256000"), std::string::npos) << sz;
    vPort_rate_message(PORT_ENTRY_EMPTY, "", sz, sizeof sz);
    EXPECT_STREQ(sz, "Data Rate\r\n");
    // A long entry is shown cut, and a small buffer is never overrun.
    const std::string sLong(300, '7');
    vPort_rate_message(PORT_ENTRY_OUT_OF_RANGE, sLong.c_str(), sz, sizeof sz);
    EXPECT_LT(std::strlen(sz), 200u);
    char szSmall[8];
    vPort_rate_message(PORT_ENTRY_NOT_NUMBER, "x", szSmall, sizeof szSmall);
    EXPECT_EQ(std::strlen(szSmall), 7u);
    // The standard rates are the ones the list offers, in order.
    EXPECT_EQ(qPORT_RATES[10].dValue, 56000u);
    EXPECT_STREQ(qPORT_RATES[10].szName, "CBR_56000");
    for (std::size_t i = 1; i < PORT_N_RATES; ++i) EXPECT_LT(qPORT_RATES[i - 1].dValue, qPORT_RATES[i].dValue);
}

std::vector<std::uint8_t> Unescaped(const char *sz)
{
    std::vector<std::uint8_t> q(dPort_unescape(sz, nullptr, 0));
    EXPECT_EQ(dPort_unescape(sz, q.data(), q.size()), q.size());
    return q;
}

TEST(Port_send, EscapesOfThePrefixAndSuffix)
{
    using V = std::vector<std::uint8_t>;
    EXPECT_EQ(Unescaped("\\0\\n\\r\\t"), (V{0, 10, 13, 9}));
    EXPECT_EQ(Unescaped("a\\\\b"), (V{'a', '\\', 'b'}));
    EXPECT_EQ(Unescaped("\\q"), (V{'q'}));
    EXPECT_EQ(Unescaped("end\\"), (V{'e', 'n', 'd', '\\'}));
    EXPECT_EQ(Unescaped(""), V{});
    // Room for fewer bytes than the text stands for: only the room is written.
    std::uint8_t q[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(dPort_unescape("\\r\\nxy", q, 2), 4u);
    EXPECT_EQ(q[0], 13);
    EXPECT_EQ(q[1], 10);
    EXPECT_EQ(q[2], 0xEE);
}

TEST(Port_send, OneSendHoldsPrefixTextAndSuffixUpTo500Bytes)
{
    std::uint8_t q[PORT_SEND_MAX];
    std::size_t n = 0;
    ASSERT_EQ(iPort_compose("\\r", "AB", "\\0", q, &n), PORT_ENTRY_OK);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(q, q + n), (std::vector<std::uint8_t>{13, 'A', 'B', 0}));
    // The transmit text goes as it stands: its backslashes are not escapes.
    ASSERT_EQ(iPort_compose("", "a\\n", "", q, &n), PORT_ENTRY_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(q[1], '\\');
    EXPECT_EQ(iPort_compose("", "", "", q, &n), PORT_ENTRY_EMPTY);
    EXPECT_EQ(iPort_compose(nullptr, nullptr, nullptr, q, &n), PORT_ENTRY_EMPTY);
    const std::string s498(498, 'x');
    EXPECT_EQ(iPort_compose("\\n", s498.c_str(), "\\r", q, &n), PORT_ENTRY_OK);
    EXPECT_EQ(n, 500u);
    EXPECT_EQ(q[499], 13);
    std::memset(q, 0x55, sizeof q);
    EXPECT_EQ(iPort_compose("\\n\\n", s498.c_str(), "\\r", q, &n), PORT_ENTRY_TOO_LONG);
    EXPECT_EQ(n, 501u);
    EXPECT_EQ(q[0], 0x55) << "nothing is written for a send that is too long";
}

TEST(Port_receive, ControlBytesAreShownInHexAndTheTextNeverOverruns)
{
    const std::uint8_t qIn[] = {'O', 'K', 0x0A, 0xC8, '<', 0x00, 0x7F};
    char sz[64] = "x";
    ASSERT_TRUE(bPort_received_text(qIn, sizeof qIn, sz, sizeof sz));
    EXPECT_STREQ(sz, "xOK<0A><C8><3C><00><7F>");
    char szSmall[6] = "";
    EXPECT_FALSE(bPort_received_text(qIn, sizeof qIn, szSmall, sizeof szSmall));
    EXPECT_STREQ(szSmall, "OK");
}

TEST(Transfer_dialog, CaptionsAndSizesByRecordAndDirection)
{
    char sz[120];
    EXPECT_TRUE(bXfer_dialog_caption(2, XFER_TW_NORM, sz, sizeof sz));
    EXPECT_STREQ(sz, "Upload (read) - Tintwand Normalization");
    EXPECT_TRUE(bXfer_dialog_caption(1, XFER_SHADES, sz, sizeof sz));
    EXPECT_STREQ(sz, "Download (write) - Shade Matching Tables Queue");
    EXPECT_FALSE(bXfer_dialog_caption(3, XFER_TW_SETUP, sz, sizeof sz));
    EXPECT_STREQ(sz, "Unknown direction (HALTED) - Tintwand Setup");
    EXPECT_FALSE(bXfer_dialog_caption(0, XFER_VERSION, sz, sizeof sz));
    // A record the dialog does not move never starts.
    for (XFER_record r : {XFER_SETTINGS, XFER_MODE, XFER_PS_PARM, XFER_VERIFY, XFER_NONE}) {
        EXPECT_FALSE(bXfer_dialog_caption(2, r, sz, sizeof sz)) << r;
        EXPECT_STREQ(sz, "Upload (read) - Unknown structure");
    }
    const char *szName = nullptr;
    std::uint32_t dSize = 1;
    EXPECT_TRUE(bXfer_dialog_record(XFER_TW_RESULTS, &szName, &dSize));
    EXPECT_STREQ(szName, "Tintwand Results queue");
    EXPECT_EQ(dSize, 7536u);
    EXPECT_FALSE(bXfer_dialog_record(XFER_SETTINGS, &szName, &dSize));
    EXPECT_EQ(dSize, 0u);
    char szTiny[10];
    bXfer_dialog_caption(2, XFER_TW_NORM, szTiny, sizeof szTiny);
    EXPECT_STREQ(szTiny, "Upload (r");
}

} // namespace
