/*
 * Reads the text description of a form and builds its controls from it. TFormReader::ReadForm
 * marks the form as loading and runs a TParser, which walks the lines once: the form's object
 * line, then a body of properties and nested objects up to the matching `end`. Each value is first
 * parsed as text or token, then applied through the property table, or bound as an event to a
 * method of the form. Problems travel as TLineError and leave the reader as EConvertError with the
 * line number in front.
 */
#include <gleamgauge/platform/forms/FormReader.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>

#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {

bool sameText(std::string_view a, std::string_view b) {
    // The characters are taken as unsigned because std::tolower is undefined for negative values
    // other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isIdentifier(std::string_view s) {
    return !s.empty() && isIdentStart(s.front()) && std::all_of(s.begin(), s.end(), isIdentChar);
}

// A property name: identifiers joined by dots (Font.Name).
bool isPropertyName(std::string_view s) {
    // Dots at either end are refused here; a double dot, as in "Font..Name", fails below as an
    // empty identifier.
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    size_t start = 0;
    while (start <= s.size()) {
        const size_t dot = std::min(s.find('.', start), s.size());
        if (!isIdentifier(s.substr(start, dot - start))) return false;
        // After the last part this is one past the size, which ends the loop. For "Font.Name"
        // `start` runs 0, 5, 10.
        start = dot + 1;
    }
    return true;
}

// Splits off the first word (up to a space) of a trimmed line.
std::string_view firstWord(std::string_view line) {
    const auto end = std::find_if(line.begin(), line.end(), isSpace);
    // A line without a space is returned whole.
    return line.substr(0, size_t(end - line.begin()));
}

// Appends one code point in one to four bytes; the caller has already limited it to 0x10FFFF. For
// 233 (0xE9) the two-byte form gives C3 A9, for 8364 (0x20AC) the three-byte form gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// A problem at a line; the reader adds the line number when it reports it.
struct TLineError {
    // Counted from 1.
    int Line;
    std::string Problem;
};

// A value as it stands in the description: a text (already decoded) or the
// plain token of anything else.
struct TValue {
    // Tells '12' in quotes from a plain 12, which look alike once the quotes are gone.
    bool IsText = false;
    std::string Text;
};

