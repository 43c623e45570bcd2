// Stand-in firmware image: deterministic bytes shaped like an H8SX/1653 firmware.
#include "update/standin_image.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr std::uint32_t kImage_size = 0x60000;

// Word-addressed picture of the setup record (348 words); the four 28-byte name
// fields are kept apart because they are bytes, not words.
struct Setup_words {
    std::uint32_t q[348];
    char qszName[4][28];
};

constexpr std::uint32_t kRef_offset = 704;
constexpr std::uint32_t kRef_size = 172;

std::uint32_t dFloat_bits(float f)
{
    std::uint32_t d;
    std::memcpy(&d, &f, 4);
    return d;
}

void vSet_word(Setup_words &s, std::uint32_t dOffset, std::uint32_t dValue)
{
    s.q[dOffset / 4] = dValue;
}
void vSet_float(Setup_words &s, std::uint32_t dOffset, float f)
{
    s.q[dOffset / 4] = dFloat_bits(f);
}

bool bIs_name_word(std::uint32_t dOffset)
{
    if (dOffset < kRef_offset) return false;
    return (dOffset - kRef_offset) % kRef_size < 28;
}

Setup_words Setup_default()
{
    Setup_words s{};
    vSet_word(s, 0, 16);
    static constexpr std::uint32_t kLED_centre[5] = {438, 463, 488, 513, 613};
    for (std::uint32_t ch = 0; ch < 16; ++ch) {
        const bool bSpectral = ch < 11;
        vSet_word(s, 4 + 4 * ch, bSpectral ? 0x00010001u : 0x00000100u);
        vSet_word(s, 68 + 4 * ch, bSpectral ? 438 + 25 * ch : kLED_centre[ch - 11]);
        vSet_word(s, 132 + 4 * ch, 25);
    }
    vSet_word(s, 196, 11);
    for (std::uint32_t i = 0; i < 11; ++i) vSet_word(s, 200 + 4 * i, i);
    vSet_word(s, 264, 5);
    for (std::uint32_t i = 0; i < 5; ++i) vSet_word(s, 268 + 4 * i, 11 + i);
    // Colour-matching weights: smooth bell curves of the three tristimulus
    // functions, 400 to 700 nm in 10 nm steps.
    for (std::uint32_t r = 0; r < 31; ++r) {
        const double nm = 400.0 + 10.0 * r;
        const double x = 1.06 * std::exp(-0.5 * std::pow((nm - 599.8) / 37.9, 2)) +
                         0.36 * std::exp(-0.5 * std::pow((nm - 442.0) / 16.0, 2));
        const double y = 1.00 * std::exp(-0.5 * std::pow((nm - 556.3) / 46.1, 2));
        const double z = 1.78 * std::exp(-0.5 * std::pow((nm - 449.8) / 22.4, 2));
        vSet_float(s, 332 + 12 * r + 0, static_cast<float>(std::round(x * 10000.0) / 10000.0));
        vSet_float(s, 332 + 12 * r + 4, static_cast<float>(std::round(y * 10000.0) / 10000.0));
        vSet_float(s, 332 + 12 * r + 8, static_cast<float>(std::round(z * 10000.0) / 10000.0));
    }
    static constexpr const char *kNames[4] = {"White tile", "A2", "C4", "Black tile"};
    static constexpr float kLab[4][3] = {
        {96.5f, -0.4f, 2.1f}, {74.1f, 1.6f, 17.3f}, {63.0f, 2.4f, 15.8f}, {4.2f, 0.1f, -0.6f}};
    static constexpr float kDeltaE[4] = {0.3f, 0.5f, 0.6f, 0.7f};
    for (std::uint32_t t = 0; t < 4; ++t) {
        std::strncpy(s.qszName[t], kNames[t], 24);
        const std::uint32_t dBase = kRef_offset + kRef_size * t;
        const float fLevel = kLab[t][0] / 100.0f;
        for (std::uint32_t ch = 0; ch < 16; ++ch) {
            const float fOuter = static_cast<float>(std::round(40000.0 * fLevel * (0.8 + 0.02 * ch)));
            const float fInner = static_cast<float>(std::round(26000.0 * fLevel * (0.9 - 0.015 * ch)));
            vSet_float(s, dBase + 28 + 4 * ch, fOuter);
            vSet_float(s, dBase + 92 + 4 * ch, fInner);
        }
        vSet_float(s, dBase + 156, kLab[t][0]);
        vSet_float(s, dBase + 160, kLab[t][1]);
        vSet_float(s, dBase + 164, kLab[t][2]);
        vSet_float(s, dBase + 168, kDeltaE[t]);
    }
    return s;
}

