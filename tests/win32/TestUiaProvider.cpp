// The UI Automation provider's answers, its COM methods called directly on
// the elements of the demo's form in a real Win32 window: the tree, the
// patterns, the bounds in screen pixels, reference counts, elements that
// outlive their control or the bridge, and calls from another thread.

#include <windows.h>

#include <gtest/gtest.h>

#include "demo/main.h"
#include "platform/backends/win32/UiaBridge.h"
#include "platform/backends/win32/UiaElement.h"
#include "platform/backends/win32/Win32Backend.h"
#include "support/TestHooks.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <functional>
#include <utility>
#include <vector>

#include <gleamgauge/platform/core/Application.h>

namespace gleam {
namespace {

// The element's reference count, unchanged.
ULONG references(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// A reference handed out by a call, released with the holder.
template <class I>
struct TRef {
    I* P = nullptr;
    TRef() = default;
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
    ~TRef() {
        if (P) P->Release();
    }
    I** operator&() { return &P; }
    I* operator->() const { return P; }
    explicit operator bool() const { return P != nullptr; }
};

// One shown form for the whole suite (Wine takes two seconds to take a
// shown window off the screen); each test has a bridge of its own and leaves
// the form as it found it.
class UiaProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TTestHooks::ResetApplication();
        Backend = new TWin32Backend();
        Application.SetBackend(Backend);
        Application.CreateForm(Form1);
        Form1->Show();
        Application.ProcessMessages();
    }
    static void TearDownTestSuite() {
        TTestHooks::ResetApplication();
        delete Backend;
        Backend = nullptr;
    }
    void SetUp() override {
        Bridge = std::make_unique<TUiaBridge>(Application);
        Root = Bridge->WindowElement(Form1->Handle());
        ASSERT_NE(Root, nullptr);
        Window = Backend->NativeHandle(Form1->Handle());
        ASSERT_NE(Window, nullptr);
    }
    void TearDown() override { Bridge.reset(); }

    static int32_t IntProperty(IRawElementProviderSimple* element, PROPERTYID id) {
        VARIANT v;
        EXPECT_EQ(element->GetPropertyValue(id, &v), S_OK);
        EXPECT_EQ(v.vt, VT_I4) << "property " << id;
        return v.vt == VT_I4 ? v.lVal : -1;
    }
    static std::wstring StringProperty(IRawElementProviderSimple* element, PROPERTYID id) {
        VARIANT v;
        EXPECT_EQ(element->GetPropertyValue(id, &v), S_OK);
        std::wstring text = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : L"";
        VariantClear(&v);
        return text;
    }
    static VARTYPE PropertyType(IRawElementProviderSimple* element, PROPERTYID id) {
        VARIANT v;
        EXPECT_EQ(element->GetPropertyValue(id, &v), S_OK);
        const VARTYPE type = v.vt;
        VariantClear(&v);
        return type;
    }
    TUiaElement* Gauge() { return Bridge->ElementFor(*Form1->GleamGauge1); }
    TUiaElement* Box() { return Bridge->ElementFor(*Form1->CheckBox1); }
    // Where the client area's top left corner is on the screen.
    POINT Origin() const {
        POINT origin{0, 0};
        ClientToScreen(Window, &origin);
        return origin;
    }

