#include "tests/model/model_fixture.h"

#include "model/command_block.h"

namespace {
using Command_block = Model;

TEST_F(Command_block, Release22LampWordsAndPlaces)
{
    vConnect("TW0A.00.22.00");
    Hp h(76);
    h.u32(0, 0xC0)
        .u32(4, 2)
        .u32(8, 0x01)
        .u32(12, 0x10)
        .u32(16, 3)
        .u32(20, 4)
        .u32(24, 5)
        .u32(28, 6)
        .u32(32, 7)
        .u32(36, 0xDEAD)
        .u32(40, 0x8)
        .u32(44, 9)
        .u32(48, 10)
        .u32(52, 0xBEEF)
        .u32(56, 11)
        .u32(60, 12)
        .u32(64, 13)
        .u32(68, 14)
        .u32(72, 15);
    COMM_USB_host c;
    std::memset(&c, 0x5A, sizeof c);
    ASSERT_TRUE(bUSB_host_convert(&c, h.data(), 2, hpConnected()));
    EXPECT_EQ(c.tControl, 0xC0u);
    EXPECT_EQ(c.iState, 2u);
    EXPECT_EQ(c.tLamp, 0x11u);
    EXPECT_EQ(c.iSwitch, 3u);
    EXPECT_EQ(c.iButton, 4u);
    EXPECT_EQ(c.iResults, 5u);
    EXPECT_EQ(c.dBias, 6u);
    EXPECT_EQ(c.dData_samples, 7u);
    EXPECT_EQ(c.iCOMM_state, 9u);
    EXPECT_EQ(c.tCOMM_illum, 10u);
    EXPECT_EQ(c.tCOMM_switch, 11u);
    EXPECT_EQ(c.iCOMM_button, 12u);
    EXPECT_EQ(c.iCOMM_results, 13u);
    EXPECT_EQ(c.dCOMM_bias, 14u);
    EXPECT_EQ(c.dCOMM_samples, 15u);
    EXPECT_EQ(c.tCOMM_mode, 8u);
    std::vector<uint8_t> q(80, 0xEE);
    ASSERT_TRUE(bUSB_host_convert(q.data(), &c, 1, hpConnected()));
    Hp b(0);
    b.q = q;
    EXPECT_EQ(b.get32(8), 0x11u);
    EXPECT_EQ(b.get32(12), 0x11u);
    EXPECT_EQ(b.get32(40), 0u); // tCOMM_mode is not written before release 24
    EXPECT_EQ(b.get32(36), 0u);
    EXPECT_EQ(b.get32(72), 15u);
    EXPECT_EQ(q[76], 0xEE);
}

TEST_F(Command_block, ControlFlagOfOlderReleases)
{
    struct Case {
        const char *sz;
        size_t nSize, oFlag, oMode;
    };
    const Case q[] = {{"TW0A.00.18.00", 36, 16, 20}, {"TW0A.00.14.00", 36, 16, 20}, {"TW0A.00.20.00", 44, 20, 24}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        COMM_USB_host host{};
        host.tControl = 5;
        host.iResults = 0x44;
        host.tCOMM_mode = 0x99;
        std::vector<uint8_t> v(64, 0xEE);
        ASSERT_TRUE(bUSB_host_convert(v.data(), &host, 1, hpConnected()));
        Hp h(0);
        h.q = v;
        EXPECT_EQ(h.get32(c.oFlag), 1u);
        EXPECT_EQ(h.get32(0), 5u);
        EXPECT_EQ(h.get32(c.oMode), 0u);
        for (size_t i = c.nSize; i < 64; ++i) ASSERT_EQ(v[i], 0xEE) << i;
        if (c.nSize == 44) {
            EXPECT_EQ(h.get32(16), 0x44u);
        }
        host.tControl = 0;
        ASSERT_TRUE(bUSB_host_convert(v.data(), &host, 1, hpConnected()));
        h.q = v;
        EXPECT_EQ(h.get32(c.oFlag), 0u);
        // Reading ignores the flag and takes tCOMM_mode from its place.
        h.u32(c.oFlag, 1).u32(c.oMode, 0x2);
        COMM_USB_host r;
        std::memset(&r, 0x5A, sizeof r);
        ASSERT_TRUE(bUSB_host_convert(&r, h.data(), 2, hpConnected()));
        EXPECT_EQ(r.tCOMM_mode, 2u);
        EXPECT_EQ(r.tControl, 0u);
        EXPECT_EQ(r.iButton, 0u); // absent in these releases
        EXPECT_EQ(r.dBias, 0u);
    }
}

TEST_F(Command_block, USBHostRoundTripByRelease)
{
    using Case = Round_trip_case;
    const Case q[] = {
        {"TW0A.00.26.00", 64, {}, {}},
        {"TW0A.00.24.00", 64, {}, {}},
        {"TW0A.00.23.00", 76, {{36, 44}, {52, 56}}, {{8, 16}}}, // lamp words OR-ed; mode word zero
        {"TW0A.00.20.00", 44, {{24, 28}}, {{20, 24}}},
        {"TW0A.00.19.00", 36, {{20, 24}}, {{16, 20}}},
        {"TW0A.00.14.00", 36, {{20, 24}}, {{16, 20}}},
    };
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bUSB_host_convert, hpConnected(), 64, c.n, c.qZero, c.qSkip);
    }
    for (const char *sz : {"TW0A.00.11.00", "TW0A.00.21.00", ""}) {
        vConnect(sz);
        COMM_USB_host c{};
        Hp h(76, 0xEE);
        EXPECT_FALSE(bUSB_host_convert(&c, h.data(), 2, hpConnected())) << sz;
        EXPECT_FALSE(bUSB_host_convert(h.data(), &c, 1, hpConnected())) << sz;
        EXPECT_EQ(h.q[0], 0xEE);
    }
}

