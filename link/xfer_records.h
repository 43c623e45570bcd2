#pragma once
// Host copies of the handpiece records that the transfer engine moves and that the
// identification does not keep (model/host_copies.h holds the catalogue, the identity,
// both setup records and the settings). Process-wide, in the PC layout.
#include "model/command_block.h"
#include "model/norm.h"
#include "model/results.h"
#include "model/shade_details.h"
#include "model/shade_tables.h"

extern TW_norm gTW_norm;
extern TWII_norm gTWII_norm;
extern TUVO_shade_details gTUVO_shade_details;
extern TW_results gTW_results[TW_RESULTS_QUEUE]; // the handpiece's results queue
extern TWII_results gTWII_results;
extern TW_data gTW_data;
extern TWII_data gTWII_data;
extern TUVO_SHADE gTUVO_shade[SHADE_TABLES]; // tooth, tab, ceramic verify, ceramic measure
extern COMM_display_text gCOMM_display_text;
extern TW_touchscreen gTW_touchscreen;
extern TWII_meas gTWII_meas;
extern TWII_verify gTWII_verify;
extern TWII_mode gTWII_mode;
