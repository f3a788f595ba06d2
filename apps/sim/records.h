// The referee's records of the simulation's matches: fetched as a member of the match gets them
// from the server (in-process and over the network alike), checked by the verifier and written
// out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/engine.h"

namespace sim {

struct MatchResult;

// The newest record of `room` as the backend gives it to the device's player; `wait` runs the
// devices until its condition holds (bounded). Nothing when there is none or it did not come.
std::optional<nlohmann::json> FetchRecord(eng::Device& device, const std::string& room,
                                          const std::function<void(const std::function<bool()>&)>& wait);

// Checks the record (nothing: none came), sets the result's `fair` and writes the record to
// `dir`/<room>.json when `dir` is not empty.
void TakeRecord(MatchResult& result, const std::optional<nlohmann::json>& record, const std::string& room,
                const std::string& dir);

// Each player's ledger after the match (as the backend gives it to the player): its coins are
// the sum of its entries, and the match's entries are exactly its bid and the prize of its place.
// Sets the result's `ledgerAgrees` (and `ledgerMismatch`).
void CheckLedgers(MatchResult& result, const nlohmann::json& record, int bid,
                  const std::vector<std::pair<eng::Device*, std::string>>& players,
                  const std::function<void(const std::function<bool()>&)>& wait);

}  // namespace sim
