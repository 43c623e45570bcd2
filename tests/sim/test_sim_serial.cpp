// The simulated handpiece's serial firmware, window-free: records in packets with the
// PC's acknowledgements, data from the PC, echoes and NACKs, echo streams, and the
// serial fault rules, read back with the link's own packet receiver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/rs232_proto.h"
#include "sim/be.h"
#include "sim/sim.h"
#include "sim/sim_serial.h"

namespace {

struct Handpiece {
    explicit Handpiece(std::vector<std::string> rules = {})
    {
        Sim_new_options opt;
        opt.iKind = SIM_KIND_TW_USB;
        std::string why;
        EXPECT_TRUE(bSim_new(opt, &st, &why)) << why;
        for (const std::string &r : rules) {
            Sim_fault f;
            EXPECT_TRUE(bSim_fault_parse(r, &f, &why)) << why;
            st.qFaults.push_back(f);
        }
        dev = pSim_create(st, "");
        serial = pSim_serial_create(dev, now);
    }
    ~Handpiece()
    {
        vSim_serial_destroy(serial);
        vSim_destroy(dev);
    }
    std::vector<std::uint8_t> Send(std::vector<std::uint8_t> bytes)
    {
        std::vector<std::uint8_t> out;
        now += 5;
        vSim_serial_input(serial, bytes.data(), bytes.size(), now, out);
        return out;
    }
    std::uint32_t Slot(int slot)
    {
        std::uint8_t cat[68];
        EXPECT_TRUE(bSim_peek(dev, 0x80800000u, cat));
        return simbe::get32(std::span<const std::uint8_t>(cat, 68), 4 * static_cast<std::size_t>(slot));
    }
    // A whole record the PC asks for: every packet received and acknowledged.
    std::vector<std::uint8_t> Request(std::uint8_t command, std::uint8_t *nack_out = nullptr)
    {
        std::vector<std::uint8_t> in = Send({command});
        std::vector<std::uint8_t> data;
        const std::uint8_t reply = byRS232_reply_of(command);
        std::uint32_t number = 1;
        while (!in.empty()) {
            std::vector<std::uint8_t> part(RS232_PACKET_DATA);
            RS232_rx rx;
            vRS232_rx_start(&rx, reply, false, part.data(), part.size());
            std::size_t used = 0;
            if (iRS232_rx_feed(&rx, in.data(), in.size(), &used) != RS232_RX_DONE || rx.header.byNumber != number) {
                if (nack_out) *nack_out = rx.iState == RS232_RX_FAILED ? rx.byNack : RS232_NACK_LENGTH;
                if (rx.iState == RS232_RX_DONE) *nack_out = RS232_NACK_PACKET_NUM;
                return data;
            }
            EXPECT_EQ(used, in.size());
            data.insert(data.end(), part.begin(), part.begin() + rx.header.wLength);
            ++number;
            in = Send({reply});
        }
        return data;
    }

