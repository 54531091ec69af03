/*
 * Maps property names, as they appear in text, to setters on TControl. A text property runs
 * through three steps: its parser turns the text into a typed value, asControl checks the object,
 * and a small writer calls the setter. An event entry skips the parsing and binds a handler it is
 * given. The entries are put together once, on the first call of ControlProperties, and shared
 * from then on by const reference; the form's own table copies some of them by name.
 */
#include <gleamgauge/platform/controls/ControlProperties.h>

#include <utility>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/Font.h>

namespace gleam {

//-----------------------------------------------------------------------------
// The standard control properties
//-----------------------------------------------------------------------------

namespace {

using TEntry = TPropertyTable::TEntry;

// Entries are handed a plain TComponent, so the class is checked at run time here. A component
// that is no control ends in EConvertError with its name, before any setter is reached.
TControl& asControl(TComponent& object) {
    auto* control = dynamic_cast<TControl*>(&object);
    if (!control) throw EConvertError(Quoted(object.Name()) + " is not a control");
    return *control;
}

// One spelling and the value it stands for. In the tables used for sets the value is ready to be
// ORed with others.
template <class TValue>
struct TIdentifier {
    const char* Name;
    TValue Value;
};

// The value of an identifier from `names`, compared without regard to case.
template <class TValue, size_t N>
TValue identifierValue(std::string_view text, const TIdentifier<TValue> (&names)[N], const char* kind) {
    // The search is linear and the first match wins, so the names in a table should differ by more
    // than case.
    for (const TIdentifier<TValue>& named : names)
        if (SameText(named.Name, text)) return named.Value;
    // `kind` ends the message, as in "is not a valid alignment". An unknown name is an error and
    // does not fall back to a default.
    throw EConvertError(Quoted(text) + " is not a valid " + kind);
}

// The bits of a set written as identifiers from `names`.
template <class TBits, size_t N>
TBits setValue(std::string_view text, const TIdentifier<TBits> (&names)[N], const char* kind) {
    // Starting from zero means that a set without elements comes out as no bits at all.
    TBits bits = 0;
    // ORing makes a repeated element harmless: [fsBold,fsBold] equals [fsBold]. The cast is there
    // because | widens small integer types to int. One unknown element throws, so no half-read set
    // is returned.
    for (const std::string& element : ParseSet(text)) bits = TBits(bits | identifierValue(element, names, kind));
    return bits;
}

constexpr TIdentifier<TAnchors> AnchorNames[] = {
    {"akLeft", TAnchors(TAnchorKind::akLeft)},
    {"akTop", TAnchors(TAnchorKind::akTop)},
    {"akRight", TAnchors(TAnchorKind::akRight)},
    {"akBottom", TAnchors(TAnchorKind::akBottom)},
};

constexpr TIdentifier<TAlign> AlignNames[] = {
    {"alNone", TAlign::alNone}, {"alTop", TAlign::alTop},     {"alBottom", TAlign::alBottom},
    {"alLeft", TAlign::alLeft}, {"alRight", TAlign::alRight}, {"alClient", TAlign::alClient},
};

constexpr TIdentifier<TFontStyles> FontStyleNames[] = {
    {"fsBold", FontStyleBit(TFontStyle::fsBold)},
    {"fsItalic", FontStyleBit(TFontStyle::fsItalic)},
    {"fsUnderline", FontStyleBit(TFontStyle::fsUnderline)},
    {"fsStrikeOut", FontStyleBit(TFontStyle::fsStrikeOut)},
};

// Only these two charsets can be written by name; another one has to be given as its number.
constexpr TIdentifier<TFontCharset> CharsetNames[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
};

// A charset is one of the names above or its number.
TFontCharset parseCharset(std::string_view text) {
    // Text shaped like an identifier is looked up by name and nothing else, so a misspelt name is
    // reported as an invalid charset and not as a bad number.
    if (IsIdentifier(text)) return identifierValue(text, CharsetNames, "charset");
    return ParseByte(text);
}

// Builds the entry of a property set from text. Callers spell out TValue, as in property<int32_t>,
// because a lambda converts to a function pointer only when the parameter's type is already known,
// not while it is being deduced.
template <class TValue>
TEntry property(const char* name, TPropertyKind kind, TValue (*parse)(std::string_view),
                void (*write)(TControl&, TValue), std::optional<std::string> declaredDefault) {
    // A text property fills the text slot and leaves the handler slot null; event() below does the
    // reverse. Only the two function pointers are captured, so a copied entry depends on nothing
    // that can go out of scope.
    return {name, kind,
            [parse, write](TComponent& object, std::string_view text) {
                // Convert first: a bad value must not depend on the object.
                const TValue value = parse(text);
                write(asControl(object), value);
            },
            nullptr, std::move(declaredDefault)};
}

TEntry event(const char* name, void (*bind)(TControl&, TNotifyEvent)) {
    return {name, TPropertyKind::Event, nullptr,
            [bind](TComponent& object, TNotifyEvent handler) { bind(asControl(object), std::move(handler)); },
            std::nullopt};
}

// Mouse events carry more than the sender; a handler bound by name takes the
// sender only.
TMouseEvent mouseAdapter(TNotifyEvent handler) {
    // An empty handler must give an empty event. Wrapped like the others, it would look assigned
    // and then call nothing when the mouse event fires.
    if (!handler) return nullptr;
    return [handler = std::move(handler)](TComponent* sender, TMouseButton, TShiftState, int32_t, int32_t) {
        handler(sender);
    };
}

// Makes an owned copy, so the value does not rely on the characters behind the view staying alive.
std::string parseString(std::string_view text) { return std::string(text); }
TAnchors parseAnchors(std::string_view text) { return setValue(text, AnchorNames, "anchor"); }
TAlign parseAlign(std::string_view text) { return identifierValue(text, AlignNames, "alignment"); }
TFontStyles parseFontStyle(std::string_view text) { return setValue(text, FontStyleNames, "font style"); }

TPropertyTable buildControlProperties() {
    using K = TPropertyKind;
    // Marks entries that declare no default, such as the position, the size and Hint.
    const std::nullopt_t none = std::nullopt;
    // The defaults for the font's color, height, name and size are read from a default-built
    // TFont, so they follow that class if its initial values change.
    const TFont defaultFont;
    TPropertyTable table;
    table.Add(property<int32_t>("Left", K::Integer, ParseInteger, [](TControl& c, int32_t v) { c.SetLeft(v); }, none));
    table.Add(property<int32_t>("Top", K::Integer, ParseInteger, [](TControl& c, int32_t v) { c.SetTop(v); }, none));
    table.Add(property<int32_t>("Width", K::Integer, ParseInteger, [](TControl& c, int32_t v) { c.SetWidth(v); },
                                none));
    table.Add(property<int32_t>("Height", K::Integer, ParseInteger, [](TControl& c, int32_t v) { c.SetHeight(v); },
                                none));
    table.Add(property<TAnchors>("Anchors", K::Set, parseAnchors, [](TControl& c, TAnchors v) { c.SetAnchors(v); },
                                 "[akLeft,akTop]"));
    table.Add(property<TAlign>("Align", K::Enum, parseAlign, [](TControl& c, TAlign v) { c.SetAlign(v); }, "alNone"));
    table.Add(property<TColor>("Color", K::Color, ParseColor, [](TControl& c, TColor v) { c.SetColor(v); },
                               ColorToString(clWindow)));
    table.Add(property<bool>("ParentColor", K::Boolean, ParseBoolean, [](TControl& c, bool v) { c.SetParentColor(v); },
                             "True"));
    // The dotted names are ordinary keys of one flat table. Each writer goes to the control's font
    // itself, so no nested lookup takes place.
    table.Add(property<TFontCharset>("Font.Charset", K::Byte, parseCharset,
                                     [](TControl& c, TFontCharset v) { c.Font().SetCharset(v); }, "DEFAULT_CHARSET"));
    table.Add(property<TColor>("Font.Color", K::Color, ParseColor, [](TControl& c, TColor v) { c.Font().SetColor(v); },
                               ColorToString(defaultFont.Color())));
    table.Add(property<int32_t>("Font.Height", K::Integer, ParseInteger,
                                [](TControl& c, int32_t v) { c.Font().SetHeight(v); },
                                std::to_string(defaultFont.Height())));
    table.Add(property<std::string>("Font.Name", K::String, parseString,
                                    [](TControl& c, std::string v) { c.Font().SetName(v); }, defaultFont.Name()));
    table.Add(property<int32_t>("Font.Size", K::Integer, ParseInteger,
                                [](TControl& c, int32_t v) { c.Font().SetSize(v); }, std::to_string(defaultFont.Size())));
    table.Add(property<TFontStyles>("Font.Style", K::Set, parseFontStyle,
                                    [](TControl& c, TFontStyles v) { c.Font().SetStyle(v); }, "[]"));
    table.Add(property<bool>("ParentFont", K::Boolean, ParseBoolean, [](TControl& c, bool v) { c.SetParentFont(v); },
                             "True"));
    table.Add(property<bool>("ParentShowHint", K::Boolean, ParseBoolean,
                             [](TControl& c, bool v) { c.SetParentShowHint(v); }, "True"));
    table.Add(property<bool>("ShowHint", K::Boolean, ParseBoolean, [](TControl& c, bool v) { c.SetShowHint(v); },
                             "False"));
    table.Add(property<bool>("Enabled", K::Boolean, ParseBoolean, [](TControl& c, bool v) { c.SetEnabled(v); },
                             "True"));
    table.Add(property<std::string>("Hint", K::String, parseString, [](TControl& c, std::string v) { c.SetHint(v); },
                                    none));
    table.Add(property<bool>("Visible", K::Boolean, ParseBoolean, [](TControl& c, bool v) { c.SetVisible(v); },
                             "True"));
    // OnClick and OnDblClick have the handler's own type and take it unchanged; the mouse events
    // below need a wrapper that drops the extra arguments.
    table.Add(event("OnClick", [](TControl& c, TNotifyEvent h) { c.OnClick = std::move(h); }));
    table.Add(event("OnDblClick", [](TControl& c, TNotifyEvent h) { c.OnDblClick = std::move(h); }));
    table.Add(event("OnMouseDown", [](TControl& c, TNotifyEvent h) { c.OnMouseDown = mouseAdapter(std::move(h)); }));
    // A move event carries no button, so mouseAdapter does not fit and the wrapper is written out
    // here. It keeps the same rule: an empty handler leaves the event empty.
    table.Add(event("OnMouseMove", [](TControl& c, TNotifyEvent h) {
        c.OnMouseMove = h ? TMouseMoveEvent([h = std::move(h)](TComponent* sender, TShiftState, int32_t, int32_t) {
            h(sender);
        })
                          : TMouseMoveEvent();
    }));
    table.Add(event("OnMouseUp", [](TControl& c, TNotifyEvent h) { c.OnMouseUp = mouseAdapter(std::move(h)); }));
    return table;
}

}  // namespace

// The local static is built on the first call, which C++ makes safe between threads, and does not
// depend on the order in which source files are initialized. buildFormTable relies on this when it
// looks up entries here.
const TPropertyTable& ControlProperties() {
    static const TPropertyTable table = buildControlProperties();
    return table;
}

}  // namespace gleam
