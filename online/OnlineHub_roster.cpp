// The room's roster on this device: entering a room, members entering and leaving, their names
// and pictures from their backend records, and the master member changing.
#include <algorithm>
#include <charconv>

#include "accounts/BackendCalls.h"
#include "art/art.h"
#include "accounts/StaticGameVariablesController.h"
#include "board/BotMoves.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"

#include "art/art.h"
#include "online/RoomScreens.h"

namespace {

constexpr size_t kMaxNameBytes = 32;  // a member's name comes from its own record
constexpr float kRosterRetrySeconds = 0.5f;
const std::string kPlaceholderName = "Guest857643";

// Cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string Cut(const std::string& s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// A bot string every device can play: 100 dice 1 to 6 and 100 delays in the range the
// generator draws from.
bool PlayableBotString(const std::string& data) {
  botmoves::BotLists lists;
  if (!botmoves::ParseBotMoves(data, lists)) return false;
  if (lists.diceValues.size() != size_t(botmoves::kCount) || lists.delays.size() != size_t(botmoves::kCount)) return false;
  float t = GameManager::Instance().match.playerTime;
  float lo = std::max(t / 10.f, 1.5f) - 1e-3f, hi = t * 0.125f + 1e-3f;
  return std::all_of(lists.delays.begin(), lists.delays.end(), [&](float d) { return d >= lo && d <= hi; });
}

}  // namespace

void OnlineHub::roomEntrySteps() {
  eng::Log("OnJoinedRoom");
  auto& gm = GameManager::Instance();
  const auto* room = realtime_->CurrentRoom();
  const auto& props = room->customProperties;
  const bool isPrivate = gm.choice.type == MyGameType::Private;

  if (!isPrivate) {
    auto bt = props.find("bt");
    if (bt == props.end() || !bt->is_string() || !PlayableBotString(bt->get<std::string>())) {
      eng::Log("Room without a playable bot string: searching again");
      searchAgainByCreating();
      return;
    }
    extractBotMoves(bt->get<std::string>());
  }
  gm.roster.firstPlayerInGame = 0;
  if (auto fp = props.find("fp"); fp != props.end() && fp->is_number_integer()) {
    auto v = fp->get<int64_t>();
    if (v >= 0 && v < gm.choice.requiredPlayers) gm.roster.firstPlayerInGame = int32_t(v);
  }
  eng::Log("Players in room " + std::to_string(room->playerCount()));
  gm.roster.currentPlayersCount = 1;
  if (gm.refs.waitingScreen) gm.refs.waitingScreen->setCancelButton();

  if (room->playerCount() == 1) {
    gm.choice.roomOwner = true;
    WaitForNewPlayer();
  } else if (room->playerCount() >= gm.choice.requiredPlayers) {
    closeRoom();
  }
  if (!roomOwner) {
    if (gm.refs.backButtonMatchPlayers) gm.refs.backButtonMatchPlayers->SetActive(false);
    // Copied: reserving slots asks the backend, whose answers come later anyway.
    auto members = room->members;
    for (auto& m : members)
      if (m.actorNumber != realtime_->LocalActorNumber()) reserveSlot(m.nickname);
  }
}

void OnlineHub::OnPlayerEnteredRoom(const svc::RoomMember& member) {
  if (searchCancelled_ || !hubRoom_) return;
  auto& gm = GameManager::Instance();
  CancelInvoke("StartGameWithBots");
  eng::Log("New player joined " + member.nickname);
  eng::Log("Players Count: " + std::to_string(gm.roster.currentPlayersCount));
  if (realtime_->CurrentRoom()->playerCount() >= gm.choice.requiredPlayers) closeRoom();
  if (gm.refs.waitingScreen) gm.refs.waitingScreen->setStartPrivateInteractable(true);
  reserveSlot(member.nickname);
}

void OnlineHub::OnPlayerLeftRoom(const svc::RoomMember& member) {
  auto& gm = GameManager::Instance();
  if (!gm.refs.waitingScreen || !hubRoom_) return;  // the match handles its own leaves
  eng::Log("PLAYER DISCONNECTED " + member.nickname);
  gm.refs.waitingScreen->setStartPrivateInteractable(realtime_ && realtime_->CurrentRoom() &&
                                                     realtime_->CurrentRoom()->playerCount() > 1);
  auto it = std::find(gm.roster.opponentsIDs.begin(), gm.roster.opponentsIDs.end(), member.nickname);
  if (it != gm.roster.opponentsIDs.end() && !member.nickname.empty()) {
    int slot = int(it - gm.roster.opponentsIDs.begin());
    freeSlot(slot);
    gm.refs.waitingScreen->PlayerDisconnected(slot);
  }
  // Nobody waits forever: the bot wait starts again from this change of the roster.
  WaitForNewPlayer();
}

void OnlineHub::OnMasterClientSwitched(const svc::RoomMember& newMaster) {
  auto& gm = GameManager::Instance();
  if (!hubRoom_) return;
  if (gm.refs.waitingScreen && gm.choice.type == MyGameType::Private) {
    // The owner of a private room left before the match: the room ends for everyone.
    LeaveCurrentRoom();
    showJoinFailed();
    return;
  }
  if (!realtime_ || newMaster.nickname != realtime_->NickName()) return;
  eng::Log("Im new master client");
  // The old master may have left with the room complete and the start not yet sent.
  if (gm.refs.waitingScreen && !gm.roster.gameSceneStarted && gm.roster.currentPlayersCount >= gm.choice.requiredPlayers)
    StartGame();
  else
    WaitForNewPlayer();
}

// --- slots

int OnlineHub::GetFirstFreeSlot() const {
  auto& ids = GameManager::Instance().roster.opponentsIDs;
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i].empty()) return int(i);
  return 0;
}

