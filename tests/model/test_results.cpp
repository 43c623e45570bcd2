/*
 * Converts results and measurement records between handpiece byte images and host structs, per
 * release. Each test selects a release with vConnect, builds an Hp image with values at fixed
 * offsets, reads it with direction 2 and checks the fields, then writes with direction 1 where the
 * byte image matters. vRound_trip checks the full byte round trip, given the ranges that must come
 * back zero. The first-generation and second-generation converters each refuse the other
 * generation's releases and any unknown release string.
 */
#include "tests/model/model_fixture.h"

#include "model/results.h"

namespace {
using Results = Model;

// Each 26-byte text starting at o has its last byte, o + 25, expected zero after a write; for
// example 20 gives the range 45 to 46.
Ranges qText_ends(std::initializer_list<size_t> q)
{
    Ranges r;
    for (size_t o : q) r.push_back({o + 25, o + 26});
    return r;
}

TEST_F(Results, TWIIResultsCurrentLayout)
{
    vConnect("TW0A.00.26.00");
    Hp h(836, 0x44);
    // Release 26, 836 bytes. Triad names start at 20 and heritage names at 98, each 26 bytes
    // apart. qfParm rows of 11 floats start at 176 (qfParm[2][10] is at 176 + 32 * 4 = 304).
    // qfDelta rows of 17 floats start at 308 (qfDelta[2][16] is at 508). Three verify words
    // follow, then 12 texts of 26 bytes from 524 in groups of three, so text 11 at 810 is
    // qqsnText[3][2].
    h.u32(0, 3)
        .u32(4, 1)
        .u32(8, 7)
        .u32(16, 9)
        .text(20, "1M1")
        .text(72, "5M3")
        .text(98, "A1")
        .text(150, "D4")
        .f32(176, 0.5f)
        .f32(304, 1.5f)
        .f32(308, 2.5f)
        .f32(508, 3.5f)
        .u32(512, 1)
        .u32(516, 2)
        .u32(520, 3)
        .text(524, "text 0")
        .text(810, "text 11");
    TWII_results r{};
    ASSERT_TRUE(bTWII_results_convert(&r, h.data(), 2, hpConnected()));
    EXPECT_EQ(r.iMode, 3u);
    EXPECT_EQ(r.iMaterial, 1u);
    EXPECT_EQ(r.qdRow[0], 7u);
    EXPECT_EQ(r.qdRow[2], 9u);
    EXPECT_STREQ(r.qsnTriad[0], "1M1");
    EXPECT_STREQ(r.qsnTriad[2], "5M3");
    EXPECT_STREQ(r.qsnHeritage[0], "A1");
    EXPECT_STREQ(r.qsnHeritage[2], "D4");
    EXPECT_FLOAT_EQ(r.qfParm[0][0], 0.5f);
    EXPECT_FLOAT_EQ(r.qfParm[2][10], 1.5f);
    EXPECT_FLOAT_EQ(r.qfDelta[0][0], 2.5f);
    EXPECT_FLOAT_EQ(r.qfDelta[2][16], 3.5f);
    EXPECT_EQ(r.iVerify_system, 1u);
    EXPECT_EQ(r.iVerify_quality, 2u);
    EXPECT_EQ(r.iVerify_shade, 3u);
    EXPECT_STREQ(r.qqsnText[0][0], "text 0");
    EXPECT_STREQ(r.qqsnText[3][2], "text 11");
    EXPECT_EQ(r.qqsnText[1][1][25], 0); // 26th byte of a text stays zero
}

TEST_F(Results, TWIIResultsRelease24FillsTheFirstTextGroup)
{
    vConnect("TW0A.00.24.00");
    Hp h(836, 0x44);
    // Release 24 has no text block; the three triad names at 20, 46 and 72 fill text group 0, and
    // every other group stays zero.
    h.text(20, "2M2").text(46, "3L1.5").text(72, "4R2.5");
    TWII_results r{};
    ASSERT_TRUE(bTWII_results_convert(&r, h.data(), 2, hpConnected()));
    EXPECT_STREQ(r.qqsnText[0][0], "2M2");
    EXPECT_STREQ(r.qqsnText[0][1], "3L1.5");
    EXPECT_STREQ(r.qqsnText[0][2], "4R2.5");
    for (int g = 1; g < 4; ++g)
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 26; ++k) ASSERT_EQ(r.qqsnText[g][i][k], 0);
}

