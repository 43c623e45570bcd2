// Command set against a fake handpiece: the blocks it receives, the pauses, the
// read-backs, the poll's event bits and the repeated-failure guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/link/fake_host.h"

using Events = std::vector<std::string>;

// ---- the exchange -------------------------------------------------------------

TEST(HostExchange, LongDelayIsCutToTwoSecondsBeforeTheReadBack)
{
    // Each test builds its own Fake_host. Its session is what the code under test drives, hp is
    // the block the handpiece returns on a read, and events records writes ("W"), pauses ("wait
    // N") and reads ("R") in the order they happen.
    Fake_host f;
    LINK_session &S = f.session;
    // A nonzero handpiece value lets the test tell a read-back apart from the block that was sent.
    f.hp[HOST_W_COMM_STATE] = 20;
    Host_words block = qHost_block(tHOST_STATE, 7);
    // The requested delay is 5000, but the recorded pause is 2000, so longer delays are capped
    // before the read-back.
    EXPECT_TRUE(bHost_exchange_words(S, &block, 5000));
    EXPECT_EQ(f.events, (Events{"W", "wait 2000", "R"}));
    EXPECT_EQ(block[HOST_W_COMM_STATE], 20u); // read-back copied into the caller's block
    // The read-back lands in both places: the caller's block and the session's host copy qdHost.
    EXPECT_EQ(f.session.Host.qdHost[HOST_W_COMM_STATE], 20u);
}

TEST(HostExchange, ZeroDelaySendsWithoutReadBackAndKeepsTheHostCopy)
{
    Fake_host f;
    LINK_session &S = f.session;
    // The host copy is preset to 33, so any read during the call would show up as 20.
    f.session.Host.qdHost[HOST_W_COMM_STATE] = 33;
    f.hp[HOST_W_COMM_STATE] = 20;
    Host_words block = qHost_block(tHOST_STATE, 7);
    // With a zero delay the exchange only writes. There is no pause and no read.
    EXPECT_TRUE(bHost_exchange_words(S, &block, 0));
    EXPECT_EQ(f.events, (Events{"W"}));
    EXPECT_EQ(f.session.Host.qdHost[HOST_W_COMM_STATE], 33u);
    // With no read-back, the block keeps the state word 7 it was built with.
    EXPECT_EQ(block[HOST_W_STATE], 7u);
}

TEST(HostExchange, WithoutBlockItIsAPlainRead)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.hp[HOST_W_COMM_MODE] = 0x8;
    // A null block skips the write. The 500 delay produces no pause, and the exchange is only a
    // read into the host copy.
    EXPECT_TRUE(bHost_exchange_words(S, nullptr, 500));
    EXPECT_EQ(f.events, (Events{"R"}));
    EXPECT_EQ(f.session.Host.qdHost[HOST_W_COMM_MODE], 0x8u);
}

TEST(HostExchange, RefusedWithoutLinkOpenHandleOrBlockAddress)
{
    struct Case {
        const char *what;
        void (*spoil)(Fake_host &);
    };
    // Each entry spoils exactly one precondition. Captureless lambdas convert to the plain
    // function pointer in Case.
    const Case cases[] = {
        {"no link", [](Fake_host &f) { f.kind = 0; }},
        {"USB closed", [](Fake_host &f) { f.usb_open = false; }},
        {"slot 7 empty", [](Fake_host &f) { f.block_address = 0; }},
    };
    // A fresh fake per case keeps one spoiled precondition from leaking into the next case.
    for (const Case &c : cases) {
        Fake_host f;
        LINK_session &S = f.session;
        c.spoil(f);
        Host_words block = qHost_block(tHOST_STATE, 1);
        EXPECT_FALSE(bHost_exchange_words(S, &block, 100)) << c.what;
        // The refusal must come before any I/O, so the event log stays empty.
        EXPECT_TRUE(f.events.empty()) << c.what;
    }
}

TEST(HostExchange, FailedReadLeavesHostCopyAFailedConversionClearsIt)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.session.Host.qdHost[HOST_W_COMM_STATE] = 33;
    // A failed read returns false and leaves the host copy at 33.
    f.read_result = iHOST_READ_FAILED;
    EXPECT_FALSE(bHost_exchange_words(S, nullptr, 0));
    EXPECT_EQ(f.session.Host.qdHost[HOST_W_COMM_STATE], 33u);
    // An unconverted read also returns false, but it zeroes the host copy. The two failure codes
    // are handled differently.
    f.read_result = iHOST_READ_UNCONVERTED;
    EXPECT_FALSE(bHost_exchange_words(S, nullptr, 0));
    EXPECT_EQ(f.session.Host.qdHost[HOST_W_COMM_STATE], 0u);
}

TEST(HostExchange, FailedWriteSkipsWaitAndRead)
{
    Fake_host f;
    LINK_session &S = f.session;
    // When the write fails, the exchange stops there. The 100 delay never turns into a pause or a
    // read.
    f.write_ok = false;
    Host_words block = qHost_block(tHOST_STATE, 1);
    EXPECT_FALSE(bHost_exchange_words(S, &block, 100));
    EXPECT_EQ(f.events, (Events{"W"}));
}

// ---- the extended command of the updater -----------------------------------------

