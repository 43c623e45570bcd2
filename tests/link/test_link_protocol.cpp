// Window-free link protocol: Renesas area rules and request headers, boot-mode
// frames and replies, the EZ-USB command frames, windows and write combiner, and
// the search's port stepping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/ez_proto.h"
#include "link/ren_proto.h"
#include "link/search_step.h"

// ---- Renesas application requests -----------------------------------------------

struct Area_case {
    uint32_t dAddress;
    uint32_t dLength;
    int bRead;
    int bOk;
    uint8_t byArea;
};

TEST(Ren_area, Chooses_the_command_by_the_whole_block)
{
    const Area_case qCases[] = {
        {0x00FF2400, 100, 1, 1, 1},                             // catalogue in internal RAM
        {0x00FF2000, 128, 0, 1, 2},                             // first RAM byte
        {0x00FF1FFF, 1, 1, 0, 0},                               // just below RAM, above flash
        {0x00FFBFF0, 32, 0, 0, 0},                              // crosses the end of RAM: refused, not tried elsewhere
        {0x00FFBFF0, 32, 1, 0, 0},  {0x00FFBF7F, 128, 1, 1, 1}, // ends exactly at the RAM limit
        {0x00200000, 64, 1, 1, 5},  {0x0023FF80, 128, 0, 1, 6}, // last 128 bytes of the second range
        {0x0023FFC0, 128, 0, 0, 0},                             // runs past it
        {0x00001000, 10, 0, 1, 4},                              // flash write
        {0x00000000, 128, 1, 1, 3}, {0x0005FF80, 128, 0, 1, 4}, // the last flash unit
        {0x0005FFC0, 128, 0, 0, 0},                             // runs past the end of flash
        {0x00060000, 1, 1, 0, 0},                               // past flash
        {0x00FF2400, 129, 1, 0, 0},                             // longer than a block
        {0x00FF2400, 0, 1, 1, 1},
    };
    for (const Area_case &c : qCases) {
        uint8_t byArea = 0xEE;
        EXPECT_EQ(iRen_area(c.dAddress, c.dLength, c.bRead, &byArea), c.bOk)
            << std::hex << c.dAddress << " len " << std::dec << c.dLength;
        if (c.bOk)
            EXPECT_EQ(byArea, c.byArea) << std::hex << c.dAddress;
        else
            EXPECT_EQ(byArea, 0xEE) << "area left alone on refusal";
    }
}

TEST(Ren_header, Lays_out_the_twelve_bytes)
{
    uint8_t qby[12];
    std::memset(qby, 0xAA, sizeof qby);
    vRen_header(qby, 1, 0x00FF2440, 36, 1);
    const uint8_t qbyRead[12] = {0, 0, 1, 0, 0x40, 0x24, 0xFF, 0x00, 36, 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(qby, qbyRead, 12));
    vRen_header(qby, REN_CMD_ERASE_BLOCK, 13, 64, 0);
    const uint8_t qbyErase[12] = {0, 0, 9, 0, 13, 0, 0, 0, 64, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(qby, qbyErase, 12));
}

TEST(Ren_error, Texts_by_code)
{
    char sz[100];
    EXPECT_STREQ(szRen_error_text(1, sz, sizeof sz), "Read range overlap");
    EXPECT_STREQ(szRen_error_text(15, sz, sizeof sz), "Flash Initialization failed");
    EXPECT_STREQ(szRen_error_text(17, sz, sizeof sz), "Incorrect response for Flash Write");
    EXPECT_STREQ(szRen_error_text(20, sz, sizeof sz), "Incorrect response for Flash Write");
    EXPECT_STREQ(szRen_error_text(28, sz, sizeof sz), "USB handle not opened");
    EXPECT_STREQ(szRen_error_text(31, sz, sizeof sz), "USB handle not opened");
    EXPECT_STREQ(szRen_error_text(29, sz, sizeof sz), "Data buffer pointer is NULL ");
    EXPECT_STREQ(szRen_error_text(34, sz, sizeof sz), "Invalid device Handle");
    EXPECT_STREQ(szRen_error_text(10, sz, sizeof sz), "Unknown Failure: 10");
    EXPECT_STREQ(szRen_error_text(0, sz, sizeof sz), "Unknown Failure: 0");
    char szSmall[6];
    EXPECT_STREQ(szRen_error_text(1, szSmall, sizeof szSmall), "Read ");
}

