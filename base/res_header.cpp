// Window-free parts of the resource header tool.
#include "base/res_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr const char *qszPREDEFINED[] = {
    "IDC_ARROW",       "IDC_IBEAM",    "IDC_WAIT",   "IDC_CROSS",  "IDC_UPARROW", "IDC_SIZE", "IDC_ICON",
    "IDC_SIZENWSE",    "IDC_SIZENESW", "IDC_SIZEWE", "IDC_SIZENS", "IDC_SIZEALL", "IDC_NO",   "IDC_HAND",
    "IDC_APPSTARTING", "IDC_HELP",     "IDC_STATIC", "IDCANCEL",   "IDOK",
};

constexpr const char *qszPREFIX[N_RES_LISTS] = {"IDS_", "IDM_", "IDC_"};

// Command ids the dialog manager of Windows gives its standard buttons (IDOK 1 ... IDCONTINUE 11).
constexpr std::int32_t dLAST_DIALOG_COMMAND = 11;

bool bName_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool bList_letter(unsigned char c)
{
    return c == 'S' || c == 'M' || c == 'C';
}

std::uint32_t dList_of_letter(char c)
{
    return c == 'S' ? RES_IDS : c == 'M' ? RES_IDM : RES_IDC;
}

bool bListed(const RES_ids &ids, const std::string &sName)
{
    const std::uint32_t k = Res_list_of(sName.c_str());
    if (k >= N_RES_LISTS) return false;
    const auto &q = ids.qsList[k];
    return std::binary_search(q.begin(), q.end(), sName);
}

// Integer value of a #define's text: optional parentheses, sign, decimal or
// 0x hexadecimal digits and U/L suffixes. False for anything else.
bool bDefine_number(const std::string &sValue, long long *plValue)
{
    std::string s = sValue;
    while (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
    std::size_t i = 0;
    bool bNegative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) bNegative = s[i++] == '-';
    int iBase = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        iBase = 16;
        i += 2;
    }
    long long l = 0;
    std::size_t nDigits = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (iBase == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (iBase == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (l > 0xFFFFFFFFLL) return false;
        l = l * iBase + d;
        ++nDigits;
    }
    for (; i < s.size(); ++i)
        if (s[i] != 'u' && s[i] != 'U' && s[i] != 'l' && s[i] != 'L') return false;
    if (nDigits == 0) return false;
    *plValue = bNegative ? -l : l;
    return true;
}

bool bSame_value(const std::string &a, const std::string &b)
{
    long long la = 0, lb = 0;
    if (bDefine_number(a, &la) && bDefine_number(b, &lb)) return la == lb;
    return a == b;
}

std::string sWhere(const RES_define &d)
{
    return d.sFile + " line " + std::to_string(d.dLine);
}

// Records the #define lines of listed names in a text.
void vRead_defines(RES_ids &ids, const char *qc, std::size_t n, const char *szFile)
{
    // A file read again replaces what it defined before (it does not repeat itself).
    const std::string sFile = szFile ? szFile : "";
    std::erase_if(ids.qDefines, [&](const RES_define &d) { return d.sFile == sFile; });
    std::uint32_t dLine = 1;
    std::size_t i = 0;
    while (i < n) {
        std::size_t e = i;
        while (e < n && qc[e] != '\n') ++e;
        std::size_t p = i;
        auto blanks = [&] {
            while (p < e && (qc[p] == ' ' || qc[p] == '\t')) ++p;
        };
        blanks();
        if (p < e && qc[p] == '#') {
            ++p;
            blanks();
            if (e - p > 6 && std::memcmp(qc + p, "define", 6) == 0 && (qc[p + 6] == ' ' || qc[p + 6] == '\t')) {
                p += 6;
                blanks();
                const std::size_t b = p;
                while (p < e && bName_char(static_cast<unsigned char>(qc[p]))) ++p;
                std::string sName(qc + b, p - b);
                // A macro with parameters is no identifier of a resource.
                if (!sName.empty() && (p >= e || qc[p] != '(') && bListed(ids, sName)) {
                    std::string sValue(qc + p, e - p);
                    for (const char *szComment : {"//", "/*"}) {
                        const std::size_t c = sValue.find(szComment);
                        if (c != std::string::npos) sValue.erase(c);
                    }
                    const std::size_t f = sValue.find_first_not_of(" \t\r");
                    const std::size_t l = sValue.find_last_not_of(" \t\r");
                    sValue = f == std::string::npos ? std::string() : sValue.substr(f, l - f + 1);
                    ids.qDefines.push_back({sName, sValue, sFile, dLine, ids.dScans});
                }
            }
        }
        i = e + 1;
        ++dLine;
    }
}

} // namespace

