// A view choice fills only host copies that hold nothing: what was read from a
// handpiece, loaded from a file or typed in is never replaced by the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "model/default_images.h"
#include "model/host_copies.h"
#include "model/host_origin.h"

namespace {

struct Host_origin : ::testing::Test {
    void SetUp() override { vHost_origin_reset(); }
    void TearDown() override { vHost_origin_reset(); }
    HOST_copies Copies{};
};

} // namespace

TEST_F(Host_origin, AViewFillsEmptyHostCopiesAndKeepsFilledOnes)
{
    const DEFAULT_IMAGES &im = Default_images();
    // Nothing held: the TWII view brings the default setup and settings.
    EXPECT_EQ(iView_fill_defaults(Copies, 2), 2);
    EXPECT_EQ(std::memcmp(&Copies.gTWII_settings, &im.TWII_settings_image, sizeof Copies.gTWII_settings), 0);
    EXPECT_EQ(iHost_origin(&Copies.gTWII_settings), ORIGIN_DEFAULTS);
    EXPECT_EQ(iHost_origin(&Copies.gTW_setup), ORIGIN_NONE) << "the first-generation setup is not touched";

    const struct {
        HOST_ORIGIN origin;
        bool bReplaced;
    } qCases[] = {{ORIGIN_NONE, true},
                  {ORIGIN_DEFAULTS, true},
                  {ORIGIN_HANDPIECE, false},
                  {ORIGIN_FILE, false},
                  {ORIGIN_EDITED, false}};
    for (const auto &c : qCases) {
        SCOPED_TRACE(szHost_origin(c.origin));
        std::memset(&Copies.gTWII_settings, 0, sizeof Copies.gTWII_settings);
        Copies.gTWII_settings.dSamples = 4321;
        vHost_origin_set(&Copies.gTWII_settings, c.origin);
        Copies.gTW_setup.tDisplay = 0x1234;
        vHost_origin_set(&Copies.gTW_setup, c.origin);
        iView_fill_defaults(Copies, 2);
        iView_fill_defaults(Copies, 1);
        EXPECT_EQ(Copies.gTWII_settings.dSamples, c.bReplaced ? im.TWII_settings_image.dSamples : 4321u);
        EXPECT_EQ(Copies.gTW_setup.tDisplay, c.bReplaced ? im.TW_setup_image.tDisplay : 0x1234u);
        EXPECT_EQ(iHost_origin(&Copies.gTWII_settings), c.bReplaced ? ORIGIN_DEFAULTS : c.origin);
    }
    EXPECT_EQ(iView_fill_defaults(Copies, 0), 0) << "view None fills nothing";
}

TEST_F(Host_origin, AnEditKeepsDefaultsNamedAsDefaults)
{
    vHost_origin_set(&Copies.gTWII_settings, ORIGIN_DEFAULTS);
    vHost_origin_edited(&Copies.gTWII_settings);
    EXPECT_EQ(iHost_origin(&Copies.gTWII_settings), ORIGIN_DEFAULTS);
    vHost_origin_set(&Copies.gTWII_settings, ORIGIN_HANDPIECE);
    vHost_origin_edited(&Copies.gTWII_settings);
    EXPECT_EQ(iHost_origin(&Copies.gTWII_settings), ORIGIN_EDITED);
    vHost_origin_set(&Copies.gTWII_settings, ORIGIN_NONE);
    EXPECT_EQ(iHost_origin(&Copies.gTWII_settings), ORIGIN_NONE);
    EXPECT_EQ(iHost_origin(nullptr), ORIGIN_NONE);
}

// The origins of a record of host copies end with it: a record built later at the
// same place starts with nothing marked, and the copies of another record keep theirs.
TEST_F(Host_origin, CopiesThatEndTakeTheirOriginsAlong)
{
    alignas(HOST_copies) unsigned char qbyPlace[sizeof(HOST_copies)];
    auto *pFirst = new (qbyPlace) HOST_copies{};
    vHost_origin_set(&pFirst->gCOMM_version, ORIGIN_HANDPIECE);
    vHost_origin_set(&pFirst->gTWII_settings, ORIGIN_FILE);
    vHost_origin_set(&Copies.gTWII_settings, ORIGIN_EDITED);
    pFirst->~HOST_copies();

    auto *pAgain = new (qbyPlace) HOST_copies{};
    EXPECT_EQ(iHost_origin(&pAgain->gCOMM_version), ORIGIN_NONE);
    EXPECT_EQ(iHost_origin(&pAgain->gTWII_settings), ORIGIN_NONE);
    EXPECT_EQ(iHost_origin(&Copies.gTWII_settings), ORIGIN_EDITED) << "another record's origin is kept";
    pAgain->~HOST_copies();

    // The range is exact: a host copy just past the record keeps its origin.
    struct Two {
        HOST_copies a;
        HOST_copies b;
    } two;
    vHost_origin_set(&two.b.gCOMM_structure_table, ORIGIN_HANDPIECE);
    vHost_origin_set(&two.a.qdWindows_size[CATALOGUE_SLOTS - 1], ORIGIN_HANDPIECE);
    vHost_origin_forget(&two.a, sizeof two.a);
    EXPECT_EQ(iHost_origin(&two.a.qdWindows_size[CATALOGUE_SLOTS - 1]), ORIGIN_NONE);
    EXPECT_EQ(iHost_origin(&two.b.gCOMM_structure_table), ORIGIN_HANDPIECE);
}
