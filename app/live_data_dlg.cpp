// Dialog 15, the live data view. The window-free work (history, statistics, curves,
// geometry, layout, texts) is in live/live_core.h; this file keeps the view's state,
// talks to the handpiece through the command set and draws the plot.
//
// The plot is drawn off-screen: a background bitmap holds the frame, grid and labels
// (rebuilt on a full redraw, the plot text "TRUE"); every frame copies it into a work
// bitmap, draws the curves or bars on it and copies the work bitmap to the screen in
// one piece, so nothing flickers and no curve leaves gaps in the grid behind it.
#include "app/live_data_dlg.h"

#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/placement.h"
#include "app/progress.h"
#include "app/structures_common.h"
#include "app/utility.h"
#include "app/utility_view.h"
#include "link/host.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/link_kinds.h"
#include "link/xfer.h"
#include "link/xfer_records.h"
#include "model/host_copies.h"
#include "resources/live_ids.h"

namespace {

// The view's process-wide state: it lives as long as the program; closing and
// opening the dialog keeps it.
struct LIVE_state {
    // The recorded samples: dSample_index picks the one shown and dSample_count is how many there
    // are. Going live moves the index to the count, and the Sample button sets both back to 0.
    LIVE_history history;
    // Filled by vLive_statistics on every channel draw. The Sample button zeroes it together with
    // the history.
    LIVE_stats stats;
    // The sample count handed to vLive_statistics and shown as "Stab[n]". It is set by the Stab
    // entry or by Live_data_stability.
    std::uint32_t dStab_samples = 0;
    // Each view keeps its own range (max) and zoomed scale, so switching between spectrum and
    // channels brings back that view's zoom. The Range command sets both values of the current
    // view to the entered number.
    float fSpec_max = 100.0f, fSpec_scale = 100.0f;
    float fChan_max = 10000.0f, fChan_scale = 10000.0f;
    // The zoom bar's state. vZoom_from_view sets its range and position, and vUpdate sets its page
    // to a twentieth of nMax on a layout update.
    LIVE_scroll zoom{};
    LIVE_scroll history_bar{};
    // The last known bias. For TWII it is the low 16 bits of the record's black level; for TW it
    // is the set-up's wBlack_level.
    std::uint16_t wBias = 0;
    // Lamp switches as sent: bit 0 is the lamp and bit 1 the shutter. The TW record keeps the same
    // switches one bit higher in byLamp (0x2 and 0x4).
    std::uint32_t tLamp = 0;
    // The LED word last sent or read back. Its LIVE_LED_INNER and LIVE_LED_OUTER bits decide the
    // texts of the two group buttons.
    std::uint32_t tLED = 0;
    // The index of the selected entry in the rate combo box.
    std::uint32_t dRate = 0;
    std::uint16_t wSamples = 0;
    // The computed spectrum, one row per curve and one column per band. prev receives a copy after
    // each chart draw and is zeroed on a full redraw.
    float curves[LIVE_CURVES][LIVE_BANDS]{};
    float prev[LIVE_CURVES][LIVE_BANDS]{};
    // The plot rectangle inside the plot control, recomputed by vDraw before each frame.
    LIVE_rect plot{};
    // dLive_start is when live sampling began, used for the rate. dLast_check and dLast_draw hold
    // the ticks of the last switch check and the last live redraw, which hold both to one per 200
    // ms.
    DWORD dLive_start = 0, dLast_check = 0, dLast_draw = 0;
    float fRate = 0.0f;
    // Set on the first open, so the history is cleared only once per program run.
    bool bStarted = false;
};
LIVE_state gLive;

// hLive is set only after vInit succeeds and is cleared on WM_DESTROY. Most helpers do nothing, or
// answer a default, while it is null.
KRV_COMM_DLG *lpLive_dlg = nullptr;
HWND hLive = nullptr;
// Counted only for WM_DRAWITEM paints; Live_data_draw does not count.
std::uint32_t dDraws = 0; // plots drawn on the screen

// Off-screen bitmaps of the plot.
struct PLOT_bitmaps {
    // hBack keeps the frame, grid and labels between frames. hWork is where each frame is put
    // together before it goes to the screen.
    HDC hBack = nullptr, hWork = nullptr;
    HBITMAP hBack_bmp = nullptr, hWork_bmp = nullptr;
    // The bitmaps each memory DC held when it was made. They are selected back before the DC is
    // deleted.
    HGDIOBJ hBack_old = nullptr, hWork_old = nullptr;
    int w = 0, h = 0;
    bool bValid = false; // the background holds frame, grid and labels
};
PLOT_bitmaps gBmp;

// Pens and brushes made once.
struct PLOT_tools {
    // One solid 2-pixel pen per curve, in kCurve_colour. The dotted pen draws the grid, the white
    // brush clears, and the black brush fills the channel bars.
    HPEN qCurve[LIVE_CURVES] = {};
    HPEN hDot = nullptr;
    HBRUSH hBack = nullptr;
    HBRUSH hBar = nullptr;
};
PLOT_tools gTools;

// Indexed in the order bCurve_checked uses: inner, ring, principal, lamp.
constexpr COLORREF kCurve_colour[LIVE_CURVES] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(0, 255, 255)};
constexpr COLORREF kBack = RGB(255, 255, 255);

// Makes the pens and brushes on the first draw. A set hBack brush shows that they already exist.
void vTools()
{
    if (gTools.hBack) return;
    for (int c = 0; c < LIVE_CURVES; ++c) gTools.qCurve[c] = CreatePen(PS_SOLID, 2, kCurve_colour[c]);
    gTools.hDot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    gTools.hBack = CreateSolidBrush(kBack);
    gTools.hBar = CreateSolidBrush(RGB(0, 0, 0));
}

// Puts each DC's original bitmap back before deleting the DC, then deletes both bitmaps. It resets
// the whole struct, including size and bValid, so the next bBitmaps builds everything anew.
void vBitmaps_free()
{
    // Loops over pointers to the two DC handles; comparing the pointer picks the matching saved
    // bitmap.
    for (auto *p : {&gBmp.hBack, &gBmp.hWork}) {
        if (!*p) continue;
        SelectObject(*p, p == &gBmp.hBack ? gBmp.hBack_old : gBmp.hWork_old);
        DeleteDC(*p);
        *p = nullptr;
    }
    if (gBmp.hBack_bmp) DeleteObject(gBmp.hBack_bmp);
    if (gBmp.hWork_bmp) DeleteObject(gBmp.hWork_bmp);
    gBmp = PLOT_bitmaps{};
}

// Keeps both bitmaps while the size is unchanged; any other size frees and rebuilds both, so a
// plot resized from 400x300 to 500x300 gets new bitmaps and an invalid background. It answers
// false, with nothing left allocated, for a zero or negative size or a failed GDI call.
bool bBitmaps(HDC dc, int w, int h)
{
    // The size test is the only reuse condition; a successful rebuild always clears bValid below.
    if (gBmp.hBack && gBmp.w == w && gBmp.h == h) return true;
    vBitmaps_free();
    if (w <= 0 || h <= 0) return false;
    gBmp.hBack = CreateCompatibleDC(dc);
    gBmp.hWork = CreateCompatibleDC(dc);
    gBmp.hBack_bmp = CreateCompatibleBitmap(dc, w, h);
    gBmp.hWork_bmp = CreateCompatibleBitmap(dc, w, h);
    if (!gBmp.hBack || !gBmp.hWork || !gBmp.hBack_bmp || !gBmp.hWork_bmp) {
        vBitmaps_free();
        return false;
    }
    gBmp.hBack_old = SelectObject(gBmp.hBack, gBmp.hBack_bmp);
    gBmp.hWork_old = SelectObject(gBmp.hWork, gBmp.hWork_bmp);
    gBmp.w = w;
    gBmp.h = h;
    gBmp.bValid = false;
    return true;
}

