#pragma once
// Test support of the serial link: first-generation handpiece files and a
// `handsim serve` process on a COM port (runs under tests/link/serial_ports.sh).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "support/win_process.h"

namespace wt_test_support {

std::string Narrow(const std::wstring &s)
{
    return std::string(s.begin(), s.end());
}

// A first-generation handpiece file with the given fault rules.
std::string Make_handpiece(const std::string &name, const std::vector<std::string> &rules)
{
    static const std::string folder = Narrow(Temp_folder(L"wt_rs232"));
    Sim_new_options opt;
    opt.iKind = SIM_KIND_TW_USB;
    opt.szSerial = "S4711";
    Sim_state st;
    std::string why;
    EXPECT_TRUE(bSim_new(opt, &st, &why)) << why;
    for (const std::string &r : rules) {
        Sim_fault f;
        EXPECT_TRUE(bSim_fault_parse(r, &f, &why)) << r << ": " << why;
        st.qFaults.push_back(f);
    }
    std::string path = folder + "\\" + name + ".hp";
    EXPECT_TRUE(bSim_save(path, st, &why)) << why;
    return path;
}

// `handsim serve FILE --port PORT`, running until this object ends (its standard
// input closes).
class Served {
public:
    Served(const std::string &file, const char *port)
    {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE in_read = nullptr, out_write = nullptr;
        CreatePipe(&in_read, &in_write_, &sa, 0);
        CreatePipe(&out_read_, &out_write, &sa, 0);
        SetHandleInformation(in_write_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(out_read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in_read;
        si.hStdOutput = out_write;
        si.hStdError = out_write;
        std::wstring program = Sibling_path(L"handsim.exe");
        std::wstring line = L"\"" + program + L"\" serve \"" + std::wstring(file.begin(), file.end()) + L"\" --port " +
                            std::wstring(port, port + std::strlen(port));
        started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                  nullptr, &si, &pi_) != 0;
        CloseHandle(in_read);
        CloseHandle(out_write);
        // Ready once it says so.
        char buf[256];
        DWORD n = 0;
        while (started_ && output_.find('\n') == std::string::npos &&
               ReadFile(out_read_, buf, sizeof buf, &n, nullptr) && n > 0)
            output_.append(buf, n);
        ready_ = output_.find("serving") != std::string::npos;
    }
    ~Served()
    {
        CloseHandle(in_write_);
        if (started_) {
            if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
            CloseHandle(pi_.hProcess);
            CloseHandle(pi_.hThread);
        }
        CloseHandle(out_read_);
    }
    bool ready() const { return ready_; }
    const std::string &output() const { return output_; }

private:
    HANDLE in_write_ = nullptr, out_read_ = nullptr;
    PROCESS_INFORMATION pi_{};
    bool started_ = false, ready_ = false;
    std::string output_;
};

} // namespace wt_test_support
