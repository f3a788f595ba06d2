// A player's backend record (key to string) with typed getters and the one write path.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "services/engine.h"

class MyPlayerData {
 public:
  using DataMap = std::map<std::string, std::string>;

  static inline const std::string TitleFirstLoginKey = "TitleFirstLogin";
  static inline const std::string TotalEarningsKey = "TotalEarnings";
  static inline const std::string GamesPlayedKey = "GamesPlayed";
  static inline const std::string TwoPlayerWinsKey = "TwoPlayerWins";
  static inline const std::string FourPlayerWinsKey = "FourPlayerWins";
  static inline const std::string PlayerName = "PlayerName";
  static inline const std::string CoinsKey = "Coins";
  static inline const std::string ChatsKey = "Chats";
  static inline const std::string EmojiKey = "Emoji";
  static inline const std::string AvatarIndexKey = "AvatarIndex";
  static inline const std::string FortuneWheelLastFreeKey = "FortuneWheelLastFreeTime";

  // A record without a map.
  MyPlayerData() = default;
  // Keeps the map; for the local player's own record (myData) it also sets the name and avatar
  // the screens show (LocalPlayer, which GameManager.local refers to).
  MyPlayerData(DataMap data, bool myData);

  std::optional<DataMap> data;

  int GetCoins() const { return number(CoinsKey); }
  int GetTotalEarnings() const { return number(TotalEarningsKey); }
  int GetTwoPlayerWins() const { return number(TwoPlayerWinsKey); }
  int GetFourPlayerWins() const { return number(FourPlayerWinsKey); }
  int GetPlayedGamesCount() const { return number(GamesPlayedKey); }
  std::string GetAvatarIndex() const { return text(AvatarIndexKey, "0"); }
  std::string GetEmoji() const { return text(EmojiKey, "error"); }
  std::string GetPlayerName() const { return text(PlayerName, "Error"); }
  std::string GetChats() const { return text(ChatsKey, ""); }
  std::string GetLastFortuneTime();

  // The one write path: logs, replaces the keys the local map already holds, and sends every
  // pair to the backend with public visibility; `callback(ok)` when the backend answers.
  void UpdateUserData(const DataMap& values, std::function<void(bool)> callback = {});
  void AddCoins(int amount);
  void SetAvatarIndex(int index);
  void SetPlayerName(const std::string& name);

  // Initial values of a new account, in write order.
  static std::vector<std::pair<std::string, std::string>> InitialUserDataPart1(bool fb);
  static std::vector<std::pair<std::string, std::string>> InitialUserDataPart2(bool fb);

  // A picture kept in the device store under "key_localPlayerPhoto" (PNG as Base64).
  static void SaveLocalPlayerPhoto(const eng::Picture& picture);
  static eng::PicturePtr LoadLocalPlayerPhoto();

  // Whether an ownership list (";'2';'5'") holds an item.
  static bool ListOwns(const std::string& list, int index);

 private:
  int number(const std::string& key) const;
  std::string text(const std::string& key, const std::string& fallback) const;
};

// The device's local clock as a tick count: 100-nanosecond units since 1 January of year 1.
int64_t LocalTicksNow();
// The same in UTC. The record's last free spin time is kept in UTC, so that a change of time
// zone moves nothing (the wheel measures it against the backend's clock).
int64_t UtcTicksNow();