TEST(HostCommand, ExtendedCommandReadsBackAfterWord14Delay)
{
    Fake_host f;
    LINK_session &S = f.session;
    // The hook plays the handpiece. It puts a value into hp only when the written block is the
    // device-type query, so the check below sees it only if the command really sent that query.
    f.on_write = [](Fake_host &h, const Host_words &w) {
        if (w[HOST_W_CONTROL] == tHOST_EXTENDED && w[HOST_W_STATE] == iHOST_DEVICE_TYPE)
            h.hp[HOST_W_SWITCH] = 2324; // device type in word 3 of the read-back
    };
    Host_words block = qHost_block(tHOST_EXTENDED, iHOST_DEVICE_TYPE);
    // For the extended command, the read-back delay is taken from this word of the block (500
    // here, seen as "wait 500").
    block[HOST_W_COMM_SAMPLES] = 500;
    EXPECT_TRUE(bHost_command_words(S, block));
    ASSERT_EQ(f.written.size(), 1u);
    // These are the raw control and state values on the wire, so renumbering either constant makes
    // this test fail.
    EXPECT_EQ(f.written[0][HOST_W_CONTROL], 0x80000000u);
    EXPECT_EQ(f.written[0][HOST_W_STATE], 21u);
    EXPECT_EQ(f.events, (Events{"W", "wait 500", "R"}));
    // The value placed at HOST_W_SWITCH in the handpiece block is expected at index 3 of the
    // caller's block after the read-back.
    EXPECT_EQ(block[3], 2324u);
}

TEST(HostCommand, ZeroWord14MeansNoReadBack)
{
    Fake_host f;
    LINK_session &S = f.session;
    // No samples word is set here, so the delay is zero and the command is a bare write.
    Host_words block = qHost_block(tHOST_EXTENDED, iHOST_CLEAR_QUEUE);
    EXPECT_TRUE(bHost_command_words(S, block));
    EXPECT_EQ(f.events, (Events{"W"}));
    // The state word keeps its raw value 17 because nothing is read back over it.
    EXPECT_EQ(block[HOST_W_STATE], 17u);
}

TEST(HostCommand, OnlyForTWII)
{
    Fake_host f;
    LINK_session &S = f.session;
    // A first-generation USB kind refuses the extended command without writing anything.
    f.kind = HOST_TW_USB;
    Host_words block = qHost_block(tHOST_EXTENDED, iHOST_PRESET_MODES);
    EXPECT_FALSE(bHost_command_words(S, block));
    EXPECT_TRUE(f.written.empty());
}

// ---- purpose-level commands: the blocks as the handpiece receives them -------------

struct Sent {
    std::uint32_t control;
    // The expected block is qHost_block(control) with at most this one word set. Any other nonzero
    // word in the written block fails the comparison.
    std::size_t word; // the parameter word (0: none)
    std::uint32_t value;
    // This must equal the pause the fake records after the write. 0 means the write was followed
    // directly by something other than a pause.
    std::uint32_t delay; // read-back delay, 0 none
};

struct Command_case {
    const char *what;
    // The link kind the fake reports while run executes.
    std::uint32_t kind;
    bool (*run)(LINK_session &S);
    // Expected blocks in write order, one entry per write.
    std::vector<Sent> sent;
};

// GoogleTest calls this overload to name the parameter in failure output, instead of dumping its
// bytes.
void PrintTo(const Command_case &c, std::ostream *os)
{
    *os << c.what;
}

class HostCommands : public ::testing::TestWithParam<Command_case> {};

TEST_P(HostCommands, BlocksAndDelays)
{
    const Command_case &c = GetParam();
    Fake_host f;
    f.kind = c.kind;
    // Both the handpiece block and the session copy hold 2000, so commands that take their delay
    // from the samples word all see the same value. That is why many rows below expect 100.
    f.hp[HOST_W_COMM_SAMPLES] = 2000; // samples/20 = 100
    f.session.Host.qdHost[HOST_W_COMM_SAMPLES] = 2000;
    // The handpiece echoes any lamp write into its illumination word. The TWII lamp command checks
    // that word after writing, so without this echo the lamp rows would fail.
    f.on_write = [](Fake_host &h, const Host_words &w) {
        if (w[HOST_W_CONTROL] & tHOST_LAMP) h.hp[HOST_W_COMM_ILLUM] = w[HOST_W_LAMP];
    };
    EXPECT_TRUE(c.run(f.session));
    ASSERT_EQ(f.written.size(), c.sent.size());
    // Every written block is compared whole, in order, against the row's expected blocks.
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
        const Sent &s = c.sent[i];
        Host_words expect = qHost_block(s.control);
        if (s.word) expect[s.word] = s.value;
        EXPECT_EQ(f.written[i], expect) << "block " << i;
    }
    // The pause after each write is its read-back delay (none: no read-back).
    std::vector<std::uint32_t> waits;
    // This rebuilds one pause per write. A "W" followed by "wait N" gives N, and any other "W"
    // gives 0. Example: {"W","wait 100","R","W"} yields {100, 0}.
    for (std::size_t i = 0; i + 1 < f.events.size(); ++i)
        if (f.events[i] == "W" && f.events[i + 1].rfind("wait ", 0) == 0)
            waits.push_back(static_cast<std::uint32_t>(std::stoul(f.events[i + 1].substr(5))));
        else if (f.events[i] == "W")
            waits.push_back(0);
    // The loop stops before the last event, so a trailing "W" is counted here with no pause.
    if (!f.events.empty() && f.events.back() == "W") waits.push_back(0);
    std::vector<std::uint32_t> expect_waits;
    for (const Sent &s : c.sent) expect_waits.push_back(s.delay);
    EXPECT_EQ(waits, expect_waits);
}