    static inline TWin32Backend* Backend = nullptr;
    std::unique_ptr<TUiaBridge> Bridge;
    TUiaElement* Root = nullptr;
    HWND Window = nullptr;
};

TEST_F(UiaProviderTest, TheWindowHoldsTheGaugeThenTheBoxAsItsFragment) {
    EXPECT_EQ(IntProperty(Root, UIA_ControlTypePropertyId), 50032);  // UIA_WindowControlTypeId
    EXPECT_EQ(StringProperty(Root, UIA_NamePropertyId), L"GleamGauge v1.5");
    EXPECT_EQ(IntProperty(Gauge(), UIA_ControlTypePropertyId), 50012);  // ProgressBar
    EXPECT_EQ(IntProperty(Box(), UIA_ControlTypePropertyId), 50002);    // CheckBox
    EXPECT_EQ(StringProperty(Box(), UIA_NamePropertyId), L"Marquee mode");
    EXPECT_EQ(StringProperty(Box(), UIA_AutomationIdPropertyId), L"CheckBox1");

    struct Step {
        IRawElementProviderFragment* From;
        NavigateDirection Direction;
        IRawElementProviderFragment* To;
    };
    const Step steps[] = {
        {Root, NavigateDirection_FirstChild, Gauge()},      {Root, NavigateDirection_LastChild, Box()},
        {Gauge(), NavigateDirection_NextSibling, Box()},    {Box(), NavigateDirection_PreviousSibling, Gauge()},
        {Box(), NavigateDirection_NextSibling, nullptr},    {Gauge(), NavigateDirection_PreviousSibling, nullptr},
        {Box(), NavigateDirection_Parent, Root},            {Root, NavigateDirection_Parent, nullptr},
        {Root, NavigateDirection_NextSibling, nullptr},     {Gauge(), NavigateDirection_FirstChild, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Direction);
        TRef<IRawElementProviderFragment> found;
        EXPECT_EQ(step.From->Navigate(step.Direction, &found), S_OK);
        EXPECT_EQ(found.P, step.To);
    }
    TRef<IRawElementProviderFragmentRoot> root;
    EXPECT_EQ(Box()->get_FragmentRoot(&root), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IRawElementProviderSimple*>(Root)),
              static_cast<IUnknown*>(static_cast<IRawElementProviderSimple*>(static_cast<TUiaElement*>(root.P))));

    // Only the window's element is a fragment root, and it takes its runtime
    // id from its window; the controls have ids of their own.
    TRef<IUnknown> none;
    EXPECT_EQ(Gauge()->QueryInterface(__uuidof(IRawElementProviderFragmentRoot), reinterpret_cast<void**>(&none)),
              E_NOINTERFACE);
    EXPECT_EQ(none.P, nullptr);
    SAFEARRAY* id = nullptr;
    EXPECT_EQ(Root->GetRuntimeId(&id), S_OK);
    EXPECT_EQ(id, nullptr);
    ASSERT_EQ(Box()->GetRuntimeId(&id), S_OK);
    ASSERT_NE(id, nullptr);
    LONG first = 0, at = 0;
    SafeArrayGetElement(id, &at, &first);
    EXPECT_EQ(first, 3);  // UiaAppendRuntimeId
    SafeArrayDestroy(id);
}

TEST_F(UiaProviderTest, WmGetObjectReturnsTheWindowsElementOnlyForUiAutomation) {
    EXPECT_NE(SendMessageW(Window, WM_GETOBJECT, 0, LPARAM(-25)), 0);  // UiaRootObjectId
    // Without a bridge the window has no element.
    Bridge.reset();
    EXPECT_EQ(SendMessageW(Window, WM_GETOBJECT, 0, LPARAM(-25)), 0);
}

