// The object tree: transforms, parents and siblings, activation, the wake-up of components,
// destruction at the end of the frame, scene loads.
#include <algorithm>
#include <cmath>

#include "platform/engine/scheduler.h"
#include "platform/engine/tree_walk.h"

namespace eng {

// Applies this transform first, then `o`. The order matters: if this one moves by 10 and `o`
// doubles, tx = 2 * 10 + 0 = 20; the other way round it stays 10.
Affine Affine::then(const Affine& o) const {
  Affine r;
  r.a = o.a * a + o.c * b;
  r.b = o.b * a + o.d * b;
  r.c = o.a * c + o.c * d;
  r.d = o.b * c + o.d * d;
  r.tx = o.a * tx + o.c * ty + o.tx;
  r.ty = o.b * tx + o.d * ty + o.ty;
  return r;
}

std::optional<Affine> Affine::inverse() const {
  float det = a * d - b * c;
  // A near-zero determinant means the plane is flattened, as by a scale of 0 on one axis, and
  // nothing can undo that. A scale of 0.001 on both axes gives 1e-6 and still inverts.
  if (std::fabs(det) < 1e-12f) return std::nullopt;
  Affine r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // The old offset, taken through the inverted linear part and negated, so that the point (tx, ty)
  // maps back to the origin.
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

// Component

RectTransform& Component::transform() const { return gameObject_->transform(); }
Device& Component::device() const { return gameObject_->device(); }

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && gameObject_->activeInHierarchy();
}

void Component::setEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  // Only components with Update or LateUpdate stand in the frame lists; the others take the plain
  // touch.
  if (hasUpdate_ || hasLateUpdate_)
    device().touchShown(gameObject_, e);
  else
    device().touch(false, e);
  // Under an inactive object neither call notifies: wake returns early, and componentDisabled
  // needs an earlier OnEnable.
  if (e)
    device().componentEnabled(this);
  else
    device().componentDisabled(this);
}

// GameObject

GameObject::GameObject(Device* device, std::string name) : device_(device), name_(std::move(name)) {}
GameObject::~GameObject() = default;

// `updaters_` counts the updating components of the whole subtree, so a change goes to the object
// and every ancestor. walkUpdaters skips subtrees whose count is 0; a missed change would leave
// components out of the frame lists.
void GameObject::countUpdaters(int delta) {
  for (auto* g = this; g; g = g->parent_) g->updaters_ += delta;
}

bool GameObject::activeInHierarchy() const {
  for (auto* g = this; g; g = g->parent_)
    if (!g->active_ || g->pendingDestroy_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active == active_) return;
  // A subtree without updating components is in no frame list; hiding wakes nothing.
  if (updaters_ > 0)
    device_->touchShown(this, active);
  else
    device_->touch(false, active);
  // Below an inactive ancestor only the flag changes; the notices follow when that ancestor is
  // activated.
  bool parentActive = !parent_ || parent_->activeInHierarchy();
  if (pendingDestroy_) {
    active_ = active;
    return;
  }
  if (!active) {
    // Runs while the flag is still set, because deactivate returns at once on an object whose flag
    // is off. Activation goes the other way round: activate and wake need the flag already on.
    if (parentActive) device_->deactivate(this);
    active_ = false;
  } else {
    active_ = true;
    if (parentActive) device_->activate(this);
  }
}

int GameObject::GetSiblingIndex() const {
  auto& list = parent_ ? parent_->children_ : device_->roots_;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return int(i);
  return -1;
}

void GameObject::SetSiblingIndex(int index) {
  auto& list = parent_ ? parent_->children_ : device_->roots_;
  int cur = GetSiblingIndex();
  if (cur < 0) return;
  index = std::clamp(index, 0, int(list.size()) - 1);
  if (index == cur) return;
  device_->touch(updaters_ > 0, false);
  // The index counts positions after the removal: moving A to 2 in A B C D leaves B C D, then
  // gives B C A D.
  auto self = std::move(list[size_t(cur)]);
  list.erase(list.begin() + cur);
  list.insert(list.begin() + index, std::move(self));
}

void GameObject::SetAsLastSibling() {
  auto& list = parent_ ? parent_->children_ : device_->roots_;
  SetSiblingIndex(int(list.size()) - 1);
}

void GameObject::SetAsFirstSibling() { SetSiblingIndex(0); }

