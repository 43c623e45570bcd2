/*
 * Converts norm records between handpiece byte images and host structs, one case per firmware
 * release. vConnect selects the release, and Hp builds a little-endian byte image with values
 * written at given offsets. The convert functions take destination, source and a direction: 2
 * reads handpiece bytes into a struct, and 1 writes a struct back. vRound_trip checks a full write
 * and read per release, with the byte ranges that must come out zero. Unknown releases fail in
 * both directions and leave the destination bytes untouched.
 */
#include "tests/model/model_fixture.h"

#include "model/norm.h"

namespace {
using Norm = Model;

TEST_F(Norm, TWNormLayouts)
{
    // In the release-17 layout of 304 bytes, four words sit at 0 to 12. Then come 24 floats each
    // of qfWhite from 16 (element 23 at 16 + 92 = 108), qfBlack from 112 and qfGain from 208
    // (element 23 at 300). iBlack reads as signed, so uint32_t(-5) gives -5.
    vConnect("TW0A.00.17.00");
    Hp h(304);
    h.u32(0, 0x8001)
        .u32(4, uint32_t(-5))
        .u32(8, 4000)
        .u32(12, 77)
        .f32(16, 0.5f)
        .f32(108, 1.5f)
        .f32(112, 2.5f)
        .f32(208, 3.5f)
        .f32(300, 4.5f);
    TW_norm n;
    // Filled with 0x5A so any field the read skipped would stand out.
    std::memset(&n, 0x5A, sizeof n);
    ASSERT_TRUE(bTW_norm_convert(&n, h.data(), 2, hpConnected()));
    EXPECT_EQ(n.iState, 0x8001u);
    EXPECT_EQ(n.iBlack, -5);
    EXPECT_EQ(n.iWhite, 4000);
    EXPECT_EQ(n.dTime_on, 77u);
    EXPECT_FLOAT_EQ(n.qfWhite[0], 0.5f);
    EXPECT_FLOAT_EQ(n.qfWhite[23], 1.5f);
    EXPECT_FLOAT_EQ(n.qfBlack[0], 2.5f);
    EXPECT_FLOAT_EQ(n.qfGain[0], 3.5f);
    EXPECT_FLOAT_EQ(n.qfGain[23], 4.5f);

    // Releases 14 and 11: 20 leading bytes not converted; the words stay zero.
    vConnect("TW0A.00.14.00");
    // The image is filled with 0x77, yet the four words come back 0, so the read clears the struct
    // before filling it. Every float sits 4 bytes later than in release 17.
    Hp h14(308, 0x77);
    h14.f32(20, 0.25f).f32(116, 0.75f).f32(212, 1.25f).f32(304, 9.0f);
    std::memset(&n, 0x5A, sizeof n);
    ASSERT_TRUE(bTW_norm_convert(&n, h14.data(), 2, hpConnected()));
    EXPECT_EQ(n.iState, 0u);
    EXPECT_EQ(n.iBlack, 0);
    EXPECT_EQ(n.iWhite, 0);
    EXPECT_EQ(n.dTime_on, 0u);
    EXPECT_FLOAT_EQ(n.qfWhite[0], 0.25f);
    EXPECT_FLOAT_EQ(n.qfBlack[0], 0.75f);
    EXPECT_FLOAT_EQ(n.qfGain[0], 1.25f);
    EXPECT_FLOAT_EQ(n.qfGain[23], 9.0f);
}

TEST_F(Norm, TWNormRoundTripByRelease)
{
    struct Case {
        const char *sz;
        size_t n;
        Ranges qZero;
    };
    // Release 15 has 312 bytes, with its last 8 written as zero; releases 14 and 11 write zeros
    // over their first 20 bytes.
    const Case q[] = {{"TW0A.00.20.00", 304, {}},
                      {"TW0A.00.16.00", 304, {}},
                      {"TW0A.00.15.00", 312, {{304, 312}}},
                      {"TW0A.00.14.00", 308, {{0, 20}}},
                      {"TW0A.00.11.00", 308, {{0, 20}}}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTW_norm_convert, hpConnected(), 304, c.n, c.qZero);
    }
    // Release 21 and the empty string are not known: both directions fail and byte 0 keeps its
    // 0xEE.
    for (const char *sz : {"TW0A.00.21.00", ""}) {
        vConnect(sz);
        TW_norm n{};
        Hp h(312, 0xEE);
        EXPECT_FALSE(bTW_norm_convert(&n, h.data(), 2, hpConnected())) << sz;
        EXPECT_FALSE(bTW_norm_convert(h.data(), &n, 1, hpConnected())) << sz;
        EXPECT_EQ(h.q[0], 0xEE);
    }
}

TEST_F(Norm, TWIINormClearsOnlyTheRecordOfTheRelease)
{
    TWII_norm n{};
    for (int i = 0; i < 16; ++i) {
        n.qfGain_inner[i] = 1.0f + i;
        n.qfGain_outer[i] = 2.0f + i;
    }
    // Release 22 writes a 340-byte record: qfGain_inner from 0, qfGain_outer from 64 (element 15
    // at 124 is 2 + 15 = 17), zeros from 128 to 340, and nothing after that.
    vConnect("TW0A.00.22.00");
    std::vector<uint8_t> q(400, 0xEE);
    ASSERT_TRUE(bTWII_norm_convert(q.data(), &n, 1, hpConnected()));
    Hp h(0);
    h.q = q;
    EXPECT_FLOAT_EQ(h.getf(0), 1.0f);
    EXPECT_FLOAT_EQ(h.getf(64), 2.0f);
    EXPECT_FLOAT_EQ(h.getf(124), 17.0f);
    for (size_t i = 128; i < 340; ++i) ASSERT_EQ(q[i], 0) << i;
    for (size_t i = 340; i < 400; ++i) ASSERT_EQ(q[i], 0xEE) << i;
    // Release 24 keeps a 128-byte record: nothing past it is touched.
    vConnect("TW0A.00.24.00");
    std::vector<uint8_t> q24(400, 0xEE);
    ASSERT_TRUE(bTWII_norm_convert(q24.data(), &n, 1, hpConnected()));
    for (size_t i = 128; i < 400; ++i) ASSERT_EQ(q24[i], 0xEE) << i;
    TWII_norm back;
    std::memset(&back, 0x5A, sizeof back);
    ASSERT_TRUE(bTWII_norm_convert(&back, q24.data(), 2, hpConnected()));
    EXPECT_EQ(std::memcmp(&back, &n, sizeof n), 0);
    for (const char *sz : {"TW0A.00.20.00", "TW0A.00.11.00", "TW0A.00.21.00"}) {
        vConnect(sz);
        EXPECT_FALSE(bTWII_norm_convert(&back, q24.data(), 2, hpConnected())) << sz;
        EXPECT_FALSE(bTWII_norm_convert(q24.data(), &n, 1, hpConnected())) << sz;
    }
    for (const char *sz : {"TW0A.00.22.00", "TW0A.00.26.00"}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        // The release picks the expected size: release 22 gives 340 bytes with 128 to 340 zero,
        // and release 26 gives 128 bytes.
        vRound_trip(bTWII_norm_convert, hpConnected(), 128, bRelease_is(szConnected(), "TW0A.00.22.00") ? 340 : 128,
                    bRelease_is(szConnected(), "TW0A.00.22.00") ? Ranges{{128, 340}} : Ranges{});
    }
}
} // namespace
