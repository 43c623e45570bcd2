// The live data view's core on hand-laid records: the history across its end at
// 1000, the stability statistics, the spectrum curves and the principal curve, the
// scaling onto the plot and its grid, the layout, the tables and the record line,
// the sampling levels, the scroll steps and the LED boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "live/live_core.h"

namespace {

// Each test gets its own history, cleared so the sample count and index start at 0, and a fresh
// one per test keeps one test's records out of the next.
std::unique_ptr<LIVE_history> New_history()
{
    auto h = std::make_unique<LIVE_history>();
    vLive_history_clear(*h);
    return h;
}

// dTime marks each record so a test can tell which slot holds which record; only channel 3 is
// filled, with the frequency the statistics read and a period of 1000.
TWII_data Twii_record(std::uint32_t time, std::uint16_t freq3)
{
    TWII_data r{};
    r.dTime = time;
    r.qwFreq[3] = freq3;
    r.qwPer[3] = 1000;
    return r;
}

// Times 1 .. 1005 go in one by one. Count and index stop at 999, so records 999 to 1005 each land
// in slot 999 and only the newest, 1005, stays there.
TEST(Live_history, Keeps_records_in_order_and_overwrites_the_last_slot_after_999)
{
    auto h = New_history();
    for (std::uint32_t t = 1; t <= 1005; ++t) {
        TWII_data r = Twii_record(t, 0);
        vLive_record(*h, LIVE_VIEW_TWII, &r);
    }
    // Six records past 999 leave both counters at 999.
    EXPECT_EQ(h->dSample_count, 999u);
    EXPECT_EQ(h->dSample_index, 999u);
    // Slot 0 is never written by a live record; slots 1 .. 998 hold records 1 .. 998.
    for (std::uint32_t i = 1; i < 999; ++i) ASSERT_EQ(h->qTWII[i].dTime, i) << "slot " << i;
    EXPECT_EQ(h->qTWII[999].dTime, 1005u) << "the last slot holds the newest record";
    EXPECT_EQ(h->qTW[5].dTime, 0u) << "the other generation's history is untouched";
}

TEST(Live_history, A_record_of_no_view_changes_nothing)
{
    auto h = New_history();
    TWII_data r = Twii_record(7, 0);
    // LIVE_VIEW_NONE belongs to no generation, so the record is dropped and pLive_slot has no slot
    // to return.
    vLive_record(*h, LIVE_VIEW_NONE, &r);
    EXPECT_EQ(h->dSample_count, 0u);
    EXPECT_EQ(pLive_slot(*h, LIVE_VIEW_NONE, 0), nullptr);
}

// Channel 2 of each record is read with 400 as the sample count, and the last flag picks the
// window form of the raw value. For example, TW raw is 2 x 65536 / 4 = 32768 without the window
// and 3 x 65536 / 4 = 49152 with it; TWII raw is 300 x 400 / 600 = 200.
TEST(Live_values, Each_quantity_of_a_channel)
{
    TW_data tw{};
    tw.qwFreq[2] = 3;
    tw.qwPer[2] = 4;
    tw.qfAdj[2] = 12.5f;
    TW_data tw1{};
    tw1.qwFreq[2] = 1;
    tw1.qwPer[2] = 4;
    TWII_data ii{};
    ii.qwFreq[2] = 300;
    ii.qwPer[2] = 600;
    ii.qfAdj[2] = 7.0f;
    const struct {
        std::uint32_t view;
        const void *rec;
        int q;
        bool window;
        float want;
    } q[] = {
        {LIVE_VIEW_TW, &tw, LIVE_Q_FREQ, false, 3.0f},
        {LIVE_VIEW_TW, &tw, LIVE_Q_PERIOD, false, 4.0f},
        {LIVE_VIEW_TW, &tw, LIVE_Q_NORM, false, 12.5f},
        {LIVE_VIEW_TW, &tw, LIVE_Q_RAW, false, 2.0f * 65536.0f / 4.0f},  // (freq - 1) x 65536 / per
        {LIVE_VIEW_TW, &tw, LIVE_Q_RAW, true, 3.0f * 65536.0f / 4.0f},   // freq x 65536 / per
        {LIVE_VIEW_TW, &tw1, LIVE_Q_RAW, true, 0.0f},                    // freq 1: 0 in the window
        {LIVE_VIEW_TWII, &ii, LIVE_Q_RAW, false, 300.0f * 400.0f / 600}, // freq x samples / per
        {LIVE_VIEW_TWII, &ii, LIVE_Q_NORM, false, 7.0f},
        {LIVE_VIEW_TWII, &ii, LIVE_Q_NONE, false, 0.0f},
    };
    for (const auto &c : q) {
        // Several rows share a view and a record, so each failure is labelled with its quantity
        // code.
        SCOPED_TRACE(c.q);
        EXPECT_FLOAT_EQ(fLive_value(c.view, c.rec, 2, c.q, 400, c.window), c.want);
    }
    // Channel 16 lies past the channels of a record, so the value is 0.
    EXPECT_EQ(fLive_value(LIVE_VIEW_TWII, &ii, 16, LIVE_Q_FREQ, 0, false), 0.0f) << "channel past the record";
}

// Each record carries the same number as its time and its channel-3 frequency, so slots 1 .. 5
// hold 100, 110, 90, 120 and 80.
TEST(Live_statistics, Minimum_maximum_average_and_difference_over_the_window)
{
    auto h = New_history();
    const std::uint16_t v[] = {100, 110, 90, 120, 80};
    for (std::uint16_t f : v) {
        TWII_data r = Twii_record(f, f);
        vLive_record(*h, LIVE_VIEW_TWII, &r);
    }
    ASSERT_EQ(h->dSample_index, 5u); // slots 1 .. 5
    LIVE_stats s;
    vLive_statistics(*h, LIVE_VIEW_TWII, LIVE_Q_FREQ, 0, 3, s); // slots 3, 4, 5: 90, 120, 80
    EXPECT_FLOAT_EQ(s.qfMin[3], 80.0f);
    EXPECT_FLOAT_EQ(s.qfMax[3], 120.0f);
    // The average is (90 + 120 + 80) / 3 = 96.667. The difference is the spread as a percentage of
    // it: 40 x 100 / 96.667 = 41.38.
    EXPECT_NEAR(s.qfAve[3], 96.6667f, 1e-3);
    EXPECT_NEAR(s.qfDif[3], 40.0f * 100.0f / 96.6667f, 1e-3);
    EXPECT_EQ(s.qfMin[4], 0.0f) << "a channel that reads 0 has no spread";
    EXPECT_EQ(s.qfDif[4], 0.0f) << "average 0: difference 0";

    // The shown sample decides the window: browsing back moves it.
    h->dSample_index = 4; // slots 2, 3, 4: 110, 90, 120
    // With the shown sample at slot 4, the same window of three covers slots 2 .. 4, so the
    // minimum rises from 80 to 90.
    vLive_statistics(*h, LIVE_VIEW_TWII, LIVE_Q_FREQ, 0, 3, s);
    EXPECT_FLOAT_EQ(s.qfMin[3], 90.0f);
    EXPECT_FLOAT_EQ(s.qfMax[3], 120.0f);
}

// Three records sit in slots 1 .. 3 with frequencies 100, 200 and 300.
TEST(Live_statistics, Zero_without_a_window_or_with_too_few_samples)
{
    auto h = New_history();
    for (std::uint16_t f = 1; f <= 3; ++f) {
        TWII_data r = Twii_record(f, static_cast<std::uint16_t>(100 * f));
        vLive_record(*h, LIVE_VIEW_TWII, &r);
    }
    // Windows of 0, 3 and 4 all give zeros, because the shown index 3 must be greater than the
    // window, as the call with 2 below shows.
    for (std::uint32_t N : {0u, 3u, 4u}) {
        SCOPED_TRACE(N);
        LIVE_stats s;
        vLive_statistics(*h, LIVE_VIEW_TWII, LIVE_Q_FREQ, 0, N, s);
        EXPECT_EQ(s.qfMin[3], 0.0f);
        EXPECT_EQ(s.qfMax[3], 0.0f);
        EXPECT_EQ(s.qfAve[3], 0.0f);
    }
    LIVE_stats s;
    vLive_statistics(*h, LIVE_VIEW_TWII, LIVE_Q_FREQ, 0, 2, s); // index 3 > 2
    // Slots 2 and 3 hold 200 and 300, which average to 250.
    EXPECT_FLOAT_EQ(s.qfAve[3], 250.0f);
}

// Three channels at 450, 500 and 550 nm (width 20) reading 40, 50 and 60 %.
struct Curve_case {
    // Values are in hundredths of a percent: 4000 comes out of the curve as 40.
    float v[16]{};
    std::uint32_t centre[16]{}, width[16]{}, list[16]{};
    Curve_case()
    {
        // Channels outside the list are centred at 600 nm and above, so only the listed three
        // shape the curve.
        for (int i = 0; i < 16; ++i) {
            centre[i] = 600 + static_cast<std::uint32_t>(i);
            width[i] = 20;
        }
        centre[0] = 450;
        centre[1] = 500;
        centre[2] = 550;
        v[0] = 4000;
        v[1] = 5000;
        v[2] = 6000;
        list[0] = 0;
        list[1] = 1;
        list[2] = 2;
    }
};

// Band i lies at 400 + 10 i nm. Segment 1 rises 10 over 50 nm, 0.2 per nm, so 440 nm (half a width
// below 450) gives 38 and 460 gives 42. Segment 2 gives 56 at 530, and 560 (half a width past 550)
// gives 62.
TEST(Live_curve, Interpolates_between_filters_and_repeats_the_first_value_below_them)
{
    Curve_case c;
    float out[LIVE_BANDS];
    // 16 is the record's channel count and 3 the list length; false leaves out the 413 nm point.
    vLive_curve(c.v, 16, c.list, 3, c.centre, c.width, false, out);
    // 440 nm lies inside the first filter's half width: extrapolated along segment 1.
    EXPECT_FLOAT_EQ(out[4], 38.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], 38.0f) << "band " << 400 + 10 * i << " repeats 440 nm";
    EXPECT_FLOAT_EQ(out[5], 40.0f);  // 450: the point itself
    EXPECT_FLOAT_EQ(out[6], 42.0f);  // 460: on segment 1
    EXPECT_FLOAT_EQ(out[10], 50.0f); // 500
    EXPECT_FLOAT_EQ(out[13], 56.0f); // 530: on segment 2
    EXPECT_FLOAT_EQ(out[15], 60.0f); // 550
    EXPECT_FLOAT_EQ(out[16], 62.0f); // 560: beyond the last filter, up to its half width
    for (int i = 17; i < LIVE_BANDS; ++i) EXPECT_FLOAT_EQ(out[i], 62.0f) << "band " << 400 + 10 * i;
}

