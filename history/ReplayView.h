// The replay window's controller: it loads a record into a replay player, lets the player's
// time pass every frame and shows the player's model on the board (every pawn where the model
// has it, each seat's last roll on its dice, whose turn it is, who sits where by name), with the step counter, the
// places at the end and the "Fair dice" check of the record beside the board.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "history/ReplayPlayer.h"
#include "services/engine.h"

namespace history {

class ReplayView : public eng::Component {
 public:
  // By colour slot (the board's quarters), then pawn.
  std::array<std::array<eng::GameObject*, 4>, 4> pawns{};
  std::array<eng::GameObject*, 4> dice{};        // an image each, by colour slot
  std::array<eng::GameObject*, 4> seatNames{};  // texts, by colour slot
  eng::GameObject* status = nullptr;   // text: "Step 12 of 340"
  eng::GameObject* result = nullptr;   // text: the places once the replay is over
  eng::GameObject* fair = nullptr;     // text: the "Fair dice" panel
  eng::GameObject* pauseCaption = nullptr;
  std::array<eng::GameObject*, 3> speedButtons{};  // 1x, 2x, 4x (their images light up)
  eng::GameObject* window = nullptr;
  // Where a pawn of a colour stands: on a board square, or (-1) at its place in the base; the
  // layout knows the board's geometry. `slot` of `count` pawns on one square spreads them.
  std::function<eng::Vector2(int colour, int pawn, int square, int slot, int count)> placeOf;
  std::function<eng::PicturePtr(int face)> diceFace;

  // Shows the window with the record from its first step; false (and the error shown) when the
  // record cannot be replayed.
  bool Load(const std::string& recordJson);
  void SetSpeed(int speed);
  void TogglePause();
  void StepOnce();
  void Close();

  const ReplayPlayer* player() const { return player_.get(); }

  void Update() override;

 private:
  void refresh();
  std::string seatName(int seat) const;
  // What the last step did, as a line under the board ("Bot rolls a 6").
  std::string lastStepText() const;
  // The display names of the other people of the match, as the backend has them now.
  void askNames();

  std::unique_ptr<ReplayPlayer> player_;
  size_t shown_ = size_t(-1);
  std::array<std::string, 4> names_;
  uint64_t loads_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace history
