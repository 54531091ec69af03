#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Colors.h"
#include "Component.h"
#include "Timer.h"

namespace gleam {

// Conversions of property values written as text, the way a stored form
// description or a command line gives them. Each throws EConvertError with a
// message that names the bad value.
//
// Integers: decimal with an optional sign, or hexadecimal after "$" or "0x".
int32_t ParseInteger(std::string_view text);
uint8_t ParseByte(std::string_view text);
// True or False, in any case.
bool ParseBoolean(std::string_view text);
// A colour name (clLime, clBtnFace, ...) or a number: any 32-bit pattern,
// so both -16777201 and $FF00000F name clBtnFace.
TColor ParseColor(std::string_view text);
// "[a, b]" -> {"a", "b"}; "[]" -> {}.
std::vector<std::string> ParseSet(std::string_view text);

enum class TPropertyKind { Integer, Byte, Boolean, Color, String, Set, Enum, Event };

// The published properties of a class, in their published order: the one
// place that maps a property's name to its setter and to the way its value
// is read from text.
class TPropertyTable {
public:
    struct TEntry {
        std::string Name;
        TPropertyKind Kind;
        // Converts the text and writes it through the property's setter.
        std::function<void(TComponent&, std::string_view)> Set;
        // For events: attaches a handler.
        std::function<void(TComponent&, TNotifyEvent)> Bind;
        // The declared default, as text; none when the property has none.
        std::optional<std::string> Default;
    };

    TPropertyTable() = default;

    TPropertyTable& Add(TEntry entry);
    // Names are matched without regard to case.
    const TEntry* Find(std::string_view name) const;
    const std::vector<TEntry>& Entries() const { return FEntries; }

    // Writes one property from text. Throws EConvertError for an unknown
    // name ("Unknown property 'X'"), an event, or a bad value ("Invalid
    // value 'V' for property 'X': ...").
    void Apply(TComponent& object, std::string_view name, std::string_view value) const;

private:
    std::vector<TEntry> FEntries;
};

// The standard properties of every control, for classes to pick from when
// they publish: Left, Top, Width, Height (in this order, first), Anchors,
// Align, Color, ParentColor, Font.Charset, Font.Color, Font.Height,
// Font.Name, Font.Size, Font.Style, ParentFont, ParentShowHint, ShowHint,
// Visible, and the events OnClick, OnDblClick, OnMouseDown, OnMouseMove,
// OnMouseUp. Set and Enum values are written as their identifiers
// ([akLeft,akTop], alNone, [fsBold]).
const TPropertyTable& ControlProperties();

}  // namespace gleam
