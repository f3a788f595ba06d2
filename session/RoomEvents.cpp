#include "session/RoomEvents.h"

#include <charconv>

namespace session {

namespace {

constexpr int kMostSeats = 4;
constexpr int kPawns = 4;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const std::string* TextOf(const Payload& p) { return std::get_if<std::string>(&p); }

// Exactly `count` plain numbers separated by ";".
std::optional<std::vector<int>> Numbers(const Payload& p, size_t count) {
  const auto* text = TextOf(p);
  if (!text) return std::nullopt;
  auto fields = SplitExactly(*text, count);
  if (!fields) return std::nullopt;
  std::vector<int> out;
  for (auto field : *fields) {
    auto v = ParseInt32(field);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Splits "text;nickname" at the last ";": a nickname never holds one, a text may.
std::optional<std::pair<std::string, std::string>> TextAndNickname(std::string_view payload) {
  size_t semi = payload.rfind(';');
  if (semi == std::string_view::npos || semi + 1 == payload.size()) return std::nullopt;
  return std::pair{std::string(payload.substr(0, semi)), std::string(payload.substr(semi + 1))};
}

Decoded Fail(std::string why) { return {std::nullopt, std::move(why)}; }
Decoded Ok(RoomEvent e) { return {std::move(e), {}}; }

}  // namespace

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t semi = text.find(';', start);
    if (semi == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, semi - start));
    start = semi + 1;
  }
}

