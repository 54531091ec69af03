// Drives the demo's real window on an X server with real input events and
// watches what reaches the screen, for the end-to-end test:
//
//   gleamgauge-e2e-driver wait-start WINDOW REFS
//       waits until the gauge shows the half-full picture
//   gleamgauge-e2e-driver marquee WINDOW REFS OUT
//       ticks the box, unticks it and ticks it again (xdotool), checking the
//       sequence of gauge pictures on screen
//   gleamgauge-e2e-driver marquee-runs WINDOW REFS
//       waits until the gauge shows a marquee phase and then advances
//   gleamgauge-e2e-driver close WINDOW
//       asks the window to close, as a window manager's close button does
//   gleamgauge-e2e-driver destroy WINDOW
//       destroys the window, as another client may
//   gleamgauge-e2e-driver cover WINDOW MS
//       covers the window whole with a window of its own for MS milliseconds
//
// Before the command, --client X,Y says where the demo's client area lies in
// WINDOW (0,0 unless given: WINDOW may be a nested compositor's output), and
// --scale N how many screen pixels one pixel of the form at 96 dpi covers.
//
// REFS holds the render tool's pictures of the gauge: half.png (normal mode)
// and phase-N.png (marquee mode after N ticks, N = 0 .. 140). The gauge area
// is grabbed about once a millisecond; every distinct picture is matched to
// a reference pixel by pixel. On failure every picture seen is written to OUT.
// Exit codes: 0 passed, 1 failed (with a message on stderr), 2 bad usage.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/ImageFile.h>

extern char** environ;

namespace {

using gleam::TBitmap;
using gleam::TRGB;

// Where the client area lies in the watched window, and its scale.
struct TPlacement {
    int X = 0;
    int Y = 0;
    int Scale = 1;
};
TPlacement placement;

// Where the gauge lies in the window's client area at 96 dpi.
constexpr int designGaugeLeft = 8;
constexpr int designGaugeTop = 8;
constexpr int designGaugeWidth = 273;
constexpr int designGaugeHeight = 17;
// Phases of one marquee cycle: MarqueeSize 40 + 100.
constexpr int lastPhase = 140;
// A point inside the checkbox, in client coordinates at 96 dpi.
constexpr int designBoxX = 14;
constexpr int designBoxY = 39;

// The same in the watched window's pixels.
int gaugeLeft = designGaugeLeft;
int gaugeTop = designGaugeTop;
int gaugeWidth = designGaugeWidth;
int gaugeHeight = designGaugeHeight;
int boxX = designBoxX;
int boxY = designBoxY;

void place(const TPlacement& where) {
    placement = where;
    gaugeLeft = where.X + designGaugeLeft * where.Scale;
    gaugeTop = where.Y + designGaugeTop * where.Scale;
    gaugeWidth = designGaugeWidth * where.Scale;
    gaugeHeight = designGaugeHeight * where.Scale;
    boxX = where.X + designBoxX * where.Scale;
    boxY = where.Y + designBoxY * where.Scale;
}

struct TFailure {
    std::string Message;
};

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A picture of the gauge area as r, g, b bytes.
using TPicture = std::vector<uint8_t>;

TPicture pictureOf(const TBitmap& bitmap) {
    TPicture picture;
    picture.reserve(size_t(bitmap.Width()) * bitmap.Height() * 3);
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TRGB p = bitmap.Row(y)[x];
            picture.insert(picture.end(), {p.r, p.g, p.b});
        }
    return picture;
}

void savePicture(const TPicture& picture, const std::string& path) {
    TBitmap bitmap(gaugeWidth, gaugeHeight);
    for (int32_t y = 0; y < gaugeHeight; ++y)
        for (int32_t x = 0; x < gaugeWidth; ++x) {
            const uint8_t* p = &picture[(size_t(y) * gaugeWidth + size_t(x)) * 3];
            bitmap.Row(y)[x] = {p[2], p[1], p[0]};
        }
    gleam::SaveBitmapToFile(bitmap, path);
}

// What a picture shows: the half-full gauge, a marquee phase, or neither.
struct TState {
    enum class TKind { Unknown, Half, Phase } Kind = TKind::Unknown;
    int Phase = -1;

    bool IsPhase() const { return Kind == TKind::Phase; }
    std::string Text() const {
        switch (Kind) {
            case TKind::Half: return "half full";
            case TKind::Phase: return "phase " + std::to_string(Phase);
            default: return "unknown picture";
        }
    }
};

class TReferences {
public:
    explicit TReferences(const std::string& dir) {
        FHalf = Load(dir + "/half.png");
        for (int phase = 0; phase <= lastPhase; ++phase)
            FPhases.push_back(Load(dir + "/phase-" + std::to_string(phase) + ".png"));
    }