// Answers 0 while there is no dialog record.
std::uint32_t dView()
{
    return lpLive_dlg ? lpLive_dlg->dView : 0;
}

// False while the dialog is not open.
bool bChecked(int id)
{
    return hLive && IsDlgButtonChecked(hLive, id) == BST_CHECKED;
}
void vCheck(int id, bool b)
{
    if (hLive) CheckDlgButton(hLive, id, b ? BST_CHECKED : BST_UNCHECKED);
}
// Writes the control only when its text differs, so unchanged labels and tables are not reset and
// repainted each frame.
void vText(int id, const char *sz)
{
    if (!hLive) return;
    // A static 8192-byte buffer holds the long table texts. A text that fills it cannot be
    // compared, so it is written anyway.
    static char old[8192];
    const int n = GetDlgItemTextA(hLive, id, old, sizeof old);
    if (n >= static_cast<int>(sizeof old) - 1 || std::strcmp(old, sz) != 0) SetDlgItemTextA(hLive, id, sz);
}

// True only with a comm record whose link state has the LINK_UP bit.
bool bInterfaced()
{
    return Link_session().lpComm && (Link_session().lpComm->tLink & LINK_UP) != 0;
}

std::uint32_t dKind()
{
    return Link_session().lpComm ? Link_session().lpComm->iDevice : 0;
}

// The selected index of the precision box, whose entries run from "0.0" to "0.5". No dialog, no
// selection (CB_ERR is negative) or an index above 5 all give 1.
std::uint32_t dPrecision()
{
    if (!hLive) return 1;
    const LRESULT i = SendDlgItemMessageA(hLive, IDC_LIVE_PRECISION, CB_GETCURSEL, 0, 0);
    return i >= 0 && i <= 5 ? static_cast<std::uint32_t>(i) : 1;
}

// The first checked box in this order wins; with none checked the answer is LIVE_Q_NONE.
int iQuantity()
{
    if (bChecked(IDC_LIVE_FREQ)) return LIVE_Q_FREQ;
    if (bChecked(IDC_LIVE_RAW)) return LIVE_Q_RAW;
    if (bChecked(IDC_LIVE_PERIOD)) return LIVE_Q_PERIOD;
    if (bChecked(IDC_LIVE_NORM)) return LIVE_Q_NORM;
    return LIVE_Q_NONE;
}

// The plot's text tells its drawing whether to redraw everything ("TRUE") or only the
// curves and bars ("FALSE"). A new text repaints the button by itself; the same text
// again only asks for a repaint, so each change draws once.
void vPlot_text(const char *sz)
{
    if (!hLive) return;
    HWND h = GetDlgItem(hLive, IDC_LIVE_PLOT);
    // Eight bytes hold "FALSE" and its terminator.
    char old[8] = {};
    GetWindowTextA(h, old, sizeof old);
    if (std::strcmp(old, sz) != 0)
        SetWindowTextA(h, sz);
    else
        InvalidateRect(h, nullptr, FALSE);
}

// SCROLLINFO's page is unsigned, so a negative page goes in as 0. It uses hLive unchecked; every
// caller here runs from the dialog procedure after vInit has set it.
void vApply_scroll(int id, const LIVE_scroll &s)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = s.nMin;
    si.nMax = s.nMax;
    si.nPage = static_cast<UINT>(s.nPage < 0 ? 0 : s.nPage);
    si.nPos = s.nPos;
    SetScrollInfo(GetDlgItem(hLive, id), SB_CTL, &si, TRUE);
}

// ---- switches --------------------------------------------------------------------------

void vBoxes_from_record(const void *rec)
{
    // A null record does nothing. For TW, byLamp bit 1 is the lamp box and bit 2 the shutter box.
    // For TWII, tLive_led_boxes turns the LED word into six box bits, with bit i going to box
    // IDC_LIVE_LED1 + i. Other views leave the boxes alone.
    if (!rec) return;
    if (dView() == LIVE_VIEW_TW) {
        const TW_data &r = *static_cast<const TW_data *>(rec);
        vCheck(IDC_LIVE_LAMP, (r.byLamp & 0x2) != 0);
        vCheck(IDC_LIVE_SHUTTER, (r.byLamp & 0x4) != 0);
    } else if (dView() == LIVE_VIEW_TWII) {
        const std::uint32_t b = tLive_led_boxes(static_cast<const TWII_data *>(rec)->tLED);
        for (int i = 0; i < 6; ++i) vCheck(IDC_LIVE_LED1 + i, (b >> i) & 1);
    }
}

// Each button offers the opposite of the state: any set bit of the group's mask makes it read
// "Off".
void vLED_buttons()
{
    vText(IDC_LIVE_INNER_ON, (gLive.tLED & LIVE_LED_INNER) ? "Inner Off" : "Inner On");
    vText(IDC_LIVE_OUTER_ON, (gLive.tLED & LIVE_LED_OUTER) ? "Outer Off" : "Outer On");
}

// Sends the word as the lamp setting; the LED words go out the same way. A failure is reported
// with the given message and caption.
void vSend_lamp(std::uint32_t t, const char *szFail, const char *szCaption)
{
    LINK_session &S = Link_session();
    if (!bHost_set_lamp(S, t)) vHost_failure_guard(S, szFail, szCaption);
}

// The top of the bias bar: 3840 in the TW view, 2048 otherwise.
std::uint32_t dBias_max()
{
    return dView() == LIVE_VIEW_TW ? 3840u : 2048u;
}

// The bias scroll step; answers nothing. Sends the kept bias when the user lets go.
void vBias_step(int iCode, int iPos)
{
    LINK_session &S = Link_session();
    // Nothing happens without a view.
    if (dView() == LIVE_VIEW_NONE) return;
    LIVE_scroll bar{};
    char pc[16];
    // When bLive_bias_step answers true, the kept bias is sent and neither the bar nor its text is
    // changed here. Otherwise the computed bar and text are shown.
    if (bLive_bias_step(iCode, iPos, dBias_max(), &gLive.wBias, &bar, pc)) {
        if (!bHost_set_bias(S, gLive.wBias)) vHost_failure_guard(S, "Failed to set bias level", "Set Bias");
        return;
    }
    vApply_scroll(IDC_LIVE_BIAS, bar);
    vText(IDC_LIVE_BIAS_TEXT, pc);
}

void vShow_bias()
{
    // The bias bar is inverted, so the thumb position is max minus bias: in the TW view a bias of
    // 840 gives position 3000.
    vBias_step(LIVE_SB_THUMBPOSITION, static_cast<int>(dBias_max()) - gLive.wBias);
}

void vShow_samples()
{
    char sz[16];
    // The count is printed unsigned in decimal; sixteen bytes hold any 16-bit value.
    std::snprintf(sz, sizeof sz, "%u", gLive.wSamples);
    vText(IDC_LIVE_NSAMPLES, sz);
}