// Rows differ by kind. First-generation bias and sampling send a parameterless block with no
// read-back, because their values travel through the PS block. TWII measure and calibrate send a
// control-0 block first. Slave mode uses control 0x302 with a different state word per kind. The
// store row lists four blocks at 50 each.
INSTANTIATE_TEST_SUITE_P(
    ByKind, HostCommands,
    ::testing::Values(Command_case{"TW set state",
                                   HOST_TW_USB,
                                   [](LINK_session &S) { return bHost_set_state(S, 9); },
                                   {{tHOST_STATE, HOST_W_STATE, 9, 100}}},
                      Command_case{"TWII set state",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_set_state(S, 9); },
                                   {{tHOST_STATE, HOST_W_STATE, 9, 100}}},
                      Command_case{"TWII bias",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_set_bias(S, 1234); },
                                   {{tHOST_BIAS, HOST_W_BIAS, 1234, 100}}},
                      Command_case{"TW bias",
                                   HOST_TW_USB,
                                   [](LINK_session &S) { return bHost_set_bias(S, 1234); },
                                   {{tHOST_BIAS, 0, 0, 0}}},
                      Command_case{"TWII sampling",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_set_sampling(S, 4000); },
                                   {{tHOST_SAMPLES, HOST_W_DATA_SAMPLES, 4000, 100}}},
                      Command_case{"TW sampling",
                                   HOST_TW_USB,
                                   [](LINK_session &S) { return bHost_set_sampling(S, 7); },
                                   {{tHOST_PS_APPLY, 0, 0, 0}}},
                      Command_case{"TW lamp",
                                   HOST_TW_USB,
                                   [](LINK_session &S) { return bHost_set_lamp(S, 3); },
                                   {{tHOST_LAMP, HOST_W_LAMP, 3, 200}}},
                      Command_case{"TWII lamp",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_set_lamp(S, 0x300000); },
                                   {{tHOST_LAMP, HOST_W_LAMP, 0x300000, 50}}},
                      Command_case{"TW measure",
                                   HOST_TW_USB,
                                   [](LINK_session &S) { return bHost_measure(S); },
                                   {{tHOST_SWITCH, HOST_W_SWITCH, 1, 0}}},
                      Command_case{"TW calibrate",
                                   HOST_TW_USB,
                                   [](LINK_session &S) { return bHost_calibrate(S); },
                                   {{tHOST_SWITCH, HOST_W_SWITCH, 2, 0}}},
                      Command_case{"TWII measure",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_measure(S); },
                                   {{0, 0, 0, 50}, {tHOST_MEASURE, 0, 0, 50}}},
                      Command_case{"TWII calibrate",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_calibrate(S); },
                                   {{0, 0, 0, 50}, {tHOST_CALIBRATE, 0, 0, 50}}},
                      Command_case{"TWII load defaults",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_load_defaults(S); },
                                   {{tHOST_STATE, HOST_W_STATE, 1, 100},
                                    {tHOST_BUTTON, HOST_W_COMM_BUTTON, 28, 100},
                                    {tHOST_STATE, HOST_W_STATE, 20, 100}}},
                      Command_case{"TW slave mode",
                                   HOST_TW_USB,
                                   [](LINK_session &S) { return bHost_slave_mode(S); },
                                   {{0x302, HOST_W_STATE, 7, 0}}},
                      Command_case{"TWII slave mode",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_slave_mode(S); },
                                   {{0x302, HOST_W_STATE, 5, 0}}},
                      Command_case{"TWII verify shade",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_verify_shade(S, "1M1"); },
                                   {{tHOST_VERIFY_SHADE, 0, 0, 100}}},
                      Command_case{"TWII display text, clear",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_display_text(S, 5, 20, 33, "Hello", true); },
                                   {{tHOST_CLEAR_DISPLAY, 0, 0, 300}, {tHOST_WRITE_TEXT, 0, 0, 100}}},
                      Command_case{"TWII store",
                                   HOST_TWII_USB,
                                   [](LINK_session &S) { return bHost_store(S); },
                                   {{tHOST_STATE, HOST_W_STATE, 5, 50},
                                    {tHOST_STATE, HOST_W_STATE, 5, 50},
                                    {tHOST_CLEAR_DISPLAY, 0, 0, 50},
                                    {tHOST_STATE, HOST_W_STATE, 53, 50}}}));

