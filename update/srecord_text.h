// The program's current S-record text and the operations the flash dialogs
// build on: test with its report, clear with its question, text generated from
// the flash image, the built-in firmware loaded into the blocks, and the two
// include files written from the image.
#pragma once

#include <windows.h>

#include <cstdint>

#include "update/srecord.h"

struct SREC_text {
    char szFile_name[300];   // file last opened; empty when generated or cleared
    char *szText;            // guarded block holding the whole text, NUL-terminated
    std::uint32_t dLength;   // characters in the text
    std::uint32_t dTop_line; // first line shown by the viewer
    std::uint32_t dLines;    // statistics of the last scan
    std::uint32_t dData_bytes;
    std::uint32_t dAddr_low;
    std::uint32_t dAddr_high;
    std::uint32_t dLines_per_page;
};

extern SREC_text SRecordText;

// Frees the text block and zeroes every field.
void vSrec_text_free();
// Recomputes the statistics of the current text.
void vSrec_text_scan();
// Checks every line; shows the error report ("Test S-Record ERRORS") and
// answers 0, or answers 1 (and with bShow_ok shows "S-record OK").
std::uint32_t bSrec_test(const char *szText, std::uint32_t dLength, std::uint32_t bShow_ok);
// Asks "Delete (clear) S-Record?" with the caller's caption and buttons; Yes/OK
// frees the text and erases the image. 1 lets the caller go on, 0 (Cancel) stops.
std::uint32_t bSrec_clear(const char *szCaption, std::uint32_t bAsk, UINT uButtons);
// Builds the flash image from the current text when its test passes; otherwise
// shows the test's report, leaves the image as it was and answers 0.
std::uint32_t bSrec_text_build_image();
// Replaces the current text with S-records of the flash image ("FLASH Direct").
// 0 when the block could not be had.
std::uint32_t bSrec_generate_text();
// Copies the built-in firmware into the blocks and marks the blocks holding
// data; with bAsk first asks "Load TWII default firmware" (anything but Yes
// leaves everything unchanged and answers 0).
std::uint32_t bFlash_load_builtin(std::uint32_t bAsk);
// Asks for a file name ("Create TWII Include File") and writes the two include
// files of the flash image.
std::uint32_t bSrec_write_include_files(HWND hOwner);
// Writes file A at szPath and file B ("Factory_" in front of the base name)
// beside it; the messages of a file that can't be created are shown here.
std::uint32_t bSrec_write_include_pair(const char *szPath);
