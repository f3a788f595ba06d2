// The chat core's message handler, over the wire codec, with three of four connections logged in.
#include "fuzz/connection_script.h"
#include "server/chat/chat_core.h"
#include "server/common/token.h"

namespace {
const std::string kSecret = "fuzz-secret-0123456789";
const std::string kApp = "fuzz-chat";
constexpr int64_t kNow = 1'700'000'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  srv::ChatConfig c;
  c.tokenSecret = kSecret;
  c.appId = kApp;
  c.now = [] { return kNow; };
  srv::ChatCore core(c);
  fuzzing::PlayConnectionScript(core, data, size, [](srv::ConnId id) -> fuzzing::json {
    if (id == 4) return nullptr;
    std::string user = "u" + std::to_string(id);
    return {{"op", "auth"}, {"rid", 0}, {"userId", user}, {"appId", kApp}, {"appVersion", "1.0"},
            {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, kApp, kNow + 3600})}}}};
  });
  return 0;
}
