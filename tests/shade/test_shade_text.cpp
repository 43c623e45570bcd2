// Shade table text: the lines of the rendered text, the 50000-character
// bound, and the text of every built-in default table compiled by the host
// gcc as a C initialiser of the table's layout, whose compiled fields equal
// the table's at the printed precision.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/default_images.h"
#include "shade/shade_text.h"

namespace {

namespace fs = std::filesystem;

std::string Render(TUVO_SHADE &t, int iMaterial)
{
    std::vector<char> sz(SHADE_TEXT_MAX + 1, 0);
    const size_t n = dShade_table_text(sz.data(), sz.size(), t, iMaterial);
    EXPECT_EQ(n, std::strlen(sz.data()));
    return std::string(sz.data(), n);
}

std::unique_ptr<TUVO_SHADE> Table(uint32_t tStyle)
{
    auto t = std::make_unique<TUVO_SHADE>();
    std::memset(t.get(), 0, sizeof *t);
    std::strcpy(t->snRelease, "TST 1.0");
    t->tStyle = tStyle;
    return t;
}

bool Has_line(const std::string &s, const std::string &line)
{
    return s.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(Shade_text, Style_line_names_the_interpolation_bits_and_one_method)
{
    const struct {
        uint32_t t;
        const char *sz;
    } q[] = {
        {0, "/* tStyle\t*/\t,"},
        {0x4000, "/* tStyle\t*/\tSHADE_STYLE_MATCH_LCH,"},
        {0x5000, "/* tStyle\t*/\tSHADE_STYLE_MATCH_DELTA,"},
        {0x6000, "/* tStyle\t*/\tSHADE_STYLE_MATCH_BEST_FIT,"},
        {0x2070, "/* tStyle\t*/\tSHADE_STYLE_INTERPOLATE_TENTH  |  SHADE_STYLE_INTERPOLATE_HALF  |  "
                 "SHADE_STYLE_INTERPOLATE_HALF_LIMITED  |  SHADE_STYLE_MATCH_BEST_FIT,"},
        {0x20, "/* tStyle\t*/\tSHADE_STYLE_INTERPOLATE_HALF,"},
    };
    for (const auto &c : q) {
        auto t = Table(c.t);
        const std::string s = Render(*t, 1);
        EXPECT_TRUE(Has_line(s, c.sz)) << c.t;
    }
}

TEST(Shade_text, Heading_release_types_and_verify_lines)
{
    auto t = Table(0x2000);
    t->qwParm_type[0] = 0x0001;
    t->qwParm_type[1] = 0x0010;
    t->fSum_max = 12.5f;
    t->qfUncommon_weight[16] = -0.25f;
    t->qqfVerify[1][0] = 2.25f;
    t->Hysteresis = 0.5f;
    t->qHeritage[0].qf[11] = 62.5f; // Parm row, "In"
    const std::string s = Render(*t, 2);
    EXPECT_EQ(s.rfind("//------------------------------------------\r\n//\r\n// Ceramic Verify\r\n//\r\n", 0), 0u);
    EXPECT_TRUE(Has_line(s, "/* snRelease\t*/\t\"TST 1.0\","));
    EXPECT_TRUE(Has_line(s, "/* fSum_max\t*/\t12.50f,"));
    EXPECT_TRUE(Has_line(s, "/* Sum(NormUncomm)\t*/\t-0.25f,"));
    EXPECT_TRUE(Has_line(s, "/* Parm_In\t*/\t0x0001,\t//\tIGNORE"));
    EXPECT_TRUE(Has_line(s, "/* Parm_L\t*/\t0x0010,\t//"));
    EXPECT_TRUE(Has_line(s, "/*\tqbyN1[2] */\t0, 0,"));
    EXPECT_TRUE(Has_line(s, "// Table of Heritage Parameters"));
    EXPECT_TRUE(Has_line(s, "// Table of TriadHeritage Block Common Parameters"));
    EXPECT_NE(s.find("\r\n/* A1\tParm\t*/\t62.50f,\t 0.00f,\t"), std::string::npos);
    EXPECT_TRUE(Has_line(s, "/* Good\t*/\t2.2f,\t0.0f,\t0.0f,\t0.0f,") ||
                Has_line(s, "/* Good\t*/\t2.3f,\t0.0f,\t0.0f,\t0.0f,"));
    EXPECT_TRUE(Has_line(s, "/* Hysteresis */\t0.5f,"));
    EXPECT_TRUE(Has_line(s, "/* LCH_dist   */\t0.0f,"));
    EXPECT_NE(s.find("\r\n//\t\t400\t410\t420"), std::string::npos);
    EXPECT_NE(s.find("\r\n/* GainRing\t*/\t0.00000000f,\t"), std::string::npos);
    EXPECT_NE(s.find("0.00000000f,\t//\r\n"), std::string::npos) << "the closing comment behind the last gain";
    EXPECT_EQ(s.size() >= 4 ? s.substr(s.size() - 8) : s, "//\r\n//\r\n");
}

TEST(Shade_text, Lch_table_clears_only_the_heritage_common_matrix)
{
    auto t = Table(0x4000);
    t->qqwHeritage_common[2][3] = 77;
    t->qqwTriad_common[4][5] = 88;
    t->qTriad[0].qf[7] = 3.5f;
    const std::string s = Render(*t, 0);
    EXPECT_EQ(t->qqwHeritage_common[2][3], 0) << "the program's copy is cleared";
    EXPECT_EQ(t->qqwTriad_common[4][5], 88);
    EXPECT_EQ(s.find("77,"), std::string::npos);
    EXPECT_NE(s.find("88,"), std::string::npos);
    EXPECT_TRUE(Has_line(s, "// Table of Heritage Parameters, LCH Method"));
    EXPECT_TRUE(Has_line(s, "// Table of TriadHeritage Block Parameters, LCH Method"));
    EXPECT_TRUE(Has_line(s, "// \t\tC\tL\tHMax\tHhi\tH\tHlo\tHMin"));
    EXPECT_TRUE(Has_line(s, "/*  P[0]C,L\t*/\t 3.50f,\t 0.00f,"));
    EXPECT_TRUE(Has_line(s, "/*  P[12]C,L\t*/\t 0.00f,\t 0.00f,"));
    EXPECT_EQ(s.find("\tMin\t*/"), std::string::npos) << "no parameter rows in an LCH table";

    auto p = Table(0x1000);
    p->qqwHeritage_common[2][3] = 77;
    const std::string sp = Render(*p, 0);
    EXPECT_EQ(p->qqwHeritage_common[2][3], 77) << "a parameter table is not changed";
    EXPECT_NE(sp.find("77,"), std::string::npos);
}

TEST(Shade_text, Text_stays_within_its_bound_in_whole_pieces)
{
    auto t = Table(0x2000);
    std::vector<char> big(SHADE_TEXT_MAX + 1, 0);
    const size_t n = dShade_table_text(big.data(), big.size(), *t, 0);
    ASSERT_GT(n, 1000u);
    for (size_t cap : {size_t(100), size_t(1001), n, n + 1}) {
        std::vector<char> sz(cap, 0);
        const size_t m = dShade_table_text(sz.data(), cap, *t, 0);
        EXPECT_LT(m, cap);
        EXPECT_EQ(m, std::strlen(sz.data()));
        if (cap > n)
            EXPECT_EQ(m, n);
        else
            EXPECT_LT(m, n);
        EXPECT_EQ(std::string(big.data(), m), std::string(sz.data(), m)) << "a prefix of the whole text";
    }
    // Appending to text already there, and never beyond the 50000 characters.
    std::vector<char> huge(SHADE_TEXT_MAX * 2, 0);
    std::memset(huge.data(), 'x', SHADE_TEXT_MAX - 100);
    const size_t k = dShade_table_text(huge.data(), huge.size(), *t, 0);
    EXPECT_LE(k, SHADE_TEXT_MAX);
    EXPECT_GT(k, SHADE_TEXT_MAX - 100);
}

TEST(Shade_text, Release_name_is_quoted_safely)
{
    char sn[25] = {};
    std::memcpy(sn, "A\"B\\C\x01", 6);
    char sz[101];
    vShade_release_literal(sn, sz);
    EXPECT_STREQ(sz, "A\\\"B\\\\C\\001");
    char full[25];
    std::memset(full, 'R', sizeof full); // no terminator: the 25 bytes only
    vShade_release_literal(full, sz);
    EXPECT_EQ(std::string(sz), std::string(25, 'R'));
}

// The table's layout in C, as the firmware's source declares it.
constexpr const char *szDECLARATION =
    "#include <stdint.h>\n#include <stdio.h>\n"
    "#define SHADE_STYLE_INTERPOLATE_TENTH 0x10\n#define SHADE_STYLE_INTERPOLATE_HALF 0x20\n"
    "#define SHADE_STYLE_INTERPOLATE_HALF_LIMITED 0x40\n#define SHADE_STYLE_MATCH_DELTA 0x1000\n"
    "#define SHADE_STYLE_MATCH_BEST_FIT 0x2000\n#define SHADE_STYLE_MATCH_LCH 0x4000\n"
    "typedef struct { float qf[33]; } SHADE_RECORD;\n"
    "typedef struct {\n  char snRelease[25];\n  uint32_t tStyle;\n"
    "  float fSum_min, fSum_max, fUncommon_min, fUncommon_max;\n"
    "  float fDeltaE_max, fDeltaE_max_lower, fDeltaE_best_match, fDeltaE_both_match;\n"
    "  float qfDelta_weight[17];\n  float qfUncommon_weight[17];\n  uint16_t qwParm_type[11];\n"
    "  uint8_t qbyN1[2];\n  float Offset[31];\n  float GainInner[31];\n  float GainRing[31];\n"
    "  uint16_t qqwHeritage_common[16][16];\n  SHADE_RECORD qHeritage[16];\n"
    "  uint16_t qqwTriad_common[29][29];\n  uint8_t qbyN2[2];\n  SHADE_RECORD qTriad[29];\n"
    "  float qqfVerify[3][4];\n  float Hysteresis;\n  float LCH_dist;\n} TUVO_SHADE;\n"
    "_Static_assert(sizeof(TUVO_SHADE) == 8788, \"layout\");\n";

float At(const char *fmt, float f)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, fmt, static_cast<double>(f));
    return std::strtof(sz, nullptr);
}

