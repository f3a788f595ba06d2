// Room events and members leaving. Every match event goes into the match session's inbox, which
// checks it against its sender and the match and applies, keeps or refuses it; the screen shows
// what it applies.
#include "match/ChatWindowController.h"
#include "match/MatchScreen.h"

#include "match/BoardLink.h"
#include "match/GameManager.h"
#include "match/MatchObserver.h"
#include "match/PlayerAvatarController.h"
#include "match/MatchSessionLink.h"
#include "match/FriendRequestDialog.h"
#include "match/PlayerObject.h"
#include "match/RoomLink.h"
#include "match/StaticStrings.h"

namespace {
void Ignore(const std::string& why) { eng::Log("Event ignored: " + why); }

// The events of the match itself; the others (readiness and the starts) are the online hub's.
bool IsMatchEvent(uint8_t code) {
  using session::Code;
  switch (static_cast<Code>(code)) {
    case Code::DiceRoll:
    case Code::PawnMove:
    case Code::PawnRemove:
    case Code::NextPlayerTurn:
    case Code::SendChatMessage:
    case Code::SendChatEmojiMessage:
    case Code::AddFriend:
    case Code::FinishedGame: return true;
    default: return false;
  }
}
}  // namespace

std::string MatchScreen::nicknameOfMember(int actorNumber) const {
  // The service's user ID is authenticated; the nickname is only what the member chose.
  if (const auto* room = match::CurrentRoom())
    if (const auto* m = room->member(actorNumber)) {
      memberNames_[actorNumber] = m->userId.empty() ? m->nickname : m->userId;
    }
  auto it = memberNames_.find(actorNumber);
  return it == memberNames_.end() ? std::string() : it->second;
}

int MatchScreen::SeatOfMember(int actorNumber) const {
  std::string who = nicknameOfMember(actorNumber);
  if (who.empty()) return -1;
  int seat = GetPlayerPosition(who);
  if (seat < 0 || playerObjects[size_t(seat)]->isBot || seat == myIndex) return -1;
  return seat;
}

bool MatchScreen::walking() const { return match::AnyBoardMoveInProgress(); }

int MatchScreen::IdleFrames(float, int most) const {
  auto* s = match::Session();
  return s && s->waiting() > 0 ? 0 : most;
}

void MatchScreen::OnEvent(uint8_t code, const nlohmann::json& content, int sender) {
  eng::Log("received event: " + std::to_string(code));
  auto* s = match::Session();
  if (sender == session::MatchSession::kReferee && setupDone_ && s && s->refereed() &&
      code >= session::Wire(session::Code::DiceCommitment) && code <= session::Wire(session::Code::SeatBack))
    return takeRefereeEvent(code, content);
  if (!setupDone_ || seatCount() == 0 || !s || !IsMatchEvent(code)) return;
  // Which seat a member number is comes from the room, where the service authenticated it.
  if (int seat = SeatOfMember(sender); seat >= 0) s->BindMember(seat, sender);
  take(s->Receive(code, match::ToPayload(content), sender));
  pumpInbox();
}

void MatchScreen::takeRefereeEvent(uint8_t code, const nlohmann::json& content) {
  if (!content.is_string() || content.get<std::string>().size() > 512) return Ignore("a referee event without its text");
  const std::string text = content.get<std::string>();
  switch (static_cast<session::Code>(code)) {
    case session::Code::DiceCommitment:
      fairDice_.commitment = text;
      if (const auto* room = match::CurrentRoom()) fairDice_.room = room->name;
      break;
    case session::Code::DiceSeedReveal:
      fairDice_.Reveal(text);
      eng::Log("Dice check: " + fairDice_.Summary());
      MatchObserver::Report(&MatchObserver::onDiceChecked, fairDice_.check == FairDice::Check::Verified);
      showFairDice();
      break;
    case session::Code::SeatAway:
    case session::Code::SeatBack: {
      // "seat;seconds" and "seat": the seat's device is away, or back.
      const bool away = code == session::Wire(session::Code::SeatAway);
      int seat = -1;
      size_t cut = text.find(';');
      const std::string first = text.substr(0, cut);
      if (first.size() == 1 && first[0] >= '0' && first[0] <= '9') seat = first[0] - '0';
      if (seat < 0 || seat >= seatCount() || seat == myIndex || playerObjects[size_t(seat)]->isBot || (away && cut == std::string::npos))
        return Ignore("a seat's connection notice for no such seat: " + text.substr(0, 16));
      eng::Log("Seat " + std::to_string(seat) + (away ? " is reconnecting" : " is back"));
      if (auto* panel = avatarOf(seat)) panel->SetAway(away && shownInPlay(seat));
      MatchObserver::Report(&MatchObserver::onSeatAway, seat, away);
      break;
    }
    case session::Code::MatchCancelled:
      // Not every member could pay the bid: the match ends for everyone before its first roll.
      eng::Log("The match was cancelled: " + text);
      LeaveGame(false);
      break;
    default: break;
  }
}

void MatchScreen::Update() { pumpInbox(); }

void MatchScreen::pumpInbox() {
  auto* s = match::Session();
  // A show may end the match or leave it; what it starts is decided at the next pump.
  if (!s || pumping_) return;
  pumping_ = true;
  while (auto d = s->Next()) {
    take(*d);
    if (match::Session() != s) break;
  }
  pumping_ = false;
}

