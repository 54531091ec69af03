/*
 * Feeds form descriptions as text to TFormReader and checks the controls, values and events that
 * come out, or the message when reading fails. The fixture registers TProbe with its own property
 * table, so values for a probe pass from the reader through the table into the shared Log.
 * TTestForm publishes the fields and the method that the texts refer to by name. Failures are
 * compared as whole messages, including the number of the line they name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/forms/FormReader.h>

namespace gleam {
namespace {

// A control whose every property write lands in a log as "Name.Property=value",
// so a test sees exactly which values arrived, in which order, and whether
// the control was already on its form at the time.
class TProbe : public TGraphicControl {
public:
    TProbe(TComponent* AOwner, std::vector<std::string>* log) : TGraphicControl(AOwner), FLog(log) {}

    void Record(std::string_view property, std::string_view value) {
        // The expected logs hold names and no suffix, so a reader that applied a value before
        // naming the control or setting its parent would fail the comparison.
        FLog->push_back(Name() + "." + std::string(property) + "=" + std::string(value) +
                        (Parent() ? "" : " (no parent)"));
    }

private:
    std::vector<std::string>* FLog;
};

// The setter keeps the name as a bare pointer, so the text must outlive the table; the callers
// pass literals. The cast throws if the entry is applied to something other than a TProbe.
TPropertyTable::TEntry recorded(const char* name, TPropertyKind kind) {
    return {name, kind,
            [name](TComponent& object, std::string_view value) { dynamic_cast<TProbe&>(object).Record(name, value); },
            nullptr, std::nullopt};
}

const TPropertyTable& probeProperties() {
    // Built on the first call and kept until the program ends, so the address handed to
    // RegisterClass stays valid for each fixture.
    static const TPropertyTable table = [] {
        using K = TPropertyKind;
        TPropertyTable t;
        // The kind decides how the reader treats the text. A String arrives decoded, without
        // quotes or codes, while an Integer such as $10 and a Set such as [fsBold, fsItalic]
        // arrive as written.
        t.Add(recorded("Left", K::Integer));
        t.Add(recorded("Caption", K::String));
        t.Add(recorded("Font.Style", K::Set));
        t.Add(recorded("Color", K::Color));
        // Stands for a setter that fails for a reason other than its text. FailureOf catches
        // EConvertError, so the reader has to deliver this failure as one, with the line in front.
        t.Add({"Fail", K::Integer,
               [](TComponent&, std::string_view) { throw EOutOfResources("Not enough timers available"); }, nullptr,
               std::nullopt});
        // An event has no text setter. The reader looks the value up among the form's published
        // methods and passes the handler found to the second function.
        t.Add({"OnClick", K::Event, nullptr,
               [](TComponent& object, TNotifyEvent handler) { dynamic_cast<TControl&>(object).OnClick = handler; },
               std::nullopt});
        return t;
    }();
    return table;
}

class TTestForm : public TForm {
public:
    TProbe* Probe1 = nullptr;
    // A TCheckBox field, so that a description declaring Box as a TProbe meets a field of the
    // wrong class.
    TCheckBox* Box = nullptr;
    int Clicks = 0;

    explicit TTestForm(TComponent* AOwner) : TForm(AOwner) {
        PublishField("Probe1", Probe1);
        PublishField("Box", Box);
        PublishMethod("Probe1Click", [this](TComponent*) { ++Clicks; });
    }
};

class FormReaderTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        Form = TComponent::Create<TTestForm>(&Application);
        // Each probe writes to the one Log of the fixture, which keeps the order across controls.
        // No other class is registered, which is why TButton is unknown in the malformed cases.
        Reader.RegisterClass({"TProbe", [this](TComponent* owner) -> TControl* {
                                  return TComponent::Create<TProbe>(owner, &Log);
                              },
                              &probeProperties()});
    }

    // The class name must match the one on the first line of the text. FormProperties serves the
    // form's own values, the registered tables those of its controls.
    void Read(std::string_view text) { Reader.ReadForm(*Form, "TTestForm", FormProperties(), text); }

    // The message of the failure that reading `text` gives.
    std::string FailureOf(std::string_view text) {
        // Another type of exception passes through and fails the test, so the reader must report
        // its failures as EConvertError.
        try {
            Read(text);
        } catch (const EConvertError& e) {
            return e.what();
        }
        // Equals none of the expected messages, so a malformed text that reads without failure is
        // noticed.
        return "(no failure)";
    }

    TTestForm* Form = nullptr;
    TFormReader Reader;
};

TEST_F(FormReaderTest, CreatesEachControlOnTheFormAndAppliesItsValuesInTheOrderStored) {
    // The first probe's caption joins 'It''s' (a doubled quote is one quote), #32 (a space), 'a',
    // #13#10 (CR LF) and 'test ', and the + carries it on to the next line. Left is stored twice
    // and must be written twice, -8 and then $10. In Probe2 the UTF-8 bytes C3 A4 stay as they
    // are, and code 228 becomes the same two bytes.
    Read("object Form9: TTestForm\n"
         "  Caption = 'Probe form'\n"
         "  ClientWidth = 120\n"
         "\n"
         "  object Probe1: TProbe\n"
         "    Color = clLime\n"
         "    Left = -8\n"
         "    Caption = 'It''s'#32'a'#13#10'test ' +\n"
         "      'continued'\n"
         "    Font.Style = [fsBold, fsItalic]\n"
         "    Left = $10\n"
         "    OnClick = probe1click\n"
         "  end\n"
         "  object Probe2: TProbe\n"
         "    Caption = '\xC3\xA4'#228\n"
         "  end\n"
         "end\n");

    EXPECT_EQ(Log, (std::vector<std::string>{"Probe1.Color=clLime", "Probe1.Left=-8",
                                             "Probe1.Caption=It's a\r\ntest continued",
                                             "Probe1.Font.Style=[fsBold, fsItalic]", "Probe1.Left=$10",
                                             "Probe2.Caption=\xC3\xA4\xC3\xA4"}));
    EXPECT_EQ(Form->Name(), "Form9");
    EXPECT_EQ(Form->Caption(), "Probe form");
    EXPECT_EQ(Form->ClientWidth(), 120);

    // Owned and placed by the form, named, and bound to the form's field.
    ASSERT_NE(Form->Probe1, nullptr);
    EXPECT_EQ(Form->Probe1->Name(), "Probe1");
    EXPECT_EQ(Form->Probe1->Owner(), Form);
    EXPECT_EQ(Form->Probe1->Parent(), Form);
    // The form has no field for Probe2: that is no error, and the control is still found by its
    // name.
    EXPECT_EQ(Form->FindComponent("Probe2")->Owner(), Form);
    EXPECT_EQ(Form->Controls().size(), 2u);

    // The event value names the form's method, whatever its case.
    ASSERT_TRUE(Form->Probe1->OnClick);
    Form->Probe1->OnClick(Form->Probe1);
    EXPECT_EQ(Form->Clicks, 1);
}

TEST_F(FormReaderTest, AMalformedDescriptionNamesTheLineAndTheProblem) {
    struct Case {
        const char* Text;
        const char* Message;
    };
    const Case cases[] = {
        {"", "line 1: The description is empty"},
        {"object Form1: TOtherForm\nend", "line 1: Expected an object of class 'TTestForm', found 'TOtherForm'"},
        {"Caption = 'x'\n", "line 1: Expected 'object Name: Class', found 'Caption = 'x''"},
        {"object Form1: TTestForm\n  Caption = 'x'\n", "line 2: 'end' expected for 'Form1' before the end of the text"},
        {"object Form1: TTestForm\nend\nend", "line 3: Text after the end of the form"},
        {"object Form1: TTestForm\n  Colour = clRed\nend", "line 2: Unknown property 'Colour'"},
        {"object Form1: TTestForm\n  ClientWidth 5\nend",
         "line 2: Expected 'Name = value', 'object' or 'end', found 'ClientWidth 5'"},
        {"object Form1: TTestForm\n  ClientWidth =\nend", "line 2: Property 'ClientWidth' has no value"},
        {"object Form1: TTestForm\n  ClientWidth = 5 6\nend",
         "line 2: Unexpected '6' after the value of 'ClientWidth'"},
        {"object Form1: TTestForm\n  Caption = 'open\nend", "line 2: Unterminated text"},
        {"object Form1: TTestForm\n  Caption = Bare\nend",
         "line 2: Property 'Caption' takes a text in quotes, not 'Bare'"},
        {"object Form1: TTestForm\n  Caption = 'a' +\nend", "line 3: A text must follow '+'"},
        {"object Form1: TTestForm\n  Font.Style = [fsBold\nend", "line 2: Missing ']' in the value of 'Font.Style'"},
        {"object Form1: TTestForm\n  object B: TButton\n  end\nend", "line 2: Unknown class 'TButton'"},
        {"object Form1: TTestForm\n  object Probe1: TProbe\n    OnClick = Nowhere\n  end\nend",
         "line 3: The form has no method 'Nowhere' for 'OnClick'"},
        {"object Form1: TTestForm\n  object Probe1: TProbe\n    object Inner: TProbe\n    end\n  end\nend",
         "line 3: 'Probe1' cannot hold other controls"},
        {"object Form1: TTestForm\n  object P: TProbe\n  end\n  object P: TProbe\n  end\nend",
         "line 4: A component named 'P' already exists"},
        {"object Form1: TTestForm\n  object Box: TProbe\n  end\nend",
         "line 2: The class of 'Box' does not fit the form's field"},
        {"object Form1: TTestForm\n  object Probe1: TProbe\n\n    Fail = 1\n  end\nend",
         "line 4: Not enough timers available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // The cases share one form, and a read that fails half-way leaves the controls made so
        // far. Without this, the next Probe1 would be refused as a name that already exists.
        Form->DestroyComponents();
        EXPECT_EQ(FailureOf(c.Text), c.Message);
    }
}

// The value's own check speaks through the reader, with the line in front.
TEST_F(FormReaderTest, ARefusedValueKeepsTheSettersMessage) {
    const std::string message = FailureOf("object Form1: TTestForm\n  ClientWidth = 12x\nend");
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // message begins with the prefix.
    EXPECT_EQ(message.rfind("line 2: ", 0), 0u) << message;
    EXPECT_NE(message.find("'12x'"), std::string::npos) << message;
}

// Descriptions written on another system: CRLF line ends, and texts that
// start with, or consist of, character codes.
TEST_F(FormReaderTest, CrLfLineEndsAndCharacterCodes) {
    struct Case {
        const char* what;
        std::string caption;  // as stored
        std::string eol;
    } cases[] = {
        {"plain, CRLF", "'Marquee'", "\r\n"},
        {"code first", "#77'arquee'", "\n"},
        {"code first, CRLF", "#77'arquee'", "\r\n"},
        {"code in the middle", "'Mar'#113'uee'", "\n"},
        {"codes only", "#77#97#114#113#117#101#101", "\r\n"},
        {"continued over a CRLF", "'Mar' +\r\n      #113'uee'", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log.clear();
        // A new form for each case, as the last one already holds a Probe1; clearing the log
        // likewise drops the entries of the case before.
        Form = TComponent::Create<TTestForm>(&Application);
        const std::string& n = c.eol;
        // The caption is stored on the form and on the probe, each time with more lines after it,
        // so a reader that loses its place after a code or a CRLF fails on what follows. The codes
        // are decimal: 77 is M and 113 is q.
        Read("object Form9: TTestForm" + n + "  Caption = " + c.caption + n + "  object Probe1: TProbe" + n +
             "    Caption = " + c.caption + n + "    Left = 3" + n + "  end" + n + "end" + n);
        EXPECT_EQ(Form->Caption(), "Marquee");
        EXPECT_EQ(Log, (std::vector<std::string>{"Probe1.Caption=Marquee", "Probe1.Left=3"}));
    }
}

}  // namespace
}  // namespace gleam
