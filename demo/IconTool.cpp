// Writes the program's icon, drawn by demo/AppIcon, as files:
//   gleamgauge-icon DIR
//     RGBA PNG files for the desktop menus, laid out as in an icon theme:
//     DIR/NxN/apps/gleamgauge-demo.png for N = 16, 22, 24, 32, 48, 64, 128
//     and 256, making the folders it needs;
//   gleamgauge-icon --ico FILE
//     the Windows program file's icon (an .ico of PNG images, one per size
//     of ProgramFileIconSizes), which the Windows build links into the demo;
//   gleamgauge-icon --check-ico FILE
//     exit code 0 when FILE holds exactly those sizes, each with the pixels
//     the drawing gives now, 1 (and why) otherwise.
// The Windows build cannot run this tool, so the .ico is kept in the tree and
// the check keeps it equal to the drawing.

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "demo/AppIcon.h"

namespace {

using TBytes = std::vector<uint8_t>;

bool writePng(const gleam::TIconImage& icon, TBytes& out, std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(icon.Width);
    image.height = png_uint_32(icon.Height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, icon.Rgba.data(), 0, nullptr)) {
        why = image.message;
        return false;
    }
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, icon.Rgba.data(), 0, nullptr)) {
        why = image.message;
        return false;
    }
    out.resize(size);
    return true;
}

void put16(TBytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(TBytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

uint32_t get16(const TBytes& in, size_t at) { return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8; }
uint32_t get32(const TBytes& in, size_t at) { return get16(in, at) | get16(in, at + 2) << 16; }

// An icon directory (type 1) whose entries are 32-bit PNG images; a side of
// 256 is written as 0.
int writeIco(const std::string& file) {
    std::vector<TBytes> images;
    for (const int32_t side : gleam::ProgramFileIconSizes) {
        std::string why;
        images.emplace_back();
        if (!writePng(gleam::MakeAppIcon(side), images.back(), why)) {
            std::cerr << "gleamgauge-icon: cannot encode the " << side << " pixel icon: " << why << '\n';
            return 1;
        }
    }
    TBytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, uint32_t(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    size_t i = 0;
    for (const int32_t side : gleam::ProgramFileIconSizes) {
        out.push_back(uint8_t(side & 0xFF));
        out.push_back(uint8_t(side & 0xFF));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits a pixel
        put32(out, uint32_t(images[i].size()));
        put32(out, offset);
        offset += uint32_t(images[i++].size());
    }
    for (const TBytes& image : images) out.insert(out.end(), image.begin(), image.end());
    std::ofstream stream(file, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!stream.flush()) {
        std::cerr << "gleamgauge-icon: cannot write '" << file << "'\n";
        return 1;
    }
    return 0;
}

int checkIco(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    const TBytes in{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    const auto stale = [&](const std::string& why) {
        std::cerr << "gleamgauge-icon: " << file << ": " << why
                  << "; write it again with gleamgauge-icon --ico " << file << '\n';
        return 1;
    };
    constexpr size_t count = std::size(gleam::ProgramFileIconSizes);
    if (in.size() < 6 + 16 * count || get16(in, 2) != 1 || get16(in, 4) != count) return stale("not the icon's sizes");
    for (size_t i = 0; i < count; ++i) {
        const int32_t side = gleam::ProgramFileIconSizes[i];
        const size_t entry = 6 + 16 * i;
        const uint32_t size = get32(in, entry + 8);
        const uint32_t offset = get32(in, entry + 12);
        const std::string name = std::to_string(side) + " pixel image";
        if ((in[entry] == 0 ? 256 : in[entry]) != side || offset > in.size() || size > in.size() - offset)
            return stale("no " + name + " where expected");
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, in.data() + offset, size))
            return stale("the " + name + " is no PNG");
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            return stale("the " + name + " is damaged");
        const gleam::TIconImage drawn = gleam::MakeAppIcon(side);
        if (int32_t(image.width) != side || int32_t(image.height) != side || pixels != drawn.Rgba)
            return stale("the " + name + " differs from the drawing");
    }
    return 0;
}

int writeTheme(const std::string& root) {
    for (const int32_t side : gleam::AppIconSizes) {
        const std::string size = std::to_string(side);
        const std::filesystem::path dir = std::filesystem::path(root) / (size + "x" + size) / "apps";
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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0].rfind("--", 0) != 0) return writeTheme(args[0]);
    if (args.size() == 2 && args[0] == "--ico") return writeIco(args[1]);
    if (args.size() == 2 && args[0] == "--check-ico") return checkIco(args[1]);
    std::cerr << "usage: gleamgauge-icon DIR | --ico FILE | --check-ico FILE\n";
    return 2;
}
