#pragma once
// A tool's help text in a box of its own: word-wrapped, read-only, scrolled up and
// down where it is long, closed with its OK (modal).
#include <windows.h>

void Help_show(HWND hOwner, const char *szCaption, const char *szText);
