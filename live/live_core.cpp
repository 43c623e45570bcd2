// The live data view's window-free core. See live_core.h.
#include "live/live_core.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "model/struct_view.h"

// The curve names in LIVE_INNER .. LIVE_LAMP order; the spectrum table's header prints them.
const char *const qszLive_curve[LIVE_CURVES] = {"Inner", "Ring", "Princ", "Lamp"};
// The LED word bit of each box "1" .. "6", in box order; tLive_led_word sets qtLive_led_bit[i] for
// box bit i.
const std::uint32_t qtLive_led_bit[6] = {0x1000000, 0x100000, 0x2000000, 0x200000, 0x4000000, 0x8000000};

namespace {

// Appends formatted text, cutting at cap - 1; keeps *n the length.
void vPut(char *sz, std::size_t cap, std::size_t *n, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void vPut(char *sz, std::size_t cap, std::size_t *n, const char *fmt, ...)
{
    // With the buffer already full (only room for the terminator), nothing is written and *n
    // stays.
    if (*n + 1 >= cap) return;
    va_list a;
    va_start(a, fmt);
    const int k = std::vsnprintf(sz + *n, cap - *n, fmt, a);
    va_end(a);
    if (k < 0) return;
    *n += static_cast<std::size_t>(k) < cap - *n ? static_cast<std::size_t>(k) : cap - *n - 1;
}

// Formats v through Format_fixed into a 64-byte buffer; when that fails an empty string is
// appended, so the column stays but is blank.
void vPut_fixed(char *sz, std::size_t cap, std::size_t *n, std::uint32_t p, std::uint32_t digits, const char *suffix,
                float v)
{
    char f[64];
    if (!Format_fixed(f, p, digits, suffix, v, sizeof f)) f[0] = 0;
    vPut(sz, cap, n, "%s", f);
}

// Reads an untyped record as the view's type; the caller must pass a record of the matching view.
const TW_data &Tw(const void *p)
{
    return *static_cast<const TW_data *>(p);
}
const TWII_data &Twii(const void *p)
{
    return *static_cast<const TWII_data *>(p);
}

} // namespace

int iLive_channels(std::uint32_t dView)
{
    return dView == LIVE_VIEW_TW ? 24 : dView == LIVE_VIEW_TWII ? 16 : 0;
}

// ---- history ---------------------------------------------------------------------------

void vLive_history_clear(LIVE_history &h)
{
    // Zeroes both record arrays and both counters in one go, so slot 0 starts as a cleared record.
    std::memset(&h, 0, sizeof h);
}

// A null record or an unknown view is ignored, leaving the history as it was.
void vLive_record(LIVE_history &h, std::uint32_t dView, const void *pRecord)
{
    if (!pRecord || (dView != LIVE_VIEW_TW && dView != LIVE_VIEW_TWII)) return;
    // The counters move before the write, so the first record lands in slot 1 and slot 0 stays
    // cleared: after three records both counters are 3 and slots 1 .. 3 hold them.
    if (h.dSample_count + 1 < LIVE_HISTORY) {
        ++h.dSample_count;
        ++h.dSample_index;
    }
    // Once the count stops at 999, the index is held at the last slot, and every later record
    // overwrites slot 999.
    if (h.dSample_index >= LIVE_HISTORY) h.dSample_index = LIVE_HISTORY - 1;
    if (dView == LIVE_VIEW_TW)
        std::memcpy(&h.qTW[h.dSample_index], pRecord, sizeof(TW_data));
    else
        std::memcpy(&h.qTWII[h.dSample_index], pRecord, sizeof(TWII_data));
}

const void *pLive_slot(const LIVE_history &h, std::uint32_t dView, std::uint32_t i)
{
    if (i >= LIVE_HISTORY) return nullptr;
    if (dView == LIVE_VIEW_TW) return &h.qTW[i];
    if (dView == LIVE_VIEW_TWII) return &h.qTWII[i];
    return nullptr;
}

// ---- channel values and statistics ------------------------------------------------------

float fLive_value(std::uint32_t dView, const void *pRecord, int ch, int iQuantity, std::uint32_t dSamples, bool bWindow)
{
    // A null record or a channel outside the view's count gives 0 for every quantity.
    if (!pRecord || ch < 0 || ch >= iLive_channels(dView)) return 0.0f;
    std::uint16_t f, per;
    float adj;
    if (dView == LIVE_VIEW_TW) {
        f = Tw(pRecord).qwFreq[ch];
        per = Tw(pRecord).qwPer[ch];
        adj = Tw(pRecord).qfAdj[ch];
    } else {
        f = Twii(pRecord).qwFreq[ch];
        per = Twii(pRecord).qwPer[ch];
        adj = Twii(pRecord).qfAdj[ch];
    }
    switch (iQuantity) {
    case LIVE_Q_PERIOD: return per;
    case LIVE_Q_FREQ: return f;
    case LIVE_Q_NORM: return adj;
    case LIVE_Q_RAW:
        // A zero period answers 0 before any division by it.
        if (per == 0) return 0.0f;
        if (dView == LIVE_VIEW_TW) {
            // Windowed TW raw is f x 65536 / per for f > 1; unwindowed subtracts 1 first: f 11 and
            // per 32768 give 22 windowed and 20 unwindowed.
            if (bWindow) return f > 1 ? static_cast<float>(f) * 65536.0f / per : 0.0f;
            return (static_cast<float>(f) - 1.0f) * 65536.0f / per;
        }
        // TWII raw scales by the sample count: f 5, 1000 samples and per 250 give 20; unwindowed,
        // f of 0 or 1 gives 0.
        if (!bWindow && f <= 1) return 0.0f;
        return static_cast<float>(f) * static_cast<float>(dSamples) / per;
    default: return 0.0f;
    }
}

void vLive_statistics(const LIVE_history &h, std::uint32_t dView, int iQuantity, std::uint32_t dSamples,
                      std::uint32_t N, LIVE_stats &s)
{
    std::memset(&s, 0, sizeof s);
    // The window is the N slots ending at the shown one, so it needs dSample_index > N: index 10
    // and N 5 cover slots 6 .. 10.
    if (N < 1 || h.dSample_index <= N || h.dSample_index >= LIVE_HISTORY) return;
    const int nch = iLive_channels(dView);
    for (int ch = 0; ch < nch; ++ch) {
        // Minimum and maximum start from fixed bounds, not from the first sample.
        float mn = 1000000.0f, mx = 0.0f;
        double sum = 0.0;
        for (std::uint32_t i = h.dSample_index - N + 1; i <= h.dSample_index; ++i) {
            const float v = fLive_value(dView, pLive_slot(h, dView, i), ch, iQuantity, dSamples, true);
            if (v < mn) mn = v;
            if (v > mx) mx = v;
            sum += v;
        }
        const float ave = static_cast<float>(sum / N);
        s.qfMin[ch] = mn;
        s.qfMax[ch] = mx;
        s.qfAve[ch] = ave;
        // The spread as a percent of the average: min 98, max 102 and average 100 give 4; a zero
        // average gives 0.
        s.qfDif[ch] = ave != 0.0f ? (mx - mn) * 100.0f / ave : 0.0f;
    }
}

// ---- spectrum curves ----------------------------------------------------------------------

void vLive_curve(const float *v, std::uint32_t dChannels, const std::uint32_t *list, std::uint32_t n,
                 const std::uint32_t *centre, const std::uint32_t *width, bool bExtend, float out[LIVE_BANDS])
{
    // Every band starts at zero, so rejected input leaves an all-zero curve.
    for (int i = 0; i < LIVE_BANDS; ++i) out[i] = 0.0f;
    // At most 40 listed channels plus the 413 nm point fit the 42-entry point arrays.
    if (n == 0 || n > 40) return;
    // The points, in list order; a channel number outside the record ends the list.
    float x[42], w[42], y[42];
    std::uint32_t m = 0;
    std::uint32_t listed = 0;
    while (listed < n && list[listed] < dChannels) ++listed;
    if (listed == 0) return;
    // The extra 413 nm point is added only when the centre table's first n entries (also limited
    // to dChannels) hold nothing below 438 nm.
    if (bExtend) {
        bool below = false;
        for (std::uint32_t i = 0; i < n && i < dChannels; ++i)
            if (centre[i] < 438) below = true;
        if (!below) {
            x[m] = 413.0f;
            w[m] = 25.0f;
            // Channel values are percentages, so 0.01 turns them into fractions; this point takes
            // 0.95 of the first listed channel.
            y[m] = 0.95f * v[list[0]] * 0.01f;
            ++m;
        }
    }
    for (std::uint32_t j = 0; j < listed; ++j, ++m) {
        const std::uint32_t k = list[j];
        x[m] = static_cast<float>(centre[k]);
        w[m] = static_cast<float>(width[k]);
        y[m] = v[k] * 0.01f;
    }
    // With a single point, or j outside 1 .. m - 1, the slope is 0, and equal centres give 0
    // instead of dividing by zero.
    auto slope = [&](std::uint32_t j) { // segment j: between points j - 1 and j
        if (j < 1 || j >= m) return 0.0f;
        const float dx = x[j] - x[j - 1];
        return dx != 0.0f ? (y[j] - y[j - 1]) / dx : 0.0f;
    };
    const float x0 = x[0], xl = x[m - 1];
    // The curve covers half a filter width beyond the first and last centres.
    const float start = x0 - w[0] / 2.0f, end = xl + w[m - 1] / 2.0f;
    bool started = false;
    for (int i = 0; i < LIVE_BANDS; ++i) {
        const float l = 400.0f + 10.0f * static_cast<float>(i);
        // Bands before the covered range are marked -1 and filled by the backward pass below.
        if (!started && l < start) {
            out[i] = -1.0f;
            continue;
        }
        started = true;
        if (l < x0) {
            // Between the range's start and the first centre, the first segment is extended:
            // centre 438 and width 25 start the range at 425.5, so 430 nm is extrapolated while
            // 400 .. 420 stay -1.
            out[i] = y[0] + (l - x0) * slope(1);
        } else if (l <= end) {
            if (l > xl) {
                // Between the last centre and the range's end, the last segment is extended.
                out[i] = y[m - 1] + (l - xl) * slope(m - 1);
            } else {
                float value = y[m - 1];
                // Takes the first point at or past the band; l is at least x[0] here, so a break
                // on l < x[j] has j >= 1.
                for (std::uint32_t j = 0; j < m; ++j) {
                    if (l == x[j]) {
                        value = y[j];
                        break;
                    }
                    if (l < x[j]) {
                        value = y[j - 1] + (l - x[j - 1]) * slope(j);
                        break;
                    }
                }
                out[i] = value;
            }
        } else {
            // Past the range a band repeats the band before it; band 0 there keeps the -1 marker.
            out[i] = i > 0 ? out[i - 1] : -1.0f;
        }
    }
    // The backward pass copies each marked band from its right neighbour, so leading bands repeat
    // the first computed value.
    for (int i = LIVE_BANDS - 2; i >= 0; --i)
        if (out[i] < 0.0f) out[i] = out[i + 1];
}

void vLive_principal(const TUVO_SHADE &t, const float inner[LIVE_BANDS], const float ring[LIVE_BANDS],
                     float out[LIVE_BANDS])
{
    // Per band: offset plus inner gain times Inner plus ring gain times Ring.
    for (int i = 0; i < LIVE_BANDS; ++i)
        out[i] = t.qfOffset[i] + t.qfGain_inner[i] * inner[i] + t.qfGain_ring[i] * ring[i];
}

namespace {
std::uint32_t dCount(std::uint32_t n, std::uint32_t cap)
{
    // Limits a setup's listed count to the record's channel count.
    return n < cap ? n : cap;
}
} // namespace

void vLive_curves(std::uint32_t dView, const void *pRecord, const TW_setup &tw, const TWII_setup &twii,
                  const TUVO_SHADE (&shades)[SHADE_TABLES], float out[LIVE_CURVES][LIVE_BANDS])
{
    // All four curves start at zero, so any curve a view does not compute stays zero.
    std::memset(out, 0, sizeof(float) * LIVE_CURVES * LIVE_BANDS);
    if (!pRecord) return;
    if (dView == LIVE_VIEW_TW) {
        const TW_data &r = Tw(pRecord);
        vLive_curve(r.qfAdj, 24, tw.qSpectrum[0].qiSensor, dCount(tw.qSpectrum[0].dSensor, 24), tw.qdFilter_center,
                    tw.qdFilter_width, false, out[LIVE_INNER]);
        vLive_curve(r.qfAdj, 24, tw.qSpectrum[1].qiSensor, dCount(tw.qSpectrum[1].dSensor, 24), tw.qdFilter_center,
                    tw.qdFilter_width, false, out[LIVE_RING]);
        vLive_curve(r.qfAdj, 24, tw.Lamp.qiSensor, dCount(tw.Lamp.dSensor, 24), tw.qdFilter_center, tw.qdFilter_width,
                    false, out[LIVE_LAMP]);
        // A material number of SHADE_TABLES or more has no table, and Princ then stays zero.
        if (r.iMaterial < static_cast<std::uint32_t>(SHADE_TABLES))
            vLive_principal(shades[r.iMaterial], out[LIVE_INNER], out[LIVE_RING], out[LIVE_PRINC]);
    } else if (dView == LIVE_VIEW_TWII) {
        // The TWII view fills only Princ, over its spectral list with the 413 nm extension
        // enabled.
        vLive_curve(Twii(pRecord).qfAdj, 16, twii.qdSensor_spec, dCount(twii.dSensor_spec, 16), twii.qdFilter_center,
                    twii.qdFilter_width, true, out[LIVE_PRINC]);
    }
}

// ---- channel groups ----------------------------------------------------------------------

int iLive_groups(std::uint32_t dView, const TW_setup &tw, const TWII_setup &twii, LIVE_group out[4])
{
    // Each group points into the setup, so the groups are valid only while that setup lives.
    if (dView == LIVE_VIEW_TW) {
        out[0] = {dCount(tw.qSpectrum[0].dSensor, 24), tw.qSpectrum[0].qiSensor};
        out[1] = {dCount(tw.qSpectrum[1].dSensor, 24), tw.qSpectrum[1].qiSensor};
        out[2] = {dCount(tw.Height.dSensor, 24), tw.Height.qiSensor};
        out[3] = {dCount(tw.Lamp.dSensor, 24), tw.Lamp.qiSensor};
        return 4;
    }
    if (dView == LIVE_VIEW_TWII) {
        out[0] = {dCount(twii.dSensor_spec, 16), twii.qdSensor_spec};
        out[1] = {dCount(twii.dSensor_LED, 16), twii.qdSensor_LED};
        return 2;
    }
    // For an unknown view out is left untouched and no groups are answered.
    return 0;
}

void vLive_channel_label(std::uint32_t dView, const TW_setup &tw, const TWII_setup &twii, std::uint32_t ch,
                         char (&sz)[32])
{
    sz[0] = 0;
    if (ch >= static_cast<std::uint32_t>(iLive_channels(dView))) {
        std::snprintf(sz, sizeof sz, "%2.2u ??", ch + 1);
        return;
    }
    if (dView == LIVE_VIEW_TW) {
        vView_tw_channel_label(tw, static_cast<int>(ch), sz);
        return;
    }
    char s[24];
    vView_twii_channel(twii, static_cast<int>(ch), s);
    // Only the text before the first tab is kept, prefixed with the 1-based number, so channel 3
    // gives "04 " and that text.
    const std::size_t n = std::strcspn(s, "\t");
    std::snprintf(sz, sizeof sz, "%2.2u %.*s", ch + 1, static_cast<int>(n), s);
}

// ---- plot geometry ------------------------------------------------------------------------

LIVE_rect Live_plot_area(const LIVE_rect &c)
{
    // Margins of 40 px left, 5 top, 10 right and 40 bottom leave room for the grid labels.
    return {c.left + 40, c.top + 5, c.right - 10, c.bottom - 40};
}

int iLive_curve_y(float v, const LIVE_rect &p, float fScale)
{
    // The 1.1 factor leaves headroom: height 200, scale 100 and v 50 give 90.9, so y is bottom -
    // 90.
    const float s = fScale * 1.1f;
    double d = s != 0.0f ? static_cast<double>(v) * (p.bottom - p.top) / s : 0.0;
    // Clamped before the int conversion so that huge values or tiny scales cannot overflow; y is
    // then kept inside the plot.
    if (d > 1e6) d = 1e6;
    if (d < -1e6) d = -1e6;
    int y = p.bottom - static_cast<int>(d);
    if (y < p.top) y = p.top;
    if (y > p.bottom) y = p.bottom;
    return y;
}

int iLive_bar_top(float v, const LIVE_rect &p, float fScale)
{
    // Unlike curves there is no headroom: v 50, scale 100 and height 200 put the top at bottom -
    // 100; a zero scale or a negative value gives the bottom.
    double d = fScale != 0.0f ? static_cast<double>(v) / fScale * (p.bottom - p.top) : 0.0;
    if (d > 1e6) d = 1e6;
    if (d < 0) d = 0;
    int y = p.bottom - static_cast<int>(d);
    if (y < p.top + 2) y = p.top + 2;
    return y;
}

std::uint32_t dLive_grid_step(float S)
{
    // The first threshold the scale reaches picks the step: a scale of 7000 gives 2000.
    if (S >= 100000) return 50000;
    if (S >= 50000) return 20000;
    if (S >= 10000) return 5000;
    if (S >= 5000) return 2000;
    if (S >= 1000) return 500;
    if (S >= 500) return 200;
    if (S >= 100) return 50;
    if (S >= 50) return 20;
    if (S >= 10) return 10;
    if (S >= 5) return 2;
    return 1;
}

int iLive_grid(const LIVE_rect &p, float S, LIVE_grid_line *out, int max)
{
    const int h = p.bottom - p.top;
    if (h <= 0 || S <= 0.0f) return 0;
    const std::uint32_t step = dLive_grid_step(S);
    // Kept in 64 bits so that adding steps cannot wrap before the row loop ends.
    std::uint64_t g = step;
    int n = 0;
    for (int r = 0; r < h && n < max; ++r) {
        // A line goes at the first row above a value's pixel height: height 200, scale 1000 and
        // step 500 put 500 at row 101; 1000 would need a row above 200, so one line results.
        if (static_cast<double>(g) * h / S < r) {
            out[n++] = {p.bottom - r, static_cast<std::uint32_t>(g)};
            g += step;
        }
    }
    return n;
}

void vLive_grid_label(std::uint32_t g, char (&sz)[16])
{
    // Values above 1000 print as truncated thousands: 1000 gives "1000", 1500 "1k", 5000 "5k".
    if (g <= 1000)
        std::snprintf(sz, sizeof sz, "%u", g);
    else
        std::snprintf(sz, sizeof sz, "%uk", g / 1000);
}

// ---- layout ---------------------------------------------------------------------------------

LIVE_layout Live_layout(int W, int H, bool bChart, bool bData, bool bSpectrum, int iChecked, std::uint32_t p)
{
    LIVE_layout L{};
    // The usable width leaves 100 px beyond the boxes.
    const int u = W - 100;
    if (!bChart) {
        // Without the chart, the header, values and plot shrink to 1 x 1 boxes and the table, when
        // shown, takes the whole width.
        L.header = L.values = L.plot = {1, 1, 2, 2};
        L.bScroll_bars = false;
        L.bTable = bData;
        L.bPrecision_on = bData;
        L.table = {10, 140, u, H - 165};
        return L;
    }
    L.bScroll_bars = true;
    if (bData && bSpectrum) {
        // The table gets 130 px per checked curve plus 50: width 800 and two curves give u 700, d
        // 310 and a plot 370 wide.
        const int d = 130 * iChecked + 50;
        L.bTable = L.bPrecision_on = true;
        // When the table leaves no room, the plot narrows to 30 px and the table starts at x 50.
        if (u <= d + 20) {
            L.header = {10, 140, 30, 12};
            L.values = {60, 155, 0, 12};
            L.plot = {10, 170, 30, H - 195};
            L.history = {10, H - 20, 30, 15};
            L.zoom = {30, 140, 15, H - 165};
            L.table = {50, 140, d, H - 165};
        } else {
            const int q = u - 20 - d;
            L.header = {10, 140, q, 15};
            L.values = {60, 155, q - 50, 15};
            L.plot = {10, 170, q, H - 195};
            L.history = {10, H - 20, q, 15};
            L.zoom = {q + 15, 140, 15, H - 165};
            L.table = {q + 35, 140, d, H - 165};
        }
        return L;
    }
    if (bData) {
        // The table width follows the precision: precision 3 gives 380 px, and the plot gets the
        // rest.
        const int d = (static_cast<int>(p) + 35) * 10, q = u - d;
        L.bTable = L.bPrecision_on = true;
        L.header = {10, 140, q - 15, 15};
        L.values = {60, 155, q - 65, 15};
        L.plot = {10, 170, q - 15, H - 195};
        L.zoom = {q - 3, 140, 15, H - 165};
        L.history = {10, H - 20, q - 15, 15};
        L.table = {q + 15, 140, d, H - 165};
        return L;
    }
    // Chart only: no table, and the plot takes the width up to the zoom bar.
    L.bTable = L.bPrecision_on = false;
    L.header = {10, 140, u - 25, 15};
    L.values = {60, 155, u - 75, 15};
    L.plot = {10, 170, u - 25, H - 195};
    L.zoom = {u - 10, 140, 15, H - 165};
    L.history = {10, H - 20, u - 25, 15};
    return L;
}

// ---- texts ----------------------------------------------------------------------------------

std::size_t dLive_spectrum_table(char *sz, std::size_t cap, const float curves[LIVE_CURVES][LIVE_BANDS],
                                 const bool bChecked[LIVE_CURVES], std::uint32_t p)
{
    std::size_t n = 0;
    // A zero capacity writes nothing, not even the terminator.
    if (cap == 0) return 0;
    sz[0] = 0;
    vPut(sz, cap, &n, "\t");
    for (int c = 0; c < LIVE_CURVES; ++c)
        if (bChecked[c]) vPut(sz, cap, &n, "%s\t%%\t", qszLive_curve[c]);
    vPut(sz, cap, &n, "\r\n");
    for (int i = 0; i < LIVE_BANDS; ++i) {
        // Each row starts with the band's wavelength, 400 + 10 x i.
        vPut(sz, cap, &n, "%d\t", 400 + 10 * i);
        for (int c = 0; c < LIVE_CURVES; ++c)
            if (bChecked[c]) vPut_fixed(sz, cap, &n, p, 4, "\t", curves[c][i]);
        vPut(sz, cap, &n, "\r\n");
    }
    return n;
}

std::size_t dLive_channel_table(char *sz, std::size_t cap, std::uint32_t dView, const TW_setup &tw,
                                const TWII_setup &twii, const float *qfValue, const LIVE_stats &s, std::uint32_t p)
{
    std::size_t n = 0;
    if (cap == 0) return 0;
    sz[0] = 0;
    if (dView == LIVE_VIEW_TW)
        vPut(sz, cap, &n, "Channel\t   Data\t    %%Dif\t    Min\t    Max\t    Ave\r\n");
    else if (dView == LIVE_VIEW_TWII)
        vPut(sz, cap, &n, "Channel\t    Data\t    %%Dif\t    Min\t    Max\t    Ave\r\n");
    else
        return n;
    LIVE_group g[4];
    const int ng = iLive_groups(dView, tw, twii, g);
    const std::uint32_t nch = static_cast<std::uint32_t>(iLive_channels(dView));
    for (int k = 0; k < ng; ++k) {
        for (std::uint32_t j = 0; j < g[k].n; ++j) {
            const std::uint32_t ch = g[k].qList[j];
            char label[32];
            vLive_channel_label(dView, tw, twii, ch, label);
            vPut(sz, cap, &n, "%s\t", label);
            // A listed number outside the record prints zeros; qfValue must hold the view's
            // channel count.
            const bool ok = ch < nch;
            vPut_fixed(sz, cap, &n, p, 5, "\t", ok ? qfValue[ch] : 0.0f);
            vPut_fixed(sz, cap, &n, p, 5, "\t", ok ? s.qfDif[ch] : 0.0f);
            vPut_fixed(sz, cap, &n, p, 5, "\t", ok ? s.qfMin[ch] : 0.0f);
            vPut_fixed(sz, cap, &n, p, 5, "\t", ok ? s.qfMax[ch] : 0.0f);
            vPut_fixed(sz, cap, &n, p, 5, "\r\n", ok ? s.qfAve[ch] : 0.0f);
        }
        vPut(sz, cap, &n, "\r\n");
    }
    return n;
}

void vLive_record_line(std::uint32_t dView, const void *pRecord, float fRate, char *szHeader, std::size_t hcap,
                       char *szValues, std::size_t vcap)
{
    if (hcap) szHeader[0] = 0;
    if (vcap) szValues[0] = 0;
    // Both texts are emptied first, so a null record leaves empty lines; snprintf writes nothing
    // for a zero capacity.
    if (!pRecord) return;
    if (dView == LIVE_VIEW_TW) {
        const TW_data &r = Tw(pRecord);
        std::snprintf(szHeader, hcap, "TW_data:   iState     dTime      iMat       bySwitch   byLamp     Rate");
        std::snprintf(szValues, vcap, "%4.4d      %4.4d\t   %4.4d      0x%2.2x\t   0x%2.2x\t   %5.1f",
                      static_cast<int>(r.iState), static_cast<int>(r.dTime), static_cast<int>(r.iMaterial), r.bySwitchh,
                      r.byLamp, static_cast<double>(fRate));
    } else if (dView == LIVE_VIEW_TWII) {
        const TWII_data &r = Twii(pRecord);
        std::snprintf(szHeader, hcap,
                      "TWII_data:   iState            dTime              iMat                 tLED                 "
                      "iButton             tSwitch            Rate");
        std::snprintf(szValues, vcap, "%8.8d      %8.8d\t   %8.8d      0x%8.8x      %8.8d        0x%8.8x       %5.1f",
                      static_cast<int>(r.iState), static_cast<int>(r.dTime), static_cast<int>(r.iMaterial), r.tLED,
                      static_cast<int>(r.iButton), r.tSwitch, static_cast<double>(fRate));
    }
}

// ---- sampling ---------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kTWII_rate[LIVE_RATES] = {1, 2, 3, 5, 10, 20, 30, 50, 100, 200, 300, 500, 1000};
constexpr std::uint32_t kTWII_samples[LIVE_RATES] = {50000, 25000, 16666, 10000, 5000, 3000, 2000,
                                                     1000,  500,   300,   200,   100,  50};
// Per line i, the first generation's sample time and pre-count exponent.
constexpr std::uint16_t kTW_time[LIVE_RATES] = {65534, 65534, 65534, 65534, 65534, 65534, 65534,
                                                32768, 16384, 8192,  4096,  2048,  1024};
constexpr std::uint16_t kTW_pre[LIVE_RATES] = {6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0};
} // namespace

