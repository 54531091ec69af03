// The application's side of an accessibility bridge: when it starts and
// ends, and that a key the bridge's listeners take reaches no control. A
// recording bridge stands in for the AT-SPI one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Timer.h>

namespace gleam {
namespace {

using K = TBackendEvent::TKind;
using testing::TFillControl;

// The bridges alive, and what they were offered.
std::vector<std::string>* bridgeLog = nullptr;
int liveBridges = 0;
// Keys with this keysym are taken by the listeners.
constexpr uint32_t consumedKeySym = 0x71;  // q

class TRecordingBridge final : public IAccessibilityBridge {
public:
    TRecordingBridge() { ++liveBridges; }
    ~TRecordingBridge() override { --liveBridges; }
    bool KeyConsumed(const TBackendEvent& event) override {
        bridgeLog->push_back(std::string(event.Kind == K::KeyDown ? "down " : "up ") + event.KeyText);
        return event.KeySym == consumedKeySym;
    }
};

std::unique_ptr<IAccessibilityBridge> makeRecordingBridge(TApplication&) {
    return std::make_unique<TRecordingBridge>();
}

class AccessibilityBridgeTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        bridgeLog = &Offered;
        liveBridges = 0;
    }
    void TearDown() override {
        HeadlessTest::TearDown();
        EXPECT_EQ(liveBridges, 0) << "resetting the application ends its bridge";
        bridgeLog = nullptr;
    }
    std::vector<std::string> Offered;
};

TEST_F(AccessibilityBridgeTest, StartsWithTheFirstWindowAndEndsWithRunOrTheBackend) {
    TForm* form = nullptr;
    // No factory: no bridge.
    Application.CreateForm(form);
    EXPECT_EQ(Application.AccessibilityBridge(), nullptr);
    TComponent::Free(form);

    Application.SetAccessibilityBridgeFactory(&makeRecordingBridge);
    Application.CreateForm(form);
    ASSERT_NE(Application.AccessibilityBridge(), nullptr);
    Application.CreateForm(form);
    EXPECT_EQ(liveBridges, 1) << "one bridge for all windows";
    // A new backend: the bridge goes before the old one, and comes back
    // with the next window or Run.
    THeadlessBackend other;
    Application.SetBackend(&other);
    EXPECT_EQ(liveBridges, 0);
    Application.SetBackend(&Backend);

    // Run starts it for a program whose windows came before the backend,
    // and ends it with its loop.
    TBackendEvent quit;
    quit.Kind = K::Quit;
    Backend.Post(quit);
    int duringRun = 0;
    TTimer* probe = TComponent::Create<TTimer>(&Application);
    probe->SetInterval(1);
    probe->SetOnTimer([&](TComponent*) { duringRun = liveBridges; });
    Backend.Advance(1);
    Application.Run();
    EXPECT_EQ(duringRun, 1);
    EXPECT_EQ(liveBridges, 0);
}

TEST_F(AccessibilityBridgeTest, AKeyTheListenersTakeReachesNoControl) {
    Application.SetAccessibilityBridgeFactory(&makeRecordingBridge);
    TForm* form = nullptr;
    Application.CreateForm(form);
    auto* control = TComponent::Create<TFillControl>(form, &Log, clRed);
    control->SetName("Box");
    control->Focusable = true;
    control->SetParent(form);
    form->Show();
    Application.ProcessMessages();
    Log.clear();
    auto key = [&](K kind, uint32_t sym, const char* text) {
        TBackendEvent e;
        e.Kind = kind;
        e.Window = form->Handle();
        e.KeySym = sym;
        e.KeyText = text;
        Backend.Post(e);
    };
    key(K::KeyDown, 0x61, "a");
    key(K::KeyUp, 0x61, "a");
    key(K::KeyDown, consumedKeySym, "q");
    key(K::KeyUp, consumedKeySym, "q");
    TBackendEvent move;
    move.Kind = K::MouseMove;
    move.Window = form->Handle();
    Backend.Post(move);
    Application.ProcessMessages();
    EXPECT_EQ(Offered, (std::vector<std::string>{"down a", "up a", "down q", "up q"})) << "keys only, each offered";
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "Box.key"), 1) << "only the key nobody took";
}

}  // namespace
}  // namespace gleam
