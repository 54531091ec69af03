// Index:
//   Paths and temporary files  - extension lookup, the temporary beside the target
//                                (POSIX, and Windows through the wide APIs)
//   PNG                        - libpng writer and reader (setjmp kept in small C-like steps);
//                                on Windows the zlib-only codec of PngCodec.cpp
//   PPM                        - binary P6 writer and reader
//   Public entry points
//
// libpng reports errors by longjmp. Every function that calls setjmp below
// holds only trivially destructible locals and takes its libpng structs as
// plain pointers, so a longjmp never skips a destructor; the structs, files
// and buffers are owned by RAII objects in the callers' frames.

#include <gleamgauge/platform/graphics/ImageFile.h>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <random>

#include "PngCodec.h"
#else
#include <fcntl.h>
#include <png.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {

// [SECTION] Paths and temporary files

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string reasonFor(int error) { return std::strerror(error); }

[[noreturn]] void failWrite(const std::string& path, const std::string& reason) {
    throw Exception("Cannot write image file '" + path + "': " + reason);
}

[[noreturn]] void failRead(const std::string& path, const std::string& reason) {
    throw Exception("Cannot read image file '" + path + "': " + reason);
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

#ifdef _WIN32

// On Windows: the same promise through the wide APIs, so that UTF-8 names
// and paths beyond MAX_PATH work. The temporary is ".gg" and six random
// characters beside the target, opened so that it can be deleted while open
// (RemoveUnfinishedImageFile from a console control handler); it is flushed
// (FlushFileBuffers), then put in place: ReplaceFileW over a regular file,
// which keeps that file's attributes and security, or MoveFileExW
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) for a new name or a
// symbolic link, which is replaced, not followed. A directory is refused.

wchar_t pendingPath[32768];
std::atomic<bool> pendingArmed{false};

std::string windowsReason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length != 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
        reason.resize(size_t(std::max(size, 0)));
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), reason.data(), size, nullptr, nullptr);
    }
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' ||
                               reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

