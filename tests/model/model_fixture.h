// Helpers of the model tests: the connected release, hand-laid big-endian
// handpiece images, and a round trip that checks every handpiece byte.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/hp_image.h"
#include "model/version_table.h"

// The handpiece a test converts for: the release it connected last (vConnect)
// and the serial number it gave it (vSerial), as the link hands the connected
// handpiece's identity to the conversions.
inline char qsnTest_release[SN_FIELD] = {};
inline char qsnTest_serial[SN_FIELD] = {};
inline const char *szConnected()
{
    return qsnTest_release;
}
inline HP_identity hpConnected()
{
    return HP_identity{qsnTest_release, qsnTest_serial};
}
// Another release (or none) of the same handpiece.
inline HP_identity hpRelease(const char *pszRelease)
{
    return HP_identity{pszRelease, qsnTest_serial};
}

// Each test starts with host copies of its own (a cleared identity, the starting
// Windows sizes) and no remembered handpiece images.
class Model : public ::testing::Test {
protected:
    void SetUp() override { vReset(); }
    void TearDown() override { vReset(); }
    void vReset()
    {
        std::memset(qsnTest_release, 0, sizeof qsnTest_release);
        std::memset(qsnTest_serial, 0, sizeof qsnTest_serial);
        vHp_image_forget_all();
    }
    HOST_copies Copies{};
    // The handpiece of release szRelease is connected: the host copy of the
    // identity record holds it and the conversions of the test are given it
    // (hpConnected()).
    void vConnect(const char *szRelease)
    {
        vSn_set(Copies.gCOMM_version.snVersion, szRelease);
        vSn_set(qsnTest_release, szRelease);
    }
    // The connected handpiece's serial number, as the conversions are given it.
    static void vSerial(const char *szSerial) { vSn_set(qsnTest_serial, szSerial); }
};

// A handpiece image laid out by hand: big-endian values at given offsets.
struct Hp {
    std::vector<uint8_t> q;
    explicit Hp(size_t n, uint8_t byFill = 0) : q(n, byFill) {}
    Hp &u32(size_t off, uint32_t d)
    {
        q.at(off) = uint8_t(d >> 24);
        q.at(off + 1) = uint8_t(d >> 16);
        q.at(off + 2) = uint8_t(d >> 8);
        q.at(off + 3) = uint8_t(d);
        return *this;
    }
    Hp &u16(size_t off, uint16_t w)
    {
        q.at(off) = uint8_t(w >> 8);
        q.at(off + 1) = uint8_t(w);
        return *this;
    }
    Hp &f32(size_t off, float f)
    {
        uint32_t d;
        std::memcpy(&d, &f, 4);
        return u32(off, d);
    }
    Hp &text(size_t off, const char *sz)
    { // with its terminator
        std::memcpy(&q.at(off), sz, std::strlen(sz) + 1);
        return *this;
    }
    uint32_t get32(size_t off) const
    {
        return (uint32_t(q.at(off)) << 24) | (uint32_t(q.at(off + 1)) << 16) | (uint32_t(q.at(off + 2)) << 8) |
               q.at(off + 3);
    }
    uint16_t get16(size_t off) const { return uint16_t((q.at(off) << 8) | q.at(off + 1)); }
    float getf(size_t off) const
    {
        uint32_t d = get32(off);
        float f;
        std::memcpy(&f, &d, 4);
        return f;
    }
    uint8_t *data() { return q.data(); }
};

// Bytes that differ from offset to offset, so a field taken from the wrong
// place shows.
inline std::vector<uint8_t> qPattern(size_t n, unsigned uSeed = 5)
{
    std::vector<uint8_t> q(n);
    for (size_t i = 0; i < n; ++i) q[i] = uint8_t(i * 31 + (i >> 8) * 17 + uSeed);
    return q;
}

using Convert_fn = bool (*)(void *, const void *, int, HP_identity);
using Ranges = std::vector<std::pair<size_t, size_t>>; // [from, to)

inline bool bIn(const Ranges &r, size_t i)
{
    for (auto &p : r)
        if (i >= p.first && i < p.second) return true;
    return false;
}

// Reads a patterned handpiece image of nHp bytes of handpiece hp into a
// PC image of nPc bytes and writes it back into a buffer filled with 0xEE, with no memory of
// the read. Every handpiece byte must come back, except those in qZero
// (must be zero) and those in qSkip (not checked here); bytes from nHp on
// must stay 0xEE.
inline void vRound_trip(Convert_fn f, HP_identity hp, size_t nPc, size_t nHp, const Ranges &qZero,
                        const Ranges &qSkip = {})
{
    const auto qHp = qPattern(nHp + 64);
    std::vector<uint8_t> qPc(nPc, 0);
    ASSERT_TRUE(f(qPc.data(), qHp.data(), 2, hp));
    vHp_image_forget_all();
    std::vector<uint8_t> qBack(nHp + 64, 0xEE);
    ASSERT_TRUE(f(qBack.data(), qPc.data(), 1, hp));
    for (size_t i = 0; i < nHp + 64; ++i) {
        if (bIn(qSkip, i)) continue;
        const uint8_t byWant = i >= nHp ? 0xEE : bIn(qZero, i) ? 0 : qHp[i];
        ASSERT_EQ(qBack[i], byWant) << "handpiece byte " << i;
    }
}

// One release of a table of round trips: the handpiece size of the record in that
// release, the bytes that come back zero and those not checked.
struct Round_trip_case {
    const char *sz;
    size_t n;
    Ranges qZero;
    Ranges qSkip;
};
