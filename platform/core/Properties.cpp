/*
 * Turns the text values of a form description into integers, bytes, booleans, colours and sets,
 * and assigns them to components through a table of named properties. Number parsing has two
 * steps: readNumber settles whether the text is a number at all, then inRange checks the limits,
 * so the two failures get different messages. Conversion failures are thrown as EConvertError.
 * TPropertyTable::Apply looks a name up, runs the entry's setter and puts the property's name in
 * front of any EConvertError that comes back.
 */
#include <gleamgauge/platform/core/Properties.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {

//-----------------------------------------------------------------------------
// Text helpers
//-----------------------------------------------------------------------------

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

// Only A to Z are folded; other bytes, such as those of UTF-8 letters, must match exactly,
// whatever the locale.
bool SameText(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because std::equal reads as many characters of `b` as `a`
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so it must not outlive it.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsIdentifier(std::string_view text) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The empty test has to come before front(). Digits pass everywhere but in first place:
    // "Item1" is accepted, "1Item" is not.
    return !text.empty() && letter(text.front()) &&
           std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || digit(c); });
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

namespace {

//-----------------------------------------------------------------------------
// Numbers
//-----------------------------------------------------------------------------

// A number as written: sign and magnitude. `Overflow` is set when the
// magnitude does not even fit in 64 bits.
struct TWrittenNumber {
    // Kept apart from the magnitude, so that the digits are gathered the same way for both signs.
    bool Negative = false;
    uint64_t Magnitude = 0;
    bool Overflow = false;
};

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    // One table of digits serves both bases: 'a' gives 10, which is a digit in base 16 but becomes
    // -1 in base 10.
    return value < base ? value : -1;
}

// Decimal with an optional sign, or hexadecimal after "$", "0x" or "0X"
// (the sign, if any, comes first). Empty when the text is not a number.
std::optional<TWrittenNumber> readNumber(std::string_view text) {
    TWrittenNumber number;
    size_t i = 0;
    // The sign is read before the prefix, so "-$1F" gives Negative with magnitude 31, while "$-1F"
    // is no number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.Negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // No digit follows: an empty text, a lone sign, "$" and "0x" all end here.
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0) return std::nullopt;
        // Tested before multiplying, since the product could wrap. With 1844674407370955161 read
        // so far, a final 5 still fits 64 bits and a 6 does not. The loop goes on after an
        // overflow, so a bad character further on still makes the text invalid rather than out of
        // range.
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
    // This must precede the casts below: a magnitude up to the limit converts to int64_t and can
    // be negated without overflow.
    if (number.Overflow || number.Magnitude > limit) return std::nullopt;
    const int64_t value = number.Negative ? -int64_t(number.Magnitude) : int64_t(number.Magnitude);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// With limits 0 and 255, "3x" is reported as not valid and "300" as out of range (0 .. 255).
// Spaces are not skipped, so " 5" is not valid either.
int64_t parseRanged(std::string_view text, int64_t low, int64_t high, const char* kind) {
    const std::optional<TWrittenNumber> number = readNumber(text);
    if (!number) throw EConvertError(Quoted(text) + " is not a valid " + kind);
    const std::optional<int64_t> value = inRange(*number, low, high);
    if (!value)
        throw EConvertError(Quoted(text) + " is out of range (" + std::to_string(low) + " .. " +
                            std::to_string(high) + ")");
    return *value;
}

}  // namespace

//-----------------------------------------------------------------------------
// Conversions
//-----------------------------------------------------------------------------

int32_t ParseInteger(std::string_view text) {
    return int32_t(parseRanged(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                               "integer"));
}

uint8_t ParseByte(std::string_view text) { return uint8_t(parseRanged(text, 0, 255, "integer")); }

// Only the two words count, in any letter case; "1" and "0" throw.
bool ParseBoolean(std::string_view text) {
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
    throw EConvertError(Quoted(text) + " is not a valid boolean value");
}

TColor ParseColor(std::string_view text) {
    // Names are tried first; a text that is no known name must then parse as a number.
    if (const std::optional<TColor> named = ColorFromName(text)) return *named;
    // Any 32-bit pattern, written signed or unsigned.
    const int64_t value = parseRanged(text, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<uint32_t>::max(), "colour name or number");
    // Going through uint32_t keeps the low 32 bits, so "-1" and "$FFFFFFFF" give the same colour.
    return TColor(int32_t(uint32_t(uint64_t(value))));
}

// Returns the names in written order, duplicates included: "[a, b]" gives "a" and "b". Whether a
// name belongs to a particular set is not checked here.
std::vector<std::string> ParseSet(std::string_view text) {
    const auto invalid = [&] { return EConvertError(Quoted(text) + " is not a valid set"); };
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') throw invalid();
    std::string_view inside = text.substr(1, text.size() - 2);
    std::vector<std::string> elements;
    // Without this, "[]" would reach the loop and fail on an empty element.
    if (trimSpaces(inside).empty()) return elements;
    for (;;) {
        const size_t comma = inside.find(',');
        const std::string_view element = trimSpaces(inside.substr(0, comma));
        // An empty element is no identifier, so "[a,]" and "[a,,b]" are refused.
        if (!IsIdentifier(element)) throw invalid();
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
    // Where assertions are compiled out, a duplicate is stored too, and Find keeps returning the
    // earlier entry.
    FEntries.push_back(std::move(entry));
    return *this;
}

const TPropertyTable::TEntry* TPropertyTable::Find(std::string_view name) const {
    const auto found =
        std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return SameText(e.Name, name); });
    // The pointer leads into FEntries, so it lasts no longer than the entry's place there.
    return found == FEntries.end() ? nullptr : &*found;
}

void TPropertyTable::Apply(TComponent& object, std::string_view name, std::string_view value) const {
    const TEntry* entry = Find(name);
    if (!entry) throw EConvertError("Unknown property " + Quoted(name));
    // Events need a method bound through the entry's Bind, which a text alone cannot supply. The
    // message uses the table's spelling of the name, not the caller's.
    if (entry->Kind == TPropertyKind::Event)
        throw EConvertError("Property " + Quoted(entry->Name) + " is an event and takes a method name");
    assert(entry->Set);
    // Only conversion failures get the property's name; a failure of the
    // setter itself (a paint, a timer) passes unchanged.
    try {
        entry->Set(object, value);
    } catch (const EConvertError& error) {
        throw EConvertError("Invalid value " + Quoted(value) + " for property " + Quoted(entry->Name) + ": " +
                            error.Message());
    }
}

}  // namespace gleam
