// The listing scanner of usbprobe: decisions by line, in pieces of any size.
#include "probes/usbprobe/usbprobe_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Listing_case {
    const char *szName;
    std::string sText;
    int iExpected;
};

std::string utf16(const std::string &s, bool bLittle, bool bMark = true)
{
    std::string out = !bMark ? std::string() : bLittle ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
    for (char c : s) {
        if (bLittle) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

const Listing_case qCases[] = {
    {"empty", "", USBPROBE_NEITHER},
    {"no_word", "usbhub\nusbstor\r\nwdf01000\n", USBPROBE_NEITHER},
    {"tuvo_upper", "x\nTUVO1653 driver\n", USBPROBE_POCKET},
    {"tuvo_lower", "x\ntuvo1653.sys\n", USBPROBE_POCKET},
    {"tuvo_mixed_no_newline", "TuVo1653", USBPROBE_POCKET},
    {"krv_upper", "KRV_IIA\n", USBPROBE_FIRST_GEN},
    {"krv_mixed", "abc krv_iiA def", USBPROBE_FIRST_GEN},
    {"first_line_decides", "krv_iia\nnothing\ntuvo1653\n", USBPROBE_FIRST_GEN},
    {"first_line_decides_other", "tuvo1653\nkrv_iia\n", USBPROBE_POCKET},
    {"both_on_one_line_krv_first", "krv_iia and tuvo1653\n", USBPROBE_POCKET},
    {"both_on_one_line_tuvo_first", "TUVO1653 KRV_IIA", USBPROBE_POCKET},
    {"split_over_lf", "TUVO\n1653\n", USBPROBE_NEITHER},
    {"split_over_crlf", "KRV_\r\nIIA\r\n", USBPROBE_NEITHER},
    {"split_over_cr", "TUVO16\r53", USBPROBE_NEITHER},
    {"near_miss", "TUVO165 KRV_II TUVO 1653", USBPROBE_NEITHER},
    {"overlapping_prefix", "TTUVO1653", USBPROBE_POCKET},
    {"nul_inside_line",
     std::string("TUVO\0"
                 "1653 KRV_IIA",
                 17),
     USBPROBE_FIRST_GEN},
    {"long_line", std::string(100000, 'a') + "krv_iia" + std::string(5000, 'b'), USBPROBE_FIRST_GEN},
    {"utf16le", utf16("line one\r\nTuvo1653\r\n", true), USBPROBE_POCKET},
    {"utf16be", utf16("krv_iia\r\n", false), USBPROBE_FIRST_GEN},
    {"utf16le_split", utf16("TUVO\r\n1653\r\n", true), USBPROBE_NEITHER},
    {"utf16le_no_mark", utf16("line one\r\nTuvo1653\r\n", true, false), USBPROBE_POCKET},
    {"utf16be_no_mark", utf16("x\r\nkrv_iia\r\n", false, false), USBPROBE_FIRST_GEN},
    {"utf16le_no_mark_split", utf16("KRV_\nIIA\n", true, false), USBPROBE_NEITHER},
    {"utf8_bom", "\xEF\xBB\xBFkrv_iia\n", USBPROBE_FIRST_GEN},
    {"one_byte", "K", USBPROBE_NEITHER},
};

class Usbprobe_scan_cases : public ::testing::TestWithParam<Listing_case> {};

TEST_P(Usbprobe_scan_cases, WholeText)
{
    const Listing_case &c = GetParam();
    EXPECT_EQ(iUsbprobe_scan_text(c.sText.data(), c.sText.size()), c.iExpected);
}

// Piece boundaries anywhere (even inside a word, a "\r\n" pair or a UTF-16
// code unit) must not change the answer.
TEST_P(Usbprobe_scan_cases, AnyPieceSize)
{
    const Listing_case &c = GetParam();
    for (size_t dPiece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
        Usbprobe_scan scan;
        Usbprobe_scan_init(&scan);
        for (size_t i = 0; i < c.sText.size(); i += dPiece) {
            size_t n = std::min(dPiece, c.sText.size() - i);
            if (bUsbprobe_scan_feed(&scan, c.sText.data() + i, n)) break;
        }
        EXPECT_EQ(iUsbprobe_scan_finish(&scan), c.iExpected) << "piece size " << dPiece;
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, Usbprobe_scan_cases, ::testing::ValuesIn(qCases),
                         [](const ::testing::TestParamInfo<Listing_case> &info) {
                             return std::string(info.param.szName);
                         });

TEST(Usbprobe_scan, StopsAtTheDecidingLine)
{
    Usbprobe_scan scan;
    Usbprobe_scan_init(&scan);
    EXPECT_FALSE(bUsbprobe_scan_feed(&scan, "KRV_IIA", 7)); // same line may still hold TUVO1653
    EXPECT_TRUE(bUsbprobe_scan_feed(&scan, "\n", 1));
    EXPECT_TRUE(bUsbprobe_scan_feed(&scan, "TUVO1653\n", 9)); // later lines change nothing
    EXPECT_EQ(iUsbprobe_scan_finish(&scan), USBPROBE_FIRST_GEN);
}

} // namespace
