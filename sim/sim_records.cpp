/*
 * Builds and decodes the byte records of a simulated handpiece, along with the per-release size
 * tables and the flash block geometry they sit in. A release is identified by its row in
 * qszSim_twii_versions or qszSim_tw_versions, and each function taking a row picks its offsets
 * from it: second-generation rows 0..2 share the newer layouts, rows 3 and 4 the older ones.
 * Values that vary between handpieces come from mix and jitter applied to a seed, so the same seed
 * always yields the same bytes. Readers and writers of one record use the same offset tables, so a
 * record written for a row reads back with that row.
 */
#include "sim/sim_records.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "sim/be.h"
#include "sim/firmware_descriptor.h"
#include "sim/sim.h"
#include "sim/sim_shade.h"

using namespace simbe;

// Row i here selects row i of kTwiiSizes and kTwiiDates, and of default_release's table.
const char *const qszSim_twii_versions[iSIM_TWII_RELEASES] = {"TW0A.00.26.00", "TW0A.00.25.00", "TW0A.00.24.00",
                                                              "TW0A.00.23.00", "TW0A.00.22.00"};
// Row i here selects row i of kTwSizes and of default_release's first-generation table.
const char *const qszSim_tw_versions[iSIM_TW_RELEASES] = {"TW0A.00.20.00", "TW0A.00.19.00", "TW0A.00.18.00",
                                                          "TW0A.00.17.00", "TW0A.00.16.00", "TW0A.00.15.00",
                                                          "TW0A.00.14.00", "TW0A.00.11.00"};

namespace {

// Sizes by slot (0..16) as each firmware reports them in its size table.
constexpr std::uint32_t kTwiiSizes[iSIM_TWII_RELEASES][17] = {
    // ver  setup shade norm details res data host add1 add2 add3 add4 text add5 meas sett size
    {260, 1392, 8788, 128, 7312, 836, 168, 64, 32, 68, 0, 0, 216, 0, 460, 384, 68},
    {260, 1392, 8788, 128, 7064, 836, 168, 64, 32, 68, 0, 0, 216, 0, 460, 332, 68},
    {260, 1392, 8788, 128, 6944, 524, 168, 64, 32, 68, 0, 0, 216, 0, 460, 332, 68},
    {260, 1392, 9412, 340, 6944, 296, 168, 76, 0, 0, 0, 0, 216, 0, 344, 228, 68},
    {260, 1072, 9412, 340, 6944, 296, 168, 76, 0, 0, 0, 0, 216, 0, 344, 228, 68},
};
// Same slot columns as kTwiiSizes, one row per qszSim_tw_versions entry. Slot 1 (setup) decides in
// bSim_new whether the full 1856-byte setup is built. Slot 6 (data) gives the 216, 208 and
// 204-byte layouts that vSim_tw_data_write tells apart.
constexpr std::uint32_t kTwSizes[iSIM_TW_RELEASES][17] = {
    {260, 1856, 8920, 304, 6748, 628, 216, 44, 0, 0, 10, 16, 216, 80, 304, 468, 68},
    {260, 1856, 8920, 304, 6748, 628, 216, 36, 0, 0, 10, 16, 216, 80, 304, 468, 68},
    {260, 1856, 8920, 304, 6748, 456, 216, 36, 0, 0, 10, 16, 216, 80, 0, 468, 68},
    {260, 1856, 8920, 304, 6748, 456, 216, 36, 0, 0, 10, 16, 216, 80, 0, 468, 68},
    {260, 1856, 8920, 304, 6748, 456, 208, 36, 0, 0, 10, 16, 216, 80, 0, 468, 68},
    {260, 1540, 8912, 312, 6500, 676, 208, 36, 0, 0, 10, 16, 216, 80, 0, 468, 68},
    {260, 1324, 8912, 308, 6500, 676, 208, 36, 0, 0, 10, 16, 216, 0, 0, 468, 68},
    {260, 1312, 8912, 308, 6500, 576, 204, 0, 0, 0, 8, 0, 0, 0, 0, 468, 68},
};

// Indexed like qszSim_twii_versions; szSim_release_date returns these.
constexpr const char *kTwiiDates[iSIM_TWII_RELEASES] = {"July 2010", "July 2010", "May 2008", "Sept 2007",
                                                        "April 2007"};

// Alternating xor-shifts and odd multiplications spread each input bit over the whole result; an
// input of 0 stays 0.
std::uint32_t mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
// A small deviation in [-spread, +spread] from a seed and an index.
float jitter(std::uint32_t seed, std::uint32_t i, float spread)
{
    // The index enters with its own multiplier and a +1, so neighbouring seeds and indices land
    // far apart before mixing.
    std::uint32_t v = mix(seed * 2654435761u + i * 40503u + 1u);
    // v % 20001 is 0..20000; divided by 10000 and less 1 it spans -1..1 in steps of 0.0001.
    // Example: a remainder of 15000 gives 0.5 * spread.
    return (static_cast<float>(v % 20001u) / 10000.0f - 1.0f) * spread;
}

} // namespace

