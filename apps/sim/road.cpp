// The road through the screens: every device starts at the login scene, logs in as a new guest,
// opens the table of its kind in the menu, chooses the variant and the bid in the configuration
// window and presses "Play" (or, in a private room, one device creates it and the others type
// its code, or accept its invitation when they are its friends), plays, leaves from the finish window and is back in the menu. Every step presses
// the buttons a person would press.
#include <algorithm>
#include <chrono>

#include "apps/sim/friends_road.h"
#include "apps/sim/sim_parts.h"
#include "apps/sim/records.h"
#include "apps/sim/simulation.h"
#include "match/GameManager.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "platform/client/network_wiring.h"
#include "platform/client/service_wiring.h"
#include "platform/engine/input.h"
#include "platform/engine/memory_store.h"
#include "scenes/game/GameScene.h"
#include "scenes/login/LoginSplash.h"
#include "scenes/menu/MenuScene.h"
#include "services/backend.h"
#include "services/realtime.h"
#include "services/services.h"

namespace sim {

using namespace parts;

namespace {

const std::string kGuestButton = "Canvas/LoginCanvas/LoginPanel/GuestLoginButton";
const std::string kTables = "MenuCanvas/MenuButtons/";
const std::string kConfig = "MenuCanvas/GameConfiguration/";
const std::string kScreen = "MenuCanvas/MatchPlayers/Canvas/";
const std::string kLeave = "Canvas/FinishWindow/Window/Panel/Leave";

// The road's steps, in order.
enum Stage { AtLogin, ToMenu, InMenu, WaitForCode, WaitForInvite, Waiting, Playing, Over, BackToMenu, Done };

GameManager& GM(eng::Device& d) { return d.Singleton<GameManager>(); }

int BidIndex(int bid) {
  for (size_t i = 0; i < StaticStrings::bidValues.size(); ++i)
    if (StaticStrings::bidValues[i] == bid) return int(i);
  return -1;
}

const char* VariantName(MyGameMode m) { return m == MyGameMode::Quick ? "Quick" : m == MyGameMode::Master ? "Master" : "Classic"; }

using Clock = std::chrono::steady_clock;

// One match along the road, from new guests at the login scene back to the menu, in the order
// it runs. Each frame moves every device on by what its screen shows now.
class RoadRun {
 public:
  RoadRun(const SimOptions& o, const std::vector<client::NetworkEndpoint>* endpoints, client::InProcessServices* services, int n,
          const std::string& setupError)
      : o(o), n(n), setupError(setupError), endpoints(endpoints), services(services), network(endpoints != nullptr),
        spread(network && o.device >= 0), privateRoom(o.privateRoom || o.friends) {
    r.seed = o.seed;
    r.mode = ToString(o.mode);
    r.seats = o.seats;
    r.humans = o.humans;
    r.device = spread ? o.device : -1;
    r.road = true;
    r.friends = o.friends;
  }

  MatchResult Run() {
    if (!checkOptions()) return r;
    makeDevices();
    setUpDevices();
    std::string failure = travel();
    readCoins();
    collectResult(failure);
    WriteLogs(devs, o, n);
    for (auto& sd : devs)
      if (network) rt(*sd)->RemoveListener(&sd->listener);
    return r;
  }

 private:
  const SimOptions& o;
  const int n;
  const std::string& setupError;  // the simulation could not reach its services
  const std::vector<client::NetworkEndpoint>* endpoints;
  client::InProcessServices* services;
  const bool network;
  const bool spread;  // one device of a room spread over processes
  const bool privateRoom;
  MatchResult r;
  int bidIndex = -1;
  std::vector<std::unique_ptr<SimDevice>> devs;
  SimDevice* creator = nullptr;  // in a private room, the device that makes it
  double clock = 0;
  bool matchPace = false;  // over the network the match runs at `pace`, the road before it in wall time
  Clock::time_point frameEnd = Clock::now();
  bool started = false;
  double startedAt = 0;
  FriendsRoad friendsRoad;
  bool befriended = false;

  static svc::IRealtime* rt(SimDevice& sd) { return svc::DeviceServices(*sd.device).realtime.get(); }
  void setStage(SimDevice& sd, int stage) {
    sd.stage = stage;
    sd.stageSince = clock;
  }

  bool checkOptions() {
    bidIndex = BidIndex(o.bid);
    if (!setupError.empty()) r.failure = setupError;
    else if (bidIndex < 0) r.failure = "the bid must be one of the game's bids";
    else if (privateRoom && (o.humans < 2 || spread)) r.failure = "a private room needs at least 2 devices in one process";
    return r.failure.empty();
  }

  void makeDevices() {
    for (int i = 0; i < o.humans; ++i)
      if (!spread || i == o.device) devs.push_back(NewSimDevice(o, n, i, std::make_shared<eng::MemoryStore>()));  // a new guest every match
    creator = devs[0].get();
  }

