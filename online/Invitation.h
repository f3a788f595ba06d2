// The private-room invitation as it travels in a chat private message: the marker, the
// sender's name, the bid and the room's name, joined by ";". Parsing is pure so that every
// forged shape can be tested without a connection.
#pragma once

#include <optional>
#include <string>

namespace invitation {

inline const std::string kMarker = "INVITE_TO_PLAY_PRIVATE";
// Longer texts are not looked at: a real invitation is a few dozen characters.
constexpr size_t kMaxTextBytes = 256;
constexpr size_t kMaxNameBytes = 64;

struct Invitation {
  std::string senderName;
  int bid = 0;
  std::string room;
};

// The message text for an invitation from `name` (a ";" in the name would shift the fields, so
// it is sent as a blank).
std::string Compose(const std::string& name, int bid, const std::string& room);

// The invitation in `text`, or nothing with `why` saying what was wrong. Checks the shape only;
// whether the sender is a friend is the caller's question.
std::optional<Invitation> Parse(const std::string& text, std::string* why = nullptr);

}  // namespace invitation