// With the flag set and no filter below 438 nm, a point at 413 nm carrying 38 leads the curve. Its
// slope to 450 is 2 / 37 per nm, so 410 nm reads about 37.84 and 430 nm about 38.92.
TEST(Live_curve, The_413_nm_point_leads_the_curve_when_no_filter_lies_below_438)
{
    Curve_case c;
    float out[LIVE_BANDS];
    vLive_curve(c.v, 16, c.list, 3, c.centre, c.width, true, out);
    const float slope = (40.0f - 38.0f) / (450.0f - 413.0f);
    EXPECT_NEAR(out[1], 38.0f + (410.0f - 413.0f) * slope, 1e-4); // before the extension point
    EXPECT_NEAR(out[0], out[1], 1e-6) << "400 nm lies below 413 - 12.5 and repeats 410";
    EXPECT_NEAR(out[3], 38.0f + (430.0f - 413.0f) * slope, 1e-4); // between 413 and 450
    EXPECT_FLOAT_EQ(out[5], 40.0f);

    // Filters at 410, 420 and 440 nm put one below 438, so the 413 nm point is left out.
    c.centre[1] = 420; // a filter below 438 among the first three: no extension
    c.centre[0] = 410;
    c.centre[2] = 440;
    vLive_curve(c.v, 16, c.list, 3, c.centre, c.width, true, out);
    EXPECT_FLOAT_EQ(out[1], 40.0f) << "410 nm is the first channel's own point";
}

