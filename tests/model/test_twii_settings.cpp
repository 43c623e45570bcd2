/*
 * Tests the conversion between the handpiece's settings record and the PC-side TWII_settings
 * struct across releases, and the descriptors the settings dialog reads. Each test connects a
 * release through the fixture, builds handpiece bytes with Hp's chained f32/u32 writers over a
 * filler byte, and calls bTWII_settings_convert with hpConnected(). Direction 2 fills the struct
 * from the bytes and direction 1 writes the struct into the buffer. Releases 24 and 25 move 332
 * bytes and release 26 moves 384, whose last 32 bytes go out as last read or zero. Releases 22 and
 * 23 use an older 228-byte layout, and any other release returns true without touching either
 * side.
 */
#include "tests/model/model_fixture.h"

#include "model/twii_settings.h"

namespace {
using Twii_settings = Model;

TEST_F(Twii_settings, Release26FieldsFromTheirOffsets)
{
    vConnect("TW0A.00.26.00");
    // The 0x99 filler lands in every byte not set below, so a field read from the wrong offset
    // shows up as a filler pattern rather than as a plausible value.
    Hp h(384, 0x99);
    h.f32(0, 0.1f);
    // Worked offsets: i=15 puts 16.0 at 64, which is qfRef_slope[15]; i=0 puts -1.0 at 68, which
    // is qfB[0]; i=1 puts 3.0 at 136, which is qfScale_outer[1]; i=2 puts 5.0 at 204, which is
    // qfScale_inner[2].
    for (int i = 0; i < 16; ++i)
        h.f32(4 + 4 * i, 1.0f + i).f32(68 + 4 * i, -1.0f - i).f32(132 + 4 * i, 2.0f + i).f32(196 + 4 * i, 3.0f + i);
    h.u32(260, 0xACB)
        .u32(264, 2)
        .u32(268, 5)
        .u32(272, 10000)
        .u32(276, 100)
        .f32(280, 0.03f)
        .f32(284, 0.05f)
        .u32(288, 7)
        .f32(292, 0.1f)
        .u32(296, 8)
        .u32(300, 1200000)
        .u32(304, 10000)
        .u32(308, 704)
        .u32(312, 560);
    // The four deltaE floats sit at 316..328, and the carried words sit at 336..348, so
    // qfDeltaE[3] is 0.3+3 = 3.3 and qdWords_336[3] is 0x33600003.
    for (int i = 0; i < 4; ++i) h.f32(316 + 4 * i, 0.3f + i).u32(336 + 4 * i, 0x33600000u + i);
    // The single word at 332 lies between the two arrays and is set apart from the loop.
    h.u32(332, 0x3320000);
    TWII_settings s{};
    ASSERT_TRUE(bTWII_settings_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_FLOAT_EQ(s.fGain_lin, 0.1f);
    EXPECT_FLOAT_EQ(s.qfRef_slope[15], 16.0f);
    EXPECT_FLOAT_EQ(s.qfB[0], -1.0f);
    EXPECT_FLOAT_EQ(s.qfScale_outer[1], 3.0f);
    EXPECT_FLOAT_EQ(s.qfScale_inner[2], 5.0f);
    EXPECT_EQ(s.dACB_id, 0xACBu);
    EXPECT_EQ(s.dAuto_min, 2u);
    EXPECT_EQ(s.dAuto_max, 5u);
    EXPECT_EQ(s.dSamples, 10000u);
    EXPECT_EQ(s.dLED_stable, 100u);
    EXPECT_FLOAT_EQ(s.fLED_drift_max, 0.03f);
    EXPECT_FLOAT_EQ(s.fMeas_stable_black, 0.05f);
    EXPECT_EQ(s.dMeas_sample_black, 7u);
    EXPECT_FLOAT_EQ(s.fMeas_stable_white, 0.1f);
    EXPECT_EQ(s.dMeas_sample_white, 8u);
    EXPECT_EQ(s.dTimeout_standby, 1200000u);
    EXPECT_EQ(s.dTimeout_power, 10000u);
    EXPECT_EQ(s.dBattery_ADC_full, 704u);
    EXPECT_EQ(s.dBattery_ADC_low, 560u);
    EXPECT_FLOAT_EQ(s.qfDeltaE[3], 3.3f);
    EXPECT_EQ(s.dWord_332, 0x3320000u);
    EXPECT_EQ(s.qdWords_336[3], 0x33600003u);
    for (uint8_t by : s.qbyReserved) EXPECT_EQ(by, 0); // never converted
}

TEST_F(Twii_settings, RoundTripByRelease)
{
    struct Case {
        const char *sz;
        size_t nHp;
        // Byte ranges, end excluded, that the release's layout maps to no field.
        Ranges qZero;
    };
    // For release 23, fields cover 128..140, 164..176, 184 and 208..220 of the old layout, which
    // leaves the gaps 144–164, 180–184, 188–208 and 224–228 listed here. Releases 24 and 25 have
    // no gaps.
    const Case q[] = {
        {"TW0A.00.26.00", 384, {{352, 384}}},
        {"TW0A.00.25.00", 332, {}},
        {"TW0A.00.24.00", 332, {}},
        {"TW0A.00.23.00", 228, {{144, 164}, {180, 184}, {188, 208}, {224, 228}}},
        {"TW0A.00.22.00", 228, {{144, 164}, {180, 184}, {188, 208}, {224, 228}}},
    };
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTWII_settings_convert, hpConnected(), 384, c.nHp, c.qZero);
    }
}

