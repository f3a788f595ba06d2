#include "accounts/LocalPlayer.h"

#include <charconv>

#include "accounts/StaticGameVariablesController.h"

LocalPlayer& LocalPlayer::Instance() { return eng::Device::current().Singleton<LocalPlayer>(); }

void LocalPlayer::TakeRecord(MyPlayerData::DataMap values) {
  myPlayerData = MyPlayerData(std::move(values));
  if (myPlayerData.GetAvatarIndex() == "fb") {
    avatarMy = socialAvatar;
  } else {
    int index = 0;
    auto s = myPlayerData.GetAvatarIndex();
    std::from_chars(s.data(), s.data() + s.size(), index);
    avatarMy = StaticGameVariablesController::AvatarPicture(index);
  }
  nameMy = myPlayerData.GetPlayerName();
  eng::Log("MY DATA LOADED");
}