TEST(HostCommands, CommandsWithoutPathForTheKindSendNothing)
{
    struct Case {
        std::uint32_t kind;
        bool (*run)(LINK_session &S);
    };
    // Kind 0 is the no-link case. The other rows pair a command with a kind that has no path for
    // it.
    const Case cases[] = {
        {HOST_TW_USB, [](LINK_session &S) { return bHost_load_defaults(S); }},
        {HOST_TW_USB, [](LINK_session &S) { return bHost_store(S); }},
        {HOST_TW_USB, [](LINK_session &S) { return bHost_verify_shade(S, "A1"); }},
        {HOST_TW_USB, [](LINK_session &S) { return bHost_display_text(S, 1, 1, 33, "x", true); }},
        {HOST_TW_RS232, [](LINK_session &S) { return bHost_measure(S); }},
        {HOST_TW_RS232, [](LINK_session &S) { return bHost_calibrate(S); }},
        {HOST_RENESAS_BOOT, [](LINK_session &S) { return bHost_set_state(S, 1); }},
        {HOST_RENESAS_BOOT, [](LINK_session &S) { return bHost_reset(S); }},
        {0, [](LINK_session &S) { return bHost_set_lamp(S, 1); }},
    };
    for (const Case &c : cases) {
        Fake_host f;
        f.kind = c.kind;
        // The serial port is open, so the RS232 rows fail for lack of a path, not because the port
        // is closed.
        f.rs232_open = true;
        EXPECT_FALSE(c.run(f.session)) << "kind " << c.kind;
        EXPECT_TRUE(f.written.empty());
        EXPECT_TRUE(f.packets.empty());
        // Besides writing no blocks, a refused command also sends no serial packet and issues no
        // reset.
        EXPECT_TRUE(f.resets.empty());
    }
}

TEST(HostCommands, StorePausesBeforeEveryStep)
{
    Fake_host f;
    LINK_session &S = f.session;
    // A nonzero USB delay replaces the read-back delay of each store step (75 instead of the
    // table's 50).
    f.session.Host.dUSB_delay = 75;
    EXPECT_TRUE(bHost_store(S));
    // Each of the four store steps is preceded by a fixed 200 pause, then written and read back
    // after the session's 75.
    EXPECT_EQ(f.events, (Events{"wait 200", "W", "wait 75", "R", "wait 200", "W", "wait 75", "R", "wait 200", "W",
                                "wait 75", "R", "wait 200", "W", "wait 75", "R"}));
}

TEST(HostCommands, StoreAnswersWithTheLastStep)
{
    Fake_host f;
    LINK_session &S = f.session;
    int writes = 0;
    // The hook sets the read result before each read-back, so only the fourth step's read fails.
    f.on_write = [&writes](Fake_host &h, const Host_words &) {
        h.read_result = ++writes == 4 ? iHOST_READ_FAILED : iHOST_READ_OK;
    };
    // All four steps run, and the call still returns false, so its answer follows the last step.
    EXPECT_FALSE(bHost_store(S));
    EXPECT_EQ(writes, 4);
}

TEST(HostCommands, FirstGenerationSamplingSetsThePSBlockFromTheLevelTable)
{
    const std::pair<std::uint32_t, HOST_sampling_level> cases[] = {
        {0, {6, 0xFFFE}}, {6, {0, 0xFFFE}}, {7, {0, 0x8000}}, {12, {0, 0x0400}}};
    for (const auto &[index, level] : cases) {
        Fake_host f;
        LINK_session &S = f.session;
        f.kind = HOST_TW_USB;
        EXPECT_TRUE(bHost_set_sampling(S, index));
        EXPECT_EQ(f.ps[HOST_PS_PRE_COUNT], level.wPre_count) << index;
        EXPECT_EQ(f.ps[HOST_PS_SAMPLE_TIME], level.wSample_time) << index;
        // The PS block is written before the apply command goes out.
        EXPECT_EQ(f.events.front(), "ps write"); // block written before the apply command
    }
}

TEST(HostCommands, FirstGenerationSamplingIndex13FailsWithoutSending)
{
    // Index 13 is one past the last case above. Both first-generation kinds reject it before
    // touching USB, serial or the PS block.
    for (std::uint32_t kind : {HOST_TW_USB, HOST_TW_RS232}) {
        Fake_host f;
        LINK_session &S = f.session;
        f.kind = kind;
        f.rs232_open = true;
        EXPECT_FALSE(bHost_set_sampling(S, 13));
        EXPECT_TRUE(f.events.empty());
        EXPECT_TRUE(f.packets.empty());
        EXPECT_EQ(f.ps_writes, 0);
    }
}

TEST(HostCommands, FirstGenerationBiasGoesThroughThePSBlock)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_USB;
    // The bias value is stored in the PS block's black-level field. It is followed by one plain
    // write with no read-back.
    EXPECT_TRUE(bHost_set_bias(S, 0x0ABC));
    EXPECT_EQ(f.ps[HOST_PS_BLACK_LEVEL], 0x0ABC);
    EXPECT_EQ(f.events, (Events{"ps write", "W"}));
}

TEST(HostCommands, SerialCommandsArePackets)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_RS232;
    f.rs232_open = true;
    EXPECT_TRUE(bHost_set_lamp(S, 0x2));
    EXPECT_TRUE(bHost_set_state(S, 44));
    EXPECT_TRUE(bHost_set_bias(S, 5));
    EXPECT_TRUE(bHost_slave_mode(S));
    // The expected list is the four calls' packet codes back to back. Only the codes the fake
    // recorded are checked, not how they split between the calls.
    EXPECT_EQ(f.packets, (std::vector<std::uint32_t>{20, 21, 44, 142, 3, 128, 129, 11, 17}));
    // A serial bias still updates the PS block's black level.
    EXPECT_EQ(f.ps[HOST_PS_BLACK_LEVEL], 5);
}

