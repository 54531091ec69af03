#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

class TBitmap;

// Internal: the application's error box, not API.
//
// Our error box, drawn with our own canvas in a window of the backend: an
// error sign, the text wrapped between words, and an OK button. It lays itself out once, paints itself into an image of its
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
    // The window the box needs: its size, not resizable, titled `caption`, a
    // dialog over `owner` (0: none).
    TWindowOptions WindowOptions(const std::string& caption, TWindowId owner = 0) const;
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

// Shows the error box in a window of `backend`, a dialog over `owner`, and
// runs its modal loop until the user dismisses it (see TMessageBoxView). The
// box is modal: input for other windows is dropped, and their other events
// are appended to `held`, in order, for the application to hand on
// afterwards; a Quit ends the box at once and is held as well. Timers do not
// tick and other threads' calls wait meanwhile. False, with nothing shown,
// when the backend cannot make a window for it; the platform's exceptions
// (a failed present) pass through once the window is gone.
bool RunMessageBox(IBackend& backend, const std::string& title, const std::string& text, TWindowId owner,
                   std::deque<TBackendEvent>& held);

}  // namespace gleam
