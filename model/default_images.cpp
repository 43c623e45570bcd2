#include "model/default_images.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
void vText(char *sn, size_t n, const char *psz)
{
    std::memset(sn, 0, n);
    std::strncpy(sn, psz, n - 1);
}
template <size_t N> void vText(char (&sn)[N], const char *psz)
{
    vText(sn, N, psz);
}

// Colour-matching weights shaped like the CIE 1931 2-degree observer
// (sums of Gaussian lobes), at 400..700 nm in 10 nm steps.
float fLobe(float fNm, float fMu, float fLow, float fHigh)
{
    const float t = (fNm - fMu) / (fNm < fMu ? fLow : fHigh);
    return std::exp(-0.5f * t * t);
}
void vObserver(float (&qqf)[31][3])
{
    for (int i = 0; i < 31; ++i) {
        const float nm = 400.0f + 10.0f * i;
        qqf[i][0] = 1.056f * fLobe(nm, 599.8f, 37.9f, 31.0f) + 0.362f * fLobe(nm, 442.0f, 16.0f, 26.7f) -
                    0.065f * fLobe(nm, 501.1f, 20.4f, 26.2f);
        qqf[i][1] = 0.821f * fLobe(nm, 568.8f, 46.9f, 40.5f) + 0.286f * fLobe(nm, 530.9f, 16.3f, 31.1f);
        qqf[i][2] = 1.217f * fLobe(nm, 437.0f, 11.8f, 36.0f) + 0.681f * fLobe(nm, 459.0f, 26.0f, 13.8f);
    }
}

// TWII optics: 11 spectral channels, 25 nm apart from 438 nm, placed on the
// board out of wavelength order; 5 LED channels (11 to 15).
constexpr int qiSpectral_step[11] = {0, 2, 4, 6, 8, 10, 9, 7, 5, 3, 1};
constexpr uint32_t qdLED_center[5] = {438, 463, 488, 513, 613};
constexpr uint32_t qdLED_center_first[5] = {463, 663, 513, 563, 613};

void vTWII_setup(TWII_setup &s, const uint32_t (&qdLED)[5])
{
    std::memset(&s, 0, sizeof s);
    s.dHeader = TWII_SETUP_HEADER;
    for (int c = 0; c < 11; ++c) {
        s.qtType[c] = 0x10001;
        s.qdFilter_center[c] = 438 + 25 * qiSpectral_step[c];
    }
    for (int c = 11; c < 16; ++c) {
        s.qtType[c] = TWII_TYPE_LED;
        s.qdFilter_center[c] = qdLED[c - 11];
    }
    for (auto &d : s.qdFilter_width) d = 25;
    s.dSensor_spec = 11;
    for (int k = 0; k < 11; ++k)
        for (int c = 0; c < 11; ++c)
            if (qiSpectral_step[c] == k) s.qdSensor_spec[k] = c;
    s.dSensor_LED = 5;
    for (int k = 0; k < 5; ++k) s.qdSensor_LED[k] = 11 + k;
    vObserver(s.qqfTri);
    struct Tile {
        const char *sz;
        float L, a, b, fReflect, fDeltaE;
    };
    const Tile qTile[4] = {{"White", 95.2f, -0.4f, 2.1f, 0.90f, 0.3f},
                           {"Grey", 62.5f, 0.2f, 1.4f, 0.31f, 0.5f},
                           {"A2", 74.8f, 1.6f, 17.9f, 0.47f, 0.6f},
                           {"C4", 61.0f, 2.3f, 16.2f, 0.29f, 0.7f}};
    for (int r = 0; r < 4; ++r) {
        TWII_REF &ref = s.qRef[r];
        vText(ref.snName, qTile[r].sz);
        for (int c = 0; c < 16; ++c) {
            // Expected counts: the tile's reflectance over a smooth LED spectrum,
            // yellow tiles reflecting more at long wavelengths.
            // Readings of the default optics; the first-production image differs
            // from the default only in its LED filter centres.
            const float nm = float(c < 11 ? s.qdFilter_center[c] : qdLED_center[c - 11]);
            const float fTilt = 1.0f + qTile[r].b * 0.004f * (nm - 550.0f) / 100.0f;
            const float fBase = 4000.0f * qTile[r].fReflect * fTilt;
            ref.OuterLED[c] = fBase * (1.0f + 0.0005f * (nm - 438.0f));
            ref.InnerLED[c] = fBase * 0.62f * (1.0f + 0.0003f * (nm - 438.0f));
        }
        ref.L = qTile[r].L;
        ref.a = qTile[r].a;
        ref.b = qTile[r].b;
        ref.DeltaE = qTile[r].fDeltaE;
    }
}

