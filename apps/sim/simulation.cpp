#include "apps/sim/simulation.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "accounts/StaticGameVariablesController.h"
#include "board/BotMoves.h"
#include "board/GameDiceController.h"
#include "board/LudoPathObjectController.h"
#include "board/LudoPawnController.h"
#include "match/EnumPhoton.h"
#include "match/GameManager.h"
#include "match/MatchModelLink.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "match/StaticStrings.h"
#include "online/PlayFabManager.h"
#include "platform/client/network_wiring.h"
#include "platform/client/service_wiring.h"
#include "scenes/board/board_geometry.h"
#include "scenes/game/GameScene.h"
#include "services/backend.h"
#include "services/realtime.h"
#include "services/services.h"

namespace sim {

using json = nlohmann::json;

namespace {

uint64_t Mix(uint64_t a, uint64_t b) {
  uint64_t x = a * 0x9e3779b97f4a7c15ULL ^ (b + 0x632be59bd9b4e019ULL + (a << 6) + (a >> 2));
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ULL;
  return x ^ (x >> 29);
}

// A person at the device: presses the dice and a highlighted pawn after a pause, and now and
// then does nothing so that the turn clock runs out.
class SimHuman : public eng::Component {
 public:
  eng::Random random{1};
  double timeoutChance = 0.04;

  void Update() override {
    auto& gm = GameManager::Instance();
    if (gm.match.playerObjects.empty() || gm.match.myPlayerIndex < 0 ||
        gm.match.myPlayerIndex >= int(gm.match.playerObjects.size())) {
      pending_ = Pending::None;
      return;
    }
    refreshReferences(*gm.match.playerObjects[size_t(gm.match.myPlayerIndex)]);
    eng::Button* dice = dice_ && dice_->button && dice_->button->interactable && dice_->button->isActiveAndEnabled()
                            ? dice_->button
                            : nullptr;
    // The pawns only matter when the dice is not to be rolled.
    int movable = 0;
    if (!dice)
      for (auto* b : pawnButtons_)
        if (pressable(b)) ++movable;

    Pending now = dice ? Pending::Roll : (movable > 0 ? Pending::Move : Pending::None);
    if (now != pending_) {
      pending_ = now;
      skip_ = now != Pending::None && random.Range(0.f, 1.f) < float(timeoutChance);
      at_ = device().timeAsDouble() + random.Range(0.2f, 1.5f);
    }
    if (pending_ == Pending::None || skip_ || device().timeAsDouble() < at_) return;
    if (pending_ == Pending::Roll) {
      dice->Press();
    } else {
      int pick = random.Range(0, movable);
      for (auto* b : pawnButtons_)
        if (pressable(b) && pick-- == 0) {
          b->Press();
          break;
        }
    }
    pending_ = Pending::None;
  }

 private:
  enum class Pending { None, Roll, Move };
  Pending pending_ = Pending::None;
  bool skip_ = false;
  double at_ = 0;

  // The local seat's dice and pawn buttons, looked up again only when the seat's objects or
  // the scene change (pawns and dice live as long as their scene).
  const PlayerObject* seat_ = nullptr;
  const eng::GameObject* diceObject_ = nullptr;
  std::vector<eng::GameObject*> pawnObjects_;
  int scene_ = -1;
  GameDiceController* dice_ = nullptr;
  std::vector<eng::Button*> pawnButtons_;

  static bool pressable(eng::Button* b) { return b && b->interactable && b->isActiveAndEnabled(); }

