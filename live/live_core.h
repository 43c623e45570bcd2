// The live data view's window-free core: the history of live data records, the
// channel values and their stability statistics, the spectrum curves built from the
// spectral channels, the scaling of values onto the plot, the grid, the layout of the
// view's controls, the numeric tables and the record line as text, the sampling
// levels, and the steps of the three scroll bars.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/command_block.h"
#include "model/shade_tables.h"
#include "model/tw_setup.h"
#include "model/twii_setup.h"

inline constexpr std::uint32_t LIVE_HISTORY = 1000; // records kept
inline constexpr int LIVE_BANDS = 31;               // 400 .. 700 nm in 10 nm steps
inline constexpr int LIVE_STATS = 31;               // statistics slots, one per channel number

// Which handpiece the view shows: none, first generation (TW_data), TWII (TWII_data).
enum : std::uint32_t { LIVE_VIEW_NONE = 0, LIVE_VIEW_TW = 1, LIVE_VIEW_TWII = 2 };
// The channel quantity chosen with the four radios.
enum : int { LIVE_Q_NONE = 0, LIVE_Q_FREQ = 1, LIVE_Q_RAW = 2, LIVE_Q_PERIOD = 3, LIVE_Q_NORM = 4 };
// The four spectrum curves.
enum : int { LIVE_INNER = 0, LIVE_RING = 1, LIVE_PRINC = 2, LIVE_LAMP = 3, LIVE_CURVES = 4 };
extern const char *const qszLive_curve[LIVE_CURVES]; // "Inner", "Ring", "Princ", "Lamp"

// Number of channels of a view's live record (24, 16, 0).
int iLive_channels(std::uint32_t dView);

// ---- history --------------------------------------------------------------------------

struct LIVE_history {
    TW_data qTW[LIVE_HISTORY];
    TWII_data qTWII[LIVE_HISTORY];
    std::uint32_t dSample_count; // number of the last recorded sample (0 .. 999)
    std::uint32_t dSample_index; // the sample shown (0 .. dSample_count)
};
// Starts the history afresh: both counters 0, every record cleared.
void vLive_history_clear(LIVE_history &h);
// Records one live record of the view (TW_data or TWII_data): both counters move on
// while there is room; at 999 the last slot is overwritten from then on.
void vLive_record(LIVE_history &h, std::uint32_t dView, const void *pRecord);
// The record of slot i of the view, null for view 0 or a slot past the history.
const void *pLive_slot(const LIVE_history &h, std::uint32_t dView, std::uint32_t i);

// ---- channel values and statistics ---------------------------------------------------

// The value of channel ch of a record by quantity. bWindow: the form used inside the
// stability window (there "Raw" of a first-generation record is qwFreq x 65536 / qwPer
// for qwFreq > 1, and of a TWII record qwFreq x samples / qwPer for any qwFreq).
float fLive_value(std::uint32_t dView, const void *pRecord, int ch, int iQuantity, std::uint32_t dSamples,
                  bool bWindow);

struct LIVE_stats {
    float qfMin[LIVE_STATS], qfMax[LIVE_STATS], qfAve[LIVE_STATS], qfDif[LIVE_STATS];
};
// Minimum, maximum, average and percent difference of every channel over the N slots
// ending at the shown one; all 0 unless N >= 1 and dSample_index > N.
void vLive_statistics(const LIVE_history &h, std::uint32_t dView, int iQuantity, std::uint32_t dSamples,
                      std::uint32_t N, LIVE_stats &s);

// ---- spectrum curves ------------------------------------------------------------------

// The reflectance curve (31 bands, 400 .. 700 nm) of the listed channels: v the
// record's channel values (qfAdj), list the n channel numbers (each below dChannels;
// a number outside ends the list), centre and width the filter tables (nm). With
// bExtend and no filter centre among the first n entries of the centre table below
// 438 nm, a point at 413 nm (width 25) with 0.95 of the first listed channel is put in
// front. Bands below the first filter repeat the first valid value.
void vLive_curve(const float *v, std::uint32_t dChannels, const std::uint32_t *list, std::uint32_t n,
                 const std::uint32_t *centre, const std::uint32_t *width, bool bExtend, float out[LIVE_BANDS]);
// Principal curve of the first generation from a shade table:
// Offset + GainInner x Inner + GainRing x Ring.
void vLive_principal(const TUVO_SHADE &t, const float inner[LIVE_BANDS], const float ring[LIVE_BANDS],
                     float out[LIVE_BANDS]);
// All four curves of a record. View 1: Inner, Ring, Lamp over the setup's lists, Princ
// from shade table iMaterial (0 when it is not 0..3). View 2: only Princ, over the
// spectral list with the 413 nm point. View 0: all zero.
void vLive_curves(std::uint32_t dView, const void *pRecord, const TW_setup &tw, const TWII_setup &twii,
                  const TUVO_SHADE (&shades)[SHADE_TABLES], float out[LIVE_CURVES][LIVE_BANDS]);

// ---- channel groups -------------------------------------------------------------------

struct LIVE_group {
    std::uint32_t n;            // listed channels (limited to the record's channel count)
    const std::uint32_t *qList; // channel numbers
};
// The channel groups of a view in display order (view 1: the two spectrometer lists,
// height, lamp; view 2: spectral, LED). Answers the number of groups.
int iLive_groups(std::uint32_t dView, const TW_setup &tw, const TWII_setup &twii, LIVE_group out[4]);
// A channel's label as the setup view shows it ("01 SpecI(438)", "S:438").
void vLive_channel_label(std::uint32_t dView, const TW_setup &tw, const TWII_setup &twii, std::uint32_t ch,
                         char (&sz)[32]);

// ---- plot geometry -------------------------------------------------------------------

