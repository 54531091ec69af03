#pragma once

#include <string>

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

enum class TImageFileType { Png, Ppm };

// The file type for a path's extension (.png, .ppm; any case), or throws
// EConvertError naming the path.
TImageFileType ImageFileTypeFor(const std::string& path);

// Writes the bitmap as PNG (8-bit RGB, not interlaced) or binary PPM (P6,
// maximum value 255), chosen by the extension. The file appears complete or
// not at all: it is written beside the target as ".<name>.XXXXXX" and renamed
// into place, and removed again on any failure. Throws EConvertError for an
// unknown extension, otherwise Exception with the path and the reason.
void SaveBitmapToFile(const TBitmap& bitmap, const std::string& path);

// Reads a PNG (grey, palette, RGB or RGBA, 8 or 16 bits; alpha is dropped)
// or a binary PPM with maximum value 255 into the bitmap, which keeps its row
// order. A bad file throws Exception with the path and the reason and leaves
// the bitmap unchanged.
void LoadBitmapFromFile(TBitmap& bitmap, const std::string& path);

}  // namespace gleam
