#pragma once
// Dialogs 15 (live data view) and 25 (measurement details): menu commands and controls.

// Live data view (KRV_COMM_LIVE_DATA_DLG).
#define IDC_LIVE_VIEW_GROUP 6515
#define IDC_LIVE_CHANNELS 4420  // radio "Channels"
#define IDC_LIVE_SPECTRUM 6217  // radio "Spectrum"
#define IDC_LIVE_CHART 6516     // check "Chart"
#define IDC_LIVE_DATA 6518      // check "Data"
#define IDC_LIVE_STAB 6223      // button "Stab[%d]"
#define IDC_LIVE_PRECISION 5623 // combo "0.0" .. "0.5"
#define IDC_LIVE_CHAN_GROUP 4418
#define IDC_LIVE_FREQ 4938
#define IDC_LIVE_RAW 5693
#define IDC_LIVE_PERIOD 5601
#define IDC_LIVE_NORM 5490
#define IDC_LIVE_SPEC_GROUP 6198
#define IDC_LIVE_INNER 5089
#define IDC_LIVE_RING 5960
#define IDC_LIVE_PRINC 5629
#define IDC_LIVE_LAMP_CURVE 6453
#define IDC_LIVE_LIVE_GROUP 5290
#define IDC_LIVE_LIVE 5291    // check "&Live"
#define IDC_LIVE_SAMPLES 5987 // button "&Sample(%d)"
#define IDC_LIVE_RANGE 5670   // button "Range: %d"
#define IDC_LIVE_BLACK_GROUP 4176
#define IDC_LIVE_BIAS_TEXT 4191
#define IDC_LIVE_BIAS 4204 // vertical scroll bar
#define IDC_LIVE_TW_GROUP 4786
#define IDC_LIVE_LAMP 5182
#define IDC_LIVE_SHUTTER 6143
#define IDC_LIVE_RATE 4596 // combo
#define IDC_LIVE_TWII_GROUP 4819
#define IDC_LIVE_LED1 5213 // LED boxes "1" .. "6": 5213 .. 5218
#define IDC_LIVE_LED6 5218
#define IDC_LIVE_INNER_ON 5088
#define IDC_LIVE_NSAMPLES 4595 // number of samples
#define IDC_LIVE_OUTER_ON 5526
#define IDC_LIVE_HEADER 6240
#define IDC_LIVE_VALUES 6234
#define IDC_LIVE_PLOT 4591    // owner-drawn plotting area
#define IDC_LIVE_HISTORY 5057 // horizontal scroll bar
#define IDC_LIVE_ZOOM 6496    // vertical scroll bar
#define IDC_LIVE_TABLE 4592   // numeric table
#define IDC_LIVE_ICON 5063
#define IDC_LIVE_RATE_LABEL 4597
#define IDC_LIVE_PREC_LABEL 5624
#define IDC_LIVE_NSAMPLES_LABEL 4598

// Measurement details (KRV_COMM_MEASUREMENT_DLG) and its menu KRV_COMM_MEASUREMENT.
#define IDC_MEAS_STATUS 6234
#define IDC_MEAS_UPLOAD 6423
#define IDC_MEAS_MEASURE 5351
#define IDC_MEAS_PROGRESS 6236
#define IDC_MEAS_REPORT 6520
#define IDC_MEAS_ICON 5063
#define IDM_MEAS_SHADE 2668
#define IDM_MEAS_PARMS 2652
#define IDM_MEAS_HERITAGE 2563
#define IDM_MEAS_TRIAD 2562
#define IDM_MEAS_CLEAR 2050
#define IDM_LIVE_OK 1
