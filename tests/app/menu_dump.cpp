// Prints the menus, the string table and the dialog controls that the
// resources linked into this program hold: one line per menu item ("MENU name",
// then "<depth> ITEM <id> <state> <text>", "<depth> POPUP <state> <text>",
// "<depth> SEP"), per string ("STR <id> <text>") and per dialog control
// ("DLG name", then "CTL <id> <class> <text>"). Linked once with the program's
// own resources and once with resources compiled against a generated header.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

BOOL CALLBACK Add_name(HMODULE, LPCSTR, LPSTR lpName, LONG_PTR lParam)
{
    auto *p = reinterpret_cast<std::vector<std::string> *>(lParam);
    if (IS_INTRESOURCE(lpName))
        p->push_back("#" + std::to_string(reinterpret_cast<UINT_PTR>(lpName)));
    else
        p->push_back(lpName);
    return TRUE;
}

std::vector<std::string> qsNames(LPCSTR lpType)
{
    std::vector<std::string> q;
    EnumResourceNamesA(nullptr, lpType, Add_name, reinterpret_cast<LONG_PTR>(&q));
    return q;
}

void vMenu(HMENU hMenu, int iDepth)
{
    const int n = GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        char szText[256] = "";
        MENUITEMINFOA mii{};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        mii.dwTypeData = szText;
        mii.cch = sizeof szText;
        if (!GetMenuItemInfoA(hMenu, static_cast<UINT>(i), TRUE, &mii)) continue;
        if (mii.fType & MFT_SEPARATOR)
            std::printf("%d SEP\n", iDepth);
        else if (mii.hSubMenu) {
            std::printf("%d POPUP %u %s\n", iDepth, mii.fState, szText);
            vMenu(mii.hSubMenu, iDepth + 1);
        } else
            std::printf("%d ITEM %u %u %s\n", iDepth, mii.wID, mii.fState, szText);
    }
}

// Reads a DIALOGEX template's controls (ids, classes, texts).
void vDialog(const std::string &sName)
{
    HRSRC h = FindResourceA(nullptr, sName.c_str(), MAKEINTRESOURCEA(5));
    if (!h) return;
    const auto *p = static_cast<const std::uint8_t *>(LockResource(LoadResource(nullptr, h)));
    if (!p) return;
    const auto *w = reinterpret_cast<const WORD *>(p);
    if (w[0] != 1 || w[1] != 0xFFFF) return; // only DIALOGEX templates
    const WORD nItems = *reinterpret_cast<const WORD *>(p + 16);
    const DWORD dStyle = *reinterpret_cast<const DWORD *>(p + 12);
    const WORD *q = reinterpret_cast<const WORD *>(p + 26);
    auto skip_sz_or_ord = [&q]() -> std::string {
        if (*q == 0xFFFF) {
            const WORD id = q[1];
            q += 2;
            return "#" + std::to_string(id);
        }
        std::string s;
        while (*q) s += static_cast<char>(*q++ & 0xFF);
        ++q;
        return s;
    };
    skip_sz_or_ord(); // menu
    skip_sz_or_ord(); // class
    skip_sz_or_ord(); // caption
    if (dStyle & (DS_SETFONT | DS_SHELLFONT)) {
        q += 3;           // size, weight, italic and charset
        skip_sz_or_ord(); // face name
    }
    std::printf("DLG %s\n", sName.c_str());
    for (WORD k = 0; k < nItems; ++k) {
        q = reinterpret_cast<const WORD *>((reinterpret_cast<UINT_PTR>(q) + 3) & ~static_cast<UINT_PTR>(3));
        const auto *item = reinterpret_cast<const std::uint8_t *>(q);
        const auto id = *reinterpret_cast<const std::int32_t *>(item + 20);
        q = reinterpret_cast<const WORD *>(item + 24);
        const std::string sClass = skip_sz_or_ord();
        const std::string sText = skip_sz_or_ord();
        const WORD nExtra = *q++;
        q = reinterpret_cast<const WORD *>(reinterpret_cast<const std::uint8_t *>(q) + nExtra);
        std::printf("CTL %d %s %s\n", static_cast<int>(id), sClass.c_str(), sText.c_str());
    }
}

} // namespace

int main()
{
    for (const std::string &s : qsNames(MAKEINTRESOURCEA(4))) {
        HMENU hMenu = LoadMenuA(GetModuleHandleA(nullptr), s.c_str());
        if (!hMenu) continue;
        std::printf("MENU %s\n", s.c_str());
        vMenu(hMenu, 0);
        DestroyMenu(hMenu);
    }
    for (UINT id = 0; id < 65536; ++id) {
        char sz[512];
        if (LoadStringA(GetModuleHandleA(nullptr), id, sz, sizeof sz) > 0) std::printf("STR %u %s\n", id, sz);
    }
    for (const std::string &s : qsNames(MAKEINTRESOURCEA(5))) vDialog(s);
    return 0;
}
