// gleamgauge-render: writes one gauge image to a PNG or PPM file.
//
//   gleamgauge-render [--width W] [--height H] [--set NAME=VALUE]... [--ticks N] --output FILE
//
// Index:
//   Limits and exit codes
//   Command line           - parsing into Options; every fault is a UsageError
//   Output path            - checked before anything is drawn
//   Gauge state            - size, property writes, timer ticks
//   Main
//
// Exit codes: 0 the file was written; 1 drawing or writing failed; 2 bad
// command line (nothing is drawn or written); 3 nothing to draw (the gauge's
// width or height is 0 or less). Whatever fails, nothing partial is left at
// the output path: the image file is renamed into place only when complete,
// and SIGINT, SIGTERM, SIGHUP or SIGQUIT during the write leave no temporary.
//
// The output path: a regular file there is replaced and keeps its permission
// bits, owner and group (where the process may set them); a symbolic link is
// replaced by the image, never followed; a directory, FIFO, device or socket
// is refused with exit code 2.
//
// On Windows the arguments are read as UTF-8 from the wide command line, the
// replaced file keeps its attributes, Ctrl+C or Ctrl+Break (or the console
// closing) during the write leave no temporary, and only a directory at the
// path, or a missing directory, is refused before drawing.

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/core/Component.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/ImageFile.h>
#include <gleamgauge/platform/core/Properties.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {
namespace {

// [SECTION] Limits and exit codes

constexpr const char* ProgramName = "gleamgauge-render";

// The largest gauge the tool draws: each side at most 16384 pixels and at
// most 2^26 pixels in all (8192 x 8192 is allowed). One 24-bit image of that
// size takes 192 MiB, and the final draw holds three at once: the output
// image, the gauge's own off-screen image and the gloss's work image.
constexpr int32_t MaxSide = 16384;
constexpr int64_t MaxPixels = int64_t(1) << 26;

enum ExitCode : int { ExitWritten = 0, ExitFailed = 1, ExitBadCommandLine = 2, ExitNothingToDraw = 3 };

// A command line the tool refuses; the message names the bad argument.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NothingToDraw : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// [SECTION] Command line

struct PropertyWrite {
    std::string Argument;  // as given, for messages
    std::string Name;
    std::string Value;
};

struct Options {
    bool Help = false;
    std::optional<int32_t> Width;
    std::optional<int32_t> Height;
    std::vector<PropertyWrite> Writes;
    std::optional<int32_t> Ticks;
    std::optional<std::string> Output;
};

void printUsage(FILE* stream) {
    std::fprintf(stream,
                 "Usage: %s [--width W] [--height H] [--set NAME=VALUE]... [--ticks N] --output FILE\n"
                 "\n"
                 "Draws one gauge and writes it to FILE, a .png or .ppm image.\n"
                 "\n"
                 "  --width W, --height H  the gauge's size in pixels (default 150 x 17), applied first;\n"
                 "                         each side at most %d, at most %lld pixels in all\n"
                 "  --set NAME=VALUE       writes one published property through its setter, in the\n"
                 "                         order given; may be repeated\n"
                 "  --ticks N              runs the marquee timer's tick N times (0 .. 2147483647)\n"
                 "                         after the property writes\n"
                 "  --output FILE          the image file; it appears complete or not at all\n"
                 "  --help                 prints this text\n"
                 "\n"
                 "Each option's value may also follow an '=' (--width=273).\n"
                 "Integers are decimal or hexadecimal after '$' or '0x'; Booleans True or False in\n"
                 "any case; colours are names (clLime, clBtnFace) or numbers $00BBGGRR.\n"
                 "\n"
                 "Properties:",
                 ProgramName, int(MaxSide), static_cast<long long>(MaxPixels));
    // The names the property table publishes, wrapped to fit 80 columns.
    size_t column = std::strlen("Properties:");
    for (const TPropertyTable::TEntry& entry : GleamGaugeProperties().Entries()) {
        if (entry.Kind == TPropertyKind::Event) continue;
        if (column + 1 + entry.Name.size() > 79) {
            std::fprintf(stream, "\n ");
            column = 1;
        }
        std::fprintf(stream, " %s", entry.Name.c_str());
        column += 1 + entry.Name.size();
    }
    std::fprintf(stream,
                 "\n\n"
                 "Exit codes: 0 written; 1 drawing or writing failed; 2 bad command line;\n"
                 "3 nothing to draw (width or height 0 or less).\n");
}

// An integer option value: what the property table accepts for an Integer.
int32_t parseIntegerOption(const std::string& option, const std::string& value) {
    try {
        return ParseInteger(value);
    } catch (const EConvertError& error) {
        throw UsageError("invalid value " + quoted(value) + " for " + option + ": " + error.Message());
    }
}

Options parseCommandLine(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            if (!arg.empty() && arg[0] == '-') throw UsageError("unknown option " + quoted(arg));
            throw UsageError("unexpected argument " + quoted(arg));
        }

