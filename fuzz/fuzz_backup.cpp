// The settings backup file as the updater reads it: the fixed-name file of any
// content, read with and without the question and the repair, the question's text
// for any pair of serial numbers, and the calibration check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "update/backup_file.h"
#include "update/updater_backup.h"

namespace {
std::uint8_t qbyVersion[dBACKUP_VERSION_SIZE], qbySettings[dBACKUP_SETTINGS_SIZE], qbySetup[dBACKUP_SETUP_SIZE];
int ask(const char *szText, const char *szCaption, bool)
{
    if (std::strlen(szText) > 1000 || std::strlen(szCaption) > 25) std::abort();
    return BACKUP_YES;
}
const std::string &Folder()
{
    static const std::string s = [] {
        char tmpl[] = "/tmp/wt_fuzz_backup_XXXXXX";
        const char *d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp") + "/";
    }();
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 8192) return 0;
    SW_backup B = {qbyVersion, qbySettings, qbySetup, Folder().c_str(), ask};
    char name[dBACKUP_NAME];
    if (!bBackup_fixed_name(B, name, sizeof name)) std::abort();
    std::FILE *f = std::fopen(name, "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    std::memset(qbySettings, 0x77, sizeof qbySettings);
    // The serial number the handpiece reported: the input's last bytes, as a text.
    char reported[27] = {};
    if (size > 30) std::memcpy(reported, data + size - 30, 26);
    const int r = iBackup_read(B, true, (size & 1) != 0, size > 30 ? reported : nullptr);
    if (size < dBACKUP_FILE_SIZE && (r != BACKUP_NO || qbySettings[0] != 0x77)) std::abort();
    // A whole file is read exactly when its records are in range.
    if (size >= dBACKUP_FILE_SIZE && (r == BACKUP_YES) != bBackup_check(data, nullptr, 0)) std::abort();
    if (r != BACKUP_YES && qbySettings[0] != 0x77) std::abort();
    if (r == BACKUP_YES &&
        std::memcmp(qbySetup, data + dBACKUP_VERSION_SIZE + dBACKUP_SETTINGS_SIZE, dBACKUP_SETUP_SIZE))
        std::abort();
    char serial[dBACKUP_NAME];
    if (bBackup_serial_name(B, serial, sizeof serial)) {
        // The serial copy's name never leaves the folder.
        if (std::strncmp(serial, Folder().c_str(), Folder().size()) != 0 || std::strchr(serial + Folder().size(), '/'))
            std::abort();
    }
    bBackup_is_calibration(qbyVersion, qbySettings);
    if (size >= 52) {
        char a[27] = {}, b[27] = {};
        std::memcpy(a, data, 26);
        std::memcpy(b, data + 26, 26);
        char text[600];
        bool no = false;
        vBackup_question(a, b, text, sizeof text, &no);
    }
    std::memset(qbySettings, 0x55, sizeof qbySettings);
    static HOST_copies copies;
    if (bBackup_unpack(copies, data, size, true) != (size >= dBACKUP_FILE_SIZE)) std::abort();
    return 0;
}