// ---- Boot mode -------------------------------------------------------------------

TEST(Boot_sum, Stores_the_twos_complement)
{
    uint8_t qby[4] = {0x58, 0x01, 0x02, 0};
    EXPECT_EQ(iBoot_sum(qby, 3), 0xA5);
    EXPECT_EQ(qby[3], 0xA5);
    uint8_t qbyZero[2] = {0, 0x77};
    EXPECT_EQ(iBoot_sum(qbyZero, 1), 0x00);
    EXPECT_EQ(qbyZero[1], 0x00);
}

TEST(Boot_frame, Command_size_data_sum)
{
    uint8_t qby[16];
    const uint8_t qbyCode[4] = {'H', '1', '6', '5'};
    EXPECT_EQ(dBoot_frame(qby, BOOT_DEVICE_SELECT, qbyCode, 4), 7u);
    uint8_t bySum = 0;
    for (int i = 0; i < 7; ++i) bySum = uint8_t(bySum + qby[i]);
    EXPECT_EQ(qby[0], 0x10);
    EXPECT_EQ(qby[1], 4);
    EXPECT_EQ(0, std::memcmp(qby + 2, qbyCode, 4));
    EXPECT_EQ(bySum, 0);
    const uint8_t byBlock = 2;
    EXPECT_EQ(dBoot_frame(qby, BOOT_ERASE_BLOCK, &byBlock, 1), 4u);
    EXPECT_EQ(qby[3], 0xA5);
}

TEST(Boot_frame, Program_frame_and_end_of_programming)
{
    std::vector<uint8_t> qbyData(128);
    for (size_t i = 0; i < qbyData.size(); ++i) qbyData[i] = uint8_t(i * 7);
    std::vector<uint8_t> qby(134);
    EXPECT_EQ(dBoot_program_frame(qby.data(), 0x00012380, qbyData.data(), 128), 134u);
    EXPECT_EQ(qby[0], 0x50);
    EXPECT_EQ(qby[1], 0x00);
    EXPECT_EQ(qby[2], 0x01);
    EXPECT_EQ(qby[3], 0x23);
    EXPECT_EQ(qby[4], 0x80);
    EXPECT_EQ(0, std::memcmp(qby.data() + 5, qbyData.data(), 128));
    uint8_t bySum = 0;
    for (uint8_t b : qby) bySum = uint8_t(bySum + b);
    EXPECT_EQ(bySum, 0);
    uint8_t qbyEnd[6];
    EXPECT_EQ(dBoot_program_frame(qbyEnd, 0xFFFFFFFF, nullptr, 0), 6u);
    const uint8_t qbyExpect[6] = {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4};
    EXPECT_EQ(0, std::memcmp(qbyEnd, qbyExpect, 6));
}

namespace {
// A reply with its size byte and checksum filled in.
std::vector<uint8_t> Reply(uint8_t byCode, std::vector<uint8_t> qbyBody)
{
    std::vector<uint8_t> qby{byCode, uint8_t(qbyBody.size())};
    qby.insert(qby.end(), qbyBody.begin(), qbyBody.end());
    qby.push_back(0);
    iBoot_sum(qby.data(), uint32_t(qby.size() - 1));
    return qby;
}
} // namespace

