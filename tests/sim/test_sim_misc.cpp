// Firmware descriptor, handpiece file, fault plan, the H8SX boot program and the
// first-generation EZ-USB handpiece.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <cstring>
#include <filesystem>

#include "sim/be.h"
#include "sim/firmware_descriptor.h"
#include "sim/sim_records.h"
#include "tests/sim/sim_fixture.h"

using namespace simtest;

namespace {

// ---- firmware descriptor ----

TEST(FirmwareDescriptor, Crc32IsTheIeeeCrc)
{
    const char *s = "123456789";
    EXPECT_EQ(dFw_crc32(0, std::span(reinterpret_cast<const std::uint8_t *>(s), 9)), 0xCBF43926u);
    // Continued over two pieces it is the same.
    std::uint32_t c = dFw_crc32(0, std::span(reinterpret_cast<const std::uint8_t *>(s), 4));
    EXPECT_EQ(dFw_crc32(c, std::span(reinterpret_cast<const std::uint8_t *>(s) + 4, 5)), 0xCBF43926u);
}

TEST(FirmwareDescriptor, FillThenCheckAndLayout)
{
    std::vector<std::uint8_t> f(dSIM_FLASH_SIZE, 0xFF);
    for (std::uint32_t a = 0x3000; a < 0x50000; ++a) f[a] = static_cast<std::uint8_t>(a * 31);
    ASSERT_TRUE(bFw_descriptor_fill(f, "TW0A.00.26.00", "325"));
    FW_descriptor d{};
    ASSERT_TRUE(bFw_descriptor_check(f, &d));
    EXPECT_STREQ(d.szVersion, "TW0A.00.26.00");
    EXPECT_STREQ(d.szRelease, "325");
    EXPECT_EQ(std::memcmp(&f[0x3800], "TWSIMAPP", 8), 0);
    EXPECT_EQ(simbe::get32(f, 0x382C), 0x3000u);
    EXPECT_EQ(simbe::get32(f, 0x3830), 0x50000u);
    EXPECT_EQ(f[0x3822], '3');
    EXPECT_EQ(f[0x382A], 0);
    EXPECT_TRUE(std::all_of(f.begin() + 0x3838, f.begin() + 0x3880, [](std::uint8_t b) { return b == 0; }));
    // The CRC is over the range with the descriptor taken as erased.
    std::vector<std::uint8_t> g(f);
    std::fill_n(g.begin() + 0x3800, 128, std::uint8_t{0xFF});
    EXPECT_EQ(simbe::get32(f, 0x3834), dFw_crc32(0, std::span(g).subspan(0x3000, 0x4D000)));
}

TEST(FirmwareDescriptor, ChangedOrMissingBytesMakeItInvalid)
{
    std::vector<std::uint8_t> f(dSIM_FLASH_SIZE, 0xFF);
    vSim_put_application(f, "TW0A.00.24.00", "323");
    ASSERT_TRUE(bFw_descriptor_check(f, nullptr));
    auto g = f;
    g[0x4FFFF] ^= 1; // last covered byte
    EXPECT_FALSE(bFw_descriptor_check(g, nullptr));
    g = f;
    g[0x50000] ^= 1; // outside the range: still valid
    EXPECT_TRUE(bFw_descriptor_check(g, nullptr));
    g = f;
    std::fill_n(g.begin() + 0x10000, 0x10000, std::uint8_t{0xFF}); // EB9 erased
    EXPECT_FALSE(bFw_descriptor_check(g, nullptr));
    g = f;
    g[0x3800] = 'X'; // magic
    EXPECT_FALSE(bFw_descriptor_check(g, nullptr));
}

TEST(FirmwareDescriptor, RefusesUnsoundRanges)
{
    std::vector<std::uint8_t> f(dSIM_FLASH_SIZE, 0xFF);
    EXPECT_FALSE(bFw_descriptor_fill(f, "TW0A.00.26.00", "325", 0x3900, 0x50000)); // misses the descriptor
    EXPECT_FALSE(bFw_descriptor_fill(f, "TW0A.00.26.00", "325", 0x3000, 0x70000)); // past the flash
    EXPECT_FALSE(bFw_descriptor_fill(f, "TW0A.00.26.00", "12345678", 0x3000, 0x50000));
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// ---- handpiece file ----

TEST(HandpieceFile, RoundTripAndNoTemporaryLeft)
{
    Sim_new_options o;
    o.szSerial = "K7";
    Sim_state st;
    ASSERT_TRUE(bSim_new(o, &st, nullptr));
    Sim_fault f;
    ASSERT_TRUE(bSim_fault_parse("write:addr=0x4000,times=2", &f, nullptr));
    st.qFaults.push_back(f);
    const std::string path = temp_file("roundtrip");
    std::string why;
    ASSERT_TRUE(bSim_save(path, st, &why)) << why;
    ASSERT_TRUE(bSim_save(path, st, &why)) << why; // replacing an existing file
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    Sim_state back;
    ASSERT_TRUE(bSim_load(path, &back, &why)) << why;
    EXPECT_EQ(qbySim_serialize(back), qbySim_serialize(st));
    std::filesystem::remove(path);
}

TEST(HandpieceFile, DamagedFilesAreRefused)
{
    Sim_state st;
    ASSERT_TRUE(bSim_new(Sim_new_options{}, &st, nullptr));
    auto bytes = qbySim_serialize(st);
    std::string why;
    Sim_state out;
    EXPECT_FALSE(bSim_parse(std::span(bytes).first(bytes.size() - 1), &out, &why));
    auto bad = bytes;
    bad[0] = 'X';
    EXPECT_FALSE(bSim_parse(bad, &out, &why));
    EXPECT_TRUE(bSim_parse(bytes, &out, &why)) << why;
}

TEST(HandpieceFile, NewRefusesUnknownVersions)
{
    Sim_new_options o;
    o.szVersion = "TW0A.00.21.00";
    Sim_state st;
    std::string why;
    EXPECT_FALSE(bSim_new(o, &st, &why));
    o.iKind = SIM_KIND_TW_USB;
    o.szVersion = "TW0A.00.26.00";
    EXPECT_FALSE(bSim_new(o, &st, &why));
    o.szVersion = "TW0A.00.19.00";
    EXPECT_TRUE(bSim_new(o, &st, &why)) << why;
}

class FilePersistence : public Handpiece {
protected:
    void SetUp() override
    {
        Handpiece::SetUp();
        make(Sim_new_options{});
    }
};

TEST_F(FilePersistence, FlashChangesReachTheFileWithinAMoment)
{
    now += 1000;
    ASSERT_TRUE(pc.control(9, 12)); // the first change after a quiet time is written at once
    Sim_state st = file_state();
    EXPECT_TRUE(std::all_of(st.qbyFlash.begin() + 0x40000, st.qbyFlash.begin() + 0x50000,
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(st.bApp_programmed, 1u);
    ASSERT_TRUE(pc.write(0x40000, {0xA5})); // within the burst: not yet
    EXPECT_EQ(file_state().qbyFlash[0x40000], 0xFF);
    now += 300;
    std::vector<std::uint8_t> b;
    ASSERT_TRUE(pc.read(0xFF2400, 4, b)); // the next request after the gap writes it
    EXPECT_EQ(file_state().qbyFlash[0x40000], 0xA5);
}

TEST_F(FilePersistence, ResetAndFlushWriteAtOnce)
{
    now += 1000;
    ASSERT_TRUE(pc.control(9, 12));
    ASSERT_TRUE(pc.write(0x40000, {0x5A}));
    vSim_flush(dev);
    EXPECT_EQ(file_state().qbyFlash[0x40000], 0x5A);
    ASSERT_TRUE(pc.write(0x40080, {0x66}));
    ASSERT_TRUE(pc.control(10, 0));
    EXPECT_EQ(file_state().qbyFlash[0x40080], 0x66);
}

// A change the handpiece file cannot keep is reported, not passed over: the request
// fails and the handpiece stays away until the file can be written again.
TEST_F(FilePersistence, AFailedSaveFailsTheRequestAndTakesTheHandpieceAway)
{
    now += 1000;
    std::filesystem::create_directory(path + ".tmp"); // the new file cannot be made
    EXPECT_FALSE(pc.control(9, 12));
    EXPECT_TRUE(bSim_save_failed(dev));
    EXPECT_FALSE(open());
    std::vector<std::uint8_t> b;
    EXPECT_FALSE(pc.read(0xFF2400, 4, b));
    EXPECT_EQ(file_state().bApp_programmed, 0u) << "the file still holds the state before";
    std::filesystem::remove(path + ".tmp");
    now += 100;
    EXPECT_TRUE(open());
    EXPECT_FALSE(bSim_save_failed(dev));
    EXPECT_EQ(file_state().bApp_programmed, 1u) << "saved once it could be";
}

TEST(SimFile, SaveRefusesMoreFaultRulesThanTheLoaderTakes)
{
    Sim_state st;
    ASSERT_TRUE(bSim_new(Sim_new_options{}, &st, nullptr));
    Sim_fault f;
    ASSERT_TRUE(bSim_fault_parse("erase:block=3", &f, nullptr));
    st.qFaults.assign(dSIM_MAX_FAULTS, f);
    const std::string path = simtest::temp_file("faults");
    std::string why;
    ASSERT_TRUE(bSim_save(path, st, &why)) << why;
    Sim_state back;
    EXPECT_TRUE(bSim_load(path, &back, &why)) << why;
    st.qFaults.push_back(f);
    EXPECT_FALSE(bSim_save(path, st, &why));
    EXPECT_NE(why.find("at most 1000 rules"), std::string::npos) << why;
    EXPECT_TRUE(bSim_load(path, &back, &why)) << "the file is still usable: " << why;
    EXPECT_EQ(back.qFaults.size(), dSIM_MAX_FAULTS);
}

// Raw bytes of the handpiece file.
static std::vector<std::uint8_t> raw_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}
static void write_raw(const std::string &path, const std::vector<std::uint8_t> &v)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size()));
}
static void add_section(std::vector<std::uint8_t> &v, const char *tag, std::size_t n)
{
    v.insert(v.end(), tag, tag + 4);
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    v.insert(v.end(), n, 0x77);
}