void vTW_setup(TW_setup &s)
{
    std::memset(&s, 0, sizeof s);
    s.Average = 0x4;
    s.iMode = 0x1;
    s.tDisplay = 0x610;
    s.byVolume = 0xFF;
    s.byBright = 0xFF;
    s.iLamp_version = 4;
    s.Calibrated = 0;
    for (int c = 0; c < 24; ++c) {
        s.qfScale[c] = 1.0f;
        s.qfGoldScale[c] = 1.0f;
    }
    struct Tile {
        const char *sz;
        float L, a, b;
    };
    const Tile qTile[4] = {{"White", 95.2f, -0.4f, 2.1f},
                           {"Black", 8.1f, 0.1f, -0.3f},
                           {"Green", 55.7f, -38.2f, 21.5f},
                           {"Yellow", 84.3f, 2.8f, 71.0f}};
    for (int r = 0; r < 4; ++r) {
        vText(s.qRef[r].snName, qTile[r].sz);
        s.qRef[r].L = qTile[r].L;
        s.qRef[r].a = qTile[r].a;
        s.qRef[r].b = qTile[r].b;
        s.qRef[r].DeltaE = 0.5f;
    }
    s.iLanguage = 0;
    s.fStable_black = 0.05f;
    s.fStable_white = 0.1f;
    s.dLamp_low = 1000;
    s.dLamp_TSL_min = 200;
    s.dSample_black = 4;
    s.dSample_white = 4;
    s.wAuto_min = 2;
    s.wAuto_max = 5;
    s.tAdjustment = 0;
    s.Lamp_timeout = 30;
    s.dLamp_warm = 500;
    s.PS = {16, 0x0003, 8, 100, 3};
    // Channels: 0..15 spectrometer I (400..700 nm every 20 nm), 16..19
    // spectrometer II (430..610 nm every 60 nm), 20..21 lamp, 22..23 height.
    for (int c = 0; c < 24; ++c) {
        if (c < 16) {
            s.qtType[c] = TW_TYPE_SPEC_I;
            s.qdFilter_center[c] = 400 + 20 * c;
            s.qdFilter_width[c] = 20;
        } else if (c < 20) {
            s.qtType[c] = TW_TYPE_SPEC_II;
            s.qdFilter_center[c] = 430 + 60 * (c - 16);
            s.qdFilter_width[c] = 30;
        } else if (c < 22) {
            s.qtType[c] = TW_TYPE_LAMP;
            s.qdFilter_center[c] = 560;
            s.qdFilter_width[c] = 100;
        } else {
            s.qtType[c] = TW_TYPE_HEIGHT;
            s.qdFilter_center[c] = 880;
            s.qdFilter_width[c] = 40;
        }
    }
    s.Lamp.dSensor = 2;
    s.Lamp.qiSensor[0] = 20;
    s.Lamp.qiSensor[1] = 21;
    s.qSpectrum[0].dSensor = 16;
    for (int i = 0; i < 16; ++i) s.qSpectrum[0].qiSensor[i] = i;
    s.qSpectrum[1].dSensor = 4;
    for (int i = 0; i < 4; ++i) s.qSpectrum[1].qiSensor[i] = 16 + i;
    s.Height.dSensor = 2;
    s.Height.qiSensor[0] = 22;
    s.Height.qiSensor[1] = 23;
    vObserver(s.qqfTri);
    s.dLamp_heat = 3600;
    s.dShutter1 = 600;
    s.dIdle = 300;
    s.dShutter2 = 600;
}

// Shade colours: Heritage by hue group (A reddish-brown, B reddish-yellow,
// C grey, D reddish-grey) and value; Triad by lightness group, chroma and hue.
void vShade_lch(int iGuide, int i, float &L, float &C, float &H)
{
    if (iGuide == 0) {
        static const float qfL[16] = {79.5f, 77.0f, 74.0f, 72.5f, 70.0f, 80.5f, 77.5f, 73.5f,
                                      71.0f, 75.5f, 72.0f, 69.0f, 65.5f, 74.0f, 71.5f, 69.5f};
        static const float qfC[16] = {13.0f, 17.5f, 21.0f, 23.5f, 26.0f, 10.5f, 16.0f, 22.5f,
                                      25.0f, 11.0f, 14.5f, 17.0f, 20.5f, 12.0f, 15.0f, 17.5f};
        static const float qfH[16] = {86.0f, 84.5f, 83.0f, 82.5f, 81.5f, 92.0f, 90.0f, 88.5f,
                                      88.0f, 91.0f, 89.0f, 88.0f, 86.5f, 87.0f, 86.0f, 85.0f};
        L = qfL[i];
        C = qfC[i];
        H = qfH[i];
        return;
    }
    const char *sz = qsnTriad[i];
    const int iGroup = sz[0] - '0';
    const char cHue = sz[1];
    const float fChroma = float(std::atof(sz + 2));
    L = 84.0f - 4.5f * iGroup;
    C = 6.0f + 7.5f * fChroma;
    H = cHue == 'L' ? 91.0f : cHue == 'R' ? 80.0f : 85.5f;
}

