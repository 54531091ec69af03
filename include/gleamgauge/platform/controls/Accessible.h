#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <string>

namespace gleam {

class TControl;

// What an assistive technology (a screen reader, a magnifier) is told about a
// control: a generic description that knows nothing of the protocol a
// bridge speaks. Controls describe themselves through
// TControl::AccessibleDescription and report changes through the observer
// below; without an observer a change costs one pointer test.

enum class TAccessibleRole : uint8_t { Unknown, Frame, CheckBox, ProgressBar, Panel, Label, PushButton, ToolTip };

// States as bits of TAccessibleDescription::States.
enum class TAccessibleState : uint32_t {
    Active = 1u << 0,     // the window is the active one
    Busy = 1u << 1,       // an indeterminate progress: no value to tell
    Checkable = 1u << 2,
    Checked = 1u << 3,
    Enabled = 1u << 4,
    Focusable = 1u << 5,
    Focused = 1u << 6,
    Resizable = 1u << 7,
    Sensitive = 1u << 8,
    Showing = 1u << 9,   // visible and on a shown window
    Visible = 1u << 10,
    InvalidEntry = 1u << 11,  // the value is in error (a failed piece of work)
    Paused = 1u << 12,        // the work is held; no AT-SPI state of its own, Description tells it
    Vertical = 1u << 13,      // oriented top to bottom (else horizontal)
};

constexpr uint32_t operator|(TAccessibleState a, TAccessibleState b) { return uint32_t(a) | uint32_t(b); }
constexpr uint32_t operator|(uint32_t a, TAccessibleState b) { return a | uint32_t(b); }

struct TAccessibleDescription {
    TAccessibleRole Role = TAccessibleRole::Unknown;
    std::string Name;
    uint32_t States = 0;  // TAccessibleState bits
    bool Has(TAccessibleState s) const { return (States & uint32_t(s)) != 0; }
    void Set(TAccessibleState s, bool on) { States = on ? States | uint32_t(s) : States & ~uint32_t(s); }

    // A value within a range (a progress bar's position), read-only.
    bool HasValue = false;
    double MinimumValue = 0;
    double MaximumValue = 0;
    double CurrentValue = 0;

    // Text the control shows besides its name (UTF-8); HasText without text
    // is an empty text.
    bool HasText = false;
    std::string Text;

    // A longer description than the name, for example what state the
    // control is in ("Paused"); empty: none.
    std::string Description;

    // The one action the control offers (for example "click"), or none.
    std::string Action;
};

enum class TAccessibleChange : uint8_t {
    Name,        // the name or the shown text
    States,      // one or more states; the observer compares
    Value,       // CurrentValue (or the range)
    Activated,   // a window became the active one
    Deactivated,
};

// Told of changes; called on the GUI thread, never while it must not be
// re-entered, and must not throw.
class IAccessibilityObserver {
public:
    virtual void AccessibleChanged(TControl& control, TAccessibleChange change) = 0;
    // `child` joined (added) or left `parent`, at `index` among its controls.
    virtual void ChildrenChanged(TControl& parent, TControl& child, bool added, int32_t index) = 0;
    // The control is being destroyed: forget it.
    virtual void ControlDestroyed(TControl& control) = 0;

protected:
    ~IAccessibilityObserver() = default;
};

// The one observer of the process (a bridge installs itself), or null.
IAccessibilityObserver* AccessibilityObserver();
void SetAccessibilityObserver(IAccessibilityObserver* observer);

}  // namespace gleam