// ---- drawing --------------------------------------------------------------------------

const void *pShown()
{
    // The history slot for the current view at the shown index.
    return pLive_slot(gLive.history, dView(), gLive.history.dSample_index);
}

void vTab_stops(int iFirst)
{
    const std::uint32_t p = dPrecision();
    // A base width of the table is ten dialog template units (two and a half average
    // characters), so a column of four holds a ten-character number.
    int stops[10];
    // Columns are p/2 + 4 base widths apart, starting at iFirst. At precision 1 and iFirst 3 the
    // stops fall at 30, 70, 110 and so on; at precision 5 the gap grows to 6, giving 30, 90, 150
    // and so on.
    for (int i = 0; i < 10; ++i) stops[i] = (iFirst + i * static_cast<int>(p / 2 + 4)) * 10;
    SendDlgItemMessageA(hLive, IDC_LIVE_TABLE, EM_SETTABSTOPS, 10, reinterpret_cast<LPARAM>(stops));
}

void vFrame(HDC dc, const RECT &rc, const LIVE_rect &p)
{
    // Clears the whole bitmap to white and sets the text colours the grid and axis labels use
    // next.
    FillRect(dc, &rc, gTools.hBack);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, kBack);
    SetBkMode(dc, OPAQUE);
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The box lies two pixels outside the plot on the left, top and bottom, and on the plot's
    // right edge.
    POINT pt[5] = {{p.left - 2, p.top - 2},
                   {p.left - 2, p.bottom + 2},
                   {p.right, p.bottom + 2},
                   {p.right, p.top - 2},
                   {p.left - 2, p.top - 2}};
    Polyline(dc, pt, 5);
    SelectObject(dc, old);
}

void vGrid(HDC dc, const LIVE_rect &p, float fScale, bool bLabels)
{
    LIVE_grid_line q[64];
    // iLive_grid gives at most 64 lines for the current scale.
    const int n = iLive_grid(p, fScale, q, 64);
    HGDIOBJ old = SelectObject(dc, gTools.hDot);
    // Transparent mode leaves the gaps of the dotted pen unpainted; opaque mode is restored
    // afterwards for the other text.
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < n; ++i) {
        MoveToEx(dc, p.left + 2, q[i].y, nullptr);
        LineTo(dc, p.right, q[i].y);
        if (!bLabels) continue;
        char sz[16];
        vLive_grid_label(q[i].g, sz);
        SIZE s{};
        GetTextExtentPoint32A(dc, sz, static_cast<int>(std::strlen(sz)), &s);
        // Labels end 12 pixels left of the plot and are centred vertically on their line.
        TextOutA(dc, p.left - 12 - s.cx, q[i].y - s.cy / 2, sz, static_cast<int>(std::strlen(sz)));
    }
    SelectObject(dc, old);
    SetBkMode(dc, OPAQUE);
}

void vX_axis(HDC dc, const LIVE_rect &p, bool bLabels)
{
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    const int w = p.right - p.left;
    // Seven ticks at each sixth of the width, with even ticks reaching 10 pixels below the frame
    // and odd ones 7. They are labelled 400 to 700 in steps of 50, so t = 3 gives 550 in the
    // middle.
    for (int t = 0; t <= 6; ++t) {
        const int x = p.left + t * w / 6;
        MoveToEx(dc, x, p.bottom + 2, nullptr);
        LineTo(dc, x, p.bottom + ((t % 2) == 0 ? 10 : 7));
        if (!bLabels) continue;
        char sz[8];
        std::snprintf(sz, sizeof sz, "%d", 400 + 50 * t);
        SIZE s{};
        GetTextExtentPoint32A(dc, sz, static_cast<int>(std::strlen(sz)), &s);
        TextOutA(dc, x - s.cx / 2, p.bottom + 12, sz, static_cast<int>(std::strlen(sz)));
    }
    SelectObject(dc, old);
}

bool bCurve_checked(int c)
{
    // c must lie in 0 to LIVE_CURVES - 1; the order matches kCurve_colour.
    static constexpr int ids[LIVE_CURVES] = {IDC_LIVE_INNER, IDC_LIVE_RING, IDC_LIVE_PRINC, IDC_LIVE_LAMP_CURVE};
    return bChecked(ids[c]);
}

void vSpectrum(HDC dc, const RECT &rc, bool F)
{
    const LIVE_rect p = gLive.plot;
    // A full redraw resets the table's tab stops and the kept previous curves.
    if (F) {
        vTab_stops(3);
        std::memset(gLive.prev, 0, sizeof gLive.prev);
    }
    // The scale is held at 1 or above.
    if (gLive.fSpec_scale < 1.0f) gLive.fSpec_scale = 1.0f;
    vLive_curves(dView(), pShown(), Link_session().Copies.gTW_setup, Link_session().Copies.gTWII_setup,
                 Link_session().Xfer.gTUVO_shade, gLive.curves);
    char sz[40];
    std::snprintf(sz, sizeof sz, "Range: %d", static_cast<int>(gLive.fSpec_max));
    vText(IDC_LIVE_RANGE, sz);
    // The text table is built only while Data is checked, and holds only the checked curves.
    if (bChecked(IDC_LIVE_DATA)) {
        static char table[8000];
        bool checked[LIVE_CURVES];
        for (int c = 0; c < LIVE_CURVES; ++c) checked[c] = bCurve_checked(c);
        dLive_spectrum_table(table, sizeof table, gLive.curves, checked, dPrecision());
        vText(IDC_LIVE_TABLE, table);
    }
    // Without the chart, or with a plot smaller than 50 pixels either way, only the switch boxes
    // are updated from the record.
    if (!bChecked(IDC_LIVE_CHART) || p.right - p.left < 50 || p.bottom - p.top < 50) {
        vBoxes_from_record(pShown());
        return;
    }
    // The background is rebuilt only on a full redraw or after bBitmaps made new bitmaps;
    // otherwise the kept one is reused.
    if (F || !gBmp.bValid) {
        vFrame(gBmp.hBack, rc, p);
        vX_axis(gBmp.hBack, p, true);
        vGrid(gBmp.hBack, p, gLive.fSpec_scale, true);
        gBmp.bValid = true;
    }
    // dc is the work DC here. Copying the background first gives each frame a clean grid under the
    // curves.
    BitBlt(dc, 0, 0, gBmp.w, gBmp.h, gBmp.hBack, 0, 0, SRCCOPY);
    // Bands are a thirtieth of the width apart: a 600-pixel plot puts them 20 pixels apart.
    const int d = (p.right - p.left) / 30;
    for (int c = 0; c < LIVE_CURVES; ++c) {
        if (!bCurve_checked(c)) continue;
        HGDIOBJ old = SelectObject(dc, gTools.qCurve[c]);
        POINT pt[LIVE_BANDS];
        for (int k = 0; k < LIVE_BANDS; ++k)
            pt[k] = {p.left + k * d, iLive_curve_y(gLive.curves[c][k], p, gLive.fSpec_scale)};
        Polyline(dc, pt, LIVE_BANDS);
        SelectObject(dc, old);
    }
    std::memcpy(gLive.prev, gLive.curves, sizeof gLive.prev);
    vBoxes_from_record(pShown());
}

