/*
 * Reduces an accessible description to the element kind, flags and ready-made strings that the
 * page needs, with AriaNumber writing the numbers.
 */
#include "WebAria.h"

#include <cmath>
#include <cstdio>

namespace gleam {

// 3.0 gives 3 and 2.5 gives 2.5, while infinity and NaN give 0. Both formats fit the 32 bytes,
// even for the largest double.
std::string AriaNumber(double value) {
    if (!std::isfinite(value)) return "0";
    char text[32];
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

TAriaNode AriaNodeFor(const TAccessibleDescription& d) {
    using R = TAccessibleRole;
    using S = TAccessibleState;
    TAriaNode node;
    node.Label = d.Name;
    node.Hidden = !d.Has(S::Visible);
    node.Disabled = !d.Has(S::Enabled);
    switch (d.Role) {
    case R::Frame: node.Kind = TAriaNode::TKind::Title; break;
    case R::ProgressBar: node.Kind = TAriaNode::TKind::ProgressBar; break;
    case R::CheckBox: node.Kind = TAriaNode::TKind::CheckBox; break;
    case R::PushButton: node.Kind = TAriaNode::TKind::Button; break;
    case R::Label: node.Kind = TAriaNode::TKind::Text; break;
    default: node.Kind = TAriaNode::TKind::Generic; break;
    }
    node.Checked = d.Has(S::Checked);
    node.Busy = d.Has(S::Busy);
    if (d.HasValue) {
        node.ValueMin = AriaNumber(d.MinimumValue);
        node.ValueMax = AriaNumber(d.MaximumValue);
        // A busy bar keeps its range but drops its value: with 0 to 100 at 40, ValueNow stays
        // empty instead of 40.
        node.HasValue = !node.Busy;
        if (node.HasValue) node.ValueNow = AriaNumber(d.CurrentValue);
    }
    if (d.HasText) node.ValueText = d.Text;
    return node;
}

}  // namespace gleam
