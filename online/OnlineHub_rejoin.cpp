// The way back into a refereed match whose realtime connection dropped. The match screen stays
// with "Reconnecting..." over it while the hub connects and logs in again, a bounded number of
// times with a growing wait; when the service says it holds this account's seat, the hub asks
// for it back and rebuilds the match scene from the referee's snapshot. A device that starts
// again meets the same question on its login road. Without a held seat the player goes to the
// menu as before.
#include <algorithm>

#include "match/GameManager.h"
#include "match/MatchSessionLink.h"
#include "match/SnapshotJson.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "services/backend.h"
#include "services/services.h"

namespace {

// What a bot seat is called in the room: the devices name them so, and so does the referee.
bool IsBotId(const std::string& id) { return id.rfind("_BOT", 0) == 0; }

MyGameType TypeOf(const std::string& kind, size_t seats) {
  if (kind == "Private") return MyGameType::Private;
  return seats > 2 ? MyGameType::FourPlayer : MyGameType::TwoPlayer;
}

MyGameMode ModeOf(model::Variant v) {
  switch (v) {
    case model::Variant::Classic: return MyGameMode::Classic;
    case model::Variant::Master: return MyGameMode::Master;
    case model::Variant::Quick: return MyGameMode::Quick;
  }
  return MyGameMode::Classic;
}

void ShowReconnecting(bool shown) {
  if (auto* window = GameManager::Instance().refs.reconnectingWindow) {
    window->SetActive(shown);
    // Over the match scene: its root goes last among the roots, drawn on top.
    if (shown) (window->parent() ? window->parent() : window)->SetAsLastSibling();
  }
}

}  // namespace

bool OnlineHub::matchToKeep() const {
  auto* s = match::Session();
  if (!s || !s->refereed() || device().activeScene() != GameManager::Instance().roster.GameScene) return false;
  // The referee holds a seat from the match's first readiness on, before the first turn here.
  const auto& m = s->model();
  const int me = s->localSeat();
  return !m.over() && me >= 0 && me < m.seatCount() && m.seat(me).playing();
}

void OnlineHub::keepMatch() {
  if (!rejoin_.active) {
    eng::Log("Connection lost in the match: reconnecting");
    rejoin_ = {};
    rejoin_.active = true;
    rejoin_.until = device().time() + kRejoinTrySeconds;
  }
  ShowReconnecting(true);
  nextRejoinTry();
}

void OnlineHub::nextRejoinTry() {
  CancelInvoke("RejoinTry");
  rejoin_.asked = rejoin_.awaitingSnapshot = false;
  if (device().time() + rejoin_.wait > rejoin_.until) return giveUpRejoin("the seat's grace period is over");
  Invoke("RejoinTry", rejoin_.wait, [this] { tryRejoin(); });
  rejoin_.wait = std::min(rejoin_.wait * 2, kRejoinMostWait);
}

void OnlineHub::tryRejoin() {
  if (!rejoin_.active || !realtime_) return;
  // Without a network there is nothing to try yet.
  if (device().internetReachability == eng::Reachability::NotReachable) return nextRejoinTry();
  ++rejoin_.tries;
  eng::Log("Reconnect try " + std::to_string(rejoin_.tries));
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend) return nextRejoinTry();
  svc::GetServiceTokenRequest req;
  req.AppId = StaticStrings::RealtimeAppId();
  std::weak_ptr<bool> alive = aliveFlag();
  const int tries = rejoin_.tries;
  // A fresh token each time: the last one may have run out while the connection was gone.
  backend->GetServiceToken(
      req,
      [this, alive, tries](const svc::ServiceTokenResult& t) {
        auto a = alive.lock();
        if (!a || !*a || !rejoin_.active || tries != rejoin_.tries) return;
        svc::RealtimeAuthValues auth;
        auth.userId = AccountId;
        auth.AddAuthParameter("username", AccountId);
        auth.AddAuthParameter("Token", t.Token);
        authToken = t.Token;
        realtime_->SetAuthValues(auth);
        isInMaster = isInLobby = false;
        if (!realtime_->Connect({StaticStrings::RealtimeAppId(), StaticStrings::Settings().RealtimeAppVersion})) nextRejoinTry();
        realtime_->SetNickName(AccountId);
      },
      [this, alive, tries](const svc::BackendError& e) {
        auto a = alive.lock();
        if (!a || !*a || !rejoin_.active || tries != rejoin_.tries) return;
        eng::Log("Reconnect: no token: " + e.errorMessage);
        nextRejoinTry();
      });
}