        // "--name value" or "--name=value".
        const size_t equals = arg.find('=');
        const std::string option = arg.substr(0, equals);
        std::optional<std::string> attached;
        if (equals != std::string::npos) attached = arg.substr(equals + 1);

        if (option == "--help") {
            if (attached) throw UsageError("option --help takes no value, got " + quoted(arg));
            options.Help = true;
            return options;
        }
        if (option != "--width" && option != "--height" && option != "--set" && option != "--ticks" &&
            option != "--output")
            throw UsageError("unknown option " + quoted(option));

        // A following argument that is itself an option means the value is
        // missing; a value that must start with "--" can use the '=' form.
        std::string value;
        if (attached) {
            value = *attached;
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            value = args[++i];
        } else {
            throw UsageError("option " + option + " needs a value");
        }

        if (option == "--set") {
            const size_t split = value.find('=');
            if (split == std::string::npos || split == 0)
                throw UsageError("--set " + quoted(value) + " is not of the form NAME=VALUE");
            options.Writes.push_back({"--set " + value, value.substr(0, split), value.substr(split + 1)});
            continue;
        }
        auto once = [&option](bool given) {
            if (given) throw UsageError("option " + option + " is given more than once");
        };
        if (option == "--width") {
            once(options.Width.has_value());
            options.Width = parseIntegerOption(option, value);
        } else if (option == "--height") {
            once(options.Height.has_value());
            options.Height = parseIntegerOption(option, value);
        } else if (option == "--ticks") {
            once(options.Ticks.has_value());
            options.Ticks = parseIntegerOption(option, value);
            if (*options.Ticks < 0)
                throw UsageError("invalid value " + quoted(value) + " for --ticks: must be 0 .. 2147483647");
        } else {
            once(options.Output.has_value());
            if (value.empty()) throw UsageError("option --output needs a file name");
            options.Output = value;
        }
    }
    if (!options.Output) throw UsageError("missing --output FILE");
    return options;
}

// [SECTION] Output path

// Refuses a path the image could not be written to, before anything is
// drawn: an unknown extension, a directory, or a directory that does not
// exist or cannot be written in. Writing can still fail later (a full disk);
// that is exit code 1.
void checkOutputPath(const std::string& path) {
    try {
        ImageFileTypeFor(path);
    } catch (const EConvertError& error) {
        throw UsageError("--output: " + error.Message());
    }
#ifdef _WIN32
    auto widen = [&path](const std::string& text) {
        const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
        if (size <= 0) throw UsageError("--output " + quoted(path) + " is not valid UTF-8");
        std::wstring wide(size_t(size), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), size);
        return wide;
    };
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw UsageError("--output " + quoted(path) + " is a directory");
    const size_t slash = path.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const DWORD dirAttributes = GetFileAttributesW(widen(dir).c_str());
    if (dirAttributes == INVALID_FILE_ATTRIBUTES)
        throw UsageError("--output " + quoted(path) + ": directory " + quoted(dir) + " does not exist");
    if (!(dirAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw UsageError("--output " + quoted(path) + ": " + quoted(dir) + " is not a directory");
#else
    // lstat: a symbolic link is replaced, not followed.
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) throw UsageError("--output " + quoted(path) + " is a directory");
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
            throw UsageError("--output " + quoted(path) +
                             " is not a regular file (a FIFO, a device or a socket is never replaced)");
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(dir.c_str(), &status) != 0)
        throw UsageError("--output " + quoted(path) + ": directory " + quoted(dir) + ": " + std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        throw UsageError("--output " + quoted(path) + ": " + quoted(dir) + " is not a directory");
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw UsageError("--output " + quoted(path) + ": cannot write in directory " + quoted(dir) + ": " +
                         std::strerror(errno));
#endif
}

