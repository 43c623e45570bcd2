// handsim: creates, shows and edits simulated handpiece files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/be.h"
#include "sim/firmware_descriptor.h"
#include "sim/sim.h"
#include "sim/sim_records.h"

namespace {

int usage()
{
    std::fputs("usage:\n"
               "  handsim new FILE --kind pocket|summit|boot|tw-usb [--version TW0A.00.26.00] [--release 325]\n"
               "                   [--serial H20] [--name TEXT] [--device-type N]\n"
               "  handsim show FILE\n"
               "  handsim fault FILE RULE...      "
               "(unplug:after=N[,kind=any|read|write|control|boot|erase][,back-ms=T][,back-opens=M]\n"
               "                                   erase:block=B[,times=K]  erase:sector=S[,code=C][,times=K]\n"
               "                                   write:addr=A[,times=K]  flip:addr=A[,xor=X][,times=K]\n"
               "                                   jump[:times=K]  inquiry  boot-nocat)\n"
               "  handsim fault FILE --clear\n"
               "  handsim dump FILE --flash OUT | --settings OUT | --setup OUT\n"
               "  handsim mode FILE user|boot     (the battery board's mode switch: the next power-up\n"
               "                                   starts the firmware in flash, or the chip's boot program)\n"
               "  handsim power FILE              (battery out and in again: a program running the\n"
               "                                   handpiece sees it power up afresh)\n"
               "  handsim serve FILE --port COMn   (tw-usb: the serial firmware on a COM port, until\n"
               "                                   standard input closes; serial rules: sdrop, ssum, sxor,\n"
               "                                   snumber [:packet=P,times=K], snack:code=C[,cmd=X],\n"
               "                                   ssilent:after=N, sgarbage[:every=MS]; unplug counts its\n"
               "                                   commands and silences the cable, back-ms brings it back)\n",
               stderr);
    return 1;
}

int fail(const std::string &why)
{
    std::fprintf(stderr, "handsim: %s\n", why.c_str());
    return 2;
}

const char *kind_name(std::uint32_t k)
{
    switch (k) {
    case SIM_KIND_POCKET: return "pocket";
    case SIM_KIND_SUMMIT: return "summit";
    case SIM_KIND_BOOT: return "boot";
    case SIM_KIND_TW_USB: return "tw-usb";
    default: return "unknown";
    }
}

int cmd_new(int argc, char **argv)
{
    if (argc < 3) return usage();
    Sim_new_options opt;
    bool have_kind = false;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--kind") {
            have_kind = true;
            if (v == "pocket")
                opt.iKind = SIM_KIND_POCKET;
            else if (v == "summit")
                opt.iKind = SIM_KIND_SUMMIT;
            else if (v == "boot")
                opt.iKind = SIM_KIND_BOOT;
            else if (v == "tw-usb")
                opt.iKind = SIM_KIND_TW_USB;
            else
                return fail("unknown kind " + v);
        } else if (a == "--version")
            opt.szVersion = v;
        else if (a == "--release")
            opt.szRelease = v;
        else if (a == "--serial")
            opt.szSerial = v;
        else if (a == "--name")
            opt.szName = v;
        else if (a == "--device-type") {
            char *end = nullptr;
            long long n = std::strtoll(v.c_str(), &end, 0);
            if (!end || *end || n < 0 || n > 0xFFFFFFFFLL) return fail("bad device type " + v);
            opt.dDevice_type = n;
        } else
            return usage();
    }
    if (!have_kind) return fail("--kind is required");
    Sim_state st;
    std::string why;
    if (!bSim_new(opt, &st, &why) || !bSim_save(argv[2], st, &why)) return fail(why);
    return 0;
}

