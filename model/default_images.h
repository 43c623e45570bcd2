// Built-in PC images of the records a technician may restore, one set for
// the first-generation handpiece and one for the TWII/Pocket handpiece, in
// the order they are stored, with the name tables after them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/catalogue.h"
#include "model/shade_details.h"
#include "model/shade_tables.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"
#include "model/tw_setup.h"

struct DEFAULT_IMAGES {
    COMM_version TW_version;
    TW_setup TW_setup_image;
    COMM_version TWII_version;
    uint8_t byVersion_pad[4];
    TWII_setup TWII_setup_image;
    TWII_settings TWII_settings_image;
    TUVO_SHADE qTW_shade[SHADE_TABLES];
    TUVO_SHADE qTWII_shade[SHADE_TABLES];
    TWII_setup TWII_setup_first_LED;   // LED filter centres of the first production
    TWII_setup TWII_setup_default_LED; // the default's filter centres
    char qsnColour_parm[COLOUR_PARMS][26];
    char qsnDelta[DELTAS][26];
    char qsnSensor_row[3][26];
    char qsnMaterial[SHADE_TABLES][26];
    char qsnHeritage[HERITAGE_SHADES][26];
    char qsnTriad[TRIAD_SHADES][26];
};
static_assert(offsetof(DEFAULT_IMAGES, TW_version) == 0);
static_assert(offsetof(DEFAULT_IMAGES, TW_setup_image) == 260);
static_assert(offsetof(DEFAULT_IMAGES, TWII_version) == 260 + 1856);
static_assert(offsetof(DEFAULT_IMAGES, TWII_setup_image) == 260 + 1856 + 264);
static_assert(offsetof(DEFAULT_IMAGES, TWII_settings_image) == 260 + 1856 + 264 + 1392);
static_assert(offsetof(DEFAULT_IMAGES, qTW_shade) == 260 + 1856 + 264 + 1392 + 384);
static_assert(offsetof(DEFAULT_IMAGES, qTWII_shade) == offsetof(DEFAULT_IMAGES, qTW_shade) + 4 * 8788);
static_assert(offsetof(DEFAULT_IMAGES, TWII_setup_first_LED) == offsetof(DEFAULT_IMAGES, qTWII_shade) + 4 * 8788);
static_assert(offsetof(DEFAULT_IMAGES, TWII_setup_default_LED) ==
              offsetof(DEFAULT_IMAGES, TWII_setup_first_LED) + 1392);
static_assert(offsetof(DEFAULT_IMAGES, qsnColour_parm) == offsetof(DEFAULT_IMAGES, TWII_setup_default_LED) + 1392);

// The images, built once on first use and constant afterwards.
const DEFAULT_IMAGES &Default_images();

// Structures as the Structures dialog selects them.
enum : int {
    STRUCT_CATALOGUE = 0,
    STRUCT_VERSION,
    STRUCT_USB_HOST,
    STRUCT_SETUP,
    STRUCT_SETTINGS,
    STRUCT_MODE,
    STRUCT_SHADE_TOOTH,
    STRUCT_SHADE_TAB,
    STRUCT_SHADE_CERAMIC_VERIFY,
    STRUCT_SHADE_CERAMIC_MEAS,
    STRUCT_NORM,
    STRUCT_DETAILS,
    STRUCT_RESULTS,
    STRUCT_DATA,
    STRUCT_MEAS,
};
// Views.
inline constexpr int VIEW_TW = 1;
inline constexpr int VIEW_TWII = 2;

// The default image of a structure in a view, or nullptr when it has none
// (only COMM_version, the view's setup, TWII_settings in the TWII view and
// the view's four shade tables have one). *pdSize, when given, receives the
// image's size (0 for none). Loading a default copies exactly that size.
const void *Default_image(int iStructure, int iView, uint32_t *pdSize = nullptr);
