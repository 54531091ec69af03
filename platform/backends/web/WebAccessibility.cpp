/*
 * Builds hidden page elements that copy the state of controls, and carries the user's actions on
 * them back. Mirror or an observer callback leads to Update, which gives the control an integer
 * id, reduces its description with AriaNodeFor and has webAriaNode create or refresh the element.
 * A tick or click there travels through the exported gleam_web_aria_action and liveMirror to
 * Action. FIds here and the node map on the page share those ids. The constructor makes that map,
 * so it has to come before any update.
 */
#include "WebAccessibility.h"

#include <emscripten.h>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include <gleamgauge/platform/core/Application.h>

#include "WebAria.h"

namespace gleam {

namespace {

// The exported callback receives only an id, so it finds the object here. When this is null, the
// event is dropped.
TWebAccessibility* liveMirror = nullptr;

EM_JS(void, webAriaContainer, (const char* containerId), {
    const id = UTF8ToString(containerId);
    let container = document.getElementById(id);
    if (!container) {
        container = document.createElement('div');
        container.id = id;
        document.body.appendChild(container);
    }
    // Visually hidden, still in the accessibility tree.
    Object.assign(container.style, { position: 'absolute', width: '1px', height: '1px', overflow: 'hidden',
                                     clipPath: 'inset(50%)', whiteSpace: 'nowrap' });
    Module.gleamAria = { container: container, nodes: new Map() };
});

// `kind` follows TAriaNode::TKind; -1 removes the element.
EM_JS(void, webAriaNode, (int id, int kind, const char* label, int hidden, int disabled, int checked, int busy,
                          int hasValue, const char* minimum, const char* maximum, const char* now, const char* text), {
    const aria = Module.gleamAria;
    let node = aria.nodes.get(id);
    if (kind < 0) {
        // An id without an element is fine here: a frame only sets the title and has no entry in
        // the map.
        if (node) node.element.remove();
        aria.nodes.delete(id);
        return;
    }
    const name = UTF8ToString(label);
    if (kind === 0) {
        document.title = name;
        return;
    }
    if (!node || node.kind !== kind) {
        // A label, a button and a div can't be turned into one another, so a change of kind makes
        // a new element, which goes to the end of the container.
        if (node) node.element.remove();
        node = { kind: kind };
        if (kind === 2) {
            node.element = document.createElement('label');
            node.input = document.createElement('input');
            node.input.type = 'checkbox';
            node.text = document.createElement('span');
            node.element.append(node.input, node.text);
            // Browsers fire change for the user's tick and not when a script sets checked, so the
            // refresh below can't call back into Action.
            node.input.addEventListener('change', () => _gleam_web_aria_action(id));
        } else if (kind === 4) {
            node.element = document.createElement('button');
            node.element.type = 'button';
            node.element.addEventListener('click', () => _gleam_web_aria_action(id));
        } else {
            node.element = document.createElement('div');
            if (kind === 1) node.element.setAttribute('role', 'progressbar');
        }
        node.element.dataset.control = String(id);
        aria.container.appendChild(node.element);
        aria.nodes.set(id, node);
    }
    const element = node.element;
    element.hidden = !!hidden;
    const set = (target, attribute, value) => {
        if (value === null) target.removeAttribute(attribute); else target.setAttribute(attribute, value);
    };
    if (kind === 2) {
        // The name goes into the span, since setting textContent on the label would delete the
        // input.
        node.text.textContent = name;
        node.input.checked = !!checked;
        node.input.disabled = !!disabled;
        return;
    }
    if (kind === 4) {
        element.textContent = name;
        element.disabled = !!disabled;
        return;
    }
    if (kind === 5) {
        element.textContent = name;
        return;
    }
    set(element, 'aria-label', name || null);
    set(element, 'aria-disabled', disabled ? 'true' : null);
    if (kind === 1) {
        set(element, 'aria-busy', busy ? 'true' : null);
        set(element, 'aria-valuemin', UTF8ToString(minimum) || null);
        set(element, 'aria-valuemax', UTF8ToString(maximum) || null);
        set(element, 'aria-valuenow', hasValue ? UTF8ToString(now) : null);
        set(element, 'aria-valuetext', UTF8ToString(text) || null);
    }
});

}  // namespace

TWebAccessibility::TWebAccessibility(std::string containerId) : FContainerId(std::move(containerId)) {
    // The container comes first: once the observer is set, a callback may need the map made here.
    webAriaContainer(FContainerId.c_str());
    liveMirror = this;
    SetAccessibilityObserver(this);
}

TWebAccessibility::~TWebAccessibility() {
    if (AccessibilityObserver() == this) SetAccessibilityObserver(nullptr);
    if (liveMirror == this) liveMirror = nullptr;
}

void TWebAccessibility::Mirror(TWinControl& window) {
    Update(window);
    for (TControl* control : window.Controls()) Update(*control);
}

void TWebAccessibility::Update(TControl& control) {
    // Only a control not yet in the map takes a new id, and ids aren't reused: with controls 1 and
    // 2, removing 1 and adding another gives 3.
    auto [entry, added] = FIds.try_emplace(&control, FNextId);
    if (added) ++FNextId;
    const TAriaNode node = AriaNodeFor(control.AccessibleDescription());
    webAriaNode(entry->second, int(node.Kind), node.Label.c_str(), node.Hidden, node.Disabled, node.Checked, node.Busy,
                node.HasValue, node.ValueMin.c_str(), node.ValueMax.c_str(), node.ValueNow.c_str(),
                node.ValueText.c_str());
}

// A removal followed by the control's destruction comes here twice, and the second call finds
// nothing. Erasing the entry matters, since a new control at the same address would otherwise
// inherit the old id.
void TWebAccessibility::Remove(TControl& control) {
    const auto found = FIds.find(&control);
    if (found == FIds.end()) return;
    webAriaNode(found->second, -1, "", 0, 0, 0, 0, 0, "", "", "", "");
    FIds.erase(found);
}

void TWebAccessibility::AccessibleChanged(TControl& control, TAccessibleChange) { Update(control); }

void TWebAccessibility::ChildrenChanged(TControl&, TControl& child, bool added, int32_t) {
    if (added)
        Update(child);
    else
        Remove(child);
}

void TWebAccessibility::ControlDestroyed(TControl& control) { Remove(control); }

void TWebAccessibility::Action(int id) {
    for (const auto& [control, controlId] : FIds) {
        if (controlId != id) continue;
        // Copied out because handling messages may erase this entry and leave the loop's
        // references dangling.
        TControl* target = control;
        // Input that waits for the next frame goes first, in its order.
        Application.ProcessMessages();
        if (!FIds.count(target)) return;
        Application.Guarded([&] { target->DoAccessibleAction(0); });
        // The element shows the control's state, whether or not it changed.
        if (FIds.count(target)) Update(*target);
        // Leaving here also keeps the loop from advancing over a map that the action may have
        // changed.
        return;
    }
}

}  // namespace gleam

extern "C" EMSCRIPTEN_KEEPALIVE void gleam_web_aria_action(int id) {
    if (gleam::liveMirror) gleam::liveMirror->Action(id);
}
