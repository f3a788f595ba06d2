// The match session of the current device (`session::MatchSession`: the seats, the match model
// and the one inbox of room events), made by match setup. The board and the match screen read
// the model through it and hand it every roll, move, clock run-out and leave of this device; a
// refused operation means this device's screen and its model have gone apart, which is logged
// and reported to the match's observers.
#pragma once

#include <string>

#include "match/MyGameType.h"
#include "model/MatchModel.h"
#include "session/MatchSession.h"

namespace match {

// The session and the model of the match in progress on the current device, or null outside a
// match.
session::MatchSession* Session();
const model::MatchModel* Model();
// A new session for the match being set up: seats in turn order, `localSeat` this device's.
session::MatchSession* NewSession(MyGameMode mode, std::vector<session::SeatSetup> seats, int firstSeat, int localSeat,
                                  const session::Progress* progress);
model::Variant VariantOf(MyGameMode mode);

// Logs what an operation did; when `mustAct`, an operation that did nothing (the model refused
// it) is reported as a disagreement (`what` says which operation).
model::Events Fed(const std::string& what, model::Events events, bool mustAct = true);
// Reports a disagreement between the screen and the model.
void Disagree(const std::string& what);

}  // namespace match
