#include "model/version_table.h"

#include <cstring>

namespace {
// A release text field: 25 characters and the terminator.
constexpr size_t nRELEASE_FIELD = sizeof(FIRMWARE_VERSION{}.snVersion);

constexpr FIRMWARE_VERSION row(const char (&v)[14], const char *d, std::array<uint32_t, 17> s)
{
    FIRMWARE_VERSION r{};
    for (size_t i = 0; i < sizeof v; ++i) r.snVersion[i] = v[i];
    for (size_t i = 0; d[i] != 0 && i < 25; ++i) r.snRelease_date[i] = d[i];
    for (size_t i = 0; i < 17; ++i) r.qdSize[i] = s[i];
    return r;
}
} // namespace

const std::array<FIRMWARE_VERSION, VERSION_ROWS> qVersion_table = {{
    row(szTW26, "July 2010", {1392, 7312, 8788, 836, 168, 64, 260, 128, 216, 32, 68, 0, 0, 0, 460, 384, 68}),
    row(szTW25, "July 2010", {1392, 7064, 8788, 836, 168, 64, 260, 128, 216, 32, 68, 0, 0, 0, 460, 332, 68}),
    row(szTW24, "May 2008", {1392, 6944, 8788, 524, 168, 64, 260, 128, 216, 32, 68, 0, 0, 0, 460, 332, 68}),
    row(szTW23, "Sept 2007", {1392, 6944, 9412, 296, 168, 76, 260, 340, 216, 0, 0, 0, 0, 0, 344, 228, 68}),
    row(szTW22, "April 2007", {1072, 6944, 9412, 296, 168, 76, 260, 340, 216, 0, 0, 0, 0, 0, 344, 228, 68}),
    row(szTW20, "May 12, 2005", {1856, 6748, 8920, 628, 216, 44, 260, 304, 216, 0, 0, 10, 16, 80, 304, 468, 68}),
    row(szTW19, "March 2, 2005", {1856, 6748, 8920, 628, 216, 36, 260, 304, 216, 0, 0, 10, 16, 80, 304, 468, 68}),
    row(szTW18, "June 24, 2004", {1856, 6748, 8920, 456, 216, 36, 260, 304, 216, 0, 0, 10, 16, 80, 0, 468, 68}),
    row(szTW17, "Jan 23, 2004", {1856, 6748, 8920, 456, 216, 36, 260, 304, 216, 0, 0, 10, 16, 80, 0, 468, 68}),
    row(szTW16, "Sept 9, 2003", {1856, 6748, 8920, 456, 208, 36, 260, 304, 216, 0, 0, 10, 16, 80, 0, 468, 68}),
    row(szTW15, "July 1, 2003", {1540, 6500, 8912, 676, 208, 36, 260, 312, 216, 0, 0, 10, 16, 80, 0, 468, 68}),
    row(szTW14, "June 8, 2003", {1324, 6500, 8912, 676, 208, 36, 260, 308, 216, 0, 0, 10, 16, 0, 0, 468, 68}),
    row(szTW11, "February 23, 2003", {1312, 6500, 8912, 576, 204, 0, 260, 308, 0, 0, 0, 8, 0, 0, 0, 468, 68}),
}};

void vVersion_sizes_start(Windows_sizes &qdWindows_size)
{
    for (auto &d : qdWindows_size) d = 0;
    qdWindows_size[SLOT_COMM_VERSION] = 260;
    qdWindows_size[SLOT_COMM_USB_HOST] = 64;
    qdWindows_size[SLOT_COMM_STRUCTURE_SIZE] = 68;
}

namespace {
// Compares a text that may lack a terminator within 26 bytes with a row.
int iRow_of(const char *p, size_t dMax)
{
    if (p == nullptr) return -1;
    const void *pNul = std::memchr(p, 0, dMax);
    if (pNul == nullptr) return -1; // no terminator within the field: no release
    const size_t n = static_cast<const char *>(pNul) - p;
    for (int i = 0; i < VERSION_ROWS; ++i) {
        const char *v = qVersion_table[i].snVersion;
        if (std::strlen(v) == n && std::memcmp(v, p, n) == 0) return i;
    }
    return -1;
}
} // namespace

int iVersion_row(const char *pszVersion)
{
    return iRow_of(pszVersion, nRELEASE_FIELD);
}

bool bRelease_at_least(const char *pszConverting, const char *pszRelease)
{
    const int rGiven = iVersion_row(pszRelease);
    if (rGiven < 0) return false;
    const int rConverting = iVersion_row(pszConverting);
    if (rConverting < 0) return false;
    return rConverting <= rGiven;
}

bool bRelease_is(const char *pszConverting, const char *pszRelease)
{
    if (pszConverting == nullptr || pszRelease == nullptr) return false;
    const size_t n = std::strlen(pszRelease);
    if (n >= nRELEASE_FIELD) return false;
    // The terminator must be at n: memchr stops at the first NUL, so a shorter
    // text is never read past its end.
    const void *pNul = std::memchr(pszConverting, 0, n + 1);
    return pNul == pszConverting + n && std::memcmp(pszConverting, pszRelease, n) == 0;
}

uint32_t dRelease_size(const char *pszRelease, int iSlot)
{
    const int r = iVersion_row(pszRelease);
    if (r < 0) return 0;
    for (int c = 0; c < CATALOGUE_SLOTS; ++c)
        if (qiVersion_column_slot[c] == iSlot) return qVersion_table[r].qdSize[c];
    return 0;
}

bool bVersion_sizes(const char *pszRelease, Windows_sizes &qdWindows_size)
{
    const int r = iVersion_row(pszRelease); // bounded to the 26-byte field
    if (r < 0) return false;
    for (int c = 0; c < CATALOGUE_SLOTS; ++c) qdWindows_size[qiVersion_column_slot[c]] = qVersion_table[r].qdSize[c];
    return true;
}
