// The simulated handpiece's shade tables and shade match details, read with the
// program's own conversions for every release whose layouts the program reads: the
// tables name a method per material, the details name shades of the guides, the
// named shade lies within the table's DeltaE limit and its entry says why.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "model/shade_details.h"
#include "model/shade_tables.h"
#include "sim/sim.h"
#include "sim/sim_records.h"
#include "sim/sim_shade.h"

namespace {

struct Release {
    const char *sz;
    Sim_layout l;
    std::uint32_t dDetails; // the handpiece's size of the details record
};

constexpr Release kReleases[] = {
    {"TW0A.00.26.00", {true, 0}, 7312},  {"TW0A.00.25.00", {true, 1}, 7064},  {"TW0A.00.24.00", {true, 2}, 6944},
    {"TW0A.00.22.00", {true, 4}, 6944},  {"TW0A.00.20.00", {false, 0}, 6748}, {"TW0A.00.17.00", {false, 3}, 6748},
    {"TW0A.00.15.00", {false, 5}, 6500}, {"TW0A.00.11.00", {false, 7}, 6500},
};

bool Heritage_name(const char *sz)
{
    for (const auto &n : qsnHeritage)
        if (std::strncmp(n, sz, 26) == 0) return true;
    return false;
}

TEST(Sim_shade, Tables_and_details_decode_to_names_distances_and_decisions)
{
    for (const Release &r : kReleases) {
        SCOPED_TRACE(r.sz);
        const std::vector<std::uint8_t> tables = qbySim_shade_tables(r.l);
        const std::uint32_t one = dSim_shade_size(r.l);
        ASSERT_EQ(tables.size(), 4u * one);
        auto pc = std::make_unique<TUVO_SHADE[]>(SHADE_TABLES);
        for (int t = 0; t < SHADE_TABLES; ++t)
            ASSERT_TRUE(bShade_table_convert(&pc[t], tables.data() + t * one, 2, HP_identity{r.sz, nullptr}));
        EXPECT_EQ(tShade_match_method(pc[MATERIAL_TOOTH].tStyle), SHADE_STYLE_MATCH_BEST_FIT);
        EXPECT_EQ(tShade_match_method(pc[MATERIAL_TAB].tStyle), SHADE_STYLE_MATCH_DELTA);
        EXPECT_EQ(tShade_match_method(pc[MATERIAL_CERAMIC_VERIFY].tStyle), SHADE_STYLE_MATCH_LCH);
        EXPECT_STREQ(pc[0].snRelease, "TUVO.03 default");
        EXPECT_FLOAT_EQ(pc[0].qHeritage[1].qf[11 + 1], 75.0f) << "A2's lightness in the Parm row";
        EXPECT_FLOAT_EQ(pc[2].qHeritage[1].qf[1], 75.0f) << "A2's lightness in the LCH form";

        for (std::uint32_t material : {0u, 1u, 2u}) {
            SCOPED_TRACE(material);
            std::vector<std::uint8_t> hp(r.dDetails);
            Sim_measurement m;
            m.seed = 1234 + material;
            m.material = material;
            const Sim_match match = Sim_details_write(r.l, m, tables, hp);
            auto d = std::make_unique<TUVO_shade_details>();
            ASSERT_TRUE(bDetails_convert(d.get(), hp.data(), 2, HP_identity{r.sz, nullptr}));
            EXPECT_EQ(d->iMaterial, material);
            for (std::uint32_t k = 0; k < HERITAGE_SHADES; ++k) ASSERT_EQ(d->qHeritage[k].iShade, k);
            for (std::uint32_t k = 0; k < TRIAD_SHADES; ++k) ASSERT_EQ(d->qTriad[k].iShade, k);
            const SHADE_MATCH &best = d->qHeritage[match.qiHeritage[0]];
            EXPECT_LT(best.qfDelta[11], pc[material].fDeltaE_max) << "the best shade is close";
            if (r.l.twii && r.l.row <= 2) {
                EXPECT_TRUE(Heritage_name(d->qsnHeritage[0])) << d->qsnHeritage[0];
                EXPECT_STREQ(d->qsnHeritage[0], qsnHeritage[match.qiHeritage[0]]);
            }
            if (material == 0) { // best fit: the best has the most hits, and a pass reason
                for (const SHADE_MATCH &e : d->qHeritage) EXPECT_LE(e.dHits, best.dHits);
                if (r.l.twii || r.l.row <= 4) {
                    EXPECT_NE(d->tHeritage_method & 0xFF, 0u) << std::hex << d->tHeritage_method;
                }
            }
            if (material == 2 && (r.l.twii || r.l.row <= 4)) { // LCH: a flag of the LCH vocabulary
                EXPECT_NE(d->tHeritage_method & 0x770000u, 0u) << std::hex << d->tHeritage_method;
            }
            if (!r.l.twii || r.l.row <= 2) {
                EXPECT_STRNE(d->snTriad, "");
            }
            EXPECT_GT(d->qRow[2].qfSpectrum[30], d->qRow[2].qfSpectrum[0]) << "a tooth reflects more red than violet";
        }
    }
}

} // namespace
