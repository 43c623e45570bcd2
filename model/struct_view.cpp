/*
 * Renders handpiece structures as text in a VIEW_text buffer, with tab-separated cells and CR LF
 * line ends, and sets a title for each structure. All output goes through vView_put, which appends
 * at v.n up to VIEW_TEXT_MAX characters and sets bCut when text had to be dropped. vView_printf
 * formats into a 1024-byte piece and then passes it to vView_put. The local helpers write either a
 * name-value line or a name followed by a row of values, and each public vView_* function lays out
 * one structure in a fixed order. vView_put only appends, so a fresh view starts with vView_clear.
 */
#include "model/struct_view.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "model/shade_tables.h"

namespace {

// Default format for float cells: four decimals, e.g. 0.5 → "0.5000".
constexpr const char *FLOAT = "%.4f";

// A text field of n bytes, shown up to its terminator and never past the field.
void text(VIEW_text &v, const char *p, size_t n)
{
    // Output is limited to 255 characters, whatever n is. Control characters below 0x20 show as
    // spaces, and a field with no NUL prints all n bytes.
    char sz[256];
    if (n >= sizeof sz) n = sizeof sz - 1;
    size_t i = 0;
    for (; i < n && p[i]; ++i) sz[i] = (static_cast<unsigned char>(p[i]) < 0x20) ? ' ' : p[i];
    sz[i] = 0;
    vView_put(v, sz);
}
// Writes "name<TAB>text" for a fixed-size text field of n bytes.
void line_s(VIEW_text &v, const char *name, const char *p, size_t n)
{
    vView_printf(v, "%s\t", name);
    text(v, p, n);
    vView_put(v, "\r\n");
}
void line_u(VIEW_text &v, const char *name, uint32_t d)
{
    vView_printf(v, "%s\t%u\r\n", name, d);
}
void line_i(VIEW_text &v, const char *name, int32_t d)
{
    vView_printf(v, "%s\t%d\r\n", name, d);
}
void line_x(VIEW_text &v, const char *name, uint32_t d)
{
    vView_printf(v, "%s\t0x%8.8x\r\n", name, d);
}
// fmt lets a caller pick the precision; the float is widened to double, as printf formats require.
void line_f(VIEW_text &v, const char *name, float f, const char *fmt = FLOAT)
{
    vView_printf(v, "%s\t", name);
    vView_printf(v, fmt, static_cast<double>(f));
    vView_put(v, "\r\n");
}
// Each value is followed by a tab, so every row ends with a tab before CR LF.
void row_u(VIEW_text &v, const char *name, const uint32_t *q, int n)
{
    vView_printf(v, "%s\t", name);
    for (int i = 0; i < n; ++i) vView_printf(v, "%u\t", q[i]);
    vView_put(v, "\r\n");
}
void row_x(VIEW_text &v, const char *name, const uint32_t *q, int n)
{
    vView_printf(v, "%s\t", name);
    for (int i = 0; i < n; ++i) vView_printf(v, "0x%8.8x\t", q[i]);
    vView_put(v, "\r\n");
}
// The 16-bit values are promoted before formatting, so each prints as a plain unsigned number.
void row_w(VIEW_text &v, const char *name, const uint16_t *q, int n)
{
    vView_printf(v, "%s\t", name);
    for (int i = 0; i < n; ++i) vView_printf(v, "%u\t", q[i]);
    vView_put(v, "\r\n");
}
void row_f(VIEW_text &v, const char *name, const float *q, int n, const char *fmt = FLOAT)
{
    vView_printf(v, "%s\t", name);
    for (int i = 0; i < n; ++i) {
        vView_printf(v, fmt, static_cast<double>(q[i]));
        vView_put(v, "\t");
    }
    vView_put(v, "\r\n");
}
// Titles longer than szTitle are cut by snprintf and stay NUL-terminated.
void title(VIEW_text &v, const char *sz)
{
    std::snprintf(v.szTitle, sizeof v.szTitle, "%s", sz);
}

// Prints the count, then always the first 24 qiSensor entries, whatever dSensor holds; the 40-byte
// buffer holds the longest label used here, "qSpectrum[0].qiSensor".
void sensor_list(VIEW_text &v, const char *name, const SENSOR_LIST &l)
{
    vView_printf(v, "%s.dSensor\t%u\r\n", name, l.dSensor);
    char sz[40];
    std::snprintf(sz, sizeof sz, "%s.qiSensor", name);
    row_u(v, sz, l.qiSensor, 24);
}

// Header row of 16 TWII channel cells; the leading tab places them under the value columns of the
// rows that follow.
void twii_channel_row(VIEW_text &v, const TWII_setup &s)
{
    vView_put(v, "\t");
    for (int i = 0; i < 16; ++i) {
        char sz[24];
        vView_twii_channel(s, i, sz);
        vView_put(v, sz);
    }
    vView_put(v, "\r\n");
}

// A header line for one match, then its 17 deltas at two decimals and its 11 best-fit indexes,
// both indented one tab under the header.
void shade_match(VIEW_text &v, const char *name, const SHADE_MATCH &m)
{
    vView_printf(v, "%s\tiShade %u\tiStatus %u\tdHits %u\r\n", name, m.iShade, m.iStatus, m.dHits);
    row_f(v, "\tqfDelta", m.qfDelta, DELTAS, "%.2f");
    vView_put(v, "\tqiBest_fit\t");
    for (int i = 0; i < COLOUR_PARMS; ++i) vView_printf(v, "%u\t", m.qiBest_fit[i]);
    vView_put(v, "\r\n");
}

} // namespace

