// A match record as the replay reads it: any text is refused with a reason or read into a
// record, which the replay player then plays to its end or to the step the rules refuse, with
// every step counted, and whose dice are checked.
#include <string>

#include "history/ReplayPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto read = history::ReadReplayRecord(std::string(reinterpret_cast<const char*>(data), size));
  if (read.record.has_value() == !read.error.empty()) __builtin_trap();
  if (!read.record) return 0;
  history::CheckDice(*read.record);
  history::ReplayPlayer player(*read.record);
  player.SetSpeed(4);
  player.Advance(1e6);
  while (player.Step()) {
  }
  if (!player.atEnd() || player.done() > player.total()) __builtin_trap();
  if (!player.refused() && player.done() != player.total()) __builtin_trap();
  return 0;
}
