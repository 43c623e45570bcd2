// Include files of a flash image: data lines, the two files, file B's name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "update/include_file.h"

namespace {

bool String_sink(void *pContext, const char *p, std::size_t n)
{
    static_cast<std::string *>(pContext)->append(p, n);
    return true;
}

std::string Write(int iWhich, const std::vector<std::uint8_t> &image, const char *szRelease = "325",
                  const char *szDate = "April 19, 2011")
{
    std::string out;
    EXPECT_TRUE(bInclude_write(String_sink, &out, iWhich, image.data(), szRelease, szDate));
    return out;
}

std::vector<std::string> Lines(const std::string &s)
{
    std::vector<std::string> v;
    std::size_t p = 0;
    while (p < s.size()) {
        const std::size_t e = s.find("\r\n", p);
        if (e == std::string::npos) {
            v.push_back(s.substr(p));
            break;
        }
        v.push_back(s.substr(p, e - p));
        p = e + 2;
    }
    return v;
}

TEST(IncludeDataLine, ExactFormat)
{
    const std::uint8_t by[8] = {0x00, 0x41, 0x7F, 0x80, 0x20, 0x1F, 0xFF, 0x7A};
    char sz[96];
    const std::size_t n = dInclude_data_line(sz, 0x0005FFF8, by);
    EXPECT_EQ(std::string(sz, n), std::string("/* 0005fff8 */\t0x00, 0x41, 0x7f, 0x80, 0x20, 0x1f, 0xff, 0x7a, "
                                              "\t\t/*\t.A\x7f. ..z\t*/\r\n"));
}

TEST(IncludeDataLine, BytesNeverCloseOrOpenTheComment)
{
    const std::uint8_t by[8] = {'*', '/', 'a', '/', '*', '*', '/', '/'};
    char sz[96];
    dInclude_data_line(sz, 0, by);
    const std::string s = sz;
    const std::string comment = s.substr(s.find("/*\t") + 3);
    EXPECT_EQ(comment, "*.a/.*./\t*/\r\n");
}

TEST(IncludeFiles, FileAHasTheContainerDeclarationsAndAllDataLines)
{
    const std::vector<std::uint8_t> image(0x60000, 0xFF);
    const std::vector<std::string> v = Lines(Write(INCLUDE_FILE_A, image));
    ASSERT_GE(v.size(), 16u);
    // Banner: three lines of 70 asterisks, ..., three more, an empty comment line.
    const std::string stars = "//" + std::string(70, '*');
    EXPECT_EQ(v[0], stars);
    EXPECT_EQ(v[1], stars);
    EXPECT_EQ(v[2], stars);
    EXPECT_EQ(v[3], "//");
    EXPECT_EQ(v[4], "//\t\tTWII_firmware_tuvo_TW_SUMMIT_POCKET_xxx.h TW firmware include file");
    std::size_t i = 5;
    while (i < v.size() && v[i] != "//\t\tThis file is auto created using Tuvo Utilities") ++i;
    ASSERT_LT(i + 5, v.size());
    EXPECT_EQ(v[i - 1], "//");
    EXPECT_EQ(v[i + 1], "//");
    EXPECT_EQ(v[i + 2], stars);
    EXPECT_EQ(v[i + 3], stars);
    EXPECT_EQ(v[i + 4], stars);
    EXPECT_EQ(v[i + 5], "//");
    i += 6;
    const std::vector<std::string> decl = {
        "FILE_NAME\tsfTWII_default_include = \"TWII_firmware_tuvo_TW_Pocket_325.h\";",
        "",
        "NAME snTWII_firmware_release = \"325\";",
        "NAME snTWII_firmware_date = \"April 19, 2011\";",
        "",
        "BYTE qbyTWII_default[N_H8SX1653_RAM] = ",
        "{"};
    for (const std::string &d : decl) EXPECT_EQ(v[i++], d);
    std::size_t nData = 0;
    for (; i < v.size() && v[i] != "};"; ++i, ++nData) {
        char szOfs[16];
        std::snprintf(szOfs, sizeof szOfs, "/* %8.8x */", static_cast<unsigned>(nData * 8));
        ASSERT_EQ(
            v[i], std::string(szOfs) + "\t" + [] {
                std::string s;
                for (int k = 0; k < 8; ++k) s += "0xff, ";
                return s;
            }() + "\t\t/*\t........\t*/");
    }
    EXPECT_EQ(nData, dINCLUDE_DATA_LINES);
    ASSERT_LT(i, v.size());
    EXPECT_EQ(v[i], "};");
    EXPECT_EQ(i + 1, v.size()); // "};\r\n" ends the file
}

TEST(IncludeFiles, FileBHasTheFactoryDeclarationsAndTheSameBody)
{
    std::vector<std::uint8_t> image(0x60000);
    for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>(k * 7 + (k >> 9));
    const std::string a = Write(INCLUDE_FILE_A, image, "326", "May 1, 2012");
    const std::string b = Write(INCLUDE_FILE_B, image, "326", "May 1, 2012");
    EXPECT_NE(b.find("NAME snTWII_default_firmware_comm_version = \"TW0A.00.24.00\";\r\n\r\n"
                     "NAME snTWII_default_firmware_release = \"326\";\r\n"
                     "NAME snTWII_default_firmware_date = \"May 1, 2012\";\r\n\r\n"
                     "BYTE qbyTWII_default_firmware[N_H8SX1653_RAM] = \r\n{\r\n"),
              std::string::npos);
    EXPECT_NE(a.find("sfTWII_default_include = \"TWII_firmware_tuvo_TW_Pocket_326.h\";"), std::string::npos);
    const std::string body_a = a.substr(a.find("{\r\n"));
    const std::string body_b = b.substr(b.find("{\r\n"));
    EXPECT_EQ(body_a, body_b);
    EXPECT_EQ(a.substr(0, a.find("FILE_NAME")), b.substr(0, b.find("NAME snTWII")));
}

TEST(IncludeFiles, StopsAtTheFirstFailedWrite)
{
    int nCalls = 0;
    auto fail_third = [](void *pContext, const char *, std::size_t) { return ++*static_cast<int *>(pContext) < 3; };
    const std::vector<std::uint8_t> image(0x60000, 0);
    EXPECT_FALSE(bInclude_write(fail_third, &nCalls, INCLUDE_FILE_A, image.data(), "325", "x"));
    EXPECT_EQ(nCalls, 3);
}

struct Name_case {
    const char *szPath;
    const char *szFactory;
};

class FactoryName : public ::testing::TestWithParam<Name_case> {};

TEST_P(FactoryName, PutsFactoryInFrontOfTheBaseName)
{
    char sz[300] = "unchanged";
    ASSERT_TRUE(bInclude_factory_name(GetParam().szPath, sz, sizeof sz));
    EXPECT_STREQ(sz, GetParam().szFactory);
}

INSTANTIATE_TEST_SUITE_P(Cases, FactoryName,
                         ::testing::Values(Name_case{"C:\\fw\\TWII_firmware_tuvo_TW_Pocket_325.h",
                                                     "C:\\fw\\Factory_TWII_firmware_tuvo_TW_Pocket_325.h"},
                                           Name_case{"fw.h", "Factory_fw.h"}, Name_case{"D:x.y.h", "D:Factory_x.y.h"},
                                           Name_case{"\\\\server\\share.d\\noext",
                                                     "\\\\server\\share.d\\Factory_noext"},
                                           Name_case{"a/b/c.h", "a/b/Factory_c.h"}));

TEST(FactoryNameLimits, TooLongLeavesOutputUnchanged)
{
    char sz[20] = "unchanged";
    EXPECT_FALSE(bInclude_factory_name("C:\\folder\\name.h", sz, sizeof sz));
    EXPECT_STREQ(sz, "unchanged");
}

} // namespace
