// The TWII handpiece at the byte level: request headers, areas, flash units, control
// commands, the command block, boot code and the first start of new firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "sim/be.h"
#include "sim/firmware_descriptor.h"
#include "sim/sim_records.h"
#include "tests/sim/sim_fixture.h"

using namespace simtest;

namespace {

class Pocket : public Handpiece {
protected:
    // Runs the base fixture's setup first, then makes a handpiece with serial "H20"; later tests
    // read that serial back from offset 26 of the identity record and check that it comes back
    // after an update.
    void SetUp() override
    {
        Handpiece::SetUp();
        Sim_new_options o;
        o.szSerial = "H20";
        make(o);
    }
};

TEST_F(Pocket, DescriptorNamesTheTwiiProduct)
{
    // The descriptor is read into an 18-byte buffer, and got must be exactly 18. The vendor word
    // at offsets 8 and 9 and the product word at 10 and 11 are assembled little-endian, unlike the
    // big-endian records read below.
    std::vector<std::uint8_t> d(18, 0);
    std::uint32_t got = 0;
    ASSERT_TRUE(pc.req(dSIM_REN_DESCRIPTOR, {}, d, &got));
    ASSERT_EQ(got, 18u);
    EXPECT_EQ(d[8] | (d[9] << 8), wSIM_INSTRUMENT_VENDOR);
    EXPECT_EQ(d[10] | (d[11] << 8), 0x5062);
    // The EZ-USB request is not this driver's.
    EXPECT_FALSE(pc.req(dSIM_EZ_DESCRIPTOR, {}, d, &got));
}

TEST_F(Pocket, CatalogueIdentityAndSizeTableAreBigEndianInTheReleaseLayout)
{
    // The catalogue has 17 address slots. Slot 0 is the identity record, and it must lie in the
    // window 0xFF2000..0xFFBFFF, which is the same RAM range whose end the refusal cases below
    // cross.
    auto cat = pc.catalogue();
    ASSERT_EQ(cat.size(), 17u);
    EXPECT_GE(cat[0], 0xFF2000u);
    EXPECT_LE(cat[0], 0xFFBFFFu);
    std::vector<std::uint8_t> id;
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    // The identity record holds four 26-byte text fields, at offsets 0, 26, 52 and 78: product
    // name, serial, the release text ("325") and the version text.
    EXPECT_EQ(text_at(id, 0, 26), "Tintwand Pocket");
    EXPECT_EQ(text_at(id, 26, 26), "H20");
    EXPECT_EQ(text_at(id, 52, 26), "325");
    EXPECT_EQ(text_at(id, 78, 26), "TW0A.00.26.00");
    std::vector<std::uint8_t> sizes;
    ASSERT_NE(cat[16], 0u);
    // Slot 16 holds the size table, which is 68 bytes, one big-endian word for each of the 17
    // slots (17 * 4 = 68). A zero entry marks a slot with no record. Slot 4's 7312 matches the
    // release-26 details size that the shade test uses.
    ASSERT_TRUE(pc.read(cat[16], 68, sizes));
    static constexpr std::uint32_t kWant[17] = {260, 1392, 8788, 128, 7312, 836, 168, 64, 32,
                                                68,  0,    0,    216, 0,    460, 384, 68};
    for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(pc.be32(sizes, 4 * i), kWant[i]) << "slot " << i;
    // Settings record: the calibrated samples field at offset 272, big-endian.
    std::vector<std::uint8_t> s;
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    // 272 is the byte offset of the samples word in the 384-byte settings layout of this release;
    // release 22 and 23 put the same word at offset 140 in 228 bytes.
    EXPECT_EQ(pc.be32(s, 272), 480u);
    // Setup record: header word 16, eleven spectral channels.
    std::vector<std::uint8_t> su;
    ASSERT_TRUE(pc.read_all(cat[1], 1392, su));
    EXPECT_EQ(pc.be32(su, 0), 16u);
    EXPECT_EQ(pc.be32(su, 196), 11u);
}

TEST_F(Pocket, CalibrationDiffersFromTheFirmwareDefaults)
{
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> s;
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    // The defaults must differ from the calibrated records, or the tests that expect defaults
    // after an update or a load-defaults command could not tell the two apart.
    auto def = qbySim_settings_write(0, Sim_settings_default());
    EXPECT_NE(s, def);
    std::vector<std::uint8_t> su;
    ASSERT_TRUE(pc.read_all(cat[1], 1392, su));
    EXPECT_NE(su, qbySim_setup_new(0, false));
}

TEST_F(Pocket, ReadOfMoreThan64BytesNeedsTwoHeaders)
{
    // A single header may ask for at most 64 bytes, so 65 is refused. The 100-byte read that
    // follows therefore needs more than one header, and pc.read has to split it.
    EXPECT_FALSE(pc.out(header(1, 0xFF2400, 65, true)));
    std::vector<std::uint8_t> b;
    ASSERT_TRUE(pc.read(0xFF2400, 100, b));
    EXPECT_EQ(b.size(), 100u);
    // A bulk-in without a read header before it is not answered.
    EXPECT_FALSE(pc.in(b, 64));
}

struct Refused {
    // Describes one header that the handpiece must refuse: the area command, address, length, and
    // the read flag passed to header(). what only labels the failure.
    const char *what;
    std::uint8_t area;
    std::uint32_t addr, len;
    bool read;
};

class PocketRefuses : public Pocket, public ::testing::WithParamInterface<Refused> {};

TEST_P(PocketRefuses, Header)
{
    const Refused &r = GetParam();
    EXPECT_FALSE(pc.out(header(r.area, r.addr, r.len, r.read))) << r.what;
}

// Worked bounds: 0xFFBFF0 + 32 = 0xFFC010, which passes 0xFFBFFF. 0x5FFF0 + 32 reaches 0x60010.
// 0x4010 is 16 bytes past a 128-byte boundary. Areas 1 and 2 are RAM read and write, 3 and 4 are
// flash read and write, 5 and 6 are external, and 9 is control.
INSTANTIATE_TEST_SUITE_P(Areas, PocketRefuses,
                         ::testing::Values(Refused{"RAM read crossing the end of RAM", 1, 0xFFBFF0, 32, true},
                                           Refused{"RAM write crossing the end of RAM", 2, 0xFFBFF0, 32, false},
                                           Refused{"RAM area for a flash address", 1, 0x1000, 16, true},
                                           Refused{"flash area for a RAM address", 3, 0xFF2400, 16, true},
                                           Refused{"flash read past the end of flash", 3, 0x5FFF0, 32, true},
                                           Refused{"external area below its start", 5, 0x1FFFF0, 16, true},
                                           Refused{"external area past its end", 6, 0x23FFF0, 32, false},
                                           Refused{"read area with the write flag clear", 1, 0xFF2400, 16, false},
                                           Refused{"write area with the read flag set", 2, 0xFF2400, 16, true},
                                           Refused{"unknown area command", 7, 0xFF2400, 16, true},
                                           Refused{"flash write not on a 128-byte boundary", 4, 0x4010, 64, false},
                                           Refused{"flash write of other than 64 bytes", 4, 0x4000, 32, false},
                                           Refused{"control command without length 64", 9, 4, 12, false}));

TEST_F(Pocket, HeaderWithReservedBytesSetIsRefused)
{
    // Each reserved byte is set on a freshly built header, so bytes 11 and 0 are each shown to be
    // enough on their own to get the header refused.
    auto h = header(1, 0xFF2400, 16, true);
    h[11] = 1;
    EXPECT_FALSE(pc.out(h));
    h = header(1, 0xFF2400, 16, true);
    h[0] = 1;
    EXPECT_FALSE(pc.out(h));
}

TEST_F(Pocket, FlashTakesWholeErasedUnitsOnly)
{
    // Control area 9 with address 4 erases flash block EB4, which starts at 0x4000; the write
    // below needs an erased unit.
    ASSERT_TRUE(pc.control(9, 4)); // erase EB4
    std::vector<std::uint8_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(pc.write(0x4000, ten)); // sent as 128 bytes, the tail 0xFF
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(pc.read(0x4000, 128, back));
    EXPECT_TRUE(std::equal(ten.begin(), ten.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 10, back.end(), [](std::uint8_t b) { return b == 0xFF; }));
    // Programming over programmed bytes fails and leaves them as they were.
    EXPECT_FALSE(pc.write(0x4000, std::vector<std::uint8_t>(128, 0)));
    // After the refused overwrite with zeros, byte 0 still reads 1 and byte 127 still reads 0xFF,
    // so none of the 128 zero bytes were programmed.
    ASSERT_TRUE(pc.read(0x4000, 128, back));
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[127], 0xFF);
    // Programming an unerased unit (the application is in EB5) fails too.
    EXPECT_FALSE(pc.write(0x5000, std::vector<std::uint8_t>(128, 0)));
    // A second half without its first half is refused.
    EXPECT_FALSE(pc.out(header(4, 0x4080 + 64, 64, false)));
}

