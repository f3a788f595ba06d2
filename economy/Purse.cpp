/*
 * Submit queues a job, and next takes the front one once nothing is running and the record is
 * present. The job's change runs against that record, its pairs are sent, and the success reply
 * copies them into the local record. Each outcome passes through finish, which reports it and
 * calls next again, so the queue keeps moving by itself.
 */
#include "economy/Purse.h"

#include "accounts/BackendCalls.h"
#include "match/GameManager.h"

namespace economy {

void Purse::Submit(eng::Device& device, std::string what, Change change, Done done) {
  queue_.push_back({std::move(what), std::move(change), std::move(done)});
  next(device);
}

void Purse::next(eng::Device& device) {
  // Returning early loses nothing: finish or the posted retry calls next again.
  if (running_ || waitingForRecord_ || queue_.empty()) return;
  auto& record = device.Singleton<GameManager>().local.myPlayerData;
  if (!record.data) {
    // Look again next frame: the login road reads the record soon.
    waitingForRecord_ = true;
    eng::Device* d = &device;
    device.Post([this, d] {
      waitingForRecord_ = false;
      next(*d);
    });
    return;
  }
  Job job = std::move(queue_.front());
  queue_.pop_front();
  auto values = job.change(record);
  if (!values) return finish(device, std::move(job), PurseResult::Refused);
  running_ = true;
  for (auto& [k, v] : *values) eng::Log("Print Data: " + k + " | Value: " + v);
  eng::Device* d = &device;
  auto shared = std::make_shared<Job>(std::move(job));
  records::SendUserDataUpdate(
      *values,
      [this, d, shared, values = *values] {
        eng::Log("Data updated successfull ");
        auto& data = d->Singleton<GameManager>().local.myPlayerData.data;
        // The backend has every pair now, so the local record takes them all, new keys too.
        if (data)
          for (auto& [k, v] : values) (*data)[k] = v;
        // Cleared before finish, because finish calls next, which returns at once while running_
        // is set and would leave the queue standing.
        running_ = false;
        finish(*d, std::move(*shared), PurseResult::Written);
      },
      [this, d, shared](const std::string& message, const std::string& details) {
        eng::Log("Data updated error " + message);
        eng::Log("Data updated error code " + details);
        running_ = false;
        finish(*d, std::move(*shared), PurseResult::Failed);
      });
}

void Purse::finish(eng::Device& device, Job job, PurseResult result) {
  if (result != PurseResult::Written) eng::Log(job.what + (result == PurseResult::Refused ? ": nothing to do" : ": not saved"));
  // The callback may Submit again and so start the front job; the call to next below then returns
  // on running_.
  if (job.done) job.done(result);
  next(device);
}

void CreditCoins(eng::Device& device, int amount, std::string what, Purse::Done done) {
  auto change = [amount](const MyPlayerData& record) -> std::optional<MyPlayerData::DataMap> {
    // The sum is made in 64 bits: 2147483647 coins plus 50 gives "2147483697" instead of
    // overflowing an int.
    return MyPlayerData::DataMap{{MyPlayerData::CoinsKey, std::to_string(int64_t(record.GetCoins()) + amount)}};
  };
  Purse::Of(device).Submit(device, std::move(what), change, std::move(done));
}

}  // namespace economy
