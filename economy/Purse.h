// The economy's writes to the player's record, one at a time. Each change is computed from the
// record as it is when its turn comes (so two purchases never both start from the same purse),
// sent as one update, and applied to the local record only after the backend confirmed it, so a
// failed write changes nothing. Changes wait while the record has not been read yet: a purse is
// never written from an absent record.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "accounts/MyPlayerData.h"
#include "services/engine.h"

namespace economy {

enum class PurseResult {
  Written,  // the backend has the change and so has the local record
  Refused,  // the change found nothing to do (too few coins, already done)
  Failed,   // the backend refused or could not be reached; nothing changed
};

class Purse {
 public:
  // Returns the pairs to write, or nothing to refuse.
  using Change = std::function<std::optional<MyPlayerData::DataMap>(const MyPlayerData& record)>;
  using Done = std::function<void(PurseResult)>;

  static Purse& Of(eng::Device& device) { return device.Singleton<Purse>(); }

  void Submit(eng::Device& device, std::string what, Change change, Done done = {});
  // A change is waiting or being written.
  bool busy() const { return running_ || !queue_.empty(); }

 private:
  struct Job {
    std::string what;
    Change change;
    Done done;
  };
  void next(eng::Device& device);
  void finish(eng::Device& device, Job job, PurseResult result);

  std::deque<Job> queue_;
  bool running_ = false;
  bool waitingForRecord_ = false;
};

// Adds `amount` coins through the purse (rewards: videos, invitations, shares).
void CreditCoins(eng::Device& device, int amount, std::string what, Purse::Done done = {});

}  // namespace economy
