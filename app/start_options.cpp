// Start options of an installed program: the per-user data folder and the demo
// handpiece.
#include "app/start_options.h"

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>

#include "base/message_box.h"

namespace {

constexpr wchar_t szDEMO_HANDPIECE[] = L"demo-pocket.hp";

// The system's text for an error code, without the line break at its end.
std::wstring error_text(DWORD dError)
{
    wchar_t sz[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dError, 0, sz,
                                   static_cast<DWORD>(sizeof sz / sizeof sz[0]), nullptr);
    std::wstring s(sz, n);
    while (!s.empty() && (s.back() == L'\r' || s.back() == L'\n' || s.back() == L' ')) s.pop_back();
    if (s.empty()) s = L"error " + std::to_wstring(dError);
    return s;
}

// Through the shell's message box (tests answer it), in the ANSI code page like every
// other message of the program.
void show_error(const std::wstring &sText)
{
    const int n = WideCharToMultiByte(CP_ACP, 0, sText.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, sText.c_str(), -1, s.data(), n, nullptr, nullptr);
    Shell_message_box(nullptr, s.c_str(), "File Error", MB_OK | MB_ICONHAND | MB_TOPMOST);
}

// The words of the command line (CommandLineToArgvW's rules: quotes group).
bool has_option(const wchar_t *szCommand_line, const wchar_t *szOption)
{
    int n = 0;
    LPWSTR *q = CommandLineToArgvW(szCommand_line, &n);
    if (!q) return false;
    bool bFound = false;
    for (int i = 1; i < n && !bFound; ++i) bFound = _wcsicmp(q[i], szOption) == 0;
    LocalFree(q);
    return bFound;
}

// Makes the folder and the folders above it; answers 0 with the reason in dError.
int make_folder(const std::wstring &sFolder, DWORD *pdError)
{
    for (std::size_t i = 0; i <= sFolder.size(); ++i) {
        if (i < sFolder.size() && sFolder[i] != L'\\') continue;
        const std::wstring sPart = sFolder.substr(0, i);
        if (sPart.empty() || sPart.back() == L':') continue; // "C:" or a leading "\\"
        const DWORD dAttr = GetFileAttributesW(sPart.c_str());
        if (dAttr != INVALID_FILE_ATTRIBUTES) {
            if (dAttr & FILE_ATTRIBUTE_DIRECTORY) continue;
            *pdError = ERROR_DIRECTORY; // a file stands where the folder belongs
            return 0;
        }
        if (!CreateDirectoryW(sPart.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *pdError = GetLastError();
            return 0;
        }
    }
    return 1;
}

// The folder of this program's file, with its trailing separator.
std::wstring program_folder()
{
    wchar_t sz[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameW(nullptr, sz, static_cast<DWORD>(sizeof sz / sizeof sz[0]));
    std::wstring s(sz, n);
    const std::size_t cut = s.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : s.substr(0, cut + 1);
}

} // namespace

std::wstring App_data_folder(const std::wstring &sLocal_app_data)
{
    std::wstring s = sLocal_app_data;
    while (!s.empty() && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
    return s + L"\\Tintwand\\wandtool";
}

int bApp_start_options(const wchar_t *szCommand_line)
{
    const bool bDemo = has_option(szCommand_line, L"/demo");
    if (!bDemo && !has_option(szCommand_line, L"/datafolder")) return 1;

    wchar_t szLocal[MAX_PATH * 4] = {};
    const DWORD n =
        GetEnvironmentVariableW(L"LOCALAPPDATA", szLocal, static_cast<DWORD>(sizeof szLocal / sizeof szLocal[0]));
    if (n == 0 || n >= sizeof szLocal / sizeof szLocal[0]) {
        show_error(L"The data folder could not be found: the environment variable LOCALAPPDATA is not set.\r\n"
                   L"The program keeps the handpiece's calibration backups in that folder. "
                   L"Log on to Windows as the user again, then start the program.");
        return 0;
    }
    const std::wstring sFolder = App_data_folder(szLocal);
    DWORD dError = 0;
    if (!make_folder(sFolder, &dError) || !SetCurrentDirectoryW(sFolder.c_str())) {
        if (dError == 0) dError = GetLastError();
        show_error(L"The data folder \"" + sFolder + L"\" could not be made: " + error_text(dError) +
                   L"\r\nThe program keeps the handpiece's calibration backups there. "
                   L"Check that the folder can be made and written, then start the program again.");
        return 0;
    }
    if (!bDemo) return 1;

    // The demo handpiece: the user's own copy, so an update changes it and it stays
    // changed; the copy in the program folder is the untouched one.
    const std::wstring sHandpiece = sFolder + L"\\" + szDEMO_HANDPIECE;
    if (GetFileAttributesW(sHandpiece.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::wstring sOriginal = program_folder() + szDEMO_HANDPIECE;
        if (!CopyFileW(sOriginal.c_str(), sHandpiece.c_str(), TRUE)) {
            show_error(L"The demo handpiece \"" + sOriginal + L"\" could not be copied to \"" + sHandpiece + L"\": " +
                       error_text(GetLastError()) + L"\r\nStart the demo from the Start menu entry of a demo package.");
            return 0;
        }
        // The copy keeps the original's attributes: the user's copy must be writable.
        SetFileAttributesW(sHandpiece.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (_wputenv_s(L"TINTWAND_SIM", sHandpiece.c_str()) != 0) {
        show_error(L"The demo handpiece \"" + sHandpiece +
                   L"\" could not be chosen: the program's environment is full.");
        return 0;
    }
    return 1;
}
