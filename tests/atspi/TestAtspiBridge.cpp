// The bridge against a bus of the test's own: a libdbus server whose one
// peer, on a thread of its own, plays the bus daemon and the registry with
// crafted answers (or none). The demo's form on the headless backend is the
// application; AT_SPI_BUS_ADDRESS points the bridge at the server.

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessTesting.h"
#include "demo/main.h"
#include "platform/atspi/AtspiBridge.h"
#include "platform/atspi/AtspiTree.h"

namespace gleam {
namespace {

constexpr const char* appName = ":1.5";

// What the peer does with the keys it is offered.
enum class TVerdict { Consume, LetThrough, Never };

class TFakeBus {
public:
    TFakeBus() {
        dbus_threads_init_default();
        DBusError error;
        dbus_error_init(&error);
        FServer = dbus_server_listen("unix:tmpdir=/tmp", &error);
        dbus_error_free(&error);
        if (!FServer) return;
        char* address = dbus_server_get_address(FServer);
        Address = address;
        dbus_free(address);
        dbus_server_set_watch_functions(FServer, &TFakeBus::AddWatch, &TFakeBus::RemoveWatch, nullptr, this, nullptr);
        dbus_server_set_new_connection_function(FServer, &TFakeBus::Accepted, this, nullptr);
        FThread = std::thread([this] { Run(); });
    }
    ~TFakeBus() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FPeer) {
            dbus_connection_close(FPeer);
            dbus_connection_unref(FPeer);
        }
        if (FServer) {
            dbus_server_disconnect(FServer);
            dbus_server_unref(FServer);
        }
    }

    std::string Address;
    // Set before the bridge starts.
    bool AnswerHello = true;
    std::atomic<TVerdict> Verdict{TVerdict::Consume};
    // Stops reading (and answering): a bus that does not drain.
    std::atomic<bool> Mute{false};
    // Asks the application's role while a key waits for its verdict.
    std::atomic<bool> AskDuringKey{false};

    std::atomic<int> Keys{0};
    std::atomic<int> Replies{0};
    std::atomic<int> Signals{0};
    std::atomic<bool> AnsweredDuringKey{false};

    // Queues `count` calls of GetRole on the root, which the peer's thread
    // writes as the application reads.
    void Flood(int count) {
        std::lock_guard<std::mutex> lock(FSendMutex);
        for (int i = 0; i < count; ++i) {
            DBusMessage* call = dbus_message_new_method_call(appName, TAtspiTree::RootPath, "org.a11y.atspi.Accessible",
                                                             "GetRole");
            dbus_connection_send(FPeer, call, nullptr);
            dbus_message_unref(call);
        }
    }
    bool Connected() const { return FPeer != nullptr; }

private:
    static dbus_bool_t AddWatch(DBusWatch* watch, void* self) {
        static_cast<TFakeBus*>(self)->FWatches.push_back(watch);
        return TRUE;
    }
    static void RemoveWatch(DBusWatch* watch, void* self) { std::erase(static_cast<TFakeBus*>(self)->FWatches, watch); }
    static void Accepted(DBusServer*, DBusConnection* connection, void* self) {
        dbus_connection_ref(connection);
        static_cast<TFakeBus*>(self)->FPeer = connection;
    }

    void Run() {
        while (!FStop && !FPeer) {
            for (DBusWatch* watch : std::vector<DBusWatch*>(FWatches)) {
                if (!dbus_watch_get_enabled(watch)) continue;
                pollfd fd{dbus_watch_get_unix_fd(watch), POLLIN, 0};
                if (poll(&fd, 1, 10) > 0) dbus_watch_handle(watch, DBUS_WATCH_READABLE);
            }
        }
        while (!FStop) {
            if (Mute) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            dbus_connection_read_write(FPeer, 5);
            while (DBusMessage* m = dbus_connection_pop_message(FPeer)) {
                Handle(m);
                dbus_message_unref(m);
            }
        }
    }

