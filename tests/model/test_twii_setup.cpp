#include "tests/model/model_fixture.h"

#include "model/twii_setup.h"

namespace {
using Twii_setup = Model;

// A release-24 image laid out from the record's offsets.
Hp hRelease24()
{
    Hp h(1392);
    h.u32(0, 16);
    for (int i = 0; i < 16; ++i) {
        h.u32(4 + 4 * i, i < 11 ? 0x10001u : 0x100u);
        h.u32(68 + 4 * i, 438 + 25 * i);
        h.u32(132 + 4 * i, 25);
        h.u32(200 + 4 * i, i < 11 ? 10 - i : 0);
        h.u32(268 + 4 * i, i < 5 ? 11 + i : 0);
    }
    h.u32(196, 11).u32(264, 5);
    for (int i = 0; i < 93; ++i) h.f32(332 + 4 * i, 0.5f * i);
    for (int r = 0; r < 4; ++r) {
        const size_t o = 704 + 172 * r;
        h.text(o, r == 0 ? "White" : r == 1 ? "Black" : r == 2 ? "Tile A2" : "A name of exactly 25 char");
        h.q[o + 25] = 0x77;
        h.q[o + 26] = 0x77;
        h.q[o + 27] = 0x77; // padding: never copied
        for (int i = 0; i < 16; ++i) h.f32(o + 28 + 4 * i, 100.0f * r + i).f32(o + 92 + 4 * i, -100.0f * r - i);
        h.f32(o + 156, 90.0f - r).f32(o + 160, 1.0f + r).f32(o + 164, 2.0f + r).f32(o + 168, 0.3f + 0.1f * r);
    }
    return h;
}

TEST_F(Twii_setup, Release24FieldsFromTheirOffsets)
{
    vConnect("TW0A.00.24.00");
    Hp h = hRelease24();
    TWII_setup s;
    std::memset(&s, 0x5A, sizeof s);
    ASSERT_TRUE(bTWII_setup_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_EQ(s.dHeader, 16u);
    EXPECT_EQ(s.qtType[0], 0x10001u);
    EXPECT_EQ(s.qtType[15], 0x100u);
    EXPECT_EQ(s.qdFilter_center[3], 513u);
    EXPECT_EQ(s.qdFilter_width[15], 25u);
    EXPECT_EQ(s.dSensor_spec, 11u);
    EXPECT_EQ(s.qdSensor_spec[0], 10u);
    EXPECT_EQ(s.qdSensor_spec[11], 0u);
    EXPECT_EQ(s.dSensor_LED, 5u);
    EXPECT_EQ(s.qdSensor_LED[4], 15u);
    EXPECT_FLOAT_EQ(s.qqfTri[30][2], 0.5f * 92);
    EXPECT_FLOAT_EQ(s.qqfTri[1][0], 1.5f);
    EXPECT_STREQ(s.qRef[2].snName, "Tile A2");
    EXPECT_EQ(std::string(s.qRef[3].snName, 25), "A name of exactly 25 char");
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.qRef[r].byPad[i], 0) << r;
    EXPECT_FLOAT_EQ(s.qRef[1].OuterLED[5], 105.0f);
    EXPECT_FLOAT_EQ(s.qRef[1].InnerLED[5], -105.0f);
    EXPECT_FLOAT_EQ(s.qRef[3].L, 87.0f);
    EXPECT_FLOAT_EQ(s.qRef[3].b, 5.0f);
    EXPECT_FLOAT_EQ(s.qRef[2].DeltaE, 0.5f);
}

TEST_F(Twii_setup, RoundTripEveryCurrentRelease)
{
    for (const char *sz : {"TW0A.00.24.00", "TW0A.00.25.00", "TW0A.00.26.00"}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        // The name padding of each reference tile goes back as zero.
        vRound_trip(bTWII_setup_convert, hpConnected(), 1392, 1392,
                    {{729, 732}, {901, 904}, {1073, 1076}, {1245, 1248}});
    }
}

TEST_F(Twii_setup, OldLayoutRecodesTypesAndDropsReferences)
{
    vConnect("TW0A.00.22.00");
    Hp h(1072, 0x33);
    h.u32(0, 0x4100);   // spectrometer I + lamp bits of the old coding
    h.u32(4, 0x208000); // bits 15 and 21
    h.u32(8, 0x1000);   // height bit
    h.u32(12, 0);
    for (int i = 0; i < 16; ++i)
        h.u32(64 + 4 * i, 400 + i).u32(128 + 4 * i, 20 + i).u32(196 + 4 * i, 30 + i).u32(264 + 4 * i, 50 + i);
    h.u32(192, 11).u32(260, 5);
    for (int i = 0; i < 93; ++i) h.f32(328 + 4 * i, 1.0f + i);
    TWII_setup s;
    std::memset(&s, 0x5A, sizeof s);
    ASSERT_TRUE(bTWII_setup_convert(&s, h.data(), 2, hpConnected()));
    EXPECT_EQ(s.dHeader, 14u);
    EXPECT_EQ(s.qtType[0], 0x101u);
    EXPECT_EQ(s.qtType[1], 0x11000u);
    EXPECT_EQ(s.qtType[2], 0x10u);
    EXPECT_EQ(s.qtType[3], 0u);
    EXPECT_EQ(s.qdFilter_center[15], 415u);
    EXPECT_EQ(s.qdFilter_width[0], 20u);
    EXPECT_EQ(s.dSensor_spec, 11u);
    EXPECT_EQ(s.qdSensor_spec[2], 32u);
    EXPECT_EQ(s.dSensor_LED, 5u);
    EXPECT_EQ(s.qdSensor_LED[15], 65u);
    EXPECT_FLOAT_EQ(s.qqfTri[0][0], 1.0f);
    EXPECT_FLOAT_EQ(s.qqfTri[30][2], 93.0f);
    const TWII_REF empty{};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(std::memcmp(&s.qRef[r], &empty, sizeof empty), 0) << r;

    // Written back: the PC coding is stored unchanged, everything past the
    // 700 old-layout bytes is zero up to the release's size, nothing beyond.
    std::vector<uint8_t> q(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(q.data(), &s, 1, hpConnected()));
    Hp back(0);
    back.q = q;
    EXPECT_EQ(back.get32(0), 0x101u);
    EXPECT_EQ(back.get32(4), 0x11000u);
    EXPECT_EQ(back.get32(64 + 60), 415u);
    EXPECT_EQ(back.get32(192), 11u);
    EXPECT_FLOAT_EQ(back.getf(328 + 4 * 92), 93.0f);
    for (size_t i = 700; i < 1072; ++i) ASSERT_EQ(q[i], 0) << i;
    for (size_t i = 1072; i < 1392; ++i) ASSERT_EQ(q[i], 0xEE) << i;

    vConnect("TW0A.00.23.00");
    std::vector<uint8_t> q23(1400, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(q23.data(), &s, 1, hpConnected()));
    for (size_t i = 700; i < 1392; ++i) ASSERT_EQ(q23[i], 0) << i;
    EXPECT_EQ(q23[1392], 0xEE);
}

TEST_F(Twii_setup, OldLayoutRoundTrip)
{
    for (const char *sz : {"TW0A.00.22.00", "TW0A.00.23.00"}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        const size_t n = bRelease_is(szConnected(), "TW0A.00.22.00") ? 1072 : 1392;
        vRound_trip(bTWII_setup_convert, hpConnected(), 1392, n, {{700, n}}, {{0, 64}});
    }
}

TEST_F(Twii_setup, OtherReleasesFail)
{
    for (const char *sz : {"TW0A.00.20.00", "TW0A.00.21.00", "TW0A.00.11.00", ""}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        Hp h = hRelease24();
        TWII_setup s;
        std::memset(&s, 0x5A, sizeof s);
        EXPECT_FALSE(bTWII_setup_convert(&s, h.data(), 2, hpConnected()));
        const TWII_setup zero{};
        EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0); // left cleared
        std::vector<uint8_t> q(1392, 0xEE);
        EXPECT_FALSE(bTWII_setup_convert(q.data(), &s, 1, hpConnected()));
        for (uint8_t by : q) ASSERT_EQ(by, 0xEE);
    }
}

