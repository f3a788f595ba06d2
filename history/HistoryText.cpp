#include "history/HistoryText.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "accounts/CoinsText.h"

namespace history {

std::string PlaceText(int place, bool left) {
  if (left && place == 0) return "Left";
  switch (place) {
    case 1: return "1st";
    case 2: return "2nd";
    case 3: return "3rd";
    case 4: return "4th";
    default: return "-";
  }
}

std::string CoinsChangeText(int64_t coins) { return (coins > 0 ? "+" : "") + accounts::CoinsText(coins); }

std::string ModeText(const std::string& variant, const std::string& kind, int seats) {
  std::string out = variant.empty() ? "Classic" : variant;
  if (kind == "Private") out += ", private";
  return out + ", " + std::to_string(seats) + " players";
}

std::string DateText(int64_t unixSeconds) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time_t(unixSeconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %s %d, %02d:%02d", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return buf;
}

std::string PercentText(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", std::round(share * 1000) / 10);
  return buf;
}

std::string SixesText(const svc::DiceStatsResult& s) {
  auto bare = [](double share) {
    std::string p = PercentText(share);
    return p.substr(0, p.size() - 1);
  };
  return "Sixes: " + PercentText(s.SixRate) + " (expected " + PercentText(s.Expected) + ", 95%: " + bare(s.Low) + "-" +
         PercentText(s.High) + ")";
}

std::string LongestRunText(const svc::DiceStatsResult& s) {
  return "Longest run without a six: " + std::to_string(s.LongestWithoutSix);
}

std::string RollsCountText(const svc::DiceStatsResult& s) {
  if (s.Rolls == 0) return "No rolls yet: play an online match!";
  std::string matches = s.Matches == 1 ? "1 match" : accounts::CoinsText(s.Matches) + " matches";
  return "Your last " + accounts::CoinsText(s.Rolls) + (s.Rolls == 1 ? " roll in " : " rolls in ") + matches;
}

}  // namespace history