// A UTF-8 path as an absolute wide path with the \\?\ prefix, which lifts
// the MAX_PATH limit; throws `fail` with the reason for a path that is not
// valid UTF-8.
template <class Fail>
std::wstring extendedPath(const std::string& path, Fail fail) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
    if (size <= 0) fail(path, "the name is not valid UTF-8");
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), wide.data(), size);
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) fail(path, windowsReason(GetLastError()));
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) fail(path, windowsReason(GetLastError()));
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring randomName() {
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::wstring name = L".gg";
    for (int i = 0; i < 6; ++i) name += letters[device() % (sizeof letters / sizeof letters[0] - 1)];
    return name;
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : FTarget(target) {
        FTargetPath = extendedPath(target, failWrite);
        const DWORD attributes = GetFileAttributesW(FTargetPath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                FReplacing = TReplacing::Link;
            else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                failWrite(target, reasonFor(EISDIR));
            else
                FReplacing = TReplacing::File;
        }
        const std::wstring dir = FTargetPath.substr(0, FTargetPath.rfind(L'\\'));
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD error = ERROR_FILE_EXISTS;
        for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
            FRemover.Path = dir + L"\\" + randomName();
            handle = CreateFileW(FRemover.Path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        }
        if (handle == INVALID_HANDLE_VALUE) failWrite(target, windowsReason(error));
        FRemover.Arm();
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            failWrite(target, reasonFor(errno));
        }
        FILE* file = _fdopen(fd, "wb");
        if (!file) {
            const int fdError = errno;
            _close(fd);
            failWrite(target, reasonFor(fdError));
        }
        FFile.reset(file);
        FHandle = handle;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    FILE* File() const { return FFile.get(); }

    void Commit() {
        FILE* file = FFile.get();
        if (std::fflush(file) != 0 || std::ferror(file)) failWrite(FTarget, reasonFor(errno));
        if (!FlushFileBuffers(FHandle)) failWrite(FTarget, windowsReason(GetLastError()));
        if (std::fclose(FFile.release()) != 0) failWrite(FTarget, reasonFor(errno));
        BOOL moved = FALSE;
        if (FReplacing == TReplacing::File)
            moved = ReplaceFileW(FTargetPath.c_str(), FRemover.Path.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
        // A file that ReplaceFileW cannot take over (one in use, say) is
        // still replaced as a whole.
        if (!moved)
            moved = MoveFileExW(FRemover.Path.c_str(), FTargetPath.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!moved) failWrite(FTarget, windowsReason(GetLastError()));
        FRemover.Disarm();
    }

private:
    enum class TReplacing { Nothing, File, Link };

    struct Remover {
        std::wstring Path;
        bool Armed = false;
        void Arm() {
            Armed = true;
            if (Path.size() < sizeof pendingPath / sizeof pendingPath[0]) {
                std::wmemcpy(pendingPath, Path.c_str(), Path.size() + 1);
                pendingArmed = true;
            }
        }
        void Disarm() {
            Armed = false;
            pendingArmed = false;
        }
        ~Remover() {
            if (Armed) {
                pendingArmed = false;
                DeleteFileW(Path.c_str());
            }
        }
    };

    std::string FTarget;
    std::wstring FTargetPath;
    TReplacing FReplacing = TReplacing::Nothing;
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    // Declared before the file, so the file is closed before it is removed.
    Remover FRemover;
    FileHandle FFile;
};

// Opens a file for reading by its UTF-8 name.
FileHandle openForReading(const std::string& path) {
    const std::wstring wide = extendedPath(path, failRead);
    return FileHandle(_wfopen(wide.c_str(), L"rb"));
}

#else

// The file that is written in place of the target, in the target's
// directory, so that the final rename stays on one file system and is
// atomic. Where the file system allows, it is an unnamed file (O_TMPFILE):
// nothing of it can be left behind, whatever ends the process. Elsewhere it
// is ".gg" and six random characters beside the target (a short name, so any
// valid target name works), removed on every path unless it was renamed
// into place; RemoveUnfinishedImageFile() removes it from a signal handler.
//
// What it replaces: a regular file keeps its permission bits, and its owner
// and group where the process may set them; a symbolic link is replaced by
// the new file (never followed); anything else (a directory, a FIFO, a
// device, a socket) is refused. A new file gets 0666 less the umask, applied
// by the kernel, so the process-wide umask is never changed. The data and the
// directory entry are flushed to disk before the write counts as done.

// The fallback's temporary path, for RemoveUnfinishedImageFile(); written
// only by the thread that writes, read by a signal handler.
char pendingPath[4096];
volatile sig_atomic_t pendingArmed = 0;

std::string randomName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        const auto t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(getpid());
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(t >> (8 * i));
    }
    std::string name = ".gg";
    for (uint8_t b : bytes) name += letters[b % (sizeof letters - 1)];
    return name;
}

// Blocks the usual terminating signals in this thread for a few calls, so
// that a temporary name that exists only between them cannot be left.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &FOld);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t FOld;
};

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : FTarget(target) {
        const size_t slash = target.rfind('/');
        FDir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);

        struct stat old {};
        const bool replacing = lstat(target.c_str(), &old) == 0;
        if (replacing && S_ISDIR(old.st_mode)) failWrite(target, reasonFor(EISDIR));
        if (replacing && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
            failWrite(target, "not a regular file (a FIFO, a device or a socket is never replaced)");

        int fd = open(FDir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            // No unnamed files here (EOPNOTSUPP, EISDIR or EINVAL): a short name.
            const int tmpfileError = errno;
            if (tmpfileError == ENOENT || tmpfileError == ENOTDIR || tmpfileError == EACCES)
                failWrite(target, reasonFor(tmpfileError));
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                FRemover.Path = FDir + "/" + randomName();
                fd = open(FRemover.Path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
                if (fd < 0 && errno != EEXIST) break;
            }
            if (fd < 0) failWrite(target, reasonFor(errno));
            FRemover.Arm();
        } else {
            FUnnamed = true;
        }
        if (replacing && S_ISREG(old.st_mode)) {
            // Owner and group first: changing them may clear set-id bits.
            if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
                const int error = errno;
                close(fd);
                failWrite(target, reasonFor(error));
            }
            if (fchmod(fd, old.st_mode & 07777) != 0) {
                const int error = errno;
                close(fd);
                failWrite(target, reasonFor(error));
            }
        }
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            const int error = errno;
            close(fd);
            failWrite(target, reasonFor(error));
        }
        FFile.reset(file);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    FILE* File() const { return FFile.get(); }

    // Flushes the data to disk, puts the file in place of the target and
    // flushes the directory.
    void Commit() {
        FILE* file = FFile.get();
        if (std::fflush(file) != 0 || std::ferror(file)) failWrite(FTarget, reasonFor(errno));
        if (fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) failWrite(FTarget, reasonFor(errno));
        {
            SignalBlock block;
            if (FUnnamed) {
                // Linked in under a short name, then renamed over the target:
                // linkat cannot replace an existing name.
                const std::string proc = "/proc/self/fd/" + std::to_string(fileno(file));
                int linked = -1;
                for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
                    FRemover.Path = FDir + "/" + randomName();
                    linked = linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, FRemover.Path.c_str(), AT_SYMLINK_FOLLOW);
                    if (linked != 0 && errno == ENOENT)  // no /proc: needs CAP_DAC_READ_SEARCH
                        linked = linkat(fileno(file), "", AT_FDCWD, FRemover.Path.c_str(), AT_EMPTY_PATH);
                    if (linked != 0 && errno != EEXIST) break;
                }
                if (linked != 0) failWrite(FTarget, reasonFor(errno));
                FRemover.Arm();
            }
            if (std::rename(FRemover.Path.c_str(), FTarget.c_str()) != 0) failWrite(FTarget, reasonFor(errno));
            FRemover.Disarm();
        }
        if (std::fclose(FFile.release()) != 0) failWrite(FTarget, reasonFor(errno));
        const int dir = open(FDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);  // best effort: some file systems refuse it on directories
            close(dir);
        }
    }

