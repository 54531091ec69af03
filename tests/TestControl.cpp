/*
 * Checks how controls paint into their window's surface, which part of it is presented to the
 * screen, and how colour, font, mouse and keyboard input pass from window to control. A test
 * places controls in a blue window, changes something, paints with PaintPending, Repaint or
 * Application.ProcessMessages, and compares pixels, pending areas or log entries. The headless
 * backend keeps a screen bitmap and lists of presented and changed areas for each window.
 * Rectangles give left, top, right and bottom, the last two exclusive, so {2, 1, 5, 3} covers
 * columns 2 to 4 and rows 1 to 2.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {
namespace {

using testing::TFillControl;

// Draws whatever the test asks for, or nothing; counts font notifications.
class TDrawControl : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::function<void(TCanvas&)> Painter;
    int FontChanges = 0;

protected:
    void Paint() override {
        // With no Painter set the pixels stay as they were, which lets the erase tests see what
        // the window itself did to the control's area.
        if (Painter) Painter(Canvas());
    }
    void FontChanged() override { ++FontChanges; }
};

// The surface as one letter per pixel: B blue, R red, G green, W white,
// k black, ? anything else.
std::vector<std::string> Picture(const TBitmap& bitmap) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TRGB p = bitmap.Row(y)[x];
            const TColor c = RGB(p.r, p.g, p.b);
            row += c == clBlue ? 'B' : c == clRed ? 'R' : c == clLime ? 'G' : c == clWhite ? 'W' : c == clBlack ? 'k' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

void FillSurface(TBitmap& surface, TColor colour) {
    // The bytes go in the order blue, green, red, the reverse of RGB's arguments. The surface is
    // written directly, past any canvas, so this invalidates nothing.
    const TRGB p{GetBValue(colour), GetGValue(colour), GetRValue(colour)};
    for (int32_t y = 0; y < surface.Height(); ++y)
        for (int32_t x = 0; x < surface.Width(); ++x) surface.Row(y)[x] = p;
}

class ControlTest : public testing::HeadlessTest {
protected:
    // A blue window of the given client size, not shown.
    TWinControl* NewWindow(int32_t width, int32_t height) {
        // Root owns the window, so a test may leave it to TearDown or free it earlier itself.
        TWinControl* window = TComponent::Create<TWinControl>(&Root);
        window->SetColor(clBlue);
        window->SetClientSize(width, height);
        return window;
    }
    template <class T, class... Args>
    T* Place(TWinControl* window, TRect bounds, Args&&... args) {
        // The window is both owner and parent: freeing it frees the control too. The bounds are
        // set before the parent, so the control joins the window at its final place and no earlier
        // position is ever invalidated.
        T* control = TComponent::Create<T>(window, std::forward<Args>(args)...);
        control->SetBounds(bounds.Left, bounds.Top, int32_t(bounds.Width()), int32_t(bounds.Height()));
        control->SetParent(window);
        return control;
    }
    void TearDown() override {
        // Root is a member and would otherwise live until the fixture is destroyed, after the base
        // class has torn down. Freeing the windows here lets them go while what the base class set
        // up, such as the backend and the log, is still there.
        Root.DestroyComponents();
        HeadlessTest::TearDown();
    }

    TComponent Root{nullptr};
};

//-----------------------------------------------------------------------------
// Drawing through a control's canvas
//-----------------------------------------------------------------------------

TEST_F(ControlTest, CanvasDrawsAtTheControlAndIsClippedToIt) {
    // No backend: a hidden window's surface is painted all the same.
    Application.SetBackend(nullptr);
    TWinControl* window = NewWindow(6, 4);
    TDrawControl* control = Place<TDrawControl>(window, {2, 1, 5, 3});
    // The fill runs far past the control on all sides, yet only its 3 x 2 pixels may turn red.
    // Pixel (0, 0) of the canvas is the control's own corner, so the white dot lands at (2, 1) of
    // the window.
    control->Painter = [](TCanvas& canvas) {
        canvas.Brush().SetColor(clRed);
        canvas.FillRect({-5, -5, 50, 50});
        canvas.SetPixel(0, 0, clWhite);
    };
    Application.ProcessMessages();
    EXPECT_EQ(Picture(window->Surface()), (std::vector<std::string>{
                                              "BBBBBB",
                                              "BBWRRB",
                                              "BBRRRB",
                                              "BBBBBB",
                                          }));
}

TEST_F(ControlTest, WithoutParentNothingIsPaintedAndDrawingFailsClearly) {
    TFillControl* control = TComponent::Create<TFillControl>(&Root, &Log, clRed);
    control->SetName("Bar");
    control->Invalidate();  // nothing to invalidate on: no effect
    EXPECT_NO_THROW(control->Repaint());
    EXPECT_TRUE(Log.empty()) << "the paint hook must not run without a window to paint on";
    try {
        control->Canvas().FillRect({0, 0, 1, 1});
        FAIL() << "drawing without a parent window must throw";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Control 'Bar' has no parent window");
    }
    // The failed drawing must not leave the canvas locked, so the count is back at zero after the
    // exception.
    EXPECT_EQ(control->Canvas().LockCount(), 0);
}

TEST_F(ControlTest, ImmediateRepaintIsPresentedAtOnceAndLoopPaintsOnce) {
    TWinControl* window = NewWindow(10, 5);
    TFillControl* control = Place<TFillControl>(window, {2, 1, 5, 3}, &Log, clRed);
    window->Show();
    Application.ProcessMessages();
    THeadlessBackend::TWindowState& screen = *Backend.Window(window->Handle());
    // Showing the window has already presented, so later counts are compared with this baseline
    // rather than with fixed numbers.
    const int presents = screen.Presents;

    control->Fill = clLime;
    control->Repaint();
    EXPECT_EQ(screen.Presents, presents + 1);
    EXPECT_EQ(screen.PresentedAreas.back(), (TRect{2, 1, 5, 3}));
    EXPECT_EQ(Picture(screen.Screen)[1], "BBGGGBBBBB");
    // Repaint has done all the work itself; a paint left pending here would make the loop draw the
    // control a second time.
    EXPECT_FALSE(window->HasPendingPaint());

    // On the loop's paint path the control's drawing waits for the one
    // present of the whole area.
    window->Invalidate();
    Application.ProcessMessages();
    // One more present than after the Repaint: the window and its control reach the screen
    // together, not one after the other.
    EXPECT_EQ(screen.Presents, presents + 2);
    EXPECT_EQ(screen.PresentedAreas.back(), (TRect{0, 0, 10, 5}));
}

//-----------------------------------------------------------------------------
// Only changed pixels reach the screen again
//-----------------------------------------------------------------------------

// The headless screen keeps what it was given, as a real one does: whatever
// a present leaves out must already be there.
bool ScreenShowsSurface(THeadlessBackend::TWindowState& screen, const TBitmap& surface) {
    // Only the three bytes of each pixel are compared, row by row, so any padding at the end of a
    // row cannot cause a mismatch.
    for (int32_t y = 0; y < surface.Height(); ++y)
        if (std::memcmp(screen.Screen.Row(y), surface.Row(y), size_t(surface.Width()) * 3) != 0) return false;
    return true;
}

TEST_F(ControlTest, ARepaintSendsTheBoxAroundThePixelsThatChanged) {
    TWinControl* window = NewWindow(50, 6);
    // The picture is exactly as large as the control below (44 - 4 = 40 columns, 5 - 2 = 3 rows),
    // so picture pixel (x, y) appears at (x + 4, y + 2) of the window.
    TBitmap picture(40, 3);
    TDrawControl* control = Place<TDrawControl>(window, {4, 2, 44, 5});
    control->Painter = [&](TCanvas& canvas) { canvas.Draw(0, 0, picture); };
    window->Show();
    Application.ProcessMessages();
    THeadlessBackend::TWindowState& screen = *Backend.Window(window->Handle());
    ASSERT_TRUE(ScreenShowsSurface(screen, window->Surface()));

    // The same picture again: painted and presented, nothing to send.
    control->Repaint();
    EXPECT_EQ(screen.PresentedAreas.back(), (TRect{4, 2, 44, 5}));
    EXPECT_TRUE(screen.ChangedAreas.back().empty());

    // Pixels (1, 0), (33, 2) and one channel of (12, 1) change: the box
    // from column 4 + 1 to 4 + 33, rows 2 to 4.
    picture.Row(0)[1] = {0, 0, 255};
    picture.Row(2)[33] = {255, 0, 0};
    picture.Row(1)[12].g = 7;
    control->Repaint();
    EXPECT_EQ(screen.ChangedAreas.back(), (std::vector<TRect>{{5, 2, 38, 5}}));
    EXPECT_TRUE(ScreenShowsSurface(screen, window->Surface()));

    // One byte at the end of a row, past the last whole block of the copy.
    picture.Row(1)[39].b = 1;
    control->Repaint();
    // Picture pixel (39, 1) is window pixel (39 + 4, 1 + 2) = (43, 3), and the exclusive right and
    // bottom edges make that {43, 3, 44, 4}.
    EXPECT_EQ(screen.ChangedAreas.back(), (std::vector<TRect>{{43, 3, 44, 4}}));

    // The screen lost pixels: an exposure sends them, changed or not.
    for (int32_t y = 0; y < 6; ++y) screen.Screen.Row(y)[20] = {1, 2, 3};
    // Column 20 was damaged on the screen only. The surface still holds the same pixels as before,
    // so comparing old and new surface contents would find nothing to send; the exposed area has
    // to be sent regardless.
    TBackendEvent exposed;
    exposed.Window = window->Handle();
    exposed.Kind = TBackendEvent::TKind::Exposed;
    exposed.Area = {18, 0, 22, 6};
    Backend.Post(exposed);
    Application.ProcessMessages();
    EXPECT_TRUE(ScreenShowsSurface(screen, window->Surface()));
}

// Random changes of every size and place within a control wide enough for
// whole blocks and a remainder, copied or painted in place: after each
// present the screen shows exactly the surface, and nothing outside what
// changed was sent.
TEST_F(ControlTest, AfterEveryRepaintTheScreenShowsTheSurface) {
    TWinControl* window = NewWindow(60, 8);
    TBitmap picture(45, 5);
    TDrawControl* left = Place<TDrawControl>(window, {1, 1, 46, 6});
    TFillControl* right = Place<TFillControl>(window, {48, 1, 58, 7}, &Log, clRed);
    bool inPlace = false;
    // Odd steps copy the picture straight into the surface, even ones go through Draw, so both
    // ways of drawing must report their changes. In place, x and y say where the control's corner
    // lies in the target bitmap, and each row is copied as 45 pixels of 3 bytes.
    left->Painter = [&](TCanvas& canvas) {
        if (!inPlace) return canvas.Draw(0, 0, picture);
        ASSERT_TRUE(canvas.PaintInPlace(0, 0, 45, 5, [&](TBitmap& target, int32_t x, int32_t y) {
            for (int32_t row = 0; row < 5; ++row) std::memcpy(target.Row(y + row) + x, picture.Row(row), 45 * 3);
        }));
    };
    window->Show();
    Application.ProcessMessages();
    THeadlessBackend::TWindowState& screen = *Backend.Window(window->Handle());
    // A fixed seed gives the same sequence on every run, so a reported step can be reproduced. The
    // multiplication is meant to wrap in 32 bits, and the result is taken from the upper half
    // because the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int step = 0; step < 300; ++step) {
        // Between 0 and 3 pixels change; a step with none covers a repaint that has nothing to
        // send.
        const uint32_t changes = next(4);
        for (uint32_t i = 0; i < changes; ++i)
            picture.Row(int32_t(next(5)))[next(45)] = {uint8_t(next(256)), uint8_t(next(256)), uint8_t(next(256))};
        // Changing the fill does not paint it. At step 21, for example, only the left control is
        // repainted, so the right one keeps its old colour on surface and screen until step 22
        // goes through the loop.
        if (step % 7 == 0) right->Fill = right->Fill == clRed ? clLime : clRed;
        inPlace = step % 2 == 1;
        // Every third step paints one control immediately; the others let the loop paint both,
        // whose two areas are then presented together.
        if (step % 3 == 0) {
            left->Repaint();
        } else {
            left->Invalidate();
            right->Invalidate();
            Application.ProcessMessages();
        }
        ASSERT_TRUE(ScreenShowsSurface(screen, window->Surface())) << "step " << step;
        // The intersection equals the part only if the part lies wholly inside the presented area.
        for (const TRect& part : screen.ChangedAreas.back())
            ASSERT_EQ(Intersect(part, screen.PresentedAreas.back()), part) << "step " << step;
    }
}

//-----------------------------------------------------------------------------
// Erasing and invalidating
//-----------------------------------------------------------------------------

TEST_F(ControlTest, EraseLeavesOutVisibleOpaqueControls) {
    struct Case {
        const char* what;
        bool opaque;
        bool visible;
        const char* row;  // every row of the 8 x 2 window
    };
    const Case cases[] = {
        {"opaque", true, true, "BkkkBBBB"},
        {"not opaque", false, true, "BBBBBBBB"},
        {"opaque but hidden", true, false, "BBBBBBBB"},
    };
    for (const Case& c : cases) {
        TWinControl* window = NewWindow(8, 2);  // a new surface is black
        // Since the control draws nothing, columns 1 to 3 show whether the window erased them:
        // black means left alone, blue means erased.
        TDrawControl* control = Place<TDrawControl>(window, {1, 0, 4, 2});  // paints nothing
        if (c.opaque) control->ControlStyle().Include(csOpaque);
        control->SetVisible(c.visible);
        window->Invalidate();
        window->PaintPending();
        EXPECT_EQ(Picture(window->Surface()), (std::vector<std::string>{c.row, c.row})) << c.what;
        // Each case starts from a fresh window because the check relies on a surface that is still
        // black; the control goes with its owner.
        TComponent::Free(window);
    }
}

TEST_F(ControlTest, MovingInvalidatesOldAndNewAreaErasingTheNewUnlessOpaque) {
    struct Case {
        const char* what;
        bool opaque;
        const char* row;
    };
    // The control moves from columns 0..1 to 3..4 of a green 6 x 1 surface.
    const Case cases[] = {
        {"opaque", true, "BBGGGG"},
        {"not opaque", false, "BBBBBG"},
    };
    for (const Case& c : cases) {
        TWinControl* window = NewWindow(6, 1);
        TDrawControl* control = Place<TDrawControl>(window, {0, 0, 2, 1});
        if (c.opaque) control->ControlStyle().Include(csOpaque);
        // The first paint is settled before the surface is turned green. After that, blue pixels
        // can only come from the erasing that the move causes.
        window->PaintPending();
        FillSurface(window->Surface(), clLime);

        control->SetLeft(3);
        // The pending area is one box round columns 0..1 and 3..4, so it also spans column 2. What
        // gets erased differs: for the opaque control only the old columns 0..1, leaving column 2
        // green; otherwise old and new area join to columns 0..4 and column 2 turns blue as well.
        EXPECT_EQ(window->PendingPaintArea(), (TRect{0, 0, 5, 1})) << c.what;
        window->PaintPending();
        EXPECT_EQ(Picture(window->Surface())[0], c.row) << c.what;
        TComponent::Free(window);
    }
}

TEST_F(ControlTest, HidingInvalidatesTheUncoveredAreaThoughInvisible) {
    TWinControl* window = NewWindow(10, 5);
    TFillControl* control = Place<TFillControl>(window, {2, 1, 5, 3}, &Log, clRed);
    window->PaintPending();
    EXPECT_EQ(Picture(window->Surface())[1], "BBRRRBBBBB");

    control->SetVisible(false);
    // The control is already invisible when its area is invalidated, so the rule that invisible
    // controls ask for no paint must not swallow this request.
    EXPECT_EQ(window->PendingPaintArea(), (TRect{2, 1, 5, 3}));
    window->PaintPending();
    EXPECT_EQ(Picture(window->Surface())[1], "BBBBBBBBBB");

    control->Invalidate();
    control->SetColor(clLime);
    EXPECT_FALSE(window->HasPendingPaint()) << "an invisible control asks for no paint";

    // Visibility is switched on while the control has no parent, so SetVisible has no window to
    // invalidate and the pending area must come from SetParent.
    control->SetParent(nullptr);
    control->SetVisible(true);
    control->SetParent(window);
    EXPECT_EQ(window->PendingPaintArea(), (TRect{2, 1, 5, 3}));
}

TEST_F(ControlTest, LeavingTheWindowInvalidatesTheArea) {
    TWinControl* window = NewWindow(10, 5);
    TFillControl* control = Place<TFillControl>(window, {2, 1, 5, 3}, &Log, clRed);
    TFillControl* freed = Place<TFillControl>(window, {6, 2, 8, 4}, &Log, clRed);
    window->PaintPending();

    control->SetParent(nullptr);
    EXPECT_EQ(window->PendingPaintArea(), (TRect{2, 1, 5, 3}));
    TComponent::Free(freed);
    // Freeing a control gives up its area just as removing it does. The pending box grows to hold
    // both: {2, 1, 5, 3} and {6, 2, 8, 4} give {2, 1, 8, 4}.
    EXPECT_EQ(window->PendingPaintArea(), (TRect{2, 1, 8, 4}));
    EXPECT_TRUE(window->Controls().empty());
}

//-----------------------------------------------------------------------------
// Following the parent's colour and font
//-----------------------------------------------------------------------------

TEST_F(ControlTest, ColourFollowsTheParentUntilSet) {
    TWinControl* window = NewWindow(10, 5);
    EXPECT_FALSE(window->ParentColor());
    TDrawControl* control = Place<TDrawControl>(window, {0, 0, 2, 2});
    EXPECT_TRUE(control->ParentColor());
    EXPECT_EQ(control->Color(), clBlue) << "joining the window copies its colour";

    window->PaintPending();
    window->SetColor(clRed);
    EXPECT_EQ(control->Color(), clRed);

    control->SetColor(clLime);
    EXPECT_FALSE(control->ParentColor());
    window->SetColor(clWhite);
    EXPECT_EQ(control->Color(), clLime);

    control->SetParentColor(true);
    // Following again takes over the parent's present colour at once, not the one the control had
    // when it last followed.
    EXPECT_EQ(control->Color(), clWhite);
}

TEST_F(ControlTest, FontFollowsTheParentUntilSet) {
    TWinControl* window = NewWindow(10, 5);
    window->Font().SetName("DejaVu Sans");
    TDrawControl* control = Place<TDrawControl>(window, {0, 0, 2, 2});
    EXPECT_EQ(control->Font().Name(), "DejaVu Sans");
    EXPECT_TRUE(control->ParentFont()) << "a copied font is still the parent's";
    // Only a lower bound is checked, since the number of notifications for one copied font is not
    // part of the rule.
    EXPECT_GE(control->FontChanges, 1);

    const int changes = control->FontChanges;
    window->Font().SetHeight(-14);
    EXPECT_EQ(control->Font().Height(), -14);
    EXPECT_TRUE(control->ParentFont());
    EXPECT_GT(control->FontChanges, changes) << "a followed change is a font change too";

    // A change made on the control's own font ends the following, whereas the copy made from the
    // parent above did not. The two must be told apart although both alter the same font object.
    control->Font().SetColor(clRed);
    EXPECT_FALSE(control->ParentFont());
    window->Font().SetHeight(-20);
    EXPECT_EQ(control->Font().Height(), -14);

    // The whole font is taken over again, so the control's own red is lost along with its old
    // height.
    control->SetParentFont(true);
    EXPECT_EQ(control->Font().Height(), -20);
    EXPECT_EQ(control->Font().Color(), window->Font().Color());
    EXPECT_TRUE(control->ParentFont());
}

//-----------------------------------------------------------------------------
// Window events
//-----------------------------------------------------------------------------

TEST_F(ControlTest, MouseGoesToTheTopmostControlAndStaysWithThePressedOne) {
    TWinControl* window = NewWindow(20, 10);
    TFillControl* a = Place<TFillControl>(window, {0, 0, 10, 10}, &Log, clRed);
    TFillControl* b = Place<TFillControl>(window, {5, 0, 15, 10}, &Log, clRed);
    a->SetName("a");
    b->SetName("b");
    a->Focusable = b->Focusable = true;
    window->Show();

    using K = TBackendEvent::TKind;
    auto send = [&](K kind, int32_t x = 0, int32_t y = 0, TKey key = TKey::Other) {
        TBackendEvent event;
        event.Kind = kind;
        event.Window = window->Handle();
        event.X = x;
        event.Y = y;
        event.Key = key;
        // The event goes straight to the window instead of through the backend's queue, so each
        // one is handled before the next is built.
        window->HandleEvent(event);
    };
    send(K::MouseMove, 7, 3);    // over both: b is on top
    send(K::MouseDown, 7, 3);    // focuses b
    send(K::MouseMove, 2, 3);    // dragged over a: still b's
    send(K::MouseUp, 2, 3);      // released: hover moves to a
    send(K::KeyDown, 0, 0, TKey::Space);
    send(K::KeyDown, 0, 0, TKey::Tab);  // focus wraps round to a
    send(K::MouseLeave);
    send(K::FocusLost);
    // Positions are relative to the control that receives them: b starts at column 5, so window
    // column 7 becomes 2 and column 2 becomes -3. Focus moves before the press is delivered, and b
    // leaves only after its release. The Tab key appears nowhere, because the window uses it to
    // move the focus.
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "a.focus",  // Show focuses the first control that can take it
                       "b.enter", "b.move 2,3", "a.blur", "b.focus", "b.down 2,3", "b.move -3,3",
                       "b.up -3,3", "b.leave", "a.enter", "b.key", "b.blur", "a.focus", "a.leave",
                       "a.blur",
                   }));
    // The window lost the focus and a was told so, but the window still remembers a as its focused
    // control.
    EXPECT_EQ(window->FocusedControl(), a);

    // A freed control leaves focus and hover behind without dangling.
    TComponent::Free(a);
    EXPECT_EQ(window->FocusedControl(), nullptr);
    // With a gone there is no focused control, and (1, 1) lies left of b, so neither event has a
    // control to go to. The window must not reach for the freed one.
    send(K::KeyDown, 0, 0, TKey::Space);
    send(K::MouseMove, 1, 1);
}

TEST_F(ControlTest, ResizeAndExposeRepaintWhileControlsKeepTheirPlace) {
    TWinControl* window = NewWindow(10, 5);
    TFillControl* control = Place<TFillControl>(window, {2, 1, 5, 3}, &Log, clRed);
    window->Show();
    Application.ProcessMessages();

    TBackendEvent event;
    event.Window = window->Handle();
    event.Kind = TBackendEvent::TKind::Resize;
    // For a resize event X and Y carry the new client width and height, not a position.
    event.X = 30;
    event.Y = 12;
    Backend.Post(event);
    Application.ProcessMessages();
    EXPECT_EQ(window->ClientWidth(), 30);
    EXPECT_EQ(window->Surface().Width(), 30);
    EXPECT_EQ(window->Surface().Height(), 12);
    EXPECT_EQ(control->BoundsRect(), (TRect{2, 1, 5, 3}));
    THeadlessBackend::TWindowState& screen = *Backend.Window(window->Handle());
    EXPECT_EQ(screen.PresentedAreas.back(), (TRect{0, 0, 30, 12}));

    event.Kind = TBackendEvent::TKind::Exposed;
    event.Area = {1, 1, 4, 2};
    Backend.Post(event);
    Application.ProcessMessages();
    // The exposed area and all that the control it touches drew.
    EXPECT_EQ(screen.PresentedAreas.back(), (TRect{1, 1, 5, 3}));

    // A size set by the program reaches the backend window.
    window->SetClientSize(40, 20);
    // No messages are processed in between, so SetClientSize must pass the new size on
    // immediately.
    EXPECT_EQ(screen.Options.ClientWidth, 40);
    EXPECT_EQ(screen.Options.ClientHeight, 20);
}

// Following the parent's colour again repaints with that colour.
TEST_F(ControlTest, SwitchingParentColorOnRepaints) {
    TWinControl* window = NewWindow(10, 5);
    TDrawControl* control = Place<TDrawControl>(window, {0, 0, 2, 2});
    int paints = 0;
    control->Painter = [&](TCanvas&) { ++paints; };
    control->SetColor(clLime);
    // This settles the paints asked for by placing and colouring the control, so that the count
    // below belongs to SetParentColor alone.
    window->PaintPending();
    paints = 0;
    control->SetParentColor(true);
    EXPECT_EQ(control->Color(), clBlue);
    window->PaintPending();
    EXPECT_EQ(paints, 1);
}

}  // namespace
}  // namespace gleam
