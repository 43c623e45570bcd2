// Build facts shared by the window-free core and the Windows code.
#include "base/build_info.h"

const char *const szBuild_release_number = "325";
const char *const szBuild_release_date = "April 19, 2011";
const char *const szBuild_interface_version = "TW0A.00.26.00";
