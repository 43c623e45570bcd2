// The device layer: backend choice by TINTWAND_SIM, the simulated handpiece behind
// the driver requests, and the request record.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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
