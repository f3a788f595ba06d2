// The bot string a public room carries (property "bt"): 100 dice values and 100 delays that
// every device of the room uses, in the same order, for the bots' rolls and pauses.
//
//   die,die,...,die;delay,delay,...,delay
//
// Dice are 1 to 6; delays are seconds written with at most 7 significant digits and a point,
// whatever the device's language.
#pragma once

#include <string>
#include <vector>

#include "services/engine.h"

namespace botmoves {

inline constexpr int kCount = 100;

// A fresh bot string: delays between max(playerTime / 10, 1.5) and playerTime * 0.125.
std::string generateBotMoves(eng::Random& random, float playerTime);
// The same with the current device's random numbers and the shared turn time.
std::string generateBotMoves();

struct BotLists {
  std::vector<int32_t> diceValues;
  std::vector<float> delays;
};
// Parses a bot string. Both sections must hold the same, non-zero number of pieces, every die
// 1 to 6 and every delay a finite number of seconds from 0 to 60; otherwise nothing.
bool ParseBotMoves(const std::string& data, BotLists& out);

// Replaces GameManager.botDiceValues and botDelays with the lists of `data`. A string that does
// not parse leaves both lists empty (the board then uses fixed delays and values, the same on
// every device) and is logged; returns whether it parsed.
bool extractBotMoves(const std::string& data);

}  // namespace botmoves
