// A libFuzzer target for the accessibility bridge's message handlers: the
// input is a program of method calls (any path, interface, member and
// arguments of any types a bus can carry) mixed with changes to the
// controls (freeing and re-creating the check box, texts of any bytes, the
// gauge's values, focus, the clock). What must hold: no crash and no
// sanitizer report, and every call that wants a reply gets one that libdbus
// can send (a valid message: libdbus aborts on invalid strings).

#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>

#include "platform/atspi/AtspiTree.h"
#include "support/TestHooks.h"

namespace gleam {
namespace {

// Turns the input bytes into steps against one long-lived form with a gauge and a check box. One
// reader is passed by reference through Step, Call and AppendArgument, so each choice continues
// where the last one stopped. Call builds a D-Bus message, hands it to the tree and checks the
// reply, while the other steps change the controls, run pending actions or pump messages. Object
// paths come from a shared list that also keeps those of freed boxes. The world outlives an input,
// so Restore has to follow its last step.
class TReader {
public:
    TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    bool AtEnd() const { return FPos >= FSize; }
    // Past the end this gives 0 without moving on, so a step that starts on the last byte can
    // still finish. Step reads at least one byte, which is what ends the loop over the input.
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // Lowest byte first; an input that ends early leaves the high bytes 0, so 01 02 and then the
    // end gives 0x0201 = 513.
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // The first byte modulo 24 is the length: 25 asks for 1 byte and 23 is the longest. The bytes
    // are raw, with NUL and broken UTF-8 possible, so text meant for a message has to go through
    // busString first.
    std::string Bytes() {
        std::string s;
        for (size_t n = Byte() % 24; n > 0 && !AtEnd(); --n) s += char(Byte());
        return s;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

// Strings a bus delivers are valid UTF-8 without NUL: keep the printable
// ASCII bytes.
std::string busString(std::string s) {
    std::string out;
    for (char c : s)
        if (c >= 0x20 && c < 0x7F) out += c;
    return out;
}

// The nullptr entry makes a method call that names no interface, which D-Bus allows. Code that
// uses the list for anything else has to handle it.
const char* const interfaces[] = {
    "org.a11y.atspi.Accessible", "org.a11y.atspi.Application", "org.a11y.atspi.Component",
    "org.a11y.atspi.Action",     "org.a11y.atspi.Value",       "org.a11y.atspi.Text",
    "org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable", "org.freedesktop.DBus.Peer",
    "org.a11y.atspi.Cache",      "org.example.Nothing",        nullptr,
};

const char* const members[] = {
    "GetChildAtIndex", "GetChildren", "GetIndexInParent", "GetRelationSet", "GetRole", "GetRoleName",
    "GetLocalizedRoleName", "GetState", "GetAttributes", "GetApplication", "GetInterfaces", "GetLocale",
    "Contains", "GetAccessibleAtPoint", "GetExtents", "GetPosition", "GetSize", "GetLayer", "GetMDIZOrder",
    "GrabFocus", "GetAlpha", "SetExtents", "ScrollTo", "GetDescription", "GetName", "GetLocalizedName",
    "GetKeyBinding", "GetActions", "DoAction", "GetText", "GetCharacterAtOffset", "GetStringAtOffset",
    "GetTextAtOffset", "GetNSelections", "GetSelection", "GetAttributeRun", "GetDefaultAttributes", "Get",
    "GetAll", "Set", "Introspect", "Ping", "GetItems", "Nothing",
};

const char* const propertyNames[] = {
    "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "ToolkitName", "Version",
    "AtspiVersion", "Id", "NActions", "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue",
    "Text", "CharacterCount", "CaretOffset", "", "Nope",
};

// N comes from the array, so a list can grow without changes here, but one byte reaches its first
// 256 entries at most. With the 12 interfaces, byte 23 picks index 11, the nullptr.
template <class T, size_t N>
const T& pick(TReader& in, const T (&list)[N]) {
    return list[in.Byte() % N];
}

struct TWorld {
    THeadlessBackend Backend;
    TForm* Form = nullptr;
    TGleamGauge* Gauge = nullptr;
    TCheckBox* Box = nullptr;
    std::unique_ptr<TAtspiTree> Tree;
    std::vector<std::string> Paths;  // every path handed out, freed ones too
    uint32_t Serial = 0;

    TWorld() {
        Application.SetBackend(&Backend);
        Form = TComponent::Create<TForm>(&Application);
        Form->SetCaption("Fuzz");
        Form->SetClientSize(291, 66);
        Gauge = TComponent::Create<TGleamGauge>(Form);
        Gauge->SetName("GleamGauge1");
        Gauge->SetParent(Form);
        Gauge->SetBounds(8, 8, 273, 17);
        // Tree does not exist yet, so NewBox adds no path here; the constructor lists the box's
        // path itself further down.
        NewBox();
        // The handlers need no text drawn; fontconfig's own allocations
        // would only blur the leak checks.
        TTestHooks::SetFontsAvailable(false);
        Form->Show();
        Application.ProcessMessages();
        Tree = std::make_unique<TAtspiTree>(Application, ":1.2", [](DBusMessage* m) { CheckSendable(m); });
        Tree->Attach();
        // Restore relies on this layout: seven fixed entries with the check box's path at index 3.
        // Change its resize and index together with this list.
        Paths = {TAtspiTree::RootPath, Tree->PathOf(Form), Tree->PathOf(Gauge), Tree->PathOf(Box),
                 "/org/a11y/atspi/accessible/0", "/org/a11y/atspi/cache", "/"};
    }

    void NewBox() {
        Box = TComponent::Create<TCheckBox>(Form);
        Box->SetCaption("Marquee mode");
        Box->SetBounds(8, 31, 97, 17);
        // Box is read through this when the handler runs, so it is the current box and not a
        // captured pointer to an earlier one.
        Box->OnClick = [this](TComponent*) { Gauge->SetMarquee(Box->Checked()); };
        Box->SetParent(Form);
        if (Tree) Paths.push_back(Tree->PathOf(Box));
    }

    // A message that libdbus could not send would abort there; marshalling
    // checks the same.
    static void CheckSendable(DBusMessage* message) {
        // A connection gives each message its serial as it sends it.
        DBusMessage* m = dbus_message_copy(message);
        // The copy starts with serial 0, which is invalid on the wire and would make a good
        // message fail to demarshal. Setting it on the copy leaves the caller's message unchanged.
        if (dbus_message_get_serial(m) == 0) dbus_message_set_serial(m, 1);
        char* bytes = nullptr;
        int length = 0;
        if (!dbus_message_marshal(m, &bytes, &length)) std::abort();
        dbus_message_unref(m);
        DBusError error;
        dbus_error_init(&error);
        // Demarshalling runs libdbus's validation over the bytes, so a malformed header or body
        // gives null here, with the reason in error.
        DBusMessage* back = dbus_message_demarshal(bytes, length, &error);
        if (!back) {
            std::fprintf(stderr, "an unsendable message: %s\n", error.message);
            std::abort();
        }
        dbus_message_unref(back);
        dbus_free(bytes);
    }

    // Adds at most one argument, its kind chosen by the next byte. Once the input has ended that
    // byte is 0, so the remaining arguments become the int32 value 0.
    void AppendArgument(TReader& in, DBusMessageIter* it, int depth) {
        switch (in.Byte() % 9) {
        case 0: {
            const int32_t v = int32_t(in.Word());
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v);
            break;
        }
        case 1: {
            const uint32_t v = in.Word() % 8;
            dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
            break;
        }
        case 2: {
            const std::string s = busString(in.Bytes());
            // libdbus wants the address of the char pointer, not the pointer itself, and copies
            // the text, so s may go away after the append.
            const char* p = s.c_str();
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
            break;
        }
        case 3: {
            const char* p = pick(in, interfaces);
            // A D-Bus string cannot be null, so the list's nullptr entry is sent as an empty
            // string.
            if (!p) p = "";
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
            break;
        }
        case 4: {
            const char* p = pick(in, propertyNames);
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
            break;
        }
        case 5: {
            // Gives fractions of both signs, always finite: the word 10 becomes about 1.43 and
            // 0xFFFFFFF9, which is -7, becomes -1.
            const double v = double(int32_t(in.Word())) / 7;
            dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &v);
            break;
        }
        case 6: {
            // libdbus reads a whole dbus_bool_t through the pointer and accepts only 0 or 1, so a
            // C++ bool would be too small and an unmasked byte invalid.
            const dbus_bool_t v = in.Byte() & 1;
            dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &v);
            break;
        }
        case 7: {
            if (depth > 2) break;
            static const char* const types[] = {"i", "s", "d", "u"};
            const char* type = types[in.Byte() % 4];
            DBusMessageIter v;
            dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, type, &v);
            if (type[0] == 'i' || type[0] == 'u') {
                // The same 32 bits serve both types: 0xFFFFFFFF is -1 as "i" and 4294967295 as
                // "u". The appended type has to match the signature the variant was opened with.
                const int32_t x = int32_t(in.Word());
                dbus_message_iter_append_basic(&v, type[0] == 'i' ? DBUS_TYPE_INT32 : DBUS_TYPE_UINT32, &x);
            } else if (type[0] == 's') {
                const std::string s = busString(in.Bytes());
                const char* p = s.c_str();
                dbus_message_iter_append_basic(&v, DBUS_TYPE_STRING, &p);
            } else {
                const double d = double(in.Word());
                dbus_message_iter_append_basic(&v, DBUS_TYPE_DOUBLE, &d);
            }
            dbus_message_iter_close_container(it, &v);
            break;
        }
        case 8: {
            const std::string path = Paths[in.Byte() % Paths.size()];
            const char* p = path.c_str();
            const char* name = ":1.2";
            DBusMessageIter s;
            // A struct is opened with a null signature, as its type follows from the fields
            // appended: here a bus name and an object path. It must be closed before anything more
            // is appended to the outer iterator.
            dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
            dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &name);
            dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &p);
            dbus_message_iter_close_container(it, &s);
            break;
        }
        }
    }

    void Call(TReader& in) {
        const std::string path = Paths[in.Byte() % Paths.size()];
        const char* interface = pick(in, interfaces);
        const char* member = pick(in, members);
        DBusMessage* call = dbus_message_new_method_call(":1.2", path.c_str(), interface, member);
        // Incremented before use because 0 is no valid serial, and a reply has to carry the serial
        // of its call.
        dbus_message_set_serial(call, ++Serial);
        // Bytes 0, 16, 32 and so on ask for no reply, as does an input that has ended. A reply
        // that comes anyway is still checked and released below.
        const bool noReply = (in.Byte() % 16) == 0;
        dbus_message_set_no_reply(call, noReply);
        DBusMessageIter it;
        dbus_message_iter_init_append(call, &it);
        for (int n = in.Byte() % 5; n > 0; --n) AppendArgument(in, &it, 0);
        DBusMessage* reply = Tree->Handle(call);
        if (!noReply && !reply) {
            std::fprintf(stderr, "no reply to %s.%s on %s\n", interface ? interface : "", member, path.c_str());
            std::abort();
        }
        if (reply) {
            CheckSendable(reply);
            dbus_message_unref(reply);
        }
        dbus_message_unref(call);
    }

    void Step(TReader& in) {
        switch (in.Byte() % 12) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: Call(in); break;
        case 5: Tree->RunPendingActions(); break;
        case 6:
            if (Box) {
                TComponent::Free(Box);
                // Step and Restore tell from the null pointer that a new box is needed. The freed
                // box's path stays in Paths, so later calls can still name it.
                Box = nullptr;
            } else {
                NewBox();
            }
            break;
        case 7: Gauge->SetPosTextPrefix(in.Bytes()); break;
        case 8: Gauge->SetShowPosText(in.Byte() & 1); break;
        case 9: Gauge->SetPosition(int32_t(in.Word())); break;
        case 10: {
            // Moves the clock by 0 to 1020 in steps of 4; the pump after it then handles what has
            // come due.
            Backend.Advance(in.Byte() * 4);
            Application.ProcessMessages();
            break;
        }
        case 11: {
            TBackendEvent e;
            e.Kind = in.Byte() & 1 ? TBackendEvent::TKind::FocusGained : TBackendEvent::TKind::FocusLost;
            e.Window = Form->Handle();
            Backend.Post(e);
            Application.ProcessMessages();
            break;
        }
        }
    }

    // Back to the start for the next input.
    void Restore() {
        // Runs first, so that actions left by this input act before the controls are reset and not
        // during the next input.
        Tree->RunPendingActions();
        if (!Box) NewBox();
        // The handler is taken off so that unchecking the box cannot reach SetMarquee through it;
        // the marquee is switched off explicitly below.
        Box->OnClick = nullptr;
        Box->SetChecked(false);
        Box->OnClick = [this](TComponent*) { Gauge->SetMarquee(Box->Checked()); };
        Gauge->SetMarquee(false);
        Gauge->SetShowPosText(false);
        Gauge->SetPosTextPrefix("");
        Gauge->SetPosition(0);
        Tree->SendValueEvents();
        // The list starts with seven entries and only grows during an input, so this cuts off the
        // added paths. Index 3 is then refreshed, since the box may not be the one it named.
        Paths.resize(7);
        Paths[3] = Tree->PathOf(Box);
    }
};

}  // namespace
}  // namespace gleam

namespace {
gleam::TWorld& world() {
    static gleam::TWorld instance;
    return instance;
}
}  // namespace

// The world is built before the first input: fontconfig keeps what it
// allocates while it reads its configuration, which must not count as the
// first input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The :: is needed because the local variable already hides the function of the same name
    // inside its own initializer.
    gleam::TWorld& world = ::world();
    gleam::TReader in(data, size);
    while (!in.AtEnd()) world.Step(in);
    world.Restore();
    return 0;
}