// Resets the text, its length, the cut flag and the title; call it before building a new view.
void vView_clear(VIEW_text &v)
{
    v.sz[0] = 0;
    v.n = 0;
    v.bCut = false;
    v.szTitle[0] = 0;
}

// A null string appends nothing. When the text does not fit, only the first room characters are
// copied and bCut stays set until vView_clear; the buffer is always NUL-terminated at v.n.
void vView_put(VIEW_text &v, const char *sz)
{
    if (!sz) return;
    const size_t m = std::strlen(sz);
    size_t room = VIEW_TEXT_MAX - v.n;
    size_t k = m;
    if (k > room) {
        k = room;
        v.bCut = true;
    }
    std::memcpy(v.sz + v.n, sz, k);
    v.n += k;
    v.sz[v.n] = 0;
}

// A formatted piece is limited to 1023 characters by vsnprintf before it is appended.
void vView_printf(VIEW_text &v, const char *fmt, ...)
{
    char piece[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(piece, sizeof piece, fmt, ap);
    va_end(ap);
    vView_put(v, piece);
}

// Fills exactly 50 evenly spaced stops, so qiStops must hold 50 entries. Example: first 100, step
// 50 gives 100, 150, … 2550. Returns the count.
int iView_tab_stops(int *qiStops, int iFirst_units, int iStep_units)
{
    for (int i = 0; i < 50; ++i) qiStops[i] = iFirst_units + i * iStep_units;
    return 50;
}

// A spectral bit wins over an LED bit; a type with neither shows "?". Example: spectral at 450
// gives "S:450<TAB>".
void vView_twii_channel(const TWII_setup &s, int i, char (&sz)[24])
{
    const uint32_t t = s.qtType[i];
    const char *k = (t & TWII_TYPE_SPECTRAL) ? "S" : (t & TWII_TYPE_LED) ? "L" : "?";
    std::snprintf(sz, sizeof sz, "%s:%u\t", k, s.qdFilter_center[i]);
}

// The spectrometer mask is checked first, then lamp, then height. Within the mask, SPEC_I wins
// over SPEC_II, and a mask bit with neither gives "?".
void vView_tw_channel(const TW_setup &s, int i, char (&sz)[24])
{
    const uint32_t t = s.qtType[i];
    const char *k = "?";
    if (t & TW_TYPE_SPEC_MASK)
        k = (t & TW_TYPE_SPEC_I) ? "S1" : (t & TW_TYPE_SPEC_II) ? "S2" : "?";
    else if (t & TW_TYPE_LAMP)
        k = "L";
    else if (t & TW_TYPE_HEIGHT)
        k = "H";
    std::snprintf(sz, sizeof sz, "%s:%u\t", k, s.qdFilter_center[i]);
}

// Channels are numbered from 1, and only the last three digits of the filter centre are shown,
// zero-padded. Example: i = 2, SPEC_I, centre 1045 gives "03 SpecI(045)".
void vView_tw_channel_label(const TW_setup &s, int i, char (&sz)[32])
{
    const uint32_t t = s.qtType[i];
    const unsigned c = s.qdFilter_center[i] % 1000;
    if (t & TW_TYPE_SPEC_MASK) {
        if (t & TW_TYPE_SPEC_I)
            std::snprintf(sz, sizeof sz, "%2.2d SpecI(%3.3u)", i + 1, c);
        else if (t & TW_TYPE_SPEC_II)
            std::snprintf(sz, sizeof sz, "%2.2d SpecII(%3.3u)", i + 1, c);
        else
            std::snprintf(sz, sizeof sz, "%2.2d ?", i + 1);
    } else if (t & TW_TYPE_LAMP)
        std::snprintf(sz, sizeof sz, "%2.2d Lamp(%3.3u)", i + 1, c);
    else if (t & TW_TYPE_HEIGHT)
        std::snprintf(sz, sizeof sz, "%2.2d Ht(%3.3u)", i + 1, c);
    else
        std::snprintf(sz, sizeof sz, "%2.2d ??", i + 1);
}

// Seconds to h:m:s without wrapping hours: 3725 gives "01:02:05", and 360000 gives "100:00:00".
void vView_hms(uint32_t t, char (&sz)[16])
{
    std::snprintf(sz, sizeof sz, "%2.2u:%2.2u:%2.2u", t / 3600, (t / 60) % 60, t % 60);
}

// qdWindows must hold CATALOGUE_SLOTS entries, since slots up to 16 are read. Each line shows the
// slot name, the handpiece address in hex and the sizes.
void vView_catalogue(VIEW_text &v, const COMM_structure_table &addr, const COMM_structure_table &target,
                     const uint32_t *qdWindows)
{
    static const char *const qszSlot[CATALOGUE_SLOTS] = {
        "dCOMM_VERSION",       "dSETUP_ROM",       "dTUVO_SHADE_ROM", "dNORM",
        "dMEASURE_DETAILS",    "dRESULTS",         "dDATA",           "dCOMM_USB_HOST",
        "dTW_PS_BUFF",         "dTW_TF_BUFFER",    "dTW_PS_PARM",     "dTW_TOUCHSCREEN",
        "dCOMM_DISPLAY_TEXT",  "dTW_TEST_FIXTURE", "dMEAS",           "dSETTINGS",
        "dCOMM_structure_size"};
    title(v, "COMM_structure_table");
    // The handpiece's own size is known only where it publishes a size table (TWII);
    // elsewhere it shows "-" and nothing is compared.
    auto compared = [&](int s) {
        // A target size of 0 means the handpiece published none; the line then shows "-" and no
        // difference is flagged.
        const uint32_t dTarget = dCatalogue_slot(target, s), dWin = qdWindows[s];
        if (dTarget == 0) {
            vView_printf(v, "%s\t%8.8x\t-\t%u\r\n", qszSlot[s], dCatalogue_slot(addr, s), dWin);
            return;
        }
        // Flags a line when the handpiece size differs from the PC's, e.g. 1200 against 1216.
        vView_printf(v, "%s\t%8.8x\t%u\t%u%s\r\n", qszSlot[s], dCatalogue_slot(addr, s), dTarget, dWin,
                     dTarget != dWin ? "\t!! diff !!" : "");
    };
    vView_put(v, "Structure\tTarget Address\tTarget size\tWindows size\r\n\r\n");
    // Slots shared by all handpieces are listed first; slot 12 comes after 7 because 8 to 11
    // belong to the Tintwand-only section.
    for (int s : {0, 1, 2, 3, 4, 5, 6, 7, 12}) compared(s);
    vView_put(v, "\r\nTintwand only (size not available)\r\n\r\n");
    const struct {
        int s;
        uint32_t d;
    } qOnly[] = {{8, 128}, {9, 50}, {10, qdWindows[10]}, {11, qdWindows[11]}, {13, qdWindows[13]}};
    for (const auto &o : qOnly) vView_printf(v, "%s\t%8.8x\t\t%u\r\n", qszSlot[o.s], dCatalogue_slot(addr, o.s), o.d);
    vView_put(v, "\r\nTWII and later\r\n\r\n");
    // Slots 14 to 16 use the same comparison as the first section.
    for (int s : {14, 15, 16}) compared(s);
}

void vView_version(VIEW_text &v, const COMM_version &r)
{
    title(v, "COMM_version");
    // Each text field is bounded by SN_FIELD bytes, so a field with no NUL still prints no further
    // than its end.
    line_s(v, "Name", r.snName, SN_FIELD);
    line_s(v, "Serial #", r.snSerial_number, SN_FIELD);
    line_s(v, "Release", r.snRelease, SN_FIELD);
    line_s(v, "Release Date", r.snRelease_date, SN_FIELD);
    line_s(v, "Version", r.snVersion, SN_FIELD);
    line_s(v, "Intalled", r.snInstall_date, SN_FIELD);
    line_s(v, "Part #", r.snPart, SN_FIELD);
    line_s(v, "MFG1", r.snMFG1, SN_FIELD);
    line_s(v, "MFG2", r.snMFG2, SN_FIELD);
    line_s(v, "MFG3", r.snMFG3, SN_FIELD);
}

void vView_tw_setup(VIEW_text &v, const TW_setup &r)
{
    title(v, "Tintwand TW_setup structure");
    line_x(v, "Average", r.Average);
    line_x(v, "iMode", r.iMode);
    line_x(v, "tDisplay", r.tDisplay);
    line_u(v, "byVolume", r.byVolume);
    line_u(v, "byBright", r.byBright);
    line_x(v, "iLamp_version", r.iLamp_version);
    line_x(v, "Calibrated", r.Calibrated);
    line_x(v, "iLanguage", r.iLanguage);
    line_f(v, "fStable_black", r.fStable_black);
    line_f(v, "fStable_white", r.fStable_white);
    line_u(v, "dLamp_low", r.dLamp_low);
    line_u(v, "dLamp_TSL_min", r.dLamp_TSL_min);
    line_u(v, "dSample_black", r.dSample_black);
    line_u(v, "dSample_white", r.dSample_white);
    line_u(v, "wAuto_min", r.wAuto_min);
    line_u(v, "wAuto_max", r.wAuto_max);
    line_x(v, "tAdjustment", r.tAdjustment);
    line_u(v, "Lamp_timeout", r.Lamp_timeout);
    line_u(v, "dLamp_warm", r.dLamp_warm);
    line_u(v, "PS.wBlack_level", r.PS.wBlack_level);
    line_u(v, "PS.wControl", r.PS.wControl);
    line_u(v, "PS.wPre_count", r.PS.wPre_count);
    line_u(v, "PS.wSample_time", r.PS.wSample_time);
    line_u(v, "PS.wMax_retries", r.PS.wMax_retries);
    // The 24 channel rows are labelled by vView_tw_channel_label from each channel's own type and
    // filter centre.
    vView_put(v, "\r\nChannel\tqtType\tqdFilter_center\tqdFilter_width\tqfScale\tqfGoldScale\tClosed\tOpen\r\n");
    for (int i = 0; i < 24; ++i) {
        char sz[32];
        vView_tw_channel_label(r, i, sz);
        vView_printf(v, "%s\t0x%8.8x\t%u\t%u\t%.4f\t%.4f\t%.4f\t%.4f\r\n", sz, r.qtType[i], r.qdFilter_center[i],
                     r.qdFilter_width[i], r.qfScale[i], r.qfGoldScale[i], r.qfCal_closed[i], r.qfCal_open[i]);
    }
    vView_put(v, "\r\n");
    sensor_list(v, "Lamp", r.Lamp);
    sensor_list(v, "qSpectrum[0]", r.qSpectrum[0]);
    sensor_list(v, "qSpectrum[1]", r.qSpectrum[1]);
    sensor_list(v, "Height", r.Height);
    // Each reference tile: its name, then L, a, b and the two delta values at two decimals.
    vView_put(v, "\r\nqRef\tL\ta\tb\tDeltaE\tDelta_results\r\n");
    for (const TW_REF &ref : r.qRef) {
        text(v, ref.snName, sizeof ref.snName);
        vView_printf(v, "\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\r\n", ref.L, ref.a, ref.b, ref.DeltaE, ref.Delta_results);
    }
    vView_put(v, "\r\nqqfTri\tX\tY\tZ\r\n");
    // Row w is the 400 + 10·w nm sample, e.g. w = 30 is 700 nm.
    for (int w = 0; w < 31; ++w)
        vView_printf(v, "%d\t%.4f\t%.4f\t%.4f\r\n", 400 + 10 * w, r.qqfTri[w][0], r.qqfTri[w][1], r.qqfTri[w][2]);
    vView_put(v, "\r\n");
    char sz[16];
    const struct {
        const char *name;
        uint32_t d;
    } qTime[] = {{"dLamp_heat", r.dLamp_heat}, {"dShutter1", r.dShutter1}, {"dIdle", r.dIdle},
                 {"dShutter2", r.dShutter2},   {"dSec", r.dSec},           {"dLamp_time", r.dLamp_time}};
    for (const auto &t : qTime) {
        vView_hms(t.d, sz);
        vView_printf(v, "%s\t%s\r\n", t.name, sz);
    }
    line_u(v, "dSelf_tested", r.dSelf_tested);
    line_u(v, "dBurn_in", r.dBurn_in);
    line_f(v, "fLamp_closed", r.fLamp_closed);
    line_f(v, "fLamp_open", r.fLamp_open);
    line_f(v, "fSpectrometer_closed", r.fSpectrometer_closed);
    line_f(v, "fSpectrometer_open", r.fSpectrometer_open);
    line_f(v, "fBias_auto", r.fBias_auto);
    line_u(v, "bInit", r.bInit);
    line_x(v, "tResults", r.tResults);
    line_u(v, "iTest", r.iTest);
    line_u(v, "dTime", r.dTime);
    line_u(v, "dPause", r.dPause);
    line_u(v, "dNum", r.dNum);
    line_u(v, "bOn", r.bOn);
    line_x(v, "tTest", r.tTest);
    vView_printf(v, "Shutter\t%u\tfailed to open %u\tfailed to close %u\r\n", r.dShutter, r.dShutter_fail_open,
                 r.dShutter_fail_close);
    line_u(v, "dShutter", r.dShutter);
    line_u(v, "dShutter_fail_close", r.dShutter_fail_close);
    line_u(v, "dShutter_fail_open", r.dShutter_fail_open);
    line_u(v, "dSamples", r.dSamples);
    line_u(v, "dMissed", r.dMissed);
    line_f(v, "fBias_min", r.fBias_min);
    line_f(v, "fBias_max", r.fBias_max);
    line_f(v, "fBias_drift", r.fBias_drift);
    line_f(v, "fLamp_min", r.fLamp_min);
    line_f(v, "fLamp_max", r.fLamp_max);
    line_f(v, "fLamp_drift", r.fLamp_drift);
    line_u(v, "dTSL_on", r.dTSL_on);
    line_u(v, "dTSL_off", r.dTSL_off);
    vView_put(v, "\r\n");
    // vView_put skips a null string, so a summary that returns null adds nothing.
    vView_put(v, szTW_setup_calibration(r));
    vView_put(v, szTW_setup_self_test(r));
    vView_put(v, szTW_setup_burn_in(r));
    vView_put(v, "\r\n");
}

void vView_twii_setup(VIEW_text &v, const TWII_setup &r)
{
    title(v, "TWII_setup structure");
    vView_put(v, "\t");
    // Column numbers 1 to 16 head the per-channel rows that follow.
    for (int i = 1; i <= 16; ++i) vView_printf(v, "%d\t", i);
    vView_put(v, "\r\nqtType\t");
    for (uint32_t t : r.qtType) vView_printf(v, "0x%8.8x\t", t);
    vView_put(v, "\r\n");
    row_u(v, "qdFilter_center", r.qdFilter_center, 16);
    row_u(v, "qdFilter_width", r.qdFilter_width, 16);
    vView_printf(v, "dSensor_spec[%u]\t", r.dSensor_spec);
    // At most 16 entries are printed even if the count is larger; each entry is followed by ", ".
    for (uint32_t i = 0; i < r.dSensor_spec && i < 16; ++i) vView_printf(v, "%u, ", r.qdSensor_spec[i]);
    vView_printf(v, "\r\ndSensor_LED[%u]\t", r.dSensor_LED);
    for (uint32_t i = 0; i < r.dSensor_LED && i < 16; ++i) vView_printf(v, "%u, ", r.qdSensor_LED[i]);
    vView_put(v, "\r\n\t");
    for (int w = 400; w <= 700; w += 10) vView_printf(v, "%d\t", w);
    vView_put(v, "\r\n");
    static const char *const qszXYZ[3] = {"X", "Y", "Z"};
    // One row per X, Y and Z component across the 31 wavelengths, transposing the storage order
    // qqfTri[w][c].
    for (int c = 0; c < 3; ++c) {
        vView_printf(v, "qqfTri[%s]\t", qszXYZ[c]);
        for (int w = 0; w < 31; ++w) vView_printf(v, "%5.1f\t", r.qqfTri[w][c]);
        vView_put(v, "\r\n");
    }
    // For each reference tile: its name, the outer and inner LED readings, then L, a, b and DeltaE
    // on one indented line.
    for (const TWII_REF &ref : r.qRef) {
        vView_put(v, "\r\nqRef[");
        text(v, ref.snName, sizeof ref.snName);
        vView_put(v, "]\r\nOuterLED\t");
        for (float f : ref.OuterLED) vView_printf(v, "%.2f\t", f);
        vView_put(v, "\r\nInnerLED\t");
        for (float f : ref.InnerLED) vView_printf(v, "%.2f\t", f);
        vView_printf(v, "\r\n\tL=%5.1f\ta=%5.1f\tb=%5.1f\tDeltaE=%5.1f", ref.L, ref.a, ref.b, ref.DeltaE);
    }
    vView_put(v, "\r\n");
}

// The channel header comes from the TW_setup passed as channels, because the norm record carries
// no channel types.
void vView_tw_norm(VIEW_text &v, const TW_norm &r, const TW_setup &channels)
{
    title(v, "Tintwand TW_norm Structure");
    line_x(v, "iState", r.iState);
    line_i(v, "iBlack", r.iBlack);
    line_i(v, "iWhite", r.iWhite);
    line_u(v, "dTime_on", r.dTime_on);
    vView_put(v, "\t");
    // All 24 Tintwand channels, each cell built by vView_tw_channel.
    for (int i = 0; i < 24; ++i) {
        char sz[24];
        vView_tw_channel(channels, i, sz);
        vView_put(v, sz);
    }
    vView_put(v, "\r\n");
    row_f(v, "qfWhite", r.qfWhite, 24);
    row_f(v, "qfBlack", r.qfBlack, 24);
    row_f(v, "qfGain", r.qfGain, 24);
}

void vView_twii_norm(VIEW_text &v, const TWII_norm &r, const TWII_setup &channels)
{
    title(v, "TWII_norm Structure");
    twii_channel_row(v, channels);
    row_f(v, "qfGain_inner", r.qfGain_inner, 16, "%.3f");
    row_f(v, "qfGain_outer", r.qfGain_outer, 16, "%.3f");
}

// channels supplies the channel header; tiles supplies the four reference names that label the
// qfDeltaE lines.
void vView_twii_settings(VIEW_text &v, const TWII_settings &r, const TWII_setup &channels, const TWII_setup &tiles)
{
    title(v, "TWII_settings Structure");
    line_f(v, "fGain_lin", r.fGain_lin);
    twii_channel_row(v, channels);
    // The row labelled Lin.qfA shows qfRef_slope.
    row_f(v, "Lin.qfA", r.qfRef_slope, 16);
    row_f(v, "Lin.qfB", r.qfB, 16);
    row_f(v, "qfScale_outer", r.qfScale_outer, 16);
    row_f(v, "qfScale_inner", r.qfScale_inner, 16);
    line_u(v, "dACB_id", r.dACB_id);
    line_u(v, "dAuto_min", r.dAuto_min);
    line_u(v, "dAuto_max", r.dAuto_max);
    line_u(v, "dSamples", r.dSamples);
    line_u(v, "dLED_stable", r.dLED_stable);
    line_f(v, "fLED_drift_max", r.fLED_drift_max);
    line_f(v, "fMeas_stable_black", r.fMeas_stable_black);
    line_u(v, "dMeas_sample_black", r.dMeas_sample_black);
    line_f(v, "fMeas_stable_white", r.fMeas_stable_white);
    line_u(v, "dMeas_sample_white", r.dMeas_sample_white);
    line_u(v, "dTimeout_standby", r.dTimeout_standby);
    line_u(v, "dTimeout_power", r.dTimeout_power);
    line_u(v, "dBattery_ADC_low", r.dBattery_ADC_low);
    line_u(v, "dBattery_ADC_full", r.dBattery_ADC_full);
    // Exactly four reference names and four qfDeltaE values are read.
    for (int i = 0; i < 4; ++i) {
        text(v, tiles.qRef[i].snName, sizeof tiles.qRef[i].snName);
        vView_printf(v, " qfDeltaE:\t%5.2f\r\n", r.qfDeltaE[i]);
    }
}

void vView_twii_mode(VIEW_text &v, const TWII_mode &r)
{
    title(v, "TWII_mode Structure");
    line_u(v, "iResults_display", r.iResults_display);
    line_u(v, "dResults", r.dResults);
    line_u(v, "iResults_store", r.iResults_store);
    line_u(v, "iMode", r.iMode);
    line_u(v, "iMaterial", r.iMaterial);
    line_x(v, "tDisplay", r.tDisplay);
    line_u(v, "iCount", r.iCount);
    line_s(v, "snPower_down", r.snPower_down, sizeof r.snPower_down);
}

// Sections in record order: sensors, spectra, parameters, heritage matches, triad matches and the
// remaining scalar fields. Each section has a header row of wavelengths or parameter names where
// the columns need one.
void vView_details(VIEW_text &v, const TUVO_shade_details &r)
{
    title(v, "TUVO_shade_details Structure");
    vView_put(v, "Sensors\r\n");
    // 40 sensor readings per row at one decimal.
    for (int i = 0; i < 3; ++i) row_f(v, qsnSensor_row[i], r.qRow[i].qfSensor, 40, "%.1f");
    vView_put(v, "\r\nSpectrums\r\n\t");
    for (int w = 400; w <= 700; w += 10) vView_printf(v, "%d\t", w);
    vView_put(v, "\r\n");
    for (int i = 0; i < 3; ++i) row_f(v, qsnSensor_row[i], r.qRow[i].qfSpectrum, 31, "%.3f");
    vView_put(v, "\r\nParameters\t");
    for (int p = 0; p < COLOUR_PARMS; ++p) vView_printf(v, "%s\t", qsnColour_parm[p]);
    vView_put(v, "\r\n");
    for (int i = 0; i < 3; ++i) row_f(v, qsnSensor_row[i], r.qRow[i].qfParm, COLOUR_PARMS, "%.2f");
    row_f(v, "qfT", r.qfT, COLOUR_PARMS, "%.3f");
    vView_put(v, "\r\nHeritage\r\nqsnHeritage\t");
    // Each of the three 26-byte heritage names is printed through text, so a name without a
    // terminator still stops at its field end.
    for (const auto &sn : r.qsnHeritage) {
        text(v, sn, sizeof sn);
        vView_put(v, "\t");
    }
    vView_printf(v, "\r\ntHeritage_method\t0x%8.8x\r\n", r.tHeritage_method);
    // One block per heritage shade, labelled by index, e.g. "qHeritage[15]".
    for (int i = 0; i < HERITAGE_SHADES; ++i) {
        char sz[24];
        std::snprintf(sz, sizeof sz, "qHeritage[%d]", i);
        shade_match(v, sz, r.qHeritage[i]);
    }
    vView_put(v, "\r\nTriad\r\nsnTriad\t");
    text(v, r.snTriad, sizeof r.snTriad);
    vView_printf(v, "\r\ntTriad_method\t0x%8.8x\r\n", r.tTriad_method);
    for (int i = 0; i < TRIAD_SHADES; ++i) {
        char sz[24];
        std::snprintf(sz, sizeof sz, "qTriad[%d]", i);
        shade_match(v, sz, r.qTriad[i]);
    }
    row_f(v, "qfTriad", r.qfTriad, 3, "%.2f");
    row_f(v, "qfTriad_shade_parm", r.qfTriad_shade_parm, COLOUR_PARMS, "%.2f");
    row_f(v, "qfTriad_delta", r.qfTriad_delta, DELTAS, "%.2f");
    vView_put(v, "\r\nOther\r\n");
    line_f(v, "fThickness", r.fThickness);
    line_u(v, "iMaterial", r.iMaterial);
    line_u(v, "iArea", r.iArea);
    line_u(v, "iMode", r.iMode);
    // Status words in hex, three of them.
    row_x(v, "qiStatus", r.qiStatus, 3);
    line_s(v, "snVerify_shade", r.snVerify_shade, sizeof r.snVerify_shade);
    line_u(v, "iVerify_quality", r.iVerify_quality);
    line_s(v, "snVerify_quality", r.snVerify_quality, sizeof r.snVerify_quality);
    line_u(v, "iVerify_system", r.iVerify_system);
}

// Prints every queue entry in order, each headed "qTW_results[k]", with a blank line after each.
void vView_tw_results(VIEW_text &v, const TW_results (&q)[TW_RESULTS_QUEUE])
{
    title(v, "TW_results Structure");
    for (int k = 0; k < TW_RESULTS_QUEUE; ++k) {
        const TW_results &r = q[k];
        vView_printf(v, "qTW_results[%d]\r\n", k);
        line_x(v, "iState", r.iState);
        row_f(v, "qfSpectrum", r.qfSpectrum, 31, "%.3f");
        row_f(v, "qfParm", r.qfParm, COLOUR_PARMS, "%.2f");
        line_x(v, "tHeritage_method", r.tHeritage_method);
        vView_put(v, "snHeritage\t");
        for (const auto &sn : r.snHeritage) {
            text(v, sn, sizeof sn);
            vView_put(v, "\t");
        }
        vView_put(v, "\r\n");
        row_f(v, "qfHeritage_delta", r.qfHeritage_delta, DELTAS, "%.2f");
        line_x(v, "tTriad_method", r.tTriad_method);
        line_s(v, "snTriad", r.snTriad, sizeof r.snTriad);
        row_f(v, "qfTriad", r.qfTriad, 3, "%.2f");
        row_f(v, "qfTriad_delta", r.qfTriad_delta, DELTAS, "%.2f");
        line_f(v, "Translucency", r.Translucency);
        line_f(v, "Thickness", r.Thickness);
        line_u(v, "iMaterial", r.iMaterial);
        line_u(v, "iArea", r.iArea);
        line_u(v, "iMode", r.iMode);
        line_u(v, "dAve", r.dAve);
        line_u(v, "iVerify_shade_system", r.iVerify_shade_system);
        line_s(v, "snVerify_shade", r.snVerify_shade, sizeof r.snVerify_shade);
        row_f(v, "qfVerParm", r.qfVerParm, COLOUR_PARMS, "%.2f");
        row_f(v, "qfVerDelta", r.qfVerDelta, DELTAS, "%.2f");
        vView_put(v, "\r\n");
    }
}

void vView_twii_results(VIEW_text &v, const TWII_results &r)
{
    title(v, "TWII_results Structure");
    line_u(v, "iMode", r.iMode);
    line_u(v, "iMaterial", r.iMaterial);
    // Three result rows, each with its status word in hex, its triad and heritage names, then its
    // parameters and deltas.
    for (int k = 0; k < 3; ++k) {
        vView_printf(v, "\r\nRow %d\tqdRow\t0x%8.8x\tqsnTriad\t", k, r.qdRow[k]);
        text(v, r.qsnTriad[k], sizeof r.qsnTriad[k]);
        vView_put(v, "\tqsnHeritage\t");
        text(v, r.qsnHeritage[k], sizeof r.qsnHeritage[k]);
        vView_put(v, "\r\n");
        row_f(v, "qfParm", r.qfParm[k], COLOUR_PARMS, "%.2f");
        row_f(v, "qfDelta", r.qfDelta[k], DELTAS, "%.2f");
    }
    vView_put(v, "\r\n");
    line_u(v, "iVerify_system", r.iVerify_system);
    line_u(v, "iVerify_quality", r.iVerify_quality);
    line_u(v, "iVerify_shade", r.iVerify_shade);
}

// Control and mode words in hex, counters and states as unsigned numbers.
void vView_usb_host(VIEW_text &v, const COMM_USB_host &r)
{
    title(v, "COMM_USB_host Structure");
    line_x(v, "tControl", r.tControl);
    line_u(v, "iState", r.iState);
    line_x(v, "tLamp", r.tLamp);
    line_u(v, "iSwitch", r.iSwitch);
    line_u(v, "iButton", r.iButton);
    line_u(v, "iResults", r.iResults);
    line_u(v, "dBias", r.dBias);
    line_u(v, "dData_samples", r.dData_samples);
    line_u(v, "iCOMM_state", r.iCOMM_state);
    line_x(v, "tCOMM_illum", r.tCOMM_illum);
    line_x(v, "tCOMM_switch", r.tCOMM_switch);
    line_u(v, "iCOMM_button", r.iCOMM_button);
    line_u(v, "iCOMM_results", r.iCOMM_results);
    line_u(v, "dCOMM_bias", r.dCOMM_bias);
    line_u(v, "dCOMM_samples", r.dCOMM_samples);
    line_x(v, "tCOMM_mode", r.tCOMM_mode);
}

// 24 channels, as on the Tintwand; vView_twii_data prints 16.
void vView_tw_data(VIEW_text &v, const TW_data &r)
{
    title(v, "TW_data Structure");
    row_w(v, "qwFreq", r.qwFreq, 24);
    row_w(v, "qwPer", r.qwPer, 24);
    row_f(v, "qfAdj", r.qfAdj, 24);
    line_u(v, "byLamp", r.byLamp);
    line_u(v, "iState", r.iState);
    line_u(v, "bySwitchh", r.bySwitchh);
    line_u(v, "dTime", r.dTime);
    line_u(v, "wTime", r.wTime);
    line_u(v, "iMaterial", r.iMaterial);
}

void vView_twii_data(VIEW_text &v, const TWII_data &r)
{
    title(v, "TWII_data Structure");
    row_w(v, "qwFreq", r.qwFreq, 16);
    row_w(v, "qwPer", r.qwPer, 16);
    row_f(v, "qfAdj", r.qfAdj, 16);
    line_u(v, "iState", r.iState);
    line_u(v, "dTime", r.dTime);
    line_u(v, "dCount", r.dCount);
    line_u(v, "iMaterial", r.iMaterial);
    line_x(v, "tLED", r.tLED);
    line_u(v, "iButton", r.iButton);
    line_x(v, "tSwitch", r.tSwitch);
    line_u(v, "dBlack_level", r.dBlack_level);
    line_u(v, "dSample_period", r.dSample_period);
    line_f(v, "fLED_adj", r.fLED_adj);
}

void vView_twii_meas(VIEW_text &v, const TWII_meas &r)
{
    title(v, "TWII_meas Structure");
    line_u(v, "iState", r.iState);
    line_u(v, "dTime_ON", r.dTime_ON);
    line_u(v, "iMatch", r.iMatch);
    row_f(v, "qfBlack_raw", r.qfBlack_raw, 16, "%.1f");
    row_f(v, "qfOuter_raw", r.qfOuter_raw, 16, "%.1f");
    row_f(v, "qfInner_raw", r.qfInner_raw, 16, "%.1f");
    row_f(v, "qfLED_adj_outer", r.qfLED_adj_outer, 16, "%.3f");
    row_f(v, "qfLED_adj_inner", r.qfLED_adj_inner, 16, "%.3f");
    row_f(v, "qfLite_outer", r.qfLite_outer, 16, "%.1f");
    row_f(v, "qfLite_inner", r.qfLite_inner, 16, "%.1f");
}

// Only sets the title and a note; no TW_meas data is read.
void vView_tw_meas(VIEW_text &v)
{
    title(v, "TW_meas Structure");
    vView_put(v, "\r\nTW_meas not available");
}

// Placeholder text for when no structure is chosen; the title is left as it was.
void vView_select(VIEW_text &v)
{
    vView_put(v, "\r\nSelect a structure.");
}