int cmd_show(const char *path)
{
    Sim_state st;
    std::string why;
    if (!bSim_load(path, &st, &why)) return fail(why);
    // The handpiece as it would power up (the file itself is not changed).
    Sim_device *d = pSim_create(st, "");
    // Identity and settings as the powered-up handpiece reports them: firmware started
    // for the first time after programming takes its own defaults.
    const Sim_state &up = Sim_state_of(d);
    std::printf("kind: %s\n", kind_name(st.iKind));
    if (st.iKind == SIM_KIND_POCKET || st.iKind == SIM_KIND_SUMMIT) std::printf("device-type: %u\n", st.dDevice_type);
    FW_descriptor desc{};
    const bool twii = st.iKind == SIM_KIND_POCKET || st.iKind == SIM_KIND_SUMMIT;
    if (twii) {
        if (bFw_descriptor_check(st.qbyFlash, &desc)) {
            std::printf("firmware: %s\n", desc.szVersion);
            std::printf("release: %s\n", desc.szRelease);
            std::printf("firmware-crc: 0x%08X\n", desc.dCrc);
        } else {
            std::printf("firmware: none\n");
        }
        const std::uint32_t run = iSim_run_mode(d);
        std::printf("runs: %s\n", run == SIM_RUN_APP        ? "application"
                                  : run == SIM_RUN_BOOTCODE ? "boot code"
                                                            : "nothing");
        std::printf("new-firmware-pending: %s\n", st.bApp_programmed ? "yes" : "no");
    } else if (st.iKind == SIM_KIND_BOOT) {
        std::printf("runs: boot program\n");
    }
    if (st.iKind != SIM_KIND_BOOT) {
        static constexpr const char *kLabels[10] = {
            "name", "serial", "identity-release", "identity-version", "release-date", "installed", "part", "mfg1",
            "mfg2", "mfg3"};
        for (int i = 0; i < 10; ++i) {
            char t[27];
            simbe::gettext(up.qbyIdentity, 26 * static_cast<std::size_t>(i), 26, t);
            std::printf("%s: %s\n", kLabels[i], t);
        }
    }
    if (twii) {
        char ver[27];
        simbe::gettext(up.qbyIdentity, 78, 26, ver);
        const int row = iSim_twii_row(ver);
        std::printf("settings: %zu bytes, digest 0x%08X\n", up.qbySettings.size(), dSim_digest(up.qbySettings));
        if (row >= 0 && up.qbySettings.size() == qdSim_twii_sizes(row)[15]) {
            Sim_settings s = Sim_settings_read(row, up.qbySettings);
            std::printf("settings-samples: %u\n", s.dSamples);
            std::printf("settings-gain: %.4f\n", static_cast<double>(s.fGain_lin));
            std::printf("settings-scale-outer-0: %.4f\n", static_cast<double>(s.qfScale_outer[0]));
        }
        auto setup = std::span<const std::uint8_t>(st.qbyFlash).subspan(dSIM_SETUP_ADDRESS, dSIM_SETUP_SIZE);
        std::printf("setup: %u bytes, header %u, digest 0x%08X\n", dSIM_SETUP_SIZE, simbe::get32(setup, 0),
                    dSim_digest(setup));
    }
    std::string blocks;
    if (st.iKind != SIM_KIND_TW_USB) {
        for (std::uint32_t b = 0; b < dSIM_FLASH_BLOCKS; ++b) {
            const std::uint32_t a = dSim_block_start(b), n = dSim_block_size(b);
            bool used = false;
            for (std::uint32_t i = 0; i < n && !used; ++i) used = st.qbyFlash[a + i] != 0xFF;
            if (used) blocks += (blocks.empty() ? "EB" : " EB") + std::to_string(b);
        }
    } else {
        for (std::uint32_t s = 0; s < 8; ++s) {
            bool used = false;
            for (std::uint32_t i = 0; i < 0x4000 && !used; ++i) used = st.qbyFlash[s * 0x4000 + i] != 0xFF;
            if (used) blocks += (blocks.empty() ? "" : " ") + std::string("internal-") + std::to_string(s);
        }
        for (std::uint32_t s = 0; s < 32; ++s) {
            bool used = false;
            for (std::uint32_t i = 0; i < 0x2000 && !used; ++i) used = st.qbyFlash[0x20000 + s * 0x2000 + i] != 0xFF;
            if (used) blocks += (blocks.empty() ? "" : " ") + std::string("external-") + std::to_string(s);
        }
    }
    std::printf("blocks-with-data: %s\n", blocks.empty() ? "none" : blocks.c_str());
    if (st.qFaults.empty()) std::printf("faults: none\n");
    for (const auto &f : st.qFaults) std::printf("fault: %s\n", szSim_fault_text(f).c_str());
    vSim_destroy(d);
    return 0;
}