TEST_F(Command_block, LiveData)
{
    vConnect("TW0A.00.23.00");
    Hp h(168);
    h.u16(0, 0x1234).u16(30, 0x2345).u16(32, 0x3456).u16(62, 0x4567).f32(64, 0.5f).f32(124, 1.5f);
    for (int i = 0; i < 9; ++i) h.u32(128 + 4 * i, 100 + i);
    h.f32(164, 2.5f);
    TWII_data d{};
    ASSERT_TRUE(bTWII_data_convert(&d, h.data(), 2, hpConnected()));
    EXPECT_EQ(d.qwFreq[0], 0x1234);
    EXPECT_EQ(d.qwFreq[15], 0x2345);
    EXPECT_EQ(d.qwPer[0], 0x3456);
    EXPECT_EQ(d.qwPer[15], 0x4567);
    EXPECT_FLOAT_EQ(d.qfAdj[15], 1.5f);
    EXPECT_EQ(d.iState, 100u);
    EXPECT_EQ(d.dSample_period, 108u);
    EXPECT_FLOAT_EQ(d.fLED_adj, 2.5f);
    vRound_trip(bTWII_data_convert, hpConnected(), 168, 168, {});
    vConnect("TW0A.00.20.00");
    EXPECT_FALSE(bTWII_data_convert(&d, h.data(), 2, hpConnected()));

    vConnect("TW0A.00.15.00");
    Hp t(208, 0x33);
    t.u16(0, 11).u16(46, 12).u16(48, 13).u16(94, 14).f32(96, 0.1f).f32(188, 0.2f);
    t.q[194] = 0x7;
    t.u32(196, 5000).u16(202, 0x42).u32(204, 2);
    TW_data w;
    std::memset(&w, 0x5A, sizeof w);
    ASSERT_TRUE(bTW_data_convert(&w, t.data(), 2, hpConnected()));
    EXPECT_EQ(w.qwFreq[0], 11);
    EXPECT_EQ(w.qwFreq[23], 12);
    EXPECT_EQ(w.qwPer[0], 13);
    EXPECT_EQ(w.qwPer[23], 14);
    EXPECT_FLOAT_EQ(w.qfAdj[23], 0.2f);
    EXPECT_EQ(w.bySwitchh, 7);
    EXPECT_EQ(w.dTime, 5000u);
    EXPECT_EQ(w.wUnnamed, 0x42);
    EXPECT_EQ(w.iMaterial, 2u);
    EXPECT_EQ(w.byLamp, 0); // absent in release 15: cleared
    EXPECT_EQ(w.iState, 0u);
    EXPECT_EQ(w.wTime, 0);

    struct Case {
        const char *sz;
        size_t n;
        Ranges qZero;
    };
    const Case q[] = {{"TW0A.00.20.00", 216, {{193, 196}, {201, 204}}},
                      {"TW0A.00.17.00", 216, {{193, 196}, {201, 204}}},
                      {"TW0A.00.16.00", 208, {{192, 194}, {195, 196}, {200, 202}}},
                      {"TW0A.00.11.00", 204, {{192, 196}, {200, 202}}}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTW_data_convert, hpConnected(), 216, c.n, c.qZero);
    }
    for (const char *sz : {"TW0A.00.22.00", "TW0A.00.26.00", "TW0A.00.21.00"}) {
        vConnect(sz);
        EXPECT_FALSE(bTW_data_convert(&w, t.data(), 2, hpConnected())) << sz;
    }
}

