// Window-free rules of window placement.
#include "app/placement_core.h"

// Edges compare with >= and <=, so rc equal to rcWork counts as inside; both rectangles use
// exclusive right and bottom edges.
bool bPlace_inside(const PLACE_rect &rc, const PLACE_rect &rcWork)
{
    return rc.left >= rcWork.left && rc.top >= rcWork.top && rc.right <= rcWork.right && rc.bottom <= rcWork.bottom;
}

PLACE_rect Place_inside(const PLACE_rect &rc, const PLACE_rect &rcWork)
{
    // Widths are taken in 64 bits so that extreme 32-bit coordinates cannot overflow the
    // subtraction.
    const std::int64_t wWork = static_cast<std::int64_t>(rcWork.right) - rcWork.left;
    const std::int64_t hWork = static_cast<std::int64_t>(rcWork.bottom) - rcWork.top;
    if (wWork <= 0 || hWork <= 0) return rc;
    std::int64_t w = static_cast<std::int64_t>(rc.right) - rc.left;
    std::int64_t h = static_cast<std::int64_t>(rc.bottom) - rc.top;
    // An inverted rc is treated as zero-sized and placed as a point.
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    if (w > wWork) w = wWork;
    if (h > hWork) h = hWork;
    std::int64_t x = rc.left, y = rc.top;
    // For example, with work 0..1920 and rc 1800..2000 (w 200), x becomes 1720; the left clamp
    // below wins only when the window was shrunk to the work width.
    if (x + w > rcWork.right) x = rcWork.right - w;
    if (y + h > rcWork.bottom) y = rcWork.bottom - h;
    if (x < rcWork.left) x = rcWork.left;
    if (y < rcWork.top) y = rcWork.top;
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + w),
            static_cast<std::int32_t>(y + h)};
}

std::int32_t iPlace_scale(std::int32_t iSize96, std::uint32_t dDpi)
{
    if (dDpi == 0) dDpi = 96;
    const std::int64_t v = static_cast<std::int64_t>(iSize96) * dDpi;
    // Rounds half away from zero. For example, 10 at 144 DPI gives (1440 + 48) / 96 = 15, and -10
    // gives -15.
    return static_cast<std::int32_t>(v >= 0 ? (v + 48) / 96 : -((-v + 48) / 96));
}
