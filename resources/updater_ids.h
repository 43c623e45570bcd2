#pragma once
// Pocket-model software updater (dialog 32): control and menu ids.
#define IDC_UPD_ICON 5063      // status icon box
#define IDC_UPD_STATUS 6234    // group box "Status" (progress status text)
#define IDC_UPD_BAR 6236       // progress bar (owner-drawn)
#define IDC_UPD_PANEL 5369     // message panel (owner-drawn); its window text is the message
#define IDC_UPD_OK 5512        // &OK: starts or restarts the update
#define IDC_UPD_ABORT 4005     // &Abort, later "&Done" or "&Cancel"
#define IDM_UPD_ABOUT 2005     // menu "&About"
