// Process entry of adminprobe: exit code 3 for an administrator, 2 for a
// power user, 0 for neither, 1 when the test itself failed.
#include "probes/adminprobe/adminprobe_groups.h"

#include <exception>
#include <new>
#include <string>

namespace {

int fail(const char *szKind, const char *szMessage)
{
    std::string sLine = std::string(szKind) + ": " + szMessage + "\n";
    DWORD dWritten = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), sLine.data(), static_cast<DWORD>(sLine.size()), &dWritten, nullptr);
    return ADMINPROBE_ERROR;
}

} // namespace

int main()
{
    try {
        return iAdminprobe_decide(Adminprobe_real_system());
    } catch (const std::bad_alloc &e) {
        return fail("OutOfMemoryError", e.what());
    } catch (const std::exception &e) {
        return fail("RuntimeError", e.what());
    }
}
