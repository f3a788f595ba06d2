#include "match/MatchSessionLink.h"

#include "match/GameManager.h"
#include "match/MatchObserver.h"

namespace match {

session::MatchSession* Session() { return GameManager::Instance().match.session.get(); }

const model::MatchModel* Model() {
  auto* s = Session();
  return s ? &s->model() : nullptr;
}

model::Variant VariantOf(MyGameMode mode) {
  switch (mode) {
    case MyGameMode::Master: return model::Variant::Master;
    case MyGameMode::Quick: return model::Variant::Quick;
    case MyGameMode::Classic: break;
  }
  return model::Variant::Classic;
}

session::MatchSession* NewSession(MyGameMode mode, std::vector<session::SeatSetup> seats, int firstSeat, int localSeat,
                                  const session::Progress* progress) {
  auto& slot = GameManager::Instance().match.session;
  slot = std::make_shared<session::MatchSession>(VariantOf(mode), std::move(seats), firstSeat, localSeat, progress);
  return slot.get();
}

void Disagree(const std::string& what) {
  eng::Log("Match model disagrees: " + what);
  MatchObserver::Report(&MatchObserver::onModelDisagrees, what);
}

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