// Logged in again (after a drop, or on the login road of a device that started again): the
// held seat, if the service still keeps one.
bool OnlineHub::askForHeldMatch() {
  auto held = realtime_ ? realtime_->HeldMatchAtLogin() : std::nullopt;
  if (!held) return false;
  if (!realtime_->RejoinMatch(held->room)) return false;
  eng::Log("Rejoining the match in room " + held->room);
  if (!rejoin_.active) {
    rejoin_ = {};
    rejoin_.active = true;
    rejoin_.fromLogin = true;
    ShowReconnecting(true);
  }
  rejoin_.until = device().time() + float(held->seconds);
  rejoin_.asked = true;
  CancelInvoke("RejoinTry");
  // The snapshot follows the reply at once; a service that never sends it must not hold the
  // player on this screen.
  Invoke("RejoinSnapshotLimit", kRejoinSnapshotSeconds, [this] {
    if (rejoin_.active && rejoin_.asked) giveUpRejoin("the match's snapshot never came");
  });
  return true;
}

void OnlineHub::giveUpRejoin(const std::string& why) {
  eng::Log("No way back into the match: " + why);
  const bool fromLogin = rejoin_.fromLogin;
  rejoin_ = {};
  CancelInvoke("RejoinTry");
  CancelInvoke("RejoinSnapshotLimit");
  ShowReconnecting(false);
  auto& gm = GameManager::Instance();
  gm.match.rejoined.reset();
  gm.match.heldEvents.clear();
  if (realtime_ && realtime_->InRoom()) realtime_->LeaveRoom();
  if (fromLogin) {
    gm.resetAllData();
    device().LoadScene("MenuScene");
    return;
  }
  switchUser();  // the login road, and the menu at its end
}

bool OnlineHub::rejoinJoined() {
  if (!rejoin_.active || !rejoin_.asked) return false;
  rejoin_.awaitingSnapshot = true;
  hubRoom_ = true;
  return true;
}

bool OnlineHub::rejoinFailed(const std::string& code) {
  if (!rejoin_.active || !rejoin_.asked) return false;
  giveUpRejoin("the service refused the seat (" + code + ")");
  return true;
}

// The rooms service's order: the snapshot comes before any live event of the match, and every
// event after it is held until the rebuilt screen takes it.
bool OnlineHub::takeRejoinEvent(uint8_t code, const nlohmann::json& content, int sender) {
  auto& gm = GameManager::Instance();
  if (gm.match.rejoined) {
    if (gm.match.heldEvents.size() < session::MatchSession::kMostWaitingRefereed)
      gm.match.heldEvents.push_back({code, content, sender});
    return true;
  }
  if (!rejoin_.awaitingSnapshot) return false;
  if (code != session::Wire(session::Code::MatchSnapshot) || sender != session::MatchSession::kReferee) return true;
  std::string error;
  auto snap = match::DecodeSnapshot(content, error);
  const auto* room = realtime_ ? realtime_->CurrentRoom() : nullptr;
  if (!snap || !room || snap->room != room->name) {
    giveUpRejoin("the match's snapshot is unreadable: " + (snap ? std::string("another room's") : error));
    return true;
  }
  const bool seated = std::any_of(snap->seats.begin(), snap->seats.end(), [&](auto& s) { return s.id == AccountId; });
  if (!seated) {
    giveUpRejoin("the snapshot has no seat of this player");
    return true;
  }
  CancelInvoke("RejoinSnapshotLimit");
  takeSnapshotRoster(*snap, *room);
  gm.match.rejoined = std::make_shared<const session::MatchSnapshot>(std::move(*snap));
  gm.match.heldEvents.clear();
  rejoin_ = {};
  roadDone_ = true;
  eng::Log("Back in the match: rebuilding it");
  gm.roster.gameSceneStarted = true;
  StartCoroutine(loadRejoinedMatch());
  return true;
}

