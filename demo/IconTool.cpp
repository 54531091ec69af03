// Writes the program's icon as a 32 x 32 RGBA PNG, for the desktop menus:
//   gleamgauge-icon FILE

#include <png.h>

#include <iostream>

#include "demo/AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gleamgauge-icon FILE\n";
        return 2;
    }
    const gleam::TIconImage icon = gleam::MakeAppIcon();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(icon.Width);
    image.height = png_uint_32(icon.Height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[1], 0, icon.Rgba.data(), 0, nullptr)) {
        std::cerr << "gleamgauge-icon: cannot write '" << argv[1] << "': " << image.message << '\n';
        return 1;
    }
    return 0;
}