std::optional<std::vector<std::string_view>> SplitExactly(std::string_view text, size_t count) {
  auto fields = SplitFields(text);
  if (fields.size() != count) return std::nullopt;
  return fields;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Decoded Decode(uint8_t code, const Payload& payload) {
  switch (static_cast<Code>(code)) {
    case Code::DiceRoll: {
      auto f = Numbers(payload, 2);
      if (!f) return Fail("a roll is \"value;seat\"");
      if (!InRange((*f)[0], 1, 6)) return Fail("a roll of " + std::to_string((*f)[0]));
      if (!InRange((*f)[1], 0, kMostSeats - 1)) return Fail("a roll for no seat");
      return Ok(Roll{(*f)[0], (*f)[1]});
    }
    case Code::PawnMove: {
      auto f = Numbers(payload, 3);
      if (!f) return Fail("a move is \"pawn;seat;steps\"");
      if (!InRange((*f)[0], 0, kPawns - 1)) return Fail("a move of no pawn");
      if (!InRange((*f)[1], 0, kMostSeats - 1)) return Fail("a move for no seat");
      if (!InRange((*f)[2], 1, 6)) return Fail("a move of " + std::to_string((*f)[2]) + " steps");
      return Ok(Move{(*f)[0], (*f)[1], (*f)[2]});
    }
    case Code::PawnRemove: {
      auto f = Numbers(payload, 2);
      if (!f) return Fail("a removal is \"seat;pawn\"");
      if (!InRange((*f)[0], 0, kMostSeats - 1)) return Fail("a removal for no seat");
      if (!InRange((*f)[1], 0, kPawns - 1)) return Fail("a removal of no pawn");
      return Ok(Remove{(*f)[0], (*f)[1]});
    }
    case Code::NextPlayerTurn: {
      const auto* seat = std::get_if<int64_t>(&payload);
      if (!seat) return Fail("a turn end without a seat number");
      if (*seat < 0 || *seat >= kMostSeats) return Fail("a turn end for no seat " + std::to_string(*seat));
      return Ok(TurnEnd{int(*seat)});
    }
    case Code::FinishedGame: {
      const auto* text = TextOf(payload);
      if (!text || text->empty()) return Fail("a finish without a nickname");
      return Ok(Finish{*text});
    }
    case Code::ReadyToPlay: {
      const auto* v = std::get_if<int64_t>(&payload);
      if (!v || *v != 0) return Fail("a readiness is the number 0");
      return Ok(Ready{});
    }
    // The content of a start is never read.
    case Code::StartGame: return Ok(StartGame{});
    case Code::BeginPrivateGame: return Ok(BeginPrivateGame{});
    case Code::StartWithBots: return Ok(StartWithBots{});
    case Code::SendChatMessage: {
      const auto* text = TextOf(payload);
      auto parts = text ? TextAndNickname(*text) : std::nullopt;
      if (!parts) return Fail("a chat line is \"text;nickname\"");
      return Ok(Chat{std::move(parts->first), std::move(parts->second)});
    }
    case Code::SendChatEmojiMessage: {
      const auto* text = TextOf(payload);
      auto parts = text ? TextAndNickname(*text) : std::nullopt;
      if (!parts) return Fail("an emoji is \"index;nickname\"");
      auto index = ParseInt32(parts->first);
      if (!index || *index < 0) return Fail("emoji " + parts->first + " does not exist");
      return Ok(Emoji{*index, std::move(parts->second)});
    }
    case Code::AddFriend: {
      const auto* text = TextOf(payload);
      if (!text) return Fail("a friend request that is not text");
      size_t first = text->find(';');
      size_t last = text->rfind(';');
      if (first == std::string::npos || first == last) return Fail("a friend request of the wrong shape");
      FriendRequest r{text->substr(0, first), text->substr(first + 1, last - first - 1), text->substr(last + 1)};
      if (r.nickname.empty() || r.askedId.empty()) return Fail("a friend request of the wrong shape");
      return Ok(std::move(r));
    }
    default:  // the referee's own codes and the room's other ones
      break;
  }
  return Fail("no match event has code " + std::to_string(code));
}

Code CodeOf(const RoomEvent& event) {
  return std::visit(Overloaded{
                        [](const Roll&) { return Code::DiceRoll; },
                        [](const Move&) { return Code::PawnMove; },
                        [](const Remove&) { return Code::PawnRemove; },
                        [](const TurnEnd&) { return Code::NextPlayerTurn; },
                        [](const Finish&) { return Code::FinishedGame; },
                        [](const Ready&) { return Code::ReadyToPlay; },
                        [](const StartGame&) { return Code::StartGame; },
                        [](const BeginPrivateGame&) { return Code::BeginPrivateGame; },
                        [](const StartWithBots&) { return Code::StartWithBots; },
                        [](const Chat&) { return Code::SendChatMessage; },
                        [](const Emoji&) { return Code::SendChatEmojiMessage; },
                        [](const FriendRequest&) { return Code::AddFriend; },
                    },
                    event);
}

WireEvent Encode(const RoomEvent& event) {
  auto n = [](int v) { return std::to_string(v); };
  Payload p = std::visit(Overloaded{
                             [&](const Roll& e) -> Payload { return n(e.value) + ";" + n(e.seat); },
                             [&](const Move& e) -> Payload { return n(e.pawn) + ";" + n(e.seat) + ";" + n(e.steps); },
                             [&](const Remove& e) -> Payload { return n(e.seat) + ";" + n(e.pawn); },
                             [](const TurnEnd& e) -> Payload { return int64_t(e.seat); },
                             [](const Finish& e) -> Payload { return e.nickname; },
                             [](const Ready&) -> Payload { return int64_t(0); },
                             [](const StartGame&) -> Payload { return std::monostate{}; },
                             [](const BeginPrivateGame&) -> Payload { return std::monostate{}; },
                             [](const StartWithBots&) -> Payload { return std::monostate{}; },
                             [](const Chat& e) -> Payload { return e.text + ";" + e.nickname; },
                             [&](const Emoji& e) -> Payload { return n(e.index) + ";" + e.nickname; },
                             [](const FriendRequest& e) -> Payload {
                               return e.nickname + ";" + e.displayName + ";" + e.askedId;
                             },
                         },
                         event);
  return {Wire(CodeOf(event)), std::move(p)};
}

std::string Describe(const RoomEvent& event) {
  static const char* const kNames[] = {"DiceRoll", "PawnMove", "PawnRemove"};
  auto wire = Encode(event);
  std::string name;
  switch (static_cast<Code>(wire.code)) {
    case Code::DiceRoll:
    case Code::PawnMove:
    case Code::PawnRemove: name = kNames[wire.code - Wire(Code::DiceRoll)]; break;
    case Code::NextPlayerTurn: name = "NextPlayerTurn"; break;
    case Code::FinishedGame: name = "FinishedGame"; break;
    case Code::ReadyToPlay: name = "ReadyToPlay"; break;
    case Code::StartGame: name = "StartGame"; break;
    case Code::BeginPrivateGame: name = "BeginPrivateGame"; break;
    case Code::StartWithBots: name = "StartWithBots"; break;
    case Code::SendChatMessage: name = "SendChatMessage"; break;
    case Code::SendChatEmojiMessage: name = "SendChatEmojiMessage"; break;
    case Code::AddFriend: name = "AddFriend"; break;
    default: break;  // no event of the match encodes to another code
  }
  return std::visit(Overloaded{
                        [&](std::monostate) { return name; },
                        [&](int64_t v) { return name + " " + std::to_string(v); },
                        [&](const std::string& s) { return name + " \"" + s + "\""; },
                        [&](Unreadable) { return name + " ?"; },
                    },
                    wire.payload);
}

}  // namespace session
