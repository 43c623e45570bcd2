// The last shade match laid out as tab-separated text: the shade report (how the
// handpiece compared the measurement with every shade of one shade-guide system,
// by the match method of the measured material's table) and the measurement
// parameters report (spectra, colour parameters, T factors, material).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/shade_details.h"
#include "model/shade_tables.h"

// The handpiece model a report names: 1 first generation ("Tintwand"), 2 TWII
// ("TWII"), anything else "Generic".
const char *szShade_report_model(std::uint32_t dModel);

// Bytes of the details record that "Clear" zeroes: the sensor rows, the T factors,
// the Heritage names and method word and the first Heritage entries.
inline constexpr std::size_t SHADE_DETAILS_CLEARED = 1820;

// The measurement parameters report: its caption ("TWII Measurement Parms: Tooth")
// and its body. Answers the body's length; both texts are cut to their capacities.
std::size_t dShade_parms_report(char *szBody, std::size_t cap, char *szCaption, std::size_t ccap,
                                const TUVO_shade_details &d, const TUVO_SHADE (&t)[SHADE_TABLES], std::uint32_t dModel);

// The shade report of system iSystem (SHADE_SYSTEM_HERITAGE or SHADE_SYSTEM_TRIAD):
// its caption ("Tuvo default Heritage Best Fit: Tooth") and its body, laid out by
// the match method of the measured material's table (lowest delta, best fit, LCH);
// a table that names no method gives "Unknown style = %8.8x" and an empty body.
std::size_t dShade_match_report(char *szBody, std::size_t cap, char *szCaption, std::size_t ccap,
                                const TUVO_shade_details &d, const TUVO_SHADE (&t)[SHADE_TABLES], int iSystem);
