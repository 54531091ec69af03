/*
 * Turns property values written as text into typed values and writes them to controls through a
 * table of named entries. The Parse functions do the reading and report bad text as EConvertError.
 * TPropertyTable::Apply finds an entry by name, runs its Set closure, which parses the text and
 * calls the setter, and adds the property's name to a conversion failure. Events have no Set:
 * their closure is Bind, which attaches a handler to the control. ControlProperties hands out one
 * shared table, built on first use and read-only afterwards.
 */
#include "Properties.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include "Control.h"
#include "Exceptions.h"
#include "Font.h"

namespace gleam {

namespace {

//-----------------------------------------------------------------------------
// Text helpers
//-----------------------------------------------------------------------------

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Compares ASCII letters without regard to case and independently of the locale; bytes outside A
// to Z must match exactly. The size test must come first, because std::equal is given no end for b
// and would read past a shorter one.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Line breaks do not count as space, so a set written over several lines is refused by ParseSet.
bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The first character may not be a digit. ParseSet relies on this to refuse empty elements, and
// parseCharset to tell a name from a number.
bool isIdentifier(std::string_view text) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return !text.empty() && letter(text.front()) &&
           std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || digit(c); });
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

//-----------------------------------------------------------------------------
// Numbers
//-----------------------------------------------------------------------------

// A number as written: sign and magnitude. `Overflow` is set when the
// magnitude does not even fit in 64 bits.
struct TWrittenNumber {
    bool Negative = false;
    uint64_t Magnitude = 0;
    // Once set it stays set, and Magnitude then no longer holds the number written.
    bool Overflow = false;
};

// Gives -1 for a character that is no digit in the base: 'a' is worked out as 10, which passes for
// base 16 but not for base 10.
int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// Decimal with an optional sign, or hexadecimal after "$", "0x" or "0X"
// (the sign, if any, comes first). Empty when the text is not a number.
std::optional<TWrittenNumber> readNumber(std::string_view text) {
    TWrittenNumber number;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.Negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with nothing after it, such as "-", "$" or "0x", is not a number, and
    // neither is empty text. A lone "0" does not match the "0x" test and is read as decimal.
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0) return std::nullopt;
        // Tests before multiplying, since the product itself could wrap. With 1844674407370955161
        // read so far in base 10, a further 5 gives exactly the 64-bit maximum and is accepted,
        // while a 6 sets Overflow. The loop goes on after an overflow so that a bad character
        // later in the text still makes it "not a number" instead of "out of range".
        if (number.Magnitude > (std::numeric_limits<uint64_t>::max() - uint64_t(digit)) / uint64_t(base))
            number.Overflow = true;
        else
            number.Magnitude = number.Magnitude * uint64_t(base) + uint64_t(digit);
    }
    return number;
}

// The number's value when it lies in low .. high.
std::optional<int64_t> inRange(const TWrittenNumber& number, int64_t low, int64_t high) {
    // Every range here lies within +-2^32, far inside 64 bits.
    constexpr uint64_t limit = uint64_t(1) << 40;
    // Checking the magnitude first makes the cast to int64_t and the negation below safe for
    // whatever was written.
    if (number.Overflow || number.Magnitude > limit) return std::nullopt;
    const int64_t value = number.Negative ? -int64_t(number.Magnitude) : int64_t(number.Magnitude);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Keeps two failures apart: text that is not a number at all, reported with `kind`, and a number
// outside low .. high, both ends included, reported with the limits.
int64_t parseRanged(std::string_view text, int64_t low, int64_t high, const char* kind) {
    const std::optional<TWrittenNumber> number = readNumber(text);
    if (!number) throw EConvertError(quoted(text) + " is not a valid " + kind);
    const std::optional<int64_t> value = inRange(*number, low, high);
    if (!value)
        throw EConvertError(quoted(text) + " is out of range (" + std::to_string(low) + " .. " +
                            std::to_string(high) + ")");
    return *value;
}

}  // namespace

//-----------------------------------------------------------------------------
// Conversions
//-----------------------------------------------------------------------------

int32_t ParseInteger(std::string_view text) {
    // The range is that of the signed type even for hexadecimal, so "$FFFFFFFF" is 4294967295 and
    // out of range here, although ParseColor accepts it.
    return int32_t(parseRanged(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                               "integer"));
}

uint8_t ParseByte(std::string_view text) { return uint8_t(parseRanged(text, 0, 255, "integer")); }

