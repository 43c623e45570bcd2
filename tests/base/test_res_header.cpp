// Collecting, checking and numbering the identifiers of resource scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/res_header.h"

namespace {

RES_scan_report Scan(RES_ids &ids, const std::string &s, const char *szFile = "a.rc")
{
    RES_scan_report r;
    Res_scan_text(ids, s.data(), s.size(), szFile, r);
    return r;
}

using Names = std::vector<std::string>;

TEST(ResScan, CollectsEachListSortedAndOnce)
{
    RES_ids ids{};
    const RES_scan_report r = Scan(ids, "STRINGTABLE\r\nBEGIN\r\n IDS_TITLE \"T\"\r\n IDS_ALPHA \"A\"\r\nEND\r\n"
                                        "MENUITEM \"&Open\", IDM_OPEN\r\nCONTROL \"\", IDC_LIST, \"ListBox\"\r\n"
                                        "// IDS_TITLE again\r\n");
    EXPECT_EQ(ids.qsList[RES_IDS], (Names{"IDS_ALPHA", "IDS_TITLE"}));
    EXPECT_EQ(ids.qsList[RES_IDM], (Names{"IDM_OPEN"}));
    EXPECT_EQ(ids.qsList[RES_IDC], (Names{"IDC_LIST"}));
    EXPECT_EQ(r.dFound, 5u);
    EXPECT_EQ(r.dAdded, 4u);
    // A second file with known and new names accumulates.
    const RES_scan_report r2 = Scan(ids, "IDM_OPEN IDM_CLOSE", "b.h");
    EXPECT_EQ(ids.qsList[RES_IDM], (Names{"IDM_CLOSE", "IDM_OPEN"}));
    EXPECT_EQ(r2.dAdded, 1u);
}

struct Scan_case {
    const char *szText;
    Names qsIds, qsIdm, qsIdc;
};

class ResScanCases : public ::testing::TestWithParam<Scan_case> {};

TEST_P(ResScanCases, FindsExactlyTheseNames)
{
    RES_ids ids{};
    Scan(ids, GetParam().szText);
    EXPECT_EQ(ids.qsList[RES_IDS], GetParam().qsIds);
    EXPECT_EQ(ids.qsList[RES_IDM], GetParam().qsIdm);
    EXPECT_EQ(ids.qsList[RES_IDC], GetParam().qsIdc);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResScanCases,
                         ::testing::Values(
                             // Predefined names add nothing.
                             Scan_case{"IDC_HAND IDCANCEL IDOK IDC_STATIC IDC_ARROW IDC_APPSTARTING", {}, {}, {}},
                             // Lower-case prefixes are not collected; an upper-case prefix after any byte is.
                             Scan_case{"idc_lower Idc_x iDM_y XIDM_FOO", {}, {"IDM_FOO"}, {}},
                             // A byte that breaks one candidate may start the next.
                             Scan_case{"IIDS_A IDIDM_B IDIDC_C", {"IDS_A"}, {"IDM_B"}, {"IDC_C"}},
                             // A name runs to the first byte that is no letter, digit or '_' (a mixed-case
                             // name is taken whole, as the script uses it).
                             Scan_case{"IDC_Foo2,IDM_BAR(IDS_9_X)", {"IDS_9_X"}, {"IDM_BAR"}, {"IDC_Foo2"}},
                             // Other ID prefixes and a prefix at the very end.
                             Scan_case{"IDR_MAIN IDD_ABOUT IDB_X ID IDS", {"IDS"}, {}, {}}, Scan_case{"", {}, {}, {}}));

TEST(ResScan, TooLongNamesAreLeftOutAndReported)
{
    RES_ids ids{};
    const std::string sLong = "IDC_" + std::string(N_RES_NAME_MAX - 3, 'A');
    const std::string sMax = "IDC_" + std::string(N_RES_NAME_MAX - 4, 'B');
    const RES_scan_report r = Scan(ids, sLong + " " + sMax);
    EXPECT_EQ(ids.qsList[RES_IDC], (Names{sMax}));
    EXPECT_EQ(r.qsToo_long, (Names{sLong}));
}

TEST(ResScan, EmptyTextAndTextWithoutIdentifiers)
{
    RES_ids ids{};
    RES_scan_report r = Scan(ids, "");
    EXPECT_EQ(r.dBytes, 0u);
    EXPECT_EQ(r.dFound, 0u);
    r = Scan(ids, "just words, IDR_X and id_lower\r\n");
    EXPECT_GT(r.dBytes, 0u);
    EXPECT_EQ(r.dFound, 0u);
}

TEST(ResConflicts, NamesDefinedWithTwoValuesOrSharingANumber)
{
    RES_ids ids{};
    Scan(ids, "#define IDM_OPEN 2001\r\n#define IDM_SAVE 2002\r\n#define IDC_A 5063\r\n", "one.h");
    EXPECT_EQ(Res_conflicts_of_last_scan(ids), "");
    Scan(ids,
         "#define IDM_OPEN 2005 // other value\r\n"
         "  #  define IDC_B (5063)\r\n"
         "#define IDS_T 7\r\n#define IDS_T 0x7\r\n"
         "#define IDM_MACRO(x) x\r\n",
         "two.h");
    const std::string s = Res_conflicts_of_last_scan(ids);
    EXPECT_NE(s.find("IDM_OPEN is defined with different values: 2001 (one.h line 1), 2005 (two.h line 1)"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("IDS_T is defined more than once: 7 (two.h line 3), 0x7 (two.h line 4)"), std::string::npos) << s;
    EXPECT_NE(s.find("IDC_A and IDC_B share the number 5063 (one.h line 3, two.h line 2)"), std::string::npos) << s;
    EXPECT_EQ(s.find("IDM_MACRO"), std::string::npos) << s;
    // A later scan without anything new of its own reports nothing.
    Scan(ids, "IDM_OTHER", "three.rc");
    EXPECT_EQ(Res_conflicts_of_last_scan(ids), "");
    // A file read again does not conflict with itself, only with the others.
    Scan(ids, "#define IDM_OPEN 2001\r\n#define IDM_SAVE 2002\r\n#define IDC_A 5063\r\n", "one.h");
    const std::string s2 = Res_conflicts_of_last_scan(ids);
    EXPECT_NE(s2.find("IDM_OPEN is defined with different values: 2005 (two.h line 1), 2001 (one.h line 1)"),
              std::string::npos)
        << s2;
    EXPECT_NE(s2.find("IDC_A and IDC_B share the number 5063"), std::string::npos) << s2;
    EXPECT_EQ(s2.find("IDM_SAVE"), std::string::npos) << s2;
}

TEST(ResConflicts, DeletedNamesAreNoLongerReported)
{
    RES_ids ids{};
    Scan(ids, "#define IDC_A 10\r\n#define IDC_A 11\r\n");
    ASSERT_NE(Res_conflicts_of_last_scan(ids), "");
    Res_delete(ids, RES_IDC, {0});
    EXPECT_EQ(Res_conflicts_of_last_scan(ids), "");
}

TEST(ResDelete, RemovesTheChosenPositionsOnly)
{
    RES_ids ids{};
    Scan(ids, "IDC_A IDC_B IDC_C IDC_D");
    Res_delete(ids, RES_IDC, {3, 1, 1, 9});
    EXPECT_EQ(ids.qsList[RES_IDC], (Names{"IDC_A", "IDC_C"}));
    Res_clear(ids);
    EXPECT_TRUE(ids.qsList[RES_IDC].empty());
}

TEST(ResNumbers, DefaultStartsFollowTheCounts)
{
    RES_ids ids{};
    std::int32_t q[N_RES_LISTS];
    Res_default_starts(ids, q);
    EXPECT_EQ(q[RES_IDS], 1);
    EXPECT_EQ(q[RES_IDM], 2000);
    EXPECT_EQ(q[RES_IDC], 4000);
    for (int i = 0; i < 2500; ++i) ids.qsList[RES_IDS].push_back("IDS_" + std::to_string(i));
    for (int i = 0; i < 1200; ++i) ids.qsList[RES_IDM].push_back("IDM_" + std::to_string(i));
    Res_default_starts(ids, q);
    EXPECT_EQ(q[RES_IDM], 2002);
    EXPECT_EQ(q[RES_IDC], 4003);
}

TEST(ResNumbers, StartValueIsPlainDecimal)
{
    std::int32_t d = -5;
    EXPECT_EQ(bRes_start_value(" 2000 ", &d), 1u);
    EXPECT_EQ(d, 2000);
    for (const char *sz : {"", " ", "0x10", "-3", "12a", "1 2", "1234567890"}) {
        d = -5;
        EXPECT_EQ(bRes_start_value(sz, &d), 0u) << sz;
        EXPECT_EQ(d, -5) << sz;
    }
}

struct Number_case {
    std::int32_t qdStart[N_RES_LISTS];
    bool bOk;
    const char *szWords; // part of the reason
};

class ResNumberCases : public ::testing::TestWithParam<Number_case> {};

TEST_P(ResNumberCases, ChecksRangesAndOverlaps)
{
    RES_ids ids{};
    Scan(ids, "IDS_A IDS_B IDM_A IDM_B IDM_C IDC_A IDC_B");
    std::string s;
    EXPECT_EQ(bRes_check_numbers(ids, GetParam().qdStart, s), GetParam().bOk ? 1u : 0u) << s;
    EXPECT_NE(s.find(GetParam().szWords), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResNumberCases,
                         ::testing::Values(Number_case{{1, 2000, 4000}, true, ""},
                                           Number_case{{1, 2000, 2003}, true, ""},
                                           Number_case{{1, 2000, 2002}, false, "'IDM_' numbers 2000 to 2002 overlap"},
                                           Number_case{{1, 4001, 4000}, false, "overlap 'IDC_' numbers 4000 to 4001"},
                                           Number_case{{0, 2000, 4000}, false, "'IDS_' numbers 0 to 1 leave"},
                                           Number_case{{65535, 2000, 4000}, false, "65535 to 65536 leave"},
                                           Number_case{{1, 2000, 10}, false, "standard dialog buttons"},
                                           Number_case{{1, 12, 4000}, true, ""}));

TEST(ResHeader, NumbersEachListFromItsStartAndWritesTheNextValues)
{
    RES_ids ids{};
    Scan(ids, "IDS_E IDS_D IDS_C IDS_B IDS_A IDM_OPEN IDC_LIST IDC_" + std::string(45, 'L'));
    const std::int32_t q[N_RES_LISTS] = {1, 2000, 4000};
    const std::string s = Res_header_text(ids, q, "Wed Dec 16, 2026");
    // A name of 42 characters fills the column exactly and still gets its blank.
    RES_ids ids42{};
    Scan(ids42, "IDM_" + std::string(38, 'X'));
    EXPECT_NE(Res_header_text(ids42, q, "d").find("#define IDM_" + std::string(38, 'X') + " 2000\r\n"),
              std::string::npos);
    const std::string sBanner = "//" + std::string(74, '*') + "\r\n";
    const std::string sBlank = "//" + std::string(74, ' ') + "\r\n";
    const std::string sHead = sBanner + sBanner + sBlank + "//\tKRV Auto created resource file" +
                              std::string(74 - 33, ' ') + "\r\n" + sBlank + "//   Created:  Wed Dec 16, 2026\r\n" +
                              sBlank + sBanner + sBanner + "//\r\n\r\n";
    ASSERT_EQ(s.substr(0, sHead.size()), sHead);
    const std::string sBody = "#define IDS_A                                     1\r\n"
                              "#define IDS_B                                     2\r\n"
                              "#define IDS_C                                     3\r\n"
                              "#define IDS_D                                     4\r\n"
                              "#define IDS_E                                     5\r\n"
                              "\r\n"
                              "#define IDM_OPEN                                  2000\r\n"
                              "\r\n"
                              "#define IDC_LIST                                  4000\r\n"
                              "#define IDC_" +
                              std::string(45, 'L') +
                              " 4001\r\n"
                              "\r\n";
    ASSERT_EQ(s.substr(sHead.size(), sBody.size()), sBody);
    const std::string sTail = "#define IDC_STATIC                      -1             \r\n//\r\n"
                              "// Next default values for new objects\r\n// \r\n#ifdef ASTUDIO_INVOKED\r\n"
                              "#ifndef APSTUDIO_READONLY_SYMBOLS\r\n"
                              "#define _APS_NEXT_RESOURCE_VALUE          7\r\n"
                              "#define _APS_NEXT_COMMAND_VALUE           2002\r\n"
                              "#define _APS_NEXT_CONTROL_VALUE           4003\r\n#endif\r\n#endif\r\n";
    EXPECT_EQ(s.substr(sHead.size() + sBody.size()), sTail);
}

TEST(ResHeader, EmptyListsStillWriteAHeader)
{
    RES_ids ids{};
    const std::int32_t q[N_RES_LISTS] = {1, 2000, 4000};
    const std::string s = Res_header_text(ids, q, "d");
    EXPECT_NE(s.find("//\r\n\r\n\r\n\r\n\r\n#define IDC_STATIC"), std::string::npos);
    EXPECT_NE(s.find("_APS_NEXT_RESOURCE_VALUE          2\r\n"), std::string::npos);
}

} // namespace
