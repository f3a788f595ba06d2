// Room events and members leaving. Every event is checked against its sender: a seat's turn
// end, finish, chat line or friend request counts only from the member sitting in that seat.
#include "match/ChatWindowController.h"
#include "match/EnumPhoton.h"
#include "match/EventPayload.h"
#include "match/GameGUIController.h"

#include "match/BoardLink.h"
#include "match/GameManager.h"
#include "match/MatchModelLink.h"
#include "match/PhotonChatListener2.h"
#include "match/PlayerObject.h"
#include "match/RoomLink.h"
#include "match/StaticStrings.h"

namespace {
void Ignore(const std::string& why) { eng::Log("Event ignored: " + why); }
}  // namespace

std::string GameGUIController::nicknameOfMember(int actorNumber) const {
  // The service's user ID is authenticated; the nickname is only what the member chose.
  if (const auto* room = match::CurrentRoom())
    if (const auto* m = room->member(actorNumber)) {
      memberNames_[actorNumber] = m->userId.empty() ? m->nickname : m->userId;
    }
  auto it = memberNames_.find(actorNumber);
  return it == memberNames_.end() ? std::string() : it->second;
}

int GameGUIController::SeatOfMember(int actorNumber) const {
  std::string who = nicknameOfMember(actorNumber);
  if (who.empty()) return -1;
  int seat = GetPlayerPosition(who);
  if (seat < 0 || playerObjects[size_t(seat)]->isBot || seat == myIndex) return -1;
  return seat;
}

int GameGUIController::MemberOfSeat(int seat) const {
  if (seat < 0 || seat >= seatCount() || playerObjects[size_t(seat)]->isBot) return 0;
  const std::string& id = playerObjects[size_t(seat)]->id;
  // The member in the room now; one who has just left is still known by the number it had.
  if (const auto* room = match::CurrentRoom())
    for (auto& m : room->members) {
      std::string who = m.userId.empty() ? m.nickname : m.userId;
      memberNames_[m.actorNumber] = who;
      if (who == id) return m.actorNumber;
    }
  for (auto& [actor, who] : memberNames_)
    if (who == id) return actor;
  return 0;
}

void GameGUIController::OnEvent(uint8_t code, const nlohmann::json& content, int sender) {
  eng::Log("received event: " + std::to_string(code));
  if (!setupDone_ || seatCount() == 0) return;
  PendingEvent e{code, content, sender, match::NextArrival()};
  if (!pendingEvents_.empty() || mustWait(e)) {
    if (pendingEvents_.size() >= match::kEventWaitCount) return Ignore("too many events are waiting");
    pendingEvents_.push_back(std::move(e));
    return;
  }
  dispatchEvent(code, content, sender);
}

bool GameGUIController::mustWait(const PendingEvent& e) const {
  // The board has not reached the point where the event was sent.
  auto boardBehind = [&] { return match::AnyBoardMoveInProgress() || match::OldestWaitingBoardEvent() < e.arrival; };
  if (e.code == kMemberLeft) return boardBehind();
  bool turnFlow = e.code == EventCode(EnumPhoton::NextPlayerTurn) || e.code == EventCode(EnumPhoton::FinishedGame);
  if (!turnFlow) return false;
  if (boardBehind()) return true;
  if (FinishWindowActive) return false;
  if (!AllPlayersReady) return true;
  if (e.code == EventCode(EnumPhoton::FinishedGame)) {
    // A finish waits while a bot's turn before it is still being played here: the sender's
    // place may follow from that turn (the last place once the bot is home).
    auto* m = match::Model();
    int seat = SeatOfMember(e.sender);
    int cur = m ? m->current() : -1;
    return m && !m->over() && seat >= 0 && seat < m->seatCount() && m->seat(seat).playing() && cur != seat &&
           cur >= 0 && cur < seatCount() && playerObjects[size_t(cur)]->isBot;
  }
  if (!e.content.is_number_integer()) return false;
  auto seat = e.content.get<int64_t>();
  return seat >= 0 && seat < seatCount() && seat != currentPlayerIndex && isPlaying(int(seat));
}

void GameGUIController::Update() { drainPendingEvents(); }

void GameGUIController::drainPendingEvents() {
  while (!pendingEvents_.empty()) {
    if (mustWait(pendingEvents_.front())) return;
    auto e = std::move(pendingEvents_.front());
    pendingEvents_.erase(pendingEvents_.begin());
    dispatchEvent(e.code, e.content, e.sender);
  }
}

void GameGUIController::dispatchEvent(uint8_t code, const nlohmann::json& content, int sender) {
  switch (code) {
    case EventCode(EnumPhoton::NextPlayerTurn): receiveNextTurn(content, sender); break;
    case EventCode(EnumPhoton::SendChatMessage): receiveChat(content, sender, false); break;
    case EventCode(EnumPhoton::SendChatEmojiMessage): receiveChat(content, sender, true); break;
    case EventCode(EnumPhoton::AddFriend): receiveAddFriend(content, sender); break;
    case EventCode(EnumPhoton::FinishedGame): receiveFinished(content, sender); break;
    case kMemberLeft: applyLeave(content.get<std::string>()); break;
    default: break;
  }
}

