#pragma once
// usbprobe's whole run, apart from the process entry, so tests can call it.
#include <string>

// Runs the probe on the arguments (argv[0] is the program); answers the exit code.
// An error line, if any, is written to *pOutput (without it, to standard output).
int Usbprobe_run(int argc, const wchar_t *const *argv, std::string *pOutput = nullptr);