TEST(Boot_reply, Parses_the_inquiries)
{
    REN_BOOT_INFO info{};
    auto qbyDev =
        Reply(0x30, {2, 10, 'H', '1', '6', '5', 'H', '8', 'S', 'X', '1', '6', 6, 'X', 'X', 'X', 'X', 'a', 'b'});
    ASSERT_TRUE(bBoot_parse_devices(&info, qbyDev.data(), uint32_t(qbyDev.size())));
    EXPECT_EQ(0, std::memcmp(info.qbyDevice_code, "H165", 4));
    EXPECT_EQ(info.dDevices, qbyDev.size());

    auto qbyClock = Reply(0x31, {2, 3, 1});
    ASSERT_TRUE(bBoot_parse_clock_modes(&info, qbyClock.data(), uint32_t(qbyClock.size())));
    EXPECT_EQ(info.byClock_mode, 3);

    auto qbyRatio = Reply(0x32, {2, 3, 4, 2, 1, 2, 2, 1});
    ASSERT_TRUE(bBoot_parse_ratios(&info, qbyRatio.data(), uint32_t(qbyRatio.size())));
    EXPECT_EQ(info.byRatio_count, 3);
    uint8_t qbyFrame[10];
    EXPECT_EQ(dBoot_bitrate_frame(qbyFrame, &info), 10u);
    const uint8_t qbyBitrate[9] = {0x3F, 7, 0x00, 0x00, 0x04, 0xB0, 3, 2, 4};
    EXPECT_EQ(0, std::memcmp(qbyFrame, qbyBitrate, 9));
    uint8_t bySum = 0;
    for (uint8_t b : qbyFrame) bySum = uint8_t(bySum + b);
    EXPECT_EQ(bySum, 0);

    auto qbyFreq = Reply(0x33, {2, 0x03, 0xE8, 0x09, 0xC4, 0x03, 0xE8, 0x09, 0xC4});
    EXPECT_TRUE(bBoot_parse_frequencies(&info, qbyFreq.data(), uint32_t(qbyFreq.size())));

    auto qbyBoot = Reply(0x35, {1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xFF});
    ASSERT_TRUE(
        bBoot_parse_areas(info.qUser_boot, &info.dUser_boot_areas, qbyBoot.data(), uint32_t(qbyBoot.size()), 0x35));
    EXPECT_EQ(info.dUser_boot_areas, 1u);
    EXPECT_EQ(info.qUser_boot[0].dStart, 0u);
    EXPECT_EQ(info.qUser_boot[0].dEnd, 0x3FFFu);

    info.dProgram_unit = 65535;
    auto qbyUnit = Reply(0x37, {0x00, 0x80});
    ASSERT_TRUE(bBoot_parse_unit(&info, qbyUnit.data(), uint32_t(qbyUnit.size())));
    EXPECT_EQ(info.dProgram_unit, 128u);
}

TEST(Boot_reply, Refuses_malformed_replies)
{
    REN_BOOT_INFO info{};
    auto qbyGood = Reply(0x31, {1, 3});
    EXPECT_TRUE(bBoot_reply_ok(qbyGood.data(), uint32_t(qbyGood.size()), 0x31));
    EXPECT_FALSE(bBoot_reply_ok(qbyGood.data(), uint32_t(qbyGood.size()), 0x30)) << "wrong reply code";
    auto qbyBad_sum = qbyGood;
    qbyBad_sum.back() ^= 1;
    EXPECT_FALSE(bBoot_parse_clock_modes(&info, qbyBad_sum.data(), uint32_t(qbyBad_sum.size())));
    EXPECT_FALSE(bBoot_parse_clock_modes(&info, qbyGood.data(), uint32_t(qbyGood.size() - 1))) << "truncated";
    auto qbyNo_modes = Reply(0x31, {0});
    EXPECT_FALSE(bBoot_parse_clock_modes(&info, qbyNo_modes.data(), uint32_t(qbyNo_modes.size())));
    auto qbyShort_areas = Reply(0x36, {2, 0, 0, 0, 0, 0, 0, 0x3F, 0xFF});
    uint32_t dCount = 99;
    EXPECT_FALSE(bBoot_parse_areas(info.qUser, &dCount, qbyShort_areas.data(), uint32_t(qbyShort_areas.size()), 0x36));
    EXPECT_EQ(dCount, 99u);
    const uint8_t qbyNak[2] = {0x90, 0x11};
    EXPECT_FALSE(bBoot_parse_devices(&info, qbyNak, 2));
    auto qbyZero_unit = Reply(0x37, {0, 0});
    info.dProgram_unit = 65535;
    EXPECT_FALSE(bBoot_parse_unit(&info, qbyZero_unit.data(), uint32_t(qbyZero_unit.size())));
    EXPECT_EQ(info.dProgram_unit, 65535u);
}

// ---- EZ-USB memory protocol -------------------------------------------------------

TEST(EZ_window, Start_address_must_lie_in_a_window)
{
    const struct {
        uint32_t dAddress;
        int bIn;
    } qCases[] = {
        {0x00800000, 1}, {0x00801FFF, 1}, {0x00802000, 0}, {0x00000000, 1}, {0x0001FFFF, 1},
        {0x00020000, 0}, {0x80800000, 1}, {0x8080FFFF, 1}, {0x80810000, 0}, {0x80000000, 1},
        {0x8003FFFF, 1}, {0x80040000, 0}, {0x7FFFFFFF, 0}, {0xFFFFFFFF, 0},
    };
    for (const auto &c : qCases) EXPECT_EQ(bEZ_in_window(c.dAddress), c.bIn) << std::hex << c.dAddress;
}

