#include "server/referee/record_check.h"

#include "session/Fairness.h"
#include "session/MatchReplay.h"

namespace srv {

namespace {

RecordCheck Mismatch(std::string what) { return {false, std::move(what), 0}; }

bool Text(const json& r, const char* key, std::string& out) {
  auto it = r.find(key);
  if (it == r.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool Int(const json& r, const char* key, int64_t& out) {
  auto it = r.find(key);
  if (it == r.end() || !it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

}  // namespace

RecordCheck CheckMatchRecord(const json& r) {
  if (!r.is_object()) return Mismatch("the record is not a JSON object");
  std::string room, commitment, seedHex, clientSeeds, variantName;
  if (!Text(r, "room", room) || !Text(r, "commitment", commitment) || !Text(r, "server_seed", seedHex) ||
      !Text(r, "client_seeds", clientSeeds) || !Text(r, "variant", variantName))
    return Mismatch("the record lacks room, commitment, server_seed, client_seeds or variant");
  auto seed = session::fair::FromHex(seedHex);
  if (!seed || seed->size() != 32) return Mismatch("server_seed is not 32 bytes of hex");
  if (session::fair::Commitment(*seed) != commitment) return Mismatch("server_seed does not match the commitment");

  model::Variant variant;
  if (variantName == "Classic") variant = model::Variant::Classic;
  else if (variantName == "Master") variant = model::Variant::Master;
  else if (variantName == "Quick") variant = model::Variant::Quick;
  else return Mismatch("no such variant: " + variantName);
  auto seats = r.find("seats");
  int64_t first = 0;
  if (seats == r.end() || !seats->is_array() || seats->size() < 2 || seats->size() > 4 || !Int(r, "first_seat", first))
    return Mismatch("the record's seats or first seat are missing");

  // Every roll, in the order drawn.
  auto rolls = r.find("rolls");
  if (rolls == r.end() || !rolls->is_array()) return Mismatch("the record has no rolls");
  std::vector<std::pair<int, int>> drawn;  // seat, value
  for (size_t k = 0; k < rolls->size(); ++k) {
    const json& roll = (*rolls)[k];
    int64_t rk = -1, seat = -1, value = 0;
    if (!roll.is_object() || !Int(roll, "k", rk) || !Int(roll, "seat", seat) || !Int(roll, "value", value))
      return Mismatch("roll " + std::to_string(k) + " is not {k, seat, value}");
    if (rk != int64_t(k)) return Mismatch("roll " + std::to_string(k) + " says k = " + std::to_string(rk));
    int expected = session::fair::Roll(*seed, room, k, clientSeeds);
    if (value != expected)
      return Mismatch("roll " + std::to_string(k) + " is " + std::to_string(value) + ", the seed gives " + std::to_string(expected));
    drawn.push_back({int(seat), int(value)});
  }

  // The steps replayed: their rolls must be the drawn ones, in order, and the places must follow.
  auto stepsJson = r.find("steps");
  if (stepsJson == r.end() || !stepsJson->is_array()) return Mismatch("the record has no steps");
  std::vector<session::MatchStep> steps;
  size_t nextRoll = 0;
  for (size_t i = 0; i < stepsJson->size(); ++i) {
    const json& st = (*stepsJson)[i];
    session::MatchStep s;
    std::string op;
    int64_t seat = -1, value = 0;
    if (!st.is_object() || !Text(st, "op", op) || !session::StepKindOf(op, s.kind) || !Int(st, "seat", seat) ||
        !Int(st, "value", value))
      return Mismatch("step " + std::to_string(i) + " is not {op, seat, value}");
    s.seat = int(seat);
    s.value = int(value);
    if (s.kind == session::MatchStep::Kind::Roll) {
      if (nextRoll >= drawn.size() || drawn[nextRoll] != std::pair{s.seat, s.value})
        return Mismatch("step " + std::to_string(i) + " rolls what roll " + std::to_string(nextRoll) + " did not draw");
      ++nextRoll;
    }
    steps.push_back(s);
  }
  if (nextRoll != drawn.size()) return Mismatch("the steps use " + std::to_string(nextRoll) + " of " +
                                                std::to_string(drawn.size()) + " rolls");
  auto replayed = session::Replay(variant, int(seats->size()), int(first), steps);
  if (!replayed.ok) return Mismatch(replayed.error);
  auto places = r.find("places");
  if (places == r.end() || !places->is_array()) return Mismatch("the record has no places");
  std::vector<std::string> ids;
  for (auto& seat : *seats) {
    if (!seat.is_object() || !seat.contains("id") || !seat.at("id").is_string()) return Mismatch("a seat has no id");
    ids.push_back(seat.at("id").get<std::string>());
  }
  if (places->size() != replayed.ranking.size()) return Mismatch("the places differ from the replay's");
  for (size_t i = 0; i < replayed.ranking.size(); ++i)
    if ((*places)[i] != ids[size_t(replayed.ranking[i])])
      return Mismatch("place " + std::to_string(i + 1) + " is " + (*places)[i].dump() + ", the replay gives " +
                      ids[size_t(replayed.ranking[i])]);
  return {true, {}, drawn.size()};
}

}  // namespace srv
