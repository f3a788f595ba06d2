// A device on a node that is killed goes on through a live node of the same game: its next
// request reaches nobody, the one after reaches the other node with the account as it was, and
// its realtime and chat clients connect there. A device in a room on another node than its own
// that is killed comes back the same way. Skipped, saying why, where PostgreSQL 15 or
// Redis is not installed.
#include <algorithm>

#include "nodes_fixture.h"
#include "platform/client/network_wiring.h"
#include "services/backend.h"
#include "services/chat.h"
#include "services/realtime.h"
#include "services/services.h"

namespace nettest {
namespace {

TEST_F(NodeAndProcess, ADeviceWhoseNodeDiesGoesOnThroughALiveNode) {
  ASSERT_TRUE(startB());
  int httpPort = bPorts.http;
  // Node b names both nodes once each has published.
  client::NetworkEndpoint b;
  b.httpPort = uint16_t(httpPort);
  std::optional<client::NetworkEndpoint> found;
  ASSERT_TRUE(waitFor([&] {
    found = client::DiscoverServices(b, 1.0, nullptr);
    return found && found->nodes.size() == 2;
  }));
  std::sort(found->nodes.begin(), found->nodes.end());
  std::vector<std::string> both{"127.0.0.1:" + std::to_string(a->httpPort()), "127.0.0.1:" + std::to_string(httpPort)};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(found->nodes, both);

  eng::Device device(eng::DeviceOptions{"phone", 1, nullptr});
  client::ConnectNetwork(device, *found);
  auto& s = svc::DeviceServices(device);
  s.backend->SetTitleId(config.backendTitle);
  auto frame = [&] { device.Frame(0.005f); };
  auto login = [&] {
    std::optional<svc::LoginResult> out;
    std::string error;
    s.backend->LoginWithCustomID({"", "phone", true}, [&](const svc::LoginResult& r) { out = r; },
                                 [&](const svc::BackendError& e) { error = e.errorName.empty() ? "?" : e.errorName; });
    waitFor([&] { return out || !error.empty(); }, frame);
    return std::make_pair(out, error);
  };
  auto token = [&](const std::string& app) {
    std::optional<std::string> out;
    s.backend->GetServiceToken({app}, [&](const svc::ServiceTokenResult& r) { out = r.Token; },
                               [&](const svc::BackendError&) { out = ""; });
    waitFor([&] { return out.has_value(); }, frame);
    return out.value_or("");
  };
  auto [first, firstError] = login();
  ASSERT_TRUE(first) << firstError;
  std::optional<bool> written;
  s.backend->UpdateUserData({{{"AvatarIndex", "7"}}, svc::UserDataPermission::Public}, [&](const auto&) { written = true; },
                            [&](const svc::BackendError&) { written = false; });
  ASSERT_TRUE(waitFor([&] { return written.has_value(); }, frame) && *written);
  auto connectRealtime = [&] {
    svc::RealtimeAuthValues auth;
    auth.userId = first->AccountId;
    auth.AddAuthParameter("username", first->AccountId);
    auth.AddAuthParameter("Token", token(config.realtimeAppId));
    s.realtime->SetAuthValues(auth);
    s.realtime->Connect({config.realtimeAppId, "1.0"});
    return waitFor([&] { return s.realtime->State() == svc::RealtimeState::ConnectedToMaster; }, frame);
  };
  ASSERT_TRUE(connectRealtime());
  EXPECT_EQ(a->roomsCore()->connectionCount(), 0u) << "the device started on b";

  killB();
  // The next request reaches nobody; the one after goes to a, where the account is as it was.
  auto [lost, lostError] = login();
  EXPECT_FALSE(lost);
  EXPECT_EQ(lostError, "ConnectionError");
  auto [again, againError] = login();
  ASSERT_TRUE(again) << againError;
  EXPECT_EQ(again->AccountId, first->AccountId);
  std::optional<svc::UserDataMap> data;
  s.backend->GetUserData({"", std::nullopt}, [&](const svc::GetUserDataResult& r) { data = r.Data; },
                         [&](const svc::BackendError&) { data = svc::UserDataMap{}; });
  ASSERT_TRUE(waitFor([&] { return data.has_value(); }, frame));
  ASSERT_TRUE(data->count("AvatarIndex"));
  EXPECT_EQ(data->at("AvatarIndex").Value, "7");  // a key the player writes (coins are the server's)

  // The realtime and chat clients connect to a.
  s.realtime->Disconnect();
  ASSERT_TRUE(connectRealtime());
  EXPECT_EQ(a->roomsCore()->connectionCount(), 1u);
  bool chatting = false;
  svc::ChatListener l;
  l.OnConnected = [&] { chatting = true; };
  s.chat->SetListener(l);
  s.chat->Connect(config.chatAppId, "1.0", {first->AccountId, {{"username", first->AccountId}, {"Token", token(config.chatAppId)}}});
  EXPECT_TRUE(waitFor([&] { return chatting; }, frame)) << "b is gone: only a could answer";
}

// The device's own node is a; matchmaking sends it to a room on b, and b is killed there.
TEST_F(NodeAndProcess, ADeviceInARoomOnAnotherNodeThatDiesComesBackThroughALiveNode) {
  ASSERT_TRUE(startB());
  const int realtimePort = bPorts.realtime, httpPort = bPorts.http;
  client::NetworkEndpoint home;
  home.httpPort = a->httpPort();
  std::optional<client::NetworkEndpoint> found;
  ASSERT_TRUE(waitFor([&] {
    found = client::DiscoverServices(home, 1.0, nullptr);
    return found && found->nodes.size() == 2;
  }));
  Player owner(uint16_t(httpPort), uint16_t(realtimePort), config.realtimeAppId, "owner");
  ASSERT_TRUE(waitFor([&] { return owner.realtime->State() == svc::RealtimeState::ConnectedToMaster; }, [&] { owner.frame(); }));
  owner.search();
  ASSERT_TRUE(waitFor([&] { return owner.realtime->InRoom(); }, [&] { owner.frame(); }));

  eng::Device device(eng::DeviceOptions{"phone", 1, nullptr});
  client::ConnectNetwork(device, *found);
  auto& s = svc::DeviceServices(device);
  std::vector<svc::DisconnectCause> causes;
  struct Lost : svc::IRealtimeListener {
    std::vector<svc::DisconnectCause>* causes;
    void OnDisconnected(svc::DisconnectCause c) override { causes->push_back(c); }
  } lost;
  lost.causes = &causes;
  s.realtime->AddListener(&lost);
  auto frame = [&] { device.Frame(0.005f), owner.frame(); };
  auto connect = [&] {
    s.realtime->SetAuthValues(RealtimeLogin(a->httpPort(), config.realtimeAppId, "phone"));
    s.realtime->Connect({config.realtimeAppId, "1.0"});
    return waitFor([&] { return s.realtime->State() == svc::RealtimeState::ConnectedToMaster; }, frame);
  };
  ASSERT_TRUE(connect());
  ASSERT_EQ(a->roomsCore()->connectionCount(), 1u);
  // b's room is found once b has published it: the device moves there.
  ASSERT_TRUE(waitFor(
      [&] {
        if (s.realtime->State() == svc::RealtimeState::ConnectedToMaster) s.realtime->JoinRandomRoom({{"mode", "Quick"}}, 2);
        for (int i = 0; i < 40 && !s.realtime->InRoom(); ++i) frame();
        return s.realtime->InRoom();
      },
      frame, 20));
  EXPECT_TRUE(waitFor([&] { return owner.realtime->CurrentRoom()->members.size() == 2; }, frame)) << "the device is in b's room";
  EXPECT_EQ(a->roomsCore()->connectionCount(), 0u);

  killB();
  ASSERT_TRUE(waitFor([&] { return !causes.empty(); }, frame, 15));
  EXPECT_EQ(causes, std::vector<svc::DisconnectCause>{svc::DisconnectCause::ConnectionLost});
  // The connection-lost road: connecting again goes through a live node, not to the dead b.
  ASSERT_TRUE(connect());
  EXPECT_EQ(a->roomsCore()->connectionCount(), 1u);
}

}  // namespace
}  // namespace nettest