TEST_F(Results, TWIIResultsOldReleasesCountSystemsFromOne)
{
    vConnect("TW0A.00.22.00");
    Hp h(296);
    // Release 22 has 296 bytes and one row: qfParm from 176 (element 10 at 216) and qfDelta from
    // 220 (element 16 at 284). The system word at 288 counts from one, so 2 reads as 1 and 0 reads
    // as 0.
    h.u32(288, 2).f32(176, 0.5f).f32(216, 0.75f).f32(220, 1.5f).f32(284, 2.5f).text(98, "B2");
    TWII_results r{};
    ASSERT_TRUE(bTWII_results_convert(&r, h.data(), 2, hpConnected()));
    EXPECT_EQ(r.iVerify_system, 1u);
    EXPECT_FLOAT_EQ(r.qfParm[0][0], 0.5f);
    EXPECT_FLOAT_EQ(r.qfParm[0][10], 0.75f);
    EXPECT_FLOAT_EQ(r.qfDelta[0][0], 1.5f);
    EXPECT_FLOAT_EQ(r.qfDelta[0][16], 2.5f);
    EXPECT_FLOAT_EQ(r.qfParm[1][0], 0.0f);
    EXPECT_STREQ(r.qsnHeritage[0], "B2");
    h.u32(288, 0);
    ASSERT_TRUE(bTWII_results_convert(&r, h.data(), 2, hpConnected()));
    EXPECT_EQ(r.iVerify_system, 0u);
    // Written back in the handpiece's own numbering, so a read after a write
    // gives the same system.
    r.iVerify_system = 1;
    // 300 bytes, to show that the 296-byte write leaves byte 296 alone.
    std::vector<uint8_t> q(300, 0xEE);
    ASSERT_TRUE(bTWII_results_convert(q.data(), &r, 1, hpConnected()));
    Hp b(0);
    b.q = q;
    EXPECT_EQ(b.get32(288), 2u);
    EXPECT_EQ(q[296], 0xEE);
    // The connection test of the updater: every byte set to p, written, read
    // back; each byte read back must be 0 or p.
    for (uint8_t p : {uint8_t(1), uint8_t(2), uint8_t(0x7F), uint8_t(0xFF)}) {
        // Every byte of the struct, counts and texts included, is set to the pattern before the
        // write.
        std::memset(&r, p, sizeof r);
        std::vector<uint8_t> hp(296, 0);
        ASSERT_TRUE(bTWII_results_convert(hp.data(), &r, 1, hpConnected()));
        TWII_results back{};
        ASSERT_TRUE(bTWII_results_convert(&back, hp.data(), 2, hpConnected()));
        for (size_t i = 0; i < sizeof back; ++i) {
            const uint8_t by = reinterpret_cast<uint8_t *>(&back)[i];
            ASSERT_TRUE(by == 0 || by == p) << "pattern " << int(p) << " byte " << i;
        }
    }
}

TEST_F(Results, TWIIResultsRoundTripByRelease)
{
    // q26 adds the last byte of each of the 12 block texts to the name ends. Releases 22 and 23
    // also expect bytes 292 to 296 zero.
    const Ranges qNames = qText_ends({20, 46, 72, 98, 124, 150});
    Ranges q26 = qNames;
    for (int i = 0; i < 12; ++i) q26.push_back({524 + 26 * i + 25, 524 + 26 * i + 26});
    struct Case {
        const char *sz;
        size_t n;
        Ranges qZero;
    };
    Ranges q22 = qNames;
    q22.push_back({292, 296});
    const Case q[] = {{"TW0A.00.26.00", 836, q26},
                      {"TW0A.00.25.00", 836, q26},
                      {"TW0A.00.24.00", 524, qNames},
                      {"TW0A.00.23.00", 296, q22},
                      {"TW0A.00.22.00", 296, q22}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTWII_results_convert, hpConnected(), 836, c.n, c.qZero);
    }
    // Releases 20 and 21 and the empty string are refused by this converter.
    for (const char *sz : {"TW0A.00.20.00", "TW0A.00.21.00", ""}) {
        vConnect(sz);
        TWII_results r;
        std::memset(&r, 0x5A, sizeof r);
        Hp h(836, 0xEE);
        EXPECT_FALSE(bTWII_results_convert(&r, h.data(), 2, hpConnected())) << sz;
        EXPECT_EQ(r.iMode, 0u); // reading clears first
        EXPECT_FALSE(bTWII_results_convert(h.data(), &r, 1, hpConnected())) << sz;
        EXPECT_EQ(h.q[0], 0xEE);
    }
}

