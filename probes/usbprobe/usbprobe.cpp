// Process entry of usbprobe: one argument, the path of a driver listing; the
// answer is the exit code (see usbprobe_scan.h).
#include "probes/usbprobe/usbprobe_main.h"

int wmain(int argc, wchar_t **argv)
{
    return Usbprobe_run(argc, argv);
}