TEST_F(Twii_settings, Release25MovesOnlyTheBytesItReads)
{
    // Release 25 has a 332-byte record: bytes 332 on of the transfer buffer were
    // never read and must not reach the PC image, nor be written.
    vConnect("TW0A.00.25.00");
    Hp h(384, 0xC5);
    // Offset 328 is the last float of the 332-byte record (qfDeltaE[3]), so this checks both ends
    // of what is read.
    h.f32(0, 0.25f).u32(312, 555).f32(328, 9.5f);
    TWII_settings s{};
    ASSERT_TRUE(bTWII_settings_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_FLOAT_EQ(s.fGain_lin, 0.25f);
    EXPECT_EQ(s.dBattery_ADC_low, 555u);
    EXPECT_FLOAT_EQ(s.qfDeltaE[3], 9.5f);
    // The filler is 0xC5, yet the word stays zero, so nothing from byte 332 on was read.
    EXPECT_EQ(s.dWord_332, 0u);
    for (uint32_t d : s.qdWords_336) EXPECT_EQ(d, 0u);
    // A nonzero value here proves that the write below leaves it out rather than sending a zero.
    s.dWord_332 = 0x12345678;
    std::vector<uint8_t> q(384, 0xEE);
    ASSERT_TRUE(bTWII_settings_convert(q.data(), &s, 1, hpConnected()));
    for (size_t i = 332; i < 384; ++i) ASSERT_EQ(q[i], 0xEE) << i;
}

TEST_F(Twii_settings, Release24WritesOnly0To331AndKeepsCarriedWords)
{
    vConnect("TW0A.00.24.00");
    TWII_settings s{};
    s.dWord_332 = 0xDEAD;
    s.dBattery_ADC_low = 560;
    std::vector<uint8_t> q(384, 0xEE);
    ASSERT_TRUE(bTWII_settings_convert(q.data(), &s, 1, hpConnected()));
    // An empty Hp whose bytes are swapped in only to use its get32 reader on the written buffer.
    Hp h(0);
    h.q = q;
    EXPECT_EQ(h.get32(312), 560u);
    for (size_t i = 332; i < 384; ++i) ASSERT_EQ(q[i], 0xEE) << i;
    // Reading release 24 leaves the carried words as the PC image held them.
    Hp hp(332, 0x11);
    ASSERT_TRUE(bTWII_settings_convert(&s, hp.data(), 2, hpConnected()));
    EXPECT_EQ(s.dWord_332, 0xDEADu);
    // Every byte of offset 312..315 comes from the 0x11 filler, so the read did reach the record's
    // fields.
    EXPECT_EQ(s.dBattery_ADC_low, 0x11111111u);
}

TEST_F(Twii_settings, Release26TailIsTheLastReadOrZero)
{
    vConnect("TW0A.00.26.00");
    TWII_settings s{};
    std::vector<uint8_t> q(384, 0xEE);
    // Nothing has been read into s yet, so the 352..384 tail goes out as zero, not as the 0xEE of
    // the buffer.
    ASSERT_TRUE(bTWII_settings_convert(q.data(), &s, 1, hpConnected()));
    for (size_t i = 352; i < 384; ++i) ASSERT_EQ(q[i], 0) << i;
    Hp h(384, 0x42);
    // This read remembers the 0x42 tail for s, and the next write sends it back.
    ASSERT_TRUE(bTWII_settings_convert(&s, h.data(), 2, hpConnected()));
    s.fGain_lin = 0.5f;
    std::vector<uint8_t> q2(384, 0xEE);
    ASSERT_TRUE(bTWII_settings_convert(q2.data(), &s, 1, hpConnected()));
    for (size_t i = 352; i < 384; ++i) ASSERT_EQ(q2[i], 0x42) << i;
    Hp back(0);
    back.q = q2;
    // An edited field still goes out at its own offset while the tail is replayed.
    EXPECT_FLOAT_EQ(back.getf(0), 0.5f);
    // A different PC image was never read from this record: zero.
    TWII_settings other{};
    std::vector<uint8_t> q3(384, 0xEE);
    ASSERT_TRUE(bTWII_settings_convert(q3.data(), &other, 1, hpConnected()));
    EXPECT_EQ(q3[360], 0);
}

TEST_F(Twii_settings, OldLayoutOffsetsAndUntouchedFields)
{
    vConnect("TW0A.00.23.00");
    Hp h(228, 0x5C);
    for (int i = 0; i < 16; ++i) h.f32(4 * i, 1.5f + i).f32(64 + 4 * i, 2.5f + i);
    // In the old layout fLED_drift_max sits at 184, after the sample words, and fMeas_stable_black
    // sits at 164. The order differs from the release-26 record.
    h.u32(128, 77)
        .u32(132, 3)
        .u32(136, 6)
        .u32(140, 9000)
        .f32(184, 0.04f)
        .f32(164, 0.06f)
        .u32(168, 2)
        .f32(172, 0.2f)
        .u32(176, 4)
        .u32(208, 600000)
        .u32(212, 5000)
        .u32(216, 700)
        .u32(220, 550);
    TWII_settings s{};
    ASSERT_TRUE(bTWII_settings_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_FLOAT_EQ(s.qfScale_outer[0], 1.5f);
    EXPECT_FLOAT_EQ(s.qfScale_inner[15], 17.5f);
    EXPECT_EQ(s.dACB_id, 77u);
    EXPECT_EQ(s.dAuto_min, 3u);
    EXPECT_EQ(s.dAuto_max, 6u);
    EXPECT_EQ(s.dSamples, 9000u);
    EXPECT_FLOAT_EQ(s.fLED_drift_max, 0.04f);
    EXPECT_FLOAT_EQ(s.fMeas_stable_black, 0.06f);
    EXPECT_EQ(s.dMeas_sample_black, 2u);
    EXPECT_FLOAT_EQ(s.fMeas_stable_white, 0.2f);
    EXPECT_EQ(s.dMeas_sample_white, 4u);
    EXPECT_EQ(s.dTimeout_standby, 600000u);
    EXPECT_EQ(s.dTimeout_power, 5000u);
    EXPECT_EQ(s.dBattery_ADC_full, 700u);
    EXPECT_EQ(s.dBattery_ADC_low, 550u);
    // No place in the old layout: left at zero.
    EXPECT_EQ(s.fGain_lin, 0.0f);
    EXPECT_EQ(s.qfRef_slope[3], 0.0f);
    EXPECT_EQ(s.qfB[3], 0.0f);
    EXPECT_EQ(s.dLED_stable, 0u);
    EXPECT_EQ(s.qfDeltaE[0], 0.0f);
    // Written to a release-26 handpiece those zeros are stored.
    vConnect("TW0A.00.26.00");
    std::vector<uint8_t> q(384, 0xEE);
    ASSERT_TRUE(bTWII_settings_convert(q.data(), &s, 1, hpConnected()));
    Hp back(0);
    back.q = q;
    // Offsets 0, 276 and 316 hold fGain_lin, dLED_stable and qfDeltaE[0] in the new layout. The
    // value 700 at 308 was read from old offset 216.
    EXPECT_EQ(back.get32(0), 0u);
    EXPECT_EQ(back.get32(276), 0u);
    EXPECT_EQ(back.get32(316), 0u);
    EXPECT_EQ(back.get32(308), 700u);
}

TEST_F(Twii_settings, OtherReleasesSucceedWithoutChanges)
{
    for (const char *sz : {"TW0A.00.21.00", "TW0A.00.20.00", "TW0A.00.11.00", ""}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        Hp h(384, 0x12);
        TWII_settings s;
        // The 0x5A fill makes any write into the struct visible byte by byte.
        std::memset(&s, 0x5A, sizeof s);
        EXPECT_TRUE(bTWII_settings_convert(&s, h.data(), 2, hpConnected()));
        for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(reinterpret_cast<uint8_t *>(&s)[i], 0x5A);
        std::vector<uint8_t> q(384, 0xEE);
        EXPECT_TRUE(bTWII_settings_convert(q.data(), &s, 1, hpConnected()));
        // The buffer keeps all its 0xEE bytes, so nothing was written even though the call returns
        // true.
        for (uint8_t by : q) ASSERT_EQ(by, 0xEE);
    }
}

TEST_F(Twii_settings, DescriptorsOfTheSettingsDialog)
{
    // Entry 0 is an unnamed, non-editable 16-element descriptor. The named fields follow from
    // index 1.
    const FIELD_DESC *q = qTWII_settings_fields;
    EXPECT_STREQ(q[0].szName, "");
    EXPECT_EQ(q[0].dCount, 16u);
    EXPECT_EQ(q[0].dType, 8u);
    EXPECT_FALSE(bField_desc_editable(q[0]));
    struct Want {
        const char *sz;
        uint32_t dCount;
        uint32_t dType;
        uint32_t dOffset;
    };
    const Want w[] = {{"fGain_lin", 1, 7, 0},
                      {"qfRef_slope", 16, 7, 4},
                      {"qfB", 16, 7, 68},
                      {"qfScale_outer", 16, 7, 132},
                      {"qfScale_inner", 16, 7, 196},
                      {"dACB_id", 1, 4, 260},
                      {"dAuto_min", 1, 4, 264},
                      {"dAuto_max", 1, 4, 268},
                      {"dSamples", 1, 4, 272},
                      {"dLED_stable", 1, 4, 276},
                      {"fLED_drift_max", 1, 7, 280},
                      {"fMeas_stable_black", 1, 7, 284},
                      {"dMeas_sample_black", 1, 4, 288},
                      {"fMeas_stable_white", 1, 7, 292},
                      {"dMeas_sample_white", 1, 4, 296},
                      {"dTimeout_standby", 1, 4, 300},
                      {"dTimeout_power", 1, 4, 304}};
    // The table holds exactly one leading entry plus these 17. The list ends at dTimeout_power at
    // 304, so the battery words, deltaE and the carried words have no descriptor.
    ASSERT_EQ(std::size(w) + 1, size_t(TWII_SETTINGS_FIELDS));
    for (size_t i = 0; i < std::size(w); ++i) {
        EXPECT_STREQ(q[i + 1].szName, w[i].sz);
        EXPECT_EQ(q[i + 1].dCount, w[i].dCount) << w[i].sz;
        EXPECT_EQ(q[i + 1].dType, w[i].dType) << w[i].sz;
        EXPECT_EQ(q[i + 1].dOffset, w[i].dOffset) << w[i].sz;
        EXPECT_TRUE(bField_desc_editable(q[i + 1]));
    }
}
} // namespace