TEST_F(Results, TWIIMeasLayouts)
{
    // Release 23 measurement, 344 bytes: three words, then 12 bytes that are not read (written as
    // zero, per the table below), then 16-float arrays every 64 bytes from 24; element 15 of the
    // last array is at 280 + 60 = 340. The raw arrays are absent and read as zero.
    vConnect("TW0A.00.23.00");
    Hp h(344);
    h.u32(0, 1).u32(4, 2).u32(8, 3).f32(24, 0.1f).f32(88, 0.2f).f32(152, 0.3f).f32(216, 0.4f).f32(280, 0.5f).f32(340,
                                                                                                                 0.6f);
    TWII_meas m;
    std::memset(&m, 0x5A, sizeof m);
    ASSERT_TRUE(bTWII_meas_convert(&m, h.data(), 2, hpConnected()));
    EXPECT_EQ(m.iState, 1u);
    EXPECT_EQ(m.dTime_ON, 2u);
    EXPECT_EQ(m.iMatch, 3u);
    EXPECT_FLOAT_EQ(m.qfLED_adj_inner[0], 0.1f);
    EXPECT_FLOAT_EQ(m.qfLED_adj_outer[0], 0.2f);
    EXPECT_FLOAT_EQ(m.qfBlack_raw[0], 0.3f);
    EXPECT_FLOAT_EQ(m.qfLite_inner[0], 0.4f);
    EXPECT_FLOAT_EQ(m.qfLite_outer[0], 0.5f);
    EXPECT_FLOAT_EQ(m.qfLite_outer[15], 0.6f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.qfOuter_raw[i], 0.0f);
        EXPECT_EQ(m.qfInner_raw[i], 0.0f);
    }
    struct Case {
        const char *sz;
        size_t n;
        Ranges qZero;
    };
    const Case q[] = {{"TW0A.00.26.00", 460, {}}, {"TW0A.00.24.00", 460, {}}, {"TW0A.00.22.00", 344, {{12, 24}}}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTWII_meas_convert, hpConnected(), 460, c.n, c.qZero);
    }
    vConnect("TW0A.00.20.00");
    EXPECT_FALSE(bTWII_meas_convert(&m, h.data(), 2, hpConnected()));
}

