#pragma once
// Driver listing scanner of usbprobe: decides from a listing, fed in pieces of
// any size, whether it names the Pocket handpiece's driver or the first-generation
// driver. Memory use is bounded by the longest search word, not by line length.
#include <cstddef>
#include <cstdint>

// Exit codes of usbprobe.
enum Usbprobe_code : int {
    USBPROBE_POCKET = 0,    // a line contains "TUVO1653"
    USBPROBE_FIRST_GEN = 1, // a line contains "KRV_IIA"
    USBPROBE_NEITHER = 2,   // the file was read and no line contains either word
    USBPROBE_MISSING = 3,   // no file exists under the path
    USBPROBE_ERROR = 4,     // no argument, or reading failed
};

// Scanner state across pieces. A line ends at "\n", "\r" or "\r\n". Listings
// saved as UTF-16 (with a byte order mark, as Windows tools write them) are
// read as text too, and so are UTF-16 listings without the mark (told by a NUL
// byte beside the first ASCII character).
struct Usbprobe_scan {
    // Bytes of the current line still able to start a match: the last
    // (longest word - 1) bytes, upper-cased.
    char qbyTail[16];
    unsigned dTail;
    bool bLine_has_tuvo;
    bool bLine_has_krv;
    bool bAfter_cr; // the previous byte was "\r" (a following "\n" ends nothing)
    int iDecision;  // -1 while undecided, else USBPROBE_POCKET or USBPROBE_FIRST_GEN
    // Text encoding, from the byte order mark or the first two bytes: 0 not yet known, 1 bytes
    // (ANSI or UTF-8), 2 UTF-16 little-endian, 3 UTF-16 big-endian.
    int iEncoding;
    unsigned char qbyPending[2]; // bytes held back until the encoding or a code unit is whole
    unsigned dPending;
};

void Usbprobe_scan_init(Usbprobe_scan *pScan);
// Feeds a piece of the listing; answers true once the decision is made
// (further pieces are not needed).
bool bUsbprobe_scan_feed(Usbprobe_scan *pScan, const char *pData, size_t dLength);
// Ends the listing; answers the exit code for a listing that was read whole.
int iUsbprobe_scan_finish(Usbprobe_scan *pScan);
// Whole-buffer helper: the exit code of a listing held in memory.
int iUsbprobe_scan_text(const char *pData, size_t dLength);
