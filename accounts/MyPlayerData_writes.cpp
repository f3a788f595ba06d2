// The record's write queue: one write at a time, in the order made, each computed from the
// record when its turn comes and put into the local record only after the backend confirmed it.
#include <deque>
#include <set>

#include "services/services.h"

#include "accounts/BackendCalls.h"
#include "accounts/MyPlayerData.h"

struct MyPlayerData::Writes {
  struct Job {
    std::string what;
    Change change;
    Done done;
    bool needsRecord = true;  // computed from the record; pairs known beforehand go without one
    std::optional<svc::EconomyRequest> action;  // a change the backend decides instead of pairs
    ActionDone actionDone;
  };
  MyPlayerData* owner = nullptr;  // none once the record logged out or went away
  eng::Device* device = nullptr;
  std::deque<Job> queue;
  bool sending = false;
  bool waitingForRecord = false;

  static void Next(std::shared_ptr<Writes> w);
  static void Send(const std::shared_ptr<Writes>& w, Job job, const DataMap& values);
  static void SendAction(const std::shared_ptr<Writes>& w, Job job);
  static void Finish(const std::shared_ptr<Writes>& w, Job job, WriteResult result);
};

void MyPlayerData::Writes::Next(std::shared_ptr<Writes> w) {
  while (!w->sending && !w->queue.empty() && w->owner) {
    if (!w->owner->data && w->queue.front().needsRecord) {
      w->waitingForRecord = true;  // the next read of the record starts it
      return;
    }
    Job job = std::move(w->queue.front());
    w->queue.pop_front();
    if (job.action) {
      SendAction(w, std::move(job));
      continue;
    }
    auto values = job.change(*w->owner);
    if (!values) {
      Finish(w, std::move(job), WriteResult::Refused);
      return;  // Finish went on with the queue
    }
    Send(w, std::move(job), *values);
  }
}

void MyPlayerData::Writes::Send(const std::shared_ptr<Writes>& w, Job job, const DataMap& values) {
  w->sending = true;
  for (auto& [k, v] : values) eng::Log("Print Data: " + k + " | Value: " + v);
  auto shared = std::make_shared<Job>(std::move(job));
  std::optional<eng::DeviceScope> scope;
  if (w->device) scope.emplace(*w->device);
  records::SendUserDataUpdate(
      values,
      [w, shared, values] {
        eng::Log("Data updated successfull ");
        w->sending = false;
        // The backend has every pair now, so the local record takes them all, new keys too.
        if (w->owner && w->owner->data)
          for (auto& [k, v] : values) {
            eng::Log("SAVE: " + k);
            (*w->owner->data)[k] = v;
          }
        Finish(w, std::move(*shared), WriteResult::Written);
      },
      [w, shared](const std::string& message, const std::string& details) {
        eng::Log("Data updated error " + message);
        eng::Log("Data updated error code " + details);
        w->sending = false;
        Finish(w, std::move(*shared), WriteResult::Failed);
      });
}

void MyPlayerData::Writes::SendAction(const std::shared_ptr<Writes>& w, Job job) {
  w->sending = true;
  auto shared = std::make_shared<Job>(std::move(job));
  std::optional<eng::DeviceScope> scope;
  if (w->device) scope.emplace(*w->device);
  auto& d = eng::Device::current();
  auto backend = svc::DeviceServices(d).backend;
  auto end = [w, shared](WriteResult r, const svc::EconomyResult& result, const std::string& refusal) {
    w->sending = false;
    if (r != WriteResult::Written) eng::Log(shared->what + (r == WriteResult::Refused ? ": refused, " + refusal : ": not saved"));
    if (shared->actionDone) shared->actionDone(r, result, refusal);
    Next(w);
  };
  if (!backend) {
    d.Post([end] { end(WriteResult::Failed, {}, "no backend"); });
    return;
  }
  backend->Economy(
      *shared->action,
      [w, end](const svc::EconomyResult& result) {
        // The backend's values of what it changed.
        if (w->owner && w->owner->data)
          for (auto& [k, v] : result.Data) (*w->owner->data)[k] = v;
        end(WriteResult::Written, result, "");
      },
      [end](const svc::BackendError& e) {
        static const std::set<std::string> kLost = {"InternalError", "ConnectionError", "InvalidReply", "NotAuthenticated",
                                                    "SessionExpired", "RateLimited", "UnknownOperation"};
        end(kLost.count(e.errorName) ? WriteResult::Failed : WriteResult::Refused, {}, e.errorName);
      });
}