TEST(HandpieceFile, FlashOffsetIsWhereTheSerializedFlashStarts)
{
    Sim_state st;
    std::string why;
    ASSERT_TRUE(bSim_new(Sim_new_options{}, &st, &why)) << why;
    Sim_fault f;
    f.iType = SIM_FAULT_FLIP;
    st.qFaults = {f, f};
    const auto v = qbySim_serialize(st);
    ASSERT_EQ(dSim_flash_offset(st), v.size() - dSIM_FLASH_SIZE);
    EXPECT_EQ(std::string(v.begin() + static_cast<long>(dSim_flash_offset(st)) - 8,
                          v.begin() + static_cast<long>(dSim_flash_offset(st)) - 4),
              "FLSH");
}

TEST_F(FilePersistence, FlashAloneIsWrittenInPlaceLeavingTheRestOfTheFile)
{
    now += 1000;
    ASSERT_TRUE(pc.control(9, 12)); // new firmware pending: written whole, at once
    // A section this program does not know, after the flash: a whole rewrite would drop it.
    std::vector<std::uint8_t> v = raw_file(path);
    add_section(v, "XTRA", 16);
    write_raw(path, v);
    ASSERT_TRUE(pc.control(9, 11)); // from now on flash alone changes
    ASSERT_TRUE(pc.write(0x40000, {0xA5, 0x5A}));
    ASSERT_TRUE(pc.write(0x40080, {0x11}));
    vSim_flush(dev);
    const auto after = raw_file(path);
    ASSERT_EQ(after.size(), v.size());
    EXPECT_EQ(std::string(after.end() - 24, after.end() - 20), "XTRA");
    const Sim_state st = file_state();
    EXPECT_EQ(st.qbyFlash[0x40000], 0xA5);
    EXPECT_EQ(st.qbyFlash[0x40001], 0x5A);
    EXPECT_EQ(st.qbyFlash[0x40080], 0x11);
    EXPECT_EQ(st.qbyFlash[0x40100], 0xFF);
    EXPECT_EQ(st.qbyFlash, Sim_state_of(dev).qbyFlash);
}

