#include "match/PlayerInfoController.h"

#include <cmath>

#include "accounts/CoinsText.h"
#include "match/GameManager.h"
#include "match/PlayerObject.h"
#include "match/StaticStrings.h"

namespace {
void SetText(eng::GameObject* go, const std::string& s) {
  if (go)
    if (auto* t = go->GetComponent<eng::Text>()) t->text = s;
}
}  // namespace

void PlayerInfoController::Start() {
  // ShowPlayerInfo may call this before the engine does, so the flag keeps the setup to a single
  // run.
  if (started_) return;
  started_ = true;
  if (!StaticStrings::isFourPlayerModeEnabled) {
    eng::SetActive(FourPlayerWinsValue, false);
    eng::SetActive(FourPlayerWinsText, false);
  }
  // The sprite must be saved before FillData first replaces it. A later run would take some
  // player's picture as the default.
  if (avatar)
    if (auto* img = avatar->GetComponent<eng::Image>()) defaultAvatar = img->sprite;
}

std::string PlayerInfoController::WinRateText(int won, int played) {
  // Also keeps a player without games from causing a division by zero.
  if (won == 0 || played == 0) return "0%";
  float rate = float(won) / float(played) * 100.0f;
  // One win in 8 games is 12.5 and shows "12%"; 3 in 8 is 37.5 and shows "38%".
  return std::to_string(int(std::nearbyint(rate))) + "%";  // default rounding: halves to even
}

void PlayerInfoController::ShowPlayerInfo(int seatIndex) {
  Start();  // the window may be asked before its first frame
  index = seatIndex;
  eng::SetActive(window, true);
  auto& gm = GameManager::Instance();
  // Index 0 stands for the local player and reads the device's own data, so it works even with no
  // seats set up.
  if (seatIndex == 0) {
    eng::SetActive(addFriendButton, false);
    eng::SetActive(editProfileButton, true);
    FillData(gm.local.avatarMy, gm.local.nameMy, gm.local.myPlayerData);
    return;
  }
  eng::SetActive(addFriendButton, true);
  eng::SetActive(editProfileButton, false);
  eng::Log("Player info " + std::to_string(seatIndex));
  // The range is checked before the entry is read, and an empty entry is refused before it is
  // dereferenced below.
  if (seatIndex < 0 || seatIndex >= int(gm.match.playerObjects.size()) || !gm.match.playerObjects[size_t(seatIndex)])
    return;
  auto& seat = *gm.match.playerObjects[size_t(seatIndex)];
  FillData(seat.avatar, seat.name, seat.data);
}

void PlayerInfoController::ShowPlayerInfo(eng::PicturePtr picture, const std::string& name, const MyPlayerData& data) {
  Start();
  eng::SetActive(editProfileButton, false);
  eng::SetActive(addFriendButton, true);
  eng::SetActive(window, true);
  FillData(std::move(picture), name, data);
}

void PlayerInfoController::FillData(eng::PicturePtr picture, const std::string& name, const MyPlayerData& data) {
  if (avatar)
    if (auto* img = avatar->GetComponent<eng::Image>()) img->sprite = picture ? picture : defaultAvatar;
  SetText(playername, name);
  int won = data.GetTwoPlayerWins() + data.GetFourPlayerWins();
  int played = data.GetPlayedGamesCount();
  SetText(TotalEarningsValue, accounts::CoinsText(data.GetTotalEarnings()));
  SetText(GamesPlayedValue, std::to_string(played));
  SetText(CurrentMoneyValue, accounts::CoinsText(data.GetCoins()));
  SetText(TwoPlayerWinsValue, std::to_string(data.GetTwoPlayerWins()));
  SetText(FourPlayerWinsValue, std::to_string(data.GetFourPlayerWins()));
  SetText(GamesWonValue, std::to_string(won));
  eng::Log("WON: " + std::to_string(won));
  eng::Log("played: " + std::to_string(played));
  SetText(WinRateValue, WinRateText(won, played));
}