    void Reply(DBusMessage* call, const std::function<void(DBusMessageIter*)>& fill) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter it;
        dbus_message_iter_init_append(reply, &it);
        fill(&it);
        std::lock_guard<std::mutex> lock(FSendMutex);
        dbus_connection_send(FPeer, reply, nullptr);
        dbus_message_unref(reply);
    }

    void Handle(DBusMessage* m) {
        const int type = dbus_message_get_type(m);
        if (type == DBUS_MESSAGE_TYPE_SIGNAL) ++Signals;
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) ++Replies;
        if (dbus_message_is_method_call(m, "org.freedesktop.DBus", "Hello")) {
            if (AnswerHello) Reply(m, [](DBusMessageIter* it) {
                    const char* name = appName;
                    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
                });
        } else if (dbus_message_is_method_call(m, "org.a11y.atspi.Socket", "Embed")) {
            Reply(m, [](DBusMessageIter* it) {
                DBusMessageIter s;
                const char* name = "org.a11y.atspi.Registry";
                const char* path = TAtspiTree::RootPath;
                dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
                dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &name);
                dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &path);
                dbus_message_iter_close_container(it, &s);
            });
        } else if (dbus_message_is_method_call(m, "org.a11y.atspi.DeviceEventController", "NotifyListenersSync")) {
            ++Keys;
            EXPECT_STREQ(dbus_message_get_signature(m), "(uinnisb)");
            if (AskDuringKey) AnsweredDuringKey = AskRole();
            if (Verdict == TVerdict::Never) return;
            const dbus_bool_t consumed = Verdict == TVerdict::Consume;
            Reply(m, [consumed](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &consumed); });
        }
    }

    // What a screen reader does while it decides on a key: asks the
    // application something, and waits (up to 2 s) for the answer.
    bool AskRole() {
        DBusMessage* call =
            dbus_message_new_method_call(appName, TAtspiTree::RootPath, "org.a11y.atspi.Accessible", "GetRole");
        dbus_uint32_t serial = 0;
        {
            std::lock_guard<std::mutex> lock(FSendMutex);
            dbus_connection_send(FPeer, call, &serial);
        }
        dbus_message_unref(call);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            dbus_connection_read_write(FPeer, 5);
            while (DBusMessage* m = dbus_connection_pop_message(FPeer)) {
                const bool answer = dbus_message_get_reply_serial(m) == serial;
                dbus_message_unref(m);
                if (answer) return true;
            }
        }
        return false;
    }

    DBusServer* FServer = nullptr;
    std::vector<DBusWatch*> FWatches;
    std::atomic<DBusConnection*> FPeer{nullptr};
    std::mutex FSendMutex;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class AtspiBridgeTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_FALSE(Bus.Address.empty());
        setenv("AT_SPI_BUS_ADDRESS", Bus.Address.c_str(), 1);
        unsetenv("NO_AT_BRIDGE");
        Application.SetAccessibilityBridgeFactory(&MakeAtspiBridge);
    }
    void TearDown() override {
        unsetenv("AT_SPI_BUS_ADDRESS");
        HeadlessTest::TearDown();
        Form1 = nullptr;
    }
    // Runs the loop until `done` holds, for up to 10 s of real time.
    bool Loop(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Application.HandleMessage(5);
        }
        return true;
    }
    // The demo's form, whose creation starts the application's bridge.
    TAtspiBridge* Open() {
        Application.CreateForm(Form1);
        Form1->Show();
        Application.ProcessMessages();
        return dynamic_cast<TAtspiBridge*>(Application.AccessibilityBridge());
    }
    void Start() {
        TAtspiBridge* bridge = Open();
        ASSERT_NE(bridge, nullptr);
        ASSERT_TRUE(Loop([bridge] { return bridge->Registered(); }));
    }
    void Key(const char* text, uint32_t sym) {
        for (auto kind : {TBackendEvent::TKind::KeyDown, TBackendEvent::TKind::KeyUp}) {
            TBackendEvent e;
            e.Kind = kind;
            e.Window = Form1->Handle();
            e.Key = sym == 0x20 ? TKey::Space : TKey::Other;
            e.KeySym = sym;
            e.KeyText = text;
            Backend.Post(e);
        }
        Application.ProcessMessages();
    }

    TFakeBus Bus;
};

