#include "match/GameManager.h"

#include "match/PlayerObject.h"

GameManager& GameManager::Instance() { return eng::Device::current().Singleton<GameManager>(); }

void GameManager::resetAllData() {
  gameSceneStarted = false;
  readyPlayersCount = 1;
  opponentsIDs = std::vector<std::string>(3);
  opponentsNames = std::vector<std::string>(3);
  opponentsAvatars = std::vector<eng::PicturePtr>(3);
  currentPlayersCount = 0;
  stopTimer = false;
  opponentDisconnected = false;
  offlineMode = false;
}

std::string ToString(MyGameType type) {
  switch (type) {
    case MyGameType::TwoPlayer: return "TwoPlayer";
    case MyGameType::FourPlayer: return "FourPlayer";
    case MyGameType::Private: return "Private";
  }
  return "TwoPlayer";
}

std::string ToString(MyGameMode mode) {
  switch (mode) {
    case MyGameMode::Classic: return "Classic";
    case MyGameMode::Master: return "Master";
    case MyGameMode::Quick: return "Quick";
  }
  return "Classic";
}
