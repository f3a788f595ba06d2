// The few calls the match screen makes on the board's pawns and dice.
#pragma once

#include "services/engine.h"

namespace match {

void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex);
// Sends a pawn back to its base.
void SendPawnHome(eng::GameObject* pawn);
// Lays the shadow over a dice (or lifts it).
void SetDiceShadow(eng::GameObject* dice, bool shaded);

}  // namespace match
