/*
 * Writes and reads the text that gives the bots their dice values and pauses. generateBotMoves
 * draws the numbers and joins them into two sections, ParseBotMoves takes such a text apart and
 * checks each piece, and extractBotMoves puts the result into the roster of GameManager. Lists are
 * handed over only when the whole text is valid, so a half-read one is never used.
 */
#include "board/BotMoves.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "match/GameManager.h"

namespace botmoves {

namespace {

// Empty pieces are kept: "1,,2" gives three, and an empty text gives one. A missing number
// therefore reaches parseWhole and is refused there. The views point into text, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

template <class T>
bool parseWhole(std::string_view s, T& v) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that doesn't fit, so "3x" would pass as 3 without the
  // comparison with the end.
  return ec == std::errc() && ptr == s.data() + s.size();
}

constexpr size_t kMaxPieces = 1000;

}  // namespace

std::string generateBotMoves(eng::Random& random, float playerTime) {
  std::string out;
  for (int i = 0; i < kCount; ++i) {
    if (i) out += ',';
    out += std::to_string(random.Range(1, 7));
  }
  out += ';';
  // A playerTime of 20 gives delays between 2 and 2.5 seconds.
  float lo = std::max(playerTime / 10.f, 1.5f);
  float hi = playerTime * 0.125f;
  for (int i = 0; i < kCount; ++i) {
    if (i) out += ',';
    float d = random.Range(lo, hi);
    char buf[32];
    // to_chars ignores the locale: always a point, general notation, 7 significant digits.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 7);
    out.append(buf, ec == std::errc() ? ptr : buf);
  }
  return out;
}

std::string generateBotMoves() {
  return generateBotMoves(eng::Device::current().random(), GameManager::Instance().match.playerTime);
}

bool ParseBotMoves(const std::string& data, BotLists& out) {
  auto sections = split(data, ';');
  if (sections.size() != 2) return false;
  auto dice = split(sections[0], ',');
  auto delays = split(sections[1], ',');
  if (dice.size() != delays.size() || dice.size() > kMaxPieces) return false;
  BotLists lists;
  for (auto piece : dice) {
    int v = 0;
    if (!parseWhole(piece, v) || v < 1 || v > 6) return false;
    lists.diceValues.push_back(v);
  }
  for (auto piece : delays) {
    float v = 0;
    if (!parseWhole(piece, v) || !std::isfinite(v) || v < 0 || v > 60) return false;
    lists.delays.push_back(v);
  }
  out = std::move(lists);
  return true;
}

bool extractBotMoves(const std::string& data) {
  auto& gm = GameManager::Instance();
  BotLists lists;
  bool ok = ParseBotMoves(data, lists);
  if (!ok) eng::Log("Bot moves not readable, bots use fixed values: \"" + data.substr(0, 80) + "\"");
  // After a failed parse lists is still empty, so these moves clear what an earlier text left
  // behind.
  gm.roster.botDiceValues = std::move(lists.diceValues);
  gm.roster.botDelays = std::move(lists.delays);
  return ok;
}

}  // namespace botmoves
