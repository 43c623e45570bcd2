// Dialog 17, Structures: one structure's PC image as a text view; clear,
// built-in defaults, upload and download through the transfer engine, the
// settings backup files, and a reset of the handpiece.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/structures_common.h"
#include "app/structures_dlg.h"
#include "link/host_core.h"
#include "link/xfer.h"
#include "link/xfer_records.h"
#include "model/default_images.h"
#include "model/host_copies.h"
#include "model/struct_view.h"
#include "model/version_table.h"
#include "resources/structures_ids.h"
#include "shade/shade_match.h"
#include "shade/shade_text.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "base/message_box.h"
#include "app/utility_view.h"
#include "update/backup_file.h"

namespace {

constexpr UINT_PTR TIMER_REREAD = 1;

struct SEL_item {
    int id;
    int iStruct;
};
constexpr SEL_item qSEL[] = {
    {IDM_STR_CATALOGUE, STRUCT_CATALOGUE},
    {IDM_STR_VERSION, STRUCT_VERSION},
    {IDM_STR_USB_HOST, STRUCT_USB_HOST},
    {IDM_STR_SETUP, STRUCT_SETUP},
    {IDM_STR_SETTINGS, STRUCT_SETTINGS},
    {IDM_STR_MODE, STRUCT_MODE},
    {IDM_STR_SHADE_TOOTH, STRUCT_SHADE_TOOTH},
    {IDM_STR_SHADE_TAB, STRUCT_SHADE_TAB},
    {IDM_STR_SHADE_VERIFY, STRUCT_SHADE_CERAMIC_VERIFY},
    {IDM_STR_SHADE_MEAS, STRUCT_SHADE_CERAMIC_MEAS},
    {IDM_STR_NORM, STRUCT_NORM},
    {IDM_STR_DETAILS, STRUCT_DETAILS},
    {IDM_STR_RESULTS, STRUCT_RESULTS},
    {IDM_STR_DATA, STRUCT_DATA},
    {IDM_STR_MEAS, STRUCT_MEAS},
};

struct STRUCTURES_dlg {
    KRV_COMM_DLG *lpDlg;
    int iStruct;  // STRUCT_*, -1 none
    void *pImage; // the selected PC image, or null
    uint32_t dSize;
    const void *pDefault;
    char szName[48];
    char szStatus[200];
};
STRUCTURES_dlg gStr;
VIEW_text gView;
std::vector<char> gShade_text;

int iView()
{
    return gStr.lpDlg ? static_cast<int>(gStr.lpDlg->dView) : 0;
}

// Selects a structure in the current view.
void vSelect(int iStruct)
{
    const bool bTW = iView() == 1;
    void *p = nullptr;
    uint32_t d = 0;
    const char *sz = "";
    switch (iStruct) {
    case STRUCT_CATALOGUE:
        p = &gCOMM_structure_table;
        d = sizeof gCOMM_structure_table;
        sz = "COMM_structure_table";
        break;
    case STRUCT_VERSION:
        p = &gCOMM_version;
        d = sizeof gCOMM_version;
        sz = "COMM_version";
        break;
    case STRUCT_USB_HOST:
        p = gHost.qdHost.data();
        d = sizeof gHost.qdHost;
        sz = "COMM_USB_host";
        break;
    case STRUCT_SETTINGS:
        if (bTW) { // the first generation keeps its settings in the setup
            iStruct = STRUCT_SETUP;
            [[fallthrough]];
        } else {
            p = &gTWII_settings;
            d = sizeof gTWII_settings;
            sz = "TWII_settings";
            break;
        }
    case STRUCT_SETUP:
        if (bTW) {
            p = &gTW_setup;
            d = sizeof gTW_setup;
            sz = "TW_setup";
        } else {
            p = &gTWII_setup;
            d = sizeof gTWII_setup;
            sz = "TWII_setup";
        }
        break;
    case STRUCT_MODE:
        if (!bTW) {
            p = &gTWII_mode;
            d = sizeof gTWII_mode;
            sz = "TWII_mode";
        }
        break;
    case STRUCT_SHADE_TOOTH:
    case STRUCT_SHADE_TAB:
    case STRUCT_SHADE_CERAMIC_VERIFY:
    case STRUCT_SHADE_CERAMIC_MEAS: {
        const int m = iStruct - STRUCT_SHADE_TOOTH;
        p = &gTUVO_shade[m];
        d = sizeof(TUVO_SHADE);
        sz = qszMaterial_list[m];
        break;
    }
    case STRUCT_NORM:
        if (bTW) {
            p = &gTW_norm;
            d = sizeof gTW_norm;
            sz = "TW_norm";
        } else {
            p = &gTWII_norm;
            d = sizeof gTWII_norm;
            sz = "TWII_norm";
        }
        break;
    case STRUCT_DETAILS:
        p = &gTUVO_shade_details;
        d = sizeof gTUVO_shade_details;
        sz = "TUVO_shade_details";
        break;
    case STRUCT_RESULTS:
        if (bTW) {
            p = gTW_results;
            d = sizeof gTW_results;
            sz = "qTW_results";
        } else {
            p = &gTWII_results;
            d = sizeof gTWII_results;
            sz = "TWII_results";
        }
        break;
    case STRUCT_DATA:
        if (bTW) {
            p = &gTW_data;
            d = sizeof gTW_data;
            sz = "TW_data";
        } else {
            p = &gTWII_data;
            d = sizeof gTWII_data;
            sz = "TWII_data";
        }
        break;
    case STRUCT_MEAS:
        if (!bTW) {
            p = &gTWII_meas;
            d = sizeof gTWII_meas;
            sz = "TWII_meas";
        } else
            sz = "TW_meas";
        break;
    default: iStruct = -1; break;
    }
    gStr.iStruct = iStruct;
    gStr.pImage = p;
    gStr.dSize = d;
    std::snprintf(gStr.szName, sizeof gStr.szName, "%s", sz);
    uint32_t dDefault = 0;
    gStr.pDefault = iStruct >= 0 ? Default_image(iStruct, iView(), &dDefault) : nullptr;
    if (dDefault != d) gStr.pDefault = nullptr;
}

void vMenu(HWND hDlg)
{
    HMENU hMenu = GetMenu(hDlg);
    const bool bTW = iView() == 1;
    const struct {
        int id;
        const char *szTW;
        const char *szTWII;
    } qName[] = {{IDM_STR_SETTINGS, "Settings", "TWII_settings"}, {IDM_STR_MODE, "Mode", "TWII_mode"},
                 {IDM_STR_SETUP, "TW_setup", "TWII_setup"},       {IDM_STR_NORM, "TW_norm", "TWII_norm"},
                 {IDM_STR_DATA, "TW_data", "TWII_data"},          {IDM_STR_MEAS, "TW_meas", "TWII_meas"},
                 {IDM_STR_RESULTS, "qTW_results", "TWII_results"}};
    if (iView() != 0)
        for (const auto &n : qName) ModifyMenuA(hMenu, n.id, MF_BYCOMMAND | MF_STRING, n.id, bTW ? n.szTW : n.szTWII);
    ModifyMenuA(hMenu, IDM_STR_VIEW, MF_BYCOMMAND | MF_STRING, IDM_STR_VIEW,
                bTW            ? "&View (Tintwand)"
                : iView() == 2 ? "&View (TWII)"
                               : "&View (--)");
    EnableMenuItem(hMenu, IDM_STR_DEFAULTS, MF_BYCOMMAND | (gStr.pDefault ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(hMenu, IDM_STR_CLEAR, MF_BYCOMMAND | (gStr.pImage ? MF_ENABLED : MF_GRAYED));
    KRV_COMM *p = lpStruct_link();
    EnableMenuItem(hMenu, IDM_STR_RESET,
                   MF_BYCOMMAND | (p && p->hUSB != INVALID_HANDLE_VALUE && p->hUSB ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hDlg);
}

// Renders the selected structure into the view.
void vRender(HWND hDlg)
{
    vView_clear(gView);
    int qiStops[50];
    int iFirst = 10, iStep = 8;
    const char *szText = gView.sz;
    char szTitle[80] = "Communications Structures";
    switch (gStr.iStruct) {
    case STRUCT_CATALOGUE:
        iFirst = 15;
        vView_catalogue(gView, gCOMM_structure_table, gCOMM_structure_size, qdWindows_size);
        break;
    case STRUCT_VERSION: vView_version(gView, gCOMM_version); break;
    case STRUCT_USB_HOST: {
        COMM_USB_host h;
        std::memcpy(&h, gHost.qdHost.data(), sizeof h);
        vView_usb_host(gView, h);
        break;
    }
    case STRUCT_SETUP:
        if (iView() == 1)
            vView_tw_setup(gView, gTW_setup);
        else
            vView_twii_setup(gView, gTWII_setup);
        iStep = 6;
        break;
    case STRUCT_SETTINGS:
        vView_twii_settings(gView, gTWII_settings, gTWII_setup, Default_images().TWII_setup_image);
        break;
    case STRUCT_MODE: vView_twii_mode(gView, gTWII_mode); break;
    case STRUCT_SHADE_TOOTH:
    case STRUCT_SHADE_TAB:
    case STRUCT_SHADE_CERAMIC_VERIFY:
    case STRUCT_SHADE_CERAMIC_MEAS: {
        const int m = gStr.iStruct - STRUCT_SHADE_TOOTH;
        gShade_text.assign(SHADE_TEXT_MAX + 1, 0);
        dShade_table_text(gShade_text.data(), gShade_text.size(), gTUVO_shade[m], m);
        szText = gShade_text.data();
        std::snprintf(gView.szTitle, sizeof gView.szTitle, "TUVO_SHADE[%s] Structure", szShade_material(m));
        iFirst = 8;
        iStep = 6;
        break;
    }
    case STRUCT_NORM:
        if (iView() == 1)
            vView_tw_norm(gView, gTW_norm, gTW_setup);
        else
            vView_twii_norm(gView, gTWII_norm, gTWII_setup);
        break;
    case STRUCT_DETAILS:
        vView_details(gView, gTUVO_shade_details);
        iStep = 6;
        break;
    case STRUCT_RESULTS:
        if (iView() == 1)
            vView_tw_results(gView, gTW_results);
        else
            vView_twii_results(gView, gTWII_results);
        break;
    case STRUCT_DATA:
        if (iView() == 1)
            vView_tw_data(gView, gTW_data);
        else
            vView_twii_data(gView, gTWII_data);
        iStep = 6;
        break;
    case STRUCT_MEAS:
        if (iView() == 1)
            vView_tw_meas(gView);
        else
            vView_twii_meas(gView, gTWII_meas);
        iStep = 6;
        break;
    default: vView_select(gView); break;
    }
    if (gView.szTitle[0]) std::snprintf(szTitle, sizeof szTitle, "%s", gView.szTitle);
    SetWindowTextA(hDlg, szTitle);
    HWND hEdit = GetDlgItem(hDlg, IDC_STR_TEXT);
    SendMessageA(hEdit, EM_SETLIMITTEXT, 0, 0);
    SendMessageA(hEdit, EM_SETTABSTOPS, iView_tab_stops(qiStops, iFirst * 4, iStep * 4),
                 reinterpret_cast<LPARAM>(qiStops));
    SetWindowTextA(hEdit, szText);
}

void vStatus(HWND hDlg)
{
    char sz[200];
    const bool bLink = bStruct_link_status(sz, sizeof sz);
    SetDlgItemTextA(hDlg, IDC_STR_STATUS, gStr.szStatus[0] ? gStr.szStatus : sz);
    EnableWindow(GetDlgItem(hDlg, IDC_STR_UPLOAD), bLink && gStr.pImage);
    EnableWindow(GetDlgItem(hDlg, IDC_STR_DOWNLOAD),
                 bLink && gStr.pImage && lpStruct_link()->hUSB != INVALID_HANDLE_VALUE);
}

void vRefresh(HWND hDlg)
{
    vRender(hDlg);
    vMenu(hDlg);
    vStatus(hDlg);
    gStr.szStatus[0] = 0;
    // The live records are read again and again while they are shown.
    KillTimer(hDlg, TIMER_REREAD);
    if (lpStruct_link() &&
        (gStr.iStruct == STRUCT_DATA || gStr.iStruct == STRUCT_DETAILS || gStr.iStruct == STRUCT_USB_HOST))
        SetTimer(hDlg, TIMER_REREAD, gStr.iStruct == STRUCT_DETAILS ? 1000 : 100, nullptr);
}

void vTransfer(HWND hDlg, std::uint32_t dDirection)
{
    if (!gStr.pImage) return;
    if (dDirection == XFER_UPLOAD) {
        char sz[80];
        std::snprintf(sz, sizeof sz, "Uploading %s", gStr.szName);
        SetDlgItemTextA(hDlg, IDC_STR_STATUS, sz);
        UpdateWindow(GetDlgItem(hDlg, IDC_STR_STATUS));
    }
    bStruct_move(hDlg, gStr.pImage, dDirection, gStr.szName, gStr.szStatus, sizeof gStr.szStatus);
}

void vFile(HWND hDlg, bool bLoad)
{
    vSelect(STRUCT_SETUP);
    char szPath[300] = "";
    const std::uint32_t bChosen =
        bLoad ? File_dialog(hDlg, FILE_DLG_OPEN, szPath, nullptr, nullptr, "All (*.*)\0*.*; *.txt; *.dat\0",
                            "Setup Settings load from File", 0, nullptr)
              : File_dialog(hDlg, FILE_DLG_SAVE_AS, szPath, nullptr, nullptr, "All (*.*)\0*.*\0",
                            "Setup Settings write to File", 0, nullptr);
    if (!bChosen) return;
    if (bLoad) {
        const bool b = iBackup_load_file(hDlg, szPath, false) == 6;
        std::snprintf(gStr.szStatus, sizeof gStr.szStatus, "%s",
                      b ? "Status: Loaded from file" : "Status: FAILED! file not loaded");
        vSelect(STRUCT_NORM);
    } else {
        std::snprintf(gStr.szStatus, sizeof gStr.szStatus, "%s",
                      bBackup_save_file(hDlg, szPath) ? "Status: Saved to file" : "Status: FAILED! file not written");
    }
}

void vCommand(HWND hDlg, int id)
{
    for (const SEL_item &s : qSEL)
        if (s.id == id) {
            vSelect(s.iStruct);
            vRefresh(hDlg);
            return;
        }
    switch (id) {
    case IDM_STR_CLEAR:
        if (!gStr.pImage) return;
        if (gStr.iStruct == STRUCT_CATALOGUE &&
            Shell_message_box(
                hDlg, "Carefull - clearing the interface\r\nstructure will disable communications.\r\n\r\nContinue?",
                "Clear COMM_structure_table", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
            return;
        std::memset(gStr.pImage, 0, gStr.dSize);
        break;
    case IDM_STR_DEFAULTS:
        if (!gStr.pDefault) return;
        if (Shell_message_box(hDlg, "Load Defaults?", gStr.szName, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
            return;
        std::memcpy(gStr.pImage, gStr.pDefault, gStr.dSize);
        break;
    case IDM_STR_VIEW:
        if (!gStr.lpDlg) return;
        gStr.lpDlg->dView = 0;
        if (!bDlg_view(hDlg, gStr.lpDlg, 0, 1)) return;
        vSelect(gStr.iStruct);
        break;
    case IDM_STR_RESET:
        if (!lpStruct_link() || lpStruct_link()->hUSB == INVALID_HANDLE_VALUE) return;
        if (Shell_message_box(
                hDlg,
                "This takes several seconds and the\r\nUSB interface will need to be re-initialized.\r\n\r\nContinue?",
                "Reset Target", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
            return;
        std::snprintf(gStr.szStatus, sizeof gStr.szStatus, "%s",
                      bHost_reset() ? "Status: Updated Reset" : "Status: FAILED! Reset");
        break;
    case IDM_STR_FILE_LOAD: vFile(hDlg, true); break;
    case IDM_STR_FILE_SAVE: vFile(hDlg, false); break;
    case IDC_STR_UPLOAD: vTransfer(hDlg, XFER_UPLOAD); break;
    case IDC_STR_DOWNLOAD: vTransfer(hDlg, XFER_DOWNLOAD); break;
    default: return;
    }
    vRefresh(hDlg);
}

} // namespace

INT_PTR CALLBACK Structures_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        gStr = STRUCTURES_dlg{};
        gStr.iStruct = -1;
        gStr.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_STRUCTURES, 1);
        if (!bDlg_view(hDlg, gStr.lpDlg, 1, 0)) return TRUE;
        if (iView() == 0 && !bDlg_view(hDlg, gStr.lpDlg, 0, 1)) return TRUE;
        SendDlgItemMessageA(hDlg, IDC_STR_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT)), 0);
        vRefresh(hDlg);
        return TRUE;
    case WM_SIZE: {
        Dlg_on_size(DLG_STRUCTURES, wParam, lParam);
        const int w = LOWORD(lParam), h = HIWORD(lParam);
        RECT rc{0, 0, 6, 30};
        MapDialogRect(hDlg, &rc);
        MoveWindow(GetDlgItem(hDlg, IDC_STR_TEXT), rc.right, rc.bottom, w - 85 - rc.right, h - rc.bottom - 6, TRUE);
        return TRUE;
    }
    case WM_DRAWITEM:
        return Dlg_draw_item(DLG_STRUCTURES, reinterpret_cast<const DRAWITEMSTRUCT *>(lParam)) ? TRUE : FALSE;
    case WM_TIMER:
        if (wParam == TIMER_REREAD && gStr.pImage && lpStruct_link()) {
            KillTimer(hDlg, TIMER_REREAD);
            vTransfer(hDlg, XFER_UPLOAD);
            vRefresh(hDlg);
        }
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == DLG_UPDATE) {
            qDlg_entry[DLG_STRUCTURES].bUpdate_posted = 0;
            vRefresh(hDlg);
            return TRUE;
        }
        if (id == IDOK || id == IDCANCEL) {
            KillTimer(hDlg, TIMER_REREAD);
            Dlg_close(DLG_STRUCTURES, id);
            return TRUE;
        }
        if (bStruct_tab_id(id)) {
            Dlg_tab_click(DLG_STRUCTURES, static_cast<std::uint32_t>(id));
            return TRUE;
        }
        vCommand(hDlg, id);
        return TRUE;
    }
    case WM_CLOSE: PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0); return TRUE;
    default: return FALSE;
    }
}