TEST_F(UiaProviderTest, TheGaugeIsAReadOnlyRangeUntilItIsBusyAndTheBoxTogglesIt) {
    TRef<IUnknown> pattern;
    ASSERT_EQ(Gauge()->GetPatternProvider(UIA_RangeValuePatternId, &pattern), S_OK);
    ASSERT_TRUE(pattern);
    TRef<IRangeValueProvider> range;
    ASSERT_EQ(pattern->QueryInterface(__uuidof(IRangeValueProvider), reinterpret_cast<void**>(&range)), S_OK);
    double value = -1, minimum = -1, maximum = -1;
    BOOL readOnly = FALSE;
    EXPECT_EQ(range->get_Value(&value), S_OK);
    EXPECT_EQ(range->get_Minimum(&minimum), S_OK);
    EXPECT_EQ(range->get_Maximum(&maximum), S_OK);
    EXPECT_EQ(range->get_IsReadOnly(&readOnly), S_OK);
    EXPECT_EQ(value, 25);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 50);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(range->SetValue(10), HRESULT(0x80131509));  // UIA_E_INVALIDOPERATION
    EXPECT_EQ(Form1->GleamGauge1->Position(), 25);
    EXPECT_EQ(IntProperty(Gauge(), UIA_OrientationPropertyId), 1);  // horizontal
    TRef<IUnknown> noToggle;
    EXPECT_EQ(Gauge()->GetPatternProvider(UIA_TogglePatternId, &noToggle), S_OK);
    EXPECT_FALSE(noToggle);

    TRef<IUnknown> boxPattern;
    ASSERT_EQ(Box()->GetPatternProvider(UIA_TogglePatternId, &boxPattern), S_OK);
    TRef<IToggleProvider> toggle;
    ASSERT_EQ(boxPattern->QueryInterface(__uuidof(IToggleProvider), reinterpret_cast<void**>(&toggle)), S_OK);
    uia::ToggleState state = uia::ToggleState_Indeterminate;
    EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
    EXPECT_EQ(state, uia::ToggleState_Off);

    // The click runs in the loop's next round, as the user's would: the box
    // ticks and its handler starts the marquee.
    EXPECT_EQ(toggle->Toggle(), S_OK);
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    Application.ProcessMessages();
    EXPECT_TRUE(Form1->CheckBox1->Checked());
    EXPECT_TRUE(Form1->GleamGauge1->Marquee());
    EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
    EXPECT_EQ(state, uia::ToggleState_On);

    // A busy bar has no value to tell, as Windows' marquee bars have none.
    TRef<IUnknown> busy;
    EXPECT_EQ(Gauge()->GetPatternProvider(UIA_RangeValuePatternId, &busy), S_OK);
    EXPECT_FALSE(busy);
    EXPECT_EQ(StringProperty(Gauge(), UIA_ItemStatusPropertyId), L"Busy");
    EXPECT_EQ(PropertyType(Gauge(), UIA_RangeValueValuePropertyId), VT_EMPTY);

    EXPECT_EQ(toggle->Toggle(), S_OK);
    Application.ProcessMessages();
    EXPECT_FALSE(Form1->GleamGauge1->Marquee());
    TRef<IUnknown> again;
    EXPECT_EQ(Gauge()->GetPatternProvider(UIA_RangeValuePatternId, &again), S_OK);
    EXPECT_TRUE(again);
    EXPECT_EQ(PropertyType(Gauge(), UIA_ItemStatusPropertyId), VT_EMPTY);

    // A disabled box is not toggled.
    Form1->CheckBox1->SetEnabled(false);
    EXPECT_EQ(toggle->Toggle(), HRESULT(0x80040200));  // UIA_E_ELEMENTNOTENABLED
    Application.ProcessMessages();
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    Form1->CheckBox1->SetEnabled(true);
}

