// The bot string of a public room: a string that parses holds as many dice as delays, every die
// 1 to 6 and every delay a finite number of seconds from 0 to 60.
#include <cmath>
#include <string>

#include "board/BotMoves.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  botmoves::BotLists lists;
  if (!botmoves::ParseBotMoves(std::string(reinterpret_cast<const char*>(data), size), lists)) return 0;
  if (lists.diceValues.empty() || lists.diceValues.size() != lists.delays.size()) __builtin_trap();
  for (int die : lists.diceValues)
    if (die < 1 || die > 6) __builtin_trap();
  for (float d : lists.delays)
    if (!std::isfinite(d) || d < 0 || d > 60) __builtin_trap();
  return 0;
}
