#include "tests/model/model_fixture.h"

#include <algorithm>
#include <cmath>

#include "model/default_images.h"

namespace {
using Default_images_test = Model;

TEST_F(Default_images_test, IdentityImages)
{
    const DEFAULT_IMAGES &d = Default_images();
    EXPECT_STREQ(d.TW_version.snName, "Tintwand");
    EXPECT_STREQ(d.TW_version.snRelease, "29J");
    EXPECT_STREQ(d.TW_version.snVersion, "TW0A.00.24.00");
    EXPECT_STREQ(d.TW_version.snRelease_date, "Jan 15, 2008");
    EXPECT_STREQ(d.TW_version.snInstall_date, "Not Installed");
    EXPECT_STREQ(d.TW_version.snPart, "KRV0PT");
    EXPECT_STREQ(d.TWII_version.snName, "Tintwand\xAE Pocket");
    EXPECT_STREQ(d.TWII_version.snSerial_number, "H20");
    EXPECT_STREQ(d.TWII_version.snRelease, "325");
    EXPECT_STREQ(d.TWII_version.snVersion, "TW0A.00.26.00");
    EXPECT_STREQ(d.TWII_version.snRelease_date, "April 19, 2011");
    EXPECT_STREQ(d.TWII_version.snInstall_date, "Not Installed");
    EXPECT_STREQ(d.TWII_version.snPart, "TBD");
    EXPECT_STREQ(d.TWII_version.snMFG1, "CPU-L");
    EXPECT_STREQ(d.TWII_version.snMFG2, "2");
    EXPECT_STREQ(d.TWII_version.snMFG3, "--");
    for (uint8_t by : d.byVersion_pad) EXPECT_EQ(by, 0);
    EXPECT_EQ(iVersion_row(d.TWII_version.snVersion), 0);
}

TEST_F(Default_images_test, SetupImages)
{
    const DEFAULT_IMAGES &d = Default_images();
    const TW_setup &t = d.TW_setup_image;
    EXPECT_EQ(t.tDisplay, 0x610u);
    EXPECT_EQ(t.byVolume, 0xFF);
    EXPECT_EQ(t.byBright, 0xFF);
    EXPECT_EQ(t.iLamp_version, 4u);
    EXPECT_EQ(t.Calibrated, 0u);
    EXPECT_LE(t.Lamp.dSensor, 24u);
    EXPECT_EQ(t.qSpectrum[0].dSensor, 16u);

    const TWII_setup &s = d.TWII_setup_image;
    EXPECT_EQ(s.dHeader, 16u);
    EXPECT_EQ(s.dSensor_spec, 11u);
    EXPECT_EQ(s.dSensor_LED, 5u);
    uint32_t dPrev = 0;
    for (int k = 0; k < 11; ++k) {
        const uint32_t c = s.qdSensor_spec[k];
        ASSERT_LT(c, 16u);
        EXPECT_EQ(s.qtType[c] & 0x10001u, 0x10001u) << c;
        EXPECT_GT(s.qdFilter_center[c], dPrev); // ascending filter centre
        dPrev = s.qdFilter_center[c];
    }
    EXPECT_EQ(s.qdFilter_center[s.qdSensor_spec[0]], 438u);
    EXPECT_EQ(s.qdFilter_center[s.qdSensor_spec[10]], 688u);
    for (int k = 11; k < 16; ++k) EXPECT_EQ(s.qdSensor_spec[k], 0u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s.qdSensor_LED[k], uint32_t(11 + k));
        EXPECT_EQ(s.qtType[11 + k], 0x100u);
    }
    const uint32_t qdLED[5] = {438, 463, 488, 513, 613};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(s.qdFilter_center[11 + k], qdLED[k]);
    for (uint32_t w : s.qdFilter_width) EXPECT_EQ(w, 25u);
    const float qfTol[4] = {0.3f, 0.5f, 0.6f, 0.7f};
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(s.qRef[r].DeltaE, qfTol[r]);
        EXPECT_GT(std::strlen(s.qRef[r].snName), 0u);
    }
    // Weights shaped like the standard observer: Y peaks near 555 nm, Z near
    // 445 nm, X has its main lobe near 600 nm.
    auto iPeak = [&](int k, int iFrom, int iTo) {
        int iBest = iFrom;
        for (int i = iFrom; i <= iTo; ++i)
            if (s.qqfTri[i][k] > s.qqfTri[iBest][k]) iBest = i;
        return 400 + 10 * iBest;
    };
    EXPECT_NEAR(iPeak(1, 0, 30), 555, 15);
    EXPECT_NEAR(iPeak(2, 0, 30), 445, 15);
    EXPECT_NEAR(iPeak(0, 10, 30), 600, 15);
    EXPECT_EQ(std::memcmp(&t.qqfTri, &s.qqfTri, sizeof s.qqfTri), 0);

    // The two further setup images: LED filter centres of the first production,
    // and the default's.
    const uint32_t qdFirst[5] = {463, 663, 513, 563, 613};
    TWII_setup first = d.TWII_setup_first_LED;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(first.qdFilter_center[11 + k], qdFirst[k]);
    std::memcpy(&first.qdFilter_center[11], &s.qdFilter_center[11], 5 * 4);
    EXPECT_EQ(std::memcmp(&first, &s, sizeof s), 0); // nothing else differs
    EXPECT_EQ(std::memcmp(&d.TWII_setup_default_LED, &s, sizeof s), 0);
}

