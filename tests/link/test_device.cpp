// The device layer: backend choice by TINTWAND_SIM, the simulated handpiece behind
// the driver requests, and the request record.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/device.h"
#include "sim/sim.h"

namespace {

constexpr std::uint32_t kBulkOut = 0x00222405, kBulkIn = 0x00222402, kRenDesc = 0x0022240C, kEzDesc = 0x00222004,
                        kEzWrite = 0x00222051, kEzRead = 0x0022204E;

std::vector<std::uint8_t> header(std::uint8_t area, std::uint32_t addr, std::uint32_t len, bool read)
{
    std::vector<std::uint8_t> h(12, 0);
    h[2] = area;
    std::memcpy(&h[4], &addr, 4); // little-endian on Windows
    h[8] = static_cast<std::uint8_t>(len);
    h[10] = read ? 1 : 0;
    return h;
}

class Device : public ::testing::Test {
protected:
    std::string path;

    void use(std::uint32_t kind, std::uint32_t reset_ms = 1500)
    {
        Sim_new_options o;
        o.iKind = kind;
        if (kind == SIM_KIND_TW_USB) o.szVersion = "TW0A.00.20.00";
        Sim_state st;
        ASSERT_TRUE(bSim_new(o, &st, nullptr));
        st.dReset_ms = reset_ms;
        path = (std::filesystem::temp_directory_path() /
                ("device_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(kind) + ".hp"))
                   .string();
        ASSERT_TRUE(bSim_save(path, st, nullptr));
        ASSERT_EQ(_putenv_s("TINTWAND_SIM", path.c_str()), 0);
        vDev_sim_reload();
        vDev_record(true);
        vDev_record_clear();
    }
    void TearDown() override
    {
        vDev_sim_reload();
        _putenv_s("TINTWAND_SIM", "");
        if (!path.empty()) std::filesystem::remove(path);
    }
    static bool send(DEV_HANDLE h, const std::vector<std::uint8_t> &b)
    {
        std::uint32_t got = 0;
        return bDev_ioctl(h, kBulkOut, b.data(), static_cast<std::uint32_t>(b.size()), nullptr, 0, &got) &&
               got == b.size();
    }
    static std::vector<std::uint8_t> receive(DEV_HANDLE h, std::uint32_t n)
    {
        std::vector<std::uint8_t> b(n);
        std::uint32_t got = 0;
        if (!bDev_ioctl(h, kBulkIn, nullptr, 0, b.data(), n, &got)) return {};
        b.resize(got);
        return b;
    }
};

TEST_F(Device, SimulatedPocketOpensThroughTheInterfaceClassOnly)
{
    use(SIM_KIND_POCKET);
    EXPECT_TRUE(bDev_simulated());
    EXPECT_EQ(hDev_open_name("\\\\.\\Tntwnd0-0"), hDev_invalid());
    DEV_HANDLE h = hDev_open_interface();
    ASSERT_NE(h, hDev_invalid());
    std::uint8_t d[18] = {};
    std::uint32_t got = 0;
    ASSERT_TRUE(bDev_ioctl(h, kRenDesc, nullptr, 0, d, 18, &got));
    EXPECT_EQ(got, 18u);
    EXPECT_EQ(d[8] | (d[9] << 8), static_cast<int>(dDEV_INSTRUMENT_VENDOR));
    EXPECT_EQ(d[10] | (d[11] << 8), 0x5062);
    EXPECT_FALSE(bDev_ioctl(h, kEzDesc, nullptr, 0, d, 18, &got));
    vDev_close(h);
    // The record: failed name open, interface open, two descriptor requests, close.
    const auto &r = Dev_requests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].dCode, 0u);
    EXPECT_FALSE(r[0].bResult);
    EXPECT_TRUE(r[1].bResult);
    EXPECT_EQ(r[2].dCode, kRenDesc);
    EXPECT_EQ(r[2].qbyOut.size(), 18u);
    EXPECT_TRUE(r[2].bResult);
    EXPECT_EQ(r[3].dCode, kEzDesc);
    EXPECT_FALSE(r[3].bResult);
    EXPECT_EQ(r[4].dCode, 1u);
}

TEST_F(Device, RequestsAreRecordedByteForByte)
{
    use(SIM_KIND_POCKET);
    DEV_HANDLE h = hDev_open_interface();
    ASSERT_NE(h, hDev_invalid());
    vDev_record_clear();
    auto hd = header(1, 0xFF2400, 68 - 4, true);
    ASSERT_TRUE(send(h, hd));
    auto c = receive(h, 64);
    ASSERT_EQ(c.size(), 64u);
    const auto &r = Dev_requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].dCode, kBulkOut);
    EXPECT_EQ(r[0].qbyIn, hd);
    EXPECT_EQ(r[0].dReturned, 12u);
    EXPECT_EQ(r[1].dCode, kBulkIn);
    EXPECT_EQ(r[1].qbyOut, c);
    // Catalogue slot 0, big-endian, inside the RAM range.
    const std::uint32_t v = (std::uint32_t{c[0]} << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
    EXPECT_GE(v, 0xFF2000u);
    EXPECT_LE(v, 0xFFBFFFu);
    vDev_close(h);
}

