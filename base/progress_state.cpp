// The state of the running long operation.
#include "base/progress_state.h"

std::uint32_t dAbort_state = ABORT_RUNNING;
PROGRESS_state Progress;