class TParser {
public:
    TParser(std::string_view text, TForm& form, const std::vector<TFormReader::TClassInfo>& classes)
        : FForm(form), FClasses(classes) {
        size_t start = 0;
        // The `<=` lets an empty text give one empty line, so LastLine is at least 1.
        while (start <= text.size()) {
            const size_t end = std::min(text.find('\n', start), text.size());
            // The lines are views, so the description must stay alive and unchanged while the
            // parser runs.
            FLines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // A final line break ends the last line; it does not start another.
        if (FLines.size() > 1 && FLines.back().empty()) FLines.pop_back();
    }

    void ReadForm(std::string_view formClass, const TPropertyTable& formProperties) {
        const std::string_view line = NextLine();
        if (line.empty()) throw TLineError{LastLine(), "The description is empty"};
        const TObjectLine object = ParseObjectLine(line);
        if (!sameText(object.ClassName, formClass))
            throw TLineError{FLineNumber, "Expected an object of class '" + std::string(formClass) + "', found '" +
                                              std::string(object.ClassName) + "'"};
        // The form takes its name from the description; only its class has to match what the
        // caller expects.
        FForm.SetName(std::string(object.Name));
        ReadBody(FForm, formProperties, /*isForm=*/true);
        if (!NextLine().empty()) throw TLineError{FLineNumber, "Text after the end of the form"};
        // Called once everything is read, while the loading flags are still set; a failure is
        // reported at the last line.
        Guard(LastLine(), [&] { FForm.Loaded(); });
    }

private:
    // The next line that is not blank, trimmed; empty at the end of the text.
    std::string_view NextLine() {
        while (FNext < FLines.size()) {
            const std::string_view line = trim(FLines[FNext++]);
            // FNext has already moved on, so it equals the number, counted from 1, of the line
            // just taken.
            FLineNumber = int(FNext);
            if (!line.empty()) return line;
        }
        return {};
    }

    int LastLine() const { return int(FLines.size()); }

    struct TObjectLine {
        std::string_view Name;
        std::string_view ClassName;
    };

    TObjectLine ParseObjectLine(std::string_view line) {
        const std::string_view keyword = firstWord(line);
        if (!sameText(keyword, "object"))
            throw TLineError{FLineNumber, "Expected 'object Name: Class', found '" + std::string(line) + "'"};
        const std::string_view rest = line.substr(keyword.size());
        const size_t colon = rest.find(':');
        // Without a colon the name takes the whole rest and the class stays empty, so the one test
        // below catches this case too.
        const std::string_view name = trim(rest.substr(0, colon));
        const std::string_view className = colon == std::string_view::npos ? "" : trim(rest.substr(colon + 1));
        if (!isIdentifier(name) || !isIdentifier(className))
            throw TLineError{FLineNumber, "Expected 'object Name: Class', found '" + std::string(line) + "'"};
        return {name, className};
    }

    // Reads up to and including the object's own `end`. Controls cannot hold others, so the
    // nesting goes no deeper than form and control.
    void ReadBody(TComponent& object, const TPropertyTable& properties, bool isForm) {
        for (;;) {
            const std::string_view line = NextLine();
            // NextLine skips blank lines, so an empty result means that the text has run out.
            if (line.empty())
                throw TLineError{LastLine(), "'end' expected for '" + object.Name() + "' before the end of the text"};
            // The whole line has to be `end`; a line such as "End = 5" goes on to ReadProperty.
            if (sameText(line, "end")) return;
            const std::string_view keyword = firstWord(line);
            if (sameText(keyword, "object")) {
                if (!isForm) throw TLineError{FLineNumber, "'" + object.Name() + "' cannot hold other controls"};
                ReadControl(line);
            } else if (sameText(keyword, "inherited") || sameText(keyword, "inline")) {
                throw TLineError{FLineNumber, "'" + std::string(keyword) + "' objects are not supported"};
            } else {
                ReadProperty(object, properties, line);
            }
        }
    }

    void ReadControl(std::string_view line) {
        const TObjectLine object = ParseObjectLine(line);
        const std::string_view name = object.Name;
        const std::string_view className = object.ClassName;
        const auto info = std::find_if(FClasses.begin(), FClasses.end(),
                                       [&](const TFormReader::TClassInfo& c) { return sameText(c.Name, className); });
        if (info == FClasses.end()) throw TLineError{FLineNumber, "Unknown class '" + std::string(className) + "'"};
        // Checked before Create, so a duplicate name leaves no extra control behind.
        if (FForm.FindComponent(std::string(name)))
            throw TLineError{FLineNumber, "A component named '" + std::string(name) + "' already exists"};
        // Keeps the line of the object for reporting failures of the set-up steps.
        const int objectLine = FLineNumber;
        // The form is passed as owner. Create must not register classes with this reader, as that
        // would invalidate `info`, which is needed again for the properties.
        TControl* control = info->Create(&FForm);
        // Set before the name, the parent and the properties, so that the control already counts
        // as loading when they arrive.
        control->SetLoading(true);
        Guard(objectLine, [&] {
            control->SetName(std::string(name));
            FForm.SetField(name, control);
            control->SetParent(&FForm);
        });
        ReadBody(*control, *info->Properties, /*isForm=*/false);
    }

    void ReadProperty(TComponent& object, const TPropertyTable& properties, std::string_view line) {
        // Only the first '=' separates, so a value like 'a=b' stays whole.
        const size_t equals = line.find('=');
        const std::string_view name = trim(line.substr(0, equals));
        if (equals == std::string_view::npos || !isPropertyName(name))
            throw TLineError{FLineNumber, "Expected 'Name = value', 'object' or 'end', found '" + std::string(line) +
                                              "'"};
        // A text continued with `+` moves FLineNumber on, but errors should point to the line
        // where the property starts.
        const int propertyLine = FLineNumber;
        const TValue value = ParseValue(name, trim(line.substr(equals + 1)));

        const TPropertyTable::TEntry* entry = properties.Find(name);
        if (!entry) throw TLineError{propertyLine, "Unknown property '" + std::string(name) + "'"};
        if (entry->Kind == TPropertyKind::Event) {
            // A quoted name is refused even when its content would be a valid identifier.
            if (value.IsText || !isIdentifier(value.Text))
                throw TLineError{propertyLine, "Property '" + std::string(name) + "' takes a method name"};
            TNotifyEvent handler = FForm.MethodAddress(value.Text);
            if (!handler)
                throw TLineError{propertyLine, "The form has no method '" + value.Text + "' for '" + std::string(name) +
                                                   "'"};
            // Bound directly, because TPropertyTable::Apply rejects events.
            Guard(propertyLine, [&] { entry->Bind(object, std::move(handler)); });
            return;
        }
        // Only string properties insist on quotes. For the other kinds a quoted value goes to the
        // setter as its decoded text.
        if (entry->Kind == TPropertyKind::String && !value.IsText)
            throw TLineError{propertyLine, "Property '" + std::string(name) + "' takes a text in quotes, not '" +
                                               value.Text + "'"};
        Guard(propertyLine, [&] { properties.Apply(object, name, value.Text); });
    }

    // The first character decides the form of the value: a quote or '#' starts a text, '[' a set,
    // anything else a plain token. Only the shape is checked here; whether a token suits the
    // property is left to the setter.
    TValue ParseValue(std::string_view name, std::string_view text) {
        if (text.empty()) throw TLineError{FLineNumber, "Property '" + std::string(name) + "' has no value"};
        if (text.front() == '\'' || text.front() == '#') return {true, ParseText(text)};
        if (text.front() == '[') {
            // The first ']' must also be the last character. The elements between the brackets are
            // not examined.
            const size_t close = text.find(']');
            if (close == std::string_view::npos)
                throw TLineError{FLineNumber, "Missing ']' in the value of '" + std::string(name) + "'"};
            if (close + 1 != text.size()) ThrowTrailing(name, text.substr(close + 1));
            return {false, std::string(text)};
        }
        if (text.front() == '(' || text.front() == '<' || text.front() == '{')
            throw TLineError{FLineNumber, "Lists, collections and binary data are not supported (property '" +
                                              std::string(name) + "')"};
        // Takes an optional sign, then letters, digits, '_', '$' and '.', which covers -5, $FF,
        // 1.5 and clRed. For "12 px" the scan stops after 12 and "px" is reported as trailing.
        size_t end = 0;
        if (text[0] == '-' || text[0] == '+') ++end;
        while (end < text.size() && (isIdentChar(text[end]) || text[end] == '$' || text[end] == '.')) ++end;
        // Nothing was taken, or only a sign.
        if (end == 0 || (end == 1 && (text[0] == '-' || text[0] == '+')))
            throw TLineError{FLineNumber, "Unexpected '" + std::string(text) + "' as the value of '" +
                                              std::string(name) + "'"};
        if (end != text.size()) ThrowTrailing(name, text.substr(end));
        return {false, std::string(text)};
    }

    [[noreturn]] void ThrowTrailing(std::string_view name, std::string_view rest) {
        throw TLineError{FLineNumber, "Unexpected '" + std::string(trim(rest)) + "' after the value of '" +
                                          std::string(name) + "'"};
    }

    // Quoted parts and #codes, directly after each other; a `+` at the end of
    // the line continues the text on the next line.
    std::string ParseText(std::string_view text) {
        std::string out;
        for (;;) {
            size_t i = 0;
            while (i < text.size()) {
                if (text[i] == '\'') {
                    ++i;
                    for (;;) {
                        // A quoted part has to close on its own line; only `+` after it carries
                        // the text further.
                        if (i >= text.size()) throw TLineError{FLineNumber, "Unterminated text"};
                        if (text[i] == '\'') {
                            if (i + 1 < text.size() && text[i + 1] == '\'') {
                                out += '\'';
                                i += 2;
                                continue;
                            }
                            ++i;
                            break;
                        }
                        out += text[i++];
                    }
                } else if (text[i] == '#') {
                    ++i;
                    uint32_t code = 0;
                    const size_t digits = i;
                    // Stopping once the code passes 0x10FFFF keeps it from wrapping: the largest
                    // value reached is 1114111 * 10 + 9, far below 32 bits.
                    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && code <= 0x10FFFF)
                        code = code * 10 + uint32_t(text[i++] - '0');
                    if (i == digits || code > 0x10FFFF)
                        throw TLineError{FLineNumber, "Bad character code in '" + std::string(text) + "'"};
                    appendUtf8(out, code);
                } else {
                    break;
                }
            }
            const std::string_view rest = trim(text.substr(i));
            if (rest.empty()) return out;
            // Parts separated by a space are not joined, so 'a' 'b' on one line fails here.
            if (rest != "+") throw TLineError{FLineNumber, "Unexpected '" + std::string(rest) + "' after a text"};
            // Blank lines after the `+` are skipped. The new line is decoded into the same `out`.
            text = NextLine();
            if (text.empty() || (text.front() != '\'' && text.front() != '#'))
                throw TLineError{FLineNumber, "A text must follow '+'"};
        }
    }

