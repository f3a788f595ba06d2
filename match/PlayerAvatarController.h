// A seat's player panel: name, avatar, place badge, crown, and whether the seat still plays.
// Playing: Active and not finished; finished: finished (Active false, except a bot added as
// last finisher); left: neither.
#pragma once

#include <vector>

#include "services/engine.h"

class PlayerAvatarController : public eng::Component {
 public:
  eng::GameObject* Name = nullptr;    // text
  eng::GameObject* Avatar = nullptr;  // image
  eng::GameObject* Timer = nullptr;
  eng::GameObject* leftRoomObject = nullptr;
  eng::GameObject* MainObject = nullptr;
  eng::GameObject* Crown = nullptr;
  eng::GameObject* Position = nullptr;  // image with the place badge
  eng::GameObject* Reconnecting = nullptr;  // "reconnecting..." while the seat's device is away
  std::vector<eng::PicturePtr> PositionSprites;  // entry p - 1: place p
  bool Active = true;
  bool finished = false;
  eng::AudioSource* PlayerLeftRoomAudio = nullptr;

  void PlayerLeftRoom();
  void setPositionSprite(int place);

  void SetName(const std::string& text);
  // The seat's device lost its connection and its seat is held (or it came back).
  void SetAway(bool away);
  bool away() const { return Reconnecting && Reconnecting->activeSelf(); }
};
