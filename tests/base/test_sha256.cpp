// SHA-256 against the FIPS 180-4 examples and at the block boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.h"

namespace {

std::string Hex(const void *p, std::size_t n)
{
    std::uint8_t q[dSHA256_SIZE];
    vSha256(p, n, q);
    char sz[65];
    vSha256_hex(q, 64, sz);
    return sz;
}

std::string Hex(const std::string &s)
{
    return Hex(s.data(), s.size());
}

TEST(Sha256, KnownAnswers)
{
    EXPECT_EQ(Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(
        Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
            "tnopqrstu"),
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    const std::string sMillion(1000000, 'a');
    EXPECT_EQ(Hex(sMillion), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    std::vector<std::uint8_t> q;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 256; ++i) q.push_back(static_cast<std::uint8_t>(i));
    const std::string sWhole = Hex(q.data(), q.size());
    EXPECT_EQ(sWhole, "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"); // Python hashlib
    for (std::size_t dCut : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 767u}) {
        SHA256_ctx C;
        vSha256_init(C);
        vSha256_update(C, q.data(), dCut);
        vSha256_update(C, q.data() + dCut, q.size() - dCut);
        std::uint8_t d[dSHA256_SIZE];
        vSha256_final(C, d);
        char sz[65];
        vSha256_hex(d, 64, sz);
        EXPECT_EQ(sz, sWhole) << "cut at " << dCut;
    }
}

TEST(Sha256, HexTakesTheLeadingDigits)
{
    std::uint8_t d[dSHA256_SIZE];
    vSha256("abc", 3, d);
    char sz[17];
    vSha256_hex(d, 16, sz);
    EXPECT_STREQ(sz, "ba7816bf8f01cfea");
}

} // namespace
