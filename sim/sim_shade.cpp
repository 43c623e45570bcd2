// The simulated handpiece's shade tables and shade matching. See sim_shade.h.
#include "sim/sim_shade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/be.h"
#include "sim/sim_records.h"

using namespace simbe;

namespace {

// Marks a block that a layout does not have; the fits check below rejects it, so nothing is
// written there.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Handpiece offsets of the blocks of one shade table.
struct Table_map {
    // Byte offsets inside one shade table; size is the byte length of a table, and four tables
    // (one per material) lie back to back.
    std::uint32_t size, style, types, gains, h_common, h_records, t_common, t_records, verify, hysteresis;
};
constexpr Table_map kTable24 = {8788, 28, 200, 224, 596, 1108, 3220, 4904, 8732, 8780};
constexpr Table_map kTable22 = {9412, 652, 824, 848, 1220, 1732, 3844, 5528, 9356, 9404};
constexpr Table_map kTable16 = {8920, 28, 332, 356, 728, 1240, 3352, 5036, 8864, 8912};
// The same table as kTable16 without the hysteresis pair at its end, so its size is 8 bytes
// shorter.
constexpr Table_map kTable11 = {8912, 28, 332, 356, 728, 1240, 3352, 5036, 8864, kNone};

// On the second generation, a row from 0 to 2 selects the 24 layout and otherwise a row up to 4
// selects the 22 layout. On the first generation, rows 0 to 4 select 16, and otherwise rows up to
// 7 select 11. Higher rows give null, so callers see size 0 and empty tables.
const Table_map *table_map(Sim_layout l)
{
    if (l.twii) return l.row >= 0 && l.row <= 2 ? &kTable24 : l.row <= 4 ? &kTable22 : nullptr;
    return l.row >= 0 && l.row <= 4 ? &kTable16 : l.row <= 7 ? &kTable11 : nullptr;
}

// Handpiece offsets of the details record's fields.
struct Details_map {
    // rows and row_stride place three sensor rows of 328 or 332 bytes; the first generation has
    // rows set to kNone and uses readings and blocks instead.
    std::uint32_t rows, row_stride; // sensor rows of 40 readings, 11 parameters, 31 spectrum values
    std::uint32_t readings, blocks; // first generation: shared readings and 172-byte blocks
    std::uint32_t t, her_names, her_method, her, triad_name, triad_method, triad;
    std::uint32_t colour, shade_parm, delta, thickness, material, area, mode;
    // When set, each entry's hit count is stored in 16 bits instead of 32.
    bool hits16;
};
constexpr Details_map kDetails24 = {0,    328,  kNone, kNone, 984,  1028, 1108, 1112, 3096, 3124,
                                    3128, 6724, 6736,  6780,  6852, 6856, 6860, 6864, false};
constexpr Details_map kDetails22 = {0,    332,  kNone, kNone, 1040, 1084, 1164, 1168,  kNone, 3180,
                                    3184, 6780, 6792,  6836,  6908, 6912, 6916, kNone, false};
constexpr Details_map kDetails16 = {kNone, 0,    212,  308,  868,  912,  992,  996,   2980, 3008,
                                    3012,  6608, 6620, 6664, 6736, 6740, 6744, kNone, true};
constexpr Details_map kDetails11 = {kNone, 0,    20,   116,  676,  kNone, kNone, 752,   2736, kNone,
                                    2768,  6364, 6376, 6420, 6492, 6496,  kNone, kNone, true};

const Details_map *details_map(Sim_layout l)
{
    if (l.twii) return l.row >= 0 && l.row <= 2 ? &kDetails24 : l.row <= 4 ? &kDetails22 : nullptr;
    return l.row >= 0 && l.row <= 4 ? &kDetails16 : l.row <= 7 ? &kDetails11 : nullptr;
}

// ---- the shade guides --------------------------------------------------------------

struct Lch {
    float L, C, H;
};

// Colours of the Heritage guide's 16 shades.
constexpr Lch kHeritage[16] = {{78, 14, 85}, {75, 17, 83}, {72, 20, 80}, {69, 23, 78}, {65, 26, 76}, {79, 11, 92},
                               {76, 15, 90}, {72, 21, 88}, {70, 24, 86}, {73, 12, 85}, {70, 15, 82}, {67, 17, 80},
                               {62, 20, 78}, {73, 13, 78}, {70, 16, 76}, {70, 17, 80}};

// A Triad shade's colour from its code: lightness group 0..5, hue L, M or R, chroma.
Lch triad_colour(int i)
{
    // The code is read as a digit, a hue letter and a number parsed by atof. For example, group 3,
    // letter L and chroma 2 give L = 82 - 12 = 70, C = 8 + 10 = 18 and H = 82 + 6 = 88.
    const char *code = qszSim_triad[i];
    const int group = code[0] - '0';
    const float hue = code[1] == 'L' ? 6.0f : code[1] == 'R' ? -6.0f : 0.0f;
    const float chroma = static_cast<float>(std::atof(code + 2));
    return {82.0f - 4.0f * static_cast<float>(group), 8.0f + 5.0f * chroma, 82.0f + hue};
}

// System 0 is the Heritage guide (index 0..15); any other system is the Triad guide (index 0..28).
Lch shade_colour(int system, int i)
{
    return system == 0 ? kHeritage[i] : triad_colour(i);
}

// The eleven colour parameters of a colour: In, L, C, H, A, B, X, Y, Z, 1st, 2nd.
void parms_of(Lch c, float out[11])
{
    // The hue is in degrees and is turned into radians for a and b. Y follows the cube of
    // (L+16)/116; for L = 78 that is 0.8103³ ≈ 0.532, so Y ≈ 53.2 and In ≈ 47.9.
    const float h = c.H * 3.14159265f / 180.0f;
    const float a = c.C * std::cos(h), b = c.C * std::sin(h);
    const float fy = (c.L + 16.0f) / 116.0f;
    const float Y = fy * fy * fy * 100.0f;
    out[0] = 0.9f * Y;
    out[1] = c.L;
    out[2] = c.C;
    out[3] = c.H;
    out[4] = a;
    out[5] = b;
    // X and Z are Y scaled by rough factors and nudged by a and b.
    out[6] = 0.95f * Y * (1.0f + a / 500.0f);
    out[7] = Y;
    out[8] = 1.09f * Y * (1.0f - b / 200.0f);
    out[9] = c.L / 2.0f;
    out[10] = c.C / 2.0f;
}

// Half widths of each parameter's range in the parameter form.
constexpr float kTolerance[11] = {3.0f, 2.0f, 2.0f, 4.0f, 1.5f, 2.0f, 3.0f, 3.0f, 3.0f, 2.0f, 2.0f};
// Half axes of a shade's outline in the LCH form (chroma, lightness) and its hue limits.
constexpr float kOutline_C = 2.5f, kOutline_L = 2.0f, kHue_hi = 3.0f, kHue_max = 6.0f;

// Style word of each material's table. Bit 0x4000 selects the LCH form (material 2 only), 0x1000
// the weighted-sum method and 0x2000 the hits method. Material 2's 0x10 bit also sets 0x400000 in
// the method word.
constexpr std::uint32_t kStyle[4] = {0x2020, 0x1000, 0x4010, 0x2000};

// Builds one table in b at offsets from m. It writes a 25-byte header text, the style word with
// eight limits behind it, 17 weights, 17 uncommon weights, parameter types, three rows of 31
// gains, a similarity matrix and shade records for each guide, the verify rows and, where present,
// the hysteresis.
void write_table(const Table_map &m, std::uint32_t material, std::span<std::uint8_t> b)
{
    puttext(b, 0, 25, "TUVO.03 default");
    const std::size_t s = m.style;
    put32(b, s, kStyle[material]);
    // The fifth limit, at style+20, is read back by the matcher as the maximum DeltaE (6.0 here).
    static constexpr float kLimits[8] = {2.0f, 30.0f, 1.0f, 20.0f, 6.0f, 4.0f, 2.0f, 3.0f};
    for (std::size_t i = 0; i < 8; ++i) putf(b, s + 4 + 4 * i, kLimits[i]);
    for (std::size_t i = 0; i < 17; ++i) {
        // Lightness, chroma and hue weigh most, the tristimulus values least.
        const float w = i == 1 || i == 2 ? 2.0f : i == 3 ? 1.5f : i >= 6 && i <= 8 ? 0.5f : 1.0f;
        putf(b, s + 36 + 4 * i, w);
        // Uncommon weights are a quarter of the weights, except for 1st and 2nd, which get 0.
        putf(b, s + 104 + 4 * i, i >= 9 && i <= 10 ? 0.0f : 0.25f * w);
    }
    // Bit 1 of a type marks a parameter the matcher skips; only 1st and 2nd are skipped here.
    for (std::size_t i = 0; i < 11; ++i) put16(b, m.types + 2 * i, i >= 9 ? 1 : 0); // 1st and 2nd ignored
    // Three gain rows of 31 floats, 124 bytes apart: zeros, 0.55 and 0.45.
    for (std::size_t i = 0; i < 31; ++i) {
        putf(b, m.gains + 4 * i, 0.0f);
        putf(b, m.gains + 124 + 4 * i, 0.55f);
        putf(b, m.gains + 248 + 4 * i, 0.45f);
    }
    const bool lch = (kStyle[material] & 0x4000) != 0;
    // Heritage uses 16 shades and Triad 29. Each guide gets an n-by-n matrix of 16-bit values and
    // n records of 132 bytes.
    for (int system = 0; system < 2; ++system) {
        const int n = system == 0 ? 16 : 29;
        const std::size_t common = system == 0 ? m.h_common : m.t_common;
        const std::size_t records = system == 0 ? m.h_records : m.t_records;
        for (int i = 0; i < n; ++i) {
            const Lch ci = shade_colour(system, i);
            for (int j = 0; j < n; ++j) {
                const Lch cj = shade_colour(system, j);
                const float d = std::fabs(ci.L - cj.L) + std::fabs(ci.C - cj.C);
                // Similarity is 10 minus the summed lightness and chroma difference, floored at 0.
                // Identical shades give 10; shades 3 apart in L and 3 in C give 4.
                put16(b, common + 2 * static_cast<std::size_t>(i * n + j),
                      static_cast<std::uint16_t>(d < 10.0f ? 10.0f - d : 0.0f));
            }
            // Both forms fill exactly 132 bytes: 7 floats plus 13 point pairs (28 + 104), or three
            // rows of 11 floats.
            const std::size_t r = records + 132 * static_cast<std::size_t>(i);
            if (lch) {
                // The matcher reads this order back: C at +0, L at +4, outer and inner upper hue
                // limits at +8 and +12, hue at +16, and inner and outer lower limits at +20 and
                // +24.
                const float q[7] = {ci.C, ci.L, ci.H + kHue_max, ci.H + kHue_hi, ci.H, ci.H - kHue_hi, ci.H - kHue_max};
                for (std::size_t k = 0; k < 7; ++k) putf(b, r + 4 * k, q[k]);
                for (std::size_t p = 0; p < 13; ++p) {
                    // Thirteen points spaced evenly round an ellipse about the shade's chroma and
                    // lightness, with half axes kOutline_C and kOutline_L.
                    const float a = 6.2831853f * static_cast<float>(p) / 13.0f;
                    putf(b, r + 28 + 8 * p, ci.C + kOutline_C * std::cos(a));
                    putf(b, r + 32 + 8 * p, ci.L + kOutline_L * std::sin(a));
                }
            } else {
                float parm[11];
                parms_of(ci, parm);
                for (std::size_t k = 0; k < 11; ++k) {
                    putf(b, r + 4 * k, parm[k] - kTolerance[k]);
                    putf(b, r + 44 + 4 * k, parm[k]);
                    putf(b, r + 88 + 4 * k, parm[k] + kTolerance[k]);
                }
            }
        }
    }
    // Three verify rows of four floats, 16 bytes apart.
    static constexpr float kVerify[3][4] = {
        {1.0f, 1.0f, 1.0f, 2.0f}, {2.0f, 2.0f, 2.0f, 4.0f}, {3.5f, 3.0f, 3.0f, 6.0f}};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 4; ++k) putf(b, m.verify + 16 * r + 4 * k, kVerify[r][k]);
    // Only layouts with a hysteresis block get its two values.
    if (m.hysteresis != kNone) {
        putf(b, m.hysteresis, 0.5f);
        putf(b, m.hysteresis + 4, 1.5f);
    }
}

