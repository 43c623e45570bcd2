#pragma once
// The program-wide progress display of long operations.
#include <windows.h>

#include <cstdint>

#include "base/progress_state.h"

std::uint32_t Progress_start(std::uint32_t dDialog, std::uint32_t dKind, std::uint32_t dFlags, std::uint32_t dTotal);
std::uint32_t Progress_step(std::uint32_t dIncrement);
std::uint32_t Progress_draw(std::uint32_t dDialog, const DRAWITEMSTRUCT *lpItem);