TEST_F(Pocket, HalfAUnitIsNotProgrammed)
{
    ASSERT_TRUE(pc.control(9, 4));
    // Only the first 64-byte half of the 128-byte unit at 0x4000 is sent.
    ASSERT_TRUE(pc.out(header(4, 0x4000, 64, false)));
    ASSERT_TRUE(pc.out(std::vector<std::uint8_t>(64, 0x11)));
    // Something else comes instead of the second half: the unit stays erased.
    std::vector<std::uint8_t> back;
    // This read header arrives where the second half was expected. All 128 bytes still read 0xFF,
    // so a unit is programmed only once both halves have come.
    ASSERT_TRUE(pc.read(0x4000, 128, back));
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(Pocket, ControlCommandRunsOnItsSecondHeader)
{
    // Control command 9 with address 5 erases block EB5, which holds the application's code at
    // 0x5000, so erasure is visible as all 0xFF there.
    auto h = header(9, 5, 64, false);
    ASSERT_TRUE(pc.out(h));
    std::vector<std::uint8_t> b;
    ASSERT_TRUE(pc.read(0x5000, 16, b)); // the first header alone erased nothing
    EXPECT_FALSE(std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0xFF; }));
    // The second identical header confirms the first and runs the erase; the third header only
    // arms the command again.
    ASSERT_TRUE(pc.out(h));
    ASSERT_TRUE(pc.out(h)); // a third header arms it again
    ASSERT_TRUE(pc.read(0x5000, 16, b));
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0xFF; }));
    // Block numbers above 13 are refused on the confirming header.
    auto bad = header(9, 14, 64, false);
    // The block-14 header is accepted while the command is only being armed. The refusal comes on
    // the confirming header that follows.
    EXPECT_TRUE(pc.out(bad));
    EXPECT_FALSE(pc.out(bad));
    EXPECT_EQ(Sim_state_of(dev).bApp_programmed, 1u);
}