// A deterministic hash of seed and index mapped to -1.0..1.0 in steps of 0.0001, so the same seed
// always yields the same measurement.
float noise(std::uint32_t seed, std::uint32_t i)
{
    std::uint32_t x = seed * 2654435761u + i * 40503u + 1u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return static_cast<float>(x % 20001u) / 10000.0f - 1.0f;
}

// One shade's match result. status is 1 for a hit, 4 for the LCH border and 0 otherwise.
struct Entry {
    std::uint32_t shade = 0, status = 0, hits = 0;
    // delta 0..10 hold per-parameter differences. 11 is DeltaE, 12 the plain sum, 13 the weighted
    // sum and 14 the uncommon-weighted sum. 15 and 16 are 13 and 14 divided by their minimum over
    // the guide.
    float delta[17]{};
    // Per parameter, 0 means skipped, 1 below range, 2 inside, 3 above and 5 the LCH border band.
    std::uint32_t fit[11]{};
};

} // namespace

// 0 for layouts without shade tables.
std::uint32_t dSim_shade_size(Sim_layout l)
{
    const Table_map *m = table_map(l);
    return m ? m->size : 0;
}

// All four material tables, in material order, each built by write_table into its own slice; empty
// for unknown layouts.
std::vector<std::uint8_t> qbySim_shade_tables(Sim_layout l)
{
    const Table_map *m = table_map(l);
    if (!m) return {};
    std::vector<std::uint8_t> v(4u * m->size, 0);
    for (std::uint32_t t = 0; t < 4; ++t) write_table(*m, t, std::span<std::uint8_t>(v).subspan(t * m->size, m->size));
    return v;
}

