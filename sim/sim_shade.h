// The simulated handpiece's shade matching: its four default shade tables (one per
// material, in the layout of each firmware release) and the shade match details
// record a measurement produces, computed from the tables the handpiece holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Which handpiece layout: TWII rows 0..4 (releases 26..22) or first-generation rows
// 0..7 (releases 20..11).
struct Sim_layout {
    bool twii;
    int row;
};

// Size of one shade table in the layout (0 when unknown).
std::uint32_t dSim_shade_size(Sim_layout l);
// The four default tables, back to back, in the layout: Tooth best fit, TAB lowest
// delta, Ceramic Verify LCH, Ceramic Meas best fit; every shade of both guides with
// its colour, ranges and outline.
std::vector<std::uint8_t> qbySim_shade_tables(Sim_layout l);

// One measurement of a tooth-coloured surface near a shade of the guides.
struct Sim_measurement {
    std::uint32_t seed = 1;     // picks the shade and the deviation from it
    std::uint32_t material = 0; // the table used
    std::uint32_t mode = 0;
};
// The best shades the details name (for the results record).
struct Sim_match {
    int qiHeritage[3]{};
    int iTriad = 0;
};
// Writes the shade match details record (in the layout, record size b.size()) of a
// measurement matched against the four tables `tables` (in the same layout).
Sim_match Sim_details_write(Sim_layout l, const Sim_measurement &m, std::span<const std::uint8_t> tables,
                            std::span<std::uint8_t> b);
