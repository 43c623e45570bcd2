// Program start and the main window "TUVO_UTILITIES".
#include "shell/main.h"
#include "shell/build_info.h"
#include "resources/resource.h"

#include <cstring>

HINSTANCE hMain_instance;
HWND hMain_window;
char szMain_title[100] = "Tuvo TW Utils ";
char szMain_menu[32] = "TUVO_UTILITIES_MENU";
char szMain_caption[500];

namespace {

UINT_PTR uMain_timer;

struct Mode_face {
    const char *szMenu;
    const char *szTitle;
};
constexpr Mode_face qMode_faces[4] = {
    {"TUVO_UTILITIES_MENU", "Tuvo TW Utils "},
    {"KRV_UTILITIES_RENESAS_ONLY_MENU", "TW Renesas Tester "},
    {"KRV_COMM_LOADER_MENU", "TW Boot Loader "},
    {"KRV_COMM_LOADER_MENU", "TW Software Updater "},
};

void copy_text(char *dst, size_t cap, const char *src)
{
    size_t n = std::strlen(src);
    if (n + 1 > cap) return;
    std::memcpy(dst, src, n + 1);
}

void append_text(char *dst, size_t cap, const char *src)
{
    size_t have = std::strlen(dst), n = std::strlen(src);
    if (have + n + 1 > cap) return;
    std::memcpy(dst + have, src, n + 1);
}

} // namespace

void Main_prepare_texts()
{
    if (iProduct_mode >= 1 && iProduct_mode <= 3) {
        copy_text(szMain_menu, sizeof szMain_menu, qMode_faces[iProduct_mode].szMenu);
        copy_text(szMain_title, sizeof szMain_title, qMode_faces[iProduct_mode].szTitle);
    }
}

ATOM Main_register_class(HINSTANCE hInstance)
{
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = Main_window_proc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, "0KRV_ICON0");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszMenuName = szMain_menu;
    wc.lpszClassName = szMain_class;
    return RegisterClassA(&wc);
}

HWND Main_create_window(HINSTANCE hInstance)
{
    int x = (GetSystemMetrics(SM_CXSCREEN) - 400) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - 330) / 2;
    return CreateWindowExA(0, szMain_class, szMain_caption, 0x03CF0000, x, y, 450, 430,
                           nullptr, nullptr, hInstance, nullptr);
}

LRESULT CALLBACK Main_window_proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    hMain_window = hWnd;
    switch (uMsg) {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_TIMER:
        KillTimer(hWnd, uMain_timer);
        uMain_timer = SetTimer(hWnd, 1, 10, nullptr);
        return 0;
    default:
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}

int Main_run(HINSTANCE hInstance)
{
    char szMessage[500];
    Main_prepare_texts();
    if (!Main_register_class(hInstance)) {
        szMessage[0] = 0;
        LoadStringA(hInstance, IDS_CLASS_REGISTER_FAILED, szMessage, sizeof szMessage);
        MessageBoxA(nullptr, szMessage, nullptr, MB_ICONHAND | MB_TOPMOST);
        return -1;
    }
    append_text(szMain_title, sizeof szMain_title, szBuild_release_number);
    szMain_caption[0] = 0;
    append_text(szMain_caption, sizeof szMain_caption, szMain_title);
    append_text(szMain_caption, sizeof szMain_caption, " Pocket ");
    append_text(szMain_caption, sizeof szMain_caption, szBuild_release_date);

    HWND hWnd = Main_create_window(hInstance);
    if (!hWnd) {
        szMessage[0] = 0;
        LoadStringA(hInstance, IDS_WINDOW_CREATION_FAILED, szMessage, sizeof szMessage);
        MessageBoxA(nullptr, szMessage, nullptr, MB_ICONEXCLAMATION | MB_TOPMOST);
        return 33;
    }
    hMain_instance = hInstance;
    ShowWindow(hWnd, SW_SHOWNORMAL);
    uMain_timer = SetTimer(hWnd, 1, 100, nullptr);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    UnregisterClassA(szMain_class, hInstance);
    return static_cast<int>(msg.wParam);
}
