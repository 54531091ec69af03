// Writes the program's icon as RGBA PNG files for the desktop menus, one per
// size desktops ask for, laid out as in an icon theme:
//   gleamgauge-icon DIR
// writes DIR/NxN/apps/gleamgauge-demo.png for N = 16, 22, 24, 32, 48, 64,
// 128 and 256, making the folders it needs.

#include <png.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "demo/AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gleamgauge-icon DIR\n";
        return 2;
    }
    for (const int32_t side : gleam::AppIconSizes) {
        const std::string size = std::to_string(side);
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / (size + "x" + size) / "apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        const std::string file = (dir / "gleamgauge-demo.png").string();
        if (error) {
            std::cerr << "gleamgauge-icon: cannot make '" << dir.string() << "': " << error.message() << '\n';
            return 1;
        }
        const gleam::TIconImage icon = gleam::MakeAppIcon(side);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(icon.Width);
        image.height = png_uint_32(icon.Height);
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_write_to_file(&image, file.c_str(), 0, icon.Rgba.data(), 0, nullptr)) {
            std::cerr << "gleamgauge-icon: cannot write '" << file << "': " << image.message << '\n';
            return 1;
        }
    }
    return 0;
}
