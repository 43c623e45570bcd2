// Window-free parts of the text editor.
#include "base/text_file.h"

namespace {

// Length of the well-formed UTF-8 sequence at q[i], or 0.
std::size_t dUtf8_at(const unsigned char *q, std::size_t i, std::size_t n)
{
    const unsigned char c = q[i];
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    if (q[i + 1] < lo || q[i + 1] > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (q[i + k] < 0x80 || q[i + k] > 0xBF) return 0;
    return len;
}

} // namespace

TEXT_kind Text_kind_of(const char *qcText, std::size_t dLength)
{
    TEXT_kind k{N_TEXT_NO_NUL, true, true, 0, 0, 0};
    const auto *q = reinterpret_cast<const unsigned char *>(qcText);
    std::size_t dUtf8_next = 0; // next offset where a UTF-8 sequence starts
    for (std::size_t i = 0; i < dLength; ++i) {
        const unsigned char c = q[i];
        if (c == 0 && k.dNul_at == N_TEXT_NO_NUL) k.dNul_at = i;
        if (c >= 0x80) k.bAscii = false;
        if (k.bUtf8 && i == dUtf8_next) {
            const std::size_t len = dUtf8_at(q, i, dLength);
            if (len == 0)
                k.bUtf8 = false;
            else
                dUtf8_next = i + len;
        }
        if (c == '\r') {
            if (i + 1 < dLength && q[i + 1] == '\n') {
                ++k.nCr_lf;
                ++i;
                if (k.bUtf8) dUtf8_next = i + 1;
            } else {
                ++k.nLone_cr;
            }
        } else if (c == '\n') {
            ++k.nLone_lf;
        }
    }
    return k;
}

std::string Text_lf_to_crlf(const std::string &s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string Text_crlf_to_lf(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}
