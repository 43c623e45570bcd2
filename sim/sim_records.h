// The simulated handpiece's records, written and read with its own big-endian offset
// tables for each firmware release it knows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Catalogue addresses of the TWII firmware (RAM 0xFF2000.., external 0x200000..).
inline constexpr std::uint32_t dSIM_CATALOGUE = 0x00FF2400;
inline constexpr std::uint32_t dSIM_RAM_START = 0x00FF2000, dSIM_RAM_END = 0x00FFC000;
inline constexpr std::uint32_t dSIM_EXT_START = 0x00200000, dSIM_EXT_END = 0x00240000;

// Slot addresses of a TWII firmware of `row` (boot code: only version, setup,
// results, command block and settings). 0 where the firmware has no such record.
void vSim_twii_catalogue(int row, bool boot_code, std::uint32_t out[17]);

// Values of the settings record.
struct Sim_settings {
    float fGain_lin = 1.0f;
    float qfRef_slope[16]{}, qfB[16]{}, qfScale_outer[16]{}, qfScale_inner[16]{};
    std::uint32_t dACB_id = 0, dAuto_min = 0, dAuto_max = 0, dSamples = 0, dLED_stable = 0;
    float fLED_drift_max = 0, fMeas_stable_black = 0;
    std::uint32_t dMeas_sample_black = 0;
    float fMeas_stable_white = 0;
    std::uint32_t dMeas_sample_white = 0, dTimeout_standby = 0, dTimeout_power = 0;
    std::uint32_t dBattery_ADC_full = 0, dBattery_ADC_low = 0;
    float qfDeltaE[4]{};
    std::uint32_t dWord332 = 0, qdWords336[4]{};
};
Sim_settings Sim_settings_default();                      // the firmware's defaults
Sim_settings Sim_settings_calibrated(std::uint32_t seed); // a calibrated handpiece
std::vector<std::uint8_t> qbySim_settings_write(int row, const Sim_settings &s);
Sim_settings Sim_settings_read(int row, std::span<const std::uint8_t> b);

// Setup record, kept in flash in the current layout (1392 bytes, header 16).
inline constexpr std::uint32_t dSIM_SETUP_SIZE = 1392;
std::vector<std::uint8_t> qbySim_setup_new(std::uint32_t seed, bool calibrated);
// The setup as the firmware of `row` presents it, from the flash copy.
std::vector<std::uint8_t> qbySim_setup_for(int row, std::span<const std::uint8_t> flash_copy);

// Identity record (260 bytes).
std::vector<std::uint8_t> qbySim_identity(const char *name, const char *serial, const char *release,
                                          const char *version, const char *release_date, const char *install_date);
const char *szSim_release_date(int row);

// Mode record (68 bytes), the firmware's defaults.
std::vector<std::uint8_t> qbySim_mode_default();
// Shade tables (four, back to back) for a firmware of `row`: the firmware's defaults.
std::vector<std::uint8_t> qbySim_shade_default(int row);

// Command block: the 16 words in the layout of `row` (64 bytes for 24..26, 76 for 22, 23).
struct Sim_host {
    std::uint32_t q[16]; // tControl .. tCOMM_mode
};
std::uint32_t dSim_host_size(int row);
Sim_host Sim_host_read(int row, std::span<const std::uint8_t> b);
void vSim_host_write(int row, const Sim_host &h, std::span<std::uint8_t> b);

// Results of a measurement.
extern const char *const qszSim_heritage[16];
extern const char *const qszSim_triad[29];
struct Sim_results {
    std::uint32_t iMode = 0, iMaterial = 0, qdRow[3]{};
    int qiTriad[3]{}, qiHeritage[3]{};
    float qfParm[3][11]{}, qfDelta[3][17]{};
    std::uint32_t iVerify_system = 0, iVerify_quality = 0, iVerify_shade = 0;
};
void vSim_results_write(int row, const Sim_results &r, std::span<std::uint8_t> b);

// What the sensors see at one moment: the handpiece's clock and state, the lamp and
// LED bits and the bias the PC set, its sampling, the material being measured.
struct Sim_live {
    std::uint32_t time = 0, count = 0, state = 0, illum = 0, bias = 0, samples = 0, material = 0;
    std::uint32_t sw = 0, seed = 1;
};
// Reflectance (percent) of the tooth-coloured surface the handpiece looks at, and the
// relative spectral power of its white LEDs and of the first generation's lamp.
float fSim_tooth_reflectance(float nm);
float fSim_led_power(float nm);
float fSim_lamp_power(float nm);
// TWII live data record (168 bytes) of a moment, for the channels of a setup record in
// the current layout (1392 bytes): spectral channels see the LEDs that are on through
// the surface, LED channels the LEDs themselves; the bias lifts the dark reading; the
// readings drift slowly and carry a little noise.
void vSim_data_write(const Sim_live &l, std::span<const std::uint8_t> setup, std::span<std::uint8_t> b);
// First-generation setup record (PC layout of releases 16 .. 20, 1856 bytes): two
// spectrometers of ten channels, two height and two lamp channels, the PS block.
std::vector<std::uint8_t> qbySim_tw_setup_new(std::uint32_t seed);
// First-generation live data record in the layout of `row` (216, 208 or 204 bytes):
// the spectrometers see the lamp through the surface while the lamp is on (illum bit
// 0x1) and the shutter open (0x2); the lamp channels see the lamp.
void vSim_tw_data_write(int row, const Sim_live &l, std::span<const std::uint8_t> setup, std::span<std::uint8_t> b);
void vSim_meas_write(int row, std::uint32_t time, std::uint32_t seed, std::span<std::uint8_t> b);
void vSim_norm_write(int row, std::uint32_t seed, std::span<std::uint8_t> b);

// A short digest (CRC-32) of bytes, for the tool.
std::uint32_t dSim_digest(std::span<const std::uint8_t> b);