void vLive_rate_text(std::uint32_t dKind, std::uint32_t i, char (&sz)[16])
{
    sz[0] = 0;
    if (i >= LIVE_RATES) return;
    // Kinds 3 and 4 show the TWII rate number; any other kind shows the first generation's rate in
    // Hz.
    if (dKind == 3 || dKind == 4) {
        std::snprintf(sz, sizeof sz, "%u", kTWII_rate[i]);
        return;
    }
    const double t = static_cast<double>(kTW_time[i]) * std::ldexp(1.0, kTW_pre[i]) * 665e-9;
    std::snprintf(sz, sizeof sz, "%5.1f", 1.0 / t);
}

std::uint32_t dLive_twii_samples(std::uint32_t i)
{
    return i < LIVE_RATES ? kTWII_samples[i] : 0;
}

std::uint32_t dLive_sampling_index(std::uint32_t dKind, std::uint32_t dComm_samples, std::uint16_t wSample_time,
                                   std::uint16_t wPre_count)
{
    for (std::uint32_t i = 0; i < LIVE_RATES; ++i) {
        if (dKind == 4) {
            if (kTWII_samples[i] <= dComm_samples) return i;
        } else if (kTW_time[i] == wSample_time && kTW_pre[i] == wPre_count) {
            return i;
        }
    }
    return 0;
}

