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
#include "app/progress.h"
#include "app/utility_view.h"
#include "base/progress_state.h"
#include "link/link.h"
#include "link/usb.h"
#include "model/host_origin.h"
#include "update/backup_check.h"
#include "update/backup_file.h"

namespace {

// Armed by vRefresh for live records and handled in WM_TIMER, which reads the record again.
constexpr UINT_PTR TIMER_REREAD = 1;

struct SEL_item {
    int id;
    int iStruct;
};
// vCommand scans this table before its switch, so an id listed here never reaches the switch.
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

// State of the one Structures dialog, reset at WM_INITDIALOG.
struct STRUCTURES_dlg {
    KRV_COMM_DLG *lpDlg;
    int iStruct;  // STRUCT_*, -1 none
    // Points into the transfer engine's host table and is not owned; dSize bytes from here belong
    // to the record.
    void *pImage; // the selected PC image, or null
    uint32_t dSize;
    // Set only when the default image has exactly dSize bytes, so copying the defaults never reads
    // past it.
    const void *pDefault;
    char szName[48];
    char szStatus[200];
    // Stops the reread timer until another structure is selected.
    bool bReread_failed; // a re-read of the shown live record failed (not repeated)
    char szReread_status[200];
    bool bClose_after;    // Cancel came while a transfer ran
    XFER_record iRecord;  // the selected record's name, XFER_NONE none
    std::uint32_t dTable; // which shade table
};
STRUCTURES_dlg gStr;
VIEW_text gView;
// Reused across renders. The edit control gets its text while vRender still runs.
std::vector<char> gShade_text;

int iView()
{
    // 0 without dialog data. 1 is the first generation and 2 the second, as the View menu labels
    // show.
    return gStr.lpDlg ? static_cast<int>(gStr.lpDlg->dView) : 0;
}

// Selects a structure in the current view: its record, and its host copy from the
// transfer engine's table (the whole results queue of the first generation, one
// shade table).
void vSelect(int iStruct)
{
    const bool bTW = iView() == 1;
    XFER_record iRecord = XFER_NONE;
    std::uint32_t dTable = 0;
    const char *sz = "";
    switch (iStruct) {
    case STRUCT_CATALOGUE:
        iRecord = XFER_CATALOGUE;
        sz = "COMM_structure_table";
        break;
    case STRUCT_VERSION:
        iRecord = XFER_VERSION;
        sz = "COMM_version";
        break;
    case STRUCT_USB_HOST:
        iRecord = XFER_USB_HOST;
        sz = "COMM_USB_host";
        break;
    case STRUCT_SETTINGS:
        // In the first generation, Settings falls through to the setup case with iStruct changed,
        // so the setup record is selected and rendered.
        if (bTW) { // the first generation keeps its settings in the setup
            iStruct = STRUCT_SETUP;
            [[fallthrough]];
        } else {
            iRecord = XFER_SETTINGS;
            sz = "TWII_settings";
            break;
        }
    case STRUCT_SETUP:
        iRecord = bTW ? XFER_TW_SETUP : XFER_TWII_SETUP;
        sz = bTW ? "TW_setup" : "TWII_setup";
        break;
    case STRUCT_MODE:
        if (!bTW) {
            iRecord = XFER_MODE;
            sz = "TWII_mode";
        } else
            iStruct = -1; // the first generation has no mode record
        break;
    case STRUCT_SHADE_TOOTH:
    case STRUCT_SHADE_TAB:
    case STRUCT_SHADE_CERAMIC_VERIFY:
    case STRUCT_SHADE_CERAMIC_MEAS: {
        // The four shade structures must stay consecutive in STRUCT_* order. m is both the table
        // index and the material-name index, so STRUCT_SHADE_TAB gives table 1.
        const int m = iStruct - STRUCT_SHADE_TOOTH;
        iRecord = XFER_SHADES;
        dTable = static_cast<std::uint32_t>(m);
        sz = qszMaterial_list[m];
        break;
    }
    case STRUCT_NORM:
        iRecord = bTW ? XFER_TW_NORM : XFER_TWII_NORM;
        sz = bTW ? "TW_norm" : "TWII_norm";
        break;
    case STRUCT_DETAILS:
        iRecord = XFER_DETAILS;
        sz = "TUVO_shade_details";
        break;
    case STRUCT_RESULTS:
        iRecord = bTW ? XFER_TW_RESULTS : XFER_TWII_RESULTS;
        sz = bTW ? "qTW_results" : "TWII_results";
        break;
    case STRUCT_DATA:
        iRecord = bTW ? XFER_TW_DATA : XFER_TWII_DATA;
        sz = bTW ? "TW_data" : "TWII_data";
        break;
    case STRUCT_MEAS:
        if (!bTW) {
            iRecord = XFER_MEAS;
            sz = "TWII_meas";
        } else
            sz = "TW_meas";
        break;
    default: iStruct = -1; break;
    }
    void *p = nullptr;
    uint32_t d = 0;
    std::size_t nElement = 0;
    // pXfer_host answers the start of the record's host table and one element's size. Table dTable
    // starts dTable elements in: with 200-byte elements, table 2 starts at byte 400.
    if (auto *pBase = static_cast<std::uint8_t *>(pXfer_host(Link_session(), iRecord, &nElement))) {
        p = pBase + dTable * nElement;
        // First-generation results cover the whole queue, for example 5 elements of 40 bytes give
        // 200.
        d = static_cast<uint32_t>(iRecord == XFER_TW_RESULTS ? nElement * qXFER_RULES[iRecord].dCount : nElement);
    }
    gStr.iRecord = iRecord;
    gStr.dTable = dTable;
    gStr.iStruct = iStruct;
    gStr.pImage = p;
    gStr.dSize = d;
    std::snprintf(gStr.szName, sizeof gStr.szName, "%s", sz);
    uint32_t dDefault = 0;
    gStr.pDefault = iStruct >= 0 ? Default_image(iStruct, iView(), &dDefault) : nullptr;
    // A size mismatch drops the default, which also grays the Defaults menu item in vMenu.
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
    // View 0 leaves these items with their existing text.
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
    const HOST_copies &hc = Link_session().Copies;
    XFER_copies &xc = Link_session().Xfer;
    int qiStops[50];
    // Tab stops are counted in average character widths; the factor of 4 below turns them into
    // dialog template units.
    int iFirst = 10, iStep = 8;
    // Defaults to the view's buffer; the shade case switches to gShade_text.
    const char *szText = gView.sz;
    char szTitle[80] = "Communications Structures";
    switch (gStr.iStruct) {
    case STRUCT_CATALOGUE:
        // Columns wide enough for the longest slot name and "Target Address".
        iFirst = 26;
        iStep = 17;
        vView_catalogue(gView, hc.gCOMM_structure_table, hc.gCOMM_structure_size, hc.qdWindows_size);
        break;
    case STRUCT_VERSION: vView_version(gView, hc.gCOMM_version); break;
    case STRUCT_USB_HOST: {
        COMM_USB_host h;
        // The raw host words are copied into a typed structure before rendering.
        std::memcpy(&h, Link_session().Host.qdHost.data(), sizeof h);
        vView_usb_host(gView, h);
        break;
    }
    case STRUCT_SETUP:
        if (iView() == 1)
            vView_tw_setup(gView, hc.gTW_setup);
        else
            vView_twii_setup(gView, hc.gTWII_setup);
        iStep = 6;
        break;
    case STRUCT_SETTINGS:
        vView_twii_settings(gView, hc.gTWII_settings, hc.gTWII_setup, Default_images().TWII_setup_image);
        break;
    case STRUCT_MODE: vView_twii_mode(gView, xc.gTWII_mode); break;
    case STRUCT_SHADE_TOOTH:
    case STRUCT_SHADE_TAB:
    case STRUCT_SHADE_CERAMIC_VERIFY:
    case STRUCT_SHADE_CERAMIC_MEAS: {
        const int m = gStr.iStruct - STRUCT_SHADE_TOOTH;
        // The buffer is one byte longer than SHADE_TEXT_MAX and zero-filled, so the text always
        // ends in a terminator.
        gShade_text.assign(SHADE_TEXT_MAX + 1, 0);
        dShade_table_text(gShade_text.data(), gShade_text.size(), xc.gTUVO_shade[m], m);
        szText = gShade_text.data();
        std::snprintf(gView.szTitle, sizeof gView.szTitle, "TUVO_SHADE[%s] Structure", szShade_material(m));
        iFirst = 8;
        iStep = 6;
        break;
    }
    case STRUCT_NORM:
        if (iView() == 1)
            vView_tw_norm(gView, xc.gTW_norm, hc.gTW_setup);
        else
            vView_twii_norm(gView, xc.gTWII_norm, hc.gTWII_setup);
        break;
    case STRUCT_DETAILS:
        vView_details(gView, xc.gTUVO_shade_details);
        iStep = 6;
        break;
    case STRUCT_RESULTS:
        if (iView() == 1)
            vView_tw_results(gView, xc.gTW_results);
        else
            vView_twii_results(gView, xc.gTWII_results);
        break;
    case STRUCT_DATA:
        if (iView() == 1)
            vView_tw_data(gView, xc.gTW_data);
        else
            vView_twii_data(gView, xc.gTWII_data);
        iStep = 6;
        break;
    case STRUCT_MEAS:
        if (iView() == 1)
            vView_tw_meas(gView);
        else
            vView_twii_meas(gView, xc.gTWII_meas);
        iStep = 6;
        break;
    default: vView_select(gView); break;
    }
    // A title set by the renderer replaces the default one.
    if (gView.szTitle[0]) std::snprintf(szTitle, sizeof szTitle, "%s", gView.szTitle);
    SetWindowTextA(hDlg, szTitle);
    HWND hEdit = GetDlgItem(hDlg, IDC_STR_TEXT);
    // A limit of 0 lifts the edit control's default text limit, so long views are not cut off.
    SendMessageA(hEdit, EM_SETLIMITTEXT, 0, 0);
    SendMessageA(hEdit, EM_SETTABSTOPS, iView_tab_stops(qiStops, iFirst * 4, iStep * 4),
                 reinterpret_cast<LPARAM>(qiStops));
    SetWindowTextA(hEdit, szText);
}

// Download is offered only for a record that holds something to write: read from
// the handpiece, loaded, typed in or the defaults (the catalogue is re-read).
bool bHolds_data()
{
    // The catalogue counts as holding data whatever its origin; any other record needs an origin
    // other than ORIGIN_NONE.
    return gStr.pImage && (gStr.iStruct == STRUCT_CATALOGUE || iHost_origin(gStr.pImage) != ORIGIN_NONE);
}

void vStatus(HWND hDlg)
{
    char sz[200];
    const bool bLink = bStruct_link_status(sz, sizeof sz);
    // Priority order: the one-time result first, then the lasting reread failure, then the link
    // state.
    SetDlgItemTextA(hDlg, IDC_STR_STATUS,
                    gStr.szStatus[0]      ? gStr.szStatus
                    : gStr.bReread_failed ? gStr.szReread_status
                                          : sz);
    EnableWindow(GetDlgItem(hDlg, IDC_STR_UPLOAD), bLink && gStr.pImage);
    EnableWindow(GetDlgItem(hDlg, IDC_STR_DOWNLOAD),
                 bLink && bHolds_data() && bLink_handle_open(lpStruct_link()->hUSB));
}

void vRefresh(HWND hDlg)
{
    vRender(hDlg);
    vMenu(hDlg);
    vStatus(hDlg);
    // Cleared once shown, so a result appears on one refresh only.
    gStr.szStatus[0] = 0;
    // The live records are read again and again while they are shown, until a
    // read fails: the failure is said once and stays on the status line.
    KillTimer(hDlg, TIMER_REREAD);
    if (lpStruct_link() && !gStr.bReread_failed &&
        (gStr.iStruct == STRUCT_DATA || gStr.iStruct == STRUCT_DETAILS || gStr.iStruct == STRUCT_USB_HOST))
        SetTimer(hDlg, TIMER_REREAD, gStr.iStruct == STRUCT_DETAILS ? 1000 : 100, nullptr);
}

// One transfer of the selected record with the progress bar; the button of its
// direction halts it meanwhile. Answers how it ended (STRUCT_MOVE).
int iTransfer(HWND hDlg, std::uint32_t dDirection)
{
    if (!gStr.pImage) return MOVE_FAILED;
    // Declining to write the defaults ends with MOVE_FAILED and leaves the status text untouched.
    if (dDirection == XFER_DOWNLOAD && !bStruct_defaults_confirmed(hDlg, gStr.pImage, gStr.szName)) return MOVE_FAILED;
    char sz[80];
    std::snprintf(sz, sizeof sz, "%s %s", dDirection == XFER_UPLOAD ? "Uploading" : "Downloading", gStr.szName);
    SetDlgItemTextA(hDlg, IDC_STR_STATUS, sz);
    const int idHalt = dDirection == XFER_UPLOAD ? IDC_STR_UPLOAD : IDC_STR_DOWNLOAD;
    const int idOther = dDirection == XFER_UPLOAD ? IDC_STR_DOWNLOAD : IDC_STR_UPLOAD;
    // The button of the running direction becomes Halt; vCommand turns its click into
    // bStruct_halt.
    SetDlgItemTextA(hDlg, idHalt, "&Halt");
    EnableWindow(GetDlgItem(hDlg, idHalt), TRUE);
    EnableWindow(GetDlgItem(hDlg, idOther), FALSE);
    UpdateWindow(hDlg);
    const int i = iStruct_move(hDlg, DLG_STRUCTURES, gStr.iRecord, gStr.dTable, gStr.pImage, gStr.dSize, dDirection,
                               gStr.szStatus, sizeof gStr.szStatus);
    // The dialog may have closed or been re-created during the transfer; a foreign window's
    // buttons are left alone.
    if (!Dlg_is_open(DLG_STRUCTURES) || Dlg_window(DLG_STRUCTURES) != hDlg) return i;
    SetDlgItemTextA(hDlg, IDC_STR_UPLOAD, "&Upload");
    SetDlgItemTextA(hDlg, IDC_STR_DOWNLOAD, "Do&wnload");
    return i;
}

// After a reset the handpiece starts again and its USB device comes back as a new
// one: the link is closed and opened again (the way the updater reopens after its
// own reset), with the bar counting down; failing that, one message says what to do.
bool bReopen_after_reset(HWND hDlg)
{
    LINK_session &S = Link_session();
    // Both limits run from the same start, so the search itself gets about 55 seconds.
    constexpr std::uint32_t dRESTART_MS = 5000, dLIMIT_MS = 60000;
    vLink_close(S);
    Progress_start(DLG_STRUCTURES, PROGRESS_COUNTDOWN, PROGRESS_SHOW_BAR, dRESTART_MS / 1000);
    const DWORD dStart = GetTickCount();
    // The countdown steps every 50 ms and ends early if the dialog closes.
    while (GetTickCount() - dStart < dRESTART_MS && Dlg_is_open(DLG_STRUCTURES)) {
        Progress_step(1);
        Dlg_wait_ms(50);
    }
    if (Progress.dDialog == DLG_STRUCTURES) Progress_start(DLG_NONE, 0, 0, 0);
    const std::uint32_t bReport = Link_session().bReport_errors;
    // The setting is restored after the search loop.
    Link_session().bReport_errors = 0; // one message below, not one per try
    Link_session().Main_comm.iPort = LINK_PORT_USB;
    // Clearing tLink makes the search start over on the USB port.
    Link_session().Main_comm.tLink = 0;
    std::uint32_t iResult = 2;
    // An answer of 2 keeps the search going; only 1 with LINK_UP counts as reopened.
    while ((iResult = iLink_search(S, &Link_session().Main_comm)) == 2 && GetTickCount() - dStart < dLIMIT_MS)
        Dlg_wait_ms(20);
    Link_session().bReport_errors = bReport;
    if (iResult == 1 && (Link_session().Main_comm.tLink & LINK_UP)) return true;
    // A failed search leaves the link closed, not half open.
    vLink_close(S);
    Shell_message_box(hDlg,
                      "The handpiece was reset, but the USB link could not be opened again.\r\n"
                      "Check the cable and power, then open the USB port from the Port menu.",
                      "Reset Target", MB_OK | MB_ICONHAND | MB_TOPMOST);
    return false;
}

void vFile(HWND hDlg, bool bLoad)
{
    HOST_copies &hc = Link_session().Copies;
    // Loading and saving act on the setup record.
    vSelect(STRUCT_SETUP);
    char szPath[300] = "";
    const std::uint32_t bChosen =
        bLoad ? File_dialog(hDlg, FILE_DLG_OPEN, szPath, nullptr, nullptr, "All (*.*)\0*.*; *.txt; *.dat\0",
                            "Setup Settings load from File", 0, nullptr)
              : File_dialog(hDlg, FILE_DLG_SAVE_AS, szPath, nullptr, nullptr, "All (*.*)\0*.*\0",
                            "Setup Settings write to File", 0, nullptr);
    if (!bChosen) return;
    if (bLoad) {
        // The file is checked whole before any host copy changes: a file of another
        // kind (a handpiece image, a text) is refused with its reason.
        std::uint8_t qbyFile[dBACKUP_FILE_SIZE + 1];
        DWORD dRead = 0;
        HANDLE h =
            CreateFileA(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool b = h != INVALID_HANDLE_VALUE;
        char szWhy[160] = "it cannot be read";
        if (b) {
            LARGE_INTEGER liSize{};
            b = GetFileSizeEx(h, &liSize) && ReadFile(h, qbyFile, sizeof qbyFile, &dRead, nullptr);
            CloseHandle(h);
            if (b && liSize.QuadPart > static_cast<LONGLONG>(sizeof qbyFile))
                dRead = static_cast<DWORD>(liSize.QuadPart > 0x7FFFFFFF ? 0x7FFFFFFF : liSize.QuadPart);
            b = b && bSettings_file_check(qbyFile, dRead, szWhy, sizeof szWhy);
        }
        // Runs only after the whole file passed the check, so a refused file changes no host copy.
        if (b) b = bBackup_unpack(hc, qbyFile, dRead, false);
        if (b) {
            // All three copies filled from the file are marked ORIGIN_FILE.
            for (const void *p :
                 {static_cast<const void *>(&hc.gCOMM_version), static_cast<const void *>(&hc.gTWII_settings),
                  static_cast<const void *>(&hc.gTWII_setup)})
                vHost_origin_set(p, ORIGIN_FILE);
        } else {
            char szText[600];
            std::snprintf(szText, sizeof szText, "%s\r\nis not a settings file: %s.\r\n\r\nNothing was loaded.", szPath,
                          szWhy);
            Shell_message_box(hDlg, szText, "File Error", MB_OK | MB_ICONHAND | MB_TOPMOST);
        }
        std::snprintf(gStr.szStatus, sizeof gStr.szStatus, "%s",
                      b ? "Status: Loaded from file" : "Status: FAILED! file not loaded");
        // The selection moves to the norm record, whether or not the load succeeded.
        vSelect(STRUCT_NORM);
    } else {
        std::snprintf(gStr.szStatus, sizeof gStr.szStatus, "%s",
                      bBackup_save_file(hDlg, hc, szPath) ? "Status: Saved to file"
                                                          : "Status: FAILED! file not written");
    }
}

void vCommand(HWND hDlg, int id)
{
    LINK_session &S = Link_session();
    // This also covers clicks that a Halt button delivers under its upload or download id.
    if (bStruct_busy()) {
        // While a transfer runs only its halt is taken.
        if (id == IDC_STR_UPLOAD || id == IDC_STR_DOWNLOAD) bStruct_halt();
        return;
    }
    for (const SEL_item &s : qSEL)
        if (s.id == id) {
            vSelect(s.iStruct);
            // A new selection clears the reread failure, so live rereads resume.
            gStr.bReread_failed = false;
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
        // ORIGIN_NONE grays Download for every record except the catalogue.
        vHost_origin_set(gStr.pImage, ORIGIN_NONE);
        break;
    case IDM_STR_DEFAULTS:
        if (!gStr.pDefault) return;
        if (Shell_message_box(hDlg, "Load Defaults?", gStr.szName, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
            return;
        std::memcpy(gStr.pImage, gStr.pDefault, gStr.dSize);
        // ORIGIN_DEFAULTS makes a later download ask for confirmation first.
        vHost_origin_set(gStr.pImage, ORIGIN_DEFAULTS);
        break;
    case IDM_STR_VIEW:
        if (!gStr.lpDlg) return;
        // If the user does not choose a view, nothing changes; otherwise the same structure is
        // selected again in the new view.
        if (!bDlg_view_again(hDlg, gStr.lpDlg)) return;
        vSelect(gStr.iStruct);
        break;
    case IDM_STR_RESET:
        if (!lpStruct_link() || lpStruct_link()->hUSB == INVALID_HANDLE_VALUE) return;
        if (Shell_message_box(
                hDlg,
                "This takes several seconds and the\r\nUSB interface will need to be re-initialized.\r\n\r\nContinue?",
                "Reset Target", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
            return;
        if (!bHost_reset(S)) {
            std::snprintf(gStr.szStatus, sizeof gStr.szStatus, "Status: FAILED! Reset");
            break;
        }
        std::snprintf(gStr.szStatus, sizeof gStr.szStatus, "%s",
                      bReopen_after_reset(hDlg) ? "Status: Updated Reset" : "Status: Reset, USB link closed");
        // The dialog closed during the reopen wait, so nothing is left to refresh.
        if (!Dlg_is_open(DLG_STRUCTURES)) return;
        break;
    case IDM_STR_FILE_LOAD: vFile(hDlg, true); break;
    case IDM_STR_FILE_SAVE: vFile(hDlg, false); break;
    case IDC_STR_UPLOAD: iTransfer(hDlg, XFER_UPLOAD); break;
    case IDC_STR_DOWNLOAD: iTransfer(hDlg, XFER_DOWNLOAD); break;
    default: return;
    }
    // The dialog may have closed or been re-created during the command.
    if (!Dlg_is_open(DLG_STRUCTURES) || Dlg_window(DLG_STRUCTURES) != hDlg) return;
    // Cancel came during a transfer, which has now ended, so the dialog closes.
    if (gStr.bClose_after) {
        Dlg_close(DLG_STRUCTURES, IDCANCEL);
        return;
    }
    vRefresh(hDlg);
}

} // namespace

INT_PTR CALLBACK Structures_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // While a transfer runs, OK and Cancel halt it (below) and the tabs do nothing.
    // Closing ends the reread timer with the window.
    const std::uint32_t tParts = bStruct_busy() ? DLG_END_OWN | DLG_TABS_HELD : DLG_END_ID;
    // While a transfer runs, the shared protocol is given DLG_END_OWN and DLG_TABS_HELD, so the
    // close goes through vStruct_command's halt.
    if (Dlg_protocol(DLG_STRUCTURES, tParts, hDlg, uMsg, wParam, lParam)) return TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        gStr = STRUCTURES_dlg{};
        // -1 means that no structure is selected.
        gStr.iStruct = -1;
        gStr.lpDlg = reinterpret_cast<KRV_COMM_DLG *>(lParam);
        Dlg_init(hDlg, DLG_STRUCTURES, 1);
        vView_follows_link(gStr.lpDlg);
        // If no view is chosen, initialisation stops here. View 0 after the first call asks once
        // more.
        if (!bDlg_view(hDlg, gStr.lpDlg, 1, 0)) return TRUE;
        if (iView() == 0 && !bDlg_view(hDlg, gStr.lpDlg, 0, 1)) return TRUE;
        SendDlgItemMessageA(hDlg, IDC_STR_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT)), 0);
        vRefresh(hDlg);
        return TRUE;
    case WM_SIZE: vStruct_place_view(hDlg, IDC_STR_TEXT, LOWORD(lParam), HIWORD(lParam)); return TRUE;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT *lpItem = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        // Only the owner-drawn progress bar is drawn here, and only while this dialog owns the
        // progress display.
        return lpItem->CtlID == IDC_STRUCT_BAR && Progress_draw(DLG_STRUCTURES, lpItem) ? TRUE : FALSE;
    }
    case WM_TIMER:
        // The reread is an upload of the selected record from the handpiece and waits while
        // another transfer runs.
        if (wParam == TIMER_REREAD && !bStruct_busy() && gStr.pImage && lpStruct_link()) {
            // The timer is stopped before the transfer so no tick arrives during it; vRefresh
            // re-arms it.
            KillTimer(hDlg, TIMER_REREAD);
            if (iTransfer(hDlg, XFER_UPLOAD) != MOVE_OK) {
                gStr.bReread_failed = true;
                // The text is copied because vRefresh clears szStatus after it is shown once.
                std::snprintf(gStr.szReread_status, sizeof gStr.szReread_status, "%s", gStr.szStatus);
            }
            if (!Dlg_is_open(DLG_STRUCTURES) || Dlg_window(DLG_STRUCTURES) != hDlg) return TRUE;
            if (gStr.bClose_after) {
                Dlg_close(DLG_STRUCTURES, IDCANCEL);
                return TRUE;
            }
            vRefresh(hDlg);
        }
        return TRUE;
    // gStr.bClose_after receives the halt answer from vStruct_command for OK and Cancel.
    case WM_COMMAND: vStruct_command(hDlg, LOWORD(wParam), &gStr.bClose_after, vRefresh, vCommand); return TRUE;
    default: return FALSE;
    }
}
