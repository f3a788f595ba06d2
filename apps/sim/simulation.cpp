#include "apps/sim/records.h"
#include "apps/sim/simulation.h"

#include "apps/sim/sim_parts.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "accounts/StaticGameVariablesController.h"
#include "board/BotMoves.h"
#include "board/SeatDice.h"
#include "board/BoardSquare.h"
#include "board/BoardPawn.h"
#include "session/RoomEvents.h"
#include "match/GameManager.h"
#include "match/MatchSessionLink.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "platform/client/network_wiring.h"
#include "platform/client/service_wiring.h"
#include "platform/realtime/realtime_client.h"
#include "scenes/board/board_geometry.h"
#include "scenes/game/GameScene.h"
#include "services/backend.h"
#include "services/realtime.h"
#include "services/services.h"

namespace sim {

using json = nlohmann::json;

using namespace parts;

Simulation::Simulation(SimOptions options) : options_(std::move(options)) {
  if (!options_.server.empty()) {
    auto nodes = std::make_unique<std::vector<client::NetworkEndpoint>>();
    for (size_t from = 0; from <= options_.server.size();) {
      size_t comma = std::min(options_.server.find(',', from), options_.server.size());
      std::string address = options_.server.substr(from, comma - from);
      from = comma + 1;
      auto http = client::ParseServerAddress(address);
      if (!http || nodes->size() >= 16) {
        error_ = "not a server address (HOST:PORT[,HOST:PORT...], at most 16): " + options_.server;
        return;
      }
      auto found = client::DiscoverServices(*http, 5.0, &error_);
      if (!found) {
        error_ = "no services at " + address + ": " + error_;
        return;
      }
      error_.clear();
      nodes->push_back(*found);
    }
    endpoints_ = std::move(nodes);
    return;
  }
  srv::CoreSettings s;
  s.realtimeAppId = StaticStrings::RealtimeAppId();
  s.chatAppId = StaticStrings::ChatAppId();
  s.tokenSecret = "simulation-secret-" + std::to_string(options_.seed);
  // Seats are ordered by account ID, so the same seed must give the same IDs.
  auto ids = std::make_shared<eng::Random>(Mix(options_.seed, 0xacc0));
  s.newAccountId = [ids] {
    static const char* hex = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 16; ++i) id += hex[ids->Range(0, 16)];
    return id;
  };
  // The referee's dice and first seats from the seed too: the same options give the same run.
  auto dice = std::make_shared<eng::Random>(Mix(options_.seed, 0xd1ce));
  s.refereeRandom = [dice](size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) out += char(dice->Range(0, 256));
    return out;
  };
  s.newRoomName = [dice] {
    static const char* hex = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 32; ++i) name += hex[dice->Range(0, 16)];
    return name;
  };
  if (options_.dropDevice >= 0) {
    // A dropped seat waits for its device as on the server; the grace and the referee's clock
    // run on the virtual clock, ticked by every frame.
    coreClock_ = std::make_shared<double>(0);
    s.rejoinGraceSeconds = 90;
    s.refereeClock = [clock = coreClock_] { return *clock; };
  }
  cores_ = std::make_unique<srv::ServiceCores>(s);
  services_ = std::make_unique<client::InProcessServices>(*cores_);
}

Simulation::~Simulation() = default;