TEST_F(Default_images_test, SettingsImage)
{
    const TWII_settings &s = Default_images().TWII_settings_image;
    EXPECT_FLOAT_EQ(s.fGain_lin, 0.1f);
    EXPECT_EQ(s.dAuto_min, 2u);
    EXPECT_EQ(s.dAuto_max, 5u);
    EXPECT_EQ(s.dSamples, 10000u);
    EXPECT_EQ(s.dLED_stable, 100u);
    EXPECT_FLOAT_EQ(s.fLED_drift_max, 0.03f);
    EXPECT_FLOAT_EQ(s.fMeas_stable_black, 0.05f);
    EXPECT_EQ(s.dMeas_sample_black, 1u);
    EXPECT_FLOAT_EQ(s.fMeas_stable_white, 0.1f);
    EXPECT_EQ(s.dMeas_sample_white, 1u);
    EXPECT_EQ(s.dTimeout_standby, 1200000u);
    EXPECT_EQ(s.dTimeout_power, 10000u);
    EXPECT_EQ(s.dBattery_ADC_full, 704u);
    EXPECT_EQ(s.dBattery_ADC_low, 560u);
    for (float f : s.qfDeltaE) EXPECT_EQ(f, 0.0f);
}

TEST_F(Default_images_test, ShadeTables)
{
    const DEFAULT_IMAGES &d = Default_images();
    const uint32_t qtTW[4] = {0x4000, 0x2000, 0x2020, 0x4000};
    const uint32_t qtTWII[4] = {0x4000, 0x2000, 0x2000, 0x4000};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(d.qTW_shade[m].tStyle, qtTW[m]) << m;
        EXPECT_EQ(d.qTWII_shade[m].tStyle, qtTWII[m]) << m;
        for (const TUVO_SHADE *t : {&d.qTW_shade[m], &d.qTWII_shade[m]}) {
            EXPECT_GT(std::strlen(t->snRelease), 0u);
            EXPECT_EQ(t->qbyN1[0] | t->qbyN1[1] | t->qbyN2[0] | t->qbyN2[1], 0);
            for (int i = 0; i < HERITAGE_SHADES; ++i) {
                const float *q = t->qHeritage[i].qf;
                if (bShade_lch_form(t->tStyle)) {
                    EXPECT_GT(q[1], 40.0f);                                                // L
                    EXPECT_TRUE(q[2] > q[3] && q[3] > q[4] && q[4] > q[5] && q[5] > q[6]); // HMax .. HMin
                } else {
                    for (int p = 0; p < 11; ++p) {
                        EXPECT_LE(q[p], q[11 + p]);
                        EXPECT_LE(q[11 + p], q[22 + p]);
                    }
                }
            }
        }
    }
}