TEST_F(Twii_setup, DownloadStartsFromTheLastReadNotTheBuffer)
{
    vConnect("TW0A.00.26.00");
    vSerial("H20-0001");
    TWII_setup s{};
    s.dHeader = 16;
    // Nothing read yet: the bytes no field covers go out as zero.
    std::vector<uint8_t> q(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(q.data(), &s, 1, hpConnected()));
    EXPECT_EQ(q[729], 0);
    EXPECT_EQ(q[1247], 0);
    // After a read, they go out as the handpiece held them.
    Hp h = hRelease24();
    ASSERT_TRUE(bTWII_setup_convert(&s, h.data(), 2, hpConnected()));
    std::vector<uint8_t> q2(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(q2.data(), &s, 1, hpConnected()));
    EXPECT_EQ(q2[729], 0x77);
    EXPECT_EQ(std::memcmp(q2.data(), h.data(), 1392), 0);
    // Another handpiece (other serial number): zero again.
    vSerial("H20-0002");
    std::vector<uint8_t> q3(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(q3.data(), &s, 1, hpConnected()));
    EXPECT_EQ(q3[729], 0);
}
} // namespace

namespace {
// The remembered bytes belong to the release the conversion was given (and
// the connected serial number), not to the connected release.
TEST_F(Twii_setup, RememberedBytesAreTheReleaseArgumentsNotTheConnectedOnes)
{
    vConnect("TW0A.00.24.00");
    vSerial("H20-0001");
    Hp h = hRelease24();
    TWII_setup s{};
    ASSERT_TRUE(bTWII_setup_convert(&s, h.data(), 2, hpRelease("TW0A.00.25.00")));
    std::vector<uint8_t> q25(1392, 0xEE), q26(1392, 0xEE), q24(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(q25.data(), &s, 1, hpRelease("TW0A.00.25.00")));
    EXPECT_EQ(std::memcmp(q25.data(), h.data(), 1392), 0);
    // Same layout and size, other release: the padding goes out as zero.
    ASSERT_TRUE(bTWII_setup_convert(q26.data(), &s, 1, hpRelease("TW0A.00.26.00")));
    EXPECT_EQ(q26[729], 0);
    // The connected release, never read for: zero too.
    ASSERT_TRUE(bTWII_setup_convert(q24.data(), &s, 1, hpConnected()));
    EXPECT_EQ(q24[729], 0);
}

// The remembered bytes belong to the serial number the conversion is given; the
// host copy of the identity record (edited on the workbench, restored from a
// file) plays no part, whichever way it differs.
TEST_F(Twii_setup, RememberedBytesFollowTheSerialArgumentNotTheHostCopy)
{
    vConnect("TW0A.00.26.00");
    vSn_set(Copies.gCOMM_version.snSerial_number, "HOST-COPY");
    const HP_identity hpA{szTW26, "H20-0001"};
    const HP_identity hpB{szTW26, "H20-0002"};
    Hp h = hRelease24();
    TWII_setup s{};
    ASSERT_TRUE(bTWII_setup_convert(&s, h.data(), 2, hpA));
    // The host copy now names another handpiece: the one read is still given.
    vSn_set(Copies.gCOMM_version.snSerial_number, "H20-0002");
    std::vector<uint8_t> qA(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(qA.data(), &s, 1, hpA));
    EXPECT_EQ(qA[729], 0x77);
    EXPECT_EQ(std::memcmp(qA.data(), h.data(), 1392), 0);
    // The host copy names the handpiece read, another one is given: zero.
    vSn_set(Copies.gCOMM_version.snSerial_number, "H20-0001");
    std::vector<uint8_t> qB(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(qB.data(), &s, 1, hpB));
    EXPECT_EQ(qB[729], 0);
    EXPECT_EQ(qB[1247], 0);
    // No serial given is an empty one, not the host copy's.
    std::vector<uint8_t> qNone(1392, 0xEE);
    ASSERT_TRUE(bTWII_setup_convert(qNone.data(), &s, 1, HP_identity{szTW26, nullptr}));
    EXPECT_EQ(qNone[729], 0);
}
} // namespace