bool ParseBoolean(std::string_view text) {
    if (sameText(text, "True")) return true;
    if (sameText(text, "False")) return false;
    throw EConvertError(quoted(text) + " is not a valid boolean value");
}

// Names are tried first, so text that is neither a name nor a number fails in parseRanged, whose
// message then mentions both forms.
TColor ParseColor(std::string_view text) {
    if (const std::optional<TColor> named = ColorFromName(text)) return *named;
    // Any 32-bit pattern, written signed or unsigned.
    const int64_t value = parseRanged(text, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<uint32_t>::max(), "colour name or number");
    // Keeps the low 32 bits, so both spellings of a pattern meet: "$FF00000F" is read as
    // 4278190095 and becomes -16777201, the same as when that number is written directly.
    return TColor(int32_t(uint32_t(uint64_t(value))));
}

std::vector<std::string> ParseSet(std::string_view text) {
    const auto invalid = [&] { return EConvertError(quoted(text) + " is not a valid set"); };
    // The size test guards front and back against empty text and the substr below against a length
    // under zero. Spaces outside the brackets are not trimmed, so " [a]" is invalid.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') throw invalid();
    std::string_view inside = text.substr(1, text.size() - 2);
    std::vector<std::string> elements;
    // "[]" and "[ ]" are the empty set. This has to be decided before the loop, which would refuse
    // the empty element.
    if (trimSpaces(inside).empty()) return elements;
    for (;;) {
        const size_t comma = inside.find(',');
        // For the last element comma is npos, and substr then takes all that remains. A doubled or
        // trailing comma, as in "[a,,b]" or "[a,]", leaves an empty element, which the identifier
        // test refuses. Repeated elements are kept as written.
        const std::string_view element = trimSpaces(inside.substr(0, comma));
        if (!isIdentifier(element)) throw invalid();
        elements.emplace_back(element);
        if (comma == std::string_view::npos) break;
        inside.remove_prefix(comma + 1);
    }
    return elements;
}

//-----------------------------------------------------------------------------
// TPropertyTable
//-----------------------------------------------------------------------------

TPropertyTable& TPropertyTable::Add(TEntry entry) {
    // Two entries of one name would make Find ambiguous.
    assert(!Find(entry.Name));
    // Growing the vector may move the entries, so a pointer obtained from Find must not be kept
    // across a call to Add.
    FEntries.push_back(std::move(entry));
    return *this;
}

const TPropertyTable::TEntry* TPropertyTable::Find(std::string_view name) const {
    const auto found =
        std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return sameText(e.Name, name); });
    return found == FEntries.end() ? nullptr : &*found;
}

void TPropertyTable::Apply(TComponent& object, std::string_view name, std::string_view value) const {
    const TEntry* entry = Find(name);
    if (!entry) throw EConvertError("Unknown property " + quoted(name));
    // Event entries carry an empty Set, so they have to be turned away before it is called.
    if (entry->Kind == TPropertyKind::Event)
        throw EConvertError("Property " + quoted(entry->Name) + " is an event and takes a method name");
    assert(entry->Set);
    // Only conversion failures get the property's name; a failure of the
    // setter itself (a paint, a timer) passes unchanged.
    try {
        entry->Set(object, value);
    } catch (const EConvertError& error) {
        // Uses the table's spelling of the name, not the caller's, and keeps the inner message as
        // the reason. Setting "width" to "abc" gives: Invalid value 'abc' for property 'Width':
        // 'abc' is not a valid integer.
        throw EConvertError("Invalid value " + quoted(value) + " for property " + quoted(entry->Name) + ": " +
                            error.Message());
    }
}

//-----------------------------------------------------------------------------
// The standard control properties
//-----------------------------------------------------------------------------

