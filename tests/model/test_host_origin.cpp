// A view choice fills only host copies that hold nothing: what was read from a
// handpiece, loaded from a file or typed in is never replaced by the defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "model/default_images.h"
#include "model/host_copies.h"
#include "model/host_origin.h"

namespace {

struct Host_origin : ::testing::Test {
    void SetUp() override
    {
        vHost_origin_reset();
        std::memset(&gTW_setup, 0, sizeof gTW_setup);
        std::memset(&gTWII_setup, 0, sizeof gTWII_setup);
        std::memset(&gTWII_settings, 0, sizeof gTWII_settings);
    }
    void TearDown() override { vHost_origin_reset(); }
};

} // namespace

TEST_F(Host_origin, AViewFillsEmptyHostCopiesAndKeepsFilledOnes)
{
    const DEFAULT_IMAGES &im = Default_images();
    // Nothing held: the TWII view brings the default setup and settings.
    EXPECT_EQ(iView_fill_defaults(2), 2);
    EXPECT_EQ(std::memcmp(&gTWII_settings, &im.TWII_settings_image, sizeof gTWII_settings), 0);
    EXPECT_EQ(iHost_origin(&gTWII_settings), ORIGIN_DEFAULTS);
    EXPECT_EQ(iHost_origin(&gTW_setup), ORIGIN_NONE) << "the first-generation setup is not touched";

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
        std::memset(&gTWII_settings, 0, sizeof gTWII_settings);
        gTWII_settings.dSamples = 4321;
        vHost_origin_set(&gTWII_settings, c.origin);
        gTW_setup.tDisplay = 0x1234;
        vHost_origin_set(&gTW_setup, c.origin);
        iView_fill_defaults(2);
        iView_fill_defaults(1);
        EXPECT_EQ(gTWII_settings.dSamples, c.bReplaced ? im.TWII_settings_image.dSamples : 4321u);
        EXPECT_EQ(gTW_setup.tDisplay, c.bReplaced ? im.TW_setup_image.tDisplay : 0x1234u);
        EXPECT_EQ(iHost_origin(&gTWII_settings), c.bReplaced ? ORIGIN_DEFAULTS : c.origin);
    }
    EXPECT_EQ(iView_fill_defaults(0), 0) << "view None fills nothing";
}

TEST_F(Host_origin, AnEditKeepsDefaultsNamedAsDefaults)
{
    vHost_origin_set(&gTWII_settings, ORIGIN_DEFAULTS);
    vHost_origin_edited(&gTWII_settings);
    EXPECT_EQ(iHost_origin(&gTWII_settings), ORIGIN_DEFAULTS);
    vHost_origin_set(&gTWII_settings, ORIGIN_HANDPIECE);
    vHost_origin_edited(&gTWII_settings);
    EXPECT_EQ(iHost_origin(&gTWII_settings), ORIGIN_EDITED);
    vHost_origin_set(&gTWII_settings, ORIGIN_NONE);
    EXPECT_EQ(iHost_origin(&gTWII_settings), ORIGIN_NONE);
    EXPECT_EQ(iHost_origin(nullptr), ORIGIN_NONE);
}