TEST(HostCommands, TWIILampSucceedsWhenTheSecondReadBackShowsTheBits)
{
    Fake_host f;
    LINK_session &S = f.session;
    int reads = 0;
    f.hp[HOST_W_COMM_ILLUM] = 0x1; // other lamp bits at first
    // The fake counts reads. The requested bits show up only from the third read on, after the 300
    // pause in the expected log.
    f.on_read = [&reads](Fake_host &h) {
        if (++reads == 3) h.hp[HOST_W_COMM_ILLUM] = 0x300000;
    };
    EXPECT_TRUE(bHost_set_lamp(S, 0x300000));
    EXPECT_EQ(f.events, (Events{"W", "wait 50", "R", "wait 50", "R", "wait 300", "R"}));
}

TEST(HostCommands, TWIILampFailsWhenNeitherReadBackShowsTheBits)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.hp[HOST_W_COMM_ILLUM] = 0x1;
    EXPECT_FALSE(bHost_set_lamp(S, 0x300000));
    // The illumination word never changes, so the command makes three reads and then reports
    // failure.
    EXPECT_EQ(f.count("R"), 3);
}

TEST(HostCommands, LoadDefaultsStopsAtAFailedStep)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.session.Host.qdHost[HOST_W_COMM_SAMPLES] = 2000; // the state command waits for a read-back
    f.read_result = iHOST_READ_FAILED;
    // The first of the three load-defaults steps fails its read-back, and nothing after it is
    // written.
    EXPECT_FALSE(bHost_load_defaults(S));
    EXPECT_EQ(f.written.size(), 1u);
}

TEST(HostCommands, VerifyShadeLooksTheGuideUp)
{
    Fake_host f;
    LINK_session &S = f.session;
    // Each name maps to a guide index the fake records: "A1" to 0 and "1M1" to 1. The name itself
    // is also passed on.
    EXPECT_TRUE(bHost_verify_shade(S, "A1"));
    EXPECT_EQ(f.verify_guide, 0u);
    EXPECT_TRUE(bHost_verify_shade(S, "1M1"));
    EXPECT_EQ(f.verify_guide, 1u);
    EXPECT_EQ(f.verify_name, "1M1");
    std::size_t before = f.written.size();
    // Lower case does not match, so the call returns false before writing a block.
    EXPECT_FALSE(bHost_verify_shade(S, "a1")); // exact comparison
    EXPECT_EQ(f.written.size(), before);
}

TEST(HostCommands, DisplayTextWithFontZeroOnlyClears)
{
    Fake_host f;
    LINK_session &S = f.session;
    // Font 0 turns the call into a display clear. The text and the position are ignored.
    EXPECT_TRUE(bHost_display_text(S, 1, 2, 0, "ignored", true));
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0][HOST_W_CONTROL], tHOST_CLEAR_DISPLAY);
    EXPECT_TRUE(f.text_written.empty());
}

TEST(HostCommands, SlaveModeWritesTheTextRecordFirst)
{
    Fake_host f;
    LINK_session &S = f.session;
    EXPECT_TRUE(bHost_slave_mode(S));
    // The text record goes first, with the position and font checked below. Then a 200 pause, then
    // the slave-mode block.
    EXPECT_EQ(f.text_written, "Slave Mode");
    EXPECT_EQ(f.text_xyf[0], 25u);
    EXPECT_EQ(f.text_xyf[1], 20u);
    EXPECT_EQ(f.text_xyf[2], 33u);
    EXPECT_EQ(f.events, (Events{"text", "wait 200", "W"}));
}

TEST(HostCommands, GetParms)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.session.Host.qdHost[HOST_W_COMM_ILLUM] = 0x44;
    f.session.Host.qdHost[HOST_W_COMM_BIAS] = 0x12345678;
    std::uint16_t bias = 0;
    std::uint32_t lamp = 0, value = 9;
    // On the TWII kind both values come from the host copy. The bias is the low 16 bits of the
    // bias word (0x12345678 gives 0x5678), and a non-null value pointer is accepted.
    EXPECT_TRUE(bHost_get_parms(S, &bias, &value, &lamp));
    EXPECT_EQ(bias, 0x5678);
    EXPECT_EQ(lamp, 0x44u);
    // On the first-generation kind the bias is read from the PS block (one PS read), and null
    // outputs for value and lamp are accepted.
    f.kind = HOST_TW_USB;
    f.ps[HOST_PS_BLACK_LEVEL] = 777;
    EXPECT_TRUE(bHost_get_parms(S, &bias, nullptr, nullptr));
    EXPECT_EQ(bias, 777);
    EXPECT_EQ(f.ps_reads, 1);
}

TEST(HostCommands, ResetByKind)
{
    for (std::uint32_t kind : {HOST_TW_USB, HOST_TW_RS232, HOST_TWII_USB}) {
        Fake_host f;
        LINK_session &S = f.session;
        f.kind = kind;
        EXPECT_TRUE(bHost_reset(S));
        // Each kind leads to exactly one reset, recorded with that same kind.
        EXPECT_EQ(f.resets, (std::vector<std::uint32_t>{kind}));
    }
}