void GameObject::SetParent(GameObject* parent) {
  if (parent == parent_) return;
  for (auto* p = parent; p; p = p->parent_)
    if (p == this) return;  // no cycles
  // Compared with the state after the move, so components are notified only when their effective
  // activity changes.
  bool wasActive = activeInHierarchy();
  auto& from = parent_ ? parent_->children_ : device_->roots_;
  std::unique_ptr<GameObject> self;
  for (auto it = from.begin(); it != from.end(); ++it)
    if (it->get() == this) {
      // Ownership is held here between the two lists; erasing the entry without it would destroy
      // the object.
      self = std::move(*it);
      from.erase(it);
      break;
    }
  if (!self) return;
  device_->touch();
  int updaters = updaters_;
  // This walk starts at the object itself and so zeroes its own count, which is why it is saved
  // and restored. With 3 updaters below a parent counting 5, the parent drops to 2 and the new
  // parent gains 3. It must run before `parent_` changes.
  countUpdaters(-updaters);  // off the old ancestors
  updaters_ = updaters;
  parent_ = parent;
  if (parent_) parent_->countUpdaters(updaters);
  auto& to = parent ? parent->children_ : device_->roots_;
  // The object becomes the last sibling. Its rectangle values are kept as they are, so its place
  // and size on the canvas may change with the new parent.
  to.push_back(std::move(self));
  if (parent) persistent_ = false;
  bool nowActive = activeInHierarchy();
  if (wasActive && !nowActive) {
    active_ = true;  // keep own flag; deactivation notices for the subtree
    // deactivate looks at the object's own flag, not at its ancestors, so it still reaches the
    // subtree under an inactive parent.
    device_->deactivate(this);
  } else if (!wasActive && nowActive) {
    device_->activate(this);
  }
}

// Follows one name per step and takes the first child that matches, without going back to try a
// second of the same name. Inactive objects are found too; an empty path gives the object itself.
GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* node = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (auto& ch : node->children_)
      if (!ch->pendingDestroy_ && ch->name_ == part) {
        next = ch.get();
        break;
      }
    if (!next) return nullptr;
    node = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<GameObject*>(node);
}

GameObject* GameObject::FindDeep(std::string_view name) {
  if (name_ == name && !pendingDestroy_) return this;
  for (auto& ch : children_)
    if (auto* g = ch->FindDeep(name)) return g;
  return nullptr;
}

Component* GameObject::addComponentImpl(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // Set first, since everything below relies on the owner. The wake-up comes last: outside a
  // build, Awake and OnEnable can run before this returns, and they find the component already in
  // the list and counted.
  raw->gameObject_ = this;
  components_.push_back(std::move(c));
  if (raw->hasUpdate_ || raw->hasLateUpdate_) countUpdaters(1);
  device_->touch();
  device_->registerAwake(raw);
  return raw;
}

void GameObject::DontDestroyOnLoad() {
  if (parent_) {
    // Only roots persist; move the object to the root first.
    SetParent(nullptr);
  }
  // A scene load reads this flag on roots only; everything below a persistent root stays with it.
  persistent_ = true;
}

// Anchors are fractions of the parent's size and sizeDelta is added on top: anchors 0 and 1 with a
// sizeDelta of -40 in a width of 1080 give 1040. With equal anchors the size is sizeDelta alone.
Vector2 GameObject::rectSize() const {
  Vector2 parentSize = parent_ ? parent_->rectSize() : Vector2{1080, 1920};
  return {(rect_.anchorMax.x - rect_.anchorMin.x) * parentSize.x + rect_.sizeDelta.x,
          (rect_.anchorMax.y - rect_.anchorMin.y) * parentSize.y + rect_.sizeDelta.y};
}

// Edges relative to the pivot, which is the local origin: a width of 200 with pivot 0.5 runs from
// -100 to 100.
GameObject::LocalRect GameObject::localRect() const {
  Vector2 s = rectSize();
  return {-rect_.pivot.x * s.x, -rect_.pivot.y * s.y, (1 - rect_.pivot.x) * s.x, (1 - rect_.pivot.y) * s.y};
}