private:
    struct Remover {
        std::string Path;
        bool Armed = false;
        void Arm() {
            Armed = true;
            if (Path.size() < sizeof pendingPath) {
                std::memcpy(pendingPath, Path.c_str(), Path.size() + 1);
                pendingArmed = 1;
            }
        }
        void Disarm() {
            Armed = false;
            pendingArmed = 0;
        }
        ~Remover() {
            if (Armed) {
                pendingArmed = 0;
                unlink(Path.c_str());
            }
        }
    };

    std::string FTarget;
    std::string FDir;
    bool FUnnamed = false;
    // Declared before the file, so the file is closed before it is removed.
    Remover FRemover;
    FileHandle FFile;
};

// Opens a file for reading by its UTF-8 name.
FileHandle openForReading(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "rb")); }

#endif

// Sizes the bitmap that a file is read into; a size the bitmap refuses
// becomes a read failure that names the file.
void sizeFor(TBitmap& bitmap, int32_t width, int32_t height, const std::string& path) {
    try {
        bitmap.SetSize(width, height);
    } catch (const EInvalidGraphic& error) {
        failRead(path, error.Message());
    }
}

// [SECTION] PNG

#ifdef _WIN32

std::string pngReason(const png::TPngError& error) {
    return error.SystemError != 0 ? reasonFor(error.SystemError) : std::string(error.what());
}

void savePng(const TBitmap& bitmap, const std::string& path) {
    TemporaryFile temporary(path);
    try {
        png::Write(temporary.File(), bitmap);
    } catch (const png::TPngError& error) {
        failWrite(path, pngReason(error));
    }
    temporary.Commit();
}

void loadPng(TBitmap& bitmap, const std::string& path, FILE* file) {
    try {
        png::Read(file, bitmap);
    } catch (const png::TPngError& error) {
        failRead(path, pngReason(error));
    }
}

#else

// What a libpng error left behind: its message, and the system error of a
// failed read or write, which says more than libpng's own "Write Error".
struct PngFailure {
    char Message[256] = {};
    int SystemError = 0;
};

void pngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->Message, sizeof failure->Message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngWrite(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) {
        static_cast<PngFailure*>(png_get_error_ptr(png))->SystemError = errno;
        png_error(png, "write failed");
    }
}

void pngFlush(png_structp png) {
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fflush(file) != 0) {
        static_cast<PngFailure*>(png_get_error_ptr(png))->SystemError = errno;
        png_error(png, "write failed");
    }
}

void pngRead(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length) {
        if (std::ferror(file)) static_cast<PngFailure*>(png_get_error_ptr(png))->SystemError = errno;
        png_error(png, "the file is truncated");
    }
}