TEST_F(FilePersistence, AFileChangedMeanwhileIsRewrittenWhole)
{
    // Someone rewrote the file with the flash further back: the device does not write
    // into the wrong place but rewrites the whole file.
    const Sim_state before = file_state();
    std::vector<std::uint8_t> v(qbySim_serialize(before));
    std::vector<std::uint8_t> moved(v.begin(), v.begin() + static_cast<long>(dSim_flash_offset(before)) - 8);
    add_section(moved, "XTRA", 40);
    moved.insert(moved.end(), v.begin() + static_cast<long>(dSim_flash_offset(before)) - 8, v.end());
    write_raw(path, moved);
    now += 1000;
    ASSERT_TRUE(pc.control(9, 12));
    ASSERT_TRUE(pc.write(0x40000, {0xC3}));
    vSim_flush(dev);
    const Sim_state st = file_state();
    EXPECT_EQ(st.qbyFlash[0x40000], 0xC3);
    EXPECT_EQ(st.qbyFlash, Sim_state_of(dev).qbyFlash);
    EXPECT_EQ(raw_file(path), qbySim_serialize(Sim_state_of(dev)));
    EXPECT_FALSE(bSim_save_failed(dev));
}

TEST(HandpieceFile, WriteFlashInPlaceRefusesWrongOffsetsAndRanges)
{
    Sim_state st;
    std::string why;
    ASSERT_TRUE(bSim_new(Sim_new_options{}, &st, &why)) << why;
    const std::string path = simtest::temp_file("inplace");
    ASSERT_TRUE(bSim_save(path, st, &why)) << why;
    const auto v = raw_file(path);
    const std::size_t ofs = dSim_flash_offset(st);
    const std::pair<std::uint32_t, std::uint32_t> outside[] = {{dSIM_FLASH_SIZE - 64, 128}};
    EXPECT_FALSE(bSim_write_flash(path, st, ofs, outside, &why));
    const std::pair<std::uint32_t, std::uint32_t> inside[] = {{0x100, 128}};
    EXPECT_FALSE(bSim_write_flash(path, st, ofs + 4, inside, &why));
    EXPECT_FALSE(bSim_write_flash(path + ".none", st, ofs, inside, &why));
    EXPECT_EQ(raw_file(path), v); // nothing written by a refused call
    st.qbyFlash[0x100] = 0x12;
    st.qbyFlash[0x17F] = 0x34;
    EXPECT_TRUE(bSim_write_flash(path, st, ofs, inside, &why)) << why;
    EXPECT_EQ(raw_file(path), qbySim_serialize(st));
    std::filesystem::remove(path);
}

// ---- fault plan ----

struct Rule_case {
    const char *text;
    bool ok;
};
class FaultText : public ::testing::TestWithParam<Rule_case> {};
TEST_P(FaultText, Parses)
{
    Sim_fault f;
    std::string why;
    EXPECT_EQ(bSim_fault_parse(GetParam().text, &f, &why), GetParam().ok) << GetParam().text << ": " << why;
}
INSTANTIATE_TEST_SUITE_P(
    Rules, FaultText,
    ::testing::Values(Rule_case{"unplug:after=5", true}, Rule_case{"unplug:after=5,kind=write,back-ms=2000", true},
                      Rule_case{"unplug:after=0,kind=control,back-opens=3", true}, Rule_case{"unplug", false},
                      Rule_case{"unplug:after=x", false}, Rule_case{"unplug:after=1,kind=sideways", false},
                      Rule_case{"erase:block=3", true}, Rule_case{"erase:block=14", false}, Rule_case{"erase", false},
                      Rule_case{"write:addr=0x4000,times=2", true}, Rule_case{"erase:sector=14,code=5", true},
                      Rule_case{"erase:sector=9", false}, Rule_case{"erase:sector=50", true}, Rule_case{"jump", true},
                      Rule_case{"jump:times=2", true}, Rule_case{"unplug:after=1,kind=erase", true},
                      Rule_case{"write:times=2", false}, Rule_case{"flip:addr=0xFF2C10,xor=0x01", true},
                      Rule_case{"flip:addr=1,xor=0", false}, Rule_case{"inquiry", true}, Rule_case{"boot-nocat", true},
                      Rule_case{"melt", false}, Rule_case{"write:addr=1,block=2", false}));