int cmd_fault(int argc, char **argv)
{
    if (argc < 4) return usage();
    Sim_state st;
    std::string why;
    if (!bSim_load(argv[2], &st, &why)) return fail(why);
    if (std::strcmp(argv[3], "--clear") == 0) {
        if (argc != 4) return usage();
        st.qFaults.clear();
    } else {
        for (int i = 3; i < argc; ++i) {
            Sim_fault f;
            if (!bSim_fault_parse(argv[i], &f, &why)) return fail(why);
            st.qFaults.push_back(f);
        }
        // The loader refuses a plan with more rules: such a file could never be used again.
        if (st.qFaults.size() > dSIM_MAX_FAULTS)
            return fail("the fault plan holds at most " + std::to_string(dSIM_MAX_FAULTS) + " rules");
    }
    if (!bSim_save(argv[2], st, &why)) return fail(why);
    return 0;
}

int cmd_dump(int argc, char **argv)
{
    if (argc != 5) return usage();
    Sim_state st;
    std::string why;
    if (!bSim_load(argv[2], &st, &why)) return fail(why);
    std::string what = argv[3];
    std::vector<std::uint8_t> bytes;
    const bool twii = st.iKind == SIM_KIND_POCKET || st.iKind == SIM_KIND_SUMMIT;
    if (what == "--flash")
        bytes = st.qbyFlash;
    else if (what == "--settings") {
        if (!twii) return fail("only TWII handpieces keep a settings record");
        bytes = st.qbySettings;
    } else if (what == "--setup") {
        if (!twii) return fail("only TWII handpieces keep the setup record in flash");
        bytes.assign(st.qbyFlash.begin() + dSIM_SETUP_ADDRESS,
                     st.qbyFlash.begin() + dSIM_SETUP_ADDRESS + dSIM_SETUP_SIZE);
    } else
        return usage();
    const std::string out = argv[4];
    std::ofstream f(std::filesystem::path(std::u8string(out.begin(), out.end())), std::ios::binary | std::ios::trunc);
    if (!f) return fail("cannot create " + out);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    return f ? 0 : fail("cannot write " + out);
}

// The battery board's mode switch of a TWII handpiece: a chip started in boot mode
// runs its boot program; switched back to user mode it is a Pocket again and starts
// whatever its flash holds. The flash, identity and settings stay as they are.
int cmd_mode(int argc, char **argv)
{
    if (argc != 4) return usage();
    Sim_state st;
    std::string why;
    if (!bSim_load(argv[2], &st, &why)) return fail(why);
    const std::string mode = argv[3];
    if (st.iKind == SIM_KIND_TW_USB) return fail("a first-generation handpiece has no boot-mode switch");
    if (mode == "user") {
        if (st.iKind == SIM_KIND_BOOT) st.iKind = SIM_KIND_POCKET;
    } else if (mode == "boot")
        st.iKind = SIM_KIND_BOOT;
    else
        return usage();
    if (!bSim_save(argv[2], st, &why)) return fail(why);
    return 0;
}

// The battery pulled and put back: a program that runs the handpiece sees it power
// up afresh (its connection gone); without one, the next program run powers it up.
int cmd_power(const char *path)
{
    Sim_state st;
    std::string why;
    if (!bSim_load(path, &st, &why)) return fail(why);
    if (!bSim_ask_power_cycle(path, &why)) return fail(why);
    return 0;
}

} // namespace

#ifdef _WIN32
int handsim_serve(const std::string &file, const std::string &port);
#endif

// The arguments as UTF-8 texts.
int run(int argc, char **argv)
{
    if (argc < 3) return usage();
    std::string cmd = argv[1];
    if (cmd == "new") return cmd_new(argc, argv);
    if (cmd == "show" && argc == 3) return cmd_show(argv[2]);
    if (cmd == "fault") return cmd_fault(argc, argv);
    if (cmd == "dump") return cmd_dump(argc, argv);
    if (cmd == "mode") return cmd_mode(argc, argv);
    if (cmd == "power" && argc == 3) return cmd_power(argv[2]);
    if (cmd == "serve" && argc == 5 && std::strcmp(argv[3], "--port") == 0) {
#ifdef _WIN32
        return handsim_serve(argv[2], argv[4]);
#else
        return fail("serve needs Windows (run handsim.exe under Wine)");
#endif
    }
    return usage();
}

#ifdef _WIN32
// File names outside the ANSI code page reach a program only as wide characters:
// the arguments are taken that way and passed on as UTF-8.
int wmain(int argc, wchar_t **argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::u8string u = std::filesystem::path(argv[i]).u8string();
        args.emplace_back(u.begin(), u.end());
    }
    std::vector<char *> ptrs;
    for (auto &a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    return run(argc, ptrs.data());
}
#else
int main(int argc, char **argv)
{
    return run(argc, argv);
}
#endif