TEST_F(Device, ResetTakesTheHandpieceAwayForAMoment)
{
    use(SIM_KIND_POCKET, 300);
    DEV_HANDLE h = hDev_open_interface();
    ASSERT_NE(h, hDev_invalid());
    auto reset = header(10, 0, 64, false);
    ASSERT_TRUE(send(h, reset));
    ASSERT_TRUE(send(h, reset));
    EXPECT_FALSE(send(h, header(1, 0xFF2400, 4, true)));
    EXPECT_EQ(hDev_open_interface(), hDev_invalid());
    Sleep(400);
    EXPECT_FALSE(send(h, header(1, 0xFF2400, 4, true))); // the old handle stays dead
    DEV_HANDLE h2 = hDev_open_interface();
    ASSERT_NE(h2, hDev_invalid());
    EXPECT_TRUE(send(h2, header(1, 0xFF2400, 4, true)));
    vDev_close(h);
    vDev_close(h2);
}

TEST_F(Device, FlashSurvivesCloseAndReopen)
{
    use(SIM_KIND_POCKET);
    DEV_HANDLE h = hDev_open_interface();
    ASSERT_NE(h, hDev_invalid());
    auto erase = header(9, 12, 64, false);
    ASSERT_TRUE(send(h, erase));
    ASSERT_TRUE(send(h, erase));
    std::vector<std::uint8_t> half(64, 0x3C);
    ASSERT_TRUE(send(h, header(4, 0x40000, 64, false)));
    ASSERT_TRUE(send(h, half));
    ASSERT_TRUE(send(h, header(4, 0x40040, 64, false)));
    ASSERT_TRUE(send(h, half));
    vDev_close(h);
    vDev_sim_reload(); // another program run: the handpiece comes from its file
    h = hDev_open_interface();
    ASSERT_NE(h, hDev_invalid());
    ASSERT_TRUE(send(h, header(3, 0x40000, 64, true)));
    auto b = receive(h, 64);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(b[0], 0x3C);
    EXPECT_EQ(b[63], 0x3C);
    vDev_close(h);
}

TEST_F(Device, FirstGenerationHandpieceOpensByNameAndTakesPipeData)
{
    use(SIM_KIND_TW_USB);
    EXPECT_EQ(hDev_open_interface(), hDev_invalid());
    DEV_HANDLE h = hDev_open_name("\\\\.\\ezusb-0");
    ASSERT_NE(h, hDev_invalid());
    vDev_record_clear();
    std::uint32_t pipe = 2, got = 0;
    std::uint8_t cmd[64] = {0x23, 0x80, 0x80, 0x00, 0x00, 16};
    ASSERT_TRUE(bDev_ioctl(h, kEzWrite, &pipe, 4, cmd, 6, &got));
    EXPECT_EQ(got, 6u);
    pipe = 0;
    std::uint8_t st[3] = {};
    ASSERT_TRUE(bDev_ioctl(h, kEzRead, &pipe, 4, st, 3, &got));
    EXPECT_EQ(st[0], 0x23);
    pipe = 1;
    std::uint8_t data[16] = {};
    ASSERT_TRUE(bDev_ioctl(h, kEzRead, &pipe, 4, data, 16, &got));
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(data[0], 0x80);
    const auto &r = Dev_requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].qbyOut, std::vector<std::uint8_t>(cmd, cmd + 6)); // the bytes sent
    EXPECT_EQ(r[0].qbyIn, std::vector<std::uint8_t>({2, 0, 0, 0}));
    vDev_close(h);
    EXPECT_NE(hDev_open_name("\\\\.\\Tntwnd0-0"), hDev_invalid());
}

TEST_F(Device, UnreadableHandpieceFileMeansNoDevice)
{
    path = (std::filesystem::temp_directory_path() / "device_missing.hp").string();
    std::filesystem::remove(path);
    ASSERT_EQ(_putenv_s("TINTWAND_SIM", path.c_str()), 0);
    vDev_sim_reload();
    EXPECT_TRUE(bDev_simulated());
    EXPECT_EQ(hDev_open_interface(), hDev_invalid());
    EXPECT_EQ(hDev_open_name("\\\\.\\ezusb-0"), hDev_invalid());
}

