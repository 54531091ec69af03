/*
 * Finds the pixels per inch to use for the desktop. The environment comes first, then the
 * backend's screen, then the default. Texts go through scaledDecimal, and a value that is
 * malformed or outside the permitted range counts as absent, so the next source is asked.
 */
#include <gleamgauge/platform/core/ScreenDensity.h>

#include <cstdlib>

#include <gleamgauge/platform/core/Application.h>

namespace gleam {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Takes 64 bits, so that the range is checked before the value is narrowed.
std::optional<int32_t> inRange(int64_t ppi) {
    if (ppi < MinPixelsPerInch || ppi > MaxPixelsPerInch) return std::nullopt;
    return int32_t(ppi);
}

// A plain decimal number ("2", "1.25", "96.0") times `multiplier`, rounded
// half up, in integers: at most 6 digits before and 6 after the point, so
// nothing can overflow.
std::optional<int32_t> scaledDecimal(std::string_view text, int64_t multiplier) {
    text = trim(text);
    int64_t mantissa = 0;
    int64_t divisor = 1;
    size_t i = 0;
    size_t whole = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++whole) {
        // A seventh digit rejects the text instead of being cut off; leading zeros count as digits
        // too.
        if (whole == 6) return std::nullopt;
        mantissa = mantissa * 10 + (text[i] - '0');
    }
    if (whole == 0) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        size_t fraction = 0;
        for (; i < text.size() && isDigit(text[i]); ++i, ++fraction) {
            if (fraction == 6) return std::nullopt;
            mantissa = mantissa * 10 + (text[i] - '0');
            divisor *= 10;
        }
        if (fraction == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // Half the divisor is added before the division to round: "120.5" times 1 gives mantissa 1205
    // and divisor 10, so (1205 + 5) / 10 = 121.
    return inRange((mantissa * multiplier + divisor / 2) / divisor);
}

std::optional<int32_t> fromVariable(const char* name, std::optional<int32_t> (*parse)(std::string_view)) {
    const char* value = std::getenv(name);
    return value ? parse(value) : std::nullopt;
}

}  // namespace

std::optional<int32_t> ParsePixelsPerInch(std::string_view text) { return scaledDecimal(text, 1); }

std::optional<int32_t> ParseScaleFactor(std::string_view text) { return scaledDecimal(text, DefaultPixelsPerInch); }

std::optional<int32_t> PixelsPerInchFromEnvironment() {
    // An unusable GLEAMGAUGE_DPI does not stop the search; GLEAMGAUGE_SCALE is then tried as a
    // factor of the default density.
    if (const auto ppi = fromVariable("GLEAMGAUGE_DPI", ParsePixelsPerInch)) return ppi;
    return fromVariable("GLEAMGAUGE_SCALE", ParseScaleFactor);
}

int32_t DesktopPixelsPerInch() {
    if (const auto ppi = PixelsPerInchFromEnvironment()) return *ppi;
    IBackend* backend = Application.Backend();
    // Without a backend there is no screen to ask.
    if (!backend) return DefaultPixelsPerInch;
    return inRange(backend->ScreenPixelsPerInch()).value_or(DefaultPixelsPerInch);
}

}  // namespace gleam
