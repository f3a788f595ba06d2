// The headless engine runtime: object tree, lifecycle, frame loop, routines, scheduled calls,
// tweens, scenes and per-device services.
#include "services/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "platform/engine/memory_store.h"
#include "services/tween.h"

namespace eng {

namespace {
// Each thread has its own current device, null until a DeviceScope sets it, so devices can run on
// separate threads without seeing one another here.
thread_local Device* g_current = nullptr;
constexpr size_t kMaxLogLines = 5000;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Scheduler: routines, scheduled calls and tweens. Cancelling only marks an entry; the pass
// after it removes it. Entries created during a pass first run on the next frame.

struct Device::Scheduler {
  // A started routine. The entry owns the coroutine frame, which is destroyed either in
  // compactRoutines or with the scheduler.
  struct RoutineEntry {
    RoutineId id;
    Component* owner;
    Routine::Handle handle;
    // The frame in which the routine last ran. Frame resumes it only in a later one, so a routine
    // advances at most one wait per frame.
    int suspendedFrame;
    bool dead = false;
    // Set while the coroutine is executing. Its frame must not be destroyed then, even if the
    // entry is already dead.
    bool running = false;
  };
  // A delayed call. The due time is in game seconds, and a repeat of zero or less means that it
  // runs once.
  struct InvokeEntry {
    uint64_t id;
    Component* owner;
    std::string name;
    double at;
    float repeat;
    int createdFrame;
    std::function<void()> call;
    bool dead = false;
  };
  struct TweenEntry {
    TweenId id;
    TweenSpec spec;
    float elapsed = 0;
    int createdFrame;
    bool dead = false;
  };

  std::vector<RoutineEntry> routines;
  std::vector<InvokeEntry> invokes;
  std::vector<TweenEntry> tweens;
  uint64_t nextId = 0;
  RoutineEntry* runningRoutine = nullptr;
  Routine::Handle suspending{};  // the handle whose await_suspend is in progress

  // Covers routines still suspended at shutdown; destroying a handle runs the destructors of the
  // coroutine's locals.
  ~Scheduler() {
    for (auto& r : routines)
      if (r.handle) r.handle.destroy();
  }

  // Tweens go together with scheduled calls. Deactivation passes routines only, so calls and
  // tweens of an inactive object go on; destruction passes both flags.
  void killOwner(Component* c, bool routinesToo, bool invokesToo) {
    if (routinesToo)
      for (auto& r : routines)
        if (r.owner == c) r.dead = true;
    if (invokesToo) {
      for (auto& i : invokes)
        if (i.owner == c) i.dead = true;
      for (auto& t : tweens)
        if (t.spec.owner == c) t.dead = true;
    }
  }

  void compactRoutines() {
    std::erase_if(routines, [](RoutineEntry& r) {
      // A dead entry whose coroutine is executing stays for a later pass, since destroying a
      // coroutine that is not suspended is undefined behaviour.
      if (!r.dead || r.running) return false;
      if (r.handle) r.handle.destroy();
      return true;
    });
  }
};

void Routine::promise_type::unhandled_exception() {
  // Rethrowing gives access to the exception's type. As nothing leaves this function, a failing
  // routine ends with a log line and does not throw out of resume() into the frame loop.
  try {
    throw;
  } catch (const std::exception& e) {
    Log(std::string("Routine failed: ") + e.what());
  } catch (...) {
    Log("Routine failed");
  }
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    // The source is left with a null handle, so exactly one Routine destroys the coroutine.
    handle_ = std::exchange(o.handle_, {});
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.waitKind = WaitKind::GameSeconds;
  p.wakeAt = Device::current().timeAsDouble() + seconds;
}
void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.waitKind = WaitKind::RealSeconds;
  // Measured on the real clock, so timeScale does not stretch this wait.
  p.wakeAt = Device::current().realTimeAsDouble() + seconds;
}
void NextFrame::await_suspend(Routine::Handle h) const { h.promise().waitKind = WaitKind::Frame; }
void WaitUntil::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.waitKind = WaitKind::Until;
  // The promise keeps its own predicate. Frame calls it once per pass until it returns true, and
  // an empty one counts as true.
  p.until = predicate;
}

// ---------------------------------------------------------------------------------------------
// Affine

