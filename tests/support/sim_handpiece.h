#pragma once
// Test support: a simulated handpiece file made for one test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

} // namespace wt_test_support