void vChannels(HDC dc, const RECT &rc, bool F)
{
    const LIVE_rect p = gLive.plot;
    // The channel table's tab stops start at 6 base widths instead of 3.
    if (F) vTab_stops(6);
    // Only an exact zero is replaced, by 1.
    if (gLive.fChan_scale == 0.0f) gLive.fChan_scale = 1.0f;
    char sz[40];
    std::snprintf(sz, sizeof sz, "Range: %d", static_cast<int>(gLive.fChan_max));
    vText(IDC_LIVE_RANGE, sz);
    std::snprintf(sz, sizeof sz, "Stab[%u]", gLive.dStab_samples);
    vText(IDC_LIVE_STAB, sz);
    const std::uint32_t view = dView();
    const int q = iQuantity();
    float v[24] = {};
    // At most 24 values are held; each comes from the shown record for the chosen quantity and
    // sample count.
    for (int ch = 0; ch < iLive_channels(view); ++ch) v[ch] = fLive_value(view, pShown(), ch, q, gLive.wSamples, false);
    // The statistics are computed over the whole history on every draw.
    vLive_statistics(gLive.history, view, q, gLive.wSamples, gLive.dStab_samples, gLive.stats);
    if (bChecked(IDC_LIVE_DATA)) {
        static char table[8000];
        dLive_channel_table(table, sizeof table, view, Link_session().Copies.gTW_setup,
                            Link_session().Copies.gTWII_setup, v, gLive.stats, dPrecision());
        vText(IDC_LIVE_TABLE, table);
    }
    if (bChecked(IDC_LIVE_CHART) && p.right - p.left >= 10 && p.bottom - p.top >= 10) {
        LIVE_group g[4];
        const int ng = iLive_groups(view, Link_session().Copies.gTW_setup, Link_session().Copies.gTWII_setup, g);
        int T = 0;
        for (int k = 0; k < ng; ++k) T += static_cast<int>(g[k].n);
        // Each channel takes one column, and the width is shared among all channels plus three
        // extra columns. Two groups of 8 in a 570-pixel plot give T = 16 and cw = 30.
        const int cw = (p.right - p.left) / (T + 3);
        if (F || !gBmp.bValid) {
            vFrame(gBmp.hBack, rc, p);
            vGrid(gBmp.hBack, p, gLive.fChan_scale, true);
            int col = 0;
            SetBkMode(gBmp.hBack, TRANSPARENT);
            // Channel numbers under their bars; where two digits do not fit a column,
            // every second (or third ...) column is labelled so they never run together.
            SIZE sz2{};
            GetTextExtentPoint32A(gBmp.hBack, "00", 2, &sz2);
            // The columns needed for two digits plus 4 pixels, rounded up: digits 14 pixels wide
            // with cw = 10 give a step of 2. With cw = 0 the step is 1.
            const int iStep = cw > 0 ? (sz2.cx + 4 + cw - 1) / cw : 1;
            for (int k = 0; k < ng; ++k) {
                for (std::uint32_t j = 0; j < g[k].n; ++j, ++col) {
                    // The step counts within each group, so every group's first channel is
                    // labelled.
                    if (iStep > 1 && j % static_cast<std::uint32_t>(iStep) != 0) continue;
                    char n[8];
                    // Labels show the channel number counted from 1.
                    std::snprintf(n, sizeof n, "%u", g[k].qList[j] + 1);
                    TextOutA(gBmp.hBack, p.left + col * cw + 5, p.bottom + 12, n, static_cast<int>(std::strlen(n)));
                }
                // An empty column separates each group from the next.
                ++col;
            }
            SetBkMode(gBmp.hBack, OPAQUE);
            gBmp.bValid = true;
        }
        BitBlt(dc, 0, 0, gBmp.w, gBmp.h, gBmp.hBack, 0, 0, SRCCOPY);
        int col = 0;
        for (int k = 0; k < ng; ++k) {
            for (std::uint32_t j = 0; j < g[k].n; ++j, ++col) {
                const std::uint32_t ch = g[k].qList[j];
                // A channel number of 24 or above draws as 0.
                const float value = ch < 24 ? v[ch] : 0.0f;
                // Each bar is 4 pixels wide, 8 pixels into its column, and rises from the plot
                // bottom to the value's height.
                RECT bar{p.left + col * cw + 8, iLive_bar_top(value, p, gLive.fChan_scale), p.left + col * cw + 12,
                         p.bottom};
                FillRect(dc, &bar, gTools.hBar);
            }
            ++col;
        }
    }
    vBoxes_from_record(pShown());
}

// Draws the plot of the shown sample into the off-screen work bitmap and copies it.
void vDraw(HDC dc, const RECT &rc, bool F)
{
    // The pens and bitmaps must exist before either view draws; a zero-sized item draws nothing.
    vTools();
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (!bBitmaps(dc, w, h)) return;
    // The axis labels in the bitmap's own face, at the DPI of the window they are shown in.
    SelectObject(gBmp.hBack, Win_dpi_stock_font(dc, SYSTEM_FONT));
    if (F) gBmp.bValid = false;
    // The plot area is worked out in bitmap coordinates, so everything below draws from 0,0.
    gLive.plot = Live_plot_area({0, 0, w, h});
    const std::uint32_t view = dView();
    // With no view only the empty frame is drawn. Otherwise the checked view draws, and with
    // neither view checked the work bitmap keeps its last frame.
    if (view == LIVE_VIEW_NONE) {
        vFrame(gBmp.hWork, {0, 0, w, h}, gLive.plot);
    } else if (bChecked(IDC_LIVE_SPECTRUM)) {
        vSpectrum(gBmp.hWork, {0, 0, w, h}, F);
    } else if (bChecked(IDC_LIVE_CHANNELS)) {
        vChannels(gBmp.hWork, {0, 0, w, h}, F);
    }
    // With the chart off the chart area is blanked, so old curves or bars do not stay on screen.
    if (!bChecked(IDC_LIVE_CHART) && view != LIVE_VIEW_NONE) FillRect(gBmp.hWork, &rc, gTools.hBack);
    // The one copy to the screen that stops flicker.
    BitBlt(dc, rc.left, rc.top, w, h, gBmp.hWork, 0, 0, SRCCOPY);
    char head[300], values[300];
    vLive_record_line(view, pShown(), gLive.fRate, head, sizeof head, values, sizeof values);
    vText(IDC_LIVE_HEADER, head);
    vText(IDC_LIVE_VALUES, values);
    char sz[32];
    // The ampersand marks the button's keyboard key. Pressing the button clears the history.
    std::snprintf(sz, sizeof sz, "&Sample(%u)", gLive.history.dSample_index);
    vText(IDC_LIVE_SAMPLES, sz);
}

// ---- layout ---------------------------------------------------------------------------

int iChecked_curves()
{
    // Counts the checked curves for Live_layout.
    int n = 0;
    for (int c = 0; c < LIVE_CURVES; ++c) n += bCurve_checked(c) ? 1 : 0;
    return n;
}

void vMove(int id, const LIVE_box &b)
{
    // Negative sizes from the layout are clamped to 0.
    MoveWindow(GetDlgItem(hLive, id), b.x, b.y, b.w < 0 ? 0 : b.w, b.h < 0 ? 0 : b.h, TRUE);
}