TEST_F(UiaProviderTest, BoundsAreInScreenPixelsAndPointsFindTheirControl) {
    const POINT o = Origin();
    struct Case {
        TUiaElement* Element;
        UiaRect Expected;
    };
    // The stored form: the gauge at (8, 8), 273 x 17; the box at (8, 31), 97 x 17.
    const Case cases[] = {
        {Gauge(), {double(o.x + 8), double(o.y + 8), 273, 17}},
        {Box(), {double(o.x + 8), double(o.y + 31), 97, 17}},
    };
    for (const Case& c : cases) {
        UiaRect rect{};
        EXPECT_EQ(c.Element->get_BoundingRectangle(&rect), S_OK);
        EXPECT_EQ(rect.left, c.Expected.left);
        EXPECT_EQ(rect.top, c.Expected.top);
        EXPECT_EQ(rect.width, c.Expected.width);
        EXPECT_EQ(rect.height, c.Expected.height);
    }
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(Window, &outer));
    UiaRect window{};
    EXPECT_EQ(Root->get_BoundingRectangle(&window), S_OK);
    EXPECT_EQ(window.left, outer.left);
    EXPECT_EQ(window.width, outer.right - outer.left);

    struct Hit {
        double X, Y;
        IRawElementProviderFragment* Expected;
    };
    const Hit hits[] = {
        {o.x + 8.0, o.y + 8.0, Gauge()},           // the gauge's first pixel
        {o.x + 280.5, o.y + 24.0, Gauge()},        // its last
        {o.x + 8.0, o.y + 25.0, Root},             // just below it: the form
        {o.x + 104.0, o.y + 47.0, Box()},          // the box's last pixel
        {o.x - 1.0, o.y + 8.0, nullptr},           // outside the client area
    };
    for (const Hit& hit : hits) {
        SCOPED_TRACE(hit.X - o.x);
        TRef<IRawElementProviderFragment> found;
        EXPECT_EQ(Root->ElementProviderFromPoint(hit.X, hit.Y, &found), S_OK);
        EXPECT_EQ(found.P, hit.Expected);
    }
    // A hidden control has no place on the screen.
    Form1->CheckBox1->SetVisible(false);
    UiaRect hidden{1, 1, 1, 1};
    EXPECT_EQ(Box()->get_BoundingRectangle(&hidden), S_OK);
    EXPECT_EQ(hidden.width, 0);
    EXPECT_EQ(hidden.height, 0);
    Form1->CheckBox1->SetVisible(true);
}

TEST_F(UiaProviderTest, FocusIsTheFocusedControls) {
    Form1->SetFocusedControl(Form1->CheckBox1);
    TRef<IRawElementProviderFragment> focused;
    EXPECT_EQ(Root->GetFocus(&focused), S_OK);
    EXPECT_EQ(focused.P, Box());
    VARIANT has;
    EXPECT_EQ(Box()->GetPropertyValue(UIA_HasKeyboardFocusPropertyId, &has), S_OK);
    EXPECT_EQ(has.vt, VT_BOOL);
    EXPECT_EQ(has.boolVal, VARIANT_TRUE);
    // The gauge takes no focus.
    EXPECT_EQ(Gauge()->SetFocus(), HRESULT(0x80040204));  // UIA_E_NOTSUPPORTED
}

