#pragma once

// What UI Automation providers need that mingw-w64's headers and libraries
// lack: the Toggle and RangeValue pattern interfaces, a few identifiers, and
// the functions of uiautomationcore.dll, which mingw has no import library
// for (they are looked up once, at first use). mingw's uiautomationcoreapi.h
// does not compile as C++ (a parameter is named `new`): its constants are
// here.

#include <windows.h>
#include <ole2.h>
#include <uiautomationclient.h>

#include <cstdint>
#include <string>


namespace gleam::uia {

constexpr HRESULT ElementNotEnabled = HRESULT(0x80040200);    // UIA_E_ELEMENTNOTENABLED
constexpr HRESULT ElementNotAvailable = HRESULT(0x80040201);  // UIA_E_ELEMENTNOTAVAILABLE
constexpr HRESULT NotSupported = HRESULT(0x80040204);         // UIA_E_NOTSUPPORTED
constexpr HRESULT Timeout = HRESULT(0x80131505);              // UIA_E_TIMEOUT
constexpr HRESULT InvalidOperation = HRESULT(0x80131509);     // UIA_E_INVALIDOPERATION
constexpr int AppendRuntimeId = 3;                            // UiaAppendRuntimeId
constexpr int32_t RootObjectId = -25;                         // UiaRootObjectId

enum ToggleState { ToggleState_Off = 0, ToggleState_On = 1, ToggleState_Indeterminate = 2 };
enum OrientationType { OrientationType_None = 0, OrientationType_Horizontal = 1, OrientationType_Vertical = 2 };
enum StructureChangeType { StructureChangeType_ChildAdded = 0, StructureChangeType_ChildRemoved = 1 };

constexpr CONTROLTYPEID ButtonControlTypeId = 50000;
constexpr CONTROLTYPEID CheckBoxControlTypeId = 50002;
constexpr CONTROLTYPEID ProgressBarControlTypeId = 50012;
constexpr CONTROLTYPEID TextControlTypeId = 50020;
constexpr CONTROLTYPEID ToolTipControlTypeId = 50022;
constexpr CONTROLTYPEID CustomControlTypeId = 50025;
constexpr CONTROLTYPEID WindowControlTypeId = 50032;
constexpr CONTROLTYPEID PaneControlTypeId = 50033;

constexpr EVENTID AutomationFocusChangedEventId = 20005;

}  // namespace gleam::uia

struct IToggleProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ToggleState(gleam::uia::ToggleState* state) = 0;
};
__CRT_UUID_DECL(IToggleProvider, 0x56d00bd0, 0xc4f4, 0x433c, 0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92)

struct IRangeValueProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* readOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) = 0;
};
__CRT_UUID_DECL(IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33)

namespace gleam::uia {

// The functions of uiautomationcore.dll; each is null where the system
// lacks it (UiaDisconnectAllProviders came with Windows 8, and Wine 8 has
// none), and all are null without the library.
struct TApi {
    LRESULT(WINAPI* ReturnRawElementProvider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* HostProviderFromHwnd)(HWND, IRawElementProviderSimple**) = nullptr;
    HRESULT(WINAPI* RaiseAutomationPropertyChangedEvent)(IRawElementProviderSimple*, PROPERTYID, VARIANT,
                                                          VARIANT) = nullptr;
    HRESULT(WINAPI* RaiseAutomationEvent)(IRawElementProviderSimple*, EVENTID) = nullptr;
    HRESULT(WINAPI* RaiseStructureChangedEvent)(IRawElementProviderSimple*, int, int*, int) = nullptr;
    BOOL(WINAPI* ClientsAreListening)() = nullptr;
    HRESULT(WINAPI* DisconnectProvider)(IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* DisconnectAllProviders)() = nullptr;
};

const TApi& Api();

// Values as UI Automation takes them. A text is UTF-8; the empty text is a
// null BSTR, which stands for the empty string. StringVariant throws
// std::bad_alloc when the string cannot be made.
VARIANT BoolVariant(bool value);
VARIANT IntVariant(int32_t value);
VARIANT DoubleVariant(double value);
VARIANT StringVariant(const std::string& utf8);

}  // namespace gleam::uia
