#pragma once
// Step decisions of the link search, free of any port access: which port a search
// step tries and what the step answers. The link record's fields are passed in.
#include <cstdint>

inline constexpr uint32_t LINK_PORT_TIME_MS = 5000; // time given to each port
inline constexpr uint32_t LINK_PORT_LAST = 5;       // COM4

// What a search step does before trying a port.
enum LINK_CHOICE : uint32_t {
    LINK_CHOICE_TRY = 0,       // try iIndex
    LINK_CHOICE_NEXT = 1,      // close both handles, then try iIndex (the next port), tLink = 0x2
    LINK_CHOICE_EXHAUSTED = 2, // every port tried: tLink = 0x2008, "Can't find a comm port", answer 3
};

struct LINK_SEARCH_STATE {
    uint32_t iIndex; // current port index, 1 USB, 2..5 COM1..COM4
    uint32_t dStart; // tick count at which the current port attempt began
};

// Chooses the port of this step from iPort, tLink and the time now; updates the state.
LINK_CHOICE iLink_search_choose(LINK_SEARCH_STATE *pState, uint32_t iPort, uint32_t tLink, uint32_t dNow);

// More than the port time has passed since dStart (wrapping tick counts allowed).
int bLink_port_expired(const LINK_SEARCH_STATE *pState, uint32_t dNow);

// The answer of a step after the port was tried; may change tLink (0x2 off, 0x8 on).
uint32_t iLink_search_result(uint32_t iPort, uint32_t *ptLink);

// The answer of a step whose port attempt failed with an error bit or ran out of time
// (3). An explicit port ends the search there: the link is neither up nor searching
// and says it failed (0x8). The automatic search keeps its flags, so that its next
// step moves on to the next port.
uint32_t iLink_search_failed(uint32_t iPort, uint32_t *ptLink);
