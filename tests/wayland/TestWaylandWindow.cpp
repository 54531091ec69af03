// A Wayland window's commits against a compositor that answers only when
// the test says so: what a commit attaches and damages, when it waits for
// the frame callback, and which buffers it may write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>

#include "TestCompositor.h"
#include "platform/backends/wayland/WaylandWindow.h"

namespace gleam {
namespace {

using testing::TTestCompositor;

// The connection's part, with no decorations library: the window takes the
// plain xdg_toplevel role.
class TTestHost final : public IWaylandHost {
public:
    explicit TTestHost(const TTestCompositor& compositor) {
        FGlobals.Display = compositor.Display();
        FGlobals.Compositor = compositor.Compositor();
        FGlobals.Shm = compositor.Shm();
        FGlobals.WmBase = compositor.WmBase();
    }
    const TGlobals& Globals() const override { return FGlobals; }
    libdecor* Decorations() override { return nullptr; }
    const std::string& AppId() const override { return FAppId; }
    void Post(const TBackendEvent& event) override { Events.push_back(event); }
    void FrameCommitted() override { ++Frames; }
    void PreferredScale(uint32_t) override {}
    void WindowDensityMayHaveChanged(TWaylandWindow&) override {}

    std::vector<TBackendEvent> Events;
    int Frames = 0;

private:
    TGlobals FGlobals;
    std::string FAppId = "gleamgauge-test";
};

constexpr int32_t width = 8;
constexpr int32_t height = 5;

// An XRGB word as the window writes it into a buffer.
constexpr uint32_t word(TRGB c) { return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
constexpr TRGB red{0, 0, 255};
constexpr TRGB green{0, 255, 0};
constexpr TRGB blue{255, 0, 0};
constexpr uint32_t black = 0xFF000000u;

TBitmap filled(TRGB colour, int32_t w = width, int32_t h = height) {
    TBitmap bitmap(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bitmap.Row(y)[x] = colour;
    return bitmap;
}

// What a buffer shows at (x, y).
uint32_t at(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) { return pixels.at(size_t(y * width + x)); }

struct WaylandWindowTest : ::testing::Test {
    TTestCompositor Compositor;
    TTestHost Host{Compositor};
    TWaylandWindow Window{Host, 1, options(), 96};

    static TWindowOptions options() {
        TWindowOptions o;
        o.ClientWidth = width;
        o.ClientHeight = height;
        return o;
    }
    // Shows the window, lets the compositor configure it at the size it
    // chose, and returns the number of the commit that put it on the screen.
    size_t ShowConfigured() {
        Window.Show(true);
        Compositor.Pump();
        Compositor.Configure(0, 0);
        return Compositor.Commits().size() - 1;
    }
    void Present(const TBitmap& bitmap, const TRect& area) {
        Window.Present(bitmap, area);
        Compositor.Pump();
    }
    const TTestCompositor::TCommit& Last() const { return Compositor.Commits().back(); }
};

TEST_F(WaylandWindowTest, FirstConfigureShowsTheWholeContent) {
    const size_t shown = ShowConfigured();
    const auto& commits = Compositor.Commits();
    ASSERT_EQ(commits.size(), 2u) << "the role's bufferless commit, then the first frame";
    EXPECT_FALSE(commits[0].Attached);
    ASSERT_TRUE(commits[shown].Attached);
    EXPECT_NE(commits[shown].Buffer, 0);
    EXPECT_EQ(commits[shown].Damage, std::vector<TRect>({{0, 0, width, height}}));
    EXPECT_TRUE(commits[shown].FrameRequested);
    EXPECT_EQ(Host.Frames, 1);
}

// One frame in flight: a present made meanwhile waits, and the frame
// callback commits it with exactly its damage, without anyone presenting
// again.
TEST_F(WaylandWindowTest, FrameCallbackCommitsWhatWaited) {
    ShowConfigured();
    const size_t before = Compositor.Commits().size();
    Present(filled(red), {2, 1, 5, 3});
    EXPECT_EQ(Compositor.Commits().size(), before) << "committed before the frame callback";
    EXPECT_TRUE(Window.FrameInFlight());

    Compositor.FrameDone();
    ASSERT_EQ(Compositor.Commits().size(), before + 1) << "the frame callback did not commit the waiting damage";
    const auto& commit = Last();
    ASSERT_TRUE(commit.Attached);
    EXPECT_EQ(commit.Damage, std::vector<TRect>({{2, 1, 5, 3}}));
    EXPECT_TRUE(commit.FrameRequested) << "the next frame waits for the next callback";
    const std::vector<uint32_t> pixels = Compositor.Pixels(commit.Buffer);
    EXPECT_EQ(at(pixels, 2, 1), word(red));
    EXPECT_EQ(at(pixels, 4, 2), word(red));
    EXPECT_EQ(at(pixels, 1, 1), black) << "outside the presented area";
    EXPECT_EQ(at(pixels, 5, 2), black);

    // Nothing new: the next callback commits nothing.
    Compositor.FrameDone();
    EXPECT_EQ(Compositor.Commits().size(), before + 1);
    EXPECT_FALSE(Window.FrameInFlight());
}

// Hidden, the surface loses its role and its buffer; shown again, the first
// commit after the new configure must bring the whole content back, even
// though nothing was presented since.
TEST_F(WaylandWindowTest, ShownAgainTheWholeWindowIsDamaged) {
    ShowConfigured();
    Compositor.FrameDone();
    Present(filled(blue), {0, 0, width, height});
    Compositor.FrameDone();
    for (const int buffer : Compositor.Held()) Compositor.Release(buffer);

    Window.Show(false);
    Compositor.Pump();
    ASSERT_TRUE(Last().Attached);
    EXPECT_EQ(Last().Buffer, 0) << "hiding detaches the buffer";

    Window.Show(true);
    Compositor.Pump();
    Compositor.Configure(0, 0);
    const auto& commit = Last();
    ASSERT_TRUE(commit.Attached) << "shown again without a buffer: nothing repaints";
    ASSERT_NE(commit.Buffer, 0);
    EXPECT_EQ(commit.Damage, std::vector<TRect>({{0, 0, width, height}}));
    const std::vector<uint32_t> pixels = Compositor.Pixels(commit.Buffer);
    for (const auto& [x, y] : {std::pair{0, 0}, {width - 1, height - 1}, {3, 2}})
        EXPECT_EQ(at(pixels, x, y), word(blue)) << x << ", " << y;
}

// The compositor holds a buffer from its commit until it releases it. A
// frame while it is held goes to another buffer, and the held one keeps
// what it showed; once released, it is used again rather than a third.
TEST_F(WaylandWindowTest, AHeldBufferIsNeverWritten) {
    const size_t shown = ShowConfigured();
    const int first = Compositor.Commits()[shown].Buffer;
    Compositor.FrameDone();  // the frame is shown; the buffer stays held

    Present(filled(red), {0, 0, width, height});
    const int second = Last().Buffer;
    EXPECT_NE(second, first) << "a frame written into the buffer the compositor holds";
    EXPECT_EQ(Compositor.RewrittenWhileHeld(), std::vector<int>{});
    EXPECT_EQ(Compositor.AttachesOfHeldBuffers(), 0);
    EXPECT_EQ(at(Compositor.Pixels(first), 0, 0), black);

    Compositor.FrameDone();
    Compositor.Release(first);
    Present(filled(green), {1, 1, 3, 3});
    EXPECT_EQ(Last().Buffer, first) << "the released buffer is the free one";
    EXPECT_EQ(Compositor.BuffersSeen(), 2);
    EXPECT_EQ(Compositor.RewrittenWhileHeld(), std::vector<int>{});
    // Brought up to date where it lagged (the red frame), then the new area.
    const std::vector<uint32_t> reused = Compositor.Pixels(first);
    EXPECT_EQ(at(reused, 0, 0), word(red));
    EXPECT_EQ(at(reused, 1, 1), word(green));
    EXPECT_EQ(at(reused, 3, 3), word(red));

    // Both held: a third buffer rather than waiting or writing a held one.
    Compositor.FrameDone();
    Present(filled(blue), {0, 0, 2, 2});
    EXPECT_EQ(Compositor.BuffersSeen(), 3);
    EXPECT_EQ(Compositor.RewrittenWhileHeld(), std::vector<int>{});
    EXPECT_EQ(Compositor.AttachesOfHeldBuffers(), 0);
}

// Maximized, full-screen or tiled, the window takes the compositor's size;
// a configure without a size afterwards (floating again) brings back the
// size it had floating.
TEST_F(WaylandWindowTest, FloatingAgainTheFloatingSizeComesBack) {
    ShowConfigured();
    using S = TTestCompositor::TState;
    for (const S state : {S::Maximized, S::Fullscreen, S::TiledLeft}) {
        Host.Events.clear();
        Compositor.Configure(20, 10, state);
        Compositor.Configure(0, 0);
        ASSERT_EQ(Host.Events.size(), 2u) << int(state);
        for (const TBackendEvent& e : Host.Events) EXPECT_EQ(e.Kind, TBackendEvent::TKind::Resize);
        EXPECT_EQ(Host.Events[0].X, 20);
        EXPECT_EQ(Host.Events[0].Y, 10);
        EXPECT_EQ(Host.Events[1].X, width) << int(state);
        EXPECT_EQ(Host.Events[1].Y, height) << int(state);
    }
}

// Every committed buffer's size divides by the buffer scale in force: an
// odd side at 192 dpi is drawn at scale 1, an even one at 2.
TEST(WaylandWindowScale, CommittedBuffersDivideByTheirScale) {
    struct TCase {
        int32_t Width, Height, Scale;
    };
    for (const TCase c : {TCase{8, 6, 2}, TCase{8, 5, 1}, TCase{7, 6, 1}}) {
        TTestCompositor compositor;
        TTestHost host(compositor);
        TWindowOptions o;
        o.ClientWidth = c.Width;
        o.ClientHeight = c.Height;
        TWaylandWindow window(host, 1, o, 192);
        window.Show(true);
        compositor.Pump();
        compositor.Configure(0, 0);
        ASSERT_TRUE(compositor.Commits().back().Attached) << c.Width << " x " << c.Height;
        EXPECT_EQ(compositor.Commits().back().BufferScale, c.Scale) << c.Width << " x " << c.Height;
        EXPECT_EQ(compositor.Errors(), 0) << c.Width << " x " << c.Height;
    }
}

}  // namespace
}  // namespace gleam
