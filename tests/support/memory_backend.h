// A game backend in memory that devices of a test log in to, so that the local player's record
// writes are confirmed as in the game (the record takes a change only once the backend has it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/MyPlayerData.h"
#include "match/GameManager.h"
#include "platform/backend/backend_client.h"
#include "platform/transport/inprocess.h"
#include "server/backend/backend_core.h"
#include "services/services.h"

namespace testsupport {

class MemoryBackend {
 public:
  MemoryBackend() : core_(std::make_unique<srv::BackendCore>(srv::BackendConfig{}, nullptr)) {}

  // Puts a backend client on `device`, logs in as `customId`, writes `record` and makes it the
  // local player's record. Runs the device's frames until that is done.
  void Connect(eng::Device& device, const std::string& customId, const MyPlayerData::DataMap& record) {
    eng::DeviceScope scope(device);
    auto backend = std::make_shared<plat::BackendClient>(device, std::make_unique<net::InProcessRequestLink>(*core_));
    svc::DeviceServices(device).backend = backend;
    int steps = 0;
    backend->LoginWithCustomID({"", customId, true}, [&](const svc::LoginResult&) { ++steps; },
                               [](const svc::BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); });
    for (int i = 0; i < 20 && steps < 1; ++i) device.Frame(0.01f);
    backend->UpdateUserData({record, svc::UserDataPermission::Public}, [&](const svc::UpdateUserDataResult&) { ++steps; },
                            [](const svc::BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); });
    for (int i = 0; i < 20 && steps < 2; ++i) device.Frame(0.01f);
    EXPECT_EQ(steps, 2) << "the test backend did not answer";
    device.Singleton<GameManager>().local.myPlayerData = MyPlayerData(record);
  }

 private:
  std::unique_ptr<srv::BackendCore> core_;
};

}  // namespace testsupport
