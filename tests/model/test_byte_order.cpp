#include "tests/model/model_fixture.h"

#include "model/byte_order.h"

namespace {
using Byte_order = Model;

TEST_F(Byte_order, WordsAndFloatsAreReversedTextsAreNot)
{
    const uint8_t qPc[4] = {0x78, 0x56, 0x34, 0x12};
    uint8_t qHp[4] = {};
    Field_copy32(qHp, qPc);
    EXPECT_EQ(qHp[0], 0x12);
    EXPECT_EQ(qHp[1], 0x34);
    EXPECT_EQ(qHp[2], 0x56);
    EXPECT_EQ(qHp[3], 0x78);
    uint8_t qBack[4] = {};
    Field_copy32(qBack, qHp);
    EXPECT_EQ(std::memcmp(qBack, qPc, 4), 0);

    const float f = 1.0f;
    uint8_t qF[4];
    Field_copy32(qF, &f);
    EXPECT_EQ(qF[0], 0x3F);
    EXPECT_EQ(qF[1], 0x80);
    EXPECT_EQ(qF[2], 0x00);
    EXPECT_EQ(qF[3], 0x00);

    const uint8_t qW[2] = {0x34, 0x12};
    uint8_t qWh[2];
    Field_copy16(qWh, qW);
    EXPECT_EQ(qWh[0], 0x12);
    EXPECT_EQ(qWh[1], 0x34);

    // A run reverses each element in place of its own.
    const uint32_t qd[3] = {0x01020304, 0x05060708, 0x090A0B0C};
    Hp h(12);
    Field_copy32_run(h.data(), qd, 3);
    EXPECT_EQ(h.get32(0), 0x01020304u);
    EXPECT_EQ(h.get32(4), 0x05060708u);
    EXPECT_EQ(h.get32(8), 0x090A0B0Cu);

    // Texts cross unchanged through a field map.
    const char szAB[] = "AB";
    char qOut[3] = {};
    const FIELD_MAP qMap[] = {{0, 0, 2, FK_BYTES}};
    vField_map_cross(qOut, szAB, 1, qMap);
    EXPECT_STREQ(qOut, "AB");
}

TEST_F(Byte_order, SensorListCountWidthDependsOnRelease)
{
    uint32_t qPc[25] = {5};
    for (int i = 1; i < 25; ++i) qPc[i] = 100u + i;
    vConnect("TW0A.00.20.00");
    Hp h(100, 0xAB);
    Sensor_list_copy(h.data(), qPc, 1, szConnected());
    EXPECT_EQ(h.get16(0), 5);
    EXPECT_EQ(h.q[2], 0xAB); // padding after the 16-bit count left as it is
    EXPECT_EQ(h.q[3], 0xAB);
    EXPECT_EQ(h.get32(4), 101u);
    EXPECT_EQ(h.get32(96), 124u);
    uint32_t qRead[25] = {};
    Sensor_list_copy(qRead, h.data(), 2, szConnected());
    EXPECT_EQ(qRead[0], 5u); // zero-extended: the padding does not leak in
    EXPECT_EQ(qRead[24], 124u);

    vConnect("TW0A.00.22.00");
    qPc[0] = 0x00012345;
    Hp h2(100);
    Sensor_list_copy(h2.data(), qPc, 1, szConnected());
    EXPECT_EQ(h2.get32(0), 0x00012345u);
    uint32_t qRead2[25] = {};
    Sensor_list_copy(qRead2, h2.data(), 2, szConnected());
    EXPECT_EQ(qRead2[0], 0x00012345u);
}

TEST_F(Byte_order, PSBlockSizeByRelease)
{
    const uint16_t qPc[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    struct Case {
        const char *szRelease;
        int nMoved;
    };
    const Case q[] = {{"TW0A.00.11.00", 4}, {"TW0A.00.14.00", 5}, {"TW0A.00.20.00", 5}, {"TW0A.00.26.00", 5}};
    for (const Case &c : q) {
        SCOPED_TRACE(c.szRelease);
        vConnect(c.szRelease);
        Hp h(12, 0xEE);
        ASSERT_TRUE(bPS_copy(h.data(), qPc, 1, szConnected()));
        for (int i = 0; i < c.nMoved; ++i) EXPECT_EQ(h.get16(2 * i), qPc[i]);
        for (int i = 2 * c.nMoved; i < 12; ++i) EXPECT_EQ(h.q[i], 0xEE) << i;
        uint16_t qRead[5] = {9, 9, 9, 9, 9};
        ASSERT_TRUE(bPS_copy(qRead, h.data(), 2, szConnected()));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(qRead[i], i < c.nMoved ? qPc[i] : 0) << i;
    }
    for (const char *sz : {"TW0A.00.21.00", "", "TW0A.00.12.00"}) {
        vConnect(sz);
        uint8_t q1[10] = {}, q2[10] = {};
        EXPECT_FALSE(bPS_copy(q1, qPc, 1, szConnected())) << sz;
        EXPECT_FALSE(bPS_copy(q2, qPc, 2, szConnected())) << sz;
        EXPECT_FALSE(bPS_copy(q2, qPc, 3, szConnected())) << sz;
    }
}

TEST_F(Byte_order, ReferenceRecordNameUnchanged)
{
    Hp h(48);
    h.text(0, "Reference tile A").f32(28, 81.5f).f32(32, -1.25f).f32(36, 12.0f).f32(40, 0.5f).f32(44, 2.0f);
    float q[12] = {};
    Ref_record_copy(q, h.data());
    EXPECT_STREQ(reinterpret_cast<const char *>(q), "Reference tile A");
    EXPECT_FLOAT_EQ(q[7], 81.5f);
    EXPECT_FLOAT_EQ(q[8], -1.25f);
    EXPECT_FLOAT_EQ(q[11], 2.0f);
}
} // namespace
