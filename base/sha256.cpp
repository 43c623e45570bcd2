// SHA-256 (FIPS 180-4).
#include "base/sha256.h"

#include <cstring>

namespace {

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t rotr(std::uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

void compress(std::uint32_t H[8], const std::uint8_t *p)
{
    std::uint32_t W[64];
    for (unsigned t = 0; t < 16; ++t)
        W[t] = (std::uint32_t(p[4 * t]) << 24) | (std::uint32_t(p[4 * t + 1]) << 16) |
               (std::uint32_t(p[4 * t + 2]) << 8) | std::uint32_t(p[4 * t + 3]);
    for (unsigned t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(W[t - 15], 7) ^ rotr(W[t - 15], 18) ^ (W[t - 15] >> 3);
        const std::uint32_t s1 = rotr(W[t - 2], 17) ^ rotr(W[t - 2], 19) ^ (W[t - 2] >> 10);
        W[t] = W[t - 16] + s0 + W[t - 7] + s1;
    }
    std::uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
    for (unsigned t = 0; t < 64; ++t) {
        const std::uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + S1 + ch + K[t] + W[t];
        const std::uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    H[5] += f;
    H[6] += g;
    H[7] += h;
}

} // namespace

void vSha256_init(SHA256_ctx &C)
{
    static constexpr std::uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(C.qdState, H0, sizeof H0);
    C.qLength = 0;
    C.dFill = 0;
}

void vSha256_update(SHA256_ctx &C, const void *pData, std::size_t dLength)
{
    const auto *p = static_cast<const std::uint8_t *>(pData);
    C.qLength += dLength;
    while (dLength > 0) {
        std::size_t n = 64 - C.dFill;
        if (n > dLength) n = dLength;
        std::memcpy(C.qbyBlock + C.dFill, p, n);
        C.dFill += n;
        p += n;
        dLength -= n;
        if (C.dFill == 64) {
            compress(C.qdState, C.qbyBlock);
            C.dFill = 0;
        }
    }
}

void vSha256_final(SHA256_ctx &C, std::uint8_t qbyDigest[dSHA256_SIZE])
{
    const std::uint64_t qBits = C.qLength * 8;
    C.qbyBlock[C.dFill++] = 0x80;
    if (C.dFill > 56) {
        std::memset(C.qbyBlock + C.dFill, 0, 64 - C.dFill);
        compress(C.qdState, C.qbyBlock);
        C.dFill = 0;
    }
    std::memset(C.qbyBlock + C.dFill, 0, 56 - C.dFill);
    for (unsigned i = 0; i < 8; ++i) C.qbyBlock[56 + i] = static_cast<std::uint8_t>(qBits >> (56 - 8 * i));
    compress(C.qdState, C.qbyBlock);
    for (unsigned i = 0; i < 8; ++i) {
        qbyDigest[4 * i] = static_cast<std::uint8_t>(C.qdState[i] >> 24);
        qbyDigest[4 * i + 1] = static_cast<std::uint8_t>(C.qdState[i] >> 16);
        qbyDigest[4 * i + 2] = static_cast<std::uint8_t>(C.qdState[i] >> 8);
        qbyDigest[4 * i + 3] = static_cast<std::uint8_t>(C.qdState[i]);
    }
    C.dFill = 0;
}

void vSha256(const void *pData, std::size_t dLength, std::uint8_t qbyDigest[dSHA256_SIZE])
{
    SHA256_ctx C;
    vSha256_init(C);
    vSha256_update(C, pData, dLength);
    vSha256_final(C, qbyDigest);
}

void vSha256_hex(const std::uint8_t qbyDigest[dSHA256_SIZE], std::size_t dDigits, char *szHex)
{
    static constexpr char HEX[] = "0123456789abcdef";
    if (dDigits > 2 * dSHA256_SIZE) dDigits = 2 * dSHA256_SIZE;
    for (std::size_t i = 0; i < dDigits; ++i) {
        const std::uint8_t b = qbyDigest[i / 2];
        szHex[i] = HEX[(i % 2 == 0) ? (b >> 4) : (b & 0x0F)];
    }
    szHex[dDigits] = 0;
}
