#include "match_rig.h"

#include "match/MatchSessionLink.h"
#include "platform/engine/input.h"
#include "scenes/game/GameScene.h"
#include "services/services.h"

namespace matchtest {

MatchScreen* Player::gui() const { return device->FindObjectOfType<MatchScreen>(); }

bool Player::press(const std::string& path) { return eng::PressPath(*device, path); }

void Player::modelFinishesCurrentSeat() {
  eng::DeviceScope scope(*device);
  model::MatchModel* m = match::Session() ? &match::Session()->position() : nullptr;
  ASSERT_TRUE(m && !m->over());
  const int s = m->current();
  for (int p = 1; p < model::kPawns; ++p) m->Place(s, p, model::kPathLength - 1);
  m->Place(s, 0, model::kPathLength - 2);
  m->SetFinishedPawns(s, model::kPawns - 1);
  m->SetCanEnterHome(s, true);
  ASSERT_FALSE(m->Roll(1).empty());
  ASSERT_FALSE(m->Move(0).empty());
  ASSERT_GT(m->seat(s).place, 0);
}

void Player::modelEndsCurrentTurn() {
  eng::DeviceScope scope(*device);
  model::MatchModel* m = match::Session() ? &match::Session()->position() : nullptr;
  ASSERT_TRUE(m && !m->over());
  ASSERT_FALSE(m->EndTurn(m->current()).empty());
}

int Player::seatOf(const std::string& who) {
  auto* g = gui();
  return g ? g->GetPlayerPosition(who) : -1;
}

PlayerAvatarController* Player::panelOf(const std::string& who) {
  auto* g = gui();
  return g ? g->avatarOf(g->GetPlayerPosition(who)) : nullptr;
}

void Rig::Start(const std::vector<std::string>& humans, int bots, const MatchOptions& o) {
  int firstSeat = o.first;
  if (o.refereed) {
    // The room as the rooms service makes it: its referee draws the first seat and every roll.
    srv::RefereeSettings r;
    auto dice = std::make_shared<uint32_t>(12345);
    r.randomBytes = [dice](size_t n) {
      std::string out;
      for (size_t i = 0; i < n; ++i) out += char((*dice = *dice * 1103515245u + 12345u) >> 24);
      return out;
    };
    r.saveRecord = [this](const std::string&, const std::string&, const std::vector<std::string>&, const nlohmann::json& rec) {
      records.push_back(rec);
    };
    referees = std::make_shared<srv::MatchRefereeFactory>(r);
    room.info.name = "rig-room";
    room.info.maxPlayers = int(humans.size()) + bots;
    room.info.isOpen = false;  // closed before the match scene starts, as the hub does
    nlohmann::json props = {{"m", ToString(o.mode) + ToString(o.type) + std::to_string(o.bid)}};
    room.UseReferee(referees->make(room.info.name, props, room.info.maxPlayers));
    room.info.customProperties = props;
    firstSeat = props.at("fp").get<int>();
  }
  for (size_t h = 0; h < humans.size(); ++h) {
    auto p = std::make_unique<Player>();
    p->id = humans[h];
    eng::DeviceOptions opts;
    opts.name = humans[h];
    opts.seed = 17 + h;
    p->device = std::make_unique<eng::Device>(opts);
    p->hub.device = p->device.get();
    auto& watch = MatchObserver::Of(*p->device);
    watch.onEventRefused = [who = p.get()](uint8_t code, session::Reason why) { who->refused.push_back({code, why}); };
    watch.onModelDisagrees = [who = p.get()](const std::string& what) { who->disagreements.push_back(what); };
    if (!o.offline) {
      p->realtime = room.Join(*p->device, p->id);
      p->realtime->AddListener(&p->hub);
    }
    auto& gm = p->gm();
    gm.choice.type = o.type;
    gm.choice.mode = o.mode;
    gm.choice.payoutCoins = o.bid;
    gm.choice.requiredPlayers = int(humans.size()) + bots;
    gm.roster.firstPlayerInGame = firstSeat;
    gm.choice.offlineMode = o.offline;
    gm.local.nameMy = "Name of " + p->id;
    backend.Connect(*p->device, p->id,
                    {{MyPlayerData::CoinsKey, std::to_string(o.coins)},
                     {MyPlayerData::GamesPlayedKey, "3"},
                     {MyPlayerData::TotalEarningsKey, "0"},
                     {MyPlayerData::TwoPlayerWinsKey, "0"},
                     {MyPlayerData::FourPlayerWinsKey, "0"}});
    size_t slot = 0;
    for (auto& other : humans)
      if (other != p->id) {
        gm.roster.opponentsIDs[slot] = other;
        gm.roster.opponentsNames[slot] = "Name of " + other;
        ++slot;
      }
    for (int b = 0; b < bots; ++b, ++slot) {
      gm.roster.opponentsIDs[slot] = "_BOT" + std::to_string(slot);
      gm.roster.opponentsNames[slot] = "Guest12345" + std::to_string(slot);
    }
    game_scene::RegisterGameScene(*p->device);
    p->device->RegisterScene("MenuScene", [](eng::Device& d) { d.CreateObject("Menu"); });
    players.push_back(std::move(p));
  }
  realBoard = o.realBoard;
  // Every device loads the scene in the same frame, as after the start event.
  for (auto& p : players) {
    if (auto it = o.rejoined.find(p->id); it != o.rejoined.end()) p->gm().match.rejoined = it->second;
    p->device->LoadScene(game_scene::kSceneName);
    if (!realBoard) p->gm().match.boardTurns = &p->board;
  }
}

void Rig::Run(float seconds, float dt) {
  int frames = int(seconds / dt + 0.5f);
  for (int i = 0; i < frames; ++i)
    for (auto& p : players) {
      p->device->Frame(dt);
      if (!realBoard && p->gm().match.boardTurns != &p->board && p->gui()) p->gm().match.boardTurns = &p->board;
    }
}

bool Rig::RunUntil(const std::function<bool()>& done, float limit, float dt) {
  for (float t = 0; t < limit; t += dt) {
    if (done()) return true;
    Run(dt, dt);
  }
  // Checks once more, since the last step may have met the condition.
  return done();
}

// Gives up quietly after one second, so a write still pending shows only in the caller's own
// checks.
void Rig::Settle() {
  RunUntil(
      [&] {
        for (auto& p : players)
          if (p->gm().local.myPlayerData.writing()) return false;
        return true;
      },
      1.f, 0.01f);
}

void Autoplay(Player& p) {
  auto* gui = p.gui();
  if (!gui) return;
  eng::DeviceScope scope(*p.device);
  auto press = [](eng::GameObject* go) {
    if (!go || !go->activeInHierarchy()) return false;
    auto* b = go->GetComponent<eng::Button>();
    return b && b->interactable && b->Press();
  };
  if (press(gui->PlayersDices[0])) return;
  for (auto* pawn : gui->PlayersPawns[0].objectsArray)
    if (press(pawn)) return;
}

void ShareBotLists(Rig& rig, float delay) {
  for (auto& p : rig.players) {
    std::vector<int32_t> dice;
    std::vector<float> delays;
    for (int i = 0; i < 100; ++i) {
      dice.push_back(1 + (i * 7 + i / 3) % 6);
      delays.push_back(delay + 0.005f * float(i % 100));
    }
    p->gm().roster.botDiceValues = dice;
    p->gm().roster.botDelays = delays;
  }
}

}  // namespace matchtest
