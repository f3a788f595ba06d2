#include "accounts/MyPlayerData.h"

#include <charconv>
#include <chrono>
#include <ctime>


MyPlayerData::MyPlayerData(DataMap map) : data(std::move(map)) {}

// A missing map, a missing key, text without leading digits and a value too large for int all read
// as 0. Parsing stops at the first other character, so "12abc" gives 12.
int MyPlayerData::number(const std::string& key) const {
  if (!data) return 0;
  auto it = data->find(key);
  if (it == data->end()) return 0;
  int v = 0;
  const auto& s = it->second;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::string MyPlayerData::text(const std::string& key, const std::string& fallback) const {
  if (!data) return fallback;
  auto it = data->find(key);
  return it == data->end() ? fallback : it->second;
}

std::string MyPlayerData::GetLastFortuneTime() {
  if (data)
    if (auto it = data->find(FortuneWheelLastFreeKey); it != data->end()) return it->second;
  // The backend keeps the time (every account has one); until it is read, the spin waits.
  return std::to_string(UtcTicksNow());
}

void MyPlayerData::RefreshPurse(std::function<void(bool)> callback) {
  ServerAction("Purse", {"getPurse", {}, {}, {}}, [callback](WriteResult r, const svc::EconomyResult&, const std::string&) {
    if (callback) callback(r == WriteResult::Written);
  });
}

void MyPlayerData::SetAvatarIndex(int index) {
  // A record that lacks the key gets it only when the write is confirmed.
  if (data && data->count(AvatarIndexKey)) (*data)[AvatarIndexKey] = std::to_string(index);
  UpdateUserData({{AvatarIndexKey, std::to_string(index)}});
}

// The coins, statistics, owned items and the wheel's time of a new account are the backend's
// (it opens every account with them); the device writes only its own keys.
std::vector<std::pair<std::string, std::string>> MyPlayerData::InitialUserDataPart1(bool fb) {
  return {{AvatarIndexKey, fb ? "fb" : "0"}};
}

std::vector<std::pair<std::string, std::string>> MyPlayerData::InitialUserDataPart2(bool) { return {}; }

bool MyPlayerData::ListOwns(const std::string& list, int index) {
  // The quotes keep one number from matching inside another: index 2 looks for '2', which is not
  // found in ";'12';'25'".
  return list.find("'" + std::to_string(index) + "'") != std::string::npos;
}

void MyPlayerData::SaveLocalPlayerPhoto(const eng::Picture& picture) {
  auto& store = eng::Device::current().store();
  // The store is given text, so the PNG bytes go in as Base64.
  store.SetString("key_localPlayerPhoto", eng::Base64Encode(eng::EncodePNG(picture)));
  store.Save();
}

// Returns null when no photo was saved or the saved text is not valid Base64.
eng::PicturePtr MyPlayerData::LoadLocalPlayerPhoto() {
  auto& store = eng::Device::current().store();
  auto text = store.GetString("key_localPlayerPhoto", "");
  if (text.empty()) return nullptr;
  auto bytes = eng::Base64Decode(text);
  if (!bytes) return nullptr;
  return eng::DecodePNG(bytes->data(), bytes->size(), "localPlayerPhoto");
}

namespace {
// A moment as ticks: 100-nanosecond units since 1 January of year 1.
int64_t TicksOf(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  constexpr int64_t kEpochTicks = 621355968000000000LL;  // 1 January 1970 in ticks since year 1
  // One second after the epoch is 1,000,000,000 ns, or 10,000,000 ticks, giving
  // 621355968010000000.
  return kEpochTicks + duration_cast<nanoseconds>(t.time_since_epoch()).count() / 100;
}
}  // namespace

int64_t UtcTicksNow() { return TicksOf(std::chrono::system_clock::now()); }

int64_t LocalTicksNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The offset is the one in force at this moment, daylight saving included. Two hours east is
  // 7200 seconds, which adds 72,000,000,000 ticks.
  int64_t offset = local.tm_gmtoff;  // seconds east of UTC
  return TicksOf(now) + offset * 10000000LL;
}