TEST_F(Pocket, ResetTakesTheDeviceAwayAndOldHandlesDie)
{
    const std::uint32_t old = gen;
    // Control command 10 is a reset. Until dReset_ms has passed, the device is absent and opening
    // fails.
    ASSERT_TRUE(pc.control(10, 0));
    EXPECT_FALSE(bSim_present(dev, now));
    EXPECT_FALSE(open());
    // One millisecond past dReset_ms is enough for the device to come back; the request below
    // still uses the generation from before the reset.
    now += Sim_state_of(dev).dReset_ms + 1;
    std::vector<std::uint8_t> b;
    std::uint32_t got = 0;
    EXPECT_FALSE(bSim_request(dev, old, dSIM_REN_BULK_OUT, header(1, 0xFF2400, 4, true), b, &got, now));
    ASSERT_TRUE(open());
    // A successful open after the reset hands out a new generation, which is why the old handle's
    // request above fails.
    EXPECT_NE(gen, old);
    EXPECT_EQ(iSim_run_mode(dev), SIM_RUN_APP);
    EXPECT_EQ(pc.catalogue().size(), 17u);
}

TEST_F(Pocket, LampIsReadBackAndTheControlWordCleared)
{
    std::vector<std::uint32_t> back;
    // Word 0, the control word, reads back as 0. The values written reappear seven words further
    // on: word 2's 3 at word 9, and later word 6's 1234 at word 13.
    ASSERT_TRUE(pc.command({0x1, 0, 0x3}, &back));
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(back[9], 0x3u);
    ASSERT_TRUE(pc.command({0x20, 0, 0, 0, 0, 0, 1234}, &back));
    EXPECT_EQ(back[13], 1234u);
    EXPECT_EQ(back[9], 0x3u); // still in force
}

