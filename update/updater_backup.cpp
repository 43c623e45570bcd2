// Settings backup file of the updater.
#include "update/updater_backup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/twii_settings.h"
#include "model/twii_setup.h"

const char szBACKUP_QUESTION[] = "Found an Tintwand settings file\r\non the disk with serial number shown above.\r\n"
                                 "Does the serial number match your handpiece?\r\n\r\nYES if serial number matches\r\n"
                                 "NO if serial number does not match\r\nCANCEL to cancel downloading software";

namespace {

bool append(char *szDest, std::size_t dCapacity, const char *szText)
{
    std::size_t have = std::strlen(szDest), n = std::strlen(szText);
    if (have + n + 1 > dCapacity) return false;
    std::memcpy(szDest + have, szText, n + 1);
    return true;
}

// The serial number as a text (the 26-byte field, at most 25 characters).
void serial_text(const SW_backup &B, char szSerial[27])
{
    std::memset(szSerial, 0, 27);
    const char *sn = reinterpret_cast<const char *>(B.qbyVersion + dBACKUP_OFS_SERIAL);
    for (std::size_t i = 0; i < 25 && sn[i]; ++i) szSerial[i] = sn[i];
}

} // namespace

bool bBackup_fixed_name(const SW_backup &B, char *szName, std::size_t dCapacity)
{
    if (dCapacity == 0) return false;
    szName[0] = 0;
    if ((B.szFolder && !append(szName, dCapacity, B.szFolder)) || !append(szName, dCapacity, szBACKUP_FIXED_NAME)) {
        szName[0] = 0;
        return false;
    }
    return true;
}

bool bBackup_serial_name(const SW_backup &B, char *szName, std::size_t dCapacity)
{
    if (!bBackup_fixed_name(B, szName, dCapacity)) return false;
    char szSerial[27];
    serial_text(B, szSerial);
    // The serial number comes from the handpiece: it names a file, never a path.
    for (char *p = szSerial; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || std::strchr("\\/:*?\"<>|", c)) *p = '_';
    }
    // Windows drops trailing dots and blanks from a file name ("H20." would name
    // H20's file): keep them visible.
    for (std::size_t i = std::strlen(szSerial); i > 0 && (szSerial[i - 1] == '.' || szSerial[i - 1] == ' '); --i)
        szSerial[i - 1] = '_';
    if (!append(szName, dCapacity, "_") || !append(szName, dCapacity, szSerial)) {
        szName[0] = 0;
        return false;
    }
    return true;
}

bool bBackup_default_serial(const char *szSerial)
{
    if (!szSerial || !*szSerial) return false;
    for (const char *p = szSerial; *p; ++p)
        if (*p != '0') return false;
    return true;
}

bool bBackup_is_calibration(const std::uint8_t *qbyVersion, const std::uint8_t *qbySettings)
{
    char szSerial[27] = {};
    std::memcpy(szSerial, qbyVersion + dBACKUP_OFS_SERIAL, 25);
    if (bBackup_default_serial(szSerial)) return false;
    // The linearisation: 16 slopes, 16 offsets, 16 outer and 16 inner scales from
    // offset 4; a factory calibration moves every one of them.
    constexpr std::size_t dOFS_SLOPE = 4, dOFS_OFFSET = 68, dOFS_OUTER = 132, dOFS_INNER = 196;
    auto neutral = [&](std::size_t dOfs, float fValue) {
        for (std::size_t i = 0; i < 16; ++i) {
            float f;
            std::memcpy(&f, qbySettings + dOfs + 4 * i, 4);
            if (f != fValue) return false;
        }
        return true;
    };
    return !(neutral(dOFS_SLOPE, 1.0f) && neutral(dOFS_OFFSET, 0.0f) && neutral(dOFS_OUTER, 1.0f) &&
             neutral(dOFS_INNER, 1.0f));
}

namespace {

// The range checks of one backup image; the first failure is kept as the problem.
struct Range_check {
    char *szProblem;
    std::size_t dCapacity;
    bool bOk = true;