void vLayout()
{
    RECT rc;
    GetClientRect(hLive, &rc);
    // The layout depends on the client size and on the chart, data, spectrum and precision choices
    // and the checked curves, so vUpdate redoes it on its layout updates.
    const LIVE_layout L = Live_layout(rc.right, rc.bottom, bChecked(IDC_LIVE_CHART), bChecked(IDC_LIVE_DATA),
                                      bChecked(IDC_LIVE_SPECTRUM), iChecked_curves(), dPrecision());
    vMove(IDC_LIVE_HEADER, L.header);
    vMove(IDC_LIVE_VALUES, L.values);
    vMove(IDC_LIVE_PLOT, L.plot);
    // The history and zoom bars are shown, hidden and moved together.
    ShowWindow(GetDlgItem(hLive, IDC_LIVE_HISTORY), L.bScroll_bars ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hLive, IDC_LIVE_ZOOM), L.bScroll_bars ? SW_SHOW : SW_HIDE);
    if (L.bScroll_bars) {
        vMove(IDC_LIVE_HISTORY, L.history);
        vMove(IDC_LIVE_ZOOM, L.zoom);
    }
    EnableWindow(GetDlgItem(hLive, IDC_LIVE_PRECISION), L.bPrecision_on);
    ShowWindow(GetDlgItem(hLive, IDC_LIVE_TABLE), L.bTable ? SW_SHOW : SW_HIDE);
    if (L.bTable) vMove(IDC_LIVE_TABLE, L.table);
}

// ---- zoom and history bars --------------------------------------------------------------

// The thumb position of a scroll message in full: the message carries only 16 bits,
// the zoom range goes up to 999999.
int iThumb_position(HWND hBar, WPARAM wParam)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_TRACKPOS;
    // When GetScrollInfo fails, -1 is passed as the tracked position.
    const int iTrack = GetScrollInfo(hBar, SB_CTL, &si) ? si.nTrackPos : -1;
    return iLive_thumb_position(HIWORD(wParam), iTrack);
}

void vZoom_step(int iCode, int iPos)
{
    const bool spectrum = bChecked(IDC_LIVE_SPECTRUM);
    // The step changes the scale of whichever view is checked.
    float *scale = spectrum ? &gLive.fSpec_scale : &gLive.fChan_scale;
    vLive_zoom_step(iCode, iPos, spectrum ? gLive.fSpec_max : gLive.fChan_max, gLive.zoom, scale);
    vApply_scroll(IDC_LIVE_ZOOM, gLive.zoom);
    // The grid labels follow the scale, so the background must be rebuilt.
    vPlot_text("TRUE");
}

void vHistory_step(int iCode, int iPos)
{
    // Moves the shown sample; a full redraw follows because the table and header change too.
    vLive_history_step(iCode, iPos, gLive.history, gLive.history_bar);
    vApply_scroll(IDC_LIVE_HISTORY, gLive.history_bar);
    vPlot_text("TRUE");
}

void vZoom_from_view(float fMax, float fScale)
{
    gLive.zoom.nMin = 0;
    // The bar runs from 0 to max and its position is max minus scale. A channel range of 10000
    // zoomed to 2500 puts the thumb at 7500; an unzoomed view puts it at 0.
    gLive.zoom.nMax = static_cast<int>(fMax);
    gLive.zoom.nPos = gLive.zoom.nMax - static_cast<int>(fScale);
}

// ---- commands --------------------------------------------------------------------------

void vUpdate_now()
{
    // Most commands only post an update, and the redraw then happens through vUpdate.
    Dlg_post_update(DLG_LIVE_DATA, 1, 1);
}

void vTitle(const char *szWhat)
{
    char sz[100];
    // The title is cut to 99 characters; a link without LINK_UP adds the NOT INTERFACED suffix.
    std::snprintf(sz, sizeof sz, "View Live Data %s%s", szWhat, bInterfaced() ? "" : " - NOT INTERFACED");
    SetWindowTextA(hLive, sz);
}

void vChannels_view()
{
    // The channel view disables the curve boxes and enables the quantity boxes, then loads the
    // zoom bar from the channel range.
    for (int id : {IDC_LIVE_INNER, IDC_LIVE_RING, IDC_LIVE_PRINC, IDC_LIVE_LAMP_CURVE})
        EnableWindow(GetDlgItem(hLive, id), FALSE);
    for (int id : {IDC_LIVE_RAW, IDC_LIVE_FREQ, IDC_LIVE_PERIOD, IDC_LIVE_NORM})
        EnableWindow(GetDlgItem(hLive, id), TRUE);
    vTitle("Channels");
    vZoom_from_view(gLive.fChan_max, gLive.fChan_scale);
    vUpdate_now();
}

void vSpectrum_view()
{
    vTitle("Spectrum");
    const bool tw = dView() == LIVE_VIEW_TW;
    // Inner, ring and lamp curves are available only in the TW view, and the principal curve in
    // any view.
    for (int id : {IDC_LIVE_INNER, IDC_LIVE_RING, IDC_LIVE_LAMP_CURVE}) EnableWindow(GetDlgItem(hLive, id), tw);
    EnableWindow(GetDlgItem(hLive, IDC_LIVE_PRINC), dView() != LIVE_VIEW_NONE);
    for (int id : {IDC_LIVE_RAW, IDC_LIVE_FREQ, IDC_LIVE_PERIOD, IDC_LIVE_NORM})
        EnableWindow(GetDlgItem(hLive, id), FALSE);
    vZoom_from_view(gLive.fSpec_max, gLive.fSpec_scale);
    vUpdate_now();
}

// Going live jumps to the newest sample, adds request bit 0x2, disables the history bar and
// restarts the rate clock. Leaving live clears that bit, calls iHost_poll with 0 and posts an
// SB_TOP scroll of the history bar to vHistory_step.
void vLive_toggle()
{
    LINK_session &S = Link_session();
    if (bChecked(IDC_LIVE_LIVE)) {
        gLive.history.dSample_index = gLive.history.dSample_count;
        Dlg_set_requests(DLG_LIVE_DATA, Dlg_requests(DLG_LIVE_DATA) | 0x2);
        EnableWindow(GetDlgItem(hLive, IDC_LIVE_HISTORY), FALSE);
        gLive.dLive_start = GetTickCount();
    } else {
        EnableWindow(GetDlgItem(hLive, IDC_LIVE_HISTORY), TRUE);
        Dlg_set_requests(DLG_LIVE_DATA, Dlg_requests(DLG_LIVE_DATA) & ~0x2u);
        iHost_poll(S, 0);
        PostMessageA(hLive, WM_HSCROLL, SB_TOP, reinterpret_cast<LPARAM>(GetDlgItem(hLive, IDC_LIVE_HISTORY)));
    }
}

void vLED_box()
{
    std::uint32_t boxes = 0;
    // Box LED1 + i becomes bit i of the mask that tLive_led_word turns into the LED word.
    for (int i = 0; i < 6; ++i)
        if (bChecked(IDC_LIVE_LED1 + i)) boxes |= 1u << i;
    gLive.tLED = tLive_led_word(boxes);
    // Writing the transfer copy too means the next record's comparison in vUpdate finds nothing
    // changed.
    Link_session().Xfer.gTWII_data.tLED = gLive.tLED;
    vSend_lamp(gLive.tLED, "Failed to set LEDs", "Set LEDs");
    vUpdate_now();
    vLED_buttons();
}

