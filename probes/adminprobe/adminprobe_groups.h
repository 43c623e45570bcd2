#pragma once
// adminprobe: is the current user an administrator or a power user?
#include <windows.h>

// Exit codes of adminprobe.
enum Adminprobe_code : int {
    ADMINPROBE_NEITHER = 0,
    ADMINPROBE_ERROR = 1,
    ADMINPROBE_POWER_USER = 2,
    ADMINPROBE_ADMIN = 3,
};

// The operating system as the membership test sees it. The real one is
// Adminprobe_system(); tests pass their own to reach every branch without
// changing the user.
struct Adminprobe_system {
    // GetVersion(): low byte the major version, bit 31 clear on the NT family.
    DWORD (*get_version)();
    // CheckTokenMembership, or null where the system has none.
    BOOL(WINAPI *check_membership)(HANDLE hToken, PSID pSid, PBOOL pbIs_member);
    // The current token's groups: a buffer from HeapAlloc(GetProcessHeap()) that
    // the caller frees, or null on any failure.
    TOKEN_GROUPS *(*token_groups)();
};

// The running system: CheckTokenMembership is looked up at run time in the
// loaded advapi32.dll (major version 5 or more only).
Adminprobe_system Adminprobe_real_system();

// The walk of a token's groups: true at the first group equal to pGroup whose
// attributes are enabled and not deny-only.
bool bAdminprobe_groups_walk(const TOKEN_GROUPS *pGroups, PSID pGroup);

// Membership of the built-in group with relative id dRid (544 Administrators,
// 547 Power Users). Every failing security call answers false.
bool bAdminprobe_is_member(const Adminprobe_system &system, DWORD dRid);

// The probe's decision: 3, 2 or 0.
int iAdminprobe_decide(const Adminprobe_system &system);