TEST_F(Pocket, DeviceTypeIsReportedInWordThree)
{
    std::vector<std::uint32_t> back;
    // Sub-command 21 fills word 3 with the device type; the Summit test expects a different value
    // there, taken from the state's dDevice_type.
    ASSERT_TRUE(pc.command({0x80000000u, 21}, &back));
    EXPECT_EQ(back[3], 2324u);
}

TEST_F(Pocket, MeasureAnnouncesResultsAndFillsTheResultsRecord)
{
    std::vector<std::uint32_t> back;
    // After the measurement, bit 1 of word 15 announces results. The results record in slot 5
    // holds a 26-byte triad name at offset 20 and a heritage name at offset 98.
    ASSERT_TRUE(pc.command({0x800000}, &back));
    EXPECT_EQ(back[8], 20u);
    EXPECT_TRUE(back[15] & 0x2);
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> r;
    ASSERT_TRUE(pc.read_all(cat[5], 836, r));
    const std::string triad = text_at(r, 20, 26), heritage = text_at(r, 98, 26);
    EXPECT_FALSE(triad.empty());
    EXPECT_FALSE(heritage.empty());
    // Clearing the queue (sub-command 17) clears the record and the announcement.
    ASSERT_TRUE(pc.command({0x80000000u, 17}, &back));
    // The mask 0x6 checks that both bit 1 and bit 2 are cleared by sub-command 17.
    EXPECT_EQ(back[15] & 0x6, 0u);
    ASSERT_TRUE(pc.read_all(cat[5], 836, r));
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Pocket, LiveDataTimeMovesBetweenReads)
{
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> a, b;
    ASSERT_TRUE(pc.read_all(cat[6], 168, a));
    now += 50;
    ASSERT_TRUE(pc.read_all(cat[6], 168, b));
    // The word at offset 132 of the 168-byte live record changes across 50 ms of test clock while
    // live data is on, and stays fixed once it is turned off.
    EXPECT_NE(pc.be32(a, 132), pc.be32(b, 132));
    ASSERT_TRUE(pc.command({0x4000000})); // live data off
    ASSERT_TRUE(pc.read_all(cat[6], 168, a));
    now += 50;
    ASSERT_TRUE(pc.read_all(cat[6], 168, b));
    EXPECT_EQ(pc.be32(a, 132), pc.be32(b, 132));
}

TEST_F(Pocket, DisplayTextIsShownOnWriteText)
{
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> t(216, 0);
    // Bytes 3, 7 and 11 are the low bytes of three big-endian words; the display text starts at
    // offset 12.
    t[3] = 25;
    t[7] = 20;
    t[11] = 33;
    std::memcpy(&t[12], "Slave Mode", 10);
    ASSERT_TRUE(pc.write_all(cat[12], t));
    // The text written to slot 12 appears only when command 0x100 runs; command 0x200 clears the
    // display again.
    ASSERT_TRUE(pc.command({0x100}));
    EXPECT_EQ(szSim_display(dev), "Slave Mode");
    ASSERT_TRUE(pc.command({0x200}));
    EXPECT_EQ(szSim_display(dev), "");
}

TEST_F(Pocket, StoreSequenceKeepsSettingsAndIdentity)
{
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> s;
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    // Byte 275 is the low byte of the samples word at 272: 480 = 0x1E0, and 0xE0 ^ 0x5A = 0xBA,
    // which gives 0x1BA = 442.
    s[275] ^= 0x5A; // change dSamples
    ASSERT_TRUE(pc.write_all(cat[15], s));
    std::vector<std::uint8_t> id;
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    // Four bytes are copied, so the NUL ends "H99" inside the 26-byte serial field.
    std::memcpy(&id[26], "H99\0", 4);
    ASSERT_TRUE(pc.write_all(cat[0], id));
    ASSERT_TRUE(pc.store());
    // Reloading from the file shows that only what the store sequence wrote survives.
    reopen_file(); // power loss after the store
    cat = pc.catalogue();
    std::vector<std::uint8_t> s2, id2;
    ASSERT_TRUE(pc.read_all(cat[15], 384, s2));
    ASSERT_TRUE(pc.read_all(cat[0], 260, id2));
    EXPECT_EQ(s2, s);
    EXPECT_EQ(text_at(id2, 26, 26), "H99");
}

