#include "model/field_edit.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint8_t *element(const FIELD_DESC &d, void *image, uint32_t i, size_t w)
{
    return static_cast<uint8_t *>(image) + d.dOffset + i * w;
}
const uint8_t *element(const FIELD_DESC &d, const void *image, uint32_t i, size_t w)
{
    return static_cast<const uint8_t *>(image) + d.dOffset + i * w;
}

size_t width(uint32_t t)
{
    switch (t) {
    case FT_TEXT: return 26;
    case FT_BYTE: return 1;
    case FT_WORD:
    case FT_WORD_HEX: return 2;
    default: return 4;
    }
}

uint32_t get_u(const FIELD_DESC &d, const void *image, uint32_t i)
{
    const uint8_t *p = element(d, image, i, width(d.dType));
    if (d.dType == FT_BYTE) return *p;
    if (d.dType == FT_WORD || d.dType == FT_WORD_HEX) {
        uint16_t w;
        std::memcpy(&w, p, 2);
        return w;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float get_f(const FIELD_DESC &d, const void *image, uint32_t i)
{
    float f;
    std::memcpy(&f, element(d, image, i, 4), 4);
    return f;
}

void text_of(const FIELD_DESC &d, const void *image, uint32_t i, char *szOut, size_t cap)
{
    const char *p = reinterpret_cast<const char *>(element(d, image, i, 26));
    size_t n = 0;
    while (n < 26 && p[n] && n + 1 < cap) {
        szOut[n] = p[n];
        ++n;
    }
    szOut[n] = 0;
}

uint32_t max_of(uint32_t t)
{
    switch (t) {
    case FT_BYTE: return 0xFF;
    case FT_WORD:
    case FT_WORD_HEX: return 0xFFFF;
    default: return 0xFFFFFFFFu;
    }
}

// Leading and trailing blanks dropped.
void trim(const char *sz, char (&out)[64])
{
    while (*sz == ' ' || *sz == '\t') ++sz;
    size_t n = std::strlen(sz);
    while (n && (sz[n - 1] == ' ' || sz[n - 1] == '\t')) --n;
    if (n >= sizeof out) n = sizeof out - 1;
    std::memcpy(out, sz, n);
    out[n] = 0;
}

} // namespace

uint32_t dField_entry_room(uint32_t dType)
{
    switch (dType) {
    case FT_TEXT: return FIELD_TEXT_MAX + 1;
    default: return 20;
    }
}

uint32_t dField_entry_mode(uint32_t dType)
{
    return (dType == FT_TEXT || dType == FT_WORD_HEX || dType == FT_DWORD_HEX) ? 1 : 2;
}

void vField_cell_text(const FIELD_DESC &d, const void *image, const TWII_setup &channels, char *szOut, size_t cap)
{
    if (!szOut || cap == 0) return;
    szOut[0] = 0;
    size_t n = 0;
    auto add = [&](const char *piece) {
        const size_t m = std::strlen(piece);
        if (n + m + 1 > cap) return;
        std::memcpy(szOut + n, piece, m + 1);
        n += m;
    };
    char sz[64];
    if (!bField_desc_editable(d)) {
        for (uint32_t i = 0; i < d.dCount && i < 16; ++i) {
            const uint32_t t = channels.qtType[i];
            std::snprintf(sz, sizeof sz, "%s%s:%u", i ? "     " : "",
                          (t & TWII_TYPE_SPECTRAL) ? "S"
                          : (t & TWII_TYPE_LED)    ? "L"
                                                   : "?",
                          channels.qdFilter_center[i]);
            add(sz);
        }
        return;
    }
    for (uint32_t i = 0; i < d.dCount; ++i) {
        if (i) add(",  ");
        switch (d.dType) {
        case FT_TEXT: text_of(d, image, i, sz, sizeof sz); break;
        case FT_BYTE: std::snprintf(sz, sizeof sz, "0x%2.2x", get_u(d, image, i)); break;
        case FT_WORD:
        case FT_DWORD: std::snprintf(sz, sizeof sz, "%u", static_cast<unsigned>(get_u(d, image, i))); break;
        case FT_WORD_HEX:
        case FT_DWORD_HEX: std::snprintf(sz, sizeof sz, "%4.4x", get_u(d, image, i)); break;
        default: {
            const float f = get_f(d, image, i);
            std::snprintf(sz, sizeof sz, f <= 10.0f ? "%8.5f" : "%8.2f", static_cast<double>(f));
        }
        }
        add(sz);
    }
}

void vField_element_text(const FIELD_DESC &d, const void *image, uint32_t i, char *szOut, size_t cap)
{
    if (!szOut || cap == 0) return;
    szOut[0] = 0;
    if (!bField_desc_editable(d) || i >= d.dCount) return;
    switch (d.dType) {
    case FT_TEXT: text_of(d, image, i, szOut, cap); break;
    case FT_BYTE:
    case FT_WORD:
    case FT_DWORD: std::snprintf(szOut, cap, "%u", get_u(d, image, i)); break;
    case FT_WORD_HEX: std::snprintf(szOut, cap, "%4.4x", get_u(d, image, i)); break;
    case FT_DWORD_HEX: std::snprintf(szOut, cap, "%8.8x", get_u(d, image, i)); break;
    default: std::snprintf(szOut, cap, "%f", static_cast<double>(get_f(d, image, i)));
    }
}

void vField_prompt(const FIELD_DESC &d, uint32_t i, const TWII_setup &channels, char *szOut, size_t cap)
{
    const bool bChannel = std::strcmp(d.szName, "qfRef_slope") == 0 || std::strcmp(d.szName, "qfB") == 0;
    if (bChannel && i < 16) {
        const uint32_t t = channels.qtType[i];
        std::snprintf(szOut, cap, "%s[%s:%u]", d.szName,
                      (t & TWII_TYPE_SPECTRAL) ? "S"
                      : (t & TWII_TYPE_LED)    ? "L"
                                               : "?",
                      channels.qdFilter_center[i]);
    } else {
        std::snprintf(szOut, cap, "%s, # %u of %u", d.szName, i + 1, d.dCount);
    }
}

bool bField_store_text(const FIELD_DESC &d, void *image, uint32_t i, const char *szText, char *szError, size_t cap)
{
    auto fail = [&](const char *fmt, const char *a, const char *b) {
        if (szError && cap) std::snprintf(szError, cap, fmt, a, b);
        return false;
    };
    if (!bField_desc_editable(d) || i >= d.dCount || !szText) return fail("%s%s cannot be edited.", d.szName, "");
    if (d.dType == FT_TEXT) {
        const size_t n = std::strlen(szText);
        if (n > FIELD_TEXT_MAX) return fail("%s: the text is longer than the field's %s characters.", d.szName, "25");
        for (size_t k = 0; k < n; ++k)
            if (static_cast<unsigned char>(szText[k]) < 0x20 || static_cast<unsigned char>(szText[k]) > 0x7E)
                return fail("%s: the text holds a character that the handpiece cannot show%s.", d.szName, "");
        char *p = reinterpret_cast<char *>(element(d, image, i, 26));
        std::memset(p, 0, 26);
        std::memcpy(p, szText, n);
        return true;
    }
    char sz[64];
    trim(szText, sz);
    if (!sz[0]) return fail("%s: no value was entered%s.", d.szName, "");
    if (d.dType == FT_FLOAT) {
        char *end = nullptr;
        errno = 0;
        const float f = std::strtof(sz, &end);
        if (end == sz || *end) return fail("%s: \"%s\" is not a number.", d.szName, sz);
        if (errno == ERANGE || !std::isfinite(f)) return fail("%s: %s is out of range for a float.", d.szName, sz);
        std::memcpy(element(d, image, i, 4), &f, 4);
        return true;
    }
    const bool bHex = d.dType == FT_WORD_HEX || d.dType == FT_DWORD_HEX;
    const char *digits = sz;
    if (bHex && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits += 2;
    else if (!bHex && digits[0] == '+')
        ++digits;
    if (!bHex && digits[0] == '-') {
        char szMax[16];
        std::snprintf(szMax, sizeof szMax, "%u", max_of(d.dType));
        char szWhat[128];
        std::snprintf(szWhat, sizeof szWhat, "%s is out of range (0 to %s)", sz, szMax);
        return fail("%s: %s.", d.szName, szWhat);
    }
    if (!*digits) return fail("%s: \"%s\" is not a number.", d.szName, sz);
    for (const char *c = digits; *c; ++c)
        if (bHex ? !std::isxdigit(static_cast<unsigned char>(*c)) : !std::isdigit(static_cast<unsigned char>(*c)))
            return fail(bHex ? "%s: \"%s\" is not a hexadecimal number." : "%s: \"%s\" is not a number.", d.szName, sz);
    errno = 0;
    const unsigned long long v = std::strtoull(digits, nullptr, bHex ? 16 : 10);
    if (errno == ERANGE || v > max_of(d.dType)) {
        char szWhat[128];
        if (bHex)
            std::snprintf(szWhat, sizeof szWhat, "%s is out of range (0 to %x)", sz, max_of(d.dType));
        else
            std::snprintf(szWhat, sizeof szWhat, "%s is out of range (0 to %u)", sz, max_of(d.dType));
        return fail("%s: %s.", d.szName, szWhat);
    }
    uint8_t *p = element(d, image, i, width(d.dType));
    const uint32_t u = static_cast<uint32_t>(v);
    if (d.dType == FT_BYTE)
        *p = static_cast<uint8_t>(u);
    else if (d.dType == FT_WORD || d.dType == FT_WORD_HEX) {
        const uint16_t w = static_cast<uint16_t>(u);
        std::memcpy(p, &w, 2);
    } else
        std::memcpy(p, &u, 4);
    return true;
}