// A program killed while it sits idle: the changes it made just before (within the
// save gap of the last write) reach the handpiece file all the same, as they would
// stay in a real handpiece. The child below makes them and then waits to be killed.
TEST_F(Device, ProgramKilledWhileIdleLeavesItsWritesInTheFile)
{
    use(SIM_KIND_POCKET);
    const std::string sReady = path + ".ready";
    std::filesystem::remove(sReady);
    char szSelf[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, szSelf, sizeof szSelf), 0u);
    std::string sCmd = std::string("\"") + szSelf + "\" --gtest_filter=DeviceChild.*";
    ASSERT_TRUE(SetEnvironmentVariableA("WT_DEVICE_CHILD", sReady.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA("TINTWAND_SIM", path.c_str()));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL bStarted = CreateProcessA(nullptr, sCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA("WT_DEVICE_CHILD", nullptr);
    ASSERT_TRUE(bStarted);
    auto unit_is = [](const Sim_state &st, std::uint32_t a, std::uint8_t by) {
        return std::all_of(st.qbyFlash.begin() + a, st.qbyFlash.begin() + a + 128,
                           [by](std::uint8_t c) { return c == by; });
    };
    bool bReady = false, bWritten = false;
    const DWORD dStart = GetTickCount();
    while (GetTickCount() - dStart < 30000 && !bWritten) {
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break; // the child ended by itself
        bReady = bReady || std::filesystem::exists(sReady);
        Sim_state st;
        bWritten = bReady && bSim_load(path, &st, nullptr) && unit_is(st, 0x40080, 0x5A);
    }
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::filesystem::remove(sReady);
    ASSERT_TRUE(bReady) << "the child made its writes";
    EXPECT_TRUE(bWritten) << "the last unit reached the file while the program sat idle";
    Sim_state st;
    ASSERT_TRUE(bSim_load(path, &st, nullptr));
    EXPECT_TRUE(unit_is(st, 0x40000, 0x3C));
    EXPECT_TRUE(unit_is(st, 0x40080, 0x5A));
    EXPECT_TRUE(unit_is(st, 0x40100, 0xFF)) << "the rest of the erased block";
}

// The child of the test above (run only by it): erases block 12, programs two units
// in quick succession, says so, and sits idle until it is killed.
TEST(DeviceChild, WritesThenSitsIdle)
{
    const char *szReady = std::getenv("WT_DEVICE_CHILD");
    ASSERT_NE(szReady, nullptr) << "run by Device.ProgramKilledWhileIdleLeavesItsWritesInTheFile";
    vDev_sim_reload();
    DEV_HANDLE h = hDev_open_interface();
    ASSERT_NE(h, hDev_invalid());
    auto send = [h](const std::vector<std::uint8_t> &b) {
        std::uint32_t got = 0;
        return bDev_ioctl(h, kBulkOut, b.data(), static_cast<std::uint32_t>(b.size()), nullptr, 0, &got) &&
               got == b.size();
    };
    auto erase = header(9, 12, 64, false);
    ASSERT_TRUE(send(erase));
    ASSERT_TRUE(send(erase));
    for (auto [addr, by] : {std::pair<std::uint32_t, std::uint8_t>{0x40000, 0x3C}, {0x40080, 0x5A}}) {
        const std::vector<std::uint8_t> half(64, by);
        ASSERT_TRUE(send(header(4, addr, 64, false)));
        ASSERT_TRUE(send(half));
        ASSERT_TRUE(send(header(4, addr + 64, 64, false)));
        ASSERT_TRUE(send(half));
    }
    std::ofstream(szReady) << "written\n";
    Sleep(INFINITE); // the handle stays open: the program neither closes nor ends
}

TEST(DeviceReal, UnsetVariableUsesTheDrivers)
{
    _putenv_s("TINTWAND_SIM", "");
    EXPECT_FALSE(bDev_simulated());
    vDev_record_clear();
    // No Renesas device and no instrument driver exist here.
    EXPECT_EQ(hDev_open_interface(), hDev_invalid());
    EXPECT_EQ(hDev_open_name("\\\\.\\Tntwnd0-0"), hDev_invalid());
    std::uint32_t got = 7;
    EXPECT_FALSE(bDev_ioctl(hDev_invalid(), kRenDesc, nullptr, 0, nullptr, 0, &got));
    EXPECT_EQ(got, 0u);
    vDev_close(hDev_invalid());
    const auto &r = Dev_requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FALSE(r[0].bResult);
    EXPECT_EQ(std::string(r[1].qbyIn.begin(), r[1].qbyIn.end()), "\\\\.\\Tntwnd0-0");
    EXPECT_FALSE(r[2].bResult);
}

} // namespace