void MyPlayerData::ServerAction(std::string what, svc::EconomyRequest request, ActionDone done) {
  if (!writes_) {
    writes_ = std::make_shared<Writes>();
    writes_->owner = this;
    writes_->device = eng::Device::currentOrNull();
  }
  Writes::Job job{std::move(what), {}, {}, false, std::move(request), std::move(done)};
  writes_->queue.push_back(std::move(job));
  Writes::Next(writes_);
}

void MyPlayerData::Writes::Finish(const std::shared_ptr<Writes>& w, Job job, WriteResult result) {
  if (result != WriteResult::Written)
    eng::Log(job.what + (result == WriteResult::Refused ? ": nothing to do" : ": not saved"));
  if (job.done) job.done(result);
  Next(w);
}

void MyPlayerData::UpdateUserData(std::string what, Change change, Done done) {
  enqueue(std::move(what), std::move(change), std::move(done), true);
}

void MyPlayerData::enqueue(std::string what, Change change, Done done, bool needsRecord) {
  if (!writes_) {
    writes_ = std::make_shared<Writes>();
    writes_->owner = this;
    writes_->device = eng::Device::currentOrNull();
  }
  writes_->queue.push_back({std::move(what), std::move(change), std::move(done), needsRecord});
  Writes::Next(writes_);
}

void MyPlayerData::UpdateUserData(const DataMap& values, std::function<void(bool)> callback) {
  // Known pairs need no record: before the first read they go to the backend only.
  enqueue(
      "Record update", [values](const MyPlayerData&) -> std::optional<DataMap> { return values; },
      ReportWritten(std::move(callback)), false);
}

MyPlayerData::Done MyPlayerData::ReportWritten(std::function<void(bool)> callback) {
  return [callback = std::move(callback)](WriteResult r) {
    if (callback) callback(r == WriteResult::Written);
  };
}

bool MyPlayerData::writing() const { return writes_ && (writes_->sending || !writes_->queue.empty()); }

MyPlayerData& MyPlayerData::operator=(const MyPlayerData& other) {
  if (this != &other) *this = MyPlayerData(other);
  return *this;
}

MyPlayerData& MyPlayerData::operator=(MyPlayerData&& other) {
  if (this == &other) return *this;
  data = std::move(other.data);
  if (!data) {
    endWrites(true);
  } else if (writes_ && writes_->waitingForRecord) {
    writes_->waitingForRecord = false;
    auto w = writes_;
    if (w->device)
      w->device->Post([w] { Writes::Next(w); });
    else
      Writes::Next(w);
  }
  return *this;
}

MyPlayerData::~MyPlayerData() { endWrites(false); }

void MyPlayerData::endWrites(bool report) {
  if (!writes_) return;
  auto w = std::move(writes_);
  writes_.reset();
  w->owner = nullptr;
  auto jobs = std::move(w->queue);
  w->queue.clear();
  if (!report || jobs.empty() || !w->device) return;
  // Made for the account that logged out: none of them is sent.
  w->device->Post([jobs = std::move(jobs)]() mutable {
    for (auto& job : jobs) {
      eng::Log(job.what + ": not saved, logged out");
      if (job.done) job.done(WriteResult::Failed);
      if (job.actionDone) job.actionDone(WriteResult::Failed, {}, "logged out");
    }
  });
}