    void fail(const char *szText)
    {
        if (bOk && szProblem && dCapacity) std::snprintf(szProblem, dCapacity, "%s", szText);
        bOk = false;
    }
    // A float: finite and at most fLimit in size. iIndex < 0: not an array.
    void real(const char *szRecord, const char *szField, int iIndex, float f, float fLimit)
    {
        if (!bOk || (std::isfinite(f) && std::fabs(f) <= fLimit)) return;
        char sz[160];
        char szAt[16] = "";
        if (iIndex >= 0) std::snprintf(szAt, sizeof szAt, "[%d]", iIndex);
        std::snprintf(sz, sizeof sz, "%s %s%s is %g, not a number between -%g and %g", szRecord, szField, szAt,
                      static_cast<double>(f), static_cast<double>(fLimit), static_cast<double>(fLimit));
        fail(sz);
    }
    // An unsigned count, time or level: at most dLimit.
    void count(const char *szRecord, const char *szField, int iIndex, std::uint32_t d, std::uint32_t dLimit)
    {
        if (!bOk || d <= dLimit) return;
        char sz[160];
        char szAt[16] = "";
        if (iIndex >= 0) std::snprintf(szAt, sizeof szAt, "[%d]", iIndex);
        std::snprintf(sz, sizeof sz, "%s %s%s is %lu, more than %lu", szRecord, szField, szAt,
                      static_cast<unsigned long>(d), static_cast<unsigned long>(dLimit));
        fail(sz);
    }
};

// Ranges: far wider than any handpiece uses, narrow enough to catch a value that
// was never written as one (erased flash, a float's bytes read as a count, NaN).
constexpr float fSETTINGS_LIMIT = 1.0e6f;       // gains, slopes, offsets, scales, limits, tolerances
constexpr float fSETUP_LIMIT = 1.0e9f;          // weights, expected readings, colours
constexpr std::uint32_t dCOUNT_LIMIT = 1000000; // samples and settling counts
constexpr std::uint32_t dLEVEL_LIMIT = 65535;   // bias and battery converter levels
constexpr std::uint32_t dTIME_LIMIT = 86400000; // time-outs: a day in ms
constexpr std::uint32_t dWAVE_LIMIT = 10000;    // filter centre and width, nm

} // namespace

bool bBackup_check(const std::uint8_t *qbyFile, char *szProblem, std::size_t dCapacity)
{
    if (szProblem && dCapacity) szProblem[0] = 0;
    TWII_settings s;
    TWII_setup u;
    std::memcpy(&s, qbyFile + dBACKUP_VERSION_SIZE, sizeof s);
    std::memcpy(&u, qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, sizeof u);
    Range_check c{szProblem, dCapacity};
    const char *S = "settings";
    c.real(S, "fGain_lin", -1, s.fGain_lin, fSETTINGS_LIMIT);
    for (int i = 0; i < 16; ++i) {
        c.real(S, "qfRef_slope", i, s.qfRef_slope[i], fSETTINGS_LIMIT);
        c.real(S, "qfB", i, s.qfB[i], fSETTINGS_LIMIT);
        c.real(S, "qfScale_outer", i, s.qfScale_outer[i], fSETTINGS_LIMIT);
        c.real(S, "qfScale_inner", i, s.qfScale_inner[i], fSETTINGS_LIMIT);
    }
    c.count(S, "dAuto_min", -1, s.dAuto_min, dLEVEL_LIMIT);
    c.count(S, "dAuto_max", -1, s.dAuto_max, dLEVEL_LIMIT);
    c.count(S, "dSamples", -1, s.dSamples, dCOUNT_LIMIT);
    c.count(S, "dLED_stable", -1, s.dLED_stable, dCOUNT_LIMIT);
    c.real(S, "fLED_drift_max", -1, s.fLED_drift_max, fSETTINGS_LIMIT);
    c.real(S, "fMeas_stable_black", -1, s.fMeas_stable_black, fSETTINGS_LIMIT);
    c.count(S, "dMeas_sample_black", -1, s.dMeas_sample_black, dCOUNT_LIMIT);
    c.real(S, "fMeas_stable_white", -1, s.fMeas_stable_white, fSETTINGS_LIMIT);
    c.count(S, "dMeas_sample_white", -1, s.dMeas_sample_white, dCOUNT_LIMIT);
    c.count(S, "dTimeout_standby", -1, s.dTimeout_standby, dTIME_LIMIT);
    c.count(S, "dTimeout_power", -1, s.dTimeout_power, dTIME_LIMIT);
    c.count(S, "dBattery_ADC_full", -1, s.dBattery_ADC_full, dLEVEL_LIMIT);
    c.count(S, "dBattery_ADC_low", -1, s.dBattery_ADC_low, dLEVEL_LIMIT);
    for (int i = 0; i < 4; ++i) c.real(S, "qfDeltaE", i, s.qfDeltaE[i], fSETTINGS_LIMIT);
    const char *U = "setup";
    for (int i = 0; i < 16; ++i) {
        c.count(U, "qdFilter_center", i, u.qdFilter_center[i], dWAVE_LIMIT);
        c.count(U, "qdFilter_width", i, u.qdFilter_width[i], dWAVE_LIMIT);
    }
    c.count(U, "dSensor_spec", -1, u.dSensor_spec, 16);
    c.count(U, "dSensor_LED", -1, u.dSensor_LED, 16);
    for (std::uint32_t i = 0; i < 16 && c.bOk; ++i) {
        if (i < u.dSensor_spec) c.count(U, "qdSensor_spec", static_cast<int>(i), u.qdSensor_spec[i], 15);
        if (i < u.dSensor_LED) c.count(U, "qdSensor_LED", static_cast<int>(i), u.qdSensor_LED[i], 15);
    }
    for (int w = 0; w < 31; ++w)
        for (int k = 0; k < 3; ++k) c.real(U, "qqfTri", w * 3 + k, u.qqfTri[w][k], fSETUP_LIMIT);
    for (int r = 0; r < 4 && c.bOk; ++r) {
        const TWII_REF &ref = u.qRef[r];
        char szField[32];
        for (int i = 0; i < 16; ++i) {
            std::snprintf(szField, sizeof szField, "qRef[%d].OuterLED", r);
            c.real(U, szField, i, ref.OuterLED[i], fSETUP_LIMIT);
            std::snprintf(szField, sizeof szField, "qRef[%d].InnerLED", r);
            c.real(U, szField, i, ref.InnerLED[i], fSETUP_LIMIT);
        }
        std::snprintf(szField, sizeof szField, "qRef[%d].L", r);
        c.real(U, szField, -1, ref.L, fSETUP_LIMIT);
        std::snprintf(szField, sizeof szField, "qRef[%d].a", r);
        c.real(U, szField, -1, ref.a, fSETUP_LIMIT);
        std::snprintf(szField, sizeof szField, "qRef[%d].b", r);
        c.real(U, szField, -1, ref.b, fSETUP_LIMIT);
        std::snprintf(szField, sizeof szField, "qRef[%d].DeltaE", r);
        c.real(U, szField, -1, ref.DeltaE, fSETUP_LIMIT);
    }
    return c.bOk;
}