// ---- scroll bars --------------------------------------------------------------------------------

bool bLive_bias_step(int iCode, int iPos, std::uint32_t dMax, std::uint16_t *pwBias, LIVE_scroll *pBar,
                     char (&szPercent)[16])
{
    // The bar runs opposite to the bias (position = dMax - bias), so a line up raises the bias.
    std::uint32_t bias = *pwBias;
    switch (iCode) {
    case LIVE_SB_LINEUP:
        if (bias < dMax) ++bias;
        break;
    case LIVE_SB_LINEDOWN:
        if (bias > 0) --bias;
        break;
    case LIVE_SB_THUMBTRACK:
    case LIVE_SB_THUMBPOSITION:
        // A thumb position at or past dMax gives bias 0, a negative one gives dMax.
        bias = iPos >= static_cast<int>(dMax) ? 0u : dMax - static_cast<std::uint32_t>(iPos < 0 ? 0 : iPos);
        break;
    // Any other code leaves bias, bar and text untouched and answers true.
    default: return true;
    }
    if (bias > dMax) bias = dMax;
    pBar->nMin = 0;
    pBar->nMax = static_cast<int>(dMax + dMax / 15);
    pBar->nPage = static_cast<int>(dMax / 15);
    pBar->nPos = static_cast<int>(dMax - bias);
    // The text is the bias as a percent of dMax: dMax 300 and bias 150 give "50%"; dMax 0 gives
    // "0%".
    std::snprintf(szPercent, sizeof szPercent, "%u%%", dMax ? bias * 100 / dMax : 0u);
    *pwBias = static_cast<std::uint16_t>(bias);
    return false;
}

