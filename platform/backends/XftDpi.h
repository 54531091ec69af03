#pragma once

// Xft.dpi from the X resource database: what the X11 backend and the SDL2
// backend on X11 read as the screen's density.

#include <cstdint>
#include <optional>
#include <string_view>

#include <gleamgauge/platform/core/ScreenDensity.h>

namespace gleam {

// The value of Xft.dpi in the text of an X resource database (the root
// window's RESOURCE_MANAGER property, as xrdb writes it: "name:\tvalue"
// lines, "!" comments), rounded to whole pixels per inch; the last entry
// counts. Nothing when there is none or it is not a density in range.
inline std::optional<int32_t> ParseXftDpi(std::string_view resources) {
    const auto trim = [](std::string_view s) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!s.empty() && blank(s.front())) s.remove_prefix(1);
        while (!s.empty() && blank(s.back())) s.remove_suffix(1);
        return s;
    };
    std::optional<std::string_view> value;
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        const std::string_view line = trim(resources.substr(0, end));
        resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
        if (line.empty() || line.front() == '!') continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
        value = line.substr(colon + 1);
    }
    return value ? ParsePixelsPerInch(*value) : std::nullopt;
}

}  // namespace gleam