namespace {

using TEntry = TPropertyTable::TEntry;

// The table takes any TComponent, so the type is checked at run time; a component that is not a
// control becomes a conversion error instead of a bad cast.
TControl& asControl(TComponent& object) {
    auto* control = dynamic_cast<TControl*>(&object);
    if (!control) throw EConvertError(quoted(object.Name()) + " is not a control");
    return *control;
}

template <class TValue>
struct TIdentifier {
    const char* Name;
    TValue Value;
};

// The value of an identifier from `names`, compared without regard to case.
template <class TValue, size_t N>
TValue identifierValue(std::string_view text, const TIdentifier<TValue> (&names)[N], const char* kind) {
    for (const TIdentifier<TValue>& named : names)
        if (sameText(named.Name, text)) return named.Value;
    throw EConvertError(quoted(text) + " is not a valid " + kind);
}

// The bits of a set written as identifiers from `names`.
template <class TBits, size_t N>
TBits setValue(std::string_view text, const TIdentifier<TBits> (&names)[N], const char* kind) {
    // Starts from no bits, so "[]" gives 0. Naming an element twice changes nothing, because its
    // bit is only or-ed in again. One unknown identifier throws and no partial set is returned.
    TBits bits = 0;
    for (const std::string& element : ParseSet(text)) bits = TBits(bits | identifierValue(element, names, kind));
    return bits;
}

// The enumerators are converted directly and or-ed together by setValue, so each one must be a bit
// of its own and not a position.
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

constexpr TIdentifier<TFontCharset> CharsetNames[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
};

// A charset is one of the names above or its number.
TFontCharset parseCharset(std::string_view text) {
    // Text shaped like an identifier must be one of the names; it never falls back to a number.
    // Anything else, such as "1" or "$1", goes to ParseByte and must lie in 0 .. 255.
    if (isIdentifier(text)) return identifierValue(text, CharsetNames, "charset");
    return ParseByte(text);
}

// Builds an entry whose Set parses and then writes; Bind stays empty. Callers spell out TValue
// because it cannot be deduced from a lambda, which converts to the plain function pointer only
// once the type is known.
template <class TValue>
TEntry property(const char* name, TPropertyKind kind, TValue (*parse)(std::string_view),
                void (*write)(TControl&, TValue), std::optional<std::string> declaredDefault) {
    return {name, kind,
            [parse, write](TComponent& object, std::string_view text) {
                // Convert first: a bad value must not depend on the object.
                const TValue value = parse(text);
                write(asControl(object), value);
            },
            nullptr, std::move(declaredDefault)};
}

// The counterpart of property: Set stays empty and Bind holds the work, which is why Apply refuses
// entries of this kind.
TEntry event(const char* name, void (*bind)(TControl&, TNotifyEvent)) {
    return {name, TPropertyKind::Event, nullptr,
            [bind](TComponent& object, TNotifyEvent handler) { bind(asControl(object), std::move(handler)); },
            std::nullopt};
}

// Mouse events carry more than the sender; a handler bound by name takes the
// sender only.
TMouseEvent mouseAdapter(TNotifyEvent handler) {
    // An empty handler has to give an empty event. Wrapped in the lambda it would look assigned,
    // and the call inside would then reach an empty handler.
    if (!handler) return nullptr;
    return [handler = std::move(handler)](TComponent* sender, TMouseButton, TShiftState, int32_t, int32_t) {
        handler(sender);
    };
}

std::string parseString(std::string_view text) { return std::string(text); }
TAnchors parseAnchors(std::string_view text) { return setValue(text, AnchorNames, "anchor"); }
TAlign parseAlign(std::string_view text) { return identifierValue(text, AlignNames, "alignment"); }
TFontStyles parseFontStyle(std::string_view text) { return setValue(text, FontStyleNames, "font style"); }

TPropertyTable buildControlProperties() {
    using K = TPropertyKind;
    const std::nullopt_t none = std::nullopt;
    // The font defaults below are read from a default-constructed font, so their text follows
    // TFont's own defaults.
    const TFont defaultFont;
    TPropertyTable table;
    // The order of the Add calls is the order Entries reports, and the header promises Left, Top,
    // Width and Height first. These four declare no default.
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
    table.Add(property<bool>("Visible", K::Boolean, ParseBoolean, [](TControl& c, bool v) { c.SetVisible(v); },
                             "True"));
    table.Add(event("OnClick", [](TControl& c, TNotifyEvent h) { c.OnClick = std::move(h); }));
    table.Add(event("OnDblClick", [](TControl& c, TNotifyEvent h) { c.OnDblClick = std::move(h); }));
    table.Add(event("OnMouseDown", [](TControl& c, TNotifyEvent h) { c.OnMouseDown = mouseAdapter(std::move(h)); }));
    // A mouse move has no button argument, so mouseAdapter's signature does not fit and the
    // wrapping is done here, with the same rule that an empty handler gives an empty event. The
    // condition is evaluated before h is moved into the inner lambda.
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

// The local static is built by the first call, and the language makes that initialisation safe
// between threads. It also lets other static objects use the table during start-up, whatever order
// they are initialised in.
const TPropertyTable& ControlProperties() {
    static const TPropertyTable table = buildControlProperties();
    return table;
}

}  // namespace gleam
