# Cross-builds for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# The posix-threads compilers (the win32-threads ones have no std::mutex or
# std::thread in GCC 12), and the C and C++ runtimes linked statically, so
# that the .exe files run without mingw's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GLEAM_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${GLEAM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLEAM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GLEAM_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GLEAM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages also from CMAKE_PREFIX_PATH as given: a prefix the project was
# installed into with cmake --install.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# winpthread too: -static makes the linker take libwinpthread.a.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built for Windows run under Wine here.
find_program(GLEAM_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(GLEAM_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GLEAM_WINE64})
endif()
