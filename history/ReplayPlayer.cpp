#include "history/ReplayPlayer.h"

#include <nlohmann/json.hpp>

#include "services/fields.h"

namespace history {

namespace {

using nlohmann::json;

using msg::ReadInteger;
using msg::TextField;

ReadRecord Bad(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

ReadRecord ReadReplayRecord(const std::string& text) {
  auto j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Bad("the record is no JSON object");
  ReplayRecord r;
  r.room = TextField(j, "room");
  r.match = TextField(j, "match");
  r.variantName = TextField(j, "variant");
  r.kind = TextField(j, "kind");
  if (r.variantName == "Classic") r.variant = model::Variant::Classic;
  else if (r.variantName == "Master") r.variant = model::Variant::Master;
  else if (r.variantName == "Quick") r.variant = model::Variant::Quick;
  else return Bad("the record names no variant of the game");
  ReadInteger(j, "bid", r.bid);
  ReadInteger(j, "ended", r.ended);
  auto seats = j.find("seats");
  if (seats == j.end() || !seats->is_array() || seats->size() < 2 || seats->size() > 4) return Bad("the record has no 2 to 4 seats");
  for (const auto& s : *seats) {
    if (!s.is_object()) return Bad("a seat of the record is no object");
    auto bot = s.find("bot");
    r.seats.push_back({TextField(s, "id").substr(0, 64), bot != s.end() && bot->is_boolean() && bot->get<bool>()});
  }
  int64_t first = -1;
  if (!ReadInteger(j, "first_seat", first) || first < 0 || first >= int64_t(r.seats.size())) return Bad("the record's first seat is not one of its seats");
  r.firstSeat = int(first);
  auto steps = j.find("steps");
  if (steps == j.end() || !steps->is_array()) return Bad("the record has no steps");
  if (steps->size() > kMostReplaySteps) return Bad("the record has too many steps");
  for (const auto& st : *steps) {
    session::MatchStep s;
    int64_t seat = -1, value = 0;
    if (!st.is_object() || !session::StepKindOf(TextField(st, "op"), s.kind) || !ReadInteger(st, "seat", seat) || !ReadInteger(st, "value", value) ||
        seat < -1 || seat >= int64_t(r.seats.size()) || value < -1 || value > 6)
      return Bad("step " + std::to_string(r.steps.size()) + " of the record is not one the match can take");
    s.seat = int(seat);
    s.value = int(value);
    r.steps.push_back(s);
  }
  if (auto rolls = j.find("rolls"); rolls != j.end() && rolls->is_array() && rolls->size() <= kMostReplaySteps)
    for (const auto& roll : *rolls) {
      int64_t v = 0;
      if (roll.is_object() && ReadInteger(roll, "value", v)) r.rolls.push_back(int(v));
    }
  if (auto places = j.find("places"); places != j.end() && places->is_array() && places->size() <= 4)
    for (const auto& p : *places)
      if (p.is_string()) r.places.push_back(p.get<std::string>());
  r.commitment = TextField(j, "commitment");
  r.serverSeed = TextField(j, "server_seed");
  r.clientSeeds = TextField(j, "client_seeds");
  return {std::move(r), {}};
}

FairDice CheckDice(const ReplayRecord& record) {
  FairDice dice;
  dice.room = record.room;
  dice.commitment = record.commitment;
  dice.rolls = record.rolls;
  if (!record.commitment.empty()) dice.Reveal(record.serverSeed + ";" + record.clientSeeds);
  return dice;
}

ReplayPlayer::ReplayPlayer(ReplayRecord record)
    : record_(std::move(record)),
      model_(std::make_unique<model::MatchModel>(record_.variant, int(record_.seats.size()), record_.firstSeat)) {}

void ReplayPlayer::SetSpeed(int speed) {
  if (speed == 1 || speed == 2 || speed == 4) speed_ = speed;
}

double ReplayPlayer::StepSeconds(session::MatchStep::Kind kind) {
  using K = session::MatchStep::Kind;
  switch (kind) {
    case K::Roll: return 0.9;
    case K::Move: return 0.8;
    case K::Start: return 0.5;
    default: return 0.4;
  }
}

bool ReplayPlayer::Step() {
  if (atEnd()) return false;
  const auto& s = record_.steps[next_];
  if (session::Apply(*model_, s).empty()) {
    refused_ = true;
    refusal_ = "step " + std::to_string(next_ + 1) + " (" + session::ToString(s.kind) + ") is against the rules";
    return false;
  }
  if (s.kind == session::MatchStep::Kind::Roll) ++rolls_;
  ++next_;
  waited_ = 0;
  return true;
}

void ReplayPlayer::Advance(double seconds) {
  if (paused_ || seconds <= 0) return;
  waited_ += seconds * speed_;
  // A long frame does several steps, never more than the time allows.
  while (!atEnd()) {
    double due = StepSeconds(record_.steps[next_].kind);
    if (waited_ < due) return;
    double left = waited_ - due;
    if (!Step()) return;
    waited_ = left;
  }
}

}  // namespace history