// The button's current text, not tLED, decides between on and off.
void vLED_group(bool bInner)
{
    char sz[20];
    GetDlgItemTextA(hLive, bInner ? IDC_LIVE_INNER_ON : IDC_LIVE_OUTER_ON, sz, sizeof sz);
    const bool off = std::strcmp(sz, bInner ? "Inner Off" : "Outer Off") == 0;
    const std::uint32_t bits = bInner ? LIVE_LED_INNER : LIVE_LED_OUTER;
    // Off sends a word of 0, which clears every LED bit, not only this group's. On adds the
    // group's bits to the LED word in the transfer copy.
    const std::uint32_t word = off ? 0u : (Link_session().Xfer.gTWII_data.tLED | bits);
    Link_session().Xfer.gTWII_data.tLED = word;
    gLive.tLED = word;
    vSend_lamp(word, "Failed to set LEDs", "Set LEDs");
    // The inner group's boxes are the second and fourth, and the outer group's the first, third,
    // fifth and sixth.
    const int inner_boxes[] = {IDC_LIVE_LED1 + 1, IDC_LIVE_LED1 + 3};
    const int outer_boxes[] = {IDC_LIVE_LED1, IDC_LIVE_LED1 + 2, IDC_LIVE_LED1 + 4, IDC_LIVE_LED1 + 5};
    if (bInner)
        for (int id : inner_boxes) vCheck(id, !off);
    else
        for (int id : outer_boxes) vCheck(id, !off);
    vText(bInner ? IDC_LIVE_INNER_ON : IDC_LIVE_OUTER_ON,
          off ? (bInner ? "Inner On" : "Outer On") : (bInner ? "Inner Off" : "Outer Off"));
}

// id is the control and code its notification code.
void vCommand(int id, int code)
{
    LINK_session &S = Link_session();
    switch (id) {
    case IDC_LIVE_LIVE: vLive_toggle(); return;
    case IDC_LIVE_SAMPLES:
        // Clearing the samples also zeroes the statistics, restarts the rate clock when live, and
        // forces a full redraw.
        gLive.history.dSample_count = gLive.history.dSample_index = 0;
        if (bChecked(IDC_LIVE_LIVE)) gLive.dLive_start = GetTickCount();
        vLive_history_clear(gLive.history);
        std::memset(&gLive.stats, 0, sizeof gLive.stats);
        vPlot_text("TRUE");
        return;
    case IDC_LIVE_STAB: {
        std::uint32_t n = gLive.dStab_samples;
        // The entry starts from the current count; only a confirmed entry changes it.
        if (Entry_dec6(hLive, "Stability Samples", &n)) {
            gLive.dStab_samples = n;
            char sz[32];
            std::snprintf(sz, sizeof sz, "Stab[%u]", n);
            vText(IDC_LIVE_STAB, sz);
            vPlot_text("TRUE");
        }
        return;
    }
    case IDC_LIVE_RANGE: {
        // The entry starts from the zoom bar's max. Whether or not it is confirmed, the current
        // view's max and scale are both set to nMax, and an SB_BOTTOM scroll of the zoom bar is
        // posted. Entering 5000 in the channel view makes fChan_max and fChan_scale 5000.
        std::uint32_t n = static_cast<std::uint32_t>(gLive.zoom.nMax);
        if (Entry_dec6(hLive, "Range", &n)) gLive.zoom.nMax = static_cast<int>(n);
        const float v = static_cast<float>(gLive.zoom.nMax);
        if (bChecked(IDC_LIVE_SPECTRUM))
            gLive.fSpec_max = gLive.fSpec_scale = v;
        else
            gLive.fChan_max = gLive.fChan_scale = v;
        PostMessageA(hLive, WM_VSCROLL, SB_BOTTOM, reinterpret_cast<LPARAM>(GetDlgItem(hLive, IDC_LIVE_ZOOM)));
        vUpdate_now();
        return;
    }
    case IDC_LIVE_CHANNELS: vChannels_view(); return;
    case IDC_LIVE_SPECTRUM: vSpectrum_view(); return;
    case IDC_LIVE_CHART:
        // The Range button is usable only while the chart is shown.
        EnableWindow(GetDlgItem(hLive, IDC_LIVE_RANGE), bChecked(IDC_LIVE_CHART));
        vUpdate_now();
        return;
    case IDC_LIVE_PRECISION:
        // Only a selection change counts; other combo notifications are ignored.
        if (code == CBN_SELCHANGE) vUpdate_now();
        return;
    case IDC_LIVE_DATA:
    case IDC_LIVE_INNER:
    case IDC_LIVE_RING:
    case IDC_LIVE_PRINC:
    case IDC_LIVE_LAMP_CURVE:
    case IDC_LIVE_FREQ:
    case IDC_LIVE_RAW:
    case IDC_LIVE_PERIOD:
    case IDC_LIVE_NORM: vUpdate_now(); return;
    case IDC_LIVE_LAMP:
    case IDC_LIVE_SHUTTER: {
        const bool lamp = bChecked(IDC_LIVE_LAMP), shutter = bChecked(IDC_LIVE_SHUTTER);
        // tLamp keeps the lamp in bit 0 and the shutter in bit 1, while the record's byLamp gets
        // bits 1 and 2 with its other bits kept.
        gLive.tLamp = (lamp ? 0x1u : 0u) | (shutter ? 0x2u : 0u);
        Link_session().Xfer.gTW_data.byLamp = static_cast<std::uint8_t>((Link_session().Xfer.gTW_data.byLamp & ~0x6u) |
                                                                        (lamp ? 0x2u : 0u) | (shutter ? 0x4u : 0u));
        vSend_lamp(gLive.tLamp, "Failed to set lamp", "Lamp");
        vUpdate_now();
        return;
    }
    case IDC_LIVE_INNER_ON: vLED_group(true); return;
    case IDC_LIVE_OUTER_ON: vLED_group(false); return;
    case IDC_LIVE_NSAMPLES: {
        // The entry starts from the host's current sample count, low 16 bits.
        std::uint16_t w = static_cast<std::uint16_t>(Link_session().Host.qdHost[HOST_W_COMM_SAMPLES] & 0xFFFF);
        if (Entry_dec16(hLive, "Number of Samples", &w)) {
            gLive.wSamples = w;
            bHost_set_sampling(S, w);
            vShow_samples();
        }
        return;
    }
    case IDC_LIVE_RATE: {
        // A negative (CB_ERR) selection is ignored.
        if (code != CBN_SELCHANGE) return;
        const LRESULT i = SendDlgItemMessageA(hLive, IDC_LIVE_RATE, CB_GETCURSEL, 0, 0);
        if (i < 0) return;
        gLive.dRate = static_cast<std::uint32_t>(i);
        if (!bHost_set_sampling(S, gLive.dRate)) vHost_failure_guard(S, "Failed to set bias level", "Set Bias");
        return;
    }
    default:
        // Any of the six LED boxes rebuilds and sends the LED word.
        if (id >= IDC_LIVE_LED1 && id <= IDC_LIVE_LED6) vLED_box();
        return;
    }
}

