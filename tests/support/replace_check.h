#pragma once
// Checks of a replaceable function's "..._replace(new) -> old" setter.
#include <gtest/gtest.h>

// With pfnFake in the slot: null puts the program's own function back and answers the
// fake; the program's own is neither null nor the fake. Leaves the fake in the slot.
template <class Fn> void Expect_null_puts_own_back(Fn (*pfnReplace)(Fn), Fn pfnFake, const char *szName)
{
    SCOPED_TRACE(szName);
    EXPECT_EQ(pfnReplace(nullptr), pfnFake);
    const Fn pfnOwn = pfnReplace(pfnFake);
    EXPECT_NE(pfnOwn, nullptr);
    EXPECT_NE(pfnOwn, pfnFake);
}
