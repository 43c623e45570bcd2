#pragma once
// A fake world for the updater's step machine: a Pocket handpiece with flash,
// records and a command block, a backup file, a clock, the dialog's controls and
// a debugger log. Every operation of SW_loader_ops is bound to it.
#include "update/updater_steps.h"

#include <array>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct World {
    // Clock: waits move it; every periodic step moves it by the tick.
    std::uint32_t dNow = 1000;
    std::uint32_t dBusy_ms = 0, dPumped_ms = 0, dSleep_ms = 0;
    std::uint32_t dPolled_ms = 0; // delays the steps announced and then watched the clock for

    // Link.
    std::vector<int> qSearch; // scripted results; afterwards dSearch_default
    int dSearch_default = SWL_LINK_UP;
    unsigned dDevice = dLINK_TWII_USB;
    std::uint32_t tLink = 0x11;
    std::uint32_t tLink_on_open = 0; // further flags the search sets (0x10000 not initialised)
    std::string sLink_reason;        // the link's status text after a failed search
    int dOpen_count = 0, dClose_count = 0, dSearch_count = 0;
    bool bOpen = false;

    // Handpiece.
    std::array<std::array<char, 26>, 10> qsnHand_version{};
    std::vector<std::uint8_t> qbyHand_settings = std::vector<std::uint8_t>(384, 0x5A);
    std::uint32_t dDevice_type = dPOCKET_DEVICE_TYPE;
    std::vector<std::uint8_t> qbyFlash = std::vector<std::uint8_t>(N_H8SX1653_RAM, 0xC3); // old firmware
    bool bStored = false, bDefaults_loaded = false;
    std::string sNew_firmware;             // the release the image's firmware reports
    std::string sVersion_at_settings_down; // the version record when the settings went down
    int dResult_corrupt_cycle = -1;        // results upload of this pattern returns a bad byte
    std::vector<std::uint32_t> qSub_commands;

    // Failure injection: the nth call (1-based) of an operation fails; 0 never.
    std::map<std::string, int> qFail_at;
    std::map<std::string, int> qCalls;
    std::map<std::uint32_t, int> qWrite_failures; // address -> how many writes there fail

    // Event log of Renesas commands and writes, as text.
    std::vector<std::string> qEvents;

    // Host records shared with the machine.
    char qsnVersion[10][26] = {};
    std::vector<std::uint8_t> qbyResults = std::vector<std::uint8_t>(836, 0);
    std::vector<std::uint8_t> qbySettings = std::vector<std::uint8_t>(384, 0);
    std::vector<std::uint8_t> qbySetup = std::vector<std::uint8_t>(1392, 0);
    bool bVersion_known = true;
    std::string sVersion_sized; // the release whose transfer sizes were asked for

    // Backup file.
    bool bFile_exists = false;
    int dAnswer = SWL_ANSWER_YES; // the user's answer to the file question
    char qsnFile_version[10][26] = {};
    std::vector<std::uint8_t> qbyFile_settings;
    std::vector<std::uint8_t> qbySerial_settings;
    bool bSerial_copy = false;
    int dAsked = 0;
    std::string sAsked_handpiece; // the handpiece serial the question was given
    struct Copy {
        SW_backup_copy copy;
        char qsnVersion[10][26];
        std::vector<std::uint8_t> qbySettings;
    };
    std::vector<Copy> qCopies;             // serial copies on the disk, newest first
    std::vector<SW_backup_copy> qUnusable; // serial copies that cannot be used
    std::string sFile_problem;             // the settings file exists but cannot be used (why)
    std::string sSerial_written;           // serial number of the last serial copy written alone
    std::size_t dEvents_at_serial = 0;     // Renesas events before that copy was written
    std::vector<std::string> qAdopted;     // copies made the settings file

    // Firmware image and block table.
    std::vector<std::uint8_t> qbyImage;
    bool bImage_ok = true;
    bool bImage_standin = false; // the build's image is the stand-in
    bool bSimulated = true;      // the handpiece is the simulated one
    std::array<FLASH_block, N_FLASH_BLOCKS> qBlocks{};

    // Service command.
    bool bEntry_confirm = true;
    std::uint32_t dEntry_value = WT_SERVICE_AUTH_NUMBER;
    int dCaution_answer = SWL_ANSWER_YES;
    int dEntry_asked = 0, dCaution_asked = 0;
    std::string sCaution_text, sCaution_caption, sEntry_caption;

    // Dialog.
    std::map<int, bool> qEnabled, qShown;
    std::map<int, std::string> qText;
    int dFocus = 0;
    int dRedraws = 0;
    bool bDialog_closed = false, bMain_closed = false;
    std::vector<std::pair<unsigned, std::uint32_t>> qProgress_starts;
    std::uint64_t dProgress_sum = 0;
    std::vector<std::string> qDebug;
    std::string sToday = "Wed Dec 16, 2026";
    std::function<void()> on_pumped; // runs inside every pumped wait

    bool fails(const char *szOp)
    {
        int n = ++qCalls[szOp];
        auto it = qFail_at.find(szOp);
        return it != qFail_at.end() && (it->second == n || it->second < 0);
    }
};

