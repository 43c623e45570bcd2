// The serial packet protocol, window-free: headers, the receiver of one packet, the
// checks of a whole transfer, the code and error tables, and the PC side's framing
// against the simulated handpiece's serial firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/rs232_proto.h"

namespace {

std::vector<std::uint8_t> Packet(std::uint8_t code, const std::vector<std::uint8_t> &data, std::uint8_t packets,
                                 std::uint8_t number)
{
    std::vector<std::uint8_t> p(RS232_HEADER);
    vRS232_header_build(p.data(), code, data.data(), data.size(), packets, number);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

TEST(Rs232_header, CarriesLengthSumXorAndNumbersLittleEndian)
{
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::uint8_t h[RS232_HEADER];
    vRS232_header_build(h, 151, data.data(), data.size(), 4, 2);
    std::uint32_t sum = 0;
    std::uint8_t x = 0;
    for (std::uint8_t b : data) sum += b, x ^= b;
    EXPECT_EQ(h[0], 151);
    EXPECT_EQ(h[1] | (h[2] << 8), 300);
    EXPECT_EQ(h[3] | (h[4] << 8), static_cast<int>(sum & 0xFFFF));
    EXPECT_EQ(h[5], x);
    EXPECT_EQ(h[6], 4);
    EXPECT_EQ(h[7], 2);
    const RS232_header parsed = RS232_header_parse(h);
    EXPECT_EQ(parsed.wLength, 300);
    EXPECT_EQ(parsed.wSum, sum & 0xFFFF);
}

TEST(Rs232_header, SumKeepsItsLow16Bits)
{
    std::vector<std::uint8_t> data(500, 0xFF); // 127500 does not fit 16 bits
    EXPECT_EQ(wRS232_sum(data.data(), data.size()), 127500 & 0xFFFF);
}

TEST(Rs232_packets, OfATransfer)
{
    const struct {
        std::size_t n;
        std::uint32_t packets;
    } rows[] = {{0, 0}, {1, 1}, {500, 1}, {501, 2}, {1000, 2}, {1001, 3}, {8920, 18}};
    for (const auto &r : rows) EXPECT_EQ(dRS232_packets(r.n), r.packets) << r.n;
}

struct Rx_case {
    const char *what;
    std::vector<std::uint8_t> bytes;
    std::size_t room;
    int state;
    std::uint8_t nack;
};

TEST(Rs232_rx, ReceivesOrRefusesAPacket)
{
    std::vector<std::uint8_t> data = {1, 2, 3, 250, 9};
    std::vector<std::uint8_t> good = Packet(155, data, 1, 1);
    std::vector<std::uint8_t> bad_sum = good, bad_xor = good, wrong_code = good, too_long = good;
    bad_sum[3] ^= 1;
    bad_xor[5] ^= 1;
    wrong_code[0] = 154;
    const std::vector<Rx_case> cases = {
        {"good", good, 16, RS232_RX_DONE, 0},
        {"sum", bad_sum, 16, RS232_RX_FAILED, RS232_NACK_CHECKSUM},
        {"xor", bad_xor, 16, RS232_RX_FAILED, RS232_NACK_PARITY},
        {"code", wrong_code, 16, RS232_RX_FAILED, RS232_NACK_WRONG},
        {"room", too_long, 4, RS232_RX_FAILED, RS232_NACK_LENGTH},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 5), 16, RS232_RX_HEADER, 0},
        {"short data", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 16, RS232_RX_DATA, 0},
    };
    for (const Rx_case &c : cases) {
        std::uint8_t room[16] = {};
        RS232_rx rx;
        vRS232_rx_start(&rx, 155, false, room, c.room);
        std::size_t used = 0;
        EXPECT_EQ(iRS232_rx_feed(&rx, c.bytes.data(), c.bytes.size(), &used), c.state) << c.what;
        EXPECT_EQ(rx.byNack, c.nack) << c.what;
        if (c.state == RS232_RX_DONE) {
            EXPECT_EQ(used, good.size());
            EXPECT_EQ(std::vector<std::uint8_t>(room, room + data.size()), data);
        }
    }
}

TEST(Rs232_rx, TakesTheBytesOneAtATimeAfterTheCodeByte)
{
    std::vector<std::uint8_t> data(500);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> p = Packet(161, data, 1, 1);
    p.push_back(0xEE); // belongs to what follows
    std::vector<std::uint8_t> room(500);
    RS232_rx rx;
    vRS232_rx_start(&rx, 161, true, room.data(), room.size());
    std::size_t total = 0;
    for (std::size_t i = 1; i < p.size() && rx.iState < RS232_RX_DONE; ++i) {
        std::size_t used = 0;
        iRS232_rx_feed(&rx, &p[i], 1, &used);
        total += used;
    }
    EXPECT_EQ(rx.iState, RS232_RX_DONE);
    EXPECT_EQ(total, p.size() - 2);
    EXPECT_EQ(room, data);
}