// Exact string match; a null or unknown version gives -1, which qdSim_twii_sizes and
// szSim_release_date treat as no release.
int iSim_twii_row(const char *version)
{
    if (!version) return -1;
    for (int i = 0; i < iSIM_TWII_RELEASES; ++i)
        if (std::strcmp(version, qszSim_twii_versions[i]) == 0) return i;
    return -1;
}
// Same lookup over the first-generation table; -1 when not found.
int iSim_tw_row(const char *version)
{
    if (!version) return -1;
    for (int i = 0; i < iSIM_TW_RELEASES; ++i)
        if (std::strcmp(version, qszSim_tw_versions[i]) == 0) return i;
    return -1;
}
// nullptr for a row outside the table, so callers must check the row first.
const std::uint32_t *qdSim_twii_sizes(int row)
{
    return (row >= 0 && row < iSIM_TWII_RELEASES) ? kTwiiSizes[row] : nullptr;
}
const std::uint32_t *qdSim_tw_sizes(int row)
{
    return (row >= 0 && row < iSIM_TW_RELEASES) ? kTwSizes[row] : nullptr;
}
const char *szSim_release_date(int row)
{
    return (row >= 0 && row < iSIM_TWII_RELEASES) ? kTwiiDates[row] : "";
}

// Blocks 0..7 are 4 KiB at 0x0000..0x7FFF, block 8 is 32 KiB at 0x8000, and blocks from 9 on are
// 64 KiB from 0x10000. Block 11 starts at 0x10000 + 2 * 0x10000 = 0x30000. No upper bound is
// checked here.
std::uint32_t dSim_block_start(std::uint32_t block)
{
    if (block < 8) return block * 0x1000;
    if (block == 8) return 0x8000;
    return 0x10000 + (block - 9) * 0x10000;
}
// Matches dSim_block_start's sizes and gives 0 for a block at or beyond dSIM_FLASH_BLOCKS.
std::uint32_t dSim_block_size(std::uint32_t block)
{
    if (block < 8) return 0x1000;
    if (block == 8) return 0x8000;
    return block < dSIM_FLASH_BLOCKS ? 0x10000 : 0;
}

// Fills out with the address of each record slot, the slot numbers being the size table's columns;
// unused slots stay 0. With boot_code, only identity, setup, results, command block and settings
// are listed. Slots 8 and 9 appear only for rows 0..2.
void vSim_twii_catalogue(int row, bool boot_code, std::uint32_t out[17])
{
    for (int i = 0; i < 17; ++i) out[i] = 0;
    const bool recent = row >= 0 && row <= 2; // releases 24 .. 26
    out[0] = 0x00FF2500;                      // identity
    out[1] = 0x00FF3400;                      // setup
    out[5] = 0x00FF2C00;                      // results
    out[7] = 0x00FF2700;                      // command block
    out[15] = 0x00FF2A00;                     // settings
    if (boot_code) return;
    out[2] = 0x00200000; // the four shade tables
    out[3] = 0x00FF3200; // normalisation
    out[4] = 0x0020A000; // shade match details
    out[6] = 0x00FF2940; // live data
    if (recent) {
        out[8] = 0x00FF2880; // verify shade
        out[9] = 0x00FF28C0; // mode
    }
    out[12] = 0x00FF2780; // display text
    out[14] = 0x00FF3000; // measurement
    out[16] = 0x00FF2640; // size table
}

// ---- settings ---------------------------------------------------------------------

Sim_settings Sim_settings_default()
{
    // Baseline values; Sim_settings_calibrated starts from these, and the fields it does not touch
    // keep them.
    Sim_settings s;
    s.fGain_lin = 1.0f;
    for (int i = 0; i < 16; ++i) {
        s.qfRef_slope[i] = 1.0f;
        s.qfB[i] = 0.0f;
        s.qfScale_outer[i] = 1.0f;
        s.qfScale_inner[i] = 1.0f;
    }
    s.dACB_id = 0;
    s.dAuto_min = 200;
    s.dAuto_max = 3800;
    s.dSamples = 400;
    s.dLED_stable = 20;
    s.fLED_drift_max = 0.02f;
    s.fMeas_stable_black = 0.01f;
    s.dMeas_sample_black = 8;
    s.fMeas_stable_white = 0.005f;
    s.dMeas_sample_white = 8;
    s.dTimeout_standby = 120;
    s.dTimeout_power = 600;
    s.dBattery_ADC_full = 3900;
    s.dBattery_ADC_low = 3300;
    s.qfDeltaE[0] = 0.3f;
    s.qfDeltaE[1] = 0.5f;
    s.qfDeltaE[2] = 0.6f;
    s.qfDeltaE[3] = 0.7f;
    return s;
}

// Spreads each value around its baseline by the seed: gain 0.92..1.08, reference slope 0.85..1.15,
// offset b within ±12, outer scale 1.15 ± 0.2 and inner scale 1.20 ± 0.2.
Sim_settings Sim_settings_calibrated(std::uint32_t seed)
{
    Sim_settings s = Sim_settings_default();
    s.fGain_lin = 1.0f + jitter(seed, 1, 0.08f);
    for (std::uint32_t i = 0; i < 16; ++i) {
        s.qfRef_slope[i] = 1.0f + jitter(seed, 10 + i, 0.15f);
        s.qfB[i] = jitter(seed, 30 + i, 12.0f);
        s.qfScale_outer[i] = 0.9f + jitter(seed, 50 + i, 0.2f) + 0.25f;
        s.qfScale_inner[i] = 0.9f + jitter(seed, 70 + i, 0.2f) + 0.30f;
    }
    // mix(seed + k) with a different k for each integer field gives each its own draw. The ACB id
    // falls in 0x2300..0x23FF, auto minimum in 180..219 and auto maximum in 3700..3899.
    s.dACB_id = 0x2300u + (mix(seed) % 0x100u);
    s.dAuto_min = 180 + mix(seed + 3) % 40;
    s.dAuto_max = 3700 + mix(seed + 4) % 200;
    s.dSamples = 480;
    s.dLED_stable = 24;
    s.fMeas_stable_black = 0.012f;
    s.fMeas_stable_white = 0.0045f;
    // Battery full lands in 3880..3919 and low in 3280..3319, so full stays above low for any
    // seed.
    s.dBattery_ADC_full = 3880 + mix(seed + 5) % 40;
    s.dBattery_ADC_low = 3280 + mix(seed + 6) % 40;
    s.qfDeltaE[0] = 0.32f;
    s.qfDeltaE[1] = 0.48f;
    s.qfDeltaE[2] = 0.61f;
    s.qfDeltaE[3] = 0.74f;
    s.dWord332 = 1;
    s.qdWords336[0] = 0x11;
    return s;
}