// The update command: new live records, changed switches, and redraws.
void vUpdate(LPARAM L)
{
    LINK_session &S = Link_session();
    // Result bit 0x2 marks a new live record, and bit 0x10 lets the switches be checked against
    // the handpiece.
    const std::uint32_t R = Dlg_results(DLG_LIVE_DATA);
    const DWORD now = GetTickCount();
    const std::uint32_t view = dView();
    HOST_copies &hc = Link_session().Copies;
    XFER_copies &xc = Link_session().Xfer;
    if (R & 0x2) {
        // Records are stored only while Live is checked and a view is set. In the TWII view the
        // LED, bias and sample-count controls are redrawn only when the record differs from the
        // kept values.
        if (bChecked(IDC_LIVE_LIVE) && view != LIVE_VIEW_NONE) {
            vLive_record(gLive.history, view,
                         view == LIVE_VIEW_TW ? static_cast<const void *>(&xc.gTW_data) : &xc.gTWII_data);
            if (view == LIVE_VIEW_TWII) {
                if (xc.gTWII_data.tLED != gLive.tLED) {
                    gLive.tLED = xc.gTWII_data.tLED;
                    vBoxes_from_record(&xc.gTWII_data);
                    vLED_buttons();
                }
                if ((xc.gTWII_data.dBlack_level & 0xFFFF) != gLive.wBias) {
                    gLive.wBias = static_cast<std::uint16_t>(xc.gTWII_data.dBlack_level & 0xFFFF);
                    vShow_bias();
                }
                if ((Link_session().Host.qdHost[HOST_W_COMM_SAMPLES] & 0xFFFF) != gLive.wSamples) {
                    gLive.wSamples =
                        static_cast<std::uint16_t>(Link_session().Host.qdHost[HOST_W_COMM_SAMPLES] & 0xFFFF);
                    vShow_samples();
                }
            }
            // A live redraw at most every 200 ms.
            if (now - gLive.dLast_check > 200 && now - gLive.dLast_draw >= 200) {
                gLive.dLast_draw = now;
                vPlot_text("FALSE");
            }
        }
        const DWORD ms = now - gLive.dLive_start;
        // Samples shown per second since going live: 50 samples in 2500 ms give 20. Zero elapsed
        // milliseconds give 0.
        gLive.fRate = ms ? static_cast<float>(gLive.history.dSample_index) * 1000.0f / static_cast<float>(ms) : 0.0f;
    }
    // The switch check runs at most once per 200 ms, and only the TW view reads anything in it.
    if ((R & 0x10) && now - gLive.dLast_check > 200) {
        if (view == LIVE_VIEW_TW) {
            const std::uint32_t illum = Link_session().Host.qdHost[HOST_W_COMM_ILLUM];
            if (illum != gLive.tLamp) {
                gLive.tLamp = illum;
                xc.gTW_data.byLamp = static_cast<std::uint8_t>(illum & 0xFF);
                // The host's illumination word keeps the lamp in bit 0 and the shutter in bit 1.
                vCheck(IDC_LIVE_LAMP, (illum & 0x1) != 0);
                vCheck(IDC_LIVE_SHUTTER, (illum & 0x2) != 0);
            }
            // The bias is compared only when the set-up upload succeeds.
            if (bXfer_ps_parm(S, XFER_UPLOAD) && hc.gTW_setup.PS.wBlack_level != gLive.wBias) {
                gLive.wBias = hc.gTW_setup.PS.wBlack_level;
                vShow_bias();
            }
            const std::uint32_t r = dLive_sampling_index(dKind(), Link_session().Host.qdHost[HOST_W_COMM_SAMPLES],
                                                         hc.gTW_setup.PS.wSample_time, hc.gTW_setup.PS.wPre_count);
            if (r != gLive.dRate) {
                gLive.dRate = r;
                // The rate box follows the sampling index computed from the host's sample count
                // and the set-up's sample time and pre-count.
                SendDlgItemMessageA(hLive, IDC_LIVE_RATE, CB_SETCURSEL, r, 0);
            }
        }
        gLive.dLast_check = now;
    }
    if (L != 0) {
        vLayout();
        // The page is a twentieth of the range: a max of 10000 gives 500.
        gLive.zoom.nPage = gLive.zoom.nMax / 20;
        vApply_scroll(IDC_LIVE_ZOOM, gLive.zoom);
        vPlot_text("TRUE");
    }
    // The results are cleared even when neither bit was acted on.
    Dlg_clear_results(DLG_LIVE_DATA);
    // Only now may the next update be posted: a reading above waits on the link.
    Dlg_update_done(DLG_LIVE_DATA);
}

