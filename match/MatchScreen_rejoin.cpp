// A match taken back from the referee's snapshot: the device's connection dropped (or the device
// started again) and the service gave its seat back. Nothing of the match is shown again: the
// session is rebuilt from the snapshot, the board laid out as its model has it, and play goes
// on from the turn it stands at.
#include <algorithm>

#include "match/BoardLink.h"
#include "match/GameManager.h"
#include "match/MatchObserver.h"
#include "match/MatchScreen.h"
#include "match/MatchSessionLink.h"
#include "match/PlayerAvatarController.h"
#include "match/PlayerObject.h"
#include "match/RoomLink.h"
#include "match/SeatClock.h"

void MatchScreen::setupRejoined(const session::MatchSnapshot& snap) {
  auto& gm = GameManager::Instance();
  gm.match.rejoined.reset();
  requiredToStart = setup_.requiredToStart;
  paintColours();
  seatPlayers();
  placeSeatsOnScreen();
  startWithRoomsFirstSeat();
  auto* s = match::Session();
  session::Restored restored{false, "the room is not refereed"};
  if (s && s->refereed()) restored = session::Restore(*s, snap);
  if (!restored.ok) {
    eng::Log("Rejoined match refused: " + restored.error);
    gm.match.heldEvents.clear();
    MatchObserver::Report(&MatchObserver::onModelDisagrees, "the referee's snapshot does not replay: " + restored.error);
    LeaveGame(true);
    return;
  }
  const auto& m = s->model();
  fairDice_.room = snap.room;
  fairDice_.commitment = snap.commitment;
  for (auto& r : snap.rolls) fairDice_.rolls.push_back(r.value);
  showPrizes();
  lockHomes();
  for (int seat = 0; seat < seatCount(); ++seat) {
    auto& p = *playerObjects[size_t(seat)];
    p.canEnterHome = m.seat(seat).canEnterHome;
    if (gm.match.needToKillOpponentToEnterHome && p.canEnterHome) eng::SetActive(p.homeLockObjects, false);
  }
  countReadySeats();
  match::ShowPositionOnBoard(m);
  currentPlayerIndex = m.current();
  gm.match.currentPlayer = playerObjects[size_t(currentPlayerIndex)];
  AllPlayersReady = true;

  // The places the room has taken: the bots' and the local player's at once, another device's
  // once its finish came (before the snapshot, or later as a live event).
  auto finishTaken = [&](int seat) {
    return std::any_of(snap.events.begin(), snap.events.end(),
                       [&](auto& e) { return e.seat == seat && e.code == session::Wire(session::Code::FinishedGame); });
  };
  for (int seat : m.ranking()) {
    auto& p = *playerObjects[size_t(seat)];
    if (seat == myIndex) SetFinishGame(p.id, true, !finishTaken(seat));
    else if (p.isBot || finishTaken(seat)) SetFinishGame(p.id, false);
  }
  for (int seat = 0; seat < seatCount(); ++seat) {
    if (m.seat(seat).left) setPlayerDisconnected(seat);
    // Another person whose device is away too: "reconnecting..." as on the other screens.
    else if (seat != myIndex && size_t(seat) < snap.seats.size() && snap.seats[size_t(seat)].away && !playerObjects[size_t(seat)]->isBot)
      if (auto* panel = avatarOf(seat)) panel->SetAway(shownInPlay(seat));
  }
  eng::Log("Match rebuilt: " + std::to_string(snap.steps.size()) + " steps, seat " + std::to_string(currentPlayerIndex) + "'s turn");
  MatchObserver::Report(&MatchObserver::onRejoined);
  if (!FinishWindowActive && !m.over()) resumeTurn(snap);
  CheckPlayersIfShouldFinishGame();

  auto held = std::move(gm.match.heldEvents);
  gm.match.heldEvents.clear();
  for (auto& e : held) OnEvent(e.code, e.content, e.sender);
}

// The turn as the model stands. One under way goes on where it was: the seat that rolled and
// owes its move is where its roll was shown, one that rolls again is offered the dice again
// (this device plays its own seat and the bots); otherwise the turn begins.
void MatchScreen::resumeTurn(const session::MatchSnapshot& snap) {
  resumeTurnAsItStood(snap);
  // The turn's clock as the referee counts it, not a fresh one.
  if (currentPlayerIndex < 0 || currentPlayerIndex >= seatCount()) return;
  const float full = GameManager::Instance().match.playerTime;
  if (auto* t = playerObjects[size_t(currentPlayerIndex)]->timer; t && full > 0)
    if (auto* clock = t->GetComponent<SeatClock>(); clock && clock->timer)
      clock->timer->fillAmount = std::clamp(float(snap.turnSecondsLeft) / full, 0.0f, 1.0f);
}

void MatchScreen::resumeTurnAsItStood(const session::MatchSnapshot& snap) {
  auto* s = match::Session();
  const auto& m = s->model();
  // The turn passed with a person's roll or move whose turn end is still to come: the screen
  // stands at that person's turn until it comes, as every other device does.
  if (int awaited = session::AwaitedTurnEnd(snap, m); awaited >= 0) {
    currentPlayerIndex = awaited;
    GameManager::Instance().match.currentPlayer = playerObjects[size_t(awaited)];
    if (awaited == myIndex) return SendFinishTurn();
    for (auto& p : playerObjects) match::SetDiceShadow(p->dice, true);
    match::SetDiceShadow(playerObjects[size_t(awaited)]->dice, false);
    StartTimer();
    return;
  }
  const int seat = m.current();
  if (!session::TurnUnderWay(snap, m)) return SetTurn();
  for (auto& p : playerObjects) match::SetDiceShadow(p->dice, true);
  match::SetDiceShadow(playerObjects[size_t(seat)]->dice, false);
  StartTimer();
  const bool playsHere = seat == myIndex || playerObjects[size_t(seat)]->isBot;
  auto* board = GameManager::Instance().match.boardTurns;
  if (!playsHere || !board) return;
  if (m.phase() == model::Phase::AwaitMove)
    RollShown(seat, m.lastRoll());
  else
    board->OfferRollAgain();
}