namespace {
// Byte offsets of each Sim_settings field in the handpiece record. For the arrays (slope, b,
// outer, inner, deltae) this is the offset of element 0, each next element 4 bytes on.
struct Settings_map {
    // Offsets in the handpiece record; -1 where the layout lacks the field.
    int gain, slope, b, outer, inner, acb, amin, amax, samples, ledst, drift, sblack, nblack, swhite, nwhite, standby,
        power, bfull, blow, deltae, w332, w336;
};
// Used for rows 0..2. Row 0's five extra words end at 336 + 16 = 352; rows 1 and 2 stop where
// deltae ends at 316 + 16 = 332, their record size.
constexpr Settings_map kSettingsNew = {0,   4,   68,  132, 196, 260, 264, 268, 272, 276, 280,
                                       284, 288, 292, 296, 300, 304, 308, 312, 316, 332, 336};
// Used for rows 3 and 4, which have no gain, slope, b, LED stable count, delta-E or extra words.
// The highest field, blow at 220, ends at 224 within the 228-byte record.
constexpr Settings_map kSettingsOld = {-1,  -1,  -1,  0,   64,  128, 132, 136, 140, -1, 184,
                                       164, 168, 172, 176, 208, 212, 216, 220, -1,  -1, -1};
// Slot 15 (settings) of the second-generation size table: 384 for row 0, 332 for rows 1 and 2, 228
// for rows 3 and 4, and 0 for any other row.
std::uint32_t settings_size(int row)
{
    return row >= 0 && row < 5 ? kTwiiSizes[row][15] : 0;
}
} // namespace

std::vector<std::uint8_t> qbySim_settings_write(int row, const Sim_settings &s)
{
    // An unknown row gives an empty record and nothing is written.
    std::vector<std::uint8_t> v(settings_size(row), 0);
    if (v.empty()) return v;
    std::span<std::uint8_t> b(v);
    const Settings_map &m = row <= 2 ? kSettingsNew : kSettingsOld;
    auto f = [&](int ofs, float x) {
        if (ofs >= 0) putf(b, static_cast<std::size_t>(ofs), x);
    };
    auto u = [&](int ofs, std::uint32_t x) {
        if (ofs >= 0) put32(b, static_cast<std::size_t>(ofs), x);
    };
    f(m.gain, s.fGain_lin);
    for (int i = 0; i < 16; ++i) {
        // The explicit checks matter: with an offset of -1, -1 + 4 * i becomes 3, 7 and so on,
        // which the lambdas would accept as real offsets.
        if (m.slope >= 0) f(m.slope + 4 * i, s.qfRef_slope[i]);
        if (m.b >= 0) f(m.b + 4 * i, s.qfB[i]);
        f(m.outer + 4 * i, s.qfScale_outer[i]);
        f(m.inner + 4 * i, s.qfScale_inner[i]);
    }
    u(m.acb, s.dACB_id);
    u(m.amin, s.dAuto_min);
    u(m.amax, s.dAuto_max);
    u(m.samples, s.dSamples);
    u(m.ledst, s.dLED_stable);
    f(m.drift, s.fLED_drift_max);
    f(m.sblack, s.fMeas_stable_black);
    u(m.nblack, s.dMeas_sample_black);
    f(m.swhite, s.fMeas_stable_white);
    u(m.nwhite, s.dMeas_sample_white);
    u(m.standby, s.dTimeout_standby);
    u(m.power, s.dTimeout_power);
    u(m.bfull, s.dBattery_ADC_full);
    u(m.blow, s.dBattery_ADC_low);
    if (m.deltae >= 0)
        for (int i = 0; i < 4; ++i) f(m.deltae + 4 * i, s.qfDeltaE[i]);
    // Only row 0 writes dWord332 and qdWords336; the records of rows 1 and 2 end at 332.
    if (row == 0) { // release 26 carries five more words
        u(m.w332, s.dWord332);
        for (int i = 0; i < 4; ++i) u(m.w336 + 4 * i, s.qdWords336[i]);
    }
    return v;
}

