#pragma once
// Test support: a simulated handpiece file made for one test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/device.h"
#include "sim/sim.h"

namespace wt_test_support {

// A new simulated handpiece of options o, changed by fnShape when given, with the
// fault rules qRules, saved as sFile; its state in *pState when asked.
inline void New_sim_handpiece(const std::string &sFile, const Sim_new_options &o,
                              const std::vector<const char *> &qRules = {},
                              const std::function<void(Sim_state &)> &fnShape = {}, Sim_state *pState = nullptr)
{
    Sim_state st;
    std::string why;
    ASSERT_TRUE(bSim_new(o, &st, &why)) << why;
    if (fnShape) fnShape(st);
    for (const char *sz : qRules) {
        Sim_fault f;
        ASSERT_TRUE(bSim_fault_parse(sz, &f, &why)) << why;
        st.qFaults.push_back(f);
    }
    ASSERT_TRUE(bSim_save(sFile, st, &why)) << why;
    if (pState) *pState = st;
}

// Bytes [dAddress, dAddress + n) of the flash kept in the handpiece file sFile (none when
// it holds less).
inline std::vector<std::uint8_t> Sim_file_flash(const std::string &sFile, std::uint32_t dAddress, std::uint32_t n)
{
    Sim_state st;
    std::string why;
    EXPECT_TRUE(bSim_load(sFile, &st, &why)) << why;
    if (st.qbyFlash.size() < dAddress + n) return {};
    return std::vector<std::uint8_t>(st.qbyFlash.begin() + dAddress, st.qbyFlash.begin() + dAddress + n);
}

// A new simulated handpiece with fault rules given as texts.
inline void New_sim_handpiece(const std::string &sFile, const Sim_new_options &o,
                              const std::vector<std::string> &qsRules)
{
    std::vector<const char *> qRules;
    for (const std::string &s : qsRules) qRules.push_back(s.c_str());
    New_sim_handpiece(sFile, o, qRules);
}

// The same, made the device layer's handpiece (TINTWAND_SIM), as if plugged in.
inline void Plug_sim_handpiece(const std::string &sFile, const Sim_new_options &o,
                               const std::vector<const char *> &qRules = {})
{
    New_sim_handpiece(sFile, o, qRules);
    if (::testing::Test::HasFatalFailure()) return;
    _putenv_s("TINTWAND_SIM", sFile.c_str());
    vDev_sim_reload();
}

} // namespace wt_test_support