// ---- results ----------------------------------------------------------------------

TEST(HostResults, FetchedOnlyInFinishedStatesOfTheGeneration)
{
    struct Case {
        std::uint32_t kind, state, mode;
        bool fetched;
    };
    // Only these state/mode pairs are covered. TW fetches in states 21 and 28, but not in 22 or
    // 20, and not in 21 with mode 0x8. TWII fetches in 20, 24, 40, 42 and 65, but not in 21, and
    // not with mode 0.
    const Case cases[] = {
        {HOST_TW_USB, 21, 0x2, true},   {HOST_TW_USB, 28, 0x4, true},    {HOST_TW_USB, 22, 0x2, false},
        {HOST_TW_USB, 20, 0x2, false},  {HOST_TW_USB, 21, 0x8, false},   {HOST_TWII_USB, 20, 0x2, true},
        {HOST_TWII_USB, 24, 0x2, true}, {HOST_TWII_USB, 40, 0x4, true},  {HOST_TWII_USB, 42, 0x6, true},
        {HOST_TWII_USB, 65, 0x2, true}, {HOST_TWII_USB, 21, 0x2, false}, {HOST_TWII_USB, 20, 0, false},
    };
    for (const Case &c : cases) {
        Fake_host f;
        LINK_session &S = f.session;
        f.kind = c.kind;
        f.hp[HOST_W_COMM_STATE] = c.state;
        f.hp[HOST_W_COMM_MODE] = c.mode;
        // A true result must go with exactly one fetch, and a false one with none.
        EXPECT_EQ(bHost_results(S, true, true), c.fetched) << c.kind << "/" << c.state;
        EXPECT_EQ(f.results_fetches, c.fetched ? 1 : 0);
    }
}

TEST(HostResults, FirstGenerationAcknowledgesWithModeBitsAndControlCleared)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_USB;
    f.hp = qHost_block(0x20, 3);
    f.hp[HOST_W_COMM_STATE] = 21;
    // The mode word 0x10E mixes the two result bits with other bits.
    f.hp[HOST_W_COMM_MODE] = 0x2 | 0x4 | 0x8 | 0x100;
    EXPECT_TRUE(bHost_results(S, true, true));
    ASSERT_EQ(f.written.size(), 1u);
    // The expected acknowledgement is the read block with the control word zeroed and mode bits
    // 0x2 and 0x4 removed. 0x10E becomes 0x108.
    Host_words ack = f.hp;
    ack[HOST_W_CONTROL] = 0;
    ack[HOST_W_COMM_MODE] = 0x8 | 0x100;
    EXPECT_EQ(f.written[0], ack);
    // Order: read the state, fetch the results, write the acknowledgement, then read it back after
    // 100.
    EXPECT_EQ(f.events, (Events{"R", "fetch", "W", "wait 100", "R"}));
}

TEST(HostResults, TWIIKeepsControlWord)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.hp = qHost_block(0x20, 3);
    f.hp[HOST_W_COMM_STATE] = 24;
    f.hp[HOST_W_COMM_MODE] = 0x6;
    EXPECT_TRUE(bHost_results(S, true, true));
    ASSERT_EQ(f.written.size(), 1u);
    // Unlike the first generation, the TWII acknowledgement keeps the control word 0x20 and clears
    // mode 0x6 to 0.
    EXPECT_EQ(f.written[0][HOST_W_CONTROL], 0x20u);
    EXPECT_EQ(f.written[0][HOST_W_COMM_MODE], 0u);
}

TEST(HostResults, UnfetchedResultsAreNotAcknowledged)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.hp[HOST_W_COMM_STATE] = 24;
    f.hp[HOST_W_COMM_MODE] = 0x2;
    // When the fetch fails, no acknowledgement block is written.
    f.results_ok = false;
    EXPECT_FALSE(bHost_results(S, true, true));
    EXPECT_TRUE(f.written.empty());
}

// ---- the status poll --------------------------------------------------------------

TEST(HostPoll, TWIIPacingFollowsSamplesAndSlowMode)
{
    // At 4000 samples in mode 0x8 the pace is 2000. One sample fewer, or mode 0x4 instead, gives
    // 50.
    EXPECT_EQ(dHost_usb_delay(4000, 0x8, 80000), 2000u);
    EXPECT_EQ(dHost_usb_delay(3999, 0x8, 80000), 50u);
    EXPECT_EQ(dHost_usb_delay(4000, 0x4, 80000), 50u);
    Fake_host f;
    LINK_session &S = f.session;
    // These inputs give a pace of 200, which the poll stores in dUSB_delay and also hands to the
    // fake.
    f.settings_samples = 8000;
    f.session.Host.qdHost[HOST_W_COMM_SAMPLES] = 5000;
    f.session.Host.qdHost[HOST_W_COMM_MODE] = 0x8;
    // The handpiece starts equal to the host copy, so later reads bring no block change.
    f.hp = f.session.Host.qdHost;
    iHost_poll_events(S, 0);
    EXPECT_EQ(f.session.Host.dUSB_delay, 200u);
    EXPECT_EQ(f.usb_delay_seen, 200u);
    EXPECT_EQ(f.count("R"), 1);
    // 199 ticks after the first poll is still inside the 200 pace. The poll returns 0 without
    // reading, even though changes were asked for.
    f.ticks += 199;
    EXPECT_EQ(iHost_poll_events(S, tPOLL_CHANGES), 0u);
    EXPECT_EQ(f.count("R"), 1); // too early: nothing read
    // At exactly 200 ticks the next read goes through.
    f.ticks += 1;
    iHost_poll_events(S, 0);
    EXPECT_EQ(f.count("R"), 2);
}