std::string pngReason(const PngFailure& failure) {
    return failure.SystemError != 0 ? reasonFor(failure.SystemError) : std::string(failure.Message);
}

// Owns a libpng write or read struct with its info struct.
class PngStructs {
public:
    enum class TMode { Write, Read };

    PngStructs(TMode mode, PngFailure& failure) : FMode(mode) {
        FPng = mode == TMode::Write
                   ? png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning)
                   : png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
        if (FPng) FInfo = png_create_info_struct(FPng);
    }
    ~PngStructs() {
        if (FMode == TMode::Write)
            png_destroy_write_struct(&FPng, FInfo ? &FInfo : nullptr);
        else
            png_destroy_read_struct(&FPng, FInfo ? &FInfo : nullptr, nullptr);
    }
    PngStructs(const PngStructs&) = delete;
    PngStructs& operator=(const PngStructs&) = delete;

    bool Valid() const { return FPng && FInfo; }
    png_structp Png() const { return FPng; }
    png_infop Info() const { return FInfo; }

private:
    TMode FMode;
    png_structp FPng = nullptr;
    png_infop FInfo = nullptr;
};

// Writes 8-bit RGB rows, not interlaced. `rows` points at each row's
// first byte in blue, green, red order; libpng swaps them to RGB.
bool writePng(png_structp png, png_infop info, FILE* file, uint32_t width, uint32_t height,
              const png_const_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, file, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rows[y]);
    png_write_end(png, nullptr);
    return true;
}

// Reads the header and sets up the transforms that turn any 8-bit or 16-bit
// grey, palette, RGB or RGBA image into 8-bit blue, green, red triples.
bool readPngHeader(png_structp png, png_infop info, FILE* file, uint32_t& width, uint32_t& height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, file, pngRead);
    png_read_info(png, info);
    const png_byte colorType = png_get_color_type(png, info);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 3) png_error(png, "unsupported pixel layout");
    return true;
}

bool readPngRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

void savePng(const TBitmap& bitmap, const std::string& path) {
    std::vector<png_const_bytep> rows(size_t(std::max(bitmap.Height(), 0)));
    for (int32_t y = 0; y < bitmap.Height(); ++y) rows[size_t(y)] = bitmap.ScanLine(y);
    TemporaryFile temporary(path);
    PngFailure failure;
    PngStructs structs(PngStructs::TMode::Write, failure);
    if (!structs.Valid()) failWrite(path, "out of memory");
    if (!writePng(structs.Png(), structs.Info(), temporary.File(), uint32_t(bitmap.Width()),
                  uint32_t(bitmap.Height()), rows.data()))
        failWrite(path, pngReason(failure));
    temporary.Commit();
}

void loadPng(TBitmap& bitmap, const std::string& path, FILE* file) {
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature || png_sig_cmp(signature, 0, 8) != 0)
        failRead(path, "not a PNG file");
    PngFailure failure;
    PngStructs structs(PngStructs::TMode::Read, failure);
    if (!structs.Valid()) failRead(path, "out of memory");
    png_set_sig_bytes(structs.Png(), 8);
    uint32_t width = 0;
    uint32_t height = 0;
    if (!readPngHeader(structs.Png(), structs.Info(), file, width, height)) failRead(path, pngReason(failure));
    if (width > uint32_t(TBitmap::MaxSide) || height > uint32_t(TBitmap::MaxSide))
        failRead(path, "the image is too large");
    sizeFor(bitmap, int32_t(width), int32_t(height), path);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = bitmap.ScanLine(int32_t(y));
    if (!readPngRows(structs.Png(), structs.Info(), rows.data())) failRead(path, pngReason(failure));
}

#endif

// [SECTION] PPM

void savePpm(const TBitmap& bitmap, const std::string& path) {
    TemporaryFile temporary(path);
    FILE* file = temporary.File();
    if (std::fprintf(file, "P6\n%d %d\n255\n", int(bitmap.Width()), int(bitmap.Height())) < 0)
        failWrite(path, reasonFor(errno));
    std::vector<uint8_t> line(size_t(std::max(bitmap.Width(), 0)) * 3);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const TRGB* row = bitmap.Row(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            line[size_t(x) * 3] = row[x].r;
            line[size_t(x) * 3 + 1] = row[x].g;
            line[size_t(x) * 3 + 2] = row[x].b;
        }
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) failWrite(path, reasonFor(errno));
    }
    temporary.Commit();
}