Affine GameObject::worldMatrix() const {
  // Pivot position in the parent's local space (origin at the parent's pivot).
  Vector2 pivotPos;
  if (parent_) {
    // Example in x: a parent 400 wide with pivot 0.5 starts at -200. Anchors 0.25 and 0.75 lie at
    // -100 and 100, pivot 0 picks -100, and an anchoredPosition of 10 gives -90.
    auto pr = parent_->localRect();
    Vector2 ps{pr.xMax - pr.xMin, pr.yMax - pr.yMin};
    Vector2 amin{pr.xMin + rect_.anchorMin.x * ps.x, pr.yMin + rect_.anchorMin.y * ps.y};
    Vector2 amax{pr.xMin + rect_.anchorMax.x * ps.x, pr.yMin + rect_.anchorMax.y * ps.y};
    Vector2 ref = Vector2::Lerp(amin, amax, 0);
    ref.x = amin.x + (amax.x - amin.x) * rect_.pivot.x;
    ref.y = amin.y + (amax.y - amin.y) * rect_.pivot.y;
    pivotPos = ref + rect_.anchoredPosition;
  } else {
    // Roots live on the canvas: origin at its lower left corner.
    Vector2 amin{rect_.anchorMin.x * 1080, rect_.anchorMin.y * 1920};
    Vector2 amax{rect_.anchorMax.x * 1080, rect_.anchorMax.y * 1920};
    pivotPos = {amin.x + (amax.x - amin.x) * rect_.pivot.x, amin.y + (amax.y - amin.y) * rect_.pivot.y};
    pivotPos = pivotPos + rect_.anchoredPosition;
  }
  float rad = rect_.rotation * 3.14159265358979f / 180.f;
  float cs = std::cos(rad), sn = std::sin(rad);
  Affine local;
  // Scale applies before rotation: (a, b) is the image of the x axis, (c, d) that of the y axis. A
  // positive angle turns counterclockwise, as y points up.
  local.a = cs * rect_.localScale.x;
  local.b = sn * rect_.localScale.x;
  local.c = -sn * rect_.localScale.y;
  local.d = cs * rect_.localScale.y;
  local.tx = pivotPos.x;
  local.ty = pivotPos.y;
  return parent_ ? local.then(parent_->worldMatrix()) : local;
}

// Takes the point into local space instead of turning the rectangle, so rotation and scale of all
// ancestors count. Edges belong to the rectangle; an object scaled to nothing contains no point.
bool GameObject::ContainsCanvasPoint(Vector2 p) const {
  auto inv = worldMatrix().inverse();
  if (!inv) return false;
  Vector2 q = inv->apply(p);
  auto r = localRect();
  return q.x >= r.xMin && q.x <= r.xMax && q.y >= r.yMin && q.y <= r.yMax;
}

// The device's tree

GameObject* Device::CreateObject(const std::string& name, GameObject* parent) {
  auto go = std::unique_ptr<GameObject>(new GameObject(this, name));
  GameObject* raw = go.get();
  raw->parent_ = parent;
  touch();
  if (parent)
    parent->children_.push_back(std::move(go));
  else
    roots_.push_back(std::move(go));
  return raw;
}

// FindDeep ignores the active flag, so its match is checked together with its ancestors here.
GameObject* Device::Find(std::string_view name) const {
  for (auto& r : roots_)
    if (!r->pendingDestroy_ && r->activeSelf())
      if (auto* g = r->FindDeep(name); g && g->activeInHierarchy()) return g;
  return nullptr;
}

GameObject* Device::FindPath(std::string_view path) const {
  auto slash = path.find('/');
  auto first = path.substr(0, slash);
  for (auto& r : roots_)
    if (!r->pendingDestroy_ && r->name() == first)
      return slash == std::string_view::npos ? r.get() : r->Find(path.substr(slash + 1));
  return nullptr;
}

void Device::beginBuild() { ++buildDepth_; }

// Builds nest, and only the outermost end wakes the queued components, when the whole tree stands.
// An end without a beginning does nothing.
void Device::endBuild() {
  if (buildDepth_ > 0 && --buildDepth_ == 0) flushBuildQueue();
}

void Device::registerAwake(Component* c) {
  if (buildDepth_ > 0) {
    buildQueue_.push_back(c);
    return;
  }
  DeviceScope scope(*this);
  wake(c);
}