class Faults : public Handpiece {
protected:
    void with(std::initializer_list<const char *> rules)
    {
        Sim_state st;
        ASSERT_TRUE(bSim_new(Sim_new_options{}, &st, nullptr));
        for (const char *r : rules) {
            Sim_fault f;
            std::string why;
            ASSERT_TRUE(bSim_fault_parse(r, &f, &why)) << why;
            st.qFaults.push_back(f);
        }
        make_from(st);
    }
    bool read_ok()
    {
        std::vector<std::uint8_t> b;
        return pc.read(0xFF2400, 4, b);
    }
};

TEST_F(Faults, UnplugAfterNReadsComesBackAfterTime)
{
    with({"unplug:after=3,kind=read,back-ms=2000"});
    std::vector<std::uint8_t> lamp(64, 0);
    lamp[3] = 1;
    lamp[11] = 1;
    EXPECT_TRUE(pc.write(0xFF2700, lamp)); // writes do not count
    EXPECT_TRUE(read_ok());
    EXPECT_TRUE(read_ok());
    EXPECT_TRUE(read_ok());
    EXPECT_FALSE(read_ok());
    EXPECT_FALSE(pc.write(0xFF2700, lamp)); // every request now fails
    EXPECT_FALSE(open());
    now += 1999;
    EXPECT_FALSE(open());
    now += 2;
    ASSERT_TRUE(open());
    EXPECT_TRUE(read_ok());
    EXPECT_TRUE(read_ok()); // the rule has fired once and stays quiet
    EXPECT_NE(szSim_fault_text(file_state().qFaults[0]).find("fired"), std::string::npos);
}

TEST_F(Faults, UnplugComesBackAfterOpenAttempts)
{
    with({"unplug:after=0,kind=control,back-opens=2"});
    EXPECT_FALSE(pc.control(11, 0));
    EXPECT_FALSE(open());
    EXPECT_FALSE(open());
    EXPECT_TRUE(open());
    EXPECT_TRUE(pc.control(11, 0));
}

TEST_F(Faults, EraseOfOneBlockFails)
{
    with({"erase:block=5"});
    EXPECT_TRUE(pc.control(9, 4));
    EXPECT_FALSE(pc.control(9, 5));
    std::vector<std::uint8_t> b;
    ASSERT_TRUE(pc.read(0x5000, 16, b));
    EXPECT_FALSE(std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0xFF; }));
    EXPECT_FALSE(pc.control(9, 5)); // every time (no times= given)
}

TEST_F(Faults, NextKWritesAtAnAddressFail)
{
    with({"write:addr=0x4010,times=2"});
    ASSERT_TRUE(pc.control(9, 4));
    EXPECT_FALSE(pc.write(0x4000, {1}));
    EXPECT_FALSE(pc.write(0x4000, {1}));
    EXPECT_TRUE(pc.write(0x4000, {1})); // the third write goes through
    EXPECT_TRUE(pc.write(0x4080, {2})); // other units never failed
    auto cat = pc.catalogue();
    EXPECT_TRUE(pc.command({0x1, 0, 1})); // RAM writes elsewhere are not affected
}

TEST_F(Faults, FlipChangesOneReadBackByteOnce)
{
    with({"flip:addr=0xFF2402,xor=0x10"});
    std::vector<std::uint8_t> a, b;
    ASSERT_TRUE(pc.read(0xFF2400, 8, a));
    ASSERT_TRUE(pc.read(0xFF2400, 8, b));
    EXPECT_EQ(a[2] ^ 0x10, b[2]);
    EXPECT_EQ(a[0], b[0]);
    ASSERT_TRUE(pc.read(0xFF2400, 8, a));
    EXPECT_EQ(a, b);
}

// ---- H8SX boot program ----

