#pragma once

#include <map>
#include <string>

#include <gleamgauge/platform/controls/Accessible.h>

namespace gleam {

class TControl;
class TWinControl;

// The ARIA mirror of a page's window: each control of the window as a DOM
// element (built from its accessible description, see WebAria.h) inside a
// visually hidden container, kept in step through the accessibility
// observer; the window's name is the document's title. A check box is a real
// <input type=checkbox> and a push button a real <button>: ticking or
// pressing them there (a screen reader, the keyboard) runs the control's
// action, as the AT-SPI bridge's DoAction does.
//
// It installs itself as the process's accessibility observer for its
// lifetime; there is one at a time.
class TWebAccessibility : public IAccessibilityObserver {
public:
    // `containerId`: the id of the element the mirror is built in; made at
    // the end of the body when the page has none.
    explicit TWebAccessibility(std::string containerId = "accessibility");
    ~TWebAccessibility();
    TWebAccessibility(const TWebAccessibility&) = delete;
    TWebAccessibility& operator=(const TWebAccessibility&) = delete;

    // Mirrors the window and all of its controls.
    void Mirror(TWinControl& window);

    void AccessibleChanged(TControl& control, TAccessibleChange change) override;
    void ChildrenChanged(TControl& parent, TControl& child, bool added, int32_t index) override;
    void ControlDestroyed(TControl& control) override;

    // The page's action on the element `id` (its check box was ticked).
    void Action(int id);

private:
    void Update(TControl& control);
    void Remove(TControl& control);

    std::string FContainerId;
    std::map<TControl*, int> FIds;
    int FNextId = 1;
};

}  // namespace gleam
