#include "tests/model/model_fixture.h"

#include <memory>

#include "model/catalogue.h"

namespace {
using Catalogue = Model;

TEST_F(Catalogue, ConvertReversesEverySlot)
{
    Hp h(68);
    for (int i = 0; i < 17; ++i) h.u32(4 * i, 0xFF2000u + 0x100u * i);
    COMM_structure_table t;
    std::memset(&t, 0x5A, sizeof t);
    ASSERT_TRUE(bCatalogue_convert(&t, h.data()));
    EXPECT_EQ(t.dCOMM_VERSION, 0xFF2000u);
    EXPECT_EQ(t.dSETUP_ROM, 0xFF2100u);
    EXPECT_EQ(t.dCOMM_USB_HOST, 0xFF2700u);
    EXPECT_EQ(t.dSETTINGS, 0xFF2F00u);
    EXPECT_EQ(t.dCOMM_structure_size, 0xFF3000u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(dCatalogue_slot(t, i), 0xFF2000u + 0x100u * i);
    EXPECT_EQ(dCatalogue_slot(t, 17), 0u);
    EXPECT_EQ(dCatalogue_slot(t, -1), 0u);
}

TEST_F(Catalogue, VersionAddressCheckByLinkKind)
{
    struct Case {
        int iDevice;
        uint32_t dAddress;
        bool bOk;
    };
    const Case q[] = {
        {1, 0x80000000u, true},  {1, 0x80FFFFFFu, true},  {1, 0x81000000u, false}, {1, 0x7FFFFFFFu, false},
        {1, 0x00FF2000u, false}, {4, 0x00FF2000u, true},  {4, 0x00FFBFFFu, true},  {4, 0x00FF1FFFu, false},
        {4, 0x00FFC000u, false}, {4, 0x80800000u, false}, {2, 0x80000000u, false}, {3, 0x00FF2000u, false},
        {0, 0x00FF2000u, false},
    };
    for (const Case &c : q)
        EXPECT_EQ(bCatalogue_version_address_ok(c.iDevice, c.dAddress), c.bOk)
            << c.iDevice << " " << std::hex << c.dAddress;
    uint32_t d = 0;
    EXPECT_TRUE(bCatalogue_address(1, &d));
    EXPECT_EQ(d, 0x80800000u);
    EXPECT_TRUE(bCatalogue_address(4, &d));
    EXPECT_EQ(d, 0xFF2400u);
    EXPECT_FALSE(bCatalogue_address(2, &d));
    EXPECT_FALSE(bCatalogue_address(3, &d));
}

TEST_F(Catalogue, VersionRecordCrossesUnchanged)
{
    uint8_t qHp[260];
    for (int i = 0; i < 260; ++i) qHp[i] = uint8_t(i * 7 + 1);
    std::memcpy(qHp + 78, "TW0A.00.26.00\0junk", 18); // bytes after the NUL kept as they are
    COMM_version v{};
    ASSERT_TRUE(bCOMM_version_convert(&v, qHp, 2, hpConnected()));
    EXPECT_EQ(std::memcmp(&v, qHp, 260), 0);
    EXPECT_STREQ(v.snVersion, "TW0A.00.26.00");
    uint8_t qBack[260] = {};
    ASSERT_TRUE(bCOMM_version_convert(qBack, &v, 1, hpConnected()));
    EXPECT_EQ(std::memcmp(qBack, qHp, 260), 0);
    EXPECT_FALSE(bCOMM_version_convert(qBack, &v, 0, hpConnected()));
}

TEST_F(Catalogue, FullTextFieldIsReadWithinItsField)
{
    // The field is the last bytes of its allocation: a reader that looked for a
    // terminator past the field would be caught by the address sanitizer.
    auto p = std::make_unique<char[]>(26);
    std::memset(p.get(), 'Q', 26);
    auto &sn = *reinterpret_cast<char(*)[26]>(p.get());
    EXPECT_EQ(dSn_length(sn), 26u);
    char sz[27];
    vSn_text(sn, sz);
    EXPECT_EQ(std::string(sz), std::string(26, 'Q'));
    EXPECT_EQ(iVersion_row(sn), -1);

    COMM_version v;
    std::memset(&v, 'Z', sizeof v);
    vSn_set(v.snPart, "KRV0PT");
    EXPECT_EQ(dSn_length(v.snPart), 6u);
    EXPECT_EQ(v.snPart[25], 0);
    EXPECT_EQ(v.snMFG1[0], 'Z'); // the next field is untouched
    vSn_set(v.snPart, "12345678901234567890123456789");
    EXPECT_EQ(dSn_length(v.snPart), 25u);
}

TEST_F(Catalogue, VersionDescriptorsNameTheTenTexts)
{
    EXPECT_STREQ(qCOMM_version_fields[0].szName, "snName");
    EXPECT_STREQ(qCOMM_version_fields[9].szName, "snMFG3");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(qCOMM_version_fields[i].dType, FT_TEXT);
        EXPECT_EQ(qCOMM_version_fields[i].dCount, 1u);
        EXPECT_EQ(qCOMM_version_fields[i].dOffset, 26u * i);
    }
}
} // namespace