void vPut_setup(std::uint8_t *q, bool bBig_endian)
{
    const Setup_words s = Setup_default();
    std::memset(q, 0, dSTANDIN_SETUP_SIZE);
    for (std::uint32_t dOffset = 0; dOffset < dSTANDIN_SETUP_SIZE; dOffset += 4) {
        if (bIs_name_word(dOffset)) continue;
        const std::uint32_t d = s.q[dOffset / 4];
        if (bBig_endian) {
            q[dOffset] = static_cast<std::uint8_t>(d >> 24);
            q[dOffset + 1] = static_cast<std::uint8_t>(d >> 16);
            q[dOffset + 2] = static_cast<std::uint8_t>(d >> 8);
            q[dOffset + 3] = static_cast<std::uint8_t>(d);
        } else {
            std::memcpy(q + dOffset, &d, 4); // host order
        }
    }
    for (std::uint32_t t = 0; t < 4; ++t) std::memcpy(q + kRef_offset + kRef_size * t, s.qszName[t], 25);
}

// xorshift32: the source of every "random" byte, so the image never changes.
struct Rng {
    std::uint32_t d;
    std::uint32_t next()
    {
        d ^= d << 13;
        d ^= d >> 17;
        d ^= d << 5;
        return d;
    }
};

void vPut_be32(std::uint8_t *q, std::uint32_t d)
{
    q[0] = static_cast<std::uint8_t>(d >> 24);
    q[1] = static_cast<std::uint8_t>(d >> 16);
    q[2] = static_cast<std::uint8_t>(d >> 8);
    q[3] = static_cast<std::uint8_t>(d);
}

// Fills [dFrom, dTo) with a stream of H8SX-like instruction words: register
// moves, immediate loads, absolute loads and stores, calls and returns.
void vPut_code(std::uint8_t *q, std::uint32_t dFrom, std::uint32_t dTo, Rng &rng, std::uint32_t dCall_low,
               std::uint32_t dCall_high)
{
    std::uint32_t a = dFrom;
    auto put16 = [&](std::uint32_t w) {
        if (a + 2 > dTo) return;
        q[a] = static_cast<std::uint8_t>(w >> 8);
        q[a + 1] = static_cast<std::uint8_t>(w);
        a += 2;
    };
    while (a + 8 <= dTo) {
        const std::uint32_t r = rng.next();
        const std::uint32_t rd = r & 7, rs = (r >> 3) & 7;
        switch ((r >> 8) % 10) {
        case 0: put16(0x0D00 | (rs << 4) | rd); break; // mov.w rs,rd
        case 1: put16(0x0FA0 | (rs << 4) | rd); break; // mov.l ers,erd
        case 2:
            put16(0x7900 | rd);
            put16(r >> 16);
            break; // mov.w #imm,rd
        case 3:
            put16(0x0100);
            put16(0x6B20 | rd);
            put16(0x00FF);
            put16((r >> 12) & 0xFFFE);
            break;                                         // mov.l @aa:32
        case 4: put16(0x0A00 | (rs << 4) | rd); break;     // add.b
        case 5: put16(0x1D00 | (rs << 4) | rd); break;     // cmp.w
        case 6: put16(0x4600 | ((r >> 16) & 0xFE)); break; // bne d:8
        case 7: {                                          // jsr @aa:24
            const std::uint32_t dTarget = dCall_low + ((r >> 12) % ((dCall_high - dCall_low) / 2)) * 2;
            put16(0x5E00 | (dTarget >> 16));
            put16(dTarget & 0xFFFF);
            break;
        }
        case 8:
            put16(0x6A28);
            put16(0x00FF);
            put16((r >> 12) & 0xFFFF);
            break;                     // mov.b r,@aa:32
        default: put16(0x5470); break; // rts
        }
    }
    while (a + 2 <= dTo) put16(0x0000); // nop padding
}