Affine Affine::then(const Affine& o) const {
  // The result applies this transform first and o second. A shift by 10 followed by a scale of 2
  // gives tx = 2 * 10 = 20; the reverse order would leave it at 10.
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
  // A transform flattened by a zero scale has no inverse; callers have to handle the empty result.
  if (std::fabs(det) < 1e-12f) return std::nullopt;
  Affine r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // Uses the inverted linear part already in r, so a to d must be set before the translation.
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Random: xoshiro256** seeded by splitmix64, the same sequence on every machine.

void Random::Seed(uint64_t seed) {
  uint64_t z = seed;
  // The mixing steps are one-to-one and z differs for each word, so at most one word can be zero.
  // An all-zero state would make the generator return zeros forever.
  for (auto& s : s_) {
    z += 0x9e3779b97f4a7c15ULL;
    uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    s = x ^ (x >> 31);
  }
}

uint64_t Random::NextU64() {
  auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  // The result comes from the state before it advances, and t must be taken before s_[1] is
  // changed below.
  uint64_t result = rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

int Random::Range(int minInclusive, int maxExclusive) {
  // An empty or reversed range yields its lower bound and uses up no random number.
  if (maxExclusive <= minInclusive) return minInclusive;
  // Widened to 64 bits first, as the distance from the smallest to the largest int does not fit in
  // an int.
  uint64_t span = uint64_t(int64_t(maxExclusive) - int64_t(minInclusive));
  // Rejection keeps the draw uniform.
  uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  // For a span of 10, UINT64_MAX % 10 is 5, so the top values are drawn again and the accepted
  // ones split into whole groups of ten. A plain remainder would favour the low results slightly.
  uint64_t v;
  do v = NextU64(); while (v >= limit);
  return int(int64_t(minInclusive) + int64_t(v % span));
}

float Random::Range(float minInclusive, float maxInclusive) {
  // The top 53 bits fill a double exactly. Dividing by 2^53 - 1 instead of 2^53 lets the upper
  // bound itself come up.
  double u = double(NextU64() >> 11) / double((1ULL << 53) - 1);  // [0, 1]
  return float(minInclusive + (maxInclusive - minInclusive) * u);
}

// ---------------------------------------------------------------------------------------------
// Component

RectTransform& Component::transform() const { return gameObject_->transform(); }
Device& Component::device() const { return gameObject_->device(); }

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && gameObject_->activeInHierarchy();
}

void Component::setEnabled(bool e) {
  // Setting the same value again sends no notices.
  if (e == enabled_) return;
  enabled_ = e;
  device().touch();
  if (e)
    device().componentEnabled(this);
  else
    device().componentDisabled(this);
}

// Takes over the coroutine from the Routine; from here on it is either stored in the scheduler or
// destroyed. A return of 0 means nothing was started, as real ids begin at 1.
RoutineId Component::StartCoroutine(Routine routine) {
  auto handle = routine.release();
  if (!handle) return 0;
  auto& d = device();
  auto& s = d.scheduler();
  if (destroyed_ || !gameObject_->activeInHierarchy()) {
    // As in most engines, an inactive object cannot start routines.
    handle.destroy();
    return 0;
  }
  RoutineId id = ++s.nextId;
  // Stored before the first resume, so that a stop or a deactivation from inside the routine finds
  // an entry to mark.
  s.routines.push_back({id, this, handle, d.frameCount(), false, false});
  // Run to the first wait at once. The vector may grow while it runs, so look the entry up
  // again by id afterwards.
  DeviceScope scope(d);
  size_t idx = s.routines.size() - 1;
  // Protects the coroutine frame if its own code triggers compactRoutines, for example by
  // destroying an object.
  s.routines[idx].running = true;
  handle.resume();
  for (auto& r : s.routines)
    if (r.id == id) {
      r.running = false;
      // Keeps the pass in Frame from resuming the routine a second time in the frame in which it
      // was started.
      r.suspendedFrame = d.frameCount();
      if (handle.done()) r.dead = true;
      break;
    }
  return id;
}

// Marks the entry without interrupting it. A routine that stops itself runs on to its next wait
// and is not resumed from there. An unknown id does nothing.
void Component::StopCoroutine(RoutineId id) {
  for (auto& r : device().scheduler().routines)
    if (r.id == id) r.dead = true;
}

void Component::StopAllCoroutines() { device().scheduler().killOwner(this, true, false); }

void Component::Invoke(const std::string& name, float delaySeconds, std::function<void()> call, float repeat) {
  auto& d = device();
  auto& s = d.scheduler();
  // A negative delay counts as zero, and even then the call waits for a later frame than this one.
  // Several calls may share a name; each gets its own entry.
  s.invokes.push_back({++s.nextId, this, name, d.timeAsDouble() + std::max(0.f, delaySeconds), repeat,
                       d.frameCount(), std::move(call)});
}

void Component::CancelInvoke(const std::string& name) {
  // Frame looks at the mark just before each call, so cancelling also works on a call that is due
  // later in the same pass.
  for (auto& i : device().scheduler().invokes)
    if (i.owner == this && i.name == name) i.dead = true;
}

void Component::CancelInvoke() {
  for (auto& i : device().scheduler().invokes)
    if (i.owner == this) i.dead = true;
}

bool Component::IsInvoking(const std::string& name) const {
  // A one-shot call is marked dead before it runs, so from inside it this answers false unless
  // another of that name is scheduled.
  for (auto& i : device().scheduler().invokes)
    if (i.owner == this && i.name == name && !i.dead) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// GameObject

GameObject::GameObject(Device* device, std::string name) : device_(device), name_(std::move(name)) {}
GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
  // One inactive or doomed ancestor is enough to make the whole branch inactive.
  for (auto* g = this; g; g = g->parent_)
    if (!g->active_ || g->pendingDestroy_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active == active_) return;
  device_->touch();
  bool parentActive = !parent_ || parent_->activeInHierarchy();
  // A doomed object has had its notices already, so just the flag changes.
  if (pendingDestroy_) {
    active_ = active;
    return;
  }
  if (!active) {
    // Order matters in both branches: deactivate and activate both return at once when active_ is
    // false, so the flag is cleared after the first and set before the second.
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

// Indices outside the list are clamped. The target counts as the final position: moving A to 2 in
// A B C D leaves B C D after the erase and B C A D after the insert.
void GameObject::SetSiblingIndex(int index) {
  auto& list = parent_ ? parent_->children_ : device_->roots_;
  int cur = GetSiblingIndex();
  if (cur < 0) return;
  index = std::clamp(index, 0, int(list.size()) - 1);
  if (index == cur) return;
  device_->touch();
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
  // Compared with the state after the move, so notices go out only if the new place changes
  // whether the object is active. Moving between two active parents sends none.
  bool wasActive = activeInHierarchy();
  auto& from = parent_ ? parent_->children_ : device_->roots_;
  std::unique_ptr<GameObject> self;
  for (auto it = from.begin(); it != from.end(); ++it)
    if (it->get() == this) {
      self = std::move(*it);
      from.erase(it);
      break;
    }
  // Nothing has been changed yet if the object is not in its list.
  if (!self) return;
  device_->touch();
  parent_ = parent;
  auto& to = parent ? parent->children_ : device_->roots_;
  to.push_back(std::move(self));
  // Persistence belongs to roots, so an object placed under a parent loses it and then lives or
  // dies with that parent's root.
  if (parent) persistent_ = false;
  bool nowActive = activeInHierarchy();
  if (wasActive && !nowActive) {
    active_ = true;  // keep own flag; deactivation notices for the subtree
    device_->deactivate(this);
  } else if (!wasActive && nowActive) {
    device_->activate(this);
  }
}

// Follows a path such as "Panel/Title" child by child. The first child with a matching name is
// taken with no return to a later namesake. Inactive objects are found too, and an empty path
// gives the object itself.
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
  // The owner is set before registerAwake, which reads it to see whether the object is active.
  raw->gameObject_ = this;
  components_.push_back(std::move(c));
  device_->touch();
  // Outside a build this may run Awake and OnEnable before the new component is returned to the
  // caller; inside a build they wait for the queue.
  device_->registerAwake(raw);
  return raw;
}

void GameObject::DontDestroyOnLoad() {
  if (parent_) {
    // Only roots persist; move the object to the root first.
    SetParent(nullptr);
  }
  // Set after the move to the root. runPendingSceneLoad spares roots that carry this flag.
  persistent_ = true;
}

// The anchors span a share of the parent and sizeDelta adds to it. Under the 1080 wide canvas,
// anchors 0 to 0.5 with a sizeDelta of 20 give 540 + 20 = 560. The recursion goes up to the root,
// which is measured against 1080 by 1920.
Vector2 GameObject::rectSize() const {
  Vector2 parentSize = parent_ ? parent_->rectSize() : Vector2{1080, 1920};
  return {(rect_.anchorMax.x - rect_.anchorMin.x) * parentSize.x + rect_.sizeDelta.x,
          (rect_.anchorMax.y - rect_.anchorMin.y) * parentSize.y + rect_.sizeDelta.y};
}

GameObject::LocalRect GameObject::localRect() const {
  // The origin is the pivot: a width of 200 with pivot 0.25 runs from -50 to 150.
  Vector2 s = rectSize();
  return {-rect_.pivot.x * s.x, -rect_.pivot.y * s.y, (1 - rect_.pivot.x) * s.x, (1 - rect_.pivot.y) * s.y};
}

Affine GameObject::worldMatrix() const {
  // Pivot position in the parent's local space (origin at the parent's pivot).
  Vector2 pivotPos;
  if (parent_) {
    auto pr = parent_->localRect();
    Vector2 ps{pr.xMax - pr.xMin, pr.yMax - pr.yMin};
    // The anchors become points in the parent's rectangle. With a parent running from -540 to 540,
    // an anchor of 0.5 lands on 0.
    Vector2 amin{pr.xMin + rect_.anchorMin.x * ps.x, pr.yMin + rect_.anchorMin.y * ps.y};
    Vector2 amax{pr.xMin + rect_.anchorMax.x * ps.x, pr.yMin + rect_.anchorMax.y * ps.y};
    Vector2 ref = Vector2::Lerp(amin, amax, 0);
    // The pivot picks its point between the two anchors; both coordinates of ref are replaced
    // here.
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
  // Rotation is in degrees. With y pointing up, positive angles turn counter-clockwise.
  float rad = rect_.rotation * 3.14159265358979f / 180.f;
  float cs = std::cos(rad), sn = std::sin(rad);
  Affine local;
  // The x scale goes into a and b and the y scale into c and d, so the object is scaled along its
  // own axes before it is rotated.
  local.a = cs * rect_.localScale.x;
  local.b = sn * rect_.localScale.x;
  local.c = -sn * rect_.localScale.y;
  local.d = cs * rect_.localScale.y;
  local.tx = pivotPos.x;
  local.ty = pivotPos.y;
  // Local first, then the parent's matrix, up to the root. Nothing is cached: each call walks the
  // whole chain.
  return parent_ ? local.then(parent_->worldMatrix()) : local;
}

bool GameObject::ContainsCanvasPoint(Vector2 p) const {
  // Testing in local space makes the check exact for rotated and scaled objects. One scaled to
  // nothing has no inverse and is not hit.
  auto inv = worldMatrix().inverse();
  if (!inv) return false;
  Vector2 q = inv->apply(p);
  auto r = localRect();
  return q.x >= r.xMin && q.x <= r.xMax && q.y >= r.yMin && q.y <= r.yMax;
}

// ---------------------------------------------------------------------------------------------
// UI elements

bool Button::Press() {
  // False tells the caller that the press had no effect. The active test includes the ancestors,
  // so a button on a hidden panel refuses too.
  if (!interactable || !isActiveAndEnabled()) return false;
  onClick.Invoke();
  return true;
}

void Toggle::setIsOn(bool on, bool notify) {
  // Done before the equality test, so the graphic is brought in line even when the value does not
  // change.
  if (graphic) graphic->SetActive(on);
  if (on == isOn_) return;
  // Stored before the event, so listeners that read the toggle see the new value, and one that
  // sets the same value again does not loop.
  isOn_ = on;
  if (notify) onValueChanged.Invoke(on);
}

bool Toggle::Press() {
  if (!interactable || !isActiveAndEnabled()) return false;
  setIsOn(!isOn_);
  return true;
}

namespace {
// Counts code points by skipping continuation bytes, those of the form 10xxxxxx. A two-byte letter
// counts as one.
size_t utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}
std::string utf8Prefix(const std::string& s, size_t chars) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts in front of the lead byte of the first character too many, so no sequence is split.
      // Two characters of "aéb" are the first three bytes.
      if (n == chars) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}
}  // namespace

void InputField::setText(const std::string& t, bool notify) {
  // The limit counts characters, not bytes; zero or less means no limit.
  std::string v = characterLimit > 0 && utf8Length(t) > size_t(characterLimit) ? utf8Prefix(t, size_t(characterLimit)) : t;
  // Refreshed even if the text stays the same, for instance when typing at the limit: the visible
  // component may hold something else.
  if (textComponent) textComponent->text = v;
  if (v == text_) return;
  text_ = std::move(v);
  if (notify) onValueChanged.Invoke(text_);
}

void InputField::TypeText(const std::string& utf8) {
  if (!interactable) return;
  // The limit applies to the joined text: with a limit of 5 and "abcd" in the field, typing "xyz"
  // leaves "abcdx".
  setText(text_ + utf8);
}

void InputField::Backspace() {
  if (!interactable || text_.empty()) return;
  // Starts at the last byte and steps back over continuation bytes to the lead byte, so a
  // multi-byte character goes as a whole.
  size_t i = text_.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  setText(text_.substr(0, i));
}

void Animator::Play(const std::string& state) {
  auto it = states.find(state);
  if (it == states.end()) {
    Log("Animator: no state " + state);
    return;
  }
  current_ = state;
  // Playing the current state again restarts it from the beginning.
  time_ = 0;
  playing_ = true;
  if (it->second.sample) it->second.sample(*gameObject(), 0);
}

void Animator::Stop() { playing_ = false; }

float Animator::stateLength(const std::string& state) const {
  auto it = states.find(state);
  return it == states.end() ? 0.f : it->second.length;
}

void Animator::Update() {
  if (!playing_) return;
  auto it = states.find(current_);
  if (it == states.end()) {
    playing_ = false;
    return;
  }
  auto& st = it->second;
  time_ += device().deltaTime() * speed;
  if (time_ >= st.length) {
    if (st.loop && st.length > 0) {
      // Keeps the overshoot so that loops do not drift: with length 0.5, a time of 0.58 goes on at
      // 0.08.
      time_ = std::fmod(time_, st.length);
      if (st.sample) st.sample(*gameObject(), time_);
      return;
    }
    // The final pose is taken exactly at the length, whatever the overshoot. A looping state of
    // length 0 also ends here, since fmod by zero gives no usable time.
    time_ = st.length;
    playing_ = false;
    if (st.sample) st.sample(*gameObject(), st.length);
    std::string ended = current_;
    onStateEnd.Invoke(ended);
    return;
  }
  if (st.sample) st.sample(*gameObject(), time_);
}

void Animator::OnDisable() { playing_ = false; }

namespace {
void playOnSpeakers(Device& d, const Sound& s, float volume) {
  // A master volume of 0 skips the hook, while the play count and end time in the callers still
  // advance.
  if (d.hooks.playSound && d.masterVolume > 0) d.hooks.playSound(s, volume * d.masterVolume);
}
}  // namespace

void AudioSource::Play() {
  if (!clip) return;
  ++playCount_;
  playOnSpeakers(device(), *clip, volume);
  // Kept on the real clock, so a changed timeScale does not alter how long a sound counts as
  // playing.
  endsAt_ = loop ? 1e300 : device().realTimeAsDouble() + clip->length();
}

void AudioSource::PlayOneShot(SoundPtr sound) {
  if (!sound) return;
  ++playCount_;
  playOnSpeakers(device(), *sound, volume);
  // The later end wins: a 1 second effect over a clip with 3 seconds left keeps isPlaying true for
  // 3 seconds.
  endsAt_ = std::max(endsAt_, device().realTimeAsDouble() + sound->length());
}

void AudioSource::Stop() { endsAt_ = -1; }
bool AudioSource::isPlaying() const { return endsAt_ > device().realTimeAsDouble(); }

// ---------------------------------------------------------------------------------------------
// Device

Device::Device(DeviceOptions options)
    : name_(std::move(options.name)),
      random_(options.seed),
      store_(options.store ? std::move(options.store) : std::make_shared<MemoryStore>()),
      scheduler_(std::make_unique<Scheduler>()) {}

Device::~Device() {
  // The notices sent during teardown may call Log or Device::current(), which need this device to
  // be current.
  DeviceScope scope(*this);
  // Destroy everything with its notices, children before parents.
  while (!roots_.empty()) {
    GameObject* g = roots_.back().get();
    destroyNow(g);
  }
  // Goes after the objects, since destroyNow still uses it, and before the singletons, which a
  // routine's locals might refer to.
  scheduler_.reset();
  singletons_.clear();
}

Device& Device::current() {
  if (!g_current) throw std::logic_error("no current device");
  return *g_current;
}
Device* Device::currentOrNull() { return g_current; }

// Scopes nest: each puts back the device it found, so they have to end in reverse order, as local
// variables do.
DeviceScope::DeviceScope(Device& device) : previous_(g_current) { g_current = &device; }
DeviceScope::~DeviceScope() { g_current = previous_; }

void Log(const std::string& line) {
  if (auto* d = Device::currentOrNull())
    d->Log(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Device::Log(const std::string& line) {
  if (log_.size() >= kMaxLogLines) log_.erase(log_.begin(), log_.begin() + kMaxLogLines / 2);
  log_.push_back(line);
  if (hooks.log) hooks.log(line);
}

bool Device::logged(std::string_view fragment) const {
  for (auto& l : log_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

void Device::OpenURL(const std::string& url) {
  openedURLs_.push_back(url);
  if (hooks.openURL) hooks.openURL(url);
}

bool Device::CaptureScreenshot(const std::string& path) { return hooks.screenshot && hooks.screenshot(*this, path); }

void Device::DownloadPicture(const std::string& url, std::function<void(PicturePtr, std::string)> done) {
  if (!hooks.downloadPicture) {
    // Goes through the queue, so the callback arrives in a later Frame pass, not inside this call.
    Post([done = std::move(done)] { done(nullptr, "no picture download"); });
    return;
  }
  hooks.downloadPicture(*this, url, std::move(done));
}

uint64_t Device::AddPump(std::function<void()> pump) {
  pumps_.push_back({++nextPumpId_, std::move(pump)});
  return nextPumpId_;
}

void Device::RemovePump(uint64_t id) {
  // Just empties the slot. Frame erases empty slots after its pump pass, so removing a pump from
  // inside one does not shift the loop's indices.
  for (auto& p : pumps_)
    if (p.first == id) p.second = nullptr;
}

void Device::Post(std::function<void()> call) { posted_.push_back(std::move(call)); }

std::shared_ptr<void>& Device::singletonSlot(std::type_index t) { return singletons_[t]; }

GameObject* Device::CreateObject(const std::string& name, GameObject* parent) {
  // The list of the parent or of the roots owns the object; the pointer returned is a borrowed one
  // that ends with Destroy.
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

GameObject* Device::Find(std::string_view name) const {
  // Skips inactive roots and returns only a match whose ancestors are active as well, unlike
  // FindPath, which finds inactive objects too.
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

// Builds nest, and Awake calls are held back until the outermost endBuild. Every beginBuild needs
// its endBuild or the queue is not flushed.
void Device::beginBuild() { ++buildDepth_; }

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

void Device::wake(Component* c) {
  // An inactive object's component is left as it is; activate calls wake again later. Repeated
  // calls are harmless because awoken_ and enabledCalled_ guard the two notices.
  if (c->destroyed_ || !c->gameObject_->activeInHierarchy()) return;
  if (!c->awoken_) {
    // Both lines come before Awake: the flag stops a nested wake from running it twice, and the
    // queue keeps the order in which components woke up.
    c->awoken_ = true;
    startQueue_.push_back(c);
    c->Awake();
  }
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
  if (!go->active_ || go->pendingDestroy_) return;
  DeviceScope scope(*this);
  // Top-down: the object's own components, then its children.
  std::vector<Component*> comps;
  // Taken as a copy because an Awake may add components to this object, which would invalidate an
  // iterator.
  for (auto& c : go->components_) comps.push_back(c.get());
  for (auto* c : comps) {
    if (buildDepth_ > 0) {
      buildQueue_.push_back(c);
      continue;
    }
    wake(c);
  }
  std::vector<GameObject*> kids;
  for (auto& ch : go->children_) kids.push_back(ch.get());
  // Asked again for each child, since a notice may have switched the object off in the meantime.
  for (auto* ch : kids)
    if (go->activeInHierarchy()) activate(ch);
}

void Device::deactivate(GameObject* go) {
  if (!go->active_) return;
  DeviceScope scope(*this);
  std::vector<GameObject*> kids;
  for (auto& ch : go->children_) kids.push_back(ch.get());
  // Children first, the reverse of activate. A child that is itself switched off returns at once,
  // having had its notices before.
  for (auto* ch : kids) deactivate(ch);
  for (auto& c : go->components_) {
    scheduler_->killOwner(c.get(), true, false);
    if (c->enabledCalled_) {
      // Cleared first so that OnDisable runs once for each OnEnable, even if it triggers another
      // deactivation.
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
  // A component that did not get OnEnable gets no OnDisable either.
  if (c->enabledCalled_) {
    DeviceScope scope(*this);
    c->enabledCalled_ = false;
    c->OnDisable();
  }
}

void Device::Destroy(GameObject* go) {
  if (!go || go->pendingDestroy_) return;
  bool wasActive = go->activeInHierarchy();
  // Runs while the object still counts as active. OnDisable therefore comes at once, whereas
  // OnDestroy waits for collectDestroyed.
  if (wasActive) deactivate(go);
  go->pendingDestroy_ = true;
  touch();
  pendingDestroy_.push_back(go);
  // Inside a frame the memory stays valid until the frame's end, as the frame lists hold raw
  // pointers. Outside a frame the object is gone when this returns.
  if (!inFrame_) collectDestroyed();
}

void Device::Destroy(Component* c) {
  if (!c || c->destroyed_) return;
  componentDisabled(c);
  c->destroyed_ = true;
  touch();
  // Unlike deactivation, this also ends the component's scheduled calls and tweens, which might
  // otherwise reach a freed owner.
  scheduler_->killOwner(c, true, true);
  pendingDestroyComponents_.push_back(c);
  if (!inFrame_) collectDestroyed();
}

void Device::destroyNow(GameObject* go) {
  DeviceScope scope(*this);
  if (go->activeInHierarchy()) deactivate(go);
  go->pendingDestroy_ = true;
  // Children first.
  while (!go->children_.empty()) destroyNow(go->children_.back().get());
  for (auto& c : go->components_) {
    scheduler_->killOwner(c.get(), true, true);
    // OnDestroy pairs with Awake: a component that did not wake up is removed silently.
    if (c->awoken_ && !c->destroyed_) {
      c->destroyed_ = true;
      c->OnDestroy();
    }
    c->destroyed_ = true;
  }
  touch();
  // These lists hold raw pointers, so the object and its components must leave them before they
  // are freed.
  std::erase(pendingDestroy_, go);
  std::erase_if(buildQueue_, [go](Component* c) { return c->gameObject_ == go; });
  std::erase_if(startQueue_, [go](Component* c) { return c->gameObject_ == go; });
  std::erase_if(pendingDestroyComponents_, [go](Component* c) { return c->gameObject_ == go; });
  auto& list = go->parent_ ? go->parent_->children_ : roots_;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == go) {
      auto keep = std::move(*it);  // destroyed after leaving the list
      list.erase(it);
      // Runs while keep still holds the object, so locals of its routines are destroyed before the
      // component they may refer to.
      scheduler_->compactRoutines();
      return;
    }
}

void Device::collectDestroyed() {
  DeviceScope scope(*this);
  // Components go before objects, as an object takes its components with it and would leave
  // dangling entries in this list. The loops also pick up what an OnDestroy adds.
  while (!pendingDestroyComponents_.empty()) {
    Component* c = pendingDestroyComponents_.back();
    pendingDestroyComponents_.pop_back();
    if (c->awoken_) c->OnDestroy();
    std::erase(startQueue_, c);
    touch();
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
  // Within a frame the load waits for the end, and a further request replaces this one.
  pendingScene_ = name;
  if (!inFrame_) runPendingSceneLoad();
}

void Device::runPendingSceneLoad() {
  if (!pendingScene_) return;
  std::string name = *pendingScene_;
  // Cleared before any notice or builder runs, so that a load they ask for is not wiped out here.
  pendingScene_.reset();
  DeviceScope scope(*this);
  // Collected first, as destroyNow changes roots_.
  std::vector<GameObject*> doomed;
  for (auto& r : roots_)
    if (!r->persistent_) doomed.push_back(r.get());
  for (auto* g : doomed) destroyNow(g);
  activeScene_ = name;
  // The build bracket holds back Awake until the whole scene exists, so a component can look up
  // objects that are created after it.
  beginBuild();
  scenes_[name](*this);
  endBuild();
}

void Device::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  DeviceScope scope(*this);
  std::vector<Component*> comps;
  // Gathered first, since a handler may change the tree while the walk is under way. The test
  // below is repeated for the same reason.
  forEachComponent([&](Component* c) { comps.push_back(c); });
  for (auto* c : comps)
    if (!c->destroyed_ && c->isActiveAndEnabled()) c->OnApplicationPause(paused);
}

// Visits active objects depth-first, parents before children. Pushing in reverse makes siblings
// come off the stack in order: roots A (with A1 and A2) and B give A, A1, A2, B. The callback must
// not change the tree.
template <class F>
void Device::forEachComponent(F&& f) {
  std::vector<GameObject*> stack;
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    if (!g->active_ || g->pendingDestroy_) continue;
    for (auto& c : g->components_)
      if (c->enabled_ && !c->destroyed_) f(c.get());
    for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) stack.push_back(it->get());
  }
}

void Device::rebuildFrameLists() {
  updateList_.clear();
  lateList_.clear();
  forEachComponent([&](Component* c) {
    if (c->hasUpdate_) updateList_.push_back(c);
    if (c->hasLateUpdate_) lateList_.push_back(c);
  });
  listsVersion_ = structureVersion_;
}

// One step of the device. Posted calls and pumps come first, then Start, Update, routines,
// scheduled calls, tweens and LateUpdate; destroyed objects are freed after that and a requested
// scene is loaded last.
void Device::Frame(float realDeltaSeconds) {
  DeviceScope scope(*this);
  inFrame_ = true;
  ++frameCount_;
  unscaledDeltaTime_ = realDeltaSeconds;
  // At timeScale 0.5 a real step of 0.02 moves the game clock by 0.01. The real clock ignores the
  // scale.
  deltaTime_ = realDeltaSeconds * timeScale;
  realTime_ += realDeltaSeconds;
  time_ += deltaTime_;

  // Results of outside services.
  {
    // Taken out as a batch, so a call that posts itself again runs next frame and cannot keep this
    // loop going.
    auto posted = std::move(posted_);
    posted_.clear();
    for (auto& p : posted) p();
    // The size is read again each time, so a pump added by another pump already runs in this pass.
    for (size_t i = 0; i < pumps_.size(); ++i)
      if (pumps_[i].second) {
        auto pump = pumps_[i].second;  // a pump may add or remove pumps
        pump();
      }
    std::erase_if(pumps_, [](auto& p) { return !p.second; });
  }

  // Start, in the order components woke up; those on inactive objects wait.
  // Waiting components can only become startable when the tree changes.
  if (!startQueue_.empty() && (startPassVersion_ != structureVersion_ || startQueue_.size() != startPassSize_)) {
    auto queue = std::move(startQueue_);
    startQueue_.clear();
    std::vector<Component*> waiting;
    for (auto* c : queue) {
      if (c->destroyed_ || c->started_) continue;
      if (!c->isActiveAndEnabled()) {
        waiting.push_back(c);
        continue;
      }
      c->started_ = true;
      c->Start();
    }
    // Components that woke up during the Starts are behind the waiting ones.
    waiting.insert(waiting.end(), startQueue_.begin(), startQueue_.end());
    startQueue_ = std::move(waiting);
    // Remembered so that components which cannot start yet are not checked every frame. A change
    // in the tree or in the queue's length brings the next pass.
    startPassVersion_ = structureVersion_;
    startPassSize_ = startQueue_.size();
  }
  if (listsVersion_ != structureVersion_) rebuildFrameLists();
  // A copy: Updates may change the tree (the lists are rebuilt next frame).
  std::vector<Component*> updates = updateList_;
  // Checked at the moment of the call, because an earlier Update may have disabled or destroyed
  // this component. started_ makes sure that Start has come first.
  for (auto* c : updates)
    if (c->started_ && c->isActiveAndEnabled()) c->Update();

  auto& s = *scheduler_;
  // Routines.
  {
    // The count is fixed up front, so routines started by another routine lie beyond it.
    size_t n = s.routines.size();
    for (size_t i = 0; i < n; ++i) {
      auto& r = s.routines[i];
      if (r.dead || r.running || !r.handle || r.suspendedFrame >= frameCount_) continue;
      auto& p = r.handle.promise();
      bool ready = false;
      switch (p.waitKind) {
        case WaitKind::Frame: ready = true; break;
        // The small tolerance keeps rounding in the summed clock from delaying a wait by a whole
        // frame.
        case WaitKind::GameSeconds: ready = time_ >= p.wakeAt - 1e-9; break;
        case WaitKind::RealSeconds: ready = realTime_ >= p.wakeAt - 1e-9; break;
        case WaitKind::Until: ready = !p.until || p.until(); break;
      }
      if (!ready) continue;
      auto handle = r.handle;
      RoutineId id = r.id;
      s.routines[i].running = true;
      handle.resume();
      // The vector may have grown: find the entry again (it keeps its index).
      auto& again = s.routines[i];
      if (again.id == id) {
        again.running = false;
        again.suspendedFrame = frameCount_;
        if (handle.done()) again.dead = true;
      }
    }
    s.compactRoutines();
  }
  // Scheduled calls, earliest first.
  {
    std::vector<size_t> due;
    for (size_t i = 0; i < s.invokes.size(); ++i) {
      auto& e = s.invokes[i];
      if (!e.dead && e.createdFrame < frameCount_ && time_ >= e.at - 1e-9) due.push_back(i);
    }
    // Equal due times fall back to the id, so calls run in the order in which they were scheduled.
    std::stable_sort(due.begin(), due.end(), [&](size_t a, size_t b) {
      return s.invokes[a].at != s.invokes[b].at ? s.invokes[a].at < s.invokes[b].at : s.invokes[a].id < s.invokes[b].id;
    });
    std::vector<uint64_t> dueIds;
    for (auto i : due) dueIds.push_back(s.invokes[i].id);
    // Works by id, as a call may schedule others and move the entries. The search also notices
    // calls cancelled by an earlier one.
    for (auto id : dueIds) {
      auto it = std::find_if(s.invokes.begin(), s.invokes.end(), [id](auto& e) { return e.id == id; });
      if (it == s.invokes.end() || it->dead) continue;
      if (it->owner && it->owner->destroyed_) {
        it->dead = true;
        continue;
      }
      auto call = it->call;
      // Counted from the planned time, not from now, so repeats do not drift. Due at 1.0 with a
      // repeat of 0.5, a frame at 2.2 runs it once and sets 1.5; the next frames catch up one call
      // at a time.
      if (it->repeat > 0)
        it->at += it->repeat;
      else
        it->dead = true;
      if (call) call();
    }
    std::erase_if(s.invokes, [](auto& e) { return e.dead; });
  }
  // Tweens.
  {
    size_t n = s.tweens.size();
    for (size_t i = 0; i < n; ++i) {
      if (s.tweens[i].dead || s.tweens[i].createdFrame >= frameCount_) continue;
      auto& t = s.tweens[i];
      t.elapsed += t.spec.unscaledTime ? unscaledDeltaTime_ : deltaTime_;
      // A duration of zero or less completes in its first pass with k = 1, which also avoids
      // dividing by zero.
      float k = t.spec.duration <= 0 ? 1.f : std::min(1.f, t.elapsed / t.spec.duration);
      bool done = k >= 1.f;
      // Marked before the callbacks, so TweenRunning answers false in onComplete, where a
      // follow-up tween may be started.
      if (done) t.dead = true;
      // Both callbacks are copied out because starting a tween inside one can reallocate the
      // vector and invalidate t.
      auto update = t.spec.onUpdate;
      auto complete = done ? t.spec.onComplete : nullptr;
      if (update) update(k);
      if (complete) complete();
    }
    std::erase_if(s.tweens, [](auto& t) { return t.dead; });
  }

  // Takes in changes that the Updates, routines, calls and tweens above made to the tree.
  if (listsVersion_ != structureVersion_) rebuildFrameLists();
  std::vector<Component*> lates = lateList_;
  for (auto* c : lates)
    if (c->started_ && c->isActiveAndEnabled()) c->LateUpdate();

  // inFrame_ is still true here, so a Destroy from an OnDestroy joins the queue that is being
  // emptied and does not start a nested collection.
  collectDestroyed();
  inFrame_ = false;
  runPendingSceneLoad();
}

// ---------------------------------------------------------------------------------------------
// Tweens

TweenId StartTween(TweenSpec spec) {
  auto& d = Device::current();
  auto& s = d.scheduler();
  TweenId id = ++s.nextId;
  // Carries the current frame number, so the first step comes in the next frame.
  Device::Scheduler::TweenEntry e{id, std::move(spec), 0.f, d.frameCount(), false};
  s.tweens.push_back(std::move(e));
  return id;
}

void KillTween(TweenId id) {
  // Ends the tween where it stands: no last update to the end value and no onComplete.
  for (auto& t : Device::current().scheduler().tweens)
    if (t.id == id) t.dead = true;
}

bool TweenRunning(TweenId id) {
  for (auto& t : Device::current().scheduler().tweens)
    if (t.id == id && !t.dead) return true;
  return false;
}

TweenId Tween::Value(Component* owner, float from, float to, float duration, std::function<void(float)> onUpdate,
                     std::function<void()> onComplete) {
  TweenSpec spec;
  spec.duration = duration;
  spec.owner = owner;
  // Linear between the ends: from 10 to 20 at k = 0.25 gives 12.5. Any easing has to be done in
  // onUpdate.
  spec.onUpdate = [from, to, u = std::move(onUpdate)](float k) {
    if (u) u(from + (to - from) * k);
  };
  spec.onComplete = std::move(onComplete);
  return StartTween(std::move(spec));
}

TweenId Tween::Value(Component* owner, Vector2 from, Vector2 to, float duration, std::function<void(Vector2)> onUpdate,
                     std::function<void()> onComplete) {
  TweenSpec spec;
  spec.duration = duration;
  spec.owner = owner;
  spec.onUpdate = [from, to, u = std::move(onUpdate)](float k) {
    // Hands over the exact target at the end, free of rounding left by the interpolation.
    if (u) u(k >= 1.f ? to : Vector2::Lerp(from, to, k));
  };
  spec.onComplete = std::move(onComplete);
  return StartTween(std::move(spec));
}

}  // namespace eng
