// svc::IChat over a message link to the chat service (in-process or network). The client polls
// its link from a device pump, so every callback runs on that device's frame loop.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/transport/link.h"
#include "services/chat.h"
#include "services/engine.h"

namespace plat {

class ChatClient : public svc::IChat {
 public:
  // The device must outlive the client.
  ChatClient(eng::Device& device, std::unique_ptr<net::MessageLink> link);
  ~ChatClient() override;
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  void SetListener(svc::ChatListener listener) override { listener_ = std::move(listener); }
  bool Connect(const std::string& appId, const std::string& appVersion, const svc::ChatAuthValues& auth) override;
  void Service() override;
  bool Idle() const override;
  void Disconnect() override;
  svc::ChatState State() const override { return state_; }
  const std::string& UserId() const override { return userId_; }

  bool SetOnlineStatus(int status) override;
  bool SetOnlineStatus(int status, const std::string& message) override;
  bool AddFriends(const std::vector<std::string>& userIds) override;
  bool RemoveFriends(const std::vector<std::string>& userIds) override;
  bool SendPrivateMessage(const std::string& target, const std::string& message) override;
  bool Subscribe(const std::vector<std::string>& channels) override;
  bool Unsubscribe(const std::vector<std::string>& channels) override;
  bool PublishMessage(const std::string& channel, const std::string& message) override;

  // Why the last connection ended ("" while none ended).
  const std::string& DisconnectCause() const { return cause_; }

 private:
  void pump();
  void setState(svc::ChatState s);
  bool request(const std::string& op, net::json body);
  void onOpened();
  void onMessage(const net::json& m);
  void onReply(const std::string& op, const net::json& m);
  void onPush(const net::json& m);
  void onClosed(const std::string& reason);

  eng::Device& device_;
  std::unique_ptr<net::MessageLink> link_;
  uint64_t pumpId_ = 0;
  svc::ChatListener listener_;
  svc::ChatState state_ = svc::ChatState::Uninitialized;
  std::string appId_, appVersion_, userId_;
  svc::ChatAuthValues auth_;
  std::string cause_;
  int64_t nextRid_ = 0;
  std::map<int64_t, std::string> pending_;  // request id -> operation
  bool disconnectNotice_ = false;           // a Disconnect() still to be reported
  uint64_t epoch_ = 0;                      // changes with every Connect() and Disconnect()
};

}  // namespace plat
