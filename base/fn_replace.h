#pragma once
// The one body of every "..._replace(new) -> old" setter of a replaceable function:
// puts pfnNew into the slot, or the program's own (pfnOwn) when pfnNew is null and
// the slot has one, and answers the function it replaces. Window-free.

// Fn_replace(slot, new, own): the function the slot held before.
template <class Fn> Fn Fn_replace(Fn &slot, Fn pfnNew, Fn pfnOwn = nullptr)
{
    const Fn pfnOld = slot;
    slot = pfnNew ? pfnNew : pfnOwn;
    return pfnOld;
}