Sim_settings Sim_settings_read(int row, std::span<const std::uint8_t> b)
{
    Sim_settings s{};
    // A short buffer or an unknown row returns all-zero settings, not the defaults.
    if (settings_size(row) == 0 || b.size() < settings_size(row)) return s;
    const Settings_map &m = row <= 2 ? kSettingsNew : kSettingsOld;
    auto f = [&](int ofs) { return ofs >= 0 ? getf(b, static_cast<std::size_t>(ofs)) : 0.0f; };
    auto u = [&](int ofs) { return ofs >= 0 ? get32(b, static_cast<std::size_t>(ofs)) : 0u; };
    s.fGain_lin = f(m.gain);
    for (int i = 0; i < 16; ++i) {
        // Fields the layout lacks read back as 0, not as Sim_settings_default values, so a write
        // and read through an old row loses them.
        s.qfRef_slope[i] = m.slope >= 0 ? f(m.slope + 4 * i) : 0.0f;
        s.qfB[i] = m.b >= 0 ? f(m.b + 4 * i) : 0.0f;
        s.qfScale_outer[i] = f(m.outer + 4 * i);
        s.qfScale_inner[i] = f(m.inner + 4 * i);
    }
    s.dACB_id = u(m.acb);
    s.dAuto_min = u(m.amin);
    s.dAuto_max = u(m.amax);
    s.dSamples = u(m.samples);
    s.dLED_stable = u(m.ledst);
    s.fLED_drift_max = f(m.drift);
    s.fMeas_stable_black = f(m.sblack);
    s.dMeas_sample_black = u(m.nblack);
    s.fMeas_stable_white = f(m.swhite);
    s.dMeas_sample_white = u(m.nwhite);
    s.dTimeout_standby = u(m.standby);
    s.dTimeout_power = u(m.power);
    s.dBattery_ADC_full = u(m.bfull);
    s.dBattery_ADC_low = u(m.blow);
    if (m.deltae >= 0)
        for (int i = 0; i < 4; ++i) s.qfDeltaE[i] = f(m.deltae + 4 * i);
    if (row == 0) {
        s.dWord332 = u(m.w332);
        for (int i = 0; i < 4; ++i) s.qdWords336[i] = u(m.w336 + 4 * i);
    }
    return s;
}

// ---- setup ------------------------------------------------------------------------

std::vector<std::uint8_t> qbySim_setup_new(std::uint32_t seed, bool calibrated)
{
    // Channel count at 0, 16 type words from 4, 16 filter centres from 68, 16 widths from 132, the
    // spectral list at 196, the LED list at 264, tristimulus weights from 332 and four 172-byte
    // reference tiles from 704. The last tile ends at 704 + 4 * 172 = 1392.
    std::vector<std::uint8_t> v(dSIM_SETUP_SIZE, 0);
    std::span<std::uint8_t> b(v);
    put32(b, 0, 16);
    // Eleven spectral channels (0..10), five LED channels (11..15).
    static constexpr std::uint32_t kCentre[16] = {438, 463, 488, 513, 538, 563, 588, 613,
                                                  638, 663, 688, 450, 520, 590, 630, 660};
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Spectral channels are coded 0x00010001 and LED channels 0x100; qbySim_setup_for and
        // vSim_data_write test these bits.
        put32(b, 4 + 4 * i, i < 11 ? 0x00010001u : 0x00000100u);
        // Calibration moves each centre up by 0..2 nm; uncalibrated records keep the nominal
        // centres.
        put32(b, 68 + 4 * i, kCentre[i] + (calibrated ? (mix(seed + i) % 3) : 0));
        put32(b, 132 + 4 * i, 25);
    }
    // Each list is a count word followed by channel numbers: 11 spectral channels 0..10, then 5
    // LED channels 11..15.
    put32(b, 196, 11);
    for (std::uint32_t i = 0; i < 11; ++i) put32(b, 200 + 4 * i, i);
    put32(b, 264, 5);
    for (std::uint32_t i = 0; i < 5; ++i) put32(b, 268 + 4 * i, 11 + i);
    // Tristimulus weights, 31 wavelengths x (X, Y, Z): smooth bells.
    for (int w = 0; w < 31; ++w) {
        float nm = 400.0f + 10.0f * static_cast<float>(w);
        float x = 1.06f * std::exp(-0.5f * std::pow((nm - 599.8f) / 37.9f, 2.0f)) +
                  0.36f * std::exp(-0.5f * std::pow((nm - 442.0f) / 16.0f, 2.0f));
        float y = 1.0f * std::exp(-0.5f * std::pow((nm - 556.3f) / 46.1f, 2.0f));
        float z = 1.78f * std::exp(-0.5f * std::pow((nm - 449.8f) / 22.0f, 2.0f));
        // 12 bytes per wavelength, so 31 wavelengths from 400 to 700 nm fill 332..703, right up to
        // the first reference tile.
        putf(b, 332 + 12 * w, x);
        putf(b, 336 + 12 * w, y);
        putf(b, 340 + 12 * w, z);
    }
    static constexpr const char *kRefNames[4] = {"White", "A2", "A3.5", "Black"};
    static constexpr float kLab[4][3] = {
        {95.0f, -0.5f, 2.0f}, {72.5f, 1.2f, 16.0f}, {66.0f, 3.5f, 22.0f}, {5.0f, 0.0f, 0.0f}};
    static constexpr float kTol[4] = {0.3f, 0.5f, 0.6f, 0.7f};
    for (std::uint32_t r = 0; r < 4; ++r) {
        // Tile r: a 25-character name, two 16-float arrays at +28 and +92, three Lab values at
        // +156 and a tolerance at +168.
        std::size_t e = 704 + 172 * r;
        puttext(b, e, 25, kRefNames[r]);
        // Levels fall 3000, 2600, 2200 for the first three tiles; the black tile uses 150.
        float level = r == 3 ? 150.0f : 3000.0f - 400.0f * static_cast<float>(r);
        for (std::uint32_t c = 0; c < 16; ++c) {
            float dev = calibrated ? jitter(seed, 200 + 32 * r + c, 60.0f) : 0.0f;
            putf(b, e + 28 + 4 * c, level + 10.0f * static_cast<float>(c) + dev);
            // The second array takes 0.8 of the level and half the same deviation, so both arrays
            // of a channel move together.
            putf(b, e + 92 + 4 * c, level * 0.8f + 8.0f * static_cast<float>(c) + dev * 0.5f);
        }
        for (std::uint32_t k = 0; k < 3; ++k)
            putf(b, e + 156 + 4 * k, kLab[r][k] + (calibrated ? jitter(seed, 400 + 3 * r + k, 0.4f) : 0.0f));
        // The tolerances equal the qfDeltaE defaults of the settings; calibration adds 0.02.
        putf(b, e + 168, calibrated ? kTol[r] + 0.02f : kTol[r]);
    }
    return v;
}

