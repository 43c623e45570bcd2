// usbprobe's listing scanner: any bytes, whole or in pieces of any size, give the
// same answer, and the answer is one of the scanner's codes.
#include <cstdint>
#include <cstdlib>

#include "probes/usbprobe/usbprobe_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) return 0;
    const std::size_t piece = 1 + data[0] % 17;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const std::size_t n = size - 1;
    const int whole = iUsbprobe_scan_text(text, n);
    if (whole != USBPROBE_POCKET && whole != USBPROBE_FIRST_GEN && whole != USBPROBE_NEITHER) std::abort();
    Usbprobe_scan scan;
    Usbprobe_scan_init(&scan);
    for (std::size_t i = 0; i < n; i += piece)
        if (bUsbprobe_scan_feed(&scan, text + i, n - i < piece ? n - i : piece)) break;
    if (iUsbprobe_scan_finish(&scan) != whole) std::abort();
    return 0;
}
