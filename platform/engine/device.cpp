// A device: the current-device scope, its log, hooks, pumps and per-device singletons.
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "platform/engine/memory_store.h"
#include "platform/engine/scheduler.h"

namespace eng {

namespace {
// Shared by all devices and atomic, so that types first used on different threads still get
// distinct indices.
std::atomic<uint32_t> g_nextComponentType{0}, g_nextSingleton{0};
constexpr size_t kMaxLogLines = 5000;
}  // namespace

Device::Device(DeviceOptions options)
    : name_(std::move(options.name)),
      random_(options.seed),
      store_(options.store ? std::move(options.store) : std::make_shared<MemoryStore>()),
      scheduler_(std::make_unique<Scheduler>()) {}

Device::~Device() {
  DeviceScope scope(*this);
  // Destroy everything with its notices, children before parents.
  while (!roots_.empty()) {
    GameObject* g = roots_.back().get();
    destroyNow(g);
  }
  // The scheduler outlives the objects because destroyNow marks and removes their routines through
  // it.
  scheduler_.reset();
  // Out of the device's list first: a singleton's destructor may still ask for another.
  auto singletons = std::move(singletons_);
  while (!singletons.empty()) singletons.pop_back();
}

namespace detail {
uint32_t NextComponentTypeIndex() { return g_nextComponentType.fetch_add(1); }
uint32_t NextSingletonIndex() { return g_nextSingleton.fetch_add(1); }
void NoCurrentDevice() { throw std::logic_error("no current device"); }
}  // namespace detail

// The temporary copy selects the rvalue overload, so this forwards and does not call itself.
void Log(const std::string& line) { Log(std::string(line)); }

void Log(std::string&& line) {
  if (auto* d = Device::currentOrNull())
    d->Log(std::move(line));
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Device::Log(const std::string& line) { Log(std::string(line)); }

void Device::Log(std::string&& line) {
  // Dropping half at once keeps the costly front erase rare: at 5000 lines the oldest 2500 go, and
  // the next 2499 lines are added without erasing.
  if (log_.size() >= kMaxLogLines) log_.erase(log_.begin(), log_.begin() + kMaxLogLines / 2);
  log_.push_back(std::move(line));
  // The hook reads the stored line, as the argument has been moved from.
  if (hooks.log) hooks.log(log_.back());
}

bool Device::OpenURL(const std::string& url) {
  openedURLs_.push_back(url);
  if (!hooks.openURL) return false;
  hooks.openURL(url);
  return true;
}

bool Device::CaptureScreenshot(const std::string& path) { return hooks.screenshot && hooks.screenshot(*this, path); }

void Device::DownloadPicture(const std::string& url, std::function<void(PicturePtr, std::string)> done) {
  if (!hooks.downloadPicture) {
    // Posted instead of called directly, so done does not run before this function has returned.
    Post([done = std::move(done)] { done(nullptr, "no picture download"); });
    return;
  }
  hooks.downloadPicture(*this, url, std::move(done));
}

uint64_t Device::AddPump(std::function<void()> pump, std::function<double()> idleUntil) {
  // The callable sits behind its own pointer, so it stays at one address when pumps_ grows and
  // moves its entries.
  pumps_.push_back({++nextPumpId_, std::make_unique<std::function<void()>>(std::move(pump)), false, std::move(idleUntil)});
  return nextPumpId_;
}

void Device::RemovePump(uint64_t id) {
  for (auto& p : pumps_)
    if (p.id == id) {
      // The entry itself stays in pumps_, so a removal does not shift the list under a loop that
      // is running the pumps. The flag records that there are entries to clear out.
      pumpsRemoved_ = true;
      if (id == runningPump_)
        p.removed = true;  // it is running: let go of it when it returns
      else
        p.call.reset();
    }
}

void Device::Post(std::function<void()> call) { posted_.push_back(std::move(call)); }

}  // namespace eng