// Converts a current-layout setup record into the layout of the given row, sized by slot 1 of the
// second-generation size table. An unknown row gets dSIM_SETUP_SIZE bytes and the current layout.
std::vector<std::uint8_t> qbySim_setup_for(int row, std::span<const std::uint8_t> src)
{
    const std::uint32_t size = (row >= 0 && row < 5) ? kTwiiSizes[row][1] : dSIM_SETUP_SIZE;
    std::vector<std::uint8_t> v(size, 0);
    // A short source yields an all-zero record of the right size.
    if (src.size() < dSIM_SETUP_SIZE) return v;
    if (row <= 2) { // releases 24 .. 26 keep the current layout
        std::memcpy(v.data(), src.data(), dSIM_SETUP_SIZE);
        return v;
    }
    // Releases 22 and 23: the older layout without header and reference tiles, with
    // the older coding of the channel types.
    std::span<std::uint8_t> b(v);
    // Bits of the current type codes map to the older coding: bit 0 to 8, bit 4 to 12, bit 8 to
    // 14, bit 12 to 15, bit 16 to 21. A spectral 0x00010001 becomes 0x00200100 and an LED 0x100
    // becomes 0x4000.
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = get32(src, 4 + 4 * static_cast<std::size_t>(i)), o = 0;
        if (t & 0x1) o |= 1u << 8;
        if (t & 0x100) o |= 1u << 14;
        if (t & 0x1000) o |= 1u << 15;
        if (t & 0x10) o |= 1u << 12;
        if (t & 0x10000) o |= 1u << 21;
        put32(b, 4 * static_cast<std::size_t>(i), o);
    }
    // Filter centres .. tristimulus weights move down by four bytes.
    for (std::size_t ofs = 68; ofs < 704; ofs += 4) put32(b, ofs - 4, get32(src, ofs));
    return v;
}

// ---- identity, mode, shade tables ---------------------------------------------------

std::vector<std::uint8_t> qbySim_identity(const char *name, const char *serial, const char *release,
                                          const char *version, const char *release_date, const char *install_date)
{
    // Ten 26-byte text fields fill the 260 bytes: name, serial, release, version, release date,
    // install date, then four fixed fields. bSim_new limits the first three to 25 characters.
    std::vector<std::uint8_t> v(260, 0);
    std::span<std::uint8_t> b(v);
    puttext(b, 0, 26, name);
    puttext(b, 26, 26, serial);
    puttext(b, 52, 26, release);
    puttext(b, 78, 26, version);
    puttext(b, 104, 26, release_date);
    puttext(b, 130, 26, install_date);
    puttext(b, 156, 26, "TWP-2000");
    puttext(b, 182, 26, "1");
    puttext(b, 208, 26, "2");
    puttext(b, 234, 26, "3");
    return v;
}

std::vector<std::uint8_t> qbySim_mode_default()
{
    // 68 bytes, the mode slot's size in rows 0..2: six words, then a text field from 28.
    std::vector<std::uint8_t> v(68, 0);
    std::span<std::uint8_t> b(v);
    put32(b, 0, 1);       // results display
    put32(b, 4, 3);       // results
    put32(b, 8, 1);       // results store
    put32(b, 12, 0);      // measuring mode
    put32(b, 16, 0);      // material: tooth
    put32(b, 20, 0x0003); // display bits
    put32(b, 24, 0);
    puttext(b, 28, 25, "Power down");
    return v;
}

std::vector<std::uint8_t> qbySim_shade_default(int row)
{
    // Second-generation default, from the same table builder that bSim_new calls with false for
    // first-generation handpieces.
    return qbySim_shade_tables({true, row});
}

// ---- command block ----------------------------------------------------------------

std::uint32_t dSim_host_size(int row)
{
    // 76 bytes for rows 3 and above and 64 otherwise, matching slot 7 of the second-generation
    // size table.
    return row >= 3 ? 76 : 64;
}

namespace {
// Handpiece offsets of the 16 words in releases 22 and 23; the lamp has two words (8, 12).
constexpr int kHostOld[16] = {0, 4, 8, 16, 20, 24, 28, 32, 44, 48, 56, 60, 64, 68, 72, 40};
} // namespace

// Rows 0..2 store the 16 words in order, while rows 3 and up scatter them by kHostOld. Word 2 is
// read from both 8 and 12 and the two are ORed, so either lamp word being set shows in q[2].
Sim_host Sim_host_read(int row, std::span<const std::uint8_t> b)
{
    Sim_host h{};
    for (int i = 0; i < 16; ++i) {
        std::size_t ofs = row >= 3 ? static_cast<std::size_t>(kHostOld[i]) : 4u * static_cast<std::size_t>(i);
        h.q[i] = get32(b, ofs);
    }
    if (row >= 3) h.q[2] |= get32(b, 12);
    return h;
}

// The inverse of Sim_host_read: for rows 3 and up, q[2] goes to both lamp words at 8 and 12. b
// must hold dSim_host_size(row) bytes.
void vSim_host_write(int row, const Sim_host &h, std::span<std::uint8_t> b)
{
    for (int i = 0; i < 16; ++i) {
        std::size_t ofs = row >= 3 ? static_cast<std::size_t>(kHostOld[i]) : 4u * static_cast<std::size_t>(i);
        put32(b, ofs, h.q[i]);
    }
    if (row >= 3) put32(b, 12, h.q[2]);
}

// ---- results ------------------------------------------------------------------------