void Expect_run(const char *szWhat, const float *a, const float *b, int n, const char *fmt)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != At(fmt, b[i])) {
            ADD_FAILURE() << szWhat << "[" << i << "]: compiled " << a[i] << ", source " << b[i] << " printed as "
                          << fmt;
            return;
        }
}

TEST(Shade_text, Default_tables_compile_as_c_and_keep_their_fields)
{
    if (std::system("gcc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no host gcc";
    const fs::path dir = fs::temp_directory_path() / "wt_shade_text";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const DEFAULT_IMAGES &im = Default_images();
    std::vector<TUVO_SHADE> qSource;
    for (int v = 0; v < 2; ++v)
        for (int m = 0; m < SHADE_TABLES; ++m) qSource.push_back(v == 0 ? im.qTW_shade[m] : im.qTWII_shade[m]);
    std::ofstream c(dir / "tables.c", std::ios::binary);
    c << szDECLARATION;
    for (size_t k = 0; k < qSource.size(); ++k) {
        const std::string s = Render(qSource[k], static_cast<int>(k % SHADE_TABLES));
        std::ofstream(dir / ("table" + std::to_string(k) + ".txt"), std::ios::binary) << s;
        c << "static const TUVO_SHADE t" << k << " = {\n#include \"table" << k << ".txt\"\n};\n";
    }
    c << "int main(int argc, char** argv) {\n  (void)argc;\n  FILE* f = fopen(argv[1], \"wb\");\n  if (!f) return 1;\n";
    for (size_t k = 0; k < qSource.size(); ++k) c << "  fwrite(&t" << k << ", sizeof t" << k << ", 1, f);\n";
    c << "  return fclose(f) == 0 ? 0 : 1;\n}\n";
    c.close();
    const std::string log = (dir / "gcc.log").string();
    const std::string cmd = "cd '" + dir.string() +
                            "' && gcc -std=c11 -Wall -Wextra -Wno-missing-braces -Wno-missing-field-initializers "
                            "-Werror -o tables tables.c 2>'" +
                            log + "' && ./tables tables.bin";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << std::ifstream(log).rdbuf();
    std::ifstream bin(dir / "tables.bin", std::ios::binary);
    std::vector<TUVO_SHADE> qCompiled(qSource.size());
    bin.read(reinterpret_cast<char *>(qCompiled.data()),
             static_cast<std::streamsize>(qCompiled.size() * sizeof(TUVO_SHADE)));
    ASSERT_EQ(bin.gcount(), static_cast<std::streamsize>(qCompiled.size() * sizeof(TUVO_SHADE)));

    for (size_t k = 0; k < qSource.size(); ++k) {
        SCOPED_TRACE("table " + std::to_string(k));
        const TUVO_SHADE &a = qCompiled[k];
        const TUVO_SHADE &b = qSource[k]; // as rendered (an LCH table's Heritage matrix cleared)
        EXPECT_EQ(std::memcmp(a.snRelease, b.snRelease, sizeof a.snRelease), 0);
        EXPECT_EQ(a.tStyle, b.tStyle);
        Expect_run("limits", &a.fSum_min, &b.fSum_min, 8, "%5.2f");
        Expect_run("delta weights", a.qfDelta_weight, b.qfDelta_weight, DELTAS, "%5.2f");
        Expect_run("uncommon weights", a.qfUncommon_weight, b.qfUncommon_weight, DELTAS, "%5.2f");
        EXPECT_EQ(std::memcmp(a.qwParm_type, b.qwParm_type, sizeof a.qwParm_type), 0);
        Expect_run("Offset", a.qfOffset, b.qfOffset, 31, "%8.8f");
        Expect_run("GainInner", a.qfGain_inner, b.qfGain_inner, 31, "%8.8f");
        Expect_run("GainRing", a.qfGain_ring, b.qfGain_ring, 31, "%8.8f");
        EXPECT_EQ(std::memcmp(a.qqwHeritage_common, b.qqwHeritage_common, sizeof a.qqwHeritage_common), 0);
        EXPECT_EQ(std::memcmp(a.qqwTriad_common, b.qqwTriad_common, sizeof a.qqwTriad_common), 0);
        Expect_run("Heritage records", a.qHeritage[0].qf, b.qHeritage[0].qf, 33 * HERITAGE_SHADES, "%5.2f");
        Expect_run("Triad records", a.qTriad[0].qf, b.qTriad[0].qf, 33 * TRIAD_SHADES, "%5.2f");
        Expect_run("verify ranges", a.qqfVerify[0], b.qqfVerify[0], 12, "%3.1f");
        Expect_run("Hysteresis", &a.Hysteresis, &b.Hysteresis, 1, "%3.1f");
        Expect_run("LCH_dist", &a.LCH_dist, &b.LCH_dist, 1, "%3.1f");
        EXPECT_EQ(a.qbyN1[0] | a.qbyN1[1] | a.qbyN2[0] | a.qbyN2[1], 0);
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

} // namespace
