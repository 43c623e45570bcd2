#pragma once
// Window-free rules of window placement: a window's rectangle brought inside the
// work area of its monitor, and sizes scaled to a window's DPI.
#include <cstdint>

// A screen rectangle (left and top inside, right and bottom outside).
struct PLACE_rect {
    std::int32_t left, top, right, bottom;
};

// True when rc lies wholly inside rcWork.
bool bPlace_inside(const PLACE_rect &rc, const PLACE_rect &rcWork);
// rc moved the shortest way into rcWork; a window wider or higher than the work
// area is first shrunk to it. An empty work area leaves rc as it is.
PLACE_rect Place_inside(const PLACE_rect &rc, const PLACE_rect &rcWork);
// A size given at 96 DPI, at dDpi (rounded to the nearest pixel; 0 DPI counts as 96).
std::int32_t iPlace_scale(std::int32_t iSize96, std::uint32_t dDpi);
