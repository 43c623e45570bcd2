#pragma once
// Window-free parts of the text editor: what kind of text a file holds, and
// the line-end translation that lets a file with bare line feeds show as lines
// and still be written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

// Largest file the editor loads (the edit control holds it whole).
inline constexpr std::size_t N_TEXT_MAX = 16u * 1024u * 1024u;

struct TEXT_kind {
    std::size_t dNul_at;  // offset of the first NUL byte, or N_TEXT_NO_NUL
    bool bAscii;          // only bytes below 0x80
    bool bUtf8;           // well-formed UTF-8 (pure ASCII included)
    std::size_t nCr_lf;   // CR LF pairs
    std::size_t nLone_lf; // LF without CR before it
    std::size_t nLone_cr; // CR without LF after it
};
inline constexpr std::size_t N_TEXT_NO_NUL = static_cast<std::size_t>(-1);

TEXT_kind Text_kind_of(const char *qcText, std::size_t dLength);

// A file is text for the editor when it holds no NUL byte (the edit control
// ends its text at the first one).
inline bool bText_is_text(const TEXT_kind &k)
{
    return k.dNul_at == N_TEXT_NO_NUL;
}

// True when every line ends in a bare line feed: such a text is shown with
// CR LF and written back with LF.
inline bool bText_lf_only(const TEXT_kind &k)
{
    return k.nLone_lf > 0 && k.nCr_lf == 0 && k.nLone_cr == 0;
}

// LF -> CR LF, and CR LF -> LF.
std::string Text_lf_to_crlf(const std::string &s);
std::string Text_crlf_to_lf(const std::string &s);