const char *const qszSim_heritage[16] = {"A1", "A2", "A3", "A3.5", "A4", "B1", "B2", "B3",
                                         "B4", "C1", "C2", "C3",   "C4", "D2", "D3", "D4"};
// 29 entries; vSim_results_write takes indices modulo 29, and modulo 16 for qszSim_heritage.
const char *const qszSim_triad[29] = {"0M1",   "0M2",   "0M3",   "1M1",   "1M2",   "2L1.5", "2L2.5", "2M1",
                                      "2M2",   "2M3",   "2R1.5", "2R2.5", "3L1.5", "3L2.5", "3M1",   "3M2",
                                      "3M3",   "3R1.5", "3R2.5", "4L1.5", "4L2.5", "4M1",   "4M2",   "4M3",
                                      "4R1.5", "4R2.5", "5M1",   "5M2",   "5M3"};

// Clears b, then writes mode, material and three rows with their shade names. b must span the
// row's results size: 836 bytes for rows 0 and 1, 524 for row 2, 296 for rows 3 and 4.
void vSim_results_write(int row, const Sim_results &r, std::span<std::uint8_t> b)
{
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    put32(b, 0, r.iMode);
    put32(b, 4, r.iMaterial);
    for (int i = 0; i < 3; ++i) {
        put32(b, 8 + 4 * static_cast<std::size_t>(i), r.qdRow[i]);
        // The modulo keeps any index inside the name tables.
        puttext(b, 20 + 26 * static_cast<std::size_t>(i), 26, qszSim_triad[r.qiTriad[i] % 29]);
        puttext(b, 98 + 26 * static_cast<std::size_t>(i), 26, qszSim_heritage[r.qiHeritage[i] % 16]);
    }
    if (row >= 3) { // releases 22, 23: one row of parameters, shade systems counted from 1
        // Only the first parameter and delta rows are kept: 11 floats at 176..219, 17 at 220..287,
        // then the system word at 288.
        for (std::size_t k = 0; k < 11; ++k) putf(b, 176 + 4 * k, r.qfParm[0][k]);
        for (std::size_t k = 0; k < 17; ++k) putf(b, 220 + 4 * k, r.qfDelta[0][k]);
        put32(b, 288, r.iVerify_system + 1);
        return;
    }
    // Three rows of 11 parameters at 176 + 44i and 17 deltas at 308 + 68i fill 176..511, followed
    // by three verify words at 512.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 11; ++k) putf(b, 176 + 44 * i + 4 * k, r.qfParm[i][k]);
        for (std::size_t k = 0; k < 17; ++k) putf(b, 308 + 68 * i + 4 * k, r.qfDelta[i][k]);
    }
    put32(b, 512, r.iVerify_system);
    put32(b, 516, r.iVerify_quality);
    put32(b, 520, r.iVerify_shade);
    if (row <= 1) // releases 25, 26 carry text groups: the shade names once more
        for (std::size_t i = 0; i < 3; ++i) {
            puttext(b, 524 + 26 * i, 26, qszSim_triad[r.qiTriad[i] % 29]);
            puttext(b, 524 + 78 + 26 * i, 26, qszSim_heritage[r.qiHeritage[i] % 16]);
        }
}

// ---- live data, measurement, normalisation ---------------------------------------------

float fSim_tooth_reflectance(float nm)
{
    // Low in the blue, rising through the green to a flat yellow-red shoulder.
    return 28.0f + 44.0f / (1.0f + std::exp(-(nm - 505.0f) / 32.0f)) -
           4.0f * std::exp(-std::pow((nm - 420.0f) / 20.0f, 2.0f));
}

// Peaks near 1.0 around 565 nm and reaches about 0.82 at 452 nm, where the broad phosphor term
// adds a little to the blue peak.
float fSim_led_power(float nm)
{
    // A blue die and its yellow phosphor.
    return 0.75f * std::exp(-std::pow((nm - 452.0f) / 14.0f, 2.0f)) + std::exp(-std::pow((nm - 565.0f) / 70.0f, 2.0f));
}

// Linear from 0.25 at 380 nm to 1.0 at 720 nm, with the same slope outside that range.
float fSim_lamp_power(float nm)
{
    // A warm tungsten lamp: rising towards the red.
    return 0.25f + 0.75f * (nm - 380.0f) / 340.0f;
}

namespace {

// Noise of a reading: [-1, 1] from the moment, the channel and the handpiece.
float noise(std::uint32_t seed, std::uint32_t time, std::uint32_t ch)
{
    // Mixing the time into the seed makes each moment's noise differ, and the channel index
    // separates channels; the result lies in [-1, 1].
    return jitter(seed ^ (time * 2246822519u), 900 + ch, 1.0f);
}
// Slow drift of a channel, a few tenths of a percent over tens of seconds.
float drift(std::uint32_t time, std::uint32_t ch)
{
    // A factor of 1 ± 0.004. The sine's period is 2π × 9000 ≈ 56549 time units, and each channel
    // is phase-shifted by 0.7 radians.
    return 1.0f + 0.004f * std::sin(static_cast<float>(time) / 9000.0f + 0.7f * static_cast<float>(ch));
}

std::uint16_t clamp16(float v)
{
    // Clamps to 1..65535 before converting, so a raw reading is never 0 and never wraps.
    return static_cast<std::uint16_t>(v < 1.0f ? 1.0f : v > 65535.0f ? 65535.0f : v);
}

} // namespace

