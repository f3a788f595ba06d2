// The in-process transport: cores and clients in one process, messages delivered on the
// devices' frame loops. Deterministic: a core handles a message the moment a client sends it,
// and everything the core sends waits in the receiving link until that device polls.
// Messages pass through MessagePack on the way, as they do on the network.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/transport/link.h"
#include "common/core/core.h"

namespace net {

class InProcessConnectionHost {
 public:
  explicit InProcessConnectionHost(srv::ConnectionCore& core);
  ~InProcessConnectionHost();
  // A new link to the core; it connects when opened.
  std::unique_ptr<MessageLink> connect();
  size_t openLinks() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class InProcessRequestLink : public RequestLink {
 public:
  explicit InProcessRequestLink(srv::RequestCore& core) : core_(core) {}
  void request(const std::string& op, json body, std::string session, std::function<void(json)> done) override;
  void poll() override;
  bool idle() const override { return ready_.empty(); }

 private:
  srv::RequestCore& core_;
  std::vector<std::pair<std::function<void(json)>, json>> ready_;
};

class InProcessFetchLink : public FetchLink {
 public:
  using Resolver = std::function<std::optional<std::vector<uint8_t>>(const std::string& url)>;
  explicit InProcessFetchLink(Resolver r) : resolve_(std::move(r)) {}
  void fetch(const std::string& url, std::function<void(std::vector<uint8_t>, std::string)> done) override;
  void poll() override;
  bool idle() const override { return ready_.empty(); }

 private:
  Resolver resolve_;
  std::vector<std::function<void()>> ready_;
};

// A copy of a message as the other side of a wire would see it.
json wireCopy(const json& message);

}  // namespace net