TEST_F(Command_block, DisplayTextAndTouchScreen)
{
    for (const char *sz : {"TW0A.00.26.00", "TW0A.00.22.00", "TW0A.00.20.00", "TW0A.00.14.00"}) {
        SCOPED_TRACE(sz);
        vConnect(sz);
        Hp h(216, 0x21);
        h.u32(0, 1).u32(4, 2).u32(8, 3).text(12, "Measure\r\nshade");
        COMM_display_text d;
        std::memset(&d, 0x5A, sizeof d);
        ASSERT_TRUE(bDisplay_text_convert(&d, h.data(), 2, hpConnected()));
        EXPECT_EQ(d.qdWord[2], 3u);
        EXPECT_STREQ(d.snText, "Measure\r\nshade");
        EXPECT_EQ(d.snText[199], 0x21);   // the 200 text bytes cross unchanged
        EXPECT_EQ(d.byReserved[0], 0x5A); // not converted
        vHp_image_forget_all();
        vRound_trip(bDisplay_text_convert, hpConnected(), 216, 216, {{212, 216}});
    }
    vConnect("TW0A.00.11.00");
    COMM_display_text d{};
    Hp h(216);
    EXPECT_FALSE(bDisplay_text_convert(&d, h.data(), 2, hpConnected()));

    vConnect("TW0A.00.14.00");
    Hp t(16);
    t.u32(0, 10).u32(12, 40);
    TW_touchscreen ts{};
    ASSERT_TRUE(bTouch_convert(&ts, t.data(), 2, hpConnected()));
    EXPECT_EQ(ts.qdWord[0], 10u);
    EXPECT_EQ(ts.qdWord[3], 40u);
    vRound_trip(bTouch_convert, hpConnected(), 16, 16, {});
    vConnect("TW0A.00.11.00");
    EXPECT_FALSE(bTouch_convert(&ts, t.data(), 2, hpConnected()));
}

TEST_F(Command_block, VerifyShadeIsOnlyWritten)
{
    TWII_verify v{};
    v.iVerify_system = 1;
    std::memcpy(v.snVerify_shade, "3M2", 4);
    std::memset(v.byPad, 0x66, 3);
    vConnect("TW0A.00.24.00");
    std::vector<uint8_t> q(40, 0xEE);
    ASSERT_TRUE(bVerify_convert(q.data(), &v, 1, hpConnected()));
    Hp h(0);
    h.q = q;
    EXPECT_EQ(h.get32(0), 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(&q[4]), "3M2");
    for (size_t i = 29; i < 32; ++i) EXPECT_EQ(q[i], 0) << i; // padding zero, not stale
    EXPECT_EQ(q[32], 0xEE);
    EXPECT_FALSE(bVerify_convert(&v, q.data(), 2, hpConnected()));
    vConnect("TW0A.00.23.00");
    EXPECT_FALSE(bVerify_convert(q.data(), &v, 1, hpConnected()));
}

TEST_F(Command_block, ModeRecordByRelease)
{
    Hp h(68, 0x10);
    for (int i = 0; i < 7; ++i) h.u32(4 * i, 100 + i);
    h.text(28, "Power down in 5 min");
    h.u32(56, 0xA).u32(60, 0xB).u32(64, 0xC);
    TWII_mode m;
    // Release 23: nothing changes, and the conversion succeeds.
    vConnect("TW0A.00.23.00");
    std::memset(&m, 0x5A, sizeof m);
    ASSERT_TRUE(bTWII_mode_convert(&m, h.data(), 2, hpConnected()));
    for (size_t i = 0; i < sizeof m; ++i) ASSERT_EQ(reinterpret_cast<uint8_t *>(&m)[i], 0x5A);
    std::vector<uint8_t> q(68, 0xEE);
    ASSERT_TRUE(bTWII_mode_convert(q.data(), &m, 1, hpConnected()));
    EXPECT_EQ(q[0], 0xEE);

    vConnect("TW0A.00.24.00");
    ASSERT_TRUE(bTWII_mode_convert(&m, h.data(), 2, hpConnected()));
    EXPECT_EQ(m.iResults_display, 100u);
    EXPECT_EQ(m.tDisplay, 105u);
    EXPECT_EQ(m.iCount, 106u);
    EXPECT_STREQ(m.snPower_down, "Power down in 5 min");
    EXPECT_EQ(m.qdCarried[0], 0x5A5A5A5Au); // not in release 24
    // Reading twice keeps the handpiece's text.
    ASSERT_TRUE(bTWII_mode_convert(&m, h.data(), 2, hpConnected()));
    EXPECT_STREQ(m.snPower_down, "Power down in 5 min");

    vConnect("TW0A.00.25.00");
    ASSERT_TRUE(bTWII_mode_convert(&m, h.data(), 2, hpConnected()));
    EXPECT_EQ(m.qdCarried[0], 0xAu);
    EXPECT_EQ(m.qdCarried[2], 0xCu);
    EXPECT_EQ(m.byPad[0], 0x5A); // padding not converted

    struct Case {
        const char *sz;
        Ranges qZero;
    };
    const Case qc[] = {{"TW0A.00.26.00", {{53, 56}}}, {"TW0A.00.25.00", {{53, 56}}}, {"TW0A.00.24.00", {{53, 68}}}};
    for (const Case &c : qc) {
        SCOPED_TRACE(c.sz);
        vConnect(c.sz);
        vRound_trip(bTWII_mode_convert, hpConnected(), 68, 68, c.qZero);
    }
}
} // namespace

