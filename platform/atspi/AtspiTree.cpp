// Index
//   [SECTION] Writing and reading messages
//   [SECTION] The objects: paths, children, parents
//   [SECTION] The interfaces: methods and properties
//   [SECTION] Dispatch: method calls, Properties, Introspectable
//   [SECTION] Events

#include "AtspiTree.h"

#include "DBusApi.h"


#include <algorithm>
#include <cstring>
#include <limits>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/Timer.h>

namespace gleam {

namespace {

// Presents the application, its windows and their controls as AT-SPI objects on D-Bus: it answers
// calls made on them and sends signals when they change. Handle takes a call in, finds the object
// by its path, and Dispatch picks a handler from static interface tables and returns the reply for
// the caller to send. Signals run the other way, from the observer callbacks through SendEvent to
// FSend. Both directions share two maps, path to object and control to path, filled by Register
// and cleared by ControlDestroyed. Value events wait for a timer, and requested actions wait for
// RunPendingActions. Changes are observed only once Attach has run.
constexpr const char* accessiblePrefix = "/org/a11y/atspi/accessible/";
// Stands for "no object" in a reference. TCall::Reference and ChildrenChanged pair it with an
// empty bus name, since an object path on the wire may not be an empty string.
constexpr const char* nullPath = "/org/a11y/atspi/null";
constexpr const char* errorUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
constexpr const char* errorUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* errorUnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr const char* errorUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr const char* errorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* errorReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";

//-----------------------------------------------------------------------------
// [SECTION] Writing and reading messages
//-----------------------------------------------------------------------------

// D-Bus strings must be valid UTF-8 (libdbus aborts on anything else), and
// captions and names are any bytes a program set: each byte that does not
// start a valid sequence becomes U+FFFD.
std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The lead byte alone gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4. Anything else, a stray continuation byte included, gives 0 and is
        // replaced.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length is checked against the end before the loop below reads s[i + k], so a
        // sequence cut off by the end of the text is invalid rather than read past. A zero byte is
        // refused as well, because the result travels as a C string and would end there.
        bool ok = len != 0 && i + len <= n && c != 0;
        // Keeps the payload bits of the lead byte; the loop adds six more for each continuation
        // byte. For E2 82 AC this starts with 2, then gives 2 * 64 + 2 = 130 and 130 * 64 + 44 =
        // 8364, which is U+20AC.
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        if (ok) ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                     !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            // These three bytes are U+FFFD in UTF-8. Only one input byte is skipped, so a valid
            // character right after a bad byte survives. The overlong pair C0 80 therefore gives
            // two replacements, one for each byte.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The code points' byte offsets in a valid UTF-8 text, with its end last.
std::vector<size_t> characterOffsets(const std::string& text) {
    // Continuation bytes (10xxxxxx) are passed over, so each entry is the start of a character.
    // The bytes 61 C3 A9 ("a" and "é") give 0, 1, 3: two characters and the end. Empty text gives
    // just 0, so size() - 1 is the character count in each case and never underflows.
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
    at.push_back(text.size());
    return at;
}

// Appends to a message through libdbus's iterators.
class TWriter {
public:
    // Writes through an iterator owned by the caller, which must outlive this writer; Open uses it
    // for the inside of a container.
    explicit TWriter(DBusMessageIter* iter) : FIter(iter) {}
    // FIter points into this very object, so a writer made from a message must not be copied or
    // moved: the copy would still write through the first one's FOwn. TCall gets its writer built
    // in place from a temporary, which keeps the pointer right.
    explicit TWriter(DBusMessage* message) : FIter(&FOwn) { DBus().message_iter_init_append(message, &FOwn); }

