// Include files of a flash image.
//
// Two files share one banner: file A declares the container items
// (sfTWII_default_include, snTWII_firmware_release, snTWII_firmware_date,
// qbyTWII_default) from which the built-in firmware container is compiled;
// file B ("Factory_" in front of the base name) declares the factory names
// (snTWII_default_firmware_comm_version, ..., qbyTWII_default_firmware).
// Window-free: the text goes to a sink the caller supplies.
#pragma once

#include <cstddef>
#include <cstdint>

// Which of the two files.
enum : int { INCLUDE_FILE_A = 0, INCLUDE_FILE_B = 1 };

// Data lines of the array body (8 bytes each) for a whole flash image.
inline constexpr std::uint32_t dINCLUDE_DATA_LINES = 0x60000 / 8;

// Text sink: answers false when the bytes could not be written.
using Include_sink = bool (*)(void *pContext, const char *p, std::size_t n);

// Write one include file for the 0x60000-byte image qbyImage. szRelease and
// szDate fill the release and date fields. Stops at the first failed write and
// answers false.
bool bInclude_write(Include_sink pfnSink, void *pContext, int iWhich, const std::uint8_t *qbyImage,
                    const char *szRelease, const char *szDate);

// One data line for the 8 bytes at qby8 whose offset is dOffset, with its line
// end. szLine needs 96 bytes. Returns the line's length.
std::size_t dInclude_data_line(char *szLine, std::uint32_t dOffset, const std::uint8_t *qby8);

// File B's name: "Factory_" put in front of the base name of szPath, in the same
// folder. False (szOut unchanged) when the result does not fit dCapacity bytes.
bool bInclude_factory_name(const char *szPath, char *szOut, std::size_t dCapacity);

// Split a path into drive ("C:"), folder (with its trailing separator), base
// name and extension (with its dot). Each output holds dCapacity bytes; false
// when a part does not fit.
bool bPath_split(const char *szPath, char *szDrive, char *szDir, char *szBase, char *szExt, std::size_t dCapacity);
