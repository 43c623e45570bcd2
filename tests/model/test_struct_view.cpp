// Structure views: the text of hand-laid records of both generations, checked
// line by line on the fields that carry meaning, and the cut at 10000
// characters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/default_images.h"
#include "model/struct_view.h"

namespace {

// v.n bounds the copy instead of a terminator. A CRLF is added at both ends so that the first and
// last lines can also be found as "\r\n" + line + "\r\n".
std::string Lines(const VIEW_text &v)
{
    return "\r\n" + std::string(v.sz, v.n) + "\r\n";
}

// One structure view to render, the title it must carry, whole lines it must contain and fragments
// it must not contain.
struct View_case {
    const char *szName;
    // Fills the VIEW_text it is given; each case builds its own input inside the lambda.
    std::function<void(VIEW_text &)> fnRender;
    const char *szTitle;
    std::vector<std::string> qsLines;  // whole lines the text must hold
    std::vector<std::string> qsAbsent; // texts it must not hold
};

// A first-generation setup whose values map to known lines. dLamp_heat 3725 = 3600 + 120 + 5
// seconds shows as "01:02:05". dSelf_tested 2 with tResults 65535 gives "Self test OK". dBurn_in 1
// with shutter failures 3 and 7 gives "FAILED burn in".
TW_setup Tw_setup()
{
    TW_setup s{};
    s.Average = 0x12;
    s.tDisplay = 0x610;
    s.byVolume = 0xFF;
    s.Calibrated = 1;
    // The five typed channels give the labels S1, S2, L, H and "?" that the channel-row test
    // expects.
    s.qtType[0] = TW_TYPE_SPEC_I;
    s.qdFilter_center[0] = 410;
    s.qtType[1] = TW_TYPE_SPEC_II;
    s.qdFilter_center[1] = 420;
    s.qtType[2] = TW_TYPE_LAMP;
    s.qdFilter_center[2] = 550;
    s.qtType[3] = TW_TYPE_HEIGHT;
    s.qdFilter_center[3] = 880;
    s.qtType[4] = 0x400; // a spectrometer bit other than I and II
    s.dLamp_heat = 3725;
    s.dShutter = 40;
    s.dShutter_fail_open = 3;
    s.dShutter_fail_close = 7;
    s.dSelf_tested = 2;
    s.tResults = 65535;
    s.dBurn_in = 1;
    s.fBias_drift = 0.05f;
    s.fLamp_drift = 0.01f;
    s.fLamp_closed = 1.25f;
    s.fBias_auto = 0.5f;
    s.PS.wMax_retries = 9;
    std::strcpy(s.qRef[0].snName, "White tile");
    s.qRef[0].L = 95.5f;
    return s;
}

// Channels 0..10 are spectral and 11..14 are LED, with centres 400 + 10*i. So channel 14 is at 540
// and channel 15, typed 0, is at 550.
TWII_setup Twii_setup()
{
    TWII_setup s{};
    s.dHeader = 16;
    for (int i = 0; i < 16; ++i) {
        s.qtType[i] = i < 11 ? TWII_TYPE_SPECTRAL : TWII_TYPE_LED;
        s.qdFilter_center[i] = 400 + 10 * static_cast<uint32_t>(i);
        s.qdFilter_width[i] = 25;
    }
    s.qtType[15] = 0; // neither spectral nor LED
    // dSensor_spec is the count of entries shown. With 3, the list prints "4, 2, 9, " and the
    // fourth entry 7 is left out.
    s.dSensor_spec = 3;
    s.qdSensor_spec[0] = 4;
    s.qdSensor_spec[1] = 2;
    s.qdSensor_spec[2] = 9;
    s.qdSensor_spec[3] = 7; // beyond the count: not shown
    s.dSensor_LED = 1;
    s.qdSensor_LED[0] = 11;
    s.qqfTri[0][0] = 1.25f;
    s.qqfTri[30][2] = 99.95f;
    // qRef[1] is named and has non-zero L and DeltaE, so the tile section shows "qRef[B2 tile]"
    // with one-decimal values: 71.25 prints as 71.2 and 0.5 as 0.5.
    std::strcpy(s.qRef[1].snName, "B2 tile");
    s.qRef[1].L = 71.25f;
    s.qRef[1].DeltaE = 0.5f;
    return s;
}

std::vector<View_case> Cases()
{
    std::vector<View_case> q;
    // Catalogue: a TWII handpiece whose own settings size differs.
    q.push_back({"catalogue",
                 [](VIEW_text &v) {
                     // a holds the addresses, t the handpiece sizes and w the sizes known on the
                     // PC, matching the three value columns of the header line.
                     COMM_structure_table a{}, t{};
                     uint32_t w[CATALOGUE_SLOTS] = {};
                     a.dCOMM_VERSION = 0xFF2410;
                     a.dSETTINGS = 0xFF3000;
                     t.dCOMM_VERSION = 260;
                     w[0] = 260;
                     // A handpiece size of 332 against w[15] = 384 gives dSETTINGS the "!! diff
                     // !!" mark. dCOMM_VERSION shows no mark because 260 equals w[0].
                     t.dSETTINGS = 332;
                     w[15] = 384;
                     // Slot 10 lies in the Tintwand-only section, which prints an empty
                     // handpiece-size column.
                     w[10] = 10;
                     vView_catalogue(v, a, t, w);
                 },
                 "COMM_structure_table",
                 {"Structure\tTarget Address\tTarget size\tWindows size", "dCOMM_VERSION\t00ff2410\t260\t260",
                  "dSETTINGS\t00ff3000\t332\t384\t!! diff !!", "Tintwand only (size not available)",
                  "dTW_PS_BUFF\t00000000\t\t128", "dTW_TF_BUFFER\t00000000\t\t50", "dTW_PS_PARM\t00000000\t\t10",
                  "TWII and later"},
                 {}});
    // Catalogue: a first-generation handpiece publishes no sizes: no comparison.
    q.push_back({"catalogue without sizes",
                 [](VIEW_text &v) {
                     // t stays zero, so the size column prints "-" and no difference is flagged
                     // even though w has sizes.
                     COMM_structure_table a{}, t{};
                     uint32_t w[CATALOGUE_SLOTS] = {};
                     a.dCOMM_VERSION = 0x1400;
                     w[0] = 260;
                     w[6] = 216;
                     vView_catalogue(v, a, t, w);
                 },
                 "COMM_structure_table",
                 {"dCOMM_VERSION\t00001400\t-\t260", "dDATA\t00000000\t-\t216"},
                 {"!! diff !!"}});
    q.push_back({"version",
                 [](VIEW_text &v) {
                     COMM_version r{};
                     vSn_set(r.snName, "Tintwand");
                     vSn_set(r.snVersion, "TW0A.00.26.00");
                     // The 26 'Z' bytes leave no terminator, and the expected line holds exactly
                     // 26 of them.
                     std::memset(r.snMFG3, 'Z', 26); // no terminator: shown to the field's end only
                     vView_version(v, r);
                 },
                 "COMM_version",
                 {"Name\tTintwand", "Version\tTW0A.00.26.00", "Intalled\t", "MFG3\t" + std::string(26, 'Z')},
                 {}});
    q.push_back({"TW_setup",
                 [](VIEW_text &v) { vView_tw_setup(v, Tw_setup()); },
                 "Tintwand TW_setup structure",
                 {"Average\t0x00000012", "tDisplay\t0x00000610", "byVolume\t255", "PS.wMax_retries\t9",
                  "dLamp_heat\t01:02:05", "Shutter\t40\tfailed to open 3\tfailed to close 7", "fLamp_closed\t1.2500",
                  "fBias_auto\t0.5000", "-CALIBRATION-\tCalibrated", "Self test OK\tFAILED burn in\t"},
                 {}});
    q.push_back({"TWII_setup",
                 [](VIEW_text &v) { vView_twii_setup(v, Twii_setup()); },
                 "TWII_setup structure",
                 {"\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t",
                  "qdFilter_width\t25\t25\t25\t25\t25\t25\t25\t25\t25\t25\t25\t25\t25\t25\t25\t25\t",
                  "dSensor_spec[3]\t4, 2, 9, ", "dSensor_LED[1]\t11, ", "qRef[B2 tile]",
                  "\tL= 71.2\ta=  0.0\tb=  0.0\tDeltaE=  0.5"},
                 {"4, 2, 9, 7"}});
    // iState prints as eight hex digits and the negative iBlack prints signed.
    q.push_back({"TW_norm",
                 [](VIEW_text &v) {
                     TW_norm n{};
                     n.iState = 0xAB;
                     n.iBlack = -5;
                     n.qfGain[23] = 2.5f;
                     vView_tw_norm(v, n, Tw_setup());
                 },
                 "Tintwand TW_norm Structure",
                 {"iState\t0x000000ab", "iBlack\t-5"},
                 {}});
    // Only the title and the absence of a cut are checked here; the channel-row test examines this
    // text.
    q.push_back({"TWII_norm",
                 [](VIEW_text &v) {
                     TWII_norm n{};
                     n.qfGain_inner[0] = 1.23456f;
                     vView_twii_norm(v, n, Twii_setup());
                 },
                 "TWII_norm Structure",
                 {},
                 {}});
    q.push_back({"TWII_settings",
                 [](VIEW_text &v) {
                     TWII_settings s{};
                     s.fGain_lin = 0.1f;
                     s.qfRef_slope[0] = 1.5f;
                     s.dBattery_ADC_full = 704;
                     s.dBattery_ADC_low = 560;
                     s.qfDeltaE[1] = 0.75f;
                     // The same setup is passed twice. The qfDeltaE[1] row is labelled with
                     // qRef[1]'s name, "B2 tile".
                     vView_twii_settings(v, s, Twii_setup(), Twii_setup());
                 },
                 "TWII_settings Structure",
                 {"fGain_lin\t0.1000", "dBattery_ADC_low\t560", "dBattery_ADC_full\t704", "B2 tile qfDeltaE:\t 0.75"},
                 {}});
    q.push_back({"TWII_mode",
                 [](VIEW_text &v) {
                     TWII_mode m{};
                     m.tDisplay = 0x30;
                     std::strcpy(m.snPower_down, "Bye");
                     vView_twii_mode(v, m);
                 },
                 "TWII_mode Structure",
                 {"tDisplay\t0x00000030", "snPower_down\tBye"},
                 {}});
    q.push_back({"COMM_USB_host",
                 [](VIEW_text &v) {
                     COMM_USB_host h{};
                     h.dBias = 111;
                     h.dData_samples = 222;
                     h.tCOMM_mode = 0x8;
                     vView_usb_host(v, h);
                 },
                 "COMM_USB_host Structure",
                 {"dBias\t111", "dData_samples\t222", "tCOMM_mode\t0x00000008"},
                 {}});
    // Rows list all 24 values, each followed by a tab. The last value differs, so a row cut short
    // would fail.
    q.push_back({"TW_data",
                 [](VIEW_text &v) {
                     TW_data d{};
                     for (int i = 0; i < 24; ++i) {
                         d.qwFreq[i] = 1;
                         d.qwPer[i] = 2;
                     }
                     d.qwPer[23] = 7;
                     vView_tw_data(v, d);
                 },
                 "TW_data Structure",
                 {"qwPer\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t7\t"},
                 {}});
    q.push_back({"TWII_data",
                 [](VIEW_text &v) {
                     TWII_data d{};
                     for (int i = 0; i < 16; ++i) {
                         d.qwFreq[i] = 1;
                         d.qwPer[i] = 2;
                     }
                     vView_twii_data(v, d);
                 },
                 "TWII_data Structure",
                 {"qwFreq\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t",
                  "qwPer\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t"},
                 {}});
    q.push_back(
        {"TWII_meas", [](VIEW_text &v) { vView_twii_meas(v, TWII_meas{}); }, "TWII_meas Structure", {"iMatch\t0"}, {}});
    // The first-generation measurement view takes no structure and prints only a notice.
    q.push_back(
        {"TW_meas", [](VIEW_text &v) { vView_tw_meas(v); }, "TW_meas Structure", {"TW_meas not available"}, {}});
    q.push_back({"TWII_results",
                 [](VIEW_text &v) {
                     TWII_results r{};
                     r.iVerify_system = 1;
                     std::strcpy(r.qsnTriad[2], "3M2");
                     vView_twii_results(v, r);
                 },
                 "TWII_results Structure",
                 {"iVerify_system\t1"},
                 {}});
    q.push_back({"details",
                 [](VIEW_text &v) {
                     TUVO_shade_details d{};
                     d.tHeritage_method = 0x201;
                     d.qHeritage[3].dHits = 7;
                     std::strcpy(d.snVerify_shade, "A3");
                     vView_details(v, d);
                 },
                 "TUVO_shade_details Structure",
                 {"Sensors", "Spectrums", "Heritage", "Triad", "Other", "tHeritage_method\t0x00000201",
                  "qHeritage[3]\tiShade 0\tiStatus 0\tdHits 7", "snVerify_shade\tA3"},
                 {}});
    return q;
}

// Each case must render with its exact title and no cut, and every listed line must appear whole.
TEST(Struct_view, Each_view_shows_its_fields_under_their_names)
{
    for (const View_case &c : Cases()) {
        SCOPED_TRACE(c.szName);
        // The buffer has static storage because the results test shows it can exceed 10000
        // characters. Since it lives on across iterations, vView_clear must run before each
        // render.
        static VIEW_text v;
        vView_clear(v);
        c.fnRender(v);
        EXPECT_STREQ(v.szTitle, c.szTitle);
        EXPECT_FALSE(v.bCut);
        const std::string s = Lines(v);
        for (const std::string &line : c.qsLines)
            EXPECT_NE(s.find("\r\n" + line + "\r\n"), std::string::npos) << "line: " << line << "\n" << s;
        // Absent texts are searched without line breaks, so they must not appear anywhere.
        for (const std::string &t : c.qsAbsent) EXPECT_EQ(s.find(t), std::string::npos) << t;
    }
}

// Labels are the type letter and filter centre, with "?" for an unknown type.
TEST(Struct_view, Channel_rows_name_each_channel_by_its_type_and_filter)
{
    static VIEW_text v;
    vView_clear(v);
    TWII_norm n{};
    n.qfGain_inner[0] = 1.23456f;
    vView_twii_norm(v, n, Twii_setup());
    EXPECT_NE(std::string(v.sz).find("\tS:400\tS:410\t"), std::string::npos);
    // The last LED channel (540) and the untyped channel (550) end the header row before its CRLF.
    EXPECT_NE(std::string(v.sz).find("\tL:540\t?:550\t\r\n"), std::string::npos) << v.sz;
    // 1.23456 is printed to three decimals, as 1.235.
    EXPECT_NE(std::string(v.sz).find("qfGain_inner\t1.235\t0.000\t"), std::string::npos) << "three decimals";

    vView_clear(v);
    vView_tw_norm(v, TW_norm{}, Tw_setup());
    EXPECT_NE(std::string(v.sz).find("\tS1:410\tS2:420\tL:550\tH:880\t?:0\t"), std::string::npos) << v.sz;

    char sz[32];
    const TW_setup s = Tw_setup();
    const char *qszLabel[] = {"01 SpecI(410)", "02 SpecII(420)", "03 Lamp(550)", "04 Ht(880)", "05 ?", "06 ??"};
    for (int i = 0; i < 6; ++i) {
        vView_tw_channel_label(s, i, sz);
        EXPECT_STREQ(sz, qszLabel[i]);
    }
}

TEST(Struct_view, Times_split_into_hours_minutes_and_seconds)
{
    const struct {
        uint32_t t;
        const char *sz;
    } q[] = {{3725, "01:02:05"}, {0, "00:00:00"}, {59, "00:00:59"}, {86399, "23:59:59"}, {360000, "100:00:00"}};
    for (const auto &c : q) {
        char sz[16];
        vView_hms(c.t, sz);
        EXPECT_STREQ(sz, c.sz);
    }
}

// All TW_RESULTS_QUEUE records are filled with the widest float the text can hold. The text goes
// past 10000 characters and must still not be cut.
TEST(Struct_view, Results_queue_shows_every_record_whole)
{
    // Twelve records with long figures (the most a record's floats can print).
    static TW_results q[TW_RESULTS_QUEUE] = {};
    for (int k = 0; k < TW_RESULTS_QUEUE; ++k) {
        q[k].iState = static_cast<uint32_t>(k);
        std::strcpy(q[k].snTriad, "3M2");
        for (float &f : q[k].qfSpectrum) f = -3.0e38f;
        for (float &f : q[k].qfVerDelta) f = -3.0e38f;
    }
    static VIEW_text v;
    vView_clear(v);
    vView_tw_results(v, q);
    EXPECT_FALSE(v.bCut) << v.n;
    const std::string s(v.sz);
    EXPECT_GT(s.size(), 10000u);
    EXPECT_EQ(s.substr(0, 16), "qTW_results[0]\r\n");
    // The last record whole, down to its last field.
    const std::size_t dLast = s.find("qTW_results[11]\r\n");
    ASSERT_NE(dLast, std::string::npos);
    // The last field of record 11 is still present, so nothing of the queue was dropped.
    EXPECT_NE(s.find("\r\nqfVerDelta\t", dLast), std::string::npos);
    // The cut itself: nothing more goes in once the text is full.
    vView_clear(v);
    // A text filled exactly to VIEW_TEXT_MAX takes no more characters; bCut is not checked on this
    // path.
    vView_put(v, std::string(VIEW_TEXT_MAX, 'y').c_str());
    EXPECT_EQ(v.n, VIEW_TEXT_MAX);
    vView_put(v, "more");
    EXPECT_EQ(v.n, VIEW_TEXT_MAX);
    // A text just below the limit keeps what fits of the next piece.
    vView_clear(v);
    const std::string sFill(VIEW_TEXT_MAX - 2, 'x');
    vView_put(v, sFill.c_str());
    EXPECT_FALSE(v.bCut);
    vView_put(v, "abc");
    EXPECT_TRUE(v.bCut);
    // With two places left, "abc" keeps "ab" and sets bCut.
    EXPECT_EQ(std::string(v.sz).substr(VIEW_TEXT_MAX - 2), "ab");
}

TEST(Struct_view, Default_setup_view_fits_and_names_its_tiles)
{
    static VIEW_text v;
    vView_clear(v);
    vView_twii_setup(v, Default_images().TWII_setup_image);
    EXPECT_FALSE(v.bCut) << v.n;
    // Each reference tile of the default image must head its own line, as qRef[name].
    for (const TWII_REF &r : Default_images().TWII_setup_image.qRef)
        EXPECT_NE(std::string(v.sz).find("\r\nqRef[" + std::string(r.snName) + "]\r\n"), std::string::npos);
    vView_clear(v);
    vView_tw_setup(v, Default_images().TW_setup_image);
    EXPECT_FALSE(v.bCut) << v.n;
}

} // namespace