// May be called repeatedly for one component: `awoken_` limits Awake to one run, and
// `enabledCalled_` pairs each OnEnable with an OnDisable. A component on an inactive object is
// passed over until activate reaches it.
void Device::wake(Component* c) {
  if (c->destroyed_ || !c->gameObject_->activeInHierarchy()) return;
  if (!c->awoken_) {
    // Flag and queue entry come before the call: a wake from inside Awake does not run it again,
    // and components created there line up for Start behind this one. A disabled component gets
    // Awake too, but no OnEnable.
    c->awoken_ = true;
    startQueue_.push_back(c);
    c->Awake();
  }
  // Becoming active and enabled always passes through here: the only way into a Start.
  if (c->enabled_ && !c->started_) mayStart(c);
  // Awake may have deactivated or destroyed it.
  if (c->enabled_ && !c->enabledCalled_ && !c->destroyed_ && c->gameObject_->activeInHierarchy()) {
    c->enabledCalled_ = true;
    c->OnEnable();
  }
}

void Device::flushBuildQueue() {
  DeviceScope scope(*this);
  // A component's Awake may create more objects; they join the queue behind.
  for (size_t i = 0; i < buildQueue_.size(); ++i) {
    wake(buildQueue_[i]);
  }
  buildQueue_.clear();
}

void Device::activate(GameObject* go) {
  // A child whose own flag is off ends the descent, so its subtree stays asleep although the
  // parent is now active.
  if (!go->active_ || go->pendingDestroy_) return;
  DeviceScope scope(*this);
  // Top-down: the object's own components, then its children. Wake-ups may change the tree, so
  // both lists are taken first; the scratch stacks grow with the depth, each call its own stretch.
  const size_t compsFrom = wakeScratch_.size();
  for (auto& c : go->components_) wakeScratch_.push_back(c.get());
  // Read by index, because a nested activate may grow the vector and move its storage.
  for (size_t i = compsFrom; i < wakeScratch_.size(); ++i) {
    Component* c = wakeScratch_[i];
    if (buildDepth_ > 0) {
      buildQueue_.push_back(c);
      continue;
    }
    wake(c);
  }
  wakeScratch_.resize(compsFrom);
  const size_t kidsFrom = childScratch_.size();
  for (auto& ch : go->children_) childScratch_.push_back(ch.get());
  for (size_t i = kidsFrom; i < childScratch_.size(); ++i)
    if (go->activeInHierarchy()) activate(childScratch_[i]);
  childScratch_.resize(kidsFrom);
}

// Children come before the object's own components, the reverse of activate. Ancestors are not
// checked; that is left to the callers.
void Device::deactivate(GameObject* go) {
  if (!go->active_) return;
  DeviceScope scope(*this);
  const size_t kidsFrom = childScratch_.size();
  for (auto& ch : go->children_) childScratch_.push_back(ch.get());
  for (size_t i = kidsFrom; i < childScratch_.size(); ++i) deactivate(childScratch_[i]);
  childScratch_.resize(kidsFrom);
  for (auto& c : go->components_) {
    // The last argument is false here and true on both destruction paths, as a hidden component
    // may come back. componentDisabled makes no such call.
    scheduler_->killOwner(c.get(), true, false);
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      c->OnDisable();
    }
  }
}

void Device::componentEnabled(Component* c) {
  if (buildDepth_ > 0) {
    buildQueue_.push_back(c);
    return;
  }
  DeviceScope scope(*this);
  wake(c);
}

void Device::componentDisabled(Component* c) {
  if (c->enabledCalled_) {
    DeviceScope scope(*this);
    c->enabledCalled_ = false;
    c->OnDisable();
  }
}

void Device::Destroy(GameObject* go) {
  if (!go || go->pendingDestroy_) return;
  bool wasActive = go->activeInHierarchy();
  // OnDisable runs before the mark is set, so handlers still see the object as active. From the
  // mark on it counts as inactive, yet during a frame it stays in the tree until collectDestroyed;
  // outside a frame it is gone when this returns.
  if (wasActive) deactivate(go);
  go->pendingDestroy_ = true;
  touch();
  pendingDestroy_.push_back(go);
  if (!inFrame_) collectDestroyed();
}

void Device::Destroy(Component* c) {
  if (!c || c->destroyed_) return;
  // OnDisable comes now, OnDestroy only when the component is collected; until then it stays in
  // its object's list and in the updater counts.
  componentDisabled(c);
  c->destroyed_ = true;
  touch();
  scheduler_->killOwner(c, true, true);
  pendingDestroyComponents_.push_back(c);
  if (!inFrame_) collectDestroyed();
}

