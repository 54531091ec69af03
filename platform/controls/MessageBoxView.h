#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

class TBitmap;

// Our error box, drawn with our own canvas for backends that show it in a
// window of their own: an error sign, the text wrapped between words, and an
// OK button. It lays itself out once, paints itself into an image of its
// size, and follows the input of its window: the button is pressed with the
// left mouse button or Space; Return, Escape or closing the window end the
// box too.
class TMessageBoxView {
public:
    explicit TMessageBoxView(const std::string& text);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // The OK button, in the box's client pixels.
    const TRect& Button() const { return FButton; }
    // The window the box needs: its size, not resizable, titled `caption`.
    TWindowOptions WindowOptions(const std::string& caption) const;
    // Paints the whole box into `image` (at least Width x Height).
    void Paint(TBitmap& image) const;
    // Takes one event of the box's own window. Returns true when the box is
    // done; sets `repaint` when its look changed (or it was exposed).
    bool Handle(const TBackendEvent& event, bool& repaint);

private:
    std::vector<std::string> FLines;
    int32_t FLineHeight = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TRect FSign;
    TPoint FText;
    TRect FButton;
    bool FHovered = false;
    bool FPressed = false;
    bool FSpaceDown = false;
};

}  // namespace gleam