// An empty list and a list of 41 entries both leave every band at 0, while a single channel gives
// 40 in every band.
TEST(Live_curve, Empty_or_oversized_lists_give_zero_and_a_single_point_is_flat)
{
    Curve_case c;
    float out[LIVE_BANDS];
    vLive_curve(c.v, 16, c.list, 0, c.centre, c.width, false, out);
    for (float f : out) EXPECT_EQ(f, 0.0f);
    vLive_curve(c.v, 16, c.list, 41, c.centre, c.width, false, out);
    for (float f : out) EXPECT_EQ(f, 0.0f);
    vLive_curve(c.v, 16, c.list, 1, c.centre, c.width, false, out);
    for (float f : out) EXPECT_FLOAT_EQ(f, 40.0f);
    c.list[1] = 99; // a channel number outside the record ends the list
    vLive_curve(c.v, 16, c.list, 3, c.centre, c.width, false, out);
    // Only channel 0 remains, so even 500 nm, channel 1's own point, reads 40.
    EXPECT_FLOAT_EQ(out[10], 40.0f);
}

// Material 2's table has offset 1, inner gain 0.5 and ring gain 0.25 in every band, so the
// principal curve at 400 nm is 1 + 0.5 x 40 + 0.25 x 80 = 41.
TEST(Live_curve, Principal_curve_of_the_first_generation_from_the_material_table)
{
    // Static storage outlives a single run of the test body, so memset clears the tables each
    // time.
    static TUVO_SHADE shades[SHADE_TABLES];
    std::memset(shades, 0, sizeof shades);
    for (int i = 0; i < LIVE_BANDS; ++i) {
        shades[2].qfOffset[i] = 1.0f;
        shades[2].qfGain_inner[i] = 0.5f;
        shades[2].qfGain_ring[i] = 0.25f;
    }
    static TW_setup tw;
    std::memset(&tw, 0, sizeof tw);
    for (int i = 0; i < 24; ++i) {
        tw.qdFilter_center[i] = 400 + 10 * static_cast<std::uint32_t>(i);
        tw.qdFilter_width[i] = 10;
    }
    // Spectrum 0 reads sensor 3, which gives the inner curve, and spectrum 1 reads sensor 4, which
    // gives the ring curve.
    tw.qSpectrum[0].dSensor = 1;
    tw.qSpectrum[0].qiSensor[0] = 3;
    tw.qSpectrum[1].dSensor = 1;
    tw.qSpectrum[1].qiSensor[0] = 4;
    TW_data r{};
    r.qfAdj[3] = 4000; // inner 40 %
    r.qfAdj[4] = 8000; // ring 80 %
    r.iMaterial = 2;
    // Static storage zero-initializes the second-generation setup passed alongside.
    static TWII_setup twii;
    float curves[LIVE_CURVES][LIVE_BANDS];
    vLive_curves(LIVE_VIEW_TW, &r, tw, twii, shades, curves);
    EXPECT_FLOAT_EQ(curves[LIVE_INNER][0], 40.0f);
    EXPECT_FLOAT_EQ(curves[LIVE_RING][0], 80.0f);
    EXPECT_FLOAT_EQ(curves[LIVE_PRINC][0], 1.0f + 20.0f + 20.0f);
    r.iMaterial = 4;
    vLive_curves(LIVE_VIEW_TW, &r, tw, twii, shades, curves);
    EXPECT_EQ(curves[LIVE_PRINC][0], 0.0f) << "no table for material 4";
}

