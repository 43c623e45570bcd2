// Single-field editing through the field descriptors: what a row shows, the
// prompts, and the strict reading of typed texts (a bad text is refused with
// a message and leaves the image as it was).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/catalogue.h"
#include "model/field_edit.h"
#include "model/twii_settings.h"

namespace {

// Looks up a descriptor in qTWII_settings_fields by exact szName. On no match it records a
// non-fatal failure naming the field and returns a zero-initialised descriptor, so the calling
// test goes on and fails on its own checks.
const FIELD_DESC &Desc(const char *szName)
{
    for (const FIELD_DESC &d : qTWII_settings_fields)
        if (std::strcmp(d.szName, szName) == 0) return d;
    // Static, so the returned reference stays valid after the call returns.
    static FIELD_DESC none{};
    ADD_FAILURE() << szName;
    return none;
}

// Builds 16 channels. Channels 0 to 10 get type 0x1 and channels 11 to 14 get type 0x100. Centres
// start at 438 in steps of 25, so channel 12 is 438 + 300 = 738 and channel 15 is 813; the tests
// expect these to show as "S:438", "L:738" and "?:813".
TWII_setup Channels()
{
    TWII_setup s{};
    for (int i = 0; i < 16; ++i) {
        s.qtType[i] = i < 11 ? 0x1u : 0x100u;
        s.qdFilter_center[i] = 438 + 25 * static_cast<uint32_t>(i);
    }
    // The last channel gets type 0, which the row and the prompts below show with "?".
    s.qtType[15] = 0;
    return s;
}

TEST(Field_edit, Rows_show_their_elements_in_the_types_formats)
{
    TWII_settings s{};
    s.fGain_lin = 0.1f;
    s.dSamples = 10000;
    s.qfScale_outer[0] = 12.5f;
    s.qfScale_outer[1] = 10.0f;
    const TWII_setup ch = Channels();
    char sz[2000];
    // A float row gives five decimals in an eight-character width, so 0.1 shows as " 0.10000"; an
    // unsigned count shows as bare digits.
    vField_cell_text(Desc("fGain_lin"), &s, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, " 0.10000");
    vField_cell_text(Desc("dSamples"), &s, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, "10000");
    vField_cell_text(Desc("qfScale_outer"), &s, ch, sz, sizeof sz);
    // Array elements are joined by ", ". Only a value strictly above 10.0 drops to two decimals:
    // 12.5 shows as "   12.50", while 10.0 and 0.0 keep five.
    EXPECT_EQ(std::string(sz).substr(0, 30), "   12.50,  10.00000,   0.00000") << "above 10.0 two decimals";
    // Descriptor 0 is the heading row. It lists every channel as type letter and centre in
    // 10-character columns ("S:438" plus five spaces), and it cannot be edited.
    vField_cell_text(qTWII_settings_fields[0], &s, ch, sz, sizeof sz);
    EXPECT_EQ(std::string(sz).substr(0, 19), "S:438     S:463    ");
    EXPECT_NE(std::string(sz).find("L:788     ?:813"), std::string::npos) << sz;
    EXPECT_FALSE(bField_desc_editable(qTWII_settings_fields[0]));

    COMM_version v{};
    // The serial number is set through vSn_set, and its row shows the stored text exactly as set.
    vSn_set(v.snSerial_number, "H20");
    vField_cell_text(qCOMM_version_fields[1], &v, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, "H20");
}

// Unsigned counts are shown unsigned: a count of 4294967295 never reads as -1.
TEST(Field_edit, Unsigned_fields_show_every_value_unsigned)
{
    // The values straddle the signed 32-bit limit, and both unsigned fields are checked with each
    // one.
    const struct {
        uint32_t dValue;
        const char *szShown;
    } qCases[] = {
        {0, "0"}, {1, "1"}, {2147483647u, "2147483647"}, {2147483648u, "2147483648"}, {4294967295u, "4294967295"}};
    const TWII_setup ch = Channels();
    for (const auto &c : qCases) {
        TWII_settings s{};
        s.dSamples = c.dValue;
        s.dTimeout_power = c.dValue;
        char sz[200];
        vField_cell_text(Desc("dSamples"), &s, ch, sz, sizeof sz);
        EXPECT_STREQ(sz, c.szShown);
        vField_cell_text(Desc("dTimeout_power"), &s, ch, sz, sizeof sz);
        EXPECT_STREQ(sz, c.szShown);
    }
}

// An array prompt reads "name, # k of n" with k counted from one, so element 2 gives "# 3 of 16".
// Per-channel arrays name the channel by type letter and centre instead, and a scalar reads "# 1
// of 1".
TEST(Field_edit, Prompts_count_elements_or_name_the_channel)
{
    const TWII_setup ch = Channels();
    char sz[80];
    vField_prompt(Desc("qfScale_inner"), 2, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, "qfScale_inner, # 3 of 16");
    vField_prompt(Desc("qfRef_slope"), 0, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, "qfRef_slope[S:438]");
    vField_prompt(Desc("qfB"), 12, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, "qfB[L:738]");
    vField_prompt(Desc("qfB"), 15, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, "qfB[?:813]");
    vField_prompt(Desc("dSamples"), 0, ch, sz, sizeof sz);
    EXPECT_STREQ(sz, "dSamples, # 1 of 1");
}

// One typed case. szMessage is checked only for refused cases, so accepted ones leave it empty.
struct Typed {
    const char *szField; // a TWII_settings field, or "text" for the serial number of COMM_version
    const char *szText;
    bool bStored;
    const char *szMessage; // part of the message when refused
};

TEST(Field_edit, Typed_texts_are_stored_only_when_they_read_whole)
{
    // Surrounding spaces and a plus sign are accepted. Counts above 4294967295, negatives,
    // trailing letters, decimals and the empty text are refused. Floats past float range, nan and
    // a comma decimal are refused. The serial text takes at most 25 characters and refuses a tab.
    const Typed q[] = {
        {"dSamples", "12345", true, ""},
        {"dSamples", " 4294967295 ", true, ""},
        {"dSamples", "+7", true, ""},
        {"dSamples", "4294967296", false, "out of range (0 to 4294967295)"},
        {"dSamples", "99999999999999999999", false, "out of range"},
        {"dSamples", "-1", false, "out of range"},
        {"dSamples", "12a", false, "is not a number"},
        {"dSamples", "abc", false, "\"abc\" is not a number"},
        {"dSamples", "", false, "no value"},
        {"dSamples", "1.5", false, "is not a number"},
        {"fGain_lin", "0.25", true, ""},
        {"fGain_lin", "-3e2", true, ""},
        {"fGain_lin", "1e39", false, "out of range for a float"},
        {"fGain_lin", "nan", false, "out of range"},
        {"fGain_lin", "0,25", false, "is not a number"},
        {"fGain_lin", "x", false, "is not a number"},
        {"text", "H21", true, ""},
        {"text", "1234567890123456789012345", true, ""},
        {"text", "12345678901234567890123456", false, "longer than the field's 25 characters"},
        {"text", "a\tb", false, "character"},
    };
    for (const Typed &c : q) {
        SCOPED_TRACE(std::string(c.szField) + " <- " + c.szText);
        TWII_settings s{};
        s.dSamples = 10000;
        s.fGain_lin = 0.1f;
        COMM_version v{};
        vSn_set(v.snSerial_number, "H20");
        // "text" selects descriptor 1 of COMM_version and its image; any other name is looked up
        // among the TWII_settings fields.
        const bool bText = std::strcmp(c.szField, "text") == 0;
        const FIELD_DESC &d = bText ? qCOMM_version_fields[1] : Desc(c.szField);
        void *image = bText ? static_cast<void *>(&v) : static_cast<void *>(&s);
        const size_t size = bText ? sizeof v : sizeof s;
        // A byte copy of the whole image, so a refusal is seen to change nothing, padding
        // included.
        std::string before(static_cast<const char *>(image), size);
        char szError[200] = "";
        const bool b = bField_store_text(d, image, 0, c.szText, szError, sizeof szError);
        EXPECT_EQ(b, c.bStored) << szError;
        if (!c.bStored) {
            EXPECT_EQ(std::string(static_cast<const char *>(image), size), before) << "the image is unchanged";
            EXPECT_NE(std::string(szError).find(c.szMessage), std::string::npos) << szError;
            // rfind with position 0 succeeds only when the message begins with the field's name.
            EXPECT_EQ(std::string(szError).rfind(d.szName, 0), 0u) << "the message names the field: " << szError;
        }
    }
}

TEST(Field_edit, Stored_values_land_in_their_own_element_only)
{
    TWII_settings s{};
    char szError[200];
    // Element 5 is stored, and a memcmp against a zero image with only that element set proves no
    // other byte moved.
    ASSERT_TRUE(bField_store_text(Desc("qfScale_inner"), &s, 5, "2.5", szError, sizeof szError));
    TWII_settings expect{};
    expect.qfScale_inner[5] = 2.5f;
    EXPECT_EQ(std::memcmp(&s, &expect, sizeof s), 0);
    // Index 16 is past a 16-element array and is refused, as is any store into the heading
    // descriptor.
    EXPECT_FALSE(bField_store_text(Desc("qfScale_inner"), &s, 16, "1", szError, sizeof szError)) << "no element 17";
    EXPECT_FALSE(bField_store_text(qTWII_settings_fields[0], &s, 0, "1", szError, sizeof szError)) << "heading";
    COMM_version v{};
    // The part-number field is first filled with 'Q', so the check below sees the unused 20 bytes
    // zeroed rather than left over.
    std::memset(v.snPart, 'Q', sizeof v.snPart);
    ASSERT_TRUE(bField_store_text(qCOMM_version_fields[6], &v, 0, "KRV0PT", szError, sizeof szError));
    EXPECT_EQ(std::string(v.snPart, 26), std::string("KRV0PT") + std::string(20, '\0')) << "the rest of the field zero";

    char sz[40];
    TWII_settings t{};
    t.fGain_lin = 0.1f;
    t.dAuto_max = 5;
    // The text of a single element for editing uses six decimals ("0.100000"), unlike the
    // width-padded five of a row.
    vField_element_text(Desc("fGain_lin"), &t, 0, sz, sizeof sz);
    EXPECT_STREQ(sz, "0.100000");
    vField_element_text(Desc("dAuto_max"), &t, 0, sz, sizeof sz);
    EXPECT_STREQ(sz, "5");
}

} // namespace
