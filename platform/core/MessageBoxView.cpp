/*
 * Draws an error box and runs it as a modal loop on top of a backend. The view's constructor wraps
 * the text and fixes the whole layout, from which the window options, the painting and the hit
 * test are taken. RunMessageBox then makes the window, presents a first image and feeds the
 * window's events to Handle, which updates the hover and press flags. Those flags are what Paint
 * reads to colour the button, so a change in them shows after the next paint and present.
 */
#include "MessageBoxView.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Colors.h>

namespace gleam {

namespace {

constexpr int32_t margin = 16;
constexpr int32_t signSize = 24;
constexpr int32_t signGap = 12;
constexpr int32_t maxTextWidth = 420;
constexpr int32_t buttonWidth = 75;
constexpr int32_t buttonHeight = 23;
constexpr int32_t buttonBand = buttonHeight + 2 * 10;

// Breaks the text at its line breaks and, where a line is too wide, between
// words (runs of blanks, as the C locale's isspace sees them, apart from the
// line breaks). No streams: the web build then carries no locale tables.
std::vector<std::string> wrap(TCanvas& canvas, const std::string& text) {
    // Runs of blanks shrink to one space. "a\n\nb" gives three lines with an empty one in the
    // middle, "a\n" gives one because nothing remains after its break, and an empty text gives
    // none.
    std::vector<std::string> lines;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; };
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view paragraph = rest.substr(0, end);
        // The last paragraph may have no line break to skip; the clamp keeps the prefix within the
        // view then.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::string line;
        while (!paragraph.empty()) {
            size_t from = 0;
            while (from < paragraph.size() && blank(paragraph[from])) ++from;
            size_t to = from;
            while (to < paragraph.size() && !blank(paragraph[to])) ++to;
            const std::string word(paragraph.substr(from, to - from));
            paragraph.remove_prefix(to);
            // Reached when just blanks are left; without this exit they would add a trailing space
            // to the line.
            if (word.empty()) break;
            const std::string longer = line.empty() ? word : line + " " + word;
            // Words are not split: one wider than maxTextWidth gets a line of its own, and the box
            // grows to fit it. The empty check keeps such a word from pushing an empty line before
            // itself.
            if (!line.empty() && canvas.TextWidth(longer) > maxTextWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// The error sign: a red disc with a white cross.
void drawSign(TCanvas& canvas, const TRect& r) {
    const double centre = (signSize - 1) / 2.0;
    for (int32_t y = 0; y < signSize; ++y) {
        for (int32_t x = 0; x < signSize; ++x) {
            const double dx = x - centre;
            const double dy = y - centre;
            // Distances run between pixel centres, with the middle at 11.5. The extra 1 lets the
            // disc touch its square: pixel (0, 11) gives 132.5, within 133.25 but beyond the bare
            // 132.25.
            if (dx * dx + dy * dy > centre * centre + 1) continue;
            // Offsets are half-integers and their sums and differences whole, so each diagonal is
            // three pixels wide per row, cut to the ten columns from -4.5 to 4.5.
            const bool cross = (std::abs(dx - dy) < 1.3 || std::abs(dx + dy) < 1.3) && std::abs(dx) < 5.5;
            canvas.SetPixel(r.Left + x, r.Top + y, cross ? clWhite : RGB(210, 40, 40));
        }
    }
}

}  // namespace

TWindowOptions TMessageBoxView::WindowOptions(const std::string& caption, TWindowId owner) const {
    TWindowOptions options;
    options.Caption = caption;
    options.ClientWidth = FWidth;
    options.ClientHeight = FHeight;
    options.Resizable = false;
    options.Owner = owner;
    options.Dialog = true;
    return options;
}

TMessageBoxView::TMessageBoxView(const std::string& text) {
    // Serves text measuring alone, so one pixel is enough; nothing is drawn into it.
    TBitmap measure(1, 1);
    TCanvas& canvas = measure.Canvas();
    FLines = wrap(canvas, text);
    FLineHeight = std::max(1, canvas.TextHeight("Ag"));
    int32_t textWidth = 0;
    for (const std::string& line : FLines) textWidth = std::max(textWidth, canvas.TextWidth(line));
    const int32_t textHeight = FLineHeight * int32_t(FLines.size());
    const int32_t body = std::max(signSize, textHeight);
    FWidth = std::max(margin + signSize + signGap + textWidth + margin, 240);
    FHeight = margin + body + margin + buttonBand;
    FSign = {margin, margin + (body - signSize) / 2, margin + signSize, margin + (body + signSize) / 2};
    FText = {margin + signSize + signGap, margin + (body - textHeight) / 2};
    const int32_t buttonTop = FHeight - buttonBand + (buttonBand - buttonHeight) / 2;
    FButton = {FWidth - margin - buttonWidth, buttonTop, FWidth - margin, buttonTop + buttonHeight};
}

void TMessageBoxView::Paint(TBitmap& image) const {
    TCanvas& canvas = image.Canvas();
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWindow);
    canvas.FillRect({0, 0, FWidth, FHeight - buttonBand});
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect({0, FHeight - buttonBand, FWidth, FHeight});

    drawSign(canvas, FSign);
    canvas.Brush().SetStyle(bsClear);
    for (size_t i = 0; i < FLines.size(); ++i)
        canvas.TextOut(FText.X, FText.Y + int32_t(i) * FLineHeight, FLines[i]);

    // The default button, with the accent border that marks it.
    const bool pressed = FPressed || FSpaceDown;
    // The fill needs the solid style back after the text; the label below switches to clear again
    // so that it keeps the button's colour behind it.
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(pressed   ? MixColors(clHighlight, clWindow, 25)
                            : FHovered ? MixColors(clHighlight, clWindow, 10)
                                       : clWindow);
    canvas.Pen().SetColor(clHighlight);
    canvas.Rectangle(FButton);
    canvas.Brush().SetStyle(bsClear);
    const TSize ok = canvas.TextExtent("OK");
    canvas.TextOut(FButton.Left + (buttonWidth - ok.cx) / 2, FButton.Top + (buttonHeight - ok.cy) / 2, "OK");
}

bool TMessageBoxView::Handle(const TBackendEvent& event, bool& repaint) {
    using K = TBackendEvent::TKind;
    repaint = false;
    const bool over = FButton.Contains(event.X, event.Y);
    switch (event.Kind) {
        case K::Close:
        case K::Quit: return true;
        case K::Exposed: repaint = true; return false;
        case K::MouseMove:
            repaint = over != FHovered;
            FHovered = over;
            return false;
        case K::MouseLeave:
            repaint = FHovered;
            FHovered = false;
            return false;
        case K::MouseDown:
            if (event.Button != TMouseButton::mbLeft) return false;
            FPressed = over;
            repaint = true;
            return false;
        case K::MouseUp: {
            if (event.Button != TMouseButton::mbLeft) return false;
            // A click counts when it both starts and ends on the button. Pressing OK, dragging off
            // and releasing cancels it, and the repaint takes the pressed look away.
            const bool done = FPressed && over;
            FPressed = false;
            repaint = !done;
            return done;
        }
        case K::KeyDown:
            if (event.Key == TKey::Return || event.Key == TKey::Escape) return true;
            // Key repeat sends further KeyDown events while Space is held; the flag keeps them
            // from repainting.
            if (event.Key == TKey::Space && !FSpaceDown) {
                FSpaceDown = true;
                repaint = true;
            }
            return false;
        // Space acts on release, and just if its press came to this box. Letting go of a Space
        // held since before the box opened does not dismiss it.
        case K::KeyUp: return event.Key == TKey::Space && FSpaceDown;
        default: return false;
    }
}

//-----------------------------------------------------------------------------
// The modal loop
//-----------------------------------------------------------------------------

namespace {

// Lists the kinds that are dropped for other windows during the loop. A kind left out here is held
// and reaches its window after the box closes, so a new input kind belongs in this list.
bool isInput(TBackendEvent::TKind kind) {
    using K = TBackendEvent::TKind;
    return kind == K::MouseMove || kind == K::MouseDown || kind == K::MouseUp || kind == K::MouseLeave ||
           kind == K::KeyDown || kind == K::KeyUp;
}

}  // namespace

bool RunMessageBox(IBackend& backend, const std::string& title, const std::string& text, TWindowId owner,
                   std::deque<TBackendEvent>& held) {
    using K = TBackendEvent::TKind;
    TMessageBoxView view(text);
    TWindowId box = 0;
    try {
        box = backend.CreateNativeWindow(view.WindowOptions(title, owner));
    } catch (const std::exception&) {
        // Just the window's creation is covered by this catch; a failure further down leaves
        // through the closer instead.
        return false;
    }
    // The box's window goes on every path, a failed present included.
    struct TWindowCloser {
        IBackend& Backend;
        TWindowId Window;
        ~TWindowCloser() { Backend.DestroyWindow(Window); }
    } closer{backend, box};

    const TRect whole{0, 0, view.Width(), view.Height()};
    TBitmap image(view.Width(), view.Height());
    view.Paint(image);
    backend.ShowWindow(box, true);
    backend.Present(box, image, whole);
    for (bool done = false; !done;) {
        TBackendEvent event;
        // Nothing, or a wake from another thread: its call waits for the box.
        if (!backend.WaitEvent(event, -1)) continue;
        // Quit is tested apart from the window id, so it ends the loop whichever window it names,
        // and it is stored before the break so the application still receives it. An Exposed for
        // another window is kept, a MouseMove for it is lost.
        if (event.Kind == K::Quit || event.Window != box) {
            if (!isInput(event.Kind)) held.push_back(event);
            if (event.Kind == K::Quit) break;
            continue;
        }
        bool repaint = false;
        done = view.Handle(event, repaint);
        // No last paint once the box is done, as its window is destroyed on return.
        if (repaint && !done) {
            view.Paint(image);
            backend.Present(box, image, whole);
        }
    }
    return true;
}

}  // namespace gleam
