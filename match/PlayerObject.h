// One seat of a match: its scene objects and the player sitting there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "accounts/MyPlayerData.h"
#include "services/engine.h"

class PlayerObject {
 public:
  // A human seat asks the backend for its statistics; a seat whose id contains "_BOT" is a bot
  // and gets invented ones.
  PlayerObject(std::string name, std::string id, eng::PicturePtr avatar);
  ~PlayerObject();
  PlayerObject(const PlayerObject&) = delete;
  PlayerObject& operator=(const PlayerObject&) = delete;

  eng::GameObject* dice = nullptr;
  std::vector<eng::GameObject*> pawns;
  eng::GameObject* homeLockObjects = nullptr;
  bool canEnterHome = false;
  std::string name;
  eng::PicturePtr avatar;
  std::string id;
  eng::GameObject* timer = nullptr;
  bool isActive = true;
  eng::GameObject* AvatarObject = nullptr;
  eng::GameObject* ChatBubble = nullptr;
  eng::GameObject* ChatBubbleText = nullptr;
  eng::GameObject* ChatbubbleImage = nullptr;
  MyPlayerData data;
  bool isBot = false;
  int finishedPawns = 0;

  void getPlayerDataRequest(const std::string& playerId);

  static bool IsBotId(const std::string& id) { return id.find("_BOT") != std::string::npos; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
