#include "server/backend/match_history.h"

#include <algorithm>
#include <cmath>

#include "common/core/fields.h"

namespace srv {

namespace {

using msg::ReadInteger;
using msg::TextField;

bool Listed(const json& list, const std::string& id) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const json& e) { return e.is_string() && e.get<std::string>() == id; });
}

}  // namespace

json ParseRecord(const std::string& text, bool withRolls) {
  json::parser_callback_t skip = [withRolls](int depth, json::parse_event_t event, json& parsed) {
    if (event != json::parse_event_t::key || depth != 1 || !parsed.is_string()) return true;
    const auto& key = parsed.get_ref<const std::string&>();
    return !(key == "steps" || key == "events" || (!withRolls && key == "rolls"));
  };
  return json::parse(text, skip, false);
}

int SeatOfAccount(const json& record, const std::string& account) {
  if (!record.is_object()) return -1;
  auto seats = record.find("seats");
  if (seats == record.end() || !seats->is_array() || seats->size() > 4) return -1;
  for (size_t i = 0; i < seats->size(); ++i) {
    const json& s = (*seats)[i];
    if (!s.is_object() || TextField(s, "id") != account) continue;
    auto bot = s.find("bot");
    if (bot != s.end() && bot->is_boolean() && bot->get<bool>()) continue;
    return int(i);
  }
  return -1;
}

std::optional<json> HistoryRowOf(const json& record, const std::string& account, int64_t savedAt) {
  int seat = SeatOfAccount(record, account);
  if (seat < 0) return std::nullopt;
  int64_t at = savedAt, bid = 0;
  ReadInteger(record, "ended", at);
  ReadInteger(record, "bid", bid);
  int place = 0;
  if (auto places = record.find("places"); places != record.end() && places->is_array())
    for (size_t i = 0; i < places->size() && i < 4; ++i)
      if ((*places)[i].is_string() && (*places)[i].get<std::string>() == account) place = int(i) + 1;
  auto left = record.find("left");
  return json{{"match", TextField(record, "match")},
              {"room", TextField(record, "room")},
              {"at", at},
              {"variant", TextField(record, "variant")},
              {"kind", TextField(record, "kind")},
              {"bid", bid},
              {"seats", record.at("seats").size()},
              {"place", place},
              {"left", left != record.end() && Listed(*left, account)}};
}

std::vector<int> RollsOfAccount(const json& record, const std::string& account) {
  std::vector<int> out;
  int seat = SeatOfAccount(record, account);
  auto rolls = record.is_object() ? record.find("rolls") : record.end();
  if (seat < 0 || rolls == record.end() || !rolls->is_array()) return out;
  for (const json& r : *rolls) {
    int64_t s = -1, value = 0;
    if (r.is_object() && ReadInteger(r, "seat", s) && ReadInteger(r, "value", value) && s == seat && value >= 1 && value <= 6)
      out.push_back(int(value));
  }
  return out;
}

std::array<double, 2> WilsonInterval(int64_t successes, int64_t n, double z) {
  if (n <= 0) return {0, 1};
  const double p = double(successes) / double(n), z2 = z * z, nn = double(n);
  const double centre = (p + z2 / (2 * nn)) / (1 + z2 / nn);
  const double half = z / (1 + z2 / nn) * std::sqrt(p * (1 - p) / nn + z2 / (4 * nn * nn));
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

DiceStats DiceStatsOf(const std::vector<int>& rolls) {
  DiceStats st;
  int64_t run = 0;
  for (int v : rolls) {
    if (v < 1 || v > 6) continue;
    ++st.faces[size_t(v - 1)];
    ++st.rolls;
    run = v == 6 ? 0 : run + 1;
    st.longestWithoutSix = std::max(st.longestWithoutSix, run);
  }
  st.sixes = st.faces[5];
  auto [low, high] = WilsonInterval(st.sixes, st.rolls);
  st.low = low;
  st.high = high;
  return st;
}

}  // namespace srv
