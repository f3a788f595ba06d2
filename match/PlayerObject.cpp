#include "match/PlayerObject.h"

#include "accounts/BackendCalls.h"

PlayerObject::PlayerObject(std::string name_, std::string id_, eng::PicturePtr avatar_)
    : name(std::move(name_)), avatar(std::move(avatar_)), id(std::move(id_)) {
  isActive = true;
  if (!IsBotId(id)) {
    isBot = false;
    getPlayerDataRequest(id);
    return;
  }
  isBot = true;
  auto& rnd = eng::Device::current().random();
  MyPlayerData::DataMap invented;
  invented[MyPlayerData::GamesPlayedKey] = std::to_string(rnd.Range(500, 1000));
  invented[MyPlayerData::TwoPlayerWinsKey] = std::to_string(rnd.Range(1, 250));
  invented[MyPlayerData::FourPlayerWinsKey] = std::to_string(rnd.Range(1, 250));
  invented[MyPlayerData::TotalEarningsKey] = std::to_string(rnd.Range(10000, 50000) * 100);
  invented[MyPlayerData::CoinsKey] = std::to_string(rnd.Range(1, 10000) * 100);
  data = MyPlayerData(std::move(invented));
}

PlayerObject::~PlayerObject() { *alive_ = false; }

void PlayerObject::getPlayerDataRequest(const std::string& playerId) {
  eng::Log("Get player data request: " + playerId);
  std::weak_ptr<bool> alive = alive_;
  records::RequestUserData(
      playerId,
      [this, alive](MyPlayerData::DataMap map) {
        // The seat may be gone when a late answer comes.
        if (auto a = alive.lock(); a && *a) data = MyPlayerData(std::move(map));
      },
      [](const std::string& message) { eng::Log("Data updated error " + message); });
}
