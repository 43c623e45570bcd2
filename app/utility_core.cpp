// Window-free parts of the shared utility dialogs.
#include "app/utility_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/text.h"

namespace {

constexpr std::uint32_t kMonth_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Decimal number at a position of the text (digits up to the first other
// character; 0 when the text is shorter).
std::uint32_t dNumber_at(const char *szDate, std::size_t dPos)
{
    // Reads the fields at fixed offsets of "mm/dd/yy". atoi stops at the first non-digit, so for
    // "03/15/24" position 3 gives 15 and position 6 gives 24.
    const std::size_t n = std::strlen(szDate);
    if (dPos >= n) return 0;
    return static_cast<std::uint32_t>(std::atoi(szDate + dPos));
}

} // namespace

void Roman_today(char *szDate)
{
    // Empties the output first, so every early return below leaves an empty string.
    szDate[0] = '\0';
    const std::time_t t = std::time(nullptr);
    const std::tm *pTm = std::localtime(&t);
    if (pTm == nullptr || pTm->tm_year + 1900 < 2000) return;
    const unsigned uMonth = static_cast<unsigned>(pTm->tm_mon + 1) % 100;
    const unsigned uDay = static_cast<unsigned>(pTm->tm_mday) % 100;
    const unsigned uYear = static_cast<unsigned>(pTm->tm_year + 1900 - 2000) % 100;
    std::snprintf(szDate, 9, "%2.2u/%2.2u/%2.2u", uMonth, uDay, uYear);
}

std::uint32_t Roman_date_check(char *szCode, const char *szDate, std::uint32_t *pdCount, char *szError)
{
    char szToday[9];
    // If today is before 2000, szToday is empty. Every field then reads 0, and the check below
    // reports "Month ".
    if (szDate == nullptr) {
        Roman_today(szToday);
        szDate = szToday;
    }
    if (szError) szError[0] = '\0';
    const std::uint32_t dMonth = dNumber_at(szDate, 0);
    const std::uint32_t dDay = dNumber_at(szDate, 3);
    const std::uint32_t dYear = dNumber_at(szDate, 6);
    if (dMonth < 1 || dMonth > 12) {
        if (szError) std::strcpy(szError, "Month ");
        return 0;
    }
    if (dDay == 0 || dDay > kMonth_days[dMonth - 1]) {
        if (szError) std::strcpy(szError, "Date ");
        return 0;
    }
    // Counts days since 01/01/2000. Tracing "03/01/01": 0 plus 31 and 28 for January and February
    // gives 59, then 366 for year 0 gives 425.
    std::uint32_t n = dDay - 1;
    for (std::uint32_t m = 1; m < dMonth; ++m) n += kMonth_days[m - 1];
    // Each earlier year divisible by 4, including year 0, counts 366 days.
    for (std::uint32_t y = 0; y < dYear; ++y) n += (y % 4 == 0) ? 366 : 365;
    // The date's own leap day counts only from March onward.
    if (dYear % 4 == 0 && dMonth >= 3) n += 1;
    if (pdCount) *pdCount = n;
    if (szCode) {
        // Writes n as three base-36 digits. The test is strict (>), so a remainder equal to a
        // place value passes on to the next place. For n=425 this gives 0, then 11 ('B'), then 28
        // ('S'), which is "0BS". For n=36 it gives "00Z".
        static constexpr std::uint32_t kPlaces[3] = {1296, 36, 1};
        std::uint32_t dRest = n;
        for (int i = 0; i < 3; ++i) {
            std::uint32_t dDigit = 0;
            while (dRest > kPlaces[i]) {
                dRest -= kPlaces[i];
                ++dDigit;
            }
            // Digit values 0-9 become '0'-'9', and 10-35 become 'A'-'Z'.
            szCode[i] = static_cast<char>(dDigit < 10 ? '0' + dDigit : 'A' + (dDigit - 10));
        }
        szCode[3] = '\0';
    }
    return 1;
}

std::uint32_t Roman_date(char *szCode, const char *szDate, std::uint32_t *pdCount)
{
    return Roman_date_check(szCode, szDate, pdCount, nullptr);
}

ENTRY_form Entry_form(Entry_kind iKind)
{
    switch (iKind) {
    // Each width fits the longest text of its kind. For example, 4294967295 takes 10 digits, 65535
    // takes 5, 255 takes 3, and 32 bits take 8 hex digits.
    case ENTRY_FLOAT: return {2, 12};
    case ENTRY_DEC32: return {2, 10};
    case ENTRY_HEX32: return {1, 8};
    case ENTRY_DEC16: return {2, 5};
    case ENTRY_HEX16: return {1, 4};
    case ENTRY_DEC6: return {2, 6};
    case ENTRY_DEC8: return {2, 3};
    }
    // A value outside the enum gives mode 0 with width 0.
    return {0, 0};
}

void Entry_value_text(Entry_kind iKind, std::uint32_t dValue, char *szText, std::size_t dSize)
{
    switch (iKind) {
    case ENTRY_FLOAT: {
        float f;
        // The float arrives as its bit pattern, and memcpy reads those bits back as a float.
        std::memcpy(&f, &dValue, sizeof f);
        std::snprintf(szText, dSize, "%f", static_cast<double>(f));
        break;
    }
    // Unsigned values are shown unsigned, so that every value fits the field
    // and reads back as it was.
    case ENTRY_DEC32:
    case ENTRY_DEC6: std::snprintf(szText, dSize, "%u", static_cast<unsigned>(dValue)); break;
    case ENTRY_DEC16: std::snprintf(szText, dSize, "%u", static_cast<unsigned>(dValue & 0xFFFF)); break;
    case ENTRY_DEC8: std::snprintf(szText, dSize, "%u", static_cast<unsigned>(dValue & 0xFF)); break;
    case ENTRY_HEX32: std::snprintf(szText, dSize, "%8.8x", static_cast<unsigned>(dValue)); break;
    case ENTRY_HEX16: std::snprintf(szText, dSize, "%4.4x", static_cast<unsigned>(dValue & 0xFFFF)); break;
    }
}

std::uint32_t Entry_dec_value(const char *szText)
{
    const char *p = szText;
    while (*p == ' ' || *p == '\t') ++p;
    bool bNegative = false;
    // Leading spaces and tabs are skipped, then one sign is allowed.
    if (*p == '+' || *p == '-') bNegative = *p++ == '-';
    std::uint32_t d = 0;
    for (; *p >= '0' && *p <= '9'; ++p) d = d * 10 + static_cast<std::uint32_t>(*p - '0');
    // Unsigned arithmetic wraps, so "-1" gives 0xFFFFFFFF and digits past 32 bits wrap. Parsing
    // stops at the first non-digit, so "12ab" gives 12.
    return bNegative ? 0u - d : d;
}

std::uint32_t Entry_text_value(Entry_kind iKind, const char *szText)
{
    switch (iKind) {
    case ENTRY_FLOAT: {
        // strtod reads the leading number, and text that is not a number gives 0.0f.
        const float f = static_cast<float>(std::strtod(szText, nullptr));
        std::uint32_t d;
        std::memcpy(&d, &f, sizeof d);
        return d;
    }
    case ENTRY_DEC32:
    case ENTRY_DEC6: return Entry_dec_value(szText);
    // The mask keeps the entry's width, so "-1" gives 0xFFFF here.
    case ENTRY_DEC16: return Entry_dec_value(szText) & 0xFFFF;
    case ENTRY_DEC8: return Entry_dec_value(szText) & 0xFF;
    case ENTRY_HEX32: return Hex_to_u32(szText);
    case ENTRY_HEX16: return Hex_to_u32(szText) & 0xFFFF;
    }
    return 0;
}

void Entry_prepare_text(const char *szText, std::uint32_t dMaximum, char *szOut)
{
    std::uint32_t n = 0;
    if (szText)
        for (; szText[n] != '\0' && n < dMaximum && n < 499; ++n) {
            const unsigned char c = static_cast<unsigned char>(szText[n]);
            szOut[n] = (c < 0x20 || c > 0x7F) ? ' ' : static_cast<char>(c);
        }
    // A null text yields an empty field.
    szOut[n] = '\0';
}

bool bEntry_text_ok(const char *szText)
{
    if (!szText) return true;
    for (; *szText; ++szText) {
        const unsigned char c = static_cast<unsigned char>(*szText);
        // This is the same byte test Entry_prepare_text applies, so its output always passes.
        if (c < 0x20 || c > 0x7F) return false;
    }
    return true;
}

void Choice_split_labels(const char *szLabels, std::uint32_t dCount, char (*qszLabels)[51])
{
    // Every slot is cleared first, so labels the text does not supply stay empty.
    for (std::uint32_t i = 0; i < dCount; ++i) qszLabels[i][0] = '\0';
    if (szLabels == nullptr) return;
    auto bSeparator = [](char c) { return c == '\t' || c == '\r' || c == '\n'; };
    const char *p = szLabels;
    for (std::uint32_t i = 0; i < dCount && *p != '\0'; ++i) {
        while (*p != '\0' && bSeparator(*p)) ++p;
        if (*p == '\0') break;
        const char *q = p;
        while (*q != '\0' && !bSeparator(*q)) ++q;
        const std::size_t n = static_cast<std::size_t>(q - p);
        // A label of 50 or more characters leaves its slot empty but still uses up that slot, so
        // later labels keep their positions.
        if (n < 50) {
            std::memcpy(qszLabels[i], p, n);
            qszLabels[i][n] = '\0';
        }
        p = q;
    }
}
