// The built-in firmware container, compiled from an include file of a flash image
// (file A of the include-file writer). Read-only at run time.
#pragma once

#include "update/flash_image.h"

extern const char sfTWII_default_include[300];              // name of the include file
extern const char snTWII_firmware_release[26];              // "325"
extern const char snTWII_firmware_date[26];                 // release date
extern const unsigned char qbyTWII_default[N_H8SX1653_RAM]; // flash contents, byte 0 = address 0
// True when the image is the generated stand-in (a build without WT_FIRMWARE_INCLUDE):
// it may be written into a simulated handpiece only.
extern const bool bTWII_firmware_standin;