// Reads one header number of a P6 file, after whitespace and comments.
int32_t readPpmNumber(FILE* file, const std::string& path, const char* what) {
    int c = std::fgetc(file);
    while (c == '#' || std::isspace(c)) {
        if (c == '#')
            while (c != '\n' && c != EOF) c = std::fgetc(file);
        c = std::fgetc(file);
    }
    if (!std::isdigit(c)) failRead(path, std::string("the header has no valid ") + what);
    int64_t value = 0;
    while (std::isdigit(c)) {
        value = value * 10 + (c - '0');
        if (value > TBitmap::MaxSide) failRead(path, std::string("the ") + what + " is too large");
        c = std::fgetc(file);
    }
    // Exactly one whitespace byte ends the number; after the maximum value
    // the pixel data follows it at once.
    if (!std::isspace(c)) failRead(path, std::string("the header has no valid ") + what);
    return int32_t(value);
}

void loadPpm(TBitmap& bitmap, const std::string& path, FILE* file) {
    char magic[2] = {};
    if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || magic[1] != '6')
        failRead(path, "not a binary PPM (P6) file");
    const int32_t width = readPpmNumber(file, path, "width");
    const int32_t height = readPpmNumber(file, path, "height");
    const int32_t maxValue = readPpmNumber(file, path, "maximum value");
    if (maxValue != 255) failRead(path, "only a maximum value of 255 is supported, not " + std::to_string(maxValue));
    // A header that promises more pixels than the file holds is refused
    // before any memory is taken for them.
    struct stat status {};
    const long dataStart = std::ftell(file);
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && dataStart >= 0 &&
        status.st_size - dataStart < int64_t(width) * height * 3)
        failRead(path, "the pixel data is truncated");
    sizeFor(bitmap, width, height, path);
    std::vector<uint8_t> line(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        if (std::fread(line.data(), 1, line.size(), file) != line.size())
            failRead(path, std::ferror(file) ? reasonFor(errno) : "the pixel data is truncated");
        TRGB* row = bitmap.Row(y);
        for (int32_t x = 0; x < width; ++x)
            row[x] = {line[size_t(x) * 3 + 2], line[size_t(x) * 3 + 1], line[size_t(x) * 3]};
    }
}

}  // namespace

// [SECTION] Public entry points

TImageFileType ImageFileTypeFor(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string extension = lowerCase(path.substr(dot));
        if (extension == ".png") return TImageFileType::Png;
        if (extension == ".ppm") return TImageFileType::Ppm;
    }
    throw EConvertError("Unknown image file type of '" + path + "': the name must end in .png or .ppm");
}

void SaveBitmapToFile(const TBitmap& bitmap, const std::string& path) {
    switch (ImageFileTypeFor(path)) {
        case TImageFileType::Png: savePng(bitmap, path); break;
        case TImageFileType::Ppm: savePpm(bitmap, path); break;
    }
}

void RemoveUnfinishedImageFile() noexcept {
#ifdef _WIN32
    if (pendingArmed) DeleteFileW(pendingPath);
#else
    if (pendingArmed) unlink(pendingPath);
#endif
}

void LoadBitmapFromFile(TBitmap& bitmap, const std::string& path) {
    const TImageFileType type = ImageFileTypeFor(path);
    FileHandle file = openForReading(path);
    if (!file) failRead(path, reasonFor(errno));
    // Read into a bitmap of the same row order first, so that a bad file
    // leaves the caller's bitmap unchanged.
    TBitmap loaded(bitmap.RowOrder());
    switch (type) {
        case TImageFileType::Png: loadPng(loaded, path, file.get()); break;
        case TImageFileType::Ppm: loadPpm(loaded, path, file.get()); break;
    }
    bitmap.SetSize(loaded.Width(), loaded.Height());
    for (int32_t y = 0; y < loaded.Height(); ++y)
        std::memcpy(bitmap.ScanLine(y), loaded.ScanLine(y), size_t(loaded.Width()) * 3);
}

}  // namespace gleam