void GameGUIController::receiveNextTurn(const nlohmann::json& content, int sender) {
  if (!content.is_number_integer()) return Ignore("turn end without a seat number");
  auto value = content.get<int64_t>();
  if (value < 0 || value >= seatCount()) return Ignore("turn end for no seat " + std::to_string(value));
  int seat = int(value);
  if (MemberOfSeat(seat) != sender || sender == 0) return Ignore("turn end for seat " + std::to_string(seat) + " from another member");
  if (!isPlaying(seat) && !hasFinished(seat)) return;  // the seat's player has left
  auto* m = match::Model();
  if (seat != currentPlayerIndex || FinishWindowActive || !m || m->over()) return;
  // The sender's turn end: the model has passed the turn already unless the seat's clock ran
  // out on the sender's device.
  if (m->current() == seat) match::Fed("the turn end of seat " + std::to_string(seat), m->EndTurn(seat));
  setCurrentPlayerIndex(seat);
  SetTurn();
}

void GameGUIController::receiveFinished(const nlohmann::json& content, int sender) {
  if (!content.is_string()) return Ignore("finish without a nickname");
  const std::string nickname = content.get<std::string>();
  int seat = SeatOfMember(sender);
  if (seat < 0 || playerObjects[size_t(seat)]->id != nickname) return Ignore("finish of " + nickname + " from another member");
  if (!hasFinished(seat)) {
    // No place for the seat here yet: shown once this device's model gives it one.
    if (!isPlaying(seat)) return Ignore("finish of " + nickname + ", who has left");
    eng::Log("Finish of " + nickname + " waits for its place");
    finishClaimed_[size_t(seat)] = true;
    return;
  }
  SetFinishGame(nickname, false);
}

void GameGUIController::receiveChat(const nlohmann::json& content, int sender, bool emoji) {
  if (!content.is_string()) return Ignore("chat line that is not text");
  auto parsed = match::SplitTextAndNickname(content.get<std::string>());
  if (!parsed) return Ignore("chat line without a nickname");
  eng::Log("Received message " + parsed->text + " from " + parsed->nickname);
  int seat = SeatOfMember(sender);
  if (seat < 0 || playerObjects[size_t(seat)]->id != parsed->nickname)
    return Ignore("chat line of " + parsed->nickname + " from another member");
  auto& player = *playerObjects[size_t(seat)];
  int emojiIndex = -1;
  if (emoji) {
    auto index = match::ParseInt32(parsed->text);
    if (!index || *index < 0 || *index >= int(emojiSprites.size()))
      return Ignore("emoji " + parsed->text + " does not exist");
    emojiIndex = *index;
  }
  if (player.ChatBubbleText) {
    player.ChatBubbleText->SetActive(!emoji);
    if (!emoji)
      if (auto* t = player.ChatBubbleText->GetComponent<eng::Text>()) t->text = parsed->text;
  }
  if (player.ChatbubbleImage) {
    player.ChatbubbleImage->SetActive(emoji);
    if (emoji)
      if (auto* img = player.ChatbubbleImage->GetComponent<eng::Image>()) img->sprite = emojiSprites[size_t(emojiIndex)];
  }
  if (player.ChatBubble)
    if (auto* anim = player.ChatBubble->GetComponent<eng::Animator>()) anim->Play("MessageBubbleAnimation");
}

void GameGUIController::receiveAddFriend(const nlohmann::json& content, int sender) {
  if (device().store().GetInt(StaticStrings::FriendsRequestesKey, 0) != 0) {
    eng::Log("Invitations OFF");
    return;
  }
  if (!content.is_string()) return Ignore("friend request that is not text");
  auto request = match::SplitFriendRequest(content.get<std::string>());
  if (!request) return Ignore("friend request of the wrong shape");
  int seat = SeatOfMember(sender);
  if (seat < 0 || playerObjects[size_t(seat)]->id != request->nickname)
    return Ignore("friend request of " + request->nickname + " from another member");
  if (request->askedId != myId) return;
  // Shown as the sender's seat: its identifier and the name this device knows for it.
  auto& player = *playerObjects[size_t(seat)];
  const std::string& name = player.name.empty() ? request->displayName : player.name;
  if (invitiationDialog)
    if (auto* dialog = invitiationDialog->GetComponent<PhotonChatListener2>())
      dialog->showInvitationDialog(player.id, name, "");
}

void GameGUIController::OnPlayerLeftRoom(const svc::RoomMember& member) {
  eng::Log("Player disconnected: " + member.nickname);
  if (!setupDone_) return;
  std::string who = member.userId.empty() ? member.nickname : member.userId;
  memberNames_[member.actorNumber] = who;
  // What the member sent before it left is applied first: a device running behind that took a
  // leave at once would play the rest of the match without a finish still waiting here (and pay
  // the remaining player as the winner where the others paid the one who left).
  PendingEvent e{kMemberLeft, who, member.actorNumber, match::NextArrival()};
  if (!pendingEvents_.empty() || mustWait(e)) {
    pendingEvents_.push_back(std::move(e));
    return;
  }
  applyLeave(who);
}

void GameGUIController::applyLeave(const std::string& who) {
  int seat = GetPlayerPosition(who);
  if (seat >= 0 && seat != myIndex && !playerObjects[size_t(seat)]->isBot) {
    // Its last move gave it a place here; its own finish event never came before it left.
    if (hasFinished(seat) && shownInPlay(seat)) SetFinishGame(who, false);
    setPlayerDisconnected(seat);
  }
  CheckPlayersIfShouldFinishGame();
}
