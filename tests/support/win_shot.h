#pragma once
// Screenshots taken by the test drivers: a window's screen area as a 24-bit BMP file.
// Tests that look at a dialog save it into the build's shots folder (the WT_SHOTS_DIR
// environment variable when set, otherwise the build's own, compiled in).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace win_shot {

// The window's screen area as a 24-bit BMP file.
inline bool save_shot(HWND hWnd, const std::string &sFile)
{
    RECT rc;
    if (!GetWindowRect(hWnd, &rc)) return false;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return false;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    HBITMAP hBmp = CreateCompatibleBitmap(hScreen, w, h);
    HGDIOBJ hOld = SelectObject(hMem, hBmp);
    BitBlt(hMem, 0, 0, w, h, hScreen, rc.left, rc.top, SRCCOPY);
    SelectObject(hMem, hOld);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    const DWORD dRow = static_cast<DWORD>((w * 3 + 3) & ~3);
    std::vector<unsigned char> q(dRow * static_cast<DWORD>(h));
    GetDIBits(hMem, hBmp, 0, static_cast<UINT>(h), q.data(), reinterpret_cast<BITMAPINFO *>(&bi), DIB_RGB_COLORS);
    DeleteObject(hBmp);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    BITMAPFILEHEADER bf{};
    bf.bfType = 0x4D42;
    bf.bfOffBits = sizeof bf + sizeof bi;
    bf.bfSize = bf.bfOffBits + static_cast<DWORD>(q.size());
    std::FILE *f = std::fopen(sFile.c_str(), "wb");
    if (!f) return false;
    std::fwrite(&bf, sizeof bf, 1, f);
    std::fwrite(&bi, sizeof bi, 1, f);
    std::fwrite(q.data(), 1, q.size(), f);
    return std::fclose(f) == 0;
}

// Saves hWnd as NAME.bmp in the shots folder; false when no folder is known or the
// file could not be written.
inline bool save_named(HWND hWnd, const char *pszName)
{
    char sz[MAX_PATH] = "";
    const DWORD n = GetEnvironmentVariableA("WT_SHOTS_DIR", sz, sizeof sz);
    if (n == 0 || n >= sizeof sz) {
#ifdef WT_SHOTS_DIR
        lstrcpynA(sz, WT_SHOTS_DIR, sizeof sz);
#else
        return false;
#endif
    }
    CreateDirectoryA(sz, nullptr);
    return save_shot(hWnd, std::string(sz) + "\\" + pszName + ".bmp");
}

} // namespace win_shot
