/*
 * Holds the process's one accessibility observer, null until set; the pointer is not owned.
 */
#include <gleamgauge/platform/controls/Accessible.h>

namespace gleam {

namespace {
IAccessibilityObserver* observer = nullptr;
}

IAccessibilityObserver* AccessibilityObserver() { return observer; }

void SetAccessibilityObserver(IAccessibilityObserver* value) { observer = value; }

}  // namespace gleam
