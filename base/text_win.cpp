// Text helpers that need the window system.
#include "base/text_win.h"

#include "base/wait.h"

void Edit_append_text(HWND hDlg, int dId, const char *szText)
{
    if (!szText) return;
    HWND hEdit = GetDlgItem(hDlg, dId);
    if (SendMessageA(hEdit, EM_GETLINECOUNT, 0, 0) == 0) {
        SetDlgItemTextA(hDlg, dId, szText);
        return;
    }
    LRESULT nLength = SendMessageA(hEdit, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(hEdit, EM_SETSEL, static_cast<WPARAM>(nLength), nLength);
    SendMessageA(hEdit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(szText));
}

void System_language_of(std::uint32_t dPrimary, std::uint32_t *pdIndex, std::uint32_t *pdLanguage_id)
{
    struct Language {
        std::uint32_t dPrimary, dIndex, dId;
    };
    static constexpr Language qLanguages[] = {
        {7, 2, 1031}, {12, 3, 1036}, {10, 4, 1034}, {16, 5, 1040}, {22, 6, 2070},
    };
    std::uint32_t dIndex = 1, dId = 1033;
    for (const Language &l : qLanguages) {
        if (l.dPrimary == dPrimary) {
            dIndex = l.dIndex;
            dId = l.dId;
        }
    }
    if (pdIndex) *pdIndex = dIndex;
    if (pdLanguage_id) *pdLanguage_id = dId;
}

void System_language(std::uint32_t *pdIndex, std::uint32_t *pdLanguage_id)
{
    System_language_of(GetSystemDefaultLCID() & 0x3FF, pdIndex, pdLanguage_id);
}

DWORD Wait_busy_ms(DWORD dMilliseconds)
{
    vWait_ms(dMilliseconds);
    return GetTickCount();
}
