#pragma once
// Whether bytes read from a file are a settings file of the known layout (the
// identity, settings and setup records back to back, 2036 bytes) with plausible
// contents, before any of them reaches the host copies. Window-free.
#include <cstddef>
#include <cstdint>

// True when the bytes look like a settings file. Otherwise false, and szWhy
// (when given) receives a short reason such as "it has 40960 bytes; a settings
// file has 2036". The values of the records are held to the same ranges as a
// backup the updater offers (bBackup_check).
bool bSettings_file_check(const std::uint8_t *qbyData, std::size_t dSize, char *szWhy, std::size_t dCap);