void vPut_text(std::uint8_t *q, std::uint32_t &a, const char *sz)
{
    const std::size_t n = std::strlen(sz) + 1;
    std::memcpy(q + a, sz, n);
    a += static_cast<std::uint32_t>((n + 3) & ~std::size_t{3});
}

} // namespace

void vStandin_setup_pc(std::uint8_t *qbySetup)
{
    vPut_setup(qbySetup, false);
}

void vStandin_setup_to_handpiece(const void *pSetup_pc, std::uint8_t *q)
{
    const std::uint8_t *pc = static_cast<const std::uint8_t *>(pSetup_pc);
    std::memset(q, 0, dSTANDIN_SETUP_SIZE);
    for (std::uint32_t dOffset = 0; dOffset < dSTANDIN_SETUP_SIZE; dOffset += 4) {
        if (bIs_name_word(dOffset)) continue;
        std::uint32_t d;
        std::memcpy(&d, pc + dOffset, 4);
        q[dOffset] = static_cast<std::uint8_t>(d >> 24);
        q[dOffset + 1] = static_cast<std::uint8_t>(d >> 16);
        q[dOffset + 2] = static_cast<std::uint8_t>(d >> 8);
        q[dOffset + 3] = static_cast<std::uint8_t>(d);
    }
    for (std::uint32_t t = 0; t < 4; ++t)
        std::memcpy(q + kRef_offset + kRef_size * t, pc + kRef_offset + kRef_size * t, 25);
}
void vStandin_setup_handpiece(std::uint8_t *qbySetup)
{
    vPut_setup(qbySetup, true);
}

std::uint32_t dStandin_crc32(std::uint32_t dCrc, const std::uint8_t *p, std::size_t n)
{
    dCrc = ~dCrc;
    for (std::size_t i = 0; i < n; ++i) {
        dCrc ^= p[i];
        for (int k = 0; k < 8; ++k) dCrc = (dCrc >> 1) ^ (0xEDB88320u & (0u - (dCrc & 1u)));
    }
    return ~dCrc;
}

std::uint32_t dStandin_descriptor_crc(const std::uint8_t *qbyImage, std::uint32_t dFirst, std::uint32_t dEnd)
{
    static const std::uint8_t kErased[dSTANDIN_DESC_SIZE] = {
#define WT_FF8 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
#define WT_FF64 WT_FF8, WT_FF8, WT_FF8, WT_FF8, WT_FF8, WT_FF8, WT_FF8, WT_FF8
        WT_FF64, WT_FF64
#undef WT_FF64
#undef WT_FF8
    };
    std::uint32_t dCrc = 0;
    std::uint32_t a = dFirst;
    const std::uint32_t dDesc_end = dSTANDIN_DESC_ADDRESS + dSTANDIN_DESC_SIZE;
    if (a < dSTANDIN_DESC_ADDRESS && dEnd > dSTANDIN_DESC_ADDRESS) {
        dCrc = dStandin_crc32(dCrc, qbyImage + a, dSTANDIN_DESC_ADDRESS - a);
        a = dSTANDIN_DESC_ADDRESS;
    }
    if (a >= dSTANDIN_DESC_ADDRESS && a < dDesc_end && dEnd >= dDesc_end) {
        dCrc = dStandin_crc32(dCrc, kErased + (a - dSTANDIN_DESC_ADDRESS), dDesc_end - a);
        a = dDesc_end;
    }
    if (a < dEnd) dCrc = dStandin_crc32(dCrc, qbyImage + a, dEnd - a);
    return dCrc;
}

void vStandin_image(std::uint8_t *qbyImage)
{
    std::uint8_t qbySetup[dSTANDIN_SETUP_SIZE];
    vStandin_setup_pc(qbySetup);
    vStandin_image_setup(qbyImage, qbySetup);
}