TEST(EZ_command, Address_most_significant_first)
{
    uint8_t qby[64];
    std::memset(qby, 0x55, sizeof qby);
    vEZ_command(qby, EZ_CMD_READ, 0x80800040, 36);
    const uint8_t qbyExpect[6] = {0x23, 0x80, 0x80, 0x00, 0x40, 36};
    EXPECT_EQ(0, std::memcmp(qby, qbyExpect, 6));
    for (int i = 6; i < 64; ++i) ASSERT_EQ(qby[i], 0) << i;
}

namespace {
struct Write_log {
    struct Write {
        uint32_t dAddress;
        std::vector<uint8_t> qbyData;
    };
    std::vector<Write> qWrites;
    uint32_t dFail_from = ~0u; // writes from this index on deliver nothing
};

uint32_t Log_write(void *pContext, const uint8_t *pbyData, uint32_t dAddress, uint32_t dLength)
{
    auto *pLog = static_cast<Write_log *>(pContext);
    pLog->qWrites.push_back({dAddress, std::vector<uint8_t>(pbyData, pbyData + dLength)});
    return pLog->qWrites.size() > pLog->dFail_from ? 0 : dLength;
}
} // namespace

TEST(EZ_gather, Joins_consecutive_writes_and_flushes)
{
    EZ_GATHER g{};
    Write_log log;
    uint8_t qbyA[10], qbyB[10];
    for (int i = 0; i < 10; ++i) qbyA[i] = uint8_t(i), qbyB[i] = uint8_t(100 + i);
    dEZ_gather_step(&g, nullptr, 0, 0, Log_write, &log);
    EXPECT_EQ(dEZ_gather_step(&g, qbyA, 0x100, 10, Log_write, &log), 0u);
    EXPECT_EQ(dEZ_gather_step(&g, qbyB, 0x10A, 10, Log_write, &log), 0u);
    EXPECT_TRUE(log.qWrites.empty());
    EXPECT_EQ(dEZ_gather_step(&g, qbyA, 0x10A, 0, Log_write, &log), 20u);
    ASSERT_EQ(log.qWrites.size(), 1u);
    EXPECT_EQ(log.qWrites[0].dAddress, 0x100u);
    ASSERT_EQ(log.qWrites[0].qbyData.size(), 20u);
    EXPECT_EQ(log.qWrites[0].qbyData[9], 9);
    EXPECT_EQ(log.qWrites[0].qbyData[10], 100);
    EXPECT_EQ(dEZ_gather_step(&g, qbyA, 0, 0, Log_write, &log), 0u) << "a second flush has nothing";
    EXPECT_EQ(log.qWrites.size(), 1u);
}

TEST(EZ_gather, Full_buffer_goes_out_and_the_rest_starts_a_new_one)
{
    EZ_GATHER g{};
    Write_log log;
    uint8_t qby[64];
    for (int i = 0; i < 64; ++i) qby[i] = uint8_t(i);
    EXPECT_EQ(dEZ_gather_step(&g, qby, 0x2000, 40, Log_write, &log), 0u);
    EXPECT_EQ(dEZ_gather_step(&g, qby, 0x2028, 40, Log_write, &log), 64u);
    ASSERT_EQ(log.qWrites.size(), 1u);
    EXPECT_EQ(log.qWrites[0].dAddress, 0x2000u);
    EXPECT_EQ(log.qWrites[0].qbyData[40], 0);
    EXPECT_EQ(log.qWrites[0].qbyData[63], 23);
    EXPECT_EQ(g.dStart, 0x2040u);
    EXPECT_EQ(g.dCount, 16u);
    EXPECT_EQ(g.qbyData[0], 24);
    // A jump elsewhere sends the held 16 bytes and starts over at the new address.
    EXPECT_EQ(dEZ_gather_step(&g, qby, 0x9000, 5, Log_write, &log), 16u);
    ASSERT_EQ(log.qWrites.size(), 2u);
    EXPECT_EQ(log.qWrites[1].dAddress, 0x2040u);
    EXPECT_EQ(g.dStart, 0x9000u);
    EXPECT_EQ(g.dCount, 5u);
    // No source empties without writing.
    EXPECT_EQ(dEZ_gather_step(&g, nullptr, 0, 0, Log_write, &log), 0u);
    EXPECT_EQ(dEZ_gather_step(&g, qby, 0, 0, Log_write, &log), 0u);
    EXPECT_EQ(log.qWrites.size(), 2u);
}