namespace {

// The moves every bar of the view makes alike: a line up or down within the bar, the
// thumb to its position. False for any other code (the caller's own).
bool bLive_bar_move(int iCode, int iPos, LIVE_scroll &bar)
{
    switch (iCode) {
    case LIVE_SB_LINEUP:
        if (bar.nPos > 0) --bar.nPos;
        return true;
    case LIVE_SB_LINEDOWN:
        if (bar.nPos < bar.nMax) ++bar.nPos;
        return true;
    case LIVE_SB_THUMBTRACK:
    case LIVE_SB_THUMBPOSITION: bar.nPos = iPos; return true;
    default: return false;
    }
}

} // namespace

void vLive_zoom_step(int iCode, int iPos, float fMax, LIVE_scroll &bar, float *pfScale)
{
    // Codes the shared move does not handle fall to the zoom-specific TOP and BOTTOM cases; page
    // codes change nothing.
    if (!bLive_bar_move(iCode, iPos, bar)) {
        switch (iCode) {
        // Position 0 shows the largest scale, nMax.
        case LIVE_SB_TOP: bar.nPos = 0; break;
        case LIVE_SB_BOTTOM:
            bar.nMin = 0;
            bar.nMax = static_cast<int>(fMax);
            // The position is chosen so the current scale stays: maximum 1000 and scale 250 give
            // position 750 and a page of 50.
            bar.nPos = bar.nMax - static_cast<int>(*pfScale);
            bar.nPage = bar.nMax / 20;
            break;
        default: break;
        }
    }
    // A position outside the bar (a thumb message, a scale above the maximum) would
    // show a scale the bar cannot have.
    if (bar.nPos > bar.nMax) bar.nPos = bar.nMax;
    if (bar.nPos < 0) bar.nPos = 0;
    *pfScale = static_cast<float>(bar.nMax - bar.nPos);
}

