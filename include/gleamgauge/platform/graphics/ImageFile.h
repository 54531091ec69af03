#pragma once

#include <gleamgauge/Config.h>

#include <string>

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

enum class TImageFileType { Png, Ppm };

// The file type for a path's extension (.png, .ppm; any case), or throws
// EConvertError naming the path.
TImageFileType ImageFileTypeFor(const std::string& path);

// Writes the bitmap as PNG (8-bit RGB, not interlaced) or binary PPM (P6,
// maximum value 255), chosen by the extension. The file appears complete or
// not at all: it is written as an unnamed file in the target's directory (or,
// where the file system has none, as ".gg" and six random characters there),
// flushed to disk and renamed into place; on any failure nothing is left.
// A regular file at the path keeps its permission bits, and its owner and
// group where the process may set them; a symbolic link at the path is
// replaced by the file, never followed; a directory, FIFO, device or socket
// is refused. A new file gets 0666 less the umask. On Windows the path is
// UTF-8 and may be longer than MAX_PATH; the temporary is always named, is
// flushed (FlushFileBuffers) and replaces the target through ReplaceFileW or
// MoveFileExW, and a replaced file keeps its attributes. Throws
// EConvertError for an unknown extension, otherwise Exception with the path
// and the reason.
void SaveBitmapToFile(const TBitmap& bitmap, const std::string& path);

// For a program's signal handler (async-signal-safe): removes the named
// temporary of a write in progress, where the file system needed one.
void RemoveUnfinishedImageFile() noexcept;

// Reads a PNG (grey, palette, RGB or RGBA, 8 or 16 bits; alpha is dropped)
// or a binary PPM with maximum value 255 into the bitmap, which keeps its row
// order. A bad file throws Exception with the path and the reason and leaves
// the bitmap unchanged.
void LoadBitmapFromFile(TBitmap& bitmap, const std::string& path);

}  // namespace gleam
