#include "social/InvitableFriends.h"

#include <algorithm>

#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "services/fields.h"

namespace invitable {
namespace {

// The network's own limits: IDs of letters, digits and "_-.", names of at most 100 bytes.
bool GoodId(const std::string& id) {
  // The ban on ';' matters beyond the network: an ID holding one would break the paid list apart.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
  });
}

bool GoodName(const std::string& name) {
  return !name.empty() && name.size() <= 100 &&
         std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Addresses go to the device's picture download, which knows where pictures are served.
bool GoodAddress(const std::string& url) {
  return url.size() <= 2048 && std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// Empty pieces are skipped: "a;;b" gives "a" and "b", and an empty list gives nothing.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The record's values are at most 10000 bytes; a full list pays no more rewards.

}  // namespace

std::vector<Friend> Read(const nlohmann::json& answer, size_t limit, size_t* skipped) {
  std::vector<Friend> out;
  size_t bad = 0;
  auto data = answer.is_object() ? answer.find("data") : answer.end();
  if (data != answer.end() && data->is_array()) {
    for (const auto& e : *data) {
      // The limit counts accepted friends, so bad elements use up no places, and those after the
      // last accepted one are not counted as skipped.
      if (out.size() >= limit) break;
      if (!e.is_object()) {
        ++bad;
        continue;
      }
      Friend f{msg::TextField(e, "name"), msg::TextField(e, "id"), {}};
      if (!GoodName(f.name) || !GoodId(f.id)) {
        ++bad;
        continue;
      }
      auto pic = e.find("picture");
      if (pic != e.end() && pic->is_object()) {
        auto pd = pic->find("data");
        if (pd != pic->end() && pd->is_object()) f.picture = msg::TextField(*pd, "url");
      }
      if (!GoodAddress(f.picture)) f.picture.clear();
      out.push_back(std::move(f));
    }
  }
  if (skipped) *skipped = bad;
  return out;
}

bool AlreadyInvited(const MyPlayerData& record, const std::string& socialId) {
  if (!record.data) return false;
  auto it = record.data->find(InvitedFriendsKey);
  if (it == record.data->end()) return false;
  auto ids = Split(it->second);
  // Whole IDs are compared, because a plain text search would find "12" inside "123".
  return std::find(ids.begin(), ids.end(), socialId) != ids.end();
}

void PayReward(eng::Device& device, const std::string& requestId, const std::string& socialId,
               std::function<void(bool paid)> done) {
  auto& record = device.Singleton<GameManager>().local.myPlayerData;
  if (!GoodId(socialId) || requestId.empty() || AlreadyInvited(record, socialId)) {
    device.Post([done] {
      if (done) done(false);
    });
    return;
  }
  svc::EconomyRequest request{"claimInviteReward", {{"requestId", requestId}, {"to", socialId}}, {}, {}};
  record.ServerAction("Invitation reward " + socialId, request,
                      [done](WriteResult r, const svc::EconomyResult& result, const std::string&) {
                        bool paid = r == WriteResult::Written && result.Flags.count("paid") && result.Flags.at("paid");
                        if (done) done(paid);
                      });
}

}  // namespace invitable
