#pragma once
// Release facts of the program: shown on the release face and in the caption;
// the interface version is what the device link compares against.
extern const char *const szBuild_release_number;    // "325"
extern const char *const szBuild_release_date;      // "April 19, 2011"
extern const char *const szBuild_interface_version; // "TW0A.00.26.00"
