/*
 * Checks that bTW_setup_convert maps TW_setup to and from the handpiece byte layout of each
 * supported release. Direction 2 reads handpiece bytes into the structure and direction 1 writes
 * them back. Older releases use their own offsets and sizes and leave the other fields alone.
 * Unknown releases and other directions fail and leave both sides untouched. The file also covers
 * the slot-10 PS block, the release-16 float lamp limit with its clamping, and the calibration,
 * self-test and burn-in verdict strings.
 */
#include "tests/model/model_fixture.h"

#include <cmath>
#include <limits>

#include "model/tw_setup.h"

namespace {
using Tw_setup = Model;

TEST_F(Tw_setup, Release17FieldsFromTheirOffsets)
{
    vConnect("TW0A.00.17.00");
    // Bytes 14 and 15 are never set over the 0x66 fill, so s.byPad14 reading 0 shows padding is
    // not copied.
    Hp h(1856, 0x66);
    h.u32(0, 0xA1).u32(4, 0xB2).u32(8, 0x610);
    h.q[12] = 0xFE;
    h.q[13] = 0x80;
    h.u32(16, 4).u32(20, 1).f32(24, 1.25f).f32(116, 24.25f).f32(120, 2.5f).f32(212, 25.5f);
    // qRef entries are 48 bytes apart (216 + 144 is qRef[3]). Within an entry, L is at +28 and
    // Delta_results at +44.
    h.text(216, "Ref 1").f32(244, 95.0f).f32(260, 0.04f).text(216 + 144, "Ref 4").f32(216 + 144 + 44, 7.0f);
    h.u32(408, 2).f32(412, 0.01f).f32(416, 0.02f).u32(420, 1234).u32(424, 55).u32(428, 10).u32(432, 20);
    h.u16(436, 300).u16(438, 700).u32(440, 0x5).u32(444, 60).u32(448, 30);
    h.u16(452, 11).u16(454, 12).u16(456, 13).u16(458, 14).u16(460, 15);
    // 468 + 92 = 468 + 23*4 is qtType[23]. Centres start 96 bytes later at 564 and widths at 660.
    h.u32(468, 0x100).u32(468 + 92, 0x4000).u32(564, 400).u32(660, 10);
    // Sensor lists are 100 bytes apart: a count at 756, 856, 956 and 1056, with entries from +4.
    // 756 + 96 = 760 + 23*4 is qiSensor[23].
    h.u16(756, 3).u32(760, 21).u32(756 + 96, 24); // Lamp: 16-bit count before release 22
    h.u16(856, 12).u32(860, 1).u16(956, 2).u32(960, 13);
    h.u16(1056, 1).u32(1060, 23);
    // qqfTri[30][2] is float 30*3 + 2 = 92 of the block, so 1156 + 368 = 1524.
    h.f32(1156, 0.001f).f32(1524, 0.25f);
    h.u32(1528, 3600).u32(1544, 2).u32(1548, 1).f32(1552, 0.11f).f32(1648, 0.99f).f32(1744, 1.1f).f32(1760, 2.2f);
    // In this layout fail_close at 1808 comes before fail_open at 1812, as the expectations below
    // confirm.
    h.u32(1764, 1)
        .u32(1768, 0x10000)
        .u32(1788, 1)
        .u32(1792, 3725)
        .u32(1808, 1)
        .u32(1812, 2)
        .u32(1820, 3)
        .f32(1832, 0.05f)
        .f32(1844, 0.01f)
        .u32(1848, 0x48)
        .u32(1852, 0x49);
    TW_setup s{};
    ASSERT_TRUE(bTW_setup_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_EQ(s.Average, 0xA1u);
    EXPECT_EQ(s.iMode, 0xB2u);
    EXPECT_EQ(s.tDisplay, 0x610u);
    EXPECT_EQ(s.byVolume, 0xFE);
    EXPECT_EQ(s.byBright, 0x80);
    EXPECT_EQ(s.byPad14[0], 0); // padding is not copied
    EXPECT_EQ(s.iLamp_version, 4u);
    EXPECT_EQ(s.Calibrated, 1u);
    EXPECT_FLOAT_EQ(s.qfScale[0], 1.25f);
    EXPECT_FLOAT_EQ(s.qfScale[23], 24.25f);
    EXPECT_FLOAT_EQ(s.qfGoldScale[0], 2.5f);
    EXPECT_FLOAT_EQ(s.qfGoldScale[23], 25.5f);
    EXPECT_STREQ(s.qRef[0].snName, "Ref 1");
    EXPECT_FLOAT_EQ(s.qRef[0].L, 95.0f);
    EXPECT_FLOAT_EQ(s.qRef[0].Delta_results, 0.04f);
    EXPECT_STREQ(s.qRef[3].snName, "Ref 4");
    EXPECT_FLOAT_EQ(s.qRef[3].Delta_results, 7.0f);
    EXPECT_EQ(s.iLanguage, 2u);
    EXPECT_FLOAT_EQ(s.fStable_black, 0.01f);
    EXPECT_FLOAT_EQ(s.fStable_white, 0.02f);
    EXPECT_EQ(s.dLamp_low, 1234u);
    EXPECT_EQ(s.dLamp_TSL_min, 55u);
    EXPECT_EQ(s.dSample_black, 10u);
    EXPECT_EQ(s.dSample_white, 20u);
    EXPECT_EQ(s.wAuto_min, 300);
    EXPECT_EQ(s.wAuto_max, 700);
    EXPECT_EQ(s.tAdjustment, 5u);
    EXPECT_EQ(s.Lamp_timeout, 60u);
    EXPECT_EQ(s.dLamp_warm, 30u);
    EXPECT_EQ(s.PS.wBlack_level, 11);
    EXPECT_EQ(s.PS.wMax_retries, 15);
    EXPECT_EQ(s.qtType[0], 0x100u);
    EXPECT_EQ(s.qtType[23], 0x4000u);
    EXPECT_EQ(s.qdFilter_center[0], 400u);
    EXPECT_EQ(s.qdFilter_width[0], 10u);
    EXPECT_EQ(s.Lamp.dSensor, 3u);
    EXPECT_EQ(s.Lamp.qiSensor[0], 21u);
    EXPECT_EQ(s.Lamp.qiSensor[23], 24u);
    EXPECT_EQ(s.qSpectrum[0].dSensor, 12u);
    EXPECT_EQ(s.qSpectrum[1].dSensor, 2u);
    EXPECT_EQ(s.qSpectrum[1].qiSensor[0], 13u);
    EXPECT_EQ(s.Height.dSensor, 1u);
    EXPECT_EQ(s.Height.qiSensor[0], 23u);
    EXPECT_FLOAT_EQ(s.qqfTri[0][0], 0.001f);
    EXPECT_FLOAT_EQ(s.qqfTri[30][2], 0.25f);
    EXPECT_EQ(s.dLamp_heat, 3600u);
    EXPECT_EQ(s.dSelf_tested, 2u);
    EXPECT_EQ(s.dBurn_in, 1u);
    EXPECT_FLOAT_EQ(s.qfCal_closed[0], 0.11f);
    EXPECT_FLOAT_EQ(s.qfCal_open[0], 0.99f);
    EXPECT_FLOAT_EQ(s.fLamp_closed, 1.1f);
    EXPECT_FLOAT_EQ(s.fBias_auto, 2.2f);
    EXPECT_EQ(s.bInit, 1u);
    EXPECT_EQ(s.tResults, 0x10000u);
    EXPECT_EQ(s.bOn, 1u);
    EXPECT_EQ(s.dSec, 3725u);
    EXPECT_EQ(s.dShutter_fail_close, 1u);
    EXPECT_EQ(s.dShutter_fail_open, 2u);
    EXPECT_EQ(s.dMissed, 3u);
    EXPECT_FLOAT_EQ(s.fBias_drift, 0.05f);
    EXPECT_FLOAT_EQ(s.fLamp_drift, 0.01f);
    EXPECT_EQ(s.dTSL_on, 0x48u);
    EXPECT_EQ(s.dTSL_off, 0x49u);
}

TEST_F(Tw_setup, RoundTripByRelease)
{
    // For the 16-bit-count releases, 758..760, 858..860, 958..960 and 1058..1060 are the upper
    // halves of the four sensor-list counts.
    const Ranges qNew = {{14, 16}, {462, 468}, {758, 760}, {858, 860}, {958, 960}, {1058, 1060}};
    struct Case {
        const char *sz;
        size_t nHp;
        Ranges qZero;
    };
    // Releases 15, 14 and 11 have shorter images (1540, 1324 and 1312 bytes), and their zero
    // ranges shift with their own offsets.
    const Case q[] = {
        {"TW0A.00.22.00", 1856, {{14, 16}, {462, 468}}}, // 32-bit sensor counts
        {"TW0A.00.20.00", 1856, qNew},
        {"TW0A.00.19.00", 1856, qNew},
        {"TW0A.00.18.00", 1856, qNew},
        {"TW0A.00.17.00", 1856, qNew},
        {"TW0A.00.15.00",
         1540,
         {{0, 4}, {14, 16}, {216, 420}, {432, 440}, {474, 480}, {770, 772}, {870, 872}, {970, 972}, {1070, 1072}}},
        {"TW0A.00.14.00",
         1324,
         {{6, 12}, {220, 226}, {230, 232}, {244, 248}, {258, 264}, {554, 556}, {654, 656}, {754, 756}, {854, 856}}},
        {"TW0A.00.11.00",
         1312,
         {{6, 12}, {212, 216}, {232, 240}, {248, 252}, {542, 544}, {642, 644}, {742, 744}, {842, 844}}},
    };
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTW_setup_convert, hpConnected(), 1856, c.nHp, c.qZero);
    }
}

