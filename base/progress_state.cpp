// The state of the running long operation.
#include "base/progress_state.h"

PROGRESS_state Progress;
