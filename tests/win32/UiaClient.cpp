// A UI Automation client in a process of its own, as a screen reader is:
// it finds the window by its title, reads the window's element and its
// children through uiautomationcore's node functions, and prints one line
// per element:
//   <control type> "<name>" [<property>=<value>...] [unread=<property ids>]
// Usage: gleamgauge-uia-client.exe TITLE
// Exit code 0 when the window's element was read, 1 otherwise. What an MSAA
// client gets for the window (AccessibleObjectFromWindow) goes to stderr.

#include <windows.h>
#include <ole2.h>
#include <uiautomationclient.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

extern "C" {
DECLARE_HANDLE(HUIANODE);
struct UiaCondition {
    int ConditionType;  // 0: ConditionType_True
};
struct UiaCacheRequest {
    UiaCondition* pViewCondition;
    int Scope;  // 1: TreeScope_Element
    PROPERTYID* pProperties;
    int cProperties;
    PATTERNID* pPatterns;
    int cPatterns;
    int automationElementMode;  // 1: AutomationElementMode_Full
};
}

namespace {

template <class F>
void lookUp(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct TClient {
    HRESULT(WINAPI* NodeFromHandle)(HWND, HUIANODE*) = nullptr;
    HRESULT(WINAPI* GetPropertyValue)(HUIANODE, PROPERTYID, VARIANT*) = nullptr;
    HRESULT(WINAPI* Navigate)(HUIANODE, int, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
    HRESULT(WINAPI* NodeFromVariant)(VARIANT*, HUIANODE*) = nullptr;
    BOOL(WINAPI* NodeRelease)(HUIANODE) = nullptr;
};

TClient client;

std::string narrow(const wchar_t* text) {
    if (!text) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// A property as text: empty when the element has none.
std::string property(HUIANODE node, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    if (const HRESULT got = client.GetPropertyValue(node, id, &v); FAILED(got)) {
        char failed[32];
        std::snprintf(failed, sizeof failed, "!%08lx", static_cast<unsigned long>(got));
        return failed;
    }
    std::string text;
    char number[64];
    switch (v.vt) {
    case VT_BSTR: text = narrow(v.bstrVal); break;
    case VT_I4: std::snprintf(number, sizeof number, "%ld", long(v.lVal)); text = number; break;
    case VT_R8: std::snprintf(number, sizeof number, "%g", v.dblVal); text = number; break;
    case VT_BOOL: text = v.boolVal ? "1" : "0"; break;
    case VT_R8 | VT_ARRAY: {
        double* parts = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&parts)))) {
            std::snprintf(number, sizeof number, "%g,%g,%g,%g", parts[0], parts[1], parts[2], parts[3]);
            SafeArrayUnaccessData(v.parray);
            text = number;
        }
        break;
    }
    default: break;
    }
    VariantClear(&v);
    return text;
}

// The node in the direction (3: first child, 1: next sibling), or null.
HUIANODE navigate(HUIANODE node, int direction) {
    UiaCondition any{0};
    UiaCacheRequest request{&any, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* data = nullptr;
    BSTR tree = nullptr;
    HUIANODE found = nullptr;
    if (SUCCEEDED(client.Navigate(node, direction, &any, &request, &data, &tree)) && data) {
        LONG at[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(SafeArrayGetElement(data, at, &v))) client.NodeFromVariant(&v, &found);
        // The node now holds its own reference; the array's goes with it.
        SafeArrayDestroy(data);
    }
    SysFreeString(tree);
    return found;
}

// One line per element: its control type and name, then each property it
// answered as name=value, then the ids of those the client could not read
// (Wine 8's client reads no pattern properties and no bounds).
void print(HUIANODE node) {
    struct Named {
        PROPERTYID Id;
        const char* Name;
    };
    const Named named[] = {
        {UIA_AutomationIdPropertyId, "id"},
        {UIA_IsEnabledPropertyId, "enabled"},
        {UIA_IsKeyboardFocusablePropertyId, "focusable"},
        {UIA_HasKeyboardFocusPropertyId, "focused"},
        {UIA_IsOffscreenPropertyId, "offscreen"},
        {UIA_FrameworkIdPropertyId, "framework"},
        {UIA_ItemStatusPropertyId, "status"},
        {UIA_OrientationPropertyId, "orientation"},
        {UIA_ToggleToggleStatePropertyId, "toggle"},
        {UIA_RangeValueValuePropertyId, "value"},
        {UIA_RangeValueMinimumPropertyId, "minimum"},
        {UIA_RangeValueMaximumPropertyId, "maximum"},
        {UIA_RangeValueIsReadOnlyPropertyId, "readonly"},
        {UIA_BoundingRectanglePropertyId, "rect"},
    };
    std::string line = property(node, UIA_ControlTypePropertyId) + " \"" + property(node, UIA_NamePropertyId) + "\"";
    std::string unread;
    for (const Named& p : named) {
        const std::string value = property(node, p.Id);
        if (value.empty()) continue;
        if (value[0] == '!')
            unread += (unread.empty() ? "" : ",") + std::to_string(p.Id);
        else
            line += std::string(" ") + p.Name + "=" + value;
    }
    if (!unread.empty()) line += " unread=" + unread;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gleamgauge-uia-client TITLE\n");
        return 2;
    }
    HMODULE module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        std::fprintf(stderr, "no uiautomationcore.dll\n");
        return 1;
    }
    lookUp(module, "UiaNodeFromHandle", client.NodeFromHandle);
    lookUp(module, "UiaGetPropertyValue", client.GetPropertyValue);
    lookUp(module, "UiaNavigate", client.Navigate);
    lookUp(module, "UiaHUiaNodeFromVariant", client.NodeFromVariant);
    lookUp(module, "UiaNodeRelease", client.NodeRelease);
    if (!client.NodeFromHandle || !client.GetPropertyValue || !client.Navigate || !client.NodeFromVariant ||
        !client.NodeRelease) {
        std::fprintf(stderr, "uiautomationcore.dll lacks the node functions\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND window = FindWindowW(nullptr, argv[1]);
    if (!window) {
        std::fprintf(stderr, "no window titled so\n");
        return 1;
    }
    HUIANODE root = nullptr;
    const HRESULT made = client.NodeFromHandle(window, &root);
    if (FAILED(made) || !root) {
        std::fprintf(stderr, "UiaNodeFromHandle failed: 0x%08lx\n", static_cast<unsigned long>(made));
        return 1;
    }
    print(root);
    for (HUIANODE child = navigate(root, 3); child;) {
        print(child);
        HUIANODE next = navigate(child, 1);
        client.NodeRelease(child);
        child = next;
    }
    client.NodeRelease(root);
    // What an MSAA client gets for the window, on stderr, for the log (Wine
    // 8 gives none across processes).
    IAccessible* accessible = nullptr;
    const HRESULT msaa = AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), IID_IAccessible,
                                                    reinterpret_cast<void**>(&accessible));
    if (FAILED(msaa) || !accessible) std::fprintf(stderr, "msaa: none (0x%08lx)\n", static_cast<unsigned long>(msaa));
    if (SUCCEEDED(msaa) && accessible) {
        long children = -1;
        accessible->get_accChildCount(&children);
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        accessible->get_accName(self, &name);
        std::fprintf(stderr, "msaa: \"%s\" children=%ld\n", narrow(name).c_str(), children);
        SysFreeString(name);
        accessible->Release();
    }
    CoUninitialize();
    return 0;
}