  // Services, scenes, the simulated person and the login scene on every device.
  void setUpDevices() {
    for (auto& sd : devs) {
      auto& d = *sd->device;
      eng::DeviceScope scope(d);
      if (network)
        client::ConnectNetwork(d, NodeOf(*endpoints, sd->index));
      else
        services->Connect(d);
      login_scene::RegisterLoginScene(d);
      menu_scene::RegisterMenuScene(d);
      game_scene::RegisterGameScene(d);
      Observe(*sd, o, n);
      {
        eng::BuildScope build(d);
        auto* person = d.CreateObject("SimHuman");
        auto* h = person->AddComponent<SimHuman>();
        h->random.Seed(Mix(d.random().NextU64(), 7));
        h->timeoutChance = o.timeoutChance;
        person->DontDestroyOnLoad();
      }
      d.LoadScene(login_scene::kSceneName);
    }
    for (auto& sd : devs)
      if (network) rt(*sd)->AddListener(&sd->listener);
  }

  // One frame of every device; over the network no faster than wall time (at `pace` in the match).
  void step() {
    for (auto& sd : devs) sd->device->Frame(o.frameSeconds);
    clock += o.frameSeconds;
    if (!network) return;
    double pace = matchPace ? std::max(o.pace, 0.01) : 1.0;
    PaceFrame(frameEnd, o.frameSeconds / pace);
  }

  // Frames until every device is back in the menu; the reason when the road stopped short.
  // Setup (login, search, waiting) is bounded in wall seconds over the network and in virtual
  // seconds here; the match in virtual seconds.
  std::string travel() {
    const auto wallStart = Clock::now();
    while (true) {
      step();
      for (auto& sd : devs) advance(*sd);
      if (o.friends && !befriended &&
          std::all_of(devs.begin(), devs.end(), [](auto& sd) { return sd->stage >= InMenu; })) {
        befriended = friendsRoad.Befriend(devs, *creator);
        if (!friendsRoad.error().empty()) return friendsRoad.error();
      }
      if (std::all_of(devs.begin(), devs.end(), [](auto& sd) { return sd->stage == Done; })) return {};
      double setupSeconds = network ? std::chrono::duration<double>(Clock::now() - wallStart).count() : clock;
      if (!started && setupSeconds > 120) {
        std::string failure = "the road did not reach the match (device stages:";
        for (auto& sd : devs) failure += " " + std::to_string(sd->stage);
        return failure + ")";
      }
      if (started && clock - startedAt > o.maxVirtualSeconds)
        return "match did not end within " + std::to_string(int(o.maxVirtualSeconds)) + " virtual seconds";
    }
  }

  void advance(SimDevice& sd) {
    auto& d = *sd.device;
    if (sd.scenes.empty() || sd.scenes.back() != d.activeScene()) sd.scenes.push_back(d.activeScene());
    switch (sd.stage) {
      case AtLogin:
        if (PressAt(d, kGuestButton)) setStage(sd, ToMenu);
        break;
      case ToMenu: reachMenu(sd); break;
      case InMenu: chooseTable(sd); break;
      case WaitForCode: typeCode(sd); break;
      case WaitForInvite:
        if (friendsRoad.Accept(sd, *creator)) setStage(sd, Waiting);
        break;
      case Waiting: waitForMatch(sd); break;
      case Playing:
        if (sd.over && ActiveAt(d, kLeave)) {
          if (spread) {
            rt(sd)->RaiseEvent(kMatchOver, sd.index);
            rt(sd)->SendOutgoingCommands();
          }
          setStage(sd, Over);
        }
        break;
      case Over: leaveWhenOthersAreDone(sd); break;
      case BackToMenu:
        if (d.activeScene() == menu_scene::kSceneName) setStage(sd, Done);
        break;
      default: break;
    }
  }

  void reachMenu(SimDevice& sd) {
    auto& d = *sd.device;
    auto& gm = GM(d);
    if (d.activeScene() == menu_scene::kSceneName && gm.refs.onlineHub && gm.refs.onlineHub->isInLobby &&
        gm.local.myPlayerData.data) {
      sd.id = gm.refs.onlineHub->AccountId;
      sd.coinsBefore = gm.local.myPlayerData.GetCoins();
      setStage(sd, InMenu);
    }
  }

  // The table of the match's kind, its variant and bid, then "Play", "Create" or the code entry.
  void chooseTable(SimDevice& sd) {
    auto& d = *sd.device;
    if (o.friends) {
      if (!befriended) return;
      if (&sd != creator) return setStage(sd, WaitForInvite);
    }
    const char* table = privateRoom ? "PrivateRoomButton" : o.seats == 2 ? "TwoPlayersButton" : "FourPlayersButton";
    if (!PressAt(d, kTables + table)) return;
    if (o.mode != MyGameMode::Classic) PressAt(d, kConfig + "Panel/Variants/" + VariantName(o.mode));
    for (int i = 0; i < bidIndex; ++i) PressAt(d, kConfig + "Panel/Bid/Plus");
    if (!privateRoom) {
      if (PressAt(d, kConfig + "Panel/Play")) setStage(sd, Waiting);
    } else if (&sd == creator) {
      if (PressAt(d, kConfig + "Panel/Create")) setStage(sd, Waiting);
    } else {
      setStage(sd, WaitForCode);
    }
  }