void vInit(HWND hDlg, LPARAM lParam)
{
    LINK_session &S = Link_session();
    hLive = hDlg;
    lpLive_dlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
    // When bDlg_view refuses, hLive stays null, so every hLive == hDlg test in the procedure fails
    // for this window.
    if (!bDlg_view(hDlg, lpLive_dlg, 1, 0)) {
        hLive = nullptr;
        lpLive_dlg = nullptr;
        return;
    }
    if (!gLive.bStarted) {
        vLive_history_clear(gLive.history);
        gLive.bStarted = true;
    }
    // The lambda captures nothing and reads the session on each call, so it always sees the
    // current host copies.
    Link_session().Seat.dParms_value = [](std::uint32_t kind) {
        return dLive_sampling_index(kind, Link_session().Host.qdHost[HOST_W_COMM_SAMPLES],
                                    Link_session().Copies.gTW_setup.PS.wSample_time,
                                    Link_session().Copies.gTW_setup.PS.wPre_count);
    };
    Dlg_init(hDlg, DLG_LIVE_DATA, 1);
    // Posted, so the zoom and history bars are set up after this initialisation returns.
    PostMessageA(hDlg, WM_VSCROLL, SB_BOTTOM, reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDC_LIVE_ZOOM)));
    PostMessageA(hDlg, WM_HSCROLL, SB_TOP, reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDC_LIVE_HISTORY)));
    const std::uint32_t view = dView();
    const bool up = bInterfaced();
    if (view == LIVE_VIEW_TWII) {
        std::uint16_t bias = gLive.wBias;
        std::uint32_t led = gLive.tLED;
        // Without a link, or when the read fails, the values kept from the last open stay.
        if (up && bHost_get_parms(S, &bias, nullptr, &led)) {
            gLive.wBias = bias;
            gLive.tLED = led;
        }
        gLive.wSamples = static_cast<std::uint16_t>(Link_session().Host.qdHost[HOST_W_COMM_SAMPLES] & 0xFFFF);
        // The TWII view has no lamp, shutter or rate control; it shows the sample count, the bias
        // and the six LED boxes instead.
        EnableWindow(GetDlgItem(hDlg, IDC_LIVE_LAMP), FALSE);
        EnableWindow(GetDlgItem(hDlg, IDC_LIVE_SHUTTER), FALSE);
        EnableWindow(GetDlgItem(hDlg, IDC_LIVE_NSAMPLES), TRUE);
        vShow_samples();
        EnableWindow(GetDlgItem(hDlg, IDC_LIVE_RATE), FALSE);
        vShow_bias();
        const std::uint32_t b = tLive_led_boxes(gLive.tLED);
        for (int i = 0; i < 6; ++i) vCheck(IDC_LIVE_LED1 + i, (b >> i) & 1);
        vLED_buttons();
        vCheck(IDC_LIVE_PRINC, true);
    } else if (view == LIVE_VIEW_TW) {
        // The principal curve is computed with the measured material's shade table.
        if (up) bXfer_shade_tables(S, XFER_UPLOAD, false);
        std::uint16_t bias = gLive.wBias;
        std::uint32_t rate = gLive.dRate, lamp = gLive.tLamp;
        if (up && bHost_get_parms(S, &bias, &rate, &lamp)) {
            gLive.wBias = bias;
            gLive.dRate = rate;
            gLive.tLamp = lamp;
        }
        EnableWindow(GetDlgItem(hDlg, IDC_LIVE_TWII_GROUP), FALSE);
        for (int id = IDC_LIVE_LED1; id <= IDC_LIVE_LED6; ++id) EnableWindow(GetDlgItem(hDlg, id), FALSE);
        for (int id : {IDC_LIVE_NSAMPLES, IDC_LIVE_INNER_ON, IDC_LIVE_OUTER_ON})
            EnableWindow(GetDlgItem(hDlg, id), FALSE);
        // The rate box is refilled with LIVE_RATES texts for the connected device kind, then set
        // to the kept rate.
        SendDlgItemMessageA(hDlg, IDC_LIVE_RATE, CB_RESETCONTENT, 0, 0);
        for (std::uint32_t i = 0; i < LIVE_RATES; ++i) {
            char sz[16];
            vLive_rate_text(dKind(), i, sz);
            SendDlgItemMessageA(hDlg, IDC_LIVE_RATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
        }
        SendDlgItemMessageA(hDlg, IDC_LIVE_RATE, CB_SETCURSEL, gLive.dRate, 0);
        EnableWindow(GetDlgItem(hDlg, IDC_LIVE_RATE), TRUE);
        vShow_bias();
        vCheck(IDC_LIVE_LAMP, (gLive.tLamp & 0x1) != 0);
        vCheck(IDC_LIVE_SHUTTER, (gLive.tLamp & 0x2) != 0);
        // In the TW view all four curves start checked; in the TWII view only the principal curve
        // is checked.
        for (int id : {IDC_LIVE_INNER, IDC_LIVE_RING, IDC_LIVE_PRINC, IDC_LIVE_LAMP_CURVE}) vCheck(id, true);
    } else {
        // Without a view every handpiece control is disabled.
        for (int id :
             {IDC_LIVE_LAMP, IDC_LIVE_SHUTTER, IDC_LIVE_RATE, IDC_LIVE_NSAMPLES, IDC_LIVE_INNER_ON, IDC_LIVE_OUTER_ON})
            EnableWindow(GetDlgItem(hDlg, id), FALSE);
        for (int id = IDC_LIVE_LED1; id <= IDC_LIVE_LED6; ++id) EnableWindow(GetDlgItem(hDlg, id), FALSE);
    }
    vCheck(IDC_LIVE_FREQ, true);
    vCheck(IDC_LIVE_SPECTRUM, true);
    // Posted, so vSpectrum_view runs once the dialog is up; the check marks above are already set.
    PostMessageA(hDlg, WM_COMMAND, IDC_LIVE_SPECTRUM, 0);
    vPlot_text("TRUE");
    vCheck(IDC_LIVE_CHART, true);
    SendDlgItemMessageA(hDlg, IDC_LIVE_PRECISION, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i <= 5; ++i) {
        char sz[8];
        std::snprintf(sz, sizeof sz, "0.%d", i);
        SendDlgItemMessageA(hDlg, IDC_LIVE_PRECISION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    // Index 1 is precision 0.1, the same default dPrecision falls back to.
    SendDlgItemMessageA(hDlg, IDC_LIVE_PRECISION, CB_SETCURSEL, 1, 0);
    // A fixed-pitch font keeps the tab-separated table columns lined up.
    SendDlgItemMessageA(hDlg, IDC_LIVE_TABLE, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), 0);
    // Request bits 0x2 and 0x10 are set only with a link; they match the result bits vUpdate
    // tests.
    if (up) Dlg_set_requests(DLG_LIVE_DATA, 0x12);
    // Starting the clock here holds off the first switch check for 200 ms.
    gLive.dLast_check = GetTickCount();
}

} // namespace

// The history lives as long as the program, open dialog or not.
LIVE_history &Live_data_history()
{
    return gLive.history;
}

void Live_data_stability(std::uint32_t N)
{
    // The Stab label is not updated here.
    gLive.dStab_samples = N;
}

std::uint32_t Live_data_draws()
{
    return dDraws;
}

KRV_COMM_DLG *Live_data_record()
{
    // Null while the dialog is closed, even though lpLive_dlg may still hold the last record.
    return hLive ? lpLive_dlg : nullptr;
}

void Live_data_draw(HDC dc, const RECT &rc, bool bFull)
{
    // Draws without counting into dDraws, and does nothing while the dialog is closed.
    if (hLive) vDraw(dc, rc, bFull);
}

INT_PTR CALLBACK Live_data_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Dlg_protocol sees each message first; when it handles one, the message goes no further.
    if (Dlg_protocol(DLG_LIVE_DATA, DLG_END_ONE_ZERO | DLG_UPDATE_LATE, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG: vInit(hDlg, lParam); return TRUE;
    case WM_SIZE:
        if (hLive == hDlg) vLayout();
        return TRUE;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // The progress bar's owner drawing comes before the plot.
        if (Progress_draw(DLG_LIVE_DATA, item)) return TRUE;
        if (item->CtlID != IDC_LIVE_PLOT || hLive != hDlg) return FALSE;
        if (!(item->itemAction & ODA_DRAWENTIRE)) return TRUE; // focus and selection change nothing here
        char sz[8] = {};
        GetWindowTextA(item->hwndItem, sz, sizeof sz);
        // The plot's window text chooses a full or a curves-only redraw.
        vDraw(item->hDC, item->rcItem, std::strcmp(sz, "TRUE") == 0);
        ++dDraws;
        return TRUE;
    }
    case WM_VSCROLL: {
        if (hLive != hDlg) return FALSE;
        const HWND bar = reinterpret_cast<HWND>(lParam);
        // The zoom bar's position is read in full from the bar; the bias bar takes the message's
        // signed 16-bit position.
        if (bar == GetDlgItem(hDlg, IDC_LIVE_ZOOM))
            vZoom_step(LOWORD(wParam), iThumb_position(bar, wParam));
        else if (bar == GetDlgItem(hDlg, IDC_LIVE_BIAS))
            vBias_step(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return TRUE;
    }
    case WM_HSCROLL:
        // The history bar also takes the signed 16-bit position from the message.
        if (hLive == hDlg && reinterpret_cast<HWND>(lParam) == GetDlgItem(hDlg, IDC_LIVE_HISTORY))
            vHistory_step(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The update command is sent with DLG_UPDATE as its id and the layout flag in lParam.
        if (id == DLG_UPDATE) {
            if (hLive == hDlg) vUpdate(lParam);
            return TRUE;
        }
        if (hLive == hDlg) vCommand(id, HIWORD(wParam));
        return TRUE;
    }
    case WM_DESTROY:
        // The bitmaps are freed, but gLive and the pens and brushes are kept for the next open.
        if (hLive == hDlg) {
            hLive = nullptr;
            vBitmaps_free();
        }
        // FALSE lets the default handling finish the destruction.
        return FALSE;
    default: return FALSE;
    }
}
