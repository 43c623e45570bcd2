// Process-wide host copies (PC images) of the handpiece's records. They last
// as long as the process; identification clears the catalogue, COMM_version,
// both setup records, the settings record and TWII_mode (and on TWII links
// the size table) before reading them again.
#pragma once

#include "model/catalogue.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"
#include "model/tw_setup.h"

extern COMM_structure_table gCOMM_structure_table; // target addresses
extern COMM_structure_table gCOMM_structure_size;  // TWII: the handpiece's own sizes
extern COMM_version gCOMM_version;                 // its snVersion is the connected release
extern TW_setup gTW_setup;
extern TWII_setup gTWII_setup;
extern TWII_settings gTWII_settings;