namespace {
// The layout is the release argument's: the same handpiece bytes read for
// two releases give their two layouts while the connected handpiece (the
// identity) reports a third, which no conversion consults.
TEST_F(Command_block, ReleaseArgumentNotTheConnectedReleaseChoosesTheLayout)
{
    vConnect("TW0A.00.20.00"); // 44-byte layout: iResults at 16, tCOMM_mode at 24
    Hp h(76);
    for (uint32_t i = 0; i < 19; ++i) h.u32(4 * i, 0x100 + i);
    COMM_USB_host c26, c22, c20;
    std::memset(&c26, 0x5A, sizeof c26);
    std::memset(&c22, 0x5A, sizeof c22);
    std::memset(&c20, 0x5A, sizeof c20);
    ASSERT_TRUE(bUSB_host_convert(&c26, h.data(), 2, hpRelease("TW0A.00.26.00")));
    ASSERT_TRUE(bUSB_host_convert(&c22, h.data(), 2, hpRelease("TW0A.00.22.00")));
    ASSERT_TRUE(bUSB_host_convert(&c20, h.data(), 2, hpConnected()));
    // Release 26: the PC layout word for word.
    EXPECT_EQ(c26.tLamp, 0x102u);
    EXPECT_EQ(c26.iSwitch, 0x103u);
    EXPECT_EQ(c26.iResults, 0x105u);
    EXPECT_EQ(c26.tCOMM_mode, 0x10Fu);
    // Release 22: both lamp words OR-ed, iSwitch at 16, tCOMM_mode at 40.
    EXPECT_EQ(c22.tLamp, 0x102u | 0x103u);
    EXPECT_EQ(c22.iSwitch, 0x104u);
    EXPECT_EQ(c22.iResults, 0x106u);
    EXPECT_EQ(c22.tCOMM_mode, 0x10Au);
    // The connected release's own layout only when it is the argument.
    EXPECT_EQ(c20.iResults, 0x104u);
    EXPECT_EQ(c20.tCOMM_mode, 0x106u);
    EXPECT_EQ(c20.iButton, 0u); // absent in release 20
    EXPECT_EQ(c26.iButton, 0x104u);
    EXPECT_STREQ(Copies.gCOMM_version.snVersion, "TW0A.00.20.00");

    // Writing: release 22 puts tLamp into both lamp words, release 26 into one.
    COMM_USB_host p{};
    p.tLamp = 0x55;
    p.iSwitch = 0x66;
    std::vector<uint8_t> q22(80, 0xEE), q26(80, 0xEE);
    ASSERT_TRUE(bUSB_host_convert(q22.data(), &p, 1, hpRelease("TW0A.00.22.00")));
    ASSERT_TRUE(bUSB_host_convert(q26.data(), &p, 1, hpRelease("TW0A.00.26.00")));
    Hp b22(0), b26(0);
    b22.q = q22;
    b26.q = q26;
    EXPECT_EQ(b22.get32(8), 0x55u);
    EXPECT_EQ(b22.get32(12), 0x55u);
    EXPECT_EQ(b22.get32(16), 0x66u);
    EXPECT_EQ(q22[76], 0xEE);
    EXPECT_EQ(b26.get32(8), 0x55u);
    EXPECT_EQ(b26.get32(12), 0x66u);
    EXPECT_EQ(q26[64], 0xEE);

    // No release, or one the table does not hold, is no layout, whatever is connected.
    COMM_USB_host r{};
    EXPECT_FALSE(bUSB_host_convert(&r, h.data(), 2, hpRelease(nullptr)));
    EXPECT_FALSE(bUSB_host_convert(&r, h.data(), 2, hpRelease("TW0A.00.21.00")));
    EXPECT_FALSE(bUSB_host_convert(&r, h.data(), 2, hpRelease("")));
}
} // namespace
