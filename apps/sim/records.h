// The referee's records of the simulation's matches: kept as the in-process services save them
// (over the network they are fetched from the server), checked by the verifier and written out.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

struct MatchResult;

struct MatchRecords {
  std::mutex mu;  // the referee saves on the rooms service's thread
  std::map<std::string, nlohmann::json> byRoom;

  void keep(const std::string& room, const nlohmann::json& record) {
    std::lock_guard lock(mu);
    byRoom[room] = record;
  }
  std::optional<nlohmann::json> take(const std::string& room) {
    std::lock_guard lock(mu);
    auto it = byRoom.find(room);
    if (it == byRoom.end()) return std::nullopt;
    auto r = std::move(it->second);
    byRoom.erase(it);
    return r;
  }
};

// Checks the record (nothing: none came), sets the result's `fair` and writes the record to
// `dir`/<room>.json when `dir` is not empty.
void TakeRecord(MatchResult& result, const std::optional<nlohmann::json>& record, const std::string& room,
                const std::string& dir);

}  // namespace sim