    TState Match(const TPicture& picture) const {
        if (picture == FHalf) return {TState::TKind::Half, -1};
        for (size_t i = 0; i < FPhases.size(); ++i)
            if (picture == FPhases[i]) return {TState::TKind::Phase, int(i)};
        return {};
    }

private:
    static TPicture Load(const std::string& path) {
        TBitmap bitmap;
        gleam::LoadBitmapFromFile(bitmap, path);
        if (bitmap.Width() != gaugeWidth || bitmap.Height() != gaugeHeight)
            throw TFailure{path + " is not a " + std::to_string(gaugeWidth) + " x " + std::to_string(gaugeHeight) +
                           " picture"};
        return pictureOf(bitmap);
    }

    TPicture FHalf;
    std::vector<TPicture> FPhases;
};

struct TDisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct TImageDestroy {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

class TWindowWatch {
public:
    TWindowWatch(Display* display, Window window) : FDisplay(display), FWindow(window) {}

    // The gauge area as it is on screen now.
    TPicture Grab() {
        std::unique_ptr<XImage, TImageDestroy> image(
            XGetImage(FDisplay, FWindow, gaugeLeft, gaugeTop, gaugeWidth, gaugeHeight, AllPlanes, ZPixmap));
        if (!image) throw TFailure{"cannot read the window's pixels"};
        TPicture picture;
        picture.reserve(size_t(gaugeWidth) * gaugeHeight * 3);
        for (int y = 0; y < gaugeHeight; ++y)
            for (int x = 0; x < gaugeWidth; ++x) {
                const unsigned long pixel = XGetPixel(image.get(), x, y);
                picture.push_back(Channel(pixel, image->red_mask));
                picture.push_back(Channel(pixel, image->green_mask));
                picture.push_back(Channel(pixel, image->blue_mask));
            }
        return picture;
    }

private:
    static uint8_t Channel(unsigned long pixel, unsigned long mask) {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        return uint8_t(((pixel & mask) >> shift) & 0xFF);
    }

    Display* FDisplay;
    Window FWindow;
};

// xdotool, running while the recorder keeps grabbing pictures: the effect of
// its input can reach the screen before the process has ended.
class TXdotool {
public:
    explicit TXdotool(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        for (size_t i = 1; i < all.size(); ++i) FLine += " " + all[i];
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&FPid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
            throw TFailure{"cannot run xdotool: " + std::string(std::strerror(errno))};
    }
    ~TXdotool() {
        if (FPid > 0) waitpid(FPid, nullptr, 0);
    }
    TXdotool(const TXdotool&) = delete;
    TXdotool& operator=(const TXdotool&) = delete;

    // Throws when xdotool has ended with a failure.
    void Check() {
        if (FPid <= 0) return;
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) != FPid) return;
        FPid = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw TFailure{"xdotool" + FLine + " failed"};
    }

private:
    pid_t FPid = 0;
    std::string FLine;
};

struct TFrame {
    int64_t Ms;
    TState State;
    TPicture Picture;
};

// Everything seen on screen during a scenario, distinct pictures only.
class TRecorder {
public:
    TRecorder(TWindowWatch& watch, const TReferences& refs) : FWatch(watch), FRefs(refs), FStart(nowMs()) {}