TEST(HostPoll, FirstGenerationIsNotPaced)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_USB;
    iHost_poll_events(S, 0);
    // The first-generation kind reads on every poll, even when no ticks pass between calls.
    iHost_poll_events(S, 0);
    EXPECT_EQ(f.count("R"), 2);
}

TEST(HostPoll, NothingWithoutLinkUp)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.link_up = false;
    // With the link down, even several requested bits give 0 and no I/O.
    EXPECT_EQ(iHost_poll_events(S, 0x1E), 0u);
    EXPECT_TRUE(f.events.empty());
}

TEST(HostPoll, ChangesOnFirstCallThenOnlyWhenTheBlockChanges)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_USB;
    f.hp[HOST_W_COMM_STATE] = 5;
    // The first poll has nothing to compare against, so it reports a change.
    EXPECT_EQ(iHost_poll_events(S, tPOLL_CHANGES), tPOLL_CHANGES);
    EXPECT_EQ(iHost_poll_events(S, tPOLL_CHANGES), 0u);
    // A change in the switch word counts as a change, and the next identical block does not.
    f.hp[HOST_W_COMM_SWITCH] = 1;
    EXPECT_EQ(iHost_poll_events(S, tPOLL_CHANGES), tPOLL_CHANGES);
    EXPECT_EQ(iHost_poll_events(S, tPOLL_CHANGES), 0u);
    // Once the mode word is nonzero, every poll reports a change even though the block stays the
    // same.
    f.hp[HOST_W_COMM_MODE] = 0x100; // a mode word reports on every poll
    EXPECT_EQ(iHost_poll_events(S, tPOLL_CHANGES), tPOLL_CHANGES);
    EXPECT_EQ(iHost_poll_events(S, tPOLL_CHANGES), tPOLL_CHANGES);
}

TEST(HostPoll, MeasurementAndResultsBits)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_USB;
    f.hp[HOST_W_COMM_STATE] = 22;
    f.hp[HOST_W_COMM_MODE] = 0x4;
    // State 22 with mode 0x4 reports only the measurement bit and fetches nothing.
    EXPECT_EQ(iHost_poll_events(S, tPOLL_MEASUREMENT | tPOLL_RESULTS), tPOLL_MEASUREMENT);
    EXPECT_EQ(f.results_fetches, 0);
    f.hp[HOST_W_COMM_STATE] = 21;
    // The hook copies the acknowledgement's mode word into the handpiece. After the results are
    // acknowledged, the next poll sees the cleared bits and reports no results.
    f.on_write = [](Fake_host &h, const Host_words &w) { h.hp[HOST_W_COMM_MODE] = w[HOST_W_COMM_MODE]; };
    EXPECT_EQ(iHost_poll_events(S, tPOLL_MEASUREMENT | tPOLL_RESULTS), tPOLL_RESULTS);
    EXPECT_EQ(f.results_fetches, 1);
    EXPECT_EQ(iHost_poll_events(S, tPOLL_RESULTS), 0u);
}

TEST(HostPoll, LiveDataWhenItsTimeMoves)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_USB;
    // Live data is reported only when this time value moves from one poll to the next.
    f.live_time = 10;
    EXPECT_EQ(iHost_poll_events(S, tPOLL_LIVE_DATA), tPOLL_LIVE_DATA);
    EXPECT_EQ(iHost_poll_events(S, tPOLL_LIVE_DATA), 0u);
    f.live_time = 11;
    EXPECT_EQ(iHost_poll_events(S, tPOLL_LIVE_DATA), tPOLL_LIVE_DATA);
    f.live_time = 12;
    // Even with the time moved, a failed live-data read yields no bit.
    f.live_ok = false;
    EXPECT_EQ(iHost_poll_events(S, tPOLL_LIVE_DATA), 0u);
}

TEST(HostPoll, SerialLinkSwitchesEchoStreamsOnAChangedWish)
{
    struct Case {
        std::uint32_t prev, want;
        std::vector<std::uint32_t> codes;
    };
    // Each row gives the previous wish, the new wish and the expected codes. The largest row sends
    // five codes, within the eight-slot buffer.
    const Case cases[] = {
        {0, 0x4, {9, 26}},        {0x4, 0, {10, 27}},       {0, 0x2, {4}},
        {0x2, 0x10, {6, 15, 11}}, {0x10, 0x2, {4, 16, 12}}, {0x16, 0x14, {9, 26, 6, 15, 11}},
    };
    for (const Case &c : cases) {
        std::uint32_t codes[8];
        // The function fills codes and returns how many it wrote. The order of want and prev in
        // the call is the reverse of the row order.
        std::size_t n = dHost_echo_codes(c.want, c.prev, codes);
        EXPECT_EQ(std::vector<std::uint32_t>(codes, codes + n), c.codes) << c.prev << "->" << c.want;
    }
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_RS232;
    f.rs232_open = true;
    f.packet_code = 155;
    // On the poll where the wish changes, the link only sends the switch codes and reports
    // nothing.
    EXPECT_EQ(iHost_poll_events(S, 0x4), 0u); // the change costs one poll
    EXPECT_EQ(f.packets, (std::vector<std::uint32_t>{9, 26}));
    // On the following poll the packet code 155 is read and turned into the measurement bit.
    EXPECT_EQ(iHost_poll_events(S, 0x4), tPOLL_MEASUREMENT);
}