    // Runs a step that the platform may refuse, reporting its failure at `line`.
    template <class F>
    void Guard(int line, F&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            throw TLineError{line, e.what()};
        }
    }

    TForm& FForm;
    const std::vector<TFormReader::TClassInfo>& FClasses;
    std::vector<std::string_view> FLines;
    // Index of the next line to read.
    size_t FNext = 0;
    int FLineNumber = 0;
};

}  // namespace

TFormReader::TFormReader() = default;

void TFormReader::RegisterClass(TClassInfo info) {
    auto same = [&](const TClassInfo& c) { return sameText(c.Name, info.Name); };
    // A class registered again under the same name, in any letter case, replaces the earlier one.
    // The erase has to come first, since `same` reads info.Name and the next step moves `info`
    // away.
    std::erase_if(FClasses, same);
    FClasses.push_back(std::move(info));
}

void TFormReader::ReadForm(TForm& form, std::string_view formClass, const TPropertyTable& formProperties,
                           std::string_view text) {
    // The form and everything it owns count as loading until the reader is
    // done, also when it fails.
    auto endLoading = [&form] {
        form.SetLoading(false);
        // Covers the controls made by the parser, which set their own flag when they were created.
        for (TComponent* component : form.Components()) component->SetLoading(false);
    };
    form.SetLoading(true);
    try {
        TParser(text, form, FClasses).ReadForm(formClass, formProperties);
    } catch (const TLineError& error) {
        // What was read before the failure stays in the form; only the loading state is ended.
        endLoading();
        throw EConvertError("line " + std::to_string(error.Line) + ": " + error.Problem);
    } catch (...) {
        endLoading();
        throw;
    }
    endLoading();
}

}  // namespace gleam
