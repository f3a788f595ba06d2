// The road through the screens: every device starts at the login scene, logs in as a new guest,
// opens the table of its kind in the menu, chooses the variant and the bid in the configuration
// window and presses "Play" (or, in a private room, one device creates it and the others type
// its code, or accept its invitation when they are its friends), plays, leaves from the finish window and is back in the menu. Every step presses
// the buttons a person would press.
#include <algorithm>
#include <chrono>
#include <thread>

#include "apps/sim/friends_road.h"
#include "apps/sim/sim_parts.h"
#include "apps/sim/simulation.h"
#include "match/GameManager.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "match/StaticStrings.h"
#include "online/PlayFabManager.h"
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

bool Active(eng::Device& d, const std::string& path) {
  auto* go = d.FindPath(path);
  return go && go->activeInHierarchy();
}

bool Press(eng::Device& d, const std::string& path) {
  eng::DeviceScope scope(d);
  return eng::PressPath(d, path);
}

GameManager& GM(eng::Device& d) { return d.Singleton<GameManager>(); }

int BidIndex(int bid) {
  for (size_t i = 0; i < StaticStrings::bidValues.size(); ++i)
    if (StaticStrings::bidValues[i] == bid) return int(i);
  return -1;
}

const char* VariantName(MyGameMode m) { return m == MyGameMode::Quick ? "Quick" : m == MyGameMode::Master ? "Master" : "Classic"; }

}  // namespace

