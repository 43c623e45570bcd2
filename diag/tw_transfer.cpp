#include "diag/tw_transfer.h"

#include <cstdio>
#include <cstring>

#include "diag/tw_memory.h"
#include "link/loader_core.h"

namespace {

void vReport(const TW_MEM_IO &io, const char *szText)
{
    if (io.vReport) io.vReport(io.pCtx, szText);
}

bool bStopped(std::uint32_t dState)
{
    return dState == 19 || dState == 20;
}

} // namespace

std::uint32_t dTW_read_srecords(const TW_MEM_IO &io, std::uint32_t dAddress, std::uint32_t dLength)
{
    char szText[200];
    if (bTW_out_of_range_text(dAddress, dLength, szText, sizeof szText)) {
        vReport(io, szText);
        return 0;
    }
    std::uint32_t dDone = 0;
    std::uint8_t qbyPiece[dTW_PIECE];
    char szRecord[S3_LINE_ROOM];
    while (dDone < dLength) {
        const std::uint32_t dWant = dLength - dDone < dTW_PIECE ? dLength - dDone : dTW_PIECE;
        const int iGot = io.iRead ? io.iRead(io.pCtx, qbyPiece, dAddress + dDone, int(dWant)) : 0;
        if (iGot <= 0) break;
        const std::uint32_t dGot = std::uint32_t(iGot) < dWant ? std::uint32_t(iGot) : dWant;
        const int iChars = iS3_format(szRecord, qbyPiece, dAddress + dDone, dGot);
        if (iChars <= 0 || !io.bSink || !io.bSink(io.pCtx, szRecord, std::size_t(iChars))) break;
        dDone += dGot;
        const std::uint32_t dState = io.dProgress ? io.dProgress(io.pCtx, dGot) : 0;
        if (dGot < dWant || bStopped(dState)) break;
    }
    if (dDone == dLength && dLength > 0) {
        std::snprintf(szText, sizeof szText, "Read MEM - OK - Read %d bytes", int(dDone));
        vReport(io, szText);
    } else if (dDone > 0) {
        std::snprintf(szText, sizeof szText, "Read MEM - FAILED - Read %d bytes of %d bytes", int(dDone), int(dLength));
        vReport(io, szText);
    }
    return dDone;
}

std::uint32_t dTW_compare(const TW_MEM_IO &io, const char *szText, std::size_t dLength, std::uint32_t dFirst,
                          std::uint32_t dLast, bool *pbSame)
{
    if (pbSame) *pbSame = false;
    char szReport[100];
    std::uint8_t qbyRecord[S3_MAX_DATA], qbyMemory[S3_MAX_DATA];
    std::uint32_t dPos = 0, dLine = 0, dAddress = 0, dCompared = 0;
    const std::uint32_t dEnd = szText ? std::uint32_t(dLength) : 0;
    for (;;) {
        bool bFormat_error = false;
        const int n = iS3_parse_step(qbyRecord, szText ? szText : "", &dPos, dEnd, &dAddress, &dLine, &bFormat_error);
        if (bFormat_error) {
            // The malformed line is the one after the lines counted so far.
            std::snprintf(szReport, sizeof szReport, "Compare FAILED, line: %d", int(dLine + 1));
            vReport(io, szReport);
            return dCompared;
        }
        if (n <= 0) break;
        const std::uint32_t dRecord_last = dAddress + std::uint32_t(n) - 1;
        if (dAddress < dFirst || dRecord_last > dLast || dRecord_last < dAddress) continue;
        const int iGot = io.iRead ? io.iRead(io.pCtx, qbyMemory, dAddress, n) : 0;
        if (iGot != n || std::memcmp(qbyRecord, qbyMemory, std::size_t(n)) != 0) {
            std::snprintf(szReport, sizeof szReport, "Compare FAILED, line: %d", int(dLine));
            vReport(io, szReport);
            return dCompared;
        }
        dCompared += std::uint32_t(n);
        if (bStopped(io.dProgress ? io.dProgress(io.pCtx, std::uint32_t(n)) : 0)) {
            vReport(io, "Compare halted");
            return dCompared;
        }
    }
    vReport(io, "Compare OK");
    if (pbSame) *pbSame = true;
    return dCompared;
}

std::size_t dTW_page_end(const std::string &sText, std::size_t dStart)
{
    if (dStart >= sText.size()) return sText.size();
    if (sText.size() - dStart <= dTW_PAGE) return sText.size();
    const std::size_t dLimit = dStart + dTW_PAGE;
    const std::size_t dNewline = sText.rfind('\n', dLimit - 1);
    if (dNewline != std::string::npos && dNewline >= dStart) return dNewline + 1;
    return dLimit;
}

std::size_t dTW_page_back(const std::string &sText, std::size_t dStart)
{
    std::size_t p = 0;
    for (;;) {
        const std::size_t e = dTW_page_end(sText, p);
        if (e >= dStart || e >= sText.size()) return p;
        p = e;
    }
}