TEST_F(UiaProviderTest, ReferencesAreExactOnEveryPath) {
    TUiaElement* gauge = Gauge();
    EXPECT_EQ(references(static_cast<IRawElementProviderSimple*>(gauge)), 1u) << "the bridge's only";
    {
        TRef<IRawElementProviderFragment> found;
        ASSERT_EQ(Root->Navigate(NavigateDirection_FirstChild, &found), S_OK);
        EXPECT_EQ(references(found.P), 2u);
        TRef<IUnknown> pattern;
        ASSERT_EQ(gauge->GetPatternProvider(UIA_RangeValuePatternId, &pattern), S_OK);
        EXPECT_EQ(references(pattern.P), 3u);
    }
    // Answers without an object, and refused interfaces, take none.
    TRef<IUnknown> none;
    EXPECT_EQ(gauge->GetPatternProvider(UIA_InvokePatternId, &none), S_OK);
    EXPECT_EQ(gauge->QueryInterface(__uuidof(IToggleProvider), reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    TRef<IRawElementProviderFragment> nothing;
    EXPECT_EQ(gauge->Navigate(NavigateDirection_PreviousSibling, &nothing), S_OK);
    EXPECT_EQ(gauge->get_FragmentRoot(nullptr), E_POINTER);
    EXPECT_EQ(references(static_cast<IRawElementProviderSimple*>(gauge)), 1u);
}

TEST_F(UiaProviderTest, AnElementOutlivingItsControlOrTheBridgeIsNotAvailable) {
    constexpr HRESULT gone = HRESULT(0x80040201);  // UIA_E_ELEMENTNOTAVAILABLE
    auto* extra = TComponent::Create<TCheckBox>(Form1);
    extra->SetParent(Form1);
    extra->SetCaption("Extra");
    IRawElementProviderSimple* box = Bridge->ElementFor(*extra);
    box->AddRef();  // as a client would hold it
    TComponent::Free(extra);
    VARIANT name;
    EXPECT_EQ(box->GetPropertyValue(UIA_NamePropertyId, &name), gone);
    EXPECT_EQ(name.vt, VT_EMPTY);
    IUnknown* pattern = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(box->GetPatternProvider(UIA_TogglePatternId, &pattern), gone);
    EXPECT_EQ(pattern, nullptr);
    uia::ToggleState state;
    EXPECT_EQ(static_cast<TUiaElement*>(box)->get_ToggleState(&state), gone);
    EXPECT_EQ(static_cast<TUiaElement*>(box)->Toggle(), gone);
    // The window's fragment goes on without it.
    TRef<IRawElementProviderFragment> last;
    EXPECT_EQ(Root->Navigate(NavigateDirection_LastChild, &last), S_OK);
    EXPECT_EQ(last.P, Box());
    // The bridge let go of it: the client's reference is the last.
    EXPECT_EQ(box->Release(), 0u);

    IRawElementProviderSimple* root = Root;
    root->AddRef();
    Bridge.reset();
    EXPECT_EQ(root->GetPropertyValue(UIA_NamePropertyId, &name), gone);
    UiaRect rect;
    EXPECT_EQ(static_cast<TUiaElement*>(root)->get_BoundingRectangle(&rect), gone);
    EXPECT_EQ(root->Release(), 0u);
}

TEST_F(UiaProviderTest, CallsFromAnotherThreadAreServedOnTheGuiThread) {
    IRangeValueProvider* range = Gauge();
    std::atomic<bool> done{false};
    double value = -1;
    HRESULT answer = E_FAIL;
    std::thread client([&] {
        answer = range->get_Value(&value);
        done = true;
    });
    // The GUI thread serves the call while it waits for messages.
    for (int round = 0; round < 500 && !done; ++round) {
        TBackendEvent event;
        Backend->WaitEvent(event, 10);
    }
    client.join();
    EXPECT_EQ(answer, S_OK);
    EXPECT_EQ(value, 25);
}

// What the bridge tells UI Automation, through functions of the test's own.
struct TTold {
    IRawElementProviderSimple* Element;
    std::string What;  // "<property id> <before>><after>", "focus", "disconnect"
};
std::vector<TTold> told;
bool clientsListen = true;

std::string textOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_BOOL: return v.boolVal ? "1" : "0";
    case VT_I4: return std::to_string(v.lVal);
    case VT_R8: return std::to_string(int(v.dblVal));
    case VT_BSTR: {
        std::string text;
        for (const wchar_t* c = v.bstrVal; c && *c; ++c) text += char(*c);
        return text;
    }
    default: return "";
    }
}

uia::TApi recordingApi() {
    uia::TApi api;
    api.ClientsAreListening = []() -> BOOL { return clientsListen; };
    api.RaiseAutomationPropertyChangedEvent = [](IRawElementProviderSimple* element, PROPERTYID id, VARIANT before,
                                                 VARIANT after) -> HRESULT {
        told.push_back({element, std::to_string(id) + " " + textOf(before) + ">" + textOf(after)});
        return S_OK;
    };
    api.RaiseAutomationEvent = [](IRawElementProviderSimple* element, EVENTID) -> HRESULT {
        told.push_back({element, "focus"});
        return S_OK;
    };
    api.RaiseStructureChangedEvent = [](IRawElementProviderSimple* element, int change, int* id,
                                        int length) -> HRESULT {
        told.push_back({element, "structure " + std::to_string(change) + " " +
                                     (length == 2 ? std::to_string(id[0]) + "." + std::to_string(id[1]) : "?")});
        return S_OK;
    };
    api.DisconnectProvider = [](IRawElementProviderSimple* element) -> HRESULT {
        told.push_back({element, "disconnect"});
        return S_OK;
    };
    return api;
}

