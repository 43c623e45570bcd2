// What the handpiece's shade-matching fields mean on the PC: the material and
// shade-guide system names, the match method of a style word, the result
// vocabulary of the method words in the shade match details record, and the
// per-shade status words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/shade_tables.h"

// Material and system names, 26-byte entries: 0..3 the materials, 4 the
// Heritage system, 5 the Triad system (as the rendered text names them),
// 6 "Triad Block", 7 empty.
inline constexpr int SHADE_NAME_ENTRIES = 8;
inline constexpr int SHADE_NAME_HERITAGE = 4;
inline constexpr int SHADE_NAME_TRIAD = 5;
extern const char qsnShade_names[SHADE_NAME_ENTRIES][26];

// Name of a material index 0..3, or nullptr for any other index.
const char *szShade_material(uint32_t iMaterial);

// The two shade-guide systems.
enum : int { SHADE_SYSTEM_HERITAGE = 0, SHADE_SYSTEM_TRIAD = 1 };
int iShade_system_shades(int iSystem);                  // 16 or 29, 0 for another system
const char *szShade_name(int iSystem, uint32_t iShade); // nullptr outside the list

// Whether colour parameter i (0..10) of a table is ignored (bit 0 of its type).
bool bShade_parm_ignored(const TUVO_SHADE &t, int iParm);

// Method word of the details record: bits 8..15 a failure code, bits 0..7 the
// reason of a best-fit pass, bits 16..22 LCH flags.
inline constexpr uint32_t SHADE_LCH_ONE_HIT = 0x10000;
inline constexpr uint32_t SHADE_LCH_MULTI_HIT = 0x20000;
inline constexpr uint32_t SHADE_LCH_LOWEST_DELTAE = 0x40000;
inline constexpr uint32_t SHADE_LCH_CLOSEST_CENTRE = 0x100000;
inline constexpr uint32_t SHADE_LCH_SHORTEST_EDGE = 0x200000;
inline constexpr uint32_t SHADE_LCH_INTERPOLATE = 0x400000;

// Failure text of a method word (codes 1..3), or nullptr.
const char *szShade_fail_text(uint32_t tMethod);
// Pass reason of a method word (low byte 1..7, read only when no failure code
// is set), or nullptr.
const char *szShade_pass_text(uint32_t tMethod);
// The result text: the failure text, else the pass reason, else nullptr.
const char *szShade_result_text(uint32_t tMethod);
// Meaning of one LCH flag bit ("one hit", ...), or nullptr.
const char *szShade_lch_flag_text(uint32_t tFlag);
// The LCH flags of a method word as their meanings joined by ", " into szOut
// (cap bytes); answers the number of flags named.
int iShade_lch_flags_text(uint32_t tMethod, char *szOut, size_t cap);

// Per-shade entry of the details record.
// Best fit: iStatus 1 a hit; qiBest_fit[i] 1 low, 2 OK, 3 high.
// LCH: iStatus 1 inside ("OK"), 4 on the border, anything else outside;
// qiBest_fit[1..3] value, chroma and hue: 1 low, 2 OK, 3 high, 5 border.
inline constexpr uint32_t SHADE_HIT = 1;
inline constexpr uint32_t SHADE_LCH_INSIDE = 1;
inline constexpr uint32_t SHADE_LCH_BORDER = 4;
const char *szShade_fit_text(uint32_t iFit);           // "Low", "OK", "High", nullptr otherwise
const char *szShade_lch_fit_text(uint32_t iFit);       // "Low", "OK", "High", "Border", nullptr otherwise
const char *szShade_lch_status_text(uint32_t iStatus); // "OK", "Border", "Outside"
