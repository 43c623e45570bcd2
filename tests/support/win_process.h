#pragma once
// Test support: start a program of the build (from the same bin folder as the
// test) and collect its exit code and standard output.
#include <windows.h>

#include <string>

namespace wt_test_support {

// Full path of a program beside the running test program.
inline std::wstring Sibling_path(const wchar_t *szName)
{
    wchar_t szSelf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, szSelf, MAX_PATH * 4);
    std::wstring sPath(szSelf, n);
    size_t slash = sPath.find_last_of(L"\\/");
    return sPath.substr(0, slash + 1) + szName;
}

struct Process_result {
    bool bStarted = false;
    DWORD dExit_code = 0xFFFFFFFF;
    std::string sOutput;
};

// Runs "program args" and waits up to dTimeout_ms; standard output is captured.
inline Process_result Run_process(const std::wstring &sProgram, const std::wstring &sArgs, DWORD dTimeout_ms = 60000)
{
    Process_result result;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE hRead = nullptr, hWrite = nullptr;
    if (!CreatePipe(&hRead, &hWrite, &sa, 0)) return result;
    SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = hWrite;
    si.hStdError = hWrite;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring sLine = L"\"" + sProgram + L"\"";
    if (!sArgs.empty()) sLine += L" " + sArgs;
    if (!CreateProcessW(sProgram.c_str(), sLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
        CloseHandle(hRead);
        CloseHandle(hWrite);
        return result;
    }
    CloseHandle(hWrite);
    result.bStarted = true;
    char qbyBuffer[4096];
    DWORD dRead = 0;
    while (ReadFile(hRead, qbyBuffer, sizeof qbyBuffer, &dRead, nullptr) && dRead > 0)
        result.sOutput.append(qbyBuffer, dRead);
    if (WaitForSingleObject(pi.hProcess, dTimeout_ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &result.dExit_code);
    else
        TerminateProcess(pi.hProcess, 0xDEAD);
    CloseHandle(hRead);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

// Starts a program beside the test against the simulated handpiece file sHandpiece
// (the device layer's TINTWAND_SIM; "" for none), in the working folder sFolder (empty:
// the test's own). The variable is taken away again in this process. False when the
// program did not start.
inline bool bStart_on_handpiece(const wchar_t *szProgram, const std::string &sHandpiece, const std::wstring &sFolder,
                                PROCESS_INFORMATION *pPi)
{
    std::wstring sCmd = L"\"" + Sibling_path(szProgram) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    SetEnvironmentVariableA("TINTWAND_SIM", sHandpiece.c_str());
    const bool bStarted = CreateProcessW(nullptr, sCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                         sFolder.empty() ? nullptr : sFolder.c_str(), &si, pPi) != 0;
    SetEnvironmentVariableA("TINTWAND_SIM", nullptr);
    return bStarted;
}

// A scratch folder for one test program, removed by the caller's choice.
inline std::wstring Temp_folder(const wchar_t *szName)
{
    wchar_t szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    std::wstring sFolder = std::wstring(szTemp) + szName + L"_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(sFolder.c_str(), nullptr);
    return sFolder;
}

inline bool Write_file(const std::wstring &sPath, const std::string &sBytes)
{
    HANDLE h = CreateFileW(sPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD dWritten = 0;
    BOOL bOk = WriteFile(h, sBytes.data(), static_cast<DWORD>(sBytes.size()), &dWritten, nullptr);
    CloseHandle(h);
    return bOk && dWritten == sBytes.size();
}

} // namespace wt_test_support
