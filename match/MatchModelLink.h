// The match's model as the board and the match screen feed it: every device applies the same
// rolls, moves, turn ends and leaves in the same order, so every device's model holds the same
// match. A refused operation means this device's screen and its model have gone apart; it is
// logged and reported to the match's observers.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Room events of a match that arrive before this device has reached the point of the match
// where they apply wait, in the order they arrived: every listener numbers what it receives
// from this one counter, so waiting events of the board and of the match screen keep their order.
// They wait for as long as it takes (a device far behind must still apply every one of them,
// and no clock may decide that it never will): their point comes, or the match ends and they
// are refused like any event that no longer fits.
uint64_t NextArrival();
// Events that may wait at once, per listener; more are dropped. Devices wait for each other's
// turns, so an honest room never has more than a round of events in flight.
inline constexpr size_t kEventWaitCount = 64;

}  // namespace match