TEST_F(Pocket, WritesWithoutTheWholeStoreSequenceAreLostOnPowerLoss)
{
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> s;
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    auto before = s;
    s[275] ^= 0x5A;
    ASSERT_TRUE(pc.write_all(cat[15], s));
    // State 5 and state 53 without the clear-display step in between.
    ASSERT_TRUE(pc.command({0x2, 5}));
    ASSERT_TRUE(pc.command({0x2, 53}));
    reopen_file();
    cat = pc.catalogue();
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    EXPECT_EQ(s, before);
}

TEST_F(Pocket, LoadDefaultsPutsTheFirmwareDefaultsInPlace)
{
    // State 1 is sent first, then a 16-word block with 0x10000 in word 0 and 28 in word 11;
    // together they put the defaults in place.
    ASSERT_TRUE(pc.command({0x2, 1}));
    std::vector<std::uint32_t> w(16, 0);
    w[0] = 0x10000;
    w[11] = 28;
    ASSERT_TRUE(pc.command(w));
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> s;
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    EXPECT_EQ(s, qbySim_settings_write(0, Sim_settings_default()));
}

class SimSummit : public Handpiece {};

TEST_F(SimSummit, ReportsAnotherDeviceType)
{
    Sim_new_options o;
    o.iKind = SIM_KIND_SUMMIT;
    // make is called inside the test because this fixture has no SetUp of its own;
    // ASSERT_NO_FATAL_FAILURE stops the test if make failed an assertion.
    ASSERT_NO_FATAL_FAILURE(make(o));
    std::vector<std::uint32_t> back;
    ASSERT_TRUE(pc.command({0x80000000u, 21}, &back));
    EXPECT_NE(back[3], 2324u);
    EXPECT_EQ(back[3], Sim_state_of(dev).dDevice_type);
}

// ---- older release layouts ----

class SimRelease22 : public Handpiece {};

TEST_F(SimRelease22, CommandBlockAndRecordsUseTheOlderLayout)
{
    Sim_new_options o;
    o.szVersion = "TW0A.00.22.00";
    ASSERT_NO_FATAL_FAILURE(make(o));
    auto cat = pc.catalogue();
    ASSERT_EQ(cat.size(), 17u);
    // Slots 8 and 9 are empty in this layout, but the catalogue keeps all 17 slots.
    EXPECT_EQ(cat[8], 0u); // no verify-shade record before release 24
    EXPECT_EQ(cat[9], 0u);
    // 76-byte command block: lamp 0x11 in words 8 and 12, illumination at 48, state at 44.
    std::vector<std::uint8_t> blk(76, 0);
    // Byte 3 is the low byte of word 0 and byte 11 the low byte of word 2, so the lamp value 0x11
    // goes in big-endian.
    blk[3] = 0x1;
    blk[11] = 0x11;
    ASSERT_TRUE(pc.write_all(cat[7], blk));
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(pc.read_all(cat[7], 76, back));
    EXPECT_EQ(pc.be32(back, 0), 0u);
    EXPECT_EQ(pc.be32(back, 48), 0x11u);
    EXPECT_EQ(pc.be32(back, 44), 20u);
    // Settings: the old 228-byte layout, samples at 140.
    std::vector<std::uint8_t> s;
    ASSERT_TRUE(pc.read_all(cat[15], 228, s));
    EXPECT_EQ(pc.be32(s, 140), 480u);
    // Setup: 1072 bytes, old channel-type coding (spectral: bit 8, and bit 21).
    std::vector<std::uint8_t> su;
    ASSERT_TRUE(pc.read_all(cat[1], 1072, su));
    EXPECT_EQ(pc.be32(su, 0), (1u << 8) | (1u << 21));
    EXPECT_EQ(pc.be32(su, 11 * 4), 1u << 14);
    // In the release-26 setup layout the channel count is at 196; here it sits 4 bytes earlier.
    EXPECT_EQ(pc.be32(su, 192), 11u); // number of spectral channels
}