    Sim_state st;
    Sim_device *dev = nullptr;
    Sim_serial *serial = nullptr;
    std::uint64_t now = 1000;
};

TEST(Sim_serial, SendsTheSetupInPacketsAgainstAcknowledgements)
{
    Handpiece hp;
    ASSERT_NE(hp.serial, nullptr);
    const std::vector<std::uint8_t> setup = hp.Request(RS232_SEND_SETUP);
    ASSERT_EQ(setup.size(), 1856u); // four packets of the newest first-generation release
    std::vector<std::uint8_t> memory(1856);
    ASSERT_TRUE(bSim_peek(hp.dev, hp.Slot(1), memory));
    EXPECT_EQ(setup, memory);
    // The shade tables one at a time; the results record three times its size.
    EXPECT_EQ(hp.Request(RS232_SEND_TOOTH + 3).size(), 8920u);
    EXPECT_EQ(hp.Request(RS232_SEND_RESULTS).size(), 3u * 628u);
    EXPECT_EQ(hp.Request(RS232_SEND_CATALOGUE).size(), 68u);
}

TEST(Sim_serial, EchoesCommandsAndRefusesUnknownOnes)
{
    Handpiece hp;
    EXPECT_EQ(hp.Send({RS232_NOP}), std::vector<std::uint8_t>{RS232_NOP});
    EXPECT_EQ(hp.Send({RS232_LAMP_ON}), std::vector<std::uint8_t>{RS232_LAMP_ON});
    EXPECT_EQ(hp.Send({99}), std::vector<std::uint8_t>{RS232_NACK_UNKNOWN});
    EXPECT_TRUE(hp.Send({RS232_ECHO_LIVE}).empty()); // the stream is the answer
}

TEST(Sim_serial, TakesThePsBlockFromThePcAndChecksItsPackets)
{
    Handpiece hp;
    std::vector<std::uint8_t> ps = {0x12, 0x34, 0, 1, 0, 2, 0x20, 0, 0, 5};
    ASSERT_EQ(hp.Send({RS232_PS_FROM_PC}), std::vector<std::uint8_t>{RS232_PS_FROM_PC});
    std::vector<std::uint8_t> packet(RS232_HEADER);
    vRS232_header_build(packet.data(), RS232_PS_FROM_PC, ps.data(), ps.size(), 1, 1);
    packet.insert(packet.end(), ps.begin(), ps.end());
    EXPECT_EQ(hp.Send(packet), std::vector<std::uint8_t>{RS232_PS_FROM_PC});
    std::vector<std::uint8_t> memory(10);
    ASSERT_TRUE(bSim_peek(hp.dev, hp.Slot(10), memory));
    EXPECT_EQ(memory, ps);
    EXPECT_EQ(hp.Request(RS232_SEND_PS), ps);

    // A packet whose XOR does not match is refused with 203 and changes nothing.
    ASSERT_EQ(hp.Send({RS232_PS_FROM_PC}), std::vector<std::uint8_t>{RS232_PS_FROM_PC});
    packet[5] ^= 0x40;
    packet[8] = 0x77;
    packet[3] = static_cast<std::uint8_t>(packet[3] + 0x77 - 0x12);
    EXPECT_EQ(hp.Send(packet), std::vector<std::uint8_t>{RS232_NACK_PARITY});
    ASSERT_TRUE(bSim_peek(hp.dev, hp.Slot(10), memory));
    EXPECT_EQ(memory, ps);
}

TEST(Sim_serial, PacketFaultRulesBreakTheirPacket)
{
    const struct {
        const char *rule;
        std::uint8_t nack;
    } rows[] = {{"ssum:packet=2", RS232_NACK_CHECKSUM},
                {"sxor:packet=2", RS232_NACK_PARITY},
                {"snumber:packet=2", RS232_NACK_PACKET_NUM},
                {"sdrop:packet=2", RS232_NACK_LENGTH}};
    for (const auto &r : rows) {
        Handpiece hp({r.rule});
        std::uint8_t nack = 0;
        const std::vector<std::uint8_t> got = hp.Request(RS232_SEND_SETUP, &nack);
        EXPECT_EQ(got.size(), 500u) << r.rule; // the first packet came through
        EXPECT_EQ(nack, r.nack) << r.rule;
        EXPECT_EQ(hp.Request(RS232_SEND_SETUP).size(), 1856u) << r.rule << ": once only";
    }
}

TEST(Sim_serial, NackSilenceAndGarbageRules)
{
    {
        Handpiece hp({"snack:code=206,cmd=31"});
        EXPECT_EQ(hp.Send({RS232_NOP}), std::vector<std::uint8_t>{RS232_NOP});
        EXPECT_EQ(hp.Send({RS232_SEND_SETUP}), std::vector<std::uint8_t>{206});
    }
    {
        Handpiece hp({"ssilent:after=3"});
        EXPECT_EQ(hp.Send({RS232_NOP}).size(), 1u);
        EXPECT_EQ(hp.Send({RS232_SEND_VERSION}).size(), 2u); // the cable goes mid-header
        EXPECT_TRUE(hp.Send({RS232_NOP}).empty());
    }
    {
        Handpiece hp({"sgarbage:every=10"});
        EXPECT_TRUE(hp.Send({RS232_NOP}).empty());
        std::vector<std::uint8_t> out;
        vSim_serial_tick(hp.serial, hp.now + 50, out);
        EXPECT_FALSE(out.empty());
    }
}

// The unplug rules act on the cable as they do on USB: the handpiece answers its
// commands until the rule fires, then nothing goes either way (no echo, no stream);
// with back-ms it comes back powered up afresh, its echo streams off.
TEST(Sim_serial, UnplugRulesSilenceTheCableUntilTheHandpieceIsBack)
{
    {
        Handpiece hp({"unplug:after=2"});
        hp.Send({RS232_ECHO_LIVE});
        std::vector<std::uint8_t> out;
        vSim_serial_tick(hp.serial, hp.now + 1, out);
        EXPECT_FALSE(out.empty()) << "the live stream runs";
        out.clear();
        EXPECT_EQ(hp.Send({RS232_NOP}), std::vector<std::uint8_t>{RS232_NOP});
        EXPECT_TRUE(hp.Send({RS232_NOP}).empty()) << "the third command finds the handpiece gone";
        EXPECT_FALSE(bSim_present(hp.dev, hp.now));
        vSim_serial_tick(hp.serial, hp.now + 5000, out);
        EXPECT_TRUE(out.empty()) << "an unplugged handpiece streams nothing";
        EXPECT_TRUE(hp.Send({RS232_NOP}).empty()) << "and stays away without a way back";
        EXPECT_TRUE(hp.Request(RS232_SEND_SETUP).empty());
    }
    {
        Handpiece hp({"unplug:after=1,kind=read,back-ms=3000"});
        hp.Send({RS232_ECHO_LIVE});
        EXPECT_EQ(hp.Request(RS232_SEND_VERSION).empty(), false) << "one read is answered";
        EXPECT_TRUE(hp.Request(RS232_SEND_VERSION).empty()) << "the second read finds it gone";
        EXPECT_TRUE(hp.Send({RS232_NOP}).empty()) << "a control command too, once it is gone";
        hp.now += 3000;
        std::vector<std::uint8_t> out;
        vSim_serial_tick(hp.serial, hp.now, out);
        EXPECT_TRUE(out.empty()) << "back, powered up afresh: the live stream is off";
        vSim_serial_tick(hp.serial, hp.now + 1000, out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(hp.Send({RS232_NOP}), std::vector<std::uint8_t>{RS232_NOP});
        EXPECT_EQ(hp.Request(RS232_SEND_SETUP).size(), 1856u);
    }
}

TEST(Sim_serial, LiveDataStreamsWhileSwitchedOn)
{
    Handpiece hp;
    hp.Send({RS232_ECHO_LIVE});
    std::vector<std::uint8_t> out;
    vSim_serial_tick(hp.serial, hp.now + 1, out);
    ASSERT_GE(out.size(), RS232_HEADER);
    EXPECT_EQ(out[0], RS232_REPLY_LIVE);
    const RS232_header h = RS232_header_parse(out.data());
    EXPECT_EQ(h.wLength, 216);
    EXPECT_EQ(out.size(), RS232_HEADER + 216u);
    out.clear();
    vSim_serial_tick(hp.serial, hp.now + 2, out);
    EXPECT_TRUE(out.empty()) << "a steady rate, not a flood";
    hp.Send({RS232_ECHO_OFF});
    vSim_serial_tick(hp.serial, hp.now + 1000, out);
    EXPECT_TRUE(out.empty());
}

// The live stream carries what the sensors see, as a USB read of the live record
// does: a warm lamp through a tooth-coloured surface while the lamp is on and the
// shutter open, the dark reading otherwise, with the lamp byte of the USB layout.
TEST(Sim_serial, LiveDataOverTheCableShowWhatTheSensorsSee)
{
    const struct {
        std::vector<std::uint8_t> qbyCommands;
        bool bLit;
        std::uint8_t byLamp;
    } qCases[] = {
        {{RS232_LAMP_ON, RS232_SHUTTER_OPEN}, true, 0x6},
        {{RS232_LAMP_ON, RS232_SHUTTER_CLOSED}, false, 0x2},
        {{RS232_LAMP_OFF, RS232_SHUTTER_OPEN}, false, 0x4},
    };
    for (const auto &c : qCases) {
        SCOPED_TRACE(static_cast<int>(c.byLamp));
        Handpiece hp;
        for (std::uint8_t byCommand : c.qbyCommands) hp.Send({byCommand});
        hp.Send({RS232_ECHO_LIVE});
        std::vector<std::uint8_t> out;
        vSim_serial_tick(hp.serial, hp.now + 1, out);
        ASSERT_EQ(out.size(), RS232_HEADER + 216u);
        const std::span<const std::uint8_t> rec(out.data() + RS232_HEADER, 216);
        EXPECT_EQ(rec[192], c.byLamp);
        // Two spectrometers of ten channels: counts and the adjusted values.
        for (std::size_t ch = 0; ch < 20; ++ch) {
            const float fAdjusted = simbe::getf(rec, 96 + 4 * ch);
            const std::uint16_t wCount = simbe::get16(rec, 2 * ch);
            if (c.bLit) {
                EXPECT_GT(fAdjusted, 1000.0f) << ch;
                EXPECT_GT(wCount, 900) << ch;
            } else {
                EXPECT_GE(fAdjusted, 0.0f) << ch;
                EXPECT_LT(fAdjusted, 100.0f) << ch;
                EXPECT_LT(wCount, 700) << ch;
            }
        }
        // Every record is a new reading: its clock moves on.
        const std::uint32_t dTime = simbe::get32(rec, 204);
        out.clear();
        vSim_serial_tick(hp.serial, hp.now + 1000, out);
        ASSERT_EQ(out.size(), RS232_HEADER + 216u);
        EXPECT_GT(simbe::get32(std::span<const std::uint8_t>(out.data() + RS232_HEADER, 216), 204), dTime);
    }
}

} // namespace