void vShade_table(TUVO_SHADE &t, uint32_t tStyle, int iMaterial)
{
    std::memset(&t, 0, sizeof t);
    vText(t.snRelease, qsnMaterial[iMaterial]);
    std::strncat(t.snRelease, " 1.07", sizeof t.snRelease - std::strlen(t.snRelease) - 1);
    t.tStyle = tStyle;
    t.fSum_min = 0.0f;
    t.fSum_max = 40.0f;
    t.fUncommon_min = 0.0f;
    t.fUncommon_max = 25.0f;
    t.fDeltaE_max = 6.0f;
    t.fDeltaE_max_lower = 4.5f;
    t.fDeltaE_best_match = 2.0f;
    t.fDeltaE_both_match = 3.0f;
    for (int k = 0; k < DELTAS; ++k) {
        t.qfDelta_weight[k] = k < 11 ? (k == 1 || k == 2 || k == 3 ? 1.0f : 0.25f) : (k == 11 ? 1.5f : 0.0f);
        t.qfUncommon_weight[k] = k < 11 ? 0.5f : 0.0f;
    }
    for (int p = 0; p < COLOUR_PARMS; ++p) t.qwParm_type[p] = (p >= 6 && p <= 8) ? 1 : 0; // X, Y, Z ignored
    for (int w = 0; w < 31; ++w) {
        t.qfOffset[w] = 0.002f * w;
        t.qfGain_inner[w] = 1.0f + 0.004f * (w - 15);
        t.qfGain_ring[w] = 0.95f + 0.003f * (15 - w);
    }
    for (int a = 0; a < HERITAGE_SHADES; ++a)
        for (int b = 0; b < HERITAGE_SHADES; ++b)
            t.qqwHeritage_common[a][b] = a == b ? 0x7FF : uint16_t(0x7FF >> (a > b ? a - b : b - a));
    for (int a = 0; a < TRIAD_SHADES; ++a)
        for (int b = 0; b < TRIAD_SHADES; ++b)
            t.qqwTriad_common[a][b] = a == b ? 0x7FF : uint16_t(0x7FF >> ((a > b ? a - b : b - a) % 11));
    const bool bLch = bShade_lch_form(tStyle);
    for (int g = 0; g < 2; ++g) {
        const int n = g == 0 ? HERITAGE_SHADES : TRIAD_SHADES;
        for (int i = 0; i < n; ++i) {
            SHADE_RECORD &r = g == 0 ? t.qHeritage[i] : t.qTriad[i];
            float L, C, H;
            vShade_lch(g, i, L, C, H);
            if (bLch) {
                r.qf[0] = C;
                r.qf[1] = L;
                r.qf[2] = H + 6.0f;
                r.qf[3] = H + 3.0f;
                r.qf[4] = H;
                r.qf[5] = H - 3.0f;
                r.qf[6] = H - 6.0f;
                for (int k = 0; k < 13; ++k) { // outline around (C, L)
                    const float a = 6.2831853f * k / 13.0f;
                    r.qf[7 + 2 * k] = C + 2.5f * std::cos(a);
                    r.qf[8 + 2 * k] = L + 3.0f * std::sin(a);
                }
            } else {
                const float hr = H * 0.0174533f;
                const float A = C * std::cos(hr), B = C * std::sin(hr);
                const float qfValue[11] = {
                    L * 0.6f, L, C, H, A, B, L * 0.72f, L * 0.76f, L * 0.81f, L - C, C / (L + 1.0f) * 100.0f};
                for (int p = 0; p < 11; ++p) {
                    const float fSpan = 0.06f * std::fabs(qfValue[p]) + 0.5f;
                    r.qf[p] = qfValue[p] - fSpan;
                    r.qf[11 + p] = qfValue[p];
                    r.qf[22 + p] = qfValue[p] + fSpan;
                }
            }
        }
    }
    const float qqfVerify[3][4] = {{1.0f, 1.0f, 1.0f, 2.0f}, {2.0f, 2.0f, 2.0f, 4.0f}, {3.5f, 3.5f, 3.5f, 6.0f}};
    std::memcpy(t.qqfVerify, qqfVerify, sizeof qqfVerify);
    t.Hysteresis = 0.5f;
    t.LCH_dist = 1.0f;
}

