// Group membership test of adminprobe.
#include "probes/adminprobe/adminprobe_groups.h"

namespace {

DWORD real_version()
{
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return GetVersion();
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

// The current thread's token (checked against the process's own security
// context), or the process token when the thread has none.
TOKEN_GROUPS *real_token_groups()
{
    HANDLE hToken = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &hToken)) {
        if (GetLastError() != ERROR_NO_TOKEN) return nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return nullptr;
    }
    TOKEN_GROUPS *pGroups = nullptr;
    DWORD dSize = 0;
    if (!GetTokenInformation(hToken, TokenGroups, nullptr, 0, &dSize) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
        dSize > 0) {
        pGroups = static_cast<TOKEN_GROUPS *>(HeapAlloc(GetProcessHeap(), 0, dSize));
        if (pGroups && !GetTokenInformation(hToken, TokenGroups, pGroups, dSize, &dSize)) {
            HeapFree(GetProcessHeap(), 0, pGroups);
            pGroups = nullptr;
        }
    }
    CloseHandle(hToken);
    return pGroups;
}

} // namespace

Adminprobe_system Adminprobe_real_system()
{
    Adminprobe_system system{};
    system.get_version = real_version;
    system.token_groups = real_token_groups;
    if (LOBYTE(LOWORD(real_version())) >= 5) {
        HMODULE hAdvapi = GetModuleHandleW(L"advapi32.dll");
        if (hAdvapi) {
            FARPROC pProc = GetProcAddress(hAdvapi, "CheckTokenMembership");
            system.check_membership =
                reinterpret_cast<BOOL(WINAPI *)(HANDLE, PSID, PBOOL)>(reinterpret_cast<void *>(pProc));
        }
    }
    return system;
}

bool bAdminprobe_groups_walk(const TOKEN_GROUPS *pGroups, PSID pGroup)
{
    if (!pGroups || !pGroup) return false;
    for (DWORD i = 0; i < pGroups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES &group = pGroups->Groups[i];
        if (group.Sid && EqualSid(group.Sid, pGroup) &&
            (group.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) == SE_GROUP_ENABLED)
            return true;
    }
    return false;
}

bool bAdminprobe_is_member(const Adminprobe_system &system, DWORD dRid)
{
    DWORD dVersion = system.get_version();
    // Outside the NT family (bit 31 set) every user counts as a member of every group.
    if (dVersion & 0x80000000u) return true;

    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID pGroup = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, dRid, 0, 0, 0, 0, 0, 0, &pGroup))
        return false;

    bool bMember = false;
    if (system.check_membership) {
        BOOL bIs = FALSE;
        bMember = system.check_membership(nullptr, pGroup, &bIs) && bIs;
    } else if (TOKEN_GROUPS *pGroups = system.token_groups ? system.token_groups() : nullptr) {
        bMember = bAdminprobe_groups_walk(pGroups, pGroup);
        HeapFree(GetProcessHeap(), 0, pGroups);
    }
    FreeSid(pGroup);
    return bMember;
}

int iAdminprobe_decide(const Adminprobe_system &system)
{
    if (bAdminprobe_is_member(system, DOMAIN_ALIAS_RID_ADMINS)) return ADMINPROBE_ADMIN;
    if (bAdminprobe_is_member(system, DOMAIN_ALIAS_RID_POWER_USERS)) return ADMINPROBE_POWER_USER;
    return ADMINPROBE_NEITHER;
}
