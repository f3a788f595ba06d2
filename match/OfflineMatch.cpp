/*
 * Prepares a match against bots by filling in the same shared record that other matches use, then
 * loading the scene. The order matters: the guard reads the old state, the reset clears it, and
 * only then are the choice, the bots, the first player and the dice lists written.
 */
#include "match/OfflineMatch.h"

#include <algorithm>

#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"

namespace match {

void DrawBotLists(eng::Random& random, float playerTime, int count, std::vector<int32_t>& dice,
                  std::vector<float>& delays) {
  dice.clear();
  delays.clear();
  // With a playerTime of 20 the delays run from 2 to 2.5. With 10, low is held at 1.5 and high
  // would be 1.25, so the second max lifts it to 1.5 and the range never turns around.
  const float low = std::max(playerTime / 10.f, 1.5f);
  const float high = std::max(low, playerTime * 0.125f);
  for (int i = 0; i < count; ++i) dice.push_back(random.Range(1, 7));
  for (int i = 0; i < count; ++i) delays.push_back(random.Range(low, high));
}

void StartOfflineMatch(eng::Device& device, int seats, MyGameMode mode, int32_t bid) {
  // Must come before Instance(), which looks up the record of the current device.
  eng::DeviceScope scope(device);
  auto& gm = GameManager::Instance();
  // Tested before the reset, which would clear this flag and let a second request through.
  if (gm.roster.gameSceneStarted) return;
  if (seats != 2) seats = 4;
  auto& random = device.random();

  gm.resetAllData();
  gm.choice.offlineMode = true;
  gm.choice.roomOwner = true;
  gm.choice.type = seats == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
  gm.choice.mode = mode;
  gm.choice.payoutCoins = bid;
  gm.choice.requiredPlayers = seats;
  gm.roster.currentPlayersCount = seats;

  int avatarCount = 0;
  auto* holder = StaticGameVariablesController::Find();
  if (holder) avatarCount = int(holder->avatars.size());
  // A two-seat match fills slot 0 only; slots 1 and 2 stay empty from the reset.
  for (int slot = 0; slot < seats - 1; ++slot) {
    gm.roster.opponentsIDs[size_t(slot)] = "_BOT" + std::to_string(slot);
    gm.roster.opponentsNames[size_t(slot)] = "Guest" + std::to_string(random.Range(100000, 999999));
    // Every built-in avatar but the last, as bots in rooms get.
    int pick = avatarCount > 1 ? random.Range(0, avatarCount - 1) : 0;
    gm.roster.opponentsAvatars[size_t(slot)] = StaticGameVariablesController::AvatarPicture(pick);
  }
  gm.roster.firstPlayerInGame = random.Range(0, seats);
  DrawBotLists(random, gm.match.playerTime, 100, gm.roster.botDiceValues, gm.roster.botDelays);

  gm.roster.GameScene = "GameScene";
  gm.roster.gameSceneStarted = true;
  // On the next frame, so that the menu button that asked is not destroyed under its press.
  auto* dev = &device;
  std::string scene = gm.roster.GameScene;
  dev->Post([dev, scene] { dev->LoadScene(scene); });
}

}  // namespace match
