/*
 * Connects the model stored in the GameManager record with the code that drives it. NewModel
 * replaces that model, Model lends it out without giving up ownership, and the events an operation
 * returned pass through Fed for logging before the caller gets them back.
 */
#include "match/MatchModelLink.h"

#include "match/GameManager.h"
#include "match/MatchObserver.h"

namespace match {

model::MatchModel* Model() { return GameManager::Instance().match.model.get(); }

model::Variant VariantOf(MyGameMode mode) {
  switch (mode) {
    case MyGameMode::Master: return model::Variant::Master;
    case MyGameMode::Quick: return model::Variant::Quick;
    case MyGameMode::Classic: break;
  }
  return model::Variant::Classic;
}

void NewModel(MyGameMode mode, int seats, int firstSeat) {
  GameManager::Instance().match.model = std::make_shared<model::MatchModel>(VariantOf(mode), seats, firstSeat);
}

namespace {
struct ArrivalCounter {
  uint64_t next = 0;
};
}  // namespace

// Counts before returning, so the first number on a device is 1.
uint64_t NextArrival() { return ++eng::Device::current().Singleton<ArrivalCounter>().next; }

void Disagree(const std::string& what) {
  eng::Log("Match model disagrees: " + what);
  MatchObserver::Report(&MatchObserver::onModelDisagrees, what);
}

// An empty event list is how a refusal shows. Pass false for mustAct where an operation may
// rightly do nothing.
model::Events Fed(const std::string& what, model::Events events, bool mustAct) {
  if (mustAct && events.empty()) Disagree(what + " refused");
  for (auto& e : events) {
    eng::Log("Model: " + model::Describe(e));
    if (e.kind == model::EventKind::HomeLocksLifted && e.seat < 0)
      eng::Log("No move is possible for anyone: home columns unlocked");
  }
  return events;
}

}  // namespace match
