// The engine the game runs on: scene objects with 2D transforms, components with a lifecycle,
// UI elements, routines, scheduled calls, time, random numbers, the device store and the
// device's odds and ends (vibration, addresses, screenshots, pictures).
//
// Coordinates: virtual portrait canvas of 1080 x 1920 units, y pointing up (as in most 2D
// editors). A transform's anchored position is the offset of its pivot from its anchor point
// inside the parent's rectangle. Drawing order is the order of siblings: later siblings are
// drawn over earlier ones, `SetAsLastSibling()` brings an object to the front.
//
// Everything here is single threaded: one device runs on one thread at a time.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/picture/picture.h"

namespace eng {

// ---------------------------------------------------------------------------------------------
// Small value types

struct Vector2 {
  float x = 0, y = 0;
  friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vector2 a, Vector2 b) = default;
  static Vector2 Lerp(Vector2 a, Vector2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(Vector3 a, Vector3 b) = default;
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(Color a, Color b) = default;
  static Color RGB(uint32_t rgb, float alpha = 1.f) {
    return {((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f, alpha};
  }
};

// A mono 16-bit sound.
struct Sound {
  int sampleRate = 22050;
  std::vector<int16_t> samples;
  std::string name;
  float length() const { return sampleRate > 0 ? float(samples.size()) / float(sampleRate) : 0.f; }
};
using SoundPtr = std::shared_ptr<const Sound>;

// Base64 (standard alphabet, padded). Decode returns nothing on bad text.
std::string Base64Encode(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Routines: C++20 coroutines that wait game seconds, real seconds or one frame.
//
//   eng::Routine Blink(eng::GameObject* go) {
//     co_await eng::WaitForSeconds(0.5f);
//     go->SetActive(false);
//   }
//   StartCoroutine(Blink(gameObject()));
//
// A routine runs at once up to its first wait; afterwards it is resumed by its device's frame
// loop. A routine belongs to the component that started it: it stops when that component is
// destroyed or its object is deactivated (as `StopAllCoroutines`).

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  Handle release() { return std::exchange(handle_, {}); }

 private:
  Handle handle_{};
};

enum class WaitKind { Frame, GameSeconds, RealSeconds, Until };

struct Routine::promise_type {
  WaitKind waitKind = WaitKind::Frame;
  double wakeAt = 0;                     // game or real time at which to resume
  std::function<bool()> until;           // for WaitKind::Until
  Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void return_void() {}
  void unhandled_exception();
};

// Awaitables. They must be awaited inside a routine of a running device.
struct WaitForSeconds {
  float seconds;
  explicit WaitForSeconds(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
struct WaitForSecondsRealtime {
  float seconds;
  explicit WaitForSecondsRealtime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
struct WaitUntil {
  std::function<bool()> predicate;
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const { return predicate(); }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

using RoutineId = uint64_t;

// ---------------------------------------------------------------------------------------------
// Transform

struct RectTransform {
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 anchoredPosition{0, 0};
  Vector2 sizeDelta{100, 100};  // the size when both anchors are equal
  Vector2 pivot{0.5f, 0.5f};
  Vector3 localScale{1, 1, 1};
  float rotation = 0;  // degrees, counter-clockwise

  // Fills the parent's rectangle.
  void Stretch() { anchorMin = {0, 0}; anchorMax = {1, 1}; sizeDelta = {0, 0}; anchoredPosition = {0, 0}; }
};

// A 2D affine map (x' = a*x + c*y + tx, y' = b*x + d*y + ty).
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Vector2 apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Affine then(const Affine& outer) const;  // outer ∘ this
  std::optional<Affine> inverse() const;
};

class Device;
class GameObject;
class Component;

namespace detail {
// Small numbers handed out on first use: one per component class, one per singleton class.
uint32_t NextComponentTypeIndex();
uint32_t NextSingletonIndex();
template <class T> uint32_t ComponentTypeIndex() {
  static const uint32_t index = NextComponentTypeIndex();
  return index;
}
// The device whose code runs on this thread (Device::current).
inline thread_local Device* currentDevice = nullptr;
[[noreturn]] void NoCurrentDevice();
template <class T> uint32_t SingletonIndex() {
  static const uint32_t index = NextSingletonIndex();
  return index;
}
template <class T> T* CastComponent(Component* c);
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Components

class Component {
 public:
  virtual ~Component() = default;

  // Lifecycle, called by the device. Awake once when the object first becomes active, OnEnable
  // each time the component becomes enabled and its object active, Start once before the first
  // Update, Update every frame, OnDisable and OnDestroy when leaving.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}

  // For headless runs that skip idle frames (Device::SkipIdleFrames). IdleFrames: for how many
  // of the next frames, each `gameDelta` game seconds long, this component's Update and
  // LateUpdate would change nothing outside the component (at most `most`). SkipFrames then does
  // to the component what those calls would have done. The default, 0, keeps every frame.
  virtual int IdleFrames(float /*gameDelta*/, int /*most*/) const { return 0; }
  virtual void SkipFrames(int /*frames*/, float /*gameDelta*/) {}

  GameObject* gameObject() const { return gameObject_; }
  RectTransform& transform() const;
  Device& device() const;
  bool enabled() const { return enabled_; }
  void setEnabled(bool e);
  // Enabled and its object active in the hierarchy.
  bool isActiveAndEnabled() const;

  template <class T> T* GetComponent() const;

 protected:
  // For a component whose Update, LateUpdate, IdleFrames and SkipFrames do nothing for a while
  // (an animator with nothing playing): the frame loop then passes it over without calling them.
  void setPassive(bool passive) { passive_ = passive; }

 public:
  // Routines.
  RoutineId StartCoroutine(Routine routine);
  void StopCoroutine(RoutineId id);
  void StopAllCoroutines();

  // Calls scheduled by operation name; `CancelInvoke(name)` cancels every pending call of that
  // name on this component. A repeat interval > 0 repeats the call until cancelled.
  void Invoke(const std::string& name, float delaySeconds, std::function<void()> call, float repeat = 0);
  void CancelInvoke(const std::string& name);
  void CancelInvoke();
  bool IsInvoking(const std::string& name) const;

 private:
  friend class GameObject;
  friend class Device;
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
  bool destroyed_ = false;
  bool passive_ = false;  // see setPassive
  // Awoken, not started, and enabled and active when last woken: it may start in the next Start
  // pass. Cleared once a pass (or the idle look-ahead) finds it cannot, until it wakes again.
  bool mayStart_ = false;
  // Whether the class has its own Update / LateUpdate: the frame loop calls only those.
  bool hasUpdate_ = true;
  bool hasLateUpdate_ = true;
  uint32_t typeIndex_ = 0;  // of the class the component was made as
  uint32_t updaterIndex_ = 0;  // its place among the device's updating components
  template <class T> friend T* detail::CastComponent(Component* c);
};

// ---------------------------------------------------------------------------------------------
// Scene objects

class GameObject {
 public:
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  Device& device() const { return *device_; }
  RectTransform& transform() { return rect_; }
  const RectTransform& transform() const { return rect_; }

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  GameObject* parent() const { return parent_; }
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
  size_t childCount() const { return children_.size(); }
  GameObject* child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  // Moves this object under a new parent (nullptr: the scene root), keeping its transform values.
  void SetParent(GameObject* parent);
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();

  // Child path lookup, "Avatar/FriendAvatar"; nullptr when missing.
  GameObject* Find(std::string_view path) const;
  // Depth-first search of the subtree (this object included) for a name.
  GameObject* FindDeep(std::string_view name);

  template <class T, class... Args> T* AddComponent(Args&&... args);
  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInChildren() const;
  template <class T> std::vector<T*> GetComponentsInChildren() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Objects marked persistent survive scene loads (they must be roots).
  void DontDestroyOnLoad();
  bool persistent() const { return persistent_; }

  // World placement: the map from this object's local rectangle (origin at the pivot, units of
  // the canvas) to the canvas, and the local rectangle itself.
  Affine worldMatrix() const;
  struct LocalRect { float xMin, yMin, xMax, yMax; };
  LocalRect localRect() const;
  Vector2 rectSize() const;
  bool ContainsCanvasPoint(Vector2 p) const;

  bool destroyed() const { return pendingDestroy_; }

 private:
  friend class Device;
  GameObject(Device* device, std::string name);
  Component* addComponentImpl(std::unique_ptr<Component> c);

  Device* device_;
  std::string name_;
  bool active_ = true;
  bool persistent_ = false;
  bool pendingDestroy_ = false;
  GameObject* parent_ = nullptr;
  RectTransform rect_;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  // Components with an Update or LateUpdate in this subtree, whatever their state: the frame
  // lists skip subtrees without any.
  int updaters_ = 0;
  void countUpdaters(int delta);  // here and up to the root
  // The stretch of the device's updating components that this subtree holds, as of the walk
  // numbered `updatersWalk_`.
  uint32_t updatersWalk_ = 0, updatersFirst_ = 0, updatersEnd_ = 0;
};

// Shows or hides `go` when there is one: scene references a layout leaves unset stay null.
inline void SetActive(GameObject* go, bool active) {
  if (go) go->SetActive(active);
}

// ---------------------------------------------------------------------------------------------
// UI elements and media components

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text : public Component {
 public:
  std::string text;
  int fontSize = 40;
  bool bold = false;
  Color color{0, 0, 0, 1};
  TextAnchor alignment = TextAnchor::MiddleCenter;
  // One line inside the rectangle's width, whatever the text: smaller, down to `minFitScale` of
  // the font size, and past that cut with an ellipsis (names, amounts). Otherwise texts wrap at
  // the width and may run past the rectangle's height.
  bool fitOneLine = false;
  float minFitScale = 0.6f;
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

class Image : public Component {
 public:
  PicturePtr sprite;  // none: a plain rectangle of `color`
  Color color{1, 1, 1, 1};
  FillMethod fillMethod = FillMethod::None;
  float fillAmount = 1.f;      // 0..1
  bool fillClockwise = true;   // radial fill direction, starting at the top
  bool preserveAspect = false;
  bool raycastTarget = true;
  // Pixels at each edge of the sprite that keep their size (one pixel to a canvas unit) when the
  // image is stretched, the middle stretching between them: a panel of any size from a small
  // picture. 0: the whole sprite stretches.
  int sliceBorder = 0;
};

// A list of listeners that can be added, removed and replaced while it is being invoked.
template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;
  using Id = uint64_t;
  Id AddListener(Listener l) { listeners_.push_back({++next_, std::move(l)}); return next_; }
  void RemoveListener(Id id) { std::erase_if(listeners_, [id](auto& e) { return e.first == id; }); }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }
  void Invoke(Args... args) {
    auto copy = listeners_;  // a listener may change the list
    for (auto& [id, l] : copy) l(args...);
  }

 private:
  std::vector<std::pair<Id, Listener>> listeners_;
  Id next_ = 0;
};

class Button : public Component {
 public:
  bool interactable = true;
  Event<> onClick;
  // What a press does: runs the click listeners when the button is interactable and active.
  bool Press();
};

class Toggle : public Component {
 public:
  Event<bool> onValueChanged;
  bool interactable = true;
  bool isOn() const { return isOn_; }
  // Sets the value; listeners run when it changes (unless notify is false).
  void setIsOn(bool on, bool notify = true);
  bool Press();  // flips the value
  GameObject* graphic = nullptr;  // shown while on (the check mark)

 private:
  bool isOn_ = false;
};

class InputField : public Component {
 public:
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;
  int characterLimit = 0;  // 0: no limit
  bool interactable = true;
  std::string placeholder;
  const std::string& text() const { return text_; }
  // Sets the text (cut to the character limit, counted in UTF-8 characters).
  void setText(const std::string& t, bool notify = true);
  void TypeText(const std::string& utf8);  // keyboard input at the end
  void Backspace();
  bool focused = false;
  Text* textComponent = nullptr;  // where the text is shown; kept in step by the field

 private:
  std::string text_;
};

// Animation states by name. Each state has a length and a per-frame sampler that poses the
// object at time t in [0, length]. Play(name) starts a state from its beginning; when it reaches
// its end, `onStateEnd` runs once (unless the state loops).
class Animator : public Component {
 public:
  struct State {
    float length = 1.f;
    bool loop = false;
    std::function<void(GameObject&, float t)> sample;
    // The sampler only poses the object from t (no other effect): a headless run that passes
    // over idle frames may run it once, at the last of them, instead of every frame.
    bool poseOnly = false;
  };
  std::map<std::string, State> states;
  Event<const std::string&> onStateEnd;
  float speed = 1.f;

  Animator() { setPassive(true); }
  void Play(const std::string& state);
  void Stop();
  const std::string& currentState() const { return current_; }
  bool isPlaying() const { return playing_; }
  float stateTime() const { return time_; }
  float stateLength(const std::string& state) const;
  void Update() override;
  void OnDisable() override;
  int IdleFrames(float gameDelta, int most) const override;
  void SkipFrames(int frames, float gameDelta) override;

 private:
  std::string current_;
  float time_ = 0;
  bool playing_ = false;
  void setPlaying(bool playing) {
    playing_ = playing;
    setPassive(!playing);
  }
};

class AudioSource : public Component {
 public:
  SoundPtr clip;
  float volume = 1.f;
  bool loop = false;
  void Play();
  void PlayOneShot(SoundPtr sound);
  void Stop();
  bool isPlaying() const;
  int playCount() const { return playCount_; }

 private:
  double endsAt_ = -1;  // real time at which the clip ends
  int playCount_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Device services

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual bool HasKey(const std::string& key) const = 0;
  virtual int GetInt(const std::string& key, int fallback = 0) const = 0;
  virtual std::string GetString(const std::string& key, const std::string& fallback = {}) const = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual void DeleteKey(const std::string& key) = 0;
  virtual void DeleteAll() = 0;
  virtual void Save() = 0;
};

// Uniform random numbers; ints in [min, max), floats in [min, max].
class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  int Range(int minInclusive, int maxExclusive);
  float Range(float minInclusive, float maxInclusive);
  uint64_t NextU64();

 private:
  uint64_t s_[4];
};

enum class Reachability { NotReachable, ViaCarrier, ViaLocalArea };

// Pluggable back ends of a device, set by the platform (presenter, network, files).
struct DeviceHooks {
  // Renders the current frame to a PNG file; false when no renderer is there.
  std::function<bool(Device&, const std::string& path)> screenshot;
  // Fetches a picture by address; the callback runs on the device's frame loop.
  std::function<void(Device&, const std::string& url, std::function<void(PicturePtr, std::string error)>)> downloadPicture;
  std::function<void(const std::string& url)> openURL;
  std::function<void(const std::string& line)> log;  // besides the device's own log
  // Plays a sound on the speakers (the presenter sets it; headless devices stay silent).
  std::function<void(const Sound&, float volume)> playSound;
};

struct DeviceOptions {
  std::string name = "device";
  uint64_t seed = 1;
  std::shared_ptr<KeyValueStore> store;  // none: an in-memory store
};

using SceneBuilder = std::function<void(Device&)>;

// One device: its scene tree, clock, routines, store and per-device singletons. A real client
// has one; tests and the simulator run many in one process, one frame at a time.
class Device {
 public:
  explicit Device(DeviceOptions options = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The device whose code is running on this thread (set by Frame and by DeviceScope).
  static Device& current() {
    if (!detail::currentDevice) [[unlikely]]
      detail::NoCurrentDevice();
    return *detail::currentDevice;
  }
  static Device* currentOrNull() { return detail::currentDevice; }

  const std::string& name() const { return name_; }

  // --- frame loop
  // Advances the clock by `realDeltaSeconds` and runs one frame: pumps, starts, updates,
  // routines, scheduled calls, tweens, late updates, destruction, then a pending scene load.
  void Frame(float realDeltaSeconds);
  // Headless runs: how many of the next frames of `realDeltaSeconds` would do nothing but move
  // the clocks, the updating components' own state and pose-only animations and tweens
  // (nothing posted, every pump idle until later, no Start, no routine or scheduled call due,
  // every updating component idle), at most `most`. SkipIdleFrames then moves over them as
  // that many Frame calls would, without running them. Passes that would only do their
  // bookkeeping in the next frame do it here.
  int IdleFrames(float realDeltaSeconds, int most);
  void SkipIdleFrames(int frames, float realDeltaSeconds);
  int frameCount() const { return frameCount_; }
  float time() const { return float(time_); }        // game seconds since start
  double timeAsDouble() const { return time_; }
  float unscaledTime() const { return float(realTime_); }
  double realTimeAsDouble() const { return realTime_; }
  float deltaTime() const { return deltaTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  float timeScale = 1.f;
  float masterVolume = 1.f;
  bool screenSleepAllowed = true;

  // Called at the start of every frame, before any component (service clients deliver replies
  // and pushes here). Returns an id for removal. `idleUntil`, when given, tells a headless run
  // that passes over idle frames until which moment of the real clock the pump has nothing to
  // do (infinity: until something else happens; now or earlier: work now). Without it, the
  // device never passes over a frame while the pump is there.
  uint64_t AddPump(std::function<void()> pump, std::function<double()> idleUntil = {});
  static constexpr double kNothingDue = 1e300;  // idleUntil: nothing until something else happens
  static constexpr double kDueNow = -1e300;     // idleUntil: work waits now
  void RemovePump(uint64_t id);
  // Runs a callback at the start of the next frame (used to deliver results on the loop).
  void Post(std::function<void()> call);

  // --- objects and scenes
  // Creates a root object (or a child of `parent`). While a scene is being built, and inside a
  // BuildScope, Awake and OnEnable of new components wait until the build ends, so that a
  // builder can fill component fields first.
  GameObject* CreateObject(const std::string& name, GameObject* parent = nullptr);
  void Destroy(GameObject* go);  // at the end of the frame; the object is inactive at once
  void Destroy(Component* c);
  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  // Finds an active object by name anywhere in the scene (persistent objects included).
  GameObject* Find(std::string_view name) const;
  // Finds by path from a root, "Canvas/Board/Square12".
  GameObject* FindPath(std::string_view path) const;
  template <class T> T* FindObjectOfType() const;

  void RegisterScene(const std::string& name, SceneBuilder builder);
  // Loads a scene at the end of the current frame (at once when no frame runs): every object not
  // marked persistent is destroyed, then the builder makes the new scene.
  void LoadScene(const std::string& name);
  const std::string& activeScene() const { return activeScene_; }
  // How many scenes have been loaded: a new number means every object not persistent is new.
  int sceneLoadCount() const { return sceneLoads_; }
  bool building() const { return buildDepth_ > 0; }

  // Application focus.
  void SetPaused(bool paused);
  bool paused() const { return paused_; }
  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }
  // A frame is running (components' own calls); false between frames, where input is handled.
  bool inFrame() const { return inFrame_; }

  // --- services
  Random& random() { return random_; }
  KeyValueStore& store() { return *store_; }
  std::shared_ptr<KeyValueStore> storePtr() { return store_; }
  DeviceHooks hooks;
  Reachability internetReachability = Reachability::ViaLocalArea;
  void Vibrate() { ++vibrations_; }
  int vibrationCount() const { return vibrations_; }
  // False when the device has nothing that opens addresses (a desktop without a store app).
  bool OpenURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  bool CaptureScreenshot(const std::string& path);
  void DownloadPicture(const std::string& url, std::function<void(PicturePtr, std::string error)> done);

  // The device's debug log: every line is kept (the last 5000) and passed to hooks.log.
  void Log(const std::string& line);
  void Log(std::string&& line);
  const std::vector<std::string>& logLines() const { return log_; }

  // Per-device singletons (the game's shared state lives here, one per device).
  template <class T> T& Singleton();
  template <class T> T* FindSingleton() const;
  template <class T> void ResetSingleton();
  template <class T> T& makeSingleton();  // the first call of Singleton<T>

  // --- used by the runtime itself
  struct Scheduler;
  Scheduler& scheduler() { return *scheduler_; }
  void beginBuild();
  void endBuild();
  void registerAwake(Component* c);

 private:
  friend class GameObject;
  friend class Component;
  void destroyNow(GameObject* go);
  void collectDestroyed();
  void runPendingSceneLoad();
  void activate(GameObject* go);                  // object became active in the hierarchy
  void deactivate(GameObject* go);                // object became inactive in the hierarchy
  void componentEnabled(Component* c);
  void componentDisabled(Component* c);
  void flushBuildQueue();
  void wake(Component* c);  // Awake once, then OnEnable, when active and enabled
  template <class F> void forEachComponent(F&& f);
  // The steps of a frame, in order.
  void advanceClocks(float realDeltaSeconds);
  void runOutsideResults();
  void runStarts();
  void runUpdates();
  void runRoutines();
  void runScheduledCalls();
  void runTweens();
  void runLateUpdates();
  template <class Call> void runFrameList(std::vector<Component*>& list, Call call);

  std::string name_;
  int frameCount_ = 0;
  double time_ = 0, realTime_ = 0;
  float deltaTime_ = 0, unscaledDeltaTime_ = 0;
  bool inFrame_ = false;
  bool paused_ = false;
  bool quitRequested_ = false;
  int buildDepth_ = 0;
  std::vector<Component*> buildQueue_;
  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<GameObject*> pendingDestroy_;
  std::vector<Component*> pendingDestroyComponents_;
  std::map<std::string, SceneBuilder> scenes_;
  std::string activeScene_;
  int sceneLoads_ = 0;
  std::optional<std::string> pendingScene_;
  struct Pump {
    uint64_t id;
    std::unique_ptr<std::function<void()>> call;  // none once removed
    bool removed;                                 // removed while it ran
    std::function<double()> idleUntil;
  };
  std::vector<Pump> pumps_;
  uint64_t nextPumpId_ = 0, runningPump_ = 0;
  bool pumpsRemoved_ = false;  // some entry of pumps_ waits to be let go of
  std::vector<std::function<void()>> posted_;
  Random random_;
  std::shared_ptr<KeyValueStore> store_;
  int vibrations_ = 0;
  std::vector<std::string> openedURLs_;
  std::vector<std::string> log_;
  std::vector<std::shared_ptr<void>> singletons_;  // by detail::SingletonIndex
  std::unique_ptr<Scheduler> scheduler_;
  // The frame's component lists, rebuilt only after the tree changed.
  uint64_t structureVersion_ = 1, listsVersion_ = 0;
  std::vector<Component*> updateList_, lateList_;
  std::vector<GameObject*> walkStack_;
  // Every component with an Update or LateUpdate, shown or not, in the frame lists' order
  // (objects waiting to be destroyed left out). While the tree only changes by showing and
  // hiding objects and enabling and disabling components, the frame lists are mended from it,
  // subtree by subtree, instead of walked anew.
  std::vector<Component*> allUpdaters_, mendScratch_;
  uint32_t updatersWalk_ = 0;
  bool allUpdatersStale_ = true;
  std::vector<GameObject*> shownOrHidden_;  // subtrees to mend
  void walkUpdaters(GameObject* g, bool shown);
  bool mendFrameLists(GameObject* g);
  std::vector<Component*> startQueue_;  // awoken, not started yet
  std::vector<Component*> startScratch_;
  // Reused by activate and deactivate: what they are about to visit, as it was when they began.
  std::vector<Component*> wakeScratch_;
  std::vector<GameObject*> childScratch_;
  // Where the last IdleFrames left the clocks: after `frames` frames from frame `frame`.
  struct IdleClock {
    int frame = -1, frames = 0;
    float realDelta = 0, gameDelta = 0;
    double fromGame = 0, fromReal = 0, game = 0, real = 0;
  };
  IdleClock idleClock_;
  uint64_t startsVersion_ = 1, startPassVersion_ = 0;
  size_t startPassSize_ = 0;
  // Components of the Start queue marked mayStart_: none, and a due pass would start nothing.
  size_t startCandidates_ = 0;
  bool startPassDue() const { return startPassVersion_ != startsVersion_ || startQueue_.size() != startPassSize_; }
  void settleStartPass() {
    startPassVersion_ = startsVersion_;
    startPassSize_ = startQueue_.size();
  }
  void mayStart(Component* c) {
    if (!c->mayStart_) ++startCandidates_;
    c->mayStart_ = true;
  }
  void cannotStart(Component* c) {
    if (c->mayStart_) --startCandidates_;
    c->mayStart_ = false;
  }
  // A change of the tree: of what the frame lists hold or in which order (`frameLists`), and
  // of what may have become startable (`starts`).
  void touch(bool frameLists = true, bool starts = true) {
    if (frameLists) {
      ++structureVersion_;
      allUpdatersStale_ = true;
    }
    if (starts) ++startsVersion_;
  }
  // A change of what is shown or enabled in the subtree of `g`, which holds updating components.
  void touchShown(GameObject* g, bool starts) {
    ++structureVersion_;
    if (starts) ++startsVersion_;
    if (allUpdatersStale_) return;
    if (shownOrHidden_.size() >= 16)
      allUpdatersStale_ = true;  // as cheap to walk the tree
    else
      shownOrHidden_.push_back(g);
  }
  void rebuildFrameLists();
};

// Makes `device` the current one for a scope (tests call into components from outside a frame).
class DeviceScope {
 public:
  explicit DeviceScope(Device& device) : previous_(detail::currentDevice) { detail::currentDevice = &device; }
  ~DeviceScope() { detail::currentDevice = previous_; }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

 private:
  Device* previous_;
};

// Defers Awake/OnEnable of components created inside it until its end (for prefab-like
// builders called at run time).
class BuildScope {
 public:
  explicit BuildScope(Device& d) : d_(d) { d_.beginBuild(); }
  ~BuildScope() { d_.endBuild(); }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;

 private:
  Device& d_;
};

// The log of the current device.
void Log(const std::string& line);
void Log(std::string&& line);

// ---------------------------------------------------------------------------------------------
// Template implementations

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  // A class that does not override Update has &T::Update of type void (Component::*)().
  c->hasUpdate_ = !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
  c->hasLateUpdate_ = !std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>;
  c->typeIndex_ = detail::ComponentTypeIndex<T>();
  return static_cast<T*>(addComponentImpl(std::move(c)));
}

namespace detail {
// A component as T, or nullptr. Whether (and at which offset) a class made as one type is also
// a T is found once per pair and thread by dynamic_cast and kept; a lookup is then a table read.
template <class T>
T* CastComponent(Component* c) {
  if constexpr (std::is_base_of_v<Component, T>)
    if (c->typeIndex_ == ComponentTypeIndex<T>()) return static_cast<T*>(c);
  constexpr ptrdiff_t kUnknown = PTRDIFF_MAX, kNotA = PTRDIFF_MIN;
  thread_local std::vector<ptrdiff_t> offsets;
  uint32_t k = c->typeIndex_;
  if (k >= offsets.size()) offsets.resize(k + 1, kUnknown);
  ptrdiff_t& offset = offsets[k];
  if (offset == kUnknown) {
    T* t = dynamic_cast<T*>(c);
    offset = t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : kNotA;
  }
  return offset == kNotA ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + offset);
}
}  // namespace detail

template <class T>
T* GameObject::GetComponent() const {
  for (auto& c : components_)
    if (!c->destroyed_)
      if (auto* t = detail::CastComponent<T>(c.get())) return t;
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren() const {
  if (auto* t = GetComponent<T>()) return t;
  for (auto& ch : children_)
    if (auto* t = ch->GetComponentInChildren<T>()) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren() const {
  std::vector<T*> out;
  for (auto& c : components_)
    if (!c->destroyed_)
      if (auto* t = detail::CastComponent<T>(c.get())) out.push_back(t);
  for (auto& ch : children_) {
    auto sub = ch->GetComponentsInChildren<T>();
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

template <class T>
T* Component::GetComponent() const { return gameObject_->GetComponent<T>(); }

template <class T>
T* Device::FindObjectOfType() const {
  for (auto& r : roots_)
    if (!r->pendingDestroy_)
      if (auto* t = r->GetComponentInChildren<T>()) return t;
  return nullptr;
}

template <class T>
T& Device::Singleton() {
  uint32_t i = detail::SingletonIndex<T>();
  if (i < singletons_.size() && singletons_[i]) [[likely]]
    return *static_cast<T*>(singletons_[i].get());
  return makeSingleton<T>();
}

template <class T>
[[gnu::noinline]] T& Device::makeSingleton() {
  uint32_t i = detail::SingletonIndex<T>();
  // Its constructor may ask for other singletons: of this device, also when another is current.
  std::shared_ptr<T> made;
  {
    DeviceScope scope(*this);
    made = std::make_shared<T>();
  }
  if (i >= singletons_.size()) singletons_.resize(i + 1);
  singletons_[i] = std::move(made);
  return *static_cast<T*>(singletons_[i].get());
}

template <class T>
T* Device::FindSingleton() const {
  uint32_t i = detail::SingletonIndex<T>();
  return i < singletons_.size() ? static_cast<T*>(singletons_[i].get()) : nullptr;
}

template <class T>
void Device::ResetSingleton() {
  uint32_t i = detail::SingletonIndex<T>();
  if (i < singletons_.size()) {
    auto gone = std::move(singletons_[i]);  // out of the slot before its destructor runs
  }
}

}  // namespace eng
