#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Only missing packages are installed; apt-get runs as root, through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang
  libsdl2-dev libwayland-dev wayland-protocols libdecor-0-dev libdecor-0-plugin-1-cairo
  libxcb1-dev libxcb-shm0-dev libxcb-xkb-dev libxkbcommon-dev libxkbcommon-x11-dev xkb-data
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wine fonts-dejavu-core
  fonts-noto-color-emoji fonts-terminus-otb fonts-inter-variable python3-fonttools
  xvfb xdotool x11-utils x11-xserver-utils imagemagick time weston
  valgrind libclang-rt-14-dev
  libimgui-dev qt6-base-dev qt6-qpa-plugins libgtk-4-dev libfltk1.3-dev
  g++-aarch64-linux-gnu qemu-user googletest
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64
  libdbus-1-dev dbus at-spi2-core python3-pyatspi python3-dbus
  emscripten nodejs chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
