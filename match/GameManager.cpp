#include "match/GameManager.h"

#include "match/PlayerObject.h"

GameManager& GameManager::Instance() { return eng::Device::current().Singleton<GameManager>(); }

void GameManager::resetAllData() {
  roster.gameSceneStarted = false;
  roster.readyMembers.clear();
  roster.opponentsIDs = std::vector<std::string>(3);
  roster.opponentsNames = std::vector<std::string>(3);
  roster.opponentsAvatars = std::vector<eng::PicturePtr>(3);
  roster.currentPlayersCount = 0;
  choice.offlineMode = false;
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
