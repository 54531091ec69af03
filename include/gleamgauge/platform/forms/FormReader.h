#pragma once

#include <gleamgauge/Config.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Properties.h>

// <windows.h> defines RegisterClass as RegisterClassA or RegisterClassW: the
// reader answers to both, and is declared with the macro set aside.
#pragma push_macro("RegisterClass")
#undef RegisterClass

namespace gleam {

// Reads a stored form description into a form. The description is text, one
// item a line, objects nested with `object` ... `end`:
//
//   object Form1: TForm1
//     Caption = 'GleamGauge v1.5'
//     Font.Style = []
//     object CheckBox1: TCheckBox
//       Left = 8
//       OnClick = CheckBox1Click
//     end
//   end
//
// The outer object is the form itself and gets its values first. Each inner
// object is a control: the reader creates it with the form as its owner,
// names it, points the form's published field of that name at it, places it
// on the form, and then applies its values one by one in the order stored,
// each through its property's setter as the class's property table gives it.
// Event values name one of the form's published methods. Once everything is
// read, the form's Loaded runs (which scales it to the screen's density).
//
// Values: integers (-11, $FF), identifiers (True, clBtnFace, DEFAULT_CHARSET),
// sets ([fsBold, fsItalic]) and texts in single quotes (a doubled quote
// stands for one, #nnn for the character with that code, and quoted parts
// and codes may follow each other directly or, with `+` at the end of a
// line, on the next line).
//
// A malformed description, or a value that its setter refuses, throws
// EConvertError("line N: <problem>").
class TFormReader {
public:
    struct TClassInfo {
        std::string Name;
        std::function<TControl*(TComponent* owner)> Create;
        const TPropertyTable* Properties = nullptr;
    };

    TFormReader();

    // Makes a control class known to the reader by its name.
    void RegisterClass(TClassInfo info);
    template <class T>
    void RegisterClass(std::string name, const TPropertyTable& properties) {
        RegisterClass({std::move(name), [](TComponent* owner) -> TControl* { return TComponent::Create<T>(owner); },
                       &properties});
    }
#ifdef _WIN32
    void RegisterClassA(TClassInfo info) { RegisterClass(std::move(info)); }
    void RegisterClassW(TClassInfo info) { RegisterClass(std::move(info)); }
    template <class T>
    void RegisterClassA(std::string name, const TPropertyTable& properties) {
        RegisterClass<T>(std::move(name), properties);
    }
    template <class T>
    void RegisterClassW(std::string name, const TPropertyTable& properties) {
        RegisterClass<T>(std::move(name), properties);
    }
#endif

    // Reads `text` into `form`. The outer object's class must be `formClass`;
    // the form's own values go through `formProperties`.
    void ReadForm(TForm& form, std::string_view formClass, const TPropertyTable& formProperties, std::string_view text);

private:
    std::vector<TClassInfo> FClasses;
};

}  // namespace gleam

#pragma pop_macro("RegisterClass")