// ---- boot code and new firmware ----

class Update : public Pocket {
protected:
    // The image of another release, as the updater's built-in image would carry it.
    std::vector<std::uint8_t> image(const char *version, const char *release)
    {
        // Everything outside the application starts as 0xFF, the same as erased flash.
        std::vector<std::uint8_t> f(dSIM_FLASH_SIZE, 0xFF);
        vSim_put_application(f, version, release);
        return f;
    }
    void program_block(const std::vector<std::uint8_t> &img, std::uint32_t b)
    {
        ASSERT_TRUE(pc.control(9, b));
        // Blocks are programmed in 128-byte units, so a block's size is taken to be a multiple of
        // 128.
        const std::uint32_t a = dSim_block_start(b), n = dSim_block_size(b);
        for (std::uint32_t u = 0; u < n; u += 128) {
            std::vector<std::uint8_t> unit(img.begin() + a + u, img.begin() + a + u + 128);
            // An all-0xFF unit already matches the block just erased above, so it is skipped.
            if (std::all_of(unit.begin(), unit.end(), [](std::uint8_t x) { return x == 0xFF; })) continue;
            ASSERT_TRUE(pc.write(a + u, unit)) << "unit at " << a + u;
        }
    }
};

TEST_F(Update, AfterErasingBlock3AResetStartsTheBootCode)
{
    // Command 11 locks, 9 with address 3 erases block 3, and 10 resets; after these the boot code
    // runs instead of the application.
    ASSERT_TRUE(pc.control(11, 0)); // lock
    ASSERT_TRUE(pc.control(9, 3));
    ASSERT_TRUE(pc.control(10, 0));
    ASSERT_TRUE(reopen_after_reset());
    EXPECT_EQ(iSim_run_mode(dev), SIM_RUN_BOOTCODE);
    auto cat = pc.catalogue();
    ASSERT_EQ(cat.size(), 17u);
    // The boot code has no live data or measurement records, but it keeps the setup and settings
    // records and the identity that was stored before the update.
    EXPECT_EQ(cat[6], 0u);  // no live data
    EXPECT_EQ(cat[14], 0u); // no measurement
    EXPECT_NE(cat[1], 0u);
    EXPECT_NE(cat[15], 0u);
    std::vector<std::uint8_t> id;
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    EXPECT_EQ(text_at(id, 26, 26), "H20");
    EXPECT_EQ(text_at(id, 78, 26), "TW0A.00.26.00");
    std::vector<std::uint32_t> back;
    ASSERT_TRUE(pc.command({0x80000000u, 21}, &back));
    EXPECT_EQ(back[3], 2324u);
    ASSERT_TRUE(pc.command({0x800000}, &back)); // no measurement in the boot code
    EXPECT_EQ(back[15] & 0x2, 0u);
    // The results record takes the connection test's pattern.
    std::vector<std::uint8_t> pattern(836, 7), r;
    // The results record holds whatever is written to it, so the same 836-byte pattern reads back
    // unchanged.
    ASSERT_TRUE(pc.write_all(cat[5], pattern));
    ASSERT_TRUE(pc.read_all(cat[5], 836, r));
    EXPECT_EQ(r, pattern);
}

