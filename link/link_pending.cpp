// The link for a program that has no device transport yet. The transport work
// replaces this file: it keeps the link record, answers every open with a clear
// "no transport" status, reports no handpiece events and closes nothing harmful.
#include "link/host.h"
#include "link/link.h"
#include "link/renesas.h"

#include <cstdio>
#include <cstring>

namespace {

void vReset_record(KRV_COMM *lpLink)
{
    std::memset(lpLink, 0, sizeof *lpLink);
    lpLink->dSize = sizeof(KRV_COMM);
    lpLink->hUSB = INVALID_HANDLE_VALUE;
    lpLink->hRS232 = INVALID_HANDLE_VALUE;
    std::snprintf(lpLink->szStatus, sizeof lpLink->szStatus, "%s", "Ports closed, not interfaced");
}

KRV_COMM Closed_record()
{
    KRV_COMM comm;
    vReset_record(&comm);
    return comm;
}

bool bHandle_open(HANDLE h)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

struct Renesas_text {
    std::uint32_t dCode;
    const char *szText;
};
constexpr Renesas_text qRenesas_texts[] = {
    {1, "Read range overlap"},
    {2, "Read Timeout"},
    {3, "Read, unknown failure"},
    {4, "Write range overlap"},
    {5, "Write timeout"},
    {6, "Write unknown failure"},
    {7, "Command failed execute"},
    {8, "Unknown command"},
    {9, "Wrong device interface"},
    {11, "USB port not available"},
    {12, "USB transfer interrupted"},
    {13, "USB Incorrect Block Address"},
    {14, "Target Failure"},
    {15, "Flash Initialization failed"},
    {16, "Flash Write Failed"},
    {17, "Incorrect response for Flash Write"},
    {18, "Flash Erase failed"},
    {19, "Selection of Flash Block for Erase failed"},
    {20, "Incorrect response for Flash Write"},
    {21, "Selection of Flash Block for programing failed"},
    {22, "Flash Selection processing error"},
    {23, "Flash Read Failed"},
    {24, "Flash Compare Failed"},
    {25, "Flash Address out of range"},
    {28, "USB handle not opened"},
    {29, "Data buffer pointer is NULL "},
    {30, "Error buffer pointer is NULL"},
    {31, "USB handle not opened"},
    {32, "FLASH query responce failed"},
    {33, "FLASH incorrect query responce"},
    {34, "Invalid device Handle"},
};

} // namespace

KRV_COMM Main_comm = Closed_record();
KRV_COMM *lpComm = nullptr;
std::uint32_t bReport_errors = 0;
char szUSB_last_error[500];
std::uint32_t dRenesas_error = 0;

std::uint32_t iLink_search(KRV_COMM *lpLink)
{
    if (!lpLink) {
        MessageBoxA(nullptr, "lpComm not defined", "ERROR", MB_ICONHAND | MB_TOPMOST);
        return 3;
    }
    lpComm = lpLink;
    if (lpLink->dSize != sizeof(KRV_COMM)) {
        std::snprintf(lpLink->szStatus, sizeof lpLink->szStatus, "%s",
                      "Internal errror\r\nsizeof(KRV_COMM) != dSize");
        lpLink->tLink = LINK_ERR_SIZE | LINK_NOT_FOUND;
        return 3;
    }
    if (lpLink->tLink & LINK_SUSPENDED) return 4;
    // No transport: every port attempt ends at once without a link.
    lpLink->tLink = LINK_NOT_FOUND | (lpLink->iPort == LINK_PORT_USB ? LINK_TRY_USB : 0);
    std::snprintf(lpLink->szStatus, sizeof lpLink->szStatus, "%s",
                  "No device transport in this build");
    return 3;
}

void vUSB_close()
{
    if (!lpComm || lpComm->dSize != sizeof(KRV_COMM)) return;
    if (bHandle_open(lpComm->hUSB)) CloseHandle(lpComm->hUSB);
    lpComm->hUSB = INVALID_HANDLE_VALUE;
}

void vLink_close()
{
    if (!lpComm || lpComm->dSize != sizeof(KRV_COMM)) return;
    vUSB_close();
    if (bHandle_open(lpComm->hRS232)) CloseHandle(lpComm->hRS232);
    vReset_record(lpComm);
}

std::uint32_t iHost_poll(std::uint32_t)
{
    return 0;
}

void szRenesas_error(char *szText, std::uint32_t dSize)
{
    if (!szText || dSize == 0) return;
    for (const Renesas_text &entry : qRenesas_texts) {
        if (entry.dCode == dRenesas_error) {
            std::snprintf(szText, dSize, "%s", entry.szText);
            return;
        }
    }
    std::snprintf(szText, dSize, "Unknown Failure: %u", static_cast<unsigned>(dRenesas_error));
}

void vRenesas_report(HWND hWnd, std::uint32_t dBlock)
{
    char szText[200];
    char szMessage[300];
    szRenesas_error(szText, sizeof szText);
    if (dBlock < 15) {
        std::size_t n = std::strlen(szText);
        std::snprintf(szText + n, sizeof szText - n, " - Block = %u", static_cast<unsigned>(dBlock));
    }
    if (bReport_errors) {
        std::snprintf(szMessage, sizeof szMessage, "%s\r\n\r\nContinue to report errors?", szText);
        if (MessageBoxA(nullptr, szMessage, "Renesas USB error", MB_YESNO | MB_ICONHAND | MB_TOPMOST) == IDNO)
            bReport_errors = 0;
    }
    if (hWnd) SetDlgItemTextA(hWnd, 5367, szText);
}