class Chip : public Handpiece {
protected:
    void SetUp() override
    {
        Handpiece::SetUp();
        Sim_new_options o;
        o.iKind = SIM_KIND_BOOT;
        make(o);
    }
    std::vector<std::uint8_t> ask(const std::vector<std::uint8_t> &f)
    {
        std::vector<std::uint8_t> r;
        if (!pc.out(f) || !pc.in(r, 128)) return {};
        return r;
    }
    bool sum_ok(const std::vector<std::uint8_t> &r)
    {
        std::uint8_t s = 0;
        for (auto b : r) s = static_cast<std::uint8_t>(s + b);
        return s == 0 && r.size() >= 3 && r[1] == r.size() - 3;
    }
    void connect()
    {
        ASSERT_EQ(ask({0x55}), std::vector<std::uint8_t>({0xE6}));
        auto dev = ask({0x20});
        ASSERT_TRUE(sum_ok(dev));
        ASSERT_EQ(dev[0], 0x30);
        std::vector<std::uint8_t> code(dev.begin() + 4, dev.begin() + 8);
        ASSERT_EQ(ask(frame({0x10, 4, code[0], code[1], code[2], code[3]})), std::vector<std::uint8_t>({
                                                                                 0x06,
                                                                             }));
        auto clk = ask({0x21});
        ASSERT_TRUE(sum_ok(clk));
        ASSERT_EQ(ask(frame({0x11, 1, clk[3]})), std::vector<std::uint8_t>({0x06}));
        auto ratios = ask({0x22});
        ASSERT_TRUE(sum_ok(ratios));
        ASSERT_TRUE(sum_ok(ask({0x23})));
        auto ub = ask({0x25});
        ASSERT_TRUE(sum_ok(ub));
        ASSERT_TRUE(sum_ok(ask({0x26})));
        auto unit = ask({0x27});
        ASSERT_TRUE(sum_ok(unit));
        ASSERT_EQ((unit[2] << 8) | unit[3], 128);
        ASSERT_EQ(ask(frame({0x3F, 7, 0x00, 0x00, 0x04, 0xB0, ratios[3], ratios[5], ratios[4]})),
                  std::vector<std::uint8_t>({0x06}));
        ASSERT_EQ(ask({0x06}), std::vector<std::uint8_t>({0x06}));
        ASSERT_EQ(ask({0x40}), std::vector<std::uint8_t>({0x06}));
        auto st = ask({0x4F});
        ASSERT_FALSE(st.empty());
        ASSERT_EQ(st[0], 0x5F);
    }
};

TEST_F(Chip, DescriptorIsTheRenesasBootDevice)
{
    std::vector<std::uint8_t> d(18);
    std::uint32_t got = 0;
    ASSERT_TRUE(pc.req(dSIM_REN_DESCRIPTOR, {}, d, &got));
    EXPECT_EQ(d[8] | (d[9] << 8), 0x045B);
    EXPECT_EQ(d[10] | (d[11] << 8), 0x0025);
}

TEST_F(Chip, InquiryRepliesAreChecksummedAndPlausible)
{
    connect();
}

TEST_F(Chip, BadChecksumAndWrongDeviceCodeAreAnsweredWithErrors)
{
    ASSERT_EQ(ask({0x55}), std::vector<std::uint8_t>({0xE6}));
    auto f = frame({0x10, 4, '1', '6', '5', '3'});
    f.back() ^= 1;
    EXPECT_EQ(ask(f), std::vector<std::uint8_t>({0x90, 0x11}));
    EXPECT_EQ(ask(frame({0x10, 4, '9', '9', '9', '9'})), std::vector<std::uint8_t>({0x90, 0x21}));
    // The clock cannot be chosen before the device.
    EXPECT_EQ(ask(frame({0x11, 1, 0})), std::vector<std::uint8_t>({0x91, 0x22}));
}

TEST_F(Chip, EraseAndProgramTheUserArea)
{
    connect();
    EXPECT_EQ(ask({0x48}), std::vector<std::uint8_t>({0x06}));
    EXPECT_EQ(ask(frame({0x58, 1, 4})), std::vector<std::uint8_t>({0x06}));
    EXPECT_EQ(ask(frame({0x58, 1, 14})), std::vector<std::uint8_t>({0xD8, 0x29}));
    EXPECT_EQ(ask(frame({0x58, 1, 0xFF})), std::vector<std::uint8_t>({0x06}));
    EXPECT_EQ(ask({0x43}), std::vector<std::uint8_t>({0x06}));
    std::vector<std::uint8_t> p = {0x50, 0x00, 0x00, 0x40, 0x00};
    for (int i = 0; i < 128; ++i) p.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(ask(frame(p)), std::vector<std::uint8_t>({0x06}));
    EXPECT_EQ(ask(frame(p)), std::vector<std::uint8_t>({0xD0, 0x53})); // not erased any more
    p[4] = 0x10;                                                       // not on a unit boundary
    EXPECT_EQ(ask(frame(p)), std::vector<std::uint8_t>({0xD0, 0x2A}));
    EXPECT_EQ(ask(frame({0x50, 0xFF, 0xFF, 0xFF, 0xFF})), std::vector<std::uint8_t>({0x06}));
    std::vector<std::uint8_t> f(16);
    ASSERT_TRUE(bSim_peek(dev, 0x4000, f));
    EXPECT_EQ(f[15], 15);
    vSim_flush(dev);
    EXPECT_EQ(file_state().qbyFlash[0x4001], 1);
}

TEST_F(Chip, TransitionToProgrammingErasesTheWholeFlash)
{
    Sim_state st = file_state();
    for (std::size_t i = 0; i < st.qbyFlash.size(); i += 0x1000) st.qbyFlash[i] = 0x12;
    make_from(st);
    connect();
    std::vector<std::uint8_t> f(0x60000);
    ASSERT_TRUE(bSim_peek(dev, 0, f));
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](std::uint8_t b) { return b == 0xFF; }));
    vSim_flush(dev);
    EXPECT_EQ(file_state().qbyFlash[0x5F000], 0xFF);
}

