#pragma once

#include <gleamgauge/Config.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gleam {

class TComponent;

// The handler of a component's plain events (OnClick, OnTimer, ...).
using TNotifyEvent = std::function<void(TComponent* Sender)>;

// Base of everything that can own and be owned. An owner frees what it owns
// when it is destroyed, the last-created first. A component created with an
// owner must live on the heap: use Create, which is the one place where
// owned components are allocated.
class TComponent {
public:
    explicit TComponent(TComponent* AOwner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    template <class T, class... Args>
    static T* Create(TComponent* AOwner, Args&&... args) {
        return new T(AOwner, std::forward<Args>(args)...);
    }
    // Destroys a component created with Create (it leaves its owner first).
    static void Free(TComponent* component) { delete component; }

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    const std::vector<TComponent*>& Components() const { return FComponents; }
    // The owned component with this name, compared without regard to case;
    // null when there is none or the name is empty.
    TComponent* FindComponent(const std::string& name) const;
    // Frees every owned component now, the last-created first. Each one
    // leaves the list before it is destroyed, so a destructor that frees a
    // sibling is safe.
    void DestroyComponents();

    // True while a stored description is being read into the component: its
    // values are being restored, not changed by the program, so it reports
    // no changes. The form reader sets and clears it.
    bool Loading() const { return FLoading; }
    void SetLoading(bool value) { FLoading = value; }

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
    bool FLoading = false;
};

}  // namespace gleam
