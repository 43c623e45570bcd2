// The base floor's notices to the program above it.
#include "base/base_hooks.h"

namespace {
void vNo_list_change(std::uint32_t) {}
void vNo_dialogs() {}
std::uint32_t dNo_file_chosen(OPENFILENAMEA *, std::uint32_t, std::uint32_t *pdError)
{
    *pdError = 0;
    return 0;
}
} // namespace

BASE_HOOKS gBase_hooks = {vNo_list_change, vNo_dialogs, dNo_file_chosen, nullptr};
