// Path splitting and the header include tool's banner scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files_core.h"

namespace {

const std::string kBanner = "//****************************************************************************\r\n";
const std::string kClosing = "//**************************************************************************\r\n"
                             "//**************************************************************************\r\n";

std::string Scan(const std::string &source)
{
    std::vector<char> out(Header_include_capacity(source.size()));
    const std::size_t n = Header_include_scan(source.data(), source.size(), out.data(), out.size());
    EXPECT_GT(n, 0u);
    return std::string(out.data(), n);
}

TEST(SplitPath, DriveDirectoryNameExtension)
{
    char d[300], p[300], n[300], e[300];
    File_split_path("C:\\work\\sub.dir\\file.name.mot", d, p, n, e);
    EXPECT_STREQ(d, "C:");
    EXPECT_STREQ(p, "\\work\\sub.dir\\");
    EXPECT_STREQ(n, "file.name");
    EXPECT_STREQ(e, ".mot");
    File_split_path("plain", d, p, n, e);
    EXPECT_STREQ(d, "");
    EXPECT_STREQ(p, "");
    EXPECT_STREQ(n, "plain");
    EXPECT_STREQ(e, "");
}

TEST(HeaderInclude, QualifyingHeaderGetsSemicolonBehindVoid)
{
    const std::string header = "u32 f(void)\r\n";
    const std::string src = "#include <x.h>\r\n" + kBanner + kBanner + header + kBanner + kBanner +
                            "u32 f(void)\r\n{\r\n  return 1;\r\n}\r\n";
    EXPECT_EQ(Scan(src), kBanner + kBanner + "u32 f(void);\r\n" + kClosing);
}

TEST(HeaderInclude, SemicolonBehindAParenthesisStartingItsLine)
{
    const std::string header = "void g(int a,\r\n       int b\r\n  )\r\n";
    const std::string src = kBanner + kBanner + header + kBanner + kBanner + "body\r\n";
    EXPECT_EQ(Scan(src), kBanner + kBanner + "void g(int a,\r\n       int b\r\n  );\r\n" + kClosing);
}

TEST(HeaderInclude, ParenthesisEndingAParameterLineGetsNoSemicolon)
{
    const std::string header = "void g(int a,\r\n       int b)\r\n";
    const std::string src = kBanner + kBanner + header + kBanner + kBanner + "body\r\n";
    EXPECT_EQ(Scan(src), kBanner + kBanner + header + kClosing);
}

TEST(HeaderInclude, HeaderClosedByOneBannerLineIsSkipped)
{
    const std::string src = kBanner + kBanner + "int h(void)\r\n" + kBanner + "int h(void) { return 0; }\r\n" +
                            kBanner + kBanner + "u8 k(void)\r\n" + kBanner + kBanner + "x\r\n";
    // The first header has a single closing line; the scan goes on from there
    // and finds the second block.
    const std::string out = Scan(src);
    EXPECT_EQ(out.find("int h(void)"), std::string::npos);
    EXPECT_NE(out.find("u8 k(void);"), std::string::npos);
}

TEST(HeaderInclude, SeveralHeadersInOrder)
{
    const std::string src = kBanner + kBanner + "void a(void)\r\n" + kBanner + kBanner + "{}\r\n" + kBanner + kBanner +
                            "void b(void)\r\n" + kBanner + kBanner + "{}\r\n";
    EXPECT_EQ(Scan(src), kBanner + kBanner + "void a(void);\r\n" + kBanner + kBanner + "void b(void);\r\n" + kClosing);
}

TEST(HeaderInclude, SourceWithoutQualifyingBlockGivesTheClosingBannerAlone)
{
    const std::string out = Scan("int main(void) { return 0; }\r\n" + kBanner + "single\r\n");
    EXPECT_EQ(out, kClosing);
    EXPECT_EQ(out.size(), N_INCLUDE_CLOSING);
}

TEST(HeaderInclude, TooSmallOutputIsRefused)
{
    std::vector<char> out(100);
    EXPECT_EQ(Header_include_scan("x", 1, out.data(), out.size()), 0u);
}

} // namespace