// The plot's 220 pixels span 11/10 of the scale, so a value at the scale sits 20 pixels, one
// eleventh, below the top: 225 - 200 = 25. Bars map the scale to the full 220 pixels, so 50
// reaches 225 - 110.
TEST(Live_plot, A_value_at_the_scale_reaches_one_eleventh_below_the_top)
{
    const LIVE_rect p = Live_plot_area({0, 0, 150, 265}); // plot 40..140 x 5..225 (220 high)
    EXPECT_EQ(p.left, 40);
    EXPECT_EQ(p.bottom, 225);
    EXPECT_EQ(iLive_curve_y(100.0f, p, 100.0f), 225 - 200);
    EXPECT_EQ(iLive_curve_y(0.0f, p, 100.0f), 225);
    EXPECT_EQ(iLive_curve_y(1000.0f, p, 100.0f), p.top) << "limited to the plot";
    EXPECT_EQ(iLive_curve_y(-5.0f, p, 100.0f), p.bottom);
    EXPECT_EQ(iLive_bar_top(50.0f, p, 100.0f), 225 - 110) << "bars use the plain scale";
    // A bar past the scale stops 2 pixels below the top.
    EXPECT_EQ(iLive_bar_top(500.0f, p, 100.0f), p.top + 2);
}

TEST(Live_plot, Grid_steps_and_lines)
{
    const struct {
        float s;
        std::uint32_t step;
    } q[] = {{100000, 50000}, {99999, 20000}, {10000, 5000}, {5000, 2000}, {1000, 500}, {500, 200},
             {100, 50},       {50, 20},       {10, 10},      {5, 2},       {4.9f, 1},   {0.5f, 1}};
    // Each row pairs a scale with the grid step chosen for it. The step drops from 50000 to 20000
    // just below a scale of 100000, and scales under 5 take a step of 1.
    for (const auto &c : q) EXPECT_EQ(dLive_grid_step(c.s), c.step) << c.s;
    const LIVE_rect p{0, 0, 100, 100};
    LIVE_grid_line g[20];
    const int n = iLive_grid(p, 100.0f, g, 20); // step 50, one pixel per unit
    ASSERT_EQ(n, 1);
    EXPECT_EQ(g[0].g, 50u);
    // The single line at 50 lands at 100 - 51 = 49, not at 50.
    EXPECT_EQ(g[0].y, 100 - 51);
    const int k = iLive_grid(p, 10000.0f, g, 20); // step 5000
    ASSERT_EQ(k, 1);
    // A step of 5000 is labelled 5k, while 1000 prints in full.
    char sz[16];
    vLive_grid_label(g[0].g, sz);
    EXPECT_STREQ(sz, "5k");
    vLive_grid_label(1000, sz);
    EXPECT_STREQ(sz, "1000");
}

