// The room events of a match as typed records, and the one codec between them and what the
// wire carries: an event code and a content that is nothing, an integer or a text. Contents
// come from other devices, so decoding checks the shape and the ranges a payload can be judged
// by alone; whether an event fits the match is the session's to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace session {

// The codes on the wire. They never change: every device and the rooms service know them.
enum class Code : uint8_t {
  DiceRoll = 50,              // "value;seat"
  PawnMove = 51,              // "pawn;seat;steps"
  PawnRemove = 52,            // "seat;pawn"
  BeginPrivateGame = 171,     // no content
  NextPlayerTurn = 172,       // int: the sender's seat
  StartWithBots = 173,        // no content
  StartGame = 174,            // no content
  SendChatMessage = 175,      // "text;nickname"
  SendChatEmojiMessage = 176,  // "emojiIndex;nickname"
  AddFriend = 177,            // "nickname;displayName;askedPlayerId"
  FinishedGame = 178,         // "nickname"
  ReadyToPlay = 179,          // int 0
  // Refereed rooms: the referee's own events (sender 0) and the members' seeds for the dice.
  DiceCommitment = 180,       // "commitment": lower-case hex of SHA-256 of the server's seed
  ClientSeed = 181,           // "seed": a member's part of the dice, before the first roll
  DiceSeedReveal = 182,       // "server_seed_hex;client_seeds", once the match is over
  MatchCancelled = 183,       // "why": the referee could not start the match
  // A dropped member's seat, held for it while it may come back.
  SeatAway = 184,             // "seat;seconds": the seat's device lost its connection
  MatchSnapshot = 185,        // JSON object: the match so far, to the member that came back
  SeatBack = 186,             // "seat": the seat's device is back
};
constexpr uint8_t Wire(Code c) { return static_cast<uint8_t>(c); }

// A content of any other kind (a list, a fraction, a map): never a valid match event.
struct Unreadable {
  bool operator==(const Unreadable&) const = default;
};
using Payload = std::variant<std::monostate, int64_t, std::string, Unreadable>;

struct Roll {
  int value = 0;  // 1 to 6
  int seat = -1;
  bool operator==(const Roll&) const = default;
};
struct Move {
  int pawn = -1;
  int seat = -1;
  int steps = 0;  // the roll it moves with, 1 to 6
  bool operator==(const Move&) const = default;
};
struct Remove {
  int seat = -1;
  int pawn = -1;
  bool operator==(const Remove&) const = default;
};
struct TurnEnd {
  int seat = -1;
  bool operator==(const TurnEnd&) const = default;
};
struct Finish {
  std::string nickname;
  bool operator==(const Finish&) const = default;
};
struct Ready {
  bool operator==(const Ready&) const = default;
};
struct StartGame {
  bool operator==(const StartGame&) const = default;
};
struct BeginPrivateGame {
  bool operator==(const BeginPrivateGame&) const = default;
};
struct StartWithBots {
  bool operator==(const StartWithBots&) const = default;
};
struct Chat {
  std::string text;  // may itself hold ";" (";D")
  std::string nickname;
  bool operator==(const Chat&) const = default;
};
struct Emoji {
  int index = -1;
  std::string nickname;
  bool operator==(const Emoji&) const = default;
};
struct FriendRequest {
  std::string nickname;
  std::string displayName;  // free text, may hold ";"
  std::string askedId;
  bool operator==(const FriendRequest&) const = default;
};

using RoomEvent = std::variant<Roll, Move, Remove, TurnEnd, Finish, Ready, StartGame, BeginPrivateGame, StartWithBots,
                               Chat, Emoji, FriendRequest>;

// An event as it goes on the wire.
struct WireEvent {
  uint8_t code = 0;
  Payload payload;
  bool operator==(const WireEvent&) const = default;
};

// Decoding: the event, or why the content cannot be one.
struct Decoded {
  std::optional<RoomEvent> event;
  std::string error;  // empty when `event` holds one
};
Decoded Decode(uint8_t code, const Payload& payload);
WireEvent Encode(const RoomEvent& event);
Code CodeOf(const RoomEvent& event);
// "DiceRoll 4;1" and the like, for logs and test messages.
std::string Describe(const RoomEvent& event);

// --- the text fields the payloads are made of
// Splits at every ";".
std::vector<std::string_view> SplitFields(std::string_view text);
// Exactly `count` fields, or nothing.
std::optional<std::vector<std::string_view>> SplitExactly(std::string_view text, size_t count);
// A plain decimal 32-bit integer ("-" allowed; no spaces, no "+", nothing after the digits).
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace session