  void refreshReferences(const PlayerObject& me) {
    if (seat_ == &me && scene_ == device().sceneLoadCount() && diceObject_ == me.dice && pawnObjects_ == me.pawns) return;
    seat_ = &me;
    scene_ = device().sceneLoadCount();
    diceObject_ = me.dice;
    pawnObjects_ = me.pawns;
    dice_ = me.dice ? me.dice->GetComponent<GameDiceController>() : nullptr;
    pawnButtons_.clear();
    for (auto* p : me.pawns)
      if (auto* pc = p ? p->GetComponent<LudoPawnController>() : nullptr) pawnButtons_.push_back(pc->button());
  }
};

// What the simulation itself needs to hear from the room over the network.
class SimListener : public svc::IRealtimeListener {
 public:
  bool joinFailed = false;
  std::set<int> ready;            // members that have filled their roster
  std::set<int> done;             // members whose match is over
  std::vector<std::string> left;  // members that left the room
  void OnJoinRoomFailed(const std::string&, const std::string&) override { joinFailed = true; }
  void OnEvent(uint8_t code, const json&, int sender) override;
  void OnPlayerLeftRoom(const svc::RoomMember& m) override { left.push_back(m.userId.empty() ? m.nickname : m.userId); }
};

// Sent by a device of a room spread over processes once its roster is filled, so that the first
// device starts only when nobody can miss the start. Outside the game's own event codes.
constexpr uint8_t kRosterReady = 230;
// Sent when the match is over on a device; no process leaves the room before every other one
// still there has said it too, so that an ordinary end is never taken for a member leaving.
constexpr uint8_t kMatchOver = 231;

void SimListener::OnEvent(uint8_t code, const json&, int sender) {
  if (code == kRosterReady) ready.insert(sender);
  if (code == kMatchOver) done.insert(sender);
}

struct SimDevice {
  SimListener listener;  // declared first: it outlives the device's realtime client
  int index = 0;         // the device's number in the room
  std::unique_ptr<eng::Device> device;
  std::string customId, id, token;
  bool newlyCreated = false;
  bool loggedIn = false, dataRead = false, tokenReady = false, failed = false;
  int coinsBefore = 0, coinsAfter = 0;
  bool coinsAfterRead = false;
  std::vector<json> log;
  std::vector<std::string> turnStates;
  std::vector<std::pair<int, int>> finishes;  // seat, place
  std::vector<std::string> disagreements;  // between the screen and the match model
  bool matchLogged = false;
  bool over = false;
  int turns = 0;
  std::string error;
};

int StartSquareOf(LudoPawnController* pawn) {
  if (!pawn || pawn->path.empty() || !pawn->path[0]) return -1;
  const auto& name = pawn->path[0]->gameObject()->name();  // "Square<k>"
  if (name.rfind("Square", 0) != 0) return -1;
  return std::atoi(name.c_str() + 6);
}

std::string BoardState() {
  auto& gm = GameManager::Instance();
  std::string s;
  for (auto& po : gm.match.playerObjects) {
    for (auto* p : po->pawns) {
      auto* pc = p ? p->GetComponent<LudoPawnController>() : nullptr;
      s += std::to_string(pc ? pc->currentPosition : -9);
      s += pc && pc->pawnInJoint ? "j," : ",";
    }
    s += "|";  // finishedPawns is counted by the deciding device only, so it is not compared
  }
  return s;
}

// The same text from the match model, which must agree with the board at every turn start.
std::string ModelState() {
  auto* m = match::Model();
  if (!m) return "no model";
  std::string s;
  for (int seat = 0; seat < m->seatCount(); ++seat) {
    for (int p = 0; p < model::kPawns; ++p) {
      s += std::to_string(m->pawn(seat, p).position);
      s += m->pawn(seat, p).partner >= 0 ? "j," : ",";
    }
    s += "|";
  }
  return s;
}

json MatchEvent(const SimOptions& o) {
  auto& gm = GameManager::Instance();
  // Each device turns the board so that its own colour sits bottom-left; numbering the track
  // from the first seat's start square makes the squares the same on every device.
  json seats = json::array();
  int origin = -1;
  for (auto& po : gm.match.playerObjects) {
    auto* pawn = po->pawns.empty() || !po->pawns[0] ? nullptr : po->pawns[0]->GetComponent<LudoPawnController>();
    int start = StartSquareOf(pawn);
    if (origin < 0) origin = start;
    int relative = start < 0 ? -1 : (start - origin + board_scene::kTrackSquares) % board_scene::kTrackSquares;
    seats.push_back({{"id", po->id}, {"bot", po->isBot}, {"start", relative}});
  }
  json prot = json::array();
  for (int sq = 0; sq < board_scene::kTrackSquares; ++sq)
    if (board_scene::IsProtected(sq)) prot.push_back(sq);
  json protHome = json::array();
  for (int k = 0; k < board_scene::kHomeSquares; ++k)
    if (board_scene::IsProtected(board_scene::HomeSquare(0, k))) protHome.push_back(board_scene::kTrackSquares - 1 + k);
  return {{"event", "match"},
          {"mode", ToString(o.mode)},
          {"bid", o.bid},
          {"first", gm.roster.firstPlayerInGame},
          {"seats", seats},
          {"protected", prot},
          {"protected_home", protHome}};
}

void Observe(SimDevice& sd, const SimOptions& o, int n) {
  auto& obs = MatchObserver::Of(*sd.device);
  SimDevice* d = &sd;
  obs.onTurn = [d, o, n](int seat) {
    if (!d->matchLogged) {
      d->log.push_back(MatchEvent(o));
      d->matchLogged = true;
    }
    ++d->turns;
    if (o.progress) {
      std::fprintf(stderr, "parvani-sim: match %d device %d account %s turn %d\n", n, d->index, d->id.c_str(), d->turns);
      std::fflush(stderr);
    }
    std::string board = BoardState();
    if (std::string model = ModelState(); model != board && d->disagreements.size() < 20)
      d->disagreements.push_back("turn " + std::to_string(d->turns) + ": board " + board + " model " + model);
    d->turnStates.push_back(std::to_string(seat) + ":" + board);
    d->log.push_back({{"event", "turn"}, {"seat", seat}});
  };
  obs.onRoll = [d](int seat, int value) { d->log.push_back({{"event", "roll"}, {"seat", seat}, {"value", value}}); };
  obs.onMove = [d](int seat, int pawn, int from, int to) {
    d->log.push_back({{"event", "move"}, {"seat", seat}, {"pawn", pawn}, {"from", from}, {"to", to}});
  };
  obs.onCapture = [d](int seat, int pawn) { d->log.push_back({{"event", "capture"}, {"seat", seat}, {"pawn", pawn}}); };
  obs.onJoint = [d](int seat, int a, int b) { d->log.push_back({{"event", "joint"}, {"seat", seat}, {"pawns", {a, b}}}); };
  obs.onSplit = [d](int seat, int a, int b) { d->log.push_back({{"event", "split"}, {"seat", seat}, {"pawns", {a, b}}}); };
  obs.onTimeout = [d](int seat) { d->log.push_back({{"event", "timeout"}, {"seat", seat}}); };
  obs.onFinish = [d](int seat, int place) {
    d->finishes.emplace_back(seat, place);
    d->log.push_back({{"event", "finish"}, {"seat", seat}, {"place", place}});
  };
  obs.onMatchOver = [d] { d->over = true; };
  obs.onModelDisagrees = [d](const std::string& what) {
    if (d->disagreements.size() < 20) d->disagreements.push_back("turn " + std::to_string(d->turns) + ": " + what);
  };
}

std::string Digest(const SimDevice& sd) {
  std::string text;
  for (auto& t : sd.turnStates) text += t + "\n";
  for (auto& [seat, place] : sd.finishes) text += "finish " + std::to_string(seat) + ":" + std::to_string(place) + "\n";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

}  // namespace

Simulation::Simulation(SimOptions options) : options_(std::move(options)) {
  if (!options_.server.empty()) {
    auto http = client::ParseServerAddress(options_.server);
    if (!http) {
      error_ = "not a server address (HOST:PORT): " + options_.server;
      return;
    }
    auto found = client::DiscoverServices(*http, 5.0, &error_);
    if (!found) {
      error_ = "no services at " + options_.server + ": " + error_;
      return;
    }
    error_.clear();
    endpoint_ = std::make_unique<client::NetworkEndpoint>(*found);
    return;
  }
  srv::CoreSettings s;
  s.realtimeAppId = StaticStrings::PhotonAppID();
  s.chatAppId = StaticStrings::PhotonChatID();
  s.tokenSecret = "simulation-secret-" + std::to_string(options_.seed);
  // Seats are ordered by account ID, so the same seed must give the same IDs.
  auto ids = std::make_shared<eng::Random>(Mix(options_.seed, 0xacc0));
  s.newAccountId = [ids] {
    static const char* hex = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 16; ++i) id += hex[ids->Range(0, 16)];
    return id;
  };
  cores_ = std::make_unique<srv::ServiceCores>(s);
  services_ = std::make_unique<client::InProcessServices>(*cores_);
}

Simulation::~Simulation() = default;

MatchResult Simulation::RunMatch(int n) {
  using Clock = std::chrono::steady_clock;
  const auto& o = options_;
  const bool network = endpoint_ != nullptr;
  const bool spread = network && o.device >= 0;  // one device of a room spread over processes
  MatchResult r;
  r.seed = o.seed;
  r.mode = ToString(o.mode);
  r.seats = o.seats;
  r.humans = o.humans;
  r.device = spread ? o.device : -1;
  if (!error_.empty()) {
    r.failure = error_;
    return r;
  }
  if (!network && !cores_) {
    r.failure = "no services";
    return r;
  }

  std::vector<std::unique_ptr<SimDevice>> devs;
  for (int i = 0; i < o.humans; ++i) {
    if (spread && i != o.device) continue;
    auto sd = std::make_unique<SimDevice>();
    sd->index = i;
    eng::DeviceOptions dopt;
    dopt.name = "device-" + std::to_string(i);
    dopt.seed = Mix(Mix(o.seed, uint64_t(n)), uint64_t(i));
    sd->device = std::make_unique<eng::Device>(dopt);
    sd->customId = "sim-" + std::to_string(o.seed) + "-" + std::to_string(i);
    devs.push_back(std::move(sd));
  }
  const bool first = devs[0]->index == 0;  // this process has the device that makes the room

  double clock = 0;
  // Over the network every frame takes at least frameSeconds / pace of wall time, so that the
  // virtual clock never runs away from answers still on their way.
  const auto minFrame = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(o.frameSeconds / std::max(o.pace, 0.01)));
  auto frameEnd = Clock::now();
  auto step = [&] {
    for (auto& sd : devs) sd->device->Frame(o.frameSeconds);
    clock += o.frameSeconds;
    if (!network) return;
    auto now = Clock::now();
    if (now < frameEnd + minFrame) {
      std::this_thread::sleep_until(frameEnd + minFrame);
      frameEnd += minFrame;
    } else {
      frameEnd = now;
    }
  };
  // Waits of setup steps are bounded in virtual seconds in-process and in wall seconds over
  // the network; the match itself always in virtual seconds.
  auto runUntil = [&](const std::function<bool()>& done, double seconds, bool virtualLimit = false) {
    double until = clock + seconds;
    auto wallUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
      if ((network && !virtualLimit) ? Clock::now() >= wallUntil : clock >= until) return false;
      step();
    }
    return true;
  };
  auto fail = [&](const std::string& why) {
    r.failure = why;
    return r;
  };

  // Set the devices up: services, the long-lived objects, the scenes, the simulated person.
  for (auto& sd : devs) {
    auto& d = *sd->device;
    eng::DeviceScope scope(d);
    if (network) {
      client::ConnectNetwork(d, *endpoint_);
      auto& s = svc::DeviceServices(d);
      s.backend->SetTitleId(endpoint_->backendTitle.empty() ? StaticStrings::PlayFabTitleID() : endpoint_->backendTitle);
      s.realtime->AddListener(&sd->listener);
    } else {
      services_->Connect(d);
    }
    Observe(*sd, o, n);
    {
      eng::BuildScope build(d);
      auto* holder = d.CreateObject("StaticGameVariablesContainer");
      holder->AddComponent<StaticGameVariablesController>();
      holder->DontDestroyOnLoad();
      auto* hub = d.CreateObject("PlayFabManager");
      hub->AddComponent<PlayFabManager>();
      auto* person = d.CreateObject("SimHuman");
      auto* h = person->AddComponent<SimHuman>();
      h->random.Seed(Mix(d.random().NextU64(), 7));
      h->timeoutChance = o.timeoutChance;
      person->DontDestroyOnLoad();
    }
    game_scene::RegisterGameScene(d);
    d.RegisterScene("MenuScene", [](eng::Device&) {});
  }

  // Log in, read the record, get the realtime token.
  for (auto& sd : devs) {
    eng::DeviceScope scope(*sd->device);
    auto backend = svc::DeviceServices(*sd->device).backend;
    SimDevice* p = sd.get();
    svc::LoginWithCustomIDRequest req;
    req.CustomId = sd->customId;
    req.CreateAccount = true;
    backend->LoginWithCustomID(
        req,
        [p](const svc::LoginResult& res) {
          p->id = res.PlayFabId;
          p->newlyCreated = res.NewlyCreated;
          p->loggedIn = true;
        },
        [p](const svc::BackendError& e) {
          p->failed = true;
          p->error = "login: " + e.GenerateErrorReport();
        });
  }
  if (!runUntil([&] {
        for (auto& sd : devs)
          if (!sd->loggedIn && !sd->failed) return false;
        return true;
      }, 10))
    return fail("login timed out");
  for (auto& sd : devs)
    if (sd->failed) return fail(sd->error);
  r.id = spread ? devs[0]->id : std::string();

  for (auto& sd : devs) {
    eng::DeviceScope scope(*sd->device);
    auto& gm = GameManager::Instance();
    gm.refs.playfabManager->PlayFabId = sd->id;
    if (sd->newlyCreated) {
      MyPlayerData::DataMap part;
      for (auto& [k, v] : MyPlayerData::InitialUserDataPart1(false)) part[k] = v;
      for (auto& [k, v] : MyPlayerData::InitialUserDataPart2(false)) part[k] = v;
      part[MyPlayerData::PlayerName] = "Sim" + std::to_string(sd->index);
      gm.local.myPlayerData.UpdateUserData(part);
    }
    SimDevice* p = sd.get();
    gm.refs.playfabManager->getPlayerDataRequest([p] {
      p->coinsBefore = GameManager::Instance().local.myPlayerData.GetCoins();
      p->dataRead = true;
    });
    svc::GetServiceTokenRequest treq;
    treq.AppId = StaticStrings::PhotonAppID();
    svc::DeviceServices(*sd->device)
        .backend->GetServiceToken(
            treq,
            [p](const svc::ServiceTokenResult& t) {
              p->token = t.Token;
              p->tokenReady = true;
            },
            [p](const svc::BackendError& e) {
              p->failed = true;
              p->error = "token: " + e.GenerateErrorReport();
            });
  }
  if (!runUntil([&] {
        for (auto& sd : devs)
          if ((!sd->dataRead || !sd->tokenReady) && !sd->failed) return false;
        return true;
      }, 10))
    return fail("record or token timed out");
  for (auto& sd : devs)
    if (sd->failed) return fail(sd->error);

  // Connect to the realtime service.
  for (auto& sd : devs) {
    eng::DeviceScope scope(*sd->device);
    auto rt = svc::DeviceServices(*sd->device).realtime;
    svc::RealtimeAuthValues auth;
    auth.userId = sd->id;
    auth.AddAuthParameter("username", sd->id);
    auth.AddAuthParameter("Token", sd->token);
    rt->SetAuthValues(auth);
    rt->SetNickName(sd->id);
    rt->Connect({StaticStrings::PhotonAppID(), StaticStrings::Settings().PhotonAppVersion});
  }
  auto rtOf = [](SimDevice& sd) { return svc::DeviceServices(*sd.device).realtime; };
  if (!runUntil([&] {
        for (auto& sd : devs)
          if (rtOf(*sd)->State() != svc::RealtimeState::ConnectedToMaster) return false;
        return true;
      }, 10))
    return fail("realtime connection timed out");

  // One room for every device: the first makes it with the match key, the bot string and the
  // first seat; the others join it by name.
  std::string roomName = "sim-" + std::to_string(o.seed) + "-" + std::to_string(n);
  std::string botString;
  if (first) {
    auto& d0 = *devs[0]->device;
    eng::DeviceScope scope(d0);
    botString = botmoves::generateBotMoves(d0.random(), GameManager::Instance().match.playerTime);
    int firstSeat = d0.random().Range(0, o.seats);
    svc::RoomOptions ro;
    ro.maxPlayers = o.seats;
    MyGameType type = o.seats == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
    ro.customRoomProperties = {{"m", ToString(o.mode) + ToString(type) + std::to_string(o.bid)},
                               {"bt", botString},
                               {"fp", firstSeat}};
    ro.customRoomPropertiesForLobby = {"m"};
    rtOf(*devs[0])->CreateRoom(roomName, ro);
    if (!runUntil([&] { return rtOf(*devs[0])->InRoom(); }, 10)) return fail("room creation timed out");
  }
  if (!spread) {
    for (size_t i = 1; i < devs.size(); ++i) {
      eng::DeviceScope scope(*devs[i]->device);
      rtOf(*devs[i])->JoinRoom(roomName);
    }
  } else if (!first) {
    // The room is made by another process, maybe not yet: ask again until it is there.
    auto& sd = *devs[0];
    auto rt = rtOf(sd);
    bool joined = runUntil(
        [&] {
          if (rt->InRoom()) return true;
          if (rt->State() == svc::RealtimeState::ConnectedToMaster) {
            sd.listener.joinFailed = false;
            eng::DeviceScope scope(*sd.device);
            rt->JoinRoom(roomName);
            // A refusal brings the client back to the master; wait a moment before asking again.
            runUntil([&] { return rt->InRoom() || sd.listener.joinFailed; }, 5);
            if (!rt->InRoom()) runUntil([] { return false; }, 0.25);
          }
          return rt->InRoom();
        },
        30);
    if (!joined) return fail("room " + roomName + " not found");
  }
  if (!runUntil([&] {
        for (auto& sd : devs) {
          auto rt = rtOf(*sd);
          if (!rt->InRoom() || rt->CurrentRoom()->playerCount() != o.humans) return false;
        }
        return true;
      }, spread ? 30 : 10))
    return fail("joining the room timed out");

  // Every device fills its roster from the room: the other humans in order of entry, then bots.
  for (auto& sdp : devs) {
    auto& sd = *sdp;
    auto& d = *sd.device;
    eng::DeviceScope scope(d);
    auto& gm = GameManager::Instance();
    gm.resetAllData();
    gm.choice.type = o.seats == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
    gm.choice.mode = o.mode;
    gm.choice.payoutCoins = o.bid;
    gm.choice.requiredPlayers = o.seats;
    gm.choice.roomOwner = sd.index == 0;
    const auto* room = rtOf(sd)->CurrentRoom();
    int slot = 0;
    for (auto& m : room->members)
      if (m.nickname != sd.id && slot < o.seats - 1) {
        gm.roster.opponentsIDs[size_t(slot)] = m.nickname;
        gm.roster.opponentsNames[size_t(slot)] = m.nickname;
        ++slot;
      }
    gm.roster.currentPlayersCount = room->playerCount();
    for (; slot < o.seats - 1; ++slot) {
      gm.roster.opponentsIDs[size_t(slot)] = "_BOT" + std::to_string(slot);
      gm.roster.opponentsNames[size_t(slot)] = "Guest" + std::to_string(d.random().Range(100000, 999999));
    }
    std::string bt = room->customProperties.value("bt", std::string());
    botmoves::extractBotMoves(bt);
    gm.roster.firstPlayerInGame = room->customProperties.value("fp", 0);
  }

  // The first device starts the match; the others load it when the start event arrives.
  if (spread && !first) {
    eng::DeviceScope scope(*devs[0]->device);
    rtOf(*devs[0])->RaiseEvent(kRosterReady, devs[0]->index);
  }
  if (first) {
    if (spread && !runUntil([&] { return int(devs[0]->listener.ready.size()) >= o.humans - 1; }, 30))
      return fail("the other devices did not get ready");
    eng::DeviceScope scope(*devs[0]->device);
    rtOf(*devs[0])->RaiseEvent(uint8_t(EnumPhoton::StartGame), json(nullptr));
    GameManager::Instance().refs.playfabManager->LoadGameScene();
  } else if (!runUntil(
                 [&] {
                   eng::DeviceScope scope(*devs[0]->device);
                   return GameManager::Instance().roster.gameSceneStarted;
                 },
                 30)) {
    return fail("the match did not start");
  }
  for (auto& sd : devs) sd->listener.left.clear();  // only leaving during the match counts
  double started = clock;
  bool finished = runUntil([&] {
    for (auto& sd : devs)
      if (!sd->over) return false;
    return true;
  }, o.maxVirtualSeconds, true);
  // Who left during the match: taken now, before the others go away.
  std::vector<std::string> leftDuringMatch = devs[0]->listener.left;
  if (spread && finished) {
    auto rt = rtOf(*devs[0]);
    rt->RaiseEvent(kMatchOver, devs[0]->index);
    rt->SendOutgoingCommands();
    // The others still in the room: wait (bounded) until each of them has finished too.
    runUntil([&] {
      const auto* room = rt->CurrentRoom();
      if (!room) return true;
      for (auto& m : room->members)
        if (m.actorNumber != rt->LocalActorNumber() && !devs[0]->listener.done.count(m.actorNumber)) return false;
      return true;
    }, 30);
  }
  r.virtualSeconds = clock - started;
  r.turns = devs[0]->turns;

  // Coins on the backend after the match.
  for (auto& sd : devs) {
    eng::DeviceScope scope(*sd->device);
    SimDevice* p = sd.get();
    svc::GetUserDataRequest req;
    req.PlayFabId = sd->id;
    svc::DeviceServices(*sd->device)
        .backend->GetUserData(
            req,
            [p](const svc::GetUserDataResult& res) {
              auto it = res.Data.find(MyPlayerData::CoinsKey);
              p->coinsAfter = it == res.Data.end() ? 0 : std::atoi(it->second.Value.c_str());
              p->coinsAfterRead = true;
            },
            [p](const svc::BackendError&) { p->coinsAfterRead = true; });
  }
  runUntil([&] {
    for (auto& sd : devs)
      if (!sd->coinsAfterRead) return false;
    return true;
  }, 10);
  for (auto& sd : devs) r.coins[sd->id] = sd->coinsAfter - sd->coinsBefore;

  // Ranking by the first device; agreement over every turn start and every finish.
  {
    eng::DeviceScope scope(*devs[0]->device);
    auto& gm = GameManager::Instance();
    auto finishes = devs[0]->finishes;
    std::stable_sort(finishes.begin(), finishes.end(), [](auto& a, auto& b) { return a.second < b.second; });
    for (auto& [seat, place] : finishes)
      if (seat >= 0 && seat < int(gm.match.playerObjects.size()))
        r.ranking.push_back(gm.match.playerObjects[size_t(seat)]->id);
  }
  r.devicesAgree = finished;
  for (auto& sd : devs)
    if (sd->turnStates != devs[0]->turnStates || sd->finishes != devs[0]->finishes) r.devicesAgree = false;
  r.digest = Digest(*devs[0]);
  for (auto& sd : devs)
    for (auto& what : sd->disagreements) r.modelDisagreements.push_back("device " + std::to_string(sd->index) + " " + what);
  if (spread) r.left = leftDuringMatch;
  if (!finished) r.failure = "match did not end within " + std::to_string(int(o.maxVirtualSeconds)) + " virtual seconds";

  if (!o.logDir.empty()) {
    std::filesystem::create_directories(o.logDir);
    for (auto& sd : devs) {
      std::string base = "match-" + std::to_string(n) + "-device-" + std::to_string(sd->index);
      std::ofstream out(std::filesystem::path(o.logDir) / (base + ".jsonl"));
      for (auto& line : sd->log) out << line.dump() << "\n";
      if (o.deviceLogs) {
        std::ofstream dl(std::filesystem::path(o.logDir) / (base + ".log"));
        for (auto& line : sd->device->logLines()) dl << line << "\n";
      }
    }
  }
  return r;
}

std::string ToJsonLine(const MatchResult& r) {
  json coins = json::object();
  for (auto& [id, c] : r.coins) coins[id] = c;
  json j = {{"seed", r.seed},       {"mode", r.mode},   {"seats", r.seats},
            {"humans", r.humans},   {"turns", r.turns}, {"virtual_seconds", std::round(r.virtualSeconds * 1000) / 1000},
            {"ranking", r.ranking}, {"coins", coins},   {"devices_agree", r.devicesAgree}};
  if (r.device >= 0) {
    // One device of a room: its own view, compared with the other processes by the caller.
    j.erase("devices_agree");
    j["device"] = r.device;
    j["id"] = r.id;
    j["digest"] = r.digest;
    j["left"] = r.left;
  }
  j["model_agrees"] = r.modelDisagreements.empty();
  if (!r.modelDisagreements.empty()) j["model_disagreements"] = r.modelDisagreements;
  if (!r.failure.empty()) j["failure"] = r.failure;
  return j.dump();
}

}  // namespace sim
