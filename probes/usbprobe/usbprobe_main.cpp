// usbprobe: names which USB driver of the instrument family a driver listing names.
#include "probes/usbprobe/usbprobe_main.h"
#include "probes/usbprobe/usbprobe_scan.h"

#include <windows.h>

#include <string>

namespace {

std::string to_utf8(const wchar_t *szText)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, szText, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, szText, -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::string system_message(DWORD dError)
{
    wchar_t *pBuffer = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, dError, 0, reinterpret_cast<wchar_t *>(&pBuffer), 0, nullptr);
    std::string s;
    if (n && pBuffer) {
        s = to_utf8(pBuffer);
        while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    }
    if (pBuffer) LocalFree(pBuffer);
    if (s.empty()) s = "system error " + std::to_string(dError);
    return s;
}

// Kind name of a file error, in the style of a run-time error class.
const char *error_kind(DWORD dError)
{
    switch (dError) {
    case ERROR_ACCESS_DENIED: return "UnauthorizedAccessError";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "OutOfMemoryError";
    default: return "IOError";
    }
}

int report_text(std::string *pOutput, const char *szKind, const char *szDoing, const wchar_t *szPath,
                const std::string &sWhy)
{
    std::string sLine = std::string(szKind) + ": " + szDoing + " '" + to_utf8(szPath) + "': " + sWhy + "\n";
    if (pOutput) {
        *pOutput += sLine;
    } else {
        DWORD dWritten = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), sLine.data(), static_cast<DWORD>(sLine.size()), &dWritten, nullptr);
    }
    return USBPROBE_ERROR;
}

int report(std::string *pOutput, DWORD dError, const char *szDoing, const wchar_t *szPath)
{
    return report_text(pOutput, error_kind(dError), szDoing, szPath, system_message(dError));
}

} // namespace

int Usbprobe_run(int argc, const wchar_t *const *argv, std::string *pOutput)
{
    if (argc < 2 || !argv[1]) return USBPROBE_ERROR;
    const wchar_t *szPath = argv[1];

    // Only a file counts as existing; a folder or nothing at all is "missing". A
    // device name (NUL, COM1) may have no attributes and still open: opening decides.
    DWORD dAttributes = GetFileAttributesW(szPath);
    if (dAttributes != INVALID_FILE_ATTRIBUTES && (dAttributes & FILE_ATTRIBUTE_DIRECTORY)) return USBPROBE_MISSING;

    HANDLE hFile = CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        DWORD dError = GetLastError();
        if (dError == ERROR_FILE_NOT_FOUND || dError == ERROR_PATH_NOT_FOUND) return USBPROBE_MISSING;
        return report(pOutput, dError, "cannot open", szPath);
    }

    // Only a disk file is a listing: a device (COM1, CON, NUL) or a pipe would be
    // read from forever or give nothing that means anything.
    const DWORD dType = GetFileType(hFile);
    if (dType != FILE_TYPE_DISK) {
        CloseHandle(hFile);
        return report_text(pOutput, "IOError", "cannot read", szPath,
                           dType == FILE_TYPE_PIPE ? "a pipe is not a file" : "a device is not a file");
    }

    Usbprobe_scan scan;
    Usbprobe_scan_init(&scan);
    char qbyBuffer[64 * 1024];
    int iResult = -1;
    for (;;) {
        DWORD dRead = 0;
        if (!ReadFile(hFile, qbyBuffer, sizeof qbyBuffer, &dRead, nullptr)) {
            iResult = report(pOutput, GetLastError(), "cannot read", szPath);
            break;
        }
        if (dRead == 0) {
            iResult = iUsbprobe_scan_finish(&scan);
            break;
        }
        if (bUsbprobe_scan_feed(&scan, qbyBuffer, dRead)) {
            iResult = iUsbprobe_scan_finish(&scan);
            break;
        }
    }
    CloseHandle(hFile);
    return iResult;
}
