// The file dialog of the developer tools (the resource tool and the text editor
// both choose their files through it; tests replace it).
#include "app/dev_tools.h"
#include "base/files.h"

Tool_file_fn pfnTool_file_dialog = [](HWND hOwner, std::uint32_t dMode, char *szPath, const char *szFilter,
                                      const char *szTitle, DWORD dFlags) -> std::uint32_t {
    return File_dialog(hOwner, dMode, szPath, nullptr, nullptr, szFilter, szTitle, dFlags, nullptr);
};
