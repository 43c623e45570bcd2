// The built-in firmware container. The build names the include file in
// WT_FIRMWARE_INCLUDE: the generated stand-in, or a file A written by the flash
// programmer's include-file command from real firmware.
#include "update/firmware_container.h"

typedef char FILE_NAME[300];
typedef char NAME[26];
typedef unsigned char BYTE;

#include WT_FIRMWARE_INCLUDE

// The build's image is the generated stand-in, not product firmware.
const bool bTWII_firmware_standin = WT_FIRMWARE_STANDIN != 0;
