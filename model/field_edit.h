// Single-field editing of a PC image through its field descriptors (the
// Settings dialog's grid): the cell text of a row, the text proposed for one
// element, the prompt, and the strict reading of what the user typed. A typed
// text is stored only when it reads whole as a value of the field's type;
// otherwise the answer is a message for the user and the image is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/field_desc.h"
#include "model/twii_setup.h"

inline constexpr size_t FIELD_TEXT_MAX = 25; // characters of a type-1 text

// Characters the editor accepts for a type: one more than the longest valid
// text, so that an over-long entry is seen and refused rather than cut.
uint32_t dField_entry_room(uint32_t dType);
// Entry style: 2 decimal (decimal and float types), 1 plain (text, hexadecimal).
uint32_t dField_entry_mode(uint32_t dType);

// The Data cell of a row: its elements separated by ",  " (texts as they are,
// type 2 "0x%2.2x", 3 and 4 "%d", 5 and 6 "%4.4x", floats "%8.5f" up to 10.0
// and "%8.2f" above); a heading row lists the channels of `channels` as
// "S:%d", "L:%d" or "?:%d" separated by five blanks.
void vField_cell_text(const FIELD_DESC &d, const void *image, const TWII_setup &channels, char *szOut, size_t cap);

// The text proposed for element i (the current value; texts up to their NUL).
void vField_element_text(const FIELD_DESC &d, const void *image, uint32_t i, char *szOut, size_t cap);

// The prompt of element i: "%s, # %d of %d"; for qfRef_slope and qfB the
// channel instead: "%s[S:%d]", "%s[L:%d]" or "%s[?:%d]" with its filter centre.
void vField_prompt(const FIELD_DESC &d, uint32_t i, const TWII_setup &channels, char *szOut, size_t cap);

// Reads a typed text as element i of the field and stores it in the image.
// False for a heading, an element outside the field, a text that is not a
// value of the type (not a number, out of range, too long, control
// characters); szError (cap bytes) then says why and nothing is stored.
bool bField_store_text(const FIELD_DESC &d, void *image, uint32_t i, const char *szText, char *szError, size_t cap);
