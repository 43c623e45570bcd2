// A file loaded as settings must be a settings file: the right size and plausible
// records. A handpiece image or any other file is refused with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/default_images.h"
#include "model/host_copies.h"
#include "update/backup_check.h"
#include "update/backup_file.h"

namespace {

// A good image: the built-in TWII identity, settings and setup.
std::vector<std::uint8_t> Good()
{
    std::vector<std::uint8_t> q(dBACKUP_FILE_SIZE);
    const DEFAULT_IMAGES &im = Default_images();
    std::memcpy(q.data(), &im.TWII_version, 260);
    std::memcpy(q.data() + 260, &im.TWII_settings_image, 384);
    std::memcpy(q.data() + 644, &im.TWII_setup_image, 1392);
    return q;
}

template <typename T> void Put(std::vector<std::uint8_t> &q, std::size_t at, T v)
{
    std::memcpy(q.data() + at, &v, sizeof v);
}

} // namespace

TEST(BackupCheck, ASettingsFileIsTakenAndOthersAreRefusedWithTheirReason)
{
    char szWhy[160];
    {
        const std::vector<std::uint8_t> q = Good();
        EXPECT_TRUE(bSettings_file_check(q.data(), q.size(), szWhy, sizeof szWhy)) << szWhy;
    }
    // Texts that end in "(" or "[" are the start of a reason that names the field.
    struct Case {
        const char *szName;
        void (*fnSpoil)(std::vector<std::uint8_t> &);
        const char *szWhy;
    };
    const Case qCases[] = {
        {"longer (a handpiece image)", [](std::vector<std::uint8_t> &q) { q.resize(40960, 0x5A); },
         "it has 40960 bytes; a settings file has 2036"},
        {"shorter", [](std::vector<std::uint8_t> &q) { q.resize(2035); },
         "it has 2035 bytes; a settings file has 2036"},
        {"unterminated text", [](std::vector<std::uint8_t> &q) { std::memset(q.data() + 26, 'A', 26); },
         "its identity record holds no readable texts"},
        {"control character", [](std::vector<std::uint8_t> &q) { q[3] = 0x01; },
         "its identity record holds no readable texts"},
        {"gain of 1e19", [](std::vector<std::uint8_t> &q) { Put(q, 260 + 4 + 8, 1.0e19f); },
         "it holds a value no handpiece uses (settings qfRef_slope[2] is 1e+19, not a number between -1e+06 and "
         "1e+06)"},
        {"NaN delta", [](std::vector<std::uint8_t> &q) { Put(q, 260 + 316, std::numeric_limits<float>::quiet_NaN()); },
         "it holds a value no handpiece uses (settings q"},
        {"sample count", [](std::vector<std::uint8_t> &q) { Put(q, 260 + 272, 1491249471u); },
         "it holds a value no handpiece uses (settings dSamples is 1491249471, more than 1000000)"},
        {"setup header", [](std::vector<std::uint8_t> &q) { Put(q, 644, 0x4D5A9000u); },
         "its setup record does not describe 16 channels"},
        {"tile reading", [](std::vector<std::uint8_t> &q) { Put(q, 644 + 704 + 172 + 160, -3.0e30f); },
         "it holds a value no handpiece uses (setup qRef["},
    };
    for (const Case &c : qCases) {
        SCOPED_TRACE(c.szName);
        std::vector<std::uint8_t> q = Good();
        c.fnSpoil(q);
        szWhy[0] = 0;
        EXPECT_FALSE(bSettings_file_check(q.data(), q.size(), szWhy, sizeof szWhy));
        // The reason, or its start where it goes on to name the field and its value.
        EXPECT_EQ(std::string(szWhy).rfind(c.szWhy, 0), 0u) << szWhy;
    }
    // A settings file the program wrote from handpiece records loads.
    const std::vector<std::uint8_t> q = Good();
    std::uint8_t file[dBACKUP_FILE_SIZE];
    HOST_copies Copies;
    std::memcpy(&Copies.gCOMM_version, q.data(), 260);
    std::memcpy(&Copies.gTWII_settings, q.data() + 260, 384);
    std::memcpy(&Copies.gTWII_setup, q.data() + 644, 1392);
    vBackup_pack(Copies, file);
    EXPECT_TRUE(bSettings_file_check(file, sizeof file, nullptr, 0));
}
