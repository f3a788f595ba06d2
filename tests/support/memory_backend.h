// A game backend in memory that devices of a test log in to, so that the local player's record
// writes are confirmed as in the game (the record takes a change only once the backend has it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accounts/MyPlayerData.h"
#include "match/GameManager.h"
#include "platform/backend/backend_client.h"
#include "platform/transport/inprocess.h"
#include "server/backend/backend_core.h"
#include "server/backend/server_keys.h"
#include "server/backend/sqlite_store.h"
#include "server/common/token.h"
#include "services/services.h"

namespace testsupport {

// A request link that passes everything on and keeps what was asked: the operation and body.
class RecordingRequestLink : public net::RequestLink {
 public:
  using Requests = std::vector<std::pair<std::string, nlohmann::json>>;
  RecordingRequestLink(std::unique_ptr<net::RequestLink> inner, std::shared_ptr<Requests> sent)
      : inner_(std::move(inner)), sent_(std::move(sent)) {}
  void request(const std::string& op, nlohmann::json body, std::string session, std::function<void(nlohmann::json)> done) override {
    sent_->emplace_back(op, body);
    inner_->request(op, std::move(body), std::move(session), std::move(done));
  }
  void poll() override { inner_->poll(); }
  bool idle() const override { return inner_->idle(); }

 private:
  std::unique_ptr<net::RequestLink> inner_;
  std::shared_ptr<Requests> sent_;
};

class MemoryBackend {
 public:
  MemoryBackend() {
    auto store = srv::OpenSqliteBackendStore(":memory:");
    store_ = store.get();
    core_ = std::make_unique<srv::BackendCore>(srv::BackendConfig{}, nullptr, std::move(store));
  }

  srv::BackendCore& core() { return *core_; }
  // Every request the devices sent it, in order.
  const RecordingRequestLink::Requests& requests() const { return *requests_; }

  // Puts a backend client on `device`, logs in as `customId`, writes `record` and makes it the
  // local player's record. Runs the device's frames until that is done. The keys only the server
  // writes (a purse, statistics) are put into the database as the server's own, with a ledger
  // entry that makes the coins the sum of the account's ledger.
  void Connect(eng::Device& device, const std::string& customId, const MyPlayerData::DataMap& record) {
    eng::DeviceScope scope(device);
    auto backend = std::make_shared<plat::BackendClient>(device, std::make_unique<RecordingRequestLink>(
                                                              std::make_unique<net::InProcessRequestLink>(*core_), requests_));
    svc::DeviceServices(device).backend = backend;
    int steps = 0;
    std::string account;
    backend->LoginWithCustomID({"", customId, true},
                               [&](const svc::LoginResult& r) {
                                 account = r.AccountId;
                                 ++steps;
                               },
                               [](const svc::BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); });
    for (int i = 0; i < 20 && steps < 1; ++i) device.Frame(0.01f);
    MyPlayerData::DataMap own, server;
    for (const auto& [k, v] : record) (srv::ServerOwnedKeys().count(k) ? server : own)[k] = v;
    backend->UpdateUserData({own, svc::UserDataPermission::Public}, [&](const svc::UpdateUserDataResult&) { ++steps; },
                            [](const svc::BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); });
    for (int i = 0; i < 20 && steps < 2; ++i) device.Frame(0.01f);
    EXPECT_EQ(steps, 2) << "the test backend did not answer";
    if (!server.empty() && !account.empty()) {
      // Between requests, so the core is not using its store.
      auto held = store_->readData(account, {"Coins"}, false);
      int64_t before = held.count("Coins") ? srv::ParseCount(held.at("Coins").value).value_or(0) : 0;
      store_->writeData(account, server, true, srv::UnixNow(), SIZE_MAX);
      if (auto coins = server.find("Coins"); coins != server.end())
        if (auto after = srv::ParseCount(coins->second))
          store_->addLedgerEntry({"seed:" + account + ":" + std::to_string(++seeds_), account, "start", *after - before, *after, 0});
    }
    device.Singleton<GameManager>().local.myPlayerData = MyPlayerData(record);
    device.Singleton<GameManager>().local.accountId = account;
  }

 private:
  srv::BackendStore* store_ = nullptr;  // owned by the core
  std::unique_ptr<srv::BackendCore> core_;
  std::shared_ptr<RecordingRequestLink::Requests> requests_ = std::make_shared<RecordingRequestLink::Requests>();
  int seeds_ = 0;
};

}  // namespace testsupport
