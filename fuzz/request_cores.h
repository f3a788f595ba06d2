// The request cores as the HTTP front serves them: a body parsed by ParseRequestBody, handed to
// the core with no session, a good one or a made-up one, and a reply that must go out as JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/bundle/service_cores.h"
#include "server/net/request_body.h"

namespace fuzzing {

using json = nlohmann::json;

// Input: [op byte][session byte][body text]. The op byte picks one of `ops` (or one no core
// knows); the session byte picks none, `good` or a made-up text.
inline void PlayRequest(srv::RequestCore& core, const std::vector<std::string>& ops, const std::string& good,
                        const uint8_t* data, size_t size) {
  if (size < 2) return;
  std::string op = data[0] < ops.size() ? ops[data[0]] : "noSuchOp";
  std::string session = data[1] % 3 == 0 ? std::string() : data[1] % 3 == 1 ? good : std::string(good.rbegin(), good.rend());
  auto body = srv::ParseRequestBody(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  if (!body) return;
  json reply = core.handle(op, *body, session);
  if (!reply.is_object() || !reply.contains("ok")) __builtin_trap();
  (void)reply.dump();  // throws (and so fails) on text the JSON writer refuses
}

// The cores, made afresh every so many inputs so that what the fuzzer stores stays small.
struct Cores {
  std::unique_ptr<srv::ServiceCores> cores;
  std::string backendSession, socialSession;
  size_t uses = 0;

  srv::ServiceCores& get() {
    if (!cores || ++uses % 5000 == 0) {
      srv::CoreSettings s;
      s.tokenSecret = "fuzz-secret-0123456789";
      s.titleId = "PRVN1";
      s.realtimeAppId = "fuzz-realtime";
      s.chatAppId = "fuzz-chat";
      s.socialTokenSecret = "fuzz-social-secret";
      s.maxKeptShares = 50;
      s.maxKeptAppRequests = 50;
      cores = std::make_unique<srv::ServiceCores>(s);
      json login = cores->backend.handle("loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", "fuzzer"}, {"createAccount", true}}, "");
      backendSession = login.value("sessionTicket", "");
      json social = cores->social.handle("login", json::object(), "");
      socialSession = social.value("accessToken", "");
      if (backendSession.empty() || socialSession.empty()) __builtin_trap();
    }
    return *cores;
  }
};

}  // namespace fuzzing