inline World *pWorld = nullptr;
inline World &W()
{
    return *pWorld;
}

inline void set_text(char *sn, const char *sz)
{
    std::memset(sn, 0, 26);
    std::strncpy(sn, sz, 25);
}

inline SW_loader_ops Make_ops(World &w)
{
    pWorld = &w;
    SW_loader_ops o{};
    o.vLink_reset_usb = [] {
        W().bOpen = false;
        W().tLink = 0;
    };
    o.iLink_search = [] {
        ++W().dSearch_count;
        int r = W().dSearch_default;
        if (!W().qSearch.empty()) {
            r = W().qSearch.front();
            W().qSearch.erase(W().qSearch.begin());
        }
        if (r == SWL_LINK_UP) {
            // Identification reads the identity: the running firmware's release.
            std::memcpy(W().qsnVersion[SWL_VER_VERSION], W().qsnHand_version[SWL_VER_VERSION].data(), 26);
            W().bOpen = true;
            ++W().dOpen_count;
            W().tLink |= 0x11 | W().tLink_on_open;
        }
        return r;
    };
    o.dLink_device = [] { return W().dDevice; };
    o.tLink_state = [] { return W().tLink; };
    o.vLink_reason = [](char *sz, std::size_t n) { std::snprintf(sz, n, "%s", W().sLink_reason.c_str()); };
    o.vLink_close = [] {
        if (W().bOpen) ++W().dClose_count;
        W().bOpen = false;
    };
    o.bXfer_version = [](unsigned d) {
        if (!W().bOpen || W().fails(d == SWL_UP ? "version_up" : "version_down")) return false;
        if (d == SWL_UP)
            std::memcpy(W().qsnVersion, W().qsnHand_version.data(), 260);
        else
            std::memcpy(W().qsnHand_version.data(), W().qsnVersion, 260);
        return true;
    };
    o.bXfer_settings = [](unsigned d) {
        if (!W().bOpen || W().fails(d == SWL_UP ? "settings_up" : "settings_down")) return false;
        if (d == SWL_UP) {
            W().qbySettings = W().qbyHand_settings;
        } else {
            W().qbyHand_settings = W().qbySettings;
            W().sVersion_at_settings_down = W().qsnVersion[SWL_VER_VERSION];
        }
        return true;
    };
    o.bXfer_setup = [](unsigned d) { return W().bOpen && d == SWL_UP && !W().fails("setup_up"); };
    o.bXfer_results = [](unsigned d) {
        World &w = W();
        if (!w.bOpen || w.fails(d == SWL_UP ? "results_up" : "results_down")) return false;
        if (d == SWL_DOWN) {
            w.qEvents.push_back("results down " + std::to_string(w.qbyResults[0]));
            return true;
        }
        // The handpiece echoes the pattern it was given last (kept in qEvents).
        std::uint8_t p = static_cast<std::uint8_t>(std::stoi(w.qEvents.back().substr(13)));
        std::fill(w.qbyResults.begin(), w.qbyResults.end(), p);
        w.qbyResults[10] = 0; // a byte the handpiece clears itself is allowed
        if (static_cast<int>(p) == w.dResult_corrupt_cycle) w.qbyResults[500] = static_cast<std::uint8_t>(p ^ 0x40);
        return true;
    };
    o.bHost_command = [](std::uint32_t q[16]) {
        World &w = W();
        w.qSub_commands.push_back(q[1]);
        if (!w.bOpen || q[0] != dSWL_EXTENDED_COMMAND) return false;
        if (w.fails(("sub" + std::to_string(q[1])).c_str())) return false;
        if (q[1] == SWL_SUB_DEVICE_TYPE && q[14] != 0) q[3] = w.dDevice_type;
        return true;
    };
    o.bHost_store = [] {
        if (!W().bOpen || W().fails("store")) return false;
        W().bStored = true;
        return true;
    };
    o.bHost_load_defaults = [] {
        if (!W().bOpen || W().fails("defaults")) return false;
        W().bDefaults_loaded = true;
        return true;
    };
    o.bRen_command = [](unsigned c, std::uint32_t d) {
        World &w = W();
        if (!w.bOpen) {
            w.qEvents.push_back("closed cmd " + std::to_string(c));
            return false;
        }
        if (c == SWL_REN_ERASE) {
            w.qEvents.push_back("erase " + std::to_string(d));
            if (w.fails(("erase" + std::to_string(d)).c_str())) return false;
            const FLASH_block_layout &L = qFLASH_LAYOUT[d];
            std::fill(w.qbyFlash.begin() + L.dAddress, w.qbyFlash.begin() + L.dAddress + L.dSize, 0xFF);
            return true;
        }
        if (c == SWL_REN_RESET) {
            w.qEvents.push_back("reset");
            if (w.fails("reset")) return false;
            // A reset after programming starts the new firmware.
            if (!w.sNew_firmware.empty() && w.qbyFlash[0x3000] != 0xC3)
                set_text(w.qsnHand_version[SWL_VER_VERSION].data(), w.sNew_firmware.c_str());
            w.bOpen = false; // the handpiece restarts; the old handle is gone
            return true;
        }
        if (c == SWL_REN_LOCK) {
            w.qEvents.push_back("lock");
            return !w.fails("lock");
        }
        return false;
    };
    o.bRen_write = [](const std::uint8_t *q, std::uint32_t a, std::uint32_t n, std::uint32_t delay) {
        World &w = W();
        if (!w.bOpen || n > 128 || delay != 5 || a % 128) return false;
        auto it = w.qWrite_failures.find(a);
        if (it != w.qWrite_failures.end() && it->second > 0) {
            --it->second;
            w.qEvents.push_back("write-fail " + std::to_string(a));
            return false;
        }
        // Flash can only clear bits: writing onto unerased flash corrupts it.
        for (std::uint32_t i = 0; i < 128; ++i) w.qbyFlash[a + i] &= (i < n ? q[i] : 0xFF);
        if (w.qEvents.empty() || w.qEvents.back().rfind("write ", 0) != 0)
            w.qEvents.push_back("write " + std::to_string(a));
        return true;
    };
    o.bVersion_sizes = [](const char *pszRelease) {
        W().sVersion_sized.assign(pszRelease, strnlen(pszRelease, 26));
        return W().bVersion_known;
    };
    o.bBackup_write = [] {
        World &w = W();
        if (w.fails("backup_write")) return false;
        std::memcpy(w.qsnFile_version, w.qsnVersion, 260);
        w.qbyFile_settings = w.qbySettings;
        w.qbySerial_settings = w.qbySettings;
        w.bFile_exists = w.bSerial_copy = true;
        w.sFile_problem.clear(); // a new file in its place
        return true;
    };
    o.bBackup_write_serial = [] {
        World &w = W();
        if (w.fails("backup_serial")) return false;
        w.dEvents_at_serial = w.qEvents.size();
        w.qbySerial_settings = w.qbySettings;
        w.sSerial_written = std::string(w.qsnVersion[SWL_VER_SERIAL], strnlen(w.qsnVersion[SWL_VER_SERIAL], 25));
        w.bSerial_copy = true;
        return true;
    };
    o.iBackup_read = [](bool bAsk, bool bRepair, const char *szHandpiece, char *szProblem, std::size_t dProblem) {
        World &w = W();
        if (szProblem && dProblem) szProblem[0] = 0;
        if (!w.bFile_exists) return static_cast<int>(SWL_ANSWER_NO);
        if (!w.sFile_problem.empty()) {
            if (szProblem && dProblem) std::snprintf(szProblem, dProblem, "%s", w.sFile_problem.c_str());
            return static_cast<int>(SWL_ANSWER_NO);
        }
        std::memcpy(w.qsnVersion, w.qsnFile_version, 260);
        w.qbySettings = w.qbyFile_settings;
        if (bRepair) w.qbySettings[308] = 0xC0; // marks the battery repair
        if (!bAsk) return static_cast<int>(SWL_ANSWER_YES);
        ++w.dAsked;
        w.sAsked_handpiece = szHandpiece ? szHandpiece : "(none)";
        return w.dAnswer;
    };
    o.vBackup_delete = [] { W().bFile_exists = false; };
    o.dBackup_copies = [](SW_backup_copy *q, std::size_t n, SW_backup_copy *qU, std::size_t nU, std::size_t *pdU) {
        World &w = W();
        std::size_t d = 0;
        for (; d < n && d < w.qCopies.size(); ++d) q[d] = w.qCopies[d].copy;
        if (pdU) *pdU = 0;
        for (std::size_t i = 0; qU && pdU && i < nU && i < w.qUnusable.size(); ++i) qU[(*pdU)++] = w.qUnusable[i];
        return d;
    };
    o.bBackup_adopt = [](const char *szName) {
        World &w = W();
        w.qAdopted.push_back(szName);
        for (const auto &c : w.qCopies)
            if (std::strcmp(c.copy.szName, szName) == 0) {
                std::memcpy(w.qsnFile_version, c.qsnVersion, 260);
                w.qbyFile_settings = c.qbySettings;
                w.bFile_exists = true;
                w.sFile_problem.clear();
                return true;
            }
        return false;
    };
    o.bImage_load = [] {
        World &w = W();
        if (!w.bImage_ok) return false;
        std::size_t off = 0;
        for (auto &b : w.qBlocks) {
            std::memcpy(b.qbyData, w.qbyImage.data() + off, b.dSize);
            off += b.dSize;
            b.bSelected = 0;
            for (std::uint32_t i = 0; i < b.dSize; ++i)
                if (b.qbyData[i] != 0xFF) {
                    b.bSelected = 1;
                    break;
                }
        }
        return true;
    };
    o.vProgress_start = [](unsigned k, std::uint32_t t) { W().qProgress_starts.push_back({k, t}); };
    o.vProgress_step = [](std::uint32_t i) { W().dProgress_sum += i; };
    o.vWait_pumped = [](std::uint32_t ms) {
        W().dNow += ms;
        W().dPumped_ms += ms;
        if (W().on_pumped) W().on_pumped();
    };
    o.vWait_busy = [](std::uint32_t ms) {
        W().dNow += ms;
        W().dBusy_ms += ms;
    };
    o.vSleep = [](std::uint32_t ms) {
        W().dNow += ms;
        W().dSleep_ms += ms;
    };
    o.dNow = [] { return W().dNow; };
    o.vWait_polled = [](std::uint32_t ms) { W().dPolled_ms += ms; };
    o.vDebug = [](const char *s) { W().qDebug.emplace_back(s); };
    o.vToday = [](char *s, std::size_t cap) {
        std::strncpy(s, W().sToday.c_str(), cap - 1);
        s[cap - 1] = 0;
    };
    o.bEntry_number = [](const char *cap, std::uint32_t *v) {
        ++W().dEntry_asked;
        W().sEntry_caption = cap;
        if (!W().bEntry_confirm) return false;
        *v = W().dEntry_value;
        return true;
    };
    o.iAsk_yes_no = [](const char *t, const char *c) {
        ++W().dCaution_asked;
        W().sCaution_text = t;
        W().sCaution_caption = c;
        return W().dCaution_answer;
    };
    o.vCtl_enable = [](int id, bool b) { W().qEnabled[id] = b; };
    o.vCtl_show = [](int id, bool b) { W().qShown[id] = b; };
    o.vCtl_focus = [](int id) { W().dFocus = id; };
    o.vCtl_text = [](int id, const char *s) { W().qText[id] = s; };
    o.vPanel_redraw = [] { ++W().dRedraws; };
    o.vDialog_close = [] { W().bDialog_closed = true; };
    o.vMain_close = [] { W().bMain_closed = true; };
    o.qsnVersion = w.qsnVersion;
    o.bImage_standin = w.bImage_standin;
    o.bDevice_simulated = [] { return W().bSimulated; };
    o.qbySettings = w.qbySettings.data();
    o.qbyResults = w.qbyResults.data();
    o.dResults_size = w.qbyResults.size();
    o.qBlocks = w.qBlocks.data();
    o.dBlocks = N_FLASH_BLOCKS;
    o.dFirst_block = 3;
    o.szImage_release = "325";
    o.szImage_date = "April 5, 2011";
    o.szDefault_mfg2 = "2";
    return o;
}

} // namespace fake