TEST_F(Default_images_test, NameTablesAndOrder)
{
    const DEFAULT_IMAGES &d = Default_images();
    EXPECT_STREQ(d.qsnColour_parm[3], "H");
    EXPECT_STREQ(d.qsnDelta[16], "Sum(NormUncomm)");
    EXPECT_STREQ(d.qsnSensor_row[0], "Inner");
    EXPECT_STREQ(d.qsnSensor_row[2], "Principal");
    EXPECT_STREQ(d.qsnMaterial[3], "Ceramic Meas");
    EXPECT_EQ(std::memcmp(d.qsnHeritage, qsnHeritage, sizeof d.qsnHeritage), 0);
    EXPECT_EQ(std::memcmp(d.qsnTriad, qsnTriad, sizeof d.qsnTriad), 0);
    EXPECT_STREQ(d.qsnTriad[28], qsnTriad[28]);
    EXPECT_GT(std::strlen(d.qsnTriad[28]), 0u);
    // Stored contiguously in the stated order.
    const auto *p0 = reinterpret_cast<const uint8_t *>(&d);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&d.TWII_settings_image) - p0, 260 + 1856 + 264 + 1392);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&d.qsnColour_parm) - p0,
              260 + 1856 + 264 + 1392 + 384 + 8 * 8788 + 2 * 1392);
}

TEST_F(Default_images_test, DefaultByStructureAndView)
{
    const DEFAULT_IMAGES &d = Default_images();
    struct Case {
        int iStructure, iView;
        const void *p;
        uint32_t dSize;
    };
    const Case q[] = {
        {STRUCT_VERSION, VIEW_TW, &d.TW_version, 260},
        {STRUCT_VERSION, VIEW_TWII, &d.TWII_version, 260},
        {STRUCT_SETUP, VIEW_TW, &d.TW_setup_image, 1856},
        {STRUCT_SETUP, VIEW_TWII, &d.TWII_setup_image, 1392},
        {STRUCT_SETTINGS, VIEW_TWII, &d.TWII_settings_image, 384},
        {STRUCT_SETTINGS, VIEW_TW, nullptr, 0},
        {STRUCT_SHADE_TOOTH, VIEW_TW, &d.qTW_shade[0], 8788},
        {STRUCT_SHADE_CERAMIC_VERIFY, VIEW_TW, &d.qTW_shade[2], 8788},
        {STRUCT_SHADE_CERAMIC_MEAS, VIEW_TWII, &d.qTWII_shade[3], 8788},
        {STRUCT_SHADE_TAB, VIEW_TWII, &d.qTWII_shade[1], 8788},
        {STRUCT_CATALOGUE, VIEW_TWII, nullptr, 0},
        {STRUCT_USB_HOST, VIEW_TW, nullptr, 0},
        {STRUCT_MODE, VIEW_TWII, nullptr, 0},
        {STRUCT_NORM, VIEW_TWII, nullptr, 0},
        {STRUCT_DETAILS, VIEW_TW, nullptr, 0},
        {STRUCT_RESULTS, VIEW_TWII, nullptr, 0},
        {STRUCT_DATA, VIEW_TW, nullptr, 0},
        {STRUCT_MEAS, VIEW_TWII, nullptr, 0},
        {STRUCT_VERSION, 0, nullptr, 0},
        {STRUCT_SETUP, 3, nullptr, 0},
        {99, VIEW_TWII, nullptr, 0},
    };
    for (const Case &c : q) {
        uint32_t dSize = 12345;
        EXPECT_EQ(Default_image(c.iStructure, c.iView, &dSize), c.p) << c.iStructure << "/" << c.iView;
        EXPECT_EQ(dSize, c.dSize) << c.iStructure << "/" << c.iView;
    }
    // Loading the TWII setup default: header 16, every filter 25 nm wide.
    TWII_setup s{};
    uint32_t n = 0;
    const void *p = Default_image(STRUCT_SETUP, VIEW_TWII, &n);
    ASSERT_EQ(n, sizeof s);
    std::memcpy(&s, p, n);
    EXPECT_EQ(s.dHeader, 16u);
    for (uint32_t w : s.qdFilter_width) EXPECT_EQ(w, 25u);
}
} // namespace