TEST_F(Results, TWResultsLayouts)
{
    vConnect("TW0A.00.17.00");
    Hp h(456);
    // Release 17, 456 bytes. The expectations below show the fields the layout lacks keeping the
    // 0x5A fill.
    h.u32(0, 0x31)
        .f32(8, 0.1f)
        .f32(128, 0.2f)
        .f32(132, 0.3f)
        .u32(176, 0x2000)
        .text(180, "A1")
        .text(232, "D4")
        .f32(260, 0.4f)
        .u32(328, 0x4000)
        .text(332, "3M2")
        .f32(360, 60.0f)
        .f32(372, 0.5f)
        .f32(440, 0.6f)
        .f32(444, 0.7f)
        .u32(448, 2)
        .u32(452, 5);
    TW_results r;
    std::memset(&r, 0x5A, sizeof r);
    ASSERT_TRUE(bTW_results_convert(&r, h.data(), 2, hpConnected()));
    EXPECT_EQ(r.iState, 0x31u);
    EXPECT_FLOAT_EQ(r.qfSpectrum[0], 0.1f);
    EXPECT_FLOAT_EQ(r.qfSpectrum[30], 0.2f);
    EXPECT_FLOAT_EQ(r.qfParm[0], 0.3f);
    EXPECT_EQ(r.tHeritage_method, 0x2000u);
    EXPECT_STREQ(r.snHeritage[0], "A1");
    EXPECT_STREQ(r.snHeritage[2], "D4");
    EXPECT_FLOAT_EQ(r.qfHeritage_delta[0], 0.4f);
    EXPECT_EQ(r.tTriad_method, 0x4000u);
    EXPECT_STREQ(r.snTriad, "3M2");
    EXPECT_FLOAT_EQ(r.qfTriad[0], 60.0f);
    EXPECT_FLOAT_EQ(r.qfTriad_delta[0], 0.5f);
    EXPECT_FLOAT_EQ(r.Translucency, 0.6f);
    EXPECT_FLOAT_EQ(r.Thickness, 0.7f);
    EXPECT_EQ(r.iMaterial, 2u);
    EXPECT_EQ(r.iArea, 5u);
    EXPECT_EQ(r.iMode, 0x5A5A5A5Au); // absent: keeps its value
    EXPECT_EQ(r.qdCarried[5], 0x5A5A5A5Au);

    vConnect("TW0A.00.11.00");
    Hp h11(576);
    // Release 11, 576 bytes, in a different order: qfParm at 344 before qfSpectrum at 388, then
    // one heritage name and the triad name, then the two trailing floats.
    h11.f32(344, 1.0f).f32(388, 2.0f).u32(512, 0x1000).text(516, "C2").text(542, "1M2").f32(568, 3.0f).f32(572, 4.0f);
    std::memset(&r, 0x5A, sizeof r);
    ASSERT_TRUE(bTW_results_convert(&r, h11.data(), 2, hpConnected()));
    EXPECT_FLOAT_EQ(r.qfParm[0], 1.0f);
    EXPECT_FLOAT_EQ(r.qfSpectrum[0], 2.0f);
    EXPECT_EQ(r.tHeritage_method, 0x1000u);
    EXPECT_STREQ(r.snHeritage[0], "C2");
    EXPECT_EQ(r.snHeritage[1][0], 0x5A); // first name only
    EXPECT_STREQ(r.snTriad, "1M2");
    EXPECT_FLOAT_EQ(r.Translucency, 3.0f);
    EXPECT_FLOAT_EQ(r.Thickness, 4.0f);
    EXPECT_EQ(r.iState, 0x5A5A5A5Au);
    EXPECT_EQ(r.iMaterial, 0x5A5A5A5Au);

    struct Case {
        const char *sz;
        size_t n;
        Ranges qZero;
    };
    // Releases 15 and 14 zero their first 440 bytes and release 11 its first 344; the remaining
    // ranges are the pad bytes after each text or word.
    const Case q[] = {
        {"TW0A.00.20.00", 628, {{201, 202}, {227, 228}, {253, 256}, {353, 356}, {489, 492}}},
        {"TW0A.00.19.00", 628, {{201, 202}, {227, 228}, {253, 256}, {353, 356}, {489, 492}}},
        {"TW0A.00.18.00", 456, {{4, 8}, {205, 206}, {231, 232}, {257, 260}, {357, 360}}},
        {"TW0A.00.16.00", 456, {{4, 8}, {205, 206}, {231, 232}, {257, 260}, {357, 360}}},
        {"TW0A.00.15.00", 676, {{0, 440}, {637, 638}, {663, 664}}},
        {"TW0A.00.14.00", 676, {{0, 440}, {637, 638}, {663, 664}}},
        {"TW0A.00.11.00", 576, {{0, 344}, {541, 542}, {567, 568}}},
    };
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTW_results_convert, hpConnected(), 628, c.n, c.qZero);
    }
    // Second-generation releases and release 21 are refused by the first-generation converter.
    for (const char *sz : {"TW0A.00.22.00", "TW0A.00.26.00", "TW0A.00.21.00"}) {
        vConnect(sz);
        EXPECT_FALSE(bTW_results_convert(&r, h.data(), 2, hpConnected())) << sz;
    }
}
} // namespace

// Releases 22 and 23 count the shade systems from 1 and keep 0 for a record without
// a verified shade: a read followed by a write gives the handpiece back every byte it
// had, the system word of 0 included (it once came back as 1).
TEST_F(Results, TWIIResultsOldReleasesReadThenWrittenKeepEveryByte)
{
    // Each release is paired with system words 0 to 3, read from a patterned 296-byte image and
    // then written back.
    for (const char *szRelease : {"TW0A.00.22.00", "TW0A.00.23.00"})
        for (uint32_t dSystem : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(szRelease) + " system word " + std::to_string(dSystem));
            vConnect(szRelease);
            vSerial("H77");
            vHp_image_forget_all();
            std::vector<uint8_t> qHp = qPattern(296, 9);
            Hp h(0);
            h.q = qHp;
            h.u32(288, dSystem);
            TWII_results r{};
            ASSERT_TRUE(bTWII_results_convert(&r, h.data(), 2, hpConnected()));
            // The read maps 0 to 0 and any other word k to k - 1.
            EXPECT_EQ(r.iVerify_system, dSystem == 0 ? 0u : dSystem - 1);
            std::vector<uint8_t> qBack(296, 0xEE);
            ASSERT_TRUE(bTWII_results_convert(qBack.data(), &r, 1, hpConnected()));
            // All 296 bytes must match, the patterned ones included.
            EXPECT_EQ(qBack, h.q);
        }
}
