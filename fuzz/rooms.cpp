// The realtime rooms core's message handler, over the wire codec, with three of four
// connections logged in.
#include "fuzz/connection_script.h"
#include "server/rooms/rooms_core.h"

namespace {
const std::string kSecret = "fuzz-secret-0123456789";
const std::string kApp = "fuzz-realtime";
constexpr int64_t kNow = 1'700'000'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  srv::RoomsConfig c;
  c.tokenSecret = kSecret;
  c.appId = kApp;
  c.now = [] { return kNow; };
  c.lobbyListSeconds = size % 2 ? 0.25 : 0;
  c.maxRooms = 8;
  srv::RoomsCore core(c);
  fuzzing::PlayConnectionScript(core, data, size, fuzzing::LogInFirstThree(kSecret, kApp, kNow));
  return 0;
}