TEST_F(Update, WholeUpdateStartsNewFirmwareWithItsDefaultsUntilStored)
{
    // Keep the calibration as the updater does before the update.
    auto cat = pc.catalogue();
    // Settings and setup are read before any erase, because after the update the settings come up
    // as defaults.
    std::vector<std::uint8_t> settings_old, setup_old;
    ASSERT_TRUE(pc.read_all(cat[15], 384, settings_old));
    ASSERT_TRUE(pc.read_all(cat[1], 1392, setup_old));

    auto img = image("TW0A.00.26.00", "326");
    ASSERT_TRUE(pc.control(11, 0));
    ASSERT_TRUE(pc.control(9, 3));
    ASSERT_TRUE(pc.control(10, 0));
    ASSERT_TRUE(reopen_after_reset());
    ASSERT_EQ(iSim_run_mode(dev), SIM_RUN_BOOTCODE);
    // Blocks 4..13 are all erased before any is programmed. Block 3 is erased before the reset and
    // programmed last, so the application runs only after the reset that follows.
    for (std::uint32_t b = 4; b < 14; ++b) ASSERT_TRUE(pc.control(9, b));
    for (std::uint32_t b = 4; b < 14; ++b) program_block(img, b);
    program_block(img, 3);
    ASSERT_TRUE(pc.control(10, 0));
    ASSERT_TRUE(reopen_after_reset());
    ASSERT_EQ(iSim_run_mode(dev), SIM_RUN_APP);

    // First start: the firmware's identity and defaults; the setup survived.
    cat = pc.catalogue();
    std::vector<std::uint8_t> id, s, su;
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    EXPECT_EQ(text_at(id, 52, 26), "326");
    // The new firmware starts with its own identity and defaults. The setup record is the one
    // thing that survives, as the next checks show.
    EXPECT_NE(text_at(id, 26, 26), "H20");
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    EXPECT_EQ(s, qbySim_settings_write(0, Sim_settings_default()));
    ASSERT_TRUE(pc.read_all(cat[1], 1392, su));
    EXPECT_EQ(su, setup_old);

    // The PC restores identity and settings and commands a store.
    std::memcpy(&id[26], "H20\0", 4);
    ASSERT_TRUE(pc.write_all(cat[0], id));
    ASSERT_TRUE(pc.write_all(cat[15], settings_old));
    // Sub-commands 16 and 17 run before the store; 17 is the queue clear seen in the measurement
    // test.
    ASSERT_TRUE(pc.command({0x80000000u, 16}));
    ASSERT_TRUE(pc.command({0x80000000u, 17}));
    ASSERT_TRUE(pc.store());
    ASSERT_TRUE(pc.control(10, 0));
    ASSERT_TRUE(reopen_after_reset());
    // A reset and then a reload from the file show that the restored identity and settings live in
    // the stored file, not only in running state.
    reopen_file(); // and once more from the file: nothing depends on the running state
    cat = pc.catalogue();
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    ASSERT_TRUE(pc.read_all(cat[15], 384, s));
    EXPECT_EQ(text_at(id, 26, 26), "H20");
    EXPECT_EQ(text_at(id, 52, 26), "326");
    EXPECT_EQ(s, settings_old);
}

TEST_F(Update, FirmwareReportsItsOwnVersionWhateverWasStored)
{
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> id;
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    // Fourteen bytes are copied: 13 characters of version text and the NUL.
    std::memcpy(&id[78], "TW0A.00.24.00", 14); // an old backup's version text
    ASSERT_TRUE(pc.write_all(cat[0], id));
    ASSERT_TRUE(pc.store());
    reopen_file();
    cat = pc.catalogue();
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    // Even after that text was stored, the identity read back gives the running firmware's
    // version, not the stored one.
    EXPECT_EQ(text_at(id, 78, 26), "TW0A.00.26.00");
    EXPECT_EQ(iSim_run_mode(dev), SIM_RUN_APP);
}

TEST_F(Update, HalfProgrammedApplicationRunsTheBootCode)
{
    auto img = image("TW0A.00.25.00", "324");
    // Erasing blocks 3 and 4 and programming only block 3 leaves part of the application missing.
    ASSERT_TRUE(pc.control(9, 3));
    ASSERT_TRUE(pc.control(9, 4));
    program_block(img, 3); // EB4 still erased: the CRC does not match
    ASSERT_TRUE(pc.control(10, 0));
    ASSERT_TRUE(reopen_after_reset());
    EXPECT_EQ(iSim_run_mode(dev), SIM_RUN_BOOTCODE);
}