DEFAULT_IMAGES *pBuild()
{
    auto *d = new DEFAULT_IMAGES;
    std::memset(d, 0, sizeof *d);
    COMM_version &v1 = d->TW_version;
    vText(v1.snName, "Tintwand");
    vText(v1.snRelease, "29J");
    vText(v1.snVersion, "TW0A.00.24.00");
    vText(v1.snRelease_date, "Jan 15, 2008");
    vText(v1.snInstall_date, "Not Installed");
    vText(v1.snPart, "KRV0PT");
    vTW_setup(d->TW_setup_image);
    COMM_version &v2 = d->TWII_version;
    vText(v2.snName, "Tintwand\xAE Pocket");
    vText(v2.snSerial_number, "H20");
    vText(v2.snRelease, "325");
    vText(v2.snVersion, "TW0A.00.26.00");
    vText(v2.snRelease_date, "April 19, 2011");
    vText(v2.snInstall_date, "Not Installed");
    vText(v2.snPart, "TBD");
    vText(v2.snMFG1, "CPU-L");
    vText(v2.snMFG2, "2");
    vText(v2.snMFG3, "--");
    vTWII_setup(d->TWII_setup_image, qdLED_center);
    TWII_settings &s = d->TWII_settings_image;
    s.fGain_lin = 0.1f;
    for (int c = 0; c < 16; ++c) {
        s.qfRef_slope[c] = 1.0f;
        s.qfB[c] = 0.0f;
        s.qfScale_outer[c] = 1.0f;
        s.qfScale_inner[c] = 1.0f;
    }
    s.dACB_id = 1;
    s.dAuto_min = 2;
    s.dAuto_max = 5;
    s.dSamples = 10000;
    s.dLED_stable = 100;
    s.fLED_drift_max = 0.03f;
    s.fMeas_stable_black = 0.05f;
    s.dMeas_sample_black = 1;
    s.fMeas_stable_white = 0.1f;
    s.dMeas_sample_white = 1;
    s.dTimeout_standby = 1200000;
    s.dTimeout_power = 10000;
    s.dBattery_ADC_full = 704;
    s.dBattery_ADC_low = 560;
    const uint32_t qtTW[4] = {0x4000, 0x2000, 0x2020, 0x4000};
    const uint32_t qtTWII[4] = {0x4000, 0x2000, 0x2000, 0x4000};
    for (int m = 0; m < SHADE_TABLES; ++m) {
        vShade_table(d->qTW_shade[m], qtTW[m], m);
        vShade_table(d->qTWII_shade[m], qtTWII[m], m);
    }
    vTWII_setup(d->TWII_setup_first_LED, qdLED_center_first);
    vTWII_setup(d->TWII_setup_default_LED, qdLED_center);
    std::memcpy(d->qsnColour_parm, qsnColour_parm, sizeof d->qsnColour_parm);
    std::memcpy(d->qsnDelta, qsnDelta, sizeof d->qsnDelta);
    std::memcpy(d->qsnSensor_row, qsnSensor_row, sizeof d->qsnSensor_row);
    std::memcpy(d->qsnMaterial, qsnMaterial, sizeof d->qsnMaterial);
    std::memcpy(d->qsnHeritage, qsnHeritage, sizeof d->qsnHeritage);
    std::memcpy(d->qsnTriad, qsnTriad, sizeof d->qsnTriad);
    return d;
}
} // namespace

const DEFAULT_IMAGES &Default_images()
{
    static const DEFAULT_IMAGES *p = pBuild(); // lives as long as the process
    return *p;
}

const void *Default_image(int iStructure, int iView, uint32_t *pdSize)
{
    const void *p = nullptr;
    uint32_t d = 0;
    if (iView == VIEW_TW || iView == VIEW_TWII) {
        const DEFAULT_IMAGES &im = Default_images();
        const bool bTW = iView == VIEW_TW;
        switch (iStructure) {
        case STRUCT_VERSION:
            p = bTW ? &im.TW_version : &im.TWII_version;
            d = sizeof(COMM_version);
            break;
        case STRUCT_SETUP:
            p = bTW ? static_cast<const void *>(&im.TW_setup_image) : static_cast<const void *>(&im.TWII_setup_image);
            d = bTW ? sizeof(TW_setup) : sizeof(TWII_setup);
            break;
        case STRUCT_SETTINGS:
            if (!bTW) {
                p = &im.TWII_settings_image;
                d = sizeof(TWII_settings);
            }
            break;
        case STRUCT_SHADE_TOOTH:
        case STRUCT_SHADE_TAB:
        case STRUCT_SHADE_CERAMIC_VERIFY:
        case STRUCT_SHADE_CERAMIC_MEAS: {
            const int m = iStructure - STRUCT_SHADE_TOOTH;
            p = bTW ? &im.qTW_shade[m] : &im.qTWII_shade[m];
            d = sizeof(TUVO_SHADE);
            break;
        }
        default: break;
        }
    }
    if (pdSize) *pdSize = d;
    return p;
}