// Fills the 168-byte live data record: 16 raw counts as 16-bit values at 0, 16 sample periods at
// 32, 16 adjusted floats at 64, then status words from 128. Channel types and centres come from
// the setup record, or from defaults when it is shorter than dSIM_SETUP_SIZE.
void vSim_data_write(const Sim_live &l, std::span<const std::uint8_t> setup, std::span<std::uint8_t> b)
{
    if (b.size() < 168) return;
    // Light of the two LED rings: each LED box's bit adds its part of its ring.
    const std::uint32_t inner = l.illum & 0x300000u, outer = l.illum & 0xF000000u;
    const float light =
        0.5f * static_cast<float>(std::popcount(inner)) + 0.25f * static_cast<float>(std::popcount(outer));
    const float dark = 120.0f + static_cast<float>(l.bias) / 8.0f;
    // A sample count of 0 is treated as 400.
    const float samples = static_cast<float>(l.samples ? l.samples : 400);
    for (std::uint32_t c = 0; c < 16; ++c) {
        const bool have = setup.size() >= dSIM_SETUP_SIZE;
        // Without a setup record, channels 0..10 count as spectral and 11..15 as LED channels,
        // with centres at 440 + 25c nm.
        const std::uint32_t type = have ? get32(setup, 4 + 4 * c) : (c < 11 ? 1u : 0x100u);
        const float nm = static_cast<float>(have ? get32(setup, 68 + 4 * c) : 440 + 25 * c);
        const float d = drift(l.time, c), n = noise(l.seed, l.time, c);
        float seen = 0.0f, adj = 0.0f;
        if (type & 0x1) { // spectral: the LEDs through the surface
            const float r = fSim_tooth_reflectance(nm);
            seen = 5200.0f * light * fSim_led_power(nm) * r / 100.0f * d;
            // With no light the adjusted value falls to a small noisy floor instead of following
            // the reflectance.
            adj = light > 0.0f ? r * 100.0f * d * (1.0f + 0.002f * n) : 30.0f * (1.0f + n);
        } else { // LED channel: the LEDs themselves
            seen = 3800.0f * light * d;
            adj = light > 0.0f ? 10000.0f * light / 3.0f * d * (1.0f + 0.002f * n) : 20.0f * (1.0f + n);
        }
        const float f = dark + seen + 4.0f * n;
        // With 400 samples, the period of channel c is 1000 + c.
        const std::uint16_t per = clamp16(samples * 2.5f + static_cast<float>(c));
        put16(b, 2 * c, clamp16(f));
        put16(b, 32 + 2 * c, per);
        putf(b, 64 + 4 * c, adj);
    }
    put32(b, 128, l.state);
    put32(b, 132, l.time);
    put32(b, 136, l.count);
    put32(b, 140, l.material);
    put32(b, 144, l.illum);
    put32(b, 148, 0);
    put32(b, 152, l.sw);
    put32(b, 156, l.bias);
    // Reports samples / 8, or 50 when no count is set.
    put32(b, 160, l.samples ? l.samples / 8 : 50);
    putf(b, 164, 1.0f);
}

// Builds the 1856-byte first-generation setup: mode and display words, a PS block at 452, 24
// channel types at 468, centres at 564, widths at 660, and four sensor lists 100 bytes apart from
// 756.
std::vector<std::uint8_t> qbySim_tw_setup_new(std::uint32_t seed)
{
    std::vector<std::uint8_t> v(1856, 0);
    std::span<std::uint8_t> b(v);
    put32(b, 4, 1);   // mode
    put32(b, 8, 0x3); // display bits
    put32(b, 16, 2);  // lamp version
    // PS block: black level, control, pre-count, sample time, retries.
    put16(b, 452, 1200);
    put16(b, 454, 1);
    put16(b, 456, 0);
    put16(b, 458, 0x2000);
    put16(b, 460, 3);
    static constexpr std::uint32_t kCentre[10] = {410, 440, 470, 500, 530, 560, 590, 620, 650, 690};
    // Channels 0..9 are spectrometer I (0x100), and 10..19 are spectrometer II (0x200), 5 nm
    // higher. Channels 20 and 21 are height channels (0x1000) at 880 and 940 nm, and 22 and 23 are
    // lamp channels (0x4000) at 550 and 650 nm; the lists below name the same groups.
    for (std::uint32_t c = 0; c < 24; ++c) {
        std::uint32_t type = 0, centre = 0;
        if (c < 10) {
            type = 0x100;
            // mix(seed + c) % 3 moves a centre up by 0..2 nm.
            centre = kCentre[c] + mix(seed + c) % 3;
        } else if (c < 20) {
            type = 0x200;
            centre = kCentre[c - 10] + 5 + mix(seed + c) % 3;
        } else if (c < 22) {
            type = 0x1000;
            centre = c == 20 ? 880 : 940;
        } else {
            type = 0x4000;
            centre = c == 22 ? 550 : 650;
        }
        put32(b, 468 + 4 * c, type);
        put32(b, 564 + 4 * c, centre);
        put32(b, 660 + 4 * c, 20);
    }
    // Sensor lists: a 16-bit count and two padding bytes, then 24 channel numbers.
    auto list = [&](std::size_t ofs, std::uint32_t first, std::uint32_t n) {
        put16(b, ofs, static_cast<std::uint16_t>(n));
        for (std::uint32_t i = 0; i < n; ++i) put32(b, ofs + 4 + 4 * i, first + i);
    };
    // Each list takes 4 + 24 * 4 = 100 bytes, hence the 100-byte spacing of their offsets.
    list(756, 22, 2);  // lamp
    list(856, 0, 10);  // spectrometer I
    list(956, 10, 10); // spectrometer II
    list(1056, 20, 2); // height
    return v;
}