TEST_F(Chip, NewBitRateNeedsOneOfferedRatioPerClock)
{
    ASSERT_EQ(ask({0x55}), std::vector<std::uint8_t>({0xE6}));
    ASSERT_EQ(ask(frame({0x10, 4, '1', '6', '5', '3'})), std::vector<std::uint8_t>({0x06}));
    ASSERT_EQ(ask(frame({0x11, 1, 0})), std::vector<std::uint8_t>({0x06}));
    auto ratios = ask({0x22});
    ASSERT_TRUE(sum_ok(ratios));
    ASSERT_EQ(ratios[2], 2); // two clocks
    // Three ratios for two clocks, a ratio the chip does not offer, and a clock
    // outside its operating range are refused; then the right frame is taken.
    EXPECT_EQ(ask(frame({0x3F, 7, 0, 0, 0x04, 0xB0, 3, 2, 4})), std::vector<std::uint8_t>({0xBF, 0x26}));
    EXPECT_EQ(ask(frame({0x3F, 7, 0, 0, 0x04, 0xB0, 2, 1, 4})), std::vector<std::uint8_t>({0xBF, 0x26}));
    EXPECT_EQ(ask(frame({0x3F, 7, 0, 0, 0x04, 0xB0, 2, 4, 4})), std::vector<std::uint8_t>({0xBF, 0x27}));
    EXPECT_EQ(ask(frame({0x3F, 7, 0, 0, 0x04, 0xB0, 2, 2, 4})), std::vector<std::uint8_t>({0x06}));
}

TEST_F(Chip, ProgrammingFrameMustCarryAWholeUnit)
{
    connect();
    EXPECT_EQ(ask({0x43}), std::vector<std::uint8_t>({0x06}));
    std::vector<std::uint8_t> p = {0x50, 0x00, 0x00, 0x10, 0x00};
    for (int i = 0; i < 100; ++i) p.push_back(0x33);
    EXPECT_EQ(ask(frame(p)), std::vector<std::uint8_t>({0xD0, 0x11}));
    std::vector<std::uint8_t> f(128);
    ASSERT_TRUE(bSim_peek(dev, 0x1000, f));
    EXPECT_EQ(f[0], 0xFF);
}

TEST_F(Chip, NotInitialisedChipNeverAnswersTheBitRate)
{
    Sim_state st = file_state();
    Sim_fault f;
    ASSERT_TRUE(bSim_fault_parse("inquiry", &f, nullptr));
    st.qFaults.push_back(f);
    make_from(st);
    ASSERT_TRUE(pc.out({0x55}));
    std::vector<std::uint8_t> r;
    EXPECT_FALSE(pc.in(r, 1));
}

TEST_F(Chip, PowerCycleAskedByHandsimStartsTheBootProgramAfresh)
{
    connect();
    // Past its inquiry, the chip does not take a new one (it needs a power cycle).
    ASSERT_NE(ask({0x55}), std::vector<std::uint8_t>({0xE6}));
    const std::uint32_t old_gen = gen;
    ASSERT_TRUE(bSim_ask_power_cycle(path, nullptr));
    // The old connection dies within 100 ms while requests go on ...
    now += 100;
    EXPECT_FALSE(pc.out({0x55}));
    EXPECT_FALSE(std::filesystem::exists(szSim_power_marker(path)));
    // ... and the next open finds the boot program at its beginning.
    ASSERT_TRUE(open());
    EXPECT_NE(gen, old_gen);
    EXPECT_EQ(ask({0x55}), std::vector<std::uint8_t>({0xE6}));
    // Taken once: the next open is no power cycle.
    const std::uint32_t now_gen = gen;
    ASSERT_TRUE(open());
    EXPECT_EQ(gen, now_gen);
}

TEST_F(Chip, PowerCycleAtOpenTakesTheModeSwitchAndAStaleMarkerIsDropped)
{
    // A Pocket running its firmware; the switch moved to boot mode while it runs.
    vSim_destroy(dev);
    dev = nullptr;
    std::filesystem::remove(path);
    Sim_new_options o;
    o.iKind = SIM_KIND_POCKET;
    make(o);
    ASSERT_EQ(iSim_run_mode(dev), SIM_RUN_APP);
    Sim_state st = file_state();
    st.iKind = SIM_KIND_BOOT;
    std::string why;
    ASSERT_TRUE(bSim_save(path, st, &why)) << why;
    // Without a power cycle nothing changes.
    ASSERT_TRUE(open());
    EXPECT_EQ(iSim_run_mode(dev), SIM_RUN_APP);
    ASSERT_TRUE(bSim_ask_power_cycle(path, nullptr));
    ASSERT_TRUE(open());
    EXPECT_EQ(iSim_run_mode(dev), SIM_RUN_CHIPBOOT);
    EXPECT_EQ(ask({0x55}), std::vector<std::uint8_t>({0xE6}));
    vSim_flush(dev);
    EXPECT_EQ(file_state().iKind, SIM_KIND_BOOT);
    // A marker left while no program ran is taken by the power-up at load.
    ASSERT_TRUE(bSim_ask_power_cycle(path, nullptr));
    reopen_file();
    EXPECT_FALSE(std::filesystem::exists(szSim_power_marker(path)));
}

// ---- first-generation EZ-USB handpiece ----

