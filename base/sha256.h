#pragma once
// SHA-256 (FIPS 180-4), window-free: the digest the service record keeps of a
// handpiece's calibration records.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t dSHA256_SIZE = 32;

struct SHA256_ctx {
    std::uint32_t qdState[8];
    std::uint64_t qLength; // bytes hashed so far
    std::uint8_t qbyBlock[64];
    std::size_t dFill; // bytes waiting in qbyBlock
};

void vSha256_init(SHA256_ctx &C);
void vSha256_update(SHA256_ctx &C, const void *pData, std::size_t dLength);
void vSha256_final(SHA256_ctx &C, std::uint8_t qbyDigest[dSHA256_SIZE]);

// The digest of one buffer.
void vSha256(const void *pData, std::size_t dLength, std::uint8_t qbyDigest[dSHA256_SIZE]);

// The first dDigits hexadecimal digits (lower case) of a digest; szHex holds
// dDigits + 1 bytes. dDigits is at most 64.
void vSha256_hex(const std::uint8_t qbyDigest[dSHA256_SIZE], std::size_t dDigits, char *szHex);
