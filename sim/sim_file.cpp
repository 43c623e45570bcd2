// Handpiece file: persistent state of one simulated handpiece, and new handpieces.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/be.h"
#include "sim/firmware_descriptor.h"
#include "sim/sim.h"
#include "sim/sim_records.h"
#include "sim/sim_shade.h"

namespace {

// The eight bytes every handpiece file starts with; bSim_parse rejects any buffer shorter than
// eight bytes or not opening with them.
constexpr char kMagic[8] = {'T', 'W', 'S', 'I', 'M', 'H', 'P', '1'};

// Appends x least significant byte first, so 0x12345678 becomes 78 56 34 12; every length and word
// in the file uses this order.
void put_le32(std::vector<std::uint8_t> &v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
// Writes one section as a four-byte tag (the tag's terminating NUL is not written), a four-byte
// length and the data; dSim_flash_offset and bSim_write_flash count on this 8-byte header.
void section(std::vector<std::uint8_t> &v, const char tag[5], std::span<const std::uint8_t> data)
{
    v.insert(v.end(), tag, tag + 4);
    put_le32(v, static_cast<std::uint32_t>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
}
// Packs each value as one little-endian word, so the five KIND values make 20 bytes, the minimum
// bSim_parse accepts.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> w)
{
    std::vector<std::uint8_t> v;
    for (auto x : w) put_le32(v, x);
    return v;
}

} // namespace

// Lays out the magic, then KIND, IDEN, SETT, MODE, SHAD, FALT and FLSH in that order. FLSH must
// stay last and the order must match dSim_flash_offset, or in-place flash writes land in the wrong
// bytes.
std::vector<std::uint8_t> qbySim_serialize(const Sim_state &st)
{
    std::vector<std::uint8_t> v(kMagic, kMagic + 8);
    section(v, "KIND", words({st.iKind, st.dDevice_type, st.bApp_programmed, st.bInquiry_ok, st.dReset_ms}));
    section(v, "IDEN", st.qbyIdentity);
    section(v, "SETT", st.qbySettings);
    section(v, "MODE", st.qbyMode);
    section(v, "SHAD", st.qbyShade);
    // FALT holds a rule count, then nine words (36 bytes) per rule, in the same field order that
    // bSim_parse reads back.
    std::vector<std::uint8_t> faults;
    put_le32(faults, static_cast<std::uint32_t>(st.qFaults.size()));
    for (const auto &f : st.qFaults)
        for (std::uint32_t x :
             {f.iType, f.iRequest, f.dN, f.dAddress, f.dBack_ms, f.dBack_opens, f.byXor, f.dCount, f.bDone})
            put_le32(faults, x);
    section(v, "FALT", faults);
    section(v, "FLSH", st.qbyFlash);
    return v;
}

// Adds the 8-byte magic, each section's 8-byte header and payload (a 20-byte KIND, a FALT of 4
// plus 36 per rule), then FLSH's own header. Example: a 260-byte identity, 384-byte settings,
// 68-byte mode, empty shade and no rules give 8 + 28 + 268 + 392 + 76 + 8 + 12 + 8 = 800. Any
// change to qbySim_serialize's layout must be mirrored here.
std::size_t dSim_flash_offset(const Sim_state &st)
{
    // The sections of qbySim_serialize before FLSH, each with its 8-byte header.
    return 8 + (8 + 20) + (8 + st.qbyIdentity.size()) + (8 + st.qbySettings.size()) + (8 + st.qbyMode.size()) +
           (8 + st.qbyShade.size()) + (8 + 4 + 36 * st.qFaults.size()) + 8;
}

// Rewrites only the given (start, length) ranges of st.qbyFlash inside an existing file instead of
// saving the whole file; dFlash_offset is meant to come from dSim_flash_offset for the state the
// file was last written from.
bool bSim_write_flash(const std::string &path, const Sim_state &st, std::size_t dFlash_offset,
                      std::span<const std::pair<std::uint32_t, std::uint32_t>> qRanges, std::string *why)
{
    auto fail = [&](const std::string &w) {
        if (why) *why = w;
        return false;
    };
    // An offset below 8 leaves no room for the FLSH header that is checked below, and a flash of
    // any other size cannot match the file's section length.
    if (dFlash_offset < 8 || st.qbyFlash.size() != dSIM_FLASH_SIZE) return fail("no flash section known");
    // Comparing the length against size minus start keeps start + length from wrapping; a range
    // ending exactly at the end of flash passes.
    for (const auto &r : qRanges)
        if (r.first > st.qbyFlash.size() || r.second > st.qbyFlash.size() - r.first) return fail("range outside flash");
    // "r+b" opens for update without truncating, and fails if the file does not exist.
    std::FILE *f = std::fopen(path.c_str(), "r+b");
    if (!f) return fail("cannot open " + path);
    std::uint8_t head[8];
    // Reads back the eight bytes before the offset and requires the FLSH tag with the full flash
    // length, so a file whose earlier sections have since changed size is not written at the wrong
    // place.
    bool ok = std::fseek(f, static_cast<long>(dFlash_offset - 8), SEEK_SET) == 0 && std::fread(head, 1, 8, f) == 8 &&
              std::memcmp(head, "FLSH", 4) == 0 && simbe::getle32(&head[4]) == dSIM_FLASH_SIZE;
    if (!ok) {
        std::fclose(f);
        return fail("the file's flash section is not where it was");
    }
    // Each range is sought, written and flushed in turn; the loop stops at the first failure, and
    // ranges already written stay in the file.
    for (const auto &r : qRanges) {
        ok = std::fseek(f, static_cast<long>(dFlash_offset + r.first), SEEK_SET) == 0 &&
             std::fwrite(&st.qbyFlash[r.first], 1, r.second, f) == r.second && std::fflush(f) == 0;
        if (!ok) break;
    }
    // The file is always closed, and a failing close also turns the result into an error.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? true : fail("cannot write " + path);
}

// Walks the sections in whatever order they come. Tags it does not know are skipped, and a
// repeated IDEN, SETT, MODE, SHAD or FLSH leaves the last one. *out is assigned only when the
// whole buffer is accepted.
bool bSim_parse(std::span<const std::uint8_t> b, Sim_state *out, std::string *why)
{
    auto fail = [&](const char *w) {
        if (why) *why = w;
        return false;
    };
    if (b.size() < 8 || std::memcmp(b.data(), kMagic, 8) != 0) return fail("not a handpiece file");
    Sim_state st;
    bool have_kind = false, have_flash = false;
    std::size_t p = 8;
    while (p < b.size()) {
        // A section header needs eight bytes; one to seven trailing bytes are an error, not
        // ignored.
        if (b.size() - p < 8) return fail("truncated section header");
        char tag[5] = {static_cast<char>(b[p]), static_cast<char>(b[p + 1]), static_cast<char>(b[p + 2]),
                       static_cast<char>(b[p + 3]), 0};
        std::uint32_t len = simbe::getle32(&b[p + 4]);
        p += 8;
        // Checked against the bytes remaining, so p + len cannot run past the buffer or overflow.
        if (len > b.size() - p) return fail("truncated section");
        auto d = b.subspan(p, len);
        p += len;
        // Reads word i of the current section; each caller checks the section's length before
        // using it.
        auto w = [&](std::size_t i) { return simbe::getle32(&d[4 * i]); };
        if (!std::strcmp(tag, "KIND")) {
            // A KIND longer than 20 bytes is accepted and its extra bytes are ignored.
            if (len < 20) return fail("short KIND section");
            st.iKind = w(0);
            st.dDevice_type = w(1);
            st.bApp_programmed = w(2);
            st.bInquiry_ok = w(3);
            st.dReset_ms = w(4);
            have_kind = true;
        } else if (!std::strcmp(tag, "IDEN")) {
            st.qbyIdentity.assign(d.begin(), d.end());
        } else if (!std::strcmp(tag, "SETT")) {
            st.qbySettings.assign(d.begin(), d.end());
        } else if (!std::strcmp(tag, "MODE")) {
            st.qbyMode.assign(d.begin(), d.end());
        } else if (!std::strcmp(tag, "SHAD")) {
            st.qbyShade.assign(d.begin(), d.end());
        } else if (!std::strcmp(tag, "FALT")) {
            if (len < 4) return fail("short FALT section");
            std::uint32_t n = w(0);
            // Testing n against dSIM_MAX_FAULTS first keeps 4 + n * 36 from wrapping; two rules
            // need a length of exactly 76.
            if (n > dSIM_MAX_FAULTS || len != 4 + n * 36) return fail("bad FALT section");
            for (std::uint32_t i = 0; i < n; ++i) {
                Sim_fault f;
                // Word 0 is the count, so rule i starts at word 1 + 9i: rule 0 at word 1, rule 1
                // at word 10.
                std::size_t k = 1 + 9 * i;
                f.iType = w(k);
                f.iRequest = w(k + 1);
                f.dN = w(k + 2);
                f.dAddress = w(k + 3);
                f.dBack_ms = w(k + 4);
                f.dBack_opens = w(k + 5);
                f.byXor = w(k + 6);
                f.dCount = w(k + 7);
                f.bDone = w(k + 8);
                st.qFaults.push_back(f);
            }
        } else if (!std::strcmp(tag, "FLSH")) {
            st.qbyFlash.assign(d.begin(), d.end());
            have_flash = true;
        }
    }
    // The kind must lie between SIM_KIND_POCKET and SIM_KIND_TW_USB inclusive.
    if (!have_kind || st.iKind < SIM_KIND_POCKET || st.iKind > SIM_KIND_TW_USB) return fail("no or unknown kind");
    if (!have_flash || st.qbyFlash.size() != dSIM_FLASH_SIZE) return fail("flash missing or of the wrong size");
    // A missing or odd-sized identity is replaced by 260 zero bytes instead of failing; settings,
    // mode and shade may stay empty.
    if (st.qbyIdentity.size() != 260) st.qbyIdentity.assign(260, 0);
    *out = std::move(st);
    return true;
}

namespace {
// A UTF-8 path as the file system's path (wide characters on Windows).
std::filesystem::path fs_path(const std::string &s)
{
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}
} // namespace

// The power-cycle request lives in a separate file beside the handpiece file, named by appending
// ".power".
std::string szSim_power_marker(const std::string &path)
{
    return path + ".power";
}

// Creates or truncates the marker. The stream is checked only after close, so a failed open, write
// or close all report the error.
bool bSim_ask_power_cycle(const std::string &path, std::string *why)
{
    const std::string marker = szSim_power_marker(path);
    std::ofstream f(fs_path(marker), std::ios::binary | std::ios::trunc);
    f << "power cycle\n";
    f.close();
    if (!f) {
        if (why) *why = "cannot create " + marker;
        return false;
    }
    return true;
}

// Returns true only when the marker existed and was removed, so each request is taken once; a
// missing marker gives false.
bool bSim_take_power_cycle(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::remove(fs_path(szSim_power_marker(path)), ec) && !ec;
}

// Reads the whole file into memory and hands it to bSim_parse, which gives the reason for a
// malformed file.
bool bSim_load(const std::string &path, Sim_state *out, std::string *why)
{
    std::ifstream f(fs_path(path), std::ios::binary);
    if (!f) {
        if (why) *why = "cannot open " + path;
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Only bad() counts, because reaching end of file sets eof and fail, which is the normal end
    // of the read.
    if (f.bad()) {
        if (why) *why = "cannot read " + path;
        return false;
    }
    return bSim_parse(data, out, why);
}

// Writes the serialized state to path + ".tmp" and renames it over path, so a failed save leaves
// the previous file as it was.
bool bSim_save(const std::string &path, const Sim_state &st, std::string *why)
{
    // bSim_parse rejects more than dSIM_MAX_FAULTS rules, so saving more would make a file that
    // cannot be loaded.
    if (st.qFaults.size() > dSIM_MAX_FAULTS) {
        if (why) *why = "the fault plan holds at most " + std::to_string(dSIM_MAX_FAULTS) + " rules";
        return false;
    }
    const std::vector<std::uint8_t> data = qbySim_serialize(st);
    const std::filesystem::path target = fs_path(path);
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    std::error_code ec;
    {
        // The stream lives in this inner block, so it is closed before the rename below.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            if (why) *why = "cannot create " + path + ".tmp";
            return false;
        }
        f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        f.flush();
        // A failed write or flush removes the partial temporary file, so no stray .tmp is left.
        if (!f) {
            f.close();
            std::filesystem::remove(tmp, ec);
            if (why) *why = "cannot write " + path + ".tmp";
            return false;
        }
    }
    std::filesystem::rename(tmp, target, ec); // replaces the old file in one step
    // If the rename fails, the temporary file is removed and the old file at path is untouched.
    if (ec) {
        std::error_code ec2;
        std::filesystem::remove(tmp, ec2);
        if (why) *why = "cannot replace " + path + ": " + ec.message();
        return false;
    }
    return true;
}

// ---- new handpieces -------------------------------------------------------------------

void vSim_put_application(std::vector<std::uint8_t> &flash, const char *version, const char *release)
{
    // A flash of any other size is left unchanged.
    if (flash.size() != dSIM_FLASH_SIZE) return;
    // Stand-in program bytes: a pattern that depends on the version, so two releases differ.
    std::uint32_t x = dFw_crc32(0, std::span(reinterpret_cast<const std::uint8_t *>(version), std::strlen(version)));
    // x starts from dFw_crc32 of the version text. Each byte from dFW_DESC_FIRST up to but not
    // including dFW_DESC_END is bits 16..23 of the next linear congruential step, so the same
    // version always yields the same bytes.
    for (std::uint32_t a = dFW_DESC_FIRST; a < dFW_DESC_END; ++a) {
        x = x * 1103515245u + 12345u;
        flash[a] = static_cast<std::uint8_t>(x >> 16);
    }
    // bFw_descriptor_fill is then given the same range to place the version and release strings.
    bFw_descriptor_fill(flash, version, release, dFW_DESC_FIRST, dFW_DESC_END);
}

namespace {
// Looks up the release by the version's row; the two tables follow the row order of
// qszSim_twii_versions and qszSim_tw_versions. An unknown version gives an empty release.
const char *default_release(const char *version)
{
    static constexpr const char *kTwii[iSIM_TWII_RELEASES] = {"325", "324", "323", "230", "220"};
    static constexpr const char *kTw[iSIM_TW_RELEASES] = {"200", "190", "180", "170", "160", "150", "140", "110"};
    int r = iSim_twii_row(version);
    if (r >= 0) return kTwii[r];
    r = iSim_tw_row(version);
    return r >= 0 ? kTw[r] : "";
}
} // namespace

// Builds a fresh handpiece state in memory only; the caller saves it with bSim_save. *out is
// written only on success.
bool bSim_new(const Sim_new_options &opt, Sim_state *out, std::string *why)
{
    auto fail = [&](const std::string &w) {
        if (why) *why = w;
        return false;
    };
    Sim_state st;
    st.iKind = opt.iKind;
    // All flash starts erased to 0xFF; only the regions filled below differ.
    st.qbyFlash.assign(dSIM_FLASH_SIZE, 0xFF);
    st.qbyIdentity.assign(260, 0);
    // The seed from the serial drives every calibrated value, so two handpieces with the same
    // serial get identical calibration and setup data.
    std::uint32_t seed =
        dFw_crc32(0, std::span(reinterpret_cast<const std::uint8_t *>(opt.szSerial.data()), opt.szSerial.size()));
    // Checked for every kind, including the boot kind below.
    if (opt.szRelease.size() > 25 || opt.szSerial.size() > 25 || opt.szName.size() > 25)
        return fail("release, serial and name take at most 25 characters");
    // A boot-kind handpiece gets only erased flash, a zeroed identity and device type 0. No
    // version is checked, and no settings, mode or shade are made.
    if (opt.iKind == SIM_KIND_BOOT) {
        st.dDevice_type = 0;
        *out = std::move(st);
        return true;
    }
    // SIM_KIND_POCKET and SIM_KIND_SUMMIT use the second-generation version table and layouts;
    // every other kind uses the first-generation ones.
    const bool twii = opt.iKind == SIM_KIND_POCKET || opt.iKind == SIM_KIND_SUMMIT;
    std::string version = opt.szVersion;
    // An empty version picks row 0 of the matching table.
    if (version.empty()) version = twii ? qszSim_twii_versions[0] : qszSim_tw_versions[0];
    int row = twii ? iSim_twii_row(version.c_str()) : iSim_tw_row(version.c_str());
    if (row < 0) return fail("version " + version + " is not a release of this kind");
    std::string release = opt.szRelease.empty() ? default_release(version.c_str()) : opt.szRelease;
    // Only second-generation releases are limited to 7 characters; first-generation ones may use
    // the full 25.
    if (release.size() > 7 && twii) return fail("release name takes at most 7 characters");
    std::string name = opt.szName;
    if (name.empty())
        name = opt.iKind == SIM_KIND_SUMMIT   ? "Tintwand Summit"
               : opt.iKind == SIM_KIND_POCKET ? "Tintwand Pocket"
                                              : "Tintwand";
    // A negative dDevice_type asks for the kind's default; kinds other than Summit and Pocket
    // default to 0.
    st.dDevice_type = opt.dDevice_type >= 0 ? static_cast<std::uint32_t>(opt.dDevice_type)
                                            : (opt.iKind == SIM_KIND_SUMMIT   ? 2319u
                                               : opt.iKind == SIM_KIND_POCKET ? 2324u
                                                                              : 0u);
    if (twii) {
        // Boot code in blocks 0 and 1, the setup record in block 2, the application above.
        for (std::uint32_t a = 0; a < 0x2000; ++a)
            st.qbyFlash[a] = static_cast<std::uint8_t>((a * 7 + 0x5A) ^ (a >> 8));
        // The tag is copied after the pattern, so it replaces the first nine pattern bytes.
        std::memcpy(st.qbyFlash.data(), "TWSIMBOOT", 9);
        auto setup = qbySim_setup_new(seed, true);
        std::memcpy(&st.qbyFlash[dSIM_SETUP_ADDRESS], setup.data(), setup.size());
        vSim_put_application(st.qbyFlash, version.c_str(), release.c_str());
        // The release date comes from this row of the second-generation date table.
        st.qbyIdentity = qbySim_identity(name.c_str(), opt.szSerial.c_str(), release.c_str(), version.c_str(),
                                         szSim_release_date(row), "Monday, March 1, 2010");
        // The settings record is laid out for this row, from values calibrated by the serial's
        // seed.
        st.qbySettings = qbySim_settings_write(row, Sim_settings_calibrated(seed));
        st.qbyMode = qbySim_mode_default();
        st.qbyShade = qbySim_shade_default(row);
    } else {
        // First generation: the identity and the release are those of the firmware in flash.
        for (std::uint32_t a = 0; a < 0x20000; ++a) st.qbyFlash[a] = static_cast<std::uint8_t>(a * 13 + 1);
        // The setup record in external flash (0x80010000): its first words, the rest erased.
        const int row = iSim_tw_row(version.c_str());
        // External address 0x80010000 maps to byte 0x20000 + 0x10000 of qbyFlash, so external
        // flash begins at byte 0x20000. The record's length is slot 1 of the release's size table;
        // row is valid because the version was checked above.
        std::span<std::uint8_t> setup(&st.qbyFlash[0x20000 + 0x10000], qdSim_tw_sizes(row)[1]);
        std::fill(setup.begin(), setup.end(), std::uint8_t{0});
        if (setup.size() == 1856) { // releases 16 .. 20: the optics described in full
            // Only a 1856-byte record gets the full qbySim_tw_setup_new content; shorter layouts
            // keep two words over the zeroed record.
            auto full = qbySim_tw_setup_new(seed);
            std::copy(full.begin(), full.end(), setup.begin());
        } else {
            simbe::put32(setup, 4, 1);   // mode
            simbe::put32(setup, 8, 0x3); // display bits
        }
        // The four shade tables at external flash 0x80020000.
        const auto tables = qbySim_shade_tables({false, row});
        // The tables are copied to byte 0x40000 (external 0x80020000) only when they fit in the
        // 0x20000 bytes there; otherwise that area stays erased.
        if (!tables.empty() && tables.size() <= 0x20000)
            std::copy(tables.begin(), tables.end(), st.qbyFlash.begin() + 0x40000);
        // First-generation identities carry a fixed release date instead of one from a table.
        st.qbyIdentity = qbySim_identity(name.c_str(), opt.szSerial.c_str(), release.c_str(), version.c_str(),
                                         "May 12, 2005", "Monday, March 1, 2010");
        // The identity is kept in external flash (0x80012000).
        std::copy(st.qbyIdentity.begin(), st.qbyIdentity.end(), st.qbyFlash.begin() + dSIM_TW_IDENTITY_FLASH);
    }
    *out = std::move(st);
    return true;
}

// ---- fault rules as text ------------------------------------------------------------------

namespace {
// Base 0 lets strtoull read decimal, 0x-prefixed hex or 0-prefixed octal. The whole string must be
// consumed, so "" and "12k" fail, and so do values above 0xFFFFFFFF.
bool parse_number(const std::string &s, std::uint32_t *out)
{
    if (s.empty()) return false;
    char *end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (!end || *end || v > 0xFFFFFFFFull) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}
} // namespace

// Reads "name:key=value,key=value". Each rule first gets its defaults, then each key overrides one
// field, and a key given twice keeps its last value. *out is written only on success.
bool bSim_fault_parse(const std::string &text, Sim_fault *out, std::string *why)
{
    auto fail = [&](const std::string &w) {
        if (why) *why = w;
        return false;
    };
    Sim_fault f;
    // With no colon the whole text is the name and there are no keys, so "inquiry" alone is a
    // complete rule.
    std::string name = text.substr(0, text.find(':'));
    std::string rest = text.find(':') == std::string::npos ? "" : text.substr(text.find(':') + 1);
    if (name == "unplug")
        f.iType = SIM_FAULT_UNPLUG;
    else if (name == "erase") {
        f.iType = SIM_FAULT_ERASE;
        f.dN = 0;
        f.byXor = 4;
    } else if (name == "jump") {
        f.iType = SIM_FAULT_JUMP;
        f.dN = 0;
    } else if (name == "write") {
        f.iType = SIM_FAULT_WRITE;
        f.dN = 1;
    } else if (name == "flip") {
        f.iType = SIM_FAULT_FLIP;
        f.dN = 1;
    } else if (name == "inquiry")
        f.iType = SIM_FAULT_INQUIRY;
    else if (name == "boot-nocat")
        f.iType = SIM_FAULT_BOOT_NOCAT;
    else if (name == "sdrop") {
        f.iType = SIM_FAULT_SER_DROP;
        f.dN = 1;
    } else if (name == "ssum") {
        f.iType = SIM_FAULT_SER_SUM;
        f.dN = 1;
    } else if (name == "sxor") {
        f.iType = SIM_FAULT_SER_XOR;
        f.dN = 1;
    } else if (name == "snumber") {
        f.iType = SIM_FAULT_SER_NUMBER;
        f.dN = 1;
    } else if (name == "snack") {
        f.iType = SIM_FAULT_SER_NACK;
        f.dN = 1;
        f.byXor = 0;
        f.dAddress = 200;
    } else if (name == "ssilent") {
        f.iType = SIM_FAULT_SER_SILENT;
        f.dN = 1;
    } else if (name == "sgarbage") {
        f.iType = SIM_FAULT_SER_GARBAGE;
        f.dN = 0;
        f.dAddress = 100;
    } else
        return fail("unknown rule " + name);
    // Takes SIM_FAULT_SER_DROP through SIM_FAULT_SER_NUMBER as one consecutive range. These rules
    // default to packet 1, stored in dAddress.
    const bool packet_rule = f.iType >= SIM_FAULT_SER_DROP && f.iType <= SIM_FAULT_SER_NUMBER;
    if (packet_rule) f.dAddress = 1;
    bool have_after = false, have_addr = false;
    std::size_t p = 0;
    // Items are split at commas. A trailing comma just ends the loop, but an empty item between
    // two commas has no '=' and fails.
    while (p < rest.size()) {
        std::size_t q = rest.find(',', p);
        std::string item = rest.substr(p, q == std::string::npos ? std::string::npos : q - p);
        p = q == std::string::npos ? rest.size() : q + 1;
        std::size_t eq = item.find('=');
        if (eq == std::string::npos) return fail("expected key=value in " + item);
        std::string key = item.substr(0, eq), val = item.substr(eq + 1);
        std::uint32_t n = 0;
        // kind is the only key with a word for its value, and it is read only for unplug; for any
        // other rule it falls through to the number check and fails there.
        if (key == "kind" && f.iType == SIM_FAULT_UNPLUG) {
            if (val == "any")
                f.iRequest = SIM_REQ_ANY;
            else if (val == "read")
                f.iRequest = SIM_REQ_READ;
            else if (val == "write")
                f.iRequest = SIM_REQ_WRITE;
            else if (val == "control")
                f.iRequest = SIM_REQ_CONTROL;
            else if (val == "boot")
                f.iRequest = SIM_REQ_BOOT;
            else if (val == "erase")
                f.iRequest = SIM_REQ_ERASE;
            else
                return fail("unknown request kind " + val);
            continue;
        }
        if (!parse_number(val, &n)) return fail("bad number in " + item);
        // dAddress means something different per rule: block or sector for erase, address for
        // write and flip, packet number, NACK code, the silent point, or the garbage interval.
        if (key == "after" && f.iType == SIM_FAULT_UNPLUG) {
            f.dN = n;
            have_after = true;
        } else if (key == "back-ms" && f.iType == SIM_FAULT_UNPLUG)
            f.dBack_ms = n;
        else if (key == "back-opens" && f.iType == SIM_FAULT_UNPLUG)
            f.dBack_opens = n;
        else if (key == "block" && f.iType == SIM_FAULT_ERASE) {
            if (n >= dSIM_FLASH_BLOCKS) return fail("block out of range");
            f.dAddress = n;
            have_addr = true;
        } else if (key == "sector" && f.iType == SIM_FAULT_ERASE) {
            // Accepted sector indices are 0..8, 10..41 and 50; 9 and 42..49 are refused.
            if (!(n <= 8 || (n >= 10 && n <= 41) || n == 50)) return fail("sector out of range");
            f.dAddress = n;
            f.iRequest = 1; // a sector index of the tw-usb kind
            have_addr = true;
        } else if (key == "code" && f.iType == SIM_FAULT_ERASE) {
            if (n == 0 || n > 0xFF) return fail("code must be 1..255");
            f.byXor = n;
        } else if (key == "times" && (f.iType == SIM_FAULT_JUMP || f.iType == SIM_FAULT_ERASE ||
                                      f.iType == SIM_FAULT_WRITE || f.iType == SIM_FAULT_FLIP))
            f.dN = n;
        else if (key == "addr" && (f.iType == SIM_FAULT_WRITE || f.iType == SIM_FAULT_FLIP)) {
            f.dAddress = n;
            have_addr = true;
        } else if (key == "xor" && f.iType == SIM_FAULT_FLIP) {
            if (n == 0 || n > 0xFF) return fail("xor must be 1..255");
            f.byXor = n;
        } else if (key == "packet" && packet_rule) {
            if (n == 0 || n > 255) return fail("packet must be 1..255");
            f.dAddress = n;
        } else if (key == "times" && (packet_rule || f.iType == SIM_FAULT_SER_NACK))
            f.dN = n;
        else if (key == "code" && f.iType == SIM_FAULT_SER_NACK) {
            // The NACK code goes into dAddress and the command byte into byXor, the fields
            // szSim_fault_text shows for snack.
            if (n < 200 || n > 208) return fail("code must be 200..208");
            f.dAddress = n;
        } else if (key == "cmd" && f.iType == SIM_FAULT_SER_NACK) {
            if (n > 255) return fail("cmd must be 0..255");
            f.byXor = n;
        } else if (key == "after" && f.iType == SIM_FAULT_SER_SILENT) {
            f.dAddress = n;
            have_addr = true;
        } else if (key == "every" && f.iType == SIM_FAULT_SER_GARBAGE) {
            if (n == 0) return fail("every must be at least 1");
            f.dAddress = n;
        } else
            return fail("unknown key " + key + " for rule " + name);
    }
    // Required keys are checked after all items, so their order in the text does not matter.
    if (f.iType == SIM_FAULT_UNPLUG && !have_after) return fail("unplug needs after=N");
    if (f.iType == SIM_FAULT_SER_SILENT && !have_addr) return fail("ssilent needs after=N");
    if ((f.iType == SIM_FAULT_ERASE || f.iType == SIM_FAULT_WRITE || f.iType == SIM_FAULT_FLIP) && !have_addr)
        return fail(name + (f.iType == SIM_FAULT_ERASE ? " needs block=B or sector=S" : " needs addr=A"));
    *out = f;
    return true;
}

// Renders a rule with its counters. The parts in parentheses are not key=value items, so this text
// parses back only once they are removed.
std::string szSim_fault_text(const Sim_fault &f)
{
    char buf[160];
    static constexpr const char *kReq[] = {"any", "read", "write", "control", "boot", "erase"};
    switch (f.iType) {
    case SIM_FAULT_UNPLUG:
        // A request index above 5 is shown as "any".
        std::snprintf(buf, sizeof buf, "unplug:after=%u,kind=%s,back-ms=%u,back-opens=%u%s", f.dN,
                      kReq[f.iRequest <= 5 ? f.iRequest : 0], f.dBack_ms, f.dBack_opens, f.bDone ? " (fired)" : "");
        break;
    case SIM_FAULT_ERASE:
        // iRequest 0 marks a block index; bSim_fault_parse sets it to 1 only for a sector.
        if (f.iRequest == 0)
            std::snprintf(buf, sizeof buf, "erase:block=%u,times=%u (applied %u)", f.dAddress, f.dN, f.dCount);
        else
            std::snprintf(buf, sizeof buf, "erase:sector=%u,code=%u,times=%u (applied %u)", f.dAddress, f.byXor, f.dN,
                          f.dCount);
        break;
    case SIM_FAULT_WRITE:
        std::snprintf(buf, sizeof buf, "write:addr=0x%08X,times=%u (applied %u)", f.dAddress, f.dN, f.dCount);
        break;
    case SIM_FAULT_FLIP:
        std::snprintf(buf, sizeof buf, "flip:addr=0x%08X,xor=0x%02X,times=%u (applied %u)", f.dAddress, f.byXor, f.dN,
                      f.dCount);
        break;
    case SIM_FAULT_JUMP: std::snprintf(buf, sizeof buf, "jump:times=%u (applied %u)", f.dN, f.dCount); break;
    case SIM_FAULT_INQUIRY: return "inquiry";
    case SIM_FAULT_BOOT_NOCAT: return "boot-nocat";
    case SIM_FAULT_SER_DROP:
    case SIM_FAULT_SER_SUM:
    case SIM_FAULT_SER_XOR:
    case SIM_FAULT_SER_NUMBER: {
        // Indexed by distance from SIM_FAULT_SER_DROP, so this list follows the enum order of the
        // four packet rules.
        static constexpr const char *kName[] = {"sdrop", "ssum", "sxor", "snumber"};
        std::snprintf(buf, sizeof buf, "%s:packet=%u,times=%u (applied %u)", kName[f.iType - SIM_FAULT_SER_DROP],
                      f.dAddress, f.dN, f.dCount);
        break;
    }
    case SIM_FAULT_SER_NACK:
        std::snprintf(buf, sizeof buf, "snack:code=%u,cmd=%u,times=%u (applied %u)", f.dAddress, f.byXor, f.dN,
                      f.dCount);
        break;
    case SIM_FAULT_SER_SILENT: std::snprintf(buf, sizeof buf, "ssilent:after=%u", f.dAddress); break;
    case SIM_FAULT_SER_GARBAGE: std::snprintf(buf, sizeof buf, "sgarbage:every=%u", f.dAddress); break;
    default: return "unknown";
    }
    // snprintf cuts anything past 159 characters.
    return buf;
}