class TwUsb : public Handpiece {
protected:
    void SetUp() override
    {
        Handpiece::SetUp();
        Sim_new_options o;
        o.iKind = SIM_KIND_TW_USB;
        o.szVersion = "TW0A.00.20.00";
        make(o);
    }
    bool pipe_write(std::uint32_t pipe, std::vector<std::uint8_t> data)
    {
        std::vector<std::uint8_t> in = {static_cast<std::uint8_t>(pipe), 0, 0, 0};
        std::uint32_t got = 0;
        return pc.req(dSIM_EZ_BULK_WRITE, in, data, &got) && got == data.size();
    }
    std::vector<std::uint8_t> pipe_read(std::uint32_t pipe, std::uint32_t n)
    {
        std::vector<std::uint8_t> in = {static_cast<std::uint8_t>(pipe), 0, 0, 0}, out(n);
        std::uint32_t got = 0;
        if (!pc.req(dSIM_EZ_BULK_READ, in, out, &got)) return {};
        out.resize(got);
        return out;
    }
    std::vector<std::uint8_t> cmd(std::uint8_t c, std::uint32_t a, std::uint8_t n)
    {
        return {c,
                static_cast<std::uint8_t>(a >> 24),
                static_cast<std::uint8_t>(a >> 16),
                static_cast<std::uint8_t>(a >> 8),
                static_cast<std::uint8_t>(a),
                n};
    }
    // Writes a loader into internal RAM (0x00801000..0x00801E3F) as the PC does, in
    // 64-byte memory commands: the marker, a body and the CRC-32 of all before it.
    void put_loader()
    {
        std::vector<std::uint8_t> image(0xE40);
        std::memcpy(image.data(), "TWLOADER", 8);
        for (std::size_t i = 8; i < image.size() - 4; ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
        simbe::put32(image, image.size() - 4, dSim_digest(std::span(image).first(image.size() - 4)));
        for (std::uint32_t at = 0; at < image.size(); at += 64) {
            ASSERT_TRUE(pipe_write(2, cmd(0x22, 0x00801000 + at, 64)));
            ASSERT_TRUE(pipe_write(3, std::vector<std::uint8_t>(image.begin() + at, image.begin() + at + 64)));
            ASSERT_EQ(pipe_read(0, 3)[0], 0x22);
        }
    }
    // Downloads the loader and starts it.
    void start_loader()
    {
        put_loader();
        ASSERT_TRUE(pipe_write(2, {0xAB, 0, 0}));
        ASSERT_EQ(pipe_read(0, 3), std::vector<std::uint8_t>({0xAB, 0, 0}));
    }
};

TEST_F(TwUsb, OnlyTheEzUsbRequestsAnswer)
{
    std::vector<std::uint8_t> d(18);
    std::uint32_t got = 0;
    EXPECT_FALSE(pc.req(dSIM_REN_DESCRIPTOR, {}, d, &got));
    ASSERT_TRUE(pc.req(dSIM_EZ_DESCRIPTOR, {}, d, &got));
    EXPECT_EQ(d[10] | (d[11] << 8), 0x5061);
    EXPECT_EQ(iSim_driver(dev), 2u);
}

TEST_F(TwUsb, ReadMemoryEchoesTheCommandThenSendsData)
{
    ASSERT_TRUE(pipe_write(2, cmd(0x23, 0x80800000, 64)));
    auto st = pipe_read(0, 3);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0], 0x23);
    auto data = pipe_read(1, 64);
    ASSERT_EQ(data.size(), 64u);
    const std::uint32_t ver = simbe::get32(data, 0);
    EXPECT_EQ(ver >> 24, 0x80u);
    // The identity record at the catalogue's first address.
    ASSERT_TRUE(pipe_write(2, cmd(0x23, ver + 78, 14)));
    ASSERT_EQ(pipe_read(0, 3)[0], 0x23);
    auto v = pipe_read(1, 14);
    EXPECT_EQ(text_at(v, 0, 14), "TW0A.00.20.00");
}

TEST_F(TwUsb, SetupLivesInExternalFlashAndIsUpdatedThroughTheLoader)
{
    ASSERT_TRUE(pipe_write(2, cmd(0x23, 0x80800004, 4)));
    ASSERT_EQ(pipe_read(0, 3)[0], 0x23);
    const std::uint32_t setup = simbe::get32(pipe_read(1, 4), 0);
    EXPECT_EQ(setup, 0x80010000u);
    // Without the loader flash does not take the write.
    ASSERT_TRUE(pipe_write(2, cmd(0x22, setup, 4)));
    ASSERT_TRUE(pipe_write(3, {0, 0, 0, 7}));
    EXPECT_EQ(pipe_read(0, 3)[0], 0xFF);
    start_loader();
    // Programming over bytes that are not erased fails.
    ASSERT_TRUE(pipe_write(2, cmd(0x22, setup, 4)));
    ASSERT_TRUE(pipe_write(3, {0, 0, 0, 7}));
    EXPECT_EQ(pipe_read(0, 3)[0], 0xFF);
    ASSERT_TRUE(pipe_write(2, {0x21, 18, 0})); // external sector 8 = 0x80010000
    ASSERT_EQ(pipe_read(0, 3)[1], 0);
    ASSERT_TRUE(pipe_write(2, cmd(0x22, setup, 4)));
    ASSERT_TRUE(pipe_write(3, {0, 0, 0, 7}));
    EXPECT_EQ(pipe_read(0, 3)[0], 0x22);
    ASSERT_TRUE(pipe_write(2, cmd(0x23, setup, 4)));
    pipe_read(0, 3);
    EXPECT_EQ(pipe_read(1, 4), std::vector<std::uint8_t>({0, 0, 0, 7}));
}

TEST_F(TwUsb, OutsideTheWindowsIsAnInvalidCommand)
{
    ASSERT_TRUE(pipe_write(2, cmd(0x23, 0x00802000, 16)));
    EXPECT_EQ(pipe_read(0, 3)[0], 0x84);
    EXPECT_TRUE(pipe_read(1, 16).empty());
}