void OnlineHub::reserveSlot(const std::string& nickname) {
  auto& gm = GameManager::Instance();
  auto& ids = gm.roster.opponentsIDs;
  const int slots = std::min(int(ids.size()), std::max(1, gm.choice.requiredPlayers - 1));
  int slot = -1;
  for (int i = 0; i < slots && slot < 0; ++i)
    if (ids[size_t(i)].empty()) slot = i;
  if (slot < 0 || nickname.empty()) {
    eng::Log("No free slot for " + nickname);
    return;
  }
  ids[size_t(slot)] = nickname;
  uint64_t ticket = slotTicket_[size_t(slot)] = ++nextTicket_;
  requestMemberData(slot, nickname, ticket, 0);
}

void OnlineHub::freeSlot(int slot) { slotTicket_[size_t(slot)] = ++nextTicket_; }

bool OnlineHub::ticketValid(int slot, const std::string& id, uint64_t ticket) const {
  auto& ids = GameManager::Instance().roster.opponentsIDs;
  return slot >= 0 && slot < int(ids.size()) && slotTicket_[size_t(slot)] == ticket && ids[size_t(slot)] == id;
}

void OnlineHub::requestMemberData(int slot, const std::string& id, uint64_t ticket, int attempt) {
  auto alive = alive_;
  records::RequestUserData(
      id,
      [this, alive, slot, id, ticket](MyPlayerData::DataMap data) {
        if (!*alive || !ticketValid(slot, id, ticket)) return;  // the member has left
        auto logged = data.find("LoggedType");
        bool facebook = logged != data.end() && logged->second == "Facebook";
        if (logged == data.end() || (!facebook && !data.count(MyPlayerData::PlayerName))) {
          eng::Log("ERROR");
          fillWithPlaceholder(slot, id, ticket);
          return;
        }
        auto& gm = GameManager::Instance();
        if (!facebook) gm.roster.opponentsNames[size_t(slot)] = Cut(data[MyPlayerData::PlayerName], kMaxNameBytes);
        const std::string avatar = data.count(MyPlayerData::AvatarIndexKey) ? data[MyPlayerData::AvatarIndexKey] : "0";
        bool fbAvatar = avatar == "fb";
        int index = 0;
        if (!fbAvatar) {
          auto [p, ec] = std::from_chars(avatar.data(), avatar.data() + avatar.size(), index);
          if (ec != std::errc() || p != avatar.data() + avatar.size()) index = 0;
        }
        getOpponentData(data, slot, fbAvatar, index, id);
      },
      [this, alive, slot, id, ticket, attempt](const std::string& message) {
        if (!*alive || !ticketValid(slot, id, ticket)) return;
        eng::Log("Get user data error: " + message);
        if (attempt >= kRosterReadRetries) {
          fillWithPlaceholder(slot, id, ticket);
          return;
        }
        StartCoroutine([](OnlineHub* self, int slot, std::string id, uint64_t ticket, int next) -> eng::Routine {
          co_await eng::WaitForSeconds(kRosterRetrySeconds);
          if (self->ticketValid(slot, id, ticket)) self->requestMemberData(slot, id, ticket, next);
        }(this, slot, id, ticket, attempt + 1));
      });
}

// A member whose record cannot be read still counts, so that the room can move on.
void OnlineHub::fillWithPlaceholder(int slot, const std::string& id, uint64_t ticket) {
  if (!ticketValid(slot, id, ticket)) return;
  getOpponentData({}, slot, false, 0, id);
}

void OnlineHub::getOpponentData(const MyPlayerData::DataMap& data, int index, bool fbAvatar, int avatarIndex,
                                     const std::string& id) {
  auto& gm = GameManager::Instance();
  auto name = data.find(MyPlayerData::PlayerName);
  gm.roster.opponentsNames[size_t(index)] = name != data.end() ? Cut(name->second, kMaxNameBytes) : kPlaceholderName;
  auto url = data.find("PlayerAvatarUrl");
  if (fbAvatar && url != data.end() && !url->second.empty()) {
    StartCoroutine(loadImageOpponent(url->second, index, id, slotTicket_[size_t(index)]));
    return;
  }
  eng::Log("GET OPPONENT DATA: " + std::to_string(avatarIndex));
  eng::PicturePtr picture;
  if (avatarIndex >= 0 && avatarIndex < int(avatarSprites.size())) picture = avatarSprites[size_t(avatarIndex)];
  if (!picture) picture = StaticGameVariablesController::AvatarPicture(0);
  gm.roster.opponentsAvatars[size_t(index)] = picture;
  if (gm.refs.waitingScreen) gm.refs.waitingScreen->PlayerJoined(index, id);
}

eng::Routine OnlineHub::loadImageOpponent(std::string url, int index, std::string id, uint64_t ticket) {
  struct Download {
    bool done = false;
    eng::PicturePtr picture;
  };
  auto state = std::make_shared<Download>();
  device().DownloadPicture(url, [state](eng::PicturePtr p, std::string) {
    state->picture = std::move(p);
    state->done = true;
  });
  co_await eng::WaitUntil([state] { return state->done; });
  if (!ticketValid(index, id, ticket)) co_return;
  auto& gm = GameManager::Instance();
  // A picture that cannot be fetched leaves the member with the first built-in avatar; a photo
  // is shown round, as the built-in avatars are.
  gm.roster.opponentsAvatars[size_t(index)] =
      state->picture ? art::RoundPicture(state->picture) : StaticGameVariablesController::AvatarPicture(0);
  if (gm.refs.waitingScreen) gm.refs.waitingScreen->PlayerJoined(index, id);
}
