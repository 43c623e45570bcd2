// TWII_setup: factory description of a TWII handpiece's optics (slot 1).
// PC image 1392 bytes, the handpiece layout of TW0A.00.24.00 to .26.00;
// releases .22.00 and .23.00 keep an older layout (model/older_layouts.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hp_identity.h"

// qtType bits on the PC.
inline constexpr uint32_t TWII_TYPE_SPECTRAL = 0x1; // shown "S"
inline constexpr uint32_t TWII_TYPE_LED = 0x100;    // shown "L"

struct TWII_REF {
    char snName[25];
    uint8_t byPad[3];
    float OuterLED[16];
    float InnerLED[16];
    float L;
    float a;
    float b;
    float DeltaE;
};
static_assert(sizeof(TWII_REF) == 172);
static_assert(offsetof(TWII_REF, OuterLED) == 28);
static_assert(offsetof(TWII_REF, InnerLED) == 92);
static_assert(offsetof(TWII_REF, L) == 156);
static_assert(offsetof(TWII_REF, a) == 160);
static_assert(offsetof(TWII_REF, b) == 164);
static_assert(offsetof(TWII_REF, DeltaE) == 168);

struct TWII_setup {
    uint32_t dHeader; // 16 in the default image; 14 after reading release 22 or 23
    uint32_t qtType[16];
    uint32_t qdFilter_center[16];
    uint32_t qdFilter_width[16];
    uint32_t dSensor_spec;
    uint32_t qdSensor_spec[16];
    uint32_t dSensor_LED;
    uint32_t qdSensor_LED[16];
    float qqfTri[31][3]; // 400..700 nm in 10 nm steps; X, Y, Z
    TWII_REF qRef[4];
};
static_assert(sizeof(TWII_setup) == 1392);
static_assert(offsetof(TWII_setup, dHeader) == 0);
static_assert(offsetof(TWII_setup, qtType) == 4);
static_assert(offsetof(TWII_setup, qdFilter_center) == 68);
static_assert(offsetof(TWII_setup, qdFilter_width) == 132);
static_assert(offsetof(TWII_setup, dSensor_spec) == 196);
static_assert(offsetof(TWII_setup, qdSensor_spec) == 200);
static_assert(offsetof(TWII_setup, dSensor_LED) == 264);
static_assert(offsetof(TWII_setup, qdSensor_LED) == 268);
static_assert(offsetof(TWII_setup, qqfTri) == 332);
static_assert(offsetof(TWII_setup, qRef) == 704);

inline constexpr uint32_t TWII_SETUP_HEADER = 16;
inline constexpr uint32_t TWII_SETUP_HEADER_OLD = 14;

// Releases 24..26: field by field; direction 2 clears the PC image first.
// Releases 22, 23: older layout. Any other release: false (direction 2
// leaves the PC image cleared). Direction 1 starts the handpiece image from
// the bytes last read from the record (see model/hp_image.h).
bool bTWII_setup_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);
