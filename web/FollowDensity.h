#pragma once

#include <cstdint>

#include <gleamgauge/platform/controls/Form.h>

namespace gleam {

// A scaled form follows a change of the screen's density while it is shown,
// as it follows the density when it is loaded: the window and its controls
// are scaled by new / old and then drawn for the new density.
inline void FollowDensity(TForm& form, int32_t pixelsPerInch) {
    if (!form.Scaled() || form.PixelsPerInch() <= 0 || form.PixelsPerInch() == pixelsPerInch) return;
    form.ChangeScale(pixelsPerInch, form.PixelsPerInch());
    form.SetPixelsPerInch(pixelsPerInch);
    form.SetCurrentPPI(pixelsPerInch);
}

}  // namespace gleam