    // Grabs until `done` holds for the newest picture; returns the pictures
    // that appeared meanwhile. Fails after timeoutMs with `what`.
    std::vector<const TFrame*> Until(const std::function<bool(const TState&)>& done, int64_t timeoutMs,
                                     const std::string& what, TXdotool* input = nullptr) {
        std::vector<const TFrame*> seen;
        const int64_t deadline = nowMs() + timeoutMs;
        for (;;) {
            if (input) input->Check();
            TPicture picture = FWatch.Grab();
            if (FFrames.empty() || picture != FFrames.back().Picture) {
                const TState state = FRefs.Match(picture);
                FFrames.push_back({nowMs() - FStart, state, std::move(picture)});
                seen.push_back(&FFrames.back());
            }
            if (done(FFrames.back().State)) return seen;
            if (nowMs() > deadline)
                throw TFailure{what + " within " + std::to_string(timeoutMs) + " ms; the gauge last showed " +
                               (FFrames.empty() ? std::string("nothing") : FFrames.back().State.Text())};
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
    }

    // Throws unless the current picture is what `done` wants within timeoutMs.
    void Current(const std::function<bool(const TState&)>& done, int64_t timeoutMs, const std::string& what) {
        Until(done, timeoutMs, what);
    }

    void Mark(const std::string& action) { FLog << "  +" << (nowMs() - FStart) << " ms: " << action << "\n"; }
    void Note(const TFrame& frame) { FLog << "  +" << frame.Ms << " ms: " << frame.State.Text() << "\n"; }
    std::string Log() const { return FLog.str(); }

    void SaveAll(const std::string& dir) const {
        for (size_t i = 0; i < FFrames.size(); ++i) {
            std::ostringstream name;
            name << dir << "/frame-" << i << "-" << FFrames[i].Ms << "ms.png";
            savePicture(FFrames[i].Picture, name.str());
        }
    }

private:
    TWindowWatch& FWatch;
    const TReferences& FRefs;
    int64_t FStart;
    // Only appended to, so the pointers Until hands out stay valid.
    std::deque<TFrame> FFrames;
    std::ostringstream FLog;
};

bool isHalf(const TState& s) { return s.Kind == TState::TKind::Half; }

// Phases must grow tick by tick; a step above 3 would mean ticks came in a
// burst or the band jumped (a missed picture or two is allowed for).
void checkAdvancing(const std::vector<const TFrame*>& frames, int from, const std::string& when) {
    int previous = from;
    for (const TFrame* frame : frames) {
        if (!frame->State.IsPhase()) continue;
        const int step = frame->State.Phase - previous;
        if (step < 1 || step > 3)
            throw TFailure{when + ": phase " + std::to_string(frame->State.Phase) + " followed phase " +
                           std::to_string(previous) + "; the band should advance one step per tick"};
        previous = frame->State.Phase;
    }
}

void marquee(TRecorder& recorder, const std::string& window) {
    const std::string x = std::to_string(boxX);
    const std::string y = std::to_string(boxY);
    recorder.Current(isHalf, 10000, "the gauge did not show the half-full picture");

    // Ticked: at once no fill and no band (phase 0), then the band enters.
    recorder.Mark("tick the box with a click");
    TXdotool tick({"mousemove", "--window", window, x, y, "click", "1"});
    auto frames = recorder.Until([](const TState& s) { return s.IsPhase() && s.Phase >= 12; }, 10000,
                                 "the band did not reach phase 12", &tick);
    for (const TFrame* f : frames) recorder.Note(*f);
    if (frames.empty()) throw TFailure{"ticking changed nothing on screen"};
    if (frames.front()->State.Kind != TState::TKind::Phase || frames.front()->State.Phase != 0)
        throw TFailure{"after ticking, the gauge first showed " + frames.front()->State.Text() +
                       ", not phase 0 (no fill, no band)"};
    for (const TFrame* f : frames)
        if (!f->State.IsPhase()) throw TFailure{"in marquee mode the gauge showed an " + f->State.Text()};
    checkAdvancing(std::vector<const TFrame*>(frames.begin() + 1, frames.end()), 0, "first run");
    int lastSeen = frames.back()->State.Phase;

    // Unticked: the half-full gauge again.
    recorder.Mark("untick the box with a click");
    TXdotool untick({"click", "1"});
    frames = recorder.Until(isHalf, 5000, "the half-full gauge did not come back after unticking", &untick);
    for (const TFrame* f : frames) recorder.Note(*f);
    for (const TFrame* f : frames) {
        if (f->State.IsPhase()) lastSeen = f->State.Phase;
        else if (!isHalf(f->State)) throw TFailure{"while unticking the gauge showed an " + f->State.Text()};
    }

    // Ticked again, by keyboard: the band goes on from where it stopped.
    recorder.Mark("tick the box with the Space key");
    TXdotool space({"windowfocus", "--sync", window, "key", "space"});
    const int goal = lastSeen + 8;
    frames = recorder.Until([goal](const TState& s) { return s.IsPhase() && s.Phase >= goal; }, 10000,
                            "the band did not go on to phase " + std::to_string(goal), &space);
    for (const TFrame* f : frames) recorder.Note(*f);
    if (frames.empty()) throw TFailure{"ticking again changed nothing on screen"};
    const TState first = frames.front()->State;
    // One tick may have slipped past the grabs just before the untick.
    if (!first.IsPhase() || first.Phase < lastSeen || first.Phase > lastSeen + 1)
        throw TFailure{"ticked again, the gauge showed " + first.Text() + " instead of going on from phase " +
                       std::to_string(lastSeen)};
    checkAdvancing(std::vector<const TFrame*>(frames.begin() + 1, frames.end()), first.Phase, "second run");
}

// The band is on screen and moving: a phase, then later ones.
void marqueeRuns(TRecorder& recorder) {
    auto frames = recorder.Until([](const TState& s) { return s.IsPhase(); }, 10000,
                                 "the gauge showed no marquee phase");
    const int first = frames.back()->State.Phase;
    frames = recorder.Until([first](const TState& s) { return s.IsPhase() && s.Phase != first; }, 5000,
                            "the band did not move on from phase " + std::to_string(first));
    for (const TFrame* f : frames) recorder.Note(*f);
    // One to three ticks on, round the cycle: after the last phase the band
    // starts again at 1, and the last phase looks like phase 0 (no band).
    const int next = frames.back()->State.Phase;
    const int step = ((next == 0 ? lastPhase : next) - (first == 0 ? lastPhase : first) + lastPhase) % lastPhase;
    if (step < 1 || step > 3)
        throw TFailure{"phase " + std::to_string(next) + " followed phase " + std::to_string(first) +
                       "; the band should advance one step per tick"};
}

// An override-redirect window over the whole of `window` for `ms`.
void coverWindow(Display* display, Window window, int ms) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) throw TFailure{"no such window"};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XSetWindowAttributes set{};
    set.override_redirect = True;
    set.background_pixel = BlackPixel(display, DefaultScreen(display));
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), x - 10, y - 10,
                                       unsigned(attributes.width + 20), unsigned(attributes.height + 20), 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &set);
    XMapRaised(display, cover);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    XDestroyWindow(display, cover);
    XSync(display, False);
}

void closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

int usage() {
    std::cerr << "usage: gleamgauge-e2e-driver [--client X,Y] [--scale N]"
                 " wait-start WINDOW REFS | marquee WINDOW REFS OUT | marquee-runs WINDOW REFS | close WINDOW |"
                 " destroy WINDOW | cover WINDOW MS\n";
    return 2;
}

// Reads --client X,Y and --scale N off the front of the arguments.
bool readPlacement(int& argc, char**& argv) {
    TPlacement where;
    while (argc >= 3 && std::string(argv[1]).rfind("--", 0) == 0) {
        const std::string option = argv[1];
        const std::string value = argv[2];
        char* end = nullptr;
        if (option == "--client") {
            where.X = int(std::strtol(value.c_str(), &end, 10));
            if (!end || *end != ',') return false;
            where.Y = int(std::strtol(end + 1, &end, 10));
        } else if (option == "--scale") {
            where.Scale = int(std::strtol(value.c_str(), &end, 10));
            if (where.Scale < 1 || where.Scale > 8) return false;
        } else {
            return false;
        }
        if (!end || *end != '\0' || where.X < 0 || where.Y < 0) return false;
        argc -= 2;
        argv += 2;
    }
    place(where);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!readPlacement(argc, argv) || argc < 3) return usage();
    const std::string command = argv[1];
    const std::string windowText = argv[2];
    char* end = nullptr;
    const unsigned long window = std::strtoul(windowText.c_str(), &end, 0);
    if (!end || *end != '\0' || window == 0) {
        std::cerr << "gleamgauge-e2e-driver: '" << windowText << "' is not a window id\n";
        return 2;
    }
    std::unique_ptr<Display, TDisplayClose> display(XOpenDisplay(nullptr));
    if (!display) {
        std::cerr << "gleamgauge-e2e-driver: cannot open the display\n";
        return 1;
    }

    if (command == "close" && argc == 3) {
        closeWindow(display.get(), window);
        return 0;
    }
    if (command == "destroy" && argc == 3) {
        XDestroyWindow(display.get(), window);
        XSync(display.get(), False);
        return 0;
    }
    if (command == "cover" && argc == 4) {
        try {
            coverWindow(display.get(), window, std::atoi(argv[3]));
        } catch (const TFailure& failure) {
            std::cerr << "gleamgauge-e2e-driver: " << failure.Message << '\n';
            return 1;
        }
        return 0;
    }
    if ((command != "wait-start" || argc != 4) && (command != "marquee" || argc != 5) &&
        (command != "marquee-runs" || argc != 4))
        return usage();

    std::optional<TRecorder> recorder;
    try {
        const TReferences refs(argv[3]);
        TWindowWatch watch(display.get(), window);
        recorder.emplace(watch, refs);
        if (command == "wait-start")
            recorder->Current(isHalf, 10000, "the gauge did not show the half-full picture");
        else if (command == "marquee-runs")
            marqueeRuns(*recorder);
        else
            marquee(*recorder, windowText);
        std::cout << recorder->Log();
        return 0;
    } catch (const TFailure& failure) {
        std::cerr << "gleamgauge-e2e-driver: " << failure.Message << '\n';
    } catch (const std::exception& e) {
        std::cerr << "gleamgauge-e2e-driver: " << e.what() << '\n';
    }
    if (recorder) {
        std::cerr << recorder->Log();
        if (argc == 5) {
            recorder->SaveAll(argv[4]);
            std::cerr << "every picture seen is in " << argv[4] << "/frame-*.png\n";
        }
    }
    return 1;
}
