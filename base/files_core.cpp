// Window-free parts of the file helpers.
#include "base/files_core.h"

#include <cstdint>
#include <cstring>

namespace {

void vCopy_part(char *szOut, const char *p, std::size_t n)
{
    if (szOut == nullptr) return;
    if (n >= N_FILE_NAME) n = N_FILE_NAME - 1;
    std::memcpy(szOut, p, n);
    szOut[n] = '\0';
}

// A banner line: "//" and 28 '*'.
constexpr std::size_t kBanner_len = 30;

bool bBanner_at(const char *q, std::size_t n, std::size_t p)
{
    if (p + kBanner_len > n || q[p] != '/' || q[p + 1] != '/') return false;
    for (std::size_t k = 2; k < kBanner_len; ++k)
        if (q[p + k] != '*') return false;
    return true;
}

struct Banner {
    std::size_t dStart;
    std::size_t dEnd; // first character after it that is not '*', CR or LF
};

// The next banner at or after p; false when there is none.
bool bFind_banner(const char *q, std::size_t n, std::size_t p, Banner *pB)
{
    for (; p + kBanner_len <= n; ++p) {
        if (!bBanner_at(q, n, p)) continue;
        std::size_t e = p + kBanner_len;
        while (e < n && (q[e] == '*' || q[e] == '\r' || q[e] == '\n')) ++e;
        pB->dStart = p;
        pB->dEnd = e;
        return true;
    }
    return false;
}

// Where the ';' goes in [s, e): behind the first "(void)" or behind the first
// ')' that is the first character of its line apart from spaces and tabs.
// SIZE_MAX when no place qualifies.
std::size_t dSemicolon_place(const char *q, std::size_t s, std::size_t e)
{
    for (std::size_t p = s; p < e; ++p) {
        if (p + 6 <= e && std::memcmp(q + p, "(void)", 6) == 0) return p + 6;
        if (q[p] == ')') {
            std::size_t b = p;
            while (b > s && (q[b - 1] == ' ' || q[b - 1] == '\t')) --b;
            if (b == 0 || q[b - 1] == '\n' || q[b - 1] == '\r') return p + 1;
        }
    }
    return SIZE_MAX;
}

} // namespace

void File_split_path(const char *szPath, char *szDrive, char *szDir, char *szName, char *szExt)
{
    if (szPath == nullptr) szPath = "";
    const std::size_t n = std::strlen(szPath);
    std::size_t dDrive = (n >= 2 && szPath[1] == ':') ? 2 : 0;
    std::size_t dDir_end = dDrive;
    for (std::size_t i = dDrive; i < n; ++i)
        if (szPath[i] == '\\' || szPath[i] == '/') dDir_end = i + 1;
    std::size_t dExt = n;
    for (std::size_t i = n; i > dDir_end; --i)
        if (szPath[i - 1] == '.') {
            dExt = i - 1;
            break;
        }
    vCopy_part(szDrive, szPath, dDrive);
    vCopy_part(szDir, szPath + dDrive, dDir_end - dDrive);
    vCopy_part(szName, szPath + dDir_end, dExt - dDir_end);
    vCopy_part(szExt, szPath + dExt, n - dExt);
}

std::size_t Header_include_capacity(std::size_t dLength)
{
    // At most one ';' per header, and every header takes four banner lines.
    return dLength + dLength / (4 * kBanner_len) + N_INCLUDE_CLOSING + 2;
}

std::size_t Header_include_scan(const char *q, std::size_t n, char *qcOut, std::size_t dCapacity)
{
    std::size_t dOut = 0;
    auto bPut = [&](const char *p, std::size_t k) {
        if (dOut + k + 1 > dCapacity) return false;
        std::memcpy(qcOut + dOut, p, k);
        dOut += k;
        return true;
    };
    std::size_t dCursor = 0;
    Banner b1, b2, b3, b4, b5;
    while (dCursor < n && bFind_banner(q, n, dCursor, &b1)) {
        const std::size_t S = b1.dStart, A1 = b1.dEnd;
        if (!bFind_banner(q, n, A1, &b2)) break;
        if (b2.dStart != A1) {
            dCursor = A1;
            continue;
        }
        const std::size_t H = b2.dEnd;
        if (!bFind_banner(q, n, H, &b3)) break;
        if (b3.dStart == H) {
            dCursor = H; // no header text between the banners
            continue;
        }
        const std::size_t E = b3.dStart;
        if (!bFind_banner(q, n, b3.dEnd, &b4)) break;
        if (b4.dStart != b3.dEnd) {
            dCursor = E; // closed by a single banner line
            continue;
        }
        const std::size_t A4 = b4.dEnd;
        if (bFind_banner(q, n, A4, &b5) && b5.dStart == A4) {
            dCursor = E;
            continue;
        }
        const std::size_t P = dSemicolon_place(q, S, E);
        if (P == SIZE_MAX) {
            if (!bPut(q + S, E - S)) return 0;
        } else if (!bPut(q + S, P - S) || !bPut(";", 1) || !bPut(q + P, E - P)) {
            return 0;
        }
        dCursor = A4;
    }
    const char *szClosing = "//**************************************************************************\r\n";
    if (!bPut(szClosing, 78) || !bPut(szClosing, 78)) return 0;
    qcOut[dOut] = '\0';
    return dOut;
}
