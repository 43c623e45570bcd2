// The include file the header include tool makes from a fixture source
// compiles as C with the host's gcc and declares the source's functions.
// Native only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files_core.h"

namespace {

namespace fs = std::filesystem;

const std::string B = "//****************************************************************************\r\n";

TEST(HeaderIncludeCompile, PrototypesDeclareTheSourcesFunctions)
{
    if (std::system("gcc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no host gcc";
    const fs::path dir = fs::temp_directory_path() / "wt_header_include";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A source in the house style: each function's header line sits between
    // two double banners, its body follows. Two qualifying headers, one header closed by a single banner
    // line (skipped) and a static helper without banners.
    const std::string src = "#include <stdint.h>\r\n"
                            "typedef uint32_t u32;\r\n"
                            "static int helper(int x) { return x * 2; }\r\n" +
                            B + B + "u32 wt_answer(void)\r\n" + B + B + "{\r\n  return 42u;\r\n}\r\n" + B + B +
                            "int wt_add(int a,\r\n           int b\r\n          )\r\n" + B + B +
                            "{\r\n  return helper(a) + b;\r\n}\r\n" + B + B + "int wt_skipped(void)\r\n" + B +
                            "{ return 0; }\r\n";
    std::vector<char> out(Header_include_capacity(src.size()));
    const std::size_t n = Header_include_scan(src.data(), src.size(), out.data(), out.size());
    ASSERT_GT(n, 0u);
    {
        std::ofstream o(dir / "src.c", std::ios::binary);
        o << src;
        std::ofstream h(dir / "protos.h", std::ios::binary);
        h.write(out.data(), static_cast<std::streamsize>(n));
        std::ofstream m(dir / "main.c");
        m << "#include <stdint.h>\ntypedef uint32_t u32;\n#include \"protos.h\"\n"
             "int main(void) { return (int)wt_answer() + wt_add(1, 2) == 46 ? 0 : 1; }\n";
    }
    const std::string log = (dir / "gcc.log").string();
    // -Werror=implicit-function-declaration: main.c only links when the
    // prototypes are there.
    const std::string cmd =
        "cd '" + dir.string() +
        "' && gcc -std=c11 -Wall -Werror -Werror=implicit-function-declaration -o prog main.c src.c 2>'" + log +
        "' && ./prog";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string protos(out.data(), n);
    EXPECT_EQ(protos.find("wt_skipped"), std::string::npos);
    EXPECT_NE(protos.find("u32 wt_answer(void);"), std::string::npos);
    EXPECT_NE(protos.find("          );"), std::string::npos);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

} // namespace