MatchResult Simulation::RunRoad(int n) {
  using Clock = std::chrono::steady_clock;
  const auto& o = options_;
  const bool network = endpoint_ != nullptr;
  const bool spread = network && o.device >= 0;
  MatchResult r;
  r.seed = o.seed;
  r.mode = ToString(o.mode);
  r.seats = o.seats;
  r.humans = o.humans;
  r.device = spread ? o.device : -1;
  r.road = true;
  r.friends = o.friends;
  const bool privateRoom = o.privateRoom || o.friends;
  if (!error_.empty()) {
    r.failure = error_;
    return r;
  }
  const int bidIndex = BidIndex(o.bid);
  if (bidIndex < 0) {
    r.failure = "the bid must be one of the game's bids";
    return r;
  }
  if (privateRoom && (o.humans < 2 || spread)) {
    r.failure = "a private room needs at least 2 devices in one process";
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
    dopt.store = std::make_shared<eng::MemoryStore>();  // a new guest every match
    sd->device = std::make_unique<eng::Device>(dopt);
    devs.push_back(std::move(sd));
  }

  double clock = 0;
  bool matchPace = false;  // over the network the match runs at `pace`, the road before it in wall time
  auto frameEnd = Clock::now();
  auto step = [&] {
    for (auto& sd : devs) sd->device->Frame(o.frameSeconds);
    clock += o.frameSeconds;
    if (!network) return;
    double pace = matchPace ? std::max(o.pace, 0.01) : 1.0;
    auto minFrame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.frameSeconds / pace));
    auto now = Clock::now();
    if (now < frameEnd + minFrame) {
      std::this_thread::sleep_until(frameEnd + minFrame);
      frameEnd += minFrame;
    } else {
      frameEnd = now;
    }
  };

  for (auto& sd : devs) {
    auto& d = *sd->device;
    eng::DeviceScope scope(d);
    if (network)
      client::ConnectNetwork(d, *endpoint_);
    else
      services_->Connect(d);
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

  auto rt = [](SimDevice& sd) { return svc::DeviceServices(*sd.device).realtime; };
  auto setStage = [&](SimDevice& sd, int stage) {
    sd.stage = stage;
    sd.stageSince = clock;
  };
  auto creator = devs[0].get();  // in a private room, the device that makes it
  const char* table = privateRoom ? "PrivateRoomButton" : o.seats == 2 ? "TwoPlayersButton" : "FourPlayersButton";
  bool started = false;
  double startedAt = 0;
  FriendsRoad friendsRoad;
  bool befriended = false;

  // Each frame moves every device on by what its screen shows now.
  auto advance = [&](SimDevice& sd) {
    auto& d = *sd.device;
    auto& gm = GM(d);
    if (sd.scenes.empty() || sd.scenes.back() != d.activeScene()) sd.scenes.push_back(d.activeScene());
    switch (sd.stage) {
      case AtLogin:
        if (Press(d, kGuestButton)) setStage(sd, ToMenu);
        break;
      case ToMenu:
        if (d.activeScene() == menu_scene::kSceneName && gm.refs.playfabManager && gm.refs.playfabManager->isInLobby &&
            gm.local.myPlayerData.data) {
          sd.id = gm.refs.playfabManager->PlayFabId;
          sd.coinsBefore = gm.local.myPlayerData.GetCoins();
          setStage(sd, InMenu);
        }
        break;
      case InMenu: {
        if (o.friends) {
          if (!befriended) break;
          if (&sd != creator) {
            setStage(sd, WaitForInvite);
            break;
          }
        }
        if (!Press(d, kTables + table)) break;
        if (o.mode != MyGameMode::Classic) Press(d, kConfig + "Panel/Variants/" + VariantName(o.mode));
        for (int i = 0; i < bidIndex; ++i) Press(d, kConfig + "Panel/Bid/Plus");
        if (!privateRoom) {
          if (Press(d, kConfig + "Panel/Play")) setStage(sd, Waiting);
        } else if (&sd == creator) {
          if (Press(d, kConfig + "Panel/Create")) setStage(sd, Waiting);
        } else {
          setStage(sd, WaitForCode);
        }
        break;
      }
      case WaitForCode: {
        // The code as the creator's screen shows it, typed into this device's code field.
        auto* code = creator->device->FindPath(kScreen + "RoomID/Code");
        auto* text = code ? code->GetComponent<eng::Text>() : nullptr;
        if (!text || text->text.size() != 8 || !GM(*creator->device).choice.privateRoomID.size()) break;
        auto* field = d.FindPath(kConfig + "CodeEntry/Field");
        auto* input = field ? field->GetComponent<eng::InputField>() : nullptr;
        if (!input) break;
        {
          eng::DeviceScope scope(d);
          input->setText(text->text);
        }
        if (Press(d, kConfig + "CodeEntry/Join")) setStage(sd, Waiting);
        break;
      }
      case WaitForInvite:
        if (friendsRoad.Accept(sd, *creator)) setStage(sd, Waiting);
        break;
      case Waiting:
        if (o.friends && &sd == creator) friendsRoad.Invite(sd, devs, clock);
        // The private room's owner starts once everybody is in; public rooms start by themselves.
        if (privateRoom && &sd == creator && gm.roster.currentPlayersCount >= o.humans && o.humans < 4)
          Press(d, kScreen + "Start");
        if (d.activeScene() == game_scene::kSceneName) {
          if (auto* room = rt(sd)->CurrentRoom()) sd.room = room->name;
          sd.bots = 0;
          for (auto& id : gm.roster.opponentsIDs) sd.bots += id.find("_BOT") != std::string::npos;
          matchPace = true;
          if (!started) startedAt = clock;
          started = true;
          setStage(sd, Playing);
        }
        break;
      case Playing:
        if (sd.over && Active(d, kLeave)) {
          if (spread) {
            rt(sd)->RaiseEvent(kMatchOver, sd.index);
            rt(sd)->SendOutgoingCommands();
          }
          setStage(sd, Over);
        }
        break;
      case Over: {
        // Nobody leaves before the others are done, so that a normal end is never read as a leave.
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
        if (!othersDone) break;
        // Ranking and turn states are read while the match scene is still there.
        if (&sd == devs[0].get()) {
          auto finishes = sd.finishes;
          std::stable_sort(finishes.begin(), finishes.end(), [](auto& a, auto& b) { return a.second < b.second; });
          for (auto& [seat, place] : finishes)
            if (seat >= 0 && seat < int(gm.match.playerObjects.size()))
              r.ranking.push_back(gm.match.playerObjects[size_t(seat)]->id);
        }
        if (Press(d, kLeave)) setStage(sd, BackToMenu);
        break;
      }
      case BackToMenu:
        if (d.activeScene() == menu_scene::kSceneName) setStage(sd, Done);
        break;
      default:
        break;
    }
  };

  for (auto& sd : devs)
    if (network) rt(*sd)->AddListener(&sd->listener);
  // Setup (login, search, waiting) is bounded in wall seconds over the network and in virtual
  // seconds here; the match in virtual seconds.
  const auto wallStart = Clock::now();
  std::string failure;
  while (true) {
    step();
    for (auto& sd : devs) advance(*sd);
    if (o.friends && !befriended &&
        std::all_of(devs.begin(), devs.end(), [](auto& sd) { return sd->stage >= InMenu; })) {
      befriended = friendsRoad.Befriend(devs, *creator);
      if (!friendsRoad.error().empty()) {
        failure = friendsRoad.error();
        break;
      }
    }
    bool allDone = true;
    for (auto& sd : devs) allDone = allDone && sd->stage == Done;
    if (allDone) break;
    double setupSeconds = network ? std::chrono::duration<double>(Clock::now() - wallStart).count() : clock;
    if (!started && setupSeconds > 120) {
      failure = "the road did not reach the match (device stages:";
      for (auto& sd : devs) failure += " " + std::to_string(sd->stage);
      failure += ")";
      break;
    }
    if (started && clock - startedAt > o.maxVirtualSeconds) {
      failure = "match did not end within " + std::to_string(int(o.maxVirtualSeconds)) + " virtual seconds";
      break;
    }
  }

  // Coins on the backend after the match.
  for (auto& sd : devs) {
    if (sd->id.empty()) continue;
    AskCoinsAfter(*sd);
  }
  for (int i = 0; i < 300; ++i) {
    bool read = true;
    for (auto& sd : devs) read = read && (sd->id.empty() || sd->coinsAfterRead);
    if (read) break;
    step();
  }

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
  WriteLogs(devs, o, n);

  for (auto& sd : devs)
    if (network) rt(*sd)->RemoveListener(&sd->listener);
  return r;
}

}  // namespace sim
