#include "apps/sim/sim_parts.h"

#include <algorithm>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "board/SeatDice.h"
#include "board/BoardSquare.h"
#include "board/BoardPawn.h"
#include "match/GameManager.h"
#include "match/MatchSessionLink.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "platform/client/endpoint.h"
#include "platform/engine/input.h"
#include "scenes/board/board_geometry.h"
#include "server/common/token.h"
#include "services/backend.h"
#include "services/services.h"

namespace sim::parts {

// Unsigned arithmetic wraps, so no input overflows. The order of the arguments matters, which lets
// calls be chained over seed, match and device. Device seeds and account IDs come from here: a
// changed constant changes the outcome of a given seed.
uint64_t Mix(uint64_t a, uint64_t b) {
  uint64_t x = a * 0x9e3779b97f4a7c15ULL ^ (b + 0x632be59bd9b4e019ULL + (a << 6) + (a >> 2));
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ULL;
  return x ^ (x >> 29);
}

namespace {
// Guards the unchecked index in look(): both callers test this first, since before a match there
// is no local seat.
bool HasSeat() {
  auto& gm = GameManager::Instance();
  return !gm.match.playerObjects.empty() && gm.match.myPlayerIndex >= 0 &&
         gm.match.myPlayerIndex < int(gm.match.playerObjects.size());
}
}  // namespace

SimHuman::Pending SimHuman::look(eng::Button*& dice, int& movable) const {
  dice = nullptr;
  movable = 0;
  auto& gm = GameManager::Instance();
  // Must come before dice_ and pawnButtons_ are read, as they may still point into an earlier
  // scene.
  refreshReferences(*gm.match.playerObjects[size_t(gm.match.myPlayerIndex)]);
  if (dice_ && dice_->button && dice_->button->interactable && dice_->button->isActiveAndEnabled()) dice = dice_->button;
  // The pawns only matter when the dice is not to be rolled.
  if (!dice)
    for (auto* b : pawnButtons_)
      if (pressable(b)) ++movable;
  return dice ? Pending::Roll : (movable > 0 ? Pending::Move : Pending::None);
}

// Returns how many coming frames Update would spend doing nothing, at most `most`; 0 means that
// the next frame must run. It draws no random numbers, so passing over frames leaves the person's
// later choices unchanged.
int SimHuman::IdleFrames(float gameDelta, int most) const {
  // With the seat gone but a press still pending, one real Update is needed to clear it.
  if (!HasSeat()) return pending_ == Pending::None ? most : 0;
  eng::Button* dice = nullptr;
  int movable = 0;
  // A changed choice needs Update at once, because the pause is drawn and counted from that frame.
  if (look(dice, movable) != pending_) return 0;
  if (pending_ == Pending::None || skip_) return most;
  // Game time moves as the device moves it, frame by frame.
  double t = device().timeAsDouble();
  // With time 10.0, steps of 0.1 and at_ 10.25, the sums are 10.1, 10.2 and 10.3; the third
  // reaches at_, so k = 2 frames are idle and the press falls in the one after.
  for (int k = 0; k < most; ++k) {
    t += gameDelta;
    if (t >= at_) return k;
  }
  return most;
}

void SimHuman::Update() {
  if (!HasSeat()) {
    pending_ = Pending::None;
    return;
  }
  eng::Button* dice = nullptr;
  int movable = 0;
  Pending now = look(dice, movable);
  // The draws are made once per change, not per frame. A skip therefore lasts until look() gives a
  // different answer, and a roll and the move after it are decided separately.
  if (now != pending_) {
    pending_ = now;
    skip_ = now != Pending::None && random.Range(0.f, 1.f) < float(timeoutChance);
    at_ = device().timeAsDouble() + random.Range(0.2f, 1.5f);
  }
  if (pending_ == Pending::None || skip_ || device().timeAsDouble() < at_) return;
  if (pending_ == Pending::Roll) {
    dice->Press();
  } else {
    // The upper bound is exclusive, and Move implies movable > 0. The countdown below passes over
    // unpressable buttons: with pick = 1 the first pressable pawn lowers it to 0 and the second is
    // pressed.
    int pick = random.Range(0, movable);
    for (auto* b : pawnButtons_)
      if (pressable(b) && pick-- == 0) {
        b->Press();
        break;
      }
  }
  // Forgetting the press makes the next frame treat a button that is still pressable as new, with
  // a fresh pause. Otherwise at_ would already be past and the press would repeat every frame.
  pending_ = Pending::None;
}

void SimHuman::refreshReferences(const PlayerObject& me) const {
  if (seat_ == &me && scene_ == device().sceneLoadCount() && diceObject_ == me.dice && pawnObjects_ == me.pawns) return;
  seat_ = &me;
  scene_ = device().sceneLoadCount();
  diceObject_ = me.dice;
  pawnObjects_ = me.pawns;
  dice_ = me.dice ? me.dice->GetComponent<SeatDice>() : nullptr;
  pawnButtons_.clear();
  for (auto* p : me.pawns)
    if (auto* pc = p ? p->GetComponent<BoardPawn>() : nullptr) pawnButtons_.push_back(pc->button());
}

// Sets count a repeated event from one sender once. The waiting code compares the size of `ready`
// with the number of other humans and looks up `done` by actor number.
void SimListener::OnEvent(uint8_t code, const json&, int sender) {
  if (code == kRosterReady) ready.insert(sender);
  if (code == kMatchOver) done.insert(sender);
}

namespace {

int StartSquareOf(BoardPawn* pawn) {
  if (!pawn || pawn->path.empty() || !pawn->path[0]) return -1;
  const auto& name = pawn->path[0]->gameObject()->name();  // "Square<k>"
  if (name.rfind("Square", 0) != 0) return -1;
  return std::atoi(name.c_str() + 6);
}

}  // namespace

std::unique_ptr<SimDevice> NewSimDevice(const SimOptions& o, int n, int i, std::shared_ptr<eng::KeyValueStore> store) {
  auto sd = std::make_unique<SimDevice>();
  sd->index = i;
  eng::DeviceOptions dopt;
  dopt.name = "device-" + std::to_string(i);
  // Nested so that seed, match and device each affect the result, and the same three give the same
  // device again.
  dopt.seed = Mix(Mix(o.seed, uint64_t(n)), uint64_t(i));
  if (store) dopt.store = std::move(store);
  sd->device = std::make_unique<eng::Device>(dopt);
  return sd;
}

bool ActiveAt(eng::Device& d, const std::string& path) {
  auto* go = d.FindPath(path);
  return go && go->activeInHierarchy();
}

bool PressAt(eng::Device& d, const std::string& path) {
  // The press runs game code that finds its state through the current device, so the scope must be
  // open before it.
  eng::DeviceScope scope(d);
  return eng::PressPath(d, path);
}

std::string BoardState() {
  auto& gm = GameManager::Instance();
  std::string s;
  for (auto& po : gm.match.playerObjects) {
    for (auto* p : po->pawns) {
      auto* pc = p ? p->GetComponent<BoardPawn>() : nullptr;
      s += std::to_string(pc ? pc->currentPosition : -9);
      s += pc && pc->pawnInJoint ? "j," : ",";
    }
    s += "|";  // positions and joints only, as the recorded digests have them
  }
  return s;
}

std::string ModelState() {
  auto* m = match::Model();
  // This text then stands as the turn's state, so a lacking model shows up as a disagreement with
  // the board.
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
    auto* pawn = po->pawns.empty() || !po->pawns[0] ? nullptr : po->pawns[0]->GetComponent<BoardPawn>();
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
  sd.keepLog = !o.logDir.empty();
  obs.onTurn = [d, o, n](int seat) {
    if (d->away) return;
    // A rebuilt match shows again the turn start it stands at, which the device may have seen
    // before it dropped.
    const bool again = std::exchange(d->justRejoined, false);
    if (again && !d->turnStates.empty() && d->turnStates.back() == std::to_string(seat) + ":" + ModelState()) return;
    if (!d->matchLogged && d->keepLog) {
      d->log.push_back(MatchEvent(o));
      d->matchLogged = true;
    }
    ++d->turns;
    if (o.progress) {
      std::fprintf(stderr, "parvani-sim: match %d device %d account %s turn %d\n", n, d->index, d->id.c_str(), d->turns);
      std::fflush(stderr);
    }
    // The match is the model's; the board only shows it, and must show it right.
    std::string model = ModelState();
    if (std::string board = BoardState(); model != board && d->disagreements.size() < 20)
      d->disagreements.push_back("turn " + std::to_string(d->turns) + ": board " + board + " model " + model);
    d->turnStates.push_back(std::to_string(seat) + ":" + model);
    if (d->keepLog) d->log.push_back({{"event", "turn"}, {"seat", seat}});
  };
  obs.onRoll = [d](int seat, int value) { if (d->keepLog) d->log.push_back({{"event", "roll"}, {"seat", seat}, {"value", value}}); };
  obs.onMove = [d](int seat, int pawn, int from, int to) {
    if (d->keepLog) d->log.push_back({{"event", "move"}, {"seat", seat}, {"pawn", pawn}, {"from", from}, {"to", to}});
  };
  obs.onCapture = [d](int seat, int pawn) { if (d->keepLog) d->log.push_back({{"event", "capture"}, {"seat", seat}, {"pawn", pawn}}); };
  obs.onJoint = [d](int seat, int a, int b) { if (d->keepLog) d->log.push_back({{"event", "joint"}, {"seat", seat}, {"pawns", {a, b}}}); };
  obs.onSplit = [d](int seat, int a, int b) { if (d->keepLog) d->log.push_back({{"event", "split"}, {"seat", seat}, {"pawns", {a, b}}}); };
  obs.onTimeout = [d](int seat) { if (d->keepLog) d->log.push_back({{"event", "timeout"}, {"seat", seat}}); };
  obs.onFinish = [d](int seat, int place) {
    // A rebuilt match shows again the places it had: each seat's place counts once.
    if (std::find(d->finishes.begin(), d->finishes.end(), std::pair{seat, place}) != d->finishes.end()) return;
    d->finishes.emplace_back(seat, place);
    if (d->keepLog) d->log.push_back({{"event", "finish"}, {"seat", seat}, {"place", place}});
  };
  obs.onMatchOver = [d] { d->over = true; };
  obs.onRejoined = [d] {
    d->rejoined = d->justRejoined = true;
    d->away = false;
  };
  obs.onModelDisagrees = [d](const std::string& what) {
    if (d->disagreements.size() < 20) d->disagreements.push_back("turn " + std::to_string(d->turns) + ": " + what);
  };
}

void AskCoinsAfter(SimDevice& sd) {
  eng::DeviceScope scope(*sd.device);
  SimDevice* p = &sd;
  svc::GetUserDataRequest req;
  req.AccountId = sd.id;
  svc::DeviceServices(*sd.device)
      .backend->GetUserData(
          req,
          [p](const svc::GetUserDataResult& res) {
            auto it = res.Data.find(MyPlayerData::CoinsKey);
            p->coinsAfter = it == res.Data.end() ? 0 : std::atoi(it->second.Value.c_str());
            p->coinsAfterRead = true;
          },
          [p](const svc::BackendError&) { p->coinsAfterRead = true; });
}

const client::NetworkEndpoint& NodeOf(const std::vector<client::NetworkEndpoint>& nodes, int index) {
  return nodes[size_t(index) % nodes.size()];
}

void PaceFrame(std::chrono::steady_clock::time_point& frameEnd, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto minFrame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto now = Clock::now();
  if (now < frameEnd + minFrame) {
    std::this_thread::sleep_until(frameEnd + minFrame);
    // Advances by the planned length instead of reading the clock again, so oversleeping does not
    // add up. For 50 ms frames, arriving at 20 ms sleeps to 50 and sets the end there.
    frameEnd += minFrame;
  } else {
    // Arriving at 80 ms sets the end to 80, so lost time is not made up by a burst of short
    // frames.
    frameEnd = now;
  }
}

std::string Digest(const SimDevice& sd) {
  std::string text;
  // Both lists go in by the order of arrival, so devices that saw the same events in a different
  // order get different digests. The line breaks keep neighbouring entries from running together.
  for (auto& t : sd.turnStates) text += t + "\n";
  for (auto& [seat, place] : sd.finishes) text += "finish " + std::to_string(seat) + ":" + std::to_string(place) + "\n";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest returns 1 on success; on failure the caller gets an empty string instead of a hash.
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  return srv::HexEncode(md, len);
}


void WriteLogs(const std::vector<std::unique_ptr<SimDevice>>& devs, const SimOptions& o, int n) {
  if (o.logDir.empty()) return;
  std::filesystem::create_directories(o.logDir);
  for (auto& sd : devs) {
    // Match and device number make the name unique, so processes that each run one device can
    // share a directory. Running the same match again overwrites its files.
    std::string base = "match-" + std::to_string(n) + "-device-" + std::to_string(sd->index);
    std::ofstream out(std::filesystem::path(o.logDir) / (base + ".jsonl"));
    // dump() without an indent escapes line breaks inside strings, which keeps each event on one
    // line.
    for (auto& line : sd->log) out << line.dump() << "\n";
    if (o.deviceLogs) {
      std::ofstream dl(std::filesystem::path(o.logDir) / (base + ".log"));
      for (auto& line : sd->device->logLines()) dl << line << "\n";
    }
  }
}

}  // namespace sim::parts
