#include "model/byte_order.h"

#include <cstring>

#include "model/version_table.h"

namespace {
inline uint8_t *B(void *p)
{
    return static_cast<uint8_t *>(p);
}
inline const uint8_t *B(const void *p)
{
    return static_cast<const uint8_t *>(p);
}
} // namespace

void Field_copy16(void *pDest, const void *pSrc)
{
    const uint8_t s0 = B(pSrc)[0], s1 = B(pSrc)[1];
    B(pDest)[0] = s1;
    B(pDest)[1] = s0;
}

void Field_copy32(void *pDest, const void *pSrc)
{
    uint8_t s[4];
    std::memcpy(s, pSrc, 4);
    B(pDest)[0] = s[3];
    B(pDest)[1] = s[2];
    B(pDest)[2] = s[1];
    B(pDest)[3] = s[0];
}

void Field_copy32_run(void *pDest, const void *pSrc, size_t n)
{
    for (size_t i = 0; i < n; ++i) Field_copy32(B(pDest) + 4 * i, B(pSrc) + 4 * i);
}

void Field_copy16_run(void *pDest, const void *pSrc, size_t n)
{
    for (size_t i = 0; i < n; ++i) Field_copy16(B(pDest) + 2 * i, B(pSrc) + 2 * i);
}

bool bPS_copy(void *pDest, const void *pSrc, int iDirection, const char *pszRelease)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    size_t nFields;
    if (bRelease_at_least(pszRelease, szTW14))
        nFields = 5;
    else if (bRelease_is(pszRelease, szTW11))
        nFields = 4;
    else
        return false;
    // The PC block is always 10 bytes; the handpiece block 2 bytes per field.
    std::memset(pDest, 0, iDirection == XFER_TO_PC ? 10 : 2 * nFields);
    Field_copy16_run(pDest, pSrc, nFields);
    return true;
}

void Sensor_list_copy(void *pDest, const void *pSrc, int iDirection, const char *pszRelease)
{
    const bool b32 = bRelease_at_least(pszRelease, szTW22);
    if (b32) {
        Field_copy32(pDest, pSrc);
    } else if (iDirection == XFER_TO_PC) {
        const uint32_t d = wBig16(pSrc);
        std::memcpy(pDest, &d, 4);
    } else {
        uint32_t d;
        std::memcpy(&d, pSrc, 4);
        vPut_big16(pDest, static_cast<uint16_t>(d & 0xFFFF)); // padding after it left as it is
    }
    Field_copy32_run(B(pDest) + 4, B(pSrc) + 4, 24);
}

void Ref_record_copy(void *pDest, const void *pSrc)
{
    std::memcpy(pDest, pSrc, 28);
    Field_copy32_run(B(pDest) + 28, B(pSrc) + 28, 5);
}

void vField_map_cross(void *pDest, const void *pSrc, int iDirection, std::span<const FIELD_MAP> qMap)
{
    const bool bToPc = iDirection == XFER_TO_PC;
    for (const FIELD_MAP &m : qMap) {
        uint8_t *d = B(pDest) + (bToPc ? m.wPc : m.wHp);
        const uint8_t *s = B(pSrc) + (bToPc ? m.wHp : m.wPc);
        switch (m.byKind) {
        case FK_32: Field_copy32_run(d, s, m.wCount); break;
        case FK_16: Field_copy16_run(d, s, m.wCount); break;
        case FK_TEXT: {
            const void *pNul = std::memchr(s, 0, m.wCount);
            const size_t n = pNul ? static_cast<size_t>(static_cast<const uint8_t *>(pNul) - s) : m.wCount;
            std::memmove(d, s, n);
            std::memset(d + n, 0, m.wCount - n);
            break;
        }
        default: std::memmove(d, s, m.wCount); break;
        }
    }
}

uint16_t wBig16(const void *p)
{
    return static_cast<uint16_t>((B(p)[0] << 8) | B(p)[1]);
}
uint32_t dBig32(const void *p)
{
    return (uint32_t{B(p)[0]} << 24) | (uint32_t{B(p)[1]} << 16) | (uint32_t{B(p)[2]} << 8) | B(p)[3];
}
void vPut_big16(void *p, uint16_t w)
{
    B(p)[0] = static_cast<uint8_t>(w >> 8);
    B(p)[1] = static_cast<uint8_t>(w);
}
void vPut_big32(void *p, uint32_t d)
{
    B(p)[0] = static_cast<uint8_t>(d >> 24);
    B(p)[1] = static_cast<uint8_t>(d >> 16);
    B(p)[2] = static_cast<uint8_t>(d >> 8);
    B(p)[3] = static_cast<uint8_t>(d);
}
