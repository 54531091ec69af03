#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gleamgauge/platform/controls/Accessible.h>
#include <gleamgauge/platform/core/Properties.h>
#include <gleamgauge/platform/core/TaskbarProgress.h>
#include <gleamgauge/platform/core/Timer.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {

// A top-level window designed as a whole: a caption, a client size, a colour
// and a font that its controls follow, the controls it owns (freed with the
// form), and its published fields and methods, through which a stored form
// description binds its controls and their events by name.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // Stored values that change nothing here: the form has no creation
    // handlers whose order OldCreateOrder could decide, and TextHeight (the
    // design font's line height) is kept as read.
    bool OldCreateOrder() const { return FOldCreateOrder; }
    void SetOldCreateOrder(bool value) { FOldCreateOrder = value; }
    int32_t TextHeight() const { return FTextHeight; }
    void SetTextHeight(int32_t value) { FTextHeight = value; }
    // The density the form was designed at; once it is loaded, the density
    // it is laid out for.
    int32_t PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int32_t value) { FPixelsPerInch = value; }
    // Whether loading scales the form to the screen's density.
    bool Scaled() const { return FScaled; }
    void SetScaled(bool value) { FScaled = value; }

    // Called by the form reader once every stored value is applied: lays
    // the form out for the screen (ScaleTo(DesktopPixelsPerInch())).
    virtual void Loaded();
    // A form built in code has no Loaded: it is laid out for the screen
    // when it is first shown, as a stored one is when it is loaded.
    void Show() override;
    // When Scaled and `pixelsPerInch` differs from PixelsPerInch, the form
    // and its controls are scaled by pixelsPerInch / PixelsPerInch
    // (ChangeScale, which never compounds roundings) and PixelsPerInch
    // becomes `pixelsPerInch`; either way the controls are then drawn for
    // PixelsPerInch. Live changes of the desktop's density come here too,
    // unless the user's override (GLEAMGAUGE_DPI, GLEAMGAUGE_SCALE) is set.
    void ScaleTo(int32_t pixelsPerInch);

    // The form's keys before its focused control: Enter clicks the first
    // visible, enabled button whose Default is set (unless the focused
    // control is a button, which clicks itself), Escape the first whose
    // Cancel is set.
    bool DialogKey(TKey key, TShiftState shift) override;

    // A progress gauge on this form whose progress the form's task bar
    // button or dock entry mirrors: its fraction of Min .. Max, busy as
    // indeterminate, paused and error as such (read from its accessible
    // description). Null (the default, and after the gauge is destroyed):
    // none. Each change goes to the backend (SetTaskbarProgress, for this
    // form's window) and to the process's TaskbarObserver, once per
    // distinct progress.
    TControl* TaskbarGauge() const { return FTaskbarGauge; }
    void SetTaskbarGauge(TControl* gauge);
    // What the task bar shows for a control that describes itself so.
    static TTaskbarProgress TaskbarProgressOf(const TAccessibleDescription& description);
    const TTaskbarProgress& TaskbarProgress() const { return FTaskbarProgress; }

    // The published method of that name (compared without regard to case),
    // or an empty handler when the form has none.
    TNotifyEvent MethodAddress(std::string_view name) const;
    // Points the published field of that name at `component`. False when the
    // form has no such field; throws EConvertError when the component's class
    // does not fit the field.
    bool SetField(std::string_view name, TComponent* component);

protected:
    void DensityChanged(int32_t pixelsPerInch) override;

    // Derived forms publish their members in their constructor, before they
    // read their description.
    template <class T>
    void PublishField(std::string name, T*& field) {
        FFields.push_back({std::move(name), [&field](TComponent* component) {
                               field = dynamic_cast<T*>(component);
                               return field != nullptr || component == nullptr;
                           }});
    }
    void PublishMethod(std::string name, TNotifyEvent handler);

private:
    friend class TControl;
    void TaskbarGaugeChanged();
    void TaskbarGaugeDestroyed();
    void ShowTaskbarProgress(const TTaskbarProgress& progress);

    struct TField {
        std::string Name;
        // Stores the component; false when its class does not fit.
        std::function<bool(TComponent*)> Assign;
    };
    struct TMethod {
        std::string Name;
        TNotifyEvent Handler;
    };

    bool FOldCreateOrder = false;
    int32_t FPixelsPerInch = 96;
    bool FScaled = true;
    // Laid out for the screen once (by Loaded or the first Show).
    bool FLaidOut = false;
    int32_t FTextHeight = 13;
    std::vector<TField> FFields;
    std::vector<TMethod> FMethods;
    TControl* FTaskbarGauge = nullptr;
    TTaskbarProgress FTaskbarProgress;
};

// The published properties of a form in their published order: Left, Top,
// Caption, ClientHeight, ClientWidth, Color, the font's parts, OldCreateOrder,
// PixelsPerInch, Scaled, ShowHint and TextHeight. Left and Top are stored but do not
// place the window: the windowing system does.
const TPropertyTable& FormProperties();

}  // namespace gleam
