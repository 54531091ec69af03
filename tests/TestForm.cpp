/*
 * Checks a form from three sides: text values written through its property table and read back by
 * the getters, the look a control takes from its form, and members looked up by name. The fixture
 * makes a new form under Application before each test. Ownership runs from Application to the form
 * and on to the controls, so freeing an owner ends what hangs below it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/controls/Form.h>

namespace gleam {
namespace {

class FormTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        Form = TComponent::Create<TForm>(&Application);
    }

    TForm* Form = nullptr;
};

TEST_F(FormTest, EveryStoredFormValueIsAccepted) {
    const TPropertyTable& table = FormProperties();
    const std::vector<std::pair<const char*, const char*>> values = {
        {"Left", "0"},           {"Top", "0"},
        {"Caption", "Probe"},    {"ClientHeight", "66"},
        {"ClientWidth", "291"},  {"Color", "clInfoBk"},
        {"Font.Charset", "DEFAULT_CHARSET"}, {"Font.Color", "clRed"},
        {"Font.Height", "-13"},  {"Font.Name", "DejaVu Sans"},
        {"Font.Style", "[fsBold]"}, {"OldCreateOrder", "True"},
        {"PixelsPerInch", "120"}, {"TextHeight", "16"},
    };
    // The trace names the entry that failed. Left and Top are not read back below, so for them the
    // test is just that the table knows the name and takes the text.
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(table.Apply(*Form, name, value));
    }
    EXPECT_EQ(Form->Caption(), "Probe");
    EXPECT_EQ(Form->ClientWidth(), 291);
    EXPECT_EQ(Form->ClientHeight(), 66);
    // The drawing surface has to follow the new client width, not just the stored number.
    EXPECT_EQ(Form->Surface().Width(), 291);
    EXPECT_EQ(Form->Color(), clInfoBk);
    EXPECT_EQ(Form->Font().Charset(), DEFAULT_CHARSET);
    EXPECT_EQ(Form->Font().Color(), clRed);
    EXPECT_EQ(Form->Font().Height(), -13);
    EXPECT_EQ(Form->Font().Name(), "DejaVu Sans");
    EXPECT_EQ(Form->Font().Style(), FontStyleBit(TFontStyle::fsBold));
    EXPECT_TRUE(Form->OldCreateOrder());
    EXPECT_EQ(Form->PixelsPerInch(), 120);
    EXPECT_EQ(Form->TextHeight(), 16);
}

TEST_F(FormTest, ControlsFollowTheFormsFontAndColourAndGoWithTheForm) {
    TCheckBox* box = TComponent::Create<TCheckBox>(Form);
    // The box is on the form before the font and colour change, so the changes must reach a
    // control that is already there.
    box->SetParent(Form);
    Form->Font().SetName("DejaVu Sans");
    Form->Font().SetHeight(-14);
    Form->SetColor(clInfoBk);
    EXPECT_EQ(box->Font().Name(), "DejaVu Sans");
    EXPECT_EQ(box->Font().Height(), -14);
    EXPECT_EQ(box->Color(), clInfoBk);

    bool boxFreed = false;
    struct TWatch : TComponent {
        TWatch(TComponent* owner, bool* flag) : TComponent(owner), Flag(flag) {}
        ~TWatch() override { *Flag = true; }
        bool* Flag;
    };
    // The box owns the watch, so the flag turns true when freeing the form goes down two levels:
    // form, box, watch. The flag is a local of the test and outlives them.
    TComponent::Create<TWatch>(box, &boxFreed);
    TComponent::Free(Form);
    EXPECT_TRUE(boxFreed);
}

class TNamedForm : public TForm {
public:
    TCheckBox* Box1 = nullptr;
    int Calls = 0;
    explicit TNamedForm(TComponent* AOwner) : TForm(AOwner) {
        // SetField later stores the control in this member, found by the published name.
        PublishField("Box1", Box1);
        // The handler captures the form, so it must not be called once the form is freed.
        PublishMethod("Box1Click", [this](TComponent*) { ++Calls; });
    }
};

TEST_F(FormTest, PublishedMembersAreFoundByNameWithoutRegardToCase) {
    TNamedForm* form = TComponent::Create<TNamedForm>(&Application);
    TCheckBox* box = TComponent::Create<TCheckBox>(form);
    EXPECT_TRUE(form->SetField("BOX1", box));
    EXPECT_EQ(form->Box1, box);
    EXPECT_FALSE(form->SetField("Box2", box));
    // An unknown name gives false, but a known name with an object of the wrong class throws: a
    // form is no TCheckBox.
    EXPECT_THROW(form->SetField("Box1", form), EConvertError);

    TNotifyEvent handler = form->MethodAddress("box1click");
    ASSERT_TRUE(handler);
    handler(box);
    EXPECT_EQ(form->Calls, 1);
    EXPECT_FALSE(form->MethodAddress("Box2Click"));
}

}  // namespace
}  // namespace gleam
