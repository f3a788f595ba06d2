/*
 * Resolves canvas points, keystrokes and object paths to Button, Toggle and InputField components
 * and acts on them. It keeps no state of its own: the focus is the `focused` flag on the fields,
 * looked up afresh by a walk over the roots. A press settles its receiver first, then moves the
 * focus, and only then lets a button or toggle act.
 */
#include "platform/engine/input.h"

#include <vector>

namespace eng {

namespace {

template <class T>
T* enabledComponent(const GameObject& go) {
  auto* c = go.GetComponent<T>();
  return c && c->enabled() ? c : nullptr;
}

bool isReceiver(const GameObject& go) {
  return enabledComponent<Button>(go) || enabledComponent<Toggle>(go) || enabledComponent<InputField>(go);
}

bool catchesPointer(const GameObject& go) {
  if (isReceiver(go)) return true;
  auto* image = enabledComponent<Image>(go);
  return image && image->raycastTarget;
}

// Children are asked before their parent, last sibling first. An inactive or destroyed object cuts
// off its whole subtree, but a child outside its parent's rectangle can still be hit.
GameObject* topmostCatcher(GameObject* go, Vector2 p) {
  if (!go->activeSelf() || go->destroyed()) return nullptr;
  const auto& kids = go->children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (auto* hit = topmostCatcher(it->get(), p)) return hit;
  return catchesPointer(*go) && go->ContainsCanvasPoint(p) ? go : nullptr;
}

std::vector<InputField*> allFields(Device& device) {
  std::vector<InputField*> out;
  for (auto& root : device.roots()) {
    if (root->destroyed()) continue;
    auto found = root->GetComponentsInChildren<InputField>();
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace

GameObject* HitTest(Device& device, Vector2 canvasPoint) {
  const auto& roots = device.roots();
  GameObject* hit = nullptr;
  for (auto it = roots.rbegin(); it != roots.rend() && !hit; ++it) hit = topmostCatcher(it->get(), canvasPoint);
  for (; hit; hit = hit->parent())
    if (isReceiver(*hit)) return hit;
  return nullptr;
}

void Focus(Device& device, InputField* field) {
  DeviceScope scope(device);
  for (auto* f : allFields(device)) {
    if (f == field || !f->focused) continue;
    // Cleared before the handler runs, so a handler that asks for the focused field does not get
    // this one.
    f->focused = false;
    // A field that was hidden or disabled meanwhile loses the focus without onEndEdit.
    if (f->isActiveAndEnabled()) f->onEndEdit.Invoke(f->text());
  }
  if (field) field->focused = true;
}

GameObject* Click(Device& device, Vector2 canvasPoint) {
  DeviceScope scope(device);
  GameObject* hit = HitTest(device, canvasPoint);
  InputField* field = hit ? enabledComponent<InputField>(*hit) : nullptr;
  // Pressing a field that is not interactable still takes the focus from the others.
  if (field && !field->interactable) field = nullptr;
  // Focus moves before the press acts, so a field's last edit is in before a button reads it.
  Focus(device, field);
  if (!hit) return nullptr;
  // Nothing of `hit` is touched after the press: between frames a handler that closes its window
  // or loads a scene destroys the pressed object at once.
  auto* b = enabledComponent<Button>(*hit);
  auto* t = b ? nullptr : enabledComponent<Toggle>(*hit);
  if (b) b->Press();
  if (t) t->Press();
  return hit;
}

InputField* FocusedField(Device& device) {
  for (auto* f : allFields(device))
    if (f->focused && f->interactable && f->isActiveAndEnabled()) return f;
  return nullptr;
}

bool TypeText(Device& device, const std::string& utf8) {
  auto* f = FocusedField(device);
  if (!f) return false;
  DeviceScope scope(device);
  f->TypeText(utf8);
  return true;
}

bool KeyBackspace(Device& device) {
  auto* f = FocusedField(device);
  if (!f) return false;
  DeviceScope scope(device);
  f->Backspace();
  return true;
}

bool KeySubmit(Device& device) {
  if (!FocusedField(device)) return false;
  Focus(device, nullptr);
  return true;
}

bool PressPath(Device& device, std::string_view path) {
  GameObject* go = device.FindPath(path);
  // FindPath also finds inactive objects, so activity is checked here.
  if (!go || go->destroyed() || !go->activeInHierarchy()) return false;
  DeviceScope scope(device);
  InputField* field = enabledComponent<InputField>(*go);
  if (field && !field->interactable) field = nullptr;
  Focus(device, field);
  bool acted = field != nullptr;
  auto* b = enabledComponent<Button>(*go);
  auto* t = b ? nullptr : enabledComponent<Toggle>(*go);  // as Click: nothing after the press
  // Press stands on the left of the `||`, so it runs even when focusing a field already counted as
  // acting.
  if (b) acted = b->Press() || acted;
  if (t) acted = t->Press() || acted;
  return acted;
}

}  // namespace eng
