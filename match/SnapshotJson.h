// The referee's snapshot of a match (room event 185, to a member that came back) read from its
// JSON: every field checked for its type and bounded in size before it is kept.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "session/MatchSnapshot.h"

namespace match {

// The snapshot, or nothing with `error` saying what was wrong.
std::optional<session::MatchSnapshot> DecodeSnapshot(const nlohmann::json& content, std::string& error);

}  // namespace match
