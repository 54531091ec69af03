/*
 * Builds the table through which a gauge's properties are set by name from text, and its change
 * event from a handler. An entry is either copied from the standard control table or made here by
 * pairing a TGleamGauge setter with a parser. Setting a value checks the component's type, parses
 * the text and then calls the setter, so a wrong component or refused text throws before the
 * setter runs. The table is built on the first request and shared by every later caller.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/ControlProperties.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {

// The cast is made on a pointer because it then gives null on a mismatch, which lets the error
// name the component; a reference cast would throw std::bad_cast instead.
TGleamGauge& asGauge(TComponent& object) {
    auto* gauge = dynamic_cast<TGleamGauge*>(&object);
    if (!gauge) throw EConvertError("'" + object.Name() + "' is not a TGleamGauge");
    return *gauge;
}

using TEntry = TPropertyTable::TEntry;

// Returns a copy of the standard entry. A misspelt name still compiles and throws only when the
// table is built.
TEntry inherited(const char* name) {
    const TEntry* entry = ControlProperties().Find(name);
    if (!entry) throw EConvertError(std::string("No standard control property '") + name + "'");
    return *entry;
}

// TValue must be both the setter's by-value parameter and the parser's result, so setters taking a
// const std::string& go through ownText instead.
template <class TValue>
TEntry own(const char* name, TPropertyKind kind, void (TGleamGauge::*setter)(TValue),
           TValue (*parse)(std::string_view), std::optional<std::string> declaredDefault) {
    // The two pointers are captured by value because the lambda outlives this call.
    return {name, kind,
            [setter, parse](TComponent& object, std::string_view text) { (asGauge(object).*setter)(parse(text)); },
            nullptr, std::move(declaredDefault)};
}

// The text reaches the setter unparsed, so an empty string is passed on like any other.
TEntry ownText(const char* name, void (TGleamGauge::*setter)(const std::string&)) {
    return {name, TPropertyKind::String,
            [setter](TComponent& object, std::string_view text) { (asGauge(object).*setter)(std::string(text)); },
            nullptr, std::nullopt};
}

template <class TValue>
struct TIdentifier {
    const char* Name;
    TValue Value;
};

// An enumerator without a row here cannot be set from text: identifierValue throws for it.
constexpr TIdentifier<TGaugeOrientation> OrientationNames[] = {{"goHorizontal", goHorizontal},
                                                               {"goVertical", goVertical}};
constexpr TIdentifier<TGaugeState> StateNames[] = {{"gsNormal", gsNormal}, {"gsPaused", gsPaused}, {"gsError", gsError}};

template <class TValue, size_t N>
TValue identifierValue(std::string_view text, const TIdentifier<TValue> (&names)[N], const char* kind) {
    // The first match wins; N comes from the array, so a new row needs no count to be updated.
    for (const TIdentifier<TValue>& named : names)
        if (SameText(named.Name, text)) return named.Value;
    throw EConvertError(Quoted(text) + " is not a valid " + kind);
}

TGaugeOrientation parseOrientation(std::string_view text) {
    return identifierValue(text, OrientationNames, "orientation");
}
TGaugeState parseState(std::string_view text) { return identifierValue(text, StateNames, "gauge state"); }

TPropertyTable buildTable() {
    using K = TPropertyKind;
    // No declared default, which differs from declaring an empty one.
    const std::nullopt_t none = std::nullopt;
    TPropertyTable table;
    for (const char* name : {"Left", "Top", "Width", "Height", "Anchors"}) table.Add(inherited(name));
    table.Add(own<bool>("Marquee", K::Boolean, &TGleamGauge::SetMarquee, ParseBoolean, "False"));
    table.Add(own<uint8_t>("MarqueeSize", K::Byte, &TGleamGauge::SetMarqueeSize, ParseByte, none));
    table.Add(own<uint8_t>("MarqueeFade", K::Byte, &TGleamGauge::SetMarqueeFade, ParseByte, none));
    table.Add(own<uint8_t>("MarqueeSpeed", K::Byte, &TGleamGauge::SetMarqueeSpeed, ParseByte, none));
    table.Add(own<int32_t>("Max", K::Integer, &TGleamGauge::SetMax, ParseInteger, "100"));
    table.Add(own<int32_t>("Min", K::Integer, &TGleamGauge::SetMin, ParseInteger, "0"));
    table.Add(own<bool>("AltMode", K::Boolean, &TGleamGauge::SetAltMode, ParseBoolean, none));
    table.Add(own<bool>("Percentage", K::Boolean, &TGleamGauge::SetPercentage, ParseBoolean, none));
    table.Add(own<int32_t>("Position", K::Integer, &TGleamGauge::SetPosition, ParseInteger, none));
    table.Add(ownText("PosTextPrefix", &TGleamGauge::SetPosTextPrefix));
    table.Add(ownText("PosTextSuffix", &TGleamGauge::SetPosTextSuffix));
    table.Add(own<bool>("ShowPosText", K::Boolean, &TGleamGauge::SetShowPosText, ParseBoolean, none));
    // Dotted names are looked up whole, each as one entry.
    for (const char* name : {"Color", "Align", "Font.Charset", "Font.Color", "Font.Height", "Font.Name",
                             "Font.Size", "Font.Style", "ParentShowHint", "ShowHint", "Visible", "OnClick",
                             "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"}) {
        table.Add(inherited(name));
    }
    // Published after the original ones, so that older descriptions read as before.
    table.Add(own<TGaugeOrientation>("Orientation", K::Enum, &TGleamGauge::SetOrientation, parseOrientation,
                                     "goHorizontal"));
    table.Add(own<bool>("Inverted", K::Boolean, &TGleamGauge::SetInverted, ParseBoolean, "False"));
    table.Add(own<TGaugeState>("State", K::Enum, &TGleamGauge::SetState, parseState, "gsNormal"));
    table.Add(ownText("PosTextFormat", &TGleamGauge::SetPosTextFormat));
    table.Add(own<bool>("PosTextContrast", K::Boolean, &TGleamGauge::SetPosTextContrast, ParseBoolean, "False"));
    // The default's text is derived from the constant, so the two cannot drift apart.
    table.Add(own<TColor>("TrackColor", K::Color, &TGleamGauge::SetTrackColor, ParseColor,
                          ColorToString(GaugeTrackColor)));
    table.Add(own<TColor>("FrameColor", K::Color, &TGleamGauge::SetFrameColor, ParseColor,
                          ColorToString(GaugeFrameColor)));
    table.Add(own<TColor>("MarqueeColor", K::Color, &TGleamGauge::SetMarqueeColor, ParseColor, ColorToString(clNone)));
    table.Add(inherited("Enabled"));
    table.Add(inherited("Hint"));
    // An event has no text setter; its handler is moved straight into the field.
    table.Add({"OnChange", K::Event, nullptr,
               [](TComponent& object, TNotifyEvent handler) { asGauge(object).OnChange = std::move(handler); },
               std::nullopt});
    return table;
}

}  // namespace

const TPropertyTable& GleamGaugeProperties() {
    // Initialised once, even with concurrent first calls; if building throws, the next call tries
    // again.
    static const TPropertyTable table = buildTable();
    return table;
}

}  // namespace gleam