  // The code as the creator's screen shows it, typed into this device's code field.
  void typeCode(SimDevice& sd) {
    auto& d = *sd.device;
    auto* code = creator->device->FindPath(kScreen + "RoomID/Code");
    auto* text = code ? code->GetComponent<eng::Text>() : nullptr;
    if (!text || text->text.size() != 8 || !GM(*creator->device).choice.privateRoomID.size()) return;
    auto* field = d.FindPath(kConfig + "CodeEntry/Field");
    auto* input = field ? field->GetComponent<eng::InputField>() : nullptr;
    if (!input) return;
    {
      eng::DeviceScope scope(d);
      input->setText(text->text);
    }
    if (PressAt(d, kConfig + "CodeEntry/Join")) setStage(sd, Waiting);
  }

  // The private room's owner starts once everybody is in; public rooms start by themselves.
  void waitForMatch(SimDevice& sd) {
    auto& d = *sd.device;
    auto& gm = GM(d);
    if (o.friends && &sd == creator) friendsRoad.Invite(sd, devs, clock);
    if (privateRoom && &sd == creator && gm.roster.currentPlayersCount >= o.humans && o.humans < 4)
      PressAt(d, kScreen + "Start");
    if (d.activeScene() != game_scene::kSceneName) return;
    if (auto* room = rt(sd)->CurrentRoom()) sd.room = room->name;
    sd.bots = 0;
    for (auto& id : gm.roster.opponentsIDs) sd.bots += id.find("_BOT") != std::string::npos;
    matchPace = true;
    if (!started) startedAt = clock;
    started = true;
    setStage(sd, Playing);
  }

  // Nobody leaves before the others are done, so that a normal end is never read as a leave.
  void leaveWhenOthersAreDone(SimDevice& sd) {
    auto& d = *sd.device;
    bool othersDone = true;
    if (spread) {
      if (const auto* room = rt(sd)->CurrentRoom())
        for (auto& m : room->members)
          if (m.actorNumber != rt(sd)->LocalActorNumber() && !sd.listener.done.count(m.actorNumber)) othersDone = false;
      if (clock - sd.stageSince > 30) othersDone = true;
    } else {
      for (auto& other : devs)
        if (other->stage < Over) othersDone = false;
    }
    if (!othersDone) return;
    // Ranking and turn states are read while the match scene is still there.
    if (&sd == devs[0].get()) {
      auto& gm = GM(d);
      auto finishes = sd.finishes;
      std::stable_sort(finishes.begin(), finishes.end(), [](auto& a, auto& b) { return a.second < b.second; });
      for (auto& [seat, place] : finishes)
        if (seat >= 0 && seat < int(gm.match.playerObjects.size()))
          r.ranking.push_back(gm.match.playerObjects[size_t(seat)]->id);
    }
    if (PressAt(d, kLeave)) setStage(sd, BackToMenu);
  }

  // Coins on the backend after the match.
  void readCoins() {
    for (auto& sd : devs)
      if (!sd->id.empty()) AskCoinsAfter(*sd);
    for (int i = 0; i < 300; ++i) {
      bool read = true;
      for (auto& sd : devs) read = read && (sd->id.empty() || sd->coinsAfterRead);
      if (read) break;
      step();
    }
  }

  void collectResult(const std::string& failure) {
    r.virtualSeconds = started ? clock - startedAt : 0;
    r.turns = devs[0]->turns;
    r.room = devs[0]->room;
    r.invitations = friendsRoad.invitations();
    r.bots = devs[0]->bots;
    r.id = spread ? devs[0]->id : std::string();
    for (auto& sd : devs) {
      if (!sd->id.empty()) r.coins[sd->id] = sd->coinsAfter - sd->coinsBefore;
      r.scenes.push_back(sd->scenes);
    }
    r.devicesAgree = failure.empty();
    for (auto& sd : devs) {
      if (sd->turnStates != devs[0]->turnStates || sd->finishes != devs[0]->finishes) r.devicesAgree = false;
      if (sd->room != devs[0]->room || sd->bots != devs[0]->bots) r.devicesAgree = false;
      for (auto& what : sd->disagreements) r.modelDisagreements.push_back("device " + std::to_string(sd->index) + " " + what);
    }
    r.digest = Digest(*devs[0]);
    r.failure = failure;
    if (!r.room.empty() && failure.empty())
      TakeRecord(r,
                 FetchRecord(*devs[0]->device, r.room,
                             [&](const std::function<bool()>& done) {
                               for (int i = 0; i < 300 && !done(); ++i) step();
                             }),
                 r.room, o.recordsDir);
  }
};

}  // namespace

MatchResult Simulation::RunRoad(int n) {
  return RoadRun(options_, endpoints_.get(), services_.get(), n, error_).Run();
}

}  // namespace sim
