#pragma once
// The service log of a program run under test, read with Python's csv module as a
// spreadsheet reads it (tests/support/service_log_check.py, run from Wine as the
// host's python3), and the service reports beside it.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef WT_SOURCE_DIR
#error "WT_SOURCE_DIR must name the source tree (a host path)"
#endif

namespace wt_test_support {

// Columns of the log.
enum : std::size_t {
    SVC_UTC = 0,
    SVC_LOCAL,
    SVC_PC,
    SVC_USER,
    SVC_PROGRAM,
    SVC_MODE,
    SVC_JOB,
    SVC_MODEL,
    SVC_SERIAL,
    SVC_RELEASE_BEFORE,
    SVC_VERSION_BEFORE,
    SVC_RELEASE_AFTER,
    SVC_VERSION_AFTER,
    SVC_DIGEST_BEFORE,
    SVC_DIGEST_AFTER,
    SVC_OUTCOME,
    SVC_FILES,
    SVC_REPORT,
    SVC_COLUMNS
};

inline std::string Read_file(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The host path of a file of this Windows process (Wine).
inline std::string Unix_path(const std::filesystem::path &p)
{
    using Fn = char *(__cdecl *)(const wchar_t *);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    char *sz = fn(std::filesystem::absolute(p).wstring().c_str());
    if (!sz) return {};
    std::string s = sz;
    HeapFree(GetProcessHeap(), 0, sz);
    return s;
}

// The rows of the log (the header first); false with the reason when Python's
// csv module does not read it as a whole, well-formed table.
inline bool Read_service_log(const std::filesystem::path &log, std::vector<std::vector<std::string>> *pRows,
                             std::string *pWhy)
{
    const std::filesystem::path out = log.parent_path() / "service_log_rows.txt";
    std::filesystem::remove(out);
    const std::string sLog = Unix_path(log), sOut = Unix_path(out);
    if (sLog.empty() || sOut.empty()) {
        *pWhy = "no host path (not running under Wine?)";
        return false;
    }
    std::string sCmd = "Z:\\usr\\bin\\python3 \"" WT_SOURCE_DIR "/tests/support/service_log_check.py\" \"" + sLog +
                       "\" \"" + sOut + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> qCmd(sCmd.begin(), sCmd.end());
    qCmd.push_back(0);
    if (!CreateProcessA(nullptr, qCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        *pWhy = "python3 could not be started";
        return false;
    }
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The answer file is renamed into place whole; a host process may outlive its handle.
    std::string s;
    for (int i = 0; i < 300 && s.empty(); ++i) {
        if (std::filesystem::exists(out)) s = Read_file(out);
        if (s.empty()) Sleep(100);
    }
    if (s.rfind("OK\n", 0) != 0) {
        *pWhy = s.empty() ? "python3 gave no answer" : "python3 csv: " + s;
        return false;
    }
    s.erase(0, 3);
    pRows->clear();
    std::vector<std::string> row(1);
    for (char c : s) {
        if (c == '\x1e') {
            pRows->push_back(row);
            row.assign(1, {});
        } else if (c == '\x1f') {
            row.emplace_back();
        } else {
            row.back() += c;
        }
    }
    if (!s.empty()) pRows->push_back(row);
    return true;
}

// For a test that runs the program's dialogs in its own process: the working
// folder (where the service log is kept) is a fresh folder of the test's while
// the object lives.
class Service_folder {
public:
    explicit Service_folder(const char *szName)
    {
        wchar_t wsz[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, wsz);
        sBefore = wsz;
        dir = std::filesystem::temp_directory_path() /
              (std::string("wt_svc_") + szName + "_" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetCurrentDirectoryW(dir.wstring().c_str());
    }
    ~Service_folder()
    {
        SetCurrentDirectoryW(sBefore.c_str());
        std::error_code e;
        std::filesystem::remove_all(dir, e);
    }
    Service_folder(const Service_folder &) = delete;
    Service_folder &operator=(const Service_folder &) = delete;

    // The log's rows without the header (empty, with a failure, when it cannot be read).
    std::vector<std::vector<std::string>> rows() const
    {
        std::vector<std::vector<std::string>> q;
        std::string why;
        if (!Read_service_log(dir / "TWC_service_log.csv", &q, &why)) {
            q.clear();
            q.push_back({"unreadable: " + why});
            return q;
        }
        if (!q.empty()) q.erase(q.begin());
        return q;
    }

    std::filesystem::path dir;

private:
    std::wstring sBefore;
};

} // namespace wt_test_support