namespace {

using Clock = std::chrono::steady_clock;

// Every entry of `part` appears in `whole`, in the same order.
bool InOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (auto& p : part) {
    while (at < whole.size() && whole[at] != p) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

// One match of simulated devices, from their set-up to the result, in the order it runs.
class MatchRun {
 public:
  MatchRun(const SimOptions& o, const std::vector<client::NetworkEndpoint>* endpoints, client::InProcessServices* services, int n,
           std::shared_ptr<double> coreClock = nullptr)
      : o(o), n(n), endpoints(endpoints), services(services), network(endpoints != nullptr), spread(network && o.device >= 0),
        coreClock(std::move(coreClock)) {
    r.seed = o.seed;
    r.mode = ToString(o.mode);
    r.seats = o.seats;
    r.humans = o.humans;
    r.device = spread ? o.device : -1;
  }

  MatchResult Run() {
    makeDevices();
    setUpDevices();
    if (!logIn() || !readRecordsAndTokens() || !connectRealtime() || !meetInRoom()) return r;
    fillRosters();
    if (!startMatch()) return r;
    bool finished = playToEnd();
    readCoins();
    collectResult(finished);
    WriteLogs(devs, o, n);
    return r;
  }

 private:
  const SimOptions& o;
  const int n;
  const std::vector<client::NetworkEndpoint>* endpoints;
  client::InProcessServices* services;
  const bool network;
  const bool spread;  // one device of a room spread over processes
  std::shared_ptr<double> coreClock;  // in-process with a drop: the rooms core's clock
  MatchResult r;
  std::vector<std::unique_ptr<SimDevice>> devs;
  bool first = false;  // this process has the device that makes the room
  double clock = 0;
  Clock::time_point frameEnd = Clock::now();
  std::string roomName;
  std::vector<std::string> leftDuringMatch;
  double started = 0;  // the virtual time the match began

  bool fail(const std::string& why) {
    r.failure = why;
    return false;
  }
  auto rtOf(SimDevice& sd) { return svc::DeviceServices(*sd.device).realtime; }
  // One frame of every device on the virtual clock.
  void step() {
    dropTick();
    for (auto& sd : devs) {
      if (!sd->device) continue;  // ended, to start again
      if (sd->index != o.lagDevice) {
        sd->device->Frame(o.frameSeconds);
        continue;
      }
      // The lagging device falls behind to a lag that swings between none and lagSeconds over
      // 20 virtual seconds, so that it is now behind, now catching up: skipped frames while it
      // is ahead of that, two frames a step while it is further behind.
      double phase = std::fmod(clock, 20.0) / 20.0;
      double target = o.lagSeconds * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
      double behind = clock + o.frameSeconds - sd->deviceTime;
      int frames = behind < target ? 0 : behind > target + 2 * o.frameSeconds ? 2 : 1;
      for (int k = 0; k < frames; ++k) {
        sd->device->Frame(o.frameSeconds);
        sd->deviceTime += o.frameSeconds;
      }
    }
    clock += o.frameSeconds;
    if (coreClock && services) {
      *coreClock += o.frameSeconds;
      services->cores().rooms.tick(*coreClock);
    }
    if (!network) return;
    // Over the network every frame takes at least frameSeconds / pace of wall time, so that the
    // virtual clock never runs away from answers still on their way.
    PaceFrame(frameEnd, o.frameSeconds / std::max(o.pace, 0.01));
  }

  // Waits of setup steps are bounded in virtual seconds in-process and in wall seconds over
  // the network; the match itself always in virtual seconds.
  bool runUntil(const std::function<bool()>& done, double seconds, bool virtualLimit = false) {
    double until = clock + seconds;
    auto wallUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
      if ((network && !virtualLimit) ? Clock::now() >= wallUntil : clock >= until) return false;
      // What `done` looks at changes only in frames that are not idle, so passing over idle
      // frames (as far as the limit allows) is the same as stepping through them.
      if (int idle = idleFrames(until); idle > 0)
        skipFrames(idle);
      else
        step();
    }
    return true;
  }

  // Frames in which no device has anything due, as many as fit before the clock reaches `until`
  // (the loop above steps while the clock is short of it); 0 when frames are not passed over.
  int idleFrames(double until) {
    if (!o.skipIdleFrames || network || o.lagDevice >= 0 || o.dropDevice >= 0) return 0;
    int most = 1 << 20;
    for (auto& sd : devs) {
      if (most <= 0) break;
      most = std::min(most, sd->device->IdleFrames(o.frameSeconds, most));
    }
    int frames = 0;
    double c = clock;
    for (; frames < most && c < until; ++frames) c += o.frameSeconds;
    clockAfterSkip = c;
    return frames;
  }

  void skipFrames(int frames) {
    for (auto& sd : devs) sd->device->SkipIdleFrames(frames, o.frameSeconds);
    clock = clockAfterSkip;  // the clock after those frames, as idleFrames added it up
  }
  double clockAfterSkip = 0;

  // --- a dropped device (SimOptions::dropDevice)
  enum class Drop { Before, Away, Back, Done } drop_ = Drop::Before;
  int restartStage_ = 0;
  bool inMatch_ = false;
  bool dropping() const { return o.dropDevice >= 0 && inMatch_ && drop_ != Drop::Done; }
  SimDevice* dropped() {
    for (auto& sd : devs)
      if (sd->index == o.dropDevice) return sd.get();
    return nullptr;
  }
  // At dropAt the device's connection goes (or the device ends); dropFor later the network is
  // back (or the device starts again with the same profile and logs in).
  void dropTick() {
    SimDevice* sd = dropped();
    if (!sd || !dropping()) return;
    if (drop_ == Drop::Before && clock >= started + o.dropAt) {
      if (sd->over) {
        drop_ = Drop::Done;  // the match was over before the drop
        return;
      }
      drop_ = Drop::Away;
      sd->away = true;
      if (o.dropRestart) {
        sd->device.reset();
        return;
      }
      eng::DeviceScope scope(*sd->device);
      sd->device->internetReachability = eng::Reachability::NotReachable;
      if (auto* client = dynamic_cast<plat::RealtimeClient*>(rtOf(*sd).get())) client->DropConnection();
      return;
    }
    if (drop_ == Drop::Away && clock >= started + o.dropAt + o.dropFor) {
      drop_ = Drop::Back;
      if (!o.dropRestart) {
        sd->device->internetReachability = eng::Reachability::ViaLocalArea;
        return;
      }
      const int coinsBefore = sd->coinsBefore;
      sd->device = std::move(NewSimDevice(o, n, sd->index)->device);
      sd->loggedIn = sd->dataRead = sd->tokenReady = sd->failed = sd->newlyCreated = false;
      setUpDevice(*sd);
      beginLogin(*sd);
      sd->coinsBefore = coinsBefore;
      restartStage_ = 1;
    }
    if (drop_ == Drop::Back) {
      if (o.dropRestart) restartStep(*sd);
      if (sd->rejoined || sd->over) drop_ = Drop::Done;
      else if (gaveUp(*sd)) {
        drop_ = Drop::Done;
        sd->over = true;  // back in the menu: its match is over here
      }
    }
  }
  // The device that started again, one step of its login at a time while the others play.
  void restartStep(SimDevice& sd) {
    if (restartStage_ == 1 && sd.loggedIn) {
      const int coinsBefore = sd.coinsBefore;
      readRecordAndToken(sd);
      sd.coinsBefore = coinsBefore;
      restartStage_ = 2;
    } else if (restartStage_ == 2 && sd.tokenReady && sd.dataRead) {
      connect(sd);
      restartStage_ = 3;
    } else if (restartStage_ == 3 && rtOf(sd)->State() == svc::RealtimeState::ConnectedToMaster) {
      eng::DeviceScope scope(*sd.device);
      auto* hub = GameManager::Instance().refs.onlineHub;
      if (!hub || !hub->RejoinHeldMatch()) sd.over = true;  // no seat held any more
      restartStage_ = 4;
    }
  }
  // The device is no longer trying to get back: not in the match scene and its hub not waiting.
  bool gaveUp(SimDevice& sd) {
    if (o.dropRestart && restartStage_ < 4) return false;
    eng::DeviceScope scope(*sd.device);
    auto& gm = GameManager::Instance();
    auto* hub = gm.refs.onlineHub;
    // A rebuilt match on its way (its players' names still being read) is not a giving up.
    return sd.device->activeScene() != game_scene::kSceneName && !gm.match.rejoined && (!hub || !hub->rejoining());
  }

  void makeDevices() {
    for (int i = 0; i < o.humans; ++i) {
      if (spread && i != o.device) continue;
      auto sd = NewSimDevice(o, n, i);
      sd->customId = "sim-" + std::to_string(o.seed) + "-" + std::to_string(i);
      devs.push_back(std::move(sd));
    }
    first = devs[0]->index == 0;
  }

  // Services, the long-lived objects, the scenes, the simulated person.
  void setUpDevices() {
    for (auto& sd : devs) setUpDevice(*sd);
  }
  void setUpDevice(SimDevice& sdr) {
    auto* sd = &sdr;
    {
      auto& d = *sd->device;
      eng::DeviceScope scope(d);
      if (network) {
        const client::NetworkEndpoint& endpoint = NodeOf(*endpoints, sd->index);
        client::ConnectNetwork(d, endpoint);
        auto& s = svc::DeviceServices(d);
        s.backend->SetTitleId(endpoint.backendTitle.empty() ? StaticStrings::BackendTitleId() : endpoint.backendTitle);
        s.realtime->AddListener(&sd->listener);
      } else {
        services->Connect(d);
      }
      Observe(*sd, o, n);
      {
        eng::BuildScope build(d);
        StaticGameVariablesController::Create(d);
        auto* hub = d.CreateObject("OnlineHub");
        hub->AddComponent<OnlineHub>();
        auto* person = d.CreateObject("SimHuman");
        auto* h = person->AddComponent<SimHuman>();
        h->random.Seed(Mix(d.random().NextU64(), 7));
        h->timeoutChance = o.timeoutChance;
        person->DontDestroyOnLoad();
      }
      game_scene::RegisterGameScene(d);
      d.RegisterScene("MenuScene", [](eng::Device&) {});
      d.RegisterScene("LoginSplash", [](eng::Device&) {});
    }
  }

  // Log in, then read the record and get the realtime token.
  bool logIn() {
    for (auto& sd : devs) beginLogin(*sd);
    if (!runUntil([&] {
          for (auto& sd : devs)
            if (!sd->loggedIn && !sd->failed) return false;
          return true;
        }, 10))
      return fail("login timed out");
    for (auto& sd : devs)
      if (sd->failed) return fail(sd->error);
    r.id = spread ? devs[0]->id : std::string();
    return true;
  }

  void beginLogin(SimDevice& sdr) {
    auto* sd = &sdr;
    {
      eng::DeviceScope scope(*sd->device);
      auto backend = svc::DeviceServices(*sd->device).backend;
      SimDevice* p = sd;
      svc::LoginWithCustomIDRequest req;
      req.CustomId = sd->customId;
      req.CreateAccount = true;
      backend->LoginWithCustomID(
          req,
          [p](const svc::LoginResult& res) {
            p->id = res.AccountId;
            p->newlyCreated = res.NewlyCreated;
            p->loggedIn = true;
          },
          [p](const svc::BackendError& e) {
            p->failed = true;
            p->error = "login: " + e.GenerateErrorReport();
          });
    }
  }

  bool readRecordsAndTokens() {
    // In-process the simulated players can pay any bid: what a table costs them is granted
    // before their purse is read (over the network they have what the server gave them).
    if (services && o.bid > 0)
      for (auto& sd : devs)
        services->cores().backend.grantCoins(sd->id, o.bid, "sim:" + std::to_string(o.seed) + ":" + std::to_string(n) + ":" + sd->id);
    for (auto& sd : devs) readRecordAndToken(*sd);
    if (!runUntil([&] {
          for (auto& sd : devs)
            if ((!sd->dataRead || !sd->tokenReady) && !sd->failed) return false;
          return true;
        }, 10))
      return fail("record or token timed out");
    for (auto& sd : devs)
      if (sd->failed) return fail(sd->error);
    return true;
  }

  void readRecordAndToken(SimDevice& sdr) {
    auto* sd = &sdr;
    {
      eng::DeviceScope scope(*sd->device);
      auto& gm = GameManager::Instance();
      gm.refs.onlineHub->AccountId = sd->id;
      if (sd->newlyCreated) {
        MyPlayerData::DataMap part;
        for (auto& [k, v] : MyPlayerData::InitialUserDataPart1(false)) part[k] = v;
        for (auto& [k, v] : MyPlayerData::InitialUserDataPart2(false)) part[k] = v;
        part[MyPlayerData::PlayerName] = "Sim" + std::to_string(sd->index);
        gm.local.myPlayerData.UpdateUserData(part);
      }
      SimDevice* p = sd;
      gm.refs.onlineHub->getPlayerDataRequest([p] {
        p->coinsBefore = GameManager::Instance().local.myPlayerData.GetCoins();
        p->dataRead = true;
      });
      svc::GetServiceTokenRequest treq;
      treq.AppId = StaticStrings::RealtimeAppId();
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
  }

  bool connectRealtime() {
    for (auto& sd : devs) connect(*sd);
    if (!runUntil([&] {
          for (auto& sd : devs)
            if (rtOf(*sd)->State() != svc::RealtimeState::ConnectedToMaster) return false;
          return true;
        }, 10))
      return fail("realtime connection timed out");
    return true;
  }

  void connect(SimDevice& sdr) {
    auto* sd = &sdr;
    {
      eng::DeviceScope scope(*sd->device);
      auto rt = svc::DeviceServices(*sd->device).realtime;
      svc::RealtimeAuthValues auth;
      auth.userId = sd->id;
      auth.AddAuthParameter("username", sd->id);
      auth.AddAuthParameter("Token", sd->token);
      rt->SetAuthValues(auth);
      rt->SetNickName(sd->id);
      rt->Connect({StaticStrings::RealtimeAppId(), StaticStrings::Settings().RealtimeAppVersion});
    }
  }

  // One room for every device: the first makes it with the match key, the bot string and the
  // first seat; the others join it by name.
  bool meetInRoom() {
    roomName = "sim-" + std::to_string(o.seed) + "-" + std::to_string(n);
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
    return true;
  }

  // Every device fills its roster from the room: the other humans in order of entry, then bots.
  void fillRosters() {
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
  }

  // The first device starts the match; the others load it when the start event arrives.
  bool startMatch() {
    if (spread && !first) {
      eng::DeviceScope scope(*devs[0]->device);
      rtOf(*devs[0])->RaiseEvent(kRosterReady, devs[0]->index);
    }
    if (first) {
      if (spread && !runUntil([&] { return int(devs[0]->listener.ready.size()) >= o.humans - 1; }, 30))
        return fail("the other devices did not get ready");
      eng::DeviceScope scope(*devs[0]->device);
      // As the game does: nobody else comes once the match starts.
      rtOf(*devs[0])->SetRoomOpen(false);
      rtOf(*devs[0])->SetRoomVisible(false);
      rtOf(*devs[0])->RaiseEvent(uint8_t(session::Code::StartGame), json(nullptr));
      GameManager::Instance().refs.onlineHub->LoadGameScene();
    } else if (!runUntil(
                   [&] {
                     eng::DeviceScope scope(*devs[0]->device);
                     return GameManager::Instance().roster.gameSceneStarted;
                   },
                   30)) {
      return fail("the match did not start");
    }
    return true;
  }

  // Plays until every device's match is over (bounded in virtual seconds); false when it did not end.
  bool playToEnd() {
    for (auto& sd : devs) sd->listener.left.clear();  // only leaving during the match counts
    started = clock;
    inMatch_ = true;
    bool finished = runUntil([&] {
      for (auto& sd : devs)
        if (!sd->over) return false;
      return true;
    }, o.maxVirtualSeconds, true);
    inMatch_ = false;
    // Who left during the match: taken now, before the others go away.
    leftDuringMatch = devs[0]->listener.left;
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
    return finished;
  }

  // Coins on the backend after the match.
  void readCoins() {
    for (auto& sd : devs) {
      AskCoinsAfter(*sd);
    }
    runUntil([&] {
      for (auto& sd : devs)
        if (!sd->coinsAfterRead) return false;
      return true;
    }, 10);
    for (auto& sd : devs) r.coins[sd->id] = sd->coinsAfter - sd->coinsBefore;
  }

  // Ranking by the first device; agreement over every turn start and every finish.
  bool finished_ = false;
  void collectResult(bool finished) {
    finished_ = finished;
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
    // A dropped device saw only part of the turns: every turn start it saw must be one of the
    // others', in the same order, and the places the same.
    SimDevice* ref = devs[0].get();
    for (auto& sd : devs)
      if (sd->index != o.dropDevice) {
        ref = sd.get();
        break;
      }
    for (auto& sd : devs) {
      bool part = sd->index == o.dropDevice && drop_ != Drop::Before;
      // One that did not come back in time left the match; the others played it on.
      if (part && !sd->rejoined) continue;
      bool same = part ? InOrderWithin(sd->turnStates, ref->turnStates) : sd->turnStates == ref->turnStates;
      if (!same || sd->finishes != ref->finishes) r.devicesAgree = false;
    }
    if (SimDevice* sd = dropped(); sd && drop_ != Drop::Before) r.rejoined = sd->rejoined;
    r.digest = Digest(*ref);
    for (auto& sd : devs)
      for (auto& what : sd->disagreements) r.modelDisagreements.push_back("device " + std::to_string(sd->index) + " " + what);
    if (spread) r.left = leftDuringMatch;
    if (!finished) r.failure = "match did not end within " + std::to_string(int(o.maxVirtualSeconds)) + " virtual seconds";
    fetchRecord();
  }

  // The referee's record of the match, as the server gives it to one of its members.
  void fetchRecord() {
    if (roomName.empty() || !finished_) return;
    auto wait = [&](const std::function<bool()>& done) { runUntil(done, 10); };
    auto record = FetchRecord(*devs[0]->device, roomName, wait);
    TakeRecord(r, record, roomName, o.recordsDir);
    if (!record || spread) return;
    std::vector<std::pair<eng::Device*, std::string>> players;
    for (auto& sd : devs) players.push_back({sd->device.get(), sd->id});
    CheckLedgers(r, *record, o.bid, players, wait);
  }
};

}  // namespace

MatchResult Simulation::RunMatch(int n) {
  if (!error_.empty() || (!endpoints_ && !cores_)) {
    MatchResult r;
    r.seed = options_.seed;
    r.mode = ToString(options_.mode);
    r.seats = options_.seats;
    r.humans = options_.humans;
    r.device = endpoints_ && options_.device >= 0 ? options_.device : -1;
    r.failure = !error_.empty() ? error_ : "no services";
    return r;
  }
  return MatchRun(options_, endpoints_.get(), services_.get(), n, coreClock_).Run();
}

std::string ToJsonLine(const MatchResult& r) {
  json coins = json::object();
  for (auto& [id, c] : r.coins) coins[id] = c;
  json j = {{"seed", r.seed},       {"mode", r.mode},   {"seats", r.seats},
            {"humans", r.humans},   {"turns", r.turns}, {"virtual_seconds", std::round(r.virtualSeconds * 1000) / 1000},
            {"ranking", r.ranking}, {"coins", coins},   {"devices_agree", r.devicesAgree}};
  if (r.fair) j["fair"] = *r.fair;
  if (r.fair && !*r.fair) j["unfair"] = r.unfair;
  if (r.ledgerAgrees) j["ledger_agrees"] = *r.ledgerAgrees;
  if (r.rejoined) j["rejoined"] = *r.rejoined;
  if (r.ledgerAgrees && !*r.ledgerAgrees) j["ledger_mismatch"] = r.ledgerMismatch;
  if (r.device >= 0) {
    // One device of a room: its own view, compared with the other processes by the caller.
    j.erase("devices_agree");
    j["device"] = r.device;
    j["id"] = r.id;
    j["digest"] = r.digest;
    j["left"] = r.left;
  }
  if (r.road) {
    j["room"] = r.room;
    j["bots"] = r.bots;
    j["scenes"] = r.scenes;
    if (r.friends) j["invitations"] = r.invitations;
  }
  j["model_agrees"] = r.modelDisagreements.empty();
  if (!r.modelDisagreements.empty()) j["model_disagreements"] = r.modelDisagreements;
  if (!r.failure.empty()) j["failure"] = r.failure;
  return j.dump();
}

}  // namespace sim
