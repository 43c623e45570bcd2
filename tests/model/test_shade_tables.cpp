/*
 * Checks that bShade_table_convert lays out the shade table for each handpiece release. hTable
 * builds a handpiece image from per-release block offsets, and vCheck reads the marker values back
 * from the converted TUVO_SHADE. The tests pass direction 2 to fill the structure from handpiece
 * bytes and direction 1 to write the bytes back. Release 21 is refused. The file also checks the
 * match-method helpers and the name tables.
 */
#include "tests/model/model_fixture.h"

#include "model/shade_tables.h"

namespace {
using Shade_tables = Model;

// Writes one value in each block of a table at the handpiece offsets given.
struct Offsets {
    // Each member is the byte offset at which one block of the table starts in the handpiece
    // image. oHyst of 0 means the release has no Hysteresis and LCH_dist pair.
    size_t oStyle, oTypes, oGains, oHc, oHr, oTc, oTr, oVerify, oHyst;
};
// The inner offsets pick elements vCheck can name. For example, oTypes+20 is qwParm_type[10]
// because the words are two bytes each, and oStyle+168 is expected back as qfUncommon_weight[16].
Hp hTable(size_t n, const Offsets &o)
{
    Hp h(n, 0x3C);
    h.text(0, "Tooth 1.07");
    h.u32(o.oStyle, 0x4000)
        .f32(o.oStyle + 4, 0.5f)
        .f32(o.oStyle + 32, 9.5f)
        .f32(o.oStyle + 36, 1.5f)
        .f32(o.oStyle + 40, 2.5f)
        .f32(o.oStyle + 168, 3.5f);
    h.u16(o.oTypes, 1).u16(o.oTypes + 20, 0x0100);
    // 124 bytes is 31 floats, so +124 is qfGain_inner[0]; +248 is qfGain_ring[0], and +368 = 248 +
    // 30*4 is qfGain_ring[30].
    h.f32(o.oGains, 0.01f).f32(o.oGains + 124, 1.1f).f32(o.oGains + 248, 0.9f).f32(o.oGains + 368, 0.8f);
    // A 16 by 16 grid of two-byte words puts [15][15] at (15*16+15)*2 = 510.
    h.u16(o.oHc, 0x7FF).u16(o.oHc + 510, 0x3FF);
    // Each qHeritage entry spans 132 bytes (33 floats), so qHeritage[15].qf[32] sits at 15*132 +
    // 32*4 = 2108.
    h.f32(o.oHr, 20.5f).f32(o.oHr + 2108, 21.5f);
    // A 29 by 29 grid of words puts [28][28] at (28*29+28)*2 = 1680.
    h.u16(o.oTc, 0x1FF).u16(o.oTc + 1680, 0x0FF);
    // qTriad[28].qf[32] sits at 28*132 + 128 = 3824.
    h.f32(o.oTr, 30.5f).f32(o.oTr + 3824, 31.5f);
    // Rows of four floats put qqfVerify[2][3] at (2*4+3)*4 = 44.
    h.f32(o.oVerify, 1.0f).f32(o.oVerify + 44, 6.0f);
    // Releases without the pair leave those bytes unwritten, so vCheck must then see 0.
    if (o.oHyst) h.f32(o.oHyst, 0.5f).f32(o.oHyst + 4, 1.25f);
    return h;
}

// bHyst says whether the release carries the hysteresis pair.
void vCheck(const TUVO_SHADE &t, bool bHyst)
{
    EXPECT_STREQ(t.snRelease, "Tooth 1.07");
    EXPECT_EQ(t.tStyle, 0x4000u);
    EXPECT_FLOAT_EQ(t.fSum_min, 0.5f);
    EXPECT_FLOAT_EQ(t.fDeltaE_both_match, 9.5f);
    EXPECT_FLOAT_EQ(t.qfDelta_weight[0], 1.5f);
    EXPECT_FLOAT_EQ(t.qfDelta_weight[1], 2.5f);
    EXPECT_FLOAT_EQ(t.qfUncommon_weight[16], 3.5f);
    EXPECT_EQ(t.qwParm_type[0], 1);
    EXPECT_EQ(t.qwParm_type[10], 0x100);
    EXPECT_FLOAT_EQ(t.qfOffset[0], 0.01f);
    EXPECT_FLOAT_EQ(t.qfGain_inner[0], 1.1f);
    EXPECT_FLOAT_EQ(t.qfGain_ring[0], 0.9f);
    EXPECT_FLOAT_EQ(t.qfGain_ring[30], 0.8f);
    EXPECT_EQ(t.qqwHeritage_common[0][0], 0x7FF);
    EXPECT_EQ(t.qqwHeritage_common[15][15], 0x3FF);
    EXPECT_FLOAT_EQ(t.qHeritage[0].qf[0], 20.5f);
    EXPECT_FLOAT_EQ(t.qHeritage[15].qf[32], 21.5f);
    EXPECT_EQ(t.qqwTriad_common[0][0], 0x1FF);
    EXPECT_EQ(t.qqwTriad_common[28][28], 0x0FF);
    EXPECT_FLOAT_EQ(t.qTriad[0].qf[0], 30.5f);
    EXPECT_FLOAT_EQ(t.qTriad[28].qf[32], 31.5f);
    EXPECT_FLOAT_EQ(t.qqfVerify[0][0], 1.0f);
    EXPECT_FLOAT_EQ(t.qqfVerify[2][3], 6.0f);
    // The structure was filled with 0x5A before conversion, so reading 0 here shows the convert
    // clears fields the release lacks rather than leaving them alone.
    EXPECT_FLOAT_EQ(t.Hysteresis, bHyst ? 0.5f : 0.0f);
    EXPECT_FLOAT_EQ(t.LCH_dist, bHyst ? 1.25f : 0.0f);
    // Fields that have no bytes on the handpiece must also come back cleared.
    EXPECT_EQ(t.qbyN1[0], 0);
    EXPECT_EQ(t.qbyN2[1], 0);
    EXPECT_EQ(t.byPad[0], 0);
}

TEST_F(Shade_tables, LayoutsFromHandLaidTables)
{
    struct Case {
        const char *sz;
        size_t n;
        Offsets o;
        bool bHyst;
    };
    // Sizes follow the offsets. Release 24 ends its hysteresis pair at 8780+8 = 8788. Release 22
    // starts the style block at 652 instead of 28, which makes it 624 bytes longer. Releases 15
    // and 11 end with the verify block at 8864+48.
    const Case q[] = {
        {"TW0A.00.24.00", 8788, {28, 200, 224, 596, 1108, 3220, 4904, 8732, 8780}, true},
        {"TW0A.00.22.00", 9412, {652, 824, 848, 1220, 1732, 3844, 5528, 9356, 9404}, true},
        {"TW0A.00.15.00", 8912, {28, 332, 356, 728, 1240, 3352, 5036, 8864, 0}, false},
        {"TW0A.00.11.00", 8912, {28, 332, 356, 728, 1240, 3352, 5036, 8864, 0}, false},
        {"TW0A.00.18.00", 8920, {28, 332, 356, 728, 1240, 3352, 5036, 8864, 8912}, true},
    };
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        Hp h = hTable(c.n, c.o);
        auto p = std::make_unique<TUVO_SHADE>();
        // The 0x5A fill makes any field the convert skips show up in vCheck.
        std::memset(p.get(), 0x5A, sizeof *p);
        ASSERT_TRUE(bShade_table_convert(p.get(), h.data(), 2, hpConnected()));
        vCheck(*p, c.bHyst);
    }
}