// The other players' names and pictures from their records first (a device that started again
// knows none of them), for a short while at most; the room's events wait meanwhile.
eng::Routine OnlineHub::loadRejoinedMatch() {
  auto& gm = GameManager::Instance();
  auto named = [&] {
    for (size_t k = 0; k < gm.roster.opponentsIDs.size(); ++k)
      if (!gm.roster.opponentsIDs[k].empty() && gm.roster.opponentsNames[k].empty()) return false;
    return true;
  };
  for (float waited = 0; !named() && waited < kRejoinNamesSeconds; waited += 0.1f) co_await eng::WaitForSeconds(0.1f);
  for (size_t k = 0; k < gm.roster.opponentsIDs.size(); ++k)
    if (gm.roster.opponentsNames[k].empty()) gm.roster.opponentsNames[k] = gm.roster.opponentsIDs[k];
  ShowReconnecting(false);
  if (gm.match.rejoined) device().LoadScene(gm.roster.GameScene);
}

// The menu's choice and the room's roster as the snapshot and the room say, for a device that
// started again (and, the same, for one that kept them): names and avatars stay where the
// roster had that seat already.
void OnlineHub::takeSnapshotRoster(const session::MatchSnapshot& snap, const svc::RoomInfo& room) {
  auto& gm = GameManager::Instance();
  gm.choice.mode = ModeOf(snap.variant);
  gm.choice.type = TypeOf(snap.kind, snap.seats.size());
  gm.choice.payoutCoins = snap.bid;
  gm.choice.requiredPlayers = int(snap.seats.size());
  gm.choice.offlineMode = false;
  auto old = gm.roster;
  gm.roster.opponentsIDs.assign(3, std::string());
  gm.roster.opponentsNames.assign(3, std::string());
  gm.roster.opponentsAvatars.assign(3, nullptr);
  size_t slot = 0;
  for (auto& seat : snap.seats) {
    if (seat.id == AccountId || slot >= 3) continue;
    gm.roster.opponentsIDs[slot] = seat.id;
    gm.roster.opponentsNames[slot] = IsBotId(seat.id) ? "Bot" : seat.id;
    for (size_t k = 0; k < old.opponentsIDs.size(); ++k)
      if (old.opponentsIDs[k] == seat.id) {
        if (k < old.opponentsNames.size()) gm.roster.opponentsNames[slot] = old.opponentsNames[k];
        if (k < old.opponentsAvatars.size()) gm.roster.opponentsAvatars[slot] = old.opponentsAvatars[k];
      }
    if (!IsBotId(seat.id) && !gm.roster.opponentsAvatars[slot]) {
      // Not known here: the name and the picture from the player's record.
      gm.roster.opponentsNames[slot].clear();
      requestMemberData(int(slot), seat.id, slotTicket_[slot] = ++nextTicket_, 0);
    } else if (!gm.roster.opponentsAvatars[slot] && !avatarSprites.empty()) {
      gm.roster.opponentsAvatars[slot] = avatarSprites[std::hash<std::string>{}(seat.id) % avatarSprites.size()];
    }
    ++slot;
  }
  gm.roster.currentPlayersCount = int(snap.seats.size());
  gm.roster.firstPlayerInGame = snap.firstSeat;
  if (auto bt = room.customProperties.find("bt"); bt != room.customProperties.end() && bt->is_string())
    extractBotMoves(bt->get<std::string>());
}
