#include "match/TurnSteps.h"

#include "match/MatchSessionLink.h"

namespace match {

namespace {
eng::Routine EndTurnAfterPause(IMatchScreen* screen) {
  co_await eng::WaitForSeconds(1.f);
  screen->SendFinishTurn();
}
}  // namespace

void AfterRollShown(IMatchScreen& screen, IBoardTurns& board, eng::Component& timers, int seat, int value) {
  screen.restartTimer();
  auto* s = Session();
  if (!s) return;
  const auto after = s->AfterRollOf(seat);
  using Next = session::AfterRoll::Next;
  if (after.next == Next::PassTurn) {
    // The third six takes the turn at once; nothing to move leaves the clock running meanwhile.
    if (!after.thirdSix) screen.PauseTimers();
    timers.Invoke("EndTurnAfterRoll", 1.f, [&screen] { screen.SendFinishTurn(); });
    return;
  }
  board.ShowMovable(value, after.movable);
  if (after.next == Next::MoveAlone || after.next == Next::BotChooses)
    board.MovePawn(after.pawn, after.next == Next::BotChooses);
}

void AfterWalkShown(IMatchScreen& screen, IBoardTurns& board, eng::Component& timers, int seat,
                    const model::Events& events) {
  if (auto* s = Session()) {
    switch (s->AfterWalkOf(seat, events)) {
      case session::AfterWalk::Finished: screen.FinishedGame(); return;
      case session::AfterWalk::EndTurn: timers.StartCoroutine(EndTurnAfterPause(&screen)); return;
      case session::AfterWalk::RollAgain: board.OfferRollAgain(); break;
    }
  }
  screen.restartTimer();
}

}  // namespace match
