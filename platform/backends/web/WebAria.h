#pragma once

#include <string>

#include <gleamgauge/platform/controls/Accessible.h>

namespace gleam {

// What the page's ARIA mirror shows for one accessible description: the
// element's kind and the attributes it carries. The same descriptions feed
// the AT-SPI bridge, so both tell assistive technologies the same.
struct TAriaNode {
    enum class TKind {
        Title,        // a frame: its name becomes the document's title
        ProgressBar,  // an element with role=progressbar
        CheckBox,     // a real <input type=checkbox> inside its <label>
        Generic,      // a plain element carrying only its name
        Button,       // a real <button>
        Text,         // a label: its name as the element's text
    };
    TKind Kind = TKind::Generic;
    std::string Label;
    // Not visible: left out of the tree. (Showing is not asked: the page
    // shows the window from the start, before the window says so.)
    bool Hidden = false;
    bool Disabled = false;
    bool Checked = false;
    // A progress bar's range and value as ARIA writes numbers. An
    // indeterminate one (busy) has no value, only aria-busy.
    bool Busy = false;
    bool HasValue = false;
    std::string ValueMin;
    std::string ValueMax;
    std::string ValueNow;
    std::string ValueText;  // the text the bar shows, when it shows one
};

TAriaNode AriaNodeFor(const TAccessibleDescription& description);

// A number as ARIA attributes take it: integers without a fraction, other
// values with the digits needed to read them back.
std::string AriaNumber(double value);

}  // namespace gleam