TEST(EZ_gather, Long_feed_is_cut_into_full_commands_and_a_failed_write_counts_nothing)
{
    EZ_GATHER g{};
    Write_log log;
    log.dFail_from = 2;
    std::vector<uint8_t> qby(150, 0xA5);
    uint32_t dWritten = dEZ_gather_step(&g, qby.data(), 0x80000000, 150, Log_write, &log);
    dWritten += dEZ_gather_step(&g, qby.data(), 0, 0, Log_write, &log);
    ASSERT_EQ(log.qWrites.size(), 3u);
    EXPECT_EQ(log.qWrites[0].qbyData.size(), 64u);
    EXPECT_EQ(log.qWrites[1].dAddress, 0x80000040u);
    EXPECT_EQ(log.qWrites[2].qbyData.size(), 22u);
    EXPECT_EQ(dWritten, 128u) << "the failed last command delivered nothing";
}

// ---- Search stepping --------------------------------------------------------------

TEST(Link_search_step, Automatic_search_gives_each_port_its_time)
{
    LINK_SEARCH_STATE s{};
    uint32_t dNow = 1000;
    EXPECT_EQ(iLink_search_choose(&s, 0, 0, dNow), LINK_CHOICE_TRY);
    EXPECT_EQ(s.iIndex, 1u);
    EXPECT_EQ(s.dStart, 1000u);
    // Still searching within the port's time: same port.
    EXPECT_EQ(iLink_search_choose(&s, 0, 0x12, dNow + 5000), LINK_CHOICE_TRY);
    EXPECT_EQ(s.iIndex, 1u);
    // Past it: next port, fresh start time.
    for (uint32_t iNext = 2; iNext <= 5; ++iNext) {
        dNow += 5001;
        EXPECT_EQ(iLink_search_choose(&s, 0, 0x2, dNow), LINK_CHOICE_NEXT);
        EXPECT_EQ(s.iIndex, iNext);
        EXPECT_EQ(s.dStart, dNow);
    }
    dNow += 5001;
    EXPECT_EQ(iLink_search_choose(&s, 0, 0x802, dNow), LINK_CHOICE_EXHAUSTED);
}

TEST(Link_search_step, Wrong_target_moves_on_at_once_and_ticks_may_wrap)
{
    LINK_SEARCH_STATE s{1, 0xFFFFF000};
    EXPECT_EQ(iLink_search_choose(&s, 0, 0x8011, 0xFFFFF001), LINK_CHOICE_NEXT);
    EXPECT_EQ(s.iIndex, 2u);
    s = {2, 0xFFFFFF00};
    EXPECT_EQ(iLink_search_choose(&s, 0, 0x202, 0x00000100), LINK_CHOICE_TRY) << "0x200 ms across the wrap";
    EXPECT_EQ(iLink_search_choose(&s, 0, 0x202, 0x00001400), LINK_CHOICE_NEXT);
}

TEST(Link_search_step, Explicit_port_keeps_its_start_while_trying)
{
    LINK_SEARCH_STATE s{};
    EXPECT_EQ(iLink_search_choose(&s, 3, 0, 500), LINK_CHOICE_TRY);
    EXPECT_EQ(s.iIndex, 3u);
    EXPECT_EQ(s.dStart, 500u);
    EXPECT_EQ(iLink_search_choose(&s, 3, 0x402, 9000), LINK_CHOICE_TRY);
    EXPECT_EQ(s.dStart, 500u) << "only a cleared tLink restarts the clock";
    EXPECT_TRUE(bLink_port_expired(&s, 5501));
    EXPECT_FALSE(bLink_port_expired(&s, 5500));
}

TEST(Link_search_step, Result_of_a_step)
{
    uint32_t tLink = 0x11;
    EXPECT_EQ(iLink_search_result(0, &tLink), 1u);
    tLink = 0x2012;
    EXPECT_EQ(iLink_search_result(1, &tLink), 3u);
    EXPECT_EQ(tLink, 0x2018u);
    tLink = 0x8012;
    EXPECT_EQ(iLink_search_result(0, &tLink), 2u) << "automatic search goes on";
    EXPECT_EQ(tLink, 0x8012u);
    tLink = 0x12;
    EXPECT_EQ(iLink_search_result(1, &tLink), 2u);
}
