// Helper program of the memory tests: damages a guard and answers No.
#include "base/memory.h"
#include "base/message_box.h"

#include <cstdio>

int main()
{
    pfnShell_message_box_replace([](HWND, const char *, const char *, UINT) {
        std::printf("question asked\n");
        std::fflush(stdout);
        return IDNO;
    });
    auto *qby = static_cast<unsigned char *>(Mem_alloc(nullptr, 4, "Child"));
    qby[4] = 0;
    Mem_free(&qby);
    std::printf("carried on\n");
    return 0;
}
