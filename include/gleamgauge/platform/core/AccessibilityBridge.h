#pragma once

#include <gleamgauge/Config.h>

#include <memory>

namespace gleam {

class TApplication;
struct TBackendEvent;

// What the application needs of a bridge to assistive technologies (the
// AT-SPI one lives in platform/atspi). The application starts it itself, at
// Run or with its first window once it has a backend, so every program with
// windows is accessible without a call of its own; it ends it at the end of
// Run and before its backend changes.
class IAccessibilityBridge {
public:
    virtual ~IAccessibilityBridge() = default;
    // Sees every key event before the windows do: true when an assistive
    // technology took the key (a screen reader's own command), which then
    // reaches no window. Returns within a bounded time.
    virtual bool KeyConsumed(const TBackendEvent& event) = 0;
};

// Makes the bridge; null where there is nothing to bridge to (no bus).
using TAccessibilityBridgeFactory = std::unique_ptr<IAccessibilityBridge> (*)(TApplication& application);

}  // namespace gleam