TEST(Rs232_transfer, ChecksOrderCountAndTotal)
{
    auto h = [](std::uint16_t len, std::uint8_t packets, std::uint8_t number) {
        RS232_header x{};
        x.wLength = len;
        x.byPackets = packets;
        x.byNumber = number;
        return x;
    };
    RS232_transfer t;
    vRS232_transfer_start(&t, 1001);
    EXPECT_EQ(dRS232_transfer_room(&t), 500u);
    EXPECT_EQ(iRS232_transfer_packet(&t, h(500, 3, 1)), RS232_XFER_NEXT);
    EXPECT_EQ(iRS232_transfer_packet(&t, h(500, 3, 2)), RS232_XFER_NEXT);
    EXPECT_EQ(dRS232_transfer_room(&t), 1u);
    EXPECT_EQ(iRS232_transfer_packet(&t, h(1, 3, 3)), RS232_XFER_END);

    vRS232_transfer_start(&t, 1000);
    EXPECT_EQ(iRS232_transfer_packet(&t, h(500, 2, 2)), RS232_NACK_PACKET_NUM);
    vRS232_transfer_start(&t, 1000);
    EXPECT_EQ(iRS232_transfer_packet(&t, h(400, 1, 1)), RS232_NACK_TOTAL);
    vRS232_transfer_start(&t, 1000);
    EXPECT_EQ(iRS232_transfer_packet(&t, h(500, 3, 1)), RS232_XFER_NEXT);
    EXPECT_EQ(iRS232_transfer_packet(&t, h(500, 3, 2)), RS232_NACK_NUM_PACKETS);
}

TEST(Rs232_tables, ErrorsNacksAndNames)
{
    EXPECT_STREQ(szRS232_error_text(1), "RS232 port not available");
    EXPECT_STREQ(szRS232_error_text(22), "Halted");
    EXPECT_EQ(szRS232_error_text(23), nullptr);
    const struct {
        std::uint8_t nack;
        std::uint32_t error;
    } nacks[] = {{200, 13}, {201, 14}, {202, 11}, {203, 12}, {204, 20}, {205, 15}, {206, 16}, {207, 17}, {208, 18}};
    for (const auto &n : nacks) EXPECT_EQ(dRS232_nack_error(n.nack), n.error) << int(n.nack);
    EXPECT_EQ(dRS232_ack_error(0), 0u);
    EXPECT_EQ(dRS232_ack_error(200), 13u); // "unknown" as any other byte
    EXPECT_EQ(dRS232_ack_error(57), 13u);
    EXPECT_EQ(dRS232_ack_error(207), 17u);
    const struct {
        std::uint32_t sys, error;
    } sys[] = {{0, 0}, {1, 6}, {2, 4}, {4, 5}, {8, 7}, {256, 3}, {1024, 8}, {5, 9}};
    for (const auto &s : sys) EXPECT_EQ(dRS232_system_error(s.sys), s.error) << s.sys;
    EXPECT_STREQ(szRS232_command_name(31), "Download TW_SETUP");
    EXPECT_STREQ(szRS232_command_name(40), "");
    EXPECT_STREQ(szRS232_reply_name(176), "Live Data");
    EXPECT_STREQ(szRS232_nack_name(208), "NACK, transfer data length error");
    EXPECT_EQ(byRS232_reply_of(30), 152);
    EXPECT_EQ(byRS232_reply_of(38), 160);
    EXPECT_EQ(byRS232_reply_of(41), 162);
    EXPECT_EQ(pRS232_reply_record(162)->byCount, 3);
    EXPECT_EQ(pRS232_reply_record(172), nullptr);
}

TEST(Rs232_display, BlockOfTheSlaveModeText)
{
    std::uint8_t block[RS232_DISPLAY_ROOM];
    const std::uint32_t words[4] = {5, 5, 122, 59};
    EXPECT_EQ(dRS232_display_block(block, 129, words, "Idle State", 33), 20u + 10u + 1u);
    EXPECT_EQ(block[3], 5);
    EXPECT_EQ(block[11], 122);
    EXPECT_EQ(block[19], 33);
    EXPECT_STREQ(reinterpret_cast<const char *>(block + 20), "Idle State");
    EXPECT_EQ(dRS232_display_block(block, 128, words, "ignored", 1), 20u);
    std::string long_text(200, 'x');
    EXPECT_EQ(dRS232_display_block(block, 129, words, long_text.c_str(), 1), 20u + 79u + 1u);
}

} // namespace
