#include "app/structures_common.h"

#include <cstdio>

#include "link/loader.h"
#include "link/xfer.h"
#include "resources/shell_ids.h"

namespace {
bool bOpen(HANDLE h)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}
} // namespace

KRV_COMM *lpStruct_link()
{
    if (!lpComm || lpComm->dSize != sizeof(KRV_COMM)) return nullptr;
    return bOpen(lpComm->hUSB) || bOpen(lpComm->hRS232) ? lpComm : nullptr;
}

bool bStruct_link_status(char *szOut, std::size_t cap)
{
    KRV_COMM *p = lpStruct_link();
    if (!p) {
        std::snprintf(szOut, cap, "%s",
                      lpComm && bOpen(lpComm->hUSB) ? "USB Not Interfaced" : "Local Only, Not Interfaced");
        return false;
    }
    if (!(p->tLink & LINK_UP))
        std::snprintf(szOut, cap, "Status interface UNKNOWN");
    else if (bOpen(p->hUSB))
        std::snprintf(szOut, cap, "USB Status - OK");
    else
        std::snprintf(szOut, cap, "RS232 Status - OK");
    return true;
}

bool bStruct_move(HWND hDlg, void *lpRecord, std::uint32_t dDirection, const char *szName, char *szStatus,
                  std::size_t cap)
{
    char szReason[dXFER_TEXT + 32] = "";
    KRV_COMM *p = lpStruct_link();
    if (!p) {
        std::snprintf(szStatus, cap, "Status: Local Only, Not Interfaced");
        return false;
    }
    (void)szName;
    const bool b = bStruct_transfer(hDlg, p, lpRecord, 0, dDirection, szReason);
    if (b)
        std::snprintf(szStatus, cap, "%s",
                      dDirection == XFER_UPLOAD ? "Status - Uploaded Successfully"
                                                : "Status - Downloaded Successfully");
    else if (dDirection == XFER_DOWNLOAD && bEZ_flash_kept(nullptr) && p->szStatus[0])
        // Sectors erased and kept by the PC: the link's own report says which and what to do.
        std::snprintf(szStatus, cap, "Status: %s", p->szStatus);
    else
        std::snprintf(szStatus, cap, "Status: %s", szReason[0] ? szReason : "FAILED");
    return b;
}

bool bStruct_tab_id(int id)
{
    return id == IDM_SETTINGS || id == IDM_STRUCTURES || id == IDM_LIVE_DATA || id == IDM_MEASUREMENT ||
           id == IDM_COMMAND_TESTER;
}
