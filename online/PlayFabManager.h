// The online hub: the backend, realtime room service and chat client's one place in the game.
// It lives across scene loads. This part holds what a match needs of it: the player-record
// operations, the room events that reach it in every scene (readiness, match start, bots), and
// the bot string.
#pragma once

#include <memory>
#include <string>

#include "services/engine.h"
#include "services/realtime.h"

class PlayFabManager : public eng::Component, public svc::IRealtimeListener {
 public:
  // The logged-in account's ID (also the room nickname and the seat id).
  std::string PlayFabId;

  void Awake() override;
  void OnDestroy() override;

  // --- player record (all act on GameManager.myPlayerData)
  void addCoinsRequest(int count);
  void updateBoughtChats(int index);
  void UpdateBoughtEmojis(int index);
  // Reads the whole record of the logged-in account; `then` runs after a successful read.
  void getPlayerDataRequest(std::function<void()> then = {});

  // --- bots
  std::string generateBotMoves();
  void extractBotMoves(const std::string& data);

  // --- room events in every scene
  void OnEvent(uint8_t code, const nlohmann::json& content, int senderActorNumber) override;

  // Loads the match scene unless it was already requested.
  void LoadGameScene();

 private:
  std::shared_ptr<svc::IRealtime> realtime_;  // kept alive while the hub listens
};
