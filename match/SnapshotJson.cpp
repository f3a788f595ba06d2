#include "match/SnapshotJson.h"

namespace match {

namespace {

using json = nlohmann::json;

constexpr size_t kMostText = 256;         // room, match, commitment, IDs, kind
constexpr size_t kMostEventText = 8192;   // an event's content as text
constexpr double kMostTurnSeconds = 3600;

struct Reader {
  const json& j;
  std::string& error;

  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
  bool text(const char* key, std::string& out, size_t most = kMostText) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().size() > most)
      return fail(std::string("'") + key + "' is not a text of at most " + std::to_string(most) + " bytes");
    out = it->get<std::string>();
    return true;
  }
  bool integer(const char* key, int64_t lo, int64_t hi, int& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return fail(std::string("'") + key + "' is not an integer");
    int64_t v = it->get<int64_t>();
    if (v < lo || v > hi) return fail(std::string("'") + key + "' is out of range");
    out = int(v);
    return true;
  }
  const json* array(const char* key, size_t most) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return fail(std::string("'") + key + "' is not a list"), nullptr;
    if (it->size() > most) return fail(std::string("'") + key + "' is longer than any match's"), nullptr;
    return &*it;
  }
};

bool Variant(const std::string& name, model::Variant& out) {
  if (name == "Classic") out = model::Variant::Classic;
  else if (name == "Master") out = model::Variant::Master;
  else if (name == "Quick") out = model::Variant::Quick;
  else return false;
  return true;
}

bool Ids(Reader& r, const char* key, size_t most, std::vector<std::string>& out) {
  const json* list = r.array(key, most);
  if (!list) return false;
  for (auto& v : *list) {
    if (!v.is_string() || v.get_ref<const std::string&>().size() > kMostText) return r.fail(std::string("'") + key + "' holds a bad ID");
    out.push_back(v.get<std::string>());
  }
  return true;
}

}  // namespace

std::optional<session::MatchSnapshot> DecodeSnapshot(const json& c, std::string& error) {
  error.clear();
  if (!c.is_object()) {
    error = "the snapshot is not an object";
    return std::nullopt;
  }
  session::MatchSnapshot s;
  Reader r{c, error};
  std::string variant;
  if (!r.text("room", s.room) || !r.text("match", s.match) || !r.text("commitment", s.commitment) ||
      !r.text("client_seeds", s.clientSeeds, 4 * 65) || !r.text("kind", s.kind) || !r.text("variant", variant) ||
      !r.integer("bid", 0, 1'000'000'000, s.bid) || !r.integer("first_seat", 0, 3, s.firstSeat))
    return std::nullopt;
  if (!Variant(variant, s.variant)) return r.fail("no such variant: " + variant.substr(0, 32)), std::nullopt;

  const json* seats = r.array("seats", 4);
  if (!seats) return std::nullopt;
  if (seats->size() < 2) return r.fail("a match has two seats or more"), std::nullopt;
  for (size_t i = 0; i < seats->size(); ++i) {
    const json& e = (*seats)[i];
    if (!e.is_object()) return r.fail("a seat is not an object"), std::nullopt;
    Reader seat{e, error};
    int index = -1;
    session::SnapshotSeat out;
    if (!seat.integer("seat", 0, 3, index) || !seat.text("id", out.id)) return std::nullopt;
    auto bot = e.find("bot");
    if (bot == e.end() || !bot->is_boolean()) return r.fail("a seat does not say whether it is a bot"), std::nullopt;
    out.bot = bot->get<bool>();
    if (auto away = e.find("away"); away != e.end()) {
      if (!away->is_boolean()) return r.fail("a seat's away is not true or false"), std::nullopt;
      out.away = away->get<bool>();
    }
    if (index != int(i)) return r.fail("the seats are not in order"), std::nullopt;
    s.seats.push_back(std::move(out));
  }
  if (s.firstSeat >= int(s.seats.size())) return r.fail("the first seat is not a seat"), std::nullopt;
  const int top = int(s.seats.size()) - 1;

  const json* rolls = r.array("rolls", session::MatchSnapshot::kMostSteps);
  if (!rolls) return std::nullopt;
  for (size_t k = 0; k < rolls->size(); ++k) {
    const json& e = (*rolls)[k];
    if (!e.is_object()) return r.fail("a roll is not an object"), std::nullopt;
    Reader roll{e, error};
    int rk = -1;
    session::SnapshotRoll out;
    if (!roll.integer("k", 0, int64_t(rolls->size()), rk) || !roll.integer("seat", 0, top, out.seat) ||
        !roll.integer("value", 1, 6, out.value))
      return std::nullopt;
    if (rk != int(k)) return r.fail("the rolls are not in order"), std::nullopt;
    s.rolls.push_back(out);
  }

  const json* steps = r.array("steps", session::MatchSnapshot::kMostSteps);
  if (!steps) return std::nullopt;
  for (auto& e : *steps) {
    if (!e.is_object()) return r.fail("a step is not an object"), std::nullopt;
    Reader step{e, error};
    std::string op;
    session::MatchStep out;
    if (!step.text("op", op, 16) || !step.integer("seat", -1, top, out.seat) || !step.integer("value", -1, 6, out.value))
      return std::nullopt;
    if (!session::StepKindOf(op, out.kind)) return r.fail("no such step: " + op), std::nullopt;
    s.steps.push_back(out);
  }

  const json* events = r.array("events", session::MatchSnapshot::kMostEvents);
  if (!events) return std::nullopt;
  for (auto& e : *events) {
    if (!e.is_object()) return r.fail("an event is not an object"), std::nullopt;
    Reader event{e, error};
    session::SnapshotEvent out;
    if (!event.integer("seat", -1, top, out.seat) || !event.integer("code", 0, 255, out.code)) return std::nullopt;
    auto content = e.find("content");
    if (content == e.end()) return r.fail("an event has no content"), std::nullopt;
    if (content->is_string()) {
      if (content->get_ref<const std::string&>().size() > kMostEventText) return r.fail("an event's content is too long"), std::nullopt;
      out.content = content->get<std::string>();
    } else if (content->is_number_integer() || content->is_null()) {
      out.content = content->dump();
    } else {
      return r.fail("an event's content is neither a text nor a number"), std::nullopt;
    }
    s.events.push_back(std::move(out));
  }

  if (c.contains("turn") && !r.integer("turn", 0, top, s.turn)) return std::nullopt;
  if (!Ids(r, "places", 4, s.places) || !Ids(r, "left", 4, s.left)) return std::nullopt;
  auto left = c.find("turn_seconds_left");
  if (left == c.end() || !left->is_number() || !(left->get<double>() >= 0) || left->get<double>() > kMostTurnSeconds)
    return r.fail("'turn_seconds_left' is not a number of seconds"), std::nullopt;
  s.turnSecondsLeft = left->get<double>();
  return s;
}

}  // namespace match
