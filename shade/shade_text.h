// A shade table as text in the syntax of an initialised array of the
// handpiece firmware's source: one initialiser per field in the table's
// order, with comments naming the fields, so that a table measured or edited
// on the PC can be pasted into the firmware's default tables.
#pragma once

#include <cstddef>

#include "model/shade_tables.h"

// The text never grows beyond this many characters.
inline constexpr size_t SHADE_TEXT_MAX = 50000;

// Appends the text of table t of material iMaterial (0..3) to the text in
// szOut (cap bytes, NUL-terminated on entry). Each piece is appended whole or
// not at all, and after the first piece that does not fit nothing more is
// appended, so the text is a prefix of the whole text that stays within
// cap - 1 and SHADE_TEXT_MAX characters.
// An LCH table (tStyle with SHADE_STYLE_MATCH_LCH) has its Heritage
// common-parameter matrix cleared first: that is the only change to t.
// Answers the length of the text.
size_t dShade_table_text(char *szOut, size_t cap, TUVO_SHADE &t, int iMaterial);

// The release name as a C string literal's contents: '"' and '\' escaped,
// bytes outside 0x20..0x7E as three-digit octal escapes; at most 25 bytes of
// the field are read. szOut holds at least 101 bytes.
void vShade_release_literal(const char (&snRelease)[25], char *szOut);
