// The file dialog of the developer tools (the resource tool and the text editor
// both choose their files through it; tests replace it).
#include "app/dev_tools.h"
#include "base/files.h"
#include "base/fn_replace.h"

namespace {

std::uint32_t File_helpers_dialog(HWND hOwner, std::uint32_t dMode, char *szPath, const char *szFilter,
                                  const char *szTitle, DWORD dFlags)
{
    return File_dialog(hOwner, dMode, szPath, nullptr, nullptr, szFilter, szTitle, dFlags, nullptr);
}

Tool_file_fn pfnTool_file_dialog = File_helpers_dialog;

} // namespace

std::uint32_t Tool_file_dialog(HWND hOwner, std::uint32_t dMode, char *szPath, const char *szFilter,
                               const char *szTitle, DWORD dFlags)
{
    return pfnTool_file_dialog(hOwner, dMode, szPath, szFilter, szTitle, dFlags);
}

Tool_file_fn pfnTool_file_dialog_replace(Tool_file_fn pfnNew)
{
    return Fn_replace(pfnTool_file_dialog, pfnNew, File_helpers_dialog);
}