// b is zeroed first, so an unknown layout or a tables span shorter than four tables returns a
// default Sim_match and leaves b all zero.
Sim_match Sim_details_write(Sim_layout l, const Sim_measurement &me, std::span<const std::uint8_t> tables,
                            std::span<std::uint8_t> b)
{
    Sim_match out;
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    const Table_map *tm = table_map(l);
    const Details_map *dm = details_map(l);
    // An out-of-range material falls back to 0, both for the table chosen and for the material
    // field written.
    const std::uint32_t material = me.material < 4 ? me.material : 0;
    if (!tm || !dm || tables.size() < 4u * tm->size) return out;
    const std::span<const std::uint8_t> t = tables.subspan(material * tm->size, tm->size);
    // Offsets marked kNone and fields past the end of b are skipped silently by the put helpers.
    auto fits = [&](std::size_t ofs, std::size_t n) { return ofs != kNone && ofs + n <= b.size(); };
    auto put_f = [&](std::size_t ofs, float v) {
        if (fits(ofs, 4)) putf(b, ofs, v);
    };
    auto put_u = [&](std::size_t ofs, std::uint32_t v) {
        if (fits(ofs, 4)) put32(b, ofs, v);
    };
    auto put_text = [&](std::size_t ofs, const char *text) {
        if (fits(ofs, 26)) puttext(b, ofs, 26, text);
    };

    // The surface measured: near a Heritage shade, a little off it.
    const Lch target = kHeritage[me.seed % 16];
    // The target is the Heritage shade seed % 16. Lightness and chroma move by up to ±1.2 and hue
    // by up to ±2, all repeatable per seed.
    const Lch measured = {target.L + 1.2f * noise(me.seed, 1), target.C + 1.2f * noise(me.seed, 2),
                          target.H + 2.0f * noise(me.seed, 3)};
    float parm[11];
    parms_of(measured, parm);

    // The style is read back from the table given, so changed tables change the method and form
    // used.
    const std::uint32_t style = get32(t, tm->style);
    const bool lch = (style & 0x4000) != 0;
    float weight[17], uncommon[17];
    for (std::size_t i = 0; i < 17; ++i) {
        weight[i] = getf(t, tm->style + 36 + 4 * i);
        uncommon[i] = getf(t, tm->style + 104 + 4 * i);
    }
    bool ignored[11];
    for (std::size_t i = 0; i < 11; ++i) ignored[i] = (get16(t, tm->types + 2 * i) & 1) != 0;
    const float deltaE_max = getf(t, tm->style + 20);

    for (int system = 0; system < 2; ++system) {
        const int n = system == 0 ? 16 : 29;
        const std::size_t records = system == 0 ? tm->h_records : tm->t_records;
        // Sized for the larger guide; only the first n entries are used.
        Entry e[29];
        for (int k = 0; k < n; ++k) {
            e[k].shade = static_cast<std::uint32_t>(k);
            const std::size_t r = records + 132 * static_cast<std::size_t>(k);
            float sp[11], mn[11], mx[11];
            if (lch) {
                // In the LCH form, the shade's parameters are rebuilt from its record's C, L and
                // hue. The minimum and maximum collapse onto them, and the LCH branch below
                // replaces the fits and hits.
                parms_of({getf(t, r + 4), getf(t, r), getf(t, r + 16)}, sp);
                for (int i = 0; i < 11; ++i) mn[i] = mx[i] = sp[i];
            } else {
                for (std::size_t i = 0; i < 11; ++i) {
                    mn[i] = getf(t, r + 4 * i);
                    sp[i] = getf(t, r + 44 + 4 * i);
                    mx[i] = getf(t, r + 88 + 4 * i);
                }
            }
            float total = 0.0f, wt = 0.0f, un = 0.0f;
            for (int i = 0; i < 11; ++i) {
                const float d = std::fabs(parm[i] - sp[i]);
                e[k].delta[i] = d;
                // A skipped parameter keeps its difference but adds nothing to the sums or hits,
                // and its fit stays 0.
                if (ignored[i]) continue;
                total += d;
                wt += weight[i] * d;
                un += uncommon[i] * d;
                e[k].fit[i] = parm[i] < mn[i] ? 1u : parm[i] > mx[i] ? 3u : 2u;
                if (e[k].fit[i] == 2) ++e[k].hits;
            }
            // DeltaE is the straight-line distance in L, a and b.
            const float dL = parm[1] - sp[1], dA = parm[4] - sp[4], dB = parm[5] - sp[5];
            e[k].delta[11] = std::sqrt(dL * dL + dA * dA + dB * dB);
            e[k].delta[12] = total;
            e[k].delta[13] = wt;
            e[k].delta[14] = un;
            // Here 12 to 14 change meaning. lc is positive inside the ellipse, scaled by the
            // lightness half axis; a point 1 above the centre's lightness at its chroma gives dl =
            // 0.5 and lc = 1.0. he is positive inside the inner hue limits.
            if (lch) {
                // Inside the outline and the hue limits: a hit; inside the wider limits: the border.
                const float C = getf(t, r), L = getf(t, r + 4), Hmax = getf(t, r + 8), Hhi = getf(t, r + 12),
                            Hlo = getf(t, r + 20), Hmin = getf(t, r + 24);
                const float dl = (measured.L - L) / kOutline_L, dc = (measured.C - C) / kOutline_C;
                const float lc = (1.0f - std::sqrt(dl * dl + dc * dc)) * kOutline_L;
                const float he = std::min(measured.H - Hlo, Hhi - measured.H);
                e[k].delta[12] = lc;
                e[k].delta[13] = he;
                e[k].delta[14] = std::min(lc, he);
                // 1 below the outer band, 3 above it, 5 between the inner and outer limits, 2
                // inside. For lightness and chroma, the outer band is 1.5 times the half axis.
                auto state = [](float v, float lo, float hi, float lo2, float hi2) {
                    return v < lo2 ? 1u : v > hi2 ? 3u : v < lo || v > hi ? 5u : 2u;
                };
                e[k].fit[1] =
                    state(measured.L, L - kOutline_L, L + kOutline_L, L - 1.5f * kOutline_L, L + 1.5f * kOutline_L);
                e[k].fit[2] =
                    state(measured.C, C - kOutline_C, C + kOutline_C, C - 1.5f * kOutline_C, C + 1.5f * kOutline_C);
                e[k].fit[3] = state(measured.H, Hlo, Hhi, Hmin, Hmax);
                const bool inside = lc >= 0.0f && he >= 0.0f;
                // Border means outside the hit area, yet with no parameter past its outer limit.
                const bool border = !inside && e[k].fit[1] != 1 && e[k].fit[1] != 3 && e[k].fit[2] != 1 &&
                                    e[k].fit[2] != 3 && e[k].fit[3] != 1 && e[k].fit[3] != 3;
                e[k].status = inside ? 1u : border ? 4u : 0u;
                e[k].hits = 0;
            } else {
                // Parameter form: a hit only when every counted parameter is in range. If every
                // parameter were skipped, counted and hits are both 0 and each shade counts as a
                // hit.
                int counted = 0;
                for (int i = 0; i < 11; ++i) counted += ignored[i] ? 0 : 1;
                e[k].status = static_cast<int>(e[k].hits) == counted ? 1u : 0u;
            }
        }
        // Ratios to the guide's smallest weighted and uncommon sums; for example, a minimum of 2
        // and an entry of 5 give 2.5. They are 0 in the LCH form or when the minimum is 0.
        float min_wt = 1e30f, min_un = 1e30f;
        for (int k = 0; k < n; ++k) {
            min_wt = std::min(min_wt, e[k].delta[13]);
            min_un = std::min(min_un, e[k].delta[14]);
        }
        for (int k = 0; k < n; ++k) {
            e[k].delta[15] = !lch && min_wt > 0.0f ? e[k].delta[13] / min_wt : 0.0f;
            e[k].delta[16] = !lch && min_un > 0.0f ? e[k].delta[14] / min_un : 0.0f;
        }
        // The order of preference: hits (best fit), then the weighted sum; LCH and the
        // lowest delta by DeltaE and the weighted sum.
        int order[29];
        for (int k = 0; k < n; ++k) order[k] = k;
        // Bits are tested in the order 0x1000, 0x2000, 0x4000, so 0x2020 selects the hits method
        // and 0x4010 the LCH method.
        const std::uint32_t method = (style & 0x1000)   ? 0x1000
                                     : (style & 0x2000) ? 0x2000
                                     : (style & 0x4000) ? 0x4000
                                                        : 0;
        // stable_sort keeps shade index order on ties. The hits method breaks equal hit counts by
        // the weighted sum; the LCH method puts hits first, then the lowest DeltaE.
        std::stable_sort(order, order + n, [&](int a, int c) {
            if (method == 0x2000 && e[a].hits != e[c].hits) return e[a].hits > e[c].hits;
            if (method == 0x4000 && (e[a].status == 1) != (e[c].status == 1)) return e[a].status == 1;
            if (method == 0x4000) return e[a].delta[11] < e[c].delta[11];
            return e[a].delta[13] < e[c].delta[13];
        });
        int in = 0;
        for (int k = 0; k < n; ++k) in += e[k].status == 1 ? 1 : 0;
        std::uint32_t word = 0;
        // DeltaE of the preferred shade, compared below with the table's maximum.
        const float best_dE = e[order[0]].delta[11];
        if (method == 0x4000) {
            // LCH words: one hit 0x10000, several 0x20000|0x100000, none 0x40000. Otherwise, a
            // best DeltaE above the limit gives 0x200 whatever the method; the hits method gives
            // 1, 4 or 6 for one, several or no hits.
            word = in == 1 ? 0x10000u : in > 1 ? 0x20000u | 0x100000u : 0x40000u;
            if (style & 0x70) word |= 0x400000u;
        } else if (best_dE > deltaE_max) {
            word = 0x200; // Fail Max DeltaE
        } else if (method == 0x2000) {
            word = in == 1 ? 1u : in > 1 ? 4u : 6u;
        } else {
            word = 4; // NormWtSum Lower
        }
        // Write the entries.
        const std::size_t base = system == 0 ? dm->her : dm->triad;
        // Entries go out in shade index order, not preference order, 124 bytes each: shade,
        // status, hits, 17 deltas and 11 fits. Writing stops at the first entry that does not fit.
        for (int k = 0; k < n; ++k) {
            const std::size_t at = base + 124 * static_cast<std::size_t>(k);
            if (!fits(at, 124)) break;
            put32(b, at, e[k].shade);
            put32(b, at + 4, e[k].status);
            // With 16-bit hits, the two bytes after them stay zero from the initial fill.
            if (dm->hits16)
                put16(b, at + 8, static_cast<std::uint16_t>(e[k].hits));
            else
                put32(b, at + 8, e[k].hits);
            for (std::size_t i = 0; i < 17; ++i) putf(b, at + 12 + 4 * i, e[k].delta[i]);
            for (std::size_t i = 0; i < 11; ++i) put32(b, at + 80 + 4 * i, e[k].fit[i]);
        }
        // Heritage reports its three preferred shades and their names; Triad reports only the
        // best, plus that shade's parameters and deltas.
        if (system == 0) {
            for (int i = 0; i < 3; ++i) {
                out.qiHeritage[i] = order[i];
                if (dm->her_names != kNone)
                    put_text(dm->her_names + 26 * static_cast<std::size_t>(i), qszSim_heritage[order[i]]);
            }
            put_u(dm->her_method, word);
        } else {
            out.iTriad = order[0];
            put_text(dm->triad_name, qszSim_triad[order[0]]);
            put_u(dm->triad_method, word);
            const std::size_t r = records + 132 * static_cast<std::size_t>(order[0]);
            // The parameters come from the record's middle row. The LCH form writes zeros, since
            // its record holds outline points at those offsets.
            for (std::size_t i = 0; i < 11; ++i) put_f(dm->shade_parm + 4 * i, lch ? 0.0f : getf(t, r + 44 + 4 * i));
            for (std::size_t i = 0; i < 17; ++i) put_f(dm->delta + 4 * i, e[order[0]].delta[i]);
        }
    }

    // The three sensor rows: readings, parameters and spectra of the surface as the
    // inner sensor, the ring and the principal calculation see it.
    for (std::uint32_t row = 0; row < 3; ++row) {
        float p[11];
        // Row 0 sees the surface 0.4 lighter and row 1 sees it 0.6 darker; row 2 sees it as
        // measured.
        const Lch seen = {measured.L + (row == 1 ? -0.6f : row == 0 ? 0.4f : 0.0f), measured.C, measured.H};
        parms_of(seen, p);
        float spectrum[31];
        for (int i = 0; i < 31; ++i) {
            const float nm = 400.0f + 10.0f * static_cast<float>(i);
            // 31 values from 400 to 700 nm, scaled by lightness over 72 and varied by at most
            // 0.3%.
            spectrum[i] = fSim_tooth_reflectance(nm) * (seen.L / 72.0f) * (1.0f + 0.003f * noise(me.seed, 50 + i));
        }
        if (dm->rows != kNone) {
            const std::size_t r = dm->rows + dm->row_stride * row;
            // Sixteen readings come from spectrum indices 4, 6, … capped at 30 (the last three all
            // use 30), scaled by 20. Parameters start at +160 and the spectrum at +204, ending at
            // 328 bytes.
            for (std::size_t i = 0; i < 16; ++i)
                put_f(r + 4 * i, 2000.0f * spectrum[std::min<std::size_t>(30, 4 + 2 * i)] / 100.0f);
            for (std::size_t i = 0; i < 11; ++i) put_f(r + 160 + 4 * i, p[i]);
            for (std::size_t i = 0; i < 31; ++i) put_f(r + 204 + 4 * i, spectrum[i]);
        } else {
            // First-generation blocks hold 11 parameters then 31 spectrum values, 172 bytes apart.
            const std::size_t r = dm->blocks + 172 * row;
            for (std::size_t i = 0; i < 11; ++i) put_f(r + 4 * i, p[i]);
            for (std::size_t i = 0; i < 31; ++i) put_f(r + 44 + 4 * i, spectrum[i]);
        }
    }
    // 24 shared readings from 1500 to 2420 in steps of 40.
    if (dm->readings != kNone)
        for (std::size_t i = 0; i < 24; ++i) put_f(dm->readings + 4 * i, 1500.0f + 40.0f * static_cast<float>(i));
    for (std::size_t i = 0; i < 11; ++i)
        put_f(dm->t + 4 * i,
              0.9f + 0.02f * static_cast<float>(i) + 0.01f * noise(me.seed, 80 + static_cast<std::uint32_t>(i)));
    // The colour written is the measured surface, not the matched shade.
    put_f(dm->colour, measured.L);
    put_f(dm->colour + 4, measured.C);
    put_f(dm->colour + 8, measured.H);
    // Thickness is 1.2 ± 0.1, the area is always 2 and the mode is copied from the measurement.
    put_f(dm->thickness, 1.2f + 0.1f * noise(me.seed, 90));
    put_u(dm->material, material);
    put_u(dm->area, 2);
    put_u(dm->mode, me.mode);
    return out;
}
