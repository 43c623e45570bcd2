/*
 * Reads and writes the large shade-details record across releases, checking field offsets and what
 * is zeroed. pRead reads an Hp image into a heap-held struct pre-filled with 0x5A, so any field
 * the converter skipped or cleared is visible. The first-generation layouts share one sensor block
 * across the three rows and hold 16-bit hit counts. vRound_trip, given zero ranges and skipped
 * text ranges built with qMatch_pads and qJoin, checks every other byte of a write followed by a
 * read. Unknown releases fail and leave the struct cleared.
 */
#include "tests/model/model_fixture.h"

#include <memory>

#include "model/shade_details.h"

namespace {
using Shade_details = Model;

// Allocates the record, fills it with 0x5A, reads h in direction 2 and optionally reports whether
// the conversion succeeded.
std::unique_ptr<TUVO_shade_details> pRead(const Hp &h, bool *pbOk = nullptr)
{
    auto p = std::make_unique<TUVO_shade_details>();
    std::memset(p.get(), 0x5A, sizeof *p);
    const bool b = bDetails_convert(p.get(), h.q.data(), 2, hpConnected());
    if (pbOk) *pbOk = b;
    return p;
}

// Match records are 124 bytes long. Bytes 10 and 11 of each follow a 16-bit hit count at 8 and are
// expected zero after a write.
Ranges qMatch_pads(size_t o, int n)
{
    Ranges r;
    for (int i = 0; i < n; ++i) r.push_back({o + 124 * i + 10, o + 124 * i + 12});
    return r;
}
// Joins two range lists, keeping the order of a followed by b.
Ranges qJoin(Ranges a, const Ranges &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Shade_details, Release26FromItsOffsets)
{
    vConnect("TW0A.00.26.00");
    Hp h(7312, 0x3A);
    // Release 26 rows are 328 bytes: 40 sensor floats, qfParm at 160 and qfSpectrum at 204, so
    // qRow[2].qfSpectrum[30] is at 656 + 324. Triad records are 124 bytes from 3128, so record 28
    // is at 6600. Groups are 84 bytes from 6976: a word, then 10 pairs of words.
    h.f32(0, 1.0f)
        .f32(156, 2.0f)
        .f32(160, 3.0f)
        .f32(204, 4.0f)
        .f32(328 * 2 + 324, 5.0f)
        .f32(984, 6.0f)
        .text(1028, "A2")
        .text(1080, "C1")
        .u32(1108, 0x2000)
        .u32(1112, 3)
        .u32(1120, 7)
        .f32(1124, 0.5f)
        .u32(1192, 9)
        .text(3096, "2M2")
        .u32(3124, 0x4000)
        .u32(3128 + 28 * 124, 28)
        .f32(6724, 70.0f)
        .f32(6736, 71.0f)
        .f32(6780, 72.0f)
        .u32(6848, 0xC0)
        .f32(6852, 1.5f)
        .u32(6856, 3)
        .u32(6860, 2)
        .u32(6864, 1)
        .u32(6876, 0xF)
        .text(6880, "3M1")
        .u32(6908, 2)
        .text(6912, "Good")
        .u32(6940, 1)
        .text(6944, "carried")
        .u32(6972, 0xC1)
        .u32(6976, 0xC2)
        .u32(7308, 0xC3);
    auto p = pRead(h);
    const TUVO_shade_details &d = *p;
    EXPECT_FLOAT_EQ(d.qRow[0].qfSensor[0], 1.0f);
    EXPECT_FLOAT_EQ(d.qRow[0].qfSensor[39], 2.0f);
    EXPECT_FLOAT_EQ(d.qRow[0].qfParm[0], 3.0f);
    EXPECT_FLOAT_EQ(d.qRow[0].qfSpectrum[0], 4.0f);
    EXPECT_FLOAT_EQ(d.qRow[2].qfSpectrum[30], 5.0f);
    EXPECT_FLOAT_EQ(d.qfT[0], 6.0f);
    EXPECT_STREQ(d.qsnHeritage[0], "A2");
    EXPECT_STREQ(d.qsnHeritage[2], "C1");
    EXPECT_EQ(d.tHeritage_method, 0x2000u);
    EXPECT_EQ(d.qHeritage[0].iShade, 3u);
    EXPECT_EQ(d.qHeritage[0].dHits, 7u);
    EXPECT_FLOAT_EQ(d.qHeritage[0].qfDelta[0], 0.5f);
    EXPECT_EQ(d.qHeritage[0].qiBest_fit[0], 9u);
    EXPECT_STREQ(d.snTriad, "2M2");
    EXPECT_EQ(d.tTriad_method, 0x4000u);
    EXPECT_EQ(d.qTriad[28].iShade, 28u);
    EXPECT_FLOAT_EQ(d.qfTriad[0], 70.0f);
    EXPECT_FLOAT_EQ(d.qfTriad_shade_parm[0], 71.0f);
    EXPECT_FLOAT_EQ(d.qfTriad_delta[0], 72.0f);
    EXPECT_EQ(d.dWord_6848, 0xC0u);
    EXPECT_FLOAT_EQ(d.fThickness, 1.5f);
    EXPECT_EQ(d.iMaterial, 3u);
    EXPECT_EQ(d.iArea, 2u);
    EXPECT_EQ(d.iMode, 1u);
    EXPECT_EQ(d.qiStatus[2], 0xFu);
    EXPECT_STREQ(d.snVerify_shade, "3M1");
    EXPECT_EQ(d.iVerify_quality, 2u);
    EXPECT_STREQ(d.snVerify_quality, "Good");
    EXPECT_EQ(d.iVerify_system, 1u);
    EXPECT_STREQ(d.snText_6944, "carried");
    EXPECT_EQ(d.dWord_6972, 0xC1u);
    EXPECT_EQ(d.qGroup[0].dWord, 0xC2u);
    EXPECT_EQ(d.qGroup[3].qqdPair[9][1], 0xC3u);
    EXPECT_EQ(d.byPad1106[0], 0);
    // A text without a terminator is cut at the field, never run past it.
    for (size_t i = 6880; i < 6908; ++i) h.q[i] = 'V';
    auto p2 = pRead(h);
    EXPECT_EQ(std::string(p2->snVerify_shade, 25), std::string(25, 'V'));
    EXPECT_EQ(p2->byPad6905[0], 0);
}

TEST_F(Shade_details, OlderTWIIReleasesLeaveTheLaterFieldsZero)
{
    vConnect("TW0A.00.25.00");
    Hp h(7064, 0x3A);
    // Release 25 carries only group 0, with qqdPair[9][1] at 6976 + 80 = 7056.
    h.u32(6976, 0xC2).u32(7056, 0xC3);
    auto p = pRead(h);
    EXPECT_EQ(p->qGroup[0].dWord, 0xC2u);
    EXPECT_EQ(p->qGroup[0].qqdPair[9][1], 0xC3u);
    EXPECT_EQ(p->qGroup[1].dWord, 0u);

    vConnect("TW0A.00.24.00");
    // Release 24 stops at 6944: iVerify_system at 6940 still holds the fill, while the fields
    // after it read as zero.
    Hp h24(6944, 0x3A);
    p = pRead(h24);
    EXPECT_EQ(p->iVerify_system, 0x3A3A3A3Au);
    EXPECT_EQ(p->snText_6944[0], 0);
    EXPECT_EQ(p->dWord_6972, 0u);
    for (const DETAILS_GROUP &g : p->qGroup) EXPECT_EQ(g.dWord, 0u);

    // Releases 22 and 23: rows of 332 bytes, no Triad name, no verify fields.
    for (const char *sz : {"TW0A.00.22.00", "TW0A.00.23.00"}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        Hp h22(6944, 0x3A);
        // Releases 22 and 23 use 332-byte rows, and every later field shifts: qfT to 1040,
        // heritage names to 1084, the triad method to 3180. The word at 6904 lands in dWord_6848
        // and the word at 6916 in iArea.
        h22.f32(332, 1.0f)
            .f32(664 + 324, 2.0f)
            .f32(1040, 3.0f)
            .text(1084, "B1")
            .u32(1164, 0x1000)
            .u32(1168, 4)
            .u32(3180, 0x2000)
            .u32(3184, 5)
            .f32(6780, 6.0f)
            .u32(6904, 0xC0)
            .u32(6916, 7);
        p = pRead(h22);
        EXPECT_FLOAT_EQ(p->qRow[1].qfSensor[0], 1.0f);
        EXPECT_FLOAT_EQ(p->qRow[2].qfSpectrum[30], 2.0f);
        EXPECT_FLOAT_EQ(p->qfT[0], 3.0f);
        EXPECT_STREQ(p->qsnHeritage[0], "B1");
        EXPECT_EQ(p->tHeritage_method, 0x1000u);
        EXPECT_EQ(p->qHeritage[0].iShade, 4u);
        EXPECT_EQ(p->tTriad_method, 0x2000u);
        EXPECT_EQ(p->qTriad[0].iShade, 5u);
        EXPECT_FLOAT_EQ(p->qfTriad[0], 6.0f);
        EXPECT_EQ(p->dWord_6848, 0xC0u);
        EXPECT_EQ(p->iArea, 7u);
        EXPECT_EQ(p->snTriad[0], 0);
        EXPECT_EQ(p->iMode, 0u);
        EXPECT_EQ(p->iVerify_system, 0u);
    }
}

TEST_F(Shade_details, FirstGenerationRepackedRowsAndShortHits)
{
    struct Case {
        const char *sz;
        size_t n, oSensors, oBlocks, oT, oH, oTr, oTv;
    };
    const Case q[] = {{"TW0A.00.17.00", 6748, 212, 308, 868, 996, 3012, 6608},
                      {"TW0A.00.14.00", 6500, 20, 116, 676, 752, 2768, 6364}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        Hp h(c.n, 0x3A);
        // One set of 24 sensor floats is copied into every row, so element 24 and beyond stay
        // zero. Each row has a 172-byte block with qfParm at 0 and qfSpectrum at 44.
        h.f32(c.oSensors, 1.0f).f32(c.oSensors + 92, 2.0f);
        for (int r = 0; r < 3; ++r)
            h.f32(c.oBlocks + 172 * r, 10.0f + r)
                .f32(c.oBlocks + 172 * r + 44, 20.0f + r)
                .f32(c.oBlocks + 172 * r + 164, 30.0f + r);
        // iArea comes from 6744 in the 6748-byte layout only and reads 0 in the 6500-byte one.
        if (c.n == 6748) h.u32(6744, 5); // iArea; absent in the 6500-byte layout
        h.f32(c.oT, 3.0f).u32(c.oH, 11).u16(c.oH + 8, 7).u32(c.oTr + 124, 12).u16(c.oTr + 124 + 8, 8).f32(c.oTv, 4.0f);
        auto p = pRead(h);
        for (int r = 0; r < 3; ++r) {
            EXPECT_FLOAT_EQ(p->qRow[r].qfSensor[0], 1.0f) << r;
            EXPECT_FLOAT_EQ(p->qRow[r].qfSensor[23], 2.0f) << r;
            EXPECT_EQ(p->qRow[r].qfSensor[24], 0.0f) << r;
            EXPECT_FLOAT_EQ(p->qRow[r].qfParm[0], 10.0f + r);
            EXPECT_FLOAT_EQ(p->qRow[r].qfSpectrum[0], 20.0f + r);
            EXPECT_FLOAT_EQ(p->qRow[r].qfSpectrum[30], 30.0f + r);
        }
        EXPECT_FLOAT_EQ(p->qfT[0], 3.0f);
        EXPECT_EQ(p->qHeritage[0].iShade, 11u);
        EXPECT_EQ(p->qHeritage[0].dHits, 7u); // 16-bit, the padding not taken in
        EXPECT_EQ(p->qTriad[1].iShade, 12u);
        EXPECT_EQ(p->qTriad[1].dHits, 8u);
        EXPECT_FLOAT_EQ(p->qfTriad[0], 4.0f);
        EXPECT_EQ(p->iArea, c.n == 6748 ? 5u : 0u);
        // Written back: the count goes out as 16 bits.
        std::vector<uint8_t> v(c.n, 0xEE);
        vHp_image_forget_all();
        ASSERT_TRUE(bDetails_convert(v.data(), p.get(), 1, hpConnected()));
        Hp b(0);
        b.q = v;
        // The count goes out as 16 bits at oH + 8, and the next two bytes are zero.
        EXPECT_EQ(b.get16(c.oH + 8), 7);
        EXPECT_EQ(b.get16(c.oH + 10), 0);
    }
}

TEST_F(Shade_details, RoundTripByRelease)
{
    // Texts are checked by the fixtures above: a pattern byte of zero inside a
    // text ends it.
    const Ranges qPcTexts = {{1028, 1106}, {3096, 3121}, {6880, 6905}, {6912, 6937}, {6944, 6972}};
    const Ranges qPcZero = {{1106, 1108}, {3121, 3124}, {6905, 6908}, {6937, 6940}};
    Ranges q16Zero = {{0, 212}, {476, 480}, {648, 652}, {820, 824}, {824, 868}, {990, 992}, {3005, 3008}};
    q16Zero = qJoin(qJoin(q16Zero, qMatch_pads(996, 16)), qMatch_pads(3012, 29));
    Ranges q11Zero = {{0, 20}, {284, 288}, {456, 460}, {628, 632}, {632, 676}, {720, 752}, {2761, 2768}};
    q11Zero = qJoin(qJoin(q11Zero, qMatch_pads(752, 16)), qMatch_pads(2768, 29));
    using Case = Round_trip_case;
    const Case q[] = {
        {"TW0A.00.26.00", 7312, qPcZero, qPcTexts},
        {"TW0A.00.25.00", 7064, qJoin(qPcZero, {{7060, 7064}}), qPcTexts},
        {"TW0A.00.24.00", 6944, qPcZero, qPcTexts},
        {"TW0A.00.22.00",
         6944,
         {{328, 332}, {660, 664}, {992, 996}, {996, 1040}, {1162, 1164}, {3152, 3180}, {6920, 6944}},
         {{1084, 1162}}},
        {"TW0A.00.20.00", 6748, q16Zero, {{912, 990}, {2980, 3005}}},
        {"TW0A.00.16.00", 6748, q16Zero, {{912, 990}, {2980, 3005}}},
        {"TW0A.00.15.00", 6500, q11Zero, {{2736, 2761}}},
        {"TW0A.00.11.00", 6500, q11Zero, {{2736, 2761}}},
    };
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        // Repacked rows: the three rows share one set of readings, so the pattern
        // must give them the same values; the round trip checks every byte.
        vRound_trip(bDetails_convert, hpConnected(), 7312, c.n, c.qZero, c.qSkip);
    }
}

TEST_F(Shade_details, UnknownReleaseFailsAndLeavesTheImageCleared)
{
    // "TW0A.00.26.01" fails like the others, so a release string must match in full. The read
    // still clears the struct, and the failed write leaves byte 0 at 0xEE.
    for (const char *sz : {"TW0A.00.21.00", "", "TW0A.00.26.01"}) {
        vConnect(sz);
        Hp h(7312, 0x3A);
        bool bOk = true;
        auto p = pRead(h, &bOk);
        EXPECT_FALSE(bOk) << sz;
        EXPECT_EQ(p->iMode, 0u);
        EXPECT_EQ(p->qGroup[3].dWord, 0u);
        std::vector<uint8_t> v(7312, 0xEE);
        EXPECT_FALSE(bDetails_convert(v.data(), p.get(), 1, hpConnected()));
        EXPECT_EQ(v[0], 0xEE);
    }
}
} // namespace
