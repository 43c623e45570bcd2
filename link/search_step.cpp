// Step decisions of the link search.
#include "link/search_step.h"

namespace {
constexpr uint32_t tUP = 0x1, tSEARCHING = 0x2, tNOT_FOUND = 0x8, tWRONG_TARGET = 0x8000, tERRORS = 0xFFFFF000;
}

int bLink_port_expired(const LINK_SEARCH_STATE *pState, uint32_t dNow)
{
    // The unsigned subtraction keeps the elapsed time right when the tick count wraps: with dStart
    // 0xFFFFFF00 and dNow 0x100, the difference is 512 ms.
    return uint32_t(dNow - pState->dStart) > LINK_PORT_TIME_MS;
}

LINK_CHOICE iLink_search_choose(LINK_SEARCH_STATE *pState, uint32_t iPort, uint32_t tLink, uint32_t dNow)
{
    // An explicit port is tried directly. Its timer restarts only when the link shows no flags yet
    // (tLink 0).
    if (iPort != 0) {
        pState->iIndex = iPort;
        if (tLink == 0) pState->dStart = dNow;
        return LINK_CHOICE_TRY;
    }
    // While searching, the current port keeps its turn until its time runs out or it reports
    // tWRONG_TARGET. Then the index advances, and going past LINK_PORT_LAST ends the search.
    if (tLink & (tUP | tSEARCHING)) {
        if (!bLink_port_expired(pState, dNow) && !(tLink & tWRONG_TARGET)) return LINK_CHOICE_TRY;
        ++pState->iIndex;
        if (pState->iIndex > LINK_PORT_LAST || pState->iIndex < 1) return LINK_CHOICE_EXHAUSTED;
        pState->dStart = dNow;
        return LINK_CHOICE_NEXT;
    }
    // With neither flag set, a new search starts at index 1.
    pState->iIndex = 1;
    pState->dStart = dNow;
    return LINK_CHOICE_TRY;
}

uint32_t iLink_search_result(uint32_t iPort, uint32_t *ptLink)
{
    if (*ptLink & tUP) return 1;
    if (iPort != 0 && (*ptLink & tERRORS)) {
        *ptLink = (*ptLink & ~tSEARCHING) | tNOT_FOUND;
        return 3;
    }
    return 2;
}

uint32_t iLink_search_failed(uint32_t iPort, uint32_t *ptLink)
{
    if (iPort != 0) *ptLink = (*ptLink & ~(tUP | tSEARCHING)) | tNOT_FOUND;
    return 3;
}