void vBackup_question(const char *szFile, const char *szHandpiece, char *szText, std::size_t dCapacity,
                      bool *pbDefault_no)
{
    bool bDefault_no = false;
    if (!szHandpiece || !*szHandpiece) {
        std::snprintf(szText, dCapacity, "%s", szBACKUP_QUESTION);
    } else if (bBackup_default_serial(szHandpiece)) {
        std::snprintf(szText, dCapacity,
                      "%s\r\n\r\nThe handpiece reports the firmware's default serial number %s,\r\n"
                      "not its own: compare the file's serial number with the handpiece's label.",
                      szBACKUP_QUESTION, szHandpiece);
    } else if (std::strcmp(szFile, szHandpiece) != 0) {
        std::snprintf(szText, dCapacity,
                      "%s\r\n\r\nWARNING: the serial numbers differ.\r\n"
                      "Connected handpiece: %s\r\nSettings file: %s\r\n"
                      "This file belongs to another handpiece.",
                      szBACKUP_QUESTION, szHandpiece, szFile);
        bDefault_no = true;
    } else {
        std::snprintf(szText, dCapacity, "%s\r\n\r\nThe connected handpiece reports the same serial number: %s.",
                      szBACKUP_QUESTION, szHandpiece);
    }
    if (pbDefault_no) *pbDefault_no = bDefault_no;
}

int iBackup_read(const SW_backup &B, bool bAsk, bool bRepair, const char *szHandpiece, char *szProblem,
                 std::size_t dProblem)
{
    if (szProblem && dProblem) szProblem[0] = 0;
    char szFixed[dBACKUP_NAME];
    if (!bBackup_fixed_name(B, szFixed, sizeof szFixed)) return BACKUP_NO;
    std::FILE *f = std::fopen(szFixed, "rb");
    if (!f) return BACKUP_NO;
    // Read the whole file first: a short file changes none of the records.
    static std::uint8_t qbyFile[dBACKUP_FILE_SIZE];
    const std::size_t n = std::fread(qbyFile, 1, sizeof qbyFile, f);
    std::fclose(f);
    if (n != dBACKUP_FILE_SIZE) {
        if (szProblem && dProblem)
            std::snprintf(szProblem, dProblem, "it holds %lu bytes, not %lu", static_cast<unsigned long>(n),
                          static_cast<unsigned long>(dBACKUP_FILE_SIZE));
        return BACKUP_NO;
    }
    // Records out of range are never offered, loaded or written into a handpiece.
    if (!bBackup_check(qbyFile, szProblem, dProblem)) return BACKUP_NO;
    std::memcpy(B.qbyVersion, qbyFile, dBACKUP_VERSION_SIZE);
    std::memcpy(B.qbySettings, qbyFile + dBACKUP_VERSION_SIZE, dBACKUP_SETTINGS_SIZE);
    std::memcpy(B.qbySetup, qbyFile + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, dBACKUP_SETUP_SIZE);
    if (bRepair) {
        std::memcpy(B.qbySettings + dBACKUP_OFS_BATTERY_FULL, &dBACKUP_BATTERY_FULL, 4);
        std::memcpy(B.qbySettings + dBACKUP_OFS_BATTERY_LOW, &dBACKUP_BATTERY_LOW, 4);
    }
    if (!bAsk) return BACKUP_YES;
    char szCaption[27];
    serial_text(B, szCaption);
    char szText[sizeof szBACKUP_QUESTION + 200];
    bool bDefault_no = false;
    vBackup_question(szCaption, szHandpiece, szText, sizeof szText, &bDefault_no);
    int iAnswer = B.iAsk ? B.iAsk(szText, szCaption, bDefault_no) : BACKUP_CANCEL;
    if (iAnswer == BACKUP_YES || iAnswer == BACKUP_NO) return iAnswer;
    return BACKUP_CANCEL;
}

void vBackup_delete(const SW_backup &B)
{
    char szFixed[dBACKUP_NAME];
    if (bBackup_fixed_name(B, szFixed, sizeof szFixed)) std::remove(szFixed);
}