TEST_F(Tw_setup, Release16LampLowIsAFloatOnTheHandpiece)
{
    vConnect("TW0A.00.16.00");
    Hp h(1856);
    // 1000.7 is truncated to 1000 and written back as 1000.0f.
    h.f32(420, 1000.7f).u32(424, 77);
    TW_setup s{};
    ASSERT_TRUE(bTW_setup_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_EQ(s.dLamp_low, 1000u);
    EXPECT_EQ(s.dLamp_TSL_min, 77u);
    std::vector<uint8_t> q(1856, 0xEE);
    ASSERT_TRUE(bTW_setup_convert(q.data(), &s, 1, hpConnected()));
    Hp back(0);
    back.q = q;
    EXPECT_EQ(back.getf(420), 1000.0f);
    EXPECT_EQ(back.get32(424), 77u);
    // Values no count can hold arrive clamped, never as undefined conversions.
    struct Case {
        float f;
        uint32_t d;
    };
    // Negative values and NaN give 0. Values at or above 2^32, including infinity, give
    // 0xFFFFFFFF. 0.9 truncates to 0. 4294967040 is the largest float below 2^32 and converts
    // exactly.
    const Case qc[] = {{-5.5f, 0},
                       {std::numeric_limits<float>::quiet_NaN(), 0},
                       {1e20f, 0xFFFFFFFFu},
                       {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu},
                       {0.9f, 0},
                       {4294967040.0f, 4294967040u}};
    for (const Case &c : qc) {
        h.f32(420, c.f);
        ASSERT_TRUE(bTW_setup_convert(&s, h.data(), 2, hpConnected()));
        EXPECT_EQ(s.dLamp_low, c.d) << c.f;
    }
}

TEST_F(Tw_setup, OlderLayoutFromHandLaidRelease14)
{
    vConnect("TW0A.00.14.00");
    Hp h(1324);
    // The release-14 offsets: tDisplay at 0, TSL minimum at 12, lamp version at 16, scales at 20
    // and 116, PS words from 248 and channel tables from 264. Sensor-list counts are 16 bits at
    // 552, 652, 752 and 852.
    h.u32(0, 0x610)
        .u32(12, 66)
        .u32(16, 3)
        .f32(20, 1.5f)
        .f32(116, 2.5f)
        .f32(212, 0.07f)
        .f32(216, 0.08f)
        .u16(226, 120)
        .u16(228, 900)
        .u32(232, 0x9)
        .u32(236, 45)
        .u32(240, 15)
        .u16(248, 1)
        .u16(256, 5)
        .u32(264, 0x200)
        .u32(360, 410)
        .u32(456, 20)
        .u16(552, 4)
        .u32(556, 17)
        .u16(652, 8)
        .u16(752, 9)
        .u16(852, 2)
        .u32(856, 19)
        .f32(952, 0.75f)
        .f32(1320, 0.5f);
    h.q[4] = 0x10;
    h.q[5] = 0x20;
    TW_setup s;
    // The 0x5A fill lets the checks at the end see which fields this release never writes.
    std::memset(&s, 0x5A, sizeof s);
    ASSERT_TRUE(bTW_setup_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_EQ(s.tDisplay, 0x610u);
    EXPECT_EQ(s.byVolume, 0x10);
    EXPECT_EQ(s.byBright, 0x20);
    EXPECT_EQ(s.dLamp_TSL_min, 66u);
    EXPECT_EQ(s.iLamp_version, 3u);
    EXPECT_FLOAT_EQ(s.qfScale[0], 1.5f);
    EXPECT_FLOAT_EQ(s.qfGoldScale[0], 2.5f);
    EXPECT_FLOAT_EQ(s.fStable_black, 0.07f);
    EXPECT_FLOAT_EQ(s.fStable_white, 0.08f);
    EXPECT_EQ(s.wAuto_min, 120);
    EXPECT_EQ(s.wAuto_max, 900);
    EXPECT_EQ(s.tAdjustment, 9u);
    EXPECT_EQ(s.Lamp_timeout, 45u);
    EXPECT_EQ(s.dLamp_warm, 15u);
    EXPECT_EQ(s.PS.wBlack_level, 1);
    EXPECT_EQ(s.PS.wMax_retries, 5);
    EXPECT_EQ(s.qtType[0], 0x200u);
    EXPECT_EQ(s.qdFilter_center[0], 410u);
    EXPECT_EQ(s.qdFilter_width[0], 20u);
    EXPECT_EQ(s.Lamp.dSensor, 4u);
    EXPECT_EQ(s.Lamp.qiSensor[0], 17u);
    EXPECT_EQ(s.qSpectrum[0].dSensor, 8u);
    EXPECT_EQ(s.qSpectrum[1].dSensor, 9u);
    EXPECT_EQ(s.Height.dSensor, 2u);
    EXPECT_EQ(s.Height.qiSensor[0], 19u);
    EXPECT_FLOAT_EQ(s.qqfTri[0][0], 0.75f);
    EXPECT_FLOAT_EQ(s.qqfTri[30][2], 0.5f);
    // Fields the release lacks keep what the PC image held.
    const uint32_t d5A = 0x5A5A5A5A;
    EXPECT_EQ(s.Average, d5A);
    EXPECT_EQ(s.iMode, d5A);
    EXPECT_EQ(s.Calibrated, d5A);
    EXPECT_EQ(s.iLanguage, d5A);
    EXPECT_EQ(s.dLamp_low, d5A);
    EXPECT_EQ(s.dSample_black, d5A);
    EXPECT_EQ(s.dSample_white, d5A);
    EXPECT_EQ(s.qRef[0].snName[0], 0x5A);
    EXPECT_EQ(s.dBurn_in, d5A);
    EXPECT_EQ(s.dTSL_off, d5A);
}

TEST_F(Tw_setup, OlderLayoutsWriteTheirOwnOffsets)
{
    TW_setup s{};
    s.iMode = 0x22;
    s.tDisplay = 0x610;
    s.Calibrated = 1;
    s.iLamp_version = 4;
    s.fStable_black = 0.5f;
    s.dLamp_TSL_min = 9;
    s.dSample_black = 31;
    s.wAuto_max = 0x1234;
    // With five distinct PS words, the per-word check can show how many words each release lays
    // out.
    s.PS = {1, 2, 3, 4, 5};
    // A count above 16 bits shows that 16-bit-count releases keep only the low half.
    s.Lamp.dSensor = 0x10005;
    s.Height.qiSensor[23] = 0xCAFE;
    s.qqfTri[30][2] = 3.0f;
    struct Case {
        const char *sz;
        size_t n;
        size_t oDisplay, oBlack, oAutoMax, oPS, oHeight, oTri;
        int nPS;
    };
    // Per-release offsets of the same fields. Release 11 lays out only four PS words, so its fifth
    // word position reads 0.
    const Case q[] = {{"TW0A.00.15.00", 1540, 8, 424, 450, 464, 1068, 1168, 5},
                      {"TW0A.00.14.00", 1324, 0, 212, 228, 248, 852, 952, 5},
                      {"TW0A.00.11.00", 1312, 0, 204, 218, 240, 840, 940, 4}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        // The 1900-byte buffer is longer than every image here. Its 0xEE tail must survive, which
        // shows the writer stops at the release size.
        std::vector<uint8_t> v(1900, 0xEE);
        ASSERT_TRUE(bTW_setup_convert(v.data(), &s, 1, hpConnected()));
        Hp h(0);
        h.q = v;
        EXPECT_EQ(h.get32(c.oDisplay), 0x610u);
        EXPECT_EQ(h.getf(c.oBlack), 0.5f);
        EXPECT_EQ(h.get16(c.oAutoMax), 0x1234);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(h.get16(c.oPS + 2 * i), i < c.nPS ? i + 1 : 0) << i;
        // qiSensor[23] sits at +4 + 23*4 = +96 from the list start.
        EXPECT_EQ(h.get32(c.oHeight + 96), 0xCAFEu);
        EXPECT_EQ(h.getf(c.oTri + 4 * 92), 3.0f);
        for (size_t i = c.n; i < v.size(); ++i) ASSERT_EQ(v[i], 0xEE) << i;
        if (bRelease_is(szConnected(), "TW0A.00.15.00")) {
            EXPECT_EQ(h.get32(4), 0x22u);
            EXPECT_EQ(h.get32(212), 1u);
            EXPECT_EQ(h.get32(440), 31u);
            EXPECT_EQ(h.get32(420), 9u);
            // 0x10005 is written as 5 with the next word 0.
            EXPECT_EQ(h.get16(768), 5); // low 16 bits of the count
            EXPECT_EQ(h.get16(770), 0);
        }
    }
}

TEST_F(Tw_setup, OtherReleasesFail)
{
    // TWII releases lie above release 17 in the table and take the current
    // layout (their sensor lists have the 32-bit count); only releases outside
    // the table and below 17 other than 16, 15, 14, 11 fail.
    for (const char *sz : {"TW0A.00.21.00", "TW0A.00.13.00", "TW0A.00.17.01", ""}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        TW_setup s;
        std::memset(&s, 0x5A, sizeof s);
        Hp h(1856, 0x11);
        EXPECT_FALSE(bTW_setup_convert(&s, h.data(), 2, hpConnected()));
        EXPECT_EQ(s.Average, 0x5A5A5A5Au);
        EXPECT_FALSE(bTW_setup_convert(h.data(), &s, 1, hpConnected()));
        EXPECT_EQ(h.q[0], 0x11);
    }
    vConnect("TW0A.00.17.00");
    TW_setup s{};
    Hp h(1856);
    // Only directions 1 and 2 are accepted.
    EXPECT_FALSE(bTW_setup_convert(&s, h.data(), 3, hpConnected()));
}

TEST_F(Tw_setup, PSBlockOfSlot10)
{
    vConnect("TW0A.00.11.00");
    // The block is 10 bytes, and its fifth word is not read from the 0xEE fill. wMax_retries comes
    // back 0 even though it started at 1.
    Hp h(10, 0xEE);
    h.u16(0, 7).u16(6, 9);
    TW_PS ps{1, 1, 1, 1, 1};
    ASSERT_TRUE(bTW_PS_convert(&ps, h.data(), 2, hpConnected()));
    EXPECT_EQ(ps.wBlack_level, 7);
    EXPECT_EQ(ps.wSample_time, 9);
    EXPECT_EQ(ps.wMax_retries, 0);
    // Release 12 has no such block layout and fails.
    vConnect("TW0A.00.12.00");
    EXPECT_FALSE(bTW_PS_convert(&ps, h.data(), 2, hpConnected()));
}

TEST_F(Tw_setup, Verdicts)
{
    TW_setup s{};
    // Calibrated 0 reads NOT Calibrated and 2 reads Calibrated.
    EXPECT_STREQ(szTW_setup_calibration(s), "-CALIBRATION-\tNOT Calibrated\r\n");
    s.Calibrated = 2;
    EXPECT_STREQ(szTW_setup_calibration(s), "-CALIBRATION-\tCalibrated\r\n");
    // dSelf_tested 0 gives "NEVER tested" before tResults is looked at. With testing done, 65535
    // passes and 65536 fails.
    EXPECT_STREQ(szTW_setup_self_test(s), "NEVER tested\t");
    s.dSelf_tested = 1;
    s.tResults = 65535;
    EXPECT_STREQ(szTW_setup_self_test(s), "Self test OK\t");
    s.tResults = 65536;
    EXPECT_STREQ(szTW_setup_self_test(s), "FAILED self test\t");

    struct Case {
        uint32_t dBurn, dOpen, dClose, dMissed;
        float fBias, fLamp;
        const char *sz;
    };
    // dBurn_in 0 wins over any failure count. Any non-zero shutter or missed count then gives
    // FAILED. Bias drift of 0.05 or lamp drift of 0.05 is reported, while 0.03 for both reads OK.
    const Case q[] = {
        {0, 1, 1, 1, 1.0f, 1.0f, "NEVER burned in\t"},    {1, 1, 0, 0, 0.0f, 0.0f, "FAILED burn in\t"},
        {1, 0, 1, 0, 0.0f, 0.0f, "FAILED burn in\t"},     {1, 0, 0, 1, 0.0f, 0.0f, "FAILED burn in\t"},
        {1, 0, 0, 0, 0.05f, 0.01f, "Burn in bias drift"}, {1, 0, 0, 0, 0.01f, 0.05f, "Burn in lamp drift"},
        {1, 0, 0, 0, 0.03f, 0.03f, "Burn in OK\t"},
    };
    for (const Case &c : q) {
        s.dBurn_in = c.dBurn;
        s.dShutter_fail_open = c.dOpen;
        s.dShutter_fail_close = c.dClose;
        s.dMissed = c.dMissed;
        s.fBias_drift = c.fBias;
        s.fLamp_drift = c.fLamp;
        EXPECT_STREQ(szTW_setup_burn_in(s), c.sz);
    }
}
} // namespace
