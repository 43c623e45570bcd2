#pragma once
// Resource identifiers of wandtool shared by the resource script and the code.
// Each subsystem keeps its dialog, control and menu ids in its own header
// (resources/<subsystem>_ids.h), included here so the script sees them all.

#define IDS_WINDOW_CREATION_FAILED 33   // "Window creation failed!"
#define IDS_CLASS_REGISTER_FAILED 34    // "Error registering window class"

#define WT_MANIFEST_ID 1

#include "shell_ids.h"
