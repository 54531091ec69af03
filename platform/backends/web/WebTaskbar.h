#pragma once

#include <cstdint>
#include <string>

#include <gleamgauge/platform/core/Backend.h>

namespace gleam {

// A tab is a web page's task bar button: the title and the icon of the page
// show a form's TaskbarGauge.

// The page's title for a window `caption` showing `progress`: the caption
// alone when there is none, else the progress before it, in whole percent
// rounded down (a job is 100% only when done): "(30%) Copying",
// "(30%, paused) Copying", "(30%, error) Copying", "(busy) Copying".
std::string TitleWithProgress(const std::string& caption, const TTaskbarProgress& progress);

// The page's icon for `progress`, `size` x `size` pixels (at least 8): a bar
// across the square's middle, half its height, in a dark frame, filled from
// the left for the fraction (rounded down to whole pixels), green, or yellow
// when paused, or red on error; work without a known end fills its middle
// third. Transparent above and below the bar.
TIconImage TaskbarIcon(const TTaskbarProgress& progress, int32_t size);

}  // namespace gleam
