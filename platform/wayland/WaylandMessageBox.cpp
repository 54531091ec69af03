#include <gleamgauge/platform/wayland/WaylandBackend.h>

#include <iostream>

namespace gleam {

void TWaylandBackend::ShowMessageBox(const std::string& title, const std::string& text) {
    std::cerr << title << ": " << text << '\n';
}

}  // namespace gleam
