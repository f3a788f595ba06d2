// A player's backend record (key to string) with typed getters and the one write path.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "services/backend.h"
#include "services/engine.h"

// How a write of the record ended.
enum class WriteResult {
  Written,  // the backend has it, and so has the local record
  Refused,  // the change found nothing to do (too few coins, done before)
  Failed,   // the backend refused or could not be reached, or the player logged out; nothing changed
};

class MyPlayerData {
 public:
  using DataMap = std::map<std::string, std::string>;
  // Computes the pairs to write from the record as it is when the write's turn comes; nothing
  // refuses the write.
  using Change = std::function<std::optional<DataMap>(const MyPlayerData& record)>;
  using Done = std::function<void(WriteResult)>;
  // How a change the backend decides ended: Written with its result, Refused with the backend's
  // reason (NotEnoughCoins, TooEarly, ...), Failed when it could not be reached.
  using ActionDone = std::function<void(WriteResult, const svc::EconomyResult&, const std::string& refusal)>;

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
  static inline const std::string FacebookIDKey = "FacebookID";  // the social network user of a linked or social account
  static inline const std::string FortuneWheelLastFreeKey = "FortuneWheelLastFreeTime";

  // A record without a map.
  MyPlayerData() = default;
  // Keeps the map (the local player's own record goes in through LocalPlayer::TakeRecord).
  explicit MyPlayerData(DataMap data);
  // A copy is a snapshot of the values; the writes under way stay with the record they were
  // made through. Taking a fresh read keeps them (they were made for this account); taking a
  // record without a map (logout) ends them: the queued ones fail and the one being sent no
  // longer touches the local record.
  MyPlayerData(const MyPlayerData& other) : data(other.data) {}
  MyPlayerData& operator=(const MyPlayerData& other);
  MyPlayerData& operator=(MyPlayerData&& other);
  ~MyPlayerData();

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

  // The one write path. Writes go one at a time in the order they were made. Each one's pairs
  // are computed from the record when its turn comes (so a prize arriving while a purchase is
  // being saved adds to the purse the purchase left), sent with public visibility, and put into
  // the local record only once the backend confirmed them, so a failed write changes nothing.
  // A write waits while the record has not been read: a purse is never written from an absent
  // record.
  void UpdateUserData(std::string what, Change change, Done done = {});
  // Pairs known when the write is made (names, avatars, login keys).
  void UpdateUserData(const DataMap& values, std::function<void(bool)> callback = {});
  // A write's end for a caller that wants to know only whether it was written.
  static Done ReportWritten(std::function<void(bool)> callback);
  // A write is waiting or being sent.
  bool writing() const;
  // A change the backend decides (coins, owned items, the wheel's time), in turn with the
  // writes: the backend's new values of the keys it changed go into the local record.
  void ServerAction(std::string what, svc::EconomyRequest request, ActionDone done = {});
  // Reads the server-owned keys again (after a match or a rewarded video the server paid).
  void RefreshPurse(std::function<void(bool)> callback = {});
  void SetAvatarIndex(int index);

  // Initial values of a new account, in write order.
  static std::vector<std::pair<std::string, std::string>> InitialUserDataPart1(bool fb);
  static std::vector<std::pair<std::string, std::string>> InitialUserDataPart2(bool fb);

  // A picture kept in the device store under "key_localPlayerPhoto" (PNG as Base64).
  static void SaveLocalPlayerPhoto(const eng::Picture& picture);
  static eng::PicturePtr LoadLocalPlayerPhoto();

  // Whether an ownership list (";'2';'5'") holds an item.
  static bool ListOwns(const std::string& list, int index);

 private:
  struct Writes;
  int number(const std::string& key) const;
  std::string text(const std::string& key, const std::string& fallback) const;
  void enqueue(std::string what, Change change, Done done, bool needsRecord);
  void endWrites(bool report);
  std::shared_ptr<Writes> writes_;
};

// The device's local clock as a tick count: 100-nanosecond units since 1 January of year 1.
int64_t LocalTicksNow();
// The same in UTC. The record's last free spin time is kept in UTC, so that a change of time
// zone moves nothing (the wheel measures it against the backend's clock).
int64_t UtcTicksNow();