// Fills first-generation live data: 24 raw counts at 0, a constant 4096 + c at 48, 24 adjusted
// floats at 96, then status fields whose place depends on the row and on b's size. Nothing is
// written when b has fewer than 204 bytes.
void vSim_tw_data_write(int row, const Sim_live &l, std::span<const std::uint8_t> setup, std::span<std::uint8_t> b)
{
    if (b.size() < 204) return;
    // Bit 0 of illum is the lamp and bit 1 the open flag.
    const bool lamp = (l.illum & 0x1) != 0, open = (l.illum & 0x2) != 0;
    const float dark = 200.0f + static_cast<float>(l.bias) / 6.0f;
    for (std::uint32_t c = 0; c < 24; ++c) {
        const bool have = setup.size() >= 1856;
        const std::uint32_t type = have ? get32(setup, 468 + 4 * c) : 0x100;
        const float nm = static_cast<float>(have ? get32(setup, 564 + 4 * c) : 410 + 12 * c);
        const float d = drift(l.time, c), n = noise(l.seed, l.time, c);
        float seen = 0.0f, adj = 0.0f;
        // Spectrometer channels see light only with the lamp on and open, and spectrometer II
        // reads 8% lower. Lamp channels (0x4000) and the rest, the height channels, need only the
        // lamp.
        if (type & 0xF00) {
            const float r = fSim_tooth_reflectance(nm) * ((type & 0x200) ? 0.92f : 1.0f);
            const bool lit = lamp && open;
            seen = lit ? 7000.0f * fSim_lamp_power(nm) * r / 100.0f * d : 0.0f;
            adj = lit ? r * 100.0f * d * (1.0f + 0.002f * n) : 25.0f * (1.0f + n);
        } else if (type & 0x4000) {
            seen = lamp ? 6500.0f * fSim_lamp_power(nm) * d : 0.0f;
            adj = lamp ? 9000.0f * fSim_lamp_power(nm) * d * (1.0f + 0.002f * n) : 15.0f * (1.0f + n);
        } else {
            seen = lamp ? 2500.0f * d : 0.0f;
            adj = lamp ? 4200.0f * d * (1.0f + 0.003f * n) : 10.0f * (1.0f + n);
        }
        put16(b, 2 * c, clamp16(dark + seen + 5.0f * n));
        put16(b, 48 + 2 * c, static_cast<std::uint16_t>(4096 + c));
        putf(b, 96 + 4 * c, adj);
    }
    // The lamp flag goes into bit 1 and the open flag into bit 2 of the status byte, one place
    // higher than in illum.
    const std::uint8_t byLamp = static_cast<std::uint8_t>((lamp ? 0x2 : 0) | (open ? 0x4 : 0));
    // Rows 0..3 with a 216-byte record get the full status, a 208-byte record gets the switch,
    // time and material, and anything else gets only the time. The data slot of kTwSizes gives 216
    // for rows 0..3, 208 for rows 4..6 and 204 for row 7.
    if (b.size() >= 216 && row <= 3) { // releases 17 .. 20
        b[192] = byLamp;
        put32(b, 196, l.state);
        b[200] = static_cast<std::uint8_t>(l.sw);
        put32(b, 204, l.time);
        put16(b, 208, static_cast<std::uint16_t>(l.time));
        put32(b, 212, l.material);
    } else if (b.size() >= 208) { // releases 14 .. 16
        b[194] = static_cast<std::uint8_t>(l.sw);
        put32(b, 196, l.time);
        put32(b, 204, l.material);
    } else { // release 11
        put32(b, 196, l.time);
    }
}

// Clears b, writes 20, the time and 1, then 16-float arrays. Rows 0..2 get seven arrays ending at
// 460, and other rows five arrays from 24 ending at 344, each matching slot 14 of the
// second-generation size table.
void vSim_meas_write(int row, std::uint32_t time, std::uint32_t seed, std::span<std::uint8_t> b)
{
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    put32(b, 0, 20);
    put32(b, 4, time);
    put32(b, 8, 1);
    // Each quantity has a fixed salt, and the older layout reuses the same salts, so one seed
    // gives the same values in both layouts, only reordered.
    auto arr = [&](std::size_t ofs, float base, std::uint32_t salt) {
        for (std::uint32_t c = 0; c < 16; ++c)
            putf(b, ofs + 4 * c, base + 5.0f * static_cast<float>(c) + jitter(seed, salt + c, 3.0f));
    };
    if (row <= 2) {
        arr(12, 120.0f, 500);   // black raw
        arr(76, 2400.0f, 520);  // outer raw
        arr(140, 2100.0f, 540); // inner raw
        arr(204, 1.0f, 560);    // LED adjustment outer
        arr(268, 1.0f, 580);    // LED adjustment inner
        arr(332, 2300.0f, 600); // light outer
        arr(396, 2000.0f, 620); // light inner
    } else {
        arr(24, 1.0f, 580);
        arr(88, 1.0f, 560);
        arr(152, 120.0f, 500);
        arr(216, 2000.0f, 620);
        arr(280, 2300.0f, 600);
    }
}

// Writes two 16-float arrays within 1.0 ± 0.05 into the first 128 bytes and zeroes the rest; the
// layout is the same for every row.
void vSim_norm_write(int row, std::uint32_t seed, std::span<std::uint8_t> b)
{
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    (void)row;
    for (std::uint32_t c = 0; c < 16; ++c) {
        putf(b, 4 * c, 1.0f + jitter(seed, 700 + c, 0.05f));
        putf(b, 64 + 4 * c, 1.0f + jitter(seed, 720 + c, 0.05f));
    }
}

// dFw_crc32 started from 0 over the whole span.
std::uint32_t dSim_digest(std::span<const std::uint8_t> b)
{
    return dFw_crc32(0, b);
}
