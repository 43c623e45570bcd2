// The include files compile as C with the host compiler and hold the image.
// Native only: needs the host's gcc.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/include_file.h"

namespace {

namespace fs = std::filesystem;

bool File_sink(void *pContext, const char *p, std::size_t n)
{
    return std::fwrite(p, 1, n, static_cast<std::FILE *>(pContext)) == n;
}

void Write_file(const fs::path &path, int iWhich, const std::vector<std::uint8_t> &image)
{
    std::FILE *f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(bInclude_write(File_sink, f, iWhich, image.data(), "325", "April 19, 2011"));
    ASSERT_EQ(std::fclose(f), 0);
}

// Compiles a C program that includes the file and writes the array (and the
// texts) out; returns what it wrote.
std::string Compile_and_dump(const fs::path &dir, const fs::path &include, const char *szArray,
                             const std::vector<const char *> &texts)
{
    const fs::path c = dir / "dump.c";
    {
        std::ofstream o(c);
        o << "#include <stdio.h>\n"
             "typedef char FILE_NAME[300];\ntypedef char NAME[26];\ntypedef unsigned char BYTE;\n"
             "#define N_H8SX1653_RAM 0x60000\n"
             "#include \""
          << include.string()
          << "\"\n"
             "int main(int argc, char** argv) {\n"
             "  FILE* f = fopen(argv[1], \"wb\");\n"
             "  if (!f) return 1;\n"
             "  fwrite("
          << szArray << ", 1, sizeof " << szArray << ", f);\n";
        for (const char *sz : texts) o << "  fputs(" << sz << ", f);\n";
        o << "  return fclose(f) != 0;\n"
             "}\n";
    }
    const fs::path exe = dir / "dump";
    const fs::path out = dir / "dump.bin";
    const std::string cmd = "gcc -std=c11 -Wall -Werror -o '" + exe.string() + "' '" + c.string() + "' 2>'" +
                            (dir / "gcc.log").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(std::system(("'" + exe.string() + "' '" + out.string() + "'").c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class IncludeCompile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("gcc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no host gcc";
        dir_ = fs::temp_directory_path() /
               ("wt_include_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Every byte value, including those that spell comment marks.
        image_.resize(0x60000);
        std::uint32_t d = 0x1234567;
        for (auto &by : image_) {
            d = d * 1103515245u + 12345u;
            by = static_cast<std::uint8_t>(d >> 16);
        }
        const char *szMarks = "*/ /* */*/**//";
        for (std::size_t k = 0; szMarks[k]; ++k) image_[0x100 + k] = static_cast<std::uint8_t>(szMarks[k]);
    }
    void TearDown() override
    {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
    std::vector<std::uint8_t> image_;
};

TEST_F(IncludeCompile, FileBCompilesAndHoldsTheImage)
{
    const fs::path b = dir_ / "Factory_fw.h";
    Write_file(b, INCLUDE_FILE_B, image_);
    const std::string out = Compile_and_dump(
        dir_, b, "qbyTWII_default_firmware",
        {"snTWII_default_firmware_comm_version", "snTWII_default_firmware_release", "snTWII_default_firmware_date"});
    ASSERT_GE(out.size(), image_.size());
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), reinterpret_cast<const std::uint8_t *>(out.data())));
    EXPECT_EQ(out.substr(image_.size()), "TW0A.00.24.00325April 19, 2011");
}

TEST_F(IncludeCompile, FileACompilesAndHoldsTheImageAndTexts)
{
    const fs::path a = dir_ / "fw.h";
    Write_file(a, INCLUDE_FILE_A, image_);
    const std::string out = Compile_and_dump(dir_, a, "qbyTWII_default", {"sfTWII_default_include"});
    ASSERT_EQ(out.size(), image_.size() + std::string("TWII_firmware_tuvo_TW_Pocket_325.h").size());
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), reinterpret_cast<const std::uint8_t *>(out.data())));
    EXPECT_EQ(out.substr(image_.size()), "TWII_firmware_tuvo_TW_Pocket_325.h");
}

} // namespace
