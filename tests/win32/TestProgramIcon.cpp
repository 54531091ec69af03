// The demo's program file carries the icon drawing in the shell's sizes, up
// to the 256 pixels of its extra large icons: what the shell loads from
// gleamgauge-demo.exe (built beside this test) has the drawing's pixels.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/AppIcon.h"

namespace gleam {
namespace {

// An icon's colour image as straight RGBA rows from the top.
std::vector<uint8_t> rgbaOf(HICON icon, int side) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = side;
    format.bmiHeader.biHeight = -side;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> pixels(size_t(side) * side * 4);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, UINT(side), pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != side) return {};
    for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

TEST(ProgramFileIconTest, TheShellLoadsTheDrawingInEachSizeUpTo256) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"gleamgauge-demo.exe";
    HMODULE demo = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(demo, nullptr) << "gleamgauge-demo.exe is built beside the tests";
    for (const int side : {16, 20, 32, 48, 256}) {
        SCOPED_TRACE(side);
        auto icon = static_cast<HICON>(LoadImageW(demo, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(rgbaOf(icon, side), MakeAppIcon(side).Rgba);
        DestroyIcon(icon);
    }
    FreeLibrary(demo);
}

}  // namespace
}  // namespace gleam
