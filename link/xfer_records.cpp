// Host copies of the records the transfer engine moves (see xfer_records.h).
#include "link/xfer_records.h"

TW_norm gTW_norm;
TWII_norm gTWII_norm;
TUVO_shade_details gTUVO_shade_details;
TW_results gTW_results[TW_RESULTS_QUEUE];
TWII_results gTWII_results;
TW_data gTW_data;
TWII_data gTWII_data;
TUVO_SHADE gTUVO_shade[SHADE_TABLES];
COMM_display_text gCOMM_display_text;
TW_touchscreen gTW_touchscreen;
TWII_meas gTWII_meas;
TWII_verify gTWII_verify;
TWII_mode gTWII_mode;
