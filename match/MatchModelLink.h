// The match's model as the board and the match screen feed it: every device applies the same
// rolls, moves, turn ends and leaves in the same order, so every device's model holds the same
// match. A refused operation means this device's screen and its model have gone apart; it is
// logged and reported to the match's observers.
#pragma once

#include <string>

#include "match/MyGameType.h"
#include "model/MatchModel.h"

namespace match {

// The model of the match in progress on the current device, or null outside a match.
model::MatchModel* Model();
// A new model for the match being set up.
void NewModel(MyGameMode mode, int seats, int firstSeat);
model::Variant VariantOf(MyGameMode mode);

// Logs what an operation did; when `mustAct`, an operation that did nothing (the model refused
// it) is reported as a disagreement (`what` says which operation).
model::Events Fed(const std::string& what, model::Events events, bool mustAct = true);
// Reports a disagreement between the screen and the model.
void Disagree(const std::string& what);

}  // namespace match