TEST(Live_layout, Controls_for_each_choice_of_chart_and_data)
{
    // u = W - 100 = 617 is the width the layout shares out. For example, one curve leaves a table
    // 180 wide, a plot of u - 200 = 417, and puts the table at 417 + 35 = 452.
    const int W = 717, H = 560, u = W - 100;
    // Without the chart, the table takes all of u and the plot shrinks to 2 pixels.
    LIVE_layout L = Live_layout(W, H, false, true, true, 4, 1);
    EXPECT_FALSE(L.bScroll_bars);
    EXPECT_TRUE(L.bTable);
    EXPECT_EQ(L.plot.w, 2);
    EXPECT_EQ(L.table.w, u);

    // Without the table, the plot fills u less 25 and the height less 195, and the zoom bar sits
    // 10 in from the right of u.
    L = Live_layout(W, H, true, false, true, 4, 1);
    EXPECT_TRUE(L.bScroll_bars);
    EXPECT_FALSE(L.bTable);
    EXPECT_FALSE(L.bPrecision_on);
    EXPECT_EQ(L.plot.x, 10);
    EXPECT_EQ(L.plot.w, u - 25);
    EXPECT_EQ(L.plot.h, H - 195);
    EXPECT_EQ(L.zoom.x, u - 10);

    L = Live_layout(W, H, true, true, true, 1, 1); // one curve: d = 180, q = u - 200
    EXPECT_EQ(L.plot.w, u - 200);
    EXPECT_EQ(L.table.x, u - 200 + 35);
    EXPECT_EQ(L.table.w, 180);

    // At W 600, u is 500, which is not more than 590, so four curves leave the plot only 30 wide
    // and the table starts at 50.
    L = Live_layout(600, H, true, true, true, 4, 1); // too narrow for four curves: u 500 <= 590
    EXPECT_EQ(L.plot.w, 30);
    EXPECT_EQ(L.table.x, 50);

    // Channel data takes a table 380 wide, leaving the plot u - 395 = 222.
    L = Live_layout(W, H, true, true, false, 0, 3); // channels: d = 380
    EXPECT_EQ(L.table.w, 380);
    EXPECT_EQ(L.plot.w, u - 380 - 15);
    EXPECT_EQ(L.zoom.x, u - 380 - 3);
}

