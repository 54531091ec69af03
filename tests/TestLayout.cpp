// Anchors and Align: where a window places its controls when its client
// size changes. Every expected rectangle below is worked out by hand from
// the rules in Control.h.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include "PixelTesting.h"
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {
namespace {

using testing::TFillControl;

constexpr TAnchors akL = TAnchors(TAnchorKind::akLeft);
constexpr TAnchors akT = TAnchors(TAnchorKind::akTop);
constexpr TAnchors akR = TAnchors(TAnchorKind::akRight);
constexpr TAnchors akB = TAnchors(TAnchorKind::akBottom);

class LayoutTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        Window = TComponent::Create<TWinControl>(&Root);
        Window->SetClientSize(100, 60);
    }
    void TearDown() override {
        Root.DestroyComponents();
        HeadlessTest::TearDown();
    }
    TFillControl* Place(const char* name, TRect bounds) {
        auto* control = TComponent::Create<TFillControl>(Window, &Log, clRed);
        control->SetName(name);
        control->SetBounds(bounds.Left, bounds.Top, int32_t(bounds.Width()), int32_t(bounds.Height()));
        control->SetParent(Window);
        return control;
    }
    // A Resize from the backend, as when the user drags the window's border.
    void UserResize(int32_t width, int32_t height) {
        TBackendEvent event;
        event.Kind = TBackendEvent::TKind::Resize;
        event.Window = Window->Handle();
        event.X = width;
        event.Y = height;
        Backend.Post(event);
        Application.ProcessMessages();
        ASSERT_EQ(Window->ClientWidth(), width);
    }

    TComponent Root{nullptr};
    TWinControl* Window = nullptr;
};

