#pragma once
// A simulated handpiece in a temporary handpiece file, driven with a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "sim/sim.h"
#include "tests/sim/sim_pc.h"

namespace simtest {

inline std::string temp_file(const char *stem)
{
    static std::atomic<int> n{0};
    auto p = std::filesystem::temp_directory_path() /
             (std::string(stem) + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              std::to_string(n++) + ".hp");
    std::filesystem::remove(p);
    return p.string();
}

class Handpiece : public ::testing::Test {
protected:
    std::string path;
    Sim_device *dev = nullptr;
    std::uint64_t now = 1000;
    std::uint32_t gen = 0;
    Pc pc;

    void make(Sim_new_options opt)
    {
        Sim_state st;
        std::string why;
        ASSERT_TRUE(bSim_new(opt, &st, &why)) << why;
        make_from(st);
    }
    void make_from(const Sim_state &st)
    {
        path = temp_file("handpiece");
        std::string why;
        ASSERT_TRUE(bSim_save(path, st, &why)) << why;
        reopen_file();
    }
    // Powers the handpiece up again from its file, as after pulling the battery.
    void reopen_file()
    {
        if (dev) vSim_destroy(dev);
        Sim_state st;
        std::string why;
        ASSERT_TRUE(bSim_load(path, &st, &why)) << why;
        dev = pSim_create(st, path);
        ASSERT_TRUE(open());
    }
    bool open() { return bSim_open(dev, now, &gen); }
    void SetUp() override
    {
        pc.req = [this](std::uint32_t code, const std::vector<std::uint8_t> &in, std::vector<std::uint8_t> &out,
                        std::uint32_t *got) { return bSim_request(dev, gen, code, in, out, got, now); };
    }
    void TearDown() override
    {
        if (dev) vSim_destroy(dev);
        if (!path.empty()) std::filesystem::remove(path);
    }
    // Waits out a reset and opens the device again.
    bool reopen_after_reset()
    {
        now += Sim_state_of(dev).dReset_ms + 1;
        return open();
    }
    Sim_state file_state()
    {
        Sim_state st;
        std::string why;
        EXPECT_TRUE(bSim_load(path, &st, &why)) << why;
        return st;
    }
};

} // namespace simtest
