/*
 * Tests ownership, destruction order and name lookup of components, using probes that record their
 * own end in a log. Each probe is created with an owner and pushes its name from its destructor,
 * so the log shows the order of destruction. The log is declared before the root component in each
 * test, because probes still write to it while the root goes out of scope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Component.h>

namespace gleam {
namespace {

// Writes its name into a log when it is destroyed, after running OnDestroy.
class TProbe : public TComponent {
public:
    TProbe(TComponent* AOwner, const std::string& name, std::vector<std::string>* log)
        : TComponent(AOwner), FLog(log) {
        SetName(name);
    }
    ~TProbe() override {
        // The hook runs before the name is logged, so whatever it frees appears in the log ahead
        // of this probe.
        if (OnDestroy) OnDestroy();
        FLog->push_back(Name());
    }
    std::function<void()> OnDestroy;

private:
    std::vector<std::string>* FLog;
};

TEST(Component, OwnerFreesWhatItOwnsLastCreatedFirst) {
    std::vector<std::string> log;
    {
        TComponent root(nullptr);
        TProbe* a = TComponent::Create<TProbe>(&root, "A", &log);
        TProbe* b = TComponent::Create<TProbe>(&root, "B", &log);
        TComponent::Create<TProbe>(b, "B1", &log);
        TProbe* c = TComponent::Create<TProbe>(&root, "C", &log);
        EXPECT_EQ(root.Components(), (std::vector<TComponent*>{a, b, c}));
        EXPECT_EQ(a->Owner(), &root);
    }
    // B's destructor body runs before B frees B1.
    EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "B1", "A"}));
}

TEST(Component, FreedComponentLeavesItsOwner) {
    std::vector<std::string> log;
    TComponent root(nullptr);
    TProbe* a = TComponent::Create<TProbe>(&root, "A", &log);
    TProbe* b = TComponent::Create<TProbe>(&root, "B", &log);
    TComponent::Free(a);
    EXPECT_EQ(root.Components(), std::vector<TComponent*>{b});
    EXPECT_EQ(log, std::vector<std::string>{"A"});
}

TEST(Component, DestructorThatFreesASiblingIsSafe) {
    std::vector<std::string> log;
    {
        TComponent root(nullptr);
        // Early is created first and would normally go last; Killer frees it while the root is
        // still freeing its components, so an entry vanishes in the middle of that work.
        TProbe* early = TComponent::Create<TProbe>(&root, "Early", &log);
        TComponent::Create<TProbe>(&root, "Other", &log);
        TProbe* killer = TComponent::Create<TProbe>(&root, "Killer", &log);
        killer->OnDestroy = [early] { TComponent::Free(early); };
    }
    // Killer goes first and takes Early with it; Other is freed once, after.
    EXPECT_EQ(log, (std::vector<std::string>{"Early", "Killer", "Other"}));
}

TEST(Component, FindComponentMatchesNamesWithoutCase) {
    std::vector<std::string> log;
    TComponent root(nullptr);
    TProbe* gauge = TComponent::Create<TProbe>(&root, "GleamGauge1", &log);
    // An unnamed component is present so that the search for an empty name has a candidate it must
    // refuse.
    TProbe* unnamed = TComponent::Create<TProbe>(&root, "", &log);
    (void)unnamed;
    EXPECT_EQ(root.FindComponent("gleamgauge1"), gauge);
    EXPECT_EQ(root.FindComponent("CheckBox1"), nullptr);
    EXPECT_EQ(root.FindComponent(""), nullptr);
}

}  // namespace
}  // namespace gleam
