/*
 * Builds and reads the one-line text of a private-room invitation. Parse goes from cheap checks to
 * specific ones and stops at the first failure, so later steps can rely on the field count and
 * digit checks before them.
 */
#include "online/Invitation.h"

#include <algorithm>
#include <vector>

#include "match/StaticStrings.h"

namespace invitation {

std::string Compose(const std::string& name, int bid, const std::string& room) {
  std::string clean = name;
  std::replace(clean.begin(), clean.end(), ';', ' ');
  return kMarker + ";" + clean + ";" + std::to_string(bid) + ";" + room;
}

namespace {

std::optional<Invitation> Refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return std::nullopt;
}

// Keeps empty fields, so "a;;b" gives three and an empty text gives one; Parse depends on this to
// count fields exactly.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(';', start);
    fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// Accepts plain ASCII digits, so signs, blanks and empty strings fail.
bool AllDigits(const std::string& s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<Invitation> Parse(const std::string& text, std::string* why) {
  if (text.size() > kMaxTextBytes) return Refuse(why, "too long");
  auto fields = Split(text);
  if (fields.size() != 4) return Refuse(why, "not four fields");
  if (fields[0] != kMarker) return Refuse(why, "marker not first");
  if (fields[1].empty() || fields[1].size() > kMaxNameBytes) return Refuse(why, "bad name");
  // Nine digits at most, up to 999999999, fit an int, so std::stoi below cannot throw.
  if (!AllDigits(fields[2], 9)) return Refuse(why, "bid is not a number");
  const int bid = std::stoi(fields[2]);
  const auto& bids = StaticStrings::bidValues;
  if (std::find(bids.begin(), bids.end(), bid) == bids.end()) return Refuse(why, "not one of the bids");
  // Private rooms are named by their 8-digit code.
  if (!AllDigits(fields[3], 8) || fields[3].size() != 8) return Refuse(why, "bad room");
  return Invitation{fields[1], bid, fields[3]};
}

}  // namespace invitation
