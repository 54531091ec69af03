#pragma once

// A PNG writer and reader on zlib alone, for systems without libpng (the
// Windows build). Writes 8-bit RGB, not interlaced, filter type 0 on every
// row, so the same bitmap always gives the same bytes. Reads grey, palette,
// RGB, grey with alpha and RGBA at every bit depth PNG allows, not
// interlaced; alpha is dropped. The chunks' CRCs are checked.

#include <cstdio>
#include <stdexcept>
#include <string>

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam::png {

// Why a file could not be written or read; `SystemError` is the errno of a
// failed fwrite or fread, or 0.
class TPngError : public std::runtime_error {
public:
    TPngError(const std::string& reason, int systemError = 0)
        : std::runtime_error(reason), SystemError(systemError) {}
    int SystemError;
};

// Writes the whole file to `file`, which is left open.
void Write(FILE* file, const TBitmap& bitmap);

// Reads a file from its first byte into `bitmap`, resized to fit.
void Read(FILE* file, TBitmap& bitmap);

}  // namespace gleam::png