// A control at (10, 20), 30 x 10, in a 100 x 60 window: 60 pixels from the
// right edge, 30 from the bottom; its centre lies at (25, 25).
TEST_F(LayoutTest, AnchorsKeepTheDistancesToTheirEdges) {
    struct Case {
        const char* Name;
        TAnchors Anchors;
        TRect Grown;   // at 150 x 80
        TRect Shrunk;  // at 60 x 40
    };
    const Case cases[] = {
        {"left top (the default)", akL | akT, {10, 20, 40, 30}, {10, 20, 40, 30}},
        // 30 + 50 wide; 30 - 40 would be negative, so 0.
        {"left right", akL | akT | akR, {10, 20, 90, 30}, {10, 20, 10, 30}},
        {"right", akT | akR, {60, 20, 90, 30}, {-30, 20, 0, 30}},
        {"top bottom", akL | akT | akB, {10, 20, 40, 50}, {10, 20, 40, 20}},
        {"right bottom", akR | akB, {60, 40, 90, 50}, {-30, 0, 0, 10}},
        {"all four", akL | akT | akR | akB, {10, 20, 90, 50}, {10, 20, 10, 20}},
        // The centre keeps its fraction: 25 * 150 / 100 = 37.5 -> 38, so left
        // 38 - 15 = 23; 25 * 80 / 60 = 33.3 -> 33, top 28. Shrunk: 25 * 60 /
        // 100 = 15, left 0; 25 * 40 / 60 = 16.7 -> 17, top 12.
        {"none", 0, {23, 28, 53, 38}, {0, 12, 30, 22}},
        {"left only", akL, {10, 28, 40, 38}, {10, 12, 40, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFillControl* control = Place("Control", {10, 20, 40, 30});
        control->SetAnchors(c.Anchors);
        Window->SetClientSize(150, 80);
        EXPECT_EQ(control->BoundsRect(), c.Grown);
        Window->SetClientSize(60, 40);
        EXPECT_EQ(control->BoundsRect(), c.Shrunk);
        // Sizes clamped on the way do not change the distances.
        Window->SetClientSize(100, 60);
        EXPECT_EQ(control->BoundsRect(), (TRect{10, 20, 40, 30}));
        TComponent::Free(control);
    }
}

TEST_F(LayoutTest, PlacingAControlByCodeTakesItsDistancesFromThere) {
    TFillControl* control = Place("Control", {10, 20, 40, 30});
    control->SetAnchors(akT | akR);
    Window->SetClientSize(150, 60);
    ASSERT_EQ(control->Left(), 60);
    // Now 150 - 100 = 50 from the right edge.
    control->SetLeft(70);
    Window->SetClientSize(100, 60);
    EXPECT_EQ(control->BoundsRect(), (TRect{20, 20, 50, 30}));
}

// Controls made before their window has a size count their distances from
// the window's first size, as a program building a window in code expects.
TEST_F(LayoutTest, DistancesCountFromTheWindowsFirstSize) {
    TWinControl* window = TComponent::Create<TWinControl>(&Root);
    auto* control = TComponent::Create<TFillControl>(window, &Log, clRed);
    control->SetParent(window);
    control->SetBounds(8, 8, 84, 12);
    control->SetAnchors(akL | akT | akR | akB);
    window->SetClientSize(100, 60);
    EXPECT_EQ(control->BoundsRect(), (TRect{8, 8, 92, 20}));
    window->SetClientSize(200, 70);
    EXPECT_EQ(control->BoundsRect(), (TRect{8, 8, 192, 30}));
}

TEST_F(LayoutTest, ResizingTheShownWindowMovesTheAnchoredControls) {
    TFillControl* stretched = Place("Stretched", {8, 8, 92, 20});
    stretched->SetAnchors(akL | akT | akR);
    TFillControl* corner = Place("Corner", {70, 40, 92, 52});
    corner->SetAnchors(akR | akB);
    Window->Show();
    Application.ProcessMessages();

    UserResize(300, 100);
    EXPECT_EQ(stretched->BoundsRect(), (TRect{8, 8, 292, 20}));
    EXPECT_EQ(corner->BoundsRect(), (TRect{270, 80, 292, 92}));
    // The window painted all of it anew, controls in their new places.
    EXPECT_EQ(Backend.Window(Window->Handle())->PresentedAreas.back(), (TRect{0, 0, 300, 100}));
    EXPECT_EQ(testing::PixelAt(Window->Surface(), 291, 91), (testing::Rgb{255, 0, 0}));
    EXPECT_NE(testing::PixelAt(Window->Surface(), 91, 51), (testing::Rgb{255, 0, 0}));
}

// In a 100 x 60 window, made in an order that is not the layout's: the
// client control first, the top ones last. T1 lies above T2, so it goes first.
TEST_F(LayoutTest, AlignLaysOutTopBottomLeftRightThenClient) {
    struct TPlan {
        const char* Name;
        TAlign Align;
        TRect Bounds;
    };
    const TPlan plans[] = {
        {"C", TAlign::alClient, {0, 0, 1, 1}},   {"R1", TAlign::alRight, {0, 0, 7, 1}},
        {"L1", TAlign::alLeft, {0, 0, 12, 1}},   {"B1", TAlign::alBottom, {0, 0, 1, 8}},
        {"T2", TAlign::alTop, {0, 3, 1, 8}},     {"T1", TAlign::alTop, {0, 0, 1, 10}},
    };
    std::vector<TFillControl*> controls;
    for (const TPlan& plan : plans) {
        controls.push_back(Place(plan.Name, plan.Bounds));
        controls.back()->SetAlign(plan.Align);
    }
    const auto bounds = [&] {
        std::vector<TRect> result;
        for (const TFillControl* control : controls) result.push_back(control->BoundsRect());
        return result;
    };
    // C, R1, L1, B1, T2, T1. Top: T1 rows 0..9, T2 10..14; bottom: B1 52..59;
    // left: L1 columns 0..11 of rows 15..51; right: R1 93..99; C the rest.
    EXPECT_EQ(bounds(), (std::vector<TRect>{
                            {12, 15, 93, 52}, {93, 15, 100, 52}, {0, 15, 12, 52}, {0, 52, 100, 60}, {0, 10, 100, 15},
                            {0, 0, 100, 10}}));

    Window->SetClientSize(80, 40);
    EXPECT_EQ(bounds(), (std::vector<TRect>{
                            {12, 15, 73, 32}, {73, 15, 80, 32}, {0, 15, 12, 32}, {0, 32, 80, 40}, {0, 10, 80, 15},
                            {0, 0, 80, 10}}));

    // Too small: after T1, T2 and B1 the rows run out (15 down to 12), so the
    // side controls get height 0; L1 takes columns up to 12, R1 ends at the
    // right edge 10, and the client width 3 - 12 becomes 0.
    Window->SetClientSize(10, 20);
    EXPECT_EQ(bounds(), (std::vector<TRect>{
                            {12, 15, 12, 15}, {3, 15, 10, 15}, {0, 15, 12, 15}, {0, 12, 10, 20}, {0, 10, 10, 15},
                            {0, 0, 10, 10}}));
}

TEST_F(LayoutTest, AnAlignedControlThatChangesMovesTheOthers) {
    TFillControl* top = Place("Top", {0, 0, 1, 10});
    top->SetAlign(TAlign::alTop);
    TFillControl* client = Place("Client", {0, 0, 1, 1});
    client->SetAlign(TAlign::alClient);
    ASSERT_EQ(client->BoundsRect(), (TRect{0, 10, 100, 60}));

    top->SetHeight(25);
    EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 100, 25}));
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 25, 100, 60}));

    // A hidden aligned control takes no room.
    top->SetVisible(false);
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 100, 60}));
    top->SetVisible(true);
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 25, 100, 60}));

    // One that leaves the window gives its room back.
    top->SetParent(nullptr);
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 100, 60}));
    top->SetParent(Window);
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 25, 100, 60}));

    // No longer aligned: it stays where it is and keeps those distances.
    top->SetAlign(TAlign::alNone);
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 100, 60}));
    Window->SetClientSize(50, 30);
    EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 100, 25}));
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 50, 30}));
}

}  // namespace
}  // namespace gleam