TEST(Live_texts, Spectrum_table_names_the_checked_curves)
{
    float c[LIVE_CURVES][LIVE_BANDS] = {};
    for (int i = 0; i < LIVE_BANDS; ++i) {
        c[LIVE_RING][i] = 10.0f + i;
        c[LIVE_PRINC][i] = 50.25f;
    }
    // Only the checked ring and principal curves get columns, each followed by a % column. Rows
    // run from 400 to 700 nm, so the ring reads 10 + 30 = 40 in band 30.
    const bool checked[LIVE_CURVES] = {false, true, true, false};
    char sz[4000];
    dLive_spectrum_table(sz, sizeof sz, c, checked, 2);
    const std::string s = sz;
    EXPECT_EQ(s.substr(0, s.find("\r\n")), "\tRing\t%\tPrinc\t%\t");
    EXPECT_NE(s.find("\r\n400\t   10.00\t   50.25\t\r\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\n700\t   40.00\t   50.25\t\r\n"), std::string::npos) << s;
}

TEST(Live_texts, Channel_table_lists_the_groups_with_labels_and_statistics)
{
    static TWII_setup twii;
    std::memset(&twii, 0, sizeof twii);
    twii.qtType[0] = 0x1;
    twii.qtType[11] = 0x100;
    twii.qdFilter_center[0] = 438;
    twii.qdFilter_center[11] = 450;
    twii.dSensor_spec = 1;
    twii.qdSensor_spec[0] = 0;
    twii.dSensor_LED = 1;
    twii.qdSensor_LED[0] = 11;
    static TW_setup tw;
    float v[24] = {};
    v[0] = 1234.5f;
    v[11] = 123456.0f; // beyond five integer digits
    LIVE_stats s{};
    s.qfDif[0] = 1.5f;
    s.qfMin[0] = 1200;
    s.qfMax[0] = 1250;
    s.qfAve[0] = 1230;
    char sz[4000];
    // Channel 1 is the one spectrum sensor and channel 12 the one LED sensor. Each row gives the
    // 1-based channel number, a letter and the filter centre, then the value and the statistics to
    // one decimal.
    dLive_channel_table(sz, sizeof sz, LIVE_VIEW_TWII, tw, twii, v, s, 1);
    const std::string t = sz;
    EXPECT_EQ(t.substr(0, t.find("\r\n") + 2), "Channel\t    Data\t    %Dif\t    Min\t    Max\t    Ave\r\n");
    // The spectrum group ends with an empty line before the LED group.
    EXPECT_NE(t.find("01 S:438\t  1234.5\t     1.5\t  1200.0\t  1250.0\t  1230.0\r\n\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("12 L:450\t*"), std::string::npos) << "an oversized value prints as asterisks: " << t;
}

TEST(Live_texts, Record_line_of_both_generations)
{
    char h[300], v[300];
    TW_data tw{};
    tw.iState = 20;
    tw.dTime = 1234;
    tw.byLamp = 0x6;
    // The first generation prints iState as four digits, the lamp byte in hex and the rate to one
    // decimal. The second prints its LED word as eight hex digits, and no view leaves the header
    // empty.
    vLive_record_line(LIVE_VIEW_TW, &tw, 4.5f, h, sizeof h, v, sizeof v);
    EXPECT_STREQ(h, "TW_data:   iState     dTime      iMat       bySwitch   byLamp     Rate");
    EXPECT_STREQ(v, "0020      1234\t   0000      0x00\t   0x06\t     4.5");
    TWII_data ii{};
    ii.tLED = 0x300000;
    vLive_record_line(LIVE_VIEW_TWII, &ii, 10.0f, h, sizeof h, v, sizeof v);
    EXPECT_NE(std::string(v).find("0x00300000"), std::string::npos) << v;
    vLive_record_line(LIVE_VIEW_NONE, &ii, 0, h, sizeof h, v, sizeof v);
    EXPECT_STREQ(h, "");
}

TEST(Live_sampling, Rate_lines_and_the_index_of_the_handpiece_sampling)
{
    char sz[16];
    vLive_rate_text(1, 0, sz);
    EXPECT_STREQ(sz, "  0.4");
    vLive_rate_text(1, 12, sz);
    EXPECT_STREQ(sz, "1468.5");
    vLive_rate_text(4, 12, sz);
    EXPECT_STREQ(sz, "1000");
    // A first count of 480 maps to index 9 and one of 10 to index 0.
    EXPECT_EQ(dLive_sampling_index(4, 480, 0, 0), 9u) << "first count at most 480: 300";
    EXPECT_EQ(dLive_sampling_index(4, 10, 0, 0), 0u);
    EXPECT_EQ(dLive_sampling_index(1, 0, 0x8000, 0), 7u);
    EXPECT_EQ(dLive_sampling_index(2, 0, 0xFFFE, 3), 3u);
    EXPECT_EQ(dLive_sampling_index(1, 0, 0x1234, 0), 0u);
}

TEST(Live_scroll, Dragging_the_black_thumb_moves_the_percentage_and_letting_go_sends)
{
    std::uint16_t bias = 1024;
    LIVE_scroll bar{};
    char pc[16];
    // The bar runs opposite to the bias. Position 2048 - 512 with a maximum of 2048 leaves a bias
    // of 512, which is 25 % of 2048, and the bar's maximum grows by 2048 / 15 = 136 to 2184.
    EXPECT_FALSE(bLive_bias_step(LIVE_SB_THUMBTRACK, 2048 - 512, 2048, &bias, &bar, pc));
    EXPECT_EQ(bias, 512);
    EXPECT_STREQ(pc, "25%");
    EXPECT_EQ(bar.nMax, 2048 + 2048 / 15);
    EXPECT_EQ(bar.nPos, 2048 - 512);
    EXPECT_FALSE(bLive_bias_step(LIVE_SB_THUMBPOSITION, 3000, 2048, &bias, &bar, pc));
    EXPECT_EQ(bias, 0) << "a position past the maximum is 0";
    bias = 3840;
    EXPECT_FALSE(bLive_bias_step(LIVE_SB_LINEUP, 0, 3840, &bias, &bar, pc));
    EXPECT_EQ(bias, 3840) << "not beyond the maximum";
    // Only the end of a scroll returns true, the point at which the bias is sent; tracking and the
    // other steps only move it.
    EXPECT_TRUE(bLive_bias_step(LIVE_SB_ENDSCROLL, 0, 3840, &bias, &bar, pc));
    EXPECT_EQ(bias, 3840);
}

TEST(Live_scroll, Thumb_position_of_16_bits_widened_to_the_bar)
{
    struct Case {
        std::uint32_t dPos16;
        int iTrack, iExpected;
    };
    const Case qCases[] = {
        {40000, 40000, 40000},             // above 32767: not negative
        {999999 & 0xFFFF, 999999, 999999}, // above 65535: the tracking position
        {123, 123, 123},
        {40000, -1, 40000},      // no tracking position: the 16 bits without sign
        {500, 70000, 500},       // a tracking position of another move is not taken
        {0xFFFF0000u | 7, 7, 7}, // only the low 16 bits of the message count
    };
    // Only the low 16 bits of the message position count. The tracking position replaces them when
    // its own low 16 bits agree, which recovers values above 65535 and keeps 40000 from turning
    // negative.
    for (const Case &c : qCases) EXPECT_EQ(iLive_thumb_position(c.dPos16, c.iTrack), c.iExpected) << c.dPos16;
}

TEST(Live_scroll, Zoom_and_history_bars)
{
    LIVE_scroll z{};
    float scale = 60.0f;
    // The zoom bar is reversed too: a scale of 60 in a range of 100 puts the thumb at 40 with a
    // page of 5. A line down lowers the scale by 1, and the top sets it to the range.
    vLive_zoom_step(LIVE_SB_BOTTOM, 0, 100.0f, z, &scale);
    EXPECT_EQ(z.nMax, 100);
    EXPECT_EQ(z.nPos, 40);
    EXPECT_EQ(z.nPage, 5);
    EXPECT_FLOAT_EQ(scale, 60.0f);
    vLive_zoom_step(LIVE_SB_LINEDOWN, 0, 100.0f, z, &scale);
    EXPECT_FLOAT_EQ(scale, 59.0f);
    vLive_zoom_step(LIVE_SB_TOP, 0, 100.0f, z, &scale);
    EXPECT_FLOAT_EQ(scale, 100.0f);

    // A range of 50000 and the thumb at 40000: the scale is 10000, whatever the
    // 16 bits of the message made of the position; a position outside the bar is
    // taken to its nearest end.
    scale = 50000.0f;
    vLive_zoom_step(LIVE_SB_BOTTOM, 0, 50000.0f, z, &scale);
    vLive_zoom_step(LIVE_SB_THUMBPOSITION, iLive_thumb_position(40000, 40000), 50000.0f, z, &scale);
    EXPECT_FLOAT_EQ(scale, 10000.0f);
    // -25536 is 40000 read as a signed 16-bit number, and a position below 0 gives the full range.
    vLive_zoom_step(LIVE_SB_THUMBTRACK, -25536, 50000.0f, z, &scale);
    EXPECT_FLOAT_EQ(scale, 50000.0f) << "never above the range";
    vLive_zoom_step(LIVE_SB_THUMBTRACK, 70000, 50000.0f, z, &scale);
    EXPECT_FLOAT_EQ(scale, 0.0f) << "never below 0";
    scale = 80000.0f; // a scale above the maximum is brought back to it
    vLive_zoom_step(LIVE_SB_BOTTOM, 0, 50000.0f, z, &scale);
    EXPECT_EQ(z.nPos, 0);
    EXPECT_FLOAT_EQ(scale, 50000.0f);

    // With ten records, the history bar spans 0 .. 10 with its top at 10. A thumb at 50 is held to
    // 10, and the bottom moves to index 0.
    auto h = New_history();
    for (std::uint32_t t = 1; t <= 10; ++t) {
        TWII_data r = Twii_record(t, 0);
        vLive_record(*h, LIVE_VIEW_TWII, &r);
    }
    LIVE_scroll b{};
    vLive_history_step(LIVE_SB_TOP, 0, *h, b);
    EXPECT_EQ(b.nMax, 10);
    EXPECT_EQ(b.nPos, 10);
    vLive_history_step(LIVE_SB_LINEUP, 0, *h, b);
    EXPECT_EQ(h->dSample_index, 9u);
    vLive_history_step(LIVE_SB_THUMBPOSITION, 50, *h, b);
    EXPECT_EQ(h->dSample_index, 10u) << "not past the last sample";
    vLive_history_step(LIVE_SB_BOTTOM, 0, *h, b);
    EXPECT_EQ(h->dSample_index, 0u);
}

TEST(Live_leds, Boxes_from_a_record_and_the_word_from_the_boxes)
{
    // Box bits 0 .. 5 stand for boxes 1 .. 6. The word built from the boxes gives back the bits
    // they came from, as the round trip of 0xF300000 shows.
    EXPECT_EQ(tLive_led_boxes(0x300000), 0x0Au) << "inner: 2 and 4";
    EXPECT_EQ(tLive_led_boxes(0xF000000), 0x35u) << "outer: 1, 3, 5, 6";
    EXPECT_EQ(tLive_led_boxes(0x2), 0x38u) << "bit 0x2 also checks 4, 5 and 6";
    EXPECT_EQ(tLive_led_word(0x0A), 0x300000u);
    EXPECT_EQ(tLive_led_word(0x35), 0xF000000u);
    EXPECT_EQ(tLive_led_word(tLive_led_boxes(0xF300000)), 0xF300000u);
}

} // namespace
