// The configuration window: the kind's title, the rule variant ("Classic", "Quick", "Master"),
// the bid stepped with "-" and "+" over the game's bids, and "Play" (public) or "Create"
// (private; the code entry sits beside it).
#pragma once

#include <array>

#include "match/MyGameType.h"
#include "services/engine.h"

class MatchConfigWindow : public eng::Component {
 public:
  eng::Text* TitleText = nullptr;
  eng::Text* bidText = nullptr;
  eng::Button* MinusButton = nullptr;
  eng::Button* PlusButton = nullptr;   // usable while the next bid is within the purse
  eng::GameObject* tooFewCoins = nullptr;  // shown while the bid is above the purse
  std::array<eng::Toggle*, 3> Toggles{};
  int currentBidIndex = 0;
  static constexpr std::array<MyGameMode, 3> modes = {MyGameMode::Classic, MyGameMode::Quick, MyGameMode::Master};
  eng::GameObject* privateRoomJoin = nullptr;  // the code entry panel
  eng::GameObject* playButton = nullptr;       // public kinds
  eng::GameObject* createButton = nullptr;     // private rooms

  // The menu's table buttons: 0 two players, 1 four players, 2 private room.
  void ShowGameConfiguration(int index);
  void OnEnable() override;
  void OnDisable() override;
  // The purse may change while the window is open (a video, a purchase).
  void Update() override;
  void IncreaseBid();
  void DecreaseBid();
  void startGame();
  void setCreatedProvateRoom();
  void HideThisScreen();

 private:
  void updateBid(bool store);
  void showAffordable();
  std::array<eng::Event<bool>::Id, 3> listeners_{};
};
