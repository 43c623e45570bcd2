// The base floor's notices to the program above it.
#include "base/base_hooks.h"

namespace {
void vNo_list_change(std::uint32_t) {}
void vNo_dialogs() {}
} // namespace

BASE_HOOKS gBase_hooks = {vNo_list_change, vNo_dialogs};
HWND hBase_owner = nullptr;
