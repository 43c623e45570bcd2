// The link for a program that has no command set yet: the event poll reports no
// handpiece events. The command set replaces this file.
#include "link/host.h"

std::uint32_t iHost_poll(std::uint32_t)
{
    return 0;
}
