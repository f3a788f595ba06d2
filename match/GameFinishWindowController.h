// The finish window: one row per place, the local player's row highlighted, the two prizes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/engine.h"

class PlayerObject;

class GameFinishWindowController : public eng::Component {
 public:
  eng::GameObject* Window = nullptr;
  std::vector<eng::GameObject*> AvatarsMain;      // rows, top to bottom
  std::vector<eng::GameObject*> AvatarsImage;     // per row: avatar image
  std::vector<eng::GameObject*> Names;            // per row: name text
  std::vector<eng::GameObject*> Backgrounds;      // per row: the local player's highlight
  std::vector<eng::GameObject*> placeIndicators;  // per row: place badge
  std::vector<eng::GameObject*> PrizeMainObjects; // places 1 and 2
  std::vector<eng::GameObject*> prizeText;        // places 1 and 2
  std::string localPlayerId;                      // whose row is highlighted
  eng::GameObject* fairDiceText = nullptr;        // "Fair dice": commitment, seed, the check

  // Shows the dice's check; empty hides it (a match on this device alone).
  void setFairDice(const std::string& text);

  void Awake() override;
  void showWindow(const std::vector<std::shared_ptr<PlayerObject>>& playersFinished,
                  const std::vector<std::shared_ptr<PlayerObject>>& otherPlayers, int firstPlacePrize,
                  int secondPlacePrize);

 private:
  void fillRow(size_t row, const PlayerObject& seat);
  std::vector<eng::PicturePtr> defaultAvatars_;
};
