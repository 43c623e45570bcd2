// A tool's help text in a box of its own.
#include "app/help_box.h"

#include "app/main.h"
#include "resources/utility_ids.h"

namespace {

struct Help_request {
    const char *szCaption;
    const char *szText;
};

INT_PTR CALLBACK Help_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: {
        const Help_request *r = reinterpret_cast<const Help_request *>(lParam);
        if (r->szCaption && r->szCaption[0]) SetWindowTextA(hDlg, r->szCaption);
        SetDlgItemTextA(hDlg, IDC_HELP_TEXT, r->szText ? r->szText : "");
        // The focus on OK: the text is read, not selected.
        SetFocus(GetDlgItem(hDlg, IDOK));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

} // namespace

void Help_show(HWND hOwner, const char *szCaption, const char *szText)
{
    const Help_request r{szCaption, szText};
    DialogBoxParamA(Main.hMain_instance, "HELP_TEXT_DLG", hOwner, Help_proc, reinterpret_cast<LPARAM>(&r));
}
