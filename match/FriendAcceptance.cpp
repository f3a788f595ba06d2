#include "match/FriendAcceptance.h"

#include <algorithm>

namespace friendrequest {

void Sent::Asked(const std::string& id, const std::string& name) {
  if (id.empty()) return;
  Answered(id);  // asked again: once, as the newest
  asked_.emplace_back(id, name);
  if (asked_.size() > kMost) asked_.erase(asked_.begin());
}

std::optional<std::string> Sent::NameOf(const std::string& id) const {
  for (auto& [who, name] : asked_)
    if (who == id) return name;
  return std::nullopt;
}

void Sent::Answered(const std::string& id) {
  std::erase_if(asked_, [&](const auto& e) { return e.first == id; });
}

}  // namespace friendrequest
