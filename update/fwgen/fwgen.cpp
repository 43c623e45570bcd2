// Build-time generator of the built-in firmware container's include files.
//
//   fwgen <file A> <file B>
//
// Writes the stand-in firmware image as the two include files, in exactly the
// form the program's "write include files" command produces. The container is
// compiled from file A; file B is the factory variant.
#include <cstdio>
#include <vector>

#include "update/include_file.h"
#include "update/standin_image.h"
#if WT_FWGEN_MODEL_DEFAULTS
#include "model/default_images.h"
#endif

namespace {
bool bFile_sink(void *pContext, const char *p, std::size_t n)
{
    return std::fwrite(p, 1, n, static_cast<std::FILE *>(pContext)) == n;
}

bool bWrite(const char *szPath, int iWhich, const std::uint8_t *qbyImage)
{
    std::FILE *f = std::fopen(szPath, "wb");
    if (!f) {
        std::fprintf(stderr, "fwgen: can't create %s\n", szPath);
        return false;
    }
    const bool bOk = bInclude_write(bFile_sink, f, iWhich, qbyImage, szSTANDIN_RELEASE, szSTANDIN_DATE);
    const bool bClosed = std::fclose(f) == 0;
    if (!bOk || !bClosed) std::fprintf(stderr, "fwgen: can't write %s\n", szPath);
    return bOk && bClosed;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fwgen <include file A> <include file B>\n");
        return 2;
    }
    std::vector<std::uint8_t> image(0x60000);
#if WT_FWGEN_MODEL_DEFAULTS
    // The program's own default TWII setup image, as the boot loader looks for it.
    vStandin_image_setup(image.data(), &Default_images().TWII_setup_image);
#else
    vStandin_image(image.data());
#endif
    return bWrite(argv[1], INCLUDE_FILE_A, image.data()) && bWrite(argv[2], INCLUDE_FILE_B, image.data()) ? 0 : 1;
}
