// The task bar button's progress: what the Win32 backend tells the shell's
// ITaskbarList3 for each progress a form shows, and when.

#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "platform/backends/win32/Win32Backend.h"

#include <string>
#include <vector>

namespace gleam {
namespace {

// Records the progress calls as text: "state N" and "value C/T".
class TFakeTaskbarList final : public ITaskbarList3 {
public:
    // Holds the calls in the order they arrive, HrInit included, since the tests compare order as
    // well as content. Take() empties it, so each comparison covers only what came after the
    // previous one.
    std::vector<std::string> Calls;
    HWND Window = nullptr;  // the window of every call
    // Starts at one for the fixture's own hold, so a reference handed out and released again
    // brings the count back to one, not zero.
    ULONG References = 1;

    // Refuses every interface, and clears the out pointer first, as COM requires of a failing
    // QueryInterface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
    // Only counts and never deletes: the object is a member of the fixture, not a heap allocation.
    ULONG STDMETHODCALLTYPE Release() override { return --References; }
    HRESULT STDMETHODCALLTYPE HrInit() override {
        Calls.push_back("init");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND hwnd, ULONGLONG completed, ULONGLONG total) override {
        Window = hwnd;
        Calls.push_back("value " + std::to_string(completed) + "/" + std::to_string(total));
        return S_OK;
    }
    // The flag is recorded as its number: 0 no progress, 1 indeterminate, 2 normal, 4 error, 8
    // paused.
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG flags) override {
        Window = hwnd;
        Calls.push_back("state " + std::to_string(int(flags)));
        return S_OK;
    }
    // Not used by the backend.
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }
};

class Win32TaskbarTest : public ::testing::Test {
protected:
    // Options() runs before Backend exists, so it may only touch members declared above Backend;
    // its lambda captures this and uses List and Made.
    Win32TaskbarTest() : Backend(Options()) {}

    TWin32Backend::TOptions Options() {
        TWin32Backend::TOptions options;
        // Made counts how often a list is asked for. AddRef comes before the pointer is returned
        // because the receiver gets a reference of its own to release.
        options.MakeTaskbarList = [this]() -> ITaskbarList3* {
            ++Made;
            List.AddRef();
            return &List;
        };
        return options;
    }

    // Creates a real window and looks its handle up by caption, because the tests need the HWND to
    // send it messages and to compare with List.Window. The caption must therefore be unique among
    // top-level windows.
    void SetUp() override {
        TWindowOptions options;
        options.Caption = "task bar";
        options.ClientWidth = 40;
        options.ClientHeight = 20;
        Window = Backend.CreateNativeWindow(options);
        Handle = FindWindowW(nullptr, L"task bar");
        ASSERT_NE(Handle, nullptr);
    }

    // What the shell sends once it has made the window's button.
    void ButtonCreated() { SendMessageW(Handle, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0); }

    std::vector<std::string> Take() { return std::exchange(List.Calls, {}); }

    // List and Made must stay declared before Backend: members are destroyed in reverse order, so
    // the list outlives the backend that may still hold it.
    TFakeTaskbarList List;
    int Made = 0;
    TWin32Backend Backend;
    TWindowId Window = 0;
    HWND Handle = nullptr;
};

using S = TTaskbarState;

// The cases run in turn on one window, so each also checks the change from the state before it. A
// fraction is expected in millionths: 0.3 gives 300000/1000000. Indeterminate and none expect a
// state with no value.
TEST_F(Win32TaskbarTest, EachProgressBecomesItsStateAndValue) {
    ButtonCreated();
    EXPECT_EQ(Take(), (std::vector<std::string>{"init", "state 0"})) << "nothing to show yet";
    const struct {
        TTaskbarProgress Progress;
        std::vector<std::string> Calls;
    } cases[] = {
        {{S::tsNormal, 0.3}, {"state 2", "value 300000/1000000"}},
        {{S::tsNormal, 0}, {"state 2", "value 0/1000000"}},
        {{S::tsNormal, 1}, {"state 2", "value 1000000/1000000"}},
        // The state first: a value set on the moving bar would end it.
        {{S::tsIndeterminate, 0}, {"state 1"}},
        {{S::tsPaused, 0.5}, {"state 8", "value 500000/1000000"}},
        {{S::tsError, 0.25}, {"state 4", "value 250000/1000000"}},
        {{S::tsNone, 0}, {"state 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Calls.front());
        Backend.SetTaskbarProgress(Window, c.Progress);
        EXPECT_EQ(Take(), c.Calls);
        // Window keeps the handle from the latest recorded call, so this checks the last call of
        // the case.
        EXPECT_EQ(List.Window, Handle);
    }
}

// Progress set before the button exists must be remembered, not lost, and sent once the button is
// announced.
TEST_F(Win32TaskbarTest, ProgressWaitsForTheButtonAndReturnsWithARestartedShell) {
    Backend.SetTaskbarProgress(Window, {S::tsError, 0.5});
    EXPECT_TRUE(Take().empty()) << "no button yet";
    EXPECT_EQ(Made, 0) << "and no list";
    ButtonCreated();
    EXPECT_EQ(Take(), (std::vector<std::string>{"init", "state 4", "value 500000/1000000"}));
    // The shell restarted: the new button is told again; the list is kept.
    ButtonCreated();
    // No "init" this time: the list made for the first button is reused, while state and value are
    // sent in full again.
    EXPECT_EQ(Take(), (std::vector<std::string>{"state 4", "value 500000/1000000"}));
    EXPECT_EQ(Made, 1);
    Backend.DestroyWindow(Window);
    Backend.SetTaskbarProgress(Window, {S::tsNormal, 0.5});
    EXPECT_TRUE(Take().empty()) << "a window that is gone";
}

}  // namespace
}  // namespace gleam
