#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/core/Component.h>
#include <gleamgauge/platform/core/Timer.h>

namespace gleam {

// Text helpers the property readers share: ASCII case-insensitive
// comparison, the identifier rule (a letter or '_', then letters, digits and
// '_'), and a value in single quotes for messages.
bool SameText(std::string_view a, std::string_view b);
bool IsIdentifier(std::string_view text);
std::string Quoted(std::string_view text);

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


}  // namespace gleam
