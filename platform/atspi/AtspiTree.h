#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gleamgauge/platform/controls/Accessible.h>

struct DBusMessage;

namespace gleam {

class TApplication;
class TControl;
class TTimer;
class TWinControl;

// The application's windows and controls as AT-SPI objects: one object path
// per control, the answers to the method calls that assistive technologies
// make on them (Accessible, Application, Component, Action, Value, Text and
// the D-Bus Properties and Introspectable interfaces), and the events the
// controls' changes give. It knows no connection: replies are returned and
// events handed to the sender, so it runs without a bus as well.
//
// Every call comes from the GUI thread. A call for a path that names no
// living object, or with arguments of the wrong types, is answered with a
// D-Bus error; actions run after the reply, in RunPendingActions.
class TAtspiTree final : public IAccessibilityObserver {
public:
    // Sends one message (an event); the tree keeps its own reference.
    using TSender = std::function<void(DBusMessage*)>;

    // `busName` is the application's unique name on the accessibility bus.
    TAtspiTree(TApplication& application, std::string busName, TSender send);
    ~TAtspiTree();
    TAtspiTree(const TAtspiTree&) = delete;
    TAtspiTree& operator=(const TAtspiTree&) = delete;

    // The object that the application's root has as its parent (the
    // registry's desktop, from the reply to Embed).
    void SetParentReference(std::string busName, std::string path);

    // Gives every existing window and control its path and becomes the
    // controls' accessibility observer; an active window is announced as
    // if it had just been activated.
    void Attach();

    // The answer to a method call, or null for a message that needs none (a
    // signal, a reply, or a call that asked for no reply). The caller sends
    // and releases it.
    DBusMessage* Handle(DBusMessage* message);

    // Carries out the actions that calls asked for, as the user would.
    void RunPendingActions();

    // Position changes are merged: at most one value event per interval.
    static constexpr uint32_t ValueEventIntervalMs = 200;
    // Sends the merged value events now (the interval's timer does this).
    void SendValueEvents();

    // The path of a control, empty when it has none (never seen or freed).
    std::string PathOf(const TControl* control) const;

    void AccessibleChanged(TControl& control, TAccessibleChange change) override;
    void ChildrenChanged(TControl& parent, TControl& child, bool added, int32_t index) override;
    void ControlDestroyed(TControl& control) override;

    static constexpr const char* RootPath = "/org/a11y/atspi/accessible/root";

    // The handlers' own types, defined beside them: one call being answered,
    // and the tables of methods and properties of each interface.
    struct TCall;
    struct TMethod;
    struct TProperty;
    struct TInterface;

private:
    struct TObject {
        TControl* Control = nullptr;  // null for the application's root
        uint32_t States = 0;          // as last told to the bus
        std::string Name;
        std::string Description;      // as last told to the bus
        bool Window = false;          // a top-level window, a child of the root
    };
    static const std::vector<TInterface>& Interfaces();

    // The object a path names, or null.
    TObject* Find(const char* path);
    // The control's object, given a path if it has none yet.
    TObject& Register(TControl& control);
    const std::string& PathFor(TControl& control);
    std::vector<TControl*> Children(const TObject& object) const;
    std::vector<const TInterface*> InterfacesOf(const TObject& object) const;

    DBusMessage* Dispatch(DBusMessage* message, TObject& object);
    DBusMessage* HandleProperties(DBusMessage* message, TObject& object, const std::string& member);
    DBusMessage* Introspect(DBusMessage* message, const TObject& object);

    void SendEvent(const std::string& path, const char* interface, const char* member, const std::string& detail,
                   int32_t detail1, int32_t detail2, const std::function<void(void*)>& appendData);
    // Sends an event per state that changed since the bus was last told;
    // returns the changed states.
    uint32_t SendStateChanges(TObject& object);
    // A value event for the object, merged into the next interval's.
    void QueueValueEvent(const std::string& path);
    // The window's Activate, its state changes and its focused control's focus.
    void AnnounceActivation(TWinControl& window);

    TApplication& FApplication;
    std::string FBusName;
    TSender FSend;
    std::pair<std::string, std::string> FParent{"", "/org/a11y/atspi/null"};
    int32_t FApplicationId = 0;

    std::map<std::string, TObject> FObjects;  // by path
    std::map<const TControl*, std::string> FPaths;
    uint64_t FNextId = 1;

    std::vector<std::pair<std::string, int32_t>> FPendingActions;  // path, action index
    std::vector<std::string> FValueChanged;                         // paths
    std::unique_ptr<TTimer> FValueTimer;
};

}  // namespace gleam