void vStandin_image_setup(std::uint8_t *q, const void *pSetup_pc)
{
    std::memset(q, 0xFF, kImage_size);
    Rng rng{0x7A11D00Du};

    // Vector table (0x000-0x3FF): reset, then the boot code's default handler for
    // the exception vectors and relays into the application for the interrupts.
    vPut_be32(q, dSTANDIN_RESET_VECTOR);
    for (std::uint32_t v = 1; v < 256; ++v) {
        const std::uint32_t dTarget = v < 64 ? 0x00000480u : dSTANDIN_APP_START + 8 * (v - 64);
        vPut_be32(q + 4 * v, dTarget);
    }

    // Boot code: start-up at 0x400, then the boot loader's routines and texts.
    vPut_code(q, 0x0400, 0x2800, rng, 0x0400, 0x2800);
    std::uint32_t a = 0x2800;
    for (const char *sz : {"TWII boot", "Tintwand boot loader", "USB boot mode", "Flash erase error",
                           "Flash write error", "Application invalid"})
        vPut_text(q, a, sz);
    while (a < dSTANDIN_BOOT_END) q[a++] = 0x00;

    // Application: interrupt relays, descriptor (filled last), code, then texts
    // and constant tables.
    for (std::uint32_t v = 0; v < 192; ++v) {
        const std::uint32_t dRelay = dSTANDIN_APP_START + 8 * v;
        const std::uint32_t dHandler = 0x00004000u + 0x40u * v;
        q[dRelay] = 0x5A; // jmp @aa:24
        q[dRelay + 1] = static_cast<std::uint8_t>(dHandler >> 16);
        q[dRelay + 2] = static_cast<std::uint8_t>(dHandler >> 8);
        q[dRelay + 3] = static_cast<std::uint8_t>(dHandler);
        q[dRelay + 4] = 0x00;
        q[dRelay + 5] = 0x00;
        q[dRelay + 6] = 0x00;
        q[dRelay + 7] = 0x00;
    }
    vPut_code(q, dSTANDIN_APP_START + 8 * 192, dSTANDIN_DESC_ADDRESS, rng, 0x4000, 0x38000);
    vPut_code(q, dSTANDIN_DESC_ADDRESS + dSTANDIN_DESC_SIZE, 0x38000, rng, 0x4000, 0x38000);
    a = 0x38000;
    for (const char *sz : {"Tintwand\xAE Pocket", szSTANDIN_VERSION, szSTANDIN_RELEASE, szSTANDIN_DATE,
                           "Calibrate white", "Calibrate black", "Measure", "Battery low", "Standby", "Shade",
                           "Vita classical", "Vita 3D-Master", "Ceramic", "Tooth", "Tab"})
        vPut_text(q, a, sz);
    // Constant tables: float-like words and look-up tables up to the end of the
    // application.
    while (a + 4 <= dSTANDIN_APP_END) {
        const std::uint32_t r = rng.next();
        vPut_be32(q + a, (r & 0x0FFFFFFFu) | 0x3E000000u);
        a += 4;
    }

    // The default setup record in the handpiece's layout.
    vStandin_setup_to_handpiece(pSetup_pc, q + dSTANDIN_SETUP_ADDRESS);

    // Firmware descriptor.
    std::uint8_t *d = q + dSTANDIN_DESC_ADDRESS;
    std::memset(d, 0, dSTANDIN_DESC_SIZE);
    std::memcpy(d, "TWSIMAPP", 8);
    std::memcpy(d + 0x08, szSTANDIN_VERSION, sizeof szSTANDIN_VERSION);
    std::memcpy(d + 0x22, szSTANDIN_RELEASE, sizeof szSTANDIN_RELEASE);
    vPut_be32(d + 0x2C, dSTANDIN_DESC_FIRST);
    vPut_be32(d + 0x30, dSTANDIN_DESC_END);
    vPut_be32(d + 0x34, dStandin_descriptor_crc(q, dSTANDIN_DESC_FIRST, dSTANDIN_DESC_END));
}