int iLive_thumb_position(std::uint32_t dPos16, int iTrack_pos)
{
    // A 32-bit tracking position of 70000 (low bits 0x1170) with a message position of 0x1170
    // answers 70000; any other pairing answers the message's value.
    dPos16 &= 0xFFFFu;
    if ((static_cast<std::uint32_t>(iTrack_pos) & 0xFFFFu) == dPos16) return iTrack_pos;
    return static_cast<int>(dPos16);
}

void vLive_history_step(int iCode, int iPos, LIVE_history &h, LIVE_scroll &bar)
{
    if (!bLive_bar_move(iCode, iPos, bar)) {
        switch (iCode) {
        // Resets the bar from the counters with a page of 1, so each slot is one step.
        case LIVE_SB_TOP:
            bar.nMin = 0;
            bar.nMax = static_cast<int>(h.dSample_count);
            bar.nPos = static_cast<int>(h.dSample_index);
            bar.nPage = 1;
            break;
        // Bottom shows slot 0, the cleared slot before the first record.
        case LIVE_SB_BOTTOM: bar.nPos = 0; break;
        default: break;
        }
    }
    if (bar.nPos < 0) bar.nPos = 0;
    if (bar.nPos > static_cast<int>(h.dSample_count)) bar.nPos = static_cast<int>(h.dSample_count);
    // The clamped position becomes the shown slot, so later statistics and the history writes use
    // it.
    h.dSample_index = static_cast<std::uint32_t>(bar.nPos);
}

// ---- LED boxes ------------------------------------------------------------------------------------

std::uint32_t tLive_led_boxes(std::uint32_t t)
{
    // The boxes come out as bits 0 .. 5 in the order of qtLive_led_bit.
    std::uint32_t b = 0;
    if (t & 0x1000000) b |= 0x01;
    if (t & 0x100000) b |= 0x02;
    if (t & 0x2000000) b |= 0x04;
    if (t & 0x200002) b |= 0x08;
    if (t & 0x4000002) b |= 0x10;
    if (t & 0x8000002) b |= 0x20;
    return b;
}

std::uint32_t tLive_led_word(std::uint32_t tBoxes)
{
    std::uint32_t t = 0;
    // Box set 0x05 gives 0x1000000 | 0x2000000 = 0x3000000.
    for (int i = 0; i < 6; ++i)
        if (tBoxes & (1u << i)) t |= qtLive_led_bit[i];
    return t;
}
