// Field descriptors: how the Settings dialog reaches the fields of a PC image.
#pragma once

#include <cstdint>

// Type codes.
enum : uint32_t {
    FT_TEXT = 1,  // text of up to 25 characters
    FT_BYTE = 2,  // byte shown in decimal
    FT_WORD = 3,  // 16-bit shown in decimal
    FT_DWORD = 4, // 32-bit shown in decimal
    FT_WORD_HEX = 5,
    FT_DWORD_HEX = 6,
    FT_FLOAT = 7,
    FT_HEADING = 8, // any code other than 1..7 is a heading: not editable
};

struct FIELD_DESC {
    char szName[28];
    uint32_t dCount;  // elements
    uint32_t dType;   // FT_*
    uint32_t dOffset; // place of the first element in the PC image
};

inline bool bField_desc_editable(const FIELD_DESC &d)
{
    return d.dType >= FT_TEXT && d.dType <= FT_FLOAT;
}
