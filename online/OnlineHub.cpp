#include "online/OnlineHub.h"

#include "accounts/BackendCalls.h"
#include "board/BotMoves.h"
#include "session/RoomEvents.h"
#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "services/services.h"

void OnlineHub::Awake() {
  auto& gm = GameManager::Instance();
  if (gm.refs.onlineHub && gm.refs.onlineHub != this) {
    // A second hub (a scene that carries one was loaded again) leaves the first in charge.
    device().Destroy(gameObject());
    return;
  }
  eng::Log("Online hub awake");
  gm.refs.onlineHub = this;
  gameObject()->DontDestroyOnLoad();
  realtime_ = svc::DeviceServices(device()).realtime;
  if (realtime_) realtime_->AddListener(this);
  if (auto* holder = StaticGameVariablesController::Find()) avatarSprites = holder->avatars;
  if (realtime_) realtime_->SetKeepAliveInBackground(StaticStrings::realtimeKeepAliveLong);
}

void OnlineHub::OnDestroy() {
  *alive_ = false;
  chatWanted_ = false;
  if (chatClient) {
    chatClient->SetListener({});
    chatClient->Disconnect();
  }
  auto& refs = GameManager::Instance().refs;
  if (refs.chatClient == chatClient.get()) refs.chatClient = nullptr;
  chatClient.reset();
  if (realtime_) realtime_->RemoveListener(this);
  realtime_.reset();
  auto& gm = GameManager::Instance();
  if (gm.refs.onlineHub == this) gm.refs.onlineHub = nullptr;
}

// The only coins the device asks for this way are a shared result's; the backend pays its own
// amount, a few times a day.
void OnlineHub::addCoinsRequest(int) {
  GameManager::Instance().local.myPlayerData.ServerAction("Share reward", {"claimShareReward", {}, {}, {}});
}



void OnlineHub::getPlayerDataRequest(std::function<void()> then) {
  eng::Log("Get player data request!!");
  records::RequestUserData(
      AccountId,
      [then](MyPlayerData::DataMap map) {
        GameManager::Instance().local.TakeRecord(std::move(map));
        eng::Log("Get player data request finish!!");
        if (then) then();
      },
      [](const std::string& message) { eng::Log("Data updated error " + message); });
}

std::string OnlineHub::generateBotMoves() { return botmoves::generateBotMoves(); }

void OnlineHub::extractBotMoves(const std::string& data) { botmoves::extractBotMoves(data); }

void OnlineHub::LoadGameScene() {
  auto& gm = GameManager::Instance();
  if (gm.roster.gameSceneStarted) return;
  gm.roster.gameSceneStarted = true;
  device().LoadScene(gm.roster.GameScene);
}

void OnlineHub::OnEvent(uint8_t code, const nlohmann::json& content, int senderActorNumber) {
  eng::Log("Received event: " + std::to_string(code) + " Sender ID: " + std::to_string(senderActorNumber));
  if (takeRejoinEvent(code, content, senderActorNumber)) return;
  auto& gm = GameManager::Instance();
  switch (code) {
    case uint8_t(session::Code::ReadyToPlay):
      gm.roster.readyMembers.insert(senderActorNumber);
      break;
    case uint8_t(session::Code::StartGame):
    case uint8_t(session::Code::BeginPrivateGame):
      // A player who cancelled is not taken into the match (nor charged for it).
      if (searchCancelled_) {
        LeaveCurrentRoom();
        break;
      }
      LoadGameScene();
      break;
    case uint8_t(session::Code::StartWithBots):
      if (hubRoom_ && realtime_ && senderActorNumber != realtime_->LocalActorNumber()) LoadBots();
      break;
    default:
      break;
  }
  (void)content;
}