// [SECTION] Gauge state

// Refuses a gauge larger than the limits; called after every change of
// size, before any further setter paints at that size.
void checkSize(const TGleamGauge& gauge, const std::string& argument) {
    const int64_t w = gauge.Width();
    const int64_t h = gauge.Height();
    if (w > MaxSide || h > MaxSide || (w > 0 && h > 0 && w * h > MaxPixels))
        throw UsageError(argument + ": a gauge of " + std::to_string(w) + " x " + std::to_string(h) +
                         " pixels is too large (each side at most " + std::to_string(MaxSide) + ", at most " +
                         std::to_string(MaxPixels) + " pixels in all)");
}

void applyWrite(TGleamGauge& gauge, const PropertyWrite& write) {
    try {
        GleamGaugeProperties().Apply(gauge, write.Name, write.Value);
    } catch (const EConvertError& error) {
        throw UsageError(write.Argument + ": " + error.Message());
    }
    checkSize(gauge, write.Argument);
}

// [SECTION] Main

int render(const Options& options) {
    checkOutputPath(*options.Output);

    // The gauge sits on a window that is never shown and has no backend,
    // and stays invisible itself, so that its setters only store: the image
    // is drawn once, at the end (Draw does not look at Visible). The gauge
    // follows its default font.
    TWinControl window(nullptr);
    auto* gauge = TComponent::Create<TGleamGauge>(&window);
    gauge->SetVisible(false);
    gauge->SetParent(&window);

    gauge->SetBounds(0, 0, options.Width.value_or(gauge->Width()), options.Height.value_or(gauge->Height()));
    checkSize(*gauge, "--width/--height");
    for (const PropertyWrite& write : options.Writes) {
        applyWrite(*gauge, write);
        gauge->SetVisible(false);  // after a --set Visible=True, too
    }

    if (gauge->Width() <= 0 || gauge->Height() <= 0)
        throw NothingToDraw("nothing to draw: the gauge is " + std::to_string(gauge->Width()) + " x " +
                            std::to_string(gauge->Height()) + " pixels");

    // The ticks' Invalidate only asks for a paint that the tool never carries out.
    gauge->AdvanceMarquee(options.Ticks.value_or(0));

    TBitmap bitmap(gauge->Width(), gauge->Height());
    gauge->Draw(bitmap.Canvas(), 0, 0, gauge->Position(), gauge->Max());
    SaveBitmapToFile(bitmap, *options.Output);
    return ExitWritten;
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break or the console closing while the image is written:
// remove the temporary, then let the default handler end the process. The
// handler runs on a thread of its own; the temporary is opened so that it
// can be deleted while the writer still holds it.
BOOL WINAPI onConsoleEvent(DWORD) {
    RemoveUnfinishedImageFile();
    return FALSE;
}

void removeTemporaryOnSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

// The arguments as UTF-8, from the wide command line: main's are in the
// ANSI code page, which cannot hold every name.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size_t(std::max(size, 1)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}
#else
// A terminating signal while the image is written: remove the temporary,
// then end as the signal would have.
void onSignal(int sig) {
    RemoveUnfinishedImageFile();
    signal(sig, SIG_DFL);
    raise(sig);
}

void removeTemporaryOnSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        // A signal the caller ignores stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}
#endif

int run(int argc, char** argv) {
    removeTemporaryOnSignals();
    try {
        const Options options = parseCommandLine(utf8Arguments(argc, argv));
        if (options.Help) {
            printUsage(stdout);
            return std::fflush(stdout) == 0 ? ExitWritten : ExitFailed;
        }
        return render(options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", ProgramName, error.what(),
                     ProgramName);
        return ExitBadCommandLine;
    } catch (const NothingToDraw& error) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
        return ExitNothingToDraw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
        return ExitFailed;
    }
}

}  // namespace
}  // namespace gleam

int main(int argc, char** argv) { return gleam::run(argc, argv); }
