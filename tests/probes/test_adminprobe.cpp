// adminprobe: the membership decision with a stand-in system, and the real
// program under Wine.
#include "probes/adminprobe/adminprobe_groups.h"
#include "support/win_process.h"

#include <gtest/gtest.h>

#include <vector>

using namespace wt_test_support;

namespace {

// A token-groups buffer built from (relative id, attributes) pairs of
// built-in groups, plus one unrelated group first.
struct Fake_groups {
    std::vector<std::pair<DWORD, DWORD>> qGroups;
};
Fake_groups gFake;
int gToken_calls;

PSID make_builtin(DWORD dRid)
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID p = nullptr;
    AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, dRid, 0, 0, 0, 0, 0, 0, &p);
    return p;
}

TOKEN_GROUPS *fake_token_groups()
{
    ++gToken_calls;
    size_t dCount = gFake.qGroups.size() + 1;
    size_t dSid = GetSidLengthRequired(2);
    size_t dSize = sizeof(TOKEN_GROUPS) + dCount * sizeof(SID_AND_ATTRIBUTES) + dCount * dSid;
    auto *p = static_cast<TOKEN_GROUPS *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, dSize));
    p->GroupCount = static_cast<DWORD>(dCount);
    BYTE *pSids = reinterpret_cast<BYTE *>(&p->Groups[dCount]);
    auto put = [&](size_t i, DWORD dRid, DWORD dAttr) {
        PSID s = make_builtin(dRid);
        CopySid(static_cast<DWORD>(dSid), pSids + i * dSid, s);
        FreeSid(s);
        p->Groups[i].Sid = pSids + i * dSid;
        p->Groups[i].Attributes = dAttr;
    };
    put(0, DOMAIN_ALIAS_RID_USERS, SE_GROUP_ENABLED);
    for (size_t i = 0; i < gFake.qGroups.size(); ++i) put(i + 1, gFake.qGroups[i].first, gFake.qGroups[i].second);
    return p;
}

TOKEN_GROUPS *failing_token_groups()
{
    ++gToken_calls;
    return nullptr;
}

DWORD nt_version()
{
    return 0x1DB10106;
} // NT family, major 6
DWORD win9x_version()
{
    return 0xC0000A04;
} // bit 31 set: not NT

Adminprobe_system walk_system()
{
    Adminprobe_system s{};
    s.get_version = nt_version;
    s.check_membership = nullptr;
    s.token_groups = fake_token_groups;
    return s;
}

constexpr DWORD ENABLED = SE_GROUP_ENABLED;
constexpr DWORD DENY_ONLY = SE_GROUP_USE_FOR_DENY_ONLY;
constexpr DWORD ADMINS = DOMAIN_ALIAS_RID_ADMINS;
constexpr DWORD POWER = DOMAIN_ALIAS_RID_POWER_USERS;

struct Walk_case {
    const char *szName;
    std::vector<std::pair<DWORD, DWORD>> qGroups;
    int iExpected;
};

class Adminprobe_walk : public ::testing::TestWithParam<Walk_case> {};