TEST(HostPoll, SerialPacketsMapToEvents)
{
    struct Case {
        int code;
        std::uint32_t events;
    };
    // Codes 172 and 173 both give 0x10, but they differ in which word receives data[0]. The
    // unknown codes 1 and -1 give no bit.
    const Case cases[] = {{155, 0x4}, {162, 0x8}, {172, 0x10}, {173, 0x10}, {176, 0x2}, {1, 0}, {-1, 0}};
    for (const Case &c : cases) {
        Host_words host{};
        // Only the first data byte is nonzero, so 0x5A in a host word shows that this byte was
        // copied.
        const std::uint8_t data[10] = {0x5A};
        EXPECT_EQ(tHost_packet_events(c.code, data, host), c.events) << c.code;
        EXPECT_EQ(host[HOST_W_COMM_SWITCH], c.code == 172 ? 0x5Au : 0u);
        EXPECT_EQ(host[HOST_W_COMM_ILLUM], c.code == 173 ? 0x5Au : 0u);
    }
}

// ---- the repeated-failure guard ---------------------------------------------------

TEST(HostGuard, TwentiethRepeatOfAFailedPollAsks)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.kind = HOST_TW_USB;
    f.read_result = iHOST_READ_FAILED;
    // Each poll's failed read counts as one more repeat of the same failure. Twenty polls stay
    // below the threshold.
    for (int i = 0; i < 20; ++i) iHost_poll_events(S, 0x10); // first failure and 19 repeats
    EXPECT_TRUE(f.questions.empty());
    // The 21st identical failure asks the question once.
    iHost_poll_events(S, 0x10);
    ASSERT_EQ(f.questions.size(), 1u);
    EXPECT_NE(f.questions[0].find("USB is not operational."), std::string::npos);
    // With the fake's default answer the guard stops asking, so 30 more failures bring no new
    // question.
    for (int i = 0; i < 30; ++i) iHost_poll_events(S, 0x10);
    EXPECT_EQ(f.questions.size(), 1u); // Cancel: asked once
}

TEST(HostGuard, ADifferentTextStartsTheCountAgain)
{
    Fake_host f;
    LINK_session &S = f.session;
    // Fifteen repeats of one text.
    for (int i = 0; i < 15; ++i) vHost_failure_guard(S, "Failed upload USB Host", "USB Error");
    // A different text restarts the count, so the fifteen earlier repeats no longer count.
    vHost_failure_guard(S, "Failed to set LEDs", "Set LEDs");
    for (int i = 0; i < 20; ++i) vHost_failure_guard(S, "Failed upload USB Host", "USB Error");
    EXPECT_TRUE(f.questions.empty());
    // This is again the 21st repeat in a row, and it asks.
    vHost_failure_guard(S, "Failed upload USB Host", "USB Error");
    EXPECT_EQ(f.questions.size(), 1u);
}

TEST(HostGuard, YesClosesTheLinkNoStopsAsking)
{
    {
        Fake_host f;
        LINK_session &S = f.session;
        // Answering yes after the 21st call closes the link exactly once.
        f.ask_answer = iHOST_YES;
        for (int i = 0; i < 21; ++i) vHost_failure_guard(S, "x", "c");
        EXPECT_EQ(f.closes, 1);
    }
    {
        Fake_host f;
        LINK_session &S = f.session;
        // Answering no leaves the link open and sets bGuard_ignore, which ends the asking.
        f.ask_answer = iHOST_NO;
        for (int i = 0; i < 21; ++i) vHost_failure_guard(S, "x", "c");
        EXPECT_EQ(f.closes, 0);
        EXPECT_TRUE(f.session.Host.bGuard_ignore);
    }
}

TEST(HostCommand, UpdaterFormCopiesTheReadBackIntoItsWords)
{
    Fake_host f;
    LINK_session &S = f.session;
    f.hp[HOST_W_SWITCH] = 2324;
    // The raw array takes the control in word 0 and the state in word 1, as in the block form. The
    // delay word is set below.
    std::uint32_t words[16] = {tHOST_EXTENDED, iHOST_DEVICE_TYPE};
    words[HOST_W_COMM_SAMPLES] = 500;
    EXPECT_TRUE(bHost_command(S, words));
    // The read-back is copied into the caller's array, as it is into the block form's block.
    EXPECT_EQ(words[3], 2324u);
    EXPECT_EQ(f.written.at(0)[HOST_W_STATE], 21u);
    // A null array is refused.
    EXPECT_FALSE(bHost_command(S, nullptr));
}