TEST_F(UiaProviderTest, ChangesOfReachedElementsAreToldWhileClientsListen) {
    static const uia::TApi api = recordingApi();
    Bridge = std::make_unique<TUiaBridge>(Application, api);
    Root = Bridge->WindowElement(Form1->Handle());
    told.clear();
    clientsListen = true;
    TGleamGauge& gauge = *Form1->GleamGauge1;
    TCheckBox& box = *Form1->CheckBox1;
    // No client has reached the gauge yet: nothing to tell.
    gauge.SetPosition(26);
    EXPECT_TRUE(told.empty());

    IRawElementProviderSimple* g = Bridge->ElementFor(gauge);
    IRawElementProviderSimple* b = Bridge->ElementFor(box);
    const auto saw = [&](IRawElementProviderSimple* element, const std::string& what) {
        for (const TTold& t : told)
            if (t.Element == element && t.What == what) return true;
        return false;
    };
    struct Step {
        const char* Does;
        std::function<void()> Change;
        std::vector<std::pair<IRawElementProviderSimple*, std::string>> Expected;
    };
    const Step steps[] = {
        {"the position", [&] { gauge.SetPosition(30); }, {{g, "30047 26>30"}}},  // RangeValue.Value
        // Busy: no RangeValue and the status "Busy"; no value while busy.
        {"the marquee", [&] { gauge.SetMarquee(true); }, {{g, "30033 1>0"}, {g, "30026 >Busy"}}},
        {"a busy position", [&] { gauge.SetPosition(31); }, {}},
        // Leaving it, the bar tells its value again.
        {"no marquee", [&] { gauge.SetMarquee(false); }, {{g, "30033 0>1"}, {g, "30026 Busy>"}, {g, "30047 31>31"}}},
        // Toggle.ToggleState; the box's handler starts the marquee.
        {"the tick", [&] { box.SetChecked(true); }, {{b, "30086 0>1"}, {g, "30033 1>0"}, {g, "30026 >Busy"}}},
        {"the untick",
         [&] { box.SetChecked(false); },
         {{b, "30086 1>0"}, {g, "30033 0>1"}, {g, "30026 Busy>"}, {g, "30047 31>31"}}},
        {"disabling", [&] { box.SetEnabled(false); }, {{b, "30010 1>0"}}},
        {"enabling", [&] { box.SetEnabled(true); }, {{b, "30010 0>1"}}},
        {"the caption", [&] { box.SetCaption("Band"); }, {{b, "30005 Marquee mode>Band"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Does);
        told.clear();
        step.Change();
        EXPECT_EQ(told.size(), step.Expected.size());
        for (const auto& [element, what] : step.Expected) EXPECT_TRUE(saw(element, what)) << what;
    }
    // Focus: the property, and the focus event.
    Form1->SetFocusedControl(nullptr);
    told.clear();
    Form1->SetFocusedControl(&box);
    EXPECT_TRUE(saw(b, "30008 0>1"));
    EXPECT_TRUE(saw(b, "focus"));

    // Without listening clients nothing is told, and later changes compare
    // with what the element knows now.
    clientsListen = false;
    told.clear();
    gauge.SetPosition(40);
    EXPECT_TRUE(told.empty());
    clientsListen = true;
    gauge.SetPosition(41);
    EXPECT_TRUE(saw(g, "30047 40>41"));

    // A control joins the window's fragment (ChildAdded, on the child) and
    // leaves it (ChildRemoved, on the window); its element is let go of.
    told.clear();
    auto* extra = TComponent::Create<TCheckBox>(Form1);
    extra->SetParent(Form1);
    auto* e = Bridge->ElementFor(*extra);
    ASSERT_NE(e, nullptr);
    const std::string id = "3." + std::to_string(e->RuntimeId());
    EXPECT_TRUE(saw(e, "structure 0 " + id));
    told.clear();
    TComponent::Free(extra);
    EXPECT_TRUE(saw(Root, "structure 1 " + id));
    EXPECT_TRUE(saw(e, "disconnect"));

    box.SetCaption("Marquee mode");
    gauge.SetPosition(25);
    Application.ProcessMessages();
    Bridge.reset();
    clientsListen = true;
}

}  // namespace
}  // namespace gleam