bool bRes_predefined(const char *szName)
{
    for (const char *sz : qszPREDEFINED)
        if (std::strcmp(sz, szName) == 0) return true;
    return false;
}

std::uint32_t Res_list_of(const char *szName)
{
    if (szName == nullptr || std::strncmp(szName, "ID", 2) != 0 || !bList_letter(static_cast<unsigned char>(szName[2])))
        return N_RES_LISTS;
    return dList_of_letter(szName[2]);
}

void Res_scan_text(RES_ids &ids, const char *qcText, std::size_t dLength, const char *szFile, RES_scan_report &report)
{
    report = {};
    report.dBytes = dLength;
    ++ids.dScans;
    const unsigned char *q = reinterpret_cast<const unsigned char *>(qcText);
    std::size_t i = 0;
    while (i + 2 < dLength) {
        if (q[i] != 'I' || q[i + 1] != 'D' || !bList_letter(q[i + 2])) {
            ++i;
            continue;
        }
        std::size_t e = i + 3;
        while (e < dLength && bName_char(q[e])) ++e;
        std::string sName(qcText + i, e - i);
        i = e;
        ++report.dFound;
        if (bRes_predefined(sName.c_str())) {
            ++report.dPredefined;
            continue;
        }
        if (sName.size() > N_RES_NAME_MAX) {
            report.qsToo_long.push_back(sName);
            continue;
        }
        auto &list = ids.qsList[dList_of_letter(sName[2])];
        const auto at = std::lower_bound(list.begin(), list.end(), sName);
        if (at != list.end() && *at == sName) continue;
        list.insert(at, sName);
        ++report.dAdded;
    }
    vRead_defines(ids, qcText, dLength, szFile);
}

void Res_default_starts(const RES_ids &ids, std::int32_t qdStart[N_RES_LISTS])
{
    const auto nIds = static_cast<std::int32_t>(ids.qsList[RES_IDS].size());
    const auto nIdm = static_cast<std::int32_t>(ids.qsList[RES_IDM].size());
    qdStart[RES_IDS] = 1;
    qdStart[RES_IDM] = 2000 + nIds / 1000;
    qdStart[RES_IDC] = 4000 + nIdm / 1000 + nIds / 1000;
}

std::string Res_conflicts_of_last_scan(const RES_ids &ids)
{
    std::string sOut;
    // Definitions by name, in the order they were read.
    std::map<std::string, std::vector<const RES_define *>> byName;
    for (const RES_define &d : ids.qDefines)
        if (bListed(ids, d.sName)) byName[d.sName].push_back(&d);

    for (const auto &[sName, q] : byName) {
        bool bNew = false;
        for (const RES_define *d : q) bNew = bNew || d->dScan == ids.dScans;
        if (!bNew || q.size() < 2) continue;
        bool bDiffer = false;
        for (const RES_define *d : q) bDiffer = bDiffer || !bSame_value(d->sValue, q[0]->sValue);
        std::string sLine = sName + (bDiffer ? " is defined with different values:" : " is defined more than once:");
        for (std::size_t k = 0; k < q.size(); ++k)
            sLine += std::string(k ? "," : "") + " " + q[k]->sValue + " (" + sWhere(*q[k]) + ")";
        sOut += sLine + "\r\n";
    }

    // Different names of one list with the same number.
    for (std::uint32_t k = 0; k < N_RES_LISTS; ++k) {
        std::map<long long, std::vector<const RES_define *>> byValue;
        for (const auto &[sName, q] : byName) {
            if (Res_list_of(sName.c_str()) != k) continue;
            long long l = 0;
            // One entry per name and value.
            std::vector<long long> qSeen;
            for (const RES_define *d : q)
                if (bDefine_number(d->sValue, &l) && std::find(qSeen.begin(), qSeen.end(), l) == qSeen.end()) {
                    qSeen.push_back(l);
                    byValue[l].push_back(d);
                }
        }
        for (const auto &[lValue, q] : byValue) {
            bool bNew = false;
            for (const RES_define *d : q) bNew = bNew || d->dScan == ids.dScans;
            if (!bNew || q.size() < 2) continue;
            std::string sLine;
            for (std::size_t n = 0; n < q.size(); ++n)
                sLine += std::string(n == 0 ? "" : n + 1 == q.size() ? " and " : ", ") + q[n]->sName;
            sLine += " share the number " + std::to_string(lValue) + " (";
            for (std::size_t n = 0; n < q.size(); ++n) sLine += std::string(n ? ", " : "") + sWhere(*q[n]);
            sOut += sLine + ")\r\n";
        }
    }
    return sOut;
}

