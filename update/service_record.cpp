// Service record: the log line, the report and the calibration digest.
#include "update/service_record.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/sha256.h"
#include "update/updater_backup.h"

namespace {

// Bounded text builder: keeps what fits and remembers an overflow.
struct Out {
    char *p;
    std::size_t cap;
    std::size_t len = 0;
    bool bFull = false;
    Out(char *q, std::size_t c) : p(q), cap(c)
    {
        if (cap)
            p[0] = 0;
        else
            bFull = true;
    }
    void put(const char *s, std::size_t n)
    {
        if (bFull) return;
        if (len + n + 1 > cap) {
            bFull = true;
            return;
        }
        std::memcpy(p + len, s, n);
        len += n;
        p[len] = 0;
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    void put(char c) { put(&c, 1); }
};

// Length of the longest prefix of s (at most n bytes) that ends on a UTF-8
// character boundary.
std::size_t utf8_cut(const char *s, std::size_t n)
{
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Windows-1252 0x80..0x9F; 0 where the code page has no character.
constexpr std::uint16_t CP1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void put_utf8(Out &o, std::uint32_t u)
{
    char b[3];
    if (u < 0x80) {
        o.put(static_cast<char>(u));
    } else if (u < 0x800) {
        b[0] = static_cast<char>(0xC0 | (u >> 6));
        b[1] = static_cast<char>(0x80 | (u & 0x3F));
        o.put(b, 2);
    } else {
        b[0] = static_cast<char>(0xE0 | (u >> 12));
        b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (u & 0x3F));
        o.put(b, 3);
    }
}

std::uint32_t from_1252(unsigned char c)
{
    if (c >= 0x80 && c < 0xA0) return CP1252[c - 0x80] ? CP1252[c - 0x80] : '?';
    return c;
}

// One CSV field: quoted, quotes doubled, a formula start defused.
void csv_field(Out &o, const char *s, bool bLast = false)
{
    o.put('"');
    if (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@') o.put('\'');
    for (const char *q = s; *q; ++q) {
        if (*q == '"') o.put('"');
        o.put(*q == '\r' || *q == '\n' ? ' ' : *q);
    }
    o.put('"');
    o.put(bLast ? "\r\n" : ",");
}

// HTML text of a UTF-8 text.
void html_text(Out &o, const char *s)
{
    for (const char *q = s; *q; ++q) {
        switch (*q) {
        case '&': o.put("&amp;"); break;
        case '<': o.put("&lt;"); break;
        case '>': o.put("&gt;"); break;
        case '"': o.put("&quot;"); break;
        case '\'': o.put("&#39;"); break;
        default: o.put(*q); break;
        }
    }
}

void html_row(Out &o, const char *szLabel, const char *szValue)
{
    o.put("<tr><th>");
    html_text(o, szLabel);
    o.put("</th><td>");
    html_text(o, szValue[0] ? szValue : "-");
    o.put("</td></tr>\n");
}

void copy(char *szDest, std::size_t dCapacity, const char *szText)
{
    if (!dCapacity) return;
    std::size_t n = std::strlen(szText);
    if (n >= dCapacity) n = utf8_cut(szText, dCapacity - 1);
    std::memcpy(szDest, szText, n);
    szDest[n] = 0;
}

// The line [b, e) of a panel text with its blanks at both ends removed.
void set_line(char *szOut, std::size_t dCapacity, const char *b, const char *e)
{
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
    char sz[dSVC_OUTCOME];
    std::size_t n = static_cast<std::size_t>(e - b);
    if (n >= sizeof sz) n = sizeof sz - 1;
    std::memcpy(sz, b, n);
    sz[n] = 0;
    vService_from_ansi(szOut, dCapacity, sz);
}

bool flush_to_disk(std::FILE *f)
{
    if (std::fflush(f) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

constexpr const char *qszCOLUMNS[] = {"UTC time",
                                      "Local time",
                                      "PC",
                                      "Windows user",
                                      "Program version",
                                      "Product mode",
                                      "Job",
                                      "Handpiece model",
                                      "Serial number",
                                      "Release before",
                                      "Version before",
                                      "Release after",
                                      "Version after",
                                      "Calibration digest before",
                                      "Calibration digest after",
                                      "Outcome",
                                      "Files written",
                                      "Service report"};

} // namespace

const char *szService_job_name(unsigned iJob)
{
    switch (iJob) {
    case SVC_JOB_UPDATE: return "software update";
    case SVC_JOB_UPDATE_NO_SETTINGS: return "update without settings";
    case SVC_JOB_BOOT_LOAD: return "boot load";
    case SVC_JOB_FLASH_PROGRAM: return "flash program";
    case SVC_JOB_FLASH_ERASE: return "flash erase";
    case SVC_JOB_STORE_FLASH: return "settings download, Store in FLASH";
    default: return "unknown job";
    }
}

void vService_add_item(char *szList, std::size_t dCapacity, const char *szText)
{
    std::size_t have = std::strlen(szList);
    if (have && have + 2 < dCapacity) {
        std::memcpy(szList + have, "; ", 3);
        have += 2;
    }
    if (have < dCapacity) copy(szList + have, dCapacity - have, szText);
}

void vService_from_ansi(char *szOut, std::size_t dCapacity, const char *szAnsi, std::size_t dMax_in)
{
    if (!dCapacity) return;
    Out o(szOut, dCapacity);
    for (std::size_t i = 0; i < dMax_in && szAnsi[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(szAnsi[i]);
        const std::size_t before = o.len;
        put_utf8(o, c < 0x20 || c == 0x7F ? ' ' : from_1252(c));
        if (o.bFull) {
            szOut[before] = 0; // the whole character or none
            return;
        }
    }
}

void vService_digest(const std::uint8_t *qbySettings, std::size_t dSettings, const std::uint8_t *qbySetup,
                     std::size_t dSetup, const std::uint8_t *qbyNorm, std::size_t dNorm, char szDigest[dSVC_DIGEST])
{
    SHA256_ctx C;
    vSha256_init(C);
    if (qbySettings) {
        // Everything but the two battery thresholds (4 bytes each).
        const std::size_t a = dBACKUP_OFS_BATTERY_FULL, b = dBACKUP_OFS_BATTERY_LOW + 4;
        if (dSettings >= b) {
            vSha256_update(C, qbySettings, a);
            vSha256_update(C, qbySettings + b, dSettings - b);
        } else {
            vSha256_update(C, qbySettings, dSettings);
        }
    }
    if (qbySetup) vSha256_update(C, qbySetup, dSetup);
    if (qbyNorm) vSha256_update(C, qbyNorm, dNorm);
    std::uint8_t qbyHash[dSHA256_SIZE];
    vSha256_final(C, qbyHash);
    vSha256_hex(qbyHash, dSVC_DIGEST - 1, szDigest);
}

bool bService_calibration_kept(const SERVICE_record &R, char *szText, std::size_t dCapacity)
{
    const char *sz;
    bool bKept = false;
    if (!R.szDigest_before[0] && !R.szDigest_after[0])
        sz = "not known (the calibration was not read from the handpiece)";
    else if (!R.szDigest_before[0])
        sz = "not known (the calibration could not be read before the job)";
    else if (!R.szDigest_after[0])
        sz = "not known (the calibration could not be read after the job)";
    else if (std::strcmp(R.szDigest_before, R.szDigest_after) != 0)
        sz = "no (the calibration read after the job differs from the one read before it)";
    else {
        sz = "yes";
        bKept = true;
    }
    copy(szText, dCapacity, sz);
    return bKept;
}

void vService_outcome(const char *szPanel, bool bCompleted, bool bFailed, char *szOutcome, std::size_t dCapacity)
{
    if (!dCapacity) return;
    szOutcome[0] = 0;
    if (bCompleted) {
        copy(szOutcome, dCapacity, "Update completed.");
        return;
    }
    const char *qFirst_b = nullptr, *qFirst_e = nullptr; // first non-empty line
    const char *qLast_b = nullptr, *qLast_e = nullptr;   // last non-empty line
    const char *qFail_b = nullptr, *qFail_e = nullptr;   // last line that failed
    for (const char *b = szPanel; *b;) {
        const char *e = b;
        while (*e && *e != '\r' && *e != '\n') ++e;
        const char *t = b;
        while (t < e && (*t == ' ' || *t == '\t')) ++t;
        if (t < e) {
            if (!qFirst_b) qFirst_b = b, qFirst_e = e;
            qLast_b = b, qLast_e = e;
            for (const char *q = b; q + 6 <= e; ++q)
                if (std::memcmp(q, "FAILED", 6) == 0) {
                    qFail_b = b, qFail_e = e;
                    break;
                }
        }
        b = *e ? e + 1 : e;
    }
    // A handpiece whose CPU must be power-cycled: the run stopped there.
    static constexpr char szPOWER[] = "Pocket CPU needs to reset in order to initialize.";
    const char *qPower = bFailed ? nullptr : std::strstr(szPanel, szPOWER);
    if (qPower) {
        Out o(szOutcome, dCapacity);
        o.put("halted: ");
        o.put(szPOWER);
    } else if (bFailed && qFail_b)
        set_line(szOutcome, dCapacity, qFail_b, qFail_e);
    else if (bFailed && qFirst_b)
        set_line(szOutcome, dCapacity, qFirst_b, qFirst_e);
    else if (qLast_b)
        set_line(szOutcome, dCapacity, qLast_b, qLast_e);
    if (bFailed && !std::strstr(szOutcome, "FAILED")) {
        char sz[dSVC_OUTCOME];
        copy(sz, sizeof sz, szOutcome);
        Out o(szOutcome, dCapacity);
        o.put("FAILED: ");
        o.put(sz);
    }
    if (!szOutcome[0]) copy(szOutcome, dCapacity, "halted");
}

bool bService_csv_header(char *szLine, std::size_t dCapacity)
{
    Out o(szLine, dCapacity);
    const std::size_t n = sizeof qszCOLUMNS / sizeof qszCOLUMNS[0];
    for (std::size_t i = 0; i < n; ++i) csv_field(o, qszCOLUMNS[i], i + 1 == n);
    return !o.bFull;
}

bool bService_csv_line(const SERVICE_record &R, char *szLine, std::size_t dCapacity)
{
    Out o(szLine, dCapacity);
    char szMode[16];
    std::snprintf(szMode, sizeof szMode, "%u", R.iProduct_mode);
    const char *qszFields[] = {R.szUtc,
                               R.szLocal,
                               R.szPc,
                               R.szUser,
                               R.szProgram,
                               szMode,
                               szService_job_name(R.iJob),
                               R.szModel,
                               R.szSerial,
                               R.szRelease_before,
                               R.szVersion_before,
                               R.szRelease_after,
                               R.szVersion_after,
                               R.szDigest_before,
                               R.szDigest_after,
                               R.szOutcome,
                               R.szFiles,
                               R.szReport};
    static_assert(sizeof qszFields / sizeof qszFields[0] == sizeof qszCOLUMNS / sizeof qszCOLUMNS[0],
                  "one field per column");
    const std::size_t n = sizeof qszFields / sizeof qszFields[0];
    for (std::size_t i = 0; i < n; ++i) csv_field(o, qszFields[i], i + 1 == n);
    return !o.bFull;
}

bool bService_log_path(const char *szFolder, char *szPath, std::size_t dCapacity)
{
    Out o(szPath, dCapacity);
    if (szFolder) o.put(szFolder);
    o.put(szSERVICE_LOG_NAME);
    if (o.bFull && dCapacity) szPath[0] = 0;
    return !o.bFull;
}

bool bService_report_name(const SERVICE_record &R, char *szName, std::size_t dCapacity)
{
    // The serial number comes from the handpiece: it names a file, never a path.
    char szSerial[dSVC_FIELD];
    std::size_t n = 0;
    for (const char *p = R.szSerial; *p && n + 1 < sizeof szSerial; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        szSerial[n++] = (c < 0x20 || c >= 0x7F || std::strchr("\\/:*?\"<>| .", c)) ? '_' : static_cast<char>(c);
    }
    szSerial[n] = 0;
    if (!n) copy(szSerial, sizeof szSerial, "unknown");
    Out o(szName, dCapacity);
    o.put(szSERVICE_REPORT_PREFIX);
    o.put(szSerial);
    o.put('_');
    o.put(R.szStamp);
    o.put(".html");
    if (o.bFull && dCapacity) szName[0] = 0;
    return !o.bFull;
}

bool bService_log_append(const char *szPath, const SERVICE_record &R)
{
    static constexpr std::size_t dLINE = 4096;
    char szLine[dLINE];
    char szBuffer[2 * dLINE];
    Out o(szBuffer, sizeof szBuffer);
    if (!bService_csv_line(R, szLine, sizeof szLine)) return false;

    std::FILE *f = std::fopen(szPath, "r+b");
    if (!f) f = std::fopen(szPath, "w+b");
    if (!f) return false;
    bool bOk = std::fseek(f, 0, SEEK_END) == 0;
    const long dSize = bOk ? std::ftell(f) : -1;
    bOk = dSize >= 0;
    if (bOk && dSize == 0) {
        char szHeader[dLINE];
        bOk = bService_csv_header(szHeader, sizeof szHeader);
        o.put("\xEF\xBB\xBF");
        o.put(szHeader);
    } else if (bOk) {
        // A line cut short by a killed program is closed first.
        int c = EOF;
        if (std::fseek(f, -1, SEEK_END) == 0) c = std::fgetc(f);
        bOk = std::fseek(f, 0, SEEK_END) == 0;
        if (c != '\n') o.put("\r\n");
    }
    o.put(szLine);
    bOk = bOk && !o.bFull && std::fwrite(szBuffer, 1, o.len, f) == o.len;
    bOk = flush_to_disk(f) && bOk;
    return std::fclose(f) == 0 && bOk;
}

bool bService_report_html(const SERVICE_record &R, const char *szPanel, char *szHtml, std::size_t dCapacity)
{
    Out o(szHtml, dCapacity);
    char szTitle[dSVC_NAME + dSVC_FIELD];
    std::snprintf(szTitle, sizeof szTitle, "Tintwand service report: %s", R.szSerial[0] ? R.szSerial : "unknown");
    o.put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    html_text(o, szTitle);
    o.put("</title>\n<style>\n"
          "@page { size: A4; margin: 15mm; }\n"
          "body { font-family: Arial, Helvetica, sans-serif; font-size: 10pt; margin: 0; }\n"
          "h1 { font-size: 14pt; margin: 0 0 6pt 0; }\n"
          "h2 { font-size: 11pt; margin: 10pt 0 4pt 0; }\n"
          "table { border-collapse: collapse; width: 100%; }\n"
          "th, td { border: 1px solid #888; padding: 2pt 5pt; text-align: left; vertical-align: top; }\n"
          "th { width: 32%; background: #eee; font-weight: normal; }\n"
          ".kept { font-size: 12pt; font-weight: bold; margin: 8pt 0; }\n"
          "pre { border: 1px solid #888; padding: 4pt; font-size: 8.5pt; white-space: pre-wrap; margin: 0; }\n"
          "</style>\n</head>\n<body>\n<h1>");
    html_text(o, szTitle);
    o.put("</h1>\n");

    char szKept[dSVC_OUTCOME];
    bService_calibration_kept(R, szKept, sizeof szKept);
    o.put("<p class=\"kept\">Calibration kept: ");
    html_text(o, szKept);
    o.put("</p>\n<table>\n");
    char szMode[16];
    std::snprintf(szMode, sizeof szMode, "%u", R.iProduct_mode);
    html_row(o, "Job", szService_job_name(R.iJob));
    html_row(o, "Outcome", R.szOutcome);
    html_row(o, "Started (UTC)", R.szUtc);
    html_row(o, "Started (local time)", R.szLocal);
    html_row(o, "PC", R.szPc);
    html_row(o, "Windows user", R.szUser);
    html_row(o, "Program version", R.szProgram);
    html_row(o, "Product mode", szMode);
    html_row(o, "Handpiece model", R.szModel);
    html_row(o, "Serial number", R.szSerial);
    html_row(o, "Firmware release before", R.szRelease_before);
    html_row(o, "Firmware version before", R.szVersion_before);
    html_row(o, "Firmware release after", R.szRelease_after);
    html_row(o, "Firmware version after", R.szVersion_after);
    html_row(o, "Calibration digest before", R.szDigest_before);
    html_row(o, "Calibration digest after", R.szDigest_after);
    html_row(o, "Files written", R.szFiles);
    o.put("</table>\n<h2>Message panel at the end of the job</h2>\n<pre>");
    // The panel's lines (ANSI, CR LF) as UTF-8 lines.
    for (const char *b = szPanel ? szPanel : ""; *b;) {
        const char *e = b;
        while (*e && *e != '\r' && *e != '\n') ++e;
        char szAnsi[dSVC_OUTCOME], szUtf8[3 * dSVC_OUTCOME];
        std::size_t n = static_cast<std::size_t>(e - b);
        if (n >= sizeof szAnsi) n = sizeof szAnsi - 1;
        std::memcpy(szAnsi, b, n);
        szAnsi[n] = 0;
        for (char *q = szAnsi; *q; ++q)
            if (*q == '\t') *q = ' ';
        vService_from_ansi(szUtf8, sizeof szUtf8, szAnsi);
        html_text(o, szUtf8);
        if (*e == '\r' && e[1] == '\n') ++e;
        if (*e) {
            o.put('\n');
            ++e;
        }
        b = e;
    }
    o.put("</pre>\n</body>\n</html>\n");
    return !o.bFull;
}

bool bService_write_file(const char *szPath, const char *szText)
{
    std::FILE *f = std::fopen(szPath, "wb");
    if (!f) return false;
    const std::size_t n = std::strlen(szText);
    bool bOk = std::fwrite(szText, 1, n, f) == n;
    bOk = flush_to_disk(f) && bOk;
    return std::fclose(f) == 0 && bOk;
}
