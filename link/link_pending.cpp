// The link for a program that has no command set yet: the event poll reports no
// handpiece events. The command set replaces this file.
#include "link/host.h"