TEST_F(Shade_tables, FourTablesBackToBack)
{
    // Table 2 of a release-22 handpiece starts at 2 x 9412.
    vConnect("TW0A.00.22.00");
    std::vector<uint8_t> q(4 * 9412, 0);
    for (int i = 0; i < 4; ++i) {
        Hp h(9412);
        // The shift cycles 0x1000, 0x2000, 0x4000 over i = 0, 1, 2, so tables 1 and 2 can be told
        // apart. Only table 2 carries the "Ceramic Verify" text.
        h.u32(652, 0x1000u << (i % 3)).text(0, i == 2 ? "Ceramic Verify" : "other");
        std::memcpy(&q[i * 9412], h.data(), 9412);
    }
    auto p = std::make_unique<TUVO_SHADE[]>(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(bShade_table_convert(&p[i], &q[i * size_t(qVersion_table[4].qdSize[2])], 2, hpConnected()));
    EXPECT_STREQ(p[2].snRelease, "Ceramic Verify");
    EXPECT_EQ(p[2].tStyle, 0x4000u);
    EXPECT_EQ(p[1].tStyle, 0x2000u);
}

TEST_F(Shade_tables, RoundTripByRelease)
{
    // Byte ranges expected to come back zero per release. {25, 28} matches the three bytes after
    // the release text that the download test sees written as 0.
    const Ranges qPc = {{25, 28}, {222, 224}, {4902, 4904}};
    const Ranges q11 = {{25, 28}, {200, 332}, {354, 356}, {5034, 5036}};
    struct Case {
        const char *sz;
        size_t n;
        Ranges qZero;
    };
    const Case q[] = {{"TW0A.00.26.00", 8788, qPc},
                      {"TW0A.00.24.00", 8788, qPc},
                      {"TW0A.00.23.00", 9412, {{25, 652}, {846, 848}, {5526, 5528}}},
                      {"TW0A.00.20.00", 8920, q11},
                      {"TW0A.00.16.00", 8920, q11},
                      {"TW0A.00.15.00", 8912, q11},
                      {"TW0A.00.14.00", 8912, q11},
                      {"TW0A.00.11.00", 8912, q11}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bShade_table_convert, hpConnected(), 8788, c.n, c.qZero);
    }
    // Release 21 is not accepted in either direction. The checks below show the structure cleared
    // on the failed read and the handpiece buffer untouched on the failed write.
    vConnect("TW0A.00.21.00");
    auto p = std::make_unique<TUVO_SHADE>();
    std::memset(p.get(), 0x5A, sizeof *p);
    std::vector<uint8_t> h(9412, 0xEE);
    EXPECT_FALSE(bShade_table_convert(p.get(), h.data(), 2, hpConnected()));
    EXPECT_EQ(p->tStyle, 0u); // left cleared
    EXPECT_FALSE(bShade_table_convert(h.data(), p.get(), 1, hpConnected()));
    EXPECT_EQ(h[0], 0xEE);
}

