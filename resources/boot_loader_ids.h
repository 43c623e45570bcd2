#pragma once
// TWII boot loader (dialog 31): control and menu ids.
#define IDC_BLD_STATUS 6234  // group box "Status" (progress status text)
#define IDC_BLD_BAR 6236     // progress bar (owner-drawn)
#define IDC_BLD_FILTERS 1001 // "1st Production (obsolete) LED filters"
#define IDC_BLD_PANEL 5369   // message panel (owner-drawn); its window text is the message
#define IDC_BLD_ABORT 4005   // &Abort: halts the link search
#define IDC_BLD_OK 5512      // &OK: starts
#define IDC_BLD_NEXT 5478    // &Next: back to the instructions
#define IDM_BLD_ABOUT 2005   // menu "&About"