struct LIVE_rect {
    int left, top, right, bottom;
};
// The plotting area inside the plot control's rectangle.
LIVE_rect Live_plot_area(const LIVE_rect &control);
// Vertical position of a curve value: bottom - trunc(v x height / (scale x 1.1)),
// limited to the plot.
int iLive_curve_y(float v, const LIVE_rect &plot, float fScale);
// Top of a channel bar: bottom - trunc(v / scale x height), not above top + 2 nor
// below the bottom.
int iLive_bar_top(float v, const LIVE_rect &plot, float fScale);
// Grid step of a scale.
std::uint32_t dLive_grid_step(float fScale);
struct LIVE_grid_line {
    int y;
    std::uint32_t g; // value at the line
};
// The Y grid lines of a scale (at most max), bottom up; answers their number.
int iLive_grid(const LIVE_rect &plot, float fScale, LIVE_grid_line *out, int max);
// A grid label: "%d" up to 1000, "%dk" of thousands above.
void vLive_grid_label(std::uint32_t g, char (&sz)[16]);

// ---- layout ---------------------------------------------------------------------------

struct LIVE_box {
    int x, y, w, h;
};
struct LIVE_layout {
    LIVE_box header, values, plot, history, zoom, table;
    bool bScroll_bars;  // both scroll bars shown
    bool bTable;        // the numeric table shown
    bool bPrecision_on; // the precision box enabled
};
// Positions of the view's controls for a client of W x H pixels.
LIVE_layout Live_layout(int W, int H, bool bChart, bool bData, bool bSpectrum, int iChecked_curves,
                        std::uint32_t dPrecision);

// ---- texts ----------------------------------------------------------------------------

// The spectrum table: a header of the checked curves, then one row per band.
// Answers the length; the text is cut at cap - 1.
std::size_t dLive_spectrum_table(char *sz, std::size_t cap, const float curves[LIVE_CURVES][LIVE_BANDS],
                                 const bool bChecked[LIVE_CURVES], std::uint32_t dPrecision);
// The channel table: the header, then per group and listed channel its label, value,
// %Dif, Min, Max and Ave; an empty line after each group.
std::size_t dLive_channel_table(char *sz, std::size_t cap, std::uint32_t dView, const TW_setup &tw,
                                const TWII_setup &twii, const float *qfValue, const LIVE_stats &s,
                                std::uint32_t dPrecision);
// The record line's header and values of a record and the sample rate.
void vLive_record_line(std::uint32_t dView, const void *pRecord, float fRate, char *szHeader, std::size_t hcap,
                       char *szValues, std::size_t vcap);

// ---- sampling ---------------------------------------------------------------------------

inline constexpr std::uint32_t LIVE_RATES = 13;
// Text of line i of the "Rate:" box for a link kind ("%5.1f" Hz of the first
// generation's sampling level, "%d" of the TWII rates).
void vLive_rate_text(std::uint32_t dKind, std::uint32_t i, char (&sz)[16]);
// Sample count of TWII rate line i.
std::uint32_t dLive_twii_samples(std::uint32_t i);
// The rate line that matches the handpiece's sampling: kind 4 from its number of
// samples, other kinds from the PS block's sample time and pre-count; 0 when none.
std::uint32_t dLive_sampling_index(std::uint32_t dKind, std::uint32_t dComm_samples, std::uint16_t wSample_time,
                                   std::uint16_t wPre_count);

// ---- scroll bars ----------------------------------------------------------------------

// Scroll codes, as the window system numbers them.
enum : int {
    LIVE_SB_LINEUP = 0,
    LIVE_SB_LINEDOWN = 1,
    LIVE_SB_PAGEUP = 2,
    LIVE_SB_PAGEDOWN = 3,
    LIVE_SB_THUMBPOSITION = 4,
    LIVE_SB_THUMBTRACK = 5,
    LIVE_SB_TOP = 6,
    LIVE_SB_BOTTOM = 7,
    LIVE_SB_ENDSCROLL = 8
};
struct LIVE_scroll {
    int nMin, nMax, nPage, nPos;
};
// The bias bar: the new bias of a scroll code; the bar's scroll information and the
// percentage text. Answers true when the code asks to send the bias (the user let go).
bool bLive_bias_step(int iCode, int iPos, std::uint32_t dMax, std::uint16_t *pwBias, LIVE_scroll *pBar,
                     char (&szPercent)[16]);
// The zoom bar: its new information and the view's new scale (nMax - position).
// SB_BOTTOM resets the bar from the view's maximum and scale.
// A thumb position is kept between 0 and nMax, so the scale never leaves 0 .. nMax.
void vLive_zoom_step(int iCode, int iPos, float fMax, LIVE_scroll &bar, float *pfScale);
// The thumb position of a scroll message, whose 16 bits cannot hold a position above
// 65535: the bar's 32-bit tracking position when its low 16 bits are the message's,
// else the message's position read without sign.
int iLive_thumb_position(std::uint32_t dPos16, int iTrack_pos);
// The history bar: its new information and the shown slot. SB_TOP resets it from the
// history's counters.
void vLive_history_step(int iCode, int iPos, LIVE_history &h, LIVE_scroll &bar);

// ---- LED boxes ------------------------------------------------------------------------

// Bits of the six TWII LED boxes "1" .. "6".
extern const std::uint32_t qtLive_led_bit[6];
inline constexpr std::uint32_t LIVE_LED_INNER = 0x300000;
inline constexpr std::uint32_t LIVE_LED_OUTER = 0xF000000;
// Which boxes are checked for a record's tLED (view 2), as a 6-bit set.
std::uint32_t tLive_led_boxes(std::uint32_t tLED);
// The LED word of a 6-bit set of checked boxes.
std::uint32_t tLive_led_word(std::uint32_t tBoxes);
