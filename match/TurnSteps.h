// The steps of a turn on the device that plays the seat (its own player's, or a bot's, which
// every device plays): once the seat's roll is shown and once its move's walk is shown, the
// match session says what comes next, and the board and the screen carry it out. The board only
// reports what it has shown; the match screen runs these steps on its reports, so no component
// decides a turn's next step.
#pragma once

#include "match/IMatchScreen.h"
#include "match/IBoardTurns.h"
#include "model/MatchEvents.h"
#include "services/engine.h"

namespace match {

// The seat's roll of `value` is shown: the turn passes (a second later), or the pawns that may
// move are lit and the lone pawn or the bot's choice moves. `timers` holds the pause.
void AfterRollShown(IMatchScreen& screen, IBoardTurns& board, eng::Component& timers, int seat, int value);
// The walk of the seat's move is shown (`events` are what the move did): the seat's place is
// shown, its turn ends a second later, or it rolls again.
void AfterWalkShown(IMatchScreen& screen, IBoardTurns& board, eng::Component& timers, int seat,
                    const model::Events& events);

}  // namespace match
