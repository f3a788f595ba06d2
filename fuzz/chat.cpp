// The chat core's message handler, over the wire codec, with three of four connections logged in.
#include "fuzz/connection_script.h"
#include "server/chat/chat_core.h"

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
  fuzzing::PlayConnectionScript(core, data, size, fuzzing::LogInFirstThree(kSecret, kApp, kNow));
  return 0;
}