    void String(const std::string& value) {
        // The cleaned copy needs a name of its own: libdbus takes the address of a char pointer,
        // and the bytes must live until the append has copied them into the message.
        const std::string valid = validUtf8(value);
        const char* s = valid.c_str();
        DBus().message_iter_append_basic(FIter, DBUS_TYPE_STRING, &s);
    }
    void Path(const std::string& value) {
        // Unlike String, nothing is repaired here. The value must already be a valid object path,
        // as the root's, the null path and the numbered paths made by Register are.
        const char* s = value.c_str();
        DBus().message_iter_append_basic(FIter, DBUS_TYPE_OBJECT_PATH, &s);
    }
    void Int(int32_t value) { DBus().message_iter_append_basic(FIter, DBUS_TYPE_INT32, &value); }
    void UInt(uint32_t value) { DBus().message_iter_append_basic(FIter, DBUS_TYPE_UINT32, &value); }
    void Short(int16_t value) { DBus().message_iter_append_basic(FIter, DBUS_TYPE_INT16, &value); }
    void Bool(bool value) {
        // A D-Bus boolean is read through a dbus_bool_t, which is wider than a C++ bool, so
        // passing the address of `value` would read beyond it.
        dbus_bool_t b = value ? TRUE : FALSE;
        DBus().message_iter_append_basic(FIter, DBUS_TYPE_BOOLEAN, &b);
    }
    void Double(double value) { DBus().message_iter_append_basic(FIter, DBUS_TYPE_DOUBLE, &value); }
    // A container: type DBUS_TYPE_STRUCT, _ARRAY, _VARIANT or _DICT_ENTRY;
    // `signature` the contents' for arrays and variants.
    template <class F>
    void Open(int type, const char* signature, F&& fill) {
        // While a container is open, values must go to the writer handed to `fill`, not to the
        // outer one: libdbus forbids using the parent iterator until the container is closed. The
        // container is closed once `fill` returns, so a callback that returns early leaves a
        // shorter but well-formed array.
        DBusMessageIter sub;
        DBus().message_iter_open_container(FIter, type, signature, &sub);
        TWriter inner(&sub);
        fill(inner);
        DBus().message_iter_close_container(FIter, &sub);
    }
    void Reference(const std::string& busName, const std::string& path) {
        Open(DBUS_TYPE_STRUCT, nullptr, [&](TWriter& w) {
            w.String(busName);
            w.Path(path);
        });
    }
    void EmptyStringMap() { Open(DBUS_TYPE_ARRAY, "{ss}", [](TWriter&) {}); }
    void StringMap(const std::vector<std::pair<std::string, std::string>>& entries) {
        Open(DBUS_TYPE_ARRAY, "{ss}", [&](TWriter& w) {
            for (const auto& entry : entries)
                w.Open(DBUS_TYPE_DICT_ENTRY, nullptr, [&](TWriter& e) {
                    e.String(entry.first);
                    e.String(entry.second);
                });
        });
    }

private:
    DBusMessageIter FOwn{};
    DBusMessageIter* FIter;
};

// Reads the arguments of a call whose signature was checked already.
class TReader {
public:
    // libdbus returns false for a message without arguments; FValid then makes each read give zero
    // or an empty string instead of touching the iterator.
    explicit TReader(DBusMessage* message) { FValid = DBus().message_iter_init(message, &FIter); }
    int32_t Int() { return Basic<int32_t>(); }
    uint32_t UInt() { return Basic<uint32_t>(); }
    bool Bool() { return Basic<dbus_bool_t>() != 0; }
    std::string String() {
        const char* s = Basic<const char*>();
        return s ? s : "";
    }

private:
    template <class T>
    T Basic() {
        // No type is checked here: get_basic writes whatever the wire holds into `value`, so T
        // must match the argument at this position. That is why Dispatch compares the signature
        // before a handler runs. Reading moves on by one, and after the last argument further
        // reads give a zero value.
        T value{};
        if (!FValid) return value;
        DBus().message_iter_get_basic(&FIter, &value);
        FValid = DBus().message_iter_next(&FIter);
        return value;
    }
    DBusMessageIter FIter{};
    bool FValid = false;
};

// The new message belongs to the caller. The text can hold a path or name that came with the call,
// and is made valid UTF-8 like other strings sent.
DBusMessage* errorReply(DBusMessage* call, const char* name, const std::string& text) {
    return DBus().message_new_error(call, name, validUtf8(text).c_str());
}

// Numbers as AT-SPI counts them.
uint32_t roleNumber(TAccessibleRole role) {
    // Must stay in step with roleName: a client may ask for the number or for the name and should
    // learn the same role. The switch has no default, so that a compiler can warn when a new role
    // is left out; an unlisted value ends as unknown.
    switch (role) {
    case TAccessibleRole::Frame: return 23;
    case TAccessibleRole::CheckBox: return 7;
    case TAccessibleRole::ProgressBar: return 42;
    case TAccessibleRole::Panel: return 39;
    case TAccessibleRole::Label: return 29;
    case TAccessibleRole::PushButton: return 43;
    case TAccessibleRole::ToolTip: return 64;
    case TAccessibleRole::Unknown: break;
    }
    return 67;
}

const char* roleName(TAccessibleRole role) {
    switch (role) {
    case TAccessibleRole::Frame: return "frame";
    case TAccessibleRole::CheckBox: return "check box";
    case TAccessibleRole::ProgressBar: return "progress bar";
    case TAccessibleRole::Panel: return "panel";
    case TAccessibleRole::Label: return "label";
    case TAccessibleRole::PushButton: return "push button";
    case TAccessibleRole::ToolTip: return "tool tip";
    case TAccessibleRole::Unknown: break;
    }
    return "unknown";
}

// The application's root has no control and so no TAccessibleRole; GetRole and GetRoleName answer
// for it from here and from the literal "application".
constexpr uint32_t applicationRole = 75;

// Our states with their AT-SPI numbers and the names state-changed events use.
struct TStateName {
    // A bit in TAccessibleDescription's States mask. Number is the position in the bit set that
    // GetState returns, and Name the detail text of a state-changed event, so one row serves both.
    TAccessibleState State;
    uint32_t Number;
    const char* Name;
};
// A state missing from this table is neither reported by GetState nor announced by
// SendStateChanges.
constexpr TStateName stateNames[] = {
    {TAccessibleState::Active, 1, "active"},        {TAccessibleState::Busy, 3, "busy"},
    {TAccessibleState::Checkable, 41, "checkable"}, {TAccessibleState::Checked, 4, "checked"},
    {TAccessibleState::Enabled, 8, "enabled"},      {TAccessibleState::Focusable, 11, "focusable"},
    {TAccessibleState::Focused, 12, "focused"},     {TAccessibleState::Resizable, 21, "resizable"},
    {TAccessibleState::Sensitive, 24, "sensitive"}, {TAccessibleState::Showing, 25, "showing"},
    {TAccessibleState::Visible, 30, "visible"},     {TAccessibleState::InvalidEntry, 36, "invalid-entry"},
    {TAccessibleState::Vertical, 29, "vertical"},
};
// Has no row in the table because it has no state of its own: it follows Busy, both in GetState
// and in SendStateChanges, and the two places must agree.
constexpr uint32_t indeterminateState = 32;
// Set by GetState for objects with a value. HandleProperties refuses to write such a value, so
// clients are told beforehand.
constexpr uint32_t readOnlyState = 43;

// AT-SPI coordinate types and component layers.
constexpr uint32_t coordScreen = 0;
constexpr uint32_t coordWindow = 1;
constexpr uint32_t coordParent = 2;
constexpr uint32_t layerWidget = 3;
constexpr uint32_t layerWindow = 7;

// A program may place a control anywhere in the 32-bit range: moved onto
// the screen, the edges saturate rather than wrap.
int32_t saturated(int64_t v) {
    // Takes 64 bits so that the caller's sum cannot overflow first. 2147483647 + 10 arrives as
    // 2147483657 and leaves as 2147483647.
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Each edge saturates by itself, so a rectangle pushed against the limit gets narrower. Where only
// the size matters, ask for coordinates that need no shift, as GetSize does.
TRect shifted(const TRect& r, int32_t dx, int32_t dy) {
    return {saturated(int64_t(r.Left) + dx), saturated(int64_t(r.Top) + dy), saturated(int64_t(r.Right) + dx),
            saturated(int64_t(r.Bottom) + dy)};
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The objects: paths, children, parents
//-----------------------------------------------------------------------------

TAtspiTree::TAtspiTree(TApplication& application, std::string busName, TSender send)
    : FApplication(application), FBusName(std::move(busName)), FSend(std::move(send)) {
    // An entry whose Control is null is the application itself; the code tests for that to tell
    // the root from a control. It must exist before the first call, since Find does not create it.
    FObjects[RootPath] = TObject{};
    FValueTimer.reset(TComponent::Create<TTimer>(nullptr));
    // The timer rests until QueueValueEvent starts it, and SendValueEvents stops it again, so an
    // idle application gets no timer events from here.
    FValueTimer->SetEnabled(false);
    FValueTimer->SetInterval(ValueEventIntervalMs);
    FValueTimer->SetOnTimer([this](TComponent*) { SendValueEvents(); });
}

TAtspiTree::~TAtspiTree() {
    // Another observer may have been installed since Attach; clearing it without this test would
    // silence that one.
    if (AccessibilityObserver() == this) SetAccessibilityObserver(nullptr);
}

// The reference comes from the registry's answer to Embed and is what the root gives as its
// Parent. It should be set before calls are handled, or the root names a parent that is not there.
void TAtspiTree::SetParentReference(std::string busName, std::string path) {
    FParent = {std::move(busName), std::move(path)};
}

void TAtspiTree::Attach() {
    // Windows and controls that exist already are registered before the observer is set.
    // AccessibleChanged then finds these windows known and does not announce them as newly added
    // to the root.
    for (IAppWindow* window : FApplication.Windows()) {
        auto* form = dynamic_cast<TWinControl*>(window);
        if (!form) continue;
        Register(*form);
        for (TControl* control : form->Controls()) Register(*control);
    }
    SetAccessibilityObserver(this);
    // A window activated before the application was on the bus is
    // announced now, as a screen reader learns of launches by activations.
    for (IAppWindow* window : FApplication.Windows())
        if (auto* form = dynamic_cast<TWinControl*>(window); form && form->Active()) AnnounceActivation(*form);
}

void TAtspiTree::AnnounceActivation(TWinControl& window) {
    // Registering first means the path exists for the Activate event, even for a window not heard
    // of before. State changes follow the event, so a client hears which window is active before
    // it hears about the states in it.
    TObject& object = Register(window);
    SendEvent(PathOf(&window), "org.a11y.atspi.Event.Window", "Activate", "", 0, 0, nullptr);
    SendStateChanges(object);
    // The focused control's focus follows every activation: it is what a
    // screen reader names after the window.
    TControl* focused = window.FocusedControl();
    // A window without a focused control is announced by its activation alone.
    if (!focused) return;
    TObject& control = Register(*focused);
    // SendStateChanges returns the bits that differed from the stored ones. If Focused is among
    // them its event has just gone out. If the control was focused already, nothing differed, and
    // the event is sent by hand below; without that a return to the same window would leave the
    // focus unannounced.
    const bool focusChanged = SendStateChanges(control) & uint32_t(TAccessibleState::Focused);
    if (!focusChanged && (control.States & uint32_t(TAccessibleState::Focused)) != 0)
        SendEvent(PathOf(focused), "org.a11y.atspi.Event.Object", "StateChanged", "focused", 1, 0, nullptr);
}

TAtspiTree::TObject* TAtspiTree::Find(const char* path) {
    // The path of an incoming message may be null, which counts as an unknown object. The pointer
    // returned is good until that object is erased, so it must not be kept across code that can
    // destroy controls.
    if (!path) return nullptr;
    const auto it = FObjects.find(path);
    return it == FObjects.end() ? nullptr : &it->second;
}

// Gives a control its path on first use and returns the existing object after that. The numbers go
// up and are not handed out again when a control is destroyed, so a client that still holds an old
// path gets an unknown-object error rather than some other control. Callers keep the returned
// reference while further controls are registered, so FObjects must be a container whose
// references survive insertion.
TAtspiTree::TObject& TAtspiTree::Register(TControl& control) {
    if (const auto it = FPaths.find(&control); it != FPaths.end()) return FObjects[it->second];
    const std::string path = accessiblePrefix + std::to_string(FNextId++);
    FPaths[&control] = path;
    TObject& object = FObjects[path];
    object.Control = &control;
    // The present name and states become the baseline for later comparisons. A control first met
    // through a name or state change therefore sends no event for that change: its current
    // description already equals the baseline.
    const TAccessibleDescription d = control.AccessibleDescription();
    object.States = d.States;
    object.Name = d.Name;
    // Kept as a flag so that ControlDestroyed need not ask the control what it was while it is
    // going away.
    object.Window = dynamic_cast<TWinControl*>(&control) != nullptr;
    return object;
}

// Registers the control if need be, so a reference sent to a client always leads to an object that
// Handle can find. PathOf is the variant that changes nothing and gives an empty string for an
// unknown control.
const std::string& TAtspiTree::PathFor(TControl& control) {
    Register(control);
    return FPaths[&control];
}

std::string TAtspiTree::PathOf(const TControl* control) const {
    const auto it = FPaths.find(control);
    return it == FPaths.end() ? std::string() : it->second;
}

// The order of this list is what child indexes mean: GetChildAtIndex, GetIndexInParent, ChildCount
// and the index of a window's add event are all taken from it. The root has the application's
// windows, a window has its controls, and any other control has no children.
std::vector<TControl*> TAtspiTree::Children(const TObject& object) const {
    std::vector<TControl*> children;
    if (!object.Control) {
        for (IAppWindow* window : FApplication.Windows())
            if (auto* form = dynamic_cast<TWinControl*>(window)) children.push_back(form);
    } else if (auto* form = dynamic_cast<TWinControl*>(object.Control)) {
        children = form->Controls();
    }
    return children;
}


//-----------------------------------------------------------------------------
// [SECTION] The interfaces: methods and properties
//-----------------------------------------------------------------------------

// One call being answered: the object, its description, the arguments and
// the reply.
struct TAtspiTree::TCall {
    // Held by reference, as Object is, so a TCall must not outlive the Dispatch or
    // HandleProperties call that built it. Handlers may register further controls while Object is
    // in use.
    TAtspiTree& Tree;
    TObject& Object;
    DBusMessage* Message;
    TReader Args;
    TWriter Out;
    // Set by a handler that answers with an error instead.
    DBusMessage* Error = nullptr;

    TAccessibleDescription Description() const {
        // The root has no control to ask, so its description is made here with just a name; the
        // other fields keep their defaults.
        if (!Object.Control) {
            TAccessibleDescription d;
            d.Name = validUtf8(ApplicationTitle());
            return d;
        }
        // Asked anew at each use rather than cached, so a reply shows the control as it is now and
        // not as the last event left it.
        return Object.Control->AccessibleDescription();
    }
    std::string ApplicationTitle() const {
        const std::string& title = Tree.FApplication.Title();
        // An application without a title is named after the caption of its first window, and is
        // left nameless only when it has no window either.
        if (!title.empty()) return title;
        for (IAppWindow* window : Tree.FApplication.Windows())
            if (auto* form = dynamic_cast<TWinControl*>(window)) return form->Caption();
        return "";
    }
    void Reference(TControl* control) { Reference(Out, control); }
    void Reference(TWriter& w, TControl* control) {
        if (control)
            w.Reference(Tree.FBusName, Tree.PathFor(*control));
        else
            w.Reference("", nullPath);
    }
    void RootReference(TWriter& w) { w.Reference(Tree.FBusName, RootPath); }
    void ParentReference(TWriter& w) {
        if (!Object.Control)
            w.Reference(Tree.FParent.first, Tree.FParent.second);
        else if (TControl* parent = Object.Control->Parent())
            Reference(w, parent);
        else
            RootReference(w);
    }
    std::vector<TControl*> Children() const { return Tree.Children(Object); }
    int32_t IndexInParent() const {
        // -1 also means "not found" below, for instance for a window that the application no
        // longer lists.
        if (!Object.Control) return -1;
        TControl* parent = Object.Control->Parent();
        const auto siblings = parent ? Tree.Children(Tree.Register(*parent)) : Tree.Children(Tree.FObjects[RootPath]);
        const auto it = std::find(siblings.begin(), siblings.end(), Object.Control);
        return it == siblings.end() ? -1 : int32_t(it - siblings.begin());
    }
    std::vector<const TInterface*> Interfaces() const { return Tree.InterfacesOf(Object); }
    int32_t ApplicationId() const { return Tree.FApplicationId; }
    // Keeps the path and not the control's pointer: the control may be freed before the list is
    // run, and a path that is gone can be recognised while a dangling pointer cannot.
    void QueueAction(int32_t index) { Tree.FPendingActions.emplace_back(Tree.PathOf(Object.Control), index); }
    void Fail(const char* name, const std::string& text) {
        // The first error wins. A second message would replace the pointer to the first and nobody
        // would release it. A handler may fail after writing part of its answer, as Dispatch then
        // throws the whole reply away.
        if (!Error) Error = errorReply(Message, name, text);
    }
    // The window whose origin the coordinates are measured from: the object itself if it is one,
    // otherwise its parent, and null for the root.
    TWinControl* Window() const {
        TControl* c = Object.Control;
        if (auto* w = dynamic_cast<TWinControl*>(c)) return w;
        return c ? c->Parent() : nullptr;
    }
    // The control's area in the given coordinates: false (and an error)
    // for an unknown coordinate type.
    bool Extents(uint32_t coordType, TRect& r) {
        // Must not be null: the Component interface, whose handlers are the callers, is not
        // offered on the root. The interface's Offers test is what keeps this so.
        TControl* c = Object.Control;
        if (coordType > coordParent) {
            Fail(errorInvalidArgs, "unknown coordinate type " + std::to_string(coordType));
            return false;
        }
        // The origin stays 0,0 while the window has no handle or there is no backend. Screen
        // coordinates are then the same as window coordinates.
        int32_t ox = 0;
        int32_t oy = 0;
        TWinControl* window = Window();
        if (window && window->Handle() && Backend())
            Backend()->WindowScreenOrigin(window->Handle(), ox, oy);
        if (auto* w = dynamic_cast<TWinControl*>(c)) {
            // A window's own rectangle starts at 0,0 in window coordinates. For screen and parent
            // coordinates it is moved by the window's origin: a client area of 300 by 200 at
            // origin 100,50 becomes 100,50 to 400,250.
            r = {0, 0, w->ClientWidth(), w->ClientHeight()};
            if (coordType != coordWindow) r = shifted(r, ox, oy);
            return true;
        }
        // A control's bounds are already relative to its window, which is also its parent, so they
        // serve for both window and parent coordinates. Only screen coordinates need the shift.
        r = c->BoundsRect();
        if (coordType == coordScreen) r = shifted(r, ox, oy);
        return true;
    }
    IBackend* Backend() const { return Tree.FApplication.Backend(); }
};

struct TAtspiTree::TMethod {
    const char* Name;
    // Compared literally with the signature of the call, so it must list exactly what Run reads,
    // in that order.
    const char* In;
    // Used for the introspection text alone; nothing checks that Run writes values of these types,
    // so both must be changed together.
    const char* Out;
    // Null marks a method that Dispatch hands to HandleProperties or Introspect. Otherwise the
    // handler writes its values to Out, or calls Fail.
    void (*Run)(TCall&);
};

struct TAtspiTree::TProperty {
    const char* Name;
    // Also the signature of the variant opened around the value, so Get must write exactly one
    // complete value of this type. Getters have no way to report an error: HandleProperties does
    // not look at TCall's Error.
    const char* Type;
    // Writes the value (of Type) into a variant's writer.
    void (*Get)(TCall&, TWriter&);
};

struct TAtspiTree::TInterface {
    const char* Name;
    std::vector<TMethod> Methods;
    std::vector<TProperty> Properties;
    // Whether an object offers the interface.
    bool (*Offers)(const TObject&, const TAccessibleDescription&);
};

namespace {

using TCall = TAtspiTree::TCall;

// An object has one action or none, so 0 is the sole valid index.
constexpr uint32_t actionCount(const TAccessibleDescription& d) { return d.Action.empty() ? 0 : 1; }

// Checks an action index; false (and an error) when there is no such action.
bool validAction(TCall& c, const TAccessibleDescription& d, int32_t index) {
    if (index >= 0 && uint32_t(index) < actionCount(d)) return true;
    c.Fail(errorInvalidArgs, "no action " + std::to_string(index));
    return false;
}

// The text's part [start, end) in characters, clamped; end -1 means the end.
std::string textRange(const std::string& text, int32_t start, int32_t end) {
    const std::vector<size_t> at = characterOffsets(text);
    const auto count = int32_t(at.size() - 1);
    // An end past the text counts as the end. For "aéb" the offsets are 0, 1, 3, 4; the range 1 to
    // 2 then takes the two bytes from 1 to 3, which is "é".
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, count);
    // Covers empty and reversed ranges; without it the unsigned subtraction below would wrap and
    // return the rest of the text.
    if (start >= end) return "";
    return text.substr(at[size_t(start)], at[size_t(end)] - at[size_t(start)]);
}

int32_t characterCount(const std::string& text) { return int32_t(characterOffsets(text).size() - 1); }

// The unit of text at an offset: a character, or else the whole text (it is
// one line without sentences or paragraphs of its own; words are split at
// spaces).
void textAt(TCall& c, const std::string& text, int32_t offset, uint32_t unit, bool isCharacterUnit) {
    const int32_t count = characterCount(text);
    int32_t start = 0;
    int32_t end = count;
    // An offset equal to count is allowed: it is the place after the last character. Offsets
    // outside the text give an empty string with 0, 0.
    if (offset < 0 || offset > count) {
        start = end = 0;
    } else if (isCharacterUnit) {
        start = offset;
        // At the end of the text both bounds are count, so the character there is empty.
        end = std::min(offset + 1, count);
    } else if (unit == 1) {
        const std::vector<size_t> at = characterOffsets(text);
        auto isSpace = [&](int32_t i) { return text[at[size_t(i)]] == ' '; };
        // Goes back to just after the previous space, then forward to the next one. In "ab cd"
        // offset 1 gives "ab" (0, 2) and offset 3 gives "cd" (3, 5). Offset 2, the space itself,
        // gives the word before it, "ab", since the backward search looks at the character in
        // front.
        start = offset;
        while (start > 0 && !isSpace(start - 1)) --start;
        end = offset;
        while (end < count && !isSpace(end)) ++end;
    }
    // The bounds go out in characters, not bytes, as clients count them.
    c.Out.String(textRange(text, start, end));
    c.Out.Int(start);
    c.Out.Int(end);
}

// These tables are built during static initialisation, and Interfaces() copies them at its first
// call. That call must therefore come after start-up, or the copies could be empty.
const std::vector<TAtspiTree::TMethod> accessibleMethods = {
    {"GetChildAtIndex", "i", "(so)",
     [](TCall& c) {
         const int32_t index = c.Args.Int();
         const auto children = c.Children();
         // The sign is tested before the cast, and the size comes from the same list that is
         // indexed below, so a child removed since the client counted them gives an error rather
         // than a bad read.
         if (index < 0 || size_t(index) >= children.size()) {
             c.Fail(errorInvalidArgs, "no child " + std::to_string(index));
             return;
         }
         c.Reference(children[size_t(index)]);
     }},
    {"GetChildren", "", "a(so)",
     [](TCall& c) {
         const auto children = c.Children();
         c.Out.Open(DBUS_TYPE_ARRAY, "(so)", [&](TWriter& w) {
             // Each child is registered as its reference is written, so a client can call the path
             // at once, even for a control that has not changed yet.
             for (TControl* child : children) c.Reference(w, child);
         });
     }},
    {"GetIndexInParent", "", "i",
     [](TCall& c) { c.Out.Int(c.IndexInParent()); }},
    {"GetRelationSet", "", "a(ua(so))", [](TCall& c) { c.Out.Open(DBUS_TYPE_ARRAY, "(ua(so))", [](TWriter&) {}); }},
    {"GetRole", "", "u",
     [](TCall& c) { c.Out.UInt(c.Object.Control ? roleNumber(c.Description().Role) : applicationRole); }},
    {"GetRoleName", "", "s",
     [](TCall& c) { c.Out.String(c.Object.Control ? roleName(c.Description().Role) : "application"); }},
    {"GetLocalizedRoleName", "", "s",
     [](TCall& c) { c.Out.String(c.Object.Control ? roleName(c.Description().Role) : "application"); }},
    {"GetState", "", "au",
     [](TCall& c) {
         // The state set goes out as two 32-bit words, low numbers first. Enabled, number 8, is
         // bit 8 of the first word; invalid-entry, number 36, is 36 % 32 = bit 4 of the second.
         // The root has no states and sends two zero words.
         uint32_t words[2] = {0, 0};
         if (c.Object.Control) {
             const TAccessibleDescription d = c.Description();
             auto set = [&](uint32_t n) { words[n / 32] |= 1u << (n % 32); };
             for (const auto& s : stateNames)
                 if (d.Has(s.State)) set(s.Number);
             if (d.Has(TAccessibleState::Busy)) set(indeterminateState);
             if (d.HasValue) set(readOnlyState);
         }
         c.Out.Open(DBUS_TYPE_ARRAY, "u", [&](TWriter& w) {
             w.UInt(words[0]);
             w.UInt(words[1]);
         });
     }},
    {"GetAttributes", "", "a{ss}",
     [](TCall& c) {
         std::vector<std::pair<std::string, std::string>> attributes{{"toolkit", "GleamGauge"}};
         // The id is sent only for a control that has a name, so clients do not take an empty
         // string for an identifier.
         if (c.Object.Control && !c.Object.Control->Name().empty()) attributes.emplace_back("id", c.Object.Control->Name());
         c.Out.StringMap(attributes);
     }},
    {"GetApplication", "", "(so)", [](TCall& c) { c.RootReference(c.Out); }},
    {"GetInterfaces", "", "as",
     [](TCall& c) {
         const auto interfaces = c.Interfaces();
         c.Out.Open(DBUS_TYPE_ARRAY, "s", [&](TWriter& w) {
             // The D-Bus interfaces every object has are not AT-SPI's to list.
             for (const auto* i : interfaces)
                 if (std::strncmp(i->Name, "org.a11y.atspi.", 15) == 0) w.String(i->Name);
         });
     }},
};

const std::vector<TAtspiTree::TProperty> accessibleProperties = {
    {"Name", "s", [](TCall& c, TWriter& w) { w.String(c.Description().Name); }},
    {"Description", "s", [](TCall& c, TWriter& w) { w.String(c.Description().Description); }},
    {"Parent", "(so)", [](TCall& c, TWriter& w) { c.ParentReference(w); }},
    {"ChildCount", "i", [](TCall& c, TWriter& w) { w.Int(int32_t(c.Children().size())); }},
    {"Locale", "s", [](TCall&, TWriter& w) { w.String(""); }},
    {"AccessibleId", "s", [](TCall& c, TWriter& w) { w.String(c.Object.Control ? c.Object.Control->Name() : ""); }},
};

const std::vector<TAtspiTree::TMethod> applicationMethods = {
    {"GetLocale", "u", "s", [](TCall& c) { c.Out.String(std::string()); }},
};

const std::vector<TAtspiTree::TProperty> applicationProperties = {
    {"ToolkitName", "s", [](TCall&, TWriter& w) { w.String("GleamGauge"); }},
    {"Version", "s", [](TCall&, TWriter& w) { w.String("1.5.0"); }},
    {"AtspiVersion", "s", [](TCall&, TWriter& w) { w.String("2.1"); }},
    {"Id", "i", [](TCall& c, TWriter& w) { w.Int(c.ApplicationId()); }},
};

const std::vector<TAtspiTree::TMethod> componentMethods = {
    {"Contains", "iiu", "b",
     [](TCall& c) {
         // Arguments come off the message in order, so x and y must be read before the coordinate
         // type that follows them.
         const int32_t x = c.Args.Int();
         const int32_t y = c.Args.Int();
         TRect r;
         if (c.Extents(c.Args.UInt(), r)) c.Out.Bool(r.Contains(x, y));
     }},
    {"GetAccessibleAtPoint", "iiu", "(so)",
     [](TCall& c) {
         const int32_t x = c.Args.Int();
         const int32_t y = c.Args.Int();
         const uint32_t type = c.Args.UInt();
         TRect r;
         if (!c.Extents(type, r)) return;
         // Stays null when the object is not a window, the point is outside, or no control is
         // there; the answer is then the null reference. With a window whose area starts at
         // 100,50, the point 110,70 is looked up at 10,20.
         TControl* found = nullptr;
         // Inside, the differences are the window's client coordinates.
         if (auto* form = dynamic_cast<TWinControl*>(c.Object.Control); form && r.Contains(x, y))
             found = form->ControlAtPos(x - r.Left, y - r.Top);
         c.Reference(found);
     }},
    {"GetExtents", "u", "(iiii)",
     [](TCall& c) {
         TRect r;
         // Extents has already recorded the error, so nothing is written: Dispatch sends the error
         // in place of the reply.
         if (!c.Extents(c.Args.UInt(), r)) return;
         c.Out.Open(DBUS_TYPE_STRUCT, nullptr, [&](TWriter& w) {
             w.Int(r.Left);
             w.Int(r.Top);
             w.Int(saturated(r.Width()));
             w.Int(saturated(r.Height()));
         });
     }},
    {"GetPosition", "u", "ii",
     [](TCall& c) {
         TRect r;
         if (!c.Extents(c.Args.UInt(), r)) return;
         c.Out.Int(r.Left);
         c.Out.Int(r.Top);
     }},
    {"GetSize", "", "ii",
     [](TCall& c) {
         TRect r;
         // Window coordinates are a known type, so this cannot fail. They also leave the rectangle
         // unshifted, so its size is not cut by saturation at the edge of the range.
         c.Extents(coordWindow, r);
         c.Out.Int(saturated(r.Width()));
         c.Out.Int(saturated(r.Height()));
     }},
    {"GetLayer", "", "u",
     [](TCall& c) { c.Out.UInt(dynamic_cast<TWinControl*>(c.Object.Control) ? layerWindow : layerWidget); }},
    {"GetMDIZOrder", "", "n", [](TCall& c) { c.Out.Short(-1); }},
    {"GrabFocus", "", "b",
     [](TCall& c) {
         TControl* control = c.Object.Control;
         TWinControl* parent = control->Parent();
         // The tests come before the focus is moved, and the answer tells whether it was tried. An
         // object without a parent is refused here, since the focus is set through the parent
         // window.
         const bool can = parent && control->Visible() && control->CanFocus();
         if (can) parent->SetFocusedControl(control);
         c.Out.Bool(can);
     }},
    {"GetAlpha", "", "d", [](TCall& c) { c.Out.Double(1.0); }},
    {"SetExtents", "iiiiu", "b", [](TCall& c) { c.Out.Bool(false); }},
    {"SetPosition", "iiu", "b", [](TCall& c) { c.Out.Bool(false); }},
    {"SetSize", "ii", "b", [](TCall& c) { c.Out.Bool(false); }},
    {"ScrollTo", "u", "b", [](TCall& c) { c.Out.Bool(false); }},
    {"ScrollToPoint", "uii", "b", [](TCall& c) { c.Out.Bool(false); }},
};

const std::vector<TAtspiTree::TMethod> actionMethods = {
    {"GetDescription", "i", "s",
     [](TCall& c) {
         const auto d = c.Description();
         if (validAction(c, d, c.Args.Int())) c.Out.String("");
     }},
    {"GetName", "i", "s",
     [](TCall& c) {
         const auto d = c.Description();
         if (validAction(c, d, c.Args.Int())) c.Out.String(d.Action);
     }},
    {"GetLocalizedName", "i", "s",
     [](TCall& c) {
         const auto d = c.Description();
         if (validAction(c, d, c.Args.Int())) c.Out.String(d.Action);
     }},
    {"GetKeyBinding", "i", "s",
     [](TCall& c) {
         const auto d = c.Description();
         if (validAction(c, d, c.Args.Int())) c.Out.String("");
     }},
    {"GetActions", "", "a(sss)",
     [](TCall& c) {
         const auto d = c.Description();
         // The array is opened even when there is no action, so the client gets an empty list and
         // not a reply without its value.
         c.Out.Open(DBUS_TYPE_ARRAY, "(sss)", [&](TWriter& w) {
             if (actionCount(d) == 0) return;
             w.Open(DBUS_TYPE_STRUCT, nullptr, [&](TWriter& s) {
                 s.String(d.Action);
                 s.String("");
                 s.String("");
             });
         });
     }},
    {"DoAction", "i", "b",
     [](TCall& c) {
         const auto d = c.Description();
         const int32_t index = c.Args.Int();
         if (!validAction(c, d, index)) return;
         // Not here, inside the call's handling: after the reply, in the loop.
         c.QueueAction(index);
         // Says that the action was accepted, not that it has run; the control may still be
         // destroyed before its turn.
         c.Out.Bool(true);
     }},
};

const std::vector<TAtspiTree::TProperty> actionProperties = {
    {"NActions", "i", [](TCall& c, TWriter& w) { w.Int(int32_t(actionCount(c.Description()))); }},
};

const std::vector<TAtspiTree::TMethod> valueMethods = {};

const std::vector<TAtspiTree::TProperty> valueProperties = {
    {"MinimumValue", "d", [](TCall& c, TWriter& w) { w.Double(c.Description().MinimumValue); }},
    {"MaximumValue", "d", [](TCall& c, TWriter& w) { w.Double(c.Description().MaximumValue); }},
    {"MinimumIncrement", "d", [](TCall&, TWriter& w) { w.Double(1.0); }},
    {"CurrentValue", "d", [](TCall& c, TWriter& w) { w.Double(c.Description().CurrentValue); }},
    {"Text", "s", [](TCall&, TWriter& w) { w.String(""); }},
};

const std::vector<TAtspiTree::TMethod> textMethods = {
    {"GetText", "ii", "s",
     [](TCall& c) {
         const int32_t start = c.Args.Int();
         const int32_t end = c.Args.Int();
         // Cleaning comes before cutting: replaced bytes count as characters, and the offsets a
         // client uses must match the CharacterCount it was given, which is taken from the cleaned
         // text too.
         c.Out.String(textRange(validUtf8(c.Description().Text), start, end));
     }},
    {"GetCharacterAtOffset", "i", "i",
     [](TCall& c) {
         const std::string text = validUtf8(c.Description().Text);
         // Takes the text from the offset to its end and looks at the first character. An offset
         // at or past the end gives an empty string and so 0; a negative one is clamped to the
         // first character.
         const std::string ch = textRange(text, c.Args.Int(), -1);
         int32_t cp = 0;
         if (!ch.empty()) {
             const auto b = static_cast<unsigned char>(ch[0]);
             // The short length test is enough because validUtf8 has run: the first byte is sure
             // to be a lead byte. C3 A9 has length 2 and gives 3 * 64 + 41 = 233, "é".
             const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
             cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
             for (size_t k = 1; k < len && k < ch.size(); ++k) cp = (cp << 6) | (ch[k] & 0x3F);
         }
         c.Out.Int(cp);
     }},
    {"GetStringAtOffset", "iu", "sii",
     [](TCall& c) {
         const int32_t offset = c.Args.Int();
         const uint32_t granularity = c.Args.UInt();  // 0 char, 1 word, 2 sentence, 3 line, 4 paragraph
         textAt(c, validUtf8(c.Description().Text), offset, granularity, granularity == 0);
     }},
    {"GetTextAtOffset", "iu", "sii",
     [](TCall& c) {
         const int32_t offset = c.Args.Int();
         const uint32_t boundary = c.Args.UInt();  // 0 char, 1 and 2 word, 3 and 4 sentence, 5 and 6 line
         textAt(c, validUtf8(c.Description().Text), offset, boundary == 1 || boundary == 2 ? 1 : 3, boundary == 0);
     }},
    {"GetNSelections", "", "i", [](TCall& c) { c.Out.Int(0); }},
    {"GetSelection", "i", "ii",
     [](TCall& c) {
         c.Out.Int(0);
         c.Out.Int(0);
     }},
    {"GetAttributes", "i", "a{ss}ii",
     [](TCall& c) {
         // The text is reported as a single run without attributes, from 0 to its length in
         // characters, whatever offset was asked for.
         c.Out.EmptyStringMap();
         c.Out.Int(0);
         c.Out.Int(characterCount(validUtf8(c.Description().Text)));
     }},
    {"GetAttributeRun", "ib", "a{ss}ii",
     [](TCall& c) {
         c.Out.EmptyStringMap();
         c.Out.Int(0);
         c.Out.Int(characterCount(validUtf8(c.Description().Text)));
     }},
    {"GetDefaultAttributes", "", "a{ss}", [](TCall& c) { c.Out.EmptyStringMap(); }},
};

const std::vector<TAtspiTree::TProperty> textProperties = {
    {"CharacterCount", "i", [](TCall& c, TWriter& w) { w.Int(characterCount(validUtf8(c.Description().Text))); }},
    {"CaretOffset", "i", [](TCall&, TWriter& w) { w.Int(0); }},
};

const std::vector<TAtspiTree::TProperty> noProperties = {};

const std::vector<TAtspiTree::TMethod> introspectableMethods = {
    {"Introspect", "", "s", nullptr},  // answered by TAtspiTree::Introspect
};

const std::vector<TAtspiTree::TMethod> propertiesMethods = {
    // Answered by TAtspiTree::HandleProperties.
    {"Get", "ss", "v", nullptr},
    {"GetAll", "s", "a{sv}", nullptr},
    {"Set", "ssv", "", nullptr},
};

}  // namespace

const std::vector<TAtspiTree::TInterface>& TAtspiTree::Interfaces() {
    using D = const TAccessibleDescription&;
    // Order matters for calls that name no interface: Dispatch takes the first matching method.
    // GetAttributes exists in Accessible and in Text, and such a call reaches Accessible's. The
    // vector lives for the rest of the program, so the pointers handed out by InterfacesOf stay
    // good.
    static const std::vector<TInterface> interfaces = {
        {"org.a11y.atspi.Accessible", accessibleMethods, accessibleProperties, [](const TObject&, D) { return true; }},
        {"org.a11y.atspi.Application", applicationMethods, applicationProperties,
         [](const TObject& o, D) { return o.Control == nullptr; }},
        {"org.a11y.atspi.Component", componentMethods, noProperties,
         [](const TObject& o, D) { return o.Control != nullptr; }},
        {"org.a11y.atspi.Action", actionMethods, actionProperties, [](const TObject&, D d) { return !d.Action.empty(); }},
        {"org.a11y.atspi.Value", valueMethods, valueProperties, [](const TObject&, D d) { return d.HasValue; }},
        {"org.a11y.atspi.Text", textMethods, textProperties, [](const TObject&, D d) { return d.HasText; }},
        {"org.freedesktop.DBus.Properties", propertiesMethods, noProperties, [](const TObject&, D) { return true; }},
        {"org.freedesktop.DBus.Introspectable", introspectableMethods, noProperties,
         [](const TObject&, D) { return true; }},
    };
    return interfaces;
}

// Worked out anew from the current description, so an interface can come and go with it: a control
// whose action text becomes empty stops offering Action, and calls to it then fail as an unknown
// interface.
std::vector<const TAtspiTree::TInterface*> TAtspiTree::InterfacesOf(const TObject& object) const {
    const TAccessibleDescription d = object.Control ? object.Control->AccessibleDescription() : TAccessibleDescription{};
    std::vector<const TInterface*> offered;
    for (const TInterface& i : Interfaces())
        if (i.Offers(object, d)) offered.push_back(&i);
    return offered;
}

//-----------------------------------------------------------------------------
// [SECTION] Dispatch: method calls, Properties, Introspectable
//-----------------------------------------------------------------------------

DBusMessage* TAtspiTree::Handle(DBusMessage* message) {
    // A call without a serial cannot be answered (the bus never delivers one).
    if (DBus().message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL || DBus().message_get_serial(message) == 0)
        return nullptr;
    // Stays null if libdbus cannot make a message; the caller has to expect null and owns the
    // reply otherwise.
    DBusMessage* reply = nullptr;
    const char* interface = DBus().message_get_interface(message);
    const char* member = DBus().message_get_member(message);
    // Ping is answered whatever path it is sent to, so it is tested before the path is looked up.
    if (interface && std::strcmp(interface, "org.freedesktop.DBus.Peer") == 0 && member &&
        std::strcmp(member, "Ping") == 0) {
        reply = DBus().message_new_method_return(message);
    } else if (DBus().message_is_method_call(message, "org.a11y.atspi.Cache", "GetItems") &&
               DBus().message_has_path(message, "/org/a11y/atspi/cache")) {
        // No cache is offered: clients then ask each object for what they need.
        reply = DBus().message_new_method_return(message);
        TWriter(reply).Open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [](TWriter&) {});
    } else if (TObject* object = Find(DBus().message_get_path(message))) {
        reply = Dispatch(message, *object);
    } else {
        const char* path = DBus().message_get_path(message);
        reply = errorReply(message, errorUnknownObject, std::string("no object ") + (path ? path : "(none)"));
    }
    // The call has been carried out by now, including an action it queued. Only the reply is
    // dropped, because the sender said that it does not want one.
    if (reply && DBus().message_get_no_reply(message)) {
        DBus().message_unref(reply);
        reply = nullptr;
    }
    return reply;
}

DBusMessage* TAtspiTree::Dispatch(DBusMessage* message, TObject& object) {
    const char* interface = DBus().message_get_interface(message);
    // Both interface and member can be absent from a message as libdbus hands it over. A missing
    // member becomes an empty string, which matches no method.
    const std::string member = DBus().message_get_member(message) ? DBus().message_get_member(message) : "";
    const char* signature = DBus().message_get_signature(message);
    const auto offered = InterfacesOf(object);
    // A wrong interface gets an error of its own, so a client can tell "not offered by this
    // object" from "no such method".
    if (interface && std::none_of(offered.begin(), offered.end(),
                                  [&](const TInterface* i) { return std::strcmp(interface, i->Name) == 0; }))
        return errorReply(message, errorUnknownInterface, std::string("no interface ") + interface + " here");
    for (const TInterface* i : offered) {
        if (interface && std::strcmp(interface, i->Name) != 0) continue;
        for (const TMethod& m : i->Methods) {
            if (member != m.Name) continue;
            // The comparison is exact and comes before any argument is read, as TReader takes the
            // types on trust. Calling GetChildAtIndex with a "u" in place of "i" ends here.
            if (std::strcmp(signature, m.In) != 0)
                return errorReply(message, errorInvalidArgs,
                                  member + " takes (" + m.In + "), not (" + signature + ")");
            if (!m.Run) {
                if (std::strcmp(i->Name, "org.freedesktop.DBus.Properties") == 0)
                    return HandleProperties(message, object, member);
                return Introspect(message, object);
            }
            DBusMessage* reply = DBus().message_new_method_return(message);
            // The reader and the writer work on different messages. Building both in place also
            // keeps the writer's pointer to its own iterator right.
            TCall call{*this, object, message, TReader(message), TWriter(reply)};
            m.Run(call);
            // The reply may be half written by then and is released; the error goes back in its
            // place, and the caller owns it.
            if (call.Error) {
                DBus().message_unref(reply);
                return call.Error;
            }
            return reply;
        }
    }
    return errorReply(message, errorUnknownMethod, "no method " + member + " here");
}

DBusMessage* TAtspiTree::HandleProperties(DBusMessage* message, TObject& object, const std::string& member) {
    // Get, GetAll and Set all start with the interface name, and the signature was checked in
    // Dispatch. The arguments are read through this reader, while `call` below has one of its own
    // for the getters.
    TReader args(message);
    const std::string interfaceName = args.String();
    const TInterface* found = nullptr;
    for (const TInterface* i : InterfacesOf(object))
        if (interfaceName == i->Name) found = i;
    // GetAll with an empty interface name passes and is answered with an empty map further down.
    // Get and Set need an interface that this object offers now, which is why `found` can be used
    // without a test after GetAll has returned.
    if (!found && !(member == "GetAll" && interfaceName.empty()))
        return errorReply(message, errorUnknownInterface, "no interface " + interfaceName + " here");

    DBusMessage* reply = DBus().message_new_method_return(message);
    TCall call{*this, object, message, TReader(message), TWriter(reply)};
    if (member == "GetAll") {
        call.Out.Open(DBUS_TYPE_ARRAY, "{sv}", [&](TWriter& w) {
            if (!found) return;
            for (const TProperty& p : found->Properties)
                w.Open(DBUS_TYPE_DICT_ENTRY, nullptr, [&](TWriter& e) {
                    e.String(p.Name);
                    // The variant is opened with the declared type, so a getter that wrote another
                    // type would break the whole reply.
                    e.Open(DBUS_TYPE_VARIANT, p.Type, [&](TWriter& v) { p.Get(call, v); });
                });
        });
        return reply;
    }
    const std::string name = args.String();
    const TProperty* property = nullptr;
    for (const TProperty& p : found->Properties)
        if (name == p.Name) property = &p;
    if (!property) {
        DBus().message_unref(reply);
        return errorReply(message, errorUnknownProperty, "no property " + name + " in " + interfaceName);
    }
    if (member == "Get") {
        call.Out.Open(DBUS_TYPE_VARIANT, property->Type, [&](TWriter& v) { property->Get(call, v); });
        return reply;
    }
    // Set: only the registry's application id can be written.
    DBus().message_unref(reply);
    if (!object.Control && name == "Id") {
        DBusMessageIter iter;
        DBusMessageIter variant;
        DBus().message_iter_init(message, &iter);
        // Steps over the interface and property names to the third argument, the variant. Dispatch
        // has checked for "ssv", so it is there.
        DBus().message_iter_next(&iter);
        DBus().message_iter_next(&iter);
        DBus().message_iter_recurse(&iter, &variant);
        // The outer signature says only that there is a variant, not what it holds. get_basic
        // writes whatever type is inside, so anything but an int32 must be turned away before it
        // is stored in FApplicationId.
        if (DBus().message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32)
            return errorReply(message, errorInvalidArgs, "Id is an int32");
        DBus().message_iter_get_basic(&variant, &FApplicationId);
        return DBus().message_new_method_return(message);
    }
    return errorReply(message, errorReadOnly, name + " is read-only");
}

DBusMessage* TAtspiTree::Introspect(DBusMessage* message, const TObject& object) {
    std::string xml =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
    // One argument element per complete type of a signature.
    auto arguments = [&](const char* signature, const char* direction) {
        DBusSignatureIter it;
        // An empty signature has no complete type to read, and the do loop below would handle one
        // before testing.
        if (!*signature) return;
        DBus().signature_iter_init(&it, signature);
        do {
            // Splits at complete types: "a{ss}ii" becomes three arguments, while "(so)" stays one.
            // libdbus allocates each string, so it is given back through its own free.
            char* type = DBus().signature_iter_get_signature(&it);
            xml += std::string("      <arg direction=\"") + direction + "\" type=\"" + type + "\"/>\n";
            DBus().free(type);
        } while (DBus().signature_iter_next(&it));
    };
    for (const TInterface* i : InterfacesOf(object)) {
        xml += std::string("  <interface name=\"") + i->Name + "\">\n";
        for (const TMethod& m : i->Methods) {
            xml += std::string("    <method name=\"") + m.Name + "\">\n";
            arguments(m.In, "in");
            arguments(m.Out, "out");
            xml += "    </method>\n";
        }
        for (const TProperty& p : i->Properties) {
            // Must agree with the Set branch of HandleProperties, which accepts the root's Id and
            // refuses the rest.
            const bool writable = (std::strcmp(p.Name, "Id") == 0 && !object.Control);
            xml += std::string("    <property name=\"") + p.Name + "\" type=\"" + p.Type + "\" access=\"" +
                   (writable ? "readwrite" : "read") + "\"/>\n";
        }
        xml += "  </interface>\n";
    }
    xml += "</node>\n";
    DBusMessage* reply = DBus().message_new_method_return(message);
    TWriter(reply).String(xml);
    return reply;
}

void TAtspiTree::RunPendingActions() {
    // An action may free controls or ask for more actions: take the list first.
    const auto actions = std::exchange(FPendingActions, {});
    for (const auto& [path, index] : actions) {
        // Looked up again for each entry, because an earlier action in this list may have
        // destroyed the control of a later one.
        TObject* object = Find(path.c_str());
        if (!object || !object->Control) continue;  // freed since the call
        TControl* control = object->Control;
        FApplication.Guarded([control, index = index] { control->DoAccessibleAction(index); });
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Events
//-----------------------------------------------------------------------------

void TAtspiTree::SendEvent(const std::string& path, const char* interface, const char* member,
                           const std::string& detail, int32_t detail1, int32_t detail2,
                           const std::function<void(void*)>& appendData) {
    DBusMessage* signal = DBus().message_new_signal(path.c_str(), interface, member);
    if (!signal) return;
    // AT-SPI events share one form: a detail string, two integers, a variant and a map of
    // properties. The order of the appends below is that signature, siiva{sv}.
    TWriter w(signal);
    w.String(detail);
    w.Int(detail1);
    w.Int(detail2);
    // The callback gets the TWriter as a void pointer and must write exactly one variant. Without
    // a callback an integer 0 fills the place, as the signature needs a value there.
    if (appendData)
        appendData(&w);
    else
        w.Open(DBUS_TYPE_VARIANT, "i", [](TWriter& v) { v.Int(0); });
    w.Open(DBUS_TYPE_ARRAY, "{sv}", [](TWriter&) {});
    // FSend does not take over the message: it is released right after, so a sender that wants to
    // keep it must hold a reference of its own.
    FSend(signal);
    DBus().message_unref(signal);
}

uint32_t TAtspiTree::SendStateChanges(TObject& object) {
    // The object must have a control; the root is never passed here.
    const TAccessibleDescription d = object.Control->AccessibleDescription();
    // The bits that differ. With Enabled and Focused stored and only Enabled now, just Focused is
    // left, and one event "focused" with 0 goes out. The new states are stored before events are
    // sent, so the same change is not told twice.
    const uint32_t changed = d.States ^ object.States;
    object.States = d.States;
    const std::string path = PathOf(object.Control);
    // A state with no AT-SPI state of its own (a paused gauge) is told in
    // the description, which screen readers speak after the name.
    if (d.Description != object.Description) {
        object.Description = d.Description;
        SendEvent(path, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-description", 0, 0, [&](void* w) {
            static_cast<TWriter*>(w)->Open(DBUS_TYPE_VARIANT, "s", [&](TWriter& v) { v.String(d.Description); });
        });
    }
    for (const auto& s : stateNames) {
        if (!(changed & uint32_t(s.State))) continue;
        SendEvent(path, "org.a11y.atspi.Event.Object", "StateChanged", s.Name, d.Has(s.State) ? 1 : 0, 0, nullptr);
        if (s.State == TAccessibleState::Busy)
            SendEvent(path, "org.a11y.atspi.Event.Object", "StateChanged", "indeterminate", d.Has(s.State) ? 1 : 0, 0,
                      nullptr);
    }
    // Screen readers say nothing of a busy progress bar (Orca takes no note
    // of busy or indeterminate ones); GTK's and Qt's bars are heard again
    // when they leave it, by a value event, and so is ours.
    if ((changed & uint32_t(TAccessibleState::Busy)) && !d.Has(TAccessibleState::Busy) && d.HasValue)
        QueueValueEvent(path);
    return changed;
}

void TAtspiTree::AccessibleChanged(TControl& control, TAccessibleChange change) {
    // Must be read before Register, which makes the control known.
    const bool known = FPaths.count(&control) != 0;
    TObject& object = Register(control);
    const std::string path = PathOf(&control);
    // A window made after the start is first heard of at its first change
    // (its caption, its showing): it joins the application's root then.
    if (!known && object.Window) {
        // The index is the window's place among the root's children as clients would count them
        // now. A window that the application does not list is registered but not announced.
        const auto windows = Children(FObjects[RootPath]);
        const auto at = std::find(windows.begin(), windows.end(), &control);
        if (at != windows.end())
            SendEvent(RootPath, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", int32_t(at - windows.begin()), 0,
                      [&](void* w) {
                          static_cast<TWriter*>(w)->Open(DBUS_TYPE_VARIANT, "(so)",
                                                         [&](TWriter& v) { v.Reference(FBusName, path); });
                      });
    }
    switch (change) {
    case TAccessibleChange::Name: {
        const std::string name = control.AccessibleDescription().Name;
        // A report that leaves the name as it was last told sends nothing.
        if (name == object.Name) return;
        object.Name = name;
        SendEvent(path, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0, 0, [&](void* w) {
            static_cast<TWriter*>(w)->Open(DBUS_TYPE_VARIANT, "s", [&](TWriter& v) { v.String(name); });
        });
        return;
    }
    case TAccessibleChange::States:
        SendStateChanges(object);
        return;
    case TAccessibleChange::Value:
        // Only noted here; the value is read when the timer fires.
        QueueValueEvent(path);
        return;
    case TAccessibleChange::Activated:
        if (auto* window = dynamic_cast<TWinControl*>(&control)) AnnounceActivation(*window);
        return;
    case TAccessibleChange::Deactivated:
        SendEvent(path, "org.a11y.atspi.Event.Window", "Deactivate", "", 0, 0, nullptr);
        SendStateChanges(object);
        return;
    }
}

void TAtspiTree::QueueValueEvent(const std::string& path) {
    // A path is listed once however often its value changes. A gauge going 10, 11, 12 within one
    // interval sends a single event, with 12. A timer that is already running is left alone, so
    // steady changes cannot keep pushing the event back.
    if (std::find(FValueChanged.begin(), FValueChanged.end(), path) == FValueChanged.end()) FValueChanged.push_back(path);
    if (!FValueTimer->Enabled()) FValueTimer->SetEnabled(true);
}

void TAtspiTree::SendValueEvents() {
    // Stopped before the events go out, which makes it fire once for each batch; the next change
    // starts it again.
    FValueTimer->SetEnabled(false);
    // Taking the list first keeps the loop valid if sending an event leads to a new entry.
    for (const std::string& path : std::exchange(FValueChanged, {})) {
        const TObject* object = Find(path.c_str());
        if (!object || !object->Control) continue;
        const double value = object->Control->AccessibleDescription().CurrentValue;
        SendEvent(path, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-value", 0, 0, [&](void* w) {
            static_cast<TWriter*>(w)->Open(DBUS_TYPE_VARIANT, "d", [&](TWriter& v) { v.Double(value); });
        });
    }
}

void TAtspiTree::ChildrenChanged(TControl& parent, TControl& child, bool added, int32_t index) {
    const std::string parentPath = PathOf(&parent);
    if (parentPath.empty()) return;  // a window we do not show (or one being destroyed)
    // Registered before its path is looked up, so an added child is always sent as a real
    // reference. A removed child may never have been registered; it is then sent as the null
    // reference, and the index alone tells which one left.
    if (added) Register(child);
    const std::string childPath = PathOf(&child);
    SendEvent(parentPath, "org.a11y.atspi.Event.Object", "ChildrenChanged", added ? "add" : "remove", index, 0,
              [&](void* w) {
                  static_cast<TWriter*>(w)->Open(DBUS_TYPE_VARIANT, "(so)", [&](TWriter& v) {
                      v.Reference(childPath.empty() ? "" : FBusName, childPath.empty() ? nullPath : childPath);
                  });
              });
}

void TAtspiTree::ControlDestroyed(TControl& control) {
    const auto it = FPaths.find(&control);
    if (it == FPaths.end()) return;
    // A copy, because erasing the map entry below destroys the string it refers to, and the path
    // is still needed for the event.
    const std::string path = it->second;
    const bool window = FObjects[path].Window;
    FObjects.erase(path);
    FPaths.erase(it);
    // A waiting value event is dropped with the control. Pending actions need no such step:
    // RunPendingActions looks each path up and skips those that are gone.
    std::erase(FValueChanged, path);
    // A window leaves the application's root; its index there is gone with it.
    if (window)
        SendEvent(RootPath, "org.a11y.atspi.Event.Object", "ChildrenChanged", "remove", -1, 0, [&](void* w) {
            static_cast<TWriter*>(w)->Open(DBUS_TYPE_VARIANT, "(so)",
                                           [&](TWriter& v) { v.Reference(FBusName, path); });
        });
}

}  // namespace gleam
