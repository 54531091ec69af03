// The Wayland backend's start-up against compositors that do not behave: a
// socket that accepts and never answers, and one that hangs up at once.
// Each must end in ENoDisplay with the reason, so that the program can try
// X11 or say why it cannot start; neither may hang.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/wayland/WaylandBackend.h"
#include "platform/backends/wayland/WaylandWindow.h"

namespace gleam {
namespace {

// A listening Unix socket in a fresh directory, named by WAYLAND_DISPLAY
// (an absolute path) while the object lives. `hangUp`: each connection is
// accepted and closed at once; otherwise connections wait unanswered.
class TFakeCompositor {
public:
    explicit TFakeCompositor(bool hangUp) {
        char dir[] = "/tmp/gleam-wayland-probe-XXXXXX";
        if (!mkdtemp(dir)) return;
        FDir = dir;
        FPath = FDir + "/wayland-test";
        FSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        FPath.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(FSocket, 8) != 0)
            return;
        if (hangUp)
            FThread = std::thread([this] {
                while (!FStop) {
                    const int client = accept(FSocket, nullptr, nullptr);
                    if (client >= 0) close(client);
                }
            });
        const char* old = std::getenv("WAYLAND_DISPLAY");
        FOld = old ? old : "";
        FHadOld = old != nullptr;
        setenv("WAYLAND_DISPLAY", FPath.c_str(), 1);
        FReady = true;
    }
    ~TFakeCompositor() {
        FStop = true;
        if (FSocket >= 0) shutdown(FSocket, SHUT_RDWR);
        if (FThread.joinable()) FThread.join();
        if (FSocket >= 0) close(FSocket);
        if (!FPath.empty()) unlink(FPath.c_str());
        if (!FDir.empty()) rmdir(FDir.c_str());
        if (FHadOld)
            setenv("WAYLAND_DISPLAY", FOld.c_str(), 1);
        else
            unsetenv("WAYLAND_DISPLAY");
    }
    bool Ready() const { return FReady; }

private:
    std::string FDir, FPath, FOld;
    bool FHadOld = false;
    bool FReady = false;
    int FSocket = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

std::string StartUpFailure() {
    try {
        TWaylandBackend backend;
    } catch (const ENoDisplay& e) {
        return e.what();
    }
    return "";
}

TEST(WaylandProbe, CompositorsThatDoNotAnswerGiveTheReason) {
    struct TCase {
        bool HangUp;
        const char* Reason;
    };
    const TCase cases[] = {
        {false, "it did not answer within 1 s"},
        {true, "the connection failed"},
    };
    for (const TCase& c : cases) {
        TFakeCompositor compositor(c.HangUp);
        ASSERT_TRUE(compositor.Ready());
        const std::string failure = StartUpFailure();
        EXPECT_NE(failure.find("cannot be used: " + std::string(c.Reason)), std::string::npos) << failure;
    }
}

// Where a window is shown decides its density: the preferred fractional
// scale first (in 120ths), else the largest integer scale of its outputs.
TEST(WaylandDensity, PreferredScaleFirstThenTheLargestOutputScale) {
    struct TCase {
        uint32_t Preferred;
        std::vector<int32_t> Outputs;
        int32_t Density;
    };
    const TCase cases[] = {
        {0, {}, 0},        {0, {1}, 96},      {0, {2}, 192},   {0, {1, 2}, 192},  // spanning two outputs
        {0, {3, 1}, 288},  {240, {1}, 192},   {180, {2}, 144}, {150, {}, 120},    // 1.5, 1.25
        {144, {1}, 115},   // 1.2: 115.2
    };
    for (const TCase& c : cases) EXPECT_EQ(SurfaceDensity(c.Preferred, c.Outputs), c.Density) << c.Preferred;
}

// Every buffer's size must divide by its buffer scale: an odd side at a
// density of 192 is drawn at buffer scale 1, through a viewport where there
// is one.
TEST(WaylandScale, BufferScaleOnlyWhereBothSidesDivide) {
    struct TCase {
        int32_t Density, Width, Height;
        bool Fractional, Viewporter;
        TSurfaceScale Expected;
    };
    const TCase cases[] = {
        {96, 291, 67, false, true, {1, false}},
        {192, 582, 132, false, true, {2, false}},
        {192, 582, 133, false, true, {1, true}},   // odd height
        {192, 581, 132, false, true, {1, true}},   // odd width
        {192, 581, 133, false, false, {1, false}},  // no viewporter: 1:1
        {288, 873, 198, false, true, {3, false}},
        {288, 874, 198, false, true, {1, true}},
        {144, 437, 99, false, true, {1, true}},    // 1.5: no whole scale
        {192, 582, 132, true, true, {1, true}},    // a fractional scale takes the viewport
    };
    for (const TCase& c : cases) {
        const TSurfaceScale s = SurfaceScaleFor(c.Density, c.Width, c.Height, c.Fractional, c.Viewporter);
        EXPECT_EQ(s.BufferScale, c.Expected.BufferScale) << c.Density << " dpi, " << c.Width << " x " << c.Height;
        EXPECT_EQ(s.Viewport, c.Expected.Viewport) << c.Density << " dpi, " << c.Width << " x " << c.Height;
        EXPECT_EQ(c.Width % s.BufferScale, 0);
        EXPECT_EQ(c.Height % s.BufferScale, 0);
    }
}

}  // namespace
}  // namespace gleam
