/*
 * Components form an ownership tree: an owner lists its children in FComponents and a child points
 * back through FOwner. InsertComponent and RemoveComponent change both sides together, so the
 * constructor, the destructor and DestroyComponents go through them. Deleting an owner deletes
 * what it owns, so owned components must come from new.
 */
#include <gleamgauge/platform/core/Component.h>

#include <algorithm>
#include <cctype>

namespace gleam {

namespace {

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) : FOwner(nullptr) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    if (FOwner) FOwner->RemoveComponent(this);
    DestroyComponents();
}

// Searches direct children in insertion order, ignoring case. An empty name finds nothing, even if
// an unnamed component is in the list.
TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* component : FComponents)
        if (sameText(component->FName, name)) return component;
    return nullptr;
}

void TComponent::DestroyComponents() {
    // The list is read again after every destruction: a destructor may free
    // (and so remove) other owned components.
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        // Detaching first leaves FOwner null, so the child's destructor does not call back into
        // this list.
        RemoveComponent(last);
        delete last;
    }
}

void TComponent::InsertComponent(TComponent* component) {
    component->FOwner = this;
    FComponents.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it == FComponents.end()) return;
    FComponents.erase(it);
    component->FOwner = nullptr;
}

}  // namespace gleam