TEST_F(TwUsb, WriteRamThenReadItBack)
{
    ASSERT_TRUE(pipe_write(2, cmd(0x22, 0x00800100, 4)));
    ASSERT_TRUE(pipe_write(3, {1, 2, 3, 4}));
    EXPECT_EQ(pipe_read(0, 3)[0], 0x22);
    ASSERT_TRUE(pipe_write(2, cmd(0x23, 0x00800100, 4)));
    EXPECT_EQ(pipe_read(0, 3)[0], 0x23);
    EXPECT_EQ(pipe_read(1, 4), std::vector<std::uint8_t>({1, 2, 3, 4}));
}

TEST_F(TwUsb, EraseNeedsTheLoaderAndReportsItsResult)
{
    ASSERT_TRUE(pipe_write(2, {0x21, 12, 0}));
    auto st = pipe_read(0, 3);
    EXPECT_EQ(st[0], 0x21);
    EXPECT_EQ(st[1], 5); // no loader running: the main processor does not answer
    start_loader();
    ASSERT_TRUE(pipe_write(2, {0x21, 12, 0}));
    st = pipe_read(0, 3);
    EXPECT_EQ(st[0], 0x21);
    EXPECT_EQ(st[1], 0);
    EXPECT_EQ(file_state().qbyFlash[0x20000 + 2 * 0x2000], 0xFF);
    ASSERT_TRUE(pipe_write(2, {0x21, 9, 0}));
    EXPECT_EQ(pipe_read(0, 3)[0], 0x84);
}

// The reset restarts the main processor; the USB controller stays connected, confirms
// the reset and answers for the main processor while it restarts.
TEST_F(TwUsb, ResetComesBackWithoutTheLoader)
{
    start_loader();
    ASSERT_TRUE(pipe_write(2, {0xAA, 0, 0}));
    EXPECT_EQ(pipe_read(0, 3), std::vector<std::uint8_t>({0xAA, 0, 0}));
    EXPECT_TRUE(open()) << "the USB device stays";
    ASSERT_TRUE(pipe_write(2, cmd(0x23, 0x80800000, 4)));
    EXPECT_EQ(pipe_read(0, 3)[0], 0xFF) << "the main processor is restarting";
    now += Sim_state_of(dev).dReset_ms + 1;
    ASSERT_TRUE(pipe_write(2, cmd(0x23, 0x80800000, 4)));
    EXPECT_EQ(pipe_read(0, 3)[0], 0x23);
    EXPECT_EQ(pipe_read(1, 4).size(), 4u);
    ASSERT_TRUE(pipe_write(2, {0x21, 12, 0}));
    EXPECT_EQ(pipe_read(0, 3)[1], 5) << "the loader is gone";
}

TEST_F(TwUsb, JumpIsAnsweredOnlyByAWholeLoader)
{
    ASSERT_TRUE(pipe_write(2, {0xAB, 0, 0}));
    EXPECT_TRUE(pipe_read(0, 3).empty()) << "nothing in RAM: no answer";
    put_loader();
    // One byte of the loader changed: its check fails and it does not answer either.
    ASSERT_TRUE(pipe_write(2, cmd(0x22, 0x00801100, 1)));
    ASSERT_TRUE(pipe_write(3, {0x5A}));
    pipe_read(0, 3);
    ASSERT_TRUE(pipe_write(2, {0xAB, 0, 0}));
    EXPECT_TRUE(pipe_read(0, 3).empty());
    start_loader();
}

TEST_F(TwUsb, FaultRulesOfTheLoader)
{
    Sim_state st = file_state();
    for (const char *rule : {"jump:times=1", "erase:sector=20,code=7,times=1", "unplug:after=3,kind=erase"}) {
        Sim_fault f;
        ASSERT_TRUE(bSim_fault_parse(rule, &f, nullptr)) << rule;
        st.qFaults.push_back(f);
    }
    EXPECT_EQ(szSim_fault_text(st.qFaults[0]), "jump:times=1 (applied 0)");
    EXPECT_EQ(szSim_fault_text(st.qFaults[1]), "erase:sector=20,code=7,times=1 (applied 0)");
    EXPECT_EQ(szSim_fault_text(st.qFaults[2]), "unplug:after=3,kind=erase,back-ms=0,back-opens=0");
    make_from(st);
    put_loader();
    ASSERT_TRUE(pipe_write(2, {0xAB, 0, 0}));
    EXPECT_TRUE(pipe_read(0, 3).empty()) << "jump not answered once";
    ASSERT_TRUE(pipe_write(2, {0xAB, 0, 0}));
    EXPECT_EQ(pipe_read(0, 3)[0], 0xAB);
    ASSERT_TRUE(pipe_write(2, {0x21, 20, 0}));
    EXPECT_EQ(pipe_read(0, 3), std::vector<std::uint8_t>({0x21, 7, 0}));
    ASSERT_TRUE(pipe_write(2, {0x21, 20, 0}));
    EXPECT_EQ(pipe_read(0, 3), std::vector<std::uint8_t>({0x21, 0, 0}));
    ASSERT_TRUE(pipe_write(2, {0x21, 21, 0}));
    EXPECT_EQ(pipe_read(0, 3), std::vector<std::uint8_t>({0x21, 0, 0})) << "the third erase itself is done";
    EXPECT_FALSE(pipe_write(2, cmd(0x22, 0x80014000, 4))) << "gone before the write";
}

} // namespace
