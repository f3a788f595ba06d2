// The player information window: avatar, name and statistics of the local player or of a seat.
#pragma once

#include <string>

#include "accounts/MyPlayerData.h"
#include "services/engine.h"

class PlayerInfoController : public eng::Component {
 public:
  eng::GameObject* window = nullptr;
  eng::GameObject* avatar = nullptr;      // image
  eng::GameObject* playername = nullptr;  // text
  eng::PicturePtr avatarSprite;
  eng::GameObject* TotalEarningsValue = nullptr;
  eng::GameObject* CurrentMoneyValue = nullptr;
  eng::GameObject* GamesWonValue = nullptr;
  eng::GameObject* WinRateValue = nullptr;
  eng::GameObject* TwoPlayerWinsValue = nullptr;
  eng::GameObject* FourPlayerWinsValue = nullptr;
  eng::GameObject* GamesPlayedValue = nullptr;
  eng::GameObject* FourPlayerWinsText = nullptr;
  int index = 0;
  eng::PicturePtr defaultAvatar;
  eng::GameObject* addFriendButton = nullptr;
  eng::GameObject* editProfileButton = nullptr;
  eng::GameObject* EditButton = nullptr;

  void Start() override;
  // 0: the local player; otherwise the seat at that position of the match's seat list.
  void ShowPlayerInfo(int seatIndex);
  void ShowPlayerInfo(eng::PicturePtr picture, const std::string& name, const MyPlayerData& data);
  void FillData(eng::PicturePtr picture, const std::string& name, const MyPlayerData& data);

  // "won / played * 100" rounded half to even, with "%"; "0%" when either is 0.
  static std::string WinRateText(int won, int played);

 private:
  bool started_ = false;
};