TEST_F(AtspiBridgeTest, WantedOnlyWithABusAndWithoutNoAtBridge) {
    EXPECT_TRUE(TAtspiBridge::Wanted(Application));
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    EXPECT_FALSE(TAtspiBridge::Wanted(Application)) << "no bus";
    setenv("AT_SPI_BUS_ADDRESS", Bus.Address.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    EXPECT_FALSE(TAtspiBridge::Wanted(Application));
    EXPECT_EQ(MakeAtspiBridge(Application), nullptr);
    unsetenv("NO_AT_BRIDGE");
    Application.SetBackend(nullptr);
    EXPECT_FALSE(TAtspiBridge::Wanted(Application)) << "no backend";
    Application.SetBackend(&Backend);
}

TEST_F(AtspiBridgeTest, KeysGoToTheListenersFirstAndATakenKeyGoesNoFurther) {
    Start();
    // The box has the focus: a space toggles it unless a listener takes it.
    Bus.Verdict = TVerdict::Consume;
    Key(" ", 0x20);
    EXPECT_EQ(Bus.Keys, 2);
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    Bus.Verdict = TVerdict::LetThrough;
    Key(" ", 0x20);
    EXPECT_EQ(Bus.Keys, 4);
    EXPECT_TRUE(Form1->CheckBox1->Checked());
}

TEST_F(AtspiBridgeTest, CallsThatArriveWhileAKeyWaitsAreAnswered) {
    Start();
    Bus.AskDuringKey = true;
    Bus.Verdict = TVerdict::Consume;
    Key(" ", 0x20);
    EXPECT_TRUE(Bus.AnsweredDuringKey) << "the listener's question was answered before its verdict";
    EXPECT_FALSE(Form1->CheckBox1->Checked()) << "and its verdict counted";
}

TEST_F(AtspiBridgeTest, AfterAnUnansweredKeyKeysAreToldButNotWaitedFor) {
    Start();
    Bus.Verdict = TVerdict::Never;
    Key(" ", 0x20);  // waits out the bound on the press, not on the release
    EXPECT_TRUE(Form1->CheckBox1->Checked()) << "an unanswered key goes to the program";
    Key(" ", 0x20);
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    ASSERT_TRUE(Loop([this] { return Bus.Keys == 4; })) << "every key is still told";
}

TEST_F(AtspiBridgeTest, AFloodOfCallsIsAnsweredToTheLastOverManyRounds) {
    Start();
    // About 3 MB of calls: more than is read at once and than one round
    // answers, so the rest must be taken up again by later rounds.
    constexpr int calls = 20000;
    const int before = Bus.Replies;
    Bus.Flood(calls);
    ASSERT_TRUE(Loop([&] { return Bus.Replies - before == calls; })) << Bus.Replies - before << " answered";
}

TEST_F(AtspiBridgeTest, ABusThatDoesNotDrainNeverStopsTheLoop) {
    Start();
    Bus.Mute = true;
    // Each toggle is an event; far more than the socket and the outgoing
    // limit hold. The loop must go on (a blocked write would hang here).
    for (int i = 0; i < 20000; ++i) {
        Form1->CheckBox1->SetChecked(i % 2 == 0);
        if (i % 100 == 0) Application.ProcessMessages();
    }
    Bus.Mute = false;
    // What was kept is delivered once the bus drains again.
    ASSERT_TRUE(Loop([this] { return Bus.Signals > 0; }));
}

TEST_F(AtspiBridgeTest, ABusThatNeverAnswersTheRegistrationLetsTheBridgeGo) {
    Bus.AnswerHello = false;
    TAtspiBridge* bridge = Open();
    ASSERT_NE(bridge, nullptr);
    ASSERT_TRUE(Loop([this] { return Bus.Connected(); }));
    Application.ProcessMessages();
    EXPECT_FALSE(bridge->Registered());
    // Ends the bridge: it must not wait for the registration's deadline,
    // let alone for good.
    Application.SetBackend(nullptr);
    EXPECT_EQ(Application.AccessibilityBridge(), nullptr);
    Application.SetBackend(&Backend);
}

}  // namespace
}  // namespace gleam
