#pragma once

#include <gleamgauge/Config.h>

#include <gleamgauge/platform/core/Properties.h>

namespace gleam {

// The standard properties of every control, for classes to pick from when
// they publish: Left, Top, Width, Height (in this order, first), Anchors,
// Align, Color, ParentColor, Font.Charset, Font.Color, Font.Height,
// Font.Name, Font.Size, Font.Style, ParentFont, ParentShowHint, ShowHint,
// Enabled, Hint, Visible, and the events OnClick, OnDblClick, OnMouseDown, OnMouseMove,
// OnMouseUp. Set and Enum values are written as their identifiers
// ([akLeft,akTop], alNone, [fsBold]).
const TPropertyTable& ControlProperties();

}  // namespace gleam