TEST_F(Update, WithoutBootCodeTheHandpieceNeverComesBack)
{
    // Blocks 0..3 are erased before the reset. Even 100000 ms later the device does not open, and
    // the run mode is dead.
    for (std::uint32_t b = 0; b < 4; ++b) ASSERT_TRUE(pc.control(9, b));
    ASSERT_TRUE(pc.control(10, 0));
    now += 100000;
    EXPECT_FALSE(open());
    EXPECT_EQ(iSim_run_mode(dev), SIM_RUN_DEAD);
}

TEST(SimBootCode, PresentsTheStoredReleaseLayoutAndKeepsAStore)
{
    Sim_new_options o;
    o.szVersion = "TW0A.00.23.00";
    Sim_state st;
    ASSERT_TRUE(bSim_new(o, &st, nullptr));
    // Bytes 0x3000..0x3FFF (0x1000 bytes) are set to 0xFF, blanking the application area that the
    // nocat test below also clears.
    std::fill_n(st.qbyFlash.begin() + 0x3000, 0x1000, std::uint8_t{0xFF}); // interrupted update
    const std::string path = temp_file("bootcode");
    ASSERT_TRUE(bSim_save(path, st, nullptr));
    Sim_device *d = pSim_create(st, path);
    std::uint32_t gen = 0;
    ASSERT_TRUE(bSim_open(d, 1000, &gen));
    ASSERT_EQ(iSim_run_mode(d), SIM_RUN_BOOTCODE);
    Pc pc;
    // Without the fixture, every request goes through this lambda, with the generation from
    // bSim_open and the fixed time 1000.
    pc.req = [&](std::uint32_t code, const std::vector<std::uint8_t> &in, std::vector<std::uint8_t> &out,
                 std::uint32_t *got) { return bSim_request(d, gen, code, in, out, got, 1000); };
    auto cat = pc.catalogue();
    std::vector<std::uint8_t> id, s;
    ASSERT_TRUE(pc.read_all(cat[0], 260, id));
    EXPECT_EQ(text_at(id, 78, 26), "TW0A.00.23.00");
    // The boot code serves the settings in the layout of the stored release 23, with 228 bytes and
    // the samples word at 140.
    ASSERT_TRUE(pc.read_all(cat[15], 228, s)); // the release-23 layout: samples at 140
    EXPECT_EQ(pc.be32(s, 140), 480u);
    // A 76-byte command block: the store sequence written in that layout.
    auto block = [&](std::uint32_t control, std::uint32_t state) {
        std::vector<std::uint8_t> b(76, 0);
        // The control word goes at offset 0 and the state at offset 4, big-endian, matching the
        // 76-byte command block of this layout.
        simbe::put32(b, 0, control);
        simbe::put32(b, 4, state);
        return pc.write_all(cat[7], b);
    };
    // Byte 143 is the low byte of the samples word at 140.
    s[143] = 0x99;
    ASSERT_TRUE(pc.write_all(cat[15], s));
    ASSERT_TRUE(block(0x2, 5) && block(0x200, 0) && block(0x2, 53));
    vSim_destroy(d);
    Sim_state back;
    // The device is destroyed first, and the file is then loaded into a separate state, so the
    // comparison sees what the store wrote to the file.
    ASSERT_TRUE(bSim_load(path, &back, nullptr));
    EXPECT_EQ(back.qbySettings, s);
    std::filesystem::remove(path);
}

TEST_F(Update, BootCodeWithoutCatalogueLeavesIdentificationNothing)
{
    Sim_state st = file_state();
    Sim_fault f;
    ASSERT_TRUE(bSim_fault_parse("boot-nocat", &f, nullptr));
    st.qFaults.push_back(f);
    std::memset(&st.qbyFlash[0x3000], 0xFF, 0x1000); // application gone
    make_from(st);
    ASSERT_EQ(iSim_run_mode(dev), SIM_RUN_BOOTCODE);
    std::vector<std::uint8_t> c;
    // 68 bytes are read, 17 words, the catalogue's size. They all read as zero when the boot-nocat
    // fault is set.
    ASSERT_TRUE(pc.read(0xFF2400, 68, c));
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](std::uint8_t b) { return b == 0; }));
    // Flash requests still work, so the update can go on.
    ASSERT_TRUE(pc.control(9, 4));
}

} // namespace