void Res_delete(RES_ids &ids, std::uint32_t dList, const std::vector<std::uint32_t> &qdPositions)
{
    if (dList >= N_RES_LISTS) return;
    auto &list = ids.qsList[dList];
    std::vector<std::uint32_t> q = qdPositions;
    std::sort(q.begin(), q.end());
    q.erase(std::unique(q.begin(), q.end()), q.end());
    for (auto it = q.rbegin(); it != q.rend(); ++it)
        if (*it < list.size()) list.erase(list.begin() + *it);
}

void Res_clear(RES_ids &ids)
{
    for (auto &list : ids.qsList) list.clear();
    ids.qDefines.clear();
}

std::uint32_t bRes_start_value(const char *szText, std::int32_t *pdValue)
{
    if (szText == nullptr) return 0;
    const char *p = szText;
    while (*p == ' ' || *p == '\t') ++p;
    long long l = 0;
    std::size_t n = 0;
    while (*p >= '0' && *p <= '9') {
        l = l * 10 + (*p++ - '0');
        if (++n > 9) return 0;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (n == 0 || *p != '\0') return 0;
    *pdValue = static_cast<std::int32_t>(l);
    return 1;
}

std::uint32_t bRes_check_numbers(const RES_ids &ids, const std::int32_t qdStart[N_RES_LISTS], std::string &sMessage)
{
    sMessage.clear();
    long long qlFirst[N_RES_LISTS], qlLast[N_RES_LISTS];
    for (std::uint32_t k = 0; k < N_RES_LISTS; ++k) {
        const auto n = static_cast<long long>(ids.qsList[k].size());
        qlFirst[k] = qdStart[k];
        qlLast[k] = qlFirst[k] + n - 1;
        if (n == 0) continue;
        std::string sRange = "'";
        sRange += qszPREFIX[k];
        sRange += "' numbers " + std::to_string(qlFirst[k]) + " to " + std::to_string(qlLast[k]);
        if (qlFirst[k] < 1 || qlLast[k] > 65535) {
            sMessage = sRange + " leave the range 1 to 65535.";
            return 0;
        }
        if (k != RES_IDS && qlFirst[k] <= dLAST_DIALOG_COMMAND) {
            sMessage = sRange + " would take the command ids of the standard dialog buttons (IDOK 1 ... 11).";
            return 0;
        }
    }
    if (!ids.qsList[RES_IDM].empty() && !ids.qsList[RES_IDC].empty() && qlFirst[RES_IDM] <= qlLast[RES_IDC] &&
        qlFirst[RES_IDC] <= qlLast[RES_IDM]) {
        sMessage = "'IDM_' numbers " + std::to_string(qlFirst[RES_IDM]) + " to " + std::to_string(qlLast[RES_IDM]) +
                   " overlap 'IDC_' numbers " + std::to_string(qlFirst[RES_IDC]) + " to " +
                   std::to_string(qlLast[RES_IDC]) + ": a menu command and a control would share a command id.";
        return 0;
    }
    return 1;
}

std::string Res_header_text(const RES_ids &ids, const std::int32_t qdStart[N_RES_LISTS], const char *szDate)
{
    const std::string sBanner = "//" + std::string(74, '*') + "\r\n";
    const std::string sBlank = "//" + std::string(74, ' ') + "\r\n";
    std::string sTitle = "//\tKRV Auto created resource file";
    sTitle.resize(74, ' ');
    std::string s = sBanner + sBanner + sBlank + sTitle + "\r\n" + sBlank + "//   Created:  " + (szDate ? szDate : "") +
                    "\r\n" + sBlank + sBanner + sBanner + "//\r\n\r\n";
    for (std::uint32_t k = 0; k < N_RES_LISTS; ++k) {
        std::int32_t dNumber = qdStart[k];
        for (const std::string &sName : ids.qsList[k]) {
            std::string sLine = "#define " + sName;
            // The column of numbers starts at 50; a longer name keeps one blank
            // before its number, so that the number stays the macro's value.
            sLine.resize(sLine.size() < 50 ? 50 : sLine.size() + 1, ' ');
            s += sLine + std::to_string(dNumber++) + "\r\n";
        }
        s += "\r\n";
    }
    auto next = [&](std::uint32_t k) {
        return std::to_string(static_cast<long long>(qdStart[k]) + static_cast<long long>(ids.qsList[k].size()) + 1);
    };
    s += "#define IDC_STATIC                      -1             \r\n//\r\n// Next default values for new objects\r\n"
         "// \r\n#ifdef ASTUDIO_INVOKED\r\n#ifndef APSTUDIO_READONLY_SYMBOLS\r\n"
         "#define _APS_NEXT_RESOURCE_VALUE          " +
         next(RES_IDS) + "\r\n#define _APS_NEXT_COMMAND_VALUE           " + next(RES_IDM) +
         "\r\n#define _APS_NEXT_CONTROL_VALUE           " + next(RES_IDC) + "\r\n#endif\r\n#endif\r\n";
    return s;
}