TEST_F(Shade_tables, DownloadKeepsTheBytesNoFieldCovers)
{
    // The 624 bytes of release 22 that the PC does not know go back as read.
    vConnect("TW0A.00.22.00");
    Hp h(9412, 0);
    // Each byte i in 28..651 gets a distinct value (i truncated to a byte), so any byte moved or
    // lost is caught.
    for (size_t i = 28; i < 652; ++i) h.q[i] = uint8_t(i);
    auto p = std::make_unique<TUVO_SHADE>();
    ASSERT_TRUE(bShade_table_convert(p.get(), h.data(), 2, hpConnected()));
    std::vector<uint8_t> q(9412, 0xEE);
    ASSERT_TRUE(bShade_table_convert(q.data(), p.get(), 1, hpConnected()));
    for (size_t i = 28; i < 652; ++i) ASSERT_EQ(q[i], uint8_t(i)) << i;
    // Bytes 25..27 are written back as 0 and not left at the 0xEE fill.
    for (size_t i = 25; i < 28; ++i) ASSERT_EQ(q[i], 0) << i;
}

TEST_F(Shade_tables, MatchMethodAndNames)
{
    EXPECT_EQ(tShade_match_method(0x5000), SHADE_STYLE_MATCH_DELTA);
    EXPECT_TRUE(bShade_lch_form(0x5000));
    EXPECT_EQ(tShade_match_method(0x6020), SHADE_STYLE_MATCH_BEST_FIT);
    EXPECT_EQ(tShade_match_method(0x4040), SHADE_STYLE_MATCH_LCH);
    EXPECT_EQ(tShade_match_method(0x0070), 0u);
    EXPECT_STREQ(szShade_style_name(SHADE_STYLE_MATCH_DELTA), "SHADE_STYLE_MATCH_DELTA");
    EXPECT_STREQ(szShade_style_name(0x40), "SHADE_STYLE_INTERPOLATE_HALF_LIMITED");
    // A style value with no name yields nullptr rather than an empty string.
    EXPECT_EQ(szShade_style_name(0x80), nullptr);
    EXPECT_STREQ(qsnColour_parm[0], "In");
    EXPECT_STREQ(qsnColour_parm[10], "2nd");
    EXPECT_STREQ(qsnDelta[11], "Delta E");
    EXPECT_STREQ(qsnDelta[16], "Sum(NormUncomm)");
    EXPECT_STREQ(qsnMaterial[2], "Ceramic Verify");
    EXPECT_STREQ(qszMaterial_list[2], "qTuvo_shade[MATERIAL_CERAMIC_VERIFY]");
    EXPECT_STREQ(qsnVerify_row[0], "Excell");
    // Shade guide names: all present, distinct, terminated.
    for (int g = 0; g < 2; ++g) {
        const int n = g == 0 ? HERITAGE_SHADES : TRIAD_SHADES;
        for (int i = 0; i < n; ++i) {
            const char *a = g == 0 ? qsnHeritage[i] : qsnTriad[i];
            ASSERT_GT(std::strlen(a), 0u) << g << " " << i;
            for (int k = i + 1; k < n; ++k) EXPECT_STRNE(a, g == 0 ? qsnHeritage[k] : qsnTriad[k]);
        }
    }
}
} // namespace