void MatchScreen::take(const session::Decision& d) {
  if (d.outcome.verdict == session::Verdict::Refused) {
    MatchObserver::Report(&MatchObserver::onEventRefused, d.code, d.outcome.reason);
    return Ignore(std::string(session::ToString(d.outcome.reason)) + ": " + d.outcome.detail);
  }
  for (auto& sh : d.shows) show(sh);
}

void MatchScreen::show(const session::Show& sh) {
  using Kind = session::Show::Kind;
  if (sh.kind == Kind::Roll) fairDice_.rolls.push_back(std::get<session::Roll>(sh.event).value);
  if (match::ShowOnBoard(sh)) return;  // rolls, moves and removals
  const std::string what = session::Describe(sh.event);
  switch (sh.kind) {
    case Kind::TurnEnd:
      match::Fed(what, sh.events, false);
      setCurrentPlayerIndex(sh.seat);
      SetTurn();
      break;
    case Kind::Finish: SetFinishGame(playerObjects[size_t(sh.seat)]->id, false); break;
    case Kind::Leave: applyLeave(sh.seat, match::Fed("the leave of seat " + std::to_string(sh.seat), sh.events, false)); break;
    case Kind::Chat: showChat(sh.seat, std::get<session::Chat>(sh.event).text, -1); break;
    case Kind::Emoji: {
      int index = std::get<session::Emoji>(sh.event).index;
      if (index >= int(emojiSprites.size())) {
        MatchObserver::Report(&MatchObserver::onEventRefused, session::Wire(session::Code::SendChatEmojiMessage),
                              session::Reason::BadPayload);
        return Ignore("emoji " + std::to_string(index) + " does not exist");
      }
      showChat(sh.seat, {}, index);
      break;
    }
    case Kind::FriendRequest: showFriendRequest(sh.seat, std::get<session::FriendRequest>(sh.event)); break;
    default: break;
  }
}

void MatchScreen::showChat(int seat, const std::string& text, int emojiIndex) {
  auto& player = *playerObjects[size_t(seat)];
  const bool emoji = emojiIndex >= 0;
  eng::Log("Received message " + (emoji ? std::to_string(emojiIndex) : text) + " from " + player.id);
  if (player.ChatBubbleText) {
    player.ChatBubbleText->SetActive(!emoji);
    if (!emoji)
      if (auto* t = player.ChatBubbleText->GetComponent<eng::Text>()) t->text = text;
  }
  if (player.ChatbubbleImage) {
    player.ChatbubbleImage->SetActive(emoji);
    if (emoji)
      if (auto* img = player.ChatbubbleImage->GetComponent<eng::Image>()) img->sprite = emojiSprites[size_t(emojiIndex)];
  }
  if (player.ChatBubble)
    if (auto* anim = player.ChatBubble->GetComponent<eng::Animator>()) anim->Play("MessageBubbleAnimation");
}

void MatchScreen::showFriendRequest(int seat, const session::FriendRequest& request) {
  if (device().store().GetInt(StaticStrings::FriendsRequestesKey, 0) != 0) {
    eng::Log("Invitations OFF");
    return;
  }
  if (request.askedId != myId) return;
  // Shown as the sender's seat: its identifier and the name this device knows for it.
  auto& player = *playerObjects[size_t(seat)];
  const std::string& name = player.name.empty() ? request.displayName : player.name;
  if (invitiationDialog)
    if (auto* dialog = invitiationDialog->GetComponent<FriendRequestDialog>())
      dialog->showInvitationDialog(player.id, name, "");
}

void MatchScreen::OnPlayerLeftRoom(const svc::RoomMember& member) {
  eng::Log("Player disconnected: " + member.nickname);
  auto* s = match::Session();
  if (!setupDone_ || !s) return;
  std::string who = member.userId.empty() ? member.nickname : member.userId;
  memberNames_[member.actorNumber] = who;
  // What the member sent before it left is applied first: the leave waits in the inbox behind
  // it. A device running behind that took a leave at once would play the rest of the match
  // without a finish still waiting here (and pay the remaining player as the winner where the
  // others paid the one who left).
  int seat = GetPlayerPosition(who);
  if (seat < 0 || seat == myIndex || playerObjects[size_t(seat)]->isBot) return;
  take(s->ReceiveLeave(seat));
  pumpInbox();
}

void MatchScreen::applyLeave(int seat, const model::Events& events) {
  const std::string who = playerObjects[size_t(seat)]->id;
  // Its last move gave it a place here; its own finish event never came before it left.
  if (hasFinished(seat) && shownInPlay(seat)) SetFinishGame(who, false);
  setPlayerDisconnected(seat);
  // Places the leave gave to other devices' players (the last one left in play) have no move
  // still to show: they are shown now, whether or not their own finish events came already.
  for (auto& e : events)
    if (e.kind == model::EventKind::Finished && e.seat != seat && e.seat != myIndex && e.seat < seatCount() &&
        !playerObjects[size_t(e.seat)]->isBot && shownInPlay(e.seat))
      SetFinishGame(playerObjects[size_t(e.seat)]->id, false);
  CheckPlayersIfShouldFinishGame();
}