TEST_P(Adminprobe_walk, Decision)
{
    gFake.qGroups = GetParam().qGroups;
    EXPECT_EQ(iAdminprobe_decide(walk_system()), GetParam().iExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, Adminprobe_walk,
    ::testing::Values(
        Walk_case{"none", {}, ADMINPROBE_NEITHER}, Walk_case{"admin_enabled", {{ADMINS, ENABLED}}, ADMINPROBE_ADMIN},
        Walk_case{
            "admin_enabled_plus_flags", {{ADMINS, ENABLED | SE_GROUP_MANDATORY | SE_GROUP_OWNER}}, ADMINPROBE_ADMIN},
        Walk_case{"admin_deny_only", {{ADMINS, DENY_ONLY}}, ADMINPROBE_NEITHER},
        Walk_case{"admin_enabled_and_deny_only", {{ADMINS, ENABLED | DENY_ONLY}}, ADMINPROBE_NEITHER},
        Walk_case{"admin_not_enabled", {{ADMINS, SE_GROUP_MANDATORY}}, ADMINPROBE_NEITHER},
        Walk_case{"power_user", {{POWER, ENABLED}}, ADMINPROBE_POWER_USER},
        Walk_case{"admin_deny_only_power_enabled", {{ADMINS, DENY_ONLY}, {POWER, ENABLED}}, ADMINPROBE_POWER_USER},
        Walk_case{"both", {{POWER, ENABLED}, {ADMINS, ENABLED}}, ADMINPROBE_ADMIN},
        // The first equal group decides: a deny-only entry ahead of an enabled copy.
        Walk_case{"first_equal_entry_decides", {{ADMINS, DENY_ONLY}, {ADMINS, ENABLED}}, ADMINPROBE_ADMIN}),
    [](const ::testing::TestParamInfo<Walk_case> &info) { return std::string(info.param.szName); });

TEST(Adminprobe, NonNtSystemIsAlwaysAdministrator)
{
    Adminprobe_system s = walk_system();
    s.get_version = win9x_version;
    s.token_groups = failing_token_groups;
    gToken_calls = 0;
    EXPECT_EQ(iAdminprobe_decide(s), ADMINPROBE_ADMIN);
    EXPECT_EQ(gToken_calls, 0); // no security call is made at all
}

TEST(Adminprobe, FailingTokenQueryCountsAsNoMembership)
{
    Adminprobe_system s = walk_system();
    s.token_groups = failing_token_groups;
    gToken_calls = 0;
    EXPECT_EQ(iAdminprobe_decide(s), ADMINPROBE_NEITHER);
    EXPECT_EQ(gToken_calls, 2); // both groups were asked
}

// With CheckTokenMembership present, its answer decides and the walk is not used.
DWORD gMember_rid;
BOOL WINAPI fake_check(HANDLE hToken, PSID pSid, PBOOL pbIs)
{
    PSID pWanted = make_builtin(gMember_rid);
    *pbIs = hToken == nullptr && EqualSid(pSid, pWanted);
    FreeSid(pWanted);
    return TRUE;
}
BOOL WINAPI failing_check(HANDLE, PSID, PBOOL pbIs)
{
    *pbIs = TRUE; // an answer that must be ignored because the call failed
    return FALSE;
}

TEST(Adminprobe, CheckTokenMembershipDecides)
{
    Adminprobe_system s = walk_system();
    s.check_membership = fake_check;
    gFake.qGroups = {{ADMINS, ENABLED}}; // the walk would say admin
    gToken_calls = 0;
    gMember_rid = POWER;
    EXPECT_EQ(iAdminprobe_decide(s), ADMINPROBE_POWER_USER);
    gMember_rid = ADMINS;
    EXPECT_EQ(iAdminprobe_decide(s), ADMINPROBE_ADMIN);
    gMember_rid = DOMAIN_ALIAS_RID_GUESTS;
    EXPECT_EQ(iAdminprobe_decide(s), ADMINPROBE_NEITHER);
    EXPECT_EQ(gToken_calls, 0);
    s.check_membership = failing_check;
    EXPECT_EQ(iAdminprobe_decide(s), ADMINPROBE_NEITHER);
}

TEST(Adminprobe, RealSystemFindsCheckTokenMembership)
{
    Adminprobe_system s = Adminprobe_real_system();
    EXPECT_NE(s.check_membership, nullptr);
    int iAnswer = iAdminprobe_decide(s);
    EXPECT_TRUE(iAnswer == 0 || iAnswer == 2 || iAnswer == 3) << iAnswer;
}

TEST(Adminprobe, ProgramAnswersByExitCode)
{
    Process_result result = Run_process(Sibling_path(L"adminprobe.exe"), L"ignored arguments");
    ASSERT_TRUE(result.bStarted);
    EXPECT_TRUE(result.dExit_code == 0 || result.dExit_code == 2 || result.dExit_code == 3) << result.dExit_code;
    EXPECT_EQ(result.sOutput, "");
}

} // namespace
