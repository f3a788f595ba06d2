// Watchers of a device's match: tools (the simulator's move logs, the state hash that proves
// devices stayed in step) subscribe here; the board and the match screen report. Seats are
// indices of the shared turn order, positions indices into a pawn's path (-1 in its base).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/engine.h"
#include "session/MatchSession.h"

struct MatchObserver {
  std::function<void(int seat)> onTurn;
  std::function<void(int seat, int value)> onRoll;
  std::function<void(int seat, int pawn, int from, int to)> onMove;
  std::function<void(int seat, int pawn)> onCapture;
  std::function<void(int seat, int pawnA, int pawnB)> onJoint;
  std::function<void(int seat, int pawnA, int pawnB)> onSplit;
  std::function<void(int seat)> onTimeout;
  std::function<void(int seat, int place)> onFinish;
  // The match screen showed its finish window (the match is over on this device).
  std::function<void()> onMatchOver;
  // The screen did something the match model refused, or they differ on the turn.
  std::function<void(const std::string& what)> onModelDisagrees;
  // A room event of the match was refused (by the match session, or by the screen for a part
  // only the screen can judge, such as an emoji it does not have).
  std::function<void(uint8_t code, session::Reason reason)> onEventRefused;
  // The match was rebuilt from the referee's snapshot: this device is back in its seat.
  std::function<void()> onRejoined;
  // Another seat's device lost its connection (away) or came back: the seat's "reconnecting...".
  std::function<void(int seat, bool away)> onSeatAway;
  // A refereed match's seed was revealed and this device checked every roll it was shown.
  std::function<void(bool verified)> onDiceChecked;

  static MatchObserver& Of(eng::Device& d) { return d.Singleton<MatchObserver>(); }
  static MatchObserver* Current() {
    auto* d = eng::Device::currentOrNull();
    return d ? &Of(*d) : nullptr;
  }
  template <class F, class... A>
  static void Report(F MatchObserver::*which, A... args) {
    if (auto* o = Current(); o && o->*which) (o->*which)(args...);
  }
};
