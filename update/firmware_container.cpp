// The built-in firmware container. The build names the include file in
// WT_FIRMWARE_INCLUDE: the generated stand-in, or a file A written by the flash
// programmer's include-file command from real firmware.
#include "update/firmware_container.h"

// The include file defines the items with these types; const here, so that the
// container is read-only data of the program (the declarations above give the items
// their external linkage).
typedef const char FILE_NAME[300];
typedef const char NAME[26];
typedef const unsigned char BYTE;

#include WT_FIRMWARE_INCLUDE

// The build's image is the generated stand-in, not product firmware.
const bool bTWII_firmware_standin = WT_FIRMWARE_STANDIN != 0;
