// The room event codec of the match session: any text, given as the content of every event
// code (as text, and as a number when it reads as one), decodes to an event or an error, and
// whatever decodes, encoded again, decodes to the same event.
#include <string>

#include "session/RoomEvents.h"

namespace {
void RoundTrip(uint8_t code, const session::Payload& payload) {
  auto d = session::Decode(code, payload);
  if (d.event.has_value() == !d.error.empty()) __builtin_trap();
  if (!d.event) return;
  auto wire = session::Encode(*d.event);
  if (wire.code != code) __builtin_trap();
  auto back = session::Decode(wire.code, wire.payload);
  if (!back.event || !(*back.event == *d.event)) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto number = session::ParseInt32(text);
  if (number && session::ParseInt32(std::to_string(*number)) != number) __builtin_trap();
  for (int code = 0; code < 256; ++code) {
    RoundTrip(uint8_t(code), text);
    if (number) RoundTrip(uint8_t(code), int64_t(*number));
  }
  return 0;
}
