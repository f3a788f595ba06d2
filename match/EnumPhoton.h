// Room event codes: match-flow events and board events. Every event goes to the other members
// of the room only, reliably, uncached.
#pragma once

#include <cstdint>

enum class EnumPhoton : uint8_t {
  BeginPrivateGame = 171,      // no content
  NextPlayerTurn = 172,        // int: the sender's seat index
  StartWithBots = 173,         // no content
  StartGame = 174,             // no content
  SendChatMessage = 175,       // "text;nickname"
  SendChatEmojiMessage = 176,  // "emojiIndex;nickname"
  AddFriend = 177,             // "nickname;displayName;askedPlayerId"
  FinishedGame = 178,          // "nickname"
  ReadyToPlay = 179,           // int 0
};

enum class EnumGame : uint8_t {
  DiceRoll = 50,    // "value;seatIndex"
  PawnMove = 51,    // "pawnIndex;seatIndex;steps"
  PawnRemove = 52,  // "seatIndex;pawnIndex"
};

constexpr uint8_t EventCode(EnumPhoton e) { return static_cast<uint8_t>(e); }
constexpr uint8_t EventCode(EnumGame e) { return static_cast<uint8_t>(e); }
