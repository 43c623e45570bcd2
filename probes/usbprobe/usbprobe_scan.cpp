// Streaming scan of a driver listing for the two driver names.
#include "probes/usbprobe/usbprobe_scan.h"

#include <cstring>

namespace {

constexpr char szWord_tuvo[] = "TUVO1653";
constexpr char szWord_krv[] = "KRV_IIA";
constexpr unsigned dLongest = sizeof szWord_tuvo - 1;
static_assert(dLongest <= sizeof(Usbprobe_scan{}.qbyTail), "window fits the longest word");

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool tail_ends_with(const Usbprobe_scan *pScan, const char *szWord, size_t dWord)
{
    // The window is the tail plus the byte just added (already appended).
    if (pScan->dTail < dWord) return false;
    return std::memcmp(pScan->qbyTail + pScan->dTail - dWord, szWord, dWord) == 0;
}

// Ends the current line: the first line holding either word decides, and
// "TUVO1653" is tested first within a line.
bool end_line(Usbprobe_scan *pScan)
{
    if (pScan->bLine_has_tuvo)
        pScan->iDecision = USBPROBE_POCKET;
    else if (pScan->bLine_has_krv)
        pScan->iDecision = USBPROBE_FIRST_GEN;
    pScan->dTail = 0;
    pScan->bLine_has_tuvo = false;
    pScan->bLine_has_krv = false;
    return pScan->iDecision >= 0;
}

} // namespace

void Usbprobe_scan_init(Usbprobe_scan *pScan)
{
    std::memset(pScan, 0, sizeof *pScan);
    pScan->iDecision = -1;
}

namespace {

// One character of the line (a byte, or a UTF-16 code unit mapped to a byte:
// code units beyond ASCII become a byte that matches nothing).
bool feed_char(Usbprobe_scan *pScan, char c);

} // namespace

bool bUsbprobe_scan_feed(Usbprobe_scan *pScan, const char *pData, size_t dLength)
{
    if (pScan->iDecision >= 0) return true;
    size_t i = 0;
    // The byte order mark decides the encoding; it needs the first two bytes.
    while (pScan->iEncoding == 0 && i < dLength) {
        pScan->qbyPending[pScan->dPending++] = static_cast<unsigned char>(pData[i++]);
        if (pScan->dPending < 2) continue;
        unsigned char b0 = pScan->qbyPending[0], b1 = pScan->qbyPending[1];
        pScan->dPending = 0;
        if (b0 == 0xFF && b1 == 0xFE) {
            pScan->iEncoding = 2;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            pScan->iEncoding = 3;
        } else if (b0 != 0 && b0 < 0x80 && b1 == 0) {
            // No byte order mark, but an ASCII character in a 16-bit unit: UTF-16
            // as some tools save it (8-bit text holds no NUL bytes).
            pScan->iEncoding = 2;
            if (feed_char(pScan, static_cast<char>(b0))) return true;
        } else if (b0 == 0 && b1 != 0 && b1 < 0x80) {
            pScan->iEncoding = 3;
            if (feed_char(pScan, static_cast<char>(b1))) return true;
        } else {
            pScan->iEncoding = 1;
            if (feed_char(pScan, static_cast<char>(b0)) || feed_char(pScan, static_cast<char>(b1))) return true;
        }
    }
    if (pScan->iEncoding == 1) {
        for (; i < dLength; ++i)
            if (feed_char(pScan, pData[i])) return true;
        return false;
    }
    for (; i < dLength; ++i) {
        pScan->qbyPending[pScan->dPending++] = static_cast<unsigned char>(pData[i]);
        if (pScan->dPending < 2) continue;
        pScan->dPending = 0;
        unsigned wUnit = pScan->iEncoding == 2 ? (pScan->qbyPending[0] | (pScan->qbyPending[1] << 8))
                                               : ((pScan->qbyPending[0] << 8) | pScan->qbyPending[1]);
        char c = wUnit < 0x80 ? static_cast<char>(wUnit) : '\x01';
        if (feed_char(pScan, c)) return true;
    }
    return false;
}

namespace {

bool feed_char(Usbprobe_scan *pScan, char c)
{
    {
        if (c == '\n') {
            bool bWas_cr = pScan->bAfter_cr;
            pScan->bAfter_cr = false;
            if (bWas_cr) return false; // second half of "\r\n": the line already ended
            return end_line(pScan);
        }
        if (c == '\r') {
            pScan->bAfter_cr = true;
            return end_line(pScan);
        }
        pScan->bAfter_cr = false;
        // Keep a window of the last dLongest upper-cased bytes of the line.
        // (A NUL byte is ordinary line content and matches nothing.)
        if (pScan->dTail == dLongest) {
            std::memmove(pScan->qbyTail, pScan->qbyTail + 1, dLongest - 1);
            --pScan->dTail;
        }
        pScan->qbyTail[pScan->dTail++] = upper(c);
        if (tail_ends_with(pScan, szWord_tuvo, sizeof szWord_tuvo - 1)) pScan->bLine_has_tuvo = true;
        if (tail_ends_with(pScan, szWord_krv, sizeof szWord_krv - 1)) pScan->bLine_has_krv = true;
    }
    return false;
}

} // namespace

int iUsbprobe_scan_finish(Usbprobe_scan *pScan)
{
    // A lone first byte (a one-byte file) is ordinary text.
    if (pScan->iDecision < 0 && pScan->iEncoding == 0 && pScan->dPending == 1)
        feed_char(pScan, static_cast<char>(pScan->qbyPending[0]));
    if (pScan->iDecision < 0) end_line(pScan); // a last line without a line end
    return pScan->iDecision >= 0 ? pScan->iDecision : USBPROBE_NEITHER;
}

int iUsbprobe_scan_text(const char *pData, size_t dLength)
{
    Usbprobe_scan scan;
    Usbprobe_scan_init(&scan);
    bUsbprobe_scan_feed(&scan, pData, dLength);
    return iUsbprobe_scan_finish(&scan);
}
