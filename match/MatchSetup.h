// The match the menu and the room chose, as one plain value: what the match screen is set up
// with. It is taken from the menu's choice and the room's roster once, when the match scene
// starts; the match screen reads neither record after that and never writes this value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "match/MyGameType.h"
#include "services/engine.h"

class GameManager;

struct MatchSetup {
  struct Opponent {
    std::string id;  // empty: nobody in that slot
    std::string name;
    eng::PicturePtr avatar;
  };

  MyGameType type = MyGameType::TwoPlayer;
  MyGameMode mode = MyGameMode::Classic;
  int32_t bid = 0;
  int requiredToStart = 2;  // seats ready before the first turn
  bool offline = false;
  std::vector<Opponent> opponents;  // the room's other slots, in slot order
  int firstSeat = 0;                // the room's first seat, in turn order
  std::vector<int32_t> botRolls;    // the room's shared bot lists
  std::vector<float> botDelays;

  static MatchSetup Of(const GameManager& record);
};
