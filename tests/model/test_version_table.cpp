/*
 * Tests the release table and the helpers built on it. The table has 13 rows, newest first, each
 * with a per-column record size. bVersion_sizes copies a row's sizes into the catalogue slot array
 * Copies.qdWindows_size, which the fixture shares across tests. The other helpers are the
 * exact-text comparisons bRelease_is, bRelease_at_least by row position, dRelease_size and
 * iVersion_row. Any unknown, null or unterminated release text finds no row: sizes are left
 * unchanged and comparisons answer false, 0 or -1. vConnect is also checked to copy at most 25
 * characters into the connected identity.
 */
#include "tests/model/model_fixture.h"

#include <cstring>
#include <memory>

#include "model/version_table.h"

namespace {
using Version_table = Model;

TEST_F(Version_table, RowsAreNewestFirstWithTheirSizes)
{
    ASSERT_EQ(qVersion_table.size(), 13u);
    EXPECT_STREQ(qVersion_table[0].snVersion, "TW0A.00.26.00");
    // Row 4 is 22.00 and row 5 is 20.00, so release 21 has no row.
    EXPECT_STREQ(qVersion_table[4].snVersion, "TW0A.00.22.00");
    EXPECT_STREQ(qVersion_table[5].snVersion, "TW0A.00.20.00");
    EXPECT_STREQ(qVersion_table[12].snVersion, "TW0A.00.11.00");
    EXPECT_STREQ(qVersion_table[12].snRelease_date, "February 23, 2003");
    EXPECT_EQ(iVersion_row("TW0A.00.15.00"), 10);
    EXPECT_EQ(qVersion_table[10].qdSize[0], 1540u);
    // Column 13 is zero in row 11 but 80 in row 10, so a column may be empty for older rows.
    EXPECT_EQ(qVersion_table[11].qdSize[13], 0u);
    EXPECT_EQ(qVersion_table[10].qdSize[13], 80u);
}

TEST_F(Version_table, StartingSizesAllowIdentificationOnly)
{
    for (int s = 0; s < CATALOGUE_SLOTS; ++s) {
        // Before any identification, slot 0 holds 260, slot 7 holds 64, slot 16 holds 68, and
        // every other slot holds zero.
        const uint32_t dWant = s == 0 ? 260 : s == 7 ? 64 : s == 16 ? 68 : 0;
        EXPECT_EQ(Copies.qdWindows_size[s], dWant) << "slot " << s;
    }
}

TEST_F(Version_table, SizesGoToTheSlotOfTheirColumn)
{
    vConnect("TW0A.00.26.00");
    ASSERT_TRUE(bVersion_sizes(szConnected(), Copies.qdWindows_size));
    //                     slot: 0    1     2     3    4     5    6    7   8   9   10 11 12   13 14   15   16
    const uint32_t qdWant[17] = {260, 1392, 8788, 128, 7312, 836, 168, 64, 32, 68, 0, 0, 216, 0, 460, 384, 68};
    for (int s = 0; s < 17; ++s) EXPECT_EQ(Copies.qdWindows_size[s], qdWant[s]) << "slot " << s;

    // The same array is reused. Slots 8 and 9 were nonzero for release 26 and become zero for 14,
    // so zero sizes are written, not skipped.
    vConnect("TW0A.00.14.00");
    ASSERT_TRUE(bVersion_sizes(szConnected(), Copies.qdWindows_size));
    const uint32_t qdWant14[17] = {260, 1324, 8912, 308, 6500, 676, 208, 36, 0, 0, 10, 16, 216, 0, 0, 468, 68};
    for (int s = 0; s < 17; ++s) EXPECT_EQ(Copies.qdWindows_size[s], qdWant14[s]) << "slot " << s;
}

TEST_F(Version_table, UnknownReleaseLeavesTheSizesAlone)
{
    vConnect("TW0A.00.26.00");
    ASSERT_TRUE(bVersion_sizes(szConnected(), Copies.qdWindows_size));
    uint32_t qdBefore[17];
    std::memcpy(qdBefore, Copies.qdWindows_size, sizeof qdBefore);
    // A release with no row, lowercase, a trailing space, empty text and a truncated release all
    // fail. Matching is exact and case-sensitive.
    for (const char *sz : {"TW0A.00.21.00", "tw0a.00.26.00", "TW0A.00.26.00 ", "", "TW0A.00.26"}) {
        vConnect(sz);
        EXPECT_FALSE(bVersion_sizes(szConnected(), Copies.qdWindows_size)) << sz;
        EXPECT_EQ(std::memcmp(qdBefore, Copies.qdWindows_size, sizeof qdBefore), 0) << sz;
    }
    // Before any identification the unknown release keeps the starting sizes.
    vVersion_sizes_start(Copies.qdWindows_size);
    vConnect("TW0A.00.99.00");
    EXPECT_FALSE(bVersion_sizes(szConnected(), Copies.qdWindows_size));
    EXPECT_EQ(Copies.qdWindows_size[0], 260u);
    EXPECT_EQ(Copies.qdWindows_size[1], 0u);
}

TEST_F(Version_table, AtLeastComparesTablePositions)
{
    struct Case {
        const char *szConnected;
        const char *szAsked;
        bool bWant;
    };
    // Older rows sit lower in the table, so 24 is at least 17. Any case involving 21 is false
    // because 21 has no row, even where the numbers would order.
    const Case q[] = {
        {"TW0A.00.26.00", "TW0A.00.24.00", true},
        {"TW0A.00.26.00", "TW0A.00.26.00", true},
        {"TW0A.00.24.00", "TW0A.00.25.00", false},
        {"TW0A.00.24.00", "TW0A.00.22.00", true},
        {"TW0A.00.24.00", "TW0A.00.17.00", true},
        {"TW0A.00.20.00", "TW0A.00.22.00", false},
        {"TW0A.00.11.00", "TW0A.00.11.00", true},
        {"TW0A.00.11.00", "TW0A.00.14.00", false},
        {"TW0A.00.26.00", "TW0A.00.21.00", false}, // no row
        {"TW0A.00.22.00", "TW0A.00.21.00", false},
        {"TW0A.00.21.00", "TW0A.00.11.00", false}, // connected release unknown
        {"TW0A.00.26.00 ", "TW0A.00.11.00", false},
        {"TW0A.00.26.00", "tw0a.00.11.00", false},
        {"TW0A.00.26.00", nullptr, false},
    };
    for (const Case &c : q) {
        vConnect(c.szConnected);
        EXPECT_EQ(bRelease_at_least(szConnected(), c.szAsked), c.bWant)
            << c.szConnected << " >= " << (c.szAsked ? c.szAsked : "(null)");
    }
    // The same answers for a given release, with nothing connected.
    vConnect("");
    for (const Case &c : q)
        EXPECT_EQ(bRelease_at_least(c.szConnected, c.szAsked), c.bWant)
            << c.szConnected << " >= " << (c.szAsked ? c.szAsked : "(null)");
    EXPECT_FALSE(bRelease_at_least(nullptr, "TW0A.00.11.00"));
}

TEST_F(Version_table, ReleaseIsComparesTheGivenTextOnly)
{
    vConnect("TW0A.00.22.00");
    EXPECT_TRUE(bRelease_is("TW0A.00.24.00", "TW0A.00.24.00"));
    // The connected release is 22, yet only the two given texts are compared.
    EXPECT_FALSE(bRelease_is("TW0A.00.24.00", "TW0A.00.22.00")); // the connected one
    EXPECT_FALSE(bRelease_is("TW0A.00.24.00", "TW0A.00.24"));
    EXPECT_FALSE(bRelease_is("TW0A.00.24", "TW0A.00.24.00"));
    EXPECT_FALSE(bRelease_is(nullptr, "TW0A.00.24.00"));
    EXPECT_FALSE(bRelease_is("TW0A.00.24.00", nullptr));
    EXPECT_FALSE(bRelease_is("", "TW0A.00.24.00"));
    // A short text in a buffer of its own size is never read past its end
    // (the sanitized build checks), nor a 26-byte field without a terminator.
    const auto qShort = std::make_unique<char[]>(5);
    std::memcpy(qShort.get(), "TW0A", 5);
    EXPECT_FALSE(bRelease_is(qShort.get(), "TW0A.00.26.00"));
    EXPECT_FALSE(bRelease_at_least(qShort.get(), "TW0A.00.11.00"));
    const auto qField = std::make_unique<char[]>(26);
    std::memset(qField.get(), 'T', 26);
    // The first 25 characters agree, but the 26-byte field has no terminator and so matches
    // nothing.
    EXPECT_FALSE(bRelease_is(qField.get(), "TTTTTTTTTTTTTTTTTTTTTTTTT"));
    EXPECT_FALSE(bRelease_at_least(qField.get(), "TW0A.00.11.00"));
}

TEST_F(Version_table, ReleaseSizesAreTheRowsOwn)
{
    vConnect("TW0A.00.11.00");
    EXPECT_EQ(dRelease_size("TW0A.00.22.00", SLOT_SETUP_ROM), 1072u);
    EXPECT_EQ(dRelease_size("TW0A.00.23.00", SLOT_SETUP_ROM), 1392u);
    EXPECT_EQ(dRelease_size("TW0A.00.26.00", SLOT_SETTINGS), 384u);
    // A zero size means the release has no record for that slot. An unknown release or a null one
    // also gives zero.
    EXPECT_EQ(dRelease_size("TW0A.00.26.00", SLOT_TW_PS_PARM), 0u);
    EXPECT_EQ(dRelease_size("TW0A.00.21.00", SLOT_SETUP_ROM), 0u);
    EXPECT_EQ(dRelease_size(nullptr, SLOT_SETUP_ROM), 0u);
}

TEST_F(Version_table, ExactReleaseAndUnterminatedField)
{
    vConnect("TW0A.00.23.00");
    EXPECT_TRUE(bRelease_is(szConnected(), "TW0A.00.23.00"));
    EXPECT_FALSE(bRelease_is(szConnected(), "TW0A.00.23"));
    EXPECT_FALSE(bRelease_is(szConnected(), "TW0A.00.22.00"));
    // Row 3 counts from the newest: 26, 25, 24, then 23.
    EXPECT_EQ(iVersion_row(szConnected()), 3);
    // A field of 26 characters without a terminator names no release and is
    // never read past its end.
    std::memset(qsnTest_release, 'T', 26);
    EXPECT_EQ(iVersion_row(szConnected()), -1);
    EXPECT_FALSE(bVersion_sizes(szConnected(), Copies.qdWindows_size));
    EXPECT_FALSE(bRelease_at_least(szConnected(), "TW0A.00.11.00"));
    EXPECT_FALSE(bRelease_is(szConnected(), "TTTTTTTTTTTTTTTTTTTTTTTTTT"));
    char snField[26];
    std::memcpy(snField, "TW0A.00.26.00", 14);
    std::memset(snField + 14, 'x', 12);
    EXPECT_EQ(iVersion_row(snField), 0); // bytes after the terminator do not matter
}

TEST_F(Version_table, SetConnectedIsBounded)
{
    vConnect("a text that is much longer than twenty-five characters");
    // The text is cut to its first 25 characters, the terminator goes at index 25, and the release
    // date is cleared.
    EXPECT_EQ(Copies.gCOMM_version.snVersion[25], 0);
    EXPECT_EQ(std::string(Copies.gCOMM_version.snVersion), std::string("a text that is much longe"));
    EXPECT_EQ(Copies.gCOMM_version.snRelease_date[0], 0);
}
} // namespace