void Device::destroyNow(GameObject* go) {
  DeviceScope scope(*this);
  if (go->activeInHierarchy()) deactivate(go);
  // With the mark set, the whole subtree counts as inactive, so the nested calls for the children
  // do not deactivate them a second time.
  go->pendingDestroy_ = true;
  // Children first.
  while (!go->children_.empty()) destroyNow(go->children_.back().get());
  for (auto& c : go->components_) {
    scheduler_->killOwner(c.get(), true, true);
    cannotStart(c.get());
    // OnDestroy goes only to components that had their Awake, and the flag is set first so that it
    // is not sent twice.
    if (c->awoken_ && !c->destroyed_) {
      c->destroyed_ = true;
      c->OnDestroy();
    }
    c->destroyed_ = true;
  }
  touch();
  // These lists hold plain pointers to the object and its components, which are freed below.
  // Removing the object here also lets the loop in collectDestroyed come to an end.
  std::erase(pendingDestroy_, go);
  std::erase_if(buildQueue_, [go](Component* c) { return c->gameObject_ == go; });
  std::erase_if(startQueue_, [go](Component* c) { return c->gameObject_ == go; });
  std::erase_if(pendingDestroyComponents_, [go](Component* c) { return c->gameObject_ == go; });
  // The children have taken off their counts already, so what is left is the object's own share.
  // It needs `parent_` still in place.
  if (go->parent_) go->parent_->countUpdaters(-go->updaters_);
  auto& list = go->parent_ ? go->parent_->children_ : roots_;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == go) {
      auto keep = std::move(*it);  // destroyed after leaving the list
      list.erase(it);
      scheduler_->compactRoutines();
      return;
    }
}

void Device::collectDestroyed() {
  DeviceScope scope(*this);
  while (!pendingDestroyComponents_.empty()) {
    Component* c = pendingDestroyComponents_.back();
    // Taken off before OnDestroy, which may destroy more components or start a nested collection;
    // neither then meets this one again.
    pendingDestroyComponents_.pop_back();
    if (c->awoken_) c->OnDestroy();
    std::erase(startQueue_, c);
    cannotStart(c);
    touch();
    // Counted off while the component still knows its object; the erase below frees it.
    if (c->hasUpdate_ || c->hasLateUpdate_) c->gameObject_->countUpdaters(-1);
    auto& comps = c->gameObject_->components_;
    std::erase_if(comps, [c](auto& p) { return p.get() == c; });
  }
  while (!pendingDestroy_.empty()) destroyNow(pendingDestroy_.back());
  scheduler_->compactRoutines();
}

void Device::RegisterScene(const std::string& name, SceneBuilder builder) { scenes_[name] = std::move(builder); }

void Device::LoadScene(const std::string& name) {
  if (!scenes_.count(name)) {
    Log("Scene not found: " + name);
    return;
  }
  // During a frame the load waits for its end, and a later call replaces an earlier one. An
  // unknown name leaves a pending load as it was.
  pendingScene_ = name;
  if (!inFrame_) runPendingSceneLoad();
}

void Device::runPendingSceneLoad() {
  if (!pendingScene_) return;
  std::string name = *pendingScene_;
  // Cleared before any handler runs, so the same request is not taken up twice.
  pendingScene_.reset();
  DeviceScope scope(*this);
  // Collected first, because destroyNow removes entries from `roots_`.
  std::vector<GameObject*> doomed;
  for (auto& r : roots_)
    if (!r->persistent_) doomed.push_back(r.get());
  for (auto* g : doomed) destroyNow(g);
  // Changed between teardown and build: OnDestroy of the old objects runs under the old name,
  // Awake of the new ones under the new name.
  activeScene_ = name;
  ++sceneLoads_;
  // The build bracket holds back every wake-up until the builder is done, so an Awake can find
  // objects created after its own.
  beginBuild();
  scenes_[name](*this);
  endBuild();
}

void Device::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  DeviceScope scope(*this);
  std::vector<Component*> comps;
  forEachComponent([&](Component* c) { comps.push_back(c); });
  // Activity is asked just before each call, so a component that an earlier handler switched off
  // gets no notice.
  for (auto* c : comps)
    if (!c->destroyed_ && c->isActiveAndEnabled()) c->OnApplicationPause(paused);
}

}  // namespace eng
